// Texture storage on the graphics device, its pixel converters and the decoding of image files into it.
#include "core/render/dx_texture_data.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/render/d3d_renderer_impl.h"
#include "core/render/image_codec.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/resources/file.h"
#include "core/resources/loader.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/runtime/thread.h"

namespace QB50 {

namespace {

// Filled by SelectTextureFormats and shared by all textures; Create picks one of the three by the
// texture's flags.
Gfx::Format gAlphaFormat = Gfx::FMT_UNKNOWN;
Gfx::Format gRenderTargetFormat = Gfx::FMT_UNKNOWN;
Gfx::Format gOpaqueFormat = Gfx::FMT_UNKNOWN;

// Entries left empty fall back to the renderer instance in the helpers below. The object is made
// on first use, so it does not depend on the order in which statics are initialised.
TTextureDeviceAccess& Access() {
  static TTextureDeviceAccess access;
  return access;
}

Gfx::Device* CurrentDevice() {
  if (Access().device) return Access().device();
  TRendererImpl* impl = TRendererImpl::GetInstance();
  return impl ? impl->GetDevice() : nullptr;
}

// Without a renderer the answer is yes, so that a device supplied through Access() alone can be
// used.
bool DeviceReady() {
  if (Access().ready) return Access().ready();
  TRendererImpl* impl = TRendererImpl::GetInstance();
  return impl ? impl->IsDeviceReady() : true;
}

void SetRendererOption(const str& key, const str& value) {
  if (Access().setOption) return Access().setOption(key, value);
  if (TRendererImpl* impl = TRendererImpl::GetInstance()) impl->SetOption(key, value);
}

// Failed device calls name this source, as the renderer's own lines name theirs.
bool CheckDx(Gfx::Result hr, int line) {
  if (Gfx::Succeeded(hr)) return true;
  LogWrite(StrFormat("DX Error: %s (0x%x), File %s, Line %d", DxErrorText(hr), static_cast<unsigned>(hr),
                     ".\\dxtexturedata", line));
  return false;
}
// A macro, so that __LINE__ is the line of the device call and the log tells which one failed.
#define DX_OK(call) CheckDx((call), __LINE__)

// Asked after the renderer mutex has been taken; the functions here give up their work when it
// answers true.
bool InReset() { return TLoader::IsLoaderThreadInReset(); }

// Bits per pixel and the red, green, blue, alpha masks of the formats the converters understand.
struct FormatMasks {
  unsigned bits;
  uint32_t mask[4];  // red, green, blue, alpha (0: none)
};

// The masks apply to the pixel read as a little-endian number and are listed red, green, blue,
// alpha wherever the bits lie. False means the converters cannot handle the format.
bool GetFormatMasks(Gfx::Format format, FormatMasks* out) {
  switch (format) {
    case Gfx::FMT_R8G8B8: *out = {24, {0xFF0000, 0xFF00, 0xFF, 0}}; return true;
    case Gfx::FMT_A8R8G8B8: *out = {32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}}; return true;
    case Gfx::FMT_X8R8G8B8: *out = {32, {0xFF0000, 0xFF00, 0xFF, 0}}; return true;
    case Gfx::FMT_R5G6B5: *out = {16, {0xF800, 0x7E0, 0x1F, 0}}; return true;
    case Gfx::FMT_X1R5G5B5: *out = {16, {0x7C00, 0x3E0, 0x1F, 0}}; return true;
    case Gfx::FMT_A1R5G5B5: *out = {16, {0x7C00, 0x3E0, 0x1F, 0x8000}}; return true;
    case Gfx::FMT_A4R4G4B4: *out = {16, {0xF00, 0xF0, 0xF, 0xF000}}; return true;
    case Gfx::FMT_X4R4G4B4: *out = {16, {0xF00, 0xF0, 0xF, 0}}; return true;
    case Gfx::FMT_A2B10G10R10: *out = {32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u}}; return true;
    case Gfx::FMT_A8B8G8R8: *out = {32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000u}}; return true;
    case Gfx::FMT_X8B8G8R8: *out = {32, {0xFF, 0xFF00, 0xFF0000, 0}}; return true;
    case Gfx::FMT_A2R10G10B10: *out = {32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u}}; return true;
    default: return false;
  }
}

// __builtin_ctz has no defined result for 0, hence the test.
int LowestBit(uint32_t mask) { return mask ? __builtin_ctz(mask) : 0; }
int BitCount(uint32_t mask) { return __builtin_popcount(mask); }

// A channel byte scaled to the field's width and put in place. Narrow fields keep the byte's top bits;
// wide (10-bit) fields get the byte in their top bits, so that a written pixel reads back unchanged.
uint32_t PlaceChannel(uint8_t byte, uint32_t mask) {
  // For the green of R5G6B5 (mask 0x7E0, 6 bits) the byte 0xB5 becomes 0xB5 >> 2 = 0x2D, and moved
  // up by 5 bits 0x5A0. A 10-bit field takes 0xB5 << 2 = 0x2D4 before it is moved.
  int bits = BitCount(mask);
  uint32_t v = bits <= 8 ? uint32_t(byte) >> (8 - bits) : uint32_t(byte) << (bits - 8);
  return (v << LowestBit(mask)) & mask;
}

