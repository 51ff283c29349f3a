// Hidden objects and the hint spotlight.
#include "game/content/hidden_objects.h"

#include <algorithm>
#include <cmath>

#include "core/render/draw_cache.h"
#include "core/render/renderer.h"
#include "game/content/inventory.h"
#include "game/shell/game_object.h"

namespace QB50 {

namespace {

// The opening lies nearer than the cover, and the depth clear to 1.0 lies behind both. The cover
// therefore fails the depth test where the opening has been drawn.
constexpr float kOpeningDepth = 0.5f;
constexpr float kCoverDepth = 0.9f;
constexpr float kScreenWidth = 1024, kScreenHeight = 768;

// The frame as a sprite draw makes it (an atlas region resolved to its page), with its corners rounded up to whole
// pixels and put at the given depth; bounds gets the pixels it may touch.
void DrawFrameAtDepth(TRenderer& renderer, T2dEffect& effect, TTexturePtr texture, TDrawSpec spec, float z,
                      TRect* bounds) {
  if (texture->IsAnimated()) texture = texture->GetCurrentFrame();
  if (auto proxy = std::dynamic_pointer_cast<TProxyTexture>(texture)) {
    const TRect& region = proxy->GetRect();
    TRect& r = spec.sourceRect;
    // Without flag 4 the spec's own source rectangle is ignored and the whole region is drawn;
    // with it, the rectangle is relative to the region and has to be moved onto the page.
    if (!(spec.flags & 4)) {
      r = region;
    } else {
      // With the region at left 100 and top 50, a source of left 10, top 20, right 30, bottom 60
      // becomes 110, 70, 130, 110. On a rotated region the axes are swapped before the move, which
      // gives 120, 60, 160, 80.
      if (proxy->IsRotated()) {
        std::swap(r.left, r.top);
        std::swap(r.right, r.bottom);
      }
      r.left += region.left, r.right += region.left, r.top += region.top, r.bottom += region.top;
    }
    spec.flags |= 4;
    if (proxy->IsRotated()) spec.flags |= 0x20;
    texture = proxy->GetBase();
  }
  if (!texture) return;
  TVec2 corners[4], uv[2];
  texture->GetQuadCorners(spec, corners, uv);
  // A left edge at 10.2 goes up to 11 and a right edge at 41.5 to 42; bounds then runs from 10 to
  // 43, one pixel wider on each side.
  for (TVec2& c : corners) c = TVec2(std::ceil(c.x), std::ceil(c.y));
  float left = corners[0].x, top = corners[0].y, right = left, bottom = top;
  for (const TVec2& c : corners)
    left = std::min(left, c.x), top = std::min(top, c.y), right = std::max(right, c.x), bottom = std::max(bottom, c.y);
  *bounds = TRect(TruncToInt(left) - 1, TruncToInt(top) - 1, TruncToInt(right) + 1, TruncToInt(bottom) + 1);
  T2dVertex vertices[4];
  MakeQuadVerticesUntransformed(vertices, corners, uv, spec.alpha, TVec3(spec.tint.r, spec.tint.g, spec.tint.b));
  for (T2dVertex& v : vertices) v.z = z;
  effect.SetTexture(texture);
  // A blend mode of -1 keeps the one that the effect already has.
  if (spec.blendMode != -1) effect.SetBlendMode(spec.blendMode);
  renderer.DrawVertices(6, TVertexSet::From2dVertices(vertices, 4));
}

}  // namespace

// Only the first group name goes out with hidden_found, and an object without a group sends an
// empty one. The inventory gets its event before the shell is told that the frame root is solved.
void ReportHiddenFound(const TPickObject& object) {
  const std::vector<str> names = SplitGroup(object.group);
  Inventory().RunEvent(str("hidden_found"), names.empty() ? str() : names.front(), object.frameroot, 1);
  GameObject::Instance().OnHiddenSceneSolved(object.frameroot);
}

bool THiddenObject::OnMouseDown(const TPoint& point) {
  (void)point;
  OnMouseOut();
  StartParticle(this);
  ReportHiddenFound(*this);
  return true;
}

bool TCursorHiddenObject::OnMouseDown(const TPoint& point) {
  (void)point;
  // Names the base class, so an OnMouseOut override further down is not run here. The find is
  // reported before the particle starts, the reverse of THiddenObject.
  TActionClickObject::OnMouseOut();
  ReportHiddenFound(*this);
  StartParticle(this);
  return true;
}

void DrawSpotlight(TSceneObject& object) {
  if (!object.IsVisible()) return;
  TRenderer* renderer = TRenderer::FindInstance();
  if (!renderer || !renderer->IsIn2d()) return;
  const bool clipped = object.ClipRect() != nullptr;
  if (clipped) renderer->PushClipRect(*object.ClipRect());
  // Without a frame or a loaded texture an empty pointer is passed on, and the cover is drawn with
  // no opening in it.
  const bool framed = object.CurrentFrame() && object.TextureEntry() && object.TextureEntry()->GetTexture();
  DrawSpotlightLayers(framed ? object.TextureEntry()->GetTexture() : TTexturePtr(), object.DrawSpec(),
                      object.EffectiveTint(), object.EffectiveAlpha());
  if (clipped) renderer->PopClipRect();
}

void DrawSpotlightLayers(const TTexturePtr& frame, const TDrawSpec& spec, const TColor& tint, float alpha) {
  TRenderer* renderer = TRenderer::FindInstance();
  if (!renderer || !renderer->IsIn2d()) return;
  std::shared_ptr<T2dEffect> effect = renderer->GetDefault2dEffect();
  if (!effect) return;
  const int savedBlend = effect->GetBlendMode();
  // The screen is made without a depth buffer; the opening needs one.
  const bool masked = renderer->EnsureDepthBuffer();
  if (masked) renderer->ClearZBuffer(1.0f);
  effect->SetDepthTest(masked);
  effect->SetDepthWrite(masked);
  TRect opening(0, 0, 0, 0);
  if (frame) DrawFrameAtDepth(*renderer, *effect, frame, spec, kOpeningDepth, &opening);
  // The cover only tests: its depth would be cleared again at once, so only the opening is left to clear.
  effect->SetDepthWrite(false);
  const TVec2 corners[4] = {TVec2(0, 0), TVec2(kScreenWidth, 0), TVec2(kScreenWidth, kScreenHeight),
                            TVec2(0, kScreenHeight)};
  const TVec2 uv[2] = {TVec2(0, 0), TVec2(0, 0)};
  T2dVertex cover[4];
  MakeQuadVerticesUntransformed(cover, corners, uv, alpha, TVec3(tint.r, tint.g, tint.b));
  for (T2dVertex& v : cover) v.z = kCoverDepth;
  effect->SetTexture(TTexturePtr());
  effect->SetBlendMode(0);
  renderer->DrawVertices(6, TVertexSet::From2dVertices(cover, 4));
  effect->SetBlendMode(savedBlend);
  effect->SetDepthWrite(false);
  effect->SetDepthTest(false);
  // Without a frame the opening keeps its zero size and there is nothing to clear. Otherwise only
  // the part inside the current clip rectangle is reset, so that the depth left by the opening
  // does not mask later draws that test it.
  if (masked && opening.left < opening.right) {
    TRect clear;
    clear.Intersect(opening, renderer->GetClipRect());
    if (clear.left < clear.right && clear.top < clear.bottom) {
      renderer->PushClipRect(clear);
      renderer->ClearZBuffer(1.0f);
      renderer->PopClipRect();
    }
  }
}

void THiddenHintObject::Draw() { DrawSpotlight(*this); }

void RegisterHiddenSceneClasses() {
  RegisterSceneObjectClass("THiddenObject", &CreateSceneObjectOf<THiddenObject>);
  RegisterSceneObjectClass("TCursorHiddenObject", &CreateSceneObjectOf<TCursorHiddenObject>);
  RegisterSceneObjectClass("THiddenHintObject", &CreateSceneObjectOf<THiddenHintObject>);
}

}  // namespace QB50
