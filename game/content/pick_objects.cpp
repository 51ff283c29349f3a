// Taking things: pick, picked and seek objects, the click objects built on them, dirt and the wash place.
#include "game/content/pick_objects.h"

#include <tinyxml.h>

#include <cmath>
#include <limits>

#include "core/resources/string_table.h"
#include "core/runtime/app_services.h"
#include "core/runtime/str_format.h"
#include "game/content/inventory.h"
#include "game/content/inventory_objects.h"
#include "game/content/task_engine.h"
#include "game/scene/action.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_window.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

namespace {

// The special item whose presence means the player is dirty. The string is made on the first call
// and shared afterwards.
const str& Excrement() {
  static const str name("Excrement");
  return name;
}

// A string of a record; false when it could not be read.
bool ReadStr(TSaveBuffer& buffer, str& s) { return buffer.ReadString(s) > 0; }

// The name of the object's current frame, empty without one.
str CurrentFrameName(const TSceneObject& object) {
  const VexoImage* frame = object.CurrentFrame();
  return frame ? frame->id : str();
}

// The hover hint of an item: the hint of its record (or the frameroot), in the hint font. Empty for a
// carried object whose label is missing.
str HintText(const str& frameroot, bool skipMissing) {
  const TItemDesc* item = GameObject::Instance().GetItemByFrameroot(frameroot);
  // An item without a record uses its frameroot as the text label.
  const str key = item ? item->hint : frameroot;
  const str text = ReplacePercents(LocalizedText(key.CStr()));
  if (skipMissing && text == str("#####")) return str();
  return StrFormat(LocalizedText("object_hint_font"), text);
}

// Showing and hiding pass the same text and position and differ in the flag alone. With an empty
// text neither call is made.
void ShowHint(const TSceneObject& object, const str& frameroot, bool show, bool skipMissing) {
  const str text = HintText(frameroot, skipMissing);
  if (text.IsEmpty()) return;
  const TMat3& m = object.WorldTransform();
  GameObject::Instance().ShowObjectHint(text, TVec2(m[2].x, m[2].y), show);
}

// The price message of an item shown while hovering a thing for sale.
void ShowPrice(const str& frameroot, bool show) {
  // Hiding needs no item, so it skips the price and text lookups.
  if (!show) {
    GameObject::Instance().ShowPriceMessage(str(), false);
    return;
  }
  const int32_t price = ItemPrice(frameroot);
  const str priceText = price > 0 ? StrFormat(LocalizedText("currency_format", true), price) : str("free_item_txt");
  const TItemDesc* item = GameObject::Instance().GetItemByFrameroot(frameroot);
  const str name = ReplacePercents(LocalizedText((item ? item->hint : frameroot).CStr(), true));
  GameObject::Instance().ShowPriceMessage(StrFormat(LocalizedText("buy_object_font"), name, priceText), true);
}

void NotEnoughMoney() {
  GameObject::Instance().ShowMessage(StrFormat(LocalizedText("no_money_sub_font"), LocalizedText("msg_not_enough_money")));
}

// Cleans the player, with the hero's line when the panel's "CleanSelfDialog" is idle.
void CleanPlayer() {
  // The hero's line is optional: cleaning goes on without a panel, without the line or while it is
  // busy. The state index is checked first, because an object may have no current state to name.
  if (TScene* panel = CurrentPanelScene())
    if (TSceneObject* line = panel->FindById(str("CleanSelfDialog")))
      if (line->CurrentStateIndex() >= 0 && line->CurrentStateName() == str("normal")) line->SetObjectState(str("start_cite"));
  // Erased before the removal is announced, so whoever reacts to the announcement already finds
  // the player clean.
  GameObject::Instance().SpecialObjects().erase(Excrement());
  SpecialItemRemoved(Excrement());
}

void RunObjectAction(TInterfaceImage& object, TInterfaceImage::ActionSlot slot) {
  if (VexoAction* action = object.Action(slot)) VexoAction::Run(&object, action);
}

}  // namespace

