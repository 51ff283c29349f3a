/*
 * Keeps the items the player holds and carries out the actions that configuration attaches to
 * inventory events. LoadXml builds a table of event, item id and action list; RunEvent picks a
 * list from it and RunAction turns each action into a change of items, special items, recipes or
 * location. Item changes meet in Add, which updates the entry, fires the task event for arrivals
 * and ends in UpdateSpecialIcons, where the panel and its box catch up. The panel pointers are
 * borrowed from the current screen, so methods call FindPanel before they use them.
 */
#include "game/content/inventory.h"

#include <tinyxml.h>

#include <algorithm>
#include <limits>

#include "core/resources/string_table.h"
#include "core/resources/xml.h"
#include "core/runtime/log.h"
#include "core/runtime/app_services.h"
#include "core/runtime/str_format.h"
#include "game/content/inventory_objects.h"
#include "game/content/task_engine.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/scene_object.h"
#include "game/scene/text_object.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_screen.h"
#include "game/shell/scene_store.h"

namespace QB50 {

namespace {
// The position in this table is the InventoryActionKind value, so both must change together. Index
// 0 is a filler that the lookup skips.
const char* const kActionKinds[] = {"",       "add_to_inventory", "add_to_inventory_multiple", "remove_from_inventory",
                                    "receive_prescription", "add_special", "remove_special", "summon",
                                    "add_recipe", "apply", "to_location"};

int32_t Saturate(int64_t value) {
  return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Without services or a string table the label itself comes back, so callers get a text either
// way.
str Localized(const char* label) {
  TAppServices* app = AppServices();
  TStringTable* strings = app ? app->GetStringTable() : nullptr;
  return strings ? strings->GetString(str(label)) : str(label);
}

// Takes a null object, so the result of a FindById can be passed in unchecked.
TSceneObject* Child(TSceneObject* object, const char* id) {
  return object ? object->Children().FindById(str(id)) : nullptr;
}

// A money text on a text object; it appears unless it is shown already.
void ShowMoneyText(TScene* panel, const char* id, const char* fontKey) {
  auto* text = dynamic_cast<TTextObject*>(panel->FindById(str(id)));
  if (!text) return;
  text->SetLocalizedText(MoneyText(GameObject::Instance().money, fontKey));
  // Setting "appear" again would restart a text that is already appearing or visible.
  if (!InState(text, "visible") && !InState(text, "appear")) text->SetObjectState(str("appear"));
}

bool HasSpecial(const char* name) { return GameObject::Instance().SpecialObjects().count(str(name)) != 0; }
}  // namespace

int32_t InventoryActionKindOf(const str& name) {
  for (int32_t i = 1; i <= kInvToLocation; ++i)
    if (name == str(kActionKinds[i])) return i;
  return kInvNothing;
}

// Formats twice: the amount goes into "currency_format", and that result into the font entry. Zero
// or less gives the "empty_purse" text instead, while MoneyChangeText formats such amounts as
// numbers.
str MoneyText(int32_t money, const char* fontKey) {
  const str inner = money > 0 ? StrFormat(Localized("currency_format"), money) : Localized("empty_purse");
  return StrFormat(Localized(fontKey), inner);
}

str MoneyChangeText(int32_t amount, const char* fontKey) {
  return StrFormat(Localized(fontKey), StrFormat(Localized("currency_format"), amount));
}

// ---- configuration

void TInventory::LoadXml(const TiXmlElement* inventory) {
  // A null element leaves the events loaded earlier in place; otherwise the new table replaces
  // them.
  if (!inventory) return;
  events_.clear();
  // Of two event elements with one name the first is kept, since emplace does not overwrite. Items
  // within an event go the other way: the last one with an id wins.
  for (const TiXmlElement* e = inventory->FirstChildElement(); e; e = e->NextSiblingElement())
    events_.emplace(str(e->Value()), LoadEventItems(e));
}

std::map<str, TInventory::ActionList> TInventory::LoadEventItems(const TiXmlElement* event) {
  std::map<str, ActionList> items;
  for (const TiXmlElement* e = event->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const std::string name = e->Value();
    // A "default" entry is stored under its id like an item. The entry with an empty id is the one
    // RunEvent falls back to.
    if (name == "item" || name == "default") items[ReadXmlString(e, "id")] = LoadActions(e);
  }
  return items;
}

TInventory::ActionList TInventory::LoadActions(const TiXmlElement* item) {
  ActionList actions;
  for (const TiXmlElement* e = item->FirstChildElement("action"); e; e = e->NextSiblingElement()) {
    InventoryAction action;
    const str type = ReadXmlString(e, "type");
    action.kind = InventoryActionKindOf(type);
    if (action.kind == kInvNothing && type.HasText())
      LogWrite(StrPrintf("ERROR: Inventory file '%s': item '%s': the action type '%s' is unknown; it does nothing",
                         XmlFileName(e), ReadXmlString(item, "id").CStr(), type.CStr()));
    // This range test relies on the three item kinds having adjacent values, 1 to 3. Kinds that
    // read no id here keep it empty, so RunAction gives them the event's item.
    if (action.kind >= kInvAddToInventory && action.kind <= kInvRemove) {
      action.id = ReadXmlString(e, "id");
      action.frame = ReadXmlString(e, "frame");
    } else if (action.kind == kInvAddSpecial || action.kind == kInvRemoveSpecial || action.kind == kInvSummon ||
               action.kind == kInvAddRecipe || action.kind == kInvToLocation) {
      action.id = ReadXmlString(e, "id");
    }
    actions.push_back(action);
  }
  return actions;
}

// ---- items

void TInventory::AddItem(const str& name, const str& frame, int32_t n) { Add(name, frame, n, false); }
void TInventory::AddMultiple(const str& name, int32_t n, const str& frame) { Add(name, frame, n, true); }

// Adds n to the entry, or makes one. With AddMultiple, maximum follows the highest count: 3 of 3
// plus 2 becomes 5 of 5, and taking 4 away leaves 1 of 5. A plain AddItem never raises maximum.
void TInventory::Add(const str& name, const str& frame, int32_t n, bool multiple) {
  // Nothing follows from an empty name or a zero amount, neither a task event nor a panel update.
  if (name.IsEmpty() || n == 0) return;
  if (InventoryItem* found = items_.Find(name)) {
    InventoryItem& item = *found;
    // The sum is made in 64 bits, so it cannot overflow before it is cut to the int32 range.
    item.count = Saturate(int64_t(item.count) + n);
    if (multiple && item.count > item.maximum) item.maximum = item.count;
    FindPanel();
    if (auto* box = dynamic_cast<TInventoryBoxObject*>(box_))
      if (TInventoryObject* object = box->Find(item.frame))
        if (object->inventoryState == TInventoryObject::kShown) object->inventoryState = TInventoryObject::kCountChanged;
  } else {
    // For a negative n this entry starts below zero and DropIfEmpty deletes it again just below,
    // so taking an item that is not held leaves no entry.
    auto* item = new InventoryItem;
    item->frame = frame;
    item->count = n;
    item->maximum = multiple ? n : 1;
    items_.Add(name, item);
  }
  // The entry may be deleted here, so no pointer or reference to it may be used afterwards.
  // Removal fires no task event from this class.
  if (n <= 0)
    DropIfEmpty(name);
  else
    OnItemAdded(name);
  UpdateSpecialIcons();
}

void TInventory::OnItemAdded(const str& name) { FireTaskEvent(kTaskInventoryAdd, name); }

void TInventory::DropIfEmpty(const str& name) {
  const InventoryItem* item = items_.Find(name);
  // Remove takes the entry out of the collector and hands it back; deleting it is up to this
  // class.
  if (item && item->count <= 0) delete items_.Remove(name);
}

bool TInventory::HasItem(const str& name) const {
  const InventoryItem* item = Find(name);
  return item && item->count > 0;
}

const TInventory::InventoryItem* TInventory::Find(const str& name) const { return items_.Find(name); }

void TInventory::Clear() {
  // The pointers are copied first because Items() refers to the collector's own list, which the
  // next line empties.
  const std::vector<InventoryItem*> items = items_.Collected();
  items_.Clear();
  for (InventoryItem* item : items) delete item;
}

// Clear alone leaves the box's objects on the panel; this empties the box too.
void TInventory::RemoveAll() {
  Clear();
  FindPanel();
  if (auto* box = dynamic_cast<TInventoryBoxObject*>(box_)) box->DeleteObjects();
}

void TInventory::RefreshBox() {
  FindPanel();
  if (auto* box = dynamic_cast<TInventoryBoxObject*>(box_)) box->Layout();
}

bool TInventory::ScrollUp(const TPoint& point) {
  FindPanel();
  if (auto* box = dynamic_cast<TInventoryBoxObject*>(box_))
    if (box->clipRect.ContainsPoint(point)) box->SetObjectState(str("shift_up"));
  // The answer is true even when the point lies outside the box or there is no box.
  return true;
}

bool TInventory::ScrollDown(const TPoint& point) {
  FindPanel();
  if (auto* box = dynamic_cast<TInventoryBoxObject*>(box_))
    if (box->clipRect.ContainsPoint(point)) box->SetObjectState(str("shift_down"));
  return true;
}

// Both pointers are set anew on each call and become null when there is no scene screen, panel or
// box.
TScene* TInventory::FindPanel() {
  TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen();
  panelScene_ = screen ? screen->GetScene(kScenePosPanel) : nullptr;
  box_ = panelScene_ ? panelScene_->FindById(str("InventoryBox")) : nullptr;
  return panelScene_;
}

// LoadState reads the fields in this same order, and the entries go out in order of addition, so a
// loaded inventory keeps its order.
void TInventory::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteInt(int32_t(Items().size()));
  for (const InventoryItem* item : Items()) {
    buffer.WriteString(item->Tag());
    buffer.WriteString(item->frame);
    buffer.WriteInt(item->count);
    buffer.WriteInt(item->maximum);
  }
}

// Entries are appended to those already held, so a caller that wants to replace them must call
// Clear first.
void TInventory::LoadState(TSaveBuffer& buffer, bool apply) {
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    str tag;
    auto item = std::make_unique<InventoryItem>();
    buffer.ReadString(tag);
    buffer.ReadString(item->frame);
    buffer.ReadInt(item->count);
    buffer.ReadInt(item->maximum);
    // The fields are read before this test, so the buffer ends up past the record even when
    // nothing is applied; the unique_ptr then frees the entry.
    if (!apply) continue;
    // A second entry of one name keeps the first in the name index, as adding does.
    items_.Add(tag, item.release());
  }
}

