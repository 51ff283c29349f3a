// Animated textures: creation from animation names, loading of the sprite-sheet image, frame proxies, and
// drawing of the current frame.
#include "core/render/animated_texture.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/render/surface_texture.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

// The text from the first "?" on, or empty.
str OptionsOf(const str& name) {
  // The "?" stays in the result: "hero.xml?norotate" gives "?norotate".
  int q = name.FindChar('?');
  return q >= 0 ? name.Substr(q) : str();
}

// The value of an option word such as "image=": the text after it up to the next "," or "?" or the end.
str OptionValue(const str& options, const char* word) {
  // With "?norotate,image=sheet.png,mask=m.png" and "image=" the result is "sheet.png". The first
  // match counts, and an absent word gives the same empty result as an empty value.
  int at = options.Find(str(word));
  if (at < 0) return str();
  str rest = options.Substr(at + static_cast<int>(std::char_traits<char>::length(word)));
  const char* s = rest.CStr();
  int n = 0;
  while (s[n] != '\0' && s[n] != ',' && s[n] != '?') ++n;
  return str(s, n);
}

// (x, y, x + w, y + h) with the sums held inside 32 bits, for frames that were never fitted to an image.
TRect FrameRectangle(const TAnimationFrame& f) {
  auto edge = [](int32_t at, int32_t size) {
    // An edge at 2147483647 with size 10 stays at 2147483647 instead of wrapping to a negative
    // number.
    return int32_t(std::clamp<int64_t>(int64_t(at) + size, INT32_MIN, INT32_MAX));
  };
  return TRect(f.x, f.y, edge(f.x, f.w), edge(f.y, f.h));
}

std::shared_ptr<TSurfaceTexture> AsSurface(const TTexturePtr& t) {
  // The class test has to come before the static cast, which checks nothing itself; an empty
  // pointer gives an empty result.
  if (!t || !t->IsKindOf(&TSurfaceTexture::GetClassId)) return nullptr;
  return std::static_pointer_cast<TSurfaceTexture>(t);
}

}  // namespace

// data_ is made here and kept for the object's life, so the other methods use it without a null
// test.
TAnimatedTexture::TAnimatedTexture(const str& name) : data_(std::make_unique<TAnimatedTextureData>()) {
  data_->fileName = name;
}

TAnimatedTexture::~TAnimatedTexture() = default;

// The body is empty because the function's address is what identifies the class; IsKindOf compares
// that address.
void TAnimatedTexture::GetClassId() {}
const char* TAnimatedTexture::GetClassName() const { return "TAnimatedTexture"; }
bool TAnimatedTexture::IsKindOf(TClassId classId) const {
  return classId == &TAnimatedTexture::GetClassId || TTexture::IsKindOf(classId);
}

std::shared_ptr<TAnimatedTexture> TAnimatedTexture::Self() {
  // Empty, rather than an exception, when no shared pointer owns the texture.
  return std::static_pointer_cast<TAnimatedTexture>(weak_from_this().lock());
}

// --- Creation -----------------------------------------------------------------------------------------------

str ResolveAnimationName(const str& name) {
  // The options are split off before the lowering, so their values keep their case:
  // "Hero?image=Sheet.png" becomes "hero.xml?image=Sheet.png".
  int q = name.FindChar('?');
  str base = q >= 0 ? name.Substr(0, q) : name;
  str options = q >= 0 ? name.Substr(q) : str();
  base.MakeLower();
  int n = base.ByteLength();
  // Any other ending is kept and extended: "hero.anm" is looked up as "hero.anm.xml". Names under
  // 4 bytes cannot end in ".xml", and the length test keeps the comparison inside the string.
  if (n < 4 || std::char_traits<char>::compare(base.CStr() + n - 4, ".xml", 4) != 0) base += str(".xml");
  return FileExists(base) ? base + options : str();
}

TTexturePtr TAnimatedTexture::GetFromFile(const str& name, bool wait) {
  if (ResolveAnimationName(name).IsEmpty()) return nullptr;
  if (TAssetManager* manager = GetAssetManager()) {
    // The lookup uses the full name, options included, so the same sheet with other options is a
    // separate asset. A cached asset that is not a texture is passed over.
    TAssetPtr cached = manager->FindAsset(name);
    if (cached && cached->IsKindOf(&TTexture::GetClassId)) return std::static_pointer_cast<TTexture>(cached);
  }
  str options = OptionsOf(name);
  // Checked before Create, so a missing mask image leaves no half-made texture registered.
  if (options.Find(str("mask=")) >= 0 && ResolveImageFile(OptionValue(options, "mask=")).IsEmpty()) return nullptr;
  std::shared_ptr<TAnimatedTexture> t = Create(name, wait);
  // Also loads a "proxyload" texture, for which Create requests nothing.
  if (wait) t->EnsureLoaded();
  return t;
}

