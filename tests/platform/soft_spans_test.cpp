// The row kernels: every instruction set gives the scalar definition's pixels.
#include "platform/soft_spans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace Gfx::Soft;

TEST(SoftSpans, Div255IsExactOverTheBlendRange) {
  for (uint32_t t = 0; t <= 65534; ++t) ASSERT_EQ(Div255(t), t / 255) << t;
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t b = 0; b < 256; ++b) ASSERT_EQ(Mul255(a, b), (a * b + 127) / 255);
}

// Source rows with runs of clear and opaque pixels (the skip and copy shortcuts) and mixed alpha.
std::vector<uint32_t> SourceRow(std::mt19937& rng, int n) {
  std::vector<uint32_t> s(n);
  for (int i = 0; i < n; ++i) {
    uint32_t c = rng() & 0xFFFFFF;
    switch ((i / 8 + rng() % 2) % 4) {
      case 0: s[i] = c; break;
      case 1: s[i] = c | 0xFF000000u; break;
      default: s[i] = c | (rng() << 24); break;
    }
  }
  return s;
}

const Isa kIsas[] = {Isa::Sse2, Isa::Avx2, Isa::Avx512};

TEST(SoftSpans, AlphaBlendKernelsAgreeWithScalar) {
  std::mt19937 rng(7);
  for (AlphaMode mode : {AlphaMode::Blend, AlphaMode::Src, AlphaMode::Dst, AlphaMode::Add})
    for (int n : {1, 3, 4, 7, 8, 15, 16, 33, 100}) {
      std::vector<uint32_t> src = SourceRow(rng, n), dst(n);
      for (uint32_t& d : dst) d = rng();
      std::vector<uint32_t> expect = dst;
      KernelsFor(Isa::Scalar).blendAlpha(expect.data(), src.data(), n, mode);
      // The scalar kernel is the blend formula itself.
      for (int i = 0; i < n; ++i) {
        uint32_t a = src[i] >> 24;
        for (int sh = 0; sh < 24; sh += 8) {
          uint32_t s = (src[i] >> sh) & 0xFF, d = (dst[i] >> sh) & 0xFF;
          ASSERT_EQ((expect[i] >> sh) & 0xFF, (s * a + d * (255 - a) + 127) / 255);
        }
      }
      for (Isa isa : kIsas) {
        std::vector<uint32_t> got = dst;
        KernelsFor(isa).blendAlpha(got.data(), src.data(), n, mode);
        ASSERT_EQ(got, expect) << "isa " << int(isa) << " mode " << int(mode) << " n " << n;
      }
    }
}

TEST(SoftSpans, ModulateAndCopyKernelsAgreeWithScalar) {
  std::mt19937 rng(11);
  struct Case {
    uint32_t preOr, mod, andMask, orMask;
  } cases[] = {{0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
               {0, 0x80C04020u, 0xFFFFFFFFu, 0},
               {0xFF000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0},
               {0, 0xFF102030u, 0x00FFFFFFu, 0xFF000000u}};
  for (const Case& c : cases)
    for (int n : {1, 5, 8, 17, 64}) {
      std::vector<uint32_t> src = SourceRow(rng, n), expect(n), got(n);
      KernelsFor(Isa::Scalar).modulate(expect.data(), src.data(), n, c.preOr, c.mod, c.andMask, c.orMask);
      for (Isa isa : kIsas) {
        KernelsFor(isa).modulate(got.data(), src.data(), n, c.preOr, c.mod, c.andMask, c.orMask);
        ASSERT_EQ(got, expect);
        KernelsFor(isa).copy(got.data(), src.data(), n, 0xFF000000u);
        for (int i = 0; i < n; ++i) ASSERT_EQ(got[i], src[i] | 0xFF000000u);
      }
    }
}

TEST(SoftSpans, BilinearRowsAgreeWithTheSampler) {
  std::mt19937 rng(3);
  std::vector<uint32_t> texels(9 * 5);
  for (uint32_t& t : texels) t = rng();
  for (uint32_t address : {Gfx::TADDRESS_WRAP, Gfx::TADDRESS_CLAMP, Gfx::TADDRESS_MIRROR, Gfx::TADDRESS_BORDER})
    for (int64_t step : {65536 / 3, 65536, 3 * 65536 / 2, 40000}) {
      Sampler s;
      s.tex = Texels{texels.data(), 9, 5, 9, false};
      s.addressU = s.addressV = address;
      s.linear = true;
      s.border = 0x12345678u;
      for (int64_t t : {int64_t(-20000), int64_t(100000), int64_t(300000)}) {
        int64_t s0 = -70000 + int64_t(rng() % 50000);
        std::vector<uint32_t> expect(40), got(40);
        for (int i = 0; i < 40; ++i) expect[i] = Sample(s, s0 + step * i, t);
        for (Isa isa : kIsas) {
          KernelsFor(isa).bilinearRow(got.data(), s, s0, step, t, 40);
          ASSERT_EQ(got, expect) << "address " << address << " step " << step;
        }
      }
    }
}

TEST(SoftSpans, BilinearAtTexelCentresReturnsTheTexel) {
  std::vector<uint32_t> texels = {0x80FF0000u, 0x4000FF00u, 0x200000FFu, 0xFFFFFFFFu};
  Sampler s;
  s.tex = Texels{texels.data(), 2, 2, 2, false};
  s.linear = true;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(Sample(s, x * 65536 + 32768, y * 65536 + 32768), texels[y * 2 + x]);
}

// The filter's weights are rounded from the coordinates: a sample off a texel's centre by less than
// the weights' step is that texel, and no channel is further than 1 from exact bilinear filtering
// (which also keeps alpha tests near their reference honest).
TEST(SoftSpans, BilinearIsWithinOneOfExactFiltering) {
  std::mt19937 rng(41);
  // Random texels, and the hardest case: neighbours at opposite ends of the range both ways.
  std::vector<uint32_t> random(16 * 16), checker(16 * 16);
  for (uint32_t& t : random) t = rng();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) checker[y * 16 + x] = (x + y) % 2 ? 0xFF00FF00u : 0x00FF00FFu;
  for (const std::vector<uint32_t>* texels : {&random, &checker}) {
    Sampler s;
    s.tex = Texels{texels->data(), 16, 16, 16, false};
    s.linear = true;
    s.addressU = s.addressV = Gfx::TADDRESS_CLAMP;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        for (int off : {-1, 0, 1, -31, 31})
          ASSERT_EQ(Sample(s, x * 65536 + 32768 + off, y * 65536 + 32768 - off), (*texels)[y * 16 + x])
              << x << " " << y << " " << off;
    double worst = 0;
    for (int k = 0; k < 200000; ++k) {
      const int64_t su = 65536 + int64_t(rng() % (14 * 65536)), tv = 65536 + int64_t(rng() % (14 * 65536));
      const double x = su / 65536.0 - 0.5, y = tv / 65536.0 - 0.5;
      const int i = int(std::floor(x)), j = int(std::floor(y));
      const double fx = x - i, fy = y - j;
      const uint32_t got = Sample(s, su, tv);
      for (int sh = 0; sh < 32; sh += 8) {
        auto c = [&](int ci, int cj) { return double(((*texels)[cj * 16 + ci] >> sh) & 0xFF); };
        const double exact = (c(i, j) * (1 - fx) + c(i + 1, j) * fx) * (1 - fy) +
                             (c(i, j + 1) * (1 - fx) + c(i + 1, j + 1) * fx) * fy;
        worst = std::max(worst, std::fabs(double((got >> sh) & 0xFF) - exact));
      }
    }
    EXPECT_LE(worst, 1.0);
  }
}

