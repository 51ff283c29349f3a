// Scalar, SSE2 and AVX2 row kernels of the software device.
#include "platform/soft_spans.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace Gfx::Soft {

namespace {

// ---------------------------------------------------------------------------------------------
// Scalar definitions

uint32_t BlendAlphaPixel(uint32_t s, uint32_t d, AlphaMode mode) {
  uint32_t a = A(s), ia = 255 - a;
  uint32_t r = Div255(R(s) * a + R(d) * ia + 127);
  uint32_t g = Div255(G(s) * a + G(d) * ia + 127);
  uint32_t b = Div255(B(s) * a + B(d) * ia + 127);
  uint32_t oa;
  switch (mode) {
    case AlphaMode::Blend: oa = Div255(a * a + A(d) * ia + 127); break;
    case AlphaMode::Src: oa = a; break;
    case AlphaMode::Dst: oa = A(d); break;
    default: oa = std::min<uint32_t>(255, a + A(d)); break;
  }
  return Pack(oa, r, g, b);
}

uint32_t ModulatePixel(uint32_t s, uint32_t preOr, uint32_t mod, uint32_t andMask, uint32_t orMask) {
  s |= preOr;
  if (mod != 0xFFFFFFFFu)
    s = Pack(Mul255(A(s), A(mod)), Mul255(R(s), R(mod)), Mul255(G(s), G(mod)), Mul255(B(s), B(mod)));
  return (s & andMask) | orMask;
}

void CopyScalar(uint32_t* dst, const uint32_t* src, int n, uint32_t orMask) {
  for (int i = 0; i < n; ++i) dst[i] = src[i] | orMask;
}

void ModulateScalar(uint32_t* dst, const uint32_t* src, int n, uint32_t preOr, uint32_t mod, uint32_t andMask,
                    uint32_t orMask) {
  for (int i = 0; i < n; ++i) dst[i] = ModulatePixel(src[i], preOr, mod, andMask, orMask);
}

void BlendAlphaScalar(uint32_t* dst, const uint32_t* src, int n, AlphaMode mode) {
  for (int i = 0; i < n; ++i) dst[i] = BlendAlphaPixel(src[i], dst[i], mode);
}

void BilinearRowScalar(uint32_t* out, const Sampler& s, int64_t s0, int64_t ds, int64_t t, int n) {
  for (int i = 0; i < n; ++i) out[i] = Sample(s, s0 + ds * i, t);
}

void BilinearColumnsScalar(uint32_t* out, const Sampler& s, BilinearColumns& cols, int first, int n, int64_t t) {
  for (int i = 0; i < n; ++i) out[i] = Sample(s, cols.origin + cols.ds * (first + i), t);
}

void BilinearAffineScalar(uint32_t* out, const Sampler& s, int64_t s0, int64_t ds, int64_t t0, int64_t dt, int n) {
  for (int i = 0; i < n; ++i) out[i] = Sample(s, s0 + ds * i, t0 + dt * i);
}

void BlendConstScalar(uint32_t* dst, int n, const ConstSource& c) {
  for (int i = 0; i < n; ++i) dst[i] = SpanBlendPixel(c.blend, c.color, dst[i]);
}

void BlendScalar(uint32_t* dst, const uint32_t* src, int n, const SpanBlend& b) {
  for (int i = 0; i < n; ++i) dst[i] = SpanBlendPixel(b, src[i], dst[i]);
}

void BlendRowsScalar(uint32_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcPitch, int n, int rows,
                     const SpanBlend& b) {
  for (int row = 0; row < rows; ++row) BlendScalar(dst + int64_t(row) * dstPitch, src + int64_t(row) * srcPitch, n, b);
}

void BlendSegmentsScalar(const RowSegment* segments, int count, int rows, int32_t dstPitch, int32_t srcPitch,
                         const SpanBlend& b) {
  for (int row = 0; row < rows; ++row)
    for (const RowSegment* r = segments; r != segments + count; ++r)
      BlendScalar(r->dst + int64_t(row) * dstPitch, r->src + int64_t(row) * srcPitch, r->n, b);
}

void CoverageScalar(const CoverageRun* runs, int count, const uint32_t* table, const SpanBlend& b) {
  for (const CoverageRun* r = runs; r != runs + count; ++r) {
    uint32_t* dst = r->dst;
    const uint8_t* cover = r->cover;
    for (int row = 0; row < r->rows; ++row, dst += r->dstPitch, cover += r->coverPitch)
      for (int i = 0; i < r->n; ++i)
        if (cover[i]) dst[i] = SpanBlendPixel(b, table[std::min<int>(cover[i], kCoverageTop)], dst[i]);
  }
}

uint32_t ChannelOf(ChannelOp op, uint32_t s, uint32_t d, uint32_t sa) {
  switch (op) {
    case ChannelOp::Over: return Div255(s * sa + d * (255 - sa) + 127);
    case ChannelOp::Copy: return s;
    case ChannelOp::Keep: return d;
    case ChannelOp::AddAlpha: return std::min<uint32_t>(255, d + Mul255(s, sa));
    case ChannelOp::Add: return std::min<uint32_t>(255, s + d);
    case ChannelOp::InvMul: return Mul255(d, 255 - s);
    default: return Mul255(d, s);
  }
}

// The op of a factor pair, if it has one.
bool ChannelOpOf(uint32_t src, uint32_t dst, uint32_t op, ChannelOp* out) {
  if (op != BLENDOP_ADD) return false;
  static const struct {
    uint32_t src, dst;
    ChannelOp op;
  } kPairs[] = {{BLEND_SRCALPHA, BLEND_INVSRCALPHA, ChannelOp::Over}, {BLEND_ONE, BLEND_ZERO, ChannelOp::Copy},
                {BLEND_ZERO, BLEND_ONE, ChannelOp::Keep},          {BLEND_SRCALPHA, BLEND_ONE, ChannelOp::AddAlpha},
                {BLEND_ONE, BLEND_ONE, ChannelOp::Add},            {BLEND_ZERO, BLEND_INVSRCCOLOR, ChannelOp::InvMul},
                {BLEND_ZERO, BLEND_SRCCOLOR, ChannelOp::Mul}};
  for (const auto& p : kPairs)
    if (p.src == src && p.dst == dst) {
      *out = p.op;
      return true;
    }
  return false;
}

// Which source pixels leave the destination as it is, and which replace it, whatever it holds:
// the vector kernels skip or copy whole runs of them.
constexpr bool KeepsOnClear(ChannelOp color, ChannelOp alpha) {
  auto colour = [](ChannelOp op) { return op == ChannelOp::Over || op == ChannelOp::Keep || op == ChannelOp::AddAlpha; };
  auto alphaLane = [&](ChannelOp op) { return colour(op) || op == ChannelOp::Add || op == ChannelOp::InvMul; };
  return colour(color) && alphaLane(alpha);
}
// Which source pixels of all zeros leave the destination as it is (premultiplied texels being added).
constexpr bool KeepsOnZero(ChannelOp color, ChannelOp alpha) {
  auto keeps = [](ChannelOp op) {
    return op == ChannelOp::Over || op == ChannelOp::Keep || op == ChannelOp::AddAlpha || op == ChannelOp::Add ||
           op == ChannelOp::InvMul;
  };
  return keeps(color) && keeps(alpha);
}
constexpr bool CopiesOpaque(ChannelOp color, ChannelOp alpha) {
  return color == ChannelOp::Over && alpha != ChannelOp::Keep && alpha != ChannelOp::InvMul && alpha != ChannelOp::Mul;
}
// What an op comes to for opaque source pixels (a plain add for additive blending).
constexpr ChannelOp OpaqueOp(ChannelOp op) { return op == ChannelOp::AddAlpha ? ChannelOp::Add : op; }
// Ops whose step is a single instruction or none: a shortcut saves nothing on them.
constexpr bool OneInstruction(ChannelOp op) {
  return op == ChannelOp::Copy || op == ChannelOp::Keep || op == ChannelOp::Add;
}
// Whether a row kernel tests its steps for runs of opaque or clear pixels (see BlendAvx512Row).
constexpr bool TestsRuns(ChannelOp color, ChannelOp alpha) {
  return (CopiesOpaque(color, alpha) || OpaqueOp(color) != color || OpaqueOp(alpha) != alpha ||
          KeepsOnClear(color, alpha) || KeepsOnZero(color, alpha)) &&
         !(OneInstruction(color) && OneInstruction(alpha));
}
// Steps in a row without a shortcut before the row's tests stop.
constexpr int kUntakenTests = 4;
// How far ahead a long row of the blend kernels asks for its lines, in pixels.
constexpr int kAheadPixels = 512;
// A single row blended without a band's set-up.
using RowFn = void (*)(uint32_t*, const uint32_t*, int);

// The addressed rows j0, j1 and the vertical weight of row coordinate t; false when a row is the
// border colour (those rows go through the sampler).
bool RowsOf(const Sampler& s, int64_t t, const uint32_t** r0, const uint32_t** r1, uint32_t* fy) {
  int64_t y = BilinearPos(t);
  int64_t j = y >> 16;
  *fy = BilinearWeight(y);
  int32_t j0 = Address(j, s.tex.height, s.addressV), j1 = Address(j + 1, s.tex.height, s.addressV);
  if (j0 < 0 || j1 < 0) return false;
  *r0 = s.tex.pixels + int64_t(j0) * s.tex.pitch;
  *r1 = s.tex.pixels + int64_t(j1) * s.tex.pitch;
  return true;
}

// Texture rows lie a pitch apart, further than the processor looks ahead on its own, and a picture's texels are
// seldom in the cache when its first rows are drawn: as a target row starts on texture rows r0, r1, the table's
// texel columns of the two rows after them are asked for, which the next target rows read (magnified, or made
// smaller down to half). Only a hint: rows past the texture's last are never read, and asking for them is harmless.
inline void PrefetchNextRows(const BilinearColumns& cols, const uint32_t* r0, const uint32_t* r1) {
  const intptr_t pitch = reinterpret_cast<intptr_t>(r1) - reinterpret_cast<intptr_t>(r0);
  if (cols.hi < cols.lo || pitch <= 0) return;
  const char *first = reinterpret_cast<const char*>(r1 + cols.lo), *last = reinterpret_cast<const char*>(r1 + cols.hi);
  for (intptr_t row = 1; row <= 2; ++row) PrefetchLines(first + row * pitch, last + row * pitch);
}

// The vertically filtered row of texture rows r0, r1 over the texel columns that columns [first, first + n) of
// the table read: the runs of one target row share it, each adding the texels it needs that earlier runs did not.
template <void (*kPass)(uint16_t*, const uint32_t*, const uint32_t*, int32_t, int32_t, uint32_t)>
const uint16_t* VerticalRow(BilinearColumns& cols, const uint32_t* r0, const uint32_t* r1, uint32_t fy, int first,
                            int n) {
  int32_t a, b;
  cols.TexelsOf(first, n, &a, &b);
  if (cols.vr0 != r0 || cols.vr1 != r1 || cols.vfy != fy || cols.vhi < cols.vlo) {
    if (cols.vr1 != r1) PrefetchNextRows(cols, r0, r1);
    cols.vr0 = r0, cols.vr1 = r1, cols.vfy = fy;
    cols.vlo = a, cols.vhi = b;
    if (a <= b) kPass(cols.vertical.data(), r0, r1, a, b, fy);
    return cols.vertical.data();
  }
  // Kept a single range: texels between the runs' are filtered too.
  if (a <= b && a < cols.vlo) {
    kPass(cols.vertical.data(), r0, r1, a, cols.vlo - 1, fy);
    cols.vlo = a;
  }
  if (a <= b && b > cols.vhi) {
    kPass(cols.vertical.data(), r0, r1, cols.vhi + 1, b, fy);
    cols.vhi = b;
  }
  return cols.vertical.data();
}

// The rows a vector kernel runs over: `rows` rows of segments, row after row, each segment of a row in turn (a
// rectangle is one segment).
struct Band {
  const RowSegment* segments;
  int count, rows;
  int32_t dstPitch, srcPitch;
};

// A band's rows of segments in the order they are drawn: `for (BandRows r(band); r.Next();)` visits dst, src and
// n of each. Kept in registers by the kernels (the band itself may alias the pixels they store).
struct BandRows {
  const RowSegment *first, *last, *next;
  int rowsLeft;
  int64_t dstPitch, srcPitch, dstOffset = 0, srcOffset = 0;
  uint32_t* dst = nullptr;
  const uint32_t* src = nullptr;
  int n = 0;

  explicit BandRows(const Band& b)
      : first(b.segments), last(b.segments + b.count), next(b.segments), rowsLeft(b.count > 0 ? b.rows : 0),
        dstPitch(b.dstPitch), srcPitch(b.srcPitch) {}
  // Inlined into every kernel: a call per segment row costs as much as a short segment's pixels.
  __attribute__((always_inline)) bool Next() {
    if (next == last) next = first, dstOffset += dstPitch, srcOffset += srcPitch, --rowsLeft;
    if (rowsLeft <= 0) return false;
    dst = next->dst + dstOffset, src = next->src + srcOffset, n = next->n;
    ++next;
    return true;
  }
};

// Whether a band's rows are narrow (sprites apart from one another): the blends then ask for the target's lines
// of each segment in the row below as they start it. Those lie a pitch away, where the processor's own prefetch
// does not reach, and sprites over the screen waited for them row after row (a thousand drew a sixth faster so);
// wide rows (a layer of tiles, a row of sprites side by side) run on into the next row, and the requests only
// cost their instructions there. The last row asks for the one past the band: a prefetch never faults.
constexpr int kNarrowBand = 256;
inline bool NarrowBand(const Band& band) {
  int width = 0;
  for (int k = 0; k < band.count && width < kNarrowBand; ++k) width += band.segments[k].n;
  return width < kNarrowBand;
}

// The blends that move pixels without arithmetic (without the alpha test): none at all, a copy, a copy of the
// colour that keeps the target's alpha.
enum class Move { Blend, Nothing, Copy, CopyColour };
Move MoveOf(const SpanBlend& b) {
  if (b.test) return Move::Blend;
  if (b.color == ChannelOp::Keep && b.alpha == ChannelOp::Keep) return Move::Nothing;
  if (b.color == ChannelOp::Copy && b.alpha == ChannelOp::Copy) return Move::Copy;
  if (b.color == ChannelOp::Copy && b.alpha == ChannelOp::Keep) return Move::CopyColour;
  return Move::Blend;
}

// ---------------------------------------------------------------------------------------------
// SSE2

inline __m128i Div255x8(__m128i t) {
  // (t + 1 + (t >> 8)) >> 8 on unsigned 16-bit lanes, exact for t <= 65534
  __m128i u = _mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), _mm_srli_epi16(t, 8));
  return _mm_srli_epi16(u, 8);
}

// Factor vectors of the alpha lane per mode (lanes 3 and 7 of a 2-pixel 16-bit vector).
struct AlphaLanes {
  __m128i colorMask, srcAlpha, dstAlpha;
};

inline AlphaLanes LanesFor(AlphaMode mode) {
  const __m128i colour = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  switch (mode) {
    case AlphaMode::Src:
      return {colour, _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0), _mm_setzero_si128()};
    case AlphaMode::Dst:
      return {colour, _mm_setzero_si128(), _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0)};
    default:
      return {_mm_set1_epi16(-1), _mm_setzero_si128(), _mm_setzero_si128()};
  }
}

inline __m128i Blend2(__m128i s16, __m128i d16, const AlphaLanes& l) {
  __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
  __m128i ia = _mm_sub_epi16(_mm_set1_epi16(255), a);
  __m128i fs = _mm_or_si128(_mm_and_si128(a, l.colorMask), l.srcAlpha);
  __m128i fd = _mm_or_si128(_mm_and_si128(ia, l.colorMask), l.dstAlpha);
  __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s16, fs), _mm_mullo_epi16(d16, fd)), _mm_set1_epi16(127));
  return Div255x8(t);
}

inline __m128i Blend4(__m128i s, __m128i d, const AlphaLanes& l, AlphaMode mode) {
  const __m128i z = _mm_setzero_si128();
  __m128i lo = Blend2(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(d, z), l);
  __m128i hi = Blend2(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(d, z), l);
  __m128i r = _mm_packus_epi16(lo, hi);
  if (mode == AlphaMode::Add) {
    const __m128i am = _mm_set1_epi32(int(0xFF000000u));
    r = _mm_or_si128(_mm_andnot_si128(am, r), _mm_and_si128(am, _mm_adds_epu8(s, d)));
  }
  return r;
}

void BlendAlphaSse2(uint32_t* dst, const uint32_t* src, int n, AlphaMode mode) {
  const AlphaLanes l = LanesFor(mode);
  const __m128i am = _mm_set1_epi32(int(0xFF000000u));
  const __m128i z = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i sa = _mm_and_si128(s, am);
    // Whole runs of opaque or clear pixels need no arithmetic (where the mode allows it).
    if (mode != AlphaMode::Dst && _mm_movemask_epi8(_mm_cmpeq_epi8(sa, am)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
      continue;
    }
    if (mode != AlphaMode::Src && _mm_movemask_epi8(_mm_cmpeq_epi8(sa, z)) == 0xFFFF) continue;
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Blend4(s, d, l, mode));
  }
  for (; i < n; ++i) dst[i] = BlendAlphaPixel(src[i], dst[i], mode);
}

void CopySse2(uint32_t* dst, const uint32_t* src, int n, uint32_t orMask) {
  if (orMask == 0) {
    std::memcpy(dst, src, size_t(n) * 4);
    return;
  }
  const __m128i o = _mm_set1_epi32(int(orMask));
  int i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), o));
  for (; i < n; ++i) dst[i] = src[i] | orMask;
}

inline __m128i Mul255x8(__m128i a, __m128i b) {
  return Div255x8(_mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(127)));
}

void ModulateSse2(uint32_t* dst, const uint32_t* src, int n, uint32_t preOr, uint32_t mod, uint32_t andMask,
                  uint32_t orMask) {
  const __m128i z = _mm_setzero_si128();
  const __m128i po = _mm_set1_epi32(int(preOr)), an = _mm_set1_epi32(int(andMask)), o = _mm_set1_epi32(int(orMask));
  const __m128i m16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(mod)), z);
  const bool mul = mod != 0xFFFFFFFFu;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), po);
    if (mul) {
      __m128i lo = Mul255x8(_mm_unpacklo_epi8(s, z), m16);
      __m128i hi = Mul255x8(_mm_unpackhi_epi8(s, z), m16);
      s = _mm_packus_epi16(lo, hi);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_and_si128(s, an), o));
  }
  for (; i < n; ++i) dst[i] = ModulatePixel(src[i], preOr, mod, andMask, orMask);
}

// The weights of a texel pair as the 16-bit pairs of a multiply-add: (f << 16) | (one - f).
inline int32_t PairWeight(uint32_t f) { return int32_t((f << 16) | (kBilinearOne - f)); }

// The vertical pass of two texels from rows r0, r1 (8 bytes each): their channels as 16-bit lanes,
// texel 0 first. wy holds the row pair's weights (PairWeight).
inline __m128i Vertical2(__m128i r0, __m128i r1, __m128i wy) {
  const __m128i z = _mm_setzero_si128(), four = _mm_set1_epi32(4);
  __m128i a = _mm_unpacklo_epi8(r0, z), b = _mm_unpacklo_epi8(r1, z);
  __m128i v0 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), wy), four), 3);
  __m128i v1 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), wy), four), 3);
  return _mm_packs_epi32(v0, v1);
}

