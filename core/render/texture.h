// Texture assets: the TTexture interface every drawing part relies on (drawing a quad, its geometry, pixel
// access, saving), the lookups by name, the null texture that draws nothing and the proxy texture that shows
// a rectangle of another texture (an atlas region, possibly stored rotated).
#pragma once

#include <cstdint>
#include <memory>

#include "core/resources/asset.h"
#include "core/runtime/maths.h"
#include "core/runtime/str.h"

namespace Gfx {
class Texture;
}

namespace QB50 {

class TTexture;
class TSurfaceTexture;
using TTexturePtr = std::shared_ptr<TTexture>;

class TTexture : public TAsset {
 public:
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  void ReleaseResources() override {}
  void RestoreResources() override {}
  bool Load() override { return false; }

  virtual void Draw(const TDrawSpec& spec) { (void)spec; }
  virtual void DrawAt(float x, float y, float alpha, float scale, float angle, int flags);
  virtual void CopyToTexture(int x, int y, const TRect* rect, TTexturePtr target) {
    (void)x, (void)y, (void)rect, (void)target;
  }
  // mode 0 read and write, 1 read only, 2 write only; the pitch counts 4-byte pixels.
  virtual bool Lock(void** pixels, int* pitch, int mode) {
    (void)pixels, (void)pitch, (void)mode;
    return false;
  }
  virtual void Unlock() {}
  virtual bool IsLocked() const { return false; }
  virtual int GetWidth() const { return 0; }
  virtual int GetHeight() const { return 0; }
  virtual str GetFileName() const { return str(); }
  // Kept in system memory only: a pixel source, never bound for drawing.
  virtual bool IsSlow() const { return false; }
  virtual bool IsRenderTarget() const { return false; }
  virtual bool HasAlpha() const { return false; }
  virtual void Clear() {}
  virtual bool Save(str fileName, float quality) {
    (void)fileName, (void)quality;
    return false;
  }
  // The quad's corners (top-left, top-right, bottom-right, bottom-left before flips) and, when uv is given,
  // its texture coordinates uv[0] (top-left) and uv[1] (bottom-right).
  virtual void GetQuadCorners(const TDrawSpec& spec, TVec2 corners[4], TVec2* uv) const;
  virtual bool IsRotated() const { return false; }
  virtual bool IsNoRotate() const { return false; }
  // u offset, v offset, u scale, v scale mapping 0..1 into the pixel storage, and whether it is stored
  // rotated; false when no mapping is needed.
  virtual bool GetUVTransform(float out[4], bool* rotated) const {
    (void)out, (void)rotated;
    return false;
  }
  // Size of the device storage in pixels (0 x 0 without storage).
  virtual void GetStorageSize(uint32_t* width, uint32_t* height) const {
    *width = 0;
    *height = 0;
  }
  virtual void OnLoaded() {}

  // ---- What the renderer asks to bind and track a texture.
  // An atlas proxy answers the page texture that holds its pixels; other textures answer empty.
  virtual TTexturePtr GetProxyBase() const { return TTexturePtr(); }
  // An animated texture answers true, and its current frame (empty when it has none).
  virtual bool IsAnimated() const { return false; }
  virtual TTexturePtr GetCurrentFrame() const { return TTexturePtr(); }
  // A texture with device storage of its own (a surface texture) answers true.
  virtual bool HasStorage() const { return false; }
  // The device texture of the storage; null without storage or while the device is away.
  virtual Gfx::Texture* GetDeviceTexture() const { return nullptr; }
  virtual bool HasRenderTargetStorage() const { return false; }

  // Shorthands: the UV transform as four values (the rotation not wanted), and a lock that returns the
  // pixels (null on failure; forWriting false locks read-only).
  bool GetUVTransform(float* uOffset, float* vOffset, float* uScale, float* vScale) const;
  uint32_t* Lock(bool forWriting, int* pitchPixels);

  // ---- Lookups
  // The cached texture of that name, or a new file texture queued for loading; empty without an image file.
  static TTexturePtr Get(const str& name);
  static TTexturePtr GetWithMask(const str& image, const str& mask);
  static TTexturePtr FindCached(const str& name);
  // Largest side a file texture may have without "autoslow", and the atlas page limit.
  static int GetMaxSize();
  // Makes every draw flip in place (the "noflipcenter" setting).
  static void EnableFlipFlags();
  static bool AreFlipFlagsEnabled();
};

// Kinds of CreateSurfaceTexture: 1 render target, 2 dynamic, 3 slow, 4 kept in memory, 5 kept in memory
// and dynamic; registered in the asset cache and cleared.
TTexturePtr CreateSurfaceTexture(int width, int height, bool alpha, int kind);

// The surface texture that holds a texture's pixels: itself, or a proxy's base (recursively); else empty.
std::shared_ptr<TSurfaceTexture> GetSurfaceTexture(const TTexturePtr& texture);

// Draws nothing and answers every query neutrally; the renderer's state caches use it as "unknown".
class TNullTexture : public TTexture {
 public:
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  void DrawAt(float, float, float, float, float, int) override {}
  bool IsNoRotate() const override { return true; }
  static const TTexturePtr& GetInstance();
};

// A rectangle of another texture, normally an atlas page; loaded from birth, its pixels are the base's.
class TProxyTexture : public TTexture {
 public:
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  ~TProxyTexture() override;

  static std::shared_ptr<TProxyTexture> Create(const str& name, const TRect& rect, const TTexturePtr& base,
                                               bool rotated);
  static std::shared_ptr<TProxyTexture> FindCached(const str& name);
  TTexturePtr GetBase() const { return base_; }

  void Draw(const TDrawSpec& spec) override;
  int GetWidth() const override;
  int GetHeight() const override;
  str GetFileName() const override { return name_; }
  bool IsSlow() const override { return base_ && base_->IsSlow(); }
  bool IsRenderTarget() const override { return base_ && base_->IsRenderTarget(); }
  bool HasAlpha() const override { return base_ && base_->HasAlpha(); }
  void GetQuadCorners(const TDrawSpec& spec, TVec2 corners[4], TVec2* uv) const override;
  bool IsRotated() const override { return rotated_; }
  bool IsNoRotate() const override { return noRotate_; }
  bool GetUVTransform(float out[4], bool* rotated) const override;
  using TTexture::GetUVTransform;
  TTexturePtr GetProxyBase() const override { return base_; }
  const TRect& GetRect() const { return rect_; }

 private:
  TTexturePtr base_;
  float uv_[4] = {0, 0, 0, 0};
  TRect rect_;
  bool rotated_ = false;
  bool noRotate_ = false;
  str name_;
};

}  // namespace QB50
