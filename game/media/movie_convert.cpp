#include "game/media/movie_convert.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QB_MOVIE_X86 1
#endif

namespace QB50 {

namespace {

// The BT.601 studio-range matrix in fixed point, shaped for 16-bit multiplies that keep the high half: luma
// enters as Y' << 8 (an unsigned multiply) and loses its offset of 16, with the final rounding, as one constant;
// chroma enters as (C - 128) << 7 against its factor x 2^13 in a rounding multiply ((a * b + 2^14) >> 15). Every
// term is in 1/32 levels and every sum stays inside 16 bits.
constexpr int kLuma = 9539;      // 1.164384 x 32 x 256: (Y' << 8) x kLuma >> 16 is Y' x 1.164384 in 1/32 levels
constexpr int kLumaBias = -580;  // -16 x 1.164384 x 32, plus 16 for rounding the final shift
constexpr int kCrToR = 13075;  // 1.596027
constexpr int kCbToG = 3209;   // 0.391762
constexpr int kCrToG = 6660;   // 0.812968
constexpr int kCbToB = 16525;  // 2.017232

inline int MulRound(int a, int b) { return (a * b + 0x4000) >> 15; }
inline uint32_t Clamp8(int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); }

inline uint32_t FixedPixel(int luma, int cb, int cr) {
  const int y = ((luma << 8) * kLuma >> 16) + kLumaBias;
  const int u = (cb - 128) << 7, v = (cr - 128) << 7;
  const int r = (y + MulRound(v, kCrToR)) >> 5;
  const int g = (y - (MulRound(u, kCbToG) + MulRound(v, kCrToG))) >> 5;
  const int b = (y + MulRound(u, kCbToB)) >> 5;
  return 0xFF000000u | Clamp8(r) << 16 | Clamp8(g) << 8 | Clamp8(b);
}

void PortableRow(uint32_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int count, int xShift,
                 bool odd) {
  const int phase = odd && xShift ? 1 : 0;
  for (int i = 0; i < count; ++i) {
    const int c = (i + phase) >> xShift;
    out[i] = FixedPixel(y[i], cb[c], cr[c]);
  }
}

#if QB_MOVIE_X86
// Sixteen pixels from their luma bytes and their chroma terms (red from Cr, green from both, blue from Cb).
__attribute__((target("avx2"))) inline void Store16(uint32_t* out, __m128i luma, __m256i rv, __m256i guv,
                                                    __m256i bu) {
  const __m256i y = _mm256_add_epi16(
      _mm256_mulhi_epu16(_mm256_slli_epi16(_mm256_cvtepu8_epi16(luma), 8), _mm256_set1_epi16(int16_t(kLuma))),
      _mm256_set1_epi16(kLumaBias));
  const __m256i r = _mm256_srai_epi16(_mm256_add_epi16(y, rv), 5);
  const __m256i g = _mm256_srai_epi16(_mm256_sub_epi16(y, guv), 5);
  const __m256i b = _mm256_srai_epi16(_mm256_add_epi16(y, bu), 5);
  // Saturating packs clamp to 0..255. Within each 128-bit half: br = b0-7 r0-7, ga = g0-7 and opaque alpha;
  // the byte interleaves pair B with G and R with A, the word interleaves give B G R A per pixel, pixels 0-3
  // and 8-11 in lo, 4-7 and 12-15 in hi.
  const __m256i br = _mm256_packus_epi16(b, r);
  const __m256i ga = _mm256_packus_epi16(g, _mm256_set1_epi16(255));
  const __m256i bgw = _mm256_unpacklo_epi8(br, ga), raw = _mm256_unpackhi_epi8(br, ga);
  const __m256i lo = _mm256_unpacklo_epi16(bgw, raw), hi = _mm256_unpackhi_epi16(bgw, raw);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
}

// The chroma terms of sixteen chroma samples.
__attribute__((target("avx2"))) inline void ChromaTerms(__m128i cb, __m128i cr, __m256i* rv, __m256i* guv,
                                                        __m256i* bu) {
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i u = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(cb), bias), 7);
  const __m256i v = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(cr), bias), 7);
  *rv = _mm256_mulhrs_epi16(v, _mm256_set1_epi16(kCrToR));
  *guv = _mm256_add_epi16(_mm256_mulhrs_epi16(u, _mm256_set1_epi16(kCbToG)),
                          _mm256_mulhrs_epi16(v, _mm256_set1_epi16(kCrToG)));
  *bu = _mm256_mulhrs_epi16(u, _mm256_set1_epi16(kCbToB));
}