// The horizontal pass of one pixel from the vertically filtered texels (16-bit lanes: texel 0's
// channels, then texel 1's): four 32-bit channels.
inline __m128i Horizontal(__m128i v, uint32_t fx) {
  __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));  // v0c0 v1c0 v0c1 v1c1 ...
  __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairs, _mm_set1_epi32(PairWeight(fx))), _mm_set1_epi32(65536));
  return _mm_srli_epi32(sum, 17);
}

// One bilinear pixel from two row pointers at column i (both i and i + 1 inside the rows).
inline __m128i BilinearPixel(const uint32_t* r0, const uint32_t* r1, int64_t i, __m128i wy, uint32_t fx) {
  return Horizontal(Vertical2(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + i)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + i)), wy),
                    fx);
}

// The vertical pass of a row, done once per texel column: BilinearVertical of every channel as
// 16-bit lanes, four per texel.
void VerticalPass(uint16_t* v, const uint32_t* r0, const uint32_t* r1, int64_t i0, int64_t count, uint32_t fy) {
  const __m128i wy = _mm_set1_epi32(PairWeight(fy));
  int64_t k = 0;
  for (; k + 2 <= count; k += 2)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 4 * k),
                     Vertical2(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + i0 + k)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + i0 + k)), wy));
  for (; k < count; ++k)
    for (int c = 0; c < 4; ++c)
      v[4 * k + c] = uint16_t(BilinearVertical((r0[i0 + k] >> (8 * c)) & 0xFF, (r1[i0 + k] >> (8 * c)) & 0xFF, fy));
}

void BilinearRowSse2(uint32_t* out, const Sampler& s, int64_t s0, int64_t ds, int64_t t, int n) {
  int64_t y = BilinearPos(t);
  int64_t j = y >> 16;
  uint32_t fy = BilinearWeight(y);
  int32_t j0 = Address(j, s.tex.height, s.addressV), j1 = Address(j + 1, s.tex.height, s.addressV);
  if (j0 < 0 || j1 < 0) {
    BilinearRowScalar(out, s, s0, ds, t, n);
    return;
  }
  const uint32_t* r0 = s.tex.pixels + int64_t(j0) * s.tex.pitch;
  const uint32_t* r1 = s.tex.pixels + int64_t(j1) * s.tex.pitch;
  const __m128i wy = _mm_set1_epi32(PairWeight(fy));
  const uint32_t opaque = s.tex.opaque ? 0xFF000000u : 0;
  const int64_t w = s.tex.width;
  int k = 0;
  if (ds > 0 && n >= 16) {
    // Pixels left of the texture's interior go through the sampler, then the interior runs on a
    // vertically filtered copy of the two rows, then the rest through the sampler again.
    for (; k < n && (BilinearPos(s0 + ds * k) >> 16) < 0; ++k) out[k] = Sample(s, s0 + ds * k, t);
    int end = k;
    while (end < n && (BilinearPos(s0 + ds * end) >> 16) + 1 < w) ++end;
    if (end > k) {
      int64_t iA = BilinearPos(s0 + ds * k) >> 16, iB = (BilinearPos(s0 + ds * (end - 1)) >> 16) + 1;
      thread_local std::vector<uint16_t> vbuf;
      // Two spare texels so that every 128-bit load below stays inside the buffer.
      if (vbuf.size() < size_t(iB - iA + 3) * 4) vbuf.resize(size_t(iB - iA + 3) * 4);
      VerticalPass(vbuf.data(), r0, r1, iA, iB - iA + 1, fy);
      const uint16_t* v = vbuf.data();
      const __m128i round = _mm_set1_epi32(65536);
      for (; k + 2 <= end; k += 2) {
        int64_t x0 = BilinearPos(s0 + ds * k), x1 = x0 + ds;
        uint32_t fx0 = BilinearWeight(x0), fx1 = BilinearWeight(x1);
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * ((x0 >> 16) - iA)));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * ((x1 >> 16) - iA)));
        __m128i pa = _mm_unpacklo_epi16(a, _mm_srli_si128(a, 8));
        __m128i pb = _mm_unpacklo_epi16(b, _mm_srli_si128(b, 8));
        __m128i ra = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pa, _mm_set1_epi32(PairWeight(fx0))), round), 17);
        __m128i rb = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pb, _mm_set1_epi32(PairWeight(fx1))), round), 17);
        __m128i p = _mm_packs_epi32(ra, rb);
        p = _mm_packus_epi16(p, p);
        uint64_t both = uint64_t(_mm_cvtsi128_si64(p));
        out[k] = uint32_t(both) | opaque;
        out[k + 1] = uint32_t(both >> 32) | opaque;
      }
      for (; k < end; ++k) out[k] = Sample(s, s0 + ds * k, t);
    }
    for (; k < n; ++k) out[k] = Sample(s, s0 + ds * k, t);
    return;
  }
  for (; k + 2 <= n; k += 2) {
    int64_t x0 = BilinearPos(s0 + ds * k), x1 = x0 + ds;
    int64_t i0 = x0 >> 16, i1 = x1 >> 16;
    if (i0 < 0 || i0 + 1 >= w || i1 < 0 || i1 + 1 >= w) {
      out[k] = Sample(s, s0 + ds * k, t);
      out[k + 1] = Sample(s, s0 + ds * (k + 1), t);
      continue;
    }
    __m128i p0 = BilinearPixel(r0, r1, i0, wy, BilinearWeight(x0));
    __m128i p1 = BilinearPixel(r0, r1, i1, wy, BilinearWeight(x1));
    __m128i p = _mm_packs_epi32(p0, p1);
    p = _mm_packus_epi16(p, p);
    uint64_t both = uint64_t(_mm_cvtsi128_si64(p));
    out[k] = uint32_t(both) | opaque;
    out[k + 1] = uint32_t(both >> 32) | opaque;
  }
  for (; k < n; ++k) out[k] = Sample(s, s0 + ds * k, t);
}

// One bilinear pixel from the vertically filtered row: texel columns c0, c1 and the weight word.
inline __m128i HorizontalPixel(const uint16_t* v, int32_t c0, int32_t c1, const uint32_t* w) {
  __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + 4 * c0));
  __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + 4 * c1));
  __m128i sum = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(65536)), 17);
}

// Columns first + [k0, k1) of a run whose vertical pass is done; border columns through the sampler.
void HorizontalSse2(uint32_t* out, const Sampler& s, const BilinearColumns& cols, const uint16_t* v, int first,
                    int k0, int k1, int64_t t, uint32_t opaque) {
  const int32_t* c0 = cols.c0.data() + first;
  const int32_t* c1 = cols.c1.data() + first;
  const uint32_t* w = cols.weight.data() + 4 * size_t(first);
  for (int k = k0; k < k1; ++k) {
    if (c0[k] < 0) {
      out[k] = Sample(s, cols.origin + cols.ds * (first + k), t);
      continue;
    }
    __m128i p = HorizontalPixel(v, c0[k], c1[k], w + 4 * k);
    p = _mm_packs_epi32(p, p);
    out[k] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(p, p))) | opaque;
  }
}

void VerticalSse2(uint16_t* v, const uint32_t* r0, const uint32_t* r1, int32_t lo, int32_t hi, uint32_t fy) {
  VerticalPass(v + 4 * lo, r0, r1, lo, hi - lo + 1, fy);
}

void BilinearColumnsSse2(uint32_t* out, const Sampler& s, BilinearColumns& cols, int first, int n, int64_t t) {
  const uint32_t *r0, *r1;
  uint32_t fy;
  if (cols.hi < 0 || !RowsOf(s, t, &r0, &r1, &fy)) {
    BilinearColumnsScalar(out, s, cols, first, n, t);
    return;
  }
  const uint16_t* v = VerticalRow<VerticalSse2>(cols, r0, r1, fy, first, n);
  HorizontalSse2(out, s, cols, v, first, 0, n, t, s.tex.opaque ? 0xFF000000u : 0);
}

void BilinearAffineSse2(uint32_t* out, const Sampler& s, int64_t s0, int64_t ds, int64_t t0, int64_t dt, int n) {
  const int64_t w = s.tex.width, h = s.tex.height;
  const uint32_t opaque = s.tex.opaque ? 0xFF000000u : 0;
  for (int k = 0; k < n; ++k) {
    int64_t x = BilinearPos(s0 + ds * k), y = BilinearPos(t0 + dt * k);
    int64_t i = x >> 16, j = y >> 16;
    // Inside the texture every address mode is the identity, so the texels are read directly.
    if (i < 0 || i + 1 >= w || j < 0 || j + 1 >= h) {
      out[k] = Sample(s, s0 + ds * k, t0 + dt * k);
      continue;
    }
    const uint32_t* r0 = s.tex.pixels + j * s.tex.pitch;
    __m128i p = BilinearPixel(r0, r0 + s.tex.pitch, i, _mm_set1_epi32(PairWeight(BilinearWeight(y))), BilinearWeight(x));
    p = _mm_packs_epi32(p, p);
    out[k] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(p, p))) | opaque;
  }
}

// Whether the vector affine kernels can address the texture with 32-bit positions and offsets.
bool VectorAddressable(const Texels& tex) {
  return tex.width <= 32767 && tex.height <= 32767 && tex.pitch > 0 && int64_t(tex.pitch) * tex.height <= INT32_MAX;
}

// Whether the vector affine kernels take the whole row (n > 0), edges included: both address modes clamp (a
// texel index is held to the texture, as Address does) and every position of the row fits the 32-bit lanes.
bool ClampsWholeRow(const Sampler& s, int64_t s0, int64_t ds, int64_t t0, int64_t dt, int n) {
  if (s.addressU != TADDRESS_CLAMP || s.addressV != TADDRESS_CLAMP) return false;
  constexpr int64_t kLimit = int64_t(1) << 30;
  auto fits = [](int64_t a, int64_t b) { return std::min(a, b) >= -kLimit && std::max(a, b) <= kLimit; };
  return fits(BilinearPos(s0), BilinearPos(s0 + ds * (n - 1))) && fits(BilinearPos(t0), BilinearPos(t0 + dt * (n - 1)));
}

// How many pixels from one whose bilinear position on an axis is pos (BilinearPos of its coordinate), the
// position moving by step a pixel, have both texels of their pair inside [0, size): at most most.
int64_t PairsInside(int64_t pos, int64_t step, int64_t size, int64_t most) {
  const int64_t limit = (size - 1) << 16;  // a pair starting at or past size - 1 reaches outside
  if (pos < 0 || pos >= limit) return 0;
  if (step == 0) return most;
  const int64_t count = step > 0 ? (limit - pos + step - 1) / step : pos / -step + 1;
  return std::min(count, most);
}

// Whole periods of a wrapped texture taken off a coordinate, so that its texel lies in [0, size).
int64_t Unwrapped(int64_t c, int64_t size, uint32_t mode) {
  if (mode != TADDRESS_WRAP) return c;
  const int64_t i = BilinearPos(c) >> 16;
  const int64_t periods = i >= 0 ? i / size : -((-i + size - 1) / size);
  return c - ((periods * size) << 16);
}

// An affine row as the vector kernels take it: in pieces whose texel pairs and row pairs all lie inside the
// texture, the coordinates of a piece moved by whole periods along an axis that wraps (the same texels: the
// address mode takes the periods off). The pixels between the pieces (past the edges, or where a wrapped pair
// straddles the seam) are drawn by the SSE2 kernel. A row that clamps on both axes is one piece, edges included.
class AffinePieces {
 public:
  AffinePieces(const Sampler& s, int64_t s0, int64_t ds, int64_t t0, int64_t dt, int n)
      : s_(s), s0_(s0), ds_(ds), t0_(t0), dt_(dt), n_(n) {
    addressable_ = VectorAddressable(s.tex);
    whole_ = addressable_ && n > 0 && ClampsWholeRow(s, s0, ds, t0, dt, n);
  }
  // The next piece, [*first, *last] at coordinates *ps + ds k, *pt + dt k, after drawing the pixels before it; false
  // (the row's remaining pixels drawn) when there are no more.
  bool Next(uint32_t* out, int* first, int* last, int64_t* ps, int64_t* pt) {
    if (whole_) {
      whole_ = false;
      *first = 0, *last = n_ - 1, *ps = s0_, *pt = t0_;
      k_ = n_;
      return true;
    }
    if (!addressable_) {
      if (k_ < n_) BilinearAffineSse2(out + k_, s_, s0_ + ds_ * k_, ds_, t0_ + dt_ * k_, dt_, n_ - k_);
      k_ = n_;
      return false;
    }
    const Texels& tex = s_.tex;
    int from = k_;
    while (k_ < n_) {
      const int64_t su = Unwrapped(s0_ + ds_ * k_, tex.width, s_.addressU);
      const int64_t tv = Unwrapped(t0_ + dt_ * k_, tex.height, s_.addressV);
      const int64_t most = n_ - k_;
      const int64_t count = std::min(PairsInside(BilinearPos(su), ds_, tex.width, most),
                                     PairsInside(BilinearPos(tv), dt_, tex.height, most));
      if (count == 0) {
        ++k_;
        continue;
      }
      if (from < k_) BilinearAffineSse2(out + from, s_, s0_ + ds_ * from, ds_, t0_ + dt_ * from, dt_, k_ - from);
      *first = k_, *last = k_ + int(count) - 1;
      *ps = su - ds_ * k_, *pt = tv - dt_ * k_;
      k_ += int(count);
      return true;
    }
    if (from < n_) BilinearAffineSse2(out + from, s_, s0_ + ds_ * from, ds_, t0_ + dt_ * from, dt_, n_ - from);
    return false;
  }

 private:
  const Sampler& s_;
  int64_t s0_, ds_, t0_, dt_;
  int n_, k_ = 0;
  bool addressable_ = false, whole_ = false;
};

void BlendConstSse2(uint32_t* dst, int n, const ConstSource& c) {
  if (c.skip) return;
  if (c.fill) return FillRow(dst, n, c.fillColor);
  const __m128i w = _mm_set1_epi64x(int64_t(c.weight)), b = _mm_set1_epi64x(int64_t(c.bias));
  const __m128i add = _mm_set1_epi32(int(c.add));
  const __m128i z = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    __m128i lo = Div255x8(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, z), w), b));
    __m128i hi = Div255x8(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, z), w), b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epu8(_mm_packus_epi16(lo, hi), add));
  }
  for (; i < n; ++i) dst[i] = SpanBlendPixel(c.blend, c.color, dst[i]);
}

// The alpha test of four pixels as a lane mask: which of less, equal and greater pass.
struct TestLanes {
  __m128i ref, lt, eq, gt;
};

TestLanes TestLanesOf(const SpanBlend& b) {
  bool lt = Compare(b.func, 0, 1), eq = Compare(b.func, 1, 1), gt = Compare(b.func, 1, 0);
  return {_mm_set1_epi32(int(b.ref)), _mm_set1_epi32(lt ? -1 : 0), _mm_set1_epi32(eq ? -1 : 0),
          _mm_set1_epi32(gt ? -1 : 0)};
}

inline __m128i Passes(__m128i s, const TestLanes& t) {
  __m128i a = _mm_srli_epi32(s, 24);
  __m128i r = _mm_and_si128(_mm_cmplt_epi32(a, t.ref), t.lt);
  r = _mm_or_si128(r, _mm_and_si128(_mm_cmpeq_epi32(a, t.ref), t.eq));
  return _mm_or_si128(r, _mm_and_si128(_mm_cmpgt_epi32(a, t.ref), t.gt));
}

inline __m128i Select(__m128i mask, __m128i a, __m128i b) {  // mask ? a : b
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// a * b / 255 rounded, per byte.
inline __m128i MulBytes(__m128i a, __m128i b) {
  const __m128i z = _mm_setzero_si128();
  __m128i lo = Mul255x8(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z));
  __m128i hi = Mul255x8(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z));
  return _mm_packus_epi16(lo, hi);
}

inline __m128i AlphaBytes(__m128i s) {  // each pixel's alpha in all four of its bytes
  __m128i a = _mm_srli_epi32(s, 24);
  a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
  return _mm_or_si128(a, _mm_slli_epi32(a, 16));
}

template <ChannelOp kOp>
inline __m128i Op4(__m128i s, __m128i d) {
  if constexpr (kOp == ChannelOp::Over) {
    return Blend4(s, d, LanesFor(AlphaMode::Blend), AlphaMode::Blend);
  } else if constexpr (kOp == ChannelOp::Copy) {
    return s;
  } else if constexpr (kOp == ChannelOp::Keep) {
    return d;
  } else if constexpr (kOp == ChannelOp::AddAlpha) {
    return _mm_adds_epu8(d, MulBytes(s, AlphaBytes(s)));
  } else if constexpr (kOp == ChannelOp::Add) {
    return _mm_adds_epu8(s, d);
  } else if constexpr (kOp == ChannelOp::InvMul) {
    return MulBytes(d, _mm_xor_si128(s, _mm_set1_epi8(-1)));
  } else {
    return MulBytes(d, s);
  }
}

template <ChannelOp kColor, ChannelOp kAlpha>
void BlendSse2Ops(uint32_t* dstRows, int32_t dstPitch, const uint32_t* srcRows, int32_t srcPitch, int n, int rows,
                  const SpanBlend& b) {
  const __m128i am = _mm_set1_epi32(int(0xFF000000u));
  const bool test = b.test;
  const TestLanes t = TestLanesOf(b);
  // A run of opaque pixels is decided once: without the test, or when alpha 255 passes it.
  const bool opaqueRuns = !test || Compare(b.func, 255, b.ref);
  for (int row = 0; row < rows; ++row) {
  uint32_t* dst = dstRows + int64_t(row) * dstPitch;
  const uint32_t* src = srcRows + int64_t(row) * srcPitch;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i sa = _mm_and_si128(s, am);
    if constexpr (CopiesOpaque(kColor, kAlpha)) {
      if (opaqueRuns && _mm_movemask_epi8(_mm_cmpeq_epi8(sa, am)) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
        continue;
      }
    }
    if constexpr (KeepsOnClear(kColor, kAlpha)) {
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(sa, _mm_setzero_si128())) == 0xFFFF) continue;
    }
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    __m128i r = Op4<kColor>(s, d);
    if constexpr (kAlpha != kColor) r = Select(am, Op4<kAlpha>(s, d), r);
    if (test) r = Select(Passes(s, t), r, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), r);
  }
  for (; i < n; ++i) dst[i] = SpanBlendPixel(b, src[i], dst[i]);
  }
}

using BlendFn = void (*)(uint32_t*, int32_t, const uint32_t*, int32_t, int, int, const SpanBlend&);

// The kernels of every (colour op, alpha op) pair, indexed by colour op * kChannelOps + alpha op.
template <template <ChannelOp, ChannelOp> class kKernel, size_t... kI>
constexpr auto BlendTable(std::index_sequence<kI...>) {
  using Fn = std::remove_const_t<decltype(kKernel<ChannelOp::Over, ChannelOp::Over>::kFn)>;
  return std::array<Fn, sizeof...(kI)>{kKernel<ChannelOp(kI / kChannelOps), ChannelOp(kI % kChannelOps)>::kFn...};
}