std::shared_ptr<TAnimatedTexture> TAnimatedTexture::Create(const str& name, bool wait) {
  auto t = std::make_shared<TAnimatedTexture>(name);
  // Registration comes before the load request, so the texture is entered under its name before
  // any loading starts.
  if (TAssetManager* manager = GetAssetManager()) manager->AddAsset(name, t, true);
  str options = OptionsOf(name);
  if (options.IsEmpty()) {
    t->RequestLoad(wait);
    return t;
  }
  // The options must be stored before RequestLoad, because Load takes imageName as the override
  // for the image the description names.
  TAnimatedTextureData& d = *t->data_;
  if (options.Find(str("keepsurface")) >= 0) d.keepSurface = true;
  if (options.Find(str("norotate")) >= 0) d.noRotate = true;
  if (options.Find(str("image=")) >= 0) d.imageName = OptionValue(options, "image=");
  // With "proxyload" nothing is requested here; the first call that goes through EnsureLoaded does
  // the loading.
  if (options.Find(str("proxyload")) < 0) t->RequestLoad(wait);
  return t;
}

// --- Loading ------------------------------------------------------------------------------------------------

bool TAnimatedTexture::Load() {
  // Copies: the reader overwrites both fields before it applies the overrides.
  str imageOverride = data_->imageName, maskOverride = data_->maskName;
  if (!ReadAnimationFile(imageOverride, maskOverride)) return false;
  bool framesCached = false;
  if (TAssetManager* manager = GetAssetManager())
    framesCached = manager->FindAsset(data_->fileName + str("[0]")) != nullptr;
  if (framesCached) {
    // Another texture of this name registered the frames already: show those rather than nothing.
    data_->frameTextures.clear();
    // This path loads no image, so the pixel methods fall back to the current frame's texture if
    // there is no image yet.
    AttachAtlasFrames();
    return true;
  }
  if (!LoadFrames()) return false;
  // Needs the image's size, so it follows LoadFrames, and it precedes the proxies, which take
  // their rectangles from the fitted frames.
  FitFramesToImage();
  // With "proxyload" the frame list stays empty until MakeFrameProxies or AttachAtlasFrames is
  // called, and until then GetFrameTexture returns null.
  if (OptionsOf(data_->fileName).Find(str("proxyload")) < 0) MakeFrameProxies();
  return true;
}

void TAnimatedTexture::FitFramesToImage() {
  TAnimatedTextureData& d = *data_;
  if (!d.imageTexture) return;
  const int64_t width = d.imageTexture->GetWidth(), height = d.imageTexture->GetHeight();
  for (int i = 0; i < d.frameCount && size_t(i) < d.frames.size(); ++i) {
    TAnimationFrame& f = d.frames[size_t(i)];
    // In 64 bits: a description may hold any 32-bit values, and their sums must not wrap.
    const int64_t left = f.x, top = f.y, right = left + f.w, bottom = top + f.h;
    if (f.w >= 0 && f.h >= 0 && left >= 0 && top >= 0 && right <= width && bottom <= height) continue;
    LogWrite(StrPrintf("ERROR: Animation %s frame %d (x %d, y %d, w %d, h %d) lies outside its image %s (%d x %d)",
                       d.fileName.CStr(), i, f.x, f.y, f.w, f.h, d.imageName.CStr(), int(width), int(height)));
    // On a 256 wide image, x 250 with w 10 ends at 260 and is cut to w 6; x -4 with w 10 becomes x
    // 0 with w 6.
    const int64_t l = std::clamp<int64_t>(left, 0, width), t = std::clamp<int64_t>(top, 0, height);
    // The lower bound l keeps the width from going negative: x 300 on a 256 wide image gives l = r
    // = 256, and a negative w also ends as an empty frame.
    const int64_t r = std::clamp<int64_t>(right, l, width), b = std::clamp<int64_t>(bottom, t, height);
    if (r == l || b == t) {
      // Nothing of it is on the image: an empty frame, drawn as nothing.
      f.x = f.y = f.w = f.h = 0;
    } else {
      f.x = int32_t(l), f.y = int32_t(t), f.w = int32_t(r - l), f.h = int32_t(b - t);
    }
  }
}

