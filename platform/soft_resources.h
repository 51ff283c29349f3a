// Memory-backed resources of the graphics-device interface: surfaces, textures, cube textures,
// queries and program objects. Used by the software device and, for its lockable textures, by the
// recording device.
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/gfx_device.h"

namespace Gfx {

// Lets a device watch (and fail) the calls made on its resources. The recording device logs them;
// returning anything but D3D_OK makes the call fail with that result before it does anything.
class ResourceCallHook {
 public:
  virtual Result OnResourceCall(const char* call, const std::string& args) = 0;

 protected:
  ~ResourceCallHook() = default;
};

// What resources share with the device that made them. Resources may outlive the device, so the
// device reaches them and they reach it only through this record.
struct SoftDeviceLink {
  std::atomic<int> liveDefaultPool{0};  // default-pool resources alive (they block Reset)
  std::atomic<bool> lost{false};
  std::mutex hookMutex;
  ResourceCallHook* hook = nullptr;  // cleared when the device goes away
  Result Call(const char* call, const std::string& args);
  // The device's part in locks: told before a lock hands out texels that may then change, so that it first
  // draws what it holds back that may read them. Set and cleared by the device under changeMutex.
  std::mutex changeMutex;
  std::function<void()> beforeTexelsChange;
  void BeforeTexelsChange();
};

// A number no texel change had before: content versions only grow.
uint64_t NewTexelVersion();

// Rectangles of a plane: left and top inside, right and bottom outside.
inline bool Empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }
inline Rect Intersect(const Rect& a, const Rect& b) {
  return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}
