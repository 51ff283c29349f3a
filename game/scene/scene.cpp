// Scenes: loading and saving, the depth-ordered draw list, hit testing from the top and the tick list.
#include "game/scene/scene.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "core/app/application.h"
#include "core/resources/xml.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/runtime/task.h"
#include "core/ui/script.h"
#include "game/scene/save_buffer.h"
#include "game/scene/template_store.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

// ---- Draw list

namespace {
// A depth as a key whose unsigned order is the numbers' order (-0 and +0 are equal depths: both take +0's).
uint32_t DepthKey(float depth) {
  uint32_t bits = 0;
  if (depth != 0.0f) std::memcpy(&bits, &depth, 4);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}
}  // namespace

int TDrawList::Insert(TSceneObject* object) {
  if (!object) return -1;
  if (gathering_) {
    // The depth is read while the object is at hand: the sort need not visit the objects again.
    const float depth = object->Depth();
    const int index = Append(object);
    if (index >= 0) {
      keyed_.push_back(Keyed{DepthKey(depth), object});
      unordered_ = unordered_ || std::isnan(depth);
    }
    return index;
  }
  repeatable_ = false;
  const float z = object->Depth();
  const bool number = !std::isnan(z);
  if (ordered_ && number && !blocked_ && MovesToBlocks()) MakeBlocksFromArray();
  if (blocked_) {
    if (ordered_ && number) return InsertInBlocks(DepthKey(z), object);
    LeaveBlocks();
  }
  int index = Count();
  if (ordered_) {
    // Ordered entries put those of greater depth last, so the first of them is found by halving. A depth that
    // is not a number is greater than none: it goes last, and the order is no longer known.
    index = UpperBound(z);
    ordered_ = number;
  } else {
    for (int i = 0; i < Count(); ++i) {
      TSceneObject* entry = At(i);
      if (entry && entry->Depth() > z) {
        index = i;
        break;
      }
    }
  }
  return InsertAt(index, object);
}

