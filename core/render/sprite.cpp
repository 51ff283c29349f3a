// Sprite trees: composition of draw specs, drawing around the negative-layer children, bounds and the
// pixel-accurate hit test through a tiny render target.
#include "core/render/sprite.h"

#include <algorithm>

#include "core/render/renderer.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

// Keeps a tree of sprites in which parents share ownership of their children and children point
// back with a raw pointer. Drawing, measuring and hit testing all walk the tree the same way:
// Compose merges the local spec with the parent's, and the result is passed down with the depth
// reduced by one. The pixel test builds on the other two, using the bounds as a quick rejection
// and then drawing the tree into a small target shared by all sprites. That target and the
// published sprite count depend on the number of live sprites.
int g_liveSprites = 0;
TTexturePtr g_hitTestTarget;

void PublishCount() { SetSetting("current_sprite_count", StrPrintf("%d", g_liveSprites)); }

}  // namespace

bool TZnListLess<TSpritePtr>::operator()(const TSpritePtr& a, const TSpritePtr& b) const {
  return a->layer < b->layer;
}

// The body is empty because the function's address serves as the class id that IsKindOf and IsA
// compare.
void TSprite::GetClassId() {}

TSpritePtr TSprite::Create(int layer, const TTexturePtr& texture) {
  TSpritePtr sprite(new TSprite(layer));
  sprite->self_ = sprite;
  if (texture) sprite->SetTexture(texture);
  return sprite;
}

TSprite::TSprite(int layer_) : layer(layer_), children_(std::make_unique<TZnLinkList<TSpritePtr>>()) {
  ++g_liveSprites;
  PublishCount();
}

TSprite::~TSprite() {
  TZnLinkList<TSpritePtr>::Iterator it, end;
  children_->Begin(it);
  children_->End(end);
  // Children may be held elsewhere and outlive this sprite, so their raw parent pointers are
  // cleared before the list lets go of them.
  for (; !it.Equals(end); it.Next()) it.Get()->parent_ = nullptr;
  children_->Clear();
  --g_liveSprites;
  // The last sprite to go releases the shared target, so no texture is left behind in this global.
  // The next pixel test makes a new one.
  if (g_liveSprites == 0) g_hitTestTarget.reset();
  PublishCount();
  children_.reset();
  texture_.reset();
}

int TSprite::GetLiveCount() { return g_liveSprites; }
TTexturePtr TSprite::GetHitTestTarget() { return g_hitTestTarget; }

void TSprite::AddChild(const TSpritePtr& child) {
  children_->PushBack(child);
  child->parent_ = this;
}

TDrawSpec TSprite::Compose(const TDrawSpec& parentSpec) const {
  TDrawSpec spec = localSpec;
  spec.transform = localSpec.transform * parentSpec.transform;
  spec.alpha = localSpec.alpha * parentSpec.alpha;
  // The low two bits are the flips and combine by exclusive or, so a flip in both parent and child
  // cancels out: local 5 with parent 1 gives 4. Higher bits come from the local spec alone.
  spec.flags = (localSpec.flags & ~3u) | ((localSpec.flags ^ parentSpec.flags) & 3u);
  // A blend mode of -1 means inherit; any other local value wins over the parent's.
  if (localSpec.blendMode == -1) spec.blendMode = parentSpec.blendMode;
  return spec;
}

void TSprite::DrawSelf(const TDrawSpec& spec) {
  if (texture_) texture_->Draw(spec);
}

// An invisible sprite hides its whole subtree. A depth of 2 reaches grandchildren, which are drawn
// with depth 0, while a negative depth counts further down and never meets 0.
void TSprite::Draw(const TDrawSpec& parentSpec, int depth) {
  if (!visible) return;
  const TDrawSpec spec = Compose(parentSpec);
  TZnLinkList<TSpritePtr>::Iterator it, end;
  children_->Begin(it);
  children_->End(end);
  // Only the leading run of negative layers goes under the sprite itself.
  if (depth != 0)
    for (; !it.Equals(end) && it.Get()->layer < 0; it.Next()) it.Get()->Draw(spec, depth - 1);
  DrawSelf(spec);
  if (depth != 0)
    for (; !it.Equals(end); it.Next()) it.Get()->Draw(spec, depth - 1);
}

