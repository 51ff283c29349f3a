// Set operations: finding the target, applying the parameters, and both persistence paths.
#include "game/scene/set_state.h"

#include <tinyxml.h>

#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/scene_object.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

// ---- One set

TSceneObject* TSetState::FindTarget(TSceneObject* acting) const {
  // Target codes: 1 searches the acting object's children, 2 takes a parent, 3 searches the
  // parent's children, and anything else, including the default 0, searches from the scene's
  // roots.
  if (!acting) return nullptr;
  TSceneObject* parent = acting->Parent();
  // Without an id there is nothing to search for, so code 2 means the acting object's parent and
  // every other code means the acting object itself.
  if (object_.IsEmpty()) return target_ == 2 ? parent : acting;
  switch (target_) {
    case 1:
      return acting->Children().FindById(object_);
    case 2: {
      // With an id, code 2 reaches the object that holds the named one, not the named one itself.
      TSceneObject* found = acting->Children().FindById(object_);
      return found ? found->Parent() : nullptr;
    }
    case 3:
      return parent ? parent->Children().FindById(object_) : nullptr;
    default:
      return acting->Scene() ? acting->Scene()->Roots().FindById(object_) : nullptr;
  }
}

void TSetState::Apply(TSceneObject* acting) {
  if (!acting) return;
  // The relative flag has no effect unless the block also carries a position.
  const bool relative = params_.Has(TInitParam::kRelativePosition) && params_.Has(TInitParam::kPosition);
  const TVec2 stored = params_.position;
  // The offset is added to the acting object's position, not the target's: a stored (10, 5)
  // applied from an object at (100, 50) gives the target (110, 55).
  if (relative) params_.position = TVec2(stored.x + acting->Position().x, stored.y + acting->Position().y);
  if (TSceneObject* target = FindTarget(acting)) target->ApplyParams(params_);
  // The stored value comes back, so the same set can act from somewhere else next time.
  params_.position = stored;
}

bool TSetState::LoadXml(const TiXmlElement* element) {
  object_ = ReadXmlString(element, "object");
  target_ = ReadXmlInt(element, "target", 0);
  return params_.LoadXml(element);
}

void TSetState::SaveXml(TiXmlElement* element) const {
  element->SetAttribute("object", object_.CStr());
  element->SetAttribute("target", target_);
  params_.SaveXml(element);
}

void TSetState::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteString(object_);
  buffer.WriteInt(target_);
  params_.SaveState(buffer);
}

// Reads the fields in the order SaveState writes them: id, target, parameters. An id that cannot
// be read leaves object_ as it was.
bool TSetState::LoadState(TSaveBuffer& buffer) {
  bool ok = true;
  str id;
  if (buffer.ReadString(id, kMaxParamString + 1) == 0)
    ok = false;
  else
    object_ = id;
  // The read stands before the "&&" so that it runs even after a failed id; the parameter block
  // below follows the same pattern.
  ok = buffer.ReadInt(target_) && ok;
  return params_.LoadState(buffer) && ok;
}

// ---- List

TSetStates::~TSetStates() {
  // The list owns its sets, which is why copying it is deleted: two lists would free the same
  // pointers.
  for (TSetState* set : sets_) delete set;
}

void TSetStates::ApplyAll(TSceneObject* acting) {
  for (TSetState* set : sets_) set->Apply(acting);
}

bool TSetStates::LoadXml(const TiXmlElement* element) {
  // A missing list element is valid and adds nothing.
  if (!element) return true;
  for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (child->ValueStr() != "set") continue;
    auto* set = new TSetState;
    set->LoadXml(child);
    sets_.push_back(set);
  }
  return true;
}

void TSetStates::SaveXml(TiXmlElement* element) const {
  for (const TSetState* set : sets_) {
    // InsertEndChild stores a copy, so the local element may go out of scope on each pass.
    TiXmlElement child("set");
    set->SaveXml(&child);
    element->InsertEndChild(child);
  }
}

void TSetStates::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteInt(int32_t(sets_.size()));
  for (const TSetState* set : sets_) set->SaveState(buffer);
}

bool TSetStates::LoadState(TSaveBuffer& buffer) {
  int32_t count = 0;
  if (!buffer.ReadInt(count)) return false;
  // A set record takes at least 12 bytes (id length, target, flag word), so a larger count is a lie.
  if (count > buffer.Remaining() / 12) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto* set = new TSetState;
    // The set joins the list before it is read, so after a failed read the destructor still frees
    // it. Sets read up to then, and the partly read one, stay in the list.
    sets_.push_back(set);
    if (!set->LoadState(buffer)) return false;
  }
  return true;
}

}  // namespace QB50
