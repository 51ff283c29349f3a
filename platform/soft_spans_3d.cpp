// The row kernel of lit, textured, depth-tested triangles. The covered pixels of a triangle's runs are listed
// and taken four at a time (wherever they lie), each group through the steps of the reference 3D row in AVX2
// lanes:
// - depth: the plane in doubles in the reference's order of operations, clamped, scaled and rounded half up,
//   then the depth test and write;
// - texture coordinates: s and t times 65536 / q in doubles, clamped, rounded half away from zero; only their low 32
//   bits are kept, which is all that the wrapping masks (at most 8192 texels a side) and the bilinear weights
//   read;
// - bilinear sampling with the reference's integer steps (vertical pass, then horizontal), four channels of
//   a pixel in four 32-bit lanes;
// - the Gouraud channels from their 16.16 planes, and texel x diffuse per channel rounded as Mul255.
#include "platform/soft_spans_3d.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/gfx_types.h"

namespace Gfx::Soft {

namespace {

#define QB_AVX2 __attribute__((target("avx2")))

// The low 32 bits of the reference's rounding (half away from zero) of each lane, for values already clamped
// to +-1e15 and not NaN: every step below is exact in doubles.
QB_AVX2 inline __m128i RoundLow32(__m256d v) {
  const __m256d t = _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256d f = _mm256_sub_pd(v, t);
  const __m256d one = _mm256_set1_pd(1.0);
  __m256d r = _mm256_add_pd(t, _mm256_and_pd(_mm256_cmp_pd(f, _mm256_set1_pd(0.5), _CMP_GE_OQ), one));
  r = _mm256_sub_pd(r, _mm256_and_pd(_mm256_cmp_pd(f, _mm256_set1_pd(-0.5), _CMP_LE_OQ), one));
  // r modulo 2^32, then moved into the signed range for the conversion.
  const __m256d wrap = _mm256_mul_pd(_mm256_floor_pd(_mm256_mul_pd(r, _mm256_set1_pd(1.0 / 4294967296.0))),
                                     _mm256_set1_pd(4294967296.0));
  const __m256d m = _mm256_sub_pd(_mm256_sub_pd(r, wrap), _mm256_set1_pd(2147483648.0));
  return _mm_xor_si128(_mm256_cvttpd_epi32(m), _mm_set1_epi32(int32_t(0x80000000u)));
}

// The same for values below 2^31 in magnitude: truncating v + 0.5 (v - 0.5 when negative) rounds halves away
// from zero; the sums are exact there, but for the one value below a half that the addition rounds up to 1.
QB_AVX2 inline __m128i RoundSmall(__m256d v) {
  const __m256d sign = _mm256_and_pd(v, _mm256_set1_pd(-0.0));
  return _mm256_cvttpd_epi32(_mm256_add_pd(v, _mm256_or_pd(sign, _mm256_set1_pd(0.5))));
}

// Lanes of a NaN coordinate: the reference hands those to std::llround.
QB_AVX2 __attribute__((noinline)) __m128i RoundNanLanes(__m256d v, __m128i rounded) {
  alignas(32) double d[4];
  alignas(16) int32_t r[4];
  _mm256_store_pd(d, v);
  _mm_store_si128(reinterpret_cast<__m128i*>(r), rounded);
  for (int k = 0; k < 4; ++k)
    if (std::isnan(d[k])) r[k] = int32_t(uint32_t(uint64_t(std::llround(d[k]))));
  return _mm_load_si128(reinterpret_cast<const __m128i*>(r));
}

// The depth test of new values n against stored ones, both unsigned.
QB_AVX2 inline __m128i DepthPasses(uint32_t func, __m128i n, __m128i stored) {
  const __m128i sign = _mm_set1_epi32(int32_t(0x80000000u));
  const __m128i a = _mm_xor_si128(n, sign), b = _mm_xor_si128(stored, sign);
  const __m128i all = _mm_set1_epi32(-1);
  switch (func) {
    case CMP_NEVER: return _mm_setzero_si128();
    case CMP_LESS: return _mm_cmpgt_epi32(b, a);
    case CMP_EQUAL: return _mm_cmpeq_epi32(a, b);
    case CMP_LESSEQUAL: return _mm_xor_si128(_mm_cmpgt_epi32(a, b), all);
    case CMP_GREATER: return _mm_cmpgt_epi32(a, b);
    case CMP_NOTEQUAL: return _mm_xor_si128(_mm_cmpeq_epi32(a, b), all);
    case CMP_GREATEREQUAL: return _mm_xor_si128(_mm_cmpgt_epi32(b, a), all);
    default: return all;
  }
}

// Four pixels as 16-bit channels, then the channel pairs (c0, c1) of pixels 0 and 2 (lo) and 1 and 3 (hi)
// weighted by w (one (1024 - f) | f << 16 per pixel, spread to its channels): the bilinear vertical pass.
QB_AVX2 inline void Vertical(__m128i c0, __m128i c1, __m256i wLo, __m256i wHi, __m256i* lo, __m256i* hi) {
  const __m256i a = _mm256_cvtepu8_epi16(c0), b = _mm256_cvtepu8_epi16(c1);
  const __m256i four = _mm256_set1_epi32(4);
  *lo = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), wLo), four), 3);
  *hi = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), wHi), four), 3);
}

QB_AVX2 inline __m256i Horizontal(__m256i v0, __m256i v1, __m256i w) {
  const __m256i pairs = _mm256_or_si256(v0, _mm256_slli_epi32(v1, 16));
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, w), _mm256_set1_epi32(65536)), 17);
}

// Per-pixel weight pairs of four pixels spread over their channels: lanes of pixels 0 and 2, and of 1 and 3.
QB_AVX2 inline void SpreadWeights(__m128i f, __m256i* lo, __m256i* hi) {
  const __m128i pairs = _mm_or_si128(_mm_slli_epi32(f, 16), _mm_sub_epi32(_mm_set1_epi32(1024), f));
  const __m256i w = _mm256_castsi128_si256(pairs);
  *lo = _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2));
  *hi = _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3));
}

// The bilinear texels of four pixels of a wrapping texture (sides of powers of two, masks one less) at
// coordinates si, ti (in 1/65536 texel, the low 32 bits of the reference's), filtered as the reference's Sample
// filters them: their channels in 32-bit lanes, pixels 0 and 2 in *lo, 1 and 3 in *hi.
QB_AVX2 inline void BilinearWrap4(const int* texels, int32_t texelPitch, uint32_t textureMaskU, uint32_t textureMaskV,
                                  uint32_t texelOrBits, __m128i si, __m128i ti, __m256i* lo, __m256i* hi) {
  const __m128i maskU = _mm_set1_epi32(int32_t(textureMaskU)), maskV = _mm_set1_epi32(int32_t(textureMaskV));
  const __m128i pitch = _mm_set1_epi32(texelPitch), texelOr = _mm_set1_epi32(int32_t(texelOrBits));
  const __m128i one = _mm_set1_epi32(1), weightBits = _mm_set1_epi32(1023), shift = _mm_set1_epi32(32768 - 32);
  const __m128i px = _mm_sub_epi32(si, shift), py = _mm_sub_epi32(ti, shift);
  const __m128i i0Raw = _mm_srai_epi32(px, 16), j = _mm_srai_epi32(py, 16);
  const __m128i wx = _mm_and_si128(_mm_srli_epi32(px, 6), weightBits);
  const __m128i wy = _mm_and_si128(_mm_srli_epi32(py, 6), weightBits);
  const __m128i i0 = _mm_and_si128(i0Raw, maskU), i1 = _mm_and_si128(_mm_add_epi32(i0Raw, one), maskU);
  const __m128i r0 = _mm_mullo_epi32(_mm_and_si128(j, maskV), pitch);
  const __m128i r1 = _mm_mullo_epi32(_mm_and_si128(_mm_add_epi32(j, one), maskV), pitch);
  __m256i wyLo, wyHi, wxLo, wxHi;
  SpreadWeights(wy, &wyLo, &wyHi);
  SpreadWeights(wx, &wxLo, &wxHi);
  __m256i v0Lo, v0Hi, v1Lo, v1Hi;
  const __m128i wraps = _mm_cmpeq_epi32(i0, maskU);
  if (_mm_testz_si128(wraps, wraps)) {
    // No lane wraps between its two columns: each texel pair is one 64-bit load; pixels 0 and 2 go to the low
    // half, 1 and 3 to the high one.
    const __m256i wide = _mm256_set1_epi64x(int64_t(texelOrBits) | int64_t(texelOrBits) << 32);
    const __m128i a0 = _mm_shuffle_epi32(_mm_add_epi32(r0, i0), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i a1 = _mm_shuffle_epi32(_mm_add_epi32(r1, i0), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i row0 = _mm256_or_si256(_mm256_i32gather_epi64(reinterpret_cast<const long long*>(texels), a0, 4), wide);
    const __m256i row1 = _mm256_or_si256(_mm256_i32gather_epi64(reinterpret_cast<const long long*>(texels), a1, 4), wide);
    // row0 holds (p00, p10) of pixels 0, 2 | 1, 3; as 16-bit channels, pixel 0 and 2's pairs in one register.
    const __m256i a = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(row0));
    const __m256i b = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(row1));
    const __m256i c = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(row0, 1));
    const __m256i e = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(row1, 1));
    const __m256i four = _mm256_set1_epi32(4);
    v0Lo = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), wyLo), four), 3);
    v1Lo = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), wyLo), four), 3);
    v0Hi = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(c, e), wyHi), four), 3);
    v1Hi = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(c, e), wyHi), four), 3);
  } else {
    const __m128i p00 = _mm_or_si128(_mm_i32gather_epi32(texels, _mm_add_epi32(r0, i0), 4), texelOr);
    const __m128i p10 = _mm_or_si128(_mm_i32gather_epi32(texels, _mm_add_epi32(r0, i1), 4), texelOr);
    const __m128i p01 = _mm_or_si128(_mm_i32gather_epi32(texels, _mm_add_epi32(r1, i0), 4), texelOr);
    const __m128i p11 = _mm_or_si128(_mm_i32gather_epi32(texels, _mm_add_epi32(r1, i1), 4), texelOr);
    Vertical(p00, p01, wyLo, wyHi, &v0Lo, &v0Hi);
    Vertical(p10, p11, wyLo, wyHi, &v1Lo, &v1Hi);
  }
  *lo = Horizontal(v0Lo, v1Lo, wxLo), *hi = Horizontal(v0Hi, v1Hi, wxHi);
}