template <class Before>
int TDrawList::Bound(int n, Before before) const {
  int low = 0;
  while (n > 0) {
    const int half = n / 2;
    if (before(VexoList::At(low + half)->Depth())) {
      low += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return low;
}

int TDrawList::UpperBound(float z) const {
  return Bound(Count(), [z](float depth) { return !(depth > z); });
}

TSceneObject* TDrawList::Remove(TSceneObject* object) {
  repeatable_ = false;
  if (!object) return nullptr;
  if (blocked_) {
    if (ordered_) return RemoveFromBlocks(object);
    LeaveBlocks();
  }
  if (!ordered_ || gathering_ || std::isnan(object->Depth())) return VexoList::Remove(object);
  if (MovesToBlocks()) {
    MakeBlocksFromArray();
    return RemoveFromBlocks(object);
  }
  // Only the entries of the object's own depth can hold it, and they are found by halving as well.
  const float z = object->Depth();
  const int end = UpperBound(z);
  for (int i = Bound(end, [z](float depth) { return depth < z; }); i < end; ++i) {
    if (VexoList::At(i) != object) continue;
    RemoveAt(i);
    return object;
  }
  return nullptr;
}

// ---- Draw list: the blocks

bool TDrawList::MovesToBlocks() {
  if (Count() < kBlock) return false;
  return ++arrayEdits_ > kArrayEdits;
}

// Each entry's key is its depth's key above its order of arrival: equal depths keep the order they came in, and
// no two keys are equal, so an entry is found again by its key alone.
void TDrawList::MakeBlocks(const uint64_t* keys, TSceneObject* const* objects, int n) {
  // Blocks start three quarters full: the first inserts into one do not split it.
  constexpr int kFill = kBlock * 3 / 4;
  const int count = (n + kFill - 1) / kFill;
  if (blocks_.size() < size_t(count)) blocks_.resize(size_t(count));
  spare_.clear();
  for (int b = int(blocks_.size()) - 1; b >= count; --b) spare_.push_back(b);
  order_.resize(size_t(count));
  firsts_.resize(size_t(count));
  for (int b = 0; b < count; ++b) {
    Block& block = blocks_[size_t(b)];
    const int from = b * kFill;
    block.count = std::min(kFill, n - from);
    std::memcpy(block.keys, keys + from, sizeof(uint64_t) * size_t(block.count));
    std::memcpy(block.objects, objects + from, sizeof(TSceneObject*) * size_t(block.count));
    order_[size_t(b)] = b;
    firsts_[size_t(b)] = keys[from];
  }
  RecountBlocks();
  total_ = n;
  // Room for a quarter as many entries again before the table grows: the objects that appear between two frames
  // do not make it double.
  size_t slots = 16;
  while (slots < (size_t(n) + size_t(n) / 4) * 2 + 2) slots *= 2;
  places_.assign(slots, Place{nullptr, 0});
  placed_ = doubles_ = 0;
  for (int i = 0; i < n; ++i) SetPlace(objects[i], keys[i]);
  blocked_ = true;
}

void TDrawList::MakeBlocksFromArray() {
  TSceneObject** entries = Data();
  const int n = VexoList::Count();
  // The keys sorted by the last rebuild are the entries' while the list stands as it left it (its depths have not
  // changed since, or the list would not be ordered).
  bool sorted = keyed_.size() == size_t(n);
  for (int i = 0; i < n && sorted; ++i) sorted = keyed_[size_t(i)].object == entries[i];
  keys_.resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    const uint32_t depth = sorted ? keyed_[size_t(i)].key : DepthKey(entries[i]->Depth());
    keys_[size_t(i)] = uint64_t(depth) << 32 | uint32_t(i);
  }
  arrivals_ = uint32_t(n);
  MakeBlocks(keys_.data(), entries, n);
  stale_ = false;
}

void TDrawList::Repack(bool renumber) {
  keys_.clear();
  objects_.clear();
  for (const int b : order_) {
    const Block& block = blocks_[size_t(b)];
    keys_.insert(keys_.end(), block.keys, block.keys + block.count);
    objects_.insert(objects_.end(), block.objects, block.objects + block.count);
  }
  if (renumber) {
    for (size_t i = 0; i < keys_.size(); ++i) keys_[i] = (keys_[i] >> 32) << 32 | uint32_t(i);
    arrivals_ = uint32_t(keys_.size());
  }
  MakeBlocks(keys_.data(), objects_.data(), int(keys_.size()));
}

void TDrawList::Flatten() {
  // Inserts grew the array with the blocks, so it has room for every entry.
  TSceneObject** out = Data();
  for (const int b : order_) {
    const Block& block = blocks_[size_t(b)];
    std::memcpy(out, block.objects, sizeof(TSceneObject*) * size_t(block.count));
    out += block.count;
  }
  SetCount(total_);
  stale_ = false;
}

void TDrawList::LeaveBlocks() {
  if (stale_) Flatten();
  blocked_ = stale_ = false;
}

namespace {

// How many of the sorted keys are not above the key. The halving moves by arithmetic rather than by branches:
// where a key falls is not foreseeable, and a mispredicted branch costs more than a step here.
int KeysNotAbove(const uint64_t* keys, size_t n, uint64_t key) {
  if (n == 0) return 0;
  const uint64_t* base = keys;
  while (n > 1) {
    const size_t half = n / 2;
    base = base[half] <= key ? base + half : base;
    n -= half;
  }
  return int(base - keys) + (*base <= key ? 1 : 0);
}

}  // namespace

int TDrawList::BlockOf(uint64_t key) const {
  // The last block whose first key is not above the key (the first block when none is).
  return std::max(KeysNotAbove(firsts_.data(), firsts_.size(), key) - 1, 0);
}

int TDrawList::NewBlock() {
  if (spare_.empty()) {
    blocks_.emplace_back();
    return int(blocks_.size()) - 1;
  }
  const int b = spare_.back();
  spare_.pop_back();
  return b;
}

int TDrawList::InsertInBlocks(uint32_t depthKey, TSceneObject* object) {
  // The array takes every entry back when the list is read: it grows with the blocks.
  if (total_ == Capacity() && !Grow()) return -1;
  if (arrivals_ == UINT32_MAX) Repack(true);
  const uint64_t key = uint64_t(depthKey) << 32 | arrivals_++;
  if (order_.empty()) {
    const int b = NewBlock();
    blocks_[size_t(b)].count = 0;
    order_.push_back(b);
    firsts_.push_back(key);
    RecountBlocks();
  }
  int position = BlockOf(key);
  if (blocks_[size_t(order_[size_t(position)])].count == kBlock) {
    // A full block gives its later half to a new one placed after it.
    const int b = NewBlock();
    Block& full = blocks_[size_t(order_[size_t(position)])];
    Block& later = blocks_[size_t(b)];
    constexpr int kHalf = kBlock / 2;
    later.count = kBlock - kHalf;
    std::memcpy(later.keys, full.keys + kHalf, sizeof(uint64_t) * size_t(later.count));
    std::memcpy(later.objects, full.objects + kHalf, sizeof(TSceneObject*) * size_t(later.count));
    full.count = kHalf;
    order_.insert(order_.begin() + position + 1, b);
    firsts_.insert(firsts_.begin() + position + 1, later.keys[0]);
    RecountBlocks();
    if (key > later.keys[0]) ++position;
  }
  Block& block = blocks_[size_t(order_[size_t(position)])];
  const int at = KeysNotAbove(block.keys, size_t(block.count), key);
  std::memmove(block.keys + at + 1, block.keys + at, sizeof(uint64_t) * size_t(block.count - at));
  std::memmove(block.objects + at + 1, block.objects + at, sizeof(TSceneObject*) * size_t(block.count - at));
  block.keys[at] = key;
  block.objects[at] = object;
  ++block.count;
  if (at == 0) firsts_[size_t(position)] = key;
  CountIn(position, 1);
  ++total_;
  stale_ = true;
  SetPlace(object, key);
  return EntriesBefore(position) + at;
}

TSceneObject* TDrawList::RemoveFromBlocks(TSceneObject* object) {
  const size_t slot = Slot(object);
  if (!places_[slot].object) return nullptr;
  const uint64_t key = places_[slot].key;
  const int position = BlockOf(key);
  const Block& block = blocks_[size_t(order_[size_t(position)])];
  // Keys are never equal: the entry is the last one not above its key.
  const int at = KeysNotAbove(block.keys, size_t(block.count), key) - 1;
  // An object standing more than once has its next entry among the later ones of its depth (its depth is that of
  // all its entries while the list is ordered). Only then is a run of entries searched.
  bool again = false;
  for (int p = position, i = at + 1; doubles_ > 0 && !again && p < int(order_.size()); ++p, i = 0) {
    const Block& b = blocks_[size_t(order_[size_t(p)])];
    for (; i < b.count && !again; ++i) {
      if (b.keys[i] >> 32 != key >> 32) break;
      if (b.objects[i] == object) {
        again = true;
        places_[slot].key = b.keys[i];
      }
    }
    if (i < b.count) break;
  }
  if (again)
    --doubles_;
  else
    DropPlace(slot);
  TakeOut(position, at);
  return object;
}

void TDrawList::TakeOut(int position, int at) {
  Block& block = blocks_[size_t(order_[size_t(position)])];
  --block.count;
  std::memmove(block.keys + at, block.keys + at + 1, sizeof(uint64_t) * size_t(block.count - at));
  std::memmove(block.objects + at, block.objects + at + 1, sizeof(TSceneObject*) * size_t(block.count - at));
  --total_;
  stale_ = true;
  if (block.count == 0) {
    spare_.push_back(order_[size_t(position)]);
    order_.erase(order_.begin() + position);
    firsts_.erase(firsts_.begin() + position);
    RecountBlocks();
  } else {
    if (at == 0) firsts_[size_t(position)] = block.keys[0];
    CountIn(position, -1);
  }
  // Blocks left a quarter full on average are packed again: the blocks stay as few as the entries allow.
  if (order_.size() > 1 && size_t(total_) < order_.size() * size_t(kBlock / 4)) Repack(false);
}

void TDrawList::RecountBlocks() {
  const int n = int(order_.size());
  sums_.assign(size_t(n) + 1, 0);
  for (int i = 1; i <= n; ++i) {
    sums_[size_t(i)] += blocks_[size_t(order_[size_t(i - 1)])].count;
    const int up = i + (i & -i);
    if (up <= n) sums_[size_t(up)] += sums_[size_t(i)];
  }
}

void TDrawList::CountIn(int position, int delta) {
  for (int i = position + 1; i < int(sums_.size()); i += i & -i) sums_[size_t(i)] += delta;
}

int TDrawList::EntriesBefore(int position) const {
  int sum = 0;
  for (int i = position; i > 0; i -= i & -i) sum += sums_[size_t(i)];
  return sum;
}

size_t TDrawList::Home(const TSceneObject* object) const {
  const uint64_t mixed = uint64_t(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull;
  return size_t(mixed >> 32) & (places_.size() - 1);
}

size_t TDrawList::Slot(const TSceneObject* object) const {
  const size_t mask = places_.size() - 1;
  size_t slot = Home(object);
  while (places_[slot].object && places_[slot].object != object) slot = (slot + 1) & mask;
  return slot;
}

void TDrawList::SetPlace(const TSceneObject* object, uint64_t key) {
  const size_t slot = Slot(object);
  if (places_[slot].object) {
    // The entry already placed comes first: it has the same depth and arrived earlier.
    ++doubles_;
    return;
  }
  places_[slot] = Place{object, key};
  if (size_t(++placed_) * 2 <= places_.size()) return;
  // The table doubles into the storage kept from the last time it grew.
  regrown_.assign(places_.size() * 2, Place{nullptr, 0});
  regrown_.swap(places_);
  for (const Place& place : regrown_)
    if (place.object) places_[Slot(place.object)] = place;
}

void TDrawList::DropPlace(size_t slot) {
  // The later entries of the run move back into the hole wherever their probe passed it.
  const size_t mask = places_.size() - 1;
  size_t hole = slot;
  for (size_t next = (hole + 1) & mask; places_[next].object; next = (next + 1) & mask) {
    const size_t home = Home(places_[next].object);
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      places_[hole] = places_[next];
      hole = next;
    }
  }
  places_[hole].object = nullptr;
  --placed_;
}

void TDrawList::BeginRebuild() {
  // The walk adds to the entries as they stand.
  if (blocked_) LeaveBlocks();
  gathering_ = true;
  // The entries will stand in order of the depths read as they are gathered; a depth changed meanwhile clears
  // this again.
  ordered_ = true;
  unordered_ = false;
  ownWalk_ = false;
  // A change made while the walk runs clears this again.
  repeatable_ = true;
  keyed_.clear();
}

bool TDrawList::Repeat() {
  if (!repeatable_ || gathering_) return false;
  SetCount(repeatCount_);
  // Only a rebuild that sorted the entries by depth can be repeated, and no depth changed since.
  ordered_ = true;
  return true;
}

// A stable sort by depth in time linear in the count: the keys sorted a byte at a time from the lowest (each pass
// keeps the order of the last).
void TDrawList::SortByDepth(TSceneObject** entries, int n) {
  std::vector<Keyed>& keyed = keyed_;
  std::vector<Keyed>& other = sorting_;
  // The keys gathered are the entries' unless the list changed otherwise meanwhile.
  bool gathered = keyed.size() == size_t(n);
  for (int i = 0; i < n && gathered; ++i) gathered = keyed[size_t(i)].object == entries[i];
  if (!gathered) {
    keyed.resize(size_t(n));
    for (int i = 0; i < n; ++i) keyed[size_t(i)] = Keyed{DepthKey(entries[i]->Depth()), entries[i]};
  }
  other.resize(size_t(n));
  uint32_t all = ~0u, any = 0;
  for (const Keyed& k : keyed) all &= k.key, any |= k.key;
  for (int shift = 0; shift < 32; shift += 8) {
    // A byte every key shares orders nothing.
    if (((all >> shift) & 0xFF) == ((any >> shift) & 0xFF)) continue;
    size_t start[257] = {};
    for (const Keyed& k : keyed) ++start[((k.key >> shift) & 0xFF) + 1];
    for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
    for (const Keyed& k : keyed) other[start[(k.key >> shift) & 0xFF]++] = k;
    keyed.swap(other);
  }
  for (int i = 0; i < n; ++i) entries[i] = keyed[size_t(i)].object;
}

void TDrawList::EndRebuild() {
  gathering_ = false;
  TSceneObject** entries = Data();
  const int n = Count();
  // Placing each entry before the first of greater depth, one after the other, is a stable sort by depth while
  // every depth is a number; a depth that is not one compares false both ways, so then the entries are placed
  // one by one as they came.
  const bool numbers = keyed_.size() == size_t(n) && !unordered_
                           ? true
                           : std::none_of(entries, entries + n, [](const TSceneObject* o) { return std::isnan(o->Depth()); });
  if (numbers) {
    SortByDepth(entries, n);
    // Clearing the list leaves the entries in place: an unchanged walk takes them back as they are.
    repeatable_ = repeatable_ && !ownWalk_;
    repeatCount_ = n;
    return;
  }
  repeatable_ = false;
  std::vector<TSceneObject*> gathered(entries, entries + n);
  Clear();
  for (TSceneObject* object : gathered) Insert(object);
}

// ---- Tick list

int TTickList::Add(TSceneObject* object) {
  if (!object || places_.count(object)) return -1;
  if (busy_) {
    for (TSceneObject* pending : pendingAdd_)
      if (pending == object) return Count();
    pendingAdd_.push_back(object);
    return Count();
  }
  return Join(object);
}

int TTickList::Join(TSceneObject* object) {
  const int index = Append(object);
  if (index >= 0) {
    places_.emplace(object, index);
    active_.push_back(object->TickIsEmpty() ? 0 : 1);
  }
  return index;
}

TSceneObject* TTickList::Leave(TSceneObject* object) {
  const auto place = object ? places_.find(object) : places_.end();
  if (place == places_.end()) return nullptr;
  Data()[place->second] = nullptr;
  active_[size_t(place->second)] = 0;
  places_.erase(place);
  ++empty_;
  if (passes_ == 0 && empty_ >= int(places_.size())) CloseUp();
  return object;
}

void TTickList::CloseUp() {
  if (empty_ == 0 || passes_ > 0) return;
  TSceneObject** entries = Data();
  const int n = VexoList::Count();
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    TSceneObject* object = entries[i];
    if (!object) continue;
    if (kept != i) {
      entries[kept] = object;
      active_[size_t(kept)] = active_[size_t(i)];
      places_[object] = kept;
    }
    ++kept;
  }
  SetCount(kept);
  active_.resize(size_t(kept));
  empty_ = 0;
}