// ---- helpers

str ReplacePercents(const str& text) {
  // "100%% wool" becomes "100% wool". The search goes on behind the percent sign that was kept, so
  // four in a row become two, not one.
  std::string s = text.CStr();
  for (size_t at = s.find("%%"); at != std::string::npos; at = s.find("%%", at + 1)) s.erase(at, 1);
  return str(s.c_str());
}

bool PlayerIsDirty() { return GameObject::Instance().SpecialObjects().count(Excrement()) != 0; }

// Without a string table the label itself is returned. The table's quiet flag is changed for this
// one lookup and then put back, and quiet set to false does not switch off a flag that was already
// on.
str LocalizedText(const char* label, bool quiet) {
  TAppServices* app = AppServices();
  TStringTable* strings = app ? app->GetStringTable() : nullptr;
  if (!strings) return str(label);
  const bool was = strings->quiet;
  if (quiet) strings->quiet = true;
  str text = strings->GetString(str(label));
  strings->quiet = was;
  return text;
}

void SetCursorState(const char* name) { SetGameCursor(1, str(name)); }

// Null when there is no cursor window, so callers test the result.
TSceneObject* CursorObject() {
  TGameCursorWindow* window = GetCursorWindow();
  return window ? window->GetCursorObject() : nullptr;
}

void StartParticle(TSceneObject* object) {
  // The "particle" child is optional; without it, or with a null object, nothing happens.
  if (TSceneObject* particle = object ? object->Children().FindById(str("particle")) : nullptr)
    particle->SetObjectState(str("start"));
}

TSceneScreen* ScreenOf(const TSceneObject* object) {
  TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen();
  // An object without a scene is taken to be on the current screen. One whose scene is not among
  // the current screen's scenes gives null.
  if (!screen || !object || !object->Scene()) return screen;
  for (int i = 0; i < screen->SceneCount(); ++i)
    if (screen->GetScene(i) == object->Scene()) return screen;
  return nullptr;
}

TScene* CurrentPanelScene() {
  // The scene count is checked because a screen may have no panel scene.
  TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen();
  return screen && screen->SceneCount() > kScenePosPanel ? screen->GetScene(kScenePosPanel) : nullptr;
}

// "a,,b," gives "a" and "b": empty fields are dropped and the order is kept. Callers use the first
// name as the main group and must allow for an empty result.
std::vector<str> SplitGroup(const str& list) {
  std::vector<str> out;
  const std::string s = list.CStr();
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.emplace_back(s.substr(start, end - start).c_str());
    start = end + 1;
  }
  return out;
}

int32_t ItemPrice(const str& frameroot) {
  const TItemDesc* item = GameObject::Instance().GetItemByFrameroot(frameroot);
  // The comparison of the price with itself is false only for NaN, which then counts as 0, as an
  // unknown item does.
  if (!item || !(item->price == item->price)) return 0;
  const double p = std::trunc(double(item->price));
  // The fraction is cut off, so 12.9 costs 12. Values outside the int32_t range are clamped first,
  // because converting them directly would be undefined behaviour.
  if (p >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (p <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(p);
}

// Shows the "not enough money" message itself, so callers just stop on false. A price of zero or
// less can be paid with no money at all.
bool CanPay(int32_t price) {
  if (price > 0 && GameObject::Instance().money < price) {
    NotEnoughMoney();
    return false;
  }
  return true;
}

// Does not check the balance, so CanPay must come first. A price of zero or less takes nothing and
// shows no message.
void Pay(int32_t price) {
  if (price <= 0) return;
  GameObject::Instance().money -= price;
  Inventory().PlayPanelNotice(kNoticeMoneyTaken);
  GameObject::Instance().ShowAddMoneyMessage(MoneyChangeText(price, "money_sub_font"));
}

// ---- TPickObject

void TPickObject::SaveState(TSaveBuffer& buffer) const {
  // LoadState reads these fields in the same order.
  TImageObject::SaveState(buffer);
  buffer.WriteString(frameroot);
  buffer.WriteString(group);
  buffer.WriteInt(dirty);
}

bool TPickObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && ReadStr(buffer, frameroot) && ReadStr(buffer, group) && buffer.ReadInt(dirty);
}

void TPickObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("frameroot", frameroot.CStr());
  element->SetAttribute("group", group.CStr());
}