// The wide kernels divide by 255 as a multiply-high given the sum plus one (every blend sum is under 65535):
// (t + 1) * 257 >> 16 must be t / 255 for every sum they can meet.
TEST(SoftSpans, MultiplyHighDivisionIsExactForEverySixteenBitValue) {
  for (uint32_t t = 0; t <= 65534; ++t) ASSERT_EQ(((t + 1) * 257u) >> 16, t / 255) << t;
}

TEST(SoftSpans, ConstantColourBlendKernelsAgreeWithScalar) {
  std::mt19937 rng(19);
  // Clear, opaque and translucent colours (the skip and fill shortcuts and the arithmetic).
  const uint32_t colours[] = {0x00FF8040u, 0xFF102030u, 0xC0FFF0E0u, 0x01FFFFFFu, 0xFE000000u, 0x80808080u};
  for (AlphaMode mode : {AlphaMode::Blend, AlphaMode::Src, AlphaMode::Dst, AlphaMode::Add})
    for (uint32_t colour : colours)
      for (int n : {1, 2, 7, 8, 9, 16, 23, 39, 40, 41, 100}) {
        std::vector<uint32_t> dst(n + 2);
        for (uint32_t& d : dst) d = rng();
        const ConstSource src = MakeConstSource(colour, mode);
        std::vector<uint32_t> expect = dst;
        KernelsFor(Isa::Scalar).blendConst(expect.data() + 1, n, src);
        // The scalar kernel is the alpha blend of a row of that colour.
        std::vector<uint32_t> row(n, colour), viaRow = dst;
        KernelsFor(Isa::Scalar).blendAlpha(viaRow.data() + 1, row.data(), n, mode);
        ASSERT_EQ(expect, viaRow);
        for (Isa isa : kIsas) {
          std::vector<uint32_t> got = dst;
          KernelsFor(isa).blendConst(got.data() + 1, n, src);
          ASSERT_EQ(got, expect) << "isa " << int(isa) << " mode " << int(mode) << " colour " << colour << " n " << n;
        }
      }
}

// Colours at least half opaque blended over, and dark ones multiplied, take the byte pairs' multiply-add: every
// target byte against every alpha (and colour channel) it may meet, each channel its own value.
TEST(SoftSpans, ConstantColourByteWeightsAreExactForEveryTargetByte) {
  std::vector<uint32_t> every(256);
  for (uint32_t d = 0; d < 256; ++d) every[d] = d | (d ^ 0x5A) << 8 | (255 - d) << 16 | (d * 7 & 0xFF) << 24;
  SpanBlend multiply;
  multiply.color = ChannelOp::Mul, multiply.alpha = ChannelOp::Mul;
  std::vector<std::pair<uint32_t, SpanBlend>> cases;
  for (uint32_t a = 127; a < 256; ++a)
    for (uint32_t rgb : {0x000000u, 0xFFFFFFu, 0x8040C0u, 0x01FE7Fu})
      for (AlphaMode mode : {AlphaMode::Blend, AlphaMode::Src})
        cases.push_back({a << 24 | rgb, MakeConstSource(0, mode).blend});
  for (uint32_t colour : {0x7F7F7F7Fu, 0x00102030u, 0x7F00017Eu}) cases.push_back({colour, multiply});
  int paired = 0;
  for (const auto& [colour, blend] : cases) {
    const ConstSource src = MakeConstSource(colour, blend);
    paired += src.pairs;
    std::vector<uint32_t> expect = every;
    KernelsFor(Isa::Scalar).blendConst(expect.data(), 256, src);
    for (Isa isa : kIsas) {
      std::vector<uint32_t> got = every;
      KernelsFor(isa).blendConst(got.data(), 256, src);
      ASSERT_EQ(got, expect) << "isa " << int(isa) << " colour " << colour;
    }
  }
  EXPECT_EQ(paired, int(cases.size()) - 8);  // alpha 127 over leaves a weight of 128
}

