// The ball, the shaking image and the shake animator.
#include "game/minigames/ball_image.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "core/render/draw_cache.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/mesh/mesh_draw.h"
#include "game/minigames/minigame_support.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_window.h"

namespace QB50 {

// ---- TBallImage

void TBallImage::SaveState(TSaveBuffer& buffer) const {
  TInterfaceImage::SaveState(buffer);
  buffer.WriteFloat(aim.x);
  buffer.WriteFloat(aim.y);
}

// The two floats go into a local first, so a record cut short leaves aim as it was. The area is
// not part of the record and is worked out again from the loaded object.
bool TBallImage::LoadState(TSaveBuffer& buffer) {
  if (!TInterfaceImage::LoadState(buffer)) return false;
  TVec2 read;
  if (!buffer.ReadFloat(read.x) || !buffer.ReadFloat(read.y)) return RecordDamaged(*this);
  aim = read;
  UpdateArea();
  return true;
}

void TBallImage::SaveXml(TiXmlElement* element) const {
  TInterfaceImage::SaveXml(element);
  const_cast<TBallImage*>(this)->UpdateArea();
}

bool TBallImage::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TInterfaceImage::LoadXml(element, withChildren);
  UpdateArea();
  return result;
}

void TBallImage::UpdateArea() {
  const int width = CurrentFrame() ? spec_.sourceRect.right - spec_.sourceRect.left : 0;
  const int half = width / 2;
  // For a frame 100 wide, half is 50, the product 70.7 is cut to 70 and s is 35, so the square's
  // side is 70. Without a frame s is 0 and the area shrinks to the ball's position.
  const int s = TruncToInt(std::sqrt(2.0) * half) / 2;
  const int x = TruncToInt(spec_.transform[2].x), y = TruncToInt(spec_.transform[2].y);
  areaLeft = x - s;
  areaTop = y - s;
  areaRight = x + s;
  areaBottom = y + s;
}

bool TBallImage::OnMouseDown(const TPoint& point) {
  TInterfaceImage::OnMouseDown(point);
  // The ball may have moved since the area was last worked out, and both the clamp and the aim
  // rest on it.
  UpdateArea();
  // Clamping keeps each part of aim between 0 and 2 * s. With the ball at x 200 and s 35 the area
  // spans 165 to 235: a press at 175 gives aim.x 60, and one at 240 counts as 235 and gives 0.
  const int cx = std::clamp(point.x, areaLeft, areaRight), cy = std::clamp(point.y, areaTop, areaBottom);
  aim = TVec2(float(areaRight - cx), float(areaBottom - cy));
  return true;
}

void TBallImage::OnMouseIn() { SetGameCursor(2, str("on_ball")); }

void TBallImage::OnMouseOut() { SetGameCursor(2, str("normal")); }

// ---- TShakeImage

void TShakeImage::ShakenCorners(const VexoImage& frame, float shake, TVec2 out[4]) {
  const float left = -frame.px, top = -frame.py, right = frame.w - frame.px, bottom = frame.h - frame.py;
  // For a 100 x 60 frame with its pivot at (50, 30), a shake of 9 gives a drop of 3, which puts
  // top-left at (-41, -30) and top-right at (59, -27). A shake of -9 gives (-59, -27) and (41,
  // -30).
  const float drop = std::fabs(shake) / 3;
  out[0] = TVec2(left + shake, top + (shake < 0 ? drop : 0));
  out[1] = TVec2(right + shake, top + (shake < 0 ? 0 : drop));
  out[2] = TVec2(right, bottom);
  out[3] = TVec2(left, bottom);
}

