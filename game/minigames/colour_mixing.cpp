// The colour-mixing game's save object, bottles, glass, lever, key and screen.
#include "game/minigames/colour_mixing.h"

#include <tinyxml.h>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/minigames/minigame_support.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_window.h"

namespace QB50 {

namespace {

// The position in this list fixes the colour id: entry i belongs to id i + 1. The first five are
// the clean colours in the order of the rows and columns of kMix, and glass_mix_violet at index 12
// is id 13, the value of kColourViolet. Reordering the list would break both.
const char* const kColourNames[] = {
    "glass_clean_blue",     "glass_clean_cyan",  "glass_clean_green",   "glass_clean_red",
    "glass_clean_yellow",   "glass_mix_cyan_blue", "glass_mix_cyan_yellow", "glass_mix_green_blue",
    "glass_mix_green_cyan", "glass_mix_orange",  "glass_mix_red_cyan",  "glass_mix_red_green",
    "glass_mix_violet",     "glass_mix_yellow_blue", "glass_mix_yellow_green"};

// Rows: the colour in the glass, columns: the colour poured (blue, cyan, green, red, yellow).
const int32_t kMix[5][5] = {{1, 6, 8, 13, 14}, {6, 2, 9, 11, 7}, {8, 9, 3, 12, 15}, {13, 11, 12, 4, 10},
                            {14, 7, 15, 10, 5}};

}  // namespace

// The range check also guards the table index. Blue in the glass (1) with red poured (4) reads
// kMix[0][3], which is 13, violet; the table is symmetric, so the order of pouring does not
// matter. A clean colour with itself stays the same, and a mix as either argument gives 0.
int32_t ColourMix(int32_t inGlass, int32_t poured) {
  if (inGlass < 1 || inGlass > 5 || poured < 1 || poured > 5) return kColourEmpty;
  return kMix[inGlass - 1][poured - 1];
}

// Looked up on each call, so no pointer to the save object is kept between calls. The result is
// null on another screen or without a save object, and callers must test it.
TMinigameColorSaveObject* CurrentColourGame() {
  auto* screen = dynamic_cast<TMinigameColorScreen*>(GameObject::Instance().CurrentScreen());
  return screen ? screen->SaveObject() : nullptr;
}

// ---- TMinigameColorSaveObject

TMinigameColorSaveObject::TMinigameColorSaveObject() {
  // Id 0 gets no entry, which is why ColourName gives an empty name for the empty glass.
  for (int32_t i = 0; i < 15; ++i) colourNames[i + 1] = str(kColourNames[i]);
}

void TMinigameColorSaveObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteInt(glassColour);
  for (bool flag : {violetMade, keyTurned, leverBusy, mixPending}) buffer.WriteInt(flag ? 1 : 0);
  buffer.WriteInt(int32_t(colourNames.size()));
  for (const auto& [id, name] : colourNames) {
    buffer.WriteInt(id);
    buffer.WriteString(name);
  }
}

bool TMinigameColorSaveObject::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  int32_t colour = 0, flags[4] = {}, count = 0;
  // Once a read fails, ok stays false and the later reads are skipped. The order must match
  // SaveState: colour, four flags, count, then the pairs of id and name.
  bool ok = buffer.ReadInt(colour);
  for (int32_t& flag : flags) ok = ok && buffer.ReadInt(flag);
  // Each entry takes at least its id and its name's byte count.
  ok = ok && buffer.ReadInt(count) && count >= 0 && count <= buffer.Remaining() / 8;
  std::map<int32_t, str> names;
  for (int32_t i = 0; ok && i < count; ++i) {
    int32_t id = 0;
    str name;
    ok = buffer.ReadInt(id) && buffer.ReadString(name) > 0;
    if (ok) names[id] = name;
  }
  if (!ok) return RecordDamaged(*this);
  // The members are set after the whole record has been read, so a damaged one leaves them as they
  // were. The names read replace the constructor's list as a whole.
  glassColour = colour;
  violetMade = flags[0] != 0;
  keyTurned = flags[1] != 0;
  leverBusy = flags[2] != 0;
  mixPending = flags[3] != 0;
  colourNames.swap(names);
  return true;
}