// Mul255 per 32-bit lane: (t + 1 + (t >> 8)) >> 8 of t = a b + 127.
QB_AVX2 inline __m256i Mul255x8(__m256i a, __m256i b) {
  const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(a, b), _mm256_set1_epi32(127));
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(1)), _mm256_srli_epi32(t, 8)), 8);
}

// The Gouraud channels of the row fit 32-bit lanes at both ends (so everywhere between).
bool ChannelsFit(const Span3d& s, int32_t y, int32_t x0, int32_t x1) {
  constexpr int64_t kLimit = int64_t(1) << 30;
  for (int c = 0; c < 4; ++c) {
    const int64_t at0 = s.cc[c] + s.ca[c] * x0 + s.cb[c] * y, at1 = s.cc[c] + s.ca[c] * (x1 - 1) + s.cb[c] * y;
    if (at0 < -kLimit || at0 > kLimit || at1 < -kLimit || at1 > kLimit) return false;
  }
  return true;
}

// The pixels of a triangle's runs, listed one after the other (x and y apart), so that groups of four take
// four covered pixels wherever they lie: the runs of small triangles are a few pixels each, and groups bound
// to rows would leave most lanes empty and follow every row's length with a branch. Room for eight more
// entries past the end, which the listing writes eight at a time.
constexpr int kListRoom = 512;
struct PixelList {
  alignas(32) int32_t x[kListRoom + 8];
  alignas(32) int32_t y[kListRoom + 8];
  int count = 0;
};

// Shades the listed pixels: four at a time through the depth test and, where any passes, the texture and the
// colour. The pixels are distinct (one triangle's), so each lane is read and written back on its own.
QB_AVX2 void ShadeList(const Span3d& s, const PixelList& list, uint32_t* colorBase, int32_t colorPitch,
                       uint32_t* depthBase, int32_t depthPitch) {
  const __m256d za = _mm256_set1_pd(s.za), zb = _mm256_set1_pd(s.zb), zc = _mm256_set1_pd(s.zc);
  const __m256d qa = _mm256_set1_pd(s.qa), qb = _mm256_set1_pd(s.qb), qc = _mm256_set1_pd(s.qc);
  const __m256d sa = _mm256_set1_pd(s.sa), sb = _mm256_set1_pd(s.sb), sc = _mm256_set1_pd(s.sc);
  const __m256d ta = _mm256_set1_pd(s.ta), tb = _mm256_set1_pd(s.tb), tc = _mm256_set1_pd(s.tc);
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
  const __m256d scale = _mm256_set1_pd(s.depthScale), tiny = _mm256_set1_pd(1e-30), fix = _mm256_set1_pd(65536.0);
  const __m256d lo = _mm256_set1_pd(-1e15), hi = _mm256_set1_pd(1e15);
  const bool d16 = s.depthScale <= 65535.0;
  const __m128i cPitch = _mm_set1_epi32(colorPitch), dPitch = _mm_set1_epi32(depthPitch);
  const int* texels = reinterpret_cast<const int*>(s.texels);
  auto low = [](int64_t v) { return int32_t(uint32_t(uint64_t(v))); };
  // The channel planes' low 32 bits in both halves: a pixel's four channels are c + a x + b y in 32-bit lanes,
  // which wrap like the 64-bit values they stand for (those fit at every listed pixel).
  const __m256i da = _mm256_broadcastsi128_si256(_mm_setr_epi32(low(s.ca[0]), low(s.ca[1]), low(s.ca[2]), low(s.ca[3])));
  const __m256i db = _mm256_broadcastsi128_si256(_mm_setr_epi32(low(s.cb[0]), low(s.cb[1]), low(s.cb[2]), low(s.cb[3])));
  const __m256i dc = _mm256_broadcastsi128_si256(_mm_setr_epi32(low(s.cc[0]), low(s.cc[1]), low(s.cc[2]), low(s.cc[3])));
  const __m256i round16 = _mm256_set1_epi32(32768), c255 = _mm256_set1_epi32(255), cZero = _mm256_setzero_si256();
  const __m256i spreadLo = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2), spreadHi = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);

  for (int i = 0; i < list.count; i += 4) {
    // Lanes past the list's end stand for its first pixel of the group, and are written back before it with
    // the values they read.
    const __m128i inList = _mm_cmpgt_epi32(_mm_set1_epi32(list.count - i), lanes);
    const __m128i xi = _mm_blendv_epi8(_mm_set1_epi32(list.x[i]), _mm_load_si128(reinterpret_cast<const __m128i*>(list.x + i)), inList);
    const __m128i yi = _mm_blendv_epi8(_mm_set1_epi32(list.y[i]), _mm_load_si128(reinterpret_cast<const __m128i*>(list.y + i)), inList);
    const __m256d fx = _mm256_cvtepi32_pd(xi), fy = _mm256_cvtepi32_pd(yi);
    // Depth, as the reference rounds it (a NaN gives 0: the maximum answers its second operand then).
    __m256d d = _mm256_add_pd(_mm256_add_pd(zc, _mm256_mul_pd(za, fx)), _mm256_mul_pd(zb, fy));
    d = _mm256_min_pd(_mm256_max_pd(d, zero), one);
    d = _mm256_add_pd(_mm256_mul_pd(d, scale), half);
    // 16-bit depths fit the signed conversion, which truncates them as the floor would; 32-bit ones are moved
    // into its range first.
    const __m128i z = d16 ? _mm256_cvttpd_epi32(d)
                          : _mm_xor_si128(_mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_floor_pd(d), _mm256_set1_pd(2147483648.0))),
                                          _mm_set1_epi32(int32_t(0x80000000u)));
    alignas(16) int32_t dAt[4], cAt[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(dAt), _mm_add_epi32(_mm_mullo_epi32(yi, dPitch), xi));
    const __m128i stored = _mm_i32gather_epi32(reinterpret_cast<const int*>(depthBase),
                                               _mm_load_si128(reinterpret_cast<const __m128i*>(dAt)), 4);
    __m128i pass = inList;
    if (s.zTest) pass = _mm_and_si128(pass, DepthPasses(s.zFunc, z, stored));
    if (_mm_testz_si128(pass, pass)) continue;
    if (s.zWrite) {
      alignas(16) uint32_t out[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_blendv_epi8(stored, z, pass));
      depthBase[dAt[3]] = out[3], depthBase[dAt[2]] = out[2], depthBase[dAt[1]] = out[1], depthBase[dAt[0]] = out[0];
    }

    // Texture coordinates.
    __m256d q = _mm256_add_pd(_mm256_add_pd(qc, _mm256_mul_pd(qa, fx)), _mm256_mul_pd(qb, fy));
    q = _mm256_blendv_pd(q, tiny, _mm256_cmp_pd(q, zero, _CMP_EQ_OQ));
    const __m256d su = _mm256_add_pd(_mm256_add_pd(sc, _mm256_mul_pd(sa, fx)), _mm256_mul_pd(sb, fy));
    const __m256d tu = _mm256_add_pd(_mm256_add_pd(tc, _mm256_mul_pd(ta, fx)), _mm256_mul_pd(tb, fy));
    // One division for both coordinates: s (65536 / q) is s / q 65536 but for the last bit, which moves a
    // coordinate by a 65536th of a texel at most, a pixel by one level at most.
    const __m256d perQ = _mm256_div_pd(fix, q);
    const __m256d sv = _mm256_min_pd(hi, _mm256_max_pd(lo, _mm256_mul_pd(su, perQ)));
    const __m256d tv = _mm256_min_pd(hi, _mm256_max_pd(lo, _mm256_mul_pd(tu, perQ)));
    __m128i si, ti;
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m256d largest = _mm256_max_pd(_mm256_and_pd(sv, absMask), _mm256_and_pd(tv, absMask));
    // (A NaN fails the comparison too.)
    if (_mm256_movemask_pd(_mm256_cmp_pd(largest, _mm256_set1_pd(2147483647.0), _CMP_LT_OQ)) == 0xF) {
      si = RoundSmall(sv), ti = RoundSmall(tv);
    } else {
      si = RoundLow32(sv), ti = RoundLow32(tv);
      if (_mm256_movemask_pd(_mm256_cmp_pd(sv, tv, _CMP_UNORD_Q)) != 0)
        si = RoundNanLanes(sv, si), ti = RoundNanLanes(tv, ti);
    }

    __m256i texLo, texHi;
    BilinearWrap4(texels, s.pitch, s.maskU, s.maskV, s.texelOr, si, ti, &texLo, &texHi);

    // The diffuse colour of each pixel (pixels 0 and 2 in the low lanes, 1 and 3 in the high ones) and the stage.
    const __m256i xw = _mm256_castsi128_si256(xi), yw = _mm256_castsi128_si256(yi);
    const __m256i cLo = _mm256_add_epi32(_mm256_add_epi32(dc, _mm256_mullo_epi32(da, _mm256_permutevar8x32_epi32(xw, spreadLo))),
                                         _mm256_mullo_epi32(db, _mm256_permutevar8x32_epi32(yw, spreadLo)));
    const __m256i cHi = _mm256_add_epi32(_mm256_add_epi32(dc, _mm256_mullo_epi32(da, _mm256_permutevar8x32_epi32(xw, spreadHi))),
                                         _mm256_mullo_epi32(db, _mm256_permutevar8x32_epi32(yw, spreadHi)));
    const __m256i dLo = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(cLo, round16), 16), cZero), c255);
    const __m256i dHi = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(cHi, round16), 16), cZero), c255);
    __m256i outLo = Mul255x8(texLo, dLo), outHi = Mul255x8(texHi, dHi);
    if (s.alphaKind == 1) {
      outLo = _mm256_blend_epi32(outLo, texLo, 0x88), outHi = _mm256_blend_epi32(outHi, texHi, 0x88);
    } else if (s.alphaKind == 2) {
      outLo = _mm256_blend_epi32(outLo, dLo, 0x88), outHi = _mm256_blend_epi32(outHi, dHi, 0x88);
    }
    // Lanes (0, 2) and (1, 3) back to four pixels in order.
    const __m256i words = _mm256_packs_epi32(outLo, outHi);
    const __m128i bytes = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08));
    const __m128i cIndex = _mm_add_epi32(_mm_mullo_epi32(yi, cPitch), xi);
    _mm_store_si128(reinterpret_cast<__m128i*>(cAt), cIndex);
    alignas(16) uint32_t out[4];
    // Where a lane fails, the pixels are read to be written back as they were.
    if (_mm_movemask_ps(_mm_castsi128_ps(pass)) == 0xF)
      _mm_store_si128(reinterpret_cast<__m128i*>(out), bytes);
    else
      _mm_store_si128(reinterpret_cast<__m128i*>(out),
                      _mm_blendv_epi8(_mm_i32gather_epi32(reinterpret_cast<const int*>(colorBase), cIndex, 4), bytes, pass));
    colorBase[cAt[3]] = out[3], colorBase[cAt[2]] = out[2], colorBase[cAt[1]] = out[1], colorBase[cAt[0]] = out[0];
  }
}

