// The texture cache of scene frames: one counted entry per distinct texture, holding the texture and, built
// once, a 1-bit alpha mask against which objects are hit-tested pixel-exactly.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/render/texture.h"
#include "core/runtime/maths.h"
#include "core/runtime/str.h"

namespace QB50 {

class TTextureWrapper {
 public:
  static constexpr int kNoMask = 1;
  static constexpr int kAlphaMask = 2;

  TTextureWrapper(int mode, TTexturePtr texture);
  virtual ~TTextureWrapper();
  TTextureWrapper(const TTextureWrapper&) = delete;
  TTextureWrapper& operator=(const TTextureWrapper&) = delete;

  void AddRef() { ++refs_; }
  // The last release takes the entry out of the cache and deletes it.
  void Release();

  const TTexturePtr& GetTexture() const { return texture_; }
  int MaskMode() const { return mode_; }
  int Stride() const { return stride_; }
  const uint8_t* Mask() const { return mask_; }
  int RefCount() const { return refs_; }

  // Outside the texture: false. Without a mask (mode 1) every pixel counts; with one (mode 2) the pixels of
  // its set bits; a mask that could not be built (the texture did not lock) and any other mode hit nothing.
  bool HitTestPixel(unsigned x, unsigned y) const;
  // Whether a counted pixel of rect lies strictly within radius r of (cx, cy).
  bool HitTestCircle(int r, const TRect& rect, int cx, int cy) const;

 private:
  void BuildMask();

  int mode_;
  TTexturePtr texture_;
  uint8_t* mask_ = nullptr;
  int stride_ = 0;
  int width_ = 0, height_ = 0;
  int refs_ = 0;
};

// A counted reference to a cache entry.
class TTextureWrapperRef {
 public:
  TTextureWrapperRef() = default;
  explicit TTextureWrapperRef(TTextureWrapper* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  TTextureWrapperRef(const TTextureWrapperRef& o) : TTextureWrapperRef(o.p_) {}
  TTextureWrapperRef(TTextureWrapperRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  TTextureWrapperRef& operator=(TTextureWrapperRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~TTextureWrapperRef() { Reset(); }
  void Reset() {
    if (TTextureWrapper* p = p_) {
      p_ = nullptr;
      p->Release();
    }
  }
  TTextureWrapper* Get() const { return p_; }
  TTextureWrapper* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  TTextureWrapper* p_ = nullptr;
};

class TTextureCache {
 public:
  // Makes the process-wide cache once; the game's start-up calls it, its shutdown calls Destroy.
  static void Create();
  static void Destroy();
  static TTextureCache* Instance();

  // The entry of the texture named by path; a path containing "?no_hittest" is cut there and asks for an
  // entry without mask. The first request of a texture decides whether its entry has a mask. Empty while
  // suspended, without a cache or without a texture; a texture whose picture is not found is logged, once per
  // name (frame animations ask again at every frame).
  static TTextureWrapperRef GetTexture(const str& path);
  // A new entry for a texture made at run time (a letter, a rendered label), entered in the cache and counted
  // like the others; without a cache the entry stands alone. Empty without a texture.
  static TTextureWrapperRef AddTexture(TTexturePtr texture, int mode);

  void SetSuspended(bool suspended) { suspended_ = suspended; }
  bool IsSuspended() const { return suspended_; }
  int EntryCount() const { return int(entries_.size()); }

 private:
  friend class TTextureWrapper;
  std::vector<TTextureWrapper*> entries_;
  std::set<std::string> reportedMissing_;
  bool suspended_ = false;
};

}  // namespace QB50
