// Hidden-object panels: picture and word entries and their boxes.
#include "game/content/hidden_panels.h"

#include <tinyxml.h>

#include "core/render/text_graphic.h"
#include "core/runtime/str_format.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_task.h"

namespace QB50 {

namespace {

// Shows the progress of a hidden-object task as a box of picture or word entries. Fill pairs the
// collected entries with the task's conditions in order, gives each entry its item and asks for a
// state that matches the condition. The entries' EnterState turns state names into the `hidden`
// value, which Layout then reads to decide which entries take a place, so the states have to be
// set before the layout runs. Entries are gathered from the box's children after each load, and
// the box's own states change its size and scroll it by whole lines.
const str& Contour() {
  static const str suffix("contour");
  return suffix;
}
const str& Found() {
  static const str suffix("found");
  return suffix;
}

// Joins with an underscore, so frameroot "key" and suffix "contour" give the frame name
// "key_contour".
str FrameName(const str& frameroot, const str& suffix) { return StrPrintf("%s_%s", frameroot.CStr(), suffix.CStr()); }

// The record value of a state name, or -1 for a state that does not change it.
int32_t HiddenValueOf(const str& name) {
  // "appear" and "find_success" share the value 2, so Fill treats an entry in either state as
  // already found and does not start the find again.
  if (name == str("invisible")) return kEntryInvisible;
  if (name == str("normal")) return kEntryNormal;
  if (name == str("find_success") || name == str("appear")) return kEntryFinding;
  if (name == str("found")) return kEntryFound;
  return -1;
}

// ReadString's count becomes a bool here, so string reads can be chained with the integer reads; a
// result of 0 counts as failure.
bool ReadStr(TSaveBuffer& buffer, str& s) { return buffer.ReadString(s) > 0; }

// The common step of both fills for an entry that already stands for the condition's item.
template <class Entry>
void RefreshEntry(Entry& entry, const TTaskCondition& c) {
  // The find state is requested only for an entry that has not recorded it, so repeated fills do
  // not restart it. An unsatisfied condition sends the entry back to "normal" on every fill, even
  // after it was shown as found.
  if (c.satisfied && entry.hidden != kEntryFinding && entry.hidden != kEntryFound)
    entry.SetObjectState(str("find_success"));
  else if (!c.satisfied)
    entry.SetObjectState(str("normal"));
}

// The entries placed from the last to the first: only those shown (hidden 1 to 3) take part.
template <class Entry>
std::vector<Entry*> ShownEntries(const std::vector<Entry*>& entries) {
  // The pointers are borrowed from the box. The reverse walk gives the last collected entry the
  // first place in the layout.
  std::vector<Entry*> shown;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if ((*it)->hidden != kEntryInvisible) shown.push_back(*it);
  return shown;
}

}  // namespace

// ---- THiddenPanelObject

void THiddenPanelObject::SaveState(TSaveBuffer& buffer) const {
  TPickObject::SaveState(buffer);
  buffer.WriteInt(hidden);
}

// The base record comes first, as SaveState writes it; a failed base read stops the chain and
// leaves `hidden` as it was.
bool THiddenPanelObject::LoadState(TSaveBuffer& buffer) {
  return TPickObject::LoadState(buffer) && buffer.ReadInt(hidden);
}

void THiddenPanelObject::SaveXml(TiXmlElement* element) const {
  TPickObject::SaveXml(element);
  element->SetAttribute("hidden", hidden);
}

// The result is the base's alone. Without the attribute the entry starts as 0, invisible, until a
// fill gives it a state.
bool THiddenPanelObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TPickObject::LoadXml(element, withChildren);
  hidden = ReadXmlInt(element, "hidden", 0);
  return result;
}

// The frame name is built from `frameroot`, so that must be set before the state is entered.
// "find_success" keeps the contour frame and adds the particle, while "appear" switches to the
// found frame. "found" only records 3, and a state HiddenValueOf does not know leaves `hidden`
// alone.
void THiddenPanelObject::EnterState(TSceneObjectState* state) {
  TImageObject::EnterState(state);
  if (!state) return;
  const str name = state->Name();
  const int32_t value = HiddenValueOf(name);
  if (value >= 0) hidden = value;
  if (name == str("normal") || name == str("find_success")) SetFrameByName(FrameName(frameroot, Contour()));
  if (name == str("find_success")) StartParticle(this);
  if (name == str("appear")) SetFrameByName(FrameName(frameroot, Found()));
}

