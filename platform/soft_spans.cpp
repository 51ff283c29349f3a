// Scalar, SSE2 and AVX2 row kernels of the software device.
#include "platform/soft_spans.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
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

// One bilinear pixel from two row pointers at column i (both i and i + 1 inside the rows).
inline __m128i BilinearPixel(const uint32_t* r0, const uint32_t* r1, int64_t i, __m128i wy0, __m128i wy1,
                             uint32_t fx) {
  const __m128i z = _mm_setzero_si128();
  __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + i)), z);
  __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + i)), z);
  __m128i v = _mm_add_epi16(_mm_mullo_epi16(a, wy0), _mm_mullo_epi16(b, wy1));  // [v0 c0..c3, v1 c0..c3]
  __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));                    // v0c0 v1c0 v0c1 v1c1 ...
  __m128i w = _mm_set1_epi32(int((fx << 16) | (128 - fx)));
  __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairs, w), _mm_set1_epi32(8192));
  return _mm_srli_epi32(sum, 14);  // four 32-bit channels
}

// The vertical pass of a row, done once per texel column: v = row0 * (128 - fy) + row1 * fy as
// 16-bit channels, four per texel.
void VerticalPass(uint16_t* v, const uint32_t* r0, const uint32_t* r1, int64_t i0, int64_t count, uint32_t fy) {
  const __m128i z = _mm_setzero_si128();
  const __m128i wy0 = _mm_set1_epi16(int16_t(128 - fy)), wy1 = _mm_set1_epi16(int16_t(fy));
  int64_t k = 0;
  for (; k + 2 <= count; k += 2) {
    __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + i0 + k)), z);
    __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + i0 + k)), z);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 4 * k), _mm_add_epi16(_mm_mullo_epi16(a, wy0), _mm_mullo_epi16(b, wy1)));
  }
  for (; k < count; ++k)
    for (int c = 0; c < 4; ++c)
      v[4 * k + c] = uint16_t(((r0[i0 + k] >> (8 * c)) & 0xFF) * (128 - fy) + ((r1[i0 + k] >> (8 * c)) & 0xFF) * fy);
}

void BilinearRowSse2(uint32_t* out, const Sampler& s, int64_t s0, int64_t ds, int64_t t, int n) {
  int64_t y = t - 32768;
  int64_t j = y >> 16;
  uint32_t fy = uint32_t((y >> 9) & 127);
  int32_t j0 = Address(j, s.tex.height, s.addressV), j1 = Address(j + 1, s.tex.height, s.addressV);
  if (j0 < 0 || j1 < 0) {
    BilinearRowScalar(out, s, s0, ds, t, n);
    return;
  }
  const uint32_t* r0 = s.tex.pixels + int64_t(j0) * s.tex.pitch;
  const uint32_t* r1 = s.tex.pixels + int64_t(j1) * s.tex.pitch;
  const __m128i wy0 = _mm_set1_epi16(int16_t(128 - fy)), wy1 = _mm_set1_epi16(int16_t(fy));
  const uint32_t opaque = s.tex.opaque ? 0xFF000000u : 0;
  const int64_t w = s.tex.width;
  int k = 0;
  if (ds > 0 && n >= 16) {
    // Pixels left of the texture's interior go through the sampler, then the interior runs on a
    // vertically filtered copy of the two rows, then the rest through the sampler again.
    for (; k < n && ((s0 + ds * k - 32768) >> 16) < 0; ++k) out[k] = Sample(s, s0 + ds * k, t);
    int end = k;
    while (end < n && ((s0 + ds * end - 32768) >> 16) + 1 < w) ++end;
    if (end > k) {
      int64_t iA = (s0 + ds * k - 32768) >> 16, iB = ((s0 + ds * (end - 1) - 32768) >> 16) + 1;
      thread_local std::vector<uint16_t> vbuf;
      // Two spare texels so that every 128-bit load below stays inside the buffer.
      if (vbuf.size() < size_t(iB - iA + 3) * 4) vbuf.resize(size_t(iB - iA + 3) * 4);
      VerticalPass(vbuf.data(), r0, r1, iA, iB - iA + 1, fy);
      const uint16_t* v = vbuf.data();
      const __m128i round = _mm_set1_epi32(8192);
      for (; k + 2 <= end; k += 2) {
        int64_t x0 = s0 + ds * k - 32768, x1 = x0 + ds;
        uint32_t fx0 = uint32_t((x0 >> 9) & 127), fx1 = uint32_t((x1 >> 9) & 127);
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * ((x0 >> 16) - iA)));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * ((x1 >> 16) - iA)));
        __m128i pa = _mm_unpacklo_epi16(a, _mm_srli_si128(a, 8));
        __m128i pb = _mm_unpacklo_epi16(b, _mm_srli_si128(b, 8));
        __m128i ra = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pa, _mm_set1_epi32(int((fx0 << 16) | (128 - fx0)))), round), 14);
        __m128i rb = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pb, _mm_set1_epi32(int((fx1 << 16) | (128 - fx1)))), round), 14);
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
    int64_t x0 = s0 + ds * k - 32768, x1 = x0 + ds;
    int64_t i0 = x0 >> 16, i1 = x1 >> 16;
    if (i0 < 0 || i0 + 1 >= w || i1 < 0 || i1 + 1 >= w) {
      out[k] = Sample(s, s0 + ds * k, t);
      out[k + 1] = Sample(s, s0 + ds * (k + 1), t);
      continue;
    }
    __m128i p0 = BilinearPixel(r0, r1, i0, wy0, wy1, uint32_t((x0 >> 9) & 127));
    __m128i p1 = BilinearPixel(r0, r1, i1, wy0, wy1, uint32_t((x1 >> 9) & 127));
    __m128i p = _mm_packs_epi32(p0, p1);
    p = _mm_packus_epi16(p, p);
    uint64_t both = uint64_t(_mm_cvtsi128_si64(p));
    out[k] = uint32_t(both) | opaque;
    out[k + 1] = uint32_t(both >> 32) | opaque;
  }
  for (; k < n; ++k) out[k] = Sample(s, s0 + ds * k, t);
}