uint8_t TakeChannel(uint32_t pixel, uint32_t mask) {
  // The shift brings the field's top bit to bit 7. It is negative for a narrow field at the
  // bottom: 5-bit blue gives 0 + 5 - 8 = -3, so 0x1F becomes 0xF8. Missing low bits stay 0 and are
  // not filled up, so a set one-bit alpha reads as 0x80.
  int shift = LowestBit(mask) + BitCount(mask) - 8;
  uint32_t v = pixel & mask;
  return static_cast<uint8_t>(shift >= 0 ? v >> shift : v << -shift);
}

// Engine pixels are 0xAARRGGBB words. When alpha is not used but the format has the field, all its
// bits are set, which makes the pixel opaque.
uint32_t EncodePixel(uint32_t engine, const FormatMasks& m, bool useAlpha) {
  uint8_t b = uint8_t(engine), g = uint8_t(engine >> 8), r = uint8_t(engine >> 16), a = uint8_t(engine >> 24);
  uint32_t v = PlaceChannel(r, m.mask[0]) | PlaceChannel(g, m.mask[1]) | PlaceChannel(b, m.mask[2]);
  if (m.mask[3]) v |= useAlpha ? PlaceChannel(a, m.mask[3]) : m.mask[3];
  return v;
}

// Writes byte by byte, lowest first, so that 3-byte pixels and unaligned addresses work as well.
void StorePixel(uint8_t* at, uint32_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) at[i] = uint8_t(v >> (8 * i));
}

uint32_t LoadPixel(const uint8_t* at, unsigned bytes) {
  uint32_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= uint32_t(at[i]) << (8 * i);
  return v;
}

}  // namespace

void SetTextureDeviceAccess(const TTextureDeviceAccess& access) { Access() = access; }

// UploadPixels and Clear hold this mutex while they call functions that take it again, so it has
// to allow repeated locking by the same thread. The local mutex serves as long as there is no
// renderer mutex.
TMutex& TextureRendererMutex() {
  if (TMutex* m = TRenderer::GetRendererMutex()) return *m;
  static TMutex own;
  return own;
}

// ---------------------------------------------------------------------------------------------------------
// Converters

bool InsertSurface(const Gfx::LockedRect& locked, const Gfx::SurfaceDesc& desc, unsigned width, unsigned height,
                   bool useAlpha, const uint32_t* pixels) {
  TMutexLock lock(TextureRendererMutex());
  if (InReset()) return false;
  FormatMasks m;
  if (!GetFormatMasks(desc.Format, &m)) return true;  // nothing this storage can write
  // The padding below reads the last column and the last row, which an empty image does not have.
  if (width == 0 || height == 0) return true;
  unsigned bytes = m.bits / 8;
  auto* bits = static_cast<uint8_t*>(locked.pBits);
  // Bilinear sampling at the image's right and bottom edges reads one texel beyond it: padded storage
  // repeats the last column and row there instead of showing whatever the padding held.
  bool padColumn = desc.Width > width;
  bool padRow = desc.Height > height;
  // The 8-bit-per-channel ARGB layouts take the engine's words as they are, with only the alpha byte set or
  // cleared: the same pixels as the general conversion, without working each one out.
  const bool argb = bytes == 4 && m.mask[0] == 0xFF0000 && m.mask[1] == 0xFF00 && m.mask[2] == 0xFF;
  // Together keep and set cover three cases. For 0x80112233 a format without alpha stores
  // 0x00112233, an alpha format with alpha unused stores 0xFF112233, and one with alpha in use
  // stores the word unchanged, which allows a plain memcpy per row.
  const uint32_t keep = m.mask[3] == 0 ? 0x00FFFFFFu : 0xFFFFFFFFu;
  const uint32_t set = m.mask[3] != 0 && !useAlpha ? 0xFF000000u : 0u;
  // Source rows lie exactly width words apart, device rows locked.Pitch bytes apart. The padding
  // texel is written past the image, so it depends on the level being wider than width.
  auto writeRow = [&](unsigned j, const uint32_t* src) {
    uint8_t* dst = bits + ptrdiff_t(j) * locked.Pitch;
    if (argb) {
      if (keep == 0xFFFFFFFFu && set == 0) {
        std::memcpy(dst, src, size_t(width) * 4);
      } else {
        for (unsigned i = 0; i < width; ++i) {
          const uint32_t v = (src[i] & keep) | set;
          std::memcpy(dst + size_t(i) * 4, &v, 4);
        }
      }
      if (padColumn) {
        const uint32_t v = (src[width - 1] & keep) | set;
        std::memcpy(dst + size_t(width) * 4, &v, 4);
      }
      return;
    }
    for (unsigned i = 0; i < width; ++i) StorePixel(dst + i * bytes, EncodePixel(src[i], m, useAlpha), bytes);
    if (padColumn) StorePixel(dst + width * bytes, EncodePixel(src[width - 1], m, useAlpha), bytes);
  };
  for (unsigned j = 0; j < height; ++j) writeRow(j, pixels + size_t(j) * width);
  // The last image row is written once more, one row further down. writeRow pads the column there
  // too, so the corner texel is also covered.
  if (padRow) writeRow(height, pixels + size_t(height - 1) * width);
  return true;
}