int TTickList::Count() {
  CloseUp();
  return VexoList::Count();
}

TSceneObject* TTickList::At(int index) {
  CloseUp();
  return VexoList::At(index);
}

int TTickList::IndexOf(const TSceneObject* object) {
  CloseUp();
  const auto place = object ? places_.find(object) : places_.end();
  return place == places_.end() ? -1 : place->second;
}

TSceneObject* TTickList::Remove(TSceneObject* object) {
  if (!busy_) return Leave(object);
  if (!object) return nullptr;
  for (auto it = pendingAdd_.begin(); it != pendingAdd_.end(); ++it) {
    if (*it == object) {
      pendingAdd_.erase(it);
      return object;
    }
  }
  if (!places_.count(object)) return nullptr;
  pendingRemove_.push_back(object);
  return object;
}

void TTickList::Tick(int dtMs) {
  busy_ = true;
  ++passes_;
  // Places do not move during the pass: entries taken out leave theirs empty, entries added go at the end.
  for (int i = 0; i < VexoList::Count(); ++i) {
    // The entries with nothing to tick (and the empty places) are passed over, their objects untouched.
    const uint8_t* active = active_.data();
    const void* next = std::memchr(active + i, 1, size_t(VexoList::Count() - i));
    if (!next) break;
    i = int(static_cast<const uint8_t*>(next) - active);
    // Objects lie apart in memory: the one a few entries on is asked for while this one ticks.
    if (i + 8 < VexoList::Count() && active[i + 8]) __builtin_prefetch(VexoList::At(i + 8));
    VexoList::At(i)->Tick(dtMs, false);
    // Most ticks ask for no change.
    if (pendingRemove_.empty() && pendingAdd_.empty()) continue;
    // Changes the tick asked for take effect now, before the next entry.
    busy_ = false;
    std::vector<TSceneObject*> removals;
    removals.swap(pendingRemove_);
    for (TSceneObject* object : removals) Leave(object);
    std::vector<TSceneObject*> additions;
    additions.swap(pendingAdd_);
    for (TSceneObject* object : additions)
      if (!places_.count(object) && Join(object) < 0)
        LogWrite(str("ERROR: Scene tick list cannot grow; an object is not ticked"));
    busy_ = true;
  }
  --passes_;
  busy_ = passes_ > 0;
  CloseUp();
}