// ---- inventory events

void TInventory::RunEvent(const str& event, const str& item, const str& frame, int32_t count) {
  auto e = events_.find(event);
  if (e == events_.end()) return;
  auto entry = e->second.find(item);
  if (entry == e->second.end()) entry = e->second.find(str());
  if (entry == e->second.end()) return;
  // The actions may change the table's owner only through "config/inventory.xml", which no action reads: the
  // list is copied all the same, so a run can never see it change under it.
  const ActionList actions = entry->second;
  for (const InventoryAction& action : actions) RunAction(action, count, item, frame);
}

void TInventory::RunAction(const InventoryAction& action, int32_t count, const str& eventItem, const str& eventFrame) {
  GameObject& game = GameObject::Instance();
  // An action without an id works on the event's own item: "remove_from_inventory" with no id
  // takes away the item the event was about.
  const str item = action.id.IsEmpty() ? eventItem : action.id;
  const str frame = action.frame.IsEmpty() ? eventFrame : action.frame;
  switch (action.kind) {
    case kInvAddToInventory: AddItem(item, frame, count); break;
    case kInvAddMultiple: AddMultiple(item, count, frame); break;
    // Removal is an addition of -count, so 3 takes three away. The lowest int32 has no positive
    // counterpart, so the highest is used for it.
    case kInvRemove: AddItem(item, frame, count == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -count); break;
    case kInvReceivePrescription: SetCurrentPrescription(item); break;
    case kInvAddSpecial: game.SpecialObjects().Add(item); break;
    case kInvRemoveSpecial: RemoveSpecialItem(item); break;
    case kInvSummon: game.MagicPotObjects().push_back(item); break;
    case kInvAddRecipe: AddRecipe(item); break;
    case kInvToLocation: game.SendGameEvent(str("change_location"), item); break;
    // "apply" and unknown types end here and do nothing.
    default: break;
  }
}