bool TPickObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  // The base must have loaded by now, since the item is found through the frame it set.
  const str frame = CurrentFrameName(*this);
  // The item record of the frame wins over the attributes, which fill in just what is still empty.
  // The frame's own name is the last resort for the frameroot.
  if (const TItemDesc* item = frame.IsEmpty() ? nullptr : GameObject::Instance().GetItemByFrame(frame)) {
    frameroot = item->frameroot;
    group = item->group;
  }
  if (group.IsEmpty()) group = ReadXmlString(element, "group");
  if (frameroot.IsEmpty()) frameroot = ReadXmlString(element, "frameroot");
  if (frameroot.IsEmpty()) frameroot = frame;
  // Any nonzero number becomes 1, the value OnMouseDown compares with.
  dirty = ReadXmlInt(element, "dirty", 0) != 0 ? 1 : 0;
  return result;
}

bool TPickObject::OnMouseDown(const TPoint& point) {
  (void)point;
  // A refused click still counts as handled, so it goes no further.
  if (Refused()) return true;
  // Takes back the cursor and the hint before the object changes state. As a virtual call it also
  // clears what a subclass showed, such as the price of a thing for sale.
  OnMouseOut();
  SetObjectState(str("success_action"));
  StartParticle(this);
  // Taking a dirty thing makes a clean player dirty; one already dirty does not get the special
  // item again.
  if (!PlayerIsDirty() && dirty == 1) GameObject::Instance().SpecialObjects().Add(Excrement());
  Inventory().RunEvent(str("drop_on_inventory"), group, frameroot, 1);
  return true;
}

void TPickObject::OnMouseIn() {
  SetCursorState("normal_pick");
  ShowHint(*this, frameroot, true, false);
}

void TPickObject::OnMouseOut() {
  SetCursorState("pick_normal");
  ShowHint(*this, frameroot, false, false);
}

void TPickObject::OnApplied(const str& name, int32_t count) {
  (void)name, (void)count;
  SetObjectState(str("disappear"));
}

// ---- TPickedObject

void TPickedObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteString(frameroot);
}

bool TPickedObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && ReadStr(buffer, frameroot);
}

void TPickedObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("frameroot", frameroot.CStr());
}

bool TPickedObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  const str frame = CurrentFrameName(*this);
  // Here the attribute is read only when the frame has no item record. An empty result falls back
  // to the frame's name.
  if (const TItemDesc* item = frame.IsEmpty() ? nullptr : GameObject::Instance().GetItemByFrame(frame))
    frameroot = item->frameroot;
  else
    frameroot = ReadXmlString(element, "frameroot");
  if (frameroot.IsEmpty()) frameroot = frame;
  return result;
}

bool TPickedObject::OnMouseDown(const TPoint& point) {
  (void)point;
  // A nonzero custom tag marks an object that cannot be taken by a dirty player; with tag 0 it can
  // still be dragged.
  if (PlayerIsDirty() && CustomTag() != 0) return true;
  OnMouseOut();
  if (TSceneScreen* screen = ScreenOf(this)) screen->Drag().Begin(this);
  SetCursorState("take");
  if (TSceneObject* cursor = CursorObject()) {
    cursor->SetObjectState(str("appear"));
    // The cursor carries the picture of the item: frameroot "soap" shows the frame "soap_picked".
    cursor->SetFrameByName(frameroot + str("_picked"));
  }
  return true;
}

