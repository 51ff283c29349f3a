// Portals between locations.
#include "game/content/portals.h"

#include <tinyxml.h>

#include "game/content/pick_objects.h"
#include "game/content/state_objects.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_window.h"

namespace QB50 {

namespace {
// A result of zero or less counts as a failed read, which ends the && chain in a LoadState and
// makes it return false.
bool ReadStr(TSaveBuffer& buffer, str& s) { return buffer.ReadString(s) > 0; }

void HideCursorImage() {
  if (TSceneObject* image = CursorObject()) image->SetObjectState(str("invisible"));
}
}  // namespace

void TPortalImage::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  // LoadState reads these fields back in the same order, after the base class's data, so both must
  // change together.
  buffer.WriteString(direction);
  buffer.WriteString(cursor);
}

bool TPortalImage::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && ReadStr(buffer, direction) && ReadStr(buffer, cursor);
}

void TPortalImage::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("direction", direction.CStr());
  element->SetAttribute("cursor", cursor.CStr());
}

bool TPortalImage::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  direction = ReadXmlString(element, "direction");
  cursor = ReadXmlString(element, "cursor");
  // Without a cursor attribute the direction also names the cursor and the sign states.
  if (cursor.IsEmpty()) cursor = direction;
  return result;
}

bool TPortalImage::CanWalk(bool* locked) const {
  ScenesMap& map = GameObject::Instance().Scenes();
  const bool open = map.CanSendEvent(direction);
  // ResultCode is read after CanSendEvent because it tells why that query was refused; only
  // kDisabled counts as locked.
  if (locked) *locked = !open && map.ResultCode() == ScenesMap::kDisabled;
  return open;
}

// With cursor "left", an open way gives "allowed_left", a locked one "forbidden_left", and a way
// closed for another reason "invisible".
str TPortalImage::SignState() const {
  bool locked = false;
  if (CanWalk(&locked)) return str("allowed_") + cursor;
  return locked ? str("forbidden_") + cursor : str("invisible");
}

void TPortalImage::Draw() {
  // The portal's own picture is never drawn; its sign follows the way.
  if (children_.Count() < 2) return;
  TSceneObject* sign = children_.At(1);
  const str name = SignState();
  // The state is set only when it differs, so drawing does not re-enter it each time. The index
  // test comes first because the sign may have no current state to name.
  if (!(sign->CurrentStateIndex() >= 0 && sign->CurrentStateName() == name)) sign->SetObjectState(name);
}

bool TPortalImage::AreaHit(const TPoint& point) {
  // Child 0 is the click area, tested by mask; a portal without children is never hit.
  return children_.Count() > 0 && children_.At(0)->HitTest(point, kHitTestMask) != nullptr;
}

TSceneObject* TPortalImage::HitTest(const TPoint& point, int mode) {
  (void)mode;
  // A portal inside a counter image that takes no clicks takes none either.
  if (parent_ && parent_->IsKindOf(TSetStateCounterImageObject::StaticClassId())) {
    const int parentMode = parent_->HitTestMode();
    if (parentMode == kHitTestNone || parentMode == kHitTestOwn) return nullptr;
  }
  // A closed way gives no hit, so the portal cannot be picked by this test until the way opens.
  if (!CanWalk() || !AreaHit(point)) return nullptr;
  return this;
}

void TPortalImage::OnMouseIn() {
  if (!CanWalk()) return;
  SetGameCursor(kCursorGame, cursor);
  HideCursorImage();
}

void TPortalImage::OnMouseOut() {
  SetGameCursor(kCursorGame, str("normal"));
  HideCursorImage();
}

// Returns false and leaves the cursor alone when the way is closed; otherwise the result is that
// of the change_location event.
bool TPortalImage::Walk() {
  if (!CanWalk()) return false;
  SetGameCursor(kCursorGame, str("normal"));
  HideCursorImage();
  return GameObject::Instance().SendGameEvent(str("change_location"), direction);
}

bool TPortalImage::OnMouseDown(const TPoint& point) {
  (void)point;
  Walk();
  return true;
}

void TPortalImage::EnterState(TSceneObjectState* state) {
  // Entering "walk" triggers the same move as a click. The base class enters the state whether or
  // not the walk succeeds.
  if (state && state->Name() == str("walk")) Walk();
  TImageObject::EnterState(state);
}

// ---- TConditionPortalImage

void TConditionPortalImage::SaveState(TSaveBuffer& buffer) const {
  TPortalImage::SaveState(buffer);
  buffer.WriteString(closedObject);
  buffer.WriteString(closedState);
}

bool TConditionPortalImage::LoadState(TSaveBuffer& buffer) {
  return TPortalImage::LoadState(buffer) && ReadStr(buffer, closedObject) && ReadStr(buffer, closedState);
}

void TConditionPortalImage::SaveXml(TiXmlElement* element) const {
  TPortalImage::SaveXml(element);
  element->SetAttribute("portal_closed_object", closedObject.CStr());
  element->SetAttribute("portal_closed_state", closedState.CStr());
}

bool TConditionPortalImage::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TPortalImage::LoadXml(element, withChildren);
  closedObject = ReadXmlString(element, "portal_closed_object");
  closedState = ReadXmlString(element, "portal_closed_state");
  return result;
}

TSceneObject* TConditionPortalImage::HitTest(const TPoint& point, int mode) {
  (void)mode;
  // Neither CanWalk nor the parent's hit mode is asked here, so a closed portal can still be
  // hovered and clicked.
  return AreaHit(point) ? this : nullptr;
}

void TConditionPortalImage::OnMouseIn() {
  SetGameCursor(kCursorGame, cursor);
  if (TSceneObject* image = CursorObject()) {
    // The carried image becomes an arrow in the state named by cursor, even over a closed way; the
    // inherited OnMouseOut hides it again.
    image->SetFrameByName(str("arrow"));
    image->SetObjectState(cursor);
  }
}

bool TConditionPortalImage::OnMouseDown(const TPoint& point) {
  (void)point;
  // Walk is tried first; if it fails, closedObject is looked up in this portal's own scene and put
  // into closedState. Without a scene or a match nothing happens, yet the click is still consumed.
  if (!Walk() && scene_)
    if (TSceneObject* object = scene_->FindById(closedObject)) object->SetObjectState(closedState);
  return true;
}

void RegisterPortalSceneClasses() {
  // The string is the name under which each class's factory is registered, so a new portal class
  // needs its own entry.
  RegisterSceneObjectClass("TPortalImage", &CreateSceneObjectOf<TPortalImage>);
  RegisterSceneObjectClass("TConditionPortalImage", &CreateSceneObjectOf<TConditionPortalImage>);
}

}  // namespace QB50
