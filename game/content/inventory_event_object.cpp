/*
 * Keeps one inventory action as three strings and a count, and hands it to the inventory when the
 * object is switched into its "activate" state. The fields come from scene XML or a save buffer,
 * and EnterState packs them into an InventoryAction just before running it. SaveState and
 * LoadState must keep the same field order, since the buffer is read back in sequence.
 */
#include "game/content/inventory_event_object.h"

#include "game/content/inventory.h"
#include "game/scene/object_model.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

void TInventoryEventActionObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteString(actionName);
  buffer.WriteString(actionItem);
  buffer.WriteString(actionFrame);
  buffer.WriteInt(actionCount);
}

bool TInventoryEventActionObject::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  bool ok = buffer.ReadString(actionName) > 0;
  // The read stands before "&& ok", so an earlier failed string does not skip it.
  ok = buffer.ReadString(actionItem) > 0 && ok;
  ok = buffer.ReadString(actionFrame) > 0 && ok;
  return buffer.ReadInt(actionCount) && ok;
}

void TInventoryEventActionObject::SaveXml(TiXmlElement* element) const { TImageObject::SaveXml(element); }

bool TInventoryEventActionObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TImageObject::LoadXml(element, withChildren);
  actionName = ReadXmlString(element, "action_name");
  actionItem = ReadXmlString(element, "action_item");
  actionFrame = ReadXmlString(element, "action_frame");
  actionCount = ReadXmlInt(element, "action_count", 1);
  return true;
}

void TInventoryEventActionObject::EnterState(TSceneObjectState* state) {
  const str activate("activate");
  // Tested before the base call below, while the current state is still the old one; the index
  // test covers an object with no state yet.
  if (state && state->Name() == activate && !(CurrentStateIndex() >= 0 && CurrentStateName() == activate)) {
    InventoryAction action;
    action.kind = InventoryActionKindOf(actionName);
    action.id = actionItem;
    action.frame = actionFrame;
    Inventory().RunAction(action, actionCount, actionItem, actionFrame);
  }
  TImageObject::EnterState(state);
}

void RegisterContentSceneClasses() {
  RegisterSceneObjectClass("TInventoryEventActionObject", &CreateSceneObjectOf<TInventoryEventActionObject>);
}

}  // namespace QB50
