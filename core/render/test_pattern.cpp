// The renderer's stand-in test picture.
#include "core/render/test_pattern.h"

#include "core/render/renderer.h"
#include "core/render/texture.h"

namespace QB50 {

void DrawTestPattern() {
  TRenderer* r = TRenderer::GetInstance();
  const bool ownFrame = !r->IsDrawing();
  if (ownFrame && !r->BeginDraw()) return;
  const TRect screen = r->GetViewport();
  const int w = screen.right - screen.left, h = screen.bottom - screen.top;

  // Opaque fills: a dark background and four colour bars.
  r->FillRect(TRect(0, 0, w, h), TColor(0.08f, 0.09f, 0.12f, 1));
  const TColor bars[4] = {TColor(0.85f, 0.2f, 0.2f, 1), TColor(0.2f, 0.75f, 0.3f, 1), TColor(0.2f, 0.35f, 0.9f, 1),
                          TColor(0.95f, 0.85f, 0.25f, 1)};
  for (int i = 0; i < 4; ++i) r->FillRect(TRect(40 + i * (w - 80) / 4, 40, 40 + (i + 1) * (w - 80) / 4 - 10, h / 2), bars[i]);

  // Quads across the bars, one per blend mode: alpha, additive, inverse multiply, multiply.
  if (Begin2dGuard guard; guard.IsBegun()) {
    std::shared_ptr<T2dEffect> effect = r->GetDefault2dEffect();
    effect->SetTexture(TTexturePtr());
    const int modes[4] = {0, 2, 3, 4};
    const TColor tint[4] = {TColor(1, 1, 1, 0.5f), TColor(0.4f, 0.4f, 0.4f, 1), TColor(0.3f, 0.6f, 0.9f, 1),
                            TColor(0.5f, 0.5f, 0.5f, 1)};
    for (int i = 0; i < 4; ++i) {
      effect->SetBlendMode(modes[i]);
      const float top = float(h / 6 + i * (h / 12));  // every band crosses all four bars
      TVec2 corners[4] = {TVec2(20, top), TVec2(float(w - 20), top), TVec2(float(w - 20), top + 30),
                          TVec2(20, top + 30)};
      const TVec2 uv[2] = {TVec2(0, 0), TVec2(1, 1)};
      T2dVertex quad[4];
      MakeQuadVertices(TVec2(0, 0), quad, corners, uv, TMat3(), tint[i].a, tint[i]);
      r->DrawVertices(6, TVertexSet::From2dVertices(quad, 4));
    }
    effect->SetBlendMode(0);
  }
  if (ownFrame) r->EndDraw(0);
}

}  // namespace QB50