// The blend states the 2D renderer sets: modes 0-6 with write alpha and blend alpha on and off, the
// additive mode of the adapters without separate alpha, and a colour-only write mask.
std::vector<BlendState> RendererBlendStates() {
  std::vector<BlendState> states;
  for (int mode = 0; mode <= 6; ++mode)
    for (bool w : {false, true})
      for (bool b : {false, true}) {
        BlendState s;
        s.enable = true;
        s.separate = false;
        auto colour = [&](uint32_t src, uint32_t dst) { s.src = src, s.dst = dst; };
        s.srcA = w ? Gfx::BLEND_ONE : Gfx::BLEND_ZERO, s.dstA = w ? Gfx::BLEND_ZERO : Gfx::BLEND_ONE;
        switch (mode) {
          case 0: colour(Gfx::BLEND_SRCALPHA, Gfx::BLEND_INVSRCALPHA); break;
          case 1: s.enable = false; break;
          case 2: colour(Gfx::BLEND_SRCALPHA, Gfx::BLEND_ONE); break;
          case 3: colour(Gfx::BLEND_ZERO, Gfx::BLEND_INVSRCCOLOR); break;
          case 4: colour(Gfx::BLEND_ZERO, Gfx::BLEND_SRCCOLOR); break;
          case 5: s.separate = true, colour(Gfx::BLEND_ONE, Gfx::BLEND_ZERO); break;
          default:
            s.separate = true;
            s.dstA = Gfx::BLEND_ONE;
            colour(b ? Gfx::BLEND_SRCALPHA : Gfx::BLEND_ZERO, b ? Gfx::BLEND_INVSRCALPHA : Gfx::BLEND_ONE);
            break;
        }
        states.push_back(s);
      }
  BlendState add;
  add.enable = true, add.src = add.dst = Gfx::BLEND_ONE;
  states.push_back(add);
  BlendState masked = states[0];
  masked.writeMask = Gfx::COLORWRITEENABLE_RED | Gfx::COLORWRITEENABLE_GREEN | Gfx::COLORWRITEENABLE_BLUE;
  states.push_back(masked);
  masked.writeMask = Gfx::COLORWRITEENABLE_ALPHA;
  states.push_back(masked);
  return states;
}

// The device's per-pixel result: the blend formula behind the alpha test.
uint32_t Reference(const BlendState& state, const SpanBlend& test, uint32_t s, uint32_t d) {
  if (test.test && !Compare(test.func, s >> 24, test.ref)) return d;
  return BlendPixel(state, s, d);
}

const uint32_t kTestFuncs[] = {Gfx::CMP_GREATEREQUAL, Gfx::CMP_LESS, Gfx::CMP_EQUAL, Gfx::CMP_NOTEQUAL};

