// The row kernels: every instruction set gives the scalar definition's pixels.
#include "platform/soft_spans.h"

#include <gtest/gtest.h>

#include <algorithm>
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

const Isa kIsas[] = {Isa::Sse2, Isa::Avx2};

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

// The AVX2 kernels divide by 255 as a multiply-high: t * 0x8081 >> 23 must be t / 255 for every
// 16-bit sum they can meet.
TEST(SoftSpans, MultiplyHighDivisionIsExactForEverySixteenBitValue) {
  for (uint32_t t = 0; t <= 65535; ++t) ASSERT_EQ((t * 0x8081u) >> 23, t / 255) << t;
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
  for (uint32_t address : {Gfx::TADDRESS_WRAP, Gfx::TADDRESS_CLAMP, Gfx::TADDRESS_MIRROR, Gfx::TADDRESS_BORDER})
    for (bool opaque : {false, true}) {
      Texture tx(rng, 37, 9, address, opaque);
      // Magnified, minified, one to one off the texel centres, and mirrored (negative step).
      for (int64_t step : {int64_t(40960), int64_t(65536 * 5 / 3), int64_t(65536), int64_t(-50000)}) {
        const int n = 150;
        int64_t s0 = -90000 + int64_t(rng() % 200000);
        BilinearColumns cols;
        cols.Prepare(tx.sampler, s0, step, n);
        for (int64_t t : {int64_t(-40000), int64_t(32768), int64_t(100000), int64_t(560000), int64_t(700000)}) {
          std::vector<uint32_t> expect(n);
          for (int i = 0; i < n; ++i) expect[i] = Sample(tx.sampler, s0 + step * i, t);
          // The row in runs of different lengths, as a quad row is split into chunks.
          for (int run : {n, 64, 13}) {
            for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2}) {
              std::vector<uint32_t> got(n);
              cols.vr0 = nullptr;  // each instruction set does its own vertical pass
              for (int first = 0; first < n; first += run)
                KernelsFor(isa).bilinearColumns(got.data() + first, tx.sampler, cols, first, std::min(run, n - first), t);
              ASSERT_EQ(got, expect) << "isa " << int(isa) << " address " << address << " step " << step << " t " << t;
            }
          }
        }
      }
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
      for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2}) {
        std::vector<uint32_t> got(n);
        KernelsFor(isa).bilinearAffine(got.data(), tx.sampler, s0, ds, t0, dt, n);
        ASSERT_EQ(got, expect) << "isa " << int(isa) << " address " << address;
      }
    }
  }
}

}  // namespace