// ---------------------------------------------------------------------------------------------
// AVX2 (compiled for the target, used only when the processor reports it)

#define QB_AVX2 __attribute__((target("avx2")))

QB_AVX2 inline __m256i Div255x16(__m256i t) {
  __m256i u = _mm256_add_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(1)), _mm256_srli_epi16(t, 8));
  return _mm256_srli_epi16(u, 8);
}

QB_AVX2 void BlendAlphaAvx2(uint32_t* dst, const uint32_t* src, int n, AlphaMode mode) {
  const __m256i colour = _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
  const __m256i alpha255 = _mm256_set_epi16(255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0);
  __m256i cm = _mm256_set1_epi16(-1), sa0 = _mm256_setzero_si256(), da0 = _mm256_setzero_si256();
  if (mode == AlphaMode::Src) cm = colour, sa0 = alpha255;
  if (mode == AlphaMode::Dst) cm = colour, da0 = alpha255;
  const __m256i am = _mm256_set1_epi32(int(0xFF000000u));
  const __m256i z = _mm256_setzero_si256();
  const __m256i c255 = _mm256_set1_epi16(255), c127 = _mm256_set1_epi16(127);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    __m256i sa = _mm256_and_si256(s, am);
    if (mode != AlphaMode::Dst && _mm256_movemask_epi8(_mm256_cmpeq_epi8(sa, am)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
      continue;
    }
    if (mode != AlphaMode::Src && _mm256_movemask_epi8(_mm256_cmpeq_epi8(sa, z)) == -1) continue;
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    __m256i res[2];
    for (int h = 0; h < 2; ++h) {
      __m256i s16 = h ? _mm256_unpackhi_epi8(s, z) : _mm256_unpacklo_epi8(s, z);
      __m256i d16 = h ? _mm256_unpackhi_epi8(d, z) : _mm256_unpacklo_epi8(d, z);
      __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF);
      __m256i ia = _mm256_sub_epi16(c255, a);
      __m256i fs = _mm256_or_si256(_mm256_and_si256(a, cm), sa0);
      __m256i fd = _mm256_or_si256(_mm256_and_si256(ia, cm), da0);
      __m256i t = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(s16, fs), _mm256_mullo_epi16(d16, fd)), c127);
      res[h] = Div255x16(t);
    }
    __m256i r = _mm256_packus_epi16(res[0], res[1]);
    if (mode == AlphaMode::Add) r = _mm256_or_si256(_mm256_andnot_si256(am, r), _mm256_and_si256(am, _mm256_adds_epu8(s, d)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), r);
  }
  if (i < n) BlendAlphaSse2(dst + i, src + i, n - i, mode);
}

QB_AVX2 void ModulateAvx2(uint32_t* dst, const uint32_t* src, int n, uint32_t preOr, uint32_t mod, uint32_t andMask,
                          uint32_t orMask) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i po = _mm256_set1_epi32(int(preOr)), an = _mm256_set1_epi32(int(andMask)),
                o = _mm256_set1_epi32(int(orMask));
  const __m256i m16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(mod)), z);
  const __m256i c127 = _mm256_set1_epi16(127);
  const bool mul = mod != 0xFFFFFFFFu;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i s = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), po);
    if (mul) {
      __m256i lo = Div255x16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, z), m16), c127));
      __m256i hi = Div255x16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, z), m16), c127));
      s = _mm256_packus_epi16(lo, hi);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(_mm256_and_si256(s, an), o));
  }
  if (i < n) ModulateSse2(dst + i, src + i, n - i, preOr, mod, andMask, orMask);
}

const SpanKernels kScalar{CopyScalar, ModulateScalar, BlendAlphaScalar, BilinearRowScalar};
const SpanKernels kSse2{CopySse2, ModulateSse2, BlendAlphaSse2, BilinearRowSse2};
const SpanKernels kAvx2{CopySse2, ModulateAvx2, BlendAlphaAvx2, BilinearRowSse2};

}  // namespace

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

const SpanKernels& KernelsFor(Isa isa) {
  switch (isa) {
    case Isa::Scalar: return kScalar;
    case Isa::Sse2: return kSse2;
    default: return HasAvx2() ? kAvx2 : kSse2;
  }
}

const SpanKernels& BestKernels() { return KernelsFor(Isa::Avx2); }

void FillRow(uint32_t* dst, int n, uint32_t color) { std::fill(dst, dst + n, color); }

}  // namespace Gfx::Soft
