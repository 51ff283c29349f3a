// Lists made of scene objects: the record chooser that scrolls text rows with a slider, and the list box whose
// items are made by kind and laid out in a column.
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "game/scene/creator_by_id.h"
#include "game/scene/interface_image.h"
#include "game/scene/slider_image.h"

namespace QB50 {

class TTextObject;

// The record chooser: text rows with selection covers, scrolled by a slider, filled by its owner.
class TListBoxImage : public TInterfaceImage, public TSliderAbstractParent {
 public:
  VEXO_CLASS(TListBoxImage, TInterfaceImage)

  TListBoxImage();
  ~TListBoxImage() override;

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void OnSliderChanged() override;
  void OnSliderReleased() override;

  void BindControls();
  void SetRecords(const std::vector<str>& records);
  void UpdateView();
  // The Lua function "ChooseRecord".
  void ChooseRecord(int n);
  int FindText(const str& text) const;
  str GetText(int n) const;

  const std::vector<TTextObject*>& Rows() const { return rows_; }
  const std::vector<TImageObject*>& Covers() const { return covers_; }
  const std::vector<str>& Records() const { return records_; }
  int Chosen() const { return chosen_; }
  int MaxVisible() const { return maxVisible_; }
  int MaxVisibleLimit() const { return maxVisibleLimit_; }
  float RowStep() const { return rowStep_; }
  int ItemsOffset() const { return itemsOffset_; }
  TSliderImage* Slider() const { return slider_; }
  TSceneObject* Wrapper() const { return wrapper_; }

 private:
  std::vector<TTextObject*> rows_;
  std::vector<TImageObject*> covers_;
  std::vector<str> records_;
  int32_t maxVisible_ = 0;
  int32_t maxVisibleLimit_ = 0;
  int32_t chosen_ = -1;
  float rowStep_ = 0;
  int32_t itemsOffset_ = 0;
  TSliderImage* slider_ = nullptr;
  TSceneObject* wrapper_ = nullptr;
  TImageObject* textStates_ = nullptr;
  TImageObject* chosenTextStates_ = nullptr;
  TImageObject* coverStates_ = nullptr;
  TImageObject* chosenCoverStates_ = nullptr;
};

class TListBoxItem;

// Keeps items by tag and in collection order. The collector does not own its items: whoever takes one out
// deletes it.
template <class Item>
class CollectorByTag {
 public:
  virtual ~CollectorByTag() = default;
  // The list box's collection: a later item of an equal tag takes the tag over.
  void Collect(const str& tag, Item* item) { Append(tag, item, true); }
  // An equal tag already there keeps its first item.
  void Add(const str& tag, Item* item) { Append(tag, item, false); }
  // Takes the item of the tag out of map and list (null when there is none) and tells it so.
  Item* Remove(const str& tag);
  void Clear() {
    byTag_.clear();
    items_.clear();
  }
  const std::vector<Item*>& Collected() const { return items_; }
  Item* Find(const str& tag) const {
    const auto found = byTag_.find(tag);
    return found == byTag_.end() ? nullptr : found->second;
  }

 private:
  void Append(const str& tag, Item* item, bool takeTag);

  std::map<str, Item*> byTag_;
  std::vector<Item*> items_;
};

template <class Item>
class CollectedByTag {
 public:
  virtual ~CollectedByTag() = default;
  // The item was collected under tag at position index of the collector's list.
  virtual void SetTag(CollectorByTag<Item>* collector, const str& tag, int index) {
    (void)collector, (void)index;
    tag_ = tag;
  }
  virtual void OnRemoved(CollectorByTag<Item>* collector) { (void)collector; }
  const str& Tag() const { return tag_; }

 private:
  str tag_;
};

template <class Item>
void CollectorByTag<Item>::Append(const str& tag, Item* item, bool takeTag) {
  item->SetTag(this, tag, int(items_.size()));
  if (takeTag)
    byTag_[tag] = item;
  else
    byTag_.emplace(tag, item);
  items_.push_back(item);
}

template <class Item>
Item* CollectorByTag<Item>::Remove(const str& tag) {
  const auto found = byTag_.find(tag);
  if (found == byTag_.end()) return nullptr;
  Item* item = found->second;
  byTag_.erase(found);
  items_.erase(std::find(items_.begin(), items_.end(), item));
  item->OnRemoved(this);
  return item;
}

class TListBox : public TInterfaceImage, public CollectorByTag<TListBoxItem>, public CreatorById<TListBoxItem> {
 public:
  VEXO_CLASS(TListBox, TInterfaceImage)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  // What choosing the item at index does: nothing here, the recipe lists open a recipe.
  virtual void OnItemChosen(int index) { (void)index; }
  // Makes the items anew (rebuild) or refreshes the ones there: nothing here, the recipe lists fill themselves.
  virtual void UpdateList(bool rebuild) { (void)rebuild; }
  // The list framework's names of the two calls above.
  void ItemChosen(int index) { OnItemChosen(index); }
  void Rebuild(int flag) { UpdateList(flag != 0); }

  void AddItem(TListBoxItem* item, const str& tag);
  void LayoutItems();
  void ChooseItem(TListBoxItem* item);
  void HoverItem(TListBoxItem* item);
  // A new item of the kind named by the item type (registered in CreatorById<TListBoxItem>), or null.
  TListBoxItem* CreateItem() const;

  const str& ItemType() const { return itemType_; }
  const TVec2& BeginPos() const { return beginPos_; }
  const TVec2& DeltaPos() const { return deltaPos_; }

 private:
  str itemType_;
  TVec2 beginPos_;
  TVec2 deltaPos_;
};

class TListBoxItem : public TInterfaceImage,
                     public CollectedByTag<TListBoxItem>,
                     public Creature<TListBoxItem, TListBoxItem>,
                     public CreateMethod<TListBoxItem> {
 public:
  VEXO_CLASS(TListBoxItem, TInterfaceImage)

  bool OnMouseDown(const TPoint& point) override;
  void OnMouseMove(const TPoint& point) override;

  virtual void UpdateContent(int a, int b) { (void)a, (void)b; }
  // Shows the item as entry index of list: nothing here.
  virtual void Refresh(TListBox* list, int index) { (void)list, (void)index; }
  virtual int LineCount() const { return 1; }

  // The parent as a list box, or null outside one.
  TListBox* Owner() const;
};

}  // namespace QB50