// The colours of sixteen pixels whose luma terms are y (16-bit lanes), stored as BGRA at out[0..15]. The lanes
// hold the pixels in the order the in-lane interleaves below undo: 0-3 and 8-11 in the first 128-bit half, 4-7
// and 12-15 in the second, so that each interleave leaves eight neighbouring pixels for one whole store.
__attribute__((target("avx2"))) inline void StoreOrdered(uint32_t* out, __m256i y, __m256i rv, __m256i guv,
                                                         __m256i bu) {
  const __m256i r = _mm256_srai_epi16(_mm256_add_epi16(y, rv), 5);
  const __m256i g = _mm256_srai_epi16(_mm256_sub_epi16(y, guv), 5);
  const __m256i b = _mm256_srai_epi16(_mm256_add_epi16(y, bu), 5);
  const __m256i br = _mm256_packus_epi16(b, r);
  const __m256i ga = _mm256_packus_epi16(g, _mm256_set1_epi16(255));
  const __m256i bgw = _mm256_unpacklo_epi8(br, ga), raw = _mm256_unpackhi_epi8(br, ga);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi16(bgw, raw));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_unpackhi_epi16(bgw, raw));
}

// Halved chroma: the terms of sixteen chroma samples, each doubled for the two pixels it serves, in the order
// StoreOrdered takes them (lo for pixels 0-15 of the 32, hi for 16-31). The samples are shuffled before they
// widen so that one in-lane doubling lands every sample on its pixels.
struct THalvedChroma {
  __m256i rvLo, guvLo, buLo, rvHi, guvHi, buHi;
};

__attribute__((target("avx2"))) inline THalvedChroma HalvedChroma(const uint8_t* cb, const uint8_t* cr) {
  // Sample pairs 0, 2, 4, 6 to the first half, 1, 3, 5, 7 to the second.
  const __m128i order = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  __m256i rv, guv, bu;
  ChromaTerms(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb)), order),
              _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr)), order), &rv, &guv, &bu);
  return {_mm256_unpacklo_epi16(rv, rv), _mm256_unpacklo_epi16(guv, guv), _mm256_unpacklo_epi16(bu, bu),
          _mm256_unpackhi_epi16(rv, rv), _mm256_unpackhi_epi16(guv, guv), _mm256_unpackhi_epi16(bu, bu)};
}

// 32 pixels of halved chroma. The luma bytes' groups of four move so that the in-lane widening gives the order
// StoreOrdered takes: groups 0, 2, 4, 6 to the first half, 1, 3, 5, 7 to the second.
__attribute__((target("avx2"))) inline void Store32(uint32_t* out, const uint8_t* luma, const THalvedChroma& c) {
  const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma)),
                                                    _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  const __m256i zero = _mm256_setzero_si256(), scale = _mm256_set1_epi16(int16_t(kLuma));
  const __m256i bias = _mm256_set1_epi16(kLumaBias);
  const __m256i y0 = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, bytes), scale), bias);
  const __m256i y1 = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, bytes), scale), bias);
  StoreOrdered(out, y0, c.rvLo, c.guvLo, c.buLo);
  StoreOrdered(out + 16, y1, c.rvHi, c.guvHi, c.buHi);
}

__attribute__((target("avx2"))) void VectorRow(uint32_t* out, const uint8_t* y, const uint8_t* cb,
                                               const uint8_t* cr, int count, int xShift) {
  int i = 0;
  if (xShift) {
    // Halved chroma: the terms of sixteen samples serve 32 pixels.
    for (; i + 32 <= count; i += 32) Store32(out + i, y + i, HalvedChroma(cb + (i >> 1), cr + (i >> 1)));
  } else {
    for (; i + 16 <= count; i += 16) {
      __m256i rv, guv, bu;
      ChromaTerms(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i)),
                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i)), &rv, &guv, &bu);
      Store16(out + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i)), rv, guv, bu);
    }
  }
  if (i < count) PortableRow(out + i, y + i, cb + (i >> xShift), cr + (i >> xShift), count - i, xShift, false);
}

