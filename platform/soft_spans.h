// Row kernels of the software device: copy, fill, modulate, alpha blend and bilinear row sampling,
// each with a scalar form, an SSE2 form and (chosen at run time when the processor has it) an AVX2
// form. All forms give the same pixels as the scalar definitions in soft_pixel.h.
#pragma once

#include <cstdint>

#include "platform/soft_pixel.h"

namespace Gfx::Soft {

// What a SRCALPHA / INVSRCALPHA blend does with the destination alpha.
enum class AlphaMode {
  Blend,  // alpha blended like the colour (no separate alpha)
  Src,    // separate ONE / ZERO: source alpha replaces it
  Dst,    // separate ZERO / ONE: kept
  Add,    // separate ONE / ONE: saturating sum
};

enum class Isa { Scalar, Sse2, Avx2 };

struct SpanKernels {
  // dst = src | orMask
  void (*copy)(uint32_t* dst, const uint32_t* src, int n, uint32_t orMask);
  // dst = ((src | preOr) * mod / 255 per channel & andMask) | orMask
  void (*modulate)(uint32_t* dst, const uint32_t* src, int n, uint32_t preOr, uint32_t mod, uint32_t andMask,
                   uint32_t orMask);
  // dst = SRCALPHA / INVSRCALPHA blend of src over dst; alpha channel by mode
  void (*blendAlpha)(uint32_t* dst, const uint32_t* src, int n, AlphaMode mode);
  // out[k] = bilinear sample at (s0 + k * ds, t) along a row; the sampler is linear
  void (*bilinearRow)(uint32_t* out, const Sampler& s, int64_t s0, int64_t ds, int64_t t, int n);
};

// The kernels of one instruction set (Avx2 falls back to Sse2 when the processor lacks it).
const SpanKernels& KernelsFor(Isa isa);
// The best kernels of this processor.
const SpanKernels& BestKernels();
bool HasAvx2();

void FillRow(uint32_t* dst, int n, uint32_t color);

}  // namespace Gfx::Soft
