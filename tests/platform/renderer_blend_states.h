// The blend states the renderer sets for each of its blend modes (W: write alpha, B: blend alpha), for tests
// and benches that drive the software device as the renderer does.
#pragma once

#include "platform/soft_device.h"

namespace Gfx {

inline void SetRendererBlendStates(Device* d, int mode, bool W, bool B) {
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

}  // namespace Gfx