// The reverse of InsertSurface, for the image only, without padding. It takes no mutex and does no
// locking: the caller holds the surface locked, and pixels must have room for width * height
// words.
bool ExtractSurface(const Gfx::SurfaceDesc& desc, unsigned width, unsigned height, bool useAlpha, uint32_t* pixels,
                    const Gfx::LockedRect& locked) {
  FormatMasks m;
  if (!GetFormatMasks(desc.Format, &m)) {
    LogWrite(StrFormat("ExtractSurface Encountered unknown format: %d", static_cast<int>(desc.Format)));
    return false;
  }
  unsigned bytes = m.bits / 8;
  const auto* bits = static_cast<const uint8_t*>(locked.pBits);
  for (unsigned j = 0; j < height; ++j) {
    const uint8_t* src = bits + ptrdiff_t(j) * locked.Pitch;
    uint32_t* dst = pixels + size_t(j) * width;
    for (unsigned i = 0; i < width; ++i) {
      uint32_t v = LoadPixel(src + i * bytes, bytes);
      // Alpha reads as opaque when the format has none or the texture does not use it.
      uint32_t a = useAlpha && m.mask[3] ? TakeChannel(v, m.mask[3]) : 255;
      dst[i] = a << 24 | uint32_t(TakeChannel(v, m.mask[0])) << 16 | uint32_t(TakeChannel(v, m.mask[1])) << 8 |
               TakeChannel(v, m.mask[2]);
    }
  }
  return true;
}

// Copies an image into level 0. The caller's rows are width words apart, and whatever sticks out
// over the right or bottom edge of the level is cut off.
bool UploadPixels(Gfx::Texture* texture, unsigned width, unsigned height, bool useAlpha, bool dynamic,
                  const uint32_t* pixels) {
  TMutexLock lock(TextureRendererMutex());
  if (InReset() || !texture) return false;
  Gfx::LockedRect locked;
  // Discarding the old contents is allowed for dynamic textures only, so others are locked without
  // flags.
  if (!DX_OK(texture->LockRect(0, &locked, nullptr, dynamic ? uint32_t(Gfx::LOCK_DISCARD) : 0u))) return false;
  Gfx::SurfaceDesc desc;
  DX_OK(texture->GetLevelDesc(0, &desc));
  // Never write beyond the level, whatever size the caller claims.
  unsigned w = width < desc.Width ? width : desc.Width, h = height < desc.Height ? height : desc.Height;
  bool ok;
  if (w == width) {
    ok = InsertSurface(locked, desc, w, h, useAlpha, pixels);
  } else {
    // InsertSurface expects rows packed at the width it is given, so a narrower image is repacked
    // first. Cutting rows off the bottom needs no copy, since they are simply not read.
    std::vector<uint32_t> cut(size_t(w) * h);
    for (unsigned j = 0; j < h; ++j) memcpy(&cut[size_t(j) * w], pixels + size_t(j) * width, size_t(w) * 4);
    ok = InsertSurface(locked, desc, w, h, useAlpha, cut.data());
  }
  // The level is unlocked even if the conversion failed, so the texture does not stay locked.
  if (!DX_OK(texture->UnlockRect(0))) return false;
  return ok;
}

// ---------------------------------------------------------------------------------------------------------
// Storage

TTextureData::~TTextureData() = default;

// The result is false in every case, so LoadFromFile can hand it on as its own.
bool TTextureData::RefusePvr(const str& imageFile, const str& maskFile) {
  LogWrite(StrFormat("PVR textures can not be loaded on devices other than iPhone. Color = %s\tAlpha = %s", imageFile,
                     maskFile));
  return false;
}

TDxTextureData::~TDxTextureData() {
  free(lockCopy_);
  lockCopy_ = nullptr;
  ReleaseDevice();
}

// Finds the first format of each list that the adapter supports; it has to run before Create,
// which uses the results. The lists start with 8 bits per channel, and with A8R8G8B8 Lock can hand
// out device memory without converting. True means that all three were found.
bool TDxTextureData::SelectTextureFormats(Gfx::Direct3D* d3d, uint32_t adapter, Gfx::DevType type,
                                          Gfx::Format adapterFormat) {
  static const Gfx::Format kAlpha[] = {Gfx::FMT_A8R8G8B8,    Gfx::FMT_A8B8G8R8, Gfx::FMT_A1R5G5B5,
                                       Gfx::FMT_A4R4G4B4,    Gfx::FMT_A8R3G3B2, Gfx::FMT_A2B10G10R10,
                                       Gfx::FMT_A2R10G10B10};
  static const Gfx::Format kOpaque[] = {Gfx::FMT_X8R8G8B8, Gfx::FMT_X8B8G8R8, Gfx::FMT_R8G8B8,
                                        Gfx::FMT_R5G6B5,   Gfx::FMT_X1R5G5B5, Gfx::FMT_X4R4G4B4};
  // Cleared first, so that a failed choice does not leave the formats of an earlier device behind.
  gAlphaFormat = gRenderTargetFormat = gOpaqueFormat = Gfx::FMT_UNKNOWN;
  if (!d3d) return false;
  auto first = [&](const Gfx::Format* list, size_t n, uint32_t usage) {
    for (size_t i = 0; i < n; ++i)
      if (Gfx::Succeeded(d3d->CheckDeviceFormat(adapter, type, adapterFormat, usage, Gfx::RTYPE_TEXTURE, list[i])))
        return list[i];
    return Gfx::FMT_UNKNOWN;
  };
  gAlphaFormat = first(kAlpha, std::size(kAlpha), 0);
  // The same list is tried again, because a format that can be sampled need not be one that can be
  // drawn to.
  gRenderTargetFormat = first(kAlpha, std::size(kAlpha), Gfx::USAGE_RENDERTARGET);
  gOpaqueFormat = first(kOpaque, std::size(kOpaque), 0);
  return gAlphaFormat != Gfx::FMT_UNKNOWN && gRenderTargetFormat != Gfx::FMT_UNKNOWN &&
         gOpaqueFormat != Gfx::FMT_UNKNOWN;
}