TEST(SoftSpans, EveryRendererBlendStateRunsAsASpanKernelWithTheFormulasPixels) {
  std::mt19937 rng(31);
  for (const BlendState& state : RendererBlendStates()) {
    SpanBlend blend;
    ASSERT_TRUE(SpanBlendOf(state, &blend)) << state.src << " " << state.dst;
    for (int test = 0; test <= 4; ++test) {
      blend.test = test > 0;
      blend.func = test > 0 ? kTestFuncs[test - 1] : Gfx::CMP_ALWAYS;
      for (int n : {1, 3, 4, 7, 8, 15, 16, 24, 29, 33, 100}) {
        std::vector<uint32_t> src = SourceRow(rng, n), dst(n);
        for (uint32_t& d : dst) d = rng();
        blend.ref = test > 0 ? src[rng() % n] >> 24 : 0;  // some pixels at the reference itself
        std::vector<uint32_t> expect(n);
        for (int i = 0; i < n; ++i) expect[i] = Reference(state, blend, src[i], dst[i]);
        for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
          std::vector<uint32_t> got = dst;
          KernelsFor(isa).blend(got.data(), src.data(), n, blend);
          ASSERT_EQ(got, expect) << "isa " << int(isa) << " ops " << int(blend.color) << "/" << int(blend.alpha)
                                 << " test " << test << " n " << n;
        }
      }
      // Whole runs of opaque pixels, behind a test that alpha 255 passes or fails.
      if (test > 0) {
        for (uint32_t ref : {0u, 128u, 255u}) {
          SpanBlend opaqueBlend = blend;
          opaqueBlend.ref = ref;
          const int n = 37;
          std::vector<uint32_t> src(n), dst(n), expect(n);
          for (int i = 0; i < n; ++i) src[i] = (rng() & 0xFFFFFF) | (i == 20 ? 0x80000000u : 0xFF000000u), dst[i] = rng();
          for (int i = 0; i < n; ++i) expect[i] = Reference(state, opaqueBlend, src[i], dst[i]);
          for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
            std::vector<uint32_t> got = dst;
            KernelsFor(isa).blendRows(got.data(), n, src.data(), n, n, 1, opaqueBlend);
            ASSERT_EQ(got, expect) << "isa " << int(isa) << " opaque run, ops " << int(blend.color) << "/"
                                   << int(blend.alpha) << " test " << test << " ref " << ref;
          }
        }
      }
      // Long rows that begin translucent and then run opaque, clear and translucent again: the runs past the
      // start blend as the formula does however the kernel takes them. Rows as wide as a screen are taken with
      // their lines asked for ahead, those past a row's end from the next row (at its own pitch).
      for (const int n : {16 * 12 + 5, 16 * 40 + 5, 16 * 40 + 13}) {
        const int rows = 2, srcPitch = n + 11, dstPitch = n + 23;
        std::vector<uint32_t> src(size_t(srcPitch) * rows), dst(size_t(dstPitch) * rows);
        for (uint32_t& d : dst) d = rng();
        std::vector<uint32_t> expect = dst;
        for (int r = 0; r < rows; ++r)
          for (int i = 0; i < n; ++i) {
            const int run = i / 16 % 24;
            const uint32_t alpha = run == 6 || run == 7 ? 0xFFu : run == 8 || run == 9 ? 0u : 1u + rng() % 254u;
            uint32_t& s = src[size_t(r) * srcPitch + i];
            s = (rng() & 0xFFFFFF) | alpha << 24;
            uint32_t& e = expect[size_t(r) * dstPitch + i];
            e = Reference(state, blend, s, e);
          }
        for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
          std::vector<uint32_t> got = dst;
          KernelsFor(isa).blendRows(got.data(), dstPitch, src.data(), srcPitch, n, rows, blend);
          ASSERT_EQ(got, expect) << "isa " << int(isa) << " runs after a translucent start, ops "
                                 << int(blend.color) << "/" << int(blend.alpha) << " test " << test << " n " << n;
        }
        // The first row alone, as the rows of scaled sprites are blended.
        for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
          std::vector<uint32_t> got = dst;
          KernelsFor(isa).blend(got.data(), src.data(), n, blend);
          ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, expect.begin()) &&
                      std::equal(got.begin() + n, got.end(), dst.begin() + n))
              << "isa " << int(isa) << " one row of runs after a translucent start, ops " << int(blend.color) << "/"
              << int(blend.alpha) << " test " << test << " n " << n;
        }
      }
      // Several rows in one call (quads), each row at its own pitch in source and target.
      const int n = 19, rows = 3, srcPitch = 21, dstPitch = 23;
      std::vector<uint32_t> src = SourceRow(rng, srcPitch * rows), dst(size_t(dstPitch) * rows);
      for (uint32_t& d : dst) d = rng();
      std::vector<uint32_t> expect = dst;
      for (int r = 0; r < rows; ++r)
        for (int i = 0; i < n; ++i)
          expect[r * dstPitch + i] = Reference(state, blend, src[r * srcPitch + i], dst[r * dstPitch + i]);
      for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
        std::vector<uint32_t> got = dst;
        KernelsFor(isa).blendRows(got.data(), dstPitch, src.data(), srcPitch, n, rows, blend);
        ASSERT_EQ(got, expect) << "isa " << int(isa) << " rows, ops " << int(blend.color) << "/" << int(blend.alpha);
      }
      // Rows of segments (a batch's quads row by row), the second over the first: each row's segments in turn.
      {
        const int segRows = 3, segDstPitch = 140, segSrcPitch = 150;
        const struct {
          int dst, src, n;
        } parts[] = {{0, 0, 19}, {10, 20, 37}, {50, 60, 1}, {52, 70, 64}, {130, 140, 7}};
        std::vector<uint32_t> segSrc = SourceRow(rng, segSrcPitch * segRows), segDst(size_t(segDstPitch) * segRows);
        for (uint32_t& d : segDst) d = rng();
        std::vector<uint32_t> segExpect = segDst;
        for (int r = 0; r < segRows; ++r)
          for (const auto& part : parts)
            for (int i = 0; i < part.n; ++i) {
              uint32_t& d = segExpect[size_t(r) * segDstPitch + part.dst + i];
              d = Reference(state, blend, segSrc[size_t(r) * segSrcPitch + part.src + i], d);
            }
        for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
          std::vector<uint32_t> got = segDst;
          std::vector<RowSegment> segments;
          for (const auto& part : parts) segments.push_back({got.data() + part.dst, segSrc.data() + part.src, part.n});
          KernelsFor(isa).blendSegments(segments.data(), int(segments.size()), segRows, segDstPitch, segSrcPitch,
                                        blend);
          ASSERT_EQ(got, segExpect) << "isa " << int(isa) << " segments, ops " << int(blend.color) << "/"
                                    << int(blend.alpha) << " test " << test;
        }
      }
    }
  }
}

// Copies that write whole cache lines: rows starting at every place in a line, shorter than one, ending inside
// one or on its boundary, copying the colour alone or all of it; the pixels around the row stay as they were.
TEST(SoftSpans, CopiesFromEveryPlaceInACacheLineAgreeWithScalar) {
  std::mt19937 rng(43);
  SpanBlend copy, colour;
  colour.alpha = Gfx::Soft::ChannelOp::Keep;
  constexpr int kRoom = 160;
  for (const SpanBlend& blend : {copy, colour})
    for (int offset = 0; offset < 16; ++offset)
      for (int n : {1, 5, 15, 16, 17, 31, 32, 33, 64, 100}) {
        // Two rows at a pitch that keeps the second's place in its line, with a line-aligned target.
        std::vector<uint32_t> buffer(2 * kRoom + 16), src = SourceRow(rng, 2 * kRoom);
        for (uint32_t& d : buffer) d = rng();
        uint32_t* aligned = buffer.data() + (16 - (reinterpret_cast<uintptr_t>(buffer.data()) & 63) / 4) % 16;
        std::vector<uint32_t> expect(aligned, aligned + 2 * kRoom);
        KernelsFor(Isa::Scalar).blendRows(expect.data() + offset, kRoom, src.data(), kRoom, n, 2, blend);
        for (Isa isa : kIsas) {
          const std::vector<uint32_t> before(aligned, aligned + 2 * kRoom);
          KernelsFor(isa).blendRows(aligned + offset, kRoom, src.data(), kRoom, n, 2, blend);
          ASSERT_EQ(std::vector<uint32_t>(aligned, aligned + 2 * kRoom), expect)
              << "isa " << int(isa) << " alpha op " << int(blend.alpha) << " offset " << offset << " n " << n;
          std::copy(before.begin(), before.end(), aligned);
        }
      }
}