void TPickedObject::OnMouseIn() {
  SetCursorState("normal_pick");
  ShowHint(*this, frameroot, true, true);
}

void TPickedObject::OnMouseOut() {
  SetCursorState("pick_normal");
  ShowHint(*this, frameroot, false, true);
}

bool TPickedObject::DragOn(const TPoint& point, TSceneObject* target) {
  // The cursor is put back whatever the drop leads to.
  SetCursorState("take_normal");
  if (TSceneObject* cursor = CursorObject()) cursor->SetObjectState(str("disappear"));
  // This object answers first, and the target is asked only if it declines. OnDragOn of this class
  // returns true, so the target's turn comes only with a subclass that returns false.
  if (!OnDragOn(point, target) && target) target->OnDragOn(point, this);
  return false;
}

bool TPickedObject::OnDragOn(const TPoint& point, TSceneObject* other) {
  // Dropping one picked object on another starts a drag of the other. Dropping it on itself does
  // not.
  if (other && other != this && other->IsKindOf(TPickedObject::StaticClassId())) other->OnMouseDown(point);
  return true;
}

// ---- TSeekObject

void TSeekObject::SaveState(TSaveBuffer& buffer) const {
  TPickedObject::SaveState(buffer);
  buffer.WriteString(group);
}

bool TSeekObject::LoadState(TSaveBuffer& buffer) { return TPickedObject::LoadState(buffer) && ReadStr(buffer, group); }

void TSeekObject::SaveXml(TiXmlElement* element) const {
  TPickedObject::SaveXml(element);
  element->SetAttribute("group", group.CStr());
}

bool TSeekObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TPickedObject::LoadXml(element, withChildren);
  const str frame = CurrentFrameName(*this);
  if (const TItemDesc* item = frame.IsEmpty() ? nullptr : GameObject::Instance().GetItemByFrame(frame))
    group = item->group;
  else
    group = ReadXmlString(element, "group");
  return result;
}

bool TSeekObject::OnMouseDown(const TPoint& point) {
  // The base makes the same test but returns true either way, so without repeating it here a
  // refused click would still enter the drag states.
  if (PlayerIsDirty() && CustomTag() != 0) return true;
  TPickedObject::OnMouseDown(point);
  // Two states in a row: the first for the sound, the second the one the object stays in while
  // dragged.
  SetObjectState(str("start_drag_snd"));
  SetObjectState(str("start_drag"));
  return true;
}

bool TSeekObject::DragOn(const TPoint& point, TSceneObject* target) {
  TInventoryBoxObject* box = dynamic_cast<TInventoryBoxObject*>(Inventory().Box());
  // The drop succeeds only on the box's own object for this frameroot. Anything else, including no
  // target or no inventory box, sends the object back through "reset_action".
  if (target && box && box->Find(frameroot) == target) {
    GameObject::Instance().AddPickedItem(str(), Id());
    Inventory().RunEvent(str("drop_on_inventory"), group, frameroot, 1);
    StartParticle(this);
    SetObjectState(str("success_action_snd"));
    SetObjectState(str("success_action"));
    // Called for its cursor cleanup; its false is ignored, because this drop did succeed.
    TPickedObject::DragOn(point, target);
    return true;
  }
  SetObjectState(str("reset_action_snd"));
  SetObjectState(str("reset_action"));
  TPickedObject::DragOn(point, target);
  return false;
}

void TSeekObject::OnApplied(const str& name, int32_t count) {
  (void)name, (void)count;
  SetObjectState(str("disappear"));
}

// ---- TActionClickObject

void TActionClickObject::SaveState(TSaveBuffer& buffer) const {
  TPickObject::SaveState(buffer);
  buffer.WriteString(cursor);
  buffer.WriteString(cursorOut);
}

bool TActionClickObject::LoadState(TSaveBuffer& buffer) {
  return TPickObject::LoadState(buffer) && ReadStr(buffer, cursor) && ReadStr(buffer, cursorOut);
}