// The smallest rectangle holding both.
inline Rect Bound(const Rect& a, const Rect& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}
// Rectangles sharing pixels or an edge.
inline bool Touching(const Rect& a, const Rect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
inline bool Contains(const Rect& outer, const Rect& inner) {
  return Empty(inner) || (outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
                          outer.bottom >= inner.bottom);
}

// Storage of planes: on cache-line boundaries, so that the rows of a target whose width is a multiple of 16
// pixels begin on one and a vector store never straddles two lines there. The memory is that of large pictures
// (platform/large_memory.h): planes of a megabyte or more take 2 MB pages.
void* AllocatePlaneStorage(size_t bytes);
void FreePlaneStorage(void* p, size_t bytes);

template <class T>
struct PlaneAllocator {
  using value_type = T;
  PlaneAllocator() = default;
  template <class U>
  PlaneAllocator(const PlaneAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(AllocatePlaneStorage(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { FreePlaneStorage(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PlaneAllocator<U>&) const { return true; }
};

// One 32-bit (or depth) plane with its own storage. Pitch counts pixels.
struct SoftPlane {
  std::vector<uint32_t, PlaneAllocator<uint32_t>> pixels;
  uint32_t width = 0, height = 0;
  uint32_t* Row(uint32_t y) { return pixels.data() + size_t(y) * width; }
  const uint32_t* Row(uint32_t y) const { return pixels.data() + size_t(y) * width; }
};

// Storage shared by a texture level and the surface objects handed out for it.
struct SoftLevel {
  SoftPlane plane;
  SurfaceDesc desc;
  std::mutex mutex;
  bool locked = false;
  bool lockable = true;
  bool isRenderTarget = false;
  // Every texel of an A8R8G8B8 texture level has alpha 255 (worked out when a lock ends; a level written by
  // other means is not known to be opaque).
  bool opaqueTexels = false;
  // The texels with their colour and alpha multiplied by their alpha (what additive blending adds), made when a
  // draw first needs them and dropped whenever the texels may change. Never for render targets.
  std::vector<uint32_t, PlaneAllocator<uint32_t>> premultiplied;
  bool premultipliedValid = false;
  // Changes whenever the texels may have changed (a lock, a draw or copy into them).
  std::atomic<uint64_t> version{NewTexelVersion()};
  // The texels are about to change by other means than a lock: nothing is known of them.
  void TexelsChanged() {
    opaqueTexels = false;
    premultipliedValid = false;
    version = NewTexelVersion();
  }
  // Depth planes: every value outside depthDirty is depthClean. Clears make it known and draws that write depth
  // widen the rectangle, so that a clear redoes only what was drawn since and a depth test need not read the rest.
  uint32_t depthClean = 0;
  Rect depthDirty{0, 0, INT32_MAX, INT32_MAX};
};

class SoftSurface final : public RefCounted<Surface> {
 public:
  // A stand-alone surface (back buffer, off-screen, depth, render target).
  SoftSurface(const SurfaceDesc& desc, bool lockable, std::shared_ptr<SoftDeviceLink> link);
  // A view of a texture level; keeps the container alive.
  SoftSurface(std::shared_ptr<SoftLevel> level, Ref<Unknown> container, std::shared_ptr<SoftDeviceLink> link);
  ~SoftSurface() override;

  ResourceType GetType() override { return RTYPE_SURFACE; }
  void PreLoad() override {}
  Result GetDesc(SurfaceDesc* desc) override;
  Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
  Result UnlockRect() override;

  SoftLevel& Level() { return *level_; }
  const std::shared_ptr<SoftLevel>& LevelPtr() const { return level_; }
  bool IsRenderTarget() const { return level_->isRenderTarget; }
  bool IsDepth() const { return (level_->desc.Usage & USAGE_DEPTHSTENCIL) != 0; }

 private:
  std::shared_ptr<SoftLevel> level_;
  Ref<Unknown> container_;
  std::shared_ptr<SoftDeviceLink> link_;
  bool countsAsDefault_ = false;
};

class SoftTexture final : public RefCounted<Texture> {
 public:
  SoftTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
              std::shared_ptr<SoftDeviceLink> link);
  ~SoftTexture() override;

  ResourceType GetType() override { return RTYPE_TEXTURE; }
  void PreLoad() override {}
  uint32_t GetLevelCount() override { return uint32_t(levels_.size()); }
  void GenerateMipSubLevels() override {}
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
  Result GetSurfaceLevel(uint32_t level, Surface** surface) override;
  Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
  Result UnlockRect(uint32_t level) override;

  // Level 0 for sampling; the device samples the top level only.
  const std::shared_ptr<SoftLevel>& Level(uint32_t i) const { return levels_[i]; }
  uint32_t Usage() const { return usage_; }
  Gfx::Pool PoolKind() const { return pool_; }

 private:
  std::vector<std::shared_ptr<SoftLevel>> levels_;
  uint32_t usage_;
  Gfx::Pool pool_;
  std::shared_ptr<SoftDeviceLink> link_;
};

class SoftCubeTexture final : public RefCounted<CubeTexture> {
 public:
  SoftCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                  std::shared_ptr<SoftDeviceLink> link);
  ~SoftCubeTexture() override;

  ResourceType GetType() override { return RTYPE_CUBETEXTURE; }
  void PreLoad() override {}
  uint32_t GetLevelCount() override { return levelCount_; }
  void GenerateMipSubLevels() override {}
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
  Result GetCubeMapSurface(CubemapFace face, uint32_t level, Surface** surface) override;
  Result LockRect(CubemapFace face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
  Result UnlockRect(CubemapFace face, uint32_t level) override;

  const std::shared_ptr<SoftLevel>& Face(uint32_t face, uint32_t level = 0) const {
    return faces_[face * levelCount_ + level];
  }

 private:
  std::vector<std::shared_ptr<SoftLevel>> faces_;
  uint32_t levelCount_;
  Gfx::Pool pool_;
  std::shared_ptr<SoftDeviceLink> link_;
};

class SoftQuery final : public RefCounted<Query> {
 public:
  explicit SoftQuery(QueryType type) : type_(type) {}
  QueryType GetType() override { return type_; }
  uint32_t GetDataSize() override;
  Result Issue(uint32_t flags) override;
  Result GetData(void* data, uint32_t size, uint32_t flags) override;

 private:
  QueryType type_;
  bool issued_ = false;
};

// A recognised shader program (see kShaderTag).
class SoftVertexShader final : public RefCounted<VertexShader> {
 public:
  explicit SoftVertexShader(uint32_t program) : program(program) {}
  const uint32_t program;
};
class SoftPixelShader final : public RefCounted<PixelShader> {
 public:
  explicit SoftPixelShader(uint32_t program) : program(program) {}
  const uint32_t program;
};
class SoftVertexDeclaration final : public RefCounted<VertexDeclaration> {
 public:
  explicit SoftVertexDeclaration(std::vector<VertexElement> elements) : elements(std::move(elements)) {}
  const std::vector<VertexElement> elements;
};

// Program id of a tagged token array, 0 when the array is not one this layer runs.
uint32_t RecognizeShaderProgram(const uint32_t* function, bool pixel);

// Allocation helpers shared by the devices (they check sizes and formats the same way).
bool IsSoftTextureFormat(Format f);  // the formats the software device stores textures in
bool IsSoftDepthFormat(Format f);
Result MakeSoftTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                       const std::shared_ptr<SoftDeviceLink>& link, Texture** texture);
Result MakeSoftCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                           const std::shared_ptr<SoftDeviceLink>& link, CubeTexture** texture);
Result MakeSoftSurface(uint32_t width, uint32_t height, Format format, Pool pool, uint32_t usage, bool lockable,
                       const std::shared_ptr<SoftDeviceLink>& link, Surface** surface);

constexpr uint32_t kSoftMaxTextureSize = 8192;

}  // namespace Gfx
