// Puzzle pieces, their targets and the pieces panel.
#include "game/minigames/puzzle_objects.h"

#include <tinyxml.h>

#include "game/minigames/minigame_support.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"

namespace QB50 {

// ---- TPuzzlePickObject

void TPuzzlePickObject::SaveState(TSaveBuffer& buffer) const {
  // The group follows the base record, and LoadState reads in this same order; the two must change
  // together. pieceState is not written here, since EnterState derives it from the state's name.
  TPickedObject::SaveState(buffer);
  buffer.WriteString(group);
}

bool TPuzzlePickObject::LoadState(TSaveBuffer& buffer) {
  // The && keeps the group from being read after a failed base record, when the buffer no longer
  // stands at the group.
  return TPickedObject::LoadState(buffer) && ReadRecordString(buffer, group, *this);
}

void TPuzzlePickObject::SaveXml(TiXmlElement* element) const {
  TPickedObject::SaveXml(element);
  element->SetAttribute("group", group.CStr());
}

// The group of the item that owns the current frame wins. The "group" attribute counts only when
// there is no frame, no item for it, or the item's group is empty.
bool TPuzzlePickObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TPickedObject::LoadXml(element, withChildren);
  const str frame = CurrentFrameName(*this);
  const TItemDesc* item = frame.IsEmpty() ? nullptr : GameObject::Instance().GetItemByFrame(frame);
  group = item ? item->group : str();
  if (group.IsEmpty()) group = ReadXmlString(element, "group");
  return result;
}

// Builds frame names from frameroot, so frameroot must be set before a state that calls this. A
// frameroot of "pipe" shows "pipe_panel", and the first child, which carries the hint picture,
// shows "pipe_hint_panel".
void TPuzzlePickObject::ShowPanelFrames() {
  SetFrameByName(frameroot + str("_panel"));
  if (Children().Count() > 0) Children().At(0)->SetFrameByName(frameroot + str("_hint_panel"));
}

// Keeps pieceState in step with the state's name, which the panel uses to lay out pieces and pick
// hints. Names not listed here, such as "start_drag" or "reset_action", leave pieceState alone, so
// a piece being dragged still counts as shown. The base runs first, so the panel frames set here
// replace any frame it chose.
void TPuzzlePickObject::EnterState(TSceneObjectState* state) {
  TPickedObject::EnterState(state);
  const str& name = StateName(state);
  if (name == str("invisible")) {
    pieceState = kPieceHidden;
  } else if (name == str("normal") || name == str("appear")) {
    pieceState = kPieceShown;
    ShowPanelFrames();
  } else if (name == str("success_action")) {
    pieceState = kPieceSolved;
    ShowPanelFrames();
  } else if (name == str("applied")) {
    // An applied piece keeps its cell in the panel, because LaidOut drops hidden pieces alone.
    pieceState = kPieceApplied;
  }
}

bool TPuzzlePickObject::OnMouseDown(const TPoint& point) {
  TPickedObject::OnMouseDown(point);
  // The sound state goes first, so that "start_drag" is the one the piece is left in. The success
  // and reset pairs below follow the same order.
  SetObjectState(str("start_drag_snd"));
  SetObjectState(str("start_drag"));
  return true;
}

// IsKindOf goes by the declared kind, and a photo target is declared as built on TImageObject, so
// it does not pass here. A null target or one of another kind never fits.
bool TPuzzlePickObject::Fits(TSceneObject* target) const {
  auto* drop = target && target->IsKindOf(TPuzzleDropObject::StaticClassId()) ? dynamic_cast<TPuzzleDropObject*>(target)
                                                                               : nullptr;
  return drop && drop->group == group;
}

// Decides once, through the virtual Fits, and tells piece and target before the base handles the
// drop. The returned value is that decision; the base's own result is not used.
bool TPuzzlePickObject::DragOn(const TPoint& point, TSceneObject* target) {
  const bool fits = Fits(target);
  if (fits) {
    OnApplied(str(), 1);
    // The cast needs no null check: both versions of Fits accept only targets that derive from
    // TAppliableObject through TPuzzleTargetObject.
    dynamic_cast<TAppliableObject*>(target)->OnApplied(str(), 1);
  } else {
    OnApplyFailed(str());
  }
  TPickedObject::DragOn(point, target);
  return fits;
}

void TPuzzlePickObject::OnApplied(const str& name, int32_t count) {
  (void)name, (void)count;
  SetObjectState(str("success_action_snd"));
  SetObjectState(str("success_action"));
  // For a panel piece, frameroot is the item of the task condition that BindPieces gave it, so
  // this reports the item now placed.
  GameObject::Instance().OnMinigameSolved(frameroot);
}