bool TAnimatedTexture::LoadFrames() {
  TAnimatedTextureData& d = *data_;
  str opts;
  int q = d.imageName.FindChar('?');
  if (q >= 0) {
    // The image's own options are joined behind the ones added below: "sheet.png?abc" is requested
    // as "sheet.png?noqueue,abc". imageName keeps just the part before the "?".
    opts = str(",") + d.imageName.Substr(q + 1);
    d.imageName = d.imageName.Substr(0, q);
  }
  TTexturePtr image;
  if (d.maskName.HasText()) {
    str suffix = str("?alpha,noqueue") + opts;
    // The description's folder is tried first, then the name as it stands.
    image = TSurfaceTexture::CreateMasked(d.folder + d.imageName + suffix, d.folder + d.maskName, false);
    if (!image) image = TSurfaceTexture::CreateMasked(d.imageName + suffix, d.maskName, false);
  } else {
    str suffix = str("?noqueue") + opts;
    image = TSurfaceTexture::CreateFromFile(d.folder + d.imageName + suffix, false);
    if (!image) image = TSurfaceTexture::CreateFromFile(d.imageName + suffix, false);
  }
  std::shared_ptr<TSurfaceTexture> surface = AsSurface(image);
  if (!surface || !surface->Load()) return false;
  // Load was called directly, so the state is set by hand, and not before the load has succeeded.
  // On failure the data keeps its former imageTexture.
  surface->loadState = TAsset::Loaded;
  d.imageTexture = surface;
  d.hasAlpha = surface->HasAlpha();
  return true;
}

void TAnimatedTexture::MakeFrameProxies() {
  TAnimatedTextureData& d = *data_;
  str base = StripAssetOptions(d.fileName);
  d.frameTextures.reserve(size_t(d.frameCount));
  for (int i = 0; i < d.frameCount; ++i) {
    TRect rect = FrameRectangle(d.frames[size_t(i)]);
    // Slot i must belong to frame i. The proxies are appended, so this holds when the list starts
    // out empty.
    d.frameTextures.push_back(
        TProxyTexture::Create(StrPrintf("%s[%d]", base.CStr(), i), rect, d.imageTexture, false));
  }
}

void TAnimatedTexture::AttachAtlasFrames() {
  TAnimatedTextureData& d = *data_;
  // The names must be built just as in MakeFrameProxies, or the registered frames are not found.
  // Slots can be empty, which Draw and IsRotated allow for.
  str base = StripAssetOptions(d.fileName);
  d.frameTextures.reserve(size_t(d.frameCount));
  for (int i = 0; i < d.frameCount; ++i)
    d.frameTextures.push_back(TProxyTexture::FindCached(StrPrintf("%s[%d]", base.CStr(), i)));
}

void TAnimatedTexture::EnsureLoaded() const {
  // The const getters load on first use, hence the cast. Any other state returns at once, even one
  // where loading did not succeed, so callers still check their ranges.
  if (loadState.load() == TAsset::NotLoaded) const_cast<TAnimatedTexture*>(this)->LoadAndWait();
}

// --- Frames -------------------------------------------------------------------------------------------------

TTexturePtr TAnimatedTexture::GetFrameTexture() const {
  EnsureLoaded();
  const TAnimatedTextureData& d = *data_;
  int i = d.currentFrame;
  // Both limits are needed: with "proxyload" frameCount can be 4 while frameTextures is still
  // empty.
  if (i < 0 || i >= d.frameCount || size_t(i) >= d.frameTextures.size()) return nullptr;
  return d.frameTextures[size_t(i)];
}

int TAnimatedTexture::GetFrameCount() const {
  EnsureLoaded();
  return data_->frameCount;
}

void TAnimatedTexture::SetFrame(int index) {
  // Before loading, frameCount is 0 and every index from 0 up would be refused.
  EnsureLoaded();
  // With 4 frames, -1 to 3 are accepted; other values leave the current frame as it is.
  if (index < -1) return;
  if (index < data_->frameCount) data_->currentFrame = index;
}

TRect TAnimatedTexture::GetFrameRect(int index) const {
  EnsureLoaded();
  if (index < 0 || index >= data_->frameCount) return TRect(0, 0, 0, 0);
  return FrameRectangle(data_->frames[size_t(index)]);
}

int TAnimatedTexture::GetWidth() const {
  EnsureLoaded();
  int i = data_->currentFrame;
  return i >= 0 && i < data_->frameCount ? data_->frames[size_t(i)].w : 0;
}

int TAnimatedTexture::GetHeight() const {
  EnsureLoaded();
  int i = data_->currentFrame;
  return i >= 0 && i < data_->frameCount ? data_->frames[size_t(i)].h : 0;
}