Gfx::Format TDxTextureData::GetAlphaFormat() { return gAlphaFormat; }
Gfx::Format TDxTextureData::GetRenderTargetFormat() { return gRenderTargetFormat; }
Gfx::Format TDxTextureData::GetOpaqueFormat() { return gOpaqueFormat; }

// width and height keep the picture's size, while storageWidth and storageHeight are what the
// device gets. True does not mean that a texture exists: without a ready device only the sizes are
// recorded.
bool TDxTextureData::Create(unsigned w, unsigned h, bool clear) {
  // The main thread may ask a texture for its size while the loader thread is making it (see
  // TSurfaceTexture::GetWidth): the size is written and read as one atomic word each.
  std::atomic_ref<unsigned>(width).store(w);
  std::atomic_ref<unsigned>(height).store(h);
  Gfx::Device* device = CurrentDevice();
  storageWidth = w;
  storageHeight = h;
  // Slow textures skip this, since the device's size rules do not bind the scratch pool. For a
  // device that wants powers of two, 300x200 is stored as 512x256, and as 512x512 if it wants
  // squares as well.
  if (!HasFlag(Slow) && device) {
    Gfx::Caps caps;
    if (Gfx::Succeeded(device->GetDeviceCaps(&caps))) {
      if (caps.TextureCaps & Gfx::CapsBits::PTEXTURECAPS_POW2) {
        auto pow2 = [](unsigned v) {
          // Starts at 2, so a side of 1 is stored as 2. The loop stops at the top bit, where
          // another shift would give 0 and never end.
          unsigned p = 2;
          while (p < v && p < 0x80000000u) p <<= 1;
          return p;
        };
        storageWidth = pow2(w);
        storageHeight = pow2(h);
      }
      if ((caps.TextureCaps & Gfx::CapsBits::PTEXTURECAPS_SQUAREONLY) && storageWidth != storageHeight)
        storageWidth = storageHeight = storageWidth > storageHeight ? storageWidth : storageHeight;
    }
  }
  // A lost device gets its texture from Restore after the reset.
  if (!device || !DeviceReady()) return true;

  // Being a render target comes before alpha: such a texture gets the render-target format
  // whatever its alpha flag says.
  Gfx::Format format = HasFlag(RenderTarget) ? gRenderTargetFormat : HasFlag(Alpha) ? gAlphaFormat : gOpaqueFormat;
  {
    TMutexLock lock(TextureRendererMutex());
    uint32_t usage = HasFlag(Mipmaps) ? uint32_t(Gfx::USAGE_AUTOGENMIPMAP) : 0u;
    if (HasFlag(RenderTarget))
      usage |= Gfx::USAGE_RENDERTARGET;
    else if (HasFlag(Dynamic))
      usage |= Gfx::USAGE_DYNAMIC;
    // Direct3D takes render targets and dynamic textures in the default pool, whose contents are
    // lost with a device reset. The managed pool keeps a copy of its own and survives one.
    Gfx::Pool pool = HasFlag(Slow)                                   ? Gfx::POOL_SCRATCH
                     : HasFlag(RenderTarget) || HasFlag(Dynamic) ? Gfx::POOL_DEFAULT
                                                                     : Gfx::POOL_MANAGED;
    // The old objects go before the new one is made. The system surface must go too, because Lock
    // reuses it if it is there and it would have the old size.
    texture_.Reset();
    systemSurface_.Reset();
    // A level count of 0 asks for the whole mipmap chain, which the usage flag above lets the
    // driver fill.
    if (!DX_OK(device->CreateTexture(storageWidth, storageHeight, HasFlag(Mipmaps) ? 0 : 1, usage, format, pool,
                                     texture_.Out())))
      return false;
    levelCount = texture_->GetLevelCount();
  }
  if (clear && !HasFlag(RenderTarget)) Clear();
  return true;
}

// The surface comes with a reference that the caller has to release; Lock does so by adopting it
// into a Ref.
Gfx::Surface* TDxTextureData::GetSurface() {
  if (!texture_) return nullptr;
  Gfx::Surface* surface = nullptr;
  if (!DX_OK(texture_->GetSurfaceLevel(0, &surface))) return nullptr;
  return surface;
}

