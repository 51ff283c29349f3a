// Texture storage on the graphics device: one device texture per surface texture, sized for the device's
// restrictions, in one of three formats chosen per device, with pixel access by locking (converting between
// the device format and engine pixels), upload, clearing, copying and restoration after a device reset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/runtime/maths.h"
#include "core/runtime/str.h"
#include "platform/gfx_device.h"

namespace QB50 {

class TTexture;
class TMutex;

// The platform-independent face of texture storage.
class TTextureData {
 public:
  TTextureData() = default;
  TTextureData(const TTextureData&) = delete;
  TTextureData& operator=(const TTextureData&) = delete;
  virtual ~TTextureData();
  virtual void ReleaseDevice() = 0;
  virtual void Restore() = 0;
  virtual bool SetPixels(unsigned width, unsigned height, const uint32_t* pixels) = 0;
  virtual bool Create(unsigned width, unsigned height, bool clear) = 0;
  virtual void CopyToTexture(int x, int y, const TRect* rect, const std::shared_ptr<TTexture>& target) = 0;
  virtual void Clear() = 0;
  // mode 0 read and write, 1 read only, 2 write only; the pitch counts pixels.
  virtual bool Lock(uint32_t** pixels, int* pitch, int mode) = 0;
  virtual void Unlock() = 0;
  virtual void PreLoad() {}
  // This storage cannot hold PVR-compressed images: logs and answers false.
  virtual bool RefusePvr(const str& imageFile, const str& maskFile);

  str name;      // the asset name the texture was made with, options included; empty when made at a size
  str maskName;  // the file merged into the alpha channel, or empty
};

class TDxTextureData : public TTextureData {
 public:
  enum Flags : uint8_t {
    HasUVTransform = 0x01,
    RenderTarget = 0x02,
    Alpha = 0x04,
    AlphaFromImage = 0x08,
    Mipmaps = 0x10,
    Slow = 0x20,  // scratch storage in system memory at the exact size; never drawn
    Dynamic = 0x40,
    InMemory = 0x80,  // the image's pixels stay in system memory for Restore
  };
  enum StateFlags : uint8_t { Locked = 0x02, NoRotate = 0x04 };

  TDxTextureData() = default;
  ~TDxTextureData() override;

  // Picks the alpha, render-target and opaque formats the device offers. Called when a device is
  // considered, created and reset; false when one of the three is missing (that format stays 0).
  static bool SelectTextureFormats(Gfx::Direct3D* d3d, uint32_t adapter, Gfx::DevType type,
                                   Gfx::Format adapterFormat);
  static Gfx::Format GetAlphaFormat();
  static Gfx::Format GetRenderTargetFormat();
  static Gfx::Format GetOpaqueFormat();

  void ReleaseDevice() override;
  void Restore() override;
  bool SetPixels(unsigned width, unsigned height, const uint32_t* pixels) override;
  bool Create(unsigned width, unsigned height, bool clear) override;
  void CopyToTexture(int x, int y, const TRect* rect, const std::shared_ptr<TTexture>& target) override;
  void Clear() override;
  bool Lock(uint32_t** pixels, int* pitch, int mode) override;
  void Unlock() override;
  void PreLoad() override;

  // Decodes an image file (with its option words and an optional mask) and uploads it.
  bool LoadFromFile(const str& name, const str& maskName);

  // Level 0 of the device texture (the caller releases it); null without one.
  Gfx::Surface* GetSurface();
  Gfx::Texture* GetDeviceTexture() const { return texture_.Get(); }
  bool HasFlag(uint8_t f) const { return (flags & f) != 0; }
  void SetFlag(uint8_t f, bool on) { flags = on ? uint8_t(flags | f) : uint8_t(flags & ~f); }

  unsigned width = 0, height = 0;                // the image
  unsigned storageWidth = 0, storageHeight = 0;  // the device texture
  uint8_t* keptPixels = nullptr;                 // engine pixels kept for Restore (in-memory flag)
  float uOffset = 0, vOffset = 0, uScale = 1, vScale = 1;
  uint8_t flags = 0;
  uint8_t stateFlags = 0;
  unsigned levelCount = 0;

 private:
  bool MakeLockCopy(uint32_t** pixels, int* pitch);
  void DropLockCopy();

  Gfx::Ref<Gfx::Texture> texture_;
  uint32_t* lockCopy_ = nullptr;
  bool readOnlyLock_ = false;
  Gfx::Ref<Gfx::Surface> systemSurface_;
};

// Converters between a locked device surface and engine pixels (bytes blue, green, red, alpha).
bool ExtractSurface(const Gfx::SurfaceDesc& desc, unsigned width, unsigned height, bool useAlpha, uint32_t* pixels,
                    const Gfx::LockedRect& locked);
bool InsertSurface(const Gfx::LockedRect& locked, const Gfx::SurfaceDesc& desc, unsigned width, unsigned height,
                   bool useAlpha, const uint32_t* pixels);
bool UploadPixels(Gfx::Texture* texture, unsigned width, unsigned height, bool useAlpha, bool dynamic,
                  const uint32_t* pixels);

// Where texture storage finds the graphics device: the renderer back end unless replaced (tests install a
// recording device). ready answers false while the device is lost.
struct TTextureDeviceAccess {
  std::function<Gfx::Device*()> device;
  std::function<bool()> ready;
  std::function<void(const str& key, const str& value)> setOption;
};
void SetTextureDeviceAccess(const TTextureDeviceAccess& access);  // empty members restore the defaults
// The renderer lock, or a lock of texture storage's own while no renderer exists.
TMutex& TextureRendererMutex();

// The image file for a texture name (".pvr", ".jpg", ".png", ".jp2" tried in order), options kept; empty
// when none exists or when the name leaves the asset tree and the data folders.
str ResolveImageFile(const str& name);
// Releases decoded pixels with the loader that made them, chosen by the file name.
void FreeDecodedImage(uint8_t* pixels, const str& fileName);

}  // namespace QB50
