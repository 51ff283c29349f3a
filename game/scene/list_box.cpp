// The record chooser and list boxes.
#include "game/scene/list_box.h"

#include <lua.hpp>
#include <tinyxml.h>

#include <set>

#include "core/runtime/lua_bind.h"
#include "core/runtime/str_format.h"
#include "core/ui/script.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {

// Runs two kinds of list. TListBoxImage keeps its records as strings and shows them in text rows
// that already exist as children: BindControls finds rows, covers and slider by id, UpdateView
// fills them, ChooseRecord marks one, and the slider callbacks move the wrapper that holds the
// rows. Loading binds the controls; until then records are only stored. TListBox instead holds
// item objects, which AddItem attaches and LayoutItems places; an item passes clicks and mouse
// moves to its parent list, which tells the others.
template <class T>
T* FindKind(TSceneObject* root, const char* id) {
  TSceneObject* found = root->Children().FindById(str(id));
  // The cast is valid only because the class was checked first; an object with the right id but
  // another class counts as missing.
  return found && found->IsKindOf(T::StaticClassId()) ? static_cast<T*>(found) : nullptr;
}

// The choosers alive now. "ChooseRecord" reaches its chooser through the Lua registry and calls it only while
// it is still one of these, so a script that outlives its chooser calls nothing.
std::set<TListBoxImage*>& LiveChoosers() {
  // Created on first use, so it exists by the time any chooser registers itself.
  static std::set<TListBoxImage*> live;
  return live;
}
// Only the address is used, as a registry key no other code can hit by chance; the value is never
// read.
char kChooserKey;

int LuaChooseRecord(lua_State* L) {
  lua_pushlightuserdata(L, &kChooserKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  // Gives null if nothing was stored under the key. The pointer was pushed as a TListBoxImage*, so
  // casting back to exactly that type is valid despite the several base classes.
  auto* chooser = static_cast<TListBoxImage*>(lua_touserdata(L, -1));
  // Restores the stack, leaving the script's own argument at index 1. An argument that is not a
  // number is read as 0.
  lua_pop(L, 1);
  if (chooser && LiveChoosers().count(chooser)) chooser->ChooseRecord(LuaNumberToInt(lua_tonumber(L, 1)));
  return 0;
}

}  // namespace

// ---- TListBoxImage

TListBoxImage::TListBoxImage() { LiveChoosers().insert(this); }
TListBoxImage::~TListBoxImage() { LiveChoosers().erase(this); }

bool TListBoxImage::LoadXml(TiXmlElement* element, bool withChildren) {
  TInterfaceImage::LoadXml(element, withChildren);
  maxVisible_ = ReadXmlInt(element, "max_vis_am", 0);
  maxVisibleLimit_ = ReadXmlInt(element, "max_vis_limit", 0);
  itemsOffset_ = ReadXmlInt(element, "items_offset", 0);
  // Comes last because it searches the children for the controls and its UpdateView compares the
  // record count with maxVisible_.
  BindControls();
  return true;
}

void TListBoxImage::SaveXml(TiXmlElement* element) const {
  TInterfaceImage::SaveXml(element);
  // Whole numbers are written in decimal form: 5 becomes "5.000000".
  element->SetAttribute("max_vis_am", StrPrintf("%f", double(maxVisible_)).CStr());
  element->SetAttribute("max_vis_limit", StrPrintf("%f", double(maxVisibleLimit_)).CStr());
  element->SetAttribute("items_offset", StrPrintf("%f", double(itemsOffset_)).CStr());
}

void TListBoxImage::SaveState(TSaveBuffer& buffer) const {
  TInterfaceImage::SaveState(buffer);
  buffer.WriteInt(maxVisible_);
  buffer.WriteInt(maxVisibleLimit_);
  buffer.WriteInt(itemsOffset_);
}

bool TListBoxImage::LoadState(TSaveBuffer& buffer) {
  if (!TInterfaceImage::LoadState(buffer)) return false;
  bool ok = buffer.ReadInt(maxVisible_);
  // The first failed read skips the rest, which keep their values; the controls are bound all the
  // same.
  ok = ok && buffer.ReadInt(maxVisibleLimit_);
  ok = ok && buffer.ReadInt(itemsOffset_);
  BindControls();
  return ok;
}

