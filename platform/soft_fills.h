// The back buffer's fills (clears and one-colour rectangles) done as late as possible: a fill that a later
// fill or an opaque quad overwrites is never done, and a rectangle known to hold its colour already (the
// letterbox bars, frame after frame) is not filled again.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx_types.h"
#include "platform/soft_raster.h"
#include "platform/soft_resources.h"

namespace Gfx {

class SoftFills {
 public:
  // Rectangle r is to hold `color`; nothing is written yet. What it covers of earlier pending fills is dropped.
  void Defer(SoftPlane& plane, const Rect& r, uint32_t color);
  // Rectangle r is overwritten, none of its pixels read, before anything reads the pixels of the plane: what it
  // covers of the pending fills is dropped.
  void Drop(const Rect& r);
  // A draw is about to write pixels inside `touched`; the first thing it does is to overwrite every pixel of
  // `overwritten` (may be empty) without reading it. Pending fills under `overwritten` are dropped, those the
  // draw may touch are done now, and nothing more is known of the pixels inside `touched`.
  void BeforeDraw(SoftPlane& plane, const Rect& touched, const Rect& overwritten);
  // Does every pending fill (before the picture is read or shown); `remember`: the filled rectangles are kept
  // as known to hold their colours.
  void Flush(SoftPlane& plane, bool remember = true);
  // The plane is handed to code that may change it: pending fills are done and nothing is known of its pixels.
  void Release(SoftPlane& plane);
  // A new plane: nothing pending, nothing known.
  void Reset();
  bool Idle() const { return pending_.empty() && known_.empty(); }
  // Whether a pending fill lies (partly) inside r.
  bool PendingIn(const Rect& r) const;

 private:
  struct Fill {
    Rect r;
    uint32_t color;
  };
  std::vector<Fill> pending_;  // never overlapping one another
  std::vector<Fill> known_;    // rectangles whose pixels all hold their colour
  // Working room kept from call to call: drawing allocates nothing once warm.
  std::vector<Rect> pieces_, next_;
  std::vector<Fill> now_, later_, kept_;
};

// The pixels an axis-aligned quad (four screen corners, as the 2D batches send them) writes whatever the
// target held before: every pixel it covers inside the draw's clip rectangle, for states that neither read
// the target nor leave any covered pixel unwritten. Empty when that is not certain. `textureOpaque`: the
// bound texture is known to have alpha 255 in every texel.
Rect QuadOverwrites(const Soft::DrawSetup& ds, const Soft::ScreenVertex v[4], bool textureOpaque);
// The one value such a quad writes into every pixel when it has no texture and one colour; false when its
// pixels may differ.
bool QuadFillColor(const Soft::DrawSetup& ds, const Soft::ScreenVertex v[4], uint32_t* value);

}  // namespace Gfx
