// The pixel arithmetic of the software device: the exact blend formula, texture addressing and
// sampling, the texture stage and the alpha/depth tests. Every path (general rasteriser, quad fast
// path, SIMD kernels) computes its pixels with these definitions, so they agree bit for bit.
#pragma once

#include <cstdint>

#include "platform/gfx_types.h"

namespace Gfx::Soft {

// floor(t / 255), exact for 0 <= t <= 65534 (the SSE2 kernels use the same shifts on 16-bit lanes,
// the AVX2 ones an equally exact multiply-high).
inline uint32_t Div255(uint32_t t) { return (t + 1 + (t >> 8)) >> 8; }
// a * b / 255 rounded to nearest: the one product of two 8-bit values used everywhere.
inline uint32_t Mul255(uint32_t a, uint32_t b) { return Div255(a * b + 127); }

inline uint32_t A(uint32_t c) { return c >> 24; }
inline uint32_t R(uint32_t c) { return (c >> 16) & 0xFF; }
inline uint32_t G(uint32_t c) { return (c >> 8) & 0xFF; }
inline uint32_t B(uint32_t c) { return c & 0xFF; }
inline uint32_t Pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// ---------------------------------------------------------------------------------------------
// Textures. Coordinates reach the sampler in texel units with 16 fractional bits (u * width).

struct Texels {
  const uint32_t* pixels = nullptr;
  int32_t width = 0, height = 0, pitch = 0;  // pitch in pixels
  bool opaque = false;                       // X8R8G8B8: alpha reads as 255
  bool opaqueTexels = false;                 // every stored texel has alpha 255
  // The same texels premultiplied (PremultipliedTexel), where the draw adds them; else null.
  const uint32_t* premultiplied = nullptr;
};

struct Sampler {
  Texels tex;
  uint32_t addressU = TADDRESS_WRAP, addressV = TADDRESS_WRAP;
  bool linear = false;
  uint32_t border = 0;
};

// Texel index after the address mode; -1 selects the border colour.
inline int32_t Address(int64_t i, int32_t n, uint32_t mode) {
  switch (mode) {
    case TADDRESS_MIRROR: {
      int64_t m = i % (2 * int64_t(n));
      if (m < 0) m += 2 * int64_t(n);
      return int32_t(m < n ? m : 2 * int64_t(n) - 1 - m);
    }
    case TADDRESS_CLAMP:
      return int32_t(i < 0 ? 0 : (i >= n ? n - 1 : i));
    case TADDRESS_BORDER:
      return (i < 0 || i >= n) ? -1 : int32_t(i);
    case TADDRESS_MIRRORONCE: {
      int64_t a = i < 0 ? -i - 1 : i;
      return int32_t(a >= n ? n - 1 : a);
    }
    default: {  // wrap
      int64_t m = i % n;
      return int32_t(m < 0 ? m + n : m);
    }
  }
}

inline uint32_t Texel(const Sampler& s, int64_t i, int64_t j) {
  int32_t x = Address(i, s.tex.width, s.addressU);
  int32_t y = Address(j, s.tex.height, s.addressV);
  if (x < 0 || y < 0) return s.border;
  uint32_t c = s.tex.pixels[int64_t(y) * s.tex.pitch + x];
  return s.tex.opaque ? (c | 0xFF000000u) : c;
}

// Bilinear filtering. A coordinate (16 fractional bits, texel centres at half-integers) gives the
// texel pair i, i + 1 and the weight of the second in 10 bits, rounded: kBilinearRound is half a
// weight step, added before the split (BilinearPos). The vertical pass runs first and keeps 7
// fractional bits; with those widths no result is more than 1 from exact filtering. The SIMD
// samplers repeat these steps.
constexpr int64_t kBilinearRound = 32;
constexpr uint32_t kBilinearOne = 1024;
inline int64_t BilinearPos(int64_t c) { return c - 32768 + kBilinearRound; }  // texel: >> 16
inline uint32_t BilinearWeight(int64_t pos) { return uint32_t((pos >> 6) & (kBilinearOne - 1)); }

// One channel of the vertical pass (at most 255 * 128: a signed 16-bit lane).
inline uint32_t BilinearVertical(uint32_t c0, uint32_t c1, uint32_t fy) {
  return (c0 * (kBilinearOne - fy) + c1 * fy + 4) >> 3;
}
inline uint32_t BilinearHorizontal(uint32_t v0, uint32_t v1, uint32_t fx) {
  return (v0 * (kBilinearOne - fx) + v1 * fx + 65536) >> 17;
}

inline uint32_t Bilinear(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t fx, uint32_t fy) {
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    uint32_t v0 = BilinearVertical((p00 >> sh) & 0xFF, (p01 >> sh) & 0xFF, fy);
    uint32_t v1 = BilinearVertical((p10 >> sh) & 0xFF, (p11 >> sh) & 0xFF, fy);
    out |= BilinearHorizontal(v0, v1, fx) << sh;
  }
  return out;
}

// s, t: texel coordinates with 16 fractional bits.
inline uint32_t Sample(const Sampler& s, int64_t su, int64_t tv) {
  if (!s.linear) return Texel(s, su >> 16, tv >> 16);
  int64_t x = BilinearPos(su), y = BilinearPos(tv);
  int64_t i = x >> 16, j = y >> 16;
  uint32_t fx = BilinearWeight(x), fy = BilinearWeight(y);
  return Bilinear(Texel(s, i, j), Texel(s, i + 1, j), Texel(s, i, j + 1), Texel(s, i + 1, j + 1), fx, fy);
}

// ---------------------------------------------------------------------------------------------
// Texture stage 0 (the fixed-function colour and alpha of a pixel)

struct Stage {
  uint32_t colorOp = TOP_MODULATE, colorArg1 = TA_TEXTURE, colorArg2 = TA_CURRENT;
  uint32_t alphaOp = TOP_SELECTARG1, alphaArg1 = TA_TEXTURE, alphaArg2 = TA_CURRENT;
  uint32_t tfactor = 0xFFFFFFFFu;
  uint32_t constant = 0xFFFFFFFFu;
  bool textureBound = false;
};

bool StageReadsTexture(const Stage& st);
uint32_t CombineStage(const Stage& st, uint32_t diffuse, uint32_t texel);

// ---------------------------------------------------------------------------------------------
// Output merger

struct BlendState {
  bool enable = false;
  uint32_t src = BLEND_ONE, dst = BLEND_ZERO, op = BLENDOP_ADD;
  bool separate = false;
  uint32_t srcA = BLEND_ONE, dstA = BLEND_ZERO, opA = BLENDOP_ADD;
  uint32_t factor = 0xFFFFFFFFu;  // RS_BLENDFACTOR
  uint32_t writeMask = 0xF;
  bool targetOpaque = false;  // X8R8G8B8 target: destination alpha reads as 255
};

uint32_t BlendPixel(const BlendState& b, uint32_t src, uint32_t dst);

inline bool Compare(uint32_t func, uint32_t a, uint32_t b) {
  switch (func) {
    case CMP_NEVER: return false;
    case CMP_LESS: return a < b;
    case CMP_EQUAL: return a == b;
    case CMP_LESSEQUAL: return a <= b;
    case CMP_GREATER: return a > b;
    case CMP_NOTEQUAL: return a != b;
    case CMP_GREATEREQUAL: return a >= b;
    default: return true;
  }
}

}  // namespace Gfx::Soft