template <ChannelOp kColor, ChannelOp kAlpha>
struct Sse2Kernel {
  static constexpr BlendFn kFn = BlendSse2Ops<kColor, kAlpha>;
};

void BlendRowsSse2(uint32_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcPitch, int n, int rows,
                   const SpanBlend& b) {
  static constexpr auto kTable = BlendTable<Sse2Kernel>(std::make_index_sequence<kChannelOps * kChannelOps>());
  if (!b.test) {
    if (b.color == ChannelOp::Keep && b.alpha == ChannelOp::Keep) return;
    if (b.color == ChannelOp::Copy && b.alpha == ChannelOp::Copy) {
      for (int row = 0; row < rows; ++row) CopySse2(dst + int64_t(row) * dstPitch, src + int64_t(row) * srcPitch, n, 0);
      return;
    }
  }
  kTable[size_t(b.color) * kChannelOps + size_t(b.alpha)](dst, dstPitch, src, srcPitch, n, rows, b);
}

void BlendSse2(uint32_t* dst, const uint32_t* src, int n, const SpanBlend& b) {
  BlendRowsSse2(dst, 0, src, 0, n, 1, b);
}

void BlendSegmentsSse2(const RowSegment* segments, int count, int rows, int32_t dstPitch, int32_t srcPitch,
                       const SpanBlend& b) {
  for (int row = 0; row < rows; ++row)
    for (const RowSegment* r = segments; r != segments + count; ++r)
      BlendRowsSse2(r->dst + int64_t(row) * dstPitch, 0, r->src + int64_t(row) * srcPitch, 0, r->n, 1, b);
}

// Four coverage bytes as the indices of four 32-bit lanes.
inline __m128i CoverIndices(uint32_t bytes) {
  const __m128i z = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bytes)), z), z);
}

template <ChannelOp kColor, ChannelOp kAlpha>
void CoverageSse2Ops(const CoverageRun* runs, int count, const uint32_t* table, const SpanBlend& b) {
  const __m128i am = _mm_set1_epi32(int(0xFF000000u)), z = _mm_setzero_si128();
  const bool test = b.test;
  const TestLanes t = TestLanesOf(b);
  auto colour = [&](uint32_t k) { return int(table[std::min<uint32_t>(k, kCoverageTop)]); };
  for (const CoverageRun* run = runs; run != runs + count; ++run) {
    uint32_t* dst = run->dst;
    const uint8_t* cover = run->cover;
    // The run's fields are read once: as far as the compiler knows, the stores could change them.
    const int n = run->n, rows = run->rows;
    const ptrdiff_t dstPitch = run->dstPitch, coverPitch = run->coverPitch;
    for (int row = 0; row < rows; ++row, dst += dstPitch, cover += coverPitch) {
      int i = 0;
      for (; i + 4 <= n; i += 4) {
        uint32_t bytes;
        std::memcpy(&bytes, cover + i, 4);
        if (bytes == 0) continue;
        const __m128i s = _mm_setr_epi32(colour(bytes & 0xFF), colour((bytes >> 8) & 0xFF),
                                         colour((bytes >> 16) & 0xFF), colour(bytes >> 24));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i r = Op4<kColor>(s, d);
        if constexpr (kAlpha != kColor) r = Select(am, Op4<kAlpha>(s, d), r);
        if (test) r = Select(Passes(s, t), r, d);
        r = Select(_mm_cmpeq_epi32(CoverIndices(bytes), z), d, r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), r);
      }
      for (; i < n; ++i)
        if (cover[i]) dst[i] = SpanBlendPixel(b, table[std::min<int>(cover[i], kCoverageTop)], dst[i]);
    }
  }
}

using CoverageFn = void (*)(const CoverageRun*, int, const uint32_t*, const SpanBlend&);

template <ChannelOp kColor, ChannelOp kAlpha>
struct Sse2CoverageKernel {
  static constexpr CoverageFn kFn = CoverageSse2Ops<kColor, kAlpha>;
};

void CoverageSse2(const CoverageRun* runs, int count, const uint32_t* table, const SpanBlend& b) {
  static constexpr auto kTable = BlendTable<Sse2CoverageKernel>(std::make_index_sequence<kChannelOps * kChannelOps>());
  kTable[size_t(b.color) * kChannelOps + size_t(b.alpha)](runs, count, table, b);
}

// Whether every segment of the band is whole lines on every row: each starts on a line boundary, its length is a
// multiple of sixteen pixels and the target's pitch keeps the boundary from row to row (a layer of tiles on a
// screen whose rows are whole lines). Such a band needs none of a row's ragged ends. Long rows stay the library
// copy's (see CopyLongRow).
constexpr int kLongCopy = 256;  // rows at least this long are copied by the library
inline bool WholeLines(const Band& band) {
  if (band.dstPitch % 16 != 0) return false;
  uint64_t bits = 0;
  for (const RowSegment* s = band.segments; s != band.segments + band.count; ++s) {
    if (s->n >= kLongCopy) return false;
    bits |= reinterpret_cast<uintptr_t>(s->dst) | uint64_t(uint32_t(s->n) << 2);
  }
  return (bits & 63) == 0;
}

// A band of whole lines whose segments lie side by side and read the same texels (a row of tiles of one picture),
// moved with its addresses worked out as it goes, with no table at all: line(dst, src) moves the sixteen pixels at
// dst, in BandRows' order. False, with nothing moved, for other bands. A store whose address comes out of a table
// keeps the loads after it waiting until it is known, and on a loaded machine a screen of such tiles, taken from
// the table, took up to a third longer than the plain loop over the same memory. Inlined into the kernels, whose
// instruction set the line's steps need.
template <class Line>
__attribute__((always_inline)) inline bool OneTileLines(const Band& band, Line& line) {
  const RowSegment* const end = band.segments + band.count;
  const RowSegment& first = band.segments[0];
  for (const RowSegment* s = band.segments + 1; s != end; ++s)
    if (s->src != first.src || s->n != first.n || s->dst != s[-1].dst + s[-1].n) return false;
  const int n = first.n, count = band.count;
  uint32_t* rowDst = first.dst;
  const uint32_t* src = first.src;
  for (int row = 0; row < band.rows; ++row, rowDst += band.dstPitch, src += band.srcPitch)
    for (uint32_t *dst = rowDst, *const rowEnd = rowDst + int64_t(n) * count; dst != rowEnd; dst += n)
      for (int i = 0; i < n; i += 16) line(dst + i, src + i);
  return true;
}

// A band of whole lines moved segment after segment from its table, row after row.
template <class Line>
__attribute__((always_inline)) inline void TableLines(const Band& band, Line& line) {
  const RowSegment* const end = band.segments + band.count;
  int64_t dstOffset = 0, srcOffset = 0;
  for (int row = 0; row < band.rows; ++row, dstOffset += band.dstPitch, srcOffset += band.srcPitch)
    for (const RowSegment* s = band.segments; s != end; ++s) {
      uint32_t* const dst = s->dst + dstOffset;
      const uint32_t* const src = s->src + srcOffset;
      const int n = s->n;
      for (int i = 0; i < n; i += 16) line(dst + i, src + i);
    }
}

// ---------------------------------------------------------------------------------------------
// AVX2 (compiled for the target, used only when the processor reports it)

#define QB_AVX2 __attribute__((target("avx2")))

// Legacy SSE code run while the upper halves of the AVX registers are in use is very slow, and the
// compiler leaves them in use across tail calls: every call from AVX2 code to SSE2 or scalar code
// goes through this.
#define QB_SSE_CALL(call) \
  do {                    \
    _mm256_zeroupper();   \
    call;                 \
  } while (0)

// floor(t / 255) given t + 1, for every t from 0 to 65534: (t + 1) * 257 >> 16 (checked over the whole range by
// the tests), one instruction. The sums of the blends carry a rounding term, which takes the + 1.
QB_AVX2 inline __m256i Div255OfNext(__m256i tPlusOne) {
  return _mm256_mulhi_epu16(tPlusOne, _mm256_set1_epi16(257));
}

// s * a + d * (255 - a) + 127 per byte as one multiply-add: with both pixels offset by -128 the sum
// fits a signed 16-bit lane (it is the blend sum minus 32767), and adding 32768 gives the sum plus one.
QB_AVX2 inline __m256i BlendOver8(__m256i s, __m256i d) {
  const __m256i bcast = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7, 7, 7, 7,
                                         11, 11, 11, 11, 15, 15, 15, 15);
  const __m256i sign = _mm256_set1_epi8(int8_t(0x80)), ones = _mm256_set1_epi8(-1);
  const __m256i bias = _mm256_set1_epi16(int16_t(0x8000));
  __m256i a = _mm256_shuffle_epi8(s, bcast);
  __m256i ia = _mm256_xor_si256(a, ones);
  __m256i sx = _mm256_xor_si256(s, sign), dx = _mm256_xor_si256(d, sign);
  __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, ia), _mm256_unpacklo_epi8(sx, dx));
  __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, ia), _mm256_unpackhi_epi8(sx, dx));
  lo = Div255OfNext(_mm256_add_epi16(lo, bias));
  hi = Div255OfNext(_mm256_add_epi16(hi, bias));
  return _mm256_packus_epi16(lo, hi);
}

// The alpha byte of a blended result for the modes that do not blend it.
QB_AVX2 inline __m256i FixAlpha(__m256i r, __m256i s, __m256i d, AlphaMode mode) {
  const __m256i am = _mm256_set1_epi32(int(0xFF000000u));
  switch (mode) {
    case AlphaMode::Src: return _mm256_blendv_epi8(r, s, am);
    case AlphaMode::Dst: return _mm256_blendv_epi8(r, d, am);
    case AlphaMode::Add: return _mm256_blendv_epi8(r, _mm256_adds_epu8(s, d), am);
    default: return r;
  }
}

QB_AVX2 inline __m256i TailMask(int n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Eight pixels as two 16-byte stores: target rows sit at 16-byte boundaries, where 32-byte stores
// would straddle cache lines every other time.
QB_AVX2 inline void StoreHalves(uint32_t* p, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), _mm256_extracti128_si256(v, 1));
}
// Where the eight pixels do lie on a 32-byte boundary (rows of targets start on cache lines), one store is
// faster when the pixels were read and worked on first; plain copies keep to halves (measured).
QB_AVX2 inline void Store8(uint32_t* p, __m256i v) {
  if ((reinterpret_cast<uintptr_t>(p) & 31) == 0)
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
  else
    StoreHalves(p, v);
}

// A row in whole vectors: body(i) does the vectors from the start; a ragged end is one more vector
// over the last eight pixels, worked out by calc(i) from the row as it was and stored last, so that
// the pixels it shares with the body get the same values again. Rows shorter than a vector go
// through part(i, mask): masked stores are slow on some processors.
template <class Calc, class Body, class Part>
QB_AVX2 inline void VectorRun(uint32_t* dst, int n, Calc calc, Body body, Part part) {
  if (n < 8) {
    if (n > 0) part(0, TailMask(n));
    return;
  }
  const int end = n & ~7;
  const __m256i last = end < n ? calc(n - 8) : _mm256_setzero_si256();
  for (int i = 0; i < end; i += 8) body(i);
  if (end < n) Store8(dst + n - 8, last);
}

template <AlphaMode kMode>
QB_AVX2 void BlendAlphaAvx2Mode(uint32_t* dst, const uint32_t* src, int n) {
  const __m256i am = _mm256_set1_epi32(int(0xFF000000u));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    // Whole runs of opaque or clear pixels need no arithmetic (where the mode allows it).
    if (kMode != AlphaMode::Dst && _mm256_testc_si256(s, am)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
      continue;
    }
    if (kMode != AlphaMode::Src && _mm256_testz_si256(s, am)) continue;
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), FixAlpha(BlendOver8(s, d), s, d, kMode));
  }
  if (i < n) {
    const __m256i m = TailMask(n - i);
    __m256i s = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), m);
    __m256i d = _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + i), m);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), m, FixAlpha(BlendOver8(s, d), s, d, kMode));
  }
}

QB_AVX2 void BlendAlphaAvx2(uint32_t* dst, const uint32_t* src, int n, AlphaMode mode) {
  switch (mode) {
    case AlphaMode::Src: return BlendAlphaAvx2Mode<AlphaMode::Src>(dst, src, n);
    case AlphaMode::Dst: return BlendAlphaAvx2Mode<AlphaMode::Dst>(dst, src, n);
    case AlphaMode::Add: return BlendAlphaAvx2Mode<AlphaMode::Add>(dst, src, n);
    default: return BlendAlphaAvx2Mode<AlphaMode::Blend>(dst, src, n);
  }
}

// A row of one value, a vector a step and the ragged end one more over the last eight: the library fill's
// sixteen-byte stores took half as long again over a screen.
QB_AVX2 void FillRowAvx2(uint32_t* dst, int n, uint32_t value) {
  const __m256i v = _mm256_set1_epi32(int(value));
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
  if (i == n) return;
  if (n >= 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 8), v);
  else
    for (; i < n; ++i) dst[i] = value;
}

// A row of one colour blended by blend(d), eight target pixels at a time.
template <class Blend>
QB_AVX2 inline void ConstRowAvx2(uint32_t* dst, int n, Blend blend) {
  VectorRun(
      dst, n, [&](int i) QB_AVX2 { return blend(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i))); },
      [&](int i) QB_AVX2 {
        Store8(dst + i, blend(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i))));
      },
      [&](int i, __m256i m) QB_AVX2 {
        int* p = reinterpret_cast<int*>(dst + i);
        _mm256_maskstore_epi32(p, m, blend(_mm256_maskload_epi32(p, m)));
      });
}

QB_AVX2 void BlendConstAvx2(uint32_t* dst, int n, const ConstSource& c) {
  if (c.skip) return;
  if (c.fill) return FillRowAvx2(dst, n, c.fillColor);
  if (c.pairs) {
    // d * w + r + 1 is 32640 at most: the multiply-add of unsigned and signed bytes does not saturate. A hint's
    // dark cover over the screen took about a third less time this way than the general form below.
    // The pairs (w, 1): each channel's weight with a 1 in the byte above it.
    const __m256i w = _mm256_set1_epi64x(int64_t(c.weight | 0x0100010001000100u));
    const __m256i r = _mm256_set1_epi32(int(c.pairBias)), q = _mm256_set1_epi32(int(c.pairAdd));
    return ConstRowAvx2(dst, n, [&](__m256i d) QB_AVX2 {
      const __m256i lo = Div255OfNext(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(d, r), w));
      const __m256i hi = Div255OfNext(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(d, r), w));
      return _mm256_add_epi8(_mm256_packus_epi16(lo, hi), q);
    });
  }
  // Each channel's sum d * w + b is 65152 at most: the bias takes the + 1 Div255OfNext wants.
  const __m256i w = _mm256_set1_epi64x(int64_t(c.weight));
  const __m256i b = _mm256_set1_epi64x(int64_t(c.bias + 0x0001000100010001u));
  const __m256i add = _mm256_set1_epi32(int(c.add));
  const __m256i z = _mm256_setzero_si256();
  ConstRowAvx2(dst, n, [&](__m256i d) QB_AVX2 {
    __m256i lo = Div255OfNext(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, z), w), b));
    __m256i hi = Div255OfNext(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, z), w), b));
    return _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), add);
  });
}

// Rows of sprites are short: a plain loop of vector moves beats the library copy's dispatch.
QB_AVX2 void CopyAvx2(uint32_t* dst, const uint32_t* src, int n, uint32_t orMask) {
  if (orMask == 0 && n >= kLongCopy) {
    QB_SSE_CALL(std::memcpy(dst, src, size_t(n) * 4));
    return;
  }
  const __m128i o = _mm_set1_epi32(int(orMask));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(a, o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), _mm_or_si128(b, o));
  }
  for (; i < n; ++i) dst[i] = src[i] | orMask;
}

// Long rows (pictures as wide as the screen) are the library copy's, the whole rectangle at once where its rows
// follow one another in both: false (nothing copied) for other bands.
QB_AVX2 inline bool CopyWholeRectangle(const Band& band) {
  if (band.count != 1) return false;
  const RowSegment& rect = band.segments[0];
  if (rect.n < kLongCopy || band.dstPitch != rect.n || band.srcPitch != rect.n) return false;
  QB_SSE_CALL(std::memcpy(rect.dst, rect.src, size_t(rect.n) * 4 * size_t(band.rows)));
  return true;
}

// A long row by the library copy; false (nothing copied) for a shorter one. The texels of the row under it in the
// band are asked for first: a picture's rows lie a page or more apart, the processor's own prefetch starts again at
// each one, and a frame drawn in full finds its background out of the cache. The target's row is not: asked for
// too, it held up the copy of a background still in the cache (the whole frame 2 % slower) and gained a frame drawn
// in full nothing. The last row asks for the one after the band: a prefetch never faults.
QB_AVX2 inline bool CopyLongRow(uint32_t* dst, const uint32_t* src, int n, int64_t srcPitch) {
  if (n < kLongCopy) return false;
  PrefetchLines(src + srcPitch, src + srcPitch + n - 1);
  QB_SSE_CALL(std::memcpy(dst, src, size_t(n) * 4));
  return true;
}

// A band of whole lines (see WholeLines), line by line: line(dst, src) moves the sixteen pixels at dst, which lie
// on a line boundary, in two aligned vectors.
template <class Line>
QB_AVX2 inline void LinesRunAvx2(const Band& band, Line line) {
  if (band.count <= 0 || OneTileLines(band, line)) return;
  TableLines(band, line);
}

// Rows of a sprite copied as they are: a band of whole lines line by line; other rows sixteen pixels a step, each
// loaded as two vectors and stored as four 16-byte halves (see Store8).
QB_AVX2 void CopyRowsAvx2(const Band& band) {
  if (CopyWholeRectangle(band)) return;
  if (WholeLines(band))
    return LinesRunAvx2(band, [](uint32_t* dst, const uint32_t* src) QB_AVX2 {
      _mm256_store_si256(reinterpret_cast<__m256i*>(dst), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(dst + 8),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 8)));
    });
  for (BandRows rows(band); rows.Next();) {
    uint32_t* const dst = rows.dst;
    const uint32_t* const src = rows.src;
    const int n = rows.n;
    if (CopyLongRow(dst, src, n, band.srcPitch)) continue;
    int i = 0;
    for (; i + 16 <= n; i += 16) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 8));
      StoreHalves(dst + i, a);
      StoreHalves(dst + i + 8, b);
    }
    if (i + 8 <= n) StoreHalves(dst + i, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i))), i += 8;
    for (; i < n; ++i) dst[i] = src[i];
  }
}

