// Frame selection, hit testing and persistence of the plain image object.
#include "game/scene/simple_image.h"

#include <cmath>

#include "game/scene/init_param.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"

namespace QB50 {

void TSimpleImage::SaveState(TSaveBuffer& buffer) const {
  TSceneObject::SaveState(buffer);
  buffer.WriteInt(hitTestMode_);
}

bool TSimpleImage::LoadState(TSaveBuffer& buffer) {
  // The base record comes first in the buffer, so the mode can be read only once the base part has
  // been consumed.
  if (!TSceneObject::LoadState(buffer)) return false;
  return buffer.ReadInt(hitTestMode_);
}

void TSimpleImage::SaveXml(TiXmlElement* element) const {
  TSceneObject::SaveXml(element);
  WriteXmlHitTest(element, hitTestMode_);
}

bool TSimpleImage::LoadXml(TiXmlElement* element, bool withChildren) {
  TSceneObject::LoadXml(element, withChildren);
  // Starts from the current mode, which is kept when no hit test attribute is read.
  int mode = hitTestMode_;
  if (ReadXmlHitTest(element, &mode)) SetHitTestMode(mode);
  return true;
}

void TSimpleImage::ApplyParams(const TInitParam& params) {
  TSceneObject::ApplyParams(params);
  if (params.Has(TInitParam::kHitTest)) SetHitTestMode(params.hitTestMode);
}

TVec2 TSimpleImage::FramePivot() const {
  // An object outside a scene reports a zero pivot and does not ask for its frame; FrameSize
  // follows the same rule.
  const VexoImage* f = scene_ ? CurrentFrame() : nullptr;
  return f ? TVec2(f->px, f->py) : TVec2();
}

TVec2 TSimpleImage::FrameSize() const {
  const VexoImage* f = scene_ ? CurrentFrame() : nullptr;
  return f ? TVec2(f->w, f->h) : TVec2();
}

// Every negative index collapses to -1, the value SetFrameByName also passes for a name without a
// resource.
void TSimpleImage::SetFrameIndex(int index) { SetFrame(index < 0 ? -1 : index); }

void TSimpleImage::SetFrameByName(const str& name) {
  if (!scene_) return;
  // The resource is replaced even when the lookup fails, so an unknown name leaves resource_ null
  // as well as passing -1. Without a scene, nothing changes.
  resource_ = scene_->FindImageResource(name);
  SetFrameIndex(resource_ ? resource_->FrameIndex(name) : -1);
}

bool TSimpleImage::HasFrame(const str& name) const {
  // Without a scene the name cannot be checked, so it counts as present.
  return !scene_ || scene_->FindImageResource(name);
}

// Inverts the 2x2 part of the world transform by its determinant. With a scale of 2, a translation
// of (100, 50) and a pivot of (8, 8), the point (120, 60) gives x = 20, y = 10, det = 4, and so u
// = 18, v = 13. On failure u and v are not written.
bool TSimpleImage::LocalPoint(const TPoint& point, float* u, float* v) const {
  const TMat3& m = spec_.transform;
  const float a = m[0].x, b = m[0].y, c = m[1].x, d = m[1].y, tx = m[2].x, ty = m[2].y;
  const float det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return false;
  const VexoImage* f = CurrentFrame();
  // Row vector (x, y) = (u, v) x L + T, so (u, v) = ((x, y) - T) x L^-1; the pivot moves it into frame pixels.
  const float x = float(point.x) - tx, y = float(point.y) - ty;
  *u = (x * d - y * c) / det + f->px;
  *v = (-x * b + y * a) / det + f->py;
  return true;
}

TSceneObject* TSimpleImage::HitTest(const TPoint& point, int mode) {
  // Resolved before the checks below, so that an object whose own mode is kHitTestNone is skipped
  // as well.
  if (mode == kHitTestOwn) mode = hitTestMode_;
  const VexoImage* f = CurrentFrame();
  if (!visible_ || !f || mode == kHitTestNone) return nullptr;
  if (clip_ && !clip_->ContainsPoint(point)) return nullptr;
  float u = 0, v = 0;
  // A very small determinant can still overflow the division, so the results are checked before
  // they are used as pixel coordinates.
  if (!LocalPoint(point, &u, &v) || !std::isfinite(u) || !std::isfinite(v)) return nullptr;
  // Frame pixels count from the frame's own corner, so a width or height range that starts inside the frame
  // still tests the pixel that is drawn there.
  const double px = std::trunc(double(f->x)) + std::trunc(double(u));
  // Both parts are truncated separately: a frame corner at 10.7 and an offset of 5.6 give pixel
  // 15, not 16.
  const double py = std::trunc(double(f->y)) + std::trunc(double(v));
  const TRect& src = spec_.sourceRect;
  // The right and bottom edges are exclusive, so neighbouring ranges never both claim a pixel.
  if (px < src.left || px >= src.right || py < src.top || py >= src.bottom) return nullptr;
  // Rectangle mode ends here and needs no texture; mask mode goes on to the pixel and misses
  // without one.
  if (mode == kHitTestRect) return this;
  if (mode != kHitTestMask || !texture_) return nullptr;
  return texture_->HitTestPixel(unsigned(px), unsigned(py)) ? this : nullptr;
}

void TSimpleImage::CollectCircleHits(const TPoint& point, unsigned radius, std::vector<TSceneObject*>& out) {
  const VexoImage* f = CurrentFrame();
  // There is no mode argument here: the object's own mode only switches the test off, and every
  // other mode goes through the texture's circle test.
  if (!visible_ || !f || hitTestMode_ == kHitTestNone || !texture_) return;
  // The clip is tested against the centre alone, so a circle that merely reaches into the clip
  // area does not count.
  if (clip_ && !clip_->ContainsPoint(point)) return;
  float u = 0, v = 0;
  // The radius is divided by scale_.x below, hence the zero check. A radius of 30 becomes 15
  // texture pixels at scale 2, and also at -2, because the sign is dropped.
  if (!LocalPoint(point, &u, &v) || !std::isfinite(u) || !std::isfinite(v) || scale_.x == 0) return;
  const double cxd = std::trunc(double(f->x)) + std::trunc(double(u));
  const double cyd = std::trunc(double(f->y)) + std::trunc(double(v));
  // Bounded so that a tiny scale cannot push the radius out of int range.
  const double rd = std::fmin(std::fabs(std::trunc(double(radius) / double(scale_.x))), 1 << 20);
  const TRect& src = spec_.sourceRect;
  // Rejects centres farther than the radius from the source rectangle, before the coordinates are
  // narrowed to int.
  if (cxd < src.left - rd || cxd >= src.right + rd || cyd < src.top - rd || cyd >= src.bottom + rd) return;
  // The far edges are truncated after the sum: x = 10.5 with w = 20.5 ends at 31, where truncating
  // each part first would give 30.
  const TRect frame(TruncToInt(f->x), TruncToInt(f->y), TruncToInt(double(f->x) + f->w), TruncToInt(double(f->y) + f->h));
  if (texture_->HitTestCircle(int(rd), frame, TruncToInt(cxd), TruncToInt(cyd))) out.push_back(this);
}

}  // namespace QB50
