// Named states of image objects: each bundles a parameter block, animator templates cloned on entry, sets on
// other objects, two scripts and an optional successor that follows when the state's completion animator ends.
// A set of states can be shared between objects under a global name.
#pragma once

#include <vector>

#include "core/runtime/str.h"
#include "game/scene/animator.h"
#include "game/scene/init_param.h"
#include "game/scene/set_state.h"

class TiXmlElement;

namespace QB50 {

class TImageObject;
class TSaveBuffer;

class TSceneObjectState {
 public:
  explicit TSceneObjectState(TImageObject* owner = nullptr) : owner_(owner) {}
  virtual ~TSceneObjectState() = default;
  TSceneObjectState(const TSceneObjectState&) = delete;
  TSceneObjectState& operator=(const TSceneObjectState&) = delete;

  virtual void SaveState(TSaveBuffer& buffer) const;
  virtual bool LoadState(TSaveBuffer& buffer);
  virtual void SaveXml(TiXmlElement* element) const;
  // False, reading nothing, for an element that is not an "st".
  virtual bool LoadXml(const TiXmlElement* element);

  const str& Name() const { return name_; }
  int NextIndex() const { return next_; }
  void SetNextIndex(int index) { next_ = index; }
  TAnimator* CompletionAnimator() const { return completion_; }
  const TInitParam& Params() const { return params_; }
  TAnimators& Animators() { return animators_; }
  TSetStates& Sets() { return sets_; }
  int Delay() const { return delay_; }
  const str& Script() const { return script_; }
  const str& WindowScript() const { return windowScript_; }

 private:
  TImageObject* owner_;
  TAnimator* completion_ = nullptr;
  str name_;
  int32_t next_ = -1;
  TInitParam params_;
  int32_t reserved_ = 0;
  TAnimators animators_;
  TSetStates sets_;
  int32_t delay_ = 0;
  str script_;
  str windowScript_;
};

// A counted set of states. Every holder (an object, the shared-set registry) owns one count.
class TSceneObjectStates {
 public:
  TSceneObjectStates() = default;
  TSceneObjectStates(const TSceneObjectStates&) = delete;
  TSceneObjectStates& operator=(const TSceneObjectStates&) = delete;

  virtual void SaveState(TSaveBuffer& buffer) const;
  // Reads name, count and states (owned by owner) into this set; false when the record was cut.
  virtual bool LoadState(TSaveBuffer& buffer, TImageObject* owner);
  virtual void SaveXml(TiXmlElement* element) const;
  virtual bool LoadXml(const TiXmlElement* element, TImageObject* owner);

  // Reads a "states" element, or takes the set already registered under its "global_name". One count is the
  // caller's.
  static TSceneObjectStates* LoadShared(const TiXmlElement* element, TImageObject* owner);
  // The set registered under a global name, with one more count, or null.
  static TSceneObjectStates* FindShared(const str& name);
  // Reads a state-set record; a set registered under the record's name is used in place of the one read.
  static TSceneObjectStates* ReadShared(TSaveBuffer& buffer, TImageObject* owner, bool* ok);
  // Drops one count, deletes the set at 0 or below, and clears the reference.
  static void Release(TSceneObjectStates*& set);
  void AddRef() { ++refs_; }
  int RefCount() const { return refs_; }

  int IndexOfName(const str& name) const;
  int IndexOf(const TSceneObjectState* state) const;
  int Count() const { return int(states_.size()); }
  TSceneObjectState* At(int index) const {
    return index >= 0 && index < Count() ? states_[size_t(index)] : nullptr;
  }
  const str& GlobalName() const { return globalName_; }

 private:
  virtual ~TSceneObjectStates();

  int32_t refs_ = 1;
  str globalName_;
  std::vector<TSceneObjectState*> states_;
};

}  // namespace QB50