// Asks for the input a kilobyte ahead of the kernel: the planes of a fresh frame come from far caches or memory,
// and the kernel outruns the processor's own prefetching.
inline void Prefetch(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr) {
  constexpr int kAhead = 1024;
  for (const uint8_t* p : {y0, y1, cb, cr}) _mm_prefetch(reinterpret_cast<const char*>(p + kAhead), _MM_HINT_T0);
}

// Two rows on the same chroma row (halved both ways): the chroma terms are made once for both.
__attribute__((target("avx2"))) void VectorRowPair(uint32_t* out0, uint32_t* out1, const uint8_t* y0,
                                                   const uint8_t* y1, const uint8_t* cb, const uint8_t* cr,
                                                   int count) {
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    Prefetch(y0 + i, y1 + i, cb + (i >> 1), cr + (i >> 1));
    const THalvedChroma c = HalvedChroma(cb + (i >> 1), cr + (i >> 1));
    Store32(out0 + i, y0 + i, c);
    Store32(out1 + i, y1 + i, c);
  }
  if (i < count) {
    PortableRow(out0 + i, y0 + i, cb + (i >> 1), cr + (i >> 1), count - i, 1, false);
    PortableRow(out1 + i, y1 + i, cb + (i >> 1), cr + (i >> 1), count - i, 1, false);
  }
}

// The same halved-chroma kernel twice as wide, for processors with AVX-512 (byte and word forms): 64 pixels
// from 32 chroma samples. The in-lane steps work on four 128-bit quarters, so the luma groups of four and the
// widened chroma pairs go four apart: 0, 4, 8, 12 to the first quarter, 1, 5, 9, 13 to the second and so on;
// each store then takes sixteen neighbouring pixels.
#define QB_AVX512 __attribute__((target("avx512f,avx512bw")))

QB_AVX512 inline __m512i QuarterOrder(__m512i v) {
  // (The masked form with every lane kept is the plain permute; the unmasked intrinsic trips a false
  // uninitialised-value warning in some compilers.)
  return _mm512_maskz_permutexvar_epi32(__mmask16(0xFFFF),
                                        _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), v);
}

// StoreOrdered for 32 pixels: 0-3 and 16-19 in the first quarter, 4-7 and 20-23 in the second, and so on.
QB_AVX512 inline void StoreOrdered512(uint32_t* out, __m512i y, __m512i rv, __m512i guv, __m512i bu) {
  const __m512i r = _mm512_srai_epi16(_mm512_add_epi16(y, rv), 5);
  const __m512i g = _mm512_srai_epi16(_mm512_sub_epi16(y, guv), 5);
  const __m512i b = _mm512_srai_epi16(_mm512_add_epi16(y, bu), 5);
  const __m512i br = _mm512_packus_epi16(b, r);
  const __m512i ga = _mm512_packus_epi16(g, _mm512_set1_epi16(255));
  const __m512i bgw = _mm512_unpacklo_epi8(br, ga), raw = _mm512_unpackhi_epi8(br, ga);
  _mm512_storeu_si512(out, _mm512_unpacklo_epi16(bgw, raw));
  _mm512_storeu_si512(out + 16, _mm512_unpackhi_epi16(bgw, raw));
}

struct THalvedChroma512 {
  __m512i rvLo, guvLo, buLo, rvHi, guvHi, buHi;
};

// (C - 128) << 7 of 32 chroma samples, in the quarters' order.
QB_AVX512 inline __m512i ChromaOffsets512(const uint8_t* c) {
  const __m512i words = QuarterOrder(_mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c))));
  return _mm512_slli_epi16(_mm512_sub_epi16(words, _mm512_set1_epi16(128)), 7);
}

QB_AVX512 inline THalvedChroma512 HalvedChroma512(const uint8_t* cb, const uint8_t* cr) {
  const __m512i u = ChromaOffsets512(cb), v = ChromaOffsets512(cr);
  const __m512i rv = _mm512_mulhrs_epi16(v, _mm512_set1_epi16(kCrToR));
  const __m512i guv = _mm512_add_epi16(_mm512_mulhrs_epi16(u, _mm512_set1_epi16(kCbToG)),
                                       _mm512_mulhrs_epi16(v, _mm512_set1_epi16(kCrToG)));
  const __m512i bu = _mm512_mulhrs_epi16(u, _mm512_set1_epi16(kCbToB));
  return {_mm512_unpacklo_epi16(rv, rv), _mm512_unpacklo_epi16(guv, guv), _mm512_unpacklo_epi16(bu, bu),
          _mm512_unpackhi_epi16(rv, rv), _mm512_unpackhi_epi16(guv, guv), _mm512_unpackhi_epi16(bu, bu)};
}

