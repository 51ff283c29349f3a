// Interface images: image objects that answer the mouse and drag-and-drop with scripted actions and carry one
// sound; the variant that keeps hold of its playing sound; an invisible hit area; and an invisible object that
// passes its mouse and drag events on to other objects.
#pragma once

#include <set>

#include "core/sound/sound.h"
#include "game/scene/image_object.h"

namespace QB50 {

class VexoAction;

class TInterfaceImage : public TImageObject {
 public:
  VEXO_CLASS(TInterfaceImage, TImageObject)

  // The actions in the order of scene files and records.
  enum ActionSlot {
    kMouseMove,
    kMouseIn,
    kMouseOut,
    kMouseDown,
    kMouseUp,
    kDragAt,
    kDragOn,
    kDragOver,
    kDragOverBegin,
    kDragOverEnd,
    kActionCount
  };

  TInterfaceImage();
  ~TInterfaceImage() override;

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;
  bool OnMouseUp(const TPoint& point) override;
  void OnMouseMove(const TPoint& point) override;
  void OnMouseOut() override;
  void OnMouseIn() override;
  bool OnDragAt(const TPoint& p, TSceneObject* other) override;
  bool DragOverBegin(const TPoint& p, TSceneObject* other) override;
  bool DragOverEnd(const TPoint& p, TSceneObject* other) override;
  bool OnDragOn(const TPoint& p, TSceneObject* other) override;
  bool OnDragOver(const TPoint& p, TSceneObject* other) override;
  void ApplyParams(const TInitParam& params) override;

  // A new name loads the sound (with the object's group), stops its live instances and, while the object is
  // meant to play, starts it again.
  virtual void SetSoundName(const str& name);
  // Stops the sound's live instances and starts a new one when play is true. Only a looping sound is
  // remembered as playing.
  virtual void PlaySound(bool play);
  virtual void SetSoundVolume(float volume) { volume_ = volume; }
  // Takes effect at the next start.
  virtual void SetSoundLoop(bool loop) { loop_ = loop; }
  virtual const str& SoundName() const { return soundName_; }
  virtual bool IsSoundPlaying() const { return play_; }
  virtual float SoundVolume() const { return volume_; }
  virtual bool IsSoundLoop() const { return loop_; }
  virtual int SoundGroup() const { return group_; }

  VexoAction* Action(ActionSlot slot) const { return actions_[slot]; }
  const TSoundRef& Sound() const { return sound_; }
  // What PlaySound does, giving the instance it started (or an empty handle).
  TSoundInstanceRef RestartSound(bool play);

 protected:
  // The instance it started, or an empty handle.
  TSoundInstanceRef ChangeSound(const str& name);

 private:
  void RunAction(ActionSlot slot);

  VexoAction* actions_[kActionCount] = {};
  str soundName_;
  TSoundRef sound_;
  bool play_ = false;
  bool loop_ = false;
  float volume_;
  int32_t group_ = 0;
};

// An interface image that keeps the instance it started last, so that its volume can follow the object's.
class TSVInterfaceImage : public TInterfaceImage {
 public:
  VEXO_CLASS(TSVInterfaceImage, TInterfaceImage)

  void SetSoundName(const str& name) override;
  void PlaySound(bool play) override;
  void SetSoundVolume(float volume) override;

  const TSoundInstanceRef& Instance() const { return instance_; }

 private:
  TSoundInstanceRef instance_;
};

// A hit area: hit, dragged and given states like any image object, but never drawn.
class TInvisibleImage : public TImageObject {
 public:
  VEXO_CLASS(TInvisibleImage, TImageObject)
  void Draw() override {}
};

// Passes its mouse and drag events to every target (in the order of their identity), skipping targets that are
// never hit. The targets are not owned; whoever places the redirector fills and empties the set.
class TMouseEventsRedirector : public TInvisibleImage {
 public:
  ~TMouseEventsRedirector() override { targets_.clear(); }

  VEXO_CLASS(TMouseEventsRedirector, TInvisibleImage)

  bool OnMouseDown(const TPoint& point) override;
  bool OnMouseUp(const TPoint& point) override;
  void OnMouseMove(const TPoint& point) override;
  void OnMouseOut() override;
  void OnMouseIn() override;
  bool DragOn(const TPoint& p, TSceneObject* other) override;
  bool DragOver(const TPoint& p, TSceneObject* other) override;
  bool DragOverBegin(const TPoint& p, TSceneObject* other) override;
  bool DragOverEnd(const TPoint& p, TSceneObject* other) override;

  void AddTarget(TSceneObject* target) { targets_.insert(target); }
  void ClearTargets() { targets_.clear(); }
  // A target about to go away.
  void RemoveTarget(TSceneObject* target) { targets_.erase(target); }
  const std::set<TSceneObject*>& Targets() const { return targets_; }

 private:
  template <class F>
  void ForEachTarget(F f);

  std::set<TSceneObject*> targets_;
};

}  // namespace QB50
