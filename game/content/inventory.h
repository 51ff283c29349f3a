// The player's inventory: items with counts in order of addition, the actions "config/inventory.xml" attaches
// to inventory events, the panel's special-item icons and money texts, and the inventory's saved record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/runtime/maths.h"
#include "core/runtime/str.h"
#include "game/scene/list_box.h"

class TiXmlElement;

namespace QB50 {

class TSaveBuffer;
class TScene;
class TSceneObject;

// The kinds of inventory actions (the "type" attribute); 12 does nothing.
enum InventoryActionKind : int32_t {
  kInvAddToInventory = 1,
  kInvAddMultiple = 2,
  kInvRemove = 3,
  kInvReceivePrescription = 4,
  kInvAddSpecial = 5,
  kInvRemoveSpecial = 6,
  kInvSummon = 7,
  kInvAddRecipe = 8,
  kInvApply = 9,
  kInvToLocation = 10,
  kInvNothing = 12,
};
int32_t InventoryActionKindOf(const str& name);

struct InventoryAction {
  int32_t kind = kInvNothing;
  str id;
  str frame;
};

// Panel notices: 1 task noted, 2 task done, 3 money taken, 4 money added.
enum PanelNoticeKind : int32_t { kNoticeTaskNoted = 1, kNoticeTaskDone = 2, kNoticeMoneyTaken = 3, kNoticeMoneyAdded = 4 };

// The purse text of an amount of money, in the font of the string-table entry `fontKey`.
str MoneyText(int32_t money, const char* fontKey);
// The message of money taken (or added, with "money_add_font").
str MoneyChangeText(int32_t amount, const char* fontKey);

class TInventory {
 public:
  // An entry: its tag (the item's name) is the collector's.
  struct InventoryItem : CollectedByTag<InventoryItem> {
    str frame;
    int32_t count = 0;
    int32_t maximum = 0;
  };
  using ActionList = std::vector<InventoryAction>;
  using EventTable = std::map<str, std::map<str, ActionList>>;

  TInventory() = default;
  TInventory(const TInventory&) = delete;
  TInventory& operator=(const TInventory&) = delete;
  virtual ~TInventory() { Clear(); }

  // Configuration.
  void LoadXml(const TiXmlElement* inventory);
  static std::map<str, ActionList> LoadEventItems(const TiXmlElement* event);
  static ActionList LoadActions(const TiXmlElement* item);
  const EventTable& Events() const { return events_; }

  // Items: n may be negative; counts saturate at the int32 range; an entry at 0 or below is dropped.
  void AddItem(const str& name, const str& frame, int32_t n);
  void AddMultiple(const str& name, int32_t n, const str& frame);
  bool HasItem(const str& name) const;
  const InventoryItem* Find(const str& name) const;
  // The entries in order of addition.
  const std::vector<InventoryItem*>& Items() const { return items_.Collected(); }
  void Clear();
  void RemoveAll();
  void RefreshBox();

  void SaveState(TSaveBuffer& buffer) const;
  // Appends the record's entries; apply false only walks over the record.
  void LoadState(TSaveBuffer& buffer, bool apply = true);

  // Inventory events.
  void RunEvent(const str& event, const str& item, const str& frame, int32_t count);
  void RunAction(const InventoryAction& action, int32_t count, const str& item, const str& frame);

  // The interface panel.
  void PlayPanelNotice(int32_t kind);
  void UpdateSpecialIcons();
  // The panel scene and its "InventoryBox" as found by the last refresh (found again by every refresh).
  TScene* PanelScene() const { return panelScene_; }
  // Finds the panel scene and its box again.
  void RefreshPanel() { FindPanel(); }
  // The mouse wheel over the box's clip rectangle scrolls it by a row.
  bool ScrollUp(const TPoint& point);
  bool ScrollDown(const TPoint& point);
  TSceneObject* Box() const { return box_; }

 private:
  void Add(const str& name, const str& frame, int32_t n, bool multiple);
  void DropIfEmpty(const str& name);
  // A positive amount of the item arrived: the task event "inventory_add".
  void OnItemAdded(const str& name);
  TScene* FindPanel();

  CollectorByTag<InventoryItem> items_;
  TScene* panelScene_ = nullptr;
  TSceneObject* box_ = nullptr;
  EventTable events_;
};

// Special items: the set at the game object (`TSpecialObjects::Add` adds and notifies). Removing erases the
// name and notifies.
void RemoveSpecialItem(const str& name);
void SpecialItemAdded(const str& name);
void SpecialItemRemoved(const str& name);

// The content's inventory.
TInventory& Inventory();

}  // namespace QB50