QB_AVX512 inline void Store64(uint32_t* out, const uint8_t* luma, const THalvedChroma512& c) {
  const __m512i bytes = QuarterOrder(_mm512_loadu_si512(luma));
  const __m512i zero = _mm512_setzero_si512(), scale = _mm512_set1_epi16(int16_t(kLuma));
  const __m512i bias = _mm512_set1_epi16(kLumaBias);
  const __m512i y0 = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_unpacklo_epi8(zero, bytes), scale), bias);
  const __m512i y1 = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_unpackhi_epi8(zero, bytes), scale), bias);
  StoreOrdered512(out, y0, c.rvLo, c.guvLo, c.buLo);
  StoreOrdered512(out + 32, y1, c.rvHi, c.guvHi, c.buHi);
}

// Halved chroma: 64 pixels at a time, the rest through the AVX2 row.
QB_AVX512 void WideRow(uint32_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int count) {
  int i = 0;
  for (; i + 64 <= count; i += 64) Store64(out + i, y + i, HalvedChroma512(cb + (i >> 1), cr + (i >> 1)));
  if (i < count) VectorRow(out + i, y + i, cb + (i >> 1), cr + (i >> 1), count - i, 1);
}

QB_AVX512 void WideRowPair(uint32_t* out0, uint32_t* out1, const uint8_t* y0, const uint8_t* y1,
                           const uint8_t* cb, const uint8_t* cr, int count) {
  int i = 0;
  for (; i + 64 <= count; i += 64) {
    Prefetch(y0 + i, y1 + i, cb + (i >> 1), cr + (i >> 1));
    const THalvedChroma512 c = HalvedChroma512(cb + (i >> 1), cr + (i >> 1));
    Store64(out0 + i, y0 + i, c);
    Store64(out1 + i, y1 + i, c);
  }
  if (i < count) VectorRowPair(out0 + i, out1 + i, y0 + i, y1 + i, cb + (i >> 1), cr + (i >> 1), count - i);
}

// The widest kernel the processor runs: 2 AVX-512, 1 AVX2, 0 the portable code.
int KernelLevel() {
  static const int level = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? 2
                           : __builtin_cpu_supports("avx2")                                          ? 1
                                                                                                     : 0;
  return level;
}
#endif

}  // namespace

void ConvertMovieRowPortable(uint32_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int count,
                             int xShift, bool odd) {
  PortableRow(out, y, cb, cr, count, xShift, odd);
}

void ConvertMovieRow(uint32_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int count, int xShift,
                     bool odd) {
  if (count <= 0) return;
#if QB_MOVIE_X86
  if (const int level = KernelLevel()) {
    if (odd && xShift) {
      // The first pixel shares its chroma with the one before it; the rest start a pair.
      out[0] = FixedPixel(y[0], cb[0], cr[0]);
      ++out, ++y, ++cb, ++cr, --count;
    }
    if (level == 2 && xShift)
      WideRow(out, y, cb, cr, count);
    else
      VectorRow(out, y, cb, cr, count, xShift);
    return;
  }
#endif
  PortableRow(out, y, cb, cr, count, xShift, odd);
}

namespace {

// Two neighbouring rows that share their chroma row, halved both ways; as two ConvertMovieRow calls.
void ConvertRowPair(uint32_t* out0, uint32_t* out1, const uint8_t* y0, const uint8_t* y1, const uint8_t* cb,
                    const uint8_t* cr, int count, bool odd) {
#if QB_MOVIE_X86
  const int level = KernelLevel();
  if (level && count > 0) {
    if (odd) {
      out0[0] = FixedPixel(y0[0], cb[0], cr[0]);
      out1[0] = FixedPixel(y1[0], cb[0], cr[0]);
      ++out0, ++out1, ++y0, ++y1, ++cb, ++cr, --count;
    }
    if (level == 2)
      WideRowPair(out0, out1, y0, y1, cb, cr, count);
    else
      VectorRowPair(out0, out1, y0, y1, cb, cr, count);
    return;
  }
#endif
  ConvertMovieRow(out0, y0, cb, cr, count, 1, odd);
  ConvertMovieRow(out1, y1, cb, cr, count, 1, odd);
}

}  // namespace

