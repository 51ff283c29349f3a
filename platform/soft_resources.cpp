// Memory-backed surfaces, textures, cube textures, queries and program objects.
#include "platform/soft_resources.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/large_memory.h"

namespace Gfx {

namespace {
// Backs the device's surfaces and textures with plain memory. Every picture is one or more
// SoftLevel records held by shared pointer, so a surface handed out for a texture level works on
// the same texels and the same lock flag as the texture itself. The Make functions check the
// arguments, then the constructors build the levels through NewLevel. Calls on a resource that has
// a link first ask the device's hook and stop if it refuses; locks then meet in LockLevel and
// UnlockLevel. A level that is locked must be unlocked before it can be locked again.
constexpr std::align_val_t kPlaneAlign{64};
}  // namespace

// A null answer from MapLargeBlock means the block is not taken from there, and the aligned
// operator new serves it instead; that one throws std::bad_alloc when memory runs out, so callers
// never see null.
void* AllocatePlaneStorage(size_t bytes) {
  if (void* plane = Platform::MapLargeBlock(bytes)) return plane;
  return ::operator new(bytes, kPlaneAlign);
}

// The size is not needed: UnmapLargeBlock's answer tells which of the two sources the block came
// from. The aligned delete must name the same alignment as the new in AllocatePlaneStorage.
void FreePlaneStorage(void* p, size_t) {
  if (!Platform::UnmapLargeBlock(p)) ::operator delete(p, kPlaneAlign);
}

namespace {

std::shared_ptr<SoftLevel> NewLevel(uint32_t w, uint32_t h, Format format, ResourceType type, uint32_t usage,
                                    Pool pool) {
  auto level = std::make_shared<SoftLevel>();
  level->plane.width = w;
  level->plane.height = h;
  level->plane.pixels.assign(size_t(w) * h, 0);
  level->desc.Format = format;
  level->desc.Type = type;
  level->desc.Usage = usage;
  level->desc.Pool = pool;
  level->desc.Width = w;
  level->desc.Height = h;
  level->isRenderTarget = (usage & USAGE_RENDERTARGET) != 0;
  return level;
}

// Counts the levels down to 1x1, the top one included. Each side halves, rounding down, and stays
// at 1 once there: 8x2 gives 8x2, 4x1, 2x1, 1x1, so 4.
uint32_t FullChain(uint32_t w, uint32_t h) {
  uint32_t n = 1;
  while (w > 1 || h > 1) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    ++n;
  }
  return n;
}

// Locks one level: the checks and the pointer arithmetic every lockable resource shares.
Result LockLevel(SoftLevel& level, LockedRect* locked, const Rect* rect, SoftDeviceLink* link) {
  if (!locked) return D3DERR_INVALIDCALL;
  // Before the level's mutex: the device takes it when it draws what it holds back.
  if (link) link->BeforeTexelsChange();
  std::lock_guard<std::mutex> g(level.mutex);
  // Tested only under the mutex, so of two threads locking the same level one is refused. By then
  // the device has already drawn what it held back, even if the lock fails here.
  if (level.locked || !level.lockable) return D3DERR_INVALIDCALL;
  uint32_t x = 0, y = 0;
  if (rect) {
    // Left not negative and right beyond left make right positive too, so the unsigned casts lose
    // nothing. An empty rectangle is refused; right and bottom lie outside the rectangle and may
    // equal the plane's size.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        uint32_t(rect->right) > level.plane.width || uint32_t(rect->bottom) > level.plane.height)
      return D3DERR_INVALIDCALL;
    x = uint32_t(rect->left);
    y = uint32_t(rect->top);
  }
  level.locked = true;
  // Done when the lock begins, not only when it ends: the caller may write from now on, so the
  // opacity and premultiplied copy known so far must not serve another draw.
  level.TexelsChanged();
  // In bytes, and of the whole plane's row even when only a part is locked. In a plane 100 wide
  // the pitch is 400, and a rectangle starting at left 3, top 2 begins 2 * 100 + 3 = 203 texels
  // in.
  locked->Pitch = int32_t(level.plane.width * 4);
  locked->pBits = level.plane.Row(y) + x;
  return D3D_OK;
}

Result UnlockLevel(SoftLevel& level) {
  std::lock_guard<std::mutex> g(level.mutex);
  if (!level.locked) return D3DERR_INVALIDCALL;
  level.locked = false;
  // What a draw read while the level was locked is not what it holds now.
  level.version = NewTexelVersion();
  // Only this format is scanned, since opaqueTexels speaks of A8R8G8B8 levels. For the others, and
  // for render targets, the flag stays false as the lock left it.
  if (level.desc.Format == FMT_A8R8G8B8 && !level.isRenderTarget) {
    const auto& p = level.plane.pixels;
    uint32_t all = 0xFF000000u;
    // ANDs the texels together in blocks of 64 and looks at the result only between blocks, which
    // keeps the inner loop free of early exits. The colour bits start at zero and stay so; one
    // alpha of 0x80 leaves 0x80000000, and the scan ends after that block.
    for (size_t i = 0; i < p.size() && all == 0xFF000000u; i += 64)
      for (size_t j = i, end = std::min(p.size(), i + 64); j < end; ++j) all &= p[j];
    level.opaqueTexels = (all & 0xFF000000u) == 0xFF000000u;
  }
  return D3D_OK;
}

}  // namespace

