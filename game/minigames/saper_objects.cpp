// The bomb-defusing game's tools, places, bomb parts, tumblers, regulators, key object and save object.
#include "game/minigames/saper_objects.h"

#include <tinyxml.h>

#include "core/runtime/str_format.h"
#include "game/minigames/minigame_support.h"
#include "game/minigames/saper_screen.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_window.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

namespace {

// Applies clicks, tool drops and state changes to the bomb and keeps the resulting progress in one
// save object. Objects reach it through CurrentSaperGame, and its stage decides whether a
// delivered tool is accepted. A press on a tool starts a drag, and the later drop is judged by the
// group list of the place. Bolts and tumblers write into the save object's maps, which the wire
// check and the screen's hints read back. Records are read in the order they are written, so a
// SaveState and its LoadState must change together.
const char* const kBoltIds[] = {"right_pan_but_1_mask", "right_pan_but_2_mask"};
// Paired by index with kWireCode, so both arrays need the same length and order. Toggle stores
// values under the object's id, which must match these names.
const char* const kTumblerIds[] = {"tumbler_1", "tumbler_2", "tumbler_3", "tumbler_4", "tumbler_5"};
// The tumbler positions that let the wire be cut.
const int32_t kWireCode[] = {0, 1, 1, 0, 1};

// Each map entry takes at least its key's byte count and its value.
constexpr int kMapEntryBytes = 8;

void WriteMap(TSaveBuffer& buffer, const std::map<str, int32_t>& map) {
  buffer.WriteInt(int32_t(map.size()));
  for (const auto& [key, value] : map) {
    buffer.WriteString(key);
    buffer.WriteInt(value);
  }
}

// Returns false at the first bad value. Entries read before it stay in the map, so LoadState
// passes temporary maps. A repeated key keeps its last value.
bool ReadMap(TSaveBuffer& buffer, std::map<str, int32_t>& map) {
  int32_t count = 0;
  // The count is checked against the bytes left before the loop starts: with 20 bytes remaining,
  // 20 / 8 allows 2 entries, so a count of 3 is refused.
  if (!buffer.ReadInt(count) || count < 0 || count > buffer.Remaining() / kMapEntryBytes) return false;
  for (int32_t i = 0; i < count; ++i) {
    str key;
    int32_t value = 0;
    if (buffer.ReadString(key) == 0 || !buffer.ReadInt(value)) return false;
    map[key] = value;
  }
  return true;
}

// The group and frameroot of an item record for the object's current frame, when there is one.
const TItemDesc* FrameItem(const TSceneObject& object) {
  const str frame = CurrentFrameName(object);
  return frame.IsEmpty() ? nullptr : GameObject::Instance().GetItemByFrame(frame);
}

}  // namespace

// Only whole pieces match: the list "a,ab" holds "ab" but not "b".
bool GroupListHas(const str& list, const str& name) {
  for (const str& piece : SplitGroup(list))
    if (piece == name) return true;
  return false;
}

// Also null when the bomb screen is current but FindObjects did not find all its objects, so
// callers test the result before use.
TMinigameSaperSaveObject* CurrentSaperGame() {
  auto* screen = dynamic_cast<TMinigameSaperScreen*>(GameObject::Instance().CurrentScreen());
  return screen ? screen->saveObject : nullptr;
}

// ---- TMinigameSaperSaveObject

void TMinigameSaperSaveObject::Reset() {
  stage = kSaperSetRegulators;
  panelOpen = 0;
  exitPending = 0;
  for (const char* id : kBoltIds) bolts[str(id)] = 0;
  for (const char* id : kTumblerIds) tumblers[str(id)] = 0;
}

int32_t TMinigameSaperSaveObject::ValueOf(const std::map<str, int32_t>& map, const char* id) {
  auto it = map.find(str(id));
  return it == map.end() ? 0 : it->second;
}

void TMinigameSaperSaveObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteInt(stage);
  buffer.WriteInt(panelOpen);
  buffer.WriteInt(exitPending);
  WriteMap(buffer, bolts);
  WriteMap(buffer, tumblers);
}

// The fields change only after the whole record has been read, so a damaged one leaves stage,
// flags and maps as they were. The image part is already loaded by then.
bool TMinigameSaperSaveObject::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  int32_t readStage = 0, open = 0, pending = 0;
  std::map<str, int32_t> readBolts, readTumblers;
  if (!buffer.ReadInt(readStage) || readStage < kSaperSetRegulators || readStage > kSaperResetting ||
      !buffer.ReadInt(open) || !buffer.ReadInt(pending) || !ReadMap(buffer, readBolts) ||
      !ReadMap(buffer, readTumblers))
    return RecordDamaged(*this);
  stage = readStage;
  panelOpen = open;
  exitPending = pending;
  bolts.swap(readBolts);
  tumblers.swap(readTumblers);
  return true;
}