// ---- the panel

void TInventory::PlayPanelNotice(int32_t kind) {
  TScene* panel = FindPanel();
  if (!panel) return;
  GameObject& game = GameObject::Instance();
  if (kind == kNoticeTaskNoted || kind == kNoticeTaskDone) {
    // Without the special item the notice ends here, before the autosave tick. A panel that merely
    // lacks the icon still gets the tick.
    if (!HasSpecial("Note")) return;
    if (panel->FindById(str("Note"))) {
      const char* id = kind == kNoticeTaskNoted ? "note_anim" : "note_snd";
      if (TSceneObject* anim = panel->FindById(str(id)))
        anim->SetObjectState(str(kind == kNoticeTaskNoted ? "note_opening" : "note_done"));
    }
    game.RunAutosaveTick();
  } else if (kind == kNoticeMoneyTaken || kind == kNoticeMoneyAdded) {
    if (!HasSpecial("Purse")) return;
    if (TSceneObject* anim = Child(panel->FindById(str("Purse")), "purse_anim"))
      anim->SetObjectState(str(kind == kNoticeMoneyTaken ? "purse_opening" : "purse_opening_add"));
    // The texts show the game's money at this moment, so the amount must be changed before the
    // notice is played.
    ShowMoneyText(panel, "money_message_text", "purse_money_font");
    ShowMoneyText(panel, "money_message_text2", "purse_money_font2");
  }
}