uint64_t NewTexelVersion() {
  // One counter for the whole process, shared by all levels and threads. The first number given
  // out is 1, so 0 is never a level's version.
  static std::atomic<uint64_t> last{0};
  return ++last;
}

void SoftDeviceLink::BeforeTexelsChange() {
  // Held while the callback runs, so a device clearing the callback under this mutex waits until a
  // running one has finished. The mutex is not recursive: the callback must not come back here
  // through the same link.
  std::lock_guard<std::mutex> g(changeMutex);
  if (beforeTexelsChange) beforeTexelsChange();
}

Result SoftDeviceLink::Call(const char* call, const std::string& args) {
  // Held during the hook's call, so the hook cannot be taken away under it by a device that clears
  // it under this mutex. For the same reason the hook must not make a call that reports through
  // the same link. Without a hook every call passes.
  std::lock_guard<std::mutex> g(hookMutex);
  return hook ? hook->OnResourceCall(call, args) : D3D_OK;
}

// ---------------------------------------------------------------------------------------------

SoftSurface::SoftSurface(const SurfaceDesc& desc, bool lockable, std::shared_ptr<SoftDeviceLink> link)
    : link_(std::move(link)) {
  level_ = NewLevel(desc.Width, desc.Height, desc.Format, RTYPE_SURFACE, desc.Usage, desc.Pool);
  // Replaces the description NewLevel filled in, so the caller's own one is kept whole.
  level_->desc = desc;
  level_->lockable = lockable;
  if (IsSoftDepthFormat(desc.Format)) {
    // A cleared depth buffer holds the far value.
    level_->plane.pixels.assign(level_->plane.pixels.size(), 0xFFFFFFFFu);
    // Agrees with the fill above: the plane holds this one value everywhere, so nothing is dirty
    // yet. Changing one of the two without the other would make depth tests that skip the plane
    // read a wrong value.
    level_->depthClean = 0xFFFFFFFFu;
    level_->depthDirty = Rect{};
  }
  if (link_ && desc.Pool == POOL_DEFAULT) {
    // Remembered so that the destructor takes back only what was counted here.
    countsAsDefault_ = true;
    ++link_->liveDefaultPool;
  }
}

// Leaves countsAsDefault_ false: a default-pool texture has already counted itself, and counting
// its views too would make liveDefaultPool too high.
SoftSurface::SoftSurface(std::shared_ptr<SoftLevel> level, Ref<Unknown> container,
                         std::shared_ptr<SoftDeviceLink> link)
    : level_(std::move(level)), container_(std::move(container)), link_(std::move(link)) {}

SoftSurface::~SoftSurface() {
  if (countsAsDefault_) --link_->liveDefaultPool;
}

// The hook is asked before the arguments are checked, so it also hears of calls that then fail,
// and its refusal comes before any other error.
Result SoftSurface::GetDesc(SurfaceDesc* desc) {
  if (link_) {
    Result r = link_->Call("Surface::GetDesc", "");
    if (r != D3D_OK) return r;
  }
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = level_->desc;
  return D3D_OK;
}

