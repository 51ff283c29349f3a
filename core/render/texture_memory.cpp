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
  // The names are made once: each frame's read then shares their text instead of copying it.
  static const QB50::str kName("virtualvram"), kNone("");
  int b = QB50::GetSetting(kName, kNone).ToInt();
  if (b != budget_) {
    budget_ = b;
    Clear();
  }
  thrash_ = 0;
}

void TTextureTracker::Touch(const TTexturePtr& texture) {
  if (!texture) return;
  // A texture that resolves to nothing is tracked under the empty key with 0 bytes. A texture with storage of
  // its own (most of them) is its own key, looked up without a copy of its pointer.
  const bool own = texture->HasStorage();
  const TTexturePtr resolved = own ? TTexturePtr() : ResolveTrackedTexture(texture);
  const TTexturePtr& t = own ? texture : resolved;
  auto found = index_.find(t);
  if (found != index_.end()) {
    auto entry = found->second;
    if (std::next(entry) != entries_.end()) {
      uint32_t size = TrackedTextureBytes(t);
      // Keep the sum exact should the storage have changed size since it was counted.
      used_ = used_ - entry->bytes + size;
      entry->bytes = size;
      // The entry moves to the most recent end as it is: its iterator in the index stays valid.
      entries_.splice(entries_.end(), entries_, entry);
    }
    return;
  }
  uint32_t size = TrackedTextureBytes(t);
  // With no memory at all (the usual budget of 0) a texture with bytes pushes out everything, itself included:
  // the memory ends empty, which it is without making the entry first.
  if (budget_ <= 0 && size > 0) {
    thrash_ += size;
    if (!entries_.empty()) Clear();
    return;
  }
  Key key = t;
  entries_.push_back(Entry{key, size});
  index_[key] = std::prev(entries_.end());
  used_ += size;
  thrash_ += size;
  while (used_ > static_cast<uint32_t>(budget_ < 0 ? 0 : budget_) && !entries_.empty()) {
    Entry& first = entries_.front();
    index_.erase(first.texture);
    used_ -= first.bytes;
    entries_.pop_front();
  }
}

void TTextureTracker::Clear() {
  used_ = 0;
  index_.clear();
  entries_.clear();
}