// ---- THiddenPanelText

void THiddenPanelText::SaveState(TSaveBuffer& buffer) const {
  TTextObject::SaveState(buffer);
  buffer.WriteString(frameroot);
  buffer.WriteString(group);
  buffer.WriteInt(hidden);
}

// Reads in the order SaveState writes. The line is fitted even when a read fails, after the base
// has had its turn at restoring the text.
bool THiddenPanelText::LoadState(TSaveBuffer& buffer) {
  const bool ok = TTextObject::LoadState(buffer) && ReadStr(buffer, frameroot) && ReadStr(buffer, group) &&
                  buffer.ReadInt(hidden);
  FitLine();
  return ok;
}

void THiddenPanelText::SaveXml(TiXmlElement* element) const {
  TTextObject::SaveXml(element);
  element->SetAttribute("hidden", hidden);
  element->SetAttribute("frameroot", frameroot.CStr());
  element->SetAttribute("group", group.CStr());
}

// The item that owns the current frame decides `frameroot` and `group`. The attributes only fill
// what is still empty after that, and the frame's own id is the last resort for `frameroot`.
bool THiddenPanelText::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TTextObject::LoadXml(element, withChildren);
  const VexoImage* frame = CurrentFrame();
  if (const TItemDesc* item = frame ? GameObject::Instance().GetItemByFrame(frame->id) : nullptr) {
    frameroot = item->frameroot;
    group = item->group;
  }
  if (group.IsEmpty()) group = ReadXmlString(element, "group");
  if (frameroot.IsEmpty()) frameroot = ReadXmlString(element, "frameroot");
  if (frameroot.IsEmpty() && frame) frameroot = frame->id;
  hidden = ReadXmlInt(element, "hidden", 0);
  return result;
}

// The line is fitted before the null check, so that happens even without a state. The strike line
// is shown on "find_success" and hidden on "invisible"; other states leave it as it is.
void THiddenPanelText::EnterState(TSceneObjectState* state) {
  TImageObject::EnterState(state);
  FitLine();
  if (!state) return;
  const str name = state->Name();
  const int32_t value = HiddenValueOf(name);
  if (value >= 0) hidden = value;
  TSceneObject* line = children_.Count() > 0 ? children_.At(0) : nullptr;
  if (line && name == str("find_success")) line->SetObjectState(str("line"));
  if (line && name == str("invisible")) line->SetObjectState(str("invisible"));
}

// HiddenValueOf gives -1 for "disappear", so entering it keeps the recorded `hidden` value.
void THiddenPanelText::OnApplied(const str& name, int32_t count) {
  (void)name, (void)count;
  SetObjectState(str("disappear"));
}

// Builds the text graphic first, because the word's width is measured from its bounds. The ratio
// multiplies the present scale: a word of 120 over a line of 80 at scale 1 gives 1.5. When both
// widths already match, the ratio is 1 and x stays the same. A width below 1 also gives ratio 1,
// which avoids dividing by zero; y is set to 1 each time.
void THiddenPanelText::FitLine() {
  if (children_.Count() == 0) return;
  TSceneObject* line = children_.At(0);
  BuildTextGraphic();
  const float tw = float(TextBounds().right - TextBounds().left);
  const TRect rect = line->GetScreenRect();
  const float lw = float(rect.right - rect.left);
  const float r = tw >= 1 && lw >= 1 ? tw / lw : 1.0f;
  line->SetScale(TVec2(line->Scale().x * r, 1.0f));
}

// ---- the boxes

void THiddenBoxBase::SaveState(TSaveBuffer& buffer) const {
  // LoadState reads these values by position, so a change of order or type here needs the same
  // change there.
  TImageObject::SaveState(buffer);
  buffer.WriteInt(inventoryRow);
  buffer.WriteInt(startLine);
  buffer.WriteFloat(inventoryDelta.x);
  buffer.WriteFloat(inventoryDelta.y);
  buffer.WriteFloat(inventoryPos.x);
  buffer.WriteFloat(inventoryPos.y);
  buffer.WriteInt(clipRect.left);
  buffer.WriteInt(clipRect.top);
  buffer.WriteInt(clipRect.right);
  buffer.WriteInt(clipRect.bottom);
}

