// Set operations: a parameter block put on one object that is found by id relative to the object that acts
// (its descendants, its parent's subtree or the whole scene), as states and actions list them.
#pragma once

#include <vector>

#include "core/runtime/str.h"
#include "game/scene/init_param.h"

class TiXmlElement;

namespace QB50 {

class TSaveBuffer;
class TSceneObject;

class TSetState {
 public:
  TSetState() = default;
  virtual ~TSetState() = default;

  virtual void SaveState(TSaveBuffer& buffer) const;
  virtual bool LoadState(TSaveBuffer& buffer);
  virtual void SaveXml(TiXmlElement* element) const;
  virtual bool LoadXml(const TiXmlElement* element);

  // Finds the target for the acting object and gives it the parameters. A relative position ("rp") counts from
  // the acting object's position for this one application only.
  void Apply(TSceneObject* acting);
  // The target the set reaches from the acting object, or null.
  TSceneObject* FindTarget(TSceneObject* acting) const;

  const str& ObjectId() const { return object_; }
  const TInitParam& Params() const { return params_; }
  TInitParam& Params() { return params_; }
  int Target() const { return target_; }

 private:
  str object_;
  TInitParam params_;
  int32_t target_ = 0;
};

class TSetStates {
 public:
  TSetStates() = default;
  virtual ~TSetStates();
  TSetStates(const TSetStates&) = delete;
  TSetStates& operator=(const TSetStates&) = delete;

  virtual void SaveState(TSaveBuffer& buffer) const;
  // Appends the sets read; false when the record was cut.
  virtual bool LoadState(TSaveBuffer& buffer);
  virtual void SaveXml(TiXmlElement* element) const;
  virtual bool LoadXml(const TiXmlElement* element);

  // Every set in list order.
  void ApplyAll(TSceneObject* acting);
  int Count() const { return int(sets_.size()); }
  TSetState* At(int index) const { return sets_[size_t(index)]; }

 private:
  std::vector<TSetState*> sets_;
};

}  // namespace QB50