// A layer of tiles copied row by row across its tiles: bands whose segments are all whole cache lines on every row
// (a line-aligned start, a length in whole lines, a pitch in whole lines), fewer or more of them than sixteen, and
// the same bands with one segment, or the pitch, off the lines. Each agrees with the scalar copy, and the pixels
// between the tiles stay as they were.
TEST(SoftSpans, BandsOfTilesCopyAsTheScalarKernelWhetherOrNotTheyAreWholeLines) {
  std::mt19937 rng(47);
  SpanBlend copy, colour;
  colour.alpha = Gfx::Soft::ChannelOp::Keep;
  struct Part {
    int dst, n;
  };
  const struct {
    const char* name;
    int pitch;
    std::vector<Part> parts;
  } cases[] = {
      {"whole lines", 256, {{0, 64}, {64, 64}, {128, 16}, {160, 32}}},
      {"a tile off the lines", 256, {{0, 64}, {72, 48}, {128, 64}}},
      {"a tile not whole lines long", 256, {{0, 64}, {64, 40}, {128, 64}}},
      {"a pitch off the lines", 264, {{0, 64}, {64, 64}, {128, 64}}},
      {"seventeen tiles in whole lines", 288, {}},
  };
  const int rows = 5, srcPitch = 64;
  const std::vector<uint32_t> src = SourceRow(rng, srcPitch * rows);
  for (const SpanBlend& blend : {copy, colour})
    for (auto c : cases) {
      if (c.parts.empty())
        for (int k = 0; k < 17; ++k) c.parts.push_back({16 * k, 16});
      std::vector<uint32_t> buffer(size_t(c.pitch) * rows + 16);
      for (uint32_t& d : buffer) d = rng();
      uint32_t* aligned = buffer.data() + (16 - (reinterpret_cast<uintptr_t>(buffer.data()) & 63) / 4) % 16;
      const size_t size = size_t(c.pitch) * rows;
      const std::vector<uint32_t> before(aligned, aligned + size);
      std::vector<uint32_t> expect = before;
      for (int r = 0; r < rows; ++r)
        for (const Part& part : c.parts)
          KernelsFor(Isa::Scalar).blend(expect.data() + size_t(r) * c.pitch + part.dst, src.data() + r * srcPitch,
                                        part.n, blend);
      for (Isa isa : kIsas) {
        std::copy(before.begin(), before.end(), aligned);
        std::vector<RowSegment> segments;
        for (const Part& part : c.parts) segments.push_back({aligned + part.dst, src.data(), part.n});
        KernelsFor(isa).blendSegments(segments.data(), int(segments.size()), rows, c.pitch, srcPitch, blend);
        ASSERT_EQ(std::vector<uint32_t>(aligned, aligned + size), expect)
            << "isa " << int(isa) << " alpha op " << int(blend.alpha) << ", " << c.name;
      }
    }
}

TEST(SoftSpans, EveryRendererBlendStateOfOneColourRunsAsASpanKernel) {
  std::mt19937 rng(37);
  const uint32_t colours[] = {0x00FF8040u, 0xFF102030u, 0xC0FFF0E0u, 0x01FFFFFFu, 0xFE000000u, 0x80808080u, 0xFFFFFFFFu};
  for (const BlendState& state : RendererBlendStates()) {
    SpanBlend blend;
    ASSERT_TRUE(SpanBlendOf(state, &blend));
    for (int test = 0; test <= 1; ++test)
      for (uint32_t colour : colours) {
        blend.test = test > 0, blend.func = Gfx::CMP_GREATEREQUAL, blend.ref = 0x80;
        const ConstSource src = MakeConstSource(colour, blend);
        for (int n : {1, 7, 8, 9, 23, 40, 100}) {
          std::vector<uint32_t> dst(n + 2);
          for (uint32_t& d : dst) d = rng();
          std::vector<uint32_t> expect = dst;
          for (int i = 1; i <= n; ++i) expect[i] = Reference(state, blend, colour, dst[i]);
          for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
            std::vector<uint32_t> got = dst;
            KernelsFor(isa).blendConst(got.data() + 1, n, src);
            ASSERT_EQ(got, expect) << "isa " << int(isa) << " ops " << int(blend.color) << "/" << int(blend.alpha)
                                   << " colour " << colour << " n " << n;
          }
        }
      }
  }
}

