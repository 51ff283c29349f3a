// Texture-cache entries and their alpha masks.
#include "game/scene/texture_cache.h"

#include <algorithm>
#include <cstring>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {
// Hands out counted entries for textures and answers pixel hit tests from a 1-bit mask built when
// an entry is constructed. The cache keeps plain pointers and owns none of the entries: the
// TTextureWrapperRef handles count them, and the last Release takes an entry out of the cache and
// deletes it. GetTexture needs Create to have run, while AddTexture also works without a cache.
TTextureCache* gCache = nullptr;
}  // namespace

// The mask is taken once, here, so pixels changed in the texture later do not alter what is hit.
TTextureWrapper::TTextureWrapper(int mode, TTexturePtr texture) : mode_(mode), texture_(std::move(texture)) {
  if (mode_ == kAlphaMask) BuildMask();
}

TTextureWrapper::~TTextureWrapper() { delete[] mask_; }

// A pixel counts as soon as its alpha is not zero, however faint it is.
void TTextureWrapper::BuildMask() {
  int pitch = 0;
  const uint32_t* pixels = texture_ ? texture_->Lock(false, &pitch) : nullptr;
  if (!pixels) return;  // no mask: HitTestPixel then misses
  width_ = texture_->GetWidth();
  height_ = texture_->GetHeight();
  if (width_ > 0 && height_ > 0) {
    // Rows are rounded up to whole bytes: a width of 10 gives (10 + 7) / 8 = 2 bytes.
    stride_ = (width_ + 7) / 8;
    // The trailing parentheses zero the mask; the loop below only sets bits.
    mask_ = new uint8_t[size_t(stride_) * size_t(height_)]();
    for (int y = 0; y < height_; ++y) {
      // The pitch counts pixels, not bytes, because it is added to a uint32_t pointer.
      const uint32_t* row = pixels + size_t(y) * size_t(pitch);
      uint8_t* out = mask_ + size_t(y) * size_t(stride_);
      for (int x = 0; x < width_; ++x)
        if (row[x] >> 24) out[x >> 3] |= uint8_t(1u << (x & 7));
    }
  }
  // Reached for an empty texture too, so that each successful Lock is paired with an Unlock.
  texture_->Unlock();
}

void TTextureWrapper::Release() {
  if (--refs_ > 0) return;
  // The entry must leave the list before it is deleted, or GetTexture would compare against a dead
  // pointer. After Destroy there is no list to leave.
  if (gCache) {
    auto& entries = gCache->entries_;
    entries.erase(std::remove(entries.begin(), entries.end(), this), entries.end());
  }
  delete this;
}

bool TTextureWrapper::HitTestPixel(unsigned x, unsigned y) const {
  if (mode_ == kNoMask) {
    const int w = texture_ ? texture_->GetWidth() : 0, h = texture_ ? texture_->GetHeight() : 0;
    return x < unsigned(std::max(w, 0)) && y < unsigned(std::max(h, 0));
  }
  // Entries of any other kind (a text object's own texture) are never hit pixel by pixel.
  if (mode_ != kAlphaMask || !mask_ || x >= unsigned(width_) || y >= unsigned(height_)) return false;
  // Pixel x = 10 is bit 2 of byte 1 in its row, the same order in which BuildMask packs.
  return (mask_[size_t(y) * size_t(stride_) + (x >> 3)] >> (x & 7)) & 1;
}

bool TTextureWrapper::HitTestCircle(int r, const TRect& rect, int cx, int cy) const {
  if (r <= 0) return false;
  // 64 bits keep the square from overflowing: a radius of 50000 already gives 2500000000.
  const int64_t r2 = int64_t(r) * r;
  // Only pixels of the texture can count, and only those within the circle's square: the walk stays small
  // whatever rectangle a resource file gives.
  const int w = mode_ == kAlphaMask ? width_ : texture_ ? texture_->GetWidth() : 0;
  const int h = mode_ == kAlphaMask ? height_ : texture_ ? texture_->GetHeight() : 0;
  const int64_t left = std::max<int64_t>({rect.left, 0, int64_t(cx) - r});
  // Right and bottom are exclusive. With cx = 10 and r = 3 the walk covers 7 to 13, and the strict
  // comparison then drops 7 and 13.
  const int64_t right = std::min<int64_t>({rect.right, w, int64_t(cx) + r + 1});
  const int64_t top = std::max<int64_t>({rect.top, 0, int64_t(cy) - r});
  const int64_t bottom = std::min<int64_t>({rect.bottom, h, int64_t(cy) + r + 1});
  for (int64_t y = top; y < bottom; ++y) {
    const int64_t dy = y - cy;
    for (int64_t x = left; x < right; ++x) {
      const int64_t dx = x - cx;
      if (dx * dx + dy * dy < r2 && HitTestPixel(unsigned(x), unsigned(y))) return true;
    }
  }
  return false;
}

void TTextureCache::Create() {
  if (!gCache) gCache = new TTextureCache;
}

void TTextureCache::Destroy() {
  // Entries still referenced outlive the cache; they delete themselves on their last release.
  delete gCache;
  // A null pointer tells later releases to skip the list and lets Create make a new cache.
  gCache = nullptr;
}

TTextureCache* TTextureCache::Instance() { return gCache; }

TTextureWrapperRef TTextureCache::GetTexture(const str& path) {
  if (!gCache || gCache->suspended_) return TTextureWrapperRef();
  int mode = TTextureWrapper::kAlphaMask;
  str name = path;
  const int cut = path.Find(str("?no_hittest"));
  if (cut >= 0) {
    name = path.Substr(0, cut);
    mode = TTextureWrapper::kNoMask;
  }
  TTexturePtr texture = TTexture::Get(name);
  if (!texture) {
    if (gCache->reportedMissing_.insert(std::string(name.CStr(), name.ByteLength())).second)
      LogWrite(StrPrintf("ERROR: Picture '%s' is not found; its objects are drawn without it", name.CStr()));
    return TTextureWrapperRef();
  }
  // Entries are matched by texture, not by path, so two names that yield the same texture share
  // one entry.
  for (TTextureWrapper* entry : gCache->entries_)
    if (entry->GetTexture() == texture) return TTextureWrapperRef(entry);
  // The count starts at zero; the returned reference makes it one.
  auto* entry = new TTextureWrapper(mode, std::move(texture));
  gCache->entries_.push_back(entry);
  return TTextureWrapperRef(entry);
}

TTextureWrapperRef TTextureCache::AddTexture(TTexturePtr texture, int mode) {
  if (!texture) return TTextureWrapperRef();
  auto* entry = new TTextureWrapper(mode, std::move(texture));
  if (gCache) gCache->entries_.push_back(entry);
  return TTextureWrapperRef(entry);
}

}  // namespace QB50
