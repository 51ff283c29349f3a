// Picture windows.
#include "core/ui/image.h"

#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/runtime/app_services.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_style.h"

namespace QB50 {
namespace {

int RoundSize(float v) { return int(v + 0.5f); }

void Redraw() {
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Invalidate();
}

}  // namespace

// A picture starts out opaque; Init takes the flag away again when the style or the texture brings
// alpha.
TImage::TImage(bool marked) {
  if (marked) AddFixedFlags(kWindowMarker);
  SetFlags(GetFlags() | kWindowOpaque);
}

TImage::~TImage() = default;

// Serves both as the factory and, by its address, as the class identity that Cast and IsKindOf
// compare. The pointer becomes a TWindow* before it turns into void*, so it must be cast back to
// TWindow* and nothing else.
void* TImage::ClassId() { return static_cast<TWindow*>(new TImage(true)); }

TImage* TImage::Cast(TWindow* window) {
  return window && window->IsKindOf(&TImage::ClassId) ? static_cast<TImage*>(window) : nullptr;
}

void TImage::SetImage(const TTexturePtr& texture, float scale) {
  texture_ = texture;
  scale_ = scale;
  UpdateSize();
  Redraw();
}

void TImage::UpdateSize() {
  // With no texture the window keeps its previous size, and Draw paints nothing.
  if (!texture_) return;
  int w = RoundSize(float(texture_->GetWidth()) * scale_), h = RoundSize(float(texture_->GetHeight()) * scale_);
  if (rotated_) std::swap(w, h);
  SetSize(w, h);
}

void TImage::SetRotated(bool rotated) {
  if (rotated == rotated_) return;
  rotated_ = rotated;
  UpdateSize();
}

void TImage::SetDrawFlags(int flags) {
  drawFlags_ = flags;
  Redraw();
}

void TImage::Init(TWindowStyle& style) {
  str image = style.GetString("image");
  str mask = style.GetString("mask");
  float scale = float(style.GetNumber("scale", 1.0));
  const bool alpha = style.GetBool("alpha", false);
  const bool mipmap = style.GetBool("mipmap", false);
  const bool hflip = style.GetBool("hflip", false);
  const bool vflip = style.GetBool("vflip", false);
  const bool rotate = style.GetBool("rotate", false);
  const bool autoscale = style.GetBool("autoscale", false);

  if (alpha) {
    image = image + str("?alpha,");
    SetFlags(GetFlags() & ~kWindowOpaque);
  }
  // The first option brings the "?", later ones follow its comma: both options give
  // "name?alpha,mipmap,", mipmap alone gives "name?mipmap,".
  if (mipmap) image = image + str(alpha ? "mipmap," : "?mipmap,");
  int flags = 0;
  if (hflip) flags |= kFlipH;
  if (vflip) flags |= kFlipV;
  drawFlags_ = flags;
  // Set directly and before SetImage, so that the one UpdateSize call there already exchanges
  // width and height.
  rotated_ = rotate;

  TTexturePtr texture;
  // The name is read from the style again because image may hold an option suffix by now and would
  // not be empty even without a picture name.
  if (!style.GetString("image").IsEmpty() && !mask.IsEmpty()) {
    texture = TTexture::GetWithMask(image, mask);
  } else if (!style.GetString("image").IsEmpty()) {
    texture = TTexture::Get(image);
    if (texture && texture->HasAlpha()) SetFlags(GetFlags() & ~kWindowOpaque);
  }
  // An explicit scale other than 1 wins over autoscale. The height ratio is used when it enlarges,
  // otherwise the width ratio: an 800x600 texture in a 1600x900 mode has ratios 2 and 1.5 and gets
  // 1.5.
  if (texture && scale == 1.0f && autoscale) {
    int vw = 0, vh = 0;
    if (TAppServices* app = AppServices()) app->GetVideoMode(&vw, &vh, nullptr, nullptr, nullptr);
    const int tw = texture->GetWidth(), th = texture->GetHeight();
    const float sx = tw ? float(vw) / float(tw) : 1.0f;
    const float sy = th ? float(vh) / float(th) : 1.0f;
    scale = 1.0f < sy ? sy : sx;
  }
  SetImage(texture, scale);
  // The base runs last, so it finds the window already sized to a loaded picture.
  TWindow::Init(style);
}

void TImage::Draw() {
  if (!texture_) return;
  Begin2dGuard guard;
  if (!guard.IsBegun()) return;
  TDrawSpec spec(TVec2(0, 0), 1.0f, scale_, uint32_t(drawFlags_ | 8));
  if (rotated_) {
    // A quarter turn clockwise about the origin puts the picture left of it; moving it right by its turned
    // width brings it back into the window.
    spec.transform.Rotate(1.5707964f);
    // The turned width is the texture's height: 40 pixels at scale 2 move the picture by 80.
    spec.transform.row[2].x += float(texture_->GetHeight()) * scale_;
  }
  texture_->Draw(spec);
}

}  // namespace QB50