#define QB_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

// The depth test of eight new values n against stored ones, both unsigned.
QB_AVX512 inline __mmask8 DepthPasses8(uint32_t func, __m256i n, __m256i stored) {
  switch (func) {
    case CMP_NEVER: return 0;
    case CMP_LESS: return _mm256_cmp_epu32_mask(n, stored, _MM_CMPINT_LT);
    case CMP_EQUAL: return _mm256_cmp_epu32_mask(n, stored, _MM_CMPINT_EQ);
    case CMP_LESSEQUAL: return _mm256_cmp_epu32_mask(n, stored, _MM_CMPINT_LE);
    case CMP_GREATER: return _mm256_cmp_epu32_mask(n, stored, _MM_CMPINT_NLE);
    case CMP_NOTEQUAL: return _mm256_cmp_epu32_mask(n, stored, _MM_CMPINT_NE);
    case CMP_GREATEREQUAL: return _mm256_cmp_epu32_mask(n, stored, _MM_CMPINT_NLT);
    default: return 0xFF;
  }
}

// Per-pixel values of eight pixels spread over the four channel lanes of their pixel: pixels 0-3 (first) and
// 4-7 (second), one pixel per 128-bit lane.
QB_AVX512 inline void Spread8(__m256i v, __m512i* first, __m512i* second) {
  const __m512i w = _mm512_castsi256_si512(v);
  *first = _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3), w);
  *second = _mm512_permutexvar_epi32(_mm512_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7), w);
}

QB_AVX512 inline __m256i RoundSmall8(__m512d v) {
  const __m512i bits = _mm512_castpd_si512(v);
  const __m512i sign = _mm512_and_si512(bits, _mm512_set1_epi64(int64_t(0x8000000000000000ull)));
  const __m512d h = _mm512_castsi512_pd(_mm512_or_si512(sign, _mm512_castpd_si512(_mm512_set1_pd(0.5))));
  return _mm512_cvttpd_epi32(_mm512_add_pd(v, h));
}

// The bilinear passes and the stage over sixteen 32-bit lanes (four channels of four pixels), as Vertical,
// Horizontal, the diffuse channels and Mul255x8 do them.
QB_AVX512 inline __m512i Vertical16(__m512i pairs, __m512i w) {
  return _mm512_srli_epi32(_mm512_add_epi32(_mm512_madd_epi16(pairs, w), _mm512_set1_epi32(4)), 3);
}

QB_AVX512 inline __m512i Horizontal16(__m512i v0, __m512i v1, __m512i w) {
  const __m512i pairs = _mm512_or_si512(v0, _mm512_slli_epi32(v1, 16));
  return _mm512_srli_epi32(_mm512_add_epi32(_mm512_madd_epi16(pairs, w), _mm512_set1_epi32(65536)), 17);
}

QB_AVX512 inline __m512i Diffuse16(__m512i a, __m512i b, __m512i c, __m512i x, __m512i y) {
  const __m512i v = _mm512_add_epi32(_mm512_add_epi32(c, _mm512_mullo_epi32(a, x)), _mm512_mullo_epi32(b, y));
  return _mm512_min_epi32(_mm512_max_epi32(_mm512_srai_epi32(_mm512_add_epi32(v, _mm512_set1_epi32(32768)), 16),
                                           _mm512_setzero_si512()),
                          _mm512_set1_epi32(255));
}

QB_AVX512 inline __m512i Mul255x16(__m512i a, __m512i b) {
  const __m512i t = _mm512_add_epi32(_mm512_mullo_epi32(a, b), _mm512_set1_epi32(127));
  return _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(t, _mm512_set1_epi32(1)), _mm512_srli_epi32(t, 8)), 8);
}