// The flags go no further than the hook's text; the lock itself is the same whatever they say. For
// depth surfaces the dirty rectangle grows even if the lock is then refused, which costs extra
// reads but never hides a value.
Result SoftSurface::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
  if (link_) {
    Result r = link_->Call("Surface::LockRect", RectText(rect) + PrintText(", 0x%x", flags));
    if (r != D3D_OK) return r;
  }
  // What is written through the lock is not known.
  if (IsDepth()) level_->depthDirty = Rect{0, 0, INT32_MAX, INT32_MAX};
  return LockLevel(*level_, locked, rect, link_.get());
}

Result SoftSurface::UnlockRect() {
  if (link_) {
    Result r = link_->Call("Surface::UnlockRect", "");
    if (r != D3D_OK) return r;
  }
  return UnlockLevel(*level_);
}

// ---------------------------------------------------------------------------------------------

SoftTexture::SoftTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                         std::shared_ptr<SoftDeviceLink> link)
    : usage_(usage), pool_(pool), link_(std::move(link)) {
  uint32_t w = width, h = height;
  // Expects a level count already settled: MakeSoftTexture turns 0 into the full chain and refuses
  // more levels than that chain has.
  for (uint32_t i = 0; i < levels; ++i) {
    auto level = NewLevel(w, h, format, RTYPE_SURFACE, usage, pool);
    // Default-pool storage is the device's own: only dynamic textures may be locked there.
    level->lockable = pool != POOL_DEFAULT || (usage & USAGE_DYNAMIC);
    levels_.push_back(level);
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  // One count for the texture, however many levels it has; the destructor tests the same condition
  // to undo it.
  if (link_ && pool == POOL_DEFAULT) ++link_->liveDefaultPool;
}

SoftTexture::~SoftTexture() {
  if (link_ && pool_ == POOL_DEFAULT) --link_->liveDefaultPool;
}

Result SoftTexture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
  if (link_) {
    Result r = link_->Call("Texture::GetLevelDesc", PrintText("%u", level));
    if (r != D3D_OK) return r;
  }
  if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
  *desc = levels_[level]->desc;
  return D3D_OK;
}

// Makes a new surface object at each call, but all those of one level share its SoftLevel: a lock
// through one makes a lock through another, or through the texture, fail until it ends.
Result SoftTexture::GetSurfaceLevel(uint32_t level, Surface** surface) {
  if (link_) {
    Result r = link_->Call("Texture::GetSurfaceLevel", PrintText("%u", level));
    if (r != D3D_OK) return r;
  }
  if (!surface || level >= levels_.size()) return D3DERR_INVALIDCALL;
  *surface = new SoftSurface(levels_[level], Ref<Unknown>::Share(this), link_);
  return D3D_OK;
}

Result SoftTexture::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
  if (link_) {
    Result r = link_->Call("Texture::LockRect", PrintText("%u, ", level) + RectText(rect) + PrintText(", 0x%x", flags));
    if (r != D3D_OK) return r;
  }
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return LockLevel(*levels_[level], locked, rect, link_.get());
}

Result SoftTexture::UnlockRect(uint32_t level) {
  if (link_) {
    Result r = link_->Call("Texture::UnlockRect", PrintText("%u", level));
    if (r != D3D_OK) return r;
  }
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return UnlockLevel(*levels_[level]);
}

// ---------------------------------------------------------------------------------------------

SoftCubeTexture::SoftCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                 std::shared_ptr<SoftDeviceLink> link)
    : levelCount_(levels), pool_(pool), link_(std::move(link)) {
  // Stores all levels of one face before the next, the order Face() computes its index from. With
  // 3 levels, face 2 level 1 is entry 2 * 3 + 1 = 7.
  for (uint32_t f = 0; f < 6; ++f) {
    uint32_t e = edge;
    for (uint32_t i = 0; i < levels; ++i) {
      auto level = NewLevel(e, e, format, RTYPE_SURFACE, usage, pool);
      level->lockable = pool != POOL_DEFAULT || (usage & USAGE_DYNAMIC);
      faces_.push_back(level);
      e = e > 1 ? e / 2 : 1;
    }
  }
  if (link_ && pool == POOL_DEFAULT) ++link_->liveDefaultPool;
}