// ---- Scene

// Re-lays every text of the tree after the graphics device comes back.
class TScene::RefreshListener : public TTask {
 public:
  explicit RefreshListener(TScene* scene) : scene_(scene) {}
  bool Run() override {
    scene_->roots_.RebuildTexts();
    return true;
  }

 private:
  TScene* scene_;
};

TScene::TScene() {
  listener_ = new RefreshListener(this);
  if (TApplication* app = TApplication::Instance())
    app->AddDeviceResetTask(listener_);
}

TScene::~TScene() {
  Clear();
  TApplication* app = TApplication::Instance();
  if (!app || !app->GetDeviceResetTaskList().Contains(listener_) || app->RemoveDeviceResetTask(listener_))
    delete listener_;
}

TScript* TScene::Script() {
  if (!script_) script_ = std::make_unique<TScript>();
  return script_.get();
}

void TScene::Clear() {
  // Every object drawn goes with the tree: the list is emptied at once rather than one object at a time.
  drawList_.Clear();
  drawList_.WalkChanged();
  roots_.DeleteAll();
  resources_.clear();
  state_ = kInactive;
}

void TScene::ForgetObject(TSceneObject* object) {
  tickList_.Remove(object);
  drawList_.Remove(object);
  textRefresh_.erase(object);
}

