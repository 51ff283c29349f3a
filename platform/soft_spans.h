// Row kernels of the software device: copy, fill, modulate, the blends the renderer sets (of a row,
// of rows, or of one colour; alpha test included) and bilinear sampling (rows, prepared columns,
// rotated rows), each with a scalar form, an SSE2 form and (chosen at run time when the processor
// has it) an AVX2 form; the blends of rows, of coverage images and of one colour, the prepared columns and the
// rotated rows have an AVX-512 form as well (the others run as AVX2 there). All forms give the same pixels as the
// scalar definitions in soft_pixel.h.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/soft_pixel.h"

namespace Gfx::Soft {

// Asks for the cache lines holding bytes first to last to be brought into the cache. A hint only: a prefetch never
// faults, so the bytes may lie past what is drawn.
inline void PrefetchLines(const void* first, const void* last) {
  for (uintptr_t line = uintptr_t(first) & ~uintptr_t(63); line <= uintptr_t(last); line += 64)
    __builtin_prefetch(reinterpret_cast<const void*>(line), 0, 3);
}

// What a SRCALPHA / INVSRCALPHA blend does with the destination alpha.
enum class AlphaMode {
  Blend,  // alpha blended like the colour (no separate alpha)
  Src,    // separate ONE / ZERO: source alpha replaces it
  Dst,    // separate ZERO / ONE: kept
  Add,    // separate ONE / ONE: saturating sum
};

enum class Isa { Scalar, Sse2, Avx2, Avx512 };

// What a blend with BLENDOP_ADD does with one channel (s, d: source and destination byte, sa: the
// source alpha) for the factor pairs the renderer sets; each is BlendPixel's result to the bit.
enum class ChannelOp : uint8_t {
  Over,      // SRCALPHA, INVSRCALPHA: (s sa + d (255 - sa)) / 255
  Copy,      // ONE, ZERO: s
  Keep,      // ZERO, ONE: d
  AddAlpha,  // SRCALPHA, ONE: d + s sa / 255, saturated
  Add,       // ONE, ONE: s + d, saturated
  InvMul,    // ZERO, INVSRCCOLOR: d (255 - s) / 255
  Mul,       // ZERO, SRCCOLOR: d s / 255
};
constexpr int kChannelOps = 7;

// A blend as the span kernels run it: the op of the three colour channels, the op of alpha, and
// the alpha test (a pixel whose source alpha fails it keeps the destination).
struct SpanBlend {
  ChannelOp color = ChannelOp::Copy, alpha = ChannelOp::Copy;
  bool test = false;
  uint32_t func = CMP_ALWAYS, ref = 0;
};
// The span form of a blend state (the alpha test is the caller's); false when the state needs the
// per-pixel formula (other factors or operations, some colour channels masked).
bool SpanBlendOf(const BlendState& b, SpanBlend* out);
// Sets the alpha test of a span blend, left out where it only refuses clear source pixels that the blend would
// leave the destination as it is for (the renderer's usual test, alpha 1 or more, with over or additive blending).
void SetSpanAlphaTest(SpanBlend* b, bool on, uint32_t func, uint32_t ref);
// Additive blending (SRCALPHA, ONE) adds each source channel times its alpha: a texel premultiplied by its alpha,
// alpha included, is what it adds. AddsPremultiplied: the blend of such texels that gives the same pixels as b
// gives with the texels themselves (a plain sum); false when b is not one.
uint32_t PremultipliedTexel(uint32_t t);
bool AddsPremultiplied(const SpanBlend& b, SpanBlend* out);
// What a span blend comes to for source pixels whose alpha is 255 (over is a copy, additive a plain sum, the
// alpha test decided); false when no such pixel passes the alpha test.
bool OpaqueSourceBlend(const SpanBlend& b, SpanBlend* out);
// The scalar definition of a span blend, alpha test included.
uint32_t SpanBlendPixel(const SpanBlend& b, uint32_t s, uint32_t d);

// One colour blended over a row (fills, text), worked out once per colour: per channel the blend
// is d * weight + bias (four 16-bit lanes, blue first), the exact division by 255, then a
// saturating add of `add`'s byte. A row it would not change is skipped; a result that does not
// depend on the row is a fill.
struct ConstSource {
  uint32_t color = 0;
  SpanBlend blend;
  uint64_t weight = 0, bias = 0;
  uint32_t add = 0;
  // Where every channel's weight is 127 at most and nothing is added (a colour at least half opaque blended over,
  // a dark one multiplied): each channel as d * w + r + 1, one multiply-add of the byte pairs (d, r + 1) and
  // (w, 1), divided by 255, plus q, with bias = 255 q + r. pairBias holds the bytes r + 1, pairAdd the bytes q.
  bool pairs = false;
  uint32_t pairBias = 0, pairAdd = 0;
  bool skip = false, fill = false;
  uint32_t fillColor = 0;
};
ConstSource MakeConstSource(uint32_t color, const SpanBlend& blend);
ConstSource MakeConstSource(uint32_t color, AlphaMode mode);

// The columns of axis-aligned bilinear rows, indexed by the target's column x (texture coordinate
// origin + x * ds): for each the two addressed texel columns and the horizontal weight. Columns that
// touch the border colour are marked -1 and go through the sampler. The rows of a primitive whose
// texture coordinate does not change down the screen share one table, whatever columns each covers:
// a row's columns are worked out once, when a row first needs them, and kept while the same texture
// width, address mode, origin and step are asked for.
struct BilinearTable {
  int64_t origin = 0, ds = 0;
  int32_t width = -1;
  uint32_t addressU = 0;
  int32_t from = 0, to = 0;  // the columns worked out, [from, to)
  std::vector<int32_t> c0, c1;
  // (fx << 16) | (one - fx), four copies per column (one per channel); room for 16 columns more, which the AVX-512
  // kernel reads (and leaves unused) in a block that ends early.
  std::vector<uint32_t> weight;
  int32_t lo = 0, hi = -1;  // the texel columns the table reads (hi < 0: none)
  // Both texel columns never fall (rising) or never rise (falling) from column to column, none of them -1: the
  // texels of a run of columns lie between those of its ends.
  bool rising = true, falling = true;
  // For the AVX-512 kernel, made when it first needs them: per half of a block of 16 columns (blocks from
  // windowsBase) the first texel column of a window of 16 texels, or of 32 where 16 do not do (a picture made smaller
  // than half), that holds every texel the half reads (-1 where none does; both halves have the block's window where
  // 16 texels hold the whole block), whether it is the wide one, and per column the places of its two texels'
  // channels in its half's window, (texel 0, texel 1) per channel as a multiply-add takes them. Made for the blocks
  // [0, windowsTo), the columns [windowsBase, windowsEnd): the last block may end before its sixteenth column.
  std::vector<int32_t> windows;
  std::vector<uint8_t> wide;
  std::vector<uint16_t> picks;
  int32_t windowsTo = 0, windowsBase = 0, windowsEnd = 0;