str TMinigameColorSaveObject::ColourName(int32_t colour) const {
  auto it = colourNames.find(colour);
  return it == colourNames.end() ? str() : it->second;
}

// Changes the glass colour here but only names the states; the caller enters them. With red (4) in
// the glass and blue (1) poured, the glass becomes 13, leave is "de_glass_clean_red" and enter is
// "ac_glass_mix_violet".
int32_t TMinigameColorSaveObject::Pour(int32_t colour, str& leave, str& enter) {
  const int32_t old = glassColour;
  leave = enter = str();
  // Pouring the colour already there changes nothing, and both names stay empty so the glass keeps
  // its state.
  if (colour == old && colour != kColourEmpty) return old;
  if (old == kColourEmpty) {
    glassColour = colour;
    enter = str("ac_") + ColourName(colour);
  } else if (colour != kColourEmpty) {
    glassColour = ColourMix(old, colour);
    enter = str("ac_") + ColourName(glassColour);
    leave = str("de_") + ColourName(old);
  } else {
    glassColour = kColourEmpty;
    leave = str("de_") + ColourName(old);
  }
  return glassColour;
}

// ---- TColorPickObject

void TColorPickObject::SaveState(TSaveBuffer& buffer) const {
  TPickedObject::SaveState(buffer);
  buffer.WriteString(group);
  buffer.WriteInt(mixColour);
}

bool TColorPickObject::LoadState(TSaveBuffer& buffer) {
  if (!TPickedObject::LoadState(buffer)) return false;
  str name;
  int32_t colour = 0;
  if (buffer.ReadString(name) == 0 || !buffer.ReadInt(colour)) return RecordDamaged(*this);
  group = name;
  mixColour = colour;
  return true;
}

void TColorPickObject::SaveXml(TiXmlElement* element) const {
  TPickedObject::SaveXml(element);
  element->SetAttribute("group", group.CStr());
  element->SetAttribute("mix_color", StrPrintf("%d", mixColour).CStr());
}

bool TColorPickObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TPickedObject::LoadXml(element, withChildren);
  // The base load comes first because the item is looked up by the object's current frame. The
  // item's group takes precedence, and the "group" attribute is read when the group is still empty
  // after that.
  const str frame = CurrentFrameName(*this);
  const TItemDesc* item = frame.IsEmpty() ? nullptr : GameObject::Instance().GetItemByFrame(frame);
  if (item) group = item->group;
  if (group.IsEmpty()) group = ReadXmlString(element, "group");
  const char* mix = element->Attribute("mix_color");
  if (mix && *mix) mixColour = ReadXmlInt(element, "mix_color", mixColour);
  return result;
}

// Bottles cannot be picked up while the lever is working or a mix is waiting to be taken. The
// press still counts as handled then, as the result is true in either case.
bool TColorPickObject::OnMouseDown(const TPoint& point) {
  TMinigameColorSaveObject* game = CurrentColourGame();
  if (game && !game->leverBusy && !game->mixPending) {
    TPickedObject::OnMouseDown(point);
    SetObjectState(str("start_drag"));
  }
  return true;
}

void TColorPickObject::OnMouseIn() {
  TMinigameColorSaveObject* game = CurrentColourGame();
  if (game && !game->leverBusy && !game->mixPending) TPickedObject::OnMouseIn();
}

void TColorPickObject::OnMouseOut() {
  TMinigameColorSaveObject* game = CurrentColourGame();
  if (game && !game->leverBusy && !game->mixPending) TPickedObject::OnMouseOut();
}

void TColorPickObject::OnApplyFailed(const str& name) {
  (void)name;
  SetObjectState(str("reset_action"));
}