SoftCubeTexture::~SoftCubeTexture() {
  if (link_ && pool_ == POOL_DEFAULT) --link_->liveDefaultPool;
}

// Face 0 answers for all six, which are built with the same sizes, format and usage.
Result SoftCubeTexture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
  if (link_) {
    Result r = link_->Call("CubeTexture::GetLevelDesc", PrintText("%u", level));
    if (r != D3D_OK) return r;
  }
  if (!desc || level >= levelCount_) return D3DERR_INVALIDCALL;
  *desc = Face(0, level)->desc;
  return D3D_OK;
}

Result SoftCubeTexture::GetCubeMapSurface(CubemapFace face, uint32_t level, Surface** surface) {
  if (link_) {
    Result r = link_->Call("CubeTexture::GetCubeMapSurface", PrintText("%u, %u", face, level));
    if (r != D3D_OK) return r;
  }
  if (!surface || face > 5 || level >= levelCount_) return D3DERR_INVALIDCALL;
  *surface = new SoftSurface(Face(face, level), Ref<Unknown>::Share(this), link_);
  return D3D_OK;
}

Result SoftCubeTexture::LockRect(CubemapFace face, uint32_t level, LockedRect* locked, const Rect* rect,
                                 uint32_t flags) {
  if (link_) {
    Result r =
        link_->Call("CubeTexture::LockRect", PrintText("%u, %u, ", face, level) + RectText(rect) + PrintText(", 0x%x", flags));
    if (r != D3D_OK) return r;
  }
  // The level must be checked against levelCount_, not the size of faces_: with 3 levels, face 0
  // level 3 would be entry 3, which is face 1's top level.
  if (face > 5 || level >= levelCount_) return D3DERR_INVALIDCALL;
  return LockLevel(*Face(face, level), locked, rect, link_.get());
}

Result SoftCubeTexture::UnlockRect(CubemapFace face, uint32_t level) {
  if (link_) {
    Result r = link_->Call("CubeTexture::UnlockRect", PrintText("%u, %u", face, level));
    if (r != D3D_OK) return r;
  }
  if (face > 5 || level >= levelCount_) return D3DERR_INVALIDCALL;
  return UnlockLevel(*Face(face, level));
}

// ---------------------------------------------------------------------------------------------

uint32_t SoftQuery::GetDataSize() {
  switch (type_) {
    case QUERYTYPE_EVENT:
      return sizeof(uint32_t);  // a BOOL
    case QUERYTYPE_OCCLUSION:
      return sizeof(uint32_t);
    default:
      return 0;
  }
}

Result SoftQuery::Issue(uint32_t) {
  issued_ = true;
  return D3D_OK;
}