void TShakeImage::Draw() {
  const VexoImage* frame = CurrentFrame();
  TRenderer* renderer = DrawingRenderer();
  if (!visible_ || !frame || !renderer || !texture_ || !texture_->GetTexture()) return;
  const TTexturePtr& texture = texture_->GetTexture();
  const float tw = float(texture->GetWidth()), th = float(texture->GetHeight());
  if (tw <= 0 || th <= 0) return;
  TMeshEffect effect(renderer, texture, spec_.blendMode);
  if (!effect) return;
  TVec2 corners[4];
  ShakenCorners(*frame, shake, corners);
  const TVec2 uv[2] = {TVec2(frame->x / tw, frame->y / th), TVec2((frame->x + frame->w) / tw, (frame->y + frame->h) / th)};
  T2dVertex v[4];
  // The corners are already measured from the pivot, so the offset passed is zero and the
  // transform alone places them.
  MakeQuadVertices(TVec2(), v, corners, uv, spec_.transform, spec_.alpha, spec_.tint);
  // Split along the top-right to bottom-left diagonal.
  static const uint16_t kTriangles[6] = {0, 1, 3, 1, 2, 3};
  renderer->DrawIndexedVertices(4, TVertexSet::From2dVertices(v, 4), kTriangles, 6);
}

// ---- TShakeAnimator

namespace {
bool ShakeRecordDamaged() {
  LogWrite(str("ERROR: Saved TShakeAnimator record is cut short or damaged"));
  return false;
}
}  // namespace

void TShakeAnimator::SaveState(TSaveBuffer& buffer) const {
  TAnimator::SaveState(buffer);
  buffer.WriteInt(int32_t(keys.size()));
  // Each key is written twice: the format's two values per key.
  for (float key : keys) {
    buffer.WriteFloat(key);
    buffer.WriteFloat(key);
  }
}

bool TShakeAnimator::LoadState(TSaveBuffer& buffer) {
  if (!TAnimator::LoadState(buffer)) return ShakeRecordDamaged();
  int32_t count = 0;
  // A key takes two 4-byte floats, so 20 bytes left allow at most 2 keys. The test comes before
  // the vector is sized, so a damaged count cannot ask for a huge allocation.
  if (!buffer.ReadInt(count) || count < 0 || count > buffer.Remaining() / 8) return ShakeRecordDamaged();
  std::vector<float> read(static_cast<size_t>(count));
  for (float& key : read) {
    float first = 0;
    // The first value of each pair is read past and the second is kept.
    if (!buffer.ReadFloat(first) || !buffer.ReadFloat(key)) return ShakeRecordDamaged();
  }
  keys.swap(read);
  return true;
}

void TShakeAnimator::SaveXml(TiXmlElement* element) const {
  TAnimator::SaveXml(element);
  element->SetAttribute("key", FormatFloatList(keys).CStr());
}

bool TShakeAnimator::LoadXml(const TiXmlElement* element) {
  TAnimator::LoadXml(element);
  keys.clear();
  const char* text = element->Attribute("key");
  ParseFloatList(keys, text ? text : "");
  return true;
}

// Null when there is no target or it is of another class; Start and ApplyKey then leave the
// target's shake alone.
TShakeImage* TShakeAnimator::Image() const {
  return target_ && target_->IsKindOf(TShakeImage::StaticClassId()) ? static_cast<TShakeImage*>(target_) : nullptr;
}

void TShakeAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (TShakeImage* image = Image(); image && !keys.empty()) image->shake = keys[0];
}

void TShakeAnimator::ApplyKey(int index, uint32_t t) {
  TShakeImage* image = Image();
  // A key index names the stretch between two neighbouring keys, so the last key starts none and a
  // single key is never blended.
  if (!image || index < 0 || size_t(index) + 1 >= keys.size()) return;
  const float a = keys[size_t(index)], b = keys[size_t(index) + 1];
  // Between keys 0 and 8, a fraction of 0.25 gives a shake of 2.
  image->shake = a + Fraction(t) * (b - a);
}

void TShakeAnimator::OnFinish() {
  if (!target_) return;
  const TVec2& p = target_->Position();
  target_->SetPosition(TVec2(float(TruncToInt(p.x)), float(TruncToInt(p.y))));
}

void RegisterBallImageClasses() {
  RegisterSceneObjectClass("TBallImage", &CreateSceneObjectOf<TBallImage>);
  RegisterSceneObjectClass("TShakeImage", &CreateSceneObjectOf<TShakeImage>);
  // The static makes the animator register on the first call alone, however often this function
  // runs.
  static const bool registered = TAnimFactory::Instance().Register("TShakeAnimator", &CreateAnimatorOf<TShakeAnimator>);
  (void)registered;
}

}  // namespace QB50
