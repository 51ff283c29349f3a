// The crane game: an on-screen joystick steers a hook that picks up figures and drops each on its end position,
// in a fixed order. The scene's scripts take and drop through the Lua globals "TakeItem" and "DropItem"; what
// follows the last placement is the scene's own.
#pragma once

#include <vector>

#include "game/scene/interface_image.h"
#include "game/shell/minigame_screen.h"

namespace QB50 {

class TJoystickImage : public TInterfaceImage {
 public:
  VEXO_CLASS(TJoystickImage, TInterfaceImage)
  enum Direction : int32_t { kNone = -1, kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };

  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;
  bool DragOver(const TPoint& p, TSceneObject* other) override;
  bool DragOn(const TPoint& p, TSceneObject* other) override;

  // Sets the direction and the stick's place from where the mouse is dragged.
  void Steer(const TPoint& point);

  int32_t direction = kNone;
  TVec2 restPos;
  bool grabbed = false;
};

class THookImage : public TInterfaceImage {
 public:
  VEXO_CLASS(THookImage, TInterfaceImage)

  // One unit in the direction, within the travel limits.
  void Move(int32_t direction);

  bool carrying = false;
  int32_t left = 30, top = 70, right = 980, bottom = 520;
};

class TFigureImage : public TInterfaceImage {
 public:
  VEXO_CLASS(TFigureImage, TInterfaceImage)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  bool HasNumber(int32_t n) const;
  // The end position's rectangle of the figure's size, widened by 10 on every side.
  TRect EndRect() const;

  TVec2 endPos;
  std::vector<int32_t> numbers;
};

// The object's screen position (its world translation), and a move that puts it at a screen position.
TVec2 ScreenPosition(const TSceneObject& object);
void MoveToScreen(TSceneObject& object, const TVec2& p);

class TMinigameCraneScreen : public TMinigameScreen {
 public:
  const char* GetClassName() const override { return "TMinigameCraneScreen"; }
  void ReadConfig(TiXmlDocument& document) override;
  bool Activate() override;
  bool Deactivate() override;
  void Update(double ms) override;
  void Hint() override;
  void ShowHint();
  void TakeItem();
  void DropItem();

  // Finds the game's objects in scene 0 and binds its Lua globals there; false (logged) without the joystick
  // or the hook.
  bool SetUp();

  int32_t nextNumber = 0;
  TScene* scene = nullptr;
  TJoystickImage* joystick = nullptr;
  TSceneObject* hintButton = nullptr;
  THookImage* hook = nullptr;
  TFigureImage* carried = nullptr;
  std::vector<TFigureImage*> figures;
  // The "1_mask" of each figure, null for a figure without one.
  std::vector<TSceneObject*> masks;

 protected:
  void ForgetObjectsOf(const TScene* scene) override;

 private:
  void Forget();
  bool HintDisabled() const;
};

void RegisterCraneClasses();

}  // namespace QB50