const VexoImageResourceRef& TScene::FindImageResource(const str& frameName) const {
  static const VexoImageResourceRef kEmpty;
  for (const VexoImageResourceRef& resource : resources_)
    if (resource && resource->FrameIndex(frameName) >= 0) return resource;
  return kEmpty;
}

bool TScene::LoadXml(TiXmlElement* element, const std::vector<str>& paths) {
  if (!element) return false;
  TTemplateStore::Load(TTemplateStore::Instance(), element->FirstChildElement("templates"));
  id_ = ReadXmlString(element, "id");
  resources_.clear();
  if (!paths.empty()) {
    for (const str& path : paths) resources_.push_back(VexoImageResourceRef::Acquire(path));
  } else if (const TiXmlElement* resources = element->FirstChildElement("resources")) {
    for (const TiXmlElement* e = resources->FirstChildElement(); e; e = e->NextSiblingElement())
      resources_.push_back(VexoImageResourceRef::Acquire(ReadXmlString(e, "file")));
  }
  for (TiXmlElement* objects = element->FirstChildElement("objects"); objects;
       objects = objects->NextSiblingElement("objects"))
    roots_.LoadXml(objects, this, nullptr);
  LogDuplicateIds(XmlFileName(element));
  state_ = kActive;
  return true;
}

