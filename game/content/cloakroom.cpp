/*
 * Keeps a code and a dial for each numbered cell and opens the chosen one when the two texts are
 * equal. Both maps are filled from XML or from a saved record, and Bind then ties the object to
 * the scene's Lua state and gathers its digit texts. Script calls find the object through the Lua
 * registry and choose a cell or turn a digit. Turning works on the shown texts first and then
 * copies them into the dial, so the texts must match the selected cell.
 */
#include "game/content/cloakroom.h"

#include <lua.hpp>
#include <tinyxml.h>

#include <set>
#include <string>

#include "core/runtime/lua_bind.h"
#include "core/runtime/str_format.h"
#include "core/ui/script.h"
#include "game/scene/object_model.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {

// The cloakrooms alive now. The Lua functions reach their cloakroom through the Lua registry and call it only
// while it is still one of these, so a script that outlives its cloakroom calls nothing.
std::set<TCloakRoom*>& LiveCloakrooms() {
  static std::set<TCloakRoom*> live;
  return live;
}
// Only the address matters: it is a registry key that no other code can produce by chance.
char kCloakroomKey;

TCloakRoom* BoundCloakroom(lua_State* L) {
  lua_pushlightuserdata(L, &kCloakroomKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* room = static_cast<TCloakRoom*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  // The stored pointer is looked up among the live objects before anything is called through it,
  // since the registry may still hold one that was destroyed.
  return room && LiveCloakrooms().count(room) ? room : nullptr;
}

int LuaChooseCloakroom(lua_State* L) {
  if (TCloakRoom* room = BoundCloakroom(L)) room->ChooseCell(LuaNumberToInt(lua_tonumber(L, 1)));
  return 0;
}

int LuaOnKnobMouseDown(lua_State* L) {
  if (TCloakRoom* room = BoundCloakroom(L)) room->TurnDigit(LuaNumberToInt(lua_tonumber(L, 1)));
  return 0;
}

TTextObject* TextById(TSceneObject* root, const str& id) {
  TSceneObject* found = root->Children().FindById(id);
  return found && found->IsKindOf(TTextObject::StaticClassId()) ? static_cast<TTextObject*>(found) : nullptr;
}

// When a number occurs twice the first password stays, because emplace does not overwrite. A
// missing element or list adds nothing.
void ReadPasswords(const TiXmlElement* element, const char* list, std::map<int32_t, str>& out) {
  const TiXmlElement* parent = element ? element->FirstChildElement(list) : nullptr;
  for (const TiXmlElement* e = parent ? parent->FirstChildElement("password") : nullptr; e;
       e = e->NextSiblingElement("password"))
    out.emplace(ReadXmlInt(e, "num", 0), ReadXmlString(e, "pass"));
}

void WriteMap(TSaveBuffer& buffer, const std::map<int32_t, str>& map) {
  buffer.WriteInt(int32_t(map.size()));
  for (const auto& [cell, text] : map) {
    buffer.WriteInt(cell);
    buffer.WriteString(text);
  }
}

// On failure the map keeps the entries read so far, so callers must go by the result.
bool ReadMap(TSaveBuffer& buffer, std::map<int32_t, str>& map) {
  map.clear();
  int32_t count = 0;
  // Every entry takes at least two counts of four bytes: a larger count lies.
  if (!buffer.ReadInt(count) || count < 0 || count > buffer.Remaining() / 8) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t cell = 0;
    str text;
    if (!buffer.ReadInt(cell) || buffer.ReadString(text) <= 0) return false;
    map.emplace(cell, text);
  }
  return true;
}

}  // namespace

TCloakRoom::TCloakRoom() { LiveCloakrooms().insert(this); }
TCloakRoom::~TCloakRoom() { LiveCloakrooms().erase(this); }

// The order, codes and then dials, has to match LoadState. The selected cell is not written.
void TCloakRoom::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  WriteMap(buffer, codes);
  WriteMap(buffer, dials);
}

