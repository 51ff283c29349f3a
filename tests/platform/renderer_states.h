// What the 2D renderer sets on the device, for tests and benches that drive the software device as the renderer
// does: its pixel projection and the blend states of each of its blend modes.
#pragma once

#include "platform/soft_device.h"

namespace soft_test {

// The renderer's pixel projection: orthographic, pixel coordinates to pixel centres, y down.
inline void PixelProjection(Gfx::Device* d, float w, float h) {
  float l = 0.5f, r = w + 0.5f, t = 0.5f, b = h + 0.5f;
  Gfx::Matrix m;
  m.m[0][0] = 2 / (r - l);
  m.m[1][1] = 2 / (t - b);
  m.m[2][2] = 1;
  m.m[3][0] = (l + r) / (l - r);
  m.m[3][1] = (t + b) / (b - t);
  d->SetTransform(Gfx::TS_PROJECTION, &m);
}

// The blend states of the renderer's blend modes (W: write alpha, B: blend alpha).
inline void SetRendererBlendStates(Gfx::Device* d, int mode, bool W, bool B) {
  using namespace Gfx;
  d->SetRenderState(RS_SRCBLENDALPHA, W ? BLEND_ONE : BLEND_ZERO);
  d->SetRenderState(RS_DESTBLENDALPHA, W ? BLEND_ZERO : BLEND_ONE);
  d->SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
  d->SetRenderState(RS_ALPHABLENDENABLE, 1);
  auto colour = [&](uint32_t src, uint32_t dst) {
    d->SetRenderState(RS_SRCBLEND, src);
    d->SetRenderState(RS_DESTBLEND, dst);
  };
  switch (mode) {
    case 0: colour(BLEND_SRCALPHA, BLEND_INVSRCALPHA); break;
    case 1: d->SetRenderState(RS_ALPHABLENDENABLE, 0); break;
    case 2: colour(BLEND_SRCALPHA, BLEND_ONE); break;
    case 3: colour(BLEND_ZERO, BLEND_INVSRCCOLOR); break;
    case 4: colour(BLEND_ZERO, BLEND_SRCCOLOR); break;
    case 5:
      d->SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
      colour(BLEND_ONE, BLEND_ZERO);
      break;
    default:
      d->SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
      d->SetRenderState(RS_DESTBLENDALPHA, BLEND_ONE);
      colour(B ? BLEND_SRCALPHA : BLEND_ZERO, B ? BLEND_INVSRCALPHA : BLEND_ONE);
      break;
  }
}

}  // namespace soft_test
