// Texture assets: quad geometry, drawing at a position, lookups by name, the null texture and proxies.
#include "core/render/texture.h"

#include <atomic>

#include "core/render/renderer.h"
#include "core/render/surface_texture.h"
#include "core/resources/asset_manager.h"
#include "core/runtime/settings.h"

namespace QB50 {

namespace {
// Turns draw requests into quad geometry, finds textures by name, and lets a proxy show part of
// another texture. DrawAt builds a TDrawSpec and passes it to the virtual Draw, while
// GetQuadCorners computes the corners and texture coordinates. A proxy holds no pixels: its Draw
// moves the source rectangle into its base's space and forwards the spec. Lookups ask the asset
// manager first and create a surface texture on a miss. The flag below is shared by the whole
// process: EnableFlipFlags sets it, GetQuadCorners reads it, and nothing here clears it.
std::atomic<bool> gFlipInPlace{false};
}

// ---------------------------------------------------------------------------------------------------------
// TTexture

void TTexture::GetClassId() {}
const char* TTexture::GetClassName() const { return "TTexture"; }
// The address of the static GetClassId is the type's identity, so its body can stay empty. A
// mismatch moves on to the parent class.
bool TTexture::IsKindOf(TClassId classId) const {
  return classId == &TTexture::GetClassId || TAsset::IsKindOf(classId);
}
bool TTexture::IsA(TClassId classId) const { return IsKindOf(classId); }

// Flag bits read here: 1 mirrors x, 2 mirrors y, 4 takes sourceRect instead of the whole texture,
// 8 takes the given origin, 0x10 flips in place, 0x20 marks a source stored rotated, whose width
// and height are exchanged.
void TTexture::GetQuadCorners(const TDrawSpec& spec, TVec2 corners[4], TVec2* uv) const {
  const bool rotatedSource = (spec.flags & 0x20) != 0;
  TRect src;
  float w, h;
  if (spec.flags & 4) {
    src = spec.sourceRect;
    float sw = float(src.right - src.left), sh = float(src.bottom - src.top);
    w = rotatedSource ? sh : sw;
    h = rotatedSource ? sw : sh;
  } else {
    src = TRect(0, 0, GetWidth(), GetHeight());
    w = float(src.right);
    h = float(src.bottom);
  }
  // Without bit 8 the quad is centred: a 100 x 50 source starts at (-50, -25).
  TVec2 o = (spec.flags & 8) ? -spec.origin : TVec2(-w / 2, -h / 2);
  if (!rotatedSource) {
    corners[0] = o;
    corners[1] = o + TVec2(w, 0);
    corners[2] = o + TVec2(w, h);
    corners[3] = o + TVec2(0, h);
  } else {
    // The stored top-left pixel is the picture's top-right one, so the corner list starts one step
    // further round while uv stays in storage order.
    corners[0] = o + TVec2(w, 0);
    corners[1] = o + TVec2(w, h);
    corners[2] = o + TVec2(0, h);
    corners[3] = o;
  }
  // Swapping diagonal corners mirrors the picture but keeps its area; negating mirrors about the
  // local zero point. With origin 0 and width 10, an x flip covers 0..10 here and -10..0 in the
  // other branch. A centred quad comes out the same both ways.
  if ((spec.flags & 0x10) || gFlipInPlace.load()) {
    if (spec.flags & 2) {
      std::swap(corners[0].y, corners[2].y);
      std::swap(corners[1].y, corners[3].y);
    }
    if (spec.flags & 1) {
      std::swap(corners[0].x, corners[2].x);
      std::swap(corners[1].x, corners[3].x);
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      if (spec.flags & 2) corners[i].y = -corners[i].y;
      if (spec.flags & 1) corners[i].x = -corners[i].x;
    }
  }
  // The transform comes after the flips, so mirroring follows the quad's own axes rather than the
  // screen's.
  for (int i = 0; i < 4; ++i) corners[i] = corners[i] * spec.transform;
  if (uv) {
    float tw = float(GetWidth()), th = float(GetHeight());
    // A texture without size would divide by zero below; the corners are already filled in by now.
    if (tw <= 0 || th <= 0) {
      uv[0] = uv[1] = TVec2();
      return;
    }
    uv[0] = TVec2(float(src.left) / tw, float(src.top) / th);
    uv[1] = TVec2(float(src.right) / tw, float(src.bottom) / th);
  }
}

void TTexture::DrawAt(float x, float y, float alpha, float scale, float angle, int flags) {
  TRenderer* renderer = TRenderer::FindInstance();
  if (!renderer || !renderer->IsIn2d()) return;
  TDrawSpec spec(TVec2(x, y), alpha, scale, static_cast<uint32_t>(flags));
  // Set after construction so that it replaces whatever blend mode the spec started with.
  if (GetSettingBool(str("fixdrawsprite"))) spec.blendMode = 0;
  spec.transform.Rotate(angle);
  Draw(spec);
}

bool TTexture::GetUVTransform(float* uOffset, float* vOffset, float* uScale, float* vScale) const {
  float t[4];
  bool rotated = false;
  // On false the four outputs are left untouched, so the caller must check the result before
  // reading them.
  if (!GetUVTransform(t, &rotated)) return false;
  *uOffset = t[0], *vOffset = t[1], *uScale = t[2], *vScale = t[3];
  return true;
}

uint32_t* TTexture::Lock(bool forWriting, int* pitchPixels) {
  void* pixels = nullptr;
  // Writing asks for mode 0, which also permits reading; otherwise mode 1. After a non-null result
  // the caller must call Unlock.
  if (!Lock(&pixels, pitchPixels, forWriting ? 0 : 1)) return nullptr;
  return static_cast<uint32_t*>(pixels);
}

TTexturePtr TTexture::FindCached(const str& name) {
  TAssetManager* manager = GetAssetManager();
  if (!manager || name.IsEmpty()) return TTexturePtr();
  TAssetPtr asset = manager->FindAsset(name);
  // The cache holds other kinds of asset too; this check is what makes the unchecked cast below
  // valid.
  if (!asset || !asset->IsKindOf(&TTexture::GetClassId)) return TTexturePtr();
  return std::static_pointer_cast<TTexture>(asset);
}

TTexturePtr TTexture::Get(const str& name) {
  if (TTexturePtr cached = FindCached(name)) return cached;
  return TSurfaceTexture::CreateFromFile(name, false);
}

TTexturePtr TTexture::GetWithMask(const str& image, const str& mask) {
  // The pair is cached under a joined key, for example "a" and "b" under "a.b", apart from the
  // unmasked image.
  if (TTexturePtr cached = FindCached(image + str(".") + mask)) return cached;
  return TSurfaceTexture::CreateMasked(image, mask, false);
}

int TTexture::GetMaxSize() {
  static const int maxSize = 2048;
  return maxSize;
}

void TTexture::EnableFlipFlags() { gFlipInPlace = true; }
bool TTexture::AreFlipFlagsEnabled() { return gFlipInPlace.load(); }

TTexturePtr CreateSurfaceTexture(int width, int height, bool alpha, int kind) {
  return TSurfaceTexture::CreateEmpty(width, height, alpha, kind, false, true);
}

// Follows proxies down until a surface texture, an empty base or another kind of texture ends the
// search.
std::shared_ptr<TSurfaceTexture> GetSurfaceTexture(const TTexturePtr& texture) {
  if (!texture) return nullptr;
  if (texture->IsKindOf(&TSurfaceTexture::GetClassId)) return std::static_pointer_cast<TSurfaceTexture>(texture);
  if (texture->IsKindOf(&TProxyTexture::GetClassId))
    return GetSurfaceTexture(std::static_pointer_cast<TProxyTexture>(texture)->GetBase());
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// TNullTexture

void TNullTexture::GetClassId() {}
const char* TNullTexture::GetClassName() const { return "TNullTexture"; }
bool TNullTexture::IsKindOf(TClassId classId) const {
  return classId == &TNullTexture::GetClassId || TTexture::IsKindOf(classId);
}

// Built on the first call and then shared; the language makes that first initialisation
// thread-safe.
const TTexturePtr& TNullTexture::GetInstance() {
  static const TTexturePtr instance = std::make_shared<TNullTexture>();
  return instance;
}

// ---------------------------------------------------------------------------------------------------------
// TProxyTexture

void TProxyTexture::GetClassId() {}
const char* TProxyTexture::GetClassName() const { return "TProxyTexture"; }
bool TProxyTexture::IsKindOf(TClassId classId) const {
  return classId == &TProxyTexture::GetClassId || TTexture::IsKindOf(classId);
}
TProxyTexture::~TProxyTexture() = default;

std::shared_ptr<TProxyTexture> TProxyTexture::Create(const str& name, const TRect& rect, const TTexturePtr& base,
                                                     bool rotated) {
  if (!base) return nullptr;
  auto proxy = std::make_shared<TProxyTexture>();
  int q = name.FindChar('?');
  // Only the part from the first '?' on is searched, so "norotate" within the file name itself has
  // no effect.
  if (q >= 0 && name.Substr(q).Find("norotate") >= 0) proxy->noRotate_ = true;
  proxy->base_ = base;
  uint32_t w = 0, h = 0;
  base->GetStorageSize(&w, &h);
  proxy->rect_ = rect;
  // With no storage the mapping stays all zero. Otherwise it holds offset and size as fractions: a
  // rectangle from (64, 0) to (128, 32) on a 256 x 128 page gives 0.25, 0, 0.25, 0.25.
  if (w > 0 && h > 0) {
    proxy->uv_[0] = float(rect.left) / float(w);
    proxy->uv_[1] = float(rect.top) / float(h);
    proxy->uv_[2] = float(rect.right - rect.left) / float(w);
    proxy->uv_[3] = float(rect.bottom - rect.top) / float(h);
  }
  proxy->rotated_ = rotated;
  if (TAssetManager* manager = GetAssetManager()) manager->AddAsset(name, proxy, true);
  proxy->name_ = name;
  proxy->loadState = TAsset::Loaded;
  return proxy;
}

std::shared_ptr<TProxyTexture> TProxyTexture::FindCached(const str& name) {
  TTexturePtr t = TTexture::FindCached(name);
  if (!t || !t->IsKindOf(&TProxyTexture::GetClassId)) return nullptr;
  return std::static_pointer_cast<TProxyTexture>(t);
}

// rect_ is measured as stored, so a rotated region 32 wide and 64 high reports 64 x 32.
int TProxyTexture::GetWidth() const { return rotated_ ? rect_.bottom - rect_.top : rect_.right - rect_.left; }
int TProxyTexture::GetHeight() const { return rotated_ ? rect_.right - rect_.left : rect_.bottom - rect_.top; }

void TProxyTexture::Draw(const TDrawSpec& spec) {
  if (!base_) return;
  TDrawSpec copy = spec;
  if (copy.flags & 4) {
    // The caller's rectangle is in the proxy's own pixels: turn it into the page's, as stored.
    TRect& r = copy.sourceRect;
    if (rotated_) {
      std::swap(r.left, r.top);
      std::swap(r.right, r.bottom);
    }
    // For an unrotated region at (64, 32), a caller's (0, 0)-(16, 16) becomes (64, 32)-(80, 48).
    r.left += rect_.left;
    r.right += rect_.left;
    r.top += rect_.top;
    r.bottom += rect_.top;
  } else {
    copy.sourceRect = rect_;
  }
  // Without this bit the base would ignore sourceRect and draw its whole page.
  copy.flags |= 4;
  if (rotated_) copy.flags |= 0x20;
  base_->Draw(copy);
}

void TProxyTexture::GetQuadCorners(const TDrawSpec& spec, TVec2 corners[4], TVec2* uv) const {
  if (!rotated_) return TTexture::GetQuadCorners(spec, corners, uv);
  TDrawSpec copy = spec;
  // The base implementation learns of the rotation from the spec alone, so the bit goes onto a
  // copy.
  copy.flags |= 0x20;
  TTexture::GetQuadCorners(copy, corners, uv);
}

bool TProxyTexture::GetUVTransform(float out[4], bool* rotated) const {
  for (int i = 0; i < 4; ++i) out[i] = uv_[i];
  if (rotated) *rotated = rotated_;
  return true;
}

}  // namespace QB50