  // Whether the table holds columns of rows whose column x samples origin + x * step of a texture of this width
  // and address mode.
  bool Serves(int64_t org, int64_t step, int32_t texWidth, uint32_t mode) const {
    return org == origin && step == ds && texWidth == width && mode == addressU && from < to;
  }
};

// The table in use, with the tables of the last primitives drawn with other columns set aside: a frame's sprites,
// drawn again in the next frame where they were, find theirs as they left them.
struct BilinearColumns : BilinearTable {
  static constexpr size_t kKept = 32;
  // Vertically filtered texels over [vlo, vhi] (indexed by texel column), and the texture rows and weight they are
  // of; the runs of the rows of one target row share them.
  std::vector<uint16_t> vertical;
  const uint32_t *vr0 = nullptr, *vr1 = nullptr;
  uint32_t vfy = 0;
  int32_t vlo = 0, vhi = -1;
  std::vector<BilinearTable> kept;  // at most kKept
  size_t nextKept = 0;              // the one the next table set aside replaces, once all are in use

  // Makes the table hold columns [x0, x1) (0 <= x0) of rows whose column x samples origin + x * step.
  void Prepare(const Sampler& s, int64_t origin, int64_t step, int x0, int x1);
  // The texel columns [*a, *b] columns [first, first + n) read (*b < *a: none).
  void TexelsOf(int first, int n, int32_t* a, int32_t* b) const;
};

// The last entry of a coverage kernel's colour table (it has kCoverageTop + 1 entries, entry 0 unused).
constexpr int kCoverageTop = 32;
// Rows of a coverage image over rows of the target: n pixels in each of `rows` rows, pitches in their units.
struct CoverageRun {
  uint32_t* dst;
  int32_t dstPitch;
  const uint8_t* cover;
  int32_t coverPitch;
  int n, rows;
};

// One row of pixels of a quad: n pixels of src blended over dst. Batches of quads are drawn as lists of these,
// row after row of the target.
struct RowSegment {
  uint32_t* dst;
  const uint32_t* src;
  int32_t n;
};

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
  // out[k] = bilinear sample at column first + k of a prepared table, row coordinate t
  void (*bilinearColumns)(uint32_t* out, const Sampler& s, BilinearColumns& cols, int first, int n, int64_t t);
  // out[k] = bilinear sample at (s0 + k * ds, t0 + k * dt): rows of rotated or sheared quads
  void (*bilinearAffine)(uint32_t* out, const Sampler& s, int64_t s0, int64_t ds, int64_t t0, int64_t dt, int n);
  // dst = blend of one colour over dst (alpha test included)
  void (*blendConst)(uint32_t* dst, int n, const ConstSource& src);
  // dst = span blend of src over dst (alpha test included)
  void (*blend)(uint32_t* dst, const uint32_t* src, int n, const SpanBlend& b);
  // The same over `rows` rows of n pixels, each row pitch pixels after the last.
  void (*blendRows)(uint32_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcPitch, int n, int rows,
                    const SpanBlend& b);
  // The same over `rows` rows of segments: row after row, each segment of the row in turn; a row is dstPitch
  // pixels of the target and srcPitch pixels of the source after the last.
  void (*blendSegments)(const RowSegment* segments, int count, int rows, int32_t dstPitch, int32_t srcPitch,
                        const SpanBlend& b);
  // Coverage images: in each run, over `rows` rows of n pixels, a pixel whose coverage byte k is not 0 becomes
  // the span blend of table[min(k, kCoverageTop)] over it; the others keep their value.
  void (*coverage)(const CoverageRun* runs, int count, const uint32_t* table, const SpanBlend& b);
};

// The kernels of one instruction set (Avx512 falls back to Avx2, Avx2 to Sse2 when the processor
// lacks it).
const SpanKernels& KernelsFor(Isa isa);
// The best kernels of this processor.
const SpanKernels& BestKernels();
bool HasAvx2();
bool HasAvx512();  // AVX-512 with byte and word operations
// The name of the best instruction set the kernels use here ("AVX-512", "AVX2" or "SSE2").
const char* BestIsaName();

void FillRow(uint32_t* dst, int n, uint32_t color);

}  // namespace Gfx::Soft