// The same with the target's alpha kept (the renderer's copy that keeps the layer's alpha).
QB_AVX2 void CopyColourRowsAvx2(const Band& band) {
  const __m256i am = _mm256_set1_epi32(int(0xFF000000u));
  if (WholeLines(band))
    return LinesRunAvx2(band, [am](uint32_t* dst, const uint32_t* src) QB_AVX2 {
      for (int i = 0; i < 16; i += 8) {
        __m256i* const d = reinterpret_cast<__m256i*>(dst + i);
        _mm256_store_si256(d, _mm256_blendv_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)),
                                                 _mm256_load_si256(d), am));
      }
    });
  for (BandRows rows(band); rows.Next();) {
    uint32_t* const dst = rows.dst;
    const uint32_t* const src = rows.src;
    const int n = rows.n;
    auto mix = [&](int i) QB_AVX2 {
      return _mm256_blendv_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i)), am);
    };
    int i = 0;
    for (; i + 16 <= n; i += 16) {
      const __m256i a = mix(i), b = mix(i + 8);
      Store8(dst + i, a);
      Store8(dst + i + 8, b);
    }
    if (i + 8 <= n) Store8(dst + i, mix(i)), i += 8;
    for (; i < n; ++i) dst[i] = (src[i] & 0x00FFFFFFu) | (dst[i] & 0xFF000000u);
  }
}

// a * b / 255 rounded, per byte.
QB_AVX2 inline __m256i MulBytes8(__m256i a, __m256i b) {
  const __m256i z = _mm256_setzero_si256(), c128 = _mm256_set1_epi16(128);  // the rounding 127, plus one
  __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(a, z), _mm256_unpacklo_epi8(b, z));
  __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(a, z), _mm256_unpackhi_epi8(b, z));
  return _mm256_packus_epi16(Div255OfNext(_mm256_add_epi16(lo, c128)), Div255OfNext(_mm256_add_epi16(hi, c128)));
}

template <ChannelOp kOp>
QB_AVX2 inline __m256i Op8(__m256i s, __m256i d) {
  if constexpr (kOp == ChannelOp::Over) {
    return BlendOver8(s, d);
  } else if constexpr (kOp == ChannelOp::Copy) {
    return s;
  } else if constexpr (kOp == ChannelOp::Keep) {
    return d;
  } else if constexpr (kOp == ChannelOp::AddAlpha) {
    const __m256i bcast = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7, 7, 7,
                                           7, 11, 11, 11, 11, 15, 15, 15, 15);
    return _mm256_adds_epu8(d, MulBytes8(s, _mm256_shuffle_epi8(s, bcast)));
  } else if constexpr (kOp == ChannelOp::Add) {
    return _mm256_adds_epu8(s, d);
  } else if constexpr (kOp == ChannelOp::InvMul) {
    return MulBytes8(d, _mm256_xor_si256(s, _mm256_set1_epi8(-1)));
  } else {
    return MulBytes8(d, s);
  }
}

template <ChannelOp kColor, ChannelOp kAlpha>
QB_AVX2 inline __m256i Ops8(__m256i s, __m256i d) {
  // Alpha summed alone, the colour kept (a mask built up in the target's alpha): one add of the alpha bytes.
  if constexpr (kColor == ChannelOp::Keep && kAlpha == ChannelOp::Add)
    return _mm256_adds_epu8(d, _mm256_and_si256(s, _mm256_set1_epi32(int(0xFF000000u))));
  __m256i r = Op8<kColor>(s, d);
  if constexpr (kAlpha != kColor) r = _mm256_blendv_epi8(r, Op8<kAlpha>(s, d), _mm256_set1_epi32(int(0xFF000000u)));
  return r;
}

// The alpha test of a blend as masks: a pixel passes where its alpha is under, at or over the reference, as the
// test's function takes them.
struct AlphaTestMasks {
  __m256i ref, lt, eq, gt;
  bool opaqueRuns;  // a run of opaque pixels is decided once: without the test, or when alpha 255 passes it

  QB_AVX2 __attribute__((always_inline)) AlphaTestMasks(const SpanBlend& b, bool test)
      : ref(_mm256_set1_epi32(int(b.ref))), lt(_mm256_set1_epi32(Compare(b.func, 0, 1) ? -1 : 0)),
        eq(_mm256_set1_epi32(Compare(b.func, 1, 1) ? -1 : 0)), gt(_mm256_set1_epi32(Compare(b.func, 1, 0) ? -1 : 0)),
        opaqueRuns(!test || Compare(b.func, 255, b.ref)) {}
  QB_AVX2 __attribute__((always_inline)) __m256i Passes(__m256i s) const {
    __m256i a = _mm256_srli_epi32(s, 24);
    __m256i r = _mm256_and_si256(_mm256_cmpgt_epi32(ref, a), lt);
    r = _mm256_or_si256(r, _mm256_and_si256(_mm256_cmpeq_epi32(a, ref), eq));
    return _mm256_or_si256(r, _mm256_and_si256(_mm256_cmpgt_epi32(a, ref), gt));
  }
};

// Pixels [i, end) of a row (end - i a multiple of eight) blended untested, two vectors a step, before(i) called
// at each step's start; the stores' alignment (the same for every step of a row) decided once for the row.
template <ChannelOp kColor, ChannelOp kAlpha, class Before>
QB_AVX2 __attribute__((always_inline)) inline void PlainAvx2Steps(uint32_t* const dst, const uint32_t* const src,
                                                                  int i, const int end, Before before) {
  auto load = [&](const uint32_t* p) QB_AVX2 { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
  auto calc = [&](int k) QB_AVX2 { return Ops8<kColor, kAlpha>(load(src + k), load(dst + k)); };
  auto steps = [&](auto store) QB_AVX2 {
    for (; i + 16 <= end; i += 16) {
      before(i);
      store(dst + i, calc(i));
      store(dst + i + 8, calc(i + 8));
    }
    if (i < end) store(dst + i, calc(i));
  };
  if ((reinterpret_cast<uintptr_t>(dst) & 31) == 0)
    steps([](uint32_t* p, __m256i v) QB_AVX2 { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); });
  else
    steps([](uint32_t* p, __m256i v) QB_AVX2 { StoreHalves(p, v); });
}

// A row of eight pixels or more of a blend that no shortcut helps (its arithmetic is an instruction or two, and
// a test would cost what it saves, more where its branch guesses wrong at a sprite's clear corners), untested
// throughout. Sprites added over the screen drew a fifth faster than tested and stored a vector at a time. A
// ragged end as VectorRun's.
template <ChannelOp kColor, ChannelOp kAlpha>
QB_AVX2 __attribute__((always_inline)) inline void PlainAvx2Row(uint32_t* const dst, const uint32_t* const src,
                                                                const int n) {
  auto load = [&](const uint32_t* p) QB_AVX2 { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
  const int end = n & ~7;
  const __m256i last = end < n ? Ops8<kColor, kAlpha>(load(src + n - 8), load(dst + n - 8)) : _mm256_setzero_si256();
  PlainAvx2Steps<kColor, kAlpha>(dst, src, 0, end, [](int) {});
  if (end < n) Store8(dst + n - 8, last);
}

// One row, eight pixels a step, with shortcuts for runs of opaque and clear pixels. kTest: with the alpha test (a
// parameter of its own, so that the blend without it keeps every register for the arithmetic).
template <ChannelOp kColor, ChannelOp kAlpha, bool kTest>
QB_AVX2 __attribute__((always_inline)) inline void BlendAvx2Row(uint32_t* const dst, const uint32_t* const src,
                                                                const int n, const AlphaTestMasks& t) {
  if constexpr (!kTest && !TestsRuns(kColor, kAlpha)) {
    if (n >= 8) return PlainAvx2Row<kColor, kAlpha>(dst, src, n);
  }
  const __m256i am = _mm256_set1_epi32(int(0xFF000000u));
  constexpr bool test = kTest;
  VectorRun(
      dst, n,
      [&](int i) QB_AVX2 {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        __m256i r = Ops8<kColor, kAlpha>(s, d);
        return test ? _mm256_blendv_epi8(d, r, t.Passes(s)) : r;
      },
      [&](int i) QB_AVX2 {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        if constexpr (CopiesOpaque(kColor, kAlpha)) {
          if (t.opaqueRuns && _mm256_testc_si256(s, am)) {
            Store8(dst + i, s);
            return;
          }
        } else if constexpr (OpaqueOp(kColor) != kColor || OpaqueOp(kAlpha) != kAlpha) {
          if (t.opaqueRuns && _mm256_testc_si256(s, am)) {
            __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
            Store8(dst + i, Ops8<OpaqueOp(kColor), OpaqueOp(kAlpha)>(s, d));
            return;
          }
        }
        if constexpr (KeepsOnClear(kColor, kAlpha)) {
          if (_mm256_testz_si256(s, am)) return;
        } else if constexpr (KeepsOnZero(kColor, kAlpha)) {
          if (_mm256_testz_si256(s, s)) return;
        }
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        __m256i r = Ops8<kColor, kAlpha>(s, d);
        if (test) r = _mm256_blendv_epi8(d, r, t.Passes(s));
        Store8(dst + i, r);
      },
      [&](int i, __m256i m) QB_AVX2 {
        __m256i s = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), m);
        __m256i d = _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + i), m);
        __m256i r = Ops8<kColor, kAlpha>(s, d);
        if (test) r = _mm256_blendv_epi8(d, r, t.Passes(s));
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), m, r);
      });
}

template <ChannelOp kColor, ChannelOp kAlpha, bool kTest>
QB_AVX2 void BlendAvx2Run(const Band& band, const SpanBlend& b) {
  const AlphaTestMasks t(b, kTest);
  const bool narrow = NarrowBand(band);
  for (BandRows rows(band); rows.Next();) {
    if (narrow) {
      const uint32_t* const below = rows.dst + rows.dstPitch;
      PrefetchLines(below, below + rows.n - 1);
    }
    BlendAvx2Row<kColor, kAlpha, kTest>(rows.dst, rows.src, rows.n, t);
  }
}

// A single row (the rows of scaled and turned sprites are blended one at a time, as they are sampled): the row
// kernel called directly, without a band's set-up.
template <ChannelOp kColor, ChannelOp kAlpha>
QB_AVX2 void BlendAvx2Single(uint32_t* dst, const uint32_t* src, int n) {
  BlendAvx2Row<kColor, kAlpha, false>(dst, src, n, AlphaTestMasks(SpanBlend{}, false));
}

// Long rows (a band of one rectangle as wide as a layer over the screen) without the alpha test, BlendAvx512Row's
// way (see there) with eight pixels a vector: the steps take their shortcuts a vector at a time until as many
// pixels as there took none, and the rest of the row blends sixteen pixels a step, untested, asking for one line of
// each stream a step. A translucent layer over the screen drew a tenth faster than eight pixels a step without
// asking. The tests and the plain blend are loops of their own: in one loop the blend's constants were made again
// in every step, and sprites' tiles drew a sixth slower so (their rows stay BlendAvx2Row's). A ragged end is one
// vector over the row's last eight pixels, worked out from the row as it was and stored last (see VectorRun). Rows
// are kAheadPixels or longer (see BlendBandAvx2).
template <ChannelOp kColor, ChannelOp kAlpha>
QB_AVX2 __attribute__((always_inline)) inline void BlendAvx2LongRow(uint32_t* const dst, const uint32_t* const src,
                                                                    const int n, int64_t dstNext, int64_t srcNext) {
  constexpr bool kTests = TestsRuns(kColor, kAlpha);
  const __m256i am = _mm256_set1_epi32(int(0xFF000000u));
  auto load = [&](const uint32_t* p) QB_AVX2 { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
  auto calc = [&](int i) QB_AVX2 { return Ops8<kColor, kAlpha>(load(src + i), load(dst + i)); };
  // One vector of a step with its shortcuts: true when it took one.
  auto tested = [&](int i, __m256i s) QB_AVX2 {
    if constexpr (CopiesOpaque(kColor, kAlpha)) {
      if (_mm256_testc_si256(s, am)) {
        Store8(dst + i, s);
        return true;
      }
    } else if constexpr (OpaqueOp(kColor) != kColor || OpaqueOp(kAlpha) != kAlpha) {
      if (_mm256_testc_si256(s, am)) {
        Store8(dst + i, Ops8<OpaqueOp(kColor), OpaqueOp(kAlpha)>(s, load(dst + i)));
        return true;
      }
    }
    if constexpr (KeepsOnClear(kColor, kAlpha)) {
      if (_mm256_testz_si256(s, am)) return true;
    } else if constexpr (KeepsOnZero(kColor, kAlpha)) {
      if (_mm256_testz_si256(s, s)) return true;
    }
    Store8(dst + i, Ops8<kColor, kAlpha>(s, load(dst + i)));
    return false;
  };
  const __m256i last = (n & 7) ? calc(n - 8) : _mm256_setzero_si256();
  const int end = n & ~7;
  // The lines ahead: in the row up to the step `nextRow`, then in the next; one line of each stream every
  // sixteen pixels.
  const int nextRow = (n - kAheadPixels + 15) & ~15;
  const uint32_t* srcAhead = src + kAheadPixels;
  const uint32_t* dstAhead = dst + kAheadPixels;
  auto ahead = [&](int i) QB_AVX2 {
    if (i == nextRow) srcAhead += srcNext - n, dstAhead += dstNext - n;
    __builtin_prefetch(srcAhead + i);
    __builtin_prefetch(dstAhead + i);
  };
  int i = 0;
  if constexpr (kTests) {
    for (int untaken = 0; i < end && untaken < 2 * kUntakenTests; i += 8) {
      if ((i & 15) == 0) ahead(i);
      untaken = tested(i, load(src + i)) ? 0 : untaken + 1;
    }
    if (i < end && (i & 15) != 0) Store8(dst + i, calc(i)), i += 8;
  }
  PlainAvx2Steps<kColor, kAlpha>(dst, src, i, end, ahead);
  if (n & 7) Store8(dst + n - 8, last);
}

template <ChannelOp kColor, ChannelOp kAlpha>
QB_AVX2 __attribute__((optimize("align-loops=64"))) void BlendAvx2LongRun(const Band& band, const SpanBlend&) {
  for (BandRows rows(band); rows.Next();)
    BlendAvx2LongRow<kColor, kAlpha>(rows.dst, rows.src, rows.n, rows.dstPitch, rows.srcPitch);
}

using BandFn = void (*)(const Band&, const SpanBlend&);

template <ChannelOp kColor, ChannelOp kAlpha>
struct Avx2Kernel {
  static constexpr BandFn kFn = BlendAvx2Run<kColor, kAlpha, false>;
};
template <ChannelOp kColor, ChannelOp kAlpha>
struct Avx2LongKernel {
  static constexpr BandFn kFn = BlendAvx2LongRun<kColor, kAlpha>;
};
template <ChannelOp kColor, ChannelOp kAlpha>
struct Avx2TestKernel {
  static constexpr BandFn kFn = BlendAvx2Run<kColor, kAlpha, true>;
};
template <ChannelOp kColor, ChannelOp kAlpha>
struct Avx2SingleKernel {
  static constexpr RowFn kFn = BlendAvx2Single<kColor, kAlpha>;
};

QB_AVX2 void BlendBandAvx2(const Band& band, const SpanBlend& b) {
  static constexpr auto kTable = BlendTable<Avx2Kernel>(std::make_index_sequence<kChannelOps * kChannelOps>());
  static constexpr auto kLongTable =
      BlendTable<Avx2LongKernel>(std::make_index_sequence<kChannelOps * kChannelOps>());
  static constexpr auto kTestTable =
      BlendTable<Avx2TestKernel>(std::make_index_sequence<kChannelOps * kChannelOps>());
  switch (MoveOf(b)) {
    case Move::Nothing: return;
    case Move::Copy: return CopyRowsAvx2(band);
    case Move::CopyColour: return CopyColourRowsAvx2(band);
    case Move::Blend: break;
  }
  const size_t op = size_t(b.color) * kChannelOps + size_t(b.alpha);
  if (b.test) return kTestTable[op](band, b);
  const bool longRows = band.count == 1 && band.segments->n >= kAheadPixels;
  (longRows ? kLongTable : kTable)[op](band, b);
}

QB_AVX2 void BlendRowsAvx2(uint32_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcPitch, int n, int rows,
                           const SpanBlend& b) {
  const RowSegment rect{dst, src, n};
  BlendBandAvx2(Band{&rect, 1, rows, dstPitch, srcPitch}, b);
}

QB_AVX2 void BlendSegmentsAvx2(const RowSegment* segments, int count, int rows, int32_t dstPitch, int32_t srcPitch,
                               const SpanBlend& b) {
  BlendBandAvx2(Band{segments, count, rows, dstPitch, srcPitch}, b);
}

QB_AVX2 void BlendAvx2(uint32_t* dst, const uint32_t* src, int n, const SpanBlend& b) {
  static constexpr auto kTable = BlendTable<Avx2SingleKernel>(std::make_index_sequence<kChannelOps * kChannelOps>());
  if (n > 0 && n < kAheadPixels && MoveOf(b) == Move::Blend && !b.test)
    return kTable[size_t(b.color) * kChannelOps + size_t(b.alpha)](dst, src, n);
  BlendRowsAvx2(dst, 0, src, 0, n, 1, b);
}

// Coverage rows eight pixels at a time: the colours looked up in registers (the table in four vectors of eight
// and its last entry), blended as BlendAvx2Run blends, and the pixels of coverage 0 given back their own value.
// Eight pixels without coverage are not touched at all. The loops are aligned: placed as it fell, the row loop of
// a page of text ran a seventh slower after unrelated code before it changed.
template <ChannelOp kColor, ChannelOp kAlpha, bool kTest>
QB_AVX2 __attribute__((optimize("align-loops=64"))) void CoverageAvx2Ops(const CoverageRun* runs, int count,
                                                                     const uint32_t* table, const SpanBlend& b) {
  const bool lt = Compare(b.func, 0, 1), eq = Compare(b.func, 1, 1), gt = Compare(b.func, 1, 0);
  const __m256i ref = _mm256_set1_epi32(int(b.ref)), mlt = _mm256_set1_epi32(lt ? -1 : 0),
                meq = _mm256_set1_epi32(eq ? -1 : 0), mgt = _mm256_set1_epi32(gt ? -1 : 0);
  const __m256i z = _mm256_setzero_si256();
  // Entry 0 as a clear colour (coverage 0 keeps the pixel whatever the table holds there).
  const __m256i t0 = _mm256_blend_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(table)), z, 1);
  const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 8));
  const __m256i t2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 16));
  const __m256i t3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 24));
  const __m256i top = _mm256_set1_epi32(int(table[kCoverageTop]));
  const __m256i c7 = _mm256_set1_epi32(7), c15 = _mm256_set1_epi32(15), c23 = _mm256_set1_epi32(23),
                c31 = _mm256_set1_epi32(31);
  // Coverage of one class never exceeds 16 samples unless runs met in a pixel: eight bytes of at most 16 (none
  // of them reaching 0x80 when 0x6F is added) need entries 0 to 16 only, told apart by bits 3 and 4.
  const __m256i e16 = _mm256_set1_epi32(int(table[16]));
  auto lookup = [&](__m256i idx, uint64_t bytes) QB_AVX2 {
    if (((bytes + 0x6F6F6F6F6F6F6F6Full) | bytes) & 0x8080808080808080ull) {
      __m256i s = _mm256_permutevar8x32_epi32(t0, idx);
      s = _mm256_blendv_epi8(s, _mm256_permutevar8x32_epi32(t1, idx), _mm256_cmpgt_epi32(idx, c7));
      s = _mm256_blendv_epi8(s, _mm256_permutevar8x32_epi32(t2, idx), _mm256_cmpgt_epi32(idx, c15));
      s = _mm256_blendv_epi8(s, _mm256_permutevar8x32_epi32(t3, idx), _mm256_cmpgt_epi32(idx, c23));
      return _mm256_blendv_epi8(s, top, _mm256_cmpgt_epi32(idx, c31));
    }
    const __m256 low = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(t0, idx));
    const __m256 high = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(t1, idx));
    const __m256 s = _mm256_blendv_ps(low, high, _mm256_castsi256_ps(_mm256_slli_epi32(idx, 28)));
    return _mm256_castps_si256(
        _mm256_blendv_ps(s, _mm256_castsi256_ps(e16), _mm256_castsi256_ps(_mm256_slli_epi32(idx, 27))));
  };
  auto shade = [&](uint64_t bytes, __m256i d) QB_AVX2 {
    const __m256i idx = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(bytes)));
    const __m256i s = lookup(idx, bytes);
    __m256i r = Ops8<kColor, kAlpha>(s, d);
    if constexpr (kTest) {
      const __m256i a = _mm256_srli_epi32(s, 24);
      __m256i pass = _mm256_and_si256(_mm256_cmpgt_epi32(ref, a), mlt);
      pass = _mm256_or_si256(pass, _mm256_and_si256(_mm256_cmpeq_epi32(a, ref), meq));
      pass = _mm256_or_si256(pass, _mm256_and_si256(_mm256_cmpgt_epi32(a, ref), mgt));
      r = _mm256_blendv_epi8(d, r, pass);
    }
    // Where a clear source leaves every pixel as it is, entry 0 (clear) does the work of the select.
    if constexpr (KeepsOnClear(kColor, kAlpha)) return r;
    return _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(idx, z));
  };
  for (const CoverageRun* run = runs; run != runs + count; ++run) {
    uint32_t* dst = run->dst;
    const uint8_t* cover = run->cover;
    // The run's fields are read once: as far as the compiler knows, the stores could change them.
    const int n = run->n, rows = run->rows;
    const ptrdiff_t dstPitch = run->dstPitch, coverPitch = run->coverPitch;
    if (n == 8) {
      // A row in one vector: most letters of text at its usual sizes.
      for (int row = 0; row < rows; ++row, dst += dstPitch, cover += coverPitch) {
        uint64_t bytes;
        std::memcpy(&bytes, cover, 8);
        if (bytes == 0) continue;
        Store8(dst, shade(bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst))));
      }
      continue;
    }
    for (int row = 0; row < rows; ++row, dst += dstPitch, cover += coverPitch) {
      const uint8_t* c = cover;
      uint32_t* out = dst;
      VectorRun(
          out, n,
          [&](int i) QB_AVX2 {
            uint64_t bytes;
            std::memcpy(&bytes, c + i, 8);
            return shade(bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i)));
          },
          [&](int i) QB_AVX2 {
            uint64_t bytes;
            std::memcpy(&bytes, c + i, 8);
            if (bytes == 0) return;
            Store8(out + i, shade(bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i))));
          },
          [&](int i, __m256i m) QB_AVX2 {
            uint64_t bytes = 0;
            std::memcpy(&bytes, c + i, size_t(n - i));
            if (bytes == 0) return;
            int* p = reinterpret_cast<int*>(out + i);
            _mm256_maskstore_epi32(p, m, shade(bytes, _mm256_maskload_epi32(p, m)));
          });
    }
  }
}