TEST(SoftSpans, EveryRendererBlendStateDrawsCoverageAsItsColoursSpans) {
  // Runs of several widths (a vector and its ragged ends, rows of one vector, rows shorter than one), each row
  // at its own pitch in coverage and target; bytes 0 (pixel kept), 1..16 (a class's coverage), 17..32 and
  // beyond (runs that met in a pixel; past the table's top they take its last entry). Some whole rows and
  // groups of eight without coverage, one table whose entry 0 is not clear.
  std::mt19937 rng(41);
  std::vector<uint32_t> table(kCoverageTop + 1);
  for (uint32_t& c : table) c = rng();
  table[5] |= 0xFF000000u, table[6] &= 0x00FFFFFFu;
  struct Shape {
    int n, rows;
  } shapes[] = {{8, 5}, {3, 2}, {16, 3}, {13, 4}, {1, 1}, {40, 2}};
  for (const BlendState& state : RendererBlendStates()) {
    SpanBlend blend;
    ASSERT_TRUE(SpanBlendOf(state, &blend));
    for (int test = 0; test <= 2; ++test) {
      blend.test = test > 0;
      blend.func = test > 0 ? kTestFuncs[test - 1] : Gfx::CMP_ALWAYS;
      blend.ref = test > 0 ? table[3] >> 24 : 0;
      std::vector<CoverageRun> runs;
      const int dstPitch = 45, coverPitch = 41;
      std::vector<uint32_t> dst(size_t(dstPitch) * 20);
      std::vector<uint8_t> cover(size_t(coverPitch) * 20);
      for (uint32_t& d : dst) d = rng();
      for (size_t i = 0; i < cover.size(); ++i) {
        const uint32_t r = rng() % 16;
        cover[i] = r < 5 ? 0 : r < 12 ? uint8_t(1 + rng() % 16) : r < 15 ? uint8_t(17 + rng() % 16) : uint8_t(rng());
        if ((i / 8) % 5 == 3 || (i / size_t(coverPitch)) % 7 == 4) cover[i] = 0;
      }
      int row = 0;
      for (const Shape& sh : shapes) {
        runs.push_back(CoverageRun{dst.data() + row * dstPitch + 2, dstPitch, cover.data() + row * coverPitch + 1,
                                   coverPitch, sh.n, sh.rows});
        row += sh.rows;
      }
      std::vector<uint32_t> expect = dst;
      for (const CoverageRun& r : runs)
        for (int y = 0; y < r.rows; ++y)
          for (int i = 0; i < r.n; ++i) {
            const uint8_t k = r.cover[y * r.coverPitch + i];
            uint32_t& d = expect[size_t(r.dst - dst.data()) + size_t(y * r.dstPitch + i)];
            if (k) d = Reference(state, blend, table[std::min<int>(k, kCoverageTop)], d);
          }
      for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
        std::vector<uint32_t> got = dst;
        std::vector<CoverageRun> moved = runs;
        for (CoverageRun& r : moved) r.dst = got.data() + (r.dst - dst.data());
        KernelsFor(isa).coverage(moved.data(), int(moved.size()), table.data(), blend);
        ASSERT_EQ(got, expect) << "isa " << int(isa) << " ops " << int(blend.color) << "/" << int(blend.alpha)
                               << " test " << test;
      }
    }
  }
}

TEST(SoftSpans, BlendsWithoutASpanFormStayPerPixel) {
  BlendState s;
  s.enable = true, s.src = Gfx::BLEND_DESTCOLOR, s.dst = Gfx::BLEND_ZERO;
  SpanBlend b;
  EXPECT_FALSE(SpanBlendOf(s, &b));
  s.src = Gfx::BLEND_ONE, s.op = Gfx::BLENDOP_SUBTRACT;
  EXPECT_FALSE(SpanBlendOf(s, &b));
  s.op = Gfx::BLENDOP_ADD, s.writeMask = Gfx::COLORWRITEENABLE_RED;
  EXPECT_FALSE(SpanBlendOf(s, &b));
  s.writeMask = 0xF, s.separate = true, s.srcA = Gfx::BLEND_DESTALPHA;
  EXPECT_FALSE(SpanBlendOf(s, &b));
}

// A row of texels for the column and affine samplers, with an odd width so that vector steps
// meet the texture's edges at every phase.
struct Texture {
  std::vector<uint32_t> texels;
  Sampler sampler;
  Texture(std::mt19937& rng, int w, int h, uint32_t address, bool opaque) : texels(size_t(w) * h) {
    for (uint32_t& t : texels) t = rng();
    sampler.tex = Texels{texels.data(), w, h, w, opaque};
    sampler.addressU = sampler.addressV = address;
    sampler.linear = true;
    sampler.border = 0x12345678u;
  }
};

TEST(SoftSpans, BilinearColumnKernelsAgreeWithTheSamplerInEveryRun) {
  std::mt19937 rng(23);
  for (uint32_t address : {Gfx::TADDRESS_WRAP, Gfx::TADDRESS_CLAMP, Gfx::TADDRESS_MIRROR, Gfx::TADDRESS_BORDER,
                           Gfx::TADDRESS_MIRRORONCE})
    for (auto [width, opaque] : {std::pair{37, false}, std::pair{37, true}, std::pair{301, false}}) {
      Texture tx(rng, width, 9, address, opaque);
      // Magnified, minified (to about half, to just over and just under it), one to one off the texel centres,
      // and mirrored (negative step).
      for (int64_t step : {int64_t(40960), int64_t(65536 * 5 / 3), int64_t(131072 - 3000), int64_t(131072),
                           int64_t(131072 + 3000), int64_t(65536), int64_t(-50000)}) {
        // The table's columns start at a target column (x0): the row is at [x0, x0 + n).
        const int n = 150, x0 = 21;
        int64_t s0 = -90000 + int64_t(rng() % 200000);
        const int64_t origin = s0 - step * x0;
        BilinearColumns cols;
        cols.Prepare(tx.sampler, origin, step, x0, x0 + n);
        for (int64_t t : {int64_t(-40000), int64_t(32768), int64_t(100000), int64_t(560000), int64_t(700000)}) {
          std::vector<uint32_t> expect(n);
          for (int i = 0; i < n; ++i) expect[i] = Sample(tx.sampler, s0 + step * i, t);
          // The row in runs of different lengths, as a quad row is split into chunks.
          for (int run : {n, 64, 13}) {
            for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
              std::vector<uint32_t> got(n);
              cols.vr0 = nullptr;  // each instruction set does its own vertical pass
              for (int first = 0; first < n; first += run)
                KernelsFor(isa).bilinearColumns(got.data() + first, tx.sampler, cols, x0 + first,
                                                std::min(run, n - first), t);
              ASSERT_EQ(got, expect) << "isa " << int(isa) << " address " << address << " step " << step << " t " << t;
            }
          }
        }
      }
    }
}

