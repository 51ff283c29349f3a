// The image object that most game objects derive from: a picture with a hit-test mode and a drag mode, two
// free integer tags, a list of running animators and a (possibly shared) set of named states.
#pragma once

#include "game/scene/animator.h"
#include "game/scene/simple_image.h"

namespace QB50 {

class TSceneObjectState;
class TSceneObjectStates;

class TImageObject : public TSimpleImage {
 public:
  VEXO_CLASS(TImageObject, TSimpleImage)

  TImageObject();
  ~TImageObject() override;

  void SaveState(TSaveBuffer& buffer) const override;
  // Restores the current state index as saved, without entering the state.
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  TSceneObjectState* FindState(const str& name) override;
  // Null without a set or for an index outside it.
  TSceneObjectState* StateAt(int index) override;
  TSceneObjectState* CurrentState() override;
  int CurrentStateIndex() const override { return current_; }
  // Empty while no state is current.
  const str& CurrentStateName() const override;
  int NextStateIndex() const override;
  void EnterState(TSceneObjectState* state) override;
  int DragMode() const override { return dragMode_; }
  void SetDragMode(int mode) override { dragMode_ = mode; }
  bool DragAt(const TPoint& p, TSceneObject* other) override;
  bool DragOn(const TPoint& p, TSceneObject* other) override;
  bool DragOver(const TPoint& p, TSceneObject* other) override;
  bool DragOverBegin(const TPoint& p, TSceneObject* other) override;
  bool DragOverEnd(const TPoint& p, TSceneObject* other) override;
  void Tick(int dtMs, bool children) override;
  void ApplyParams(const TInitParam& params) override;

  virtual int StateCount() const;
  virtual int CustomTag() const { return customTag_; }
  virtual void SetCustomTag(int tag) { customTag_ = tag; }
  virtual int CustomTag2() const { return customTag2_; }
  virtual void SetCustomTag2(int tag) { customTag2_ = tag; }

  // Gives up the own state set and takes the other object's (one more count); the current index stays.
  void ShareStates(TImageObject* other);
  // Holds the set (a shared one, as FindShared gives it) in place of the own; the caller's count passes here.
  void AdoptStates(TSceneObjectStates* set) { ReplaceStates(set); }
  TSceneObjectStates* States() const { return states_; }
  TAnimators& RunningAnimators() { return running_; }

 private:
  // Releases the held set and holds set (whose count the caller hands over).
  void ReplaceStates(TSceneObjectStates* set);

  int32_t current_ = -1;
  TSceneObjectStates* states_ = nullptr;
  TAnimators running_;
  int32_t dragMode_ = 1;
  int32_t customTag_ = 0;
  int32_t customTag2_ = 0;
};

}  // namespace QB50