// May be called again: rows and covers are collected afresh. The pointers kept here refer to
// objects in the child tree and are not owned.
void TListBoxImage::BindControls() {
  if (scene_) {
    TScript* script = scene_->Script();
    lua_State* L = script->GetOwnState();
    if (L) {
      // There is one key per Lua state, so the chooser bound last is the one "ChooseRecord"
      // reaches.
      lua_pushlightuserdata(L, &kChooserKey);
      lua_pushlightuserdata(L, this);
      lua_rawset(L, LUA_REGISTRYINDEX);
      script->BindFunction("ChooseRecord", &LuaChooseRecord);
    }
  }
  slider_ = FindKind<TSliderImage>(this, "slider");
  wrapper_ = children_.FindById(str("wrapper_texts"));
  rows_.clear();
  covers_.clear();
  if (wrapper_) {
    textStates_ = FindKind<TImageObject>(this, "texts_states");
    chosenTextStates_ = FindKind<TImageObject>(this, "highlighted_texts_states");
    coverStates_ = FindKind<TImageObject>(this, "cover_states");
    chosenCoverStates_ = FindKind<TImageObject>(this, "highlighted_cover_states");
    // Rows are numbered from 1 without gaps: with text1, text2 and text4 present, only two rows
    // are taken.
    for (int n = 1;; ++n) {
      TSceneObject* found = wrapper_->Children().FindById(StrPrintf("text%d", n));
      auto* row = found && found->IsKindOf(TTextObject::StaticClassId()) ? static_cast<TTextObject*>(found) : nullptr;
      if (!row) break;
      if (textStates_) row->ShareStates(textStates_);
      row->SetObjectState(str("normal"));
      if (TImageObject* cover = FindKind<TImageObject>(row, "chooserec")) {
        if (coverStates_) cover->ShareStates(coverStates_);
        cover->SetObjectState(str("normal"));
        // UpdateView pairs rows_[i] with covers_[i], so a row without a cover may only be followed
        // by rows that have none either.
        covers_.push_back(cover);
      }
      rows_.push_back(row);
    }
  }
  // Rows at y 40 and 65 give a step of 25. With fewer than two rows the previous step stays.
  if (rows_.size() >= 2) rowStep_ = rows_[1]->Position().y - rows_[0]->Position().y;
  UpdateView();
  if (!records_.empty()) ChooseRecord(1);
}

void TListBoxImage::SetRecords(const std::vector<str>& records) {
  // The chosen index is left alone, so it may refer to a different record afterwards.
  records_ = records;
  UpdateView();
}

void TListBoxImage::UpdateView() {
  const int count = int(records_.size());
  if (slider_ && slider_->Knob()) slider_->SetObjectState(str(maxVisible_ < count ? "normal" : "disable"));
  // Row i always shows record i; scrolling moves the wrapper and does not refill rows. Rows past
  // the last record are blanked and their covers cannot be hit.
  for (size_t i = 0; i < rows_.size(); ++i) {
    const bool filled = int(i) < count;
    // Records are the player's own names (profiles, saves): shown as typed, never looked up as labels.
    rows_[i]->SetText(filled ? records_[i] : str());
    if (i < covers_.size()) covers_[i]->SetHitTestMode(filled ? kHitTestMask : kHitTestNone);
  }
  if (slider_ && slider_->Knob()) slider_->Knob()->SetValue(slider_->Knob()->Value());
}

// n is compared with the cover index, which starts at 0. A value matching no cover, such as -1,
// returns them all to normal, and it is still stored in chosen_.
void TListBoxImage::ChooseRecord(int n) {
  chosen_ = n;
  for (size_t i = 0; i < covers_.size(); ++i) {
    const bool chosen = int(i) == n;
    TImageObject* cover = covers_[i];
    // A cover whose parent is not an image object is still updated itself.
    if (auto* row = dynamic_cast<TImageObject*>(cover->Parent())) {
      if (TImageObject* source = chosen ? chosenTextStates_ : textStates_) row->ShareStates(source);
      row->SetObjectState(str(chosen ? "pressed" : "normal"));
    }
    if (TImageObject* source = chosen ? chosenCoverStates_ : coverStates_) cover->ShareStates(source);
    cover->SetObjectState(str(chosen ? "pressed" : "normal"));
  }
  const int hidden = int(records_.size()) - maxVisible_;
  if (maxVisible_ < n && hidden >= 1 && slider_ && slider_->Knob()) {
    // With 10 records, 4 visible and n 7, hidden is 6 and e is 3/6 = 0.5. The knob moves only if
    // it stands below that, so choosing never scrolls back. The test for hidden keeps the divisor
    // above zero.
    const float e = float(n - maxVisible_) / float(hidden);
    if (slider_->Knob()->Value().y < e) slider_->Knob()->SetValue(TVec2(1, e));
  }
}

// Compares whole strings and gives the first of equal records; the -1 for no match makes GetText
// return an empty string.
int TListBoxImage::FindText(const str& text) const {
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i] == text) return int(i);
  return -1;
}

str TListBoxImage::GetText(int n) const {
  return n >= 0 && n < int(records_.size()) ? records_[size_t(n)] : str();
}

void TListBoxImage::OnSliderChanged() {
  if (int(records_.size()) < maxVisible_) return;
  const float v = slider_ ? slider_->GetValue().y : 0;
  // With 10 records, 4 visible, a row step of 25, the slider at 0.5 and an offset of 10, c is 6 *
  // 25 * 0.5 + 10 = 85, and the wrapper goes to y -85.
  const float c = float(int(records_.size()) - maxVisible_) * rowStep_ * v + float(itemsOffset_);
  if (wrapper_) wrapper_->SetPosition(TVec2(wrapper_->Position().x, -c));
}