// --- Drawing ------------------------------------------------------------------------------------------------

void TAnimatedTexture::Draw(const TDrawSpec& spec) {
  // Tested before GetFrameTexture, so a hidden texture does not trigger a load.
  if (data_->currentFrame == -1) return;
  TTexturePtr texture = GetFrameTexture();
  if (!texture) return;
  const TAnimationFrame& frame = data_->frames[size_t(data_->currentFrame)];
  TDrawSpec copy = spec;
  // A caller that sets bit 8 keeps its own origin. Otherwise the frame's regX and regY are used,
  // and the bit is set to mark the origin as given.
  if (!(copy.flags & 8)) {
    copy.flags |= 8;
    copy.origin = TVec2(float(frame.regX), float(frame.regY));
  }
  if (frame.HasTransform()) {
    TMat3 m(frame.a, frame.b, 0, frame.c, frame.d, 0, frame.tx, frame.ty, 1);
    // The order of the factors matters: swapping them changes the result once rotation and
    // translation are combined.
    copy.transform = m * copy.transform;
  }
  // The two multiply: 0.5 in the spec and 0.5 in the frame draw at 0.25.
  copy.alpha *= frame.alpha;
  texture->Draw(copy);
}

void TAnimatedTexture::DrawAt(float x, float y, float alpha, float scale, float angle, int flags) {
  TDrawSpec spec(TVec2(x, y), alpha, scale, static_cast<uint32_t>(flags));
  spec.transform.Rotate(angle);
  Draw(spec);
}

// --- Pixels and queries -------------------------------------------------------------------------------------

TTexturePtr TAnimatedTexture::PixelTarget() const {
  // With an image present, Lock, Clear and Save work on the whole sheet, not on one frame. No load
  // is started here, so before loading the result is empty.
  if (data_->imageTexture) return data_->imageTexture;
  int i = data_->currentFrame;
  if (i < 0 || i >= data_->frameCount || size_t(i) >= data_->frameTextures.size()) return nullptr;
  return data_->frameTextures[size_t(i)];
}

void TAnimatedTexture::CopyToTexture(int x, int y, const TRect* rect, TTexturePtr target) {
  // Unlike the methods below, this takes the current frame rather than the sheet, and loads it if
  // needed.
  if (TTexturePtr frame = GetFrameTexture()) frame->CopyToTexture(x, y, rect, std::move(target));
}

bool TAnimatedTexture::Lock(void** pixels, int* pitch, int mode) {
  TTexturePtr t = PixelTarget();
  return t && t->Lock(pixels, pitch, mode);
}

void TAnimatedTexture::Unlock() {
  // The target is looked up anew, so without an image the current frame must not change between
  // Lock and Unlock.
  if (TTexturePtr t = PixelTarget()) t->Unlock();
}

void TAnimatedTexture::Clear() {
  if (TTexturePtr t = PixelTarget()) t->Clear();
}

bool TAnimatedTexture::Save(str fileName, float quality) {
  TTexturePtr t = PixelTarget();
  return t && t->Save(fileName, quality);
}

void TAnimatedTexture::ReleaseResources() {
  if (data_->imageTexture) data_->imageTexture->ReleaseResources();
}

void TAnimatedTexture::RestoreResources() {
  if (data_->imageTexture) data_->imageTexture->RestoreResources();
}

bool TAnimatedTexture::IsSlow() const { return data_->imageTexture && data_->imageTexture->IsSlow(); }
bool TAnimatedTexture::IsRenderTarget() const {
  return data_->imageTexture && data_->imageTexture->IsRenderTarget();
}
bool TAnimatedTexture::HasAlpha() const {
  // The stored flag answers while there is no image to ask.
  return data_->imageTexture ? data_->imageTexture->HasAlpha() : data_->hasAlpha;
}

bool TAnimatedTexture::IsRotated() const {
  int i = data_->currentFrame;
  if (i < 0 || size_t(i) >= data_->frameTextures.size() || !data_->frameTextures[size_t(i)]) return false;
  return data_->frameTextures[size_t(i)]->IsRotated();
}

// ---------------------------------------------------------------------------------------------------------

void RegisterAnimationAssetCreators() {
  TAssetCreator creator;
  // Passing false for wait lets the creator return without waiting for the load; the getters load
  // on demand if nothing has started it.
  creator.create = [](const str& fileName) -> TAssetPtr { return TAnimatedTexture::GetFromFile(fileName, false); };
  RegisterAssetCreator(str("xml"), creator);
  RegisterAssetCreator(str("anm"), creator);
}

}  // namespace QB50
