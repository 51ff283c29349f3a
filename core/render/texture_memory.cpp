// The simulated texture memory behind the thrash statistics.
#include "core/render/texture_memory.h"

#include "core/runtime/settings.h"

using QB50::TTexturePtr;

namespace {

// The texture whose device storage a draw really reads: atlas proxies count as their page, animated
// textures as their current frame's page; textures without storage of their own count as nothing.
TTexturePtr ResolveTrackedTexture(const TTexturePtr& texture) {
  if (texture->HasStorage()) return texture;
  TTexturePtr t = texture;
  if (t->IsAnimated()) t = t->GetCurrentFrame();
  if (!t) return TTexturePtr();
  return t->GetProxyBase();
}

uint32_t TrackedTextureBytes(const TTexturePtr& texture) {
  if (!texture || !texture->HasStorage()) return 0;
  uint32_t w = 0, h = 0;
  texture->GetStorageSize(&w, &h);
  return 4u * w * h;
}

}  // namespace

TTextureTracker& TTextureTracker::GetInstance() {
  static TTextureTracker tracker;
  return tracker;
}

void TTextureTracker::NewFrame() {
  // The budget is read again only after the settings changed.
  const uint64_t generation = QB50::SettingsGeneration();
  if (generation != settingsSeen_) {
    settingsSeen_ = generation;
    int b = QB50::GetSetting("virtualvram", "").ToInt();
    if (b != budget_) {
      budget_ = b;
      Clear();
    }
  }
  thrash_ = 0;
}

void TTextureTracker::Unlink(int slot) {
  Entry& e = entries_[size_t(slot)];
  (e.older >= 0 ? entries_[size_t(e.older)].newer : oldest_) = e.newer;
  (e.newer >= 0 ? entries_[size_t(e.newer)].older : newest_) = e.older;
  e.older = e.newer = -1;
}

void TTextureTracker::LinkNewest(int slot) {
  Entry& e = entries_[size_t(slot)];
  e.older = newest_;
  e.newer = -1;
  (newest_ >= 0 ? entries_[size_t(newest_)].newer : oldest_) = slot;
  newest_ = slot;
}

void TTextureTracker::DropOldest() {
  const int slot = oldest_;
  Unlink(slot);
  Entry& e = entries_[size_t(slot)];
  if (e.indexed) index_.erase(e.id);
  used_ -= e.bytes;
  e = Entry();
  freeSlots_.push_back(slot);
}

void TTextureTracker::Touch(const TTexturePtr& texture) {
  if (!texture) return;
  // A texture that resolves to nothing is tracked under the null address with 0 bytes. A texture with storage
  // of its own (most of them) is its own entry, looked up without a copy of its pointer.
  const bool own = texture->HasStorage();
  const TTexturePtr resolved = own ? TTexturePtr() : ResolveTrackedTexture(texture);
  const TTexturePtr& t = own ? texture : resolved;
  const void* id = t.get();
  auto found = index_.find(id);
  if (found != index_.end()) {
    const int slot = found->second;
    Entry& e = entries_[size_t(slot)];
    if (id && e.texture.expired()) {
      // The texture tracked at this address is gone and another lives there now: the old entry stays until it
      // is pushed out, but no longer answers for the address.
      e.indexed = false;
      index_.erase(found);
    } else {
      if (slot != newest_) {
        uint32_t size = TrackedTextureBytes(t);
        // Keep the sum exact should the storage have changed size since it was counted.
        used_ = used_ - e.bytes + size;
        e.bytes = size;
        Unlink(slot);
        LinkNewest(slot);
      }
      return;
    }
  }
  uint32_t size = TrackedTextureBytes(t);
  // With no memory at all (the usual budget of 0) a texture with bytes pushes out everything, itself included:
  // the memory ends empty, which it is without making the entry first.
  if (budget_ <= 0 && size > 0) {
    thrash_ += size;
    if (oldest_ >= 0) Clear();
    return;
  }
  int slot = 0;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slot = int(entries_.size());
    entries_.emplace_back();
  }
  Entry& e = entries_[size_t(slot)];
  e.texture = t;
  e.id = id;
  e.indexed = true;
  e.bytes = size;
  LinkNewest(slot);
  index_[id] = slot;
  used_ += size;
  thrash_ += size;
  while (used_ > static_cast<uint32_t>(budget_ < 0 ? 0 : budget_) && oldest_ >= 0) DropOldest();
}

void TTextureTracker::Clear() {
  used_ = 0;
  index_.clear();
  entries_.clear();
  freeSlots_.clear();
  oldest_ = newest_ = -1;
}
