// The shooting gallery: a hand follows the mouse in place of the cursor and shoots at static targets and at rows
// of moving targets. A hit wins a coin, a miss may cost one and leaves a shot hole; shooting needs a coin. When
// every target is hit the game leaves by itself a little later.
#pragma once

#include <vector>

#include "game/scene/animator.h"
#include "game/scene/image_object.h"
#include "game/shell/minigame_screen.h"

namespace QB50 {

class TTextObject;

// A band of targets drawn from one object: one frame per entry, each shifted by its own x, all running sideways
// and wrapping around the object's position.
class TMovingTargets : public TSimpleImage {
 public:
  VEXO_CLASS(TMovingTargets, TSimpleImage)
  struct Entry {
    str frameName;
    bool hit = false;
    float x = 0;
  };

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void Tick(int dtMs, bool children) override;
  void Draw() override;

  // Marks the first entry not yet hit under the point; whether there was one.
  bool Shoot(const TPoint& point);
  bool AllHit() const;
  // Every entry un-hit and spread anew over the band.
  void Scatter();

  float posSpeed = 0;
  float posCycle = 0;
  std::vector<Entry> entries;

 private:
  // Runs f with the entry's frame selected and the drawing moved by its x; false when the frame is missing.
  template <class F>
  bool WithEntry(const Entry& entry, F f);
};

// The shot holes, one copy of its frame at each.
class TShotHoleImage : public TSimpleImage {
 public:
  VEXO_CLASS(TShotHoleImage, TSimpleImage)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void Draw() override;
  void ClearHoles() { holes.clear(); }

  std::vector<TVec2> holes;
};

// A target drawn over its shadow: the frame of the same name with "_s", moved down and left.
class TMechanicalTargetImage : public TImageObject {
 public:
  VEXO_CLASS(TMechanicalTargetImage, TImageObject)

  void Draw() override;
};

// Flies its object from where it started towards the mouse.
class TFlyToMouseAnimator : public TAnimator {
 public:
  const char* TypeName() const override { return "TFlyToMouseAnimator"; }
  int KeyCount() const override { return 1; }
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override;

  TVec2 startPos;
};

class TMinigameShootOutScreen : public TMinigameScreen {
 public:
  struct StaticTarget {
    TSceneObject* target = nullptr;
    TSceneObject* zone = nullptr;
    bool hit = false;
  };

  const char* GetClassName() const override { return "TMinigameShootOutScreen"; }
  void ReadConfig(TiXmlDocument& document) override;
  bool Activate() override;
  bool Deactivate() override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnKeyDown(int key, int modifiers) override;
  void Update(double ms) override;

  // Sets the round up in scene 0; false (logged) when the scene lacks the hand or a target.
  bool InitGame();
  void ShowMoney();

  // The steps counted after the last hit, shared by every gallery.
  static int32_t& ExitCounter();

  int32_t state = 0;
  str targetsText, movingTargetsText, handId, subText, holesId;
  TSceneObject* hand = nullptr;
  TShotHoleImage* holes = nullptr;
  std::vector<TMovingTargets*> movingTargets;
  std::vector<StaticTarget> staticTargets;
  TTextObject* moneyText = nullptr;
  TTextObject* moneyText2 = nullptr;

 protected:
  void ForgetObjectsOf(const TScene* scene) override;

 private:
  void Forget();
  void PursePlay(bool animation, const char* state);
};

void RegisterShootingGalleryClasses();

}  // namespace QB50