// Modes are 0 for reading and writing, 1 for reading only and 2 for writing only. The caller gets
// engine words and a pitch counted in pixels, not bytes: either device memory itself when the
// format is A8R8G8B8, or a converted copy. After success Unlock must follow, after failure it must
// not.
bool TDxTextureData::Lock(uint32_t** pixels, int* pitch, int mode) {
  if (!texture_) return false;
  Gfx::SurfaceDesc desc;
  if (!DX_OK(texture_->GetLevelDesc(0, &desc))) return false;
  readOnlyLock_ = false;

  if (HasFlag(RenderTarget)) {
    // A render target cannot be locked directly, so its contents are fetched into a system-memory
    // surface. GetRenderTargetData needs the same size and format there, hence the values from
    // desc. The surface is made once and kept for later locks.
    if (!systemSurface_) {
      Gfx::Device* device = CurrentDevice();
      if (!device || !DX_OK(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                                Gfx::POOL_SYSTEMMEM, systemSurface_.Out())))
        return false;
      Gfx::LockedRect locked;
      if (DX_OK(systemSurface_->LockRect(&locked, nullptr, 0))) {
        for (unsigned j = 0; j < desc.Height; ++j)
          memset(static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(j) * locked.Pitch, 0,
                 size_t(desc.Width) * Gfx::FormatBytes(desc.Format));
        DX_OK(systemSurface_->UnlockRect());
      }
    }
    Gfx::Device* device = CurrentDevice();
    Gfx::Ref<Gfx::Surface> surface = Gfx::Ref<Gfx::Surface>::Adopt(GetSurface());
    if (!surface || !device || !DX_OK(device->GetRenderTargetData(surface.Get(), systemSurface_.Get())))
      return false;
    TMutexLock lock(TextureRendererMutex());
    if (InReset()) return false;
    Gfx::LockedRect locked;
    if (!DX_OK(systemSurface_->LockRect(&locked, nullptr, 0))) return false;
    // The surface stays locked while the caller uses the pointer, and Unlock releases it.
    if (desc.Format == Gfx::FMT_A8R8G8B8) {
      *pixels = static_cast<uint32_t*>(locked.pBits);
      *pitch = locked.Pitch / 4;
      return true;
    }
    // With a converted copy the surface can be unlocked here already. Unlock sees lockCopy_ and
    // does not unlock it a second time.
    bool ok = MakeLockCopy(pixels, pitch) &&
              ExtractSurface(desc, desc.Width, desc.Height, HasFlag(Alpha), lockCopy_, locked);
    DX_OK(systemSurface_->UnlockRect());
    if (!ok) DropLockCopy();
    return ok;
  }

  uint32_t lockFlags;
  // Only the read-only mode sets readOnlyLock_, which makes Unlock throw the copy away instead of
  // uploading it. An unknown mode fails before anything is locked.
  switch (mode) {
    case 0: lockFlags = 0; break;
    case 1: lockFlags = Gfx::LOCK_READONLY, readOnlyLock_ = true; break;
    case 2: lockFlags = HasFlag(Dynamic) ? uint32_t(Gfx::LOCK_DISCARD) : 0u; break;
    default: return false;
  }
  Gfx::LockedRect locked;
  if (!DX_OK(texture_->LockRect(0, &locked, nullptr, lockFlags))) return false;
  if (desc.Format == Gfx::FMT_A8R8G8B8) {
    *pixels = static_cast<uint32_t*>(locked.pBits);
    *pitch = locked.Pitch / 4;
    return true;
  }
  // A write-only lock skips the conversion from the device, so the caller starts with zeros from
  // calloc and not with the old picture.
  bool ok = MakeLockCopy(pixels, pitch) &&
            (mode == 2 || ExtractSurface(desc, desc.Width, desc.Height, HasFlag(Alpha), lockCopy_, locked));
  DX_OK(texture_->UnlockRect(0));
  if (!ok) DropLockCopy();
  return ok;
}

// A failed lock is never unlocked by its caller, so the copy it made goes at once; otherwise the next lock
// would overwrite (and leak) it.
bool TDxTextureData::MakeLockCopy(uint32_t** pixels, int* pitch) {
  DropLockCopy();
  // The copy has the storage size, not the picture's, because ExtractSurface fills it with the
  // whole level, padding included.
  lockCopy_ = static_cast<uint32_t*>(calloc(size_t(storageWidth) * storageHeight, 4));
  *pixels = lockCopy_;
  *pitch = static_cast<int>(storageWidth);
  return lockCopy_ != nullptr;
}

void TDxTextureData::DropLockCopy() {
  free(lockCopy_);
  lockCopy_ = nullptr;
}

// Ends a successful Lock by whichever way it went. A copy is uploaded and freed, and since the
// device object was unlocked back in Lock, the function returns before the unlocking below.
void TDxTextureData::Unlock() {
  if (lockCopy_) {
    if (texture_) {
      Gfx::SurfaceDesc desc;
      DX_OK(texture_->GetLevelDesc(0, &desc));
      if (!readOnlyLock_) SetPixels(desc.Width, desc.Height, lockCopy_);
    }
    free(lockCopy_);
    lockCopy_ = nullptr;
    return;
  }
  // Only locking a render target makes systemSurface_, so its presence tells which object holds
  // the lock.
  if (systemSurface_)
    DX_OK(systemSurface_->UnlockRect());
  else if (texture_)
    DX_OK(texture_->UnlockRect(0));
}

// pixels must hold w * h words with rows w apart. False also when there is no texture yet, as
// after a Create without a ready device.
bool TDxTextureData::SetPixels(unsigned w, unsigned h, const uint32_t* pixels) {
  TMutexLock lock(TextureRendererMutex());
  if (!texture_) return false;
  return UploadPixels(texture_.Get(), w, h, HasFlag(Alpha), HasFlag(Dynamic), pixels);
}