// The list shaded eight pixels at a time in AVX-512 lanes, with the same arithmetic as ShadeList (the same
// values to the bit). Passing lanes are written by scatters.
QB_AVX512 void ShadeListWide(const Span3d& s, const PixelList& list, uint32_t* colorBase, int32_t colorPitch,
                             uint32_t* depthBase, int32_t depthPitch) {
  const __m512d za = _mm512_set1_pd(s.za), zb = _mm512_set1_pd(s.zb), zc = _mm512_set1_pd(s.zc);
  const __m512d qa = _mm512_set1_pd(s.qa), qb = _mm512_set1_pd(s.qb), qc = _mm512_set1_pd(s.qc);
  const __m512d sa = _mm512_set1_pd(s.sa), sb = _mm512_set1_pd(s.sb), sc = _mm512_set1_pd(s.sc);
  const __m512d ta = _mm512_set1_pd(s.ta), tb = _mm512_set1_pd(s.tb), tc = _mm512_set1_pd(s.tc);
  const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0), half = _mm512_set1_pd(0.5);
  const __m512d scale = _mm512_set1_pd(s.depthScale), tiny = _mm512_set1_pd(1e-30), fix = _mm512_set1_pd(65536.0);
  const __m512d lo = _mm512_set1_pd(-1e15), hi = _mm512_set1_pd(1e15);
  const __m512i absBits = _mm512_set1_epi64(0x7FFFFFFFFFFFFFFFll);
  const bool d16 = s.depthScale <= 65535.0;
  const __m256i maskU = _mm256_set1_epi32(int32_t(s.maskU)), maskV = _mm256_set1_epi32(int32_t(s.maskV));
  const __m256i pitch = _mm256_set1_epi32(s.pitch), oneI = _mm256_set1_epi32(1);
  const __m256i texelOr = _mm256_set1_epi32(int32_t(s.texelOr)), weightBits = _mm256_set1_epi32(1023);
  const __m256i bilinearShift = _mm256_set1_epi32(32768 - 32);
  const __m256i cPitch = _mm256_set1_epi32(colorPitch), dPitch = _mm256_set1_epi32(depthPitch);
  const __m512i wide = _mm512_set1_epi64(int64_t(s.texelOr) | int64_t(s.texelOr) << 32);
  const int* texels = reinterpret_cast<const int*>(s.texels);
  auto low = [](int64_t v) { return int32_t(uint32_t(uint64_t(v))); };
  const __m512i da = _mm512_broadcast_i32x4(_mm_setr_epi32(low(s.ca[0]), low(s.ca[1]), low(s.ca[2]), low(s.ca[3])));
  const __m512i db = _mm512_broadcast_i32x4(_mm_setr_epi32(low(s.cb[0]), low(s.cb[1]), low(s.cb[2]), low(s.cb[3])));
  const __m512i dc = _mm512_broadcast_i32x4(_mm_setr_epi32(low(s.cc[0]), low(s.cc[1]), low(s.cc[2]), low(s.cc[3])));
  // Pixels 0-3 come out in the first dword of each 128-bit lane, 4-7 in the second.
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m512i interleave = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);

  for (int i = 0; i < list.count; i += 8) {
    const __mmask8 inList = __mmask8(list.count - i >= 8 ? 0xFF : (1u << (list.count - i)) - 1);
    // Lanes past the list's end stand for its first pixel of the group and are never written.
    const __m256i xi = _mm256_mask_loadu_epi32(_mm256_set1_epi32(list.x[i]), inList, list.x + i);
    const __m256i yi = _mm256_mask_loadu_epi32(_mm256_set1_epi32(list.y[i]), inList, list.y + i);
    const __m512d fx = _mm512_cvtepi32_pd(xi), fy = _mm512_cvtepi32_pd(yi);
    __m512d d = _mm512_add_pd(_mm512_add_pd(zc, _mm512_mul_pd(za, fx)), _mm512_mul_pd(zb, fy));
    // (A NaN gives 0: the maximum answers its second operand then.)
    d = _mm512_min_pd(_mm512_max_pd(d, zero), one);
    d = _mm512_add_pd(_mm512_mul_pd(d, scale), half);
    const __m256i z = d16 ? _mm512_cvttpd_epi32(d)
                          : _mm256_xor_si256(_mm512_cvttpd_epi32(_mm512_sub_pd(_mm512_floor_pd(d), _mm512_set1_pd(2147483648.0))),
                                             _mm256_set1_epi32(int32_t(0x80000000u)));
    const __m256i dIndex = _mm256_add_epi32(_mm256_mullo_epi32(yi, dPitch), xi);
    __mmask8 pass = inList;
    if (s.zTest) pass &= DepthPasses8(s.zFunc, z, _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), pass, dIndex, depthBase, 4));
    if (pass == 0) continue;
    if (s.zWrite) _mm256_mask_i32scatter_epi32(depthBase, pass, dIndex, z, 4);

    __m512d q = _mm512_add_pd(_mm512_add_pd(qc, _mm512_mul_pd(qa, fx)), _mm512_mul_pd(qb, fy));
    q = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(q, zero, _CMP_EQ_OQ), q, tiny);
    const __m512d su = _mm512_add_pd(_mm512_add_pd(sc, _mm512_mul_pd(sa, fx)), _mm512_mul_pd(sb, fy));
    const __m512d tu = _mm512_add_pd(_mm512_add_pd(tc, _mm512_mul_pd(ta, fx)), _mm512_mul_pd(tb, fy));
    const __m512d perQ = _mm512_div_pd(fix, q);
    const __m512d sv = _mm512_min_pd(hi, _mm512_max_pd(lo, _mm512_mul_pd(su, perQ)));
    const __m512d tv = _mm512_min_pd(hi, _mm512_max_pd(lo, _mm512_mul_pd(tu, perQ)));
    const __m512d largest = _mm512_max_pd(_mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(sv), absBits)),
                                          _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(tv), absBits)));
    __m256i si, ti;
    // (A NaN fails the comparison too.)
    if (_mm512_cmp_pd_mask(largest, _mm512_set1_pd(2147483647.0), _CMP_LT_OQ) == 0xFF) {
      si = RoundSmall8(sv), ti = RoundSmall8(tv);
    } else {
      const __m256d s0 = _mm512_castpd512_pd256(sv), s1 = _mm512_extractf64x4_pd(sv, 1);
      const __m256d t0 = _mm512_castpd512_pd256(tv), t1 = _mm512_extractf64x4_pd(tv, 1);
      __m128i sl = RoundLow32(s0), sh = RoundLow32(s1), tl = RoundLow32(t0), th = RoundLow32(t1);
      if (_mm512_cmp_pd_mask(sv, tv, _CMP_UNORD_Q) != 0) {
        sl = RoundNanLanes(s0, sl), sh = RoundNanLanes(s1, sh);
        tl = RoundNanLanes(t0, tl), th = RoundNanLanes(t1, th);
      }
      si = _mm256_setr_m128i(sl, sh), ti = _mm256_setr_m128i(tl, th);
    }

    const __m256i px = _mm256_sub_epi32(si, bilinearShift), py = _mm256_sub_epi32(ti, bilinearShift);
    const __m256i i0Raw = _mm256_srai_epi32(px, 16), j = _mm256_srai_epi32(py, 16);
    const __m256i wx = _mm256_and_si256(_mm256_srli_epi32(px, 6), weightBits);
    const __m256i wy = _mm256_and_si256(_mm256_srli_epi32(py, 6), weightBits);
    const __m256i i0 = _mm256_and_si256(i0Raw, maskU), i1 = _mm256_and_si256(_mm256_add_epi32(i0Raw, oneI), maskU);
    const __m256i r0 = _mm256_mullo_epi32(_mm256_and_si256(j, maskV), pitch);
    const __m256i r1 = _mm256_mullo_epi32(_mm256_and_si256(_mm256_add_epi32(j, oneI), maskV), pitch);
    // Each pixel's texel pair (column i0, then i1) of both rows as one 64-bit value.
    __m512i row0, row1;
    if (_mm256_cmpeq_epi32_mask(i0, maskU) == 0) {
      row0 = _mm512_or_si512(_mm512_i32gather_epi64(_mm256_add_epi32(r0, i0), texels, 4), wide);
      row1 = _mm512_or_si512(_mm512_i32gather_epi64(_mm256_add_epi32(r1, i0), texels, 4), wide);
    } else {
      const __m256i p00 = _mm256_or_si256(_mm256_i32gather_epi32(texels, _mm256_add_epi32(r0, i0), 4), texelOr);
      const __m256i p10 = _mm256_or_si256(_mm256_i32gather_epi32(texels, _mm256_add_epi32(r0, i1), 4), texelOr);
      const __m256i p01 = _mm256_or_si256(_mm256_i32gather_epi32(texels, _mm256_add_epi32(r1, i0), 4), texelOr);
      const __m256i p11 = _mm256_or_si256(_mm256_i32gather_epi32(texels, _mm256_add_epi32(r1, i1), 4), texelOr);
      row0 = _mm512_permutex2var_epi32(_mm512_castsi256_si512(p00), interleave, _mm512_castsi256_si512(p10));
      row1 = _mm512_permutex2var_epi32(_mm512_castsi256_si512(p01), interleave, _mm512_castsi256_si512(p11));
    }
    __m512i wyA, wyB, wxA, wxB;
    const __m256i wyPairs = _mm256_or_si256(_mm256_slli_epi32(wy, 16), _mm256_sub_epi32(_mm256_set1_epi32(1024), wy));
    const __m256i wxPairs = _mm256_or_si256(_mm256_slli_epi32(wx, 16), _mm256_sub_epi32(_mm256_set1_epi32(1024), wx));
    Spread8(wyPairs, &wyA, &wyB);
    Spread8(wxPairs, &wxA, &wxB);
    // As 16-bit channels, one pixel per 128-bit lane: its column-0 texel, then its column-1 texel.
    const __m512i a = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(row0));
    const __m512i b = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(row1));
    const __m512i c = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(row0, 1));
    const __m512i e = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(row1, 1));
    const __m512i texA = Horizontal16(Vertical16(_mm512_unpacklo_epi16(a, b), wyA), Vertical16(_mm512_unpackhi_epi16(a, b), wyA), wxA);
    const __m512i texB = Horizontal16(Vertical16(_mm512_unpacklo_epi16(c, e), wyB), Vertical16(_mm512_unpackhi_epi16(c, e), wyB), wxB);

    __m512i xA, xB, yA, yB;
    Spread8(xi, &xA, &xB);
    Spread8(yi, &yA, &yB);
    const __m512i dA = Diffuse16(da, db, dc, xA, yA), dB = Diffuse16(da, db, dc, xB, yB);
    __m512i outA = Mul255x16(texA, dA), outB = Mul255x16(texB, dB);
    if (s.alphaKind == 1) {
      outA = _mm512_mask_blend_epi32(0x8888, outA, texA), outB = _mm512_mask_blend_epi32(0x8888, outB, texB);
    } else if (s.alphaKind == 2) {
      outA = _mm512_mask_blend_epi32(0x8888, outA, dA), outB = _mm512_mask_blend_epi32(0x8888, outB, dB);
    }
    const __m512i words = _mm512_packs_epi32(outA, outB);
    const __m512i bytes = _mm512_packus_epi16(words, words);
    const __m256i pixels = _mm512_castsi512_si256(_mm512_permutexvar_epi32(order, bytes));
    _mm256_mask_i32scatter_epi32(colorBase, pass, _mm256_add_epi32(_mm256_mullo_epi32(yi, cPitch), xi), pixels, 4);
  }
}

// Adds the pixels x0 <= x < x1 of row y to the list, handing it to `shade` (which empties it) whenever it fills.
template <typename Shade>
QB_AVX2 inline void ListRun(PixelList& list, int32_t y, int32_t x0, int32_t x1, const Shade& shade) {
  const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), ys = _mm256_set1_epi32(y);
  for (int32_t x = x0; x < x1;) {
    const int take = std::min(x1 - x, kListRoom - list.count);
    for (int k = 0; k < take; k += 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(list.x + list.count + k), _mm256_add_epi32(_mm256_set1_epi32(x + k), steps));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(list.y + list.count + k), ys);
    }
    list.count += take, x += take;
    if (list.count == kListRoom) shade();
  }
}