void TScene::LogDuplicateIds(const char* file) const {
  // Children of different parents may share an id (each slider its "knob"): they are told apart through their
  // parent. Siblings that share one never are.
  std::vector<const TSceneObjects*> lists{&roots_};
  while (!lists.empty()) {
    const TSceneObjects* list = lists.back();
    lists.pop_back();
    std::set<str> seen;
    std::set<str> logged;
    for (int i = 0; i < list->Count(); ++i) {
      const TSceneObject* object = list->At(i);
      lists.push_back(&object->Children());
      if (object->Id().IsEmpty() || seen.insert(object->Id()).second || !logged.insert(object->Id()).second) continue;
      const TSceneObject* parent = object->Parent();
      LogWrite(StrPrintf("ERROR: Scene file '%s': object id '%s' is used more than once under %s%s%s; only the "
                         "first is found by it", file, object->Id().CStr(), parent ? "'" : "the scene's root",
                         parent ? parent->Id().CStr() : "", parent ? "'" : ""));
    }
  }
}

void TScene::SaveXml(TiXmlElement* element) {
  element->SetAttribute("id", id_.CStr());
  if (roots_.Count()) {
    TiXmlElement objects("objects");
    roots_.SaveXml(&objects);
    element->InsertEndChild(objects);
  }
}

bool TScene::SaveState(TSaveBuffer& buffer) {
  WriteRecordName(buffer, id_, "scene id");
  buffer.WriteInt(int32_t(resources_.size()));
  for (const VexoImageResourceRef& resource : resources_)
    WriteRecordName(buffer, resource.Path(), "image-resource path");
  roots_.SaveState(buffer);
  return !buffer.Failed();
}

bool TScene::LoadState(TSaveBuffer& buffer) {
  const int start = buffer.Position();
  str id;
  std::vector<VexoImageResourceRef> resources;
  TSceneObjects roots;
  bool ok = buffer.ReadString(id, kMaxRecordName + 1) > 0;
  int32_t count = 0;
  // Each path takes at least its 4-byte count.
  ok = ok && buffer.ReadInt(count) && count >= 0 && count <= buffer.Remaining() / 4;
  for (int32_t i = 0; ok && i < count; ++i) {
    str path;
    ok = buffer.ReadString(path, kMaxRecordName + 1) > 0;
    if (ok) resources.push_back(VexoImageResourceRef::Acquire(path));
  }
  ok = ok && roots.LoadState(buffer, this, nullptr);
  if (!ok) {
    LogWrite(StrPrintf("ERROR: Saved state of scene '%s' is damaged; the scene keeps its state", id_.CStr()));
    buffer.Seek(start);
    return false;
  }
  Clear();
  id_ = id;
  resources_.swap(resources);
  roots_.Swap(roots);
  state_ = kActive;
  return true;
}