// Short rows and the ends of rows: a table as long as the row (its last block of 16 columns ends early), the row
// again after the table has grown to the right (that block gains columns), and runs that start inside a block.
TEST(SoftSpans, BilinearColumnKernelsAgreeWithTheSamplerAtEveryRowEnd) {
  std::mt19937 rng(41);
  std::vector<int> lengths;
  for (int n = 1; n <= 17; ++n) lengths.push_back(n);
  lengths.insert(lengths.end(), {31, 32, 33, 47});
  for (uint32_t address : {Gfx::TADDRESS_CLAMP, Gfx::TADDRESS_WRAP})
    for (int width : {37, 301}) {
      Texture tx(rng, width, 7, address, width == 37);
      // Magnified, made smaller (to 0.8, to just over half, to half, to just under half, to 0.3 and to 0.2).
      for (int64_t step : {int64_t(40960), int64_t(81920), int64_t(131072 - 3000), int64_t(131072),
                           int64_t(131072 + 3000), int64_t(65536 * 10 / 3), int64_t(65536 * 5)})
        for (int n : lengths) {
          const int x0 = 5, grown = 9;
          const int64_t origin = int64_t(rng() % 300000) - step * x0, t = 20000 + int64_t(rng() % 300000);
          std::vector<uint32_t> expect(size_t(n + grown));
          for (int i = 0; i < n + grown; ++i) expect[size_t(i)] = Sample(tx.sampler, origin + step * (x0 + i), t);
          for (Isa isa : kIsas) {
            BilinearColumns cols;
            auto run = [&](int from, int count) {
              std::vector<uint32_t> got(size_t(count) + 1, 0xDEADBEEFu);
              KernelsFor(isa).bilinearColumns(got.data(), tx.sampler, cols, x0 + from, count, t);
              ASSERT_EQ(got.back(), 0xDEADBEEFu) << "isa " << int(isa) << " wrote past the run";
              got.pop_back();
              ASSERT_EQ(got, std::vector<uint32_t>(expect.begin() + from, expect.begin() + from + count))
                  << "isa " << int(isa) << " address " << address << " width " << width << " step " << step
                  << " run " << from << "+" << count << " of " << n;
            };
            cols.Prepare(tx.sampler, origin, step, x0, x0 + n);
            run(0, n);
            cols.Prepare(tx.sampler, origin, step, x0, x0 + n + grown);
            run(0, n + grown);
            run(n / 2, n + grown - n / 2);
            run(n / 2, (n + 1) / 2);
          }
        }
    }
}

// The rows of a triangle cover different columns of one table: it grows to the left and the right as rows ask for
// more (with gaps between, and runs read before their neighbours exist), and every run reads the sampler's pixels,
// its vertical pass shared with the runs of the same row before it.
TEST(SoftSpans, BilinearColumnTablesGrowWithTheRowsThatReadThem) {
  std::mt19937 rng(31);
  for (uint32_t address : {Gfx::TADDRESS_CLAMP, Gfx::TADDRESS_WRAP, Gfx::TADDRESS_BORDER}) {
    Texture tx(rng, 45, 11, address, address != Gfx::TADDRESS_BORDER);
    for (int64_t step : {int64_t(25000), int64_t(65536 * 7 / 4), int64_t(-41000)}) {
      const int64_t origin = -1200000 + int64_t(rng() % 400000);
      for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
        BilinearColumns cols;
        // Runs [x, x + n) of successive rows, as the rows of the triangles of a quad about its centre ask.
        const std::pair<int, int> runs[] = {{60, 4},  {58, 9},  {56, 13}, {70, 40}, {40, 17}, {90, 33},
                                            {3, 150}, {61, 2},  {200, 35}, {16, 16}, {31, 50}, {0, 250}};
        int row = 0;
        for (auto [x, n] : runs) {
          const int64_t t = 30000 + 47000 * (row++ % 3);  // rows after one another share texture rows
          cols.Prepare(tx.sampler, origin, step, x, x + n);
          std::vector<uint32_t> got(size_t(n) + 1, 0xDEADBEEFu), expect(static_cast<size_t>(n));
          for (int i = 0; i < n; ++i) expect[size_t(i)] = Sample(tx.sampler, origin + step * (x + i), t);
          KernelsFor(isa).bilinearColumns(got.data(), tx.sampler, cols, x, n, t);
          ASSERT_EQ(got.back(), 0xDEADBEEFu) << "isa " << int(isa) << " wrote past the run";
          got.pop_back();
          ASSERT_EQ(got, expect) << "isa " << int(isa) << " address " << address << " step " << step << " run " << x
                                 << "+" << n;
        }
      }
    }
  }
}