template <ChannelOp kColor, ChannelOp kAlpha>
struct Avx2CoverageKernel {
  static constexpr CoverageFn kFn = CoverageAvx2Ops<kColor, kAlpha, false>;
};
template <ChannelOp kColor, ChannelOp kAlpha>
struct Avx2TestCoverageKernel {
  static constexpr CoverageFn kFn = CoverageAvx2Ops<kColor, kAlpha, true>;
};

QB_AVX2 void CoverageAvx2(const CoverageRun* runs, int count, const uint32_t* table, const SpanBlend& b) {
  static constexpr auto kTable = BlendTable<Avx2CoverageKernel>(std::make_index_sequence<kChannelOps * kChannelOps>());
  static constexpr auto kTestTable =
      BlendTable<Avx2TestCoverageKernel>(std::make_index_sequence<kChannelOps * kChannelOps>());
  (b.test ? kTestTable : kTable)[size_t(b.color) * kChannelOps + size_t(b.alpha)](runs, count, table, b);
}

// The vertical pass of texel columns [lo, hi], four texels per step.
QB_AVX2 void VerticalAvx2(uint16_t* v, const uint32_t* r0, const uint32_t* r1, int32_t lo, int32_t hi, uint32_t fy) {
  // (a (1024 - fy) + b fy + 4) >> 3 as a 128 + ((b - a) fy + 4) >> 3, the rounded shift one multiply (VerticalAvx512's
  // form): the same to the bit, without the pairs' unpacking and packing.
  const __m256i weight = _mm256_set1_epi16(int16_t(fy << 5));
  auto step = [&](int64_t c) QB_AVX2 {
    const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + c)));
    const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + c)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + 4 * c),
                        _mm256_add_epi16(_mm256_slli_epi16(a, 7),
                                         _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_sub_epi16(b, a), 7), weight)));
  };
  int64_t c = lo;
  for (; c + 4 <= int64_t(hi) + 1; c += 4) step(c);
  // A ragged end is one more step over the last four texels (filtered again to the same values); fewer than four
  // in all go through the narrower pass.
  if (c <= hi) {
    if (int64_t(hi) - lo + 1 >= 4)
      step(int64_t(hi) - 3);
    else
      QB_SSE_CALL(VerticalPass(v + 4 * c, r0, r1, c, hi - c + 1, fy));
  }
}

// Bilinear pixels of one vector from the texels at columns (i, i + 1) of rows (j, j + 1): a, c on row j, b, d on
// row j + 1; wx, wy each pixel's weight pairs (PairWeight). Per 128-bit lane L, pixels 4 L ... 4 L + 3 are
// spread to one register each (their channels as 32-bit lanes), filtered as the scalar form does, and packed
// back in their order. Stamped out for each vector width with its instruction set's target (Ops: the width's
// operations).
#define QB_BILINEAR_QUADS(TARGET, V, Ops)                                                                      \
  TARGET __attribute__((always_inline)) inline V BilinearQuads(V a, V b, V c, V d, V wx, V wy) {               \
    const V z = Ops::Zero(), four = Ops::Set(4), round = Ops::Set(65536);                                      \
    const V alo = Ops::Lo8(a, z), ahi = Ops::Hi8(a, z), blo = Ops::Lo8(b, z), bhi = Ops::Hi8(b, z);            \
    const V clo = Ops::Lo8(c, z), chi = Ops::Hi8(c, z), dlo = Ops::Lo8(d, z), dhi = Ops::Hi8(d, z);            \
    const V left[4] = {Ops::Lo16(alo, blo), Ops::Hi16(alo, blo), Ops::Lo16(ahi, bhi), Ops::Hi16(ahi, bhi)};    \
    const V right[4] = {Ops::Lo16(clo, dlo), Ops::Hi16(clo, dlo), Ops::Lo16(chi, dhi), Ops::Hi16(chi, dhi)};   \
    const V wys[4] = {Ops::Spread<0x00>(wy), Ops::Spread<0x55>(wy), Ops::Spread<0xAA>(wy),                     \
                      Ops::Spread<0xFF>(wy)};                                                                  \
    const V wxs[4] = {Ops::Spread<0x00>(wx), Ops::Spread<0x55>(wx), Ops::Spread<0xAA>(wx),                     \
                      Ops::Spread<0xFF>(wx)};                                                                  \
    V r[4];                                                                                                    \
    for (int p = 0; p < 4; ++p) {                                                                              \
      const V v0 = Ops::Sra3(Ops::Add(Ops::Madd(left[p], wys[p]), four));                                     \
      const V v1 = Ops::Sra3(Ops::Add(Ops::Madd(right[p], wys[p]), four));                                    \
      r[p] = Ops::Srl17(Ops::Add(Ops::Madd(Ops::Or(v0, Ops::Sll16(v1)), wxs[p]), round));                      \
    }                                                                                                          \
    return Ops::Pack(Ops::Packs(r[0], r[1]), Ops::Packs(r[2], r[3]));                                          \
  }

struct Avx2Ops {
  QB_AVX2 static __m256i Zero() { return _mm256_setzero_si256(); }
  QB_AVX2 static __m256i Set(int v) { return _mm256_set1_epi32(v); }
  QB_AVX2 static __m256i Lo8(__m256i a, __m256i b) { return _mm256_unpacklo_epi8(a, b); }
  QB_AVX2 static __m256i Hi8(__m256i a, __m256i b) { return _mm256_unpackhi_epi8(a, b); }
  QB_AVX2 static __m256i Lo16(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
  QB_AVX2 static __m256i Hi16(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
  template <int kPick>
  QB_AVX2 static __m256i Spread(__m256i a) { return _mm256_shuffle_epi32(a, kPick); }
  QB_AVX2 static __m256i Madd(__m256i a, __m256i b) { return _mm256_madd_epi16(a, b); }
  QB_AVX2 static __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
  QB_AVX2 static __m256i Or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
  QB_AVX2 static __m256i Sra3(__m256i a) { return _mm256_srai_epi32(a, 3); }
  QB_AVX2 static __m256i Srl17(__m256i a) { return _mm256_srli_epi32(a, 17); }
  QB_AVX2 static __m256i Sll16(__m256i a) { return _mm256_slli_epi32(a, 16); }
  QB_AVX2 static __m256i Packs(__m256i a, __m256i b) { return _mm256_packs_epi32(a, b); }
  QB_AVX2 static __m256i Pack(__m256i a, __m256i b) { return _mm256_packus_epi16(a, b); }
};
QB_BILINEAR_QUADS(QB_AVX2, __m256i, Avx2Ops)

// A vector's texel indices (floored, so negative positions give negative indices) and weight pairs from its
// positions (BilinearPos). Lane k of a step holds x0 + step * k; the rows the kernels take keep every position
// within 32 bits, so the 32-bit products and sums are exact.
QB_AVX2 inline void TexelAndWeight(__m256i pos, __m256i* texel, __m256i* weight) {
  *texel = _mm256_srai_epi32(pos, 16);
  const __m256i f = _mm256_and_si256(_mm256_srli_epi32(pos, 6), _mm256_set1_epi32(int(kBilinearOne - 1)));
  *weight = _mm256_or_si256(_mm256_slli_epi32(f, 16), _mm256_sub_epi32(_mm256_set1_epi32(int(kBilinearOne)), f));
}

QB_AVX2 inline __m256i Clamp(__m256i v, __m256i top) {
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), top);
}

// The texels (i, i + 1) of rows j and j + 1 of eight pixels, `at` their offsets j * pitch + i: a, c of row j and
// b, d of row j + 1, in the pixels' order. Each pair is one 64-bit load: gathers fetch texel by texel, and where
// they are microcoded (Zen 3) the four gathers of eight texels took well over twice as long as these sixteen loads.
// Pixels 0, 1, 4, 5 go to one vector and 2, 3, 6, 7 to another, so that the even and the odd words of the two are
// the left and the right texels in order.
QB_AVX2 inline void TexelPairs8(const int32_t* base, __m256i at, int64_t pitch, __m256i* a, __m256i* b, __m256i* c,
                                __m256i* d) {
  alignas(32) int32_t o[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), at);
  auto row = [&](int64_t r, __m256i* left, __m256i* right) QB_AVX2 {
    auto pairs = [&](int k) QB_AVX2 {
      return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + r + o[k])),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + r + o[k + 1])));
    };
    const __m256 p = _mm256_castsi256_ps(_mm256_set_m128i(pairs(4), pairs(0)));
    const __m256 q = _mm256_castsi256_ps(_mm256_set_m128i(pairs(6), pairs(2)));
    *left = _mm256_castps_si256(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)));
    *right = _mm256_castps_si256(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)));
  };
  row(0, a, c);
  row(pitch, b, d);
}

// Turned and sheared rows eight pixels a step, piece by piece (AffinePieces): a step whose texels all lie inside the
// texture reads them in pairs (TexelPairs8), another gathers them. A row whose address modes clamp is one piece
// (steps that reach past the texture's edges gather clamped texels one by one).
QB_AVX2 void BilinearAffineAvx2(uint32_t* out, const Sampler& s, int64_t s0, int64_t ds, int64_t t0, int64_t dt,
                                int n) {
  // Rows of a few pixels (the columns of a bent sheet, a turned sprite's corners) go pixel by pixel: there the
  // pieces' set-up and a second step cost more than they save (a row of ten pixels took a twentieth longer in steps;
  // one of twelve a tenth less time, one of sixteen a third less).
  constexpr int kShortRow = 12;
  if (n < kShortRow) {
    QB_SSE_CALL(BilinearAffineSse2(out, s, s0, ds, t0, dt, n));
    return;
  }
  const int32_t* base = reinterpret_cast<const int32_t*>(s.tex.pixels);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), pitch = _mm256_set1_epi32(s.tex.pitch);
  const __m256i lastColumn = _mm256_set1_epi32(s.tex.width - 1), lastRow = _mm256_set1_epi32(s.tex.height - 1);
  const __m256i dx = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(int32_t(ds)));
  const __m256i dy = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(int32_t(dt)));
  const __m256i opaque = _mm256_set1_epi32(s.tex.opaque ? int(0xFF000000u) : 0), one = _mm256_set1_epi32(1);
  AffinePieces pieces(s, s0, ds, t0, dt, n);
  int first = 0, last = -1;
  int64_t ps = 0, pt = 0;
  for (;;) {
    bool more = false;
    QB_SSE_CALL(more = pieces.Next(out, &first, &last, &ps, &pt));
    if (!more) break;
    for (int k = first; k <= last; k += 8) {
      const int count = std::min(8, last + 1 - k);
      const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), lanes);
      const __m256i x = _mm256_add_epi32(_mm256_set1_epi32(int32_t(BilinearPos(ps + ds * k))), dx);
      const __m256i y = _mm256_add_epi32(_mm256_set1_epi32(int32_t(BilinearPos(pt + dt * k))), dy);
      __m256i i, j, wx, wy;
      TexelAndWeight(x, &i, &wx);
      TexelAndWeight(y, &j, &wy);
      __m256i a, b, c, d;
      const __m256i i0 = Clamp(i, lastColumn), i1 = Clamp(_mm256_add_epi32(i, one), lastColumn);
      const __m256i j0 = Clamp(j, lastRow), j1 = Clamp(_mm256_add_epi32(j, one), lastRow);
      const __m256i inside = _mm256_and_si256(_mm256_cmpeq_epi32(i0, i), _mm256_cmpeq_epi32(j0, j));
      const __m256i pairsInside = _mm256_and_si256(inside, _mm256_and_si256(_mm256_cmpgt_epi32(lastColumn, i),
                                                                             _mm256_cmpgt_epi32(lastRow, j)));
      if (_mm256_testc_si256(pairsInside, live)) {
        const __m256i at = _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(j, pitch), i), live);
        TexelPairs8(base, at, s.tex.pitch, &a, &b, &c, &d);
      } else {
        const __m256i row0 = _mm256_mullo_epi32(j0, pitch), row1 = _mm256_mullo_epi32(j1, pitch);
        a = _mm256_i32gather_epi32(base, _mm256_add_epi32(row0, i0), 4);
        c = _mm256_i32gather_epi32(base, _mm256_add_epi32(row0, i1), 4);
        b = _mm256_i32gather_epi32(base, _mm256_add_epi32(row1, i0), 4);
        d = _mm256_i32gather_epi32(base, _mm256_add_epi32(row1, i1), 4);
      }
      const __m256i px = _mm256_or_si256(BilinearQuads(a, b, c, d, wx, wy), opaque);
      // A masked store only for a piece's last few pixels: rows whose whole steps were stored plainly took 8 to 10 %
      // less time.
      if (count == 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), px);
      else
        _mm256_maskstore_epi32(reinterpret_cast<int*>(out + k), live, px);
    }
  }
}

QB_AVX2 void BilinearColumnsAvx2(uint32_t* out, const Sampler& s, BilinearColumns& cols, int first, int n, int64_t t) {
  const uint32_t *r0, *r1;
  uint32_t fy;
  if (cols.hi < 0 || !RowsOf(s, t, &r0, &r1, &fy)) {
    QB_SSE_CALL(BilinearColumnsScalar(out, s, cols, first, n, t));
    return;
  }
  const uint16_t* v = VerticalRow<VerticalAvx2>(cols, r0, r1, fy, first, n);
  const uint32_t opaque = s.tex.opaque ? 0xFF000000u : 0;
  const int32_t* c0 = cols.c0.data() + first;
  const int32_t* c1 = cols.c1.data() + first;
  const uint32_t* w = cols.weight.data() + 4 * size_t(first);
  // Texel pairs [v(c) channels, v(c + 1) channels] to the (v0, v1) pairs of each channel.
  const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11,
                                         4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i round = _mm256_set1_epi32(65536), one = _mm256_set1_epi32(1);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i op = _mm256_set1_epi32(int(opaque));
  // The vertically filtered texel at column c: widened before it is scaled, so that a column's address is its
  // table entry loaded as it is and used as an index (scaled by the load), no arithmetic between.
  auto texel = [v](int32_t c) QB_AVX2 { return reinterpret_cast<const __m128i*>(v + 4 * int64_t(c)); };
  // Eight pixels from pixel k on; a row's ragged end is one more step over its last eight pixels (sampled again
  // to the same values), a row shorter than eight the narrower kernel's.
  auto step = [&](int k) QB_AVX2 {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0 + k));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c1 + k));
    __m256i r[4];
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(b, _mm256_add_epi32(a, one))) == -1) {
      // Neighbouring columns (all but the wrapped or clamped edges) come in one load per pixel.
      for (int m = 0; m < 4; ++m) {
        int p = k + 2 * m;
        __m256i x = _mm256_loadu2_m128i(texel(c0[p + 1]), texel(c0[p]));
        __m256i wt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 4 * p));
        r[m] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(x, pairs), wt), round), 17);
      }
    } else if (_mm256_movemask_ps(_mm256_castsi256_ps(a)) == 0) {
      // Every column real, some pairs apart (address modes at the edges): two loads per pixel.
      for (int m = 0; m < 4; ++m) {
        int p = k + 2 * m;
        auto texels = [&](int q) QB_AVX2 {
          return _mm_unpacklo_epi16(_mm_loadl_epi64(texel(c0[q])), _mm_loadl_epi64(texel(c1[q])));
        };
        __m256i x = _mm256_set_m128i(texels(p + 1), texels(p));
        __m256i wt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 4 * p));
        r[m] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(x, wt), round), 17);
      }
    } else {
      QB_SSE_CALL(HorizontalSse2(out, s, cols, v, first, k, k + 8, t, opaque));
      return;
    }
    __m256i px = _mm256_packus_epi16(_mm256_packs_epi32(r[0], r[1]), _mm256_packs_epi32(r[2], r[3]));
    px = _mm256_or_si256(_mm256_permutevar8x32_epi32(px, order), op);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), px);
  };
  int k = 0;
  for (; k + 8 <= n; k += 8) step(k);
  if (k < n) {
    if (n >= 8)
      step(n - 8);
    else
      QB_SSE_CALL(HorizontalSse2(out, s, cols, v, first, k, n, t, opaque));
  }
}

