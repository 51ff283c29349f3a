// Deferred fills of the back buffer and the quads that overwrite them.
#include "platform/soft_fills.h"

#include <algorithm>
#include <cmath>

#include "platform/soft_spans.h"

namespace Gfx {

namespace {

// Kept rectangles of known colour; more would cost more to look through than they save.
constexpr size_t kMaxKnown = 48;
// Pending fills beyond this many are done at once.
constexpr size_t kMaxPending = 32;

bool Overlap(const Rect& a, const Rect& b) { return !Empty(Intersect(a, b)); }

bool Inside(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// What is left of a once b is taken out: up to four rectangles, appended to out.
void Subtract(const Rect& a, const Rect& b, std::vector<Rect>& out) {
  const Rect i = Intersect(a, b);
  if (Empty(i)) {
    out.push_back(a);
    return;
  }
  if (a.top < i.top) out.push_back(Rect{a.left, a.top, a.right, i.top});
  if (i.bottom < a.bottom) out.push_back(Rect{a.left, i.bottom, a.right, a.bottom});
  if (a.left < i.left) out.push_back(Rect{a.left, i.top, i.left, i.bottom});
  if (i.right < a.right) out.push_back(Rect{i.right, i.top, a.right, i.bottom});
}

void FillPlane(SoftPlane& plane, Rect r, uint32_t color) {
  r = Intersect(r, Rect{0, 0, int32_t(plane.width), int32_t(plane.height)});
  if (Empty(r)) return;
  for (int32_t y = r.top; y < r.bottom; ++y) Soft::FillRow(plane.Row(uint32_t(y)) + r.left, r.right - r.left, color);
}

}  // namespace

void SoftFills::Defer(SoftPlane& plane, const Rect& r, uint32_t color) {
  if (Empty(r)) return;
  // Many small fills are cheaper done than cut up again and again.
  if (pending_.size() >= kMaxPending) Flush(plane);
  Drop(r);
  pending_.push_back(Fill{r, color});
}

void SoftFills::Drop(const Rect& r) {
  if (Empty(r) || !PendingIn(r)) return;
  std::vector<Fill>& kept = kept_;
  kept.clear();
  for (const Fill& f : pending_) {
    if (!Overlap(f.r, r)) {
      kept.push_back(f);
      continue;
    }
    pieces_.clear();
    Subtract(f.r, r, pieces_);
    for (const Rect& p : pieces_) kept.push_back(Fill{p, f.color});
  }
  pending_.swap(kept);
}

void SoftFills::BeforeDraw(SoftPlane& plane, const Rect& touched, const Rect& overwritten) {
  // The lists trade places as they are worked: all of them get the same room at once, so that which one ends
  // up where never makes a warm frame allocate.
  if (now_.capacity() == 0) {
    constexpr size_t kRoom = 256;
    for (std::vector<Fill>* v : {&pending_, &known_, &now_, &later_, &kept_}) v->reserve(kRoom);
    for (std::vector<Rect>* v : {&pieces_, &next_}) v->reserve(kRoom);
  }
  // Most draws reach none of the pending fills nor the known rectangles: those stay as they are.
  const bool cutPending = pending_.size() > kMaxPending ||
                          std::any_of(pending_.begin(), pending_.end(), [&](const Fill& f) {
                            return Overlap(f.r, touched) || Overlap(f.r, overwritten);
                          });
  if (cutPending) {
    std::vector<Fill>&now = now_, &later = later_;
    now.clear(), later.clear();
    for (const Fill& f : pending_) {
      pieces_.clear();
      if (Empty(overwritten)) {
        pieces_.push_back(f.r);
      } else {
        Subtract(f.r, overwritten, pieces_);
      }
      // Pending fills never overlap, so the parts the draw cannot reach may wait without changing the picture.
      for (const Rect& p : pieces_) {
        if (!Overlap(p, touched)) {
          later.push_back(Fill{p, f.color});
          continue;
        }
        now.push_back(Fill{Intersect(p, touched), f.color});
        next_.clear();
        Subtract(p, touched, next_);
        for (const Rect& rest : next_) later.push_back(Fill{rest, f.color});
      }
    }
    // Cut into too many pieces, the rest is done as well.
    if (later.size() > kMaxPending) now.insert(now.end(), later.begin(), later.end()), later.clear();
    pending_.swap(now);
    // What is done here is drawn over at once: it is not worth remembering.
    Flush(plane, false);
    pending_.swap(later);
  }
  // What the draw may change is no longer known; the rest of a known rectangle still is.
  if (std::none_of(known_.begin(), known_.end(), [&](const Fill& k) { return Overlap(k.r, touched); })) return;
  std::vector<Fill>& kept = kept_;
  kept.clear();
  for (const Fill& k : known_) {
    if (!Overlap(k.r, touched)) {
      kept.push_back(k);
      continue;
    }
    next_.clear();
    Subtract(k.r, touched, next_);
    for (const Rect& rest : next_) kept.push_back(Fill{rest, k.color});
  }
  if (kept.size() > kMaxKnown) kept.erase(kept.begin(), kept.end() - kMaxKnown);
  known_.swap(kept);
}

void SoftFills::Flush(SoftPlane& plane, bool remember) {
  for (const Fill& f : pending_) {
    // The parts already holding the colour are left as they are.
    pieces_.assign(1, f.r);
    for (const Fill& k : known_) {
      // The pieces lie inside the fill: a known rectangle apart from it leaves them as they are.
      if (k.color != f.color || !Overlap(k.r, f.r)) continue;
      next_.clear();
      for (const Rect& p : pieces_) Subtract(p, k.r, next_);
      pieces_.swap(next_);
    }
    for (const Rect& p : pieces_) FillPlane(plane, p, f.color);
    known_.erase(std::remove_if(known_.begin(), known_.end(),
                                [&](const Fill& k) {
                                  return (remember && Inside(k.r, f.r)) || (k.color != f.color && Overlap(k.r, f.r));
                                }),
                 known_.end());
    if (!remember) continue;
    if (known_.size() >= kMaxKnown) known_.erase(known_.begin());
    known_.push_back(f);
  }
  pending_.clear();
}

bool SoftFills::PendingIn(const Rect& r) const {
  for (const Fill& f : pending_)
    if (Overlap(f.r, r)) return true;
  return false;
}

void SoftFills::Release(SoftPlane& plane) {
  Flush(plane);
  known_.clear();
}

void SoftFills::Reset() {
  pending_.clear();
  known_.clear();
}

Rect QuadOverwrites(const Soft::DrawSetup& ds, const Soft::ScreenVertex v[4], bool textureOpaque) {
  const Rect none{};
  if (ds.fill != FILL_SOLID || ds.toon || ds.zTest || ds.zWrite || ds.blend.writeMask != 0xF) return none;
  // The source alpha is 255 at every pixel: the stage's, from vertex alphas of 255 and (where it reads one) a
  // texture whose texels all read 255 (an opaque format, or texels known opaque and no border colour).
  auto sourceOpaque = [&] {
    for (int i = 0; i < 4; ++i)
      if ((v[i].color >> 24) != 0xFF) return false;
    const bool border = ds.sampler.addressU == TADDRESS_BORDER || ds.sampler.addressV == TADDRESS_BORDER;
    if (ds.useTexture && !ds.sampler.tex.opaque && !(textureOpaque && !border)) return false;
    return (Soft::CombineStage(ds.stage, 0xFF000000u, 0xFF000000u) >> 24) == 0xFF;
  };
  // Every covered pixel passes the alpha test.
  if (ds.alphaTest && ds.alphaFunc != CMP_ALWAYS && !(ds.alphaFunc == CMP_GREATEREQUAL && ds.alphaRef == 0) &&
      !(Soft::Compare(ds.alphaFunc, 255, ds.alphaRef) && sourceOpaque()))
    return none;
  if (ds.blend.enable) {
    // Blending keeps none of the target when the source weighs one and the target zero: either by the factors
    // themselves, or by source alpha factors with a source alpha of 255 at every pixel.
    auto plain = [](uint32_t src, uint32_t dst, uint32_t op) { return op == BLENDOP_ADD && src == BLEND_ONE && dst == BLEND_ZERO; };
    auto byAlpha = [](uint32_t src, uint32_t dst, uint32_t op) {
      return op == BLENDOP_ADD && src == BLEND_SRCALPHA && dst == BLEND_INVSRCALPHA;
    };
    const bool colorPlain = plain(ds.blend.src, ds.blend.dst, ds.blend.op);
    const bool colorAlpha = byAlpha(ds.blend.src, ds.blend.dst, ds.blend.op);
    bool alphaPlain = colorPlain, alphaAlpha = colorAlpha;
    if (ds.blend.separate) {
      alphaPlain = plain(ds.blend.srcA, ds.blend.dstA, ds.blend.opA);
      alphaAlpha = byAlpha(ds.blend.srcA, ds.blend.dstA, ds.blend.opA);
    }
    if (!(colorPlain || colorAlpha) || !(alphaPlain || alphaAlpha)) return none;
    if ((colorAlpha || alphaAlpha) && !sourceOpaque()) return none;
  }
  // The corners as the rasteriser snaps them (1/256 pixel, halves away from zero, inside its guard band); the
  // quad covers the pixel centres from its left and top edges up to its right and bottom edges (the top-left
  // rule).
  constexpr double kGuard = 16384.0;
  int64_t X[4], Y[4];
  for (int i = 0; i < 4; ++i) {
    if (!(std::fabs(v[i].x) <= kGuard && std::fabs(v[i].y) <= kGuard)) return none;
    X[i] = std::llround(v[i].x * 256.0), Y[i] = std::llround(v[i].y * 256.0);
  }
  const bool rect = (X[0] == X[3] && X[1] == X[2] && Y[0] == Y[1] && Y[2] == Y[3]) ||
                    (X[0] == X[1] && X[2] == X[3] && Y[0] == Y[3] && Y[1] == Y[2]);
  if (!rect) return none;
  // Triangles (0 1 2) and (0 2 3) of a rectangle wind alike: both drawn, or both culled.
  const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0 || (ds.cull == CULL_CW && area > 0) || (ds.cull == CULL_CCW && area < 0)) return none;
  auto ceil256 = [](int64_t a) { return a >= 0 ? (a + 255) / 256 : -((-a) / 256); };
  Rect r{int32_t(ceil256(std::min(X[0], X[2]))), int32_t(ceil256(std::min(Y[0], Y[2]))),
         int32_t(ceil256(std::max(X[0], X[2]))), int32_t(ceil256(std::max(Y[0], Y[2])))};
  r = Intersect(r, Rect{ds.clipX0, ds.clipY0, ds.clipX1, ds.clipY1});
  return Empty(r) ? none : r;
}

bool QuadFillColor(const Soft::DrawSetup& ds, const Soft::ScreenVertex v[4], uint32_t* value) {
  if (ds.useTexture) return false;
  // Flat shading takes the first vertex's colour for both triangles.
  if (!ds.flat)
    for (int i = 1; i < 4; ++i)
      if (v[i].color != v[0].color) return false;
  const uint32_t src = Soft::CombineStage(ds.stage, v[0].color, 0);
  // The blend must keep nothing of the target: then any two targets give the same value.
  const uint32_t a = Soft::BlendPixel(ds.blend, src, 0), b = Soft::BlendPixel(ds.blend, src, 0xFFFFFFFFu);
  if (a != b) return false;
  *value = a;
  return true;
}

}  // namespace Gfx
