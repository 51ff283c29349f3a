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

// The colours of sixteen pixels whose luma terms are y (16-bit lanes), stored as BGRA: the four pixels of each
// 128-bit half leave through lo and hi in the order the in-lane interleaves give them, the first half's at
// out[0..7], the second's at out[16..23].
__attribute__((target("avx2"))) inline void StoreHalves(uint32_t* out, __m256i y, __m256i rv, __m256i guv,
                                                        __m256i bu) {
  const __m256i r = _mm256_srai_epi16(_mm256_add_epi16(y, rv), 5);
  const __m256i g = _mm256_srai_epi16(_mm256_sub_epi16(y, guv), 5);
  const __m256i b = _mm256_srai_epi16(_mm256_add_epi16(y, bu), 5);
  const __m256i br = _mm256_packus_epi16(b, r);
  const __m256i ga = _mm256_packus_epi16(g, _mm256_set1_epi16(255));
  const __m256i bgw = _mm256_unpacklo_epi8(br, ga), raw = _mm256_unpackhi_epi8(br, ga);
  const __m256i lo = _mm256_unpacklo_epi16(bgw, raw), hi = _mm256_unpackhi_epi16(bgw, raw);
  __m128i* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o, _mm256_castsi256_si128(lo));
  _mm_storeu_si128(o + 1, _mm256_castsi256_si128(hi));
  _mm_storeu_si128(o + 4, _mm256_extracti128_si256(lo, 1));
  _mm_storeu_si128(o + 5, _mm256_extracti128_si256(hi, 1));
}

// Halved chroma, 32 pixels. Everything stays inside the 128-bit halves: the luma bytes widen with in-lane
// interleaves (pixels 0-7 and 16-23 in one register, 8-15 and 24-31 in the other), and the chroma terms of
// the 16 samples, doubled in-lane, land on exactly those pixels.
__attribute__((target("avx2"))) inline void Store32(uint32_t* out, const uint8_t* luma, __m256i rv, __m256i guv,
                                                    __m256i bu) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
  const __m256i zero = _mm256_setzero_si256(), scale = _mm256_set1_epi16(int16_t(kLuma));
  const __m256i bias = _mm256_set1_epi16(kLumaBias);
  const __m256i y0 = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, bytes), scale), bias);
  const __m256i y1 = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, bytes), scale), bias);
  StoreHalves(out, y0, _mm256_unpacklo_epi16(rv, rv), _mm256_unpacklo_epi16(guv, guv),
              _mm256_unpacklo_epi16(bu, bu));
  StoreHalves(out + 8, y1, _mm256_unpackhi_epi16(rv, rv), _mm256_unpackhi_epi16(guv, guv),
              _mm256_unpackhi_epi16(bu, bu));
}

__attribute__((target("avx2"))) void VectorRow(uint32_t* out, const uint8_t* y, const uint8_t* cb,
                                               const uint8_t* cr, int count, int xShift) {
  int i = 0;
  if (xShift) {
    // Halved chroma: the terms of sixteen samples serve 32 pixels.
    for (; i + 32 <= count; i += 32) {
      __m256i rv, guv, bu;
      ChromaTerms(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + (i >> 1))),
                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + (i >> 1))), &rv, &guv, &bu);
      Store32(out + i, y + i, rv, guv, bu);
    }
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

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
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
  if (HasAvx2()) {
    if (odd && xShift) {
      // The first pixel shares its chroma with the one before it; the rest start a pair.
      out[0] = FixedPixel(y[0], cb[0], cr[0]);
      ++out, ++y, ++cb, ++cr, --count;
    }
    VectorRow(out, y, cb, cr, count, xShift);
    return;
  }
#endif
  PortableRow(out, y, cb, cr, count, xShift, odd);
}

bool MovieRowKernelIsVector() {
#if QB_MOVIE_X86
  return HasAvx2();
#else
  return false;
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
    for (int row = 0; row < outHeight; ++row) {
      const int sy = image.y + row, cy = sy >> image.yShift, cx = image.x >> image.xShift;
      ConvertMovieRow(pixels + size_t(row) * pitch, luma.data + size_t(sy) * luma.stride + image.x,
                      cbPlane.data + size_t(cy) * cbPlane.stride + cx, crPlane.data + size_t(cy) * crPlane.stride + cx,
                      outWidth, image.xShift, odd);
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