// A frame's sprites each ask for their own columns, and the next frame asks for them again: tables set aside come
// back as they were (grown further after their return), tables that differ only in texture width or address mode are
// not taken for one another, and more sprites than are kept make the oldest be worked out again.
TEST(SoftSpans, BilinearColumnTablesSetAsideComeBackForTheirOwnColumns) {
  std::mt19937 rng(53);
  Texture narrow(rng, 40, 9, Gfx::TADDRESS_CLAMP, true), wide(rng, 300, 9, Gfx::TADDRESS_CLAMP, false),
      wrapped(rng, 40, 9, Gfx::TADDRESS_WRAP, true);
  struct Sprite {
    const Sampler* sampler;
    int64_t origin, step;
    int x, n;
  };
  std::vector<Sprite> sprites;
  // Pairs with the same origin and step on textures of other widths or address modes; the rest each their own.
  for (int k = 0; sprites.size() < BilinearColumns::kKept + 6; ++k) {
    const int64_t step = k % 3 == 0 ? 131072 : k % 3 == 1 ? 40000 : 81920;
    const int64_t origin = -int64_t(rng() % 600000) - step * 30;
    const int x = 30 + int(rng() % 40), n = 1 + int(rng() % 60);
    sprites.push_back({&narrow.sampler, origin, step, x, n});
    sprites.push_back({k % 2 ? &wide.sampler : &wrapped.sampler, origin, step, x, n});
  }
  for (Isa isa : {Isa::Scalar, Isa::Avx2, Isa::Avx512}) {
    BilinearColumns cols;
    auto draw = [&](const Sprite& sp, int x, int n, int frame) {
      cols.Prepare(*sp.sampler, sp.origin, sp.step, x, x + n);
      const int64_t t = 20000 + 30000 * frame;
      std::vector<uint32_t> got(static_cast<size_t>(n)), expect(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) expect[size_t(i)] = Sample(*sp.sampler, sp.origin + sp.step * (x + i), t);
      KernelsFor(isa).bilinearColumns(got.data(), *sp.sampler, cols, x, n, t);
      ASSERT_EQ(got, expect) << "isa " << int(isa) << " frame " << frame << " width " << sp.sampler->tex.width
                             << " address " << sp.sampler->addressU << " step " << sp.step << " run " << x << "+"
                             << n;
    };
    // The first frame with as many as are kept; the second with all of them the other way round (the first frame's
    // taken back, the others pushing them out in turn), the third all again, the runs grown to both sides.
    for (size_t k = 0; k < BilinearColumns::kKept; ++k) draw(sprites[k], sprites[k].x, sprites[k].n, 0);
    for (auto sp = sprites.rbegin(); sp != sprites.rend(); ++sp) draw(*sp, sp->x, sp->n, 1);
    for (const Sprite& sp : sprites) draw(sp, sp.x - 25, sp.n + 50, 2);
  }
}

TEST(SoftSpans, BilinearAffineKernelsAgreeWithTheSampler) {
  std::mt19937 rng(29);
  for (uint32_t address : {Gfx::TADDRESS_WRAP, Gfx::TADDRESS_CLAMP, Gfx::TADDRESS_MIRROR, Gfx::TADDRESS_BORDER}) {
    Texture tx(rng, 21, 17, address, address == Gfx::TADDRESS_CLAMP);
    // Rotated and sheared rows crossing the texture and its edges.
    for (auto [ds, dt] : {std::pair<int64_t, int64_t>{60000, 25000}, {-30000, 61000}, {65536, -1}, {20000, 0}}) {
      int64_t s0 = -100000 + int64_t(rng() % 400000), t0 = -100000 + int64_t(rng() % 400000);
      const int n = 60;
      std::vector<uint32_t> expect(n);
      for (int i = 0; i < n; ++i) expect[i] = Sample(tx.sampler, s0 + ds * i, t0 + dt * i);
      for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
        std::vector<uint32_t> got(n);
        KernelsFor(isa).bilinearAffine(got.data(), tx.sampler, s0, ds, t0, dt, n);
        ASSERT_EQ(got, expect) << "isa " << int(isa) << " address " << address;
      }
    }
  }
  // Turned pictures: long rows inside the texture and across its edges, ending at every phase of a vector step,
  // on a texture whose pitch is wider than its rows.
  std::vector<uint32_t> texels(size_t(70) * 61);
  for (uint32_t& t : texels) t = rng();
  for (uint32_t address : {Gfx::TADDRESS_CLAMP, Gfx::TADDRESS_WRAP}) {
    for (bool opaque : {false, true}) {
      Sampler sampler;
      sampler.tex = Texels{texels.data(), 61, 59, 70, opaque};
      sampler.addressU = sampler.addressV = address;
      sampler.linear = true;
      // Every length up to 40, and long rows that cross a wrapped texture's periods one after another.
      std::vector<int> lengths{150, 333};
      for (int n = 1; n <= 40; ++n) lengths.push_back(n);
      // Steep turns and shears, and slight ones whose sixteen pixels read up to 32 columns of three rows.
      for (auto [ds, dt] : {std::pair<int64_t, int64_t>{57000, 31000}, {-46341, 46341}, {12000, -65000}, {0, 40000},
                            {131000, 4300}, {-120000, -4000}, {65536, 1}, {140000, 100}})
        for (int n : lengths) {
          const int64_t s0 = -800000 + int64_t(rng() % 5000000), t0 = -800000 + int64_t(rng() % 5000000);
          std::vector<uint32_t> expect(static_cast<size_t>(n));
          for (int i = 0; i < n; ++i) expect[size_t(i)] = Sample(sampler, s0 + ds * i, t0 + dt * i);
          for (Isa isa : {Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
            std::vector<uint32_t> got(size_t(n) + 1, 0xDEADBEEFu);
            KernelsFor(isa).bilinearAffine(got.data(), sampler, s0, ds, t0, dt, n);
            ASSERT_EQ(got.back(), 0xDEADBEEFu) << "isa " << int(isa) << " wrote past the row";
            got.pop_back();
            ASSERT_EQ(got, expect) << "isa " << int(isa) << " address " << address << " step " << ds << "," << dt
                                   << " n " << n;
          }
        }
    }
  }
}

}  // namespace
