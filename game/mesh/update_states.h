// An object that fans its state changes out: entering one of its states first puts each object it lists into
// that object's state of the same name.
#pragma once

#include <vector>

#include "game/scene/image_object.h"

namespace QB50 {

class TUpdateStatesObject : public TImageObject {
 public:
  VEXO_CLASS(TUpdateStatesObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  // False when the record does not fit (a count beyond the bytes left, an id cut short).
  bool LoadState(TSaveBuffer& buffer) override;
  // The base attributes, and the listed ids of "names" (comma-separated) for scenes that list them in the file.
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  // The listed objects found among the parent's descendants enter their state of the same name, in list order,
  // then this object enters the state. An object whose list is being worked through is not entered from it, so
  // lists that lead back to this object end after one pass.
  void EnterState(TSceneObjectState* state) override;

  static TSceneObject* Create() { return new TUpdateStatesObject; }

  void AddName(const str& id) { names_.push_back(id); }
  const std::vector<str>& Names() const { return names_; }

 private:
  std::vector<str> names_;
  bool updating_ = false;
};

}  // namespace QB50
