// What the mesh-effect draws share: the renderer while a 2D block is open, the renderer's 2D effect set up for
// one object's texture, and the alpha byte of a vertex colour.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "core/render/effect.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"

namespace QB50 {

// The renderer, or null outside a 2D block (nothing draws there).
inline TRenderer* DrawingRenderer() {
  TRenderer* renderer = TRenderer::FindInstance();
  return renderer && renderer->IsIn2d() ? renderer : nullptr;
}

// The renderer's 2D effect set up for a draw of texture (wrapped addressing, the object's blend mode); the blend
// mode and addressing it had come back afterwards, so later plain draws are not wrapped.
class TMeshEffect {
 public:
  TMeshEffect(TRenderer* renderer, const TTexturePtr& texture, int blendMode)
      : effect_(renderer->GetDefault2dEffect()) {
    if (!effect_) return;
    savedBlend_ = effect_->GetBlendMode();
    savedU_ = effect_->GetAddressU();
    savedV_ = effect_->GetAddressV();
    effect_->SetTexture(texture);
    effect_->SetAddressU(1);
    effect_->SetAddressV(1);
    if (blendMode != -1) effect_->SetBlendMode(blendMode);
  }
  ~TMeshEffect() {
    if (!effect_) return;
    effect_->SetBlendMode(savedBlend_);
    effect_->SetAddressU(savedU_);
    effect_->SetAddressV(savedV_);
  }
  TMeshEffect(const TMeshEffect&) = delete;
  TMeshEffect& operator=(const TMeshEffect&) = delete;
  explicit operator bool() const { return effect_ != nullptr; }

 private:
  std::shared_ptr<T2dEffect> effect_;
  int savedBlend_ = 0, savedU_ = 0, savedV_ = 0;
};

// The low eight bits of factor x scale truncated, as a vertex colour takes them (0 for a value that is not finite).
inline uint8_t AlphaByte(float factor, float scale) {
  const double v = std::trunc(double(factor) * double(scale));
  if (!std::isfinite(v)) return 0;
  return uint8_t(int64_t(std::fmod(v, 4294967296.0)) & 0xFF);
}

// A tint channel (0..1) as a colour byte, truncated and held to 0..255 (0 for a value that is not a number).
inline uint32_t ColourByte(float channel) {
  const float v = channel * 255.0f;
  if (!(v > 0)) return 0;
  return v >= 255.0f ? 255u : uint32_t(v);
}

// The object's effective tint as vertex colours take it: each channel cut to its byte and read back, so a
// colour from a tint matches the packed one the alpha byte joins.
inline TColor TintBytes(const TColor& tint) {
  return TColor(float(ColourByte(tint.r)) / 255.0f, float(ColourByte(tint.g)) / 255.0f,
                float(ColourByte(tint.b)) / 255.0f, 1.0f);
}

}  // namespace QB50