void TDxTextureData::Clear() {
  // Render targets are left out because they cannot be written through a lock.
  if (!texture_ || HasFlag(RenderTarget)) return;
  TMutexLock lock(TextureRendererMutex());
  if (InReset()) return;
  uint32_t* pixels = nullptr;
  int pitch = 0;
  if (!Lock(&pixels, &pitch, 2)) {
    LogWrite(str("TDxTextureData::Clear failed to lock"));
    return;
  }
  // pitch counts pixels and pixels points to words, so the product steps whole rows, while memset
  // wants bytes.
  for (unsigned j = 0; j < height; ++j) memset(pixels + ptrdiff_t(j) * pitch, 0, size_t(width) * 4);
  Unlock();
}

void TDxTextureData::Restore() {
  // A texture from a file without kept pixels has nothing here to refill it from, so it is left
  // alone.
  if (name.HasText() && !HasFlag(InMemory)) return;
  // A managed texture is still there after a reset and is not made again. A new one is cleared,
  // since its memory holds nothing useful.
  if (!texture_) {
    if (!Create(width, height, true)) {
      LogWrite(StrFormat("TDxTextureData::Restore: Failed to restore %dx%d texture (%d,%d)", static_cast<int>(width),
                         static_cast<int>(height)));
      SetRendererOption(str("failure"), str("texture:create"));
      return;
    }
  }
  // The kept pixels have the picture's size and not the storage size, which is why width and
  // height are passed; InsertSurface repeats the edges again if the level is larger.
  if (HasFlag(InMemory) && keptPixels && texture_)
    UploadPixels(texture_.Get(), width, height, HasFlag(Alpha), HasFlag(Dynamic),
                 reinterpret_cast<const uint32_t*>(keptPixels));
}

// Lets go of the device objects only. Sizes, flags and kept pixels stay, and Restore makes the
// texture again from them.
void TDxTextureData::ReleaseDevice() {
  texture_.Reset();
  systemSurface_.Reset();
}

void TDxTextureData::PreLoad() {
  if (texture_) texture_->PreLoad();
}

// Copies a rectangle, or the whole picture when rect is null, so that its top-left lands at x, y
// of target. Nothing is clipped or scaled: the caller must see to it that the area lies inside
// both textures.
void TDxTextureData::CopyToTexture(int x, int y, const TRect* rect, const std::shared_ptr<TTexture>& target) {
  if (!target) return;
  TMutexLock lock(TextureRendererMutex());
  if (InReset()) return;
  uint32_t* src = nullptr;
  int srcPitch = 0;
  // Locked for reading, so that Unlock does not upload the unchanged source again.
  if (!Lock(&src, &srcPitch, 1)) return;
  void* dstBits = nullptr;
  int dstPitch = 0;
  // Mode 0 keeps the target's pixels outside the rectangle; a write-only lock could lose them.
  if (target->Lock(&dstBits, &dstPitch, 0)) {
    TRect r = rect ? *rect : TRect(0, 0, int(width), int(height));
    auto* dst = static_cast<uint32_t*>(dstBits);
    // With a rectangle from (10,20) to (14,22) and x, y of 100, 50, source pixel (12,21) goes to
    // (102,51). Right and bottom are exclusive, and both pitches count pixels.
    for (int row = r.top; row < r.bottom; ++row)
      for (int col = r.left; col < r.right; ++col)
        dst[ptrdiff_t(y + row - r.top) * dstPitch + (x + col - r.left)] = src[ptrdiff_t(row) * srcPitch + col];
    target->Unlock();
  }
  Unlock();
}

// ---------------------------------------------------------------------------------------------------------
// Image files

namespace {

bool EndsWith(const str& s, const char* tail) {
  int n = s.ByteLength(), t = static_cast<int>(strlen(tail));
  return n >= t && strcmp(s.CStr() + n - t, tail) == 0;
}

// Texture names come from content files: a name that climbs out with ".." or names an absolute disk path is
// refused, so that images are found only in the asset tree and the data folders.
bool IsConfinedName(const str& base) {
  const char* p = base.CStr();
  // The prefix is skipped before the test for a leading slash, so "::/dir" is refused like "/dir".
  if (strncmp(p, "::", 2) == 0) p += 2;
  if (p[0] == '/' || p[0] == '\\') return false;
  for (const char* s = p; *s;) {
    const char* end = s;
    while (*end && *end != '/' && *end != '\\') ++end;
    // Only a whole path component of two dots counts: "a/../b" is refused, "a..b/c" is not.
    if (end - s == 2 && s[0] == '.' && s[1] == '.') return false;
    s = *end ? end + 1 : end;
  }
  return true;
}

// The picture's size from the header of its file, by the same extension rule as the decode.
bool ReadImageSize(const str& file, int* width, int* height) {
  // The extension is looked for anywhere in the path, in the order png, jpg, jp2. LoadFromFile and
  // FreeDecodedImage test in the same order and must keep doing so, or a picture would be
  // measured, decoded and freed by different codecs.
  if (file.Find(".png") >= 0) return ReadPngImageSize(file.CStr(), width, height);
  if (file.Find(".jpg") >= 0) return ReadJpegImageSize(file.CStr(), width, height);
  if (file.Find(".jp2") >= 0) return ReadJp2ImageSize(file.CStr(), width, height);
  return false;
}

void LogOversized(const str& file, int width, int height) {
  LogWrite(StrFormat("Image %s is %dx%d, larger than the largest texture (%d)", file, width, height,
                     TTexture::GetMaxSize()));
}

// A picture file that is there but does not decode (cut short, damaged, not a picture) is told by name: the
// objects that show it are simply drawn without it, which a game maker would not notice otherwise.
bool Undecodable(const str& file) {
  LogWrite(StrFormat("ERROR: Image %s cannot be decoded", file));
  return false;
}

// The largest side a slow (system-memory) texture may have: what the device says it can create, or without a
// device (or with one that does not say) whatever the decoder takes.
int LargestSlowTexture() {
  Gfx::Device* device = CurrentDevice();
  Gfx::Caps caps;
  // The smaller of the two limits holds for both sides: 4096 by 2048 gives 2048. INT32_MAX caps
  // the unsigned value before it becomes an int.
  if (device && Gfx::Succeeded(device->GetDeviceCaps(&caps)) && caps.MaxTextureWidth > 0 &&
      caps.MaxTextureHeight > 0)
    return int(std::min(std::min(caps.MaxTextureWidth, caps.MaxTextureHeight), uint32_t(INT32_MAX)));
  return INT32_MAX;
}

// False, with a log line, when the file's header announces a picture that would be refused after its
// decode (larger than limit on a side); a header that cannot be read fails as its decode would.
bool HeaderFitsTexture(const str& file, int limit) {
  int w = 0, h = 0;
  if (!ReadImageSize(file, &w, &h)) return Undecodable(file);
  // A side of exactly limit still fits.
  if (w <= limit && h <= limit) return true;
  LogWrite(StrFormat("Image %s is %dx%d, larger than the largest texture (%d)", file, w, h, limit));
  return false;
}

}  // namespace