// The chain stops at the first failed read, leaving the later fields untouched. Entries are
// collected whatever the result, so the list matches the children now in the box.
bool THiddenBoxBase::LoadState(TSaveBuffer& buffer) {
  const bool ok = TImageObject::LoadState(buffer) && buffer.ReadInt(inventoryRow) && buffer.ReadInt(startLine) &&
                  buffer.ReadFloat(inventoryDelta.x) && buffer.ReadFloat(inventoryDelta.y) &&
                  buffer.ReadFloat(inventoryPos.x) && buffer.ReadFloat(inventoryPos.y) &&
                  buffer.ReadInt(clipRect.left) && buffer.ReadInt(clipRect.top) && buffer.ReadInt(clipRect.right) &&
                  buffer.ReadInt(clipRect.bottom);
  CollectEntries();
  return ok;
}

void THiddenBoxBase::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("inventory_row", inventoryRow);
  element->SetAttribute("inventory_pos", FormatXmlPair(inventoryPos.x, inventoryPos.y).CStr());
  element->SetAttribute("inventory_delta", FormatXmlPair(inventoryDelta.x, inventoryDelta.y).CStr());
}

bool THiddenBoxBase::LoadXml(TiXmlElement* element, bool withChildren) {
  // The base call comes first because CollectEntries at the end needs the children it has read.
  const bool result = TImageObject::LoadXml(element, withChildren);
  inventoryRow = ReadXmlInt(element, "inventory_row", 1);
  startLine = ReadXmlInt(element, "startline", 0);
  inventoryPos = ReadXmlPoint(element, "inventory_pos", TVec2());
  inventoryDelta = ReadXmlPoint(element, "inventory_delta", TVec2());
  clipRect = ReadXmlIntRect(element, "clip_rect", TRect(0, 0, 0, 0));
  // The box and everything in it clip to the field itself, so the size states move the clipping with it.
  SetClipRect(&clipRect);
  children_.SetClipRect(&clipRect);
  CollectEntries();
  return result;
}

void THiddenBoxBase::EnterState(TSceneObjectState* state) {
  TImageObject::EnterState(state);
  if (!state) return;
  const str name = state->Name();
  // The full rectangle is 715 high and the small one 65, so 11 lines and 1 line of 65 each. Both
  // sizes go back to the first line and put the box at its origin.
  if (name == str("small") || name == str("full")) {
    const bool full = name == str("full");
    startLine = 0;
    SetPosition(TVec2(0, 0));
    rows = full ? 11 : 1;
    clipRect = full ? TRect(184, 38, 836, 753) : TRect(184, 688, 836, 753);
  } else if (name == str("shift_down")) {
    const int32_t n = EntryCount(), row = RowLength();
    if (int64_t(row) * rows >= n || startLine - rows + 1 >= (n - 1) / row) return;
    ++startLine;
    SetPosition(TVec2(0, -float(startLine) * inventoryDelta.y));
  } else if (name == str("shift_up")) {
    if (startLine <= 0) return;
    --startLine;
    SetPosition(TVec2(0, -float(startLine) * inventoryDelta.y));
  }
}

void THiddensBoxObject::CollectEntries() {
  // Clearing first keeps a second collection from listing an entry twice or holding on to children
  // that are gone. The kind check is what makes the static_cast valid.
  Clear();
  for (int i = 0; i < children_.Count(); ++i)
    if (children_.At(i)->IsKindOf(THiddenPanelObject::StaticClassId()))
      Collect(children_.At(i)->Id(), static_cast<THiddenPanelObject*>(children_.At(i)));
}

void THiddenTextsBoxObject::CollectEntries() {
  Clear();
  for (int i = 0; i < children_.Count(); ++i)
    if (children_.At(i)->IsKindOf(THiddenPanelText::StaticClassId()))
      Collect(children_.At(i)->Id(), static_cast<THiddenPanelText*>(children_.At(i)));
}

// Entries and conditions are matched by position. Entries beyond the last condition become
// invisible, and conditions beyond the last entry are not shown. Without a task the box stays as
// it was.
void THiddensBoxObject::Fill(const TGameTask* task) {
  if (!task) return;
  size_t next = 0;
  for (THiddenPanelObject* entry : Collected()) {
    if (next >= task->conditions.size()) {
      entry->SetObjectState(str("invisible"));
      continue;
    }
    const TTaskCondition& c = *task->conditions[next++];
    if (entry->frameroot != c.item) {
      // Set before the state, since EnterState builds the frame name from it.
      entry->frameroot = c.item;
      entry->SetObjectState(str(c.satisfied ? "find_success" : "normal"));
    } else {
      RefreshEntry(*entry, c);
    }
  }
  Layout();
}