QB_AVX2 int ShadeSpans3dAvx2(const Span3d& s, const SpanRow* rows, int n, uint32_t* colorBase, int32_t colorPitch,
                             uint32_t* depthBase, int32_t depthPitch) {
  // The channels fit the lanes everywhere when they do at the corners of the runs' box; else each row is asked.
  int32_t boxX0 = rows[0].x0, boxX1 = rows[0].x1;
  for (int r = 1; r < n; ++r) boxX0 = std::min(boxX0, rows[r].x0), boxX1 = std::max(boxX1, rows[r].x1);
  const bool allFit = ChannelsFit(s, rows[0].y, boxX0, boxX1) && ChannelsFit(s, rows[n - 1].y, boxX0, boxX1);
  PixelList list;
  auto shade = [&] {
    if (s.wide)
      ShadeListWide(s, list, colorBase, colorPitch, depthBase, depthPitch);
    else
      ShadeList(s, list, colorBase, colorPitch, depthBase, depthPitch);
    list.count = 0;
  };
  int r = 0;
  for (; r < n; ++r) {
    const int32_t y = rows[r].y, x1 = rows[r].x1;
    int32_t x = rows[r].x0;
    if (x1 <= x) continue;
    if (!allFit && !ChannelsFit(s, y, x, x1)) break;
    ListRun(list, y, x, x1, shade);
  }
  if (list.count > 0) shade();
  return r;
}

// ---- The toon program's rows.

// The reference's llround of values from 0 on (not NaN): halves up.
QB_AVX2 inline __m256d RoundHalfUp(__m256d v) {
  const __m256d t = _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  return _mm256_add_pd(t, _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(v, t), _mm256_set1_pd(0.5), _CMP_GE_OQ),
                                        _mm256_set1_pd(1.0)));
}

// (c + a x) + b y, the reference's plane.
QB_AVX2 inline __m256d Plane(double a, double b, double c, __m256d x, __m256d y) {
  return _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(c), _mm256_mul_pd(_mm256_set1_pd(a), x)),
                       _mm256_mul_pd(_mm256_set1_pd(b), y));
}

// Four texels of the wrapping texture at coordinates si, ti (the low 32 bits of the reference's), filtered as
// the reference's Sample filters them: the texels and weights of ShadeList.
QB_AVX2 inline __m128i SampleWrap4(const SpanToon& s, __m128i si, __m128i ti) {
  const int* texels = reinterpret_cast<const int*>(s.texels);
  const __m128i maskU = _mm_set1_epi32(int32_t(s.maskU)), maskV = _mm_set1_epi32(int32_t(s.maskV));
  const __m128i pitch = _mm_set1_epi32(s.pitch), texelOr = _mm_set1_epi32(int32_t(s.texelOr));
  if (!s.linear) {
    const __m128i at = _mm_add_epi32(_mm_mullo_epi32(_mm_and_si128(_mm_srai_epi32(ti, 16), maskV), pitch),
                                     _mm_and_si128(_mm_srai_epi32(si, 16), maskU));
    return _mm_or_si128(_mm_i32gather_epi32(texels, at, 4), texelOr);
  }
  __m256i lo, hi;
  BilinearWrap4(texels, s.pitch, s.maskU, s.maskV, s.texelOr, si, ti, &lo, &hi);
  const __m256i words = _mm256_packs_epi32(lo, hi);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08));
}

// One light term of four unit normals, and its ramp index: the term clamped to 0..1 (0 for a term that is not a
// number: the maximum answers its second operand then), the reference's RoundUnsigned of term x size x 65536,
// shifted down to the texel.
QB_AVX2 inline __m256d LightTerm(const double dir[3], __m256d nx, __m256d ny, __m256d nz) {
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(dir[0]), nx), _mm256_mul_pd(_mm256_set1_pd(dir[1]), ny)),
                       _mm256_mul_pd(_mm256_set1_pd(dir[2]), nz));
}
QB_AVX2 inline __m128i RampIndex(__m256d term, int32_t size, int32_t last) {
  const __m256d clamped = _mm256_min_pd(_mm256_max_pd(term, _mm256_setzero_pd()), _mm256_set1_pd(1.0));
  const __m256d fixed = _mm256_mul_pd(_mm256_mul_pd(clamped, _mm256_set1_pd(double(size))), _mm256_set1_pd(65536.0));
  const __m128i i = _mm_srai_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(fixed, _mm256_set1_pd(0.5))), 16);
  return _mm_blendv_epi8(i, _mm_set1_epi32(last), _mm_cmpeq_epi32(i, _mm_set1_epi32(size)));
}

// One colour channel: its table's byte for the texel's and the ramp's values of the channel.
QB_AVX2 inline __m128i ToonChannel(const uint8_t* table, __m128i texel, __m128i ramp, int shift) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i at = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(texel, shift), byte), 8),
                                  _mm_and_si128(_mm_srli_epi32(ramp, shift), byte));
  return _mm_slli_epi32(_mm_and_si128(_mm_i32gather_epi32(reinterpret_cast<const int*>(table), at, 1), byte), shift);
}

// Whether the lanes' values v (the short way's, within a few units of the last place of the reference's, and
// within `error` steps of it) lie farther than that from the next point where the reference's rounding of them
// to `step` changes (halves of a step: boundaries at (k + 1/2) step): then both round alike. Not-a-number and
// values from 2^31 steps on are in doubt.
QB_AVX2 inline __m256d Clear(__m256d v, double step, double error = 0) {
  const __m256d m = _mm256_mul_pd(v, _mm256_set1_pd(1.0 / step));
  const __m256d a = _mm256_and_pd(m, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll)));
  const __m256d f = _mm256_sub_pd(a, _mm256_round_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
  // 2^-40 of the value: far more than the few last places between the two ways, far less than a step.
  const __m256d room = _mm256_add_pd(_mm256_mul_pd(a, _mm256_set1_pd(0x1p-40)), _mm256_set1_pd(0x1p-40 + error));
  const __m256d apart = _mm256_and_pd(_mm256_sub_pd(f, _mm256_set1_pd(0.5)), _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll)));
  return _mm256_and_pd(_mm256_cmp_pd(apart, room, _CMP_GT_OQ), _mm256_cmp_pd(a, _mm256_set1_pd(2147483648.0), _CMP_LT_OQ));
}

// A light term the short way, the direction (nx, ny, nz) of length len; lanes whose ramp index is in doubt leave
// `clear`. The index is the term x size x 65536 + 1/2 rounded down, then divided by 65536: it changes where term x
// size is a whole number less 1/2 of 1/65536.
QB_AVX2 inline __m256d ShortTerm(const double dir[3], int32_t size, __m256d nx, __m256d ny, __m256d nz, __m256d len,
                                 __m256d* clear) {
  const __m256d d = _mm256_div_pd(LightTerm(dir, nx, ny, nz), len);
  const __m256d at = _mm256_add_pd(_mm256_mul_pd(_mm256_min_pd(_mm256_max_pd(d, _mm256_setzero_pd()), _mm256_set1_pd(1.0)),
                                                 _mm256_set1_pd(double(size) * 65536.0)),
                                   _mm256_set1_pd(0.5 + 32768.0));
  // The two ways' terms differ by a few units of the last place of the light direction's length.
  const double reach = std::fabs(dir[0]) + std::fabs(dir[1]) + std::fabs(dir[2]);
  *clear = _mm256_and_pd(*clear, Clear(at, 65536.0, reach * double(size) * 0x1p-40));
  return d;
}

// The short way to the texture coordinates (in 1/65536 texel) and the two light terms: one division for both
// coordinates, and the normal's direction without the division by 1/w (which only scales it when 1/w > 0) made
// unit length by one division of the term. Answers false when a listed lane is in doubt: its texel (the
// coordinate near a half) or its ramp index (the term near the edge of a texel) might differ from the
// reference's, or the lane is outside what the short way covers (1/w not above 0, a normal of no length).
QB_AVX2 inline bool ShortLookup(const SpanToon& s, __m256d fx, __m256d fy, __m256d q, __m128i inList, __m256d* sv,
                                __m256d* tv, __m256d* d1, __m256d* d2) {
  const __m256d zero = _mm256_setzero_pd();
  __m256d clear = _mm256_cmp_pd(q, zero, _CMP_GT_OQ);
  if (s.textured) {
    const __m256d perQ = _mm256_div_pd(_mm256_set1_pd(65536.0), q);
    *sv = _mm256_mul_pd(Plane(s.sa, s.sb, s.sc, fx, fy), perQ);
    *tv = _mm256_mul_pd(Plane(s.ta, s.tb, s.tc, fx, fy), perQ);
    clear = _mm256_and_pd(clear, _mm256_and_pd(Clear(*sv, 1.0), Clear(*tv, 1.0)));
  }
  if (s.ramped) {
    const __m256d nx = Plane(s.na[0], s.nb[0], s.nc[0], fx, fy), ny = Plane(s.na[1], s.nb[1], s.nc[1], fx, fy);
    const __m256d nz = Plane(s.na[2], s.nb[2], s.nc[2], fx, fy);
    const __m256d len = _mm256_sqrt_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(nx, nx), _mm256_mul_pd(ny, ny)), _mm256_mul_pd(nz, nz)));
    clear = _mm256_and_pd(clear, _mm256_cmp_pd(len, zero, _CMP_GT_OQ));
    *d1 = ShortTerm(s.dir1, s.rampWidth, nx, ny, nz, len, &clear);
    *d2 = s.sameDirections && s.rampHeight == s.rampWidth ? *d1 : ShortTerm(s.dir2, s.rampHeight, nx, ny, nz, len, &clear);
  }
  const int listed = _mm_movemask_ps(_mm_castsi128_ps(inList));
  return (_mm256_movemask_pd(clear) & listed) == listed;
}