bool TColorPickObject::DragOn(const TPoint& point, TSceneObject* target) {
  TMinigameColorSaveObject* game = CurrentColourGame();
  auto* glass = game && target && target->IsKindOf(TColorDropObject::StaticClassId())
                    ? dynamic_cast<TColorDropObject*>(target)
                    : nullptr;
  // A missing game, a target that is not a glass, or a glass outside the bottle's group all end
  // here. The bottle resets and the base drop still runs, but no paint is poured.
  if (!glass || !glass->InGroup(group)) {
    OnApplyFailed(str());
    TPickedObject::DragOn(point, target);
    return false;
  }
  str leave, enter;
  const int32_t colour = game->Pour(mixColour, leave, enter);
  // The old colour's leaving state is entered before the new colour's state, so the glass ends in
  // the new one. After pouring a colour onto itself both names are empty and neither call is made.
  if (!leave.IsEmpty()) glass->SetObjectState(leave);
  if (!enter.IsEmpty()) glass->SetObjectState(enter);
  if (colour < 1 || colour > 15) {
    SetObjectState(str("reset_action"));
  } else if (colour <= 5) {
    // Reached when a clean colour goes into an empty glass or onto itself: the bottle plays its
    // pour, and the next bottle can be used at once because mixPending stays unset.
    SetObjectState(str("reset_action_pour"));
  } else {
    // A mix plays its pour on the bottle; the bottles wait until the start glass has taken it.
    SetObjectState(enter);
    if (colour == kColourViolet) game->violetMade = true;
    // Blocks the bottles until TColorDropObject::EnterState clears it, when a glass of the
    // "glass_start" group enters "active".
    game->mixPending = true;
  }
  TPickedObject::DragOn(point, target);
  return true;
}

bool TColorPickObject::OnDragOn(const TPoint& point, TSceneObject* other) {
  if (!other || other == this) return true;
  auto* bottle = other->IsKindOf(TColorPickObject::StaticClassId()) ? dynamic_cast<TColorPickObject*>(other) : nullptr;
  // Passes the press on to the other object, unless that is a bottle with the same colour id.
  if (!bottle || bottle->mixColour != mixColour) other->OnMouseDown(point);
  return true;
}

// ---- glass and lever

void TColorGroupObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteString(group);
}

bool TColorGroupObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && ReadRecordString(buffer, group, *this);
}

void TColorGroupObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("group", group.CStr());
}

bool TColorGroupObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  // A group that is already set is kept; the attribute fills an empty one.
  if (group.IsEmpty()) group = ReadXmlString(element, "group");
  return result;
}

// Compares whole entries of the list, so "glass_start" matches in "glass,glass_start" but
// "glass_st" does not.
bool TColorGroupObject::InGroup(const str& name) const {
  for (const str& piece : SplitGroup(group))
    if (piece == name) return true;
  return false;
}

void TColorDropObject::EnterState(TSceneObjectState* state) {
  TMinigameColorSaveObject* game = CurrentColourGame();
  if (game && StateName(state) == str("active") && InGroup(str("glass_start"))) {
    // The colour has to be tested before the next line empties the glass. Emptying happens for
    // other colours too, and clearing mixPending lets the bottles be used again.
    if (game->glassColour == kColourViolet) GameObject::Instance().OnMinigameSolved(str("puz_mix_violet_paint_part_1"));
    game->glassColour = kColourEmpty;
    game->mixPending = false;
  }
  TColorGroupObject::EnterState(state);
}

void TColorDropObject::OnApplied(const str& name, int32_t count) {
  (void)count;
  SetObjectState(name);
}

bool TColorLeverObject::OnMouseDown(const TPoint& point) {
  (void)point;
  TMinigameColorSaveObject* game = CurrentColourGame();
  if (!game || game->leverBusy) return false;
  // Set before any state is entered, and held until EnterState sees "end". Until then further
  // presses on the lever are ignored and the bottles cannot be picked up.
  game->leverBusy = true;
  SetObjectState(str("activate"));
  const int32_t old = game->glassColour;
  game->glassColour = kColourEmpty;
  // The leaving state is entered on the lever itself, not on the glass, and needs the colour saved
  // in old because glassColour is already reset. An empty glass skips this, but the lever still
  // activates.
  if (old != kColourEmpty) SetObjectState(str("de_") + game->ColourName(old));
  return false;
}

void TColorLeverObject::OnMouseIn() {
  TMinigameColorSaveObject* game = CurrentColourGame();
  // Hover states are held back while the lever is busy, so that they do not replace the state that
  // leads to "end".
  if (game && !game->leverBusy) SetObjectState(str("mouse_in"));
}

void TColorLeverObject::OnMouseOut() {
  TMinigameColorSaveObject* game = CurrentColourGame();
  if (game && !game->leverBusy) SetObjectState(str("mouse_out"));
}