void TActionClickObject::SaveXml(TiXmlElement* element) const {
  TPickObject::SaveXml(element);
  element->SetAttribute("cursor", cursor.CStr());
  element->SetAttribute("cursor_out", cursorOut.CStr());
}

bool TActionClickObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TPickObject::LoadXml(element, withChildren);
  cursor = ReadXmlString(element, "cursor");
  const str out = ReadXmlString(element, "cursor_out");
  // A missing attribute leaves cursorOut as it was.
  if (!out.IsEmpty()) cursorOut = out;
  return result;
}

bool TActionClickObject::OnMouseDown(const TPoint& point) {
  (void)point;
  if (Refused()) return true;
  OnMouseOut();
  // With a group list such as "soap,towel" the event carries "soap"; an empty group sends an empty
  // name.
  const std::vector<str> names = SplitGroup(group);
  FireTaskEvent(kTaskApply, names.empty() ? str() : names.front());
  SetObjectState(str("success_action"));
  StartParticle(this);
  return true;
}

void TActionClickObject::OnMouseIn() {
  // Without a cursor name, hovering leaves the cursor as it is.
  if (cursor.IsEmpty()) return;
  SetGameCursor(1, cursor);
  if (TSceneObject* object = CursorObject()) {
    object->SetFrameByName(str("arrow"));
    // The cursor name doubles as the state of the cursor object, so the two must match.
    object->SetObjectState(cursor);
  }
}

void TActionClickObject::OnMouseOut() {
  SetGameCursor(1, cursorOut);
  if (TSceneObject* object = CursorObject()) object->SetObjectState(str("invisible"));
}

// ---- TInventoryActionObject

bool TInventoryActionObject::OnMouseDown(const TPoint& point) {
  (void)point;
  // A click just resets the object; its work is done by items applied to it. A dirty player's
  // click is swallowed.
  if (PlayerIsDirty()) return true;
  OnMouseOut();
  SetObjectState(str("reset_action"));
  return true;
}

void TInventoryActionObject::OnApplied(const str& name, int32_t count) {
  (void)name, (void)count;
  SetObjectState(str("success_action"));
  StartParticle(this);
}

void TInventoryActionObject::OnApplyFailed(const str& name) {
  (void)name;
  // A dirty player gets no failure reaction.
  if (!PlayerIsDirty()) SetObjectState(str("fail_action"));
}

// ---- TItemInfoObject

bool TItemInfoObject::OnMouseDown(const TPoint& point) {
  (void)point;
  if (Refused()) return true;
  OnMouseOut();
  // Reacts like a picked object but sends no inventory event, so nothing is collected.
  SetObjectState(str("success_action"));
  StartParticle(this);
  return true;
}

// ---- TBuyObject

bool TBuyObject::OnMouseDown(const TPoint& point) {
  (void)point;
  if (Refused()) return true;
  const int32_t price = ItemPrice(frameroot);
  // Checked before OnMouseOut, so a purchase that fails for lack of money leaves the hint and the
  // price on show.
  if (!CanPay(price)) return true;
  OnMouseOut();
  Pay(price);
  SetObjectState(str("success_action"));
  StartParticle(this);
  // The purchase is recorded under the object's id, while the inventory event below adds the item
  // by group and frameroot.
  GameObject::Instance().AddBoughtItem(str(), Id());
  Inventory().RunEvent(str("drop_on_inventory"), group, frameroot, 1);
  return true;
}

void TBuyObject::OnMouseIn() {
  // The item hint and the price message are separate, so entering and leaving must handle both.
  TPickObject::OnMouseIn();
  ShowPrice(frameroot, true);
}

void TBuyObject::OnMouseOut() {
  TPickObject::OnMouseOut();
  ShowPrice(frameroot, false);
}

// ---- TPaidObject