// ---- tools and bomb parts

bool TSaperCarriedObject::LoadState(TSaveBuffer& buffer) {
  return TSeekObject::LoadState(buffer) || RecordDamaged(*this);
}

void TSaperCarriedObject::OnApplied(const str& name, int32_t count) {
  (void)name, (void)count;
  SetObjectState(str("reset_action"));
}

void TSaperCarriedObject::OnApplyFailed(const str& name) {
  (void)name;
  SetObjectState(str("reset_action"));
}

bool TSaperToolObject::OnMouseDown(const TPoint& point) {
  (void)point;
  TPickedObject::OnMouseOut();
  if (TSceneScreen* screen = ScreenOf(this)) screen->Drag().Begin(this);
  SetGameCursor(kCursorMinigame, str("normal_transparent"));
  if (TSceneObject* cursor = CursorObject()) {
    cursor->SetFrameByName(frameroot + str("_picked"));
    cursor->SetObjectState(str("appear"));
  }
  SetObjectState(str("start_drag"));
  return true;
}

// OnApplied serves wrong places too, since success and failure both enter "reset_action". The
// qualified DragOn call passes over overrides in the classes between.
void TSaperToolObject::PutBack(const TPoint& point, TSceneObject* target) {
  OnApplied(str(), 1);
  SetGameCursor(kCursorGame, str("take_normal"));
  TImageObject::DragOn(point, target);
}

// Judges the press that delivers the tool. A "bomb_part_group_inv" place sends back any tool;
// elsewhere the tool's group must be in the place's list, or nothing happens. Then the kind of
// place decides. On true the screen empties the hand; on false the drag goes on, so one tool can
// undo both bolts.
bool TSaperToolObject::DragOn(const TPoint& point, TSceneObject* target) {
  TMinigameSaperSaveObject* game = CurrentSaperGame();
  if (!game) return false;
  if (!target) {
    SetGameCursor(kCursorGame, str("take_normal"));
    OnApplyFailed(str());
    return false;
  }
  auto* place = target->IsKindOf(TSaperDropObject::StaticClassId()) ? dynamic_cast<TSaperDropObject*>(target) : nullptr;
  if (!place) return false;
  const str& places = place->group;
  if (GroupListHas(places, str("bomb_part_group_inv"))) {
    PutBack(point, target);
    return true;
  }
  if (!GroupListHas(places, group)) return false;
  // The first kind of place that matches decides.
  if (GroupListHas(places, str("wrong_group"))) {
    place->OnApplied(str(), 1);
    PutBack(point, target);
    return true;
  }
  if (GroupListHas(places, str("right_pan_bolt"))) {
    place->OnApplied(str(), 1);
    return false;
  }
  // These places accept the tool at one stage only, 0 for the regulators and 1 for the switch;
  // otherwise it is sent back. The switch moves the stage to 2 here. The regulators leave it
  // alone, because the screen advances it when the yellow button is pressed.
  if (GroupListHas(places, str("regulyators_group")) || GroupListHas(places, str("right_perekl"))) {
    const bool regulator = GroupListHas(places, str("regulyators_group"));
    const int32_t due = regulator ? kSaperSetRegulators : kSaperTurnSwitch;
    if (game->stage == due) {
      place->SetObjectState(str("active"));
      if (!regulator) game->stage = kSaperCutWire;
      return false;
    }
    place->SetObjectState(str("wrong"));
    PutBack(point, target);
    return true;
  }
  if (GroupListHas(places, str("right_pr_2"))) {
    // The wire needs stage 2 and all five tumblers equal to kWireCode: 0, 1, 1, 0, 1 passes, while
    // 1, 1, 1, 0, 1 enters "wrong". A tumbler without an entry counts as 0. The tool goes back
    // either way.
    bool code = game->stage == kSaperCutWire;
    for (size_t i = 0; i < std::size(kTumblerIds); ++i)
      code = code && TMinigameSaperSaveObject::ValueOf(game->tumblers, kTumblerIds[i]) == kWireCode[i];
    place->SetObjectState(str(code ? "active" : "wrong"));
    // The screen tests for this stage after DragOn returns and turns it into the finale.
    if (code) game->stage = kSaperWireCut;
    PutBack(point, target);
    return true;
  }
  place->OnApplied(str(), 1);
  return false;
}