// f(k) for each lane k of four whose bit is set; all four (the usual case) without a loop whose end the branches
// cannot foresee.
template <class F>
__attribute__((always_inline)) inline void ForEachLane(int bits, F&& f) {
  if (bits == 0xF) {
    f(0), f(1), f(2), f(3);
    return;
  }
  for (; bits != 0; bits &= bits - 1) f(__builtin_ctz(bits));
}

// The pixels xs[k], ys[k] (k < count; xs and ys aligned to 16 bytes, with room for a group of four past count).
QB_AVX2 void ShadeToonList(const SpanToon& s, const int32_t* xs, const int32_t* ys, int count, uint32_t* colorBase,
                           int32_t colorPitch, uint32_t* depthBase, int32_t depthPitch, const ToonLeftovers& leftovers) {
  const struct {
    const int32_t* x;
    const int32_t* y;
    int count;
  } list{xs, ys, count};
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), fix = _mm256_set1_pd(65536.0);
  const __m256d lo = _mm256_set1_pd(-1e15), hi = _mm256_set1_pd(1e15);
  const bool d16 = s.depthScale <= 65535.0;
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  for (int i = 0; i < list.count; i += 4) {
    // Lanes past the list's end stand for its first pixel of the group, and are never written.
    const __m128i inList = _mm_cmpgt_epi32(_mm_set1_epi32(list.count - i), lanes);
    const __m128i xi = _mm_blendv_epi8(_mm_set1_epi32(list.x[i]), _mm_load_si128(reinterpret_cast<const __m128i*>(list.x + i)), inList);
    const __m128i yi = _mm_blendv_epi8(_mm_set1_epi32(list.y[i]), _mm_load_si128(reinterpret_cast<const __m128i*>(list.y + i)), inList);
    const __m256d fx = _mm256_cvtepi32_pd(xi), fy = _mm256_cvtepi32_pd(yi);
    __m128i pass = inList;
    if (s.depth) {
      // (A NaN gives 0, as the reference's rounding makes it: the maximum answers its second operand then.)
      const __m256d d = _mm256_min_pd(_mm256_max_pd(Plane(s.za, s.zb, s.zc, fx, fy), zero), one);
      const __m256d r = RoundHalfUp(_mm256_mul_pd(d, _mm256_set1_pd(s.depthScale)));
      const __m128i z = d16 ? _mm256_cvttpd_epi32(r)
                            : _mm_xor_si128(_mm256_cvttpd_epi32(_mm256_sub_pd(r, _mm256_set1_pd(2147483648.0))),
                                            _mm_set1_epi32(int32_t(0x80000000u)));
      const __m128i dIndex = _mm_add_epi32(_mm_mullo_epi32(yi, _mm_set1_epi32(depthPitch)), xi);
      const __m128i stored = _mm_mask_i32gather_epi32(_mm_setzero_si128(), reinterpret_cast<const int*>(depthBase),
                                                      dIndex, inList, 4);
      if (s.zTest) pass = _mm_and_si128(pass, DepthPasses(s.zFunc, z, stored));
      if (_mm_testz_si128(pass, pass)) continue;
      if (s.zWrite) {
        alignas(16) int32_t at[4];
        alignas(16) uint32_t value[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), dIndex);
        _mm_store_si128(reinterpret_cast<__m128i*>(value), z);
        ForEachLane(_mm_movemask_ps(_mm_castsi128_ps(pass)), [&](int k) { depthBase[at[k]] = value[k]; });
      }
    }

    __m256d q = Plane(s.qa, s.qb, s.qc, fx, fy);
    q = _mm256_blendv_pd(q, _mm256_set1_pd(1e-30), _mm256_cmp_pd(q, zero, _CMP_EQ_OQ));
    // The texture coordinates and the light terms the short way first, which gives the reference's texels and
    // ramp indices wherever they are not within rounding of where those change; a group with a lane in doubt
    // is worked out the reference's way.
    __m256d unordered = _mm256_setzero_pd();
    __m256d sv = zero, tv = zero, d1 = zero, d2 = zero;
    bool exact = !ShortLookup(s, fx, fy, q, inList, &sv, &tv, &d1, &d2);
    if (exact) {
      if (s.textured) {
        // Clamped with the value second, so that a NaN stays a NaN (and goes to the caller).
        sv = _mm256_min_pd(hi, _mm256_max_pd(lo, _mm256_mul_pd(_mm256_div_pd(Plane(s.sa, s.sb, s.sc, fx, fy), q), fix)));
        tv = _mm256_min_pd(hi, _mm256_max_pd(lo, _mm256_mul_pd(_mm256_div_pd(Plane(s.ta, s.tb, s.tc, fx, fy), q), fix)));
        unordered = _mm256_cmp_pd(sv, tv, _CMP_UNORD_Q);
        sv = _mm256_blendv_pd(sv, zero, unordered), tv = _mm256_blendv_pd(tv, zero, unordered);
      }
      if (s.ramped) {
        __m256d nx = _mm256_div_pd(Plane(s.na[0], s.nb[0], s.nc[0], fx, fy), q);
        __m256d ny = _mm256_div_pd(Plane(s.na[1], s.nb[1], s.nc[1], fx, fy), q);
        __m256d nz = _mm256_div_pd(Plane(s.na[2], s.nb[2], s.nc[2], fx, fy), q);
        const __m256d len = _mm256_sqrt_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(nx, nx), _mm256_mul_pd(ny, ny)), _mm256_mul_pd(nz, nz)));
        const __m256d unit = _mm256_cmp_pd(len, zero, _CMP_GT_OQ);
        nx = _mm256_blendv_pd(nx, _mm256_div_pd(nx, len), unit);
        ny = _mm256_blendv_pd(ny, _mm256_div_pd(ny, len), unit);
        nz = _mm256_blendv_pd(nz, _mm256_div_pd(nz, len), unit);
        d1 = LightTerm(s.dir1, nx, ny, nz), d2 = LightTerm(s.dir2, nx, ny, nz);
      }
    }
    __m128i texel = _mm_set1_epi32(-1);
    // The short way's coordinates lie below 2^31 and away from halves, where adding a half and truncating rounds
    // them as the reference does.
    if (s.textured) texel = exact ? SampleWrap4(s, RoundLow32(sv), RoundLow32(tv)) : SampleWrap4(s, RoundSmall(sv), RoundSmall(tv));
    __m128i ramp = _mm_set1_epi32(-1);
    if (s.ramped) {
      const __m128i col = RampIndex(d1, s.rampWidth, s.lastColumn), row = RampIndex(d2, s.rampHeight, s.lastRow);
      const __m128i at = _mm_add_epi32(_mm_mullo_epi32(row, _mm_set1_epi32(s.rampPitch)), col);
      if (s.lastColumn >= 0 && s.lastRow >= 0) {
        ramp = _mm_or_si128(_mm_i32gather_epi32(reinterpret_cast<const int*>(s.ramp), at, 4), _mm_set1_epi32(int32_t(s.rampOr)));
      } else {
        const __m128i border = _mm_or_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), col), _mm_cmpgt_epi32(_mm_setzero_si128(), row));
        const __m128i read = _mm_andnot_si128(border, _mm_set1_epi32(-1));
        ramp = _mm_or_si128(_mm_mask_i32gather_epi32(_mm_setzero_si128(), reinterpret_cast<const int*>(s.ramp), at, read, 4),
                            _mm_set1_epi32(int32_t(s.rampOr)));
        ramp = _mm_blendv_epi8(ramp, _mm_set1_epi32(int32_t(s.rampBorder)), border);
      }
    }
    const __m128i out = _mm_or_si128(_mm_or_si128(_mm_set1_epi32(int32_t(0xFF000000u)), ToonChannel(s.channels[0], texel, ramp, 16)),
                                     _mm_or_si128(ToonChannel(s.channels[1], texel, ramp, 8), ToonChannel(s.channels[2], texel, ramp, 0)));
    alignas(16) uint32_t pixels[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(pixels), out);
    const int passing = _mm_movemask_ps(_mm_castsi128_ps(pass));
    const int left = passing & _mm256_movemask_pd(unordered);
    ForEachLane(passing & ~left,
                [&](int k) { colorBase[int64_t(list.y[i + k]) * colorPitch + list.x[i + k]] = pixels[k]; });
    ForEachLane(left, [&](int k) { leftovers.shade(leftovers.data, list.x[i + k], list.y[i + k]); });
  }
}

// ShadeToonList eight pixels at a time in AVX-512 lanes, the short way only: a group with a lane in doubt (before
// anything of it is written) goes to ShadeToonList, which works it out the reference's way. The same values to
// the bit.
QB_AVX512 inline __m512d Plane8(double a, double b, double c, __m512d x, __m512d y) {
  return _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(c), _mm512_mul_pd(_mm512_set1_pd(a), x)), _mm512_mul_pd(_mm512_set1_pd(b), y));
}