// A row's columns are sampled once each: working out a table of them first costs more than the gathers.
QB_AVX2 void BilinearRowAvx2(uint32_t* out, const Sampler& s, int64_t s0, int64_t ds, int64_t t, int n) {
  BilinearAffineAvx2(out, s, s0, ds, t, 0, n);
}

QB_AVX2 void ModulateAvx2(uint32_t* dst, const uint32_t* src, int n, uint32_t preOr, uint32_t mod, uint32_t andMask,
                          uint32_t orMask) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i po = _mm256_set1_epi32(int(preOr)), an = _mm256_set1_epi32(int(andMask)),
                o = _mm256_set1_epi32(int(orMask));
  const __m256i m16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(mod)), z);
  const __m256i c128 = _mm256_set1_epi16(128);  // the rounding 127, plus one
  const bool mul = mod != 0xFFFFFFFFu;
  int i = 0;
  if (!mul) {
    // A masked copy (opaque images): memory speed needs aligned stores, two per step.
    const uint32_t keep = andMask, set = orMask;
    for (; i < n && (reinterpret_cast<uintptr_t>(dst + i) & 31) != 0; ++i) dst[i] = ((src[i] | preOr) & keep) | set;
    for (; i + 16 <= n; i += 16) {
      __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
      __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 8));
      a = _mm256_or_si256(_mm256_and_si256(_mm256_or_si256(a, po), an), o);
      b = _mm256_or_si256(_mm256_and_si256(_mm256_or_si256(b, po), an), o);
      _mm256_store_si256(reinterpret_cast<__m256i*>(dst + i), a);
      _mm256_store_si256(reinterpret_cast<__m256i*>(dst + i + 8), b);
    }
  }
  for (; i + 8 <= n; i += 8) {
    __m256i s = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), po);
    if (mul) {
      __m256i lo = Div255OfNext(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, z), m16), c128));
      __m256i hi = Div255OfNext(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, z), m16), c128));
      s = _mm256_packus_epi16(lo, hi);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(_mm256_and_si256(s, an), o));
  }
  if (i < n) QB_SSE_CALL(ModulateSse2(dst + i, src + i, n - i, preOr, mod, andMask, orMask));
}

// ---------------------------------------------------------------------------------------------
// AVX-512 (byte and word operations; used only when the processor reports them): the blends of
// rows and of coverage images without the alpha test and of one colour, sixteen pixels a step, the
// same arithmetic as the AVX2 forms on twice the width. Every other kernel is the AVX2 one.

#define QB_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

// Div255OfNext on sixteen pixels' lanes.
QB_AVX512 inline __m512i Div255OfNext32(__m512i tPlusOne) {
  return _mm512_mulhi_epu16(tPlusOne, _mm512_set1_epi16(257));
}

// Each pixel's alpha in all four of its bytes.
QB_AVX512 inline __m512i AlphaBytes16(__m512i s) {
  return _mm512_shuffle_epi8(s, _mm512_broadcast_i32x4(_mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15,
                                                                     15, 15)));
}

// BlendOver8 on sixteen pixels.
QB_AVX512 inline __m512i BlendOver16(__m512i s, __m512i d) {
  const __m512i sign = _mm512_set1_epi8(int8_t(0x80)), ones = _mm512_set1_epi8(-1);
  const __m512i bias = _mm512_set1_epi16(int16_t(0x8000));
  const __m512i a = AlphaBytes16(s), ia = _mm512_xor_si512(a, ones);
  const __m512i sx = _mm512_xor_si512(s, sign), dx = _mm512_xor_si512(d, sign);
  __m512i lo = _mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, ia), _mm512_unpacklo_epi8(sx, dx));
  __m512i hi = _mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, ia), _mm512_unpackhi_epi8(sx, dx));
  lo = Div255OfNext32(_mm512_add_epi16(lo, bias));
  hi = Div255OfNext32(_mm512_add_epi16(hi, bias));
  return _mm512_packus_epi16(lo, hi);
}

// a * b / 255 rounded, per byte.
QB_AVX512 inline __m512i MulBytes16(__m512i a, __m512i b) {
  const __m512i z = _mm512_setzero_si512(), c128 = _mm512_set1_epi16(128);  // the rounding 127, plus one
  __m512i lo = _mm512_mullo_epi16(_mm512_unpacklo_epi8(a, z), _mm512_unpacklo_epi8(b, z));
  __m512i hi = _mm512_mullo_epi16(_mm512_unpackhi_epi8(a, z), _mm512_unpackhi_epi8(b, z));
  return _mm512_packus_epi16(Div255OfNext32(_mm512_add_epi16(lo, c128)), Div255OfNext32(_mm512_add_epi16(hi, c128)));
}

template <ChannelOp kOp>
QB_AVX512 inline __m512i Op16(__m512i s, __m512i d) {
  if constexpr (kOp == ChannelOp::Over) {
    return BlendOver16(s, d);
  } else if constexpr (kOp == ChannelOp::Copy) {
    return s;
  } else if constexpr (kOp == ChannelOp::Keep) {
    return d;
  } else if constexpr (kOp == ChannelOp::AddAlpha) {
    return _mm512_adds_epu8(d, MulBytes16(s, AlphaBytes16(s)));
  } else if constexpr (kOp == ChannelOp::Add) {
    return _mm512_adds_epu8(s, d);
  } else if constexpr (kOp == ChannelOp::InvMul) {
    return MulBytes16(d, _mm512_xor_si512(s, _mm512_set1_epi8(-1)));
  } else {
    return MulBytes16(d, s);
  }
}

// The alpha bytes of sixteen pixels as a byte mask.
constexpr __mmask64 kAlphaBytes = 0x8888888888888888ull;

template <ChannelOp kColor, ChannelOp kAlpha>
QB_AVX512 inline __m512i Ops16(__m512i s, __m512i d) {
  __m512i r = Op16<kColor>(s, d);
  if constexpr (kAlpha != kColor) r = _mm512_mask_blend_epi8(kAlphaBytes, r, Op16<kAlpha>(s, d));
  return r;
}

// The blend without the alpha test, with its shortcuts for runs of opaque and clear pixels; a ragged end is
// one masked step. The blend's arithmetic keeps the processor's two vector ports busy, so the shortcuts' tests
// are a fifth of a step: a row whose last few steps took none (a translucent layer) blends the rest of its
// pixels untested, and one step that takes a shortcut keeps them tested. Sums and copies take no shortcut: their
// step costs less than the test and the branch a sprite's rows of mixed runs mispredict (a layer of additive
// sprites drew in twice the time of the same reads and writes).
//
// kAhead (bands of one rectangle of long rows, such as a layer as wide as the screen): each step asks for the
// lines of both pixel streams kAheadPixels ahead, those past the row's end from the next row. Left to the
// processor's own prefetchers such a blend ran a tenth slower than the same reads and writes without arithmetic
// (measured over a screen); asked for, a little faster.
//
// Its loops start on cache-line boundaries: where the step's loop happened to start inside a line, the alpha layer
// drew a tenth slower (measured on the same code placed both ways).
// One row of n pixels; with kAhead the lines past the row's end are asked for at dst + dstNext and src + srcNext
// (the next row's start, in pixels from this one's).
template <ChannelOp kColor, ChannelOp kAlpha, bool kAhead>
QB_AVX512 __attribute__((always_inline)) inline void BlendAvx512Row(uint32_t* const dst, const uint32_t* const src,
                                                                    const int n, int64_t dstNext, int64_t srcNext) {
  constexpr bool kTests = TestsRuns(kColor, kAlpha);
  const __m512i opaque = _mm512_set1_epi32(int(0xFEFFFFFFu)), clear = _mm512_set1_epi32(0x01000000);
  const int end = n & ~15;
  int untaken = 0;
  // The lines ahead: in the row up to the step `nextRow`, then in the next.
  const int nextRow = (n - kAheadPixels + 15) & ~15;
  const uint32_t* srcAhead = src + kAheadPixels;
  const uint32_t* dstAhead = dst + kAheadPixels;
  for (int i = 0; i < end; i += 16) {
    if constexpr (kAhead) {
      if (i == nextRow) srcAhead += srcNext - n, dstAhead += dstNext - n;
      __builtin_prefetch(srcAhead + i);
      __builtin_prefetch(dstAhead + i);
    }
    const __m512i s = _mm512_loadu_si512(src + i);
    if (kTests && untaken < kUntakenTests) {
      // Opaque: every alpha 255, the word over 0xFEFFFFFF; clear: every alpha 0, the word under 0x01000000.
      if constexpr (CopiesOpaque(kColor, kAlpha)) {
        if (_mm512_cmpgt_epu32_mask(s, opaque) == 0xFFFF) {
          _mm512_storeu_si512(dst + i, s);
          untaken = 0;
          continue;
        }
      } else if constexpr (OpaqueOp(kColor) != kColor || OpaqueOp(kAlpha) != kAlpha) {
        if (_mm512_cmpgt_epu32_mask(s, opaque) == 0xFFFF) {
          _mm512_storeu_si512(dst + i, Ops16<OpaqueOp(kColor), OpaqueOp(kAlpha)>(s, _mm512_loadu_si512(dst + i)));
          untaken = 0;
          continue;
        }
      }
      if constexpr (KeepsOnClear(kColor, kAlpha)) {
        if (_mm512_cmplt_epu32_mask(s, clear) == 0xFFFF) {
          untaken = 0;
          continue;
        }
      } else if constexpr (KeepsOnZero(kColor, kAlpha)) {
        if (_mm512_test_epi32_mask(s, s) == 0) {
          untaken = 0;
          continue;
        }
      }
      ++untaken;
    }
    _mm512_storeu_si512(dst + i, Ops16<kColor, kAlpha>(s, _mm512_loadu_si512(dst + i)));
  }
  if (end < n) {
    const __mmask16 tail = __mmask16((1u << (n - end)) - 1);
    const __m512i s = _mm512_maskz_loadu_epi32(tail, src + end), d = _mm512_maskz_loadu_epi32(tail, dst + end);
    _mm512_mask_storeu_epi32(dst + end, tail, Ops16<kColor, kAlpha>(s, d));
  }
}

template <ChannelOp kColor, ChannelOp kAlpha, bool kAhead>
QB_AVX512 __attribute__((optimize("align-loops=64"))) void BlendAvx512Run(const Band& band, const SpanBlend&) {
  for (BandRows rows(band); rows.Next();)
    BlendAvx512Row<kColor, kAlpha, kAhead>(rows.dst, rows.src, rows.n, rows.dstPitch, rows.srcPitch);
}

// A single row, as BlendAvx2Single.
template <ChannelOp kColor, ChannelOp kAlpha>
QB_AVX512 __attribute__((optimize("align-loops=64"))) void BlendAvx512Single(uint32_t* dst, const uint32_t* src,
                                                                             int n) {
  BlendAvx512Row<kColor, kAlpha, false>(dst, src, n, 0, 0);
}

template <ChannelOp kColor, ChannelOp kAlpha>
struct Avx512Kernel {
  static constexpr BandFn kFn = BlendAvx512Run<kColor, kAlpha, false>;
};
template <ChannelOp kColor, ChannelOp kAlpha>
struct Avx512AheadKernel {
  static constexpr BandFn kFn = BlendAvx512Run<kColor, kAlpha, true>;
};
template <ChannelOp kColor, ChannelOp kAlpha>
struct Avx512SingleKernel {
  static constexpr RowFn kFn = BlendAvx512Single<kColor, kAlpha>;
};

// A row of pixels that only move (copies), sixteen at a time with the target's cache lines written whole: the
// pixels up to the first line boundary, then whole lines, then the rest, the ends as masked steps. A line written
// by one 64-byte store is the fastest way to memory on these processors (a copy in 16- or 32-byte stores takes
// half as long again, measured over a screen of tiles); a store across a line boundary writes two lines in part.
// move(i, mask) moves the pixels of mask from pixel i on; move(i) the sixteen from pixel i, on a line boundary.
template <class Step>
QB_AVX512 inline void LineRun(uint32_t* dst, int n, Step move) {
  const int head = int((0u - uint32_t(reinterpret_cast<uintptr_t>(dst) >> 2)) & 15u);
  int i = 0;
  if (head) {
    if (n <= head) return move(0, __mmask16((1u << n) - 1));
    move(0, __mmask16((1u << head) - 1));
    i = head;
  }
  for (; i + 16 <= n; i += 16) move(i);
  if (i < n) move(i, __mmask16((1u << (n - i)) - 1));
}

// The band's rows, segment after segment, in whole lines: line(dst, src) moves the sixteen pixels at dst. The
// same order as BandRows. A row of tiles of one picture is OneTileLines'. A band of up to sixteen segments keeps
// them in registers for all its rows: read from memory on every row, their loads wait behind the row's stores to
// target addresses with the same low bits (every offset of a page, for rows of 4 KB), and a band that reads its
// target goes at two thirds of its speed. Whether the target's next row is asked for as a row is written is the
// line's to say (the plain copy's does, see CopyRowsAvx512; the colour copy's went a tenth slower so).
template <class Line>
QB_AVX512 inline void LinesRun(const Band& band, Line line) {
  if (band.count <= 0 || OneTileLines(band, line)) return;
  constexpr int kHeld = 16;
  if (band.count > kHeld) return TableLines(band, line);
  const int64_t dstStep = int64_t(band.dstPitch) * 4, srcStep = int64_t(band.srcPitch) * 4;
  alignas(64) uint64_t dsts[kHeld] = {}, srcs[kHeld] = {};
  alignas(64) uint32_t lengths[kHeld] = {};
  for (int k = 0; k < band.count; ++k) {
    const RowSegment& s = band.segments[k];
    dsts[k] = reinterpret_cast<uintptr_t>(s.dst), srcs[k] = reinterpret_cast<uintptr_t>(s.src);
    lengths[k] = uint32_t(s.n);
  }
  const __m512i dLow = _mm512_load_si512(dsts), dHigh = _mm512_load_si512(dsts + 8);
  const __m512i sLow = _mm512_load_si512(srcs), sHigh = _mm512_load_si512(srcs + 8);
  const __m512i lengthsOf = _mm512_load_si512(lengths);
  int64_t dstOffset = 0, srcOffset = 0;
  for (int row = 0; row < band.rows; ++row, dstOffset += dstStep, srcOffset += srcStep) {
    __m512i k = _mm512_setzero_si512();
    for (int i = 0; i < band.count; ++i, k = _mm512_add_epi64(k, _mm512_set1_epi64(1))) {
      uint32_t* const dst = reinterpret_cast<uint32_t*>(
          _mm_cvtsi128_si64(_mm512_castsi512_si128(_mm512_permutex2var_epi64(dLow, k, dHigh))) + dstOffset);
      const uint32_t* const src = reinterpret_cast<const uint32_t*>(
          _mm_cvtsi128_si64(_mm512_castsi512_si128(_mm512_permutex2var_epi64(sLow, k, sHigh))) + srcOffset);
      const int n = _mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_permutexvar_epi32(k, lengthsOf)));
      for (int j = 0; j < n; j += 16) line(dst + j, src + j);
    }
  }
}

// Rows copied as they are. A band of whole lines asks for the target's line of the row below as it writes one: a
// layer of tiles out of the second-level cache was copied a tenth faster so on a processor with these kernels (the
// AVX2 kernels' copy went slower so, as does the colour copy's below). The pitch is read from the band at each
// line: held in a register, it gave a loop that addressed the stores from the source's pointer, and the same
// requests gained nothing there.
QB_AVX512 void CopyRowsAvx512(const Band& band) {
  if (CopyWholeRectangle(band)) return;
  if (WholeLines(band))
    return LinesRun(band, [&band](uint32_t* dst, const uint32_t* src) QB_AVX512 {
      __builtin_prefetch(dst + band.dstPitch, 1);
      _mm512_store_si512(dst, _mm512_loadu_si512(src));
    });
  for (BandRows rows(band); rows.Next();) {
    uint32_t* const dst = rows.dst;
    const uint32_t* const src = rows.src;
    if (CopyLongRow(dst, src, rows.n, band.srcPitch)) continue;
    struct {
      uint32_t* dst;
      const uint32_t* src;
      QB_AVX512 void operator()(int i) const { _mm512_store_si512(dst + i, _mm512_loadu_si512(src + i)); }
      QB_AVX512 void operator()(int i, __mmask16 m) const {
        _mm512_mask_storeu_epi32(dst + i, m, _mm512_maskz_loadu_epi32(m, src + i));
      }
    } copy{dst, src};
    LineRun(dst, rows.n, copy);
  }
}

// The colour copied, the target's alpha kept. A band of whole lines stores the colour bytes alone: read and
// written back whole with its alpha, a line's load follows the stores of the row above, whose addresses have the
// same low bits (rows of 4 KB), and a screen of tiles took a fifth longer so. Shorter rows read the line and
// write it back whole.
QB_AVX512 void CopyColourRowsAvx512(const Band& band) {
  if (WholeLines(band))
    return LinesRun(band, [](uint32_t* dst, const uint32_t* src) QB_AVX512 {
      _mm512_mask_storeu_epi8(dst, ~kAlphaBytes, _mm512_loadu_si512(src));
    });
  for (BandRows rows(band); rows.Next();) {
    struct {
      uint32_t* dst;
      const uint32_t* src;
      QB_AVX512 void operator()(int i) const {
        _mm512_store_si512(dst + i, _mm512_mask_blend_epi8(kAlphaBytes, _mm512_loadu_si512(src + i),
                                                           _mm512_load_si512(dst + i)));
      }
      QB_AVX512 void operator()(int i, __mmask16 m) const {
        const __m512i s = _mm512_maskz_loadu_epi32(m, src + i), d = _mm512_maskz_loadu_epi32(m, dst + i);
        _mm512_mask_storeu_epi32(dst + i, m, _mm512_mask_blend_epi8(kAlphaBytes, s, d));
      }
    } copy{rows.dst, rows.src};
    LineRun(rows.dst, rows.n, copy);
  }
}

// The alpha test is the AVX2 kernels'.
QB_AVX512 void BlendBandAvx512(const Band& band, const SpanBlend& b) {
  static constexpr auto kTable = BlendTable<Avx512Kernel>(std::make_index_sequence<kChannelOps * kChannelOps>());
  static constexpr auto kAheadTable =
      BlendTable<Avx512AheadKernel>(std::make_index_sequence<kChannelOps * kChannelOps>());
  switch (MoveOf(b)) {
    case Move::Nothing: return;
    case Move::Copy: return CopyRowsAvx512(band);
    case Move::CopyColour: return CopyColourRowsAvx512(band);
    case Move::Blend: break;
  }
  if (b.test) return BlendBandAvx2(band, b);
  const bool longRows = band.count == 1 && band.segments->n >= kAheadPixels;
  (longRows ? kAheadTable : kTable)[size_t(b.color) * kChannelOps + size_t(b.alpha)](band, b);
}

QB_AVX512 void BlendRowsAvx512(uint32_t* dst, int32_t dstPitch, const uint32_t* src, int32_t srcPitch, int n,
                               int rows, const SpanBlend& b) {
  const RowSegment rect{dst, src, n};
  BlendBandAvx512(Band{&rect, 1, rows, dstPitch, srcPitch}, b);
}

QB_AVX512 void BlendSegmentsAvx512(const RowSegment* segments, int count, int rows, int32_t dstPitch,
                                   int32_t srcPitch, const SpanBlend& b) {
  BlendBandAvx512(Band{segments, count, rows, dstPitch, srcPitch}, b);
}