// A null pointer or a buffer under four bytes gets no data but still D3D_OK, so a caller can use
// it just to ask whether the query is done. Before the first Issue the call fails.
Result SoftQuery::GetData(void* data, uint32_t size, uint32_t) {
  if (!issued_) return D3DERR_INVALIDCALL;
  // Drawing is finished when the draw call returns, so every answer is ready at once.
  if (data && size >= sizeof(uint32_t)) {
    uint32_t v = type_ == QUERYTYPE_EVENT ? 1 : 0;
    std::memcpy(data, &v, sizeof v);
  }
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------------

uint32_t RecognizeShaderProgram(const uint32_t* function, bool pixel) {
  // The tag is tested first, so the later words are read only from an array that begins with it.
  if (!function || function[0] != kShaderTag || function[3] != kShaderEnd) return 0;
  uint32_t id = function[2];
  // Besides the id, the second word must equal that of the built-in program, and the id must suit
  // the kind of shader asked for: a vertex program offered as a pixel shader gives 0.
  if (pixel && id == SHADER_TOON_PIXEL && function[1] == kToonPixelProgram[1]) return id;
  if (!pixel && id == SHADER_TOON_VERTEX && function[1] == kToonVertexProgram[1]) return id;
  return 0;
}

// Both formats take one 32-bit word per texel, which the planes and the pitch of LockLevel count
// on.
bool IsSoftTextureFormat(Format f) { return f == FMT_A8R8G8B8 || f == FMT_X8R8G8B8; }
bool IsSoftDepthFormat(Format f) { return f == FMT_D16 || f == FMT_D32; }

// Once the output pointer is known to be there it is set to null, so each later refusal leaves the
// caller with null and not an old value.
Result MakeSoftTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                       const std::shared_ptr<SoftDeviceLink>& link, Texture** texture) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (width == 0 || height == 0 || width > kSoftMaxTextureSize || height > kSoftMaxTextureSize)
    return D3DERR_INVALIDCALL;
  if (!IsSoftTextureFormat(format)) return D3DERR_INVALIDCALL;
  if ((usage & USAGE_RENDERTARGET) && pool != POOL_DEFAULT) return D3DERR_INVALIDCALL;
  if ((usage & USAGE_DYNAMIC) && pool == POOL_MANAGED) return D3DERR_INVALIDCALL;
  if ((usage & (USAGE_RENDERTARGET | USAGE_DYNAMIC)) == (USAGE_RENDERTARGET | USAGE_DYNAMIC))
    return D3DERR_INVALIDCALL;
  if ((usage & USAGE_DEPTHSTENCIL) || pool > POOL_SCRATCH) return D3DERR_INVALIDCALL;
  // The most levels this size can have: 256x64 gives 9, from 256x64 down to 1x1.
  uint32_t chain = FullChain(width, height);
  if (usage & USAGE_AUTOGENMIPMAP) {
    // Generated levels are not visible to the caller: the texture shows one level.
    if (levels > 1) return D3DERR_INVALIDCALL;
    // Must come before the test for 0 below, which would otherwise turn an unspecified count into
    // the full chain.
    levels = 1;
  }
  if (levels == 0) levels = chain;
  if (levels > chain) return D3DERR_INVALIDCALL;
  *texture = new SoftTexture(width, height, levels, usage, format, pool, link);
  return D3D_OK;
}

Result MakeSoftCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                           const std::shared_ptr<SoftDeviceLink>& link, CubeTexture** texture) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (edge == 0 || edge > kSoftMaxTextureSize || !IsSoftTextureFormat(format)) return D3DERR_INVALIDCALL;
  if ((usage & USAGE_RENDERTARGET) || (usage & USAGE_DEPTHSTENCIL) || pool > POOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  // Cube faces are square, so the edge alone decides the length of the chain.
  uint32_t chain = FullChain(edge, edge);
  if (usage & USAGE_AUTOGENMIPMAP) levels = 1;
  if (levels == 0) levels = chain;
  if (levels > chain) return D3DERR_INVALIDCALL;
  *texture = new SoftCubeTexture(edge, levels, usage, format, pool, link);
  return D3D_OK;
}

Result MakeSoftSurface(uint32_t width, uint32_t height, Format format, Pool pool, uint32_t usage, bool lockable,
                       const std::shared_ptr<SoftDeviceLink>& link, Surface** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (width == 0 || height == 0 || width > kSoftMaxTextureSize || height > kSoftMaxTextureSize)
    return D3DERR_INVALIDCALL;
  bool depth = (usage & USAGE_DEPTHSTENCIL) != 0;
  // The usage picks which list of formats holds, so a depth format without depth usage is refused,
  // and so is a colour format with it. This keeps the SoftSurface constructor, which goes by
  // format, in step with IsDepth(), which goes by usage.
  if (depth ? !IsSoftDepthFormat(format) : !IsSoftTextureFormat(format)) return D3DERR_INVALIDCALL;
  if (pool > POOL_SCRATCH) return D3DERR_INVALIDCALL;
  SurfaceDesc desc;
  desc.Format = format;
  desc.Type = RTYPE_SURFACE;
  desc.Usage = usage;
  desc.Pool = pool;
  desc.Width = width;
  desc.Height = height;
  *surface = new SoftSurface(desc, lockable, link);
  return D3D_OK;
}

}  // namespace Gfx