// Hint reads the flag set for "right_pan" to choose between pointing at the panel and pointing at
// the wire.
bool TSaperPickObject::OnMouseDown(const TPoint& point) {
  (void)point;
  OnMouseOut();
  if (TMinigameSaperSaveObject* game = CurrentSaperGame())
    if (Id() == str("right_pan")) game->panelOpen = 1;
  SetObjectState(str("active"));
  return true;
}

void TSaperPickObject::OnMouseIn() {
  if (GroupListHas(group, str("bomb_part_group_hnd"))) TPickedObject::OnMouseIn();
}

void TSaperPickObject::OnMouseOut() {
  if (GroupListHas(group, str("bomb_part_group_hnd"))) TPickedObject::OnMouseOut();
}

// A drop fits when the place's list holds this part's group. Both sides then get OnApplied,
// otherwise the part alone is reset; the base DragOn runs last in both cases.
bool TSaperPickObject::DragOn(const TPoint& point, TSceneObject* target) {
  auto* place = target && target->IsKindOf(TSaperDropObject::StaticClassId()) ? dynamic_cast<TSaperDropObject*>(target)
                                                                               : nullptr;
  const bool fits = place && GroupListHas(place->group, group);
  if (fits) {
    OnApplied(str(), 1);
    place->OnApplied(str(), 1);
  } else {
    OnApplyFailed(str());
  }
  TPickedObject::DragOn(point, target);
  return fits;
}

// ---- TSaperDropObject

void TSaperDropObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteString(group);
}

bool TSaperDropObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && ReadRecordString(buffer, group, *this);
}

void TSaperDropObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("group", group.CStr());
}

bool TSaperDropObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  group = ReadXmlString(element, "group");
  return result;
}

void TSaperDropObject::OnApplied(const str& name, int32_t count) {
  (void)name, (void)count;
  TMinigameSaperSaveObject* game = CurrentSaperGame();
  if (!game || !GroupListHas(group, str("right_pan_bolt"))) {
    SetObjectState(str("active"));
    return;
  }
  // Storing 1 again for the same bolt changes nothing, so a bolt counts once. The first bolt gives
  // out = 1 and "active", the second 2 and "open_up".
  game->bolts[Id()] = 1;
  int out = 0;
  for (const auto& [id, value] : game->bolts)
    if (value > 0) ++out;
  SetObjectState(str(out < 2 ? "active" : "open_up"));
}

// ---- tumblers and regulators

void TSaperPartObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteString(frameroot);
  buffer.WriteString(group);
}

bool TSaperPartObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && ReadRecordString(buffer, frameroot, *this) &&
         ReadRecordString(buffer, group, *this);
}

void TSaperPartObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("frameroot", frameroot.CStr());
  element->SetAttribute("group", group.CStr());
}

// The item record of the current frame comes first, and the attributes fill only what is still
// empty. frameroot then falls back to the frame name and the id, because regulators build their
// frame names from it; group may stay empty.
bool TSaperPartObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  if (const TItemDesc* item = FrameItem(*this)) {
    group = item->group;
    frameroot = item->frameroot;
  }
  if (group.IsEmpty()) group = ReadXmlString(element, "group");
  if (frameroot.IsEmpty()) frameroot = ReadXmlString(element, "frameroot");
  if (frameroot.IsEmpty()) frameroot = CurrentFrameName(*this);
  if (frameroot.IsEmpty()) frameroot = Id();
  return result;
}

void TSaperSwitchObject::SaveState(TSaveBuffer& buffer) const {
  TSaperPartObject::SaveState(buffer);
  buffer.WriteInt(value);
}

bool TSaperSwitchObject::LoadState(TSaveBuffer& buffer) {
  if (!TSaperPartObject::LoadState(buffer)) return false;
  if (!buffer.ReadInt(value)) return RecordDamaged(*this);
  return true;
}

bool TSaperSwitchObject::OnMouseDown(const TPoint& point) {
  (void)point;
  Toggle();
  return true;
}

// Copies the new value to the save object, where the wire check and the hints read it. From 0 the
// value becomes 1 and "_off" is entered; the next call gives 0 and "_on". Without a running bomb
// game the tumbler does not move.
void TSaperSwitchObject::Toggle() {
  TMinigameSaperSaveObject* game = CurrentSaperGame();
  if (!game) return;
  // A saved value may be anything; the sum must not overflow.
  value = int32_t((int64_t(value) + 1) % 2);
  SetObjectState(str(value == 0 ? "_on" : "_off"));
  game->tumblers[Id()] = value;
}