QB_AVX512 void BlendAvx512(uint32_t* dst, const uint32_t* src, int n, const SpanBlend& b) {
  static constexpr auto kTable =
      BlendTable<Avx512SingleKernel>(std::make_index_sequence<kChannelOps * kChannelOps>());
  if (n > 0 && n < kAheadPixels && MoveOf(b) == Move::Blend && !b.test)
    return kTable[size_t(b.color) * kChannelOps + size_t(b.alpha)](dst, src, n);
  BlendRowsAvx512(dst, 0, src, 0, n, 1, b);
}

// CoverageAvx2Ops without the alpha test, sixteen pixels a step: the table's entries 0 to 31 by one permute of
// two vectors, entry 32 for coverage over 31. Runs eight pixels wide (most letters of text) go two rows a step.
template <ChannelOp kColor, ChannelOp kAlpha>
QB_AVX512 void CoverageAvx512Ops(const CoverageRun* runs, int count, const uint32_t* table, const SpanBlend&) {
  const __m512i z = _mm512_setzero_si512();
  // Entry 0 as a clear colour (coverage 0 keeps the pixel whatever the table holds there).
  const __m512i low = _mm512_mask_blend_epi32(1, _mm512_loadu_si512(table), z);
  const __m512i high = _mm512_loadu_si512(table + 16);
  const __m512i top = _mm512_set1_epi32(int(table[kCoverageTop])), c31 = _mm512_set1_epi32(31);
  auto shade = [&](__m128i bytes, __m512i d) QB_AVX512 {
    const __m512i idx = _mm512_cvtepu8_epi32(bytes);
    const __m512i s = _mm512_mask_blend_epi32(_mm512_cmpgt_epu32_mask(idx, c31),
                                              _mm512_permutex2var_epi32(low, idx, high), top);
    const __m512i r = Ops16<kColor, kAlpha>(s, d);
    // Where a clear source leaves every pixel as it is, entry 0 (clear) does the work of the select.
    if constexpr (KeepsOnClear(kColor, kAlpha)) return r;
    return _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(idx, z), r, d);
  };
  for (const CoverageRun* run = runs; run != runs + count; ++run) {
    uint32_t* dst = run->dst;
    const uint8_t* cover = run->cover;
    // The run's fields are read once: as far as the compiler knows, the stores could change them.
    const int n = run->n, rows = run->rows;
    const ptrdiff_t dstPitch = run->dstPitch, coverPitch = run->coverPitch;
    int row = 0;
    if (n == 8) {
      for (; row + 2 <= rows; row += 2, dst += 2 * dstPitch, cover += 2 * coverPitch) {
        uint64_t first, second;
        std::memcpy(&first, cover, 8);
        std::memcpy(&second, cover + coverPitch, 8);
        if ((first | second) == 0) continue;
        uint32_t* const next = dst + dstPitch;
        const __m512i d = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst))),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next)), 1);
        const __m512i r = shade(_mm_set_epi64x(int64_t(second), int64_t(first)), d);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm512_castsi512_si256(r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(next), _mm512_extracti64x4_epi64(r, 1));
      }
    }
    for (; row < rows; ++row, dst += dstPitch, cover += coverPitch)
      for (int i = 0; i < n; i += 16) {
        const __mmask16 m = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
        const __m128i bytes = _mm512_castsi512_si128(_mm512_maskz_loadu_epi8(__mmask64(m), cover + i));
        if (_mm_testz_si128(bytes, bytes)) continue;
        _mm512_mask_storeu_epi32(dst + i, m, shade(bytes, _mm512_maskz_loadu_epi32(m, dst + i)));
      }
  }
}

template <ChannelOp kColor, ChannelOp kAlpha>
struct Avx512CoverageKernel {
  static constexpr CoverageFn kFn = CoverageAvx512Ops<kColor, kAlpha>;
};

// The alpha test is the AVX2 kernel's.
QB_AVX512 void CoverageAvx512(const CoverageRun* runs, int count, const uint32_t* table, const SpanBlend& b) {
  static constexpr auto kTable =
      BlendTable<Avx512CoverageKernel>(std::make_index_sequence<kChannelOps * kChannelOps>());
  if (b.test) return CoverageAvx2(runs, count, table, b);
  kTable[size_t(b.color) * kChannelOps + size_t(b.alpha)](runs, count, table, b);
}

QB_AVX512 void BlendConstAvx512(uint32_t* dst, int n, const ConstSource& c) {
  if (c.skip) return;
  // Short rows (text) are one masked step: AVX-512's masked stores cost what plain ones do.
  if (c.fill) return BlendConstAvx2(dst, n, c);
  // The bias with the + 1 of Div255OfNext, as BlendConstAvx2's.
  const __m512i w = _mm512_set1_epi64(int64_t(c.weight));
  const __m512i b = _mm512_set1_epi64(int64_t(c.bias + 0x0001000100010001u));
  const __m512i add = _mm512_set1_epi32(int(c.add));
  const __m512i z = _mm512_setzero_si512();
  auto blend = [&](__m512i d) QB_AVX512 {
    __m512i lo = Div255OfNext32(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(d, z), w), b));
    __m512i hi = Div255OfNext32(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(d, z), w), b));
    return _mm512_adds_epu8(_mm512_packus_epi16(lo, hi), add);
  };
  int i = 0;
  for (; i + 16 <= n; i += 16) _mm512_storeu_si512(dst + i, blend(_mm512_loadu_si512(dst + i)));
  if (i < n) {
    const __mmask16 m = __mmask16((1u << (n - i)) - 1);
    _mm512_mask_storeu_epi32(dst + i, m, blend(_mm512_maskz_loadu_epi32(m, dst + i)));
  }
}

// The windows and picks of the AVX-512 bilinear kernel (BilinearColumns) for every block of 16 columns the table
// holds, worked out for the columns that have none yet.
void MakeWindows(BilinearColumns& cols) {
  // The blocks start at the table's first column (a quad's rows all start there). A table grown to the left since
  // starts them again.
  if (cols.windowsTo > 0 && cols.from != cols.windowsBase) cols.windowsTo = 0;
  if (cols.windowsTo == 0) cols.windowsBase = cols.windowsEnd = cols.from;
  if (cols.to == cols.windowsEnd) return;
  const int32_t origin = cols.windowsBase;
  // A last block that ended early is made again with the columns added after it.
  const int32_t first = (cols.windowsEnd - origin) / 16, last = (cols.to - origin + 15) / 16;
  if (cols.windows.size() < 2 * size_t(last)) cols.windows.resize(2 * size_t(last)), cols.wide.resize(2 * size_t(last));
  if (cols.picks.size() < 8 * 16 * size_t(last)) cols.picks.resize(8 * 16 * size_t(last));
  // The span of texel columns [*base, *top] that columns [k0, k0 + count) of the table read; *base < 0 when one is
  // the border colour.
  auto span = [&](int32_t k0, int count, int32_t* base, int32_t* top) {
    const int32_t* c0 = cols.c0.data() + k0;
    const int32_t* c1 = cols.c1.data() + k0;
    *base = count > 0 ? INT32_MAX : 0, *top = 0;
    for (int k = 0; k < count; ++k) {
      if (c0[k] < 0) *base = INT32_MIN;
      *base = std::min({*base, c0[k], c1[k]}), *top = std::max({*top, c0[k], c1[k]});
    }
  };
  for (int32_t block = first; block < last; ++block) {
    // A block whose texels lie within 16 columns (a magnified picture) has one window for both halves.
    int32_t blockBase, blockTop;
    span(origin + 16 * block, std::min(16, cols.to - origin - 16 * block), &blockBase, &blockTop);
    const bool shared = blockBase >= 0 && blockTop - blockBase <= 15;
    for (int32_t half = 2 * block; half < 2 * block + 2; ++half) {
      const int count = std::clamp(cols.to - origin - 8 * half, 0, 8);
      int32_t base = blockBase, top = blockTop;
      if (!shared) span(origin + 8 * half, count, &base, &top);
      const bool fits = base >= 0 && top - base <= 31;
      cols.windows[size_t(half)] = fits ? base : -1;
      cols.wide[size_t(half)] = fits && top - base > 15;
      const int32_t* c0 = cols.c0.data() + origin + 8 * half;
      const int32_t* c1 = cols.c1.data() + origin + 8 * half;
      uint16_t* pick = cols.picks.data() + 8 * 8 * size_t(half);
      for (int k = 0; k < 8; ++k)
        for (int ch = 0; ch < 4; ++ch) {
          // Columns past the table's end take the window's first texel; their pixels are not stored.
          const bool real = fits && k < count;
          pick[8 * k + 2 * ch] = uint16_t(real ? 4 * (c0[k] - base) + ch : ch);
          pick[8 * k + 2 * ch + 1] = uint16_t(real ? 4 * (c1[k] - base) + ch : ch);
        }
    }
  }
  cols.windowsTo = last, cols.windowsEnd = cols.to;
}

// The vertical pass of texel columns [lo, hi], eight texels per step, the last step masked. BilinearVertical as
// c0 * 128 + ((c1 - c0) fy + 4) / 8 (rounded down): the second term is a rounded high half of 16-bit products,
// ((c1 - c0) << 7) * (fy << 5) / 2^15, exact for every pair of bytes and weight.
QB_AVX512 void VerticalAvx512(uint16_t* v, const uint32_t* r0, const uint32_t* r1, int32_t lo, int32_t hi,
                              uint32_t fy) {
  const __m512i weight = _mm512_set1_epi16(int16_t(fy << 5));
  auto texels = [&](__m256i row0, __m256i row1) QB_AVX512 {
    const __m512i a = _mm512_cvtepu8_epi16(row0), b = _mm512_cvtepu8_epi16(row1);
    return _mm512_add_epi16(_mm512_slli_epi16(a, 7),
                            _mm512_mulhrs_epi16(_mm512_slli_epi16(_mm512_sub_epi16(b, a), 7), weight));
  };
  int64_t c = lo;
  for (; c + 8 <= int64_t(hi) + 1; c += 8)
    _mm512_storeu_si512(v + 4 * c, texels(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + c)),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + c))));
  if (c <= hi) {
    const int left = int(hi - c + 1);
    const __mmask16 live = __mmask16((1u << left) - 1);
    _mm512_mask_storeu_epi16(v + 4 * c, __mmask32((uint64_t(1) << (4 * left)) - 1),
                             texels(_mm512_castsi512_si256(_mm512_maskz_loadu_epi32(live, r0 + c)),
                                    _mm512_castsi512_si256(_mm512_maskz_loadu_epi32(live, r1 + c))));
  }
}

// Axis-aligned bilinear rows sixteen pixels a step, in halves of eight whose texels lie within sixteen columns
// (magnified pictures, and pictures made smaller down to half): the window's vertically filtered texels are two
// registers, and each pixel's texel pairs are picked from them by one permute per four pixels instead of two loads
// per pixel. Within 32 columns (made smaller down to about a quarter) the window is four registers, picked from by
// two permutes and a blend. A run that starts or ends inside a block takes the block's pixels and stores those of
// its own columns. Blocks without a window (the border colour) are the AVX2 kernel's.
QB_AVX512 void BilinearColumnsAvx512(uint32_t* out, const Sampler& s, BilinearColumns& cols, int first, int n,
                                     int64_t t) {
  const uint32_t *r0, *r1;
  uint32_t fy;
  if (n <= 0) return;
  if (cols.hi < 0 || !RowsOf(s, t, &r0, &r1, &fy)) return BilinearColumnsAvx2(out, s, cols, first, n, t);
  MakeWindows(cols);
  const uint16_t* const v = VerticalRow<VerticalAvx512>(cols, r0, r1, fy, first, n);
  const int32_t* const windows = cols.windows.data();
  const uint8_t* const wide = cols.wide.data();
  const uint16_t* const picks = cols.picks.data();
  const uint32_t* const weights = cols.weight.data() + 4 * size_t(cols.windowsBase);
  const int32_t blocks = cols.windowsTo;
  const __m512i round = _mm512_set1_epi32(65536), op = _mm512_set1_epi32(s.tex.opaque ? int(0xFF000000u) : 0);
  const __m512i second = _mm512_set1_epi16(64);
  // Pixels 4 m ... 4 m + 3 (m = 2 h, 2 h + 1) of a block from half h's window: each pixel's channels as 32-bit lanes.
  auto half = [&](const uint16_t* pick, const uint32_t* w, int32_t at, bool twice, __m512i* a, __m512i* b)
                  __attribute__((always_inline)) QB_AVX512 {
    const uint16_t* window = v + 4 * size_t(at);
    const __m512i lo = _mm512_loadu_si512(window), hi = _mm512_loadu_si512(window + 32);
    __m512i x0, x1;
    const __m512i at0 = _mm512_loadu_si512(pick), at1 = _mm512_loadu_si512(pick + 32);
    if (twice) {
      // Two pairs of registers: a place's bit 6 picks the second.
      const __m512i lo2 = _mm512_loadu_si512(window + 64), hi2 = _mm512_loadu_si512(window + 96);
      x0 = _mm512_mask_blend_epi16(_mm512_test_epi16_mask(at0, second), _mm512_permutex2var_epi16(lo, at0, hi),
                                   _mm512_permutex2var_epi16(lo2, at0, hi2));
      x1 = _mm512_mask_blend_epi16(_mm512_test_epi16_mask(at1, second), _mm512_permutex2var_epi16(lo, at1, hi),
                                   _mm512_permutex2var_epi16(lo2, at1, hi2));
    } else {
      x0 = _mm512_permutex2var_epi16(lo, at0, hi);
      x1 = _mm512_permutex2var_epi16(lo, at1, hi);
    }
    *a = _mm512_srli_epi32(_mm512_add_epi32(_mm512_madd_epi16(x0, _mm512_loadu_si512(w)), round), 17);
    *b = _mm512_srli_epi32(_mm512_add_epi32(_mm512_madd_epi16(x1, _mm512_loadu_si512(w + 16)), round), 17);
  };
  // After the packs, dword j of 128-bit lane L holds pixel 4 j + L.
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  int32_t block = (first - cols.windowsBase) / 16;
  int lead = (first - cols.windowsBase) % 16;  // the first block's columns before the run's
  int k = 0, others = 0;  // [others, k): columns left to the AVX2 kernel
  for (; k < n; ++block, lead = 0) {
    const int count = std::min(16 - lead, n - k);
    if (block >= blocks || windows[2 * block] < 0 || windows[2 * block + 1] < 0) {
      k += count;
      continue;
    }
    if (others < k) BilinearColumnsAvx2(out + others, s, cols, first + others, k - others, t);
    const uint16_t* pick = picks + 8 * 16 * size_t(block);
    const uint32_t* w = weights + 4 * 16 * size_t(block);
    __m512i p0, p1, p2, p3;
    if (windows[2 * block] == windows[2 * block + 1] && !wide[2 * block] && !wide[2 * block + 1]) {
      // One window for the block: its registers are loaded once.
      const uint16_t* window = v + 4 * size_t(windows[2 * block]);
      const __m512i lo = _mm512_loadu_si512(window), hi = _mm512_loadu_si512(window + 32);
      auto pixels = [&](int m) QB_AVX512 {
        const __m512i x = _mm512_permutex2var_epi16(lo, _mm512_loadu_si512(pick + 32 * m), hi);
        return _mm512_srli_epi32(_mm512_add_epi32(_mm512_madd_epi16(x, _mm512_loadu_si512(w + 16 * m)), round), 17);
      };
      p0 = pixels(0), p1 = pixels(1), p2 = pixels(2), p3 = pixels(3);
    } else {
      half(pick, w, windows[2 * block], wide[2 * block], &p0, &p1);
      half(pick + 64, w + 32, windows[2 * block + 1], wide[2 * block + 1], &p2, &p3);
    }
    const __m512i px = _mm512_packus_epi16(_mm512_packs_epi32(p0, p1), _mm512_packs_epi32(p2, p3));
    if (count == 16) {
      _mm512_storeu_si512(out + k, _mm512_or_si512(_mm512_permutexvar_epi32(order, px), op));
    } else {
      // The run's columns of the block to the front, in their order.
      const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const __m512i from = _mm512_permutexvar_epi32(_mm512_add_epi32(lanes, _mm512_set1_epi32(lead)), order);
      _mm512_mask_storeu_epi32(out + k, __mmask16((1u << count) - 1),
                               _mm512_or_si512(_mm512_permutexvar_epi32(from, px), op));
    }
    k += count;
    others = k;
  }
  if (others < n) BilinearColumnsAvx2(out + others, s, cols, first + others, n - others, t);
}

struct Avx512Ops {
  QB_AVX512 static __m512i Zero() { return _mm512_setzero_si512(); }
  QB_AVX512 static __m512i Set(int v) { return _mm512_set1_epi32(v); }
  QB_AVX512 static __m512i Lo8(__m512i a, __m512i b) { return _mm512_unpacklo_epi8(a, b); }
  QB_AVX512 static __m512i Hi8(__m512i a, __m512i b) { return _mm512_unpackhi_epi8(a, b); }
  QB_AVX512 static __m512i Lo16(__m512i a, __m512i b) { return _mm512_unpacklo_epi16(a, b); }
  QB_AVX512 static __m512i Hi16(__m512i a, __m512i b) { return _mm512_unpackhi_epi16(a, b); }
  template <int kPick>
  QB_AVX512 static __m512i Spread(__m512i a) {
    const __m512 f = _mm512_castsi512_ps(a);
    return _mm512_castps_si512(_mm512_shuffle_ps(f, f, kPick));
  }
  QB_AVX512 static __m512i Madd(__m512i a, __m512i b) { return _mm512_madd_epi16(a, b); }
  QB_AVX512 static __m512i Add(__m512i a, __m512i b) { return _mm512_add_epi32(a, b); }
  QB_AVX512 static __m512i Or(__m512i a, __m512i b) { return _mm512_or_si512(a, b); }
  QB_AVX512 static __m512i Sra3(__m512i a) { return _mm512_srai_epi32(a, 3); }
  QB_AVX512 static __m512i Srl17(__m512i a) { return _mm512_srli_epi32(a, 17); }
  QB_AVX512 static __m512i Sll16(__m512i a) { return _mm512_slli_epi32(a, 16); }
  QB_AVX512 static __m512i Packs(__m512i a, __m512i b) { return _mm512_packs_epi32(a, b); }
  QB_AVX512 static __m512i Pack(__m512i a, __m512i b) { return _mm512_packus_epi16(a, b); }
};
QB_BILINEAR_QUADS(QB_AVX512, __m512i, Avx512Ops)

QB_AVX512 inline void TexelAndWeight512(__m512i pos, __m512i* texel, __m512i* weight) {
  *texel = _mm512_srai_epi32(pos, 16);
  const __m512i f = _mm512_and_si512(_mm512_srli_epi32(pos, 6), _mm512_set1_epi32(int(kBilinearOne - 1)));
  *weight = _mm512_or_si512(_mm512_slli_epi32(f, 16), _mm512_sub_epi32(_mm512_set1_epi32(int(kBilinearOne)), f));
}

QB_AVX512 inline __m512i Clamp512(__m512i v, __m512i top) {
  return _mm512_min_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), top);
}

