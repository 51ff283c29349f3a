// The conveyer: items ride a belt from left to right; a contour shows the kind wanted, and the player clicks
// items of that kind before they leave. A wrong click blocks clicks for a penalty time. A run lasts a fixed time,
// shown by a turning arrow and a warning lamp, and is started by the scene's key object. Nothing of a run is
// saved: every activation starts afresh.
#pragma once

#include <vector>

#include "game/scene/image_object.h"
#include "game/shell/minigame_screen.h"

namespace QB50 {

class TParticleObject;
class TTextObject;

enum ConveyerRunState : int32_t {
  ConveyerLeft = 0,
  ConveyerWaiting = 1,
  ConveyerStartRequested = 2,
  ConveyerRunning = 3,
  ConveyerOver = 4,
};

// The one run, shared by the screen and its key object.
struct ConveyerRun {
  static ConveyerRun& Instance();
  static void Create();
  static void Destroy();

  int32_t state = ConveyerWaiting;
  // Milliseconds in which clicks are ignored.
  int32_t penaltyLeft = 0;
};

class TMinigameConveyerItem : public TImageObject {
 public:
  VEXO_CLASS(TMinigameConveyerItem, TImageObject)

  bool OnMouseDown(const TPoint& point) override { (void)point; return true; }
  void OnMouseMove(const TPoint& point) override { (void)point; }
  void OnMouseIn() override;
  void OnMouseOut() override;

  // The item's kind, set by the screen.
  int32_t group = 0;
};

// The start signal: entering "key_state_1" requests a run while none runs.
class TMinigameConveyerKeyObject : public TImageObject {
 public:
  VEXO_CLASS(TMinigameConveyerKeyObject, TImageObject)

  void EnterState(TSceneObjectState* state) override;
};

class TMinigameConveyerScreen : public TMinigameScreen {
 public:
  TMinigameConveyerScreen();
  ~TMinigameConveyerScreen() override;

  const char* GetClassName() const override { return "TMinigameConveyerScreen"; }
  void ReadConfig(TiXmlDocument& document) override;
  bool Activate() override;
  bool Deactivate() override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseUp(const TPoint& p) override;
  void Update(double ms) override;
  void Hint() override;
  void ExitMinigame() override;

  void InitGame();
  // A random item not on the belt, moved to the belt's start; null when every item is on the belt.
  TMinigameConveyerItem* PickNextItem();
  // Shows the correct picks still needed and gives their number.
  int32_t UpdateCounter();
  void ShowContour(int32_t group);

  // Configuration.
  int32_t moveTime = 2;
  int32_t runTime = 120;
  int32_t startSpeed = 2000;
  int32_t endSpeed = 2000;
  int32_t penalty = 500;
  int32_t itemsToTake = 30;
  int32_t itemsCount = 7;
  int32_t subitemsCount = 5;
  str itemsPrefix{"obj"};
  str contoursPrefix{"contour"};
  str counterId{"count_anim"};
  str arrowId{"arrow_anim"};
  str lampId{"lamp_anim"};
  str losungId{"losung_anim"};

  // The run.
  int32_t elapsed = 0;
  int32_t wantedGroup = 0;
  int32_t taken = 0;
  bool lampStarted = false;
  TSceneObject* arrow = nullptr;
  TSceneObject* lamp = nullptr;
  TTextObject* counterText = nullptr;
  TSceneObject* dust = nullptr;
  TSceneObject* blank = nullptr;
  TSceneObject* losung = nullptr;
  std::vector<TParticleObject*> particles;
  std::vector<std::vector<TMinigameConveyerItem*>> items;
  int32_t shownContour = -1;
  std::vector<TSceneObject*> contours;
  // Front (furthest right) first.
  std::vector<TMinigameConveyerItem*> belt;
  TMinigameConveyerItem* nextItem = nullptr;

 protected:
  void ForgetObjectsOf(const TScene* scene) override;

 private:
  // Whether InitGame found everything the game needs.
  bool Playing() const { return blank != nullptr; }
  void ForgetGame();
  void Step(int32_t dt);
  void EndRun();
  bool OnBelt(const TMinigameConveyerItem* item) const;
  int32_t RandomGroup() const;
  // The run and one belt crossing in ms, at least 1.
  int64_t RunMs() const;
  int64_t MoveMs() const;
};

void RegisterConveyerClasses();

}  // namespace QB50
