// The fan-out of a state-update object's state changes, and its record.
#include "game/mesh/update_states.h"

#include <tinyxml.h>

#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

void TUpdateStatesObject::EnterState(TSceneObjectState* state) {
  if (updating_ || !state) return;
  updating_ = true;
  if (parent_) {
    // Copied: a listed object's state may run code that adds to this list.
    const std::vector<str> names = names_;
    for (const str& id : names) {
      TSceneObject* object = parent_->Children().FindById(id);
      if (!object) continue;
      if (TSceneObjectState* own = object->FindState(state->Name())) object->EnterState(own);
    }
  }
  updating_ = false;
  TImageObject::EnterState(state);
}

bool TUpdateStatesObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  std::vector<str> ids;
  SplitString(',', ReadXmlString(element, "names").CStr(), ids);
  for (const str& id : ids) AddName(id);
  return result;
}

void TUpdateStatesObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteInt(int32_t(names_.size()));
  for (const str& id : names_) WriteRecordName(buffer, id, "state-update object id");
}

bool TUpdateStatesObject::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  int32_t count = 0;
  // Each id takes at least its 4-byte length.
  if (!buffer.ReadInt(count) || count < 0 || count > buffer.Remaining() / 4) return false;
  for (int32_t i = 0; i < count; ++i) {
    str id;
    if (buffer.ReadString(id, kMaxRecordName + 1) == 0) return false;
    AddName(id);
  }
  return true;
}

}  // namespace QB50