// BilinearAffineAvx2 sixteen pixels a step. Inside the texture each row's texel pair is one 64-bit gather per
// eight pixels, split into its left and right texels by two permutes; where the sixteen pixels' texels lie within
// 32 columns of three rows, those rows are loaded whole and the pairs picked from them.
QB_AVX512 void BilinearAffineAvx512(uint32_t* out, const Sampler& s, int64_t s0, int64_t ds, int64_t t0, int64_t dt,
                                    int n) {
  const uint32_t* row0 = s.tex.pixels;
  const uint32_t* row1 = s.tex.pixels + s.tex.pitch;
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i pitch = _mm512_set1_epi32(s.tex.pitch);
  const __m512i lastColumn = _mm512_set1_epi32(s.tex.width - 1), lastRow = _mm512_set1_epi32(s.tex.height - 1);
  const __m512i dx = _mm512_mullo_epi32(lanes, _mm512_set1_epi32(int32_t(ds)));
  const __m512i dy = _mm512_mullo_epi32(lanes, _mm512_set1_epi32(int32_t(dt)));
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1)), one = _mm512_set1_epi32(1);
  const __m512i opaque = _mm512_set1_epi32(s.tex.opaque ? int(0xFF000000u) : 0);
  // Steps under four texels: a block's first and last lanes hold its least and most texel columns and rows.
  const bool small = ds > -(int64_t(1) << 18) && ds < (int64_t(1) << 18) && dt > -(int64_t(1) << 18) &&
                     dt < (int64_t(1) << 18);
  AffinePieces pieces(s, s0, ds, t0, dt, n);
  int first = 0, last = -1;
  int64_t ps = 0, pt = 0;
  for (;;) {
    bool more = false;
    QB_SSE_CALL(more = pieces.Next(out, &first, &last, &ps, &pt));
    if (!more) break;
    for (int k = first; k <= last; k += 16) {
      const int count = std::min(16, last + 1 - k);
      const __mmask16 live = __mmask16((1u << count) - 1);
      const int32_t xs = int32_t(BilinearPos(ps + ds * k)), ys = int32_t(BilinearPos(pt + dt * k));
      const __m512i x = _mm512_add_epi32(_mm512_set1_epi32(xs), dx);
      const __m512i y = _mm512_add_epi32(_mm512_set1_epi32(ys), dy);
      __m512i i, j, wx, wy;
      TexelAndWeight512(x, &i, &wx);
      TexelAndWeight512(y, &j, &wy);
      // Lanes whose texel pair and row pair lie inside the texture.
      const __mmask16 inside = _mm512_cmpge_epi32_mask(i, _mm512_setzero_si512()) &
                               _mm512_cmplt_epi32_mask(i, lastColumn) &
                               _mm512_cmpge_epi32_mask(j, _mm512_setzero_si512()) & _mm512_cmplt_epi32_mask(j, lastRow);
      __m512i a, b, c, d;
      // The texel columns and rows of the first and the last live lane, the least and the most of the block's.
      const int32_t xl = int32_t(uint32_t(xs) + uint32_t(count - 1) * uint32_t(int32_t(ds)));
      const int32_t yl = int32_t(uint32_t(ys) + uint32_t(count - 1) * uint32_t(int32_t(dt)));
      const int32_t i0 = std::min(xs >> 16, xl >> 16), i1 = std::max(xs >> 16, xl >> 16);
      const int32_t j0 = std::min(ys >> 16, yl >> 16), j1 = std::max(ys >> 16, yl >> 16);
      if ((inside & live) == live && small && i1 - i0 <= 30 && j1 - j0 <= 1) {
        // Pictures turned a little, or sheared: the block's texels lie within 32 columns of at most three rows, read
        // as two vectors a row and picked from by permutes instead of gathered.
        const int span = i1 + 2 - i0;
        const __mmask16 low = span >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << span) - 1);
        const __mmask16 high = span > 16 ? __mmask16((1u << (span - 16)) - 1) : __mmask16(0);
        const __m512i at = _mm512_sub_epi32(i, _mm512_set1_epi32(i0)), next = _mm512_add_epi32(at, one);
        auto window = [&](int32_t r, __m512i* w0, __m512i* w1) QB_AVX512 {
          const uint32_t* from = row0 + int64_t(r) * s.tex.pitch + i0;
          *w0 = _mm512_maskz_loadu_epi32(low, from);
          *w1 = _mm512_maskz_loadu_epi32(high, from + 16);
        };
        __m512i t0, t1, u0, u1;
        window(j0, &t0, &t1);
        window(j0 + 1, &u0, &u1);
        a = _mm512_permutex2var_epi32(t0, at, t1), c = _mm512_permutex2var_epi32(t0, next, t1);
        b = _mm512_permutex2var_epi32(u0, at, u1), d = _mm512_permutex2var_epi32(u0, next, u1);
        if (j1 > j0) {
          // Lanes of the lower row pair: its top row is the other lanes' bottom one.
          const __mmask16 lower = _mm512_cmpgt_epi32_mask(j, _mm512_set1_epi32(j0));
          __m512i v0, v1;
          window(j0 + 2, &v0, &v1);
          a = _mm512_mask_mov_epi32(a, lower, b), c = _mm512_mask_mov_epi32(c, lower, d);
          b = _mm512_mask_mov_epi32(b, lower, _mm512_permutex2var_epi32(v0, at, v1));
          d = _mm512_mask_mov_epi32(d, lower, _mm512_permutex2var_epi32(v0, next, v1));
        }
      } else if ((inside & live) == live) {
        const __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(j, pitch), i);
        const __m256i atLo = _mm512_castsi512_si256(at), atHi = _mm512_extracti64x4_epi64(at, 1);
        const __mmask8 liveLo = __mmask8(live), liveHi = __mmask8(live >> 8);
        const __m512i z = _mm512_setzero_si512();
        const __m512i g0 = _mm512_mask_i32gather_epi64(z, liveLo, atLo, row0, 4);
        const __m512i g1 = _mm512_mask_i32gather_epi64(z, liveHi, atHi, row0, 4);
        const __m512i h0 = _mm512_mask_i32gather_epi64(z, liveLo, atLo, row1, 4);
        const __m512i h1 = _mm512_mask_i32gather_epi64(z, liveHi, atHi, row1, 4);
        a = _mm512_permutex2var_epi32(g0, even, g1), c = _mm512_permutex2var_epi32(g0, odd, g1);
        b = _mm512_permutex2var_epi32(h0, even, h1), d = _mm512_permutex2var_epi32(h0, odd, h1);
      } else {
        // Only rows that clamp come here: every index is held to the texture, so every lane may be read.
        const __m512i i0 = Clamp512(i, lastColumn), i1 = Clamp512(_mm512_add_epi32(i, one), lastColumn);
        const __m512i top = _mm512_mullo_epi32(Clamp512(j, lastRow), pitch);
        const __m512i bottom = _mm512_mullo_epi32(Clamp512(_mm512_add_epi32(j, one), lastRow), pitch);
        a = _mm512_i32gather_epi32(_mm512_add_epi32(top, i0), row0, 4);
        c = _mm512_i32gather_epi32(_mm512_add_epi32(top, i1), row0, 4);
        b = _mm512_i32gather_epi32(_mm512_add_epi32(bottom, i0), row0, 4);
        d = _mm512_i32gather_epi32(_mm512_add_epi32(bottom, i1), row0, 4);
      }
      const __m512i px = _mm512_or_si512(BilinearQuads(a, b, c, d, wx, wy), opaque);
      _mm512_mask_storeu_epi32(out + k, live, px);
    }
  }
}

QB_AVX512 void BilinearRowAvx512(uint32_t* out, const Sampler& s, int64_t s0, int64_t ds, int64_t t, int n) {
  BilinearAffineAvx512(out, s, s0, ds, t, 0, n);
}

const SpanKernels kScalar{CopyScalar,           ModulateScalar,       BlendAlphaScalar, BilinearRowScalar,
                          BilinearColumnsScalar, BilinearAffineScalar, BlendConstScalar, BlendScalar,
                          BlendRowsScalar,       BlendSegmentsScalar,  CoverageScalar};
const SpanKernels kSse2{CopySse2,          ModulateSse2,   BlendAlphaSse2, BilinearRowSse2, BilinearColumnsSse2,
                        BilinearAffineSse2, BlendConstSse2, BlendSse2,      BlendRowsSse2,   BlendSegmentsSse2,
                        CoverageSse2};
const SpanKernels kAvx2{CopyAvx2,           ModulateAvx2,   BlendAlphaAvx2, BilinearRowAvx2, BilinearColumnsAvx2,
                        BilinearAffineAvx2, BlendConstAvx2, BlendAvx2,      BlendRowsAvx2,   BlendSegmentsAvx2,
                        CoverageAvx2};
const SpanKernels kAvx512{CopyAvx2,           ModulateAvx2,     BlendAlphaAvx2, BilinearRowAvx512, BilinearColumnsAvx512,
                          BilinearAffineAvx512, BlendConstAvx512, BlendAvx512,    BlendRowsAvx512, BlendSegmentsAvx512,
                          CoverageAvx512};

}  // namespace

void BilinearColumns::Prepare(const Sampler& s, int64_t org, int64_t step, int x0, int x1) {
  if (x1 <= x0) return;
  const bool same = Serves(org, step, s.tex.width, s.addressU);
  if (same && x0 >= from && x1 <= to) return;
  if (!same) {
    // This table is set aside, in place of one set aside before it where all are in use; one of these columns
    // taken back, or a new one begun (on the vectors of the one it replaces).
    BilinearTable& self = *this;
    const auto match = std::find_if(kept.begin(), kept.end(), [&](const BilinearTable& t) {
      return t.Serves(org, step, s.tex.width, s.addressU);
    });
    if (match != kept.end()) {
      std::swap(self, *match);
    } else {
      if (from < to) {
        if (kept.size() < kKept) {
          kept.emplace_back();
          std::swap(self, kept.back());
        } else {
          std::swap(self, kept[nextKept]);
          nextKept = (nextKept + 1) % kKept;
        }
      }
      origin = org, ds = step, width = s.tex.width, addressU = s.addressU;
      from = to = x0;
      lo = INT32_MAX, hi = -1;
      rising = falling = true;
      windowsTo = 0;
    }
    vr0 = vr1 = nullptr;
    // Room for the 128-bit reads of a texel pair at the last column, and for the AVX-512 kernel's window of 32
    // texels from any column.
    if (vertical.size() < 4 * size_t(width) + 128) vertical.resize(4 * size_t(width) + 128);
    if (x0 >= from && x1 <= to) return;
  }
  const int32_t newFrom = std::min<int32_t>(from, x0), newTo = std::max<int32_t>(to, x1);
  if (c0.size() < size_t(newTo)) {
    c0.resize(size_t(newTo));
    c1.resize(size_t(newTo));
    weight.resize(4 * (size_t(newTo) + 16));
  }
  // Columns [a, b), then whether each column of [a, b] (the one after the new ones joins the old) keeps the order
  // of the one before it.
  // The members are worked on in locals: the stores to the tables might otherwise be taken to change them, and
  // each column would wait for them to be stored and read back.
  auto fill = [&](int32_t a, int32_t b) {
    if (a >= b) return;
    int32_t* const p0 = c0.data();
    int32_t* const p1 = c1.data();
    uint32_t* const weights = weight.data();
    const int64_t org = origin, step = ds;
    const int32_t n = width;
    const uint32_t mode = addressU;
    int32_t low = lo, high = hi;
    bool up = rising, down = falling;
    for (int32_t k = a; k < b; ++k) {
      const int64_t x = BilinearPos(org + step * k);
      const int64_t i = x >> 16;
      const uint32_t fx = BilinearWeight(x);
      int32_t p, q;
      // Both texels inside the texture are themselves in every addressing mode.
      if (i >= 0 && i + 1 < n)
        p = int32_t(i), q = int32_t(i + 1);
      else
        p = Address(i, n, mode), q = Address(i + 1, n, mode);
      if (p < 0 || q < 0) {
        p = q = -1;
        up = down = false;
      } else {
        low = std::min({low, p, q}), high = std::max({high, p, q});
      }
      p0[k] = p, p1[k] = q;
      const uint32_t pair = uint32_t(PairWeight(fx));
      for (int ch = 0; ch < 4; ++ch) weights[4 * size_t(k) + ch] = pair;
    }
    for (int32_t k = std::max(a, newFrom + 1); k <= std::min(b, newTo - 1); ++k) {
      const size_t u = size_t(k - 1), w = size_t(k);
      up = up && p0[w] >= p0[u] && p1[w] >= p1[u];
      down = down && p0[w] <= p0[u] && p1[w] <= p1[u];
    }
    lo = low, hi = high, rising = up, falling = down;
  };
  fill(newFrom, from);
  fill(std::max(to, newFrom), newTo);
  from = newFrom, to = newTo;
}

void BilinearColumns::TexelsOf(int first, int n, int32_t* a, int32_t* b) const {
  const size_t f = size_t(first), l = size_t(first + n - 1);
  if (n <= 0) {
    *a = 0, *b = -1;
  } else if (rising) {
    *a = std::min(c0[f], c1[f]), *b = std::max(c0[l], c1[l]);
  } else if (falling) {
    *a = std::min(c0[l], c1[l]), *b = std::max(c0[f], c1[f]);
  } else {
    *a = lo, *b = hi;
  }
}

bool SpanBlendOf(const BlendState& b, SpanBlend* out) {
  SpanBlend r;
  if (b.enable) {
    if (!ChannelOpOf(b.src, b.dst, b.op, &r.color)) return false;
    if (!b.separate)
      r.alpha = r.color;
    else if (!ChannelOpOf(b.srcA, b.dstA, b.opA, &r.alpha))
      return false;
  }
  // The write mask keeps the colour channels together or not at all.
  const uint32_t rgb = b.writeMask & (COLORWRITEENABLE_RED | COLORWRITEENABLE_GREEN | COLORWRITEENABLE_BLUE);
  if (rgb == 0)
    r.color = ChannelOp::Keep;
  else if (rgb != (COLORWRITEENABLE_RED | COLORWRITEENABLE_GREEN | COLORWRITEENABLE_BLUE))
    return false;
  if (!(b.writeMask & COLORWRITEENABLE_ALPHA)) r.alpha = ChannelOp::Keep;
  *out = r;
  return true;
}

void SetSpanAlphaTest(SpanBlend* b, bool on, uint32_t func, uint32_t ref) {
  const bool refusesOnlyClear = (func == CMP_GREATEREQUAL && ref == 1) || (func == CMP_GREATER && ref == 0) ||
                                (func == CMP_NOTEQUAL && ref == 0);
  b->test = on && !(refusesOnlyClear && KeepsOnClear(b->color, b->alpha));
  b->func = func, b->ref = ref;
}

uint32_t PremultipliedTexel(uint32_t t) {
  const uint32_t a = A(t);
  return Pack(Mul255(a, a), Mul255(R(t), a), Mul255(G(t), a), Mul255(B(t), a));
}

bool AddsPremultiplied(const SpanBlend& b, SpanBlend* out) {
  if (b.test || b.color != ChannelOp::AddAlpha || (b.alpha != ChannelOp::AddAlpha && b.alpha != ChannelOp::Keep))
    return false;
  *out = b;
  out->color = ChannelOp::Add;
  out->alpha = b.alpha == ChannelOp::Keep ? ChannelOp::Keep : ChannelOp::Add;
  return true;
}

bool OpaqueSourceBlend(const SpanBlend& b, SpanBlend* out) {
  if (b.test && !Compare(b.func, 255, b.ref)) return false;
  auto opaque = [](ChannelOp op) { return op == ChannelOp::Over ? ChannelOp::Copy : OpaqueOp(op); };
  *out = b;
  out->color = opaque(b.color), out->alpha = opaque(b.alpha);
  out->test = false;
  return true;
}

uint32_t SpanBlendPixel(const SpanBlend& b, uint32_t s, uint32_t d) {
  if (b.test && !Compare(b.func, A(s), b.ref)) return d;
  const uint32_t sa = A(s);
  return Pack(ChannelOf(b.alpha, sa, A(d), sa), ChannelOf(b.color, R(s), R(d), sa), ChannelOf(b.color, G(s), G(d), sa),
              ChannelOf(b.color, B(s), B(d), sa));
}

ConstSource MakeConstSource(uint32_t color, const SpanBlend& blend) {
  ConstSource c;
  c.color = color, c.blend = blend;
  const uint32_t a = A(color);
  if (blend.test && !Compare(blend.func, a, blend.ref)) {
    c.skip = true;
    return c;
  }
  c.blend.test = false;  // passed once for the whole row
  bool dependsOnRow = false, changesRow = false, pairs = true;
  for (int ch = 0; ch < 4; ++ch) {
    const uint32_t v = (color >> (8 * ch)) & 0xFF;
    // Per channel d * w + b, divided by 255, plus k (saturated).
    uint32_t w = 255, b = 127, k = 0;
    switch (ch == 3 ? blend.alpha : blend.color) {
      case ChannelOp::Over: w = 255 - a, b = v * a + 127; break;
      case ChannelOp::Copy: w = 0, b = v * 255 + 127; break;
      case ChannelOp::Keep: break;
      case ChannelOp::AddAlpha: k = Mul255(v, a); break;
      case ChannelOp::Add: k = v; break;
      case ChannelOp::InvMul: w = 255 - v; break;
      case ChannelOp::Mul: w = v; break;
    }
    c.weight |= uint64_t(w) << (16 * ch);
    c.bias |= uint64_t(b) << (16 * ch);
    c.add |= k << (8 * ch);
    c.fillColor |= Div255(b) << (8 * ch);
    c.pairBias |= (b % 255 + 1) << (8 * ch);
    c.pairAdd |= b / 255 << (8 * ch);
    pairs = pairs && w <= 127 && k == 0;
    dependsOnRow |= w != 0 || k != 0;
    changesRow |= w != 255 || b != 127 || k != 0;
  }
  c.pairs = pairs;
  c.fill = !dependsOnRow;
  c.skip = !changesRow;
  return c;
}

ConstSource MakeConstSource(uint32_t color, AlphaMode mode) {
  SpanBlend b;
  b.color = ChannelOp::Over;
  b.alpha = mode == AlphaMode::Src   ? ChannelOp::Copy
            : mode == AlphaMode::Dst ? ChannelOp::Keep
            : mode == AlphaMode::Add ? ChannelOp::Add
                                     : ChannelOp::Over;
  return MakeConstSource(color, b);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

bool HasAvx512() {
  static const bool has = HasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has;
}

const char* BestIsaName() { return HasAvx512() ? "AVX-512" : HasAvx2() ? "AVX2" : "SSE2"; }

const SpanKernels& KernelsFor(Isa isa) {
  switch (isa) {
    case Isa::Scalar: return kScalar;
    case Isa::Sse2: return kSse2;
    case Isa::Avx2: return HasAvx2() ? kAvx2 : kSse2;
    default: return HasAvx512() ? kAvx512 : KernelsFor(Isa::Avx2);
  }
}

const SpanKernels& BestKernels() { return KernelsFor(Isa::Avx512); }

void FillRow(uint32_t* dst, int n, uint32_t color) {
  if (HasAvx2()) return FillRowAvx2(dst, n, color);
  std::fill(dst, dst + n, color);
}

}  // namespace Gfx::Soft