bool TCloakRoom::LoadState(TSaveBuffer& buffer) {
  const bool ok = TImageObject::LoadState(buffer) && ReadMap(buffer, codes) && ReadMap(buffer, dials);
  // Binding also follows a failed read, so digitTexts is rebuilt from whatever children the object
  // has now.
  Bind();
  return ok;
}

bool TCloakRoom::LoadXml(TiXmlElement* element, bool withChildren) {
  TImageObject::LoadXml(element, withChildren);
  // Without clearing, emplace would keep the old entry for any cell that the new XML lists again.
  codes.clear();
  dials.clear();
  ReadPasswords(element, "passes", codes);
  ReadPasswords(element, "start_passes", dials);
  Bind();
  return true;
}

void TCloakRoom::Bind() {
  if (scene_) {
    TScript* script = scene_->Script();
    if (lua_State* L = script->GetOwnState()) {
      // There is one registry slot per Lua state, so the cloakroom bound last receives the calls.
      lua_pushlightuserdata(L, &kCloakroomKey);
      lua_pushlightuserdata(L, this);
      lua_rawset(L, LUA_REGISTRYINDEX);
      script->BindFunction("ChooseCloakroom", &LuaChooseCloakroom);
      script->BindFunction("OnKnobMouseDown", &LuaOnKnobMouseDown);
    }
  }
  digitTexts.clear();
  // Numbering must start at 0 without a gap: with pass_txt0, pass_txt1 and pass_txt3 only two
  // digits are found. The pointers are not owned, so Bind must run again when the children change.
  for (int n = 0;; ++n) {
    TTextObject* text = TextById(this, StrPrintf("pass_txt%d", n));
    if (!text) break;
    digitTexts.push_back(text);
  }
}

bool TCloakRoom::IsOpen() const {
  const auto dial = dials.find(selected);
  const auto code = codes.find(selected);
  return dial != dials.end() && code != codes.end() && dial->second == code->second;
}

void TCloakRoom::ChooseCell(int n) {
  selected = n;
  if (TTextObject* number = TextById(this, str("number_txt"))) number->SetText(StrPrintf("%d", n));
  const auto dial = dials.find(n);
  // The default digits are only shown. They are not stored as a dial, so such a cell stays closed.
  const str digits = dial != dials.end() ? dial->second : str(kDefaultDigits);
  for (int i = 0; i < digits.Length() && i < int(digitTexts.size()); ++i) digitTexts[size_t(i)]->SetText(digits.Substr(i, 1));
  if (TSceneObject* control = scene_ ? scene_->FindById(str("luggage_control")) : nullptr)
    control->SetObjectState(str(IsOpen() ? "opened_cell" : "password"));
}

void TCloakRoom::TurnDigit(int i) {
  if (i >= 0 && i < int(digitTexts.size())) {
    TTextObject* text = digitTexts[size_t(i)];
    // A digit steps up by one and 9 goes back to 0: with "6285" shown, turning digit 1 gives
    // "6385".
    const int64_t d = text->Text().ToInt();
    text->SetText(StrPrintf("%lld", static_cast<long long>(d == 9 ? 0 : d + 1)));
    if (TSceneObject* knob = children_.FindById(StrPrintf("knob%d", i)))
      knob->SetObjectState(str(InState(knob, "visible") ? "normal" : "visible"));
  }
  // The dial is rebuilt from all the texts in order. Only an existing dial is updated, so turning
  // digits on a cell without one changes the display alone.
  if (auto dial = dials.find(selected); dial != dials.end()) {
    str joined;
    for (TTextObject* text : digitTexts) joined += text->Text();
    dial->second = joined;
  }
  if (IsOpen())
    if (TSceneObject* control = scene_ ? scene_->FindById(str("luggage_control")) : nullptr)
      control->SetObjectState(str("opened_cell"));
}

void RegisterCloakroomClasses() { RegisterSceneObjectClass("TCloakRoom", &CreateSceneObjectOf<TCloakRoom>); }

}  // namespace QB50