void TListBoxImage::OnSliderReleased() {
  const int hidden = int(records_.size()) - maxVisible_;
  if (hidden < 1 || !slider_ || !slider_->Knob()) return;
  const float step = 1.0f / float(hidden);
  // Snaps to the nearest whole row. With 6 hidden records a knob at 0.4 gives 2.4 steps, plus 0.5
  // truncated to 2, so it settles at 2/6.
  const int k = TruncToInt(slider_->Knob()->Value().y / step + 0.5f);
  slider_->Knob()->SetValue(TVec2(1, step * float(k)));
}

// ---- TListBox

bool TListBox::LoadXml(TiXmlElement* element, bool withChildren) {
  TInterfaceImage::LoadXml(element, withChildren);
  itemType_ = ReadXmlString(element, "list_item_type");
  beginPos_ = ReadXmlPoint(element, "begin_pos", TVec2(0, 0));
  deltaPos_ = ReadXmlPoint(element, "delta_pos", TVec2(0, 0));
  // The type and positions must be read first, since CreateItem and LayoutItems depend on them.
  UpdateList(true);
  return true;
}

void TListBox::SaveXml(TiXmlElement* element) const {
  TInterfaceImage::SaveXml(element);
  element->SetAttribute("list_item_type", itemType_.CStr());
}

void TListBox::SaveState(TSaveBuffer& buffer) const {
  TInterfaceImage::SaveState(buffer);
  buffer.WriteString(itemType_);
  // LoadState reads the four numbers back in this same order.
  for (float v : {beginPos_.x, beginPos_.y, deltaPos_.x, deltaPos_.y}) buffer.WriteFloat(v);
}

bool TListBox::LoadState(TSaveBuffer& buffer) {
  if (!TInterfaceImage::LoadState(buffer)) return false;
  str type;
  bool ok = buffer.ReadString(type) > 0;
  // A failed read keeps the old type, and the numbers below are then skipped.
  if (ok) itemType_ = type;
  for (float* v : {&beginPos_.x, &beginPos_.y, &deltaPos_.x, &deltaPos_.y}) ok = ok && buffer.ReadFloat(*v);
  UpdateList(true);
  return ok;
}

void TListBox::EnterState(TSceneObjectState* state) {
  TInterfaceImage::EnterState(state);
  // Lets a scene refresh the list by putting it into the state "update_list"; existing items are
  // refreshed, not rebuilt.
  if (state && state->Name() == str("update_list")) UpdateList(false);
}

TListBoxItem* TListBox::CreateItem() const {
  const CreatorById<TListBoxItem>& registry = CreatorById<TListBoxItem>::Instance();
  return registry.Create(registry.IdByTag(itemType_));
}

void TListBox::AddItem(TListBoxItem* item, const str& tag) {
  // Accepts the null CreateItem may return, so its result can be passed straight in.
  if (!item) return;
  children_.PushBack(item);
  item->SetId(tag);
  item->SetParent(this);
  item->SetScene(scene_);
  item->UpdateTransform();
  // With a repeated tag both items stay in the list and are laid out, but Find gives the later
  // one.
  Collect(tag, item);
}

void TListBox::LayoutItems() {
  TVec2 p = beginPos_;
  for (TListBoxItem* item : Collected()) {
    item->SetPosition(p);
    // An item takes one step per line. From (10, 20) with a delta of (0, 30), items of 1, 2 and 1
    // lines land at y 20, 50 and 110.
    for (int i = 0; i < item->LineCount(); ++i) p += deltaPos_;
  }
}

void TListBox::ChooseItem(TListBoxItem* item) {
  const std::vector<TListBoxItem*>& items = Collected();
  // The size is read anew each turn, so an OnItemChosen that shortens the list cannot lead the
  // loop past its end.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == item) OnItemChosen(int(i));
  UpdateList(false);
}

void TListBox::HoverItem(TListBoxItem* item) {
  // Runs on every mouse move over an item, so enter and leave handlers are called repeatedly, not
  // just when the hovered item changes.
  for (TListBoxItem* other : Collected()) {
    if (other == item)
      other->OnMouseIn();
    else
      other->OnMouseOut();
  }
}

// ---- TListBoxItem

TListBox* TListBoxItem::Owner() const {
  return parent_ && parent_->IsKindOf(TListBox::StaticClassId()) ? static_cast<TListBox*>(parent_) : nullptr;
}

bool TListBoxItem::OnMouseDown(const TPoint& point) {
  TInterfaceImage::OnMouseDown(point);
  // The item's own action has run by now. Nothing of the item is touched after this call, during
  // which the list may change its items.
  if (TListBox* owner = Owner()) owner->ChooseItem(this);
  return true;
}

void TListBoxItem::OnMouseMove(const TPoint& point) {
  TInterfaceImage::OnMouseMove(point);
  if (TListBox* owner = Owner()) owner->HoverItem(this);
}

}  // namespace QB50