void TSaperSwitchObject::OnMouseIn() { SetGameCursor(kCursorGame, str("normal_pick")); }

void TSaperSwitchObject::OnMouseOut() { SetGameCursor(kCursorGame, str("pick_normal")); }

void TSaperRegulatorObject::SetValue(int32_t v) {
  value = v;
  SetFrameByName(frameroot + StrPrintf("%d", v));
}

// From 11 the sum 12 % 12 wraps to 0. A loaded value of -5 gives -4, which the test rejects, so
// the position stays.
void TSaperRegulatorObject::Advance() {
  const int64_t n = (int64_t(value) + 1) % 12;
  if (n >= 0 && n <= 11) SetValue(int32_t(n));
}

void TSaperRegulatorObject::EnterState(TSceneObjectState* state) {
  TSaperPartObject::EnterState(state);
  if (StateName(state) == str("next_state")) Advance();
}

bool TSaperRegulatorObject::OnMouseDown(const TPoint& point) {
  (void)point;
  SetObjectState(str("start_drag"));
  return true;
}

void TSaperRegulatorObject::OnApplied(const str& name, int32_t count) {
  (void)name, (void)count;
  SetObjectState(str("success_action"));
}

void TSaperRegulatorObject::OnApplyFailed(const str& name) {
  (void)name;
  SetObjectState(str("reset_action"));
}

// The base runs first because SetValue needs frameroot to name the frame. Without the attribute,
// value and initialValue stay unchanged.
bool TSaperRegulatorObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TSaperPartObject::LoadXml(element, withChildren);
  bool present = false;
  const int32_t v = ReadXmlInt(element, "regulator_state", 0, &present);
  if (present) {
    SetValue(v);
    initialValue = v;
  }
  return result;
}

void TSaperRegulatorObject::SaveXml(TiXmlElement* element) const {
  TSaperPartObject::SaveXml(element);
  element->SetAttribute("regulator_state", StrPrintf("%d", value).CStr());
}

// Both numbers are saved, so a reset after loading returns to the starting position and not to the
// saved one.
void TSaperRegulatorObject::SaveState(TSaveBuffer& buffer) const {
  TSaperPartObject::SaveState(buffer);
  buffer.WriteInt(value);
  buffer.WriteInt(initialValue);
}

bool TSaperRegulatorObject::LoadState(TSaveBuffer& buffer) {
  if (!TSaperPartObject::LoadState(buffer)) return false;
  int32_t v = 0, initial = 0;
  if (!buffer.ReadInt(v) || !buffer.ReadInt(initial)) return RecordDamaged(*this);
  // A scene being read from a save has no pictures yet; the frame of the image record then stays.
  const str frame = frameroot + StrPrintf("%d", v);
  if (HasFrame(frame))
    SetValue(v);
  else
    value = v;
  initialValue = initial;
  return true;
}

// ---- TMinigameSaperKeyObject

void TMinigameSaperKeyObject::EnterState(TSceneObjectState* state) {
  // These are only notes for the screen: its Update, while the screen is active, sees them and
  // starts the reset or reports the finale.
  if (TMinigameSaperSaveObject* game = CurrentSaperGame()) {
    const str& name = StateName(state);
    if (name == str("key_state_1")) game->stage = kSaperExploded;
    if (name == str("key_state_exit")) game->exitPending = 1;
  }
  TImageObject::EnterState(state);
}

// The shared bases TSaperCarriedObject and TSaperPartObject are not registered, only the classes
// built on them.
void RegisterSaperObjectClasses() {
  RegisterSceneObjectClass("TSaperToolObject", &CreateSceneObjectOf<TSaperToolObject>);
  RegisterSceneObjectClass("TSaperDropObject", &CreateSceneObjectOf<TSaperDropObject>);
  RegisterSceneObjectClass("TSaperPickObject", &CreateSceneObjectOf<TSaperPickObject>);
  RegisterSceneObjectClass("TSaperSwitchObject", &CreateSceneObjectOf<TSaperSwitchObject>);
  RegisterSceneObjectClass("TSaperRegulatorObject", &CreateSceneObjectOf<TSaperRegulatorObject>);
  RegisterSceneObjectClass("TMinigameSaperKeyObject", &CreateSceneObjectOf<TMinigameSaperKeyObject>);
  RegisterSceneObjectClass("TMinigameSaperSaveObject", &CreateSceneObjectOf<TMinigameSaperSaveObject>);
}

}  // namespace QB50