// Turns a texture name into the name of an existing file and puts the options after '?' back on:
// "ui/a?mipmap" becomes "ui/a.png?mipmap" if that is the file found. An empty result means no
// usable file.
str ResolveImageFile(const str& name) {
  // The order is the priority: if both a.jpg and a.png exist, the name "a" finds a.jpg.
  static const char* const kExtensions[] = {".pvr", ".jpg", ".png", ".jp2"};
  int q = name.FindChar('?');
  str base = q < 0 ? name : name.Substr(0, q);
  str options = q < 0 ? str() : name.Substr(q);
  if (base.IsEmpty() || !IsConfinedName(base)) return str();
  // A file that exists under the exact name has to end in a known extension. If it does not, the
  // search ends here and no extension is added.
  if (FileExists(base)) {
    for (const char* e : kExtensions)
      if (EndsWith(base, e)) return name;
    return str();
  }
  for (const char* e : kExtensions) {
    str candidate = base + str(e);
    if (FileExists(candidate)) return candidate + options;
  }
  return str();
}

// Each decoder's buffer goes back to the same codec, so fileName must be the name it was decoded
// under. Null pixels are accepted, which lets LoadFromFile call this for a mask it may not have.
void FreeDecodedImage(uint8_t* pixels, const str& fileName) {
  if (!pixels) return;
  if (fileName.Find(".png") >= 0)
    FreePngImage(pixels);
  else if (fileName.Find(".jpg") >= 0)
    FreeJpegImage(pixels);
  else
    FreeJp2Image(pixels);
}