void TPuzzlePickObject::OnApplyFailed(const str& name) {
  (void)name;
  SetObjectState(str("reset_action_snd"));
  SetObjectState(str("reset_action"));
}

// ---- TPuzzlePhotoPickObject

void TPuzzlePhotoPickObject::ShowPanelFrames() { SetFrameByName(frameroot); }

void TPuzzlePhotoPickObject::EnterState(TSceneObjectState* state) {
  // No panel gives a photo piece its frameroot, so its id stands in. This must come before the
  // base call, which shows the frame named by frameroot.
  if (StateName(state) == str("normal") && frameroot.IsEmpty()) frameroot = Id();
  TPuzzlePickObject::EnterState(state);
}

bool TPuzzlePhotoPickObject::Fits(TSceneObject* target) const {
  auto* drop = target && target->IsKindOf(TPuzzlePhotoDropObject::StaticClassId())
                   ? dynamic_cast<TPuzzlePhotoDropObject*>(target)
                   : nullptr;
  return drop && drop->group == group;
}

void TPuzzlePhotoPickObject::OnApplied(const str& name, int32_t count) {
  (void)name, (void)count;
  SetObjectState(str("success_action_snd"));
  GameObject::Instance().OnMinigameSolved(frameroot);
  SetObjectState(str("success_action"));
}

// ---- targets

void TPuzzleTargetObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteString(group);
}

bool TPuzzleTargetObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && ReadRecordString(buffer, group, *this);
}

void TPuzzleTargetObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("group", group.CStr());
}

void TPuzzleTargetObject::OnApplied(const str& name, int32_t count) {
  (void)name, (void)count;
  SetObjectState(str("success_action"));
}

bool TPuzzleDropObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  // The frame must bear the name of the task condition's item, because BindPieces uses that item
  // as the piece's group and Fits compares the two. Without a frame the group stays as it was.
  if (CurrentFrame()) group = CurrentFrameName(*this);
  return result;
}

bool TPuzzlePhotoDropObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  // Read whatever the frame is, unlike the plain target, so several photo targets with different
  // frames can share a group.
  group = ReadXmlString(element, "group");
  return result;
}

// ---- TPuzzlePanelObject

void TPuzzlePanelObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  // The order of these ten values is the record's layout and must match LoadState. visibleRows is
  // not part of it.
  buffer.WriteInt(inventoryRow);
  buffer.WriteInt(shift);
  for (float v : {inventoryDelta.x, inventoryDelta.y, inventoryPos.x, inventoryPos.y}) buffer.WriteFloat(v);
  for (int32_t v : {clipRect.left, clipRect.top, clipRect.right, clipRect.bottom}) buffer.WriteInt(v);
}

bool TPuzzlePanelObject::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  // All ten values go into locals first, so a record that is cut short leaves the panel's own
  // fields as they were.
  int32_t row = 0, first = 0;
  TVec2 delta, pos;
  TRect clip;
  const bool ok = buffer.ReadInt(row) && buffer.ReadInt(first) && buffer.ReadFloat(delta.x) &&
                  buffer.ReadFloat(delta.y) && buffer.ReadFloat(pos.x) && buffer.ReadFloat(pos.y) &&
                  buffer.ReadInt(clip.left) && buffer.ReadInt(clip.top) && buffer.ReadInt(clip.right) &&
                  buffer.ReadInt(clip.bottom);
  if (!ok) return RecordDamaged(*this);
  inventoryRow = row;
  shift = first;
  inventoryDelta = delta;
  inventoryPos = pos;
  clipRect = clip;
  // Not in the record, so it starts at one row again until a "small" or "full" state sets it.
  visibleRows = 1;
  // The pieces read back with the panel clip to it as they did when the scene file made them.
  ShareClip();
  return true;
}

void TPuzzlePanelObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("inventory_row", inventoryRow);
  element->SetAttribute("inventory_pos", FormatXmlPair(inventoryPos.x, inventoryPos.y).CStr());
  element->SetAttribute("inventory_delta", FormatXmlPair(inventoryDelta.x, inventoryDelta.y).CStr());
}

bool TPuzzlePanelObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  inventoryRow = ReadXmlInt(element, "inventory_row", 1);
  shift = ReadXmlInt(element, "startline", 0);
  inventoryPos = ReadXmlPoint(element, "inventory_pos", TVec2());
  inventoryDelta = ReadXmlPoint(element, "inventory_delta", TVec2());
  clipRect = ReadXmlIntRect(element, "clip_rect", TRect());
  ShareClip();
  return result;
}

// Hands over the address of the field, not a copy. Later code may therefore simply assign
// clipRect, as EnterState does, but the panel must outlive whatever still clips to it.
void TPuzzlePanelObject::ShareClip() { SetClipRect(&clipRect); }