void TColorLeverObject::EnterState(TSceneObjectState* state) {
  TMinigameColorSaveObject* game = CurrentColourGame();
  // Entering "end" frees the lever before the base enters the state, so code run by that state
  // already finds it free.
  if (game && StateName(state) == str("end")) game->leverBusy = false;
  TColorGroupObject::EnterState(state);
}

void TMinigameColorKeyObject::EnterState(TSceneObjectState* state) {
  TImageObject::EnterState(state);
  TMinigameColorSaveObject* game = CurrentColourGame();
  // This just leaves a mark; TMinigameColorScreen::Update reports the goal and clears it. As the
  // flag is in the save record, a turn not yet reported survives a saved game.
  if (game && StateName(state) == str("key_state_1")) game->keyTurned = true;
}

// ---- TMinigameColorScreen

TMinigameColorSaveObject* TMinigameColorScreen::SaveObject() const {
  // Searched for on each call, and null when the id is missing or belongs to an object of another
  // class.
  TSceneObject* object = FindInScene(*this, 0, str("save_object"));
  return object && object->IsKindOf(TMinigameColorSaveObject::StaticClassId())
             ? dynamic_cast<TMinigameColorSaveObject*>(object)
             : nullptr;
}

bool TMinigameColorScreen::Activate() {
  active = true;
  TMinigameScreen::Activate();
  // Without a scene there is nothing to complain about yet, so the error is logged only when the
  // scene exists but lacks the object.
  if (GetScene(0) && !SaveObject())
    LogWrite(StrPrintf("ERROR: Colour game '%s' has no 'save_object' in its scene; it does not play", GetId().CStr()));
  SetGameCursor(2, str("normal"));
  return true;
}

bool TMinigameColorScreen::Deactivate() {
  active = false;
  return TMinigameScreen::Deactivate();
}

void TMinigameColorScreen::ExitMinigame() {
  GameObject::Instance().SendGameEvent(str("change_location"), str("exit_minigame"));
}

void TMinigameColorScreen::Update(double ms) {
  // This game gives its hints without a countdown.
  if (TSceneObject* button = HintButton(*this)) FollowHintsAllowed(*button);
  TMinigameScreen::Update(ms);
  TMinigameColorSaveObject* game = SaveObject();
  // The save object is fetched after the base update, so a key turned during it is reported in the
  // same call. The flag is cleared before the report, so one turn is reported once; while the
  // screen is inactive it stays set and waits.
  if (active && game && game->keyTurned) {
    game->keyTurned = false;
    GameObject::Instance().OnMinigameSolved(str("puz_mix_violet_paint_part_2"));
  }
}

void TMinigameColorScreen::Hint() {
  TMinigameColorSaveObject* game = SaveObject();
  if (!HintsAllowed() || !GetScene(0) || !HintButton(*this) || !game) return;
  // No hint is given while the lever works or a mix is pending, the same times at which the
  // bottles do not respond.
  if (game->leverBusy || game->mixPending) return;
  for (const char* id : {"orig_bg_red", "orig_bg_blue"})
    if (TSceneObject* object = GetScene(0)->FindById(str(id))) object->SetObjectState(str("hint"));
}

namespace {
TGameScreen* NewColourScreen() { return new TMinigameColorScreen(); }
}  // namespace

void RegisterColourMixingClasses() {
  RegisterSceneObjectClass("TMinigameColorSaveObject", &CreateSceneObjectOf<TMinigameColorSaveObject>);
  RegisterSceneObjectClass("TColorPickObject", &CreateSceneObjectOf<TColorPickObject>);
  RegisterSceneObjectClass("TColorDropObject", &CreateSceneObjectOf<TColorDropObject>);
  RegisterSceneObjectClass("TColorLeverObject", &CreateSceneObjectOf<TColorLeverObject>);
  RegisterSceneObjectClass("TMinigameColorKeyObject", &CreateSceneObjectOf<TMinigameColorKeyObject>);
  // The test keeps a repeated call from registering the screen class a second time.
  if (!FindScreenClass(str("TMinigameColorScreen"))) RegisterScreenClass("TMinigameColorScreen", &NewColourScreen);
}

}  // namespace QB50