void TPaidObject::SaveState(TSaveBuffer& buffer) const {
  TPickObject::SaveState(buffer);
  buffer.WriteInt(price);
  buffer.WriteInt(hints);
}

bool TPaidObject::LoadState(TSaveBuffer& buffer) {
  return TPickObject::LoadState(buffer) && buffer.ReadInt(price) && buffer.ReadInt(hints);
}

void TPaidObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("frameroot", frameroot.CStr());
  element->SetAttribute("group", group.CStr());
}

bool TPaidObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TPickObject::LoadXml(element, withChildren);
  price = ReadXmlInt(element, "price", 0);
  hints = ReadXmlInt(element, "hints", 1);
  return result;
}

bool TPaidObject::OnMouseDown(const TPoint& point) {
  (void)point;
  if (PlayerIsDirty()) return true;
  // The object's own price goes first and 0 means "ask the item record". A negative price
  // therefore makes the object free even if its item costs something.
  const int32_t cost = price != 0 ? price : ItemPrice(frameroot);
  if (!CanPay(cost)) return true;
  OnMouseOut();
  Pay(cost);
  // Unlike a bought object, this one puts nothing into the inventory.
  SetObjectState(str("success_action"));
  StartParticle(this);
  return true;
}

void TPaidObject::OnMouseIn() {
  // With hints 0 the hover changes neither the cursor nor the hint.
  if (hints != 0) TPickObject::OnMouseIn();
}

void TPaidObject::OnMouseOut() {
  if (hints != 0) TPickObject::OnMouseOut();
}

// ---- TMetroButtonObject

void TMetroButtonObject::SaveState(TSaveBuffer& buffer) const {
  TInterfaceImage::SaveState(buffer);
  buffer.WriteString(direction);
  buffer.WriteString(frameroot);
  buffer.WriteInt(switchedOn);
}

bool TMetroButtonObject::LoadState(TSaveBuffer& buffer) {
  return TInterfaceImage::LoadState(buffer) && ReadStr(buffer, direction) && ReadStr(buffer, frameroot) &&
         buffer.ReadInt(switchedOn);
}

void TMetroButtonObject::SaveXml(TiXmlElement* element) const {
  TInterfaceImage::SaveXml(element);
  element->SetAttribute("direction", direction.CStr());
  element->SetAttribute("frameroot", frameroot.CStr());
}

bool TMetroButtonObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TInterfaceImage::LoadXml(element, withChildren);
  direction = ReadXmlString(element, "direction");
  frameroot = ReadXmlString(element, "frameroot");
  // The frame's name stands in for a missing frameroot, which is what the price is looked up by.
  if (frameroot.IsEmpty()) frameroot = CurrentFrameName(*this);
  switchedOn = ReadXmlInt(element, "switched_on", 1);
  return result;
}

void TMetroButtonObject::EnterState(TSceneObjectState* state) {
  if (state) {
    const str& name = state->Name();
    // The button is switched by the names of the states it enters. The flag is set before the base
    // runs and is saved, so a button switched off stays off after a load.
    if (switchedOn != 0 && name == str("switch_off"))
      switchedOn = 0;
    else if (switchedOn == 0 && name == str("switch_on"))
      switchedOn = 1;
  }
  TInterfaceImage::EnterState(state);
}

void TMetroButtonObject::OnMouseIn() {
  RunObjectAction(*this, kMouseIn);
  ShowPrice(frameroot, true);
}

void TMetroButtonObject::OnMouseOut() {
  RunObjectAction(*this, kMouseOut);
  ShowPrice(frameroot, false);
}