// Moves the panel itself upwards while the pieces keep their own positions: row 2 with an
// inventoryDelta.y of 65 puts the panel at y = -130. The horizontal position becomes 0. The row is
// not checked here, so callers keep it in range.
void TPuzzlePanelObject::ScrollTo(int32_t row) {
  shift = row;
  SetPosition(TVec2(0, -float(shift) * inventoryDelta.y));
}

void TPuzzlePanelObject::EnterState(TSceneObjectState* state) {
  TImageObject::EnterState(state);
  const str& name = StateName(state);
  if (name == str("small") || name == str("full")) {
    const bool small = name == str("small");
    // The row counts belong to the two clip rectangles below: 753 - 688 = 65 pixels for one row
    // and 753 - 38 = 715 = 11 * 65 for eleven. Change them together.
    visibleRows = small ? 1 : 11;
    clipRect = small ? TRect(184, 688, 836, 753) : TRect(184, 38, 836, 753);
    // Starts at the top again, so a scroll position from the other size does not carry over.
    ScrollTo(0);
  } else if (name == str("shift_down")) {
    const int32_t n = int32_t(LaidOut().size());
    // The product is taken in 64 bits because inventoryRow comes from the scene file or a saved
    // record and could overflow 32. Row() is at least 1, so the division cannot be by zero.
    if (int64_t(Row()) * visibleRows >= n || shift - visibleRows + 1 >= (n - 1) / Row()) return;
    ScrollTo(shift + 1);
  } else if (name == str("shift_up")) {
    if (shift >= 1) ScrollTo(shift - 1);
  }
}

// Child order matters to the callers: BindPieces hands out task conditions by index in this list,
// and Arrange and FindHintPiece work from its end.
std::vector<TPuzzlePickObject*> TPuzzlePanelObject::Pieces() const {
  std::vector<TPuzzlePickObject*> pieces;
  for (int i = 0; i < Children().Count(); ++i) {
    TSceneObject* child = Children().At(i);
    if (child && child->IsKindOf(TPuzzlePickObject::StaticClassId()))
      if (auto* piece = dynamic_cast<TPuzzlePickObject*>(child)) pieces.push_back(piece);
  }
  return pieces;
}

// Hidden pieces take no cell, so the others close up without gaps once Arrange runs.
std::vector<TPuzzlePickObject*> TPuzzlePanelObject::LaidOut() const {
  std::vector<TPuzzlePickObject*> pieces;
  for (TPuzzlePickObject* piece : Pieces())
    if (piece->pieceState != kPieceHidden) pieces.push_back(piece);
  return pieces;
}

// Must run again after pieces are shown or hidden, since cells are given by position among the
// laid-out pieces and the scroll may now lie past the last row.
void TPuzzlePanelObject::Arrange() {
  const std::vector<TPuzzlePickObject*> pieces = LaidOut();
  const int32_t n = int32_t(pieces.size());
  const int32_t lastRow = (n - 1) / Row();
  if (shift > lastRow) shift = lastRow;
  // This check has to follow the one above: with no pieces and one cell per row, lastRow is -1 and
  // shift would have just become -1.
  if (shift < 0) shift = 0;
  ScrollTo(shift);
  int32_t i = 0;
  // Walks the children backwards and fills the grid row by row. With four cells in a row, the
  // piece at i = 5 lands in column 1 of row 1, one inventoryDelta right of and below inventoryPos.
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it, ++i)
    (*it)->SetPosition(TVec2(inventoryPos.x + inventoryDelta.x * float(i % Row()),
                             inventoryPos.y + inventoryDelta.y * float(i / Row())));
}

str TPuzzlePanelObject::FindHintPiece() const {
  str name;
  // There is no early exit, so the last match wins. As Arrange fills the grid from the last child,
  // this is the shown piece nearest the first cell.
  for (TPuzzlePickObject* piece : Pieces())
    if (piece->pieceState == kPieceShown) name = piece->frameroot;
  return name;
}

// The names must equal the class names used in scene files. TPuzzleTargetObject is left out, as it
// is only the shared base of the two targets.
void RegisterPuzzleObjectClasses() {
  RegisterSceneObjectClass("TPuzzlePickObject", &CreateSceneObjectOf<TPuzzlePickObject>);
  RegisterSceneObjectClass("TPuzzleDropObject", &CreateSceneObjectOf<TPuzzleDropObject>);
  RegisterSceneObjectClass("TPuzzlePanelObject", &CreateSceneObjectOf<TPuzzlePanelObject>);
  RegisterSceneObjectClass("TPuzzlePhotoPickObject", &CreateSceneObjectOf<TPuzzlePhotoPickObject>);
  RegisterSceneObjectClass("TPuzzlePhotoDropObject", &CreateSceneObjectOf<TPuzzlePhotoDropObject>);
}

}  // namespace QB50