void TInventory::UpdateSpecialIcons() {
  TScene* panel = FindPanel();
  if (!panel) return;
  GameObject& game = GameObject::Instance();
  // The result tells whether the special item is held, not whether its icon has just appeared.
  // Icons in a state other than "invisible" are left alone, so repeated calls do not replay their
  // appearance.
  auto appear = [panel](const char* name, const char* state, const char* contour) {
    if (!HasSpecial(name)) return false;
    TSceneObject* icon = panel->FindById(str(name));
    if (!InState(icon, "invisible")) return true;
    icon->SetObjectState(str(state));
    if (contour)
      if (TSceneObject* child = Child(icon, contour)) child->SetVisible(false);
    return true;
  };
  appear("Pen", "appear", nullptr);
  appear("Map", "appear_first", nullptr);
  appear("Note", "appear", "note_contour");
  // The money texts are renewed on every call while the purse is held, which keeps them in step
  // with the money.
  if (appear("Purse", "appear", "purse_contour")) {
    ShowMoneyText(panel, "money_message_text", "purse_money_font");
    ShowMoneyText(panel, "money_message_text2", "purse_money_font2");
  }
  TSceneObject* scroll = panel->FindById(str("Govno"));
  const bool shown = InState(scroll, "govno_visible") || InState(scroll, "scroll_appear");
  if (HasSpecial("Excrement")) {
    if (scroll && !shown) {
      const int32_t count = game.remarkCount;
      // The slot holds the next remark number and wraps to 1 after the last. With 3 remarks, a
      // slot of 3 shows remark 3 and becomes 1; a slot of 7 is lowered to show 3 and also becomes
      // 1.
      int32_t n = game.randomTalk[2];
      game.randomTalk[2] = n >= count ? 1 : n + 1;
      if (n < 1) n = 1;
      if (n > count) n = count;
      // Each remark has two lines: for n = 2 the labels end in "2_1" and "2_2".
      for (const auto& [child, format] : {std::pair{"excr_static_inscription_text_2", "excr_static_inscription_text_%d_1"},
                                          std::pair{"excr_static_inscription_text_3", "excr_static_inscription_text_%d_2"}})
        if (auto* text = dynamic_cast<TTextObject*>(Child(scroll, child)))
          text->SetLocalizedText(StrFormat(str(format), n));
      scroll->SetObjectState(str("govno_appear"));
    }
  } else if (shown) {
    scroll->SetObjectState(str("govno_disappear"));
  }
  // Add relies on this last step to bring the box in line with the changed items.
  if (auto* box = dynamic_cast<TInventoryBoxObject*>(box_)) box->SyncWithInventory();
}

// ---- special items

void RemoveSpecialItem(const str& name) {
  // The name is erased before the notification because UpdateSpecialIcons looks at the set to
  // decide what to show.
  GameObject::Instance().SpecialObjects().erase(name);
  SpecialItemRemoved(name);
}

void SpecialItemAdded(const str& name) {
  Inventory().UpdateSpecialIcons();
  FireTaskEvent(kTaskSpecialAdd, name);
}

void SpecialItemRemoved(const str& name) {
  Inventory().UpdateSpecialIcons();
  FireTaskEvent(kTaskSpecialRemoved, name);
}

}  // namespace QB50