QB_AVX512 inline __mmask8 Clear8(__m512d v, double step, double error = 0) {
  const __m512d a = _mm512_abs_pd(_mm512_mul_pd(v, _mm512_set1_pd(1.0 / step)));
  const __m512d f = _mm512_sub_pd(a, _mm512_roundscale_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
  const __m512d room = _mm512_add_pd(_mm512_mul_pd(a, _mm512_set1_pd(0x1p-40)), _mm512_set1_pd(0x1p-40 + error));
  const __m512d apart = _mm512_abs_pd(_mm512_sub_pd(f, _mm512_set1_pd(0.5)));
  return _mm512_cmp_pd_mask(apart, room, _CMP_GT_OQ) & _mm512_cmp_pd_mask(a, _mm512_set1_pd(2147483648.0), _CMP_LT_OQ);
}

QB_AVX512 inline __m512d ShortTerm8(const double dir[3], int32_t size, __m512d nx, __m512d ny, __m512d nz, __m512d len,
                                    __mmask8* clear) {
  const __m512d dot = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(dir[0]), nx), _mm512_mul_pd(_mm512_set1_pd(dir[1]), ny)),
                                    _mm512_mul_pd(_mm512_set1_pd(dir[2]), nz));
  const __m512d d = _mm512_div_pd(dot, len);
  const __m512d at = _mm512_add_pd(_mm512_mul_pd(_mm512_min_pd(_mm512_max_pd(d, _mm512_setzero_pd()), _mm512_set1_pd(1.0)),
                                                 _mm512_set1_pd(double(size) * 65536.0)),
                                   _mm512_set1_pd(0.5 + 32768.0));
  const double reach = std::fabs(dir[0]) + std::fabs(dir[1]) + std::fabs(dir[2]);
  *clear &= Clear8(at, 65536.0, reach * double(size) * 0x1p-40);
  return d;
}

QB_AVX512 inline __m256i RampIndex8(__m512d term, int32_t size, int32_t last) {
  const __m512d clamped = _mm512_min_pd(_mm512_max_pd(term, _mm512_setzero_pd()), _mm512_set1_pd(1.0));
  const __m512d fixed = _mm512_mul_pd(_mm512_mul_pd(clamped, _mm512_set1_pd(double(size))), _mm512_set1_pd(65536.0));
  const __m256i i = _mm256_srai_epi32(_mm512_cvttpd_epi32(_mm512_add_pd(fixed, _mm512_set1_pd(0.5))), 16);
  return _mm256_mask_blend_epi32(_mm256_cmpeq_epi32_mask(i, _mm256_set1_epi32(size)), i, _mm256_set1_epi32(last));
}

QB_AVX512 inline __m256i SampleWrap8(const SpanToon& s, __m256i si, __m256i ti) {
  const int* texels = reinterpret_cast<const int*>(s.texels);
  const __m256i maskU = _mm256_set1_epi32(int32_t(s.maskU)), maskV = _mm256_set1_epi32(int32_t(s.maskV));
  const __m256i pitch = _mm256_set1_epi32(s.pitch), texelOr = _mm256_set1_epi32(int32_t(s.texelOr)), one = _mm256_set1_epi32(1);
  if (!s.linear) {
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(_mm256_srai_epi32(ti, 16), maskV), pitch),
                                        _mm256_and_si256(_mm256_srai_epi32(si, 16), maskU));
    return _mm256_or_si256(_mm256_i32gather_epi32(texels, at, 4), texelOr);
  }
  const __m256i shift = _mm256_set1_epi32(32768 - 32), weightBits = _mm256_set1_epi32(1023);
  const __m256i px = _mm256_sub_epi32(si, shift), py = _mm256_sub_epi32(ti, shift);
  const __m256i i = _mm256_srai_epi32(px, 16), j = _mm256_srai_epi32(py, 16);
  const __m256i i0 = _mm256_and_si256(i, maskU), i1 = _mm256_and_si256(_mm256_add_epi32(i, one), maskU);
  const __m256i r0 = _mm256_mullo_epi32(_mm256_and_si256(j, maskV), pitch);
  const __m256i r1 = _mm256_mullo_epi32(_mm256_and_si256(_mm256_add_epi32(j, one), maskV), pitch);
  const __m256i p00 = _mm256_or_si256(_mm256_i32gather_epi32(texels, _mm256_add_epi32(r0, i0), 4), texelOr);
  const __m256i p10 = _mm256_or_si256(_mm256_i32gather_epi32(texels, _mm256_add_epi32(r0, i1), 4), texelOr);
  const __m256i p01 = _mm256_or_si256(_mm256_i32gather_epi32(texels, _mm256_add_epi32(r1, i0), 4), texelOr);
  const __m256i p11 = _mm256_or_si256(_mm256_i32gather_epi32(texels, _mm256_add_epi32(r1, i1), 4), texelOr);
  // Each pixel's texel pairs as in ShadeListWide: one pixel per 128-bit lane, its column-0 texel then column 1.
  const __m512i interleave = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i row0 = _mm512_permutex2var_epi32(_mm512_castsi256_si512(p00), interleave, _mm512_castsi256_si512(p10));
  const __m512i row1 = _mm512_permutex2var_epi32(_mm512_castsi256_si512(p01), interleave, _mm512_castsi256_si512(p11));
  const __m256i wy = _mm256_and_si256(_mm256_srli_epi32(py, 6), weightBits), wx = _mm256_and_si256(_mm256_srli_epi32(px, 6), weightBits);
  __m512i wyA, wyB, wxA, wxB;
  Spread8(_mm256_or_si256(_mm256_slli_epi32(wy, 16), _mm256_sub_epi32(_mm256_set1_epi32(1024), wy)), &wyA, &wyB);
  Spread8(_mm256_or_si256(_mm256_slli_epi32(wx, 16), _mm256_sub_epi32(_mm256_set1_epi32(1024), wx)), &wxA, &wxB);
  const __m512i a = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(row0));
  const __m512i b = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(row1));
  const __m512i c = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(row0, 1));
  const __m512i e = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(row1, 1));
  const __m512i texA = Horizontal16(Vertical16(_mm512_unpacklo_epi16(a, b), wyA), Vertical16(_mm512_unpackhi_epi16(a, b), wyA), wxA);
  const __m512i texB = Horizontal16(Vertical16(_mm512_unpacklo_epi16(c, e), wyB), Vertical16(_mm512_unpackhi_epi16(c, e), wyB), wxB);
  const __m512i words = _mm512_packs_epi32(texA, texB);
  const __m512i bytes = _mm512_packus_epi16(words, words);
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 0, 0, 0, 0, 0, 0, 0, 0);
  return _mm512_castsi512_si256(_mm512_permutexvar_epi32(order, bytes));
}

QB_AVX512 inline __m256i ToonChannel8(const uint8_t* table, __m256i texel, __m256i ramp, int shift) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i at = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(texel, shift), byte), 8),
                                     _mm256_and_si256(_mm256_srli_epi32(ramp, shift), byte));
  return _mm256_slli_epi32(_mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), at, 1), byte), shift);
}

QB_AVX512 void ShadeToonListWide(const SpanToon& s, const PixelList& list, uint32_t* colorBase, int32_t colorPitch,
                                 uint32_t* depthBase, int32_t depthPitch, const ToonLeftovers& leftovers) {
  const __m512d zero = _mm512_setzero_pd();
  const bool d16 = s.depthScale <= 65535.0;
  for (int i = 0; i < list.count; i += 8) {
    const __mmask8 inList = __mmask8(list.count - i >= 8 ? 0xFF : (1u << (list.count - i)) - 1);
    const __m256i xi = _mm256_mask_loadu_epi32(_mm256_set1_epi32(list.x[i]), inList, list.x + i);
    const __m256i yi = _mm256_mask_loadu_epi32(_mm256_set1_epi32(list.y[i]), inList, list.y + i);
    const __m512d fx = _mm512_cvtepi32_pd(xi), fy = _mm512_cvtepi32_pd(yi);
    __m512d q = Plane8(s.qa, s.qb, s.qc, fx, fy);
    q = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(q, zero, _CMP_EQ_OQ), q, _mm512_set1_pd(1e-30));
    __mmask8 clear = _mm512_cmp_pd_mask(q, zero, _CMP_GT_OQ);
    __m512d sv = zero, tv = zero, d1 = zero, d2 = zero;
    if (s.textured) {
      const __m512d perQ = _mm512_div_pd(_mm512_set1_pd(65536.0), q);
      sv = _mm512_mul_pd(Plane8(s.sa, s.sb, s.sc, fx, fy), perQ);
      tv = _mm512_mul_pd(Plane8(s.ta, s.tb, s.tc, fx, fy), perQ);
      clear &= Clear8(sv, 1.0) & Clear8(tv, 1.0);
    }
    if (s.ramped) {
      const __m512d nx = Plane8(s.na[0], s.nb[0], s.nc[0], fx, fy), ny = Plane8(s.na[1], s.nb[1], s.nc[1], fx, fy);
      const __m512d nz = Plane8(s.na[2], s.nb[2], s.nc[2], fx, fy);
      const __m512d len = _mm512_sqrt_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(nx, nx), _mm512_mul_pd(ny, ny)), _mm512_mul_pd(nz, nz)));
      clear &= _mm512_cmp_pd_mask(len, zero, _CMP_GT_OQ);
      d1 = ShortTerm8(s.dir1, s.rampWidth, nx, ny, nz, len, &clear);
      d2 = s.sameDirections && s.rampHeight == s.rampWidth ? d1 : ShortTerm8(s.dir2, s.rampHeight, nx, ny, nz, len, &clear);
    }
    if ((clear & inList) != inList) {
      ShadeToonList(s, list.x + i, list.y + i, std::min(8, list.count - i), colorBase, colorPitch, depthBase,
                    depthPitch, leftovers);
      continue;
    }
    __mmask8 pass = inList;
    if (s.depth) {
      const __m512d d = _mm512_min_pd(_mm512_max_pd(Plane8(s.za, s.zb, s.zc, fx, fy), zero), _mm512_set1_pd(1.0));
      const __m512d v = _mm512_mul_pd(d, _mm512_set1_pd(s.depthScale));
      const __m512d t = _mm512_roundscale_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
      const __m512d r = _mm512_mask_add_pd(t, _mm512_cmp_pd_mask(_mm512_sub_pd(v, t), _mm512_set1_pd(0.5), _CMP_GE_OQ), t,
                                           _mm512_set1_pd(1.0));
      const __m256i z = d16 ? _mm512_cvttpd_epi32(r)
                            : _mm256_xor_si256(_mm512_cvttpd_epi32(_mm512_sub_pd(r, _mm512_set1_pd(2147483648.0))),
                                               _mm256_set1_epi32(int32_t(0x80000000u)));
      const __m256i dIndex = _mm256_add_epi32(_mm256_mullo_epi32(yi, _mm256_set1_epi32(depthPitch)), xi);
      if (s.zTest)
        pass &= DepthPasses8(s.zFunc, z, _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), pass, dIndex, depthBase, 4));
      if (pass == 0) continue;
      if (s.zWrite) _mm256_mask_i32scatter_epi32(depthBase, pass, dIndex, z, 4);
    }
    const __m256i texel = s.textured ? SampleWrap8(s, RoundSmall8(sv), RoundSmall8(tv)) : _mm256_set1_epi32(-1);
    __m256i ramp = _mm256_set1_epi32(-1);
    if (s.ramped) {
      const __m256i col = RampIndex8(d1, s.rampWidth, s.lastColumn), row = RampIndex8(d2, s.rampHeight, s.lastRow);
      const __mmask8 border = _mm256_cmplt_epi32_mask(col, _mm256_setzero_si256()) | _mm256_cmplt_epi32_mask(row, _mm256_setzero_si256());
      const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(s.rampPitch)), col);
      ramp = _mm256_or_si256(_mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), __mmask8(~border), at, s.ramp, 4),
                             _mm256_set1_epi32(int32_t(s.rampOr)));
      ramp = _mm256_mask_blend_epi32(border, ramp, _mm256_set1_epi32(int32_t(s.rampBorder)));
    }
    const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(int32_t(0xFF000000u)), ToonChannel8(s.channels[0], texel, ramp, 16)),
                                        _mm256_or_si256(ToonChannel8(s.channels[1], texel, ramp, 8), ToonChannel8(s.channels[2], texel, ramp, 0)));
    _mm256_mask_i32scatter_epi32(colorBase, pass, _mm256_add_epi32(_mm256_mullo_epi32(yi, _mm256_set1_epi32(colorPitch)), xi), out, 4);
  }
}

