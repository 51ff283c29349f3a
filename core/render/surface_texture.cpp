// Surface textures: creation, loading from image files, drawing, pixel locks, saving, clearing and copying.
#include "core/render/surface_texture.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "core/render/animated_texture.h"
#include "core/render/draw_cache.h"
#include "core/render/effect.h"
#include "core/render/image_codec.h"
#include "core/render/renderer.h"
#include "core/render/texture_atlas.h"
#include "core/resources/asset_manager.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/thread.h"

namespace QB50 {

// Implements textures that own their pixels through a TDxTextureData storage object. The factories
// either make storage at once for an empty texture or record file names for a load that is queued,
// waited for or left until first use. Many accessors and the drawing and copying calls start with
// LoadIfNeeded, so a texture not yet loaded is decoded when it is first needed. Lock takes the
// renderer mutex and Unlock gives it back, so the two must be paired. Static initialisation
// registers the file extensions that lead the asset manager here.
void TSurfaceTexture::GetClassId() {}
const char* TSurfaceTexture::GetClassName() const { return "TSurfaceTexture"; }
bool TSurfaceTexture::IsKindOf(TClassId classId) const {
  return classId == &TSurfaceTexture::GetClassId || TTexture::IsKindOf(classId);
}

TSurfaceTexture::TSurfaceTexture() : storage_(std::make_unique<TDxTextureData>()) {}

TSurfaceTexture::~TSurfaceTexture() {
  // The decoded pixels kept by the storage are freed first and the pointer cleared, so the
  // storage's own clean-up finds nothing there.
  FreeDecodedImage(storage_->keptPixels, storage_->name);
  storage_->keptPixels = nullptr;
  // A texture dropped while locked would otherwise leave the renderer mutex held.
  if (IsLocked()) Unlock();
  // A texture without a file name was cached under its address. The entry must go now, since a
  // later texture could be allocated at the same address.
  if (storage_->name.IsEmpty())
    if (TAssetManager* manager = GetAssetManager()) manager->RemoveAsset(CacheName());
}

// An object at address 0x1a2b gets "1a2b:tex:r". A 64-bit address needs 16 digits, 6 characters of
// suffix and the terminator, 23 in all, so 32 bytes are enough.
str TSurfaceTexture::CacheName() const {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%" PRIxPTR ":tex:r", reinterpret_cast<uintptr_t>(this));
  return str(buffer);
}

std::shared_ptr<TSurfaceTexture> TSurfaceTexture::CreateNamed(const str& name, bool unregistered) {
  auto texture = std::make_shared<TSurfaceTexture>();
  if (!unregistered)
    if (TAssetManager* manager = GetAssetManager())
      manager->AddAsset(name.HasText() ? name : texture->CacheName(), texture, false);
  return texture;
}

std::shared_ptr<TSurfaceTexture> TSurfaceTexture::CreateEmpty(int width, int height, bool alpha, int kind,
                                                              bool unregistered, bool clear) {
  // Sizes of zero or less are refused before the casts to unsigned below, which would turn a
  // negative size into a huge one.
  if (width <= 0 || height <= 0) return nullptr;
  auto texture = CreateNamed(str(), unregistered);
  TDxTextureData& s = *texture->storage_;
  s.SetFlag(TDxTextureData::Alpha, alpha);
  switch (kind) {
    case 1: s.SetFlag(TDxTextureData::RenderTarget, true); break;
    case 2: s.SetFlag(TDxTextureData::Dynamic, true); break;
    case 3: s.SetFlag(TDxTextureData::Slow, true); break;
    case 4: s.SetFlag(TDxTextureData::InMemory, true); break;
    case 5: s.SetFlag(TDxTextureData::InMemory | TDxTextureData::Dynamic, true); break;
    default: break;
  }
  if (!s.Create(static_cast<unsigned>(width), static_cast<unsigned>(height), clear)) return nullptr;
  texture->UpdateUVTransform();
  texture->OnLoaded();
  // There is no file to load, so the state is set by hand. Left at NotLoaded, the first
  // LoadIfNeeded would try to decode an image with an empty name.
  texture->loadState = TAsset::Loaded;
  return texture;
}

TTexturePtr TSurfaceTexture::CreateFromFile(const str& name, bool wait) {
  if (ResolveImageFile(name).IsEmpty()) return nullptr;
  // A name already cached by another class of texture gives an empty result, not a second texture
  // under the same name.
  if (TTexturePtr cached = TTexture::FindCached(name))
    return cached->IsKindOf(&TSurfaceTexture::GetClassId) ? cached : nullptr;
  int q = name.FindChar('?');
  // The word counts only after the question mark: "a.png?noqueue" has it, "noqueue.png" does not.
  // Such a texture is neither cached nor queued, and loads on first use.
  bool noqueue = q >= 0 && name.Substr(q).Find("noqueue") >= 0;
  auto texture = CreateNamed(name, noqueue);
  texture->storage_->name = name;
  texture->storage_->SetFlag(TDxTextureData::AlphaFromImage, true);
  // The name and the alpha flag are set before the request, because the loader may start on
  // another thread straight away and Load reads them.
  if (!noqueue) texture->RequestLoad(wait);
  if (wait && texture->loadState.load() == TAsset::LoadFailed) return nullptr;
  return texture;
}

TTexturePtr TSurfaceTexture::CreateMasked(const str& image, const str& mask, bool wait) {
  if (ResolveImageFile(image).IsEmpty() || ResolveImageFile(mask).IsEmpty()) return nullptr;
  // The pair "a.jpg" and "b.png" is cached as "a.jpg?mask=b.png", so one image can be cached with
  // several masks. The storage keeps the two names apart for Load.
  str key = image + str("?mask=") + mask;
  if (TTexturePtr cached = TTexture::FindCached(key))
    return cached->IsKindOf(&TSurfaceTexture::GetClassId) ? cached : nullptr;
  auto texture = CreateNamed(key, false);
  texture->storage_->SetFlag(TDxTextureData::Alpha, true);
  texture->storage_->name = image;
  texture->storage_->maskName = mask;
  // Without wait nothing is queued here, and the image is decoded by the first call that needs it.
  if (wait) {
    if (texture->loadState.load() != TAsset::Loaded) texture->LoadAndWait();
    if (texture->loadState.load() == TAsset::LoadFailed) return nullptr;
  }
  return texture;
}

void TSurfaceTexture::LoadIfNeeded() const {
  // The cast lets const getters trigger the load, which changes the storage and the load state but
  // not what the texture stands for.
  if (loadState.load() == TAsset::NotLoaded) const_cast<TSurfaceTexture*>(this)->LoadAndWait();
}

// Must run after the storage has its size. An image of 300 x 200 in storage of 512 x 256 gets
// scales of about 0.586 and 0.781, so that drawing samples the filled part alone. Zero storage
// sizes fall back to 1 and avoid a division by zero.
void TSurfaceTexture::UpdateUVTransform() {
  TDxTextureData& s = *storage_;
  if (s.width == s.storageWidth && s.height == s.storageHeight) {
    s.SetFlag(TDxTextureData::HasUVTransform, false);
  } else {
    s.SetFlag(TDxTextureData::HasUVTransform, true);
    s.uScale = s.storageWidth ? float(s.width) / float(s.storageWidth) : 1.0f;
    s.vScale = s.storageHeight ? float(s.height) / float(s.storageHeight) : 1.0f;
  }
}

void TSurfaceTexture::ReleaseResources() { storage_->ReleaseDevice(); }

void TSurfaceTexture::RestoreResources() {
  storage_->Restore();
  // File-backed textures are read again through the loader without waiting. In-memory and nameless
  // ones have just what the storage's own Restore brings back.
  if (!storage_->HasFlag(TDxTextureData::InMemory) && storage_->name.HasText()) RequestLoad(false);
}

bool TSurfaceTexture::Load() {
  if (!storage_->LoadFromFile(storage_->name, storage_->maskName)) {
    // A failed file stays failed: callers that ask for the name on every frame must not decode it every frame.
    if (TAssetManager* manager = GetAssetManager()) manager->KeepFailed(weak_from_this().lock());
    return false;
  }
  // The UV scales are settled before OnLoaded announces the texture, so whoever reacts to it sees
  // matching values.
  UpdateUVTransform();
  OnLoaded();
  return true;
}

// The size is read as one atomic word: the loader thread may be making the texture meanwhile (see
// TDxTextureData::Create).
int TSurfaceTexture::GetWidth() const {
  const std::atomic_ref<unsigned> size(storage_->width);
  // A size that is already known is returned without a look at the load state, so asking for it
  // does not wait for pixels.
  if (size.load() == 0 && loadState.load() == TAsset::NotLoaded) LoadIfNeeded();
  return static_cast<int>(size.load());
}

int TSurfaceTexture::GetHeight() const {
  const std::atomic_ref<unsigned> size(storage_->height);
  if (size.load() == 0 && loadState.load() == TAsset::NotLoaded) LoadIfNeeded();
  return static_cast<int>(size.load());
}

bool TSurfaceTexture::IsSlow() const {
  LoadIfNeeded();
  return storage_->HasFlag(TDxTextureData::Slow);
}

bool TSurfaceTexture::HasAlpha() const {
  LoadIfNeeded();
  return storage_->HasFlag(TDxTextureData::Alpha);
}

bool TSurfaceTexture::IsLocked() const { return (storage_->stateFlags & TDxTextureData::Locked) != 0; }

bool TSurfaceTexture::GetUVTransform(float out[4], bool* rotated) const {
  const TDxTextureData& s = *storage_;
  // On false the output is left untouched, and the caller uses the full 0 to 1 range. On true the
  // order is offset u, offset v, scale u, scale v.
  if (!s.HasFlag(TDxTextureData::HasUVTransform)) return false;
  out[0] = s.uOffset, out[1] = s.vOffset, out[2] = s.uScale, out[3] = s.vScale;
  if (rotated) *rotated = false;
  return true;
}

void TSurfaceTexture::GetStorageSize(uint32_t* width, uint32_t* height) const {
  LoadIfNeeded();
  *width = storage_->storageWidth;
  *height = storage_->storageHeight;
}

void TSurfaceTexture::Draw(const TDrawSpec& spec) {
  TRenderer* renderer = TRenderer::FindInstance();
  if (!renderer) return;
  // The load comes before the test below because loading can settle the Slow flag, and a slow
  // texture is not drawn here.
  LoadIfNeeded();
  if (!renderer->IsIn2d() || storage_->HasFlag(TDxTextureData::Slow)) return;

  TVec2 corners[4], uv[2];
  GetQuadCorners(spec, corners, uv);
  T2dVertex vertices[4];
  MakeQuadVerticesUntransformed(vertices, corners, uv, spec.alpha, TVec3(spec.tint.r, spec.tint.g, spec.tint.b));

  // Read once: the switch is a start-up choice and the draw path is hot.
  static const bool culling = GetSettingBool(str("softwaretextureculling"));
  if (culling) {
    TRect clip = renderer->GetClipRect();
    if (clip.left < clip.right) {
      TRect view = renderer->GetViewport();
      // The vertices are relative to the viewport and the clip rectangle is not, so the viewport
      // origin is taken off: a clip edge at 300 in a viewport starting at 100 becomes 200.
      float cl = float(clip.left - view.left), cr = float(clip.right - view.left);
      float ct = float(clip.top - view.top), cb = float(clip.bottom - view.top);
      float l = vertices[0].x, r = l, t = vertices[0].y, b = t;
      for (const T2dVertex& v : vertices) {
        l = std::min(l, v.x), r = std::max(r, v.x), t = std::min(t, v.y), b = std::max(b, v.y);
      }
      // Compares the quad's bounding box, so a rotated quad that merely comes near the clip area
      // is still drawn. Boxes that touch an edge count as inside.
      if (cr < l || cl > r || cb < t || ct > b) return;
    }
  }

  std::shared_ptr<T2dEffect> effect = renderer->GetDefault2dEffect();
  if (!effect) return;
  effect->SetTexture(std::static_pointer_cast<TTexture>(shared_from_this()));
  // The effect is shared by all 2D drawing, so the earlier blend mode is put back after a spec
  // with its own. A mode of -1 draws with whatever is set.
  int savedBlend = effect->GetBlendMode();
  bool replaceBlend = spec.blendMode != -1;
  if (replaceBlend) effect->SetBlendMode(spec.blendMode);
  renderer->DrawVertices(6, TVertexSet::From2dVertices(vertices, 4));
  if (replaceBlend) effect->SetBlendMode(savedBlend);
}

bool TSurfaceTexture::Lock(void** pixels, int* pitch, int mode) {
  if (IsLocked()) return false;
  // Just the thread with index 0 loads on demand; other threads lock the storage as they find it.
  if (GetThreadIndex() == 0) LoadIfNeeded();
  // Render targets accept mode 1 alone, the mode Save uses to read pixels.
  if (IsRenderTarget() && mode != 1) return false;
  TMutex& mutex = TextureRendererMutex();
  // On success the mutex stays held until Unlock, which keeps other users of it out while the
  // caller works on the pixels. The failure path below releases it.
  mutex.Lock(INFINITE);
  uint32_t* bits = nullptr;
  if (!storage_->Lock(&bits, pitch, mode)) {
    mutex.Unlock();
    return false;
  }
  *pixels = bits;
  storage_->stateFlags |= TDxTextureData::Locked;
  return true;
}

void TSurfaceTexture::Unlock() {
  if (!IsLocked()) return;
  // The mutex is released last, so the next thread to take it finds the flag cleared and the
  // storage unlocked.
  storage_->stateFlags &= uint8_t(~TDxTextureData::Locked);
  storage_->Unlock();
  TextureRendererMutex().Unlock();
}

bool TSurfaceTexture::Save(str fileName, float quality) {
  // Lock takes the same mutex again further down, so this relies on a mutex that its owning thread
  // may take twice.
  TMutexLock lock(TextureRendererMutex());
  LoadIfNeeded();
  bool jpeg = fileName.Find(".jpg") >= 0;
  if (!jpeg && fileName.Find(".png") < 0) {
    LogWrite(str("TSurfaceTexture::Save only supports .jpg and .png files"));
    return false;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (!Lock(&pixels, &pitch, 1)) return false;
  const auto* bytes = static_cast<const uint8_t*>(pixels);
  // The pitch is in 32-bit pixels and the writers take bytes: a pitch of 512 becomes 2048.
  bool ok = jpeg ? SaveJpegImage(fileName.CStr(), quality, GetWidth(), GetHeight(), pitch * 4, bytes)
                 : SavePngImage(fileName.CStr(), quality, GetWidth(), GetHeight(), pitch * 4, bytes);
  Unlock();
  return ok;
}

void TSurfaceTexture::Clear() {
  LoadIfNeeded();
  // Render targets are cleared by a transparent fill through the renderer, over the full storage
  // size including any padding. With no renderer they keep their contents.
  if (!IsRenderTarget()) {
    storage_->Clear();
    return;
  }
  if (TRenderer* renderer = TRenderer::FindInstance())
    renderer->FillRect(TRect(0, 0, int(storage_->storageWidth), int(storage_->storageHeight)), TColor(0, 0, 0, 0),
                       std::static_pointer_cast<TTexture>(shared_from_this()));
}

void TSurfaceTexture::CopyToTexture(int x, int y, const TRect* rect, TTexturePtr target) {
  LoadIfNeeded();
  TMutexLock lock(TextureRendererMutex());
  std::shared_ptr<TSurfaceTexture> holder = GetSurfaceTexture(target);
  if (!holder) return;
  TRenderer* renderer = TRenderer::FindInstance();
  // The thread with index 0 may not copy while a frame is open, and the call then returns without
  // copying.
  if (renderer && renderer->IsDrawing() && GetThreadIndex() == 0) return;
  int w = GetWidth(), h = GetHeight();
  TRect r(0, 0, w, h);
  if (rect) {
    r = *rect;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > w) r.right = w;
    if (r.bottom > h) r.bottom = h;
  }
  // A negative target position cuts the same amount off the source: x = -10 moves the left edge
  // right by 10 and copies to 0.
  if (x < 0) r.left -= x, x = 0;
  if (y < 0) r.top -= y, y = 0;
  int tw = target->GetWidth(), th = target->GetHeight();
  // Trims what would run past the target. Copying 50 columns to x = 80 in a target 100 wide moves
  // the right edge from 50 to 20.
  if (x + (r.right - r.left) > tw) r.right = tw + r.left - x;
  if (y + (r.bottom - r.top) > th) r.bottom = th + r.top - y;
  // Clipping can leave nothing or turn the rectangle inside out, and both end here before the
  // storage sees them.
  if (r.right <= r.left || r.bottom <= r.top) return;
  storage_->CopyToTexture(x, y, &r, holder);
}

// ---------------------------------------------------------------------------------------------------------

void RegisterTextureAssetCreators() {
  TAssetCreator creator;
  // One creator serves all four extensions, since TTexture::Get picks the kind of texture from the
  // name.
  creator.create = [](const str& fileName) -> TAssetPtr { return TTexture::Get(fileName); };
  for (const char* ext : {"jpg", "png", "jp2", "pvr"}) RegisterAssetCreator(str(ext), creator);
  RegisterAnimationAssetCreators();
  RegisterAtlasFactory();
}

namespace {
// Texture files are found by extension from the first asset request on; this object file is always linked
// with the texture lookups, so the registration runs at start-up.
const bool gTextureCreatorsRegistered = (RegisterTextureAssetCreators(), true);
}  // namespace

}  // namespace QB50