const char* MovieRowKernelName() {
#if QB_MOVIE_X86
  static const char* const names[] = {"portable", "AVX2", "AVX-512"};
  return names[KernelLevel()];
#else
  return "portable";
#endif
}

void FitMovieSize(int width, int height, int maxWidth, int maxHeight, int* outWidth, int* outHeight) {
  if (width <= maxWidth && height <= maxHeight) {
    *outWidth = width, *outHeight = height;
    return;
  }
  // The smaller of the two ratios, compared without rounding: width / maxWidth against height / maxHeight.
  if (int64_t(width) * maxHeight >= int64_t(height) * maxWidth) {
    *outWidth = maxWidth;
    *outHeight = std::max(1, int(int64_t(height) * maxWidth / width));
  } else {
    *outHeight = maxHeight;
    *outWidth = std::max(1, int(int64_t(width) * maxHeight / height));
  }
}

void ConvertMovieImage(const TMovieImage& image, uint32_t* pixels, int pitch, int outWidth, int outHeight) {
  const TMoviePlane& luma = image.planes[0];
  const TMoviePlane& cbPlane = image.planes[1];
  const TMoviePlane& crPlane = image.planes[2];
  if (outWidth <= 0 || outHeight <= 0 || image.width <= 0 || image.height <= 0) return;
  if (outWidth == image.width && outHeight == image.height) {
    const bool odd = image.xShift && (image.x & 1);
    const int cx = image.x >> image.xShift;
    for (int row = 0; row < outHeight;) {
      const int sy = image.y + row, cy = sy >> image.yShift;
      uint32_t* out = pixels + size_t(row) * pitch;
      const uint8_t* y = luma.data + size_t(sy) * luma.stride + image.x;
      const uint8_t* cb = cbPlane.data + size_t(cy) * cbPlane.stride + cx;
      const uint8_t* cr = crPlane.data + size_t(cy) * crPlane.stride + cx;
      if (image.xShift && image.yShift && !(sy & 1) && row + 1 < outHeight) {
        ConvertRowPair(out, out + pitch, y, y + luma.stride, cb, cr, outWidth, odd);
        row += 2;
      } else {
        ConvertMovieRow(out, y, cb, cr, outWidth, image.xShift, odd);
        ++row;
      }
    }
    return;
  }
  std::vector<int> columns(static_cast<size_t>(outWidth));
  for (int ox = 0; ox < outWidth; ++ox) columns[size_t(ox)] = image.x + int(int64_t(ox) * image.width / outWidth);
  for (int oy = 0; oy < outHeight; ++oy) {
    const int sy = image.y + int(int64_t(oy) * image.height / outHeight), cy = sy >> image.yShift;
    const uint8_t* yRow = luma.data + size_t(sy) * luma.stride;
    const uint8_t* cbRow = cbPlane.data + size_t(cy) * cbPlane.stride;
    const uint8_t* crRow = crPlane.data + size_t(cy) * crPlane.stride;
    uint32_t* out = pixels + size_t(oy) * pitch;
    for (int ox = 0; ox < outWidth; ++ox) {
      const int sx = columns[size_t(ox)], cx = sx >> image.xShift;
      out[ox] = FixedPixel(yRow[sx], cbRow[cx], crRow[cx]);
    }
  }
}

uint32_t MovieReferencePixel(int y, int cb, int cr) {
  const double l = 255.0 / 219.0 * (y - 16), scale = 255.0 / 224.0;
  const double r = l + scale * 1.402 * (cr - 128);
  const double g = l - scale * (0.114 * 1.772 / 0.587) * (cb - 128) - scale * (0.299 * 1.402 / 0.587) * (cr - 128);
  const double b = l + scale * 1.772 * (cb - 128);
  auto level = [](double v) { return Clamp8(int(std::lround(v))); };
  return 0xFF000000u | level(r) << 16 | level(g) << 8 | level(b);
}

}  // namespace QB50