void TScene::RebuildDrawList() {
  drawList_.Clear();
  // Most frames change nothing the walk reads: the last order stands without visiting the objects.
  if (drawList_.Repeat()) return;
  drawList_.BeginRebuild();
  roots_.AddToDrawList();
  drawList_.EndRebuild();
}

void TScene::Draw() {
  if (state_ == kDeleted) return;
  RebuildDrawList();
  const int n = drawList_.Count();
  for (int i = 0; i < n; ++i) {
    // Depth order is not memory order: the object eight entries on is asked for while this one draws.
    if (i + 8 < n)
      if (const TSceneObject* ahead = drawList_.At(i + 8)) PrefetchObject(ahead);
    if (TSceneObject* object = drawList_.At(i)) object->Draw();
  }
}

TSceneObject* TScene::HitTest(const TPoint& point, int mode) {
  for (int i = drawList_.Count() - 1; i >= 0; --i) {
    TSceneObject* object = drawList_.At(i);
    if (!object) continue;
    if (TSceneObject* hit = object->HitTest(point, mode)) return hit;
  }
  return nullptr;
}

void TScene::HitTestAll(const TPoint& point, std::vector<TSceneObject*>& out) {
  for (int i = drawList_.Count() - 1; i >= 0; --i) {
    TSceneObject* object = drawList_.At(i);
    if (!object) continue;
    if (TSceneObject* hit = object->HitTest(point, kHitTestOwn)) out.push_back(hit);
  }
}

std::vector<TSceneObject*> TScene::CollectCircleHits(const TPoint& point, unsigned radius) {
  std::vector<TSceneObject*> out;
  for (int i = drawList_.Count() - 1; i >= 0; --i)
    if (TSceneObject* object = drawList_.At(i)) object->CollectCircleHits(point, radius, out);
  return out;
}

void TScene::Tick(int dtMs) {
  if (state_ == kInactive || state_ == kActive) tickList_.Tick(dtMs);
  while (!textRefresh_.empty()) {
    TSceneObject* object = *textRefresh_.begin();
    textRefresh_.erase(textRefresh_.begin());
    object->RebuildText();
  }
}

TSceneObject* TScene::MouseDown(const TPoint& point) {
  TSceneObject* hit = HitTest(point, kHitTestOwn);
  if (hit) hit->OnMouseDown(point);
  return hit;
}

TSceneObject* TScene::MouseUp(const TPoint& point) {
  TSceneObject* hit = HitTest(point, kHitTestOwn);
  if (hit) hit->OnMouseUp(point);
  return hit;
}

TSceneObject* TScene::MouseMove(const TPoint& point) {
  TSceneObject* hit = HitTest(point, kHitTestOwn);
  if (hit) hit->OnMouseMove(point);
  return hit;
}

namespace {
int gSceneCallDepth = 0;
std::vector<std::function<void()>>& PendingDeletions() {
  static std::vector<std::function<void()>> pending;
  return pending;
}
}  // namespace

TSceneCallGuard::TSceneCallGuard() { ++gSceneCallDepth; }

TSceneCallGuard::~TSceneCallGuard() {
  if (gSceneCallDepth > 1) {
    --gSceneCallDepth;
    return;
  }
  // Deletions may ask for further ones (a screen deletes its scenes): the guard is still counted while they
  // run, so those join the queue and go in this same loop.
  auto& pending = PendingDeletions();
  for (size_t i = 0; i < pending.size(); ++i) {
    std::function<void()> deletion = std::move(pending[i]);
    deletion();
  }
  pending.clear();
  gSceneCallDepth = 0;
}

bool TSceneCallGuard::Held() { return gSceneCallDepth > 0; }

void DeleteWhenIdle(std::function<void()> deletion) {
  if (!deletion) return;
  if (gSceneCallDepth > 0)
    PendingDeletions().push_back(std::move(deletion));
  else
    deletion();
}

void DeleteSceneWhenIdle(TScene* scene) {
  if (scene) DeleteWhenIdle([scene] { delete scene; });
}

}  // namespace QB50