bool TMetroButtonObject::OnMouseDown(const TPoint& point) {
  (void)point;
  // A switched-off button swallows the click without a message.
  if (PlayerIsDirty() || switchedOn == 0) return true;
  const int32_t price = ItemPrice(frameroot);
  if (!CanPay(price)) return true;
  // Takes the price message away before the location can change.
  OnMouseOut();
  RunObjectAction(*this, kMouseDown);
  GameObject& game = GameObject::Instance();
  // A travel the location graph cannot make costs nothing.
  if (!game.Scenes().CanSendEvent(direction)) return true;
  // Paid once the travel is known to be possible, and before the event that starts it.
  Pay(price);
  SetCursorState("normal");
  // Hides the cursor object, so the hover picture does not stay on after the button's location is
  // left.
  if (TSceneObject* cursor = CursorObject()) cursor->SetObjectState(str("invisible"));
  game.SendGameEvent(str("change_location"), direction);
  return true;
}

// ---- dirt and washing

bool TShitObject::OnMouseDown(const TPoint& point) {
  const bool result = TPickObject::OnMouseDown(point);
  // Dirties the player whatever the object's dirty attribute says, and the "disappear" below then
  // follows the state the base set.
  GameObject::Instance().SpecialObjects().Add(Excrement());
  SetObjectState(str("disappear"));
  return result;
}

void TShitObject::OnMouseIn() { SetCursorState("normal_pick"); }
void TShitObject::OnMouseOut() { SetCursorState("pick_normal"); }

bool TAntiShitObject::OnMouseDown(const TPoint& point) {
  (void)point;
  // Washing does nothing for a clean player, but the click is still taken.
  if (PlayerIsDirty()) CleanPlayer();
  return true;
}

void TAntiShitObject::OnMouseIn() { SetCursorState("normal_pick"); }
void TAntiShitObject::OnMouseOut() { SetCursorState("pick_normal"); }

void TAntiShitObject::OnApplied(const str& name, int32_t count) {
  (void)count;
  const std::string full = name.CStr();
  // The clean item's frameroot is the applied name without its last six characters: "abcdefghij"
  // gives "abcd". A name of six characters or fewer gives an empty string.
  const str clean(full.size() > 6 ? full.substr(0, full.size() - 6).c_str() : "");
  const TItemDesc* item = GameObject::Instance().GetItemByFrameroot(clean);
  // Without an item record for the shortened name nothing is washed, not even the player.
  if (!item) return;
  const std::vector<str> groups = SplitGroup(item->group);
  if (!groups.empty()) {
    TTaskAction action;
    action.kind = kActionAddItem;
    // Group list "dishes,kitchen" and clean name "mug" give "dishes:dishes:mug"; just the first
    // group is used.
    action.item = groups.front() + str(":") + groups.front() + str(":") + clean;
    action.Execute();
  }
  // Washing a thing cleans a dirty player as well.
  if (PlayerIsDirty()) CleanPlayer();
}

void RegisterPickSceneClasses() {
  // The names are the type strings scene files use; a class left out here could not be created
  // from its name.
  RegisterSceneObjectClass("TPickObject", &CreateSceneObjectOf<TPickObject>);
  RegisterSceneObjectClass("TPickedObject", &CreateSceneObjectOf<TPickedObject>);
  RegisterSceneObjectClass("TSeekObject", &CreateSceneObjectOf<TSeekObject>);
  RegisterSceneObjectClass("TActionClickObject", &CreateSceneObjectOf<TActionClickObject>);
  RegisterSceneObjectClass("TInventoryActionObject", &CreateSceneObjectOf<TInventoryActionObject>);
  RegisterSceneObjectClass("TItemInfoObject", &CreateSceneObjectOf<TItemInfoObject>);
  RegisterSceneObjectClass("TBuyObject", &CreateSceneObjectOf<TBuyObject>);
  RegisterSceneObjectClass("TPaidObject", &CreateSceneObjectOf<TPaidObject>);
  RegisterSceneObjectClass("TMetroButtonObject", &CreateSceneObjectOf<TMetroButtonObject>);
  RegisterSceneObjectClass("TShitObject", &CreateSceneObjectOf<TShitObject>);
  RegisterSceneObjectClass("TAntiShitObject", &CreateSceneObjectOf<TAntiShitObject>);
}

}  // namespace QB50