// Pairs entries and conditions as the picture box does, but the word is made anew only when the
// entry changes its item.
void THiddenTextsBoxObject::Fill(const TGameTask* task) {
  if (!task) return;
  size_t next = 0;
  for (THiddenPanelText* entry : Collected()) {
    if (next >= task->conditions.size()) {
      entry->SetObjectState(str("invisible"));
      continue;
    }
    const TTaskCondition& c = *task->conditions[next++];
    if (entry->frameroot != c.item) {
      const TItemDesc* item = GameObject::Instance().GetItemByFrameroot(c.item);
      // The label comes from the item's hint text, or from the condition's item name when no item
      // has that frameroot.
      const str label = ReplacePercents(LocalizedText((item ? item->hint : c.item).CStr()));
      entry->frameroot = c.item;
      entry->SetText(StrFormat(LocalizedText("hidden_panel_text_format"), label));
      entry->SetObjectState(str(c.satisfied ? "find_success" : "normal"));
    } else if (c.satisfied && (entry->hidden == kEntryFinding || entry->hidden == kEntryFound)) {
      // An entry already shown as found keeps its state; only the strike line is measured again.
      entry->FitLine();
    } else {
      RefreshEntry(*entry, c);
    }
  }
  Layout();
}

void THiddenTextsBoxObject::Layout() {
  const int32_t row = RowLength();
  int n = 0;
  for (THiddenPanelText* entry : ShownEntries(Collected())) {
    entry->SetPosition(TVec2(inventoryPos.x + inventoryDelta.x * float(n % row),
                             inventoryPos.y + inventoryDelta.y * float(n / row)));
    ++n;
  }
}

// Places pictures by their own widths, so the number in a row varies. `cx` is the running edge of
// the row, and an entry's position is its middle, half a width further on.
void THiddensBoxObject::Layout() {
  const float x0 = inventoryPos.x, y0 = inventoryPos.y, dx = inventoryDelta.x, dy = inventoryDelta.y;
  const float W = float(clipRect.right - clipRect.left);
  float cx = x0, cy = y0;
  std::vector<THiddenPanelObject*> row;
  // A full row is spread over the row width: its free end is shared out and the positions scaled.
  auto stretch = [&] {
    // An empty row, or one whose entries take no width at all, has nothing to spread.
    if (row.empty() || cx == x0) return;
    // With x0 = 0, W = 652, dx = 10 and cx = 600, S is 42 and K about 1.087, so an entry at 60
    // moves to (60 + 21) * 1.087, about 88.
    const float S = x0 + W - dx - cx, K = W / (cx - x0);
    for (THiddenPanelObject* entry : row) entry->SetPosition(TVec2((entry->Position().x + S / 2) * K, entry->Position().y));
  };
  for (THiddenPanelObject* entry : ShownEntries(Collected())) {
    const TRect rect = entry->GetScreenRect();
    const int w = rect.right - rect.left, half = w / 2;
    // An entry needs its width plus dx on both sides. With W = 652, dx = 10 and pictures 100 wide,
    // the fifth still fits (480 + 120 = 600) and the sixth wraps (600 + 120 = 720).
    if (cx + 2 * dx + float(w) <= x0 + W) {
      cx += dx + float(half);
      entry->SetPosition(TVec2(cx, cy));
      cx += dx + float(half);
      row.push_back(entry);
    } else {
      // The finished row is spread before `cx` and `row` are set for the next one, because stretch
      // reads both.
      stretch();
      ++rows;
      cy += dy;
      cx = x0 + float(half);
      entry->SetPosition(TVec2(cx, cy));
      cx += dx + float(half);
      row.assign(1, entry);
    }
  }
  // No wrap follows the last row, so it is spread here.
  stretch();
}

// The strings are the keys the classes are created by, so they must match the names used in scene
// data.
void RegisterHiddenPanelClasses() {
  RegisterSceneObjectClass("THiddensBoxObject", &CreateSceneObjectOf<THiddensBoxObject>);
  RegisterSceneObjectClass("THiddenTextsBoxObject", &CreateSceneObjectOf<THiddenTextsBoxObject>);
  RegisterSceneObjectClass("THiddenPanelObject", &CreateSceneObjectOf<THiddenPanelObject>);
  RegisterSceneObjectClass("THiddenPanelText", &CreateSceneObjectOf<THiddenPanelText>);
}

}  // namespace QB50