// Works in stages: options from the name set flags, names become files, headers are checked for
// size, the picture and its mask are decoded and merged, and the result goes to Create and
// SetPixels. Flags have to be final before Create, which chooses size, format and pool by them.
bool TDxTextureData::LoadFromFile(const str& fileName, const str& mask) {
  bool hasMask = mask.HasText();
  str maskFileName = mask;
  bool noAlpha = false;
  str path = fileName;
  int q = fileName.FindChar('?');
  if (q >= 0) {
    str options = fileName.Substr(q + 1);
    if (options.Find("slow") >= 0 || options.Find("simple") >= 0) SetFlag(Slow, true);
    if (options.Find("norotate") >= 0) stateFlags |= NoRotate;
    // Tested before "alpha", which is part of the same word. Either option also clears
    // AlphaFromImage, so that the decoded file does not overrule what the name asked for.
    if (options.Find("noalpha") >= 0) {
      SetFlag(Alpha, false);
      SetFlag(AlphaFromImage, false);
      noAlpha = true;
    } else if (options.Find("alpha") >= 0) {
      SetFlag(Alpha, true);
      SetFlag(AlphaFromImage, false);
    }
    if (options.Find("mipmap") >= 0) SetFlag(Mipmaps, true);
    int m = options.Find("mask=");
    if (m >= 0) {
      // This follows the alpha options, so a named mask turns alpha on even beside "noalpha". The
      // mask's name ends at a comma or question mark: "mask=b.png,mipmap" gives "b.png".
      SetFlag(Alpha, true);
      SetFlag(AlphaFromImage, false);
      hasMask = true;
      str rest = options.Substr(m + 5);
      int end = rest.FindFirstOf(str(",?"));
      maskFileName = end < 0 ? rest : rest.Substr(0, end);
    }
    path = fileName.Substr(0, q);
  }

  str file = ResolveImageFile(path);
  if (file.IsEmpty()) return false;
  str maskFile;
  // A mask that was asked for but cannot be found fails the load before anything is decoded, so
  // there is nothing to free.
  if (hasMask) {
    maskFile = ResolveImageFile(maskFileName);
    if (maskFile.IsEmpty()) return false;
  }

  // Oversized pictures are refused from their header: decoding one first can take seconds and a gigabyte.
  // A picture that may be slow (an atlas member, or any with "autoslow") may pass the game's own limit, but
  // not what the device can create in system memory.
  const bool oversizeAllowed = HasFlag(Slow) || GetSettingBool(str("autoslow"));
  const int headerLimit = oversizeAllowed ? LargestSlowTexture() : TTexture::GetMaxSize();
  uint8_t* pixels = nullptr;
  int w = 0, h = 0;
  bool imageAlpha = false;
  // PVR files have no header reader here and would be reported as undecodable, so they pass on to
  // their own refusal below.
  if (file.Find(".pvr") < 0 && !HeaderFitsTexture(file, headerLimit)) return false;
  if (file.Find(".pvr") >= 0) {
    name = fileName;
    maskName = maskFile;
    return RefusePvr(fileName, maskFile);
  } else if (file.Find(".png") >= 0) {
    if (!LoadPngImage(file.CStr(), &pixels, &w, &h, &imageAlpha)) return Undecodable(file);
    if (HasFlag(AlphaFromImage)) SetFlag(Alpha, imageAlpha);
  } else if (file.Find(".jpg") >= 0) {
    // JPEG has no alpha, so a companion file can supply it: "hero.jpg" looks for "hero.mask.png".
    // A mask named in the call or the options comes first. The search runs backwards to cut at the
    // last ".jpg" of the path.
    if (!hasMask) {
      int cut = file.Find(".jpg", StrFlags::Backwards);
      str companion = file.Substr(0, cut) + str(".mask.png");
      if (FileExists(companion)) {
        SetFlag(Alpha, !noAlpha);
        maskFile = companion;
        hasMask = true;
      }
    }
    if (!LoadJpegImage(file.CStr(), &pixels, &w, &h)) return Undecodable(file);
  } else if (file.Find(".jp2") >= 0) {
    imageAlpha = false;
    if (!LoadJp2Image(file.CStr(), &pixels, &w, &h, &imageAlpha)) return Undecodable(file);
    if (HasFlag(AlphaFromImage)) SetFlag(Alpha, imageAlpha);
    // The decoded pixels of a JP2 picture are kept, so Restore can upload them again without
    // decoding the file.
    SetFlag(InMemory, true);
  } else {
    return false;
  }

  uint8_t* maskPixels = nullptr;
  if (hasMask) {
    int mw = 0, mh = 0;
    bool maskAlpha = false;
    bool ok = false;
    // Masks are PNG or JPEG files; a mask in any other format has no decoder here and fails the load.
    if (!HeaderFitsTexture(maskFile, headerLimit))
      ok = false;
    else if (maskFile.Find(".png") >= 0)
      ok = LoadPngImage(maskFile.CStr(), &maskPixels, &mw, &mh, &maskAlpha);
    else if (maskFile.Find(".jpg") >= 0)
      ok = LoadJpegImage(maskFile.CStr(), &maskPixels, &mw, &mh);
    if (!ok) {
      // The picture is already decoded at this point and has to be freed before leaving.
      FreeDecodedImage(pixels, file);
      return false;
    }
    // Byte 2 of a mask pixel, its red, becomes byte 3, the alpha, of the picture's pixel. Each
    // side uses its own row width: at column 3 of row 2, a picture 100 wide writes byte 815 and a
    // mask 64 wide is read at byte 526. Only the common area is merged; outside it the decoded
    // alpha stays, and a difference in size is logged without failing the load.
    int rows = h < mh ? h : mh, cols = w < mw ? w : mw;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) pixels[(size_t(r) * w + c) * 4 + 3] = maskPixels[(size_t(r) * mw + c) * 4 + 2];
    if (w != mw || h != mh)
      LogWrite(StrFormat("ERROR: Attempting to merge two textures that don't have identical dimensions! [%s][%s]",
                         fileName, maskFileName));
  }

  // Repeats the size test on the decoded picture, because the header check may have let it through
  // under the wider slow limit. With "autoslow" the picture becomes slow here, just before Create
  // reads the flag.
  if ((w > TTexture::GetMaxSize() || h > TTexture::GetMaxSize()) && !HasFlag(Slow)) {
    if (GetSettingBool(str("autoslow"))) {
      SetFlag(Slow, true);
    } else {
      LogOversized(file, w, h);
      FreeDecodedImage(pixels, file);
      FreeDecodedImage(maskPixels, maskFile);
      return false;
    }
  }

  name = fileName;
  maskName = maskFile;
  // No clearing is asked for, since SetPixels fills the texture right away.
  if (Create(static_cast<unsigned>(w), static_cast<unsigned>(h), false)) {
    SetPixels(static_cast<unsigned>(w), static_cast<unsigned>(h), reinterpret_cast<const uint32_t*>(pixels));
    // The buffer changes owner: keptPixels takes it, and pixels is set to null so that the call
    // below does not free it. An earlier kept picture is freed first.
    if (HasFlag(InMemory)) {
      FreeDecodedImage(keptPixels, file);
      keptPixels = pixels;
      pixels = nullptr;
    }
  }
  FreeDecodedImage(pixels, file);
  FreeDecodedImage(maskPixels, maskFile);
  return true;
}

}  // namespace QB50