QB_AVX2 void ShadeToonSpansAvx2(const SpanToon& s, const SpanRow* rows, int n, uint32_t* colorBase, int32_t colorPitch,
                                uint32_t* depthBase, int32_t depthPitch, const ToonLeftovers& leftovers) {
  PixelList list;
  auto shade = [&] {
    if (s.wide)
      ShadeToonListWide(s, list, colorBase, colorPitch, depthBase, depthPitch, leftovers);
    else
      ShadeToonList(s, list.x, list.y, list.count, colorBase, colorPitch, depthBase, depthPitch, leftovers);
    list.count = 0;
  };
  for (int r = 0; r < n; ++r) ListRun(list, rows[r].y, rows[r].x0, rows[r].x1, shade);
  if (list.count > 0) shade();
}

}  // namespace

namespace {

QB_AVX2 void Planes8Avx2(const double x[3], const double y[3], const double f[3][8], double a[8], double b[8],
                         double c[8]) {
  // As the rasteriser's set-up has it, operation for operation (no fused products).
  const double dx1 = x[1] - x[0], dy1 = y[1] - y[0], dx2 = x[2] - x[0], dy2 = y[2] - y[0];
  const double det = dx1 * dy2 - dx2 * dy1;
  const __m256d vdx1 = _mm256_set1_pd(dx1), vdy1 = _mm256_set1_pd(dy1), vdx2 = _mm256_set1_pd(dx2);
  const __m256d vdy2 = _mm256_set1_pd(dy2), vdet = _mm256_set1_pd(det);
  const __m256d x0 = _mm256_set1_pd(x[0]), y0 = _mm256_set1_pd(y[0]);
  for (int h = 0; h < 8; h += 4) {
    const __m256d f0 = _mm256_loadu_pd(f[0] + h);
    const __m256d df1 = _mm256_sub_pd(_mm256_loadu_pd(f[1] + h), f0);
    const __m256d df2 = _mm256_sub_pd(_mm256_loadu_pd(f[2] + h), f0);
    const __m256d pa = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(df1, vdy2), _mm256_mul_pd(df2, vdy1)), vdet);
    const __m256d pb = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(df2, vdx1), _mm256_mul_pd(df1, vdx2)), vdet);
    const __m256d pc = _mm256_sub_pd(_mm256_sub_pd(f0, _mm256_mul_pd(pa, x0)), _mm256_mul_pd(pb, y0));
    _mm256_storeu_pd(a + h, pa);
    _mm256_storeu_pd(b + h, pb);
    _mm256_storeu_pd(c + h, pc);
  }
}

QB_AVX2 bool QuantiseAvx2(const double v[4], int64_t out[4]) {
  const __m256d x = _mm256_mul_pd(_mm256_loadu_pd(v), _mm256_set1_pd(65536.0));
  // Below 2^51 the steps are exact and the integer's bits are those of x + 1.5 2^52 less those of 1.5 2^52.
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  if (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(x, absMask), _mm256_set1_pd(2251799813685248.0), _CMP_LT_OQ)) != 0xF)
    return false;
  const __m256d t = _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256d f = _mm256_sub_pd(x, t), one = _mm256_set1_pd(1.0);
  __m256d r = _mm256_add_pd(t, _mm256_and_pd(_mm256_cmp_pd(f, _mm256_set1_pd(0.5), _CMP_GE_OQ), one));
  r = _mm256_sub_pd(r, _mm256_and_pd(_mm256_cmp_pd(f, _mm256_set1_pd(-0.5), _CMP_LE_OQ), one));
  const __m256d magic = _mm256_set1_pd(6755399441055744.0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(r, magic)),
                                                                         _mm256_castpd_si256(magic)));
  return true;
}

}  // namespace

void QuantisePlanes4(const double v[4], int64_t out[4]) {
  if (HasSpan3d() && QuantiseAvx2(v, out)) return;
  for (int k = 0; k < 4; ++k) {
    const double x = v[k] * 65536.0;
    if (!(std::fabs(x) < 4.0e18)) {
      out[k] = std::llround(x);
      continue;
    }
    const int64_t t = int64_t(x);
    const double f = x - double(t);
    out[k] = t + (f >= 0.5) - (f <= -0.5);
  }
}

void Planes8(const double x[3], const double y[3], const double f[3][8], double a[8], double b[8], double c[8]) {
  Planes8Avx2(x, y, f, a, b, c);
}

bool HasSpan3d() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

bool HasSpan3dWide() {
  static const bool has = HasSpan3d() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl");
  return has;
}

int ShadeSpans3d(const Span3d& s, const SpanRow* rows, int n, uint32_t* color, int32_t colorPitch, uint32_t* depth,
                 int32_t depthPitch) {
  if (n <= 0) return 0;
  return ShadeSpans3dAvx2(s, rows, n, color, colorPitch, depth, depthPitch);
}

const uint8_t* ToonChannelTable(float lightMaterial) {
  struct Table {
    float product = 0;
    uint64_t used = 0;  // 0: not made
    std::unique_ptr<uint8_t[]> bytes;
  };
  thread_local std::array<Table, 24> tables;
  thread_local uint64_t uses = 0;
  // The product's bits are its key (a NaN is a key like any).
  auto same = [&](float a) { return std::memcmp(&a, &lightMaterial, sizeof a) == 0; };
  Table* oldest = &tables[0];
  for (Table& t : tables) {
    if (t.used != 0 && same(t.product)) {
      t.used = ++uses;
      return t.bytes.get();
    }
    if (t.used < oldest->used) oldest = &t;
  }
  if (!oldest->bytes) oldest->bytes = std::make_unique<uint8_t[]>(256 * 256 + 4);
  static const struct Over255 {
    double v[256];
    Over255() {
      for (int k = 0; k < 256; ++k) v[k] = k / 255.0;
    }
  } over255;
  uint8_t* const out = oldest->bytes.get();
  for (int t = 0; t < 256; ++t) {
    const double share = lightMaterial * over255.v[t];
    for (int r = 0; r < 256; ++r) {
      const double c = std::min(std::max(share * over255.v[r], 0.0), 1.0);
      out[t * 256 + r] = uint8_t(int32_t(c * 255.0 + 0.5));
    }
  }
  oldest->product = lightMaterial, oldest->used = ++uses;
  return out;
}

void ShadeToonSpans(const SpanToon& s, const SpanRow* rows, int n, uint32_t* color, int32_t colorPitch,
                    uint32_t* depth, int32_t depthPitch, const ToonLeftovers& leftovers) {
  if (n > 0) ShadeToonSpansAvx2(s, rows, n, color, colorPitch, depth, depthPitch, leftovers);
}

}  // namespace Gfx::Soft