TRect& TSprite::GetBounds(TRect& out, const TDrawSpec& parentSpec, int depth) {
  const TDrawSpec spec = Compose(parentSpec);
  if (!texture_) {
    // With no texture the rectangle starts inside out, so a sprite without children contains no
    // point and HitTest rejects it.
    out.Set(10000000, 10000000, -10000000, -10000000);
  } else {
    TVec2 c[4];
    texture_->GetQuadCorners(spec, c, nullptr);
    float l = c[0].x, t = c[0].y, r = c[0].x, b = c[0].y;
    for (int i = 1; i < 4; ++i) {
      l = std::min(l, c[i].x), t = std::min(t, c[i].y);
      r = std::max(r, c[i].x), b = std::max(b, c[i].y);
    }
    out.Set(int32_t(l), int32_t(t), int32_t(r), int32_t(b));
  }
  // Children are measured under the composed spec whether visible or not, so a hidden child still
  // widens the rectangle.
  if (!children_->IsEmpty() && depth != 0) {
    TZnLinkList<TSpritePtr>::Iterator it, end;
    children_->Begin(it);
    children_->End(end);
    for (; !it.Equals(end); it.Next()) {
      TRect child;
      it.Get()->GetBounds(child, spec, depth - 1);
      TRect joined;
      joined.Union(out, child);
      out = joined;
    }
  }
  return out;
}

bool TSprite::HitTest(const TPoint& point, const TDrawSpec& parentSpec, int alphaThreshold, int depth) {
  if (!visible) return false;
  TRect r;
  GetBounds(r, parentSpec, depth);
  if (point.x < r.left || point.x >= r.right || point.y < r.top || point.y >= r.bottom) return false;
  if (alphaThreshold < 0) return true;
  if (!g_hitTestTarget) g_hitTestTarget = CreateSurfaceTexture(4, 4, true, 1);
  // Keep the target alive across the test even if a draw destroys the last other sprite.
  TTexturePtr target = g_hitTestTarget;
  if (!target) return false;
  TRenderer* renderer = TRenderer::GetInstance();
  if (!renderer->BeginRenderTarget(target)) return false;
  renderer->FillRect(TRect(1, 1, 2, 2), TColor(0, 0, 0, 0));
  const bool began = renderer->Begin2d();
  // Move the tested point onto pixel (1, 1) of the target.
  TDrawSpec spec = parentSpec;
  // Shifting the parent spec moves the whole tree. For the point (100, 50) it adds -99 and -49,
  // which lands that point on (1, 1).
  spec.transform[2].x += float(1 - point.x);
  spec.transform[2].y += float(1 - point.y);
  Draw(spec, depth);
  if (began) renderer->End2d();
  renderer->EndRenderTarget();
  int pitch = 0;
  uint32_t* pixels = target->Lock(false, &pitch);
  if (!pixels) return false;
  // The pitch counts pixels, not bytes, so pitch + 1 is the second pixel of the second row.
  const uint32_t alpha = TColor32(pixels[pitch + 1]).GetAlpha();
  target->Unlock();
  return int(alpha) >= alphaThreshold;
}

bool TSprite::RemoveChild(const TSpritePtr& child) {
  TZnLinkList<TSpritePtr>::Iterator it, end;
  children_->Begin(it);
  children_->End(end);
  for (; !it.Equals(end); it.Next()) {
    if (it.Get().get() != child.get()) continue;
    // The parent pointer is cleared before Erase, which may drop the last reference held by the
    // list. Just the first match is removed.
    it.Get()->parent_ = nullptr;
    children_->Erase(it);
    return true;
  }
  return false;
}

}  // namespace QB50
