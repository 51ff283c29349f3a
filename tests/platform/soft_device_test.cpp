// Pixel-exact tests of the software graphics device.
#include "platform/soft_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "tests/platform/soft_device_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#define QB_COUNT_ALLOCATIONS 1
#endif

namespace {

using namespace Gfx;

using soft_test::PixelProjection;
using soft_test::Quad2d;
using soft_test::TVertex;
using soft_test::Vertex2d;

using soft_test::MakeDevice;
using soft_test::Pixels;

uint32_t At(SoftDevice* d, int x, int y) {
  SoftFrame f = d->BackBuffer();
  return f.pixels[y * f.pitch + x];
}

Ref<Texture> MakeTexture(Device* d, uint32_t w, uint32_t h, const std::vector<uint32_t>& texels,
                         Format f = FMT_A8R8G8B8) {
  Ref<Texture> t;
  EXPECT_EQ(d->CreateTexture(w, h, 1, 0, f, POOL_MANAGED, t.Out()), D3D_OK);
  LockedRect lr;
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels.data() + y * w, w * 4);
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  return t;
}

// States the 2D renderer sets up: no culling, no lighting, stage 0 modulate.
void Setup2d(Device* d) {
  d->SetRenderState(RS_CULLMODE, CULL_NONE);
  d->SetRenderState(RS_LIGHTING, 0);
  d->SetRenderState(RS_ZENABLE, 0);
  d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
  d->SetTextureStageState(0, TSS_COLORARG2, TA_CURRENT);
  d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
  d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
  d->SetTextureStageState(0, TSS_ALPHAARG2, TA_CURRENT);
  d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
}

using soft_test::Quad;

// Runs a drawing twice, through the fast paths and through the general rasteriser, and checks that
// both give the same pixels; returns them.
template <class F>
std::vector<uint32_t> BothPaths(F draw, uint32_t w = 32, uint32_t h = 32, Format f = FMT_A8R8G8B8) {
  std::vector<uint32_t> result[2];
  for (int general = 0; general < 2; ++general) {
    Ref<SoftDevice> d = MakeDevice(w, h, f);
    d->SetForceGeneralPath(general == 1);
    d->BeginScene();
    draw(d.Get());
    d->EndScene();
    result[general] = Pixels(d.Get());
  }
  for (size_t i = 0; i < result[0].size(); ++i)
    if (result[0][i] != result[1][i]) {
      ADD_FAILURE() << "fast path and general rasteriser differ at pixel " << i % w << "," << i / w << ": " << std::hex
                    << result[0][i] << " != " << result[1][i];
      break;
    }
  return result[0];
}

int CountColor(const std::vector<uint32_t>& px, uint32_t c) { return int(std::count(px.begin(), px.end(), c)); }

TEST(SoftDevice, FvfStridesOfTheRendererLayouts) {
  EXPECT_EQ(FvfStride(0x112), 32u);
  EXPECT_EQ(FvfStride(0x142), 24u);
  EXPECT_EQ(FvfStride(0x144), 28u);
}

// Pixel centres are at integer coordinates; left and top edges are inside, right and bottom outside.
TEST(SoftDevice, QuadCoverageFollowsPixelCentresAndTopLeftRule) {
  struct Case {
    float x0, y0, x1, y1;
    int px0, py0, px1, py1;  // covered pixels, exclusive ends
  } cases[] = {
      {0, 0, 4, 4, 0, 0, 4, 4},           {0.5f, 0.5f, 4.5f, 4.5f, 1, 1, 5, 5},
      {-0.5f, -0.5f, 3.5f, 3.5f, 0, 0, 4, 4}, {0.25f, 0, 1.75f, 1, 1, 0, 2, 1},
      {2, 3, 2.5f, 9, 2, 3, 3, 9},        {5.1f, 5.1f, 5.9f, 5.9f, 0, 0, 0, 0},
      {-10, -10, 100, 2, 0, -10, 32, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> px = BothPaths([&](Device* d) {
      Setup2d(d);
      Quad(d, c.x0, c.y0, c.x1, c.y1, 0xFFFF0000u);
    });
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        bool in = x >= c.px0 && x < c.px1 && y >= std::max(c.py0, 0) && y < c.py1;
        ASSERT_EQ(px[y * 32 + x], in ? 0xFFFF0000u : 0u) << "quad " << c.x0 << "," << c.y0 << " pixel " << x << "," << y;
      }
  }
}

TEST(SoftDevice, AdjacentPrimitivesNeverDoubleCover) {
  std::vector<uint32_t> px = BothPaths([](Device* d) {
    Setup2d(d);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    // Quads meeting at fractional edges, each adding 1 to every pixel it covers.
    float xs[] = {0, 1.5f, 2.25f, 7.7f, 12.5f, 20};
    float ys[] = {0, 0.5f, 3.3f, 9.5f, 20};
    for (int i = 0; i + 1 < 6; ++i)
      for (int j = 0; j + 1 < 5; ++j) Quad(d, xs[i], ys[j], xs[i + 1], ys[j + 1], 0x01010101u);
    // A fan around an inner point and a strip, sharing edges in every direction.
    TVertex fan[7] = {{26, 26, 0, 1, 0x01010101u, 0, 0}, {21, 21.5f, 0, 1, 0x01010101u, 0, 0},
                      {31, 21, 0, 1, 0x01010101u, 0, 0}, {31.5f, 31, 0, 1, 0x01010101u, 0, 0},
                      {22.3f, 31.7f, 0, 1, 0x01010101u, 0, 0}, {21, 27, 0, 1, 0x01010101u, 0, 0},
                      {21, 21.5f, 0, 1, 0x01010101u, 0, 0}};
    d->SetFVF(0x144);
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 5, fan, sizeof(TVertex));
  });
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_LE(px[y * 32 + x], 0x01010101u) << x << "," << y;
  // The quads tile 20 x 20 pixels exactly.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(px[y * 32 + x], 0x01010101u) << x << "," << y;
}

// The renderer's projection (+0.5) maps texel centres onto pixel centres: a texture drawn at its own
// size comes out texel for texel, with point or linear filtering, at any integer position.
TEST(SoftDevice, TexelExactMappingWithPixelProjection) {
  std::vector<uint32_t> texels(16 * 16);
  for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | (i * 2654435761u >> 8);
  for (uint32_t filter : {TEXF_POINT, TEXF_LINEAR})
    for (auto [ox, oy] : {std::pair{0, 0}, std::pair{5, 3}, std::pair{-4, 9}}) {
      std::vector<uint32_t> px = BothPaths([&](Device* d) {
        Setup2d(d);
        PixelProjection(d, 32, 32);
        Ref<Texture> t = MakeTexture(d, 16, 16, texels);
        d->SetTexture(0, t.Get());
        d->SetSamplerState(0, SAMP_MAGFILTER, filter);
        d->SetSamplerState(0, SAMP_MINFILTER, filter);
        Quad2d(d, float(ox), float(oy), float(ox + 16), float(oy + 16), 0xFFFFFFFFu);
      });
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          int sx = x + ox, sy = y + oy;
          if (sx < 0 || sy < 0 || sx >= 32 || sy >= 32) continue;
          ASSERT_EQ(px[sy * 32 + sx], texels[y * 16 + x]) << "filter " << filter << " texel " << x << "," << y;
        }
    }
}

// --- Blend modes as the renderer sets them up (write alpha W, blend alpha B)

void ApplyBlendMode(Device* d, int mode, bool W, bool B) {
  d->SetRenderState(RS_SRCBLENDALPHA, W ? BLEND_ONE : BLEND_ZERO);
  d->SetRenderState(RS_DESTBLENDALPHA, W ? BLEND_ZERO : BLEND_ONE);
  if (!B) {
    d->SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ZERO);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
  }
  auto colour = [&](uint32_t s, uint32_t dst, bool on) {
    d->SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
    d->SetRenderState(RS_SRCBLEND, s);
    d->SetRenderState(RS_DESTBLEND, dst);
    d->SetRenderState(RS_ALPHABLENDENABLE, on);
  };
  switch (mode) {
    case 0: colour(BLEND_SRCALPHA, BLEND_INVSRCALPHA, true); break;
    case 1:
      d->SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
      d->SetRenderState(RS_ALPHABLENDENABLE, 0);
      break;
    case 2: colour(BLEND_SRCALPHA, BLEND_ONE, true); break;
    case 3: colour(BLEND_ZERO, BLEND_INVSRCCOLOR, true); break;
    case 4: colour(BLEND_ZERO, BLEND_SRCCOLOR, true); break;
    case 5:
      d->SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
      d->SetRenderState(RS_ALPHABLENDENABLE, 1);
      d->SetRenderState(RS_SRCBLENDALPHA, W ? BLEND_ONE : BLEND_ZERO);
      d->SetRenderState(RS_DESTBLENDALPHA, W ? BLEND_ZERO : BLEND_ONE);
      d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
      d->SetRenderState(RS_DESTBLEND, BLEND_ZERO);
      break;
    case 6:
      d->SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
      d->SetRenderState(RS_SRCBLENDALPHA, W ? BLEND_ONE : BLEND_ZERO);
      d->SetRenderState(RS_DESTBLENDALPHA, BLEND_ONE);
      d->SetRenderState(RS_ALPHABLENDENABLE, 1);
      d->SetRenderState(RS_SRCBLEND, B ? BLEND_SRCALPHA : BLEND_ZERO);
      d->SetRenderState(RS_DESTBLEND, B ? BLEND_INVSRCALPHA : BLEND_ONE);
      break;
  }
  d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
  d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
  d->SetTextureStageState(0, TSS_COLORARG2, TA_CURRENT);
  d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
  if (mode == 1 || mode == 3) {
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TFACTOR);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
  } else if (mode == 5) {
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
  } else {
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
  }
}

// Expected result written out from the blend-mode table, channel by channel.
uint32_t ExpectedBlend(int mode, bool W, bool B, uint32_t texel, uint32_t tint, uint32_t dst) {
  auto ch = [](uint32_t c, int i) { return (c >> (8 * i)) & 0xFF; };
  auto mul = [](uint32_t a, uint32_t b) { return (a * b + 127) / 255; };
  auto mix = [](uint32_t s, uint32_t fs, uint32_t d, uint32_t fd) { return std::min(255u, (s * fs + d * fd + 127) / 255); };
  uint32_t src[4], d[4], out[4];
  for (int i = 0; i < 3; ++i) src[i] = mul(ch(texel, i), ch(tint, i));
  src[3] = (mode == 1 || mode == 3) ? 255 : (mode == 5 ? ch(texel, 3) : mul(ch(texel, 3), ch(tint, 3)));
  for (int i = 0; i < 4; ++i) d[i] = ch(dst, i);
  uint32_t a = src[3];
  for (int i = 0; i < 4; ++i) {
    uint32_t s = src[i];
    switch (mode) {
      case 0: out[i] = mix(s, a, d[i], 255 - a); break;
      case 1: out[i] = s; break;
      case 2: out[i] = mix(s, a, d[i], 255); break;
      case 3: out[i] = mix(s, 0, d[i], 255 - s); break;
      case 4: out[i] = mix(s, 0, d[i], s); break;
      case 5: out[i] = i < 3 ? s : (W ? a : d[3]); break;
      case 6:
        out[i] = i < 3 ? (B ? mix(s, a, d[i], 255 - a) : d[i]) : std::min(255u, (W ? a : 0) + d[3]);
        break;
    }
  }
  return (out[3] << 24) | (out[2] << 16) | (out[1] << 8) | out[0];
}

TEST(SoftDevice, EveryBlendModeWithWriteAlphaAndBlendAlpha) {
  const std::vector<uint32_t> texels = {0x00FF8040u, 0x80FF8040u, 0xFF123456u, 0x4DA0B0C0u,
                                        0x01FFFFFFu, 0xFE102030u, 0x7F7F7F7Fu, 0xC0000000u};
  const uint32_t background = 0x80406080u;
  for (uint32_t tint : {0xFFFFFFFFu, 0xC080FF40u})
    for (int mode = 0; mode <= 6; ++mode)
      for (bool W : {false, true})
        for (bool B : {false, true}) {
          std::vector<uint32_t> px = BothPaths(
              [&](Device* d) {
                d->Clear(0, nullptr, CLEAR_TARGET, background, 1, 0);
                Setup2d(d);
                PixelProjection(d, 8, 1);
                Ref<Texture> t = MakeTexture(d, 8, 1, texels);
                d->SetTexture(0, t.Get());
                ApplyBlendMode(d, mode, W, B);
                Quad2d(d, 0, 0, 8, 1, tint);
              },
              8, 1);
          for (int x = 0; x < 8; ++x)
            ASSERT_EQ(px[x], ExpectedBlend(mode, W, B, texels[x], tint, background))
                << "mode " << mode << " W " << W << " B " << B << " tint " << std::hex << tint << " texel " << texels[x];
        }
}

TEST(SoftDevice, AlphaTestGreaterEqualDropsPixelsBelowTheReference) {
  std::vector<uint32_t> px = BothPaths(
      [](Device* d) {
        Setup2d(d);
        Ref<Texture> t = MakeTexture(d, 4, 1, {0x7FFF0000u, 0x80FF0000u, 0x00FF0000u, 0xFFFF0000u});
        d->SetTexture(0, t.Get());
        d->SetRenderState(RS_ALPHATESTENABLE, 1);
        d->SetRenderState(RS_ALPHAREF, 128);
        d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
        Quad(d, 0, 0, 4, 1, 0xFFFFFFFFu);
      },
      4, 1);
  EXPECT_EQ(px, (std::vector<uint32_t>{0, 0x80FF0000u, 0, 0xFFFF0000u}));
}

TEST(SoftDevice, ScissorLimitsDrawsAndClears) {
  std::vector<uint32_t> px = BothPaths([](Device* d) {
    Setup2d(d);
    Rect r{4, 5, 10, 7};
    d->SetScissorRect(&r);
    d->SetRenderState(RS_SCISSORTESTENABLE, 1);
    Quad(d, 0, 0, 32, 32, 0xFF00FF00u);
    Rect r2{20, 20, 22, 21};
    d->SetScissorRect(&r2);
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FFu, 1, 0);
  });
  EXPECT_EQ(CountColor(px, 0xFF00FF00u), 6 * 2);
  EXPECT_EQ(px[5 * 32 + 4], 0xFF00FF00u);
  EXPECT_EQ(px[6 * 32 + 9], 0xFF00FF00u);
  EXPECT_EQ(CountColor(px, 0xFF0000FFu), 2);
  EXPECT_EQ(px[20 * 32 + 21], 0xFF0000FFu);
}

TEST(SoftDevice, ClearIsLimitedToTheViewportAndClearsDepth) {
  Ref<SoftDevice> d = MakeDevice(16, 16, FMT_A8R8G8B8, true);
  Viewport vp{2, 3, 4, 5, 0, 1};
  ASSERT_EQ(d->SetViewport(&vp), D3D_OK);
  ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF112233u, 0.0f, 0), D3D_OK);
  std::vector<uint32_t> px = Pixels(d.Get());
  EXPECT_EQ(CountColor(px, 0xFF112233u), 20);
  EXPECT_EQ(px[3 * 16 + 2], 0xFF112233u);
  EXPECT_EQ(px[7 * 16 + 5], 0xFF112233u);
  EXPECT_EQ(px[8 * 16 + 5], 0u);
  // Depth 0 inside the viewport: a draw at depth 0.5 there fails LESSEQUAL, outside it passes.
  Viewport full{0, 0, 16, 16, 0, 1};
  d->SetViewport(&full);
  d->BeginScene();
  Setup2d(d.Get());
  d->SetRenderState(RS_ZENABLE, 1);
  Quad(d.Get(), 0, 0, 16, 16, 0xFFFFFFFFu);
  d->EndScene();
  px = Pixels(d.Get());
  EXPECT_EQ(CountColor(px, 0xFF112233u), 20);
  EXPECT_EQ(CountColor(px, 0xFFFFFFFFu), 256 - 20);
  Viewport outside{10, 10, 10, 10, 0, 1};
  EXPECT_EQ(d->SetViewport(&outside), D3DERR_INVALIDCALL);
}

// Clears write again only what may have changed since the last one: what draws wrote, what partial clears set
// to other values. Whatever happened in between, a clear leaves every depth at its value.
TEST(SoftDevice, EveryClearLeavesTheWholeDepthBufferAtItsValue) {
  Ref<SoftDevice> d = MakeDevice(16, 16, FMT_A8R8G8B8, true);
  auto depthAt = [&](int x, int y) { return d->DepthBuffer().pixels[y * 16 + x]; };
  auto all = [&](uint32_t value) {
    const SoftFrame f = d->DepthBuffer();
    return int(std::count_if(f.pixels, f.pixels + 16 * 16, [&](uint32_t v) { return v != value; }));
  };
  auto drawAt = [&](float x0, float y0) {
    d->BeginScene();
    Setup2d(d.Get());
    d->SetRenderState(RS_ZENABLE, 1);
    d->SetFVF(0x144);
    TVertex q[4] = {{x0, y0, 0.25f, 1, 0xFFFF0000u, 0, 0}, {x0 + 4, y0, 0.25f, 1, 0xFFFF0000u, 0, 0},
                    {x0 + 4, y0 + 4, 0.25f, 1, 0xFFFF0000u, 0, 0}, {x0, y0 + 4, 0.25f, 1, 0xFFFF0000u, 0, 0}};
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, q, sizeof(TVertex));
    d->EndScene();
  };
  auto clear = [&](float z) { d->Clear(0, nullptr, CLEAR_ZBUFFER, 0, z, 0); };
  clear(1.0f);
  drawAt(2, 2);
  EXPECT_EQ(depthAt(3, 3), 16384u);
  clear(1.0f);
  EXPECT_EQ(all(65535), 0);
  // A partial clear to another value, and a draw elsewhere.
  clear(1.0f);
  const Rect part{8, 0, 12, 4};
  d->Clear(1, &part, CLEAR_ZBUFFER, 0, 0.0f, 0);
  drawAt(10, 10);
  clear(1.0f);
  EXPECT_EQ(all(65535), 0);
  // Another value.
  clear(0.5f);
  drawAt(0, 0);
  clear(0.5f);
  EXPECT_EQ(all(32768), 0);
}

TEST(SoftDevice, DepthTestKeepsTheNearerTriangle) {
  std::vector<uint32_t> result[2];
  for (int general = 0; general < 2; ++general) {
    Ref<SoftDevice> d = MakeDevice(8, 8, FMT_A8R8G8B8, true);
    d->SetForceGeneralPath(general);
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0);
    d->BeginScene();
    Setup2d(d.Get());
    d->SetRenderState(RS_ZENABLE, 1);
    d->SetFVF(0x144);
    TVertex nearQ[4] = {{0, 0, 0.2f, 1, 0xFFFF0000u, 0, 0}, {6, 0, 0.2f, 1, 0xFFFF0000u, 0, 0},
                        {6, 6, 0.2f, 1, 0xFFFF0000u, 0, 0}, {0, 6, 0.2f, 1, 0xFFFF0000u, 0, 0}};
    TVertex farQ[4] = {{2, 2, 0.7f, 1, 0xFF00FF00u, 0, 0}, {8, 2, 0.7f, 1, 0xFF00FF00u, 0, 0},
                       {8, 8, 0.7f, 1, 0xFF00FF00u, 0, 0}, {2, 8, 0.7f, 1, 0xFF00FF00u, 0, 0}};
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, nearQ, sizeof(TVertex));
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, farQ, sizeof(TVertex));
    d->EndScene();
    result[general] = Pixels(d.Get());
    EXPECT_EQ(At(d.Get(), 3, 3), 0xFFFF0000u);
    EXPECT_EQ(At(d.Get(), 7, 7), 0xFF00FF00u);
  }
  EXPECT_EQ(result[0], result[1]);
}

TEST(SoftDevice, ACoverMaskedByDepthDrawsTheSamePixelsOnTheFastAndTheGeneralPath) {
  // A spotlight: an opening writes depth without changing a pixel, then a translucent cover at a farther depth
  // spreads over everything else; a third, fully transparent cover is refused by the alpha test.
  std::vector<uint32_t> result[2];
  for (int general = 0; general < 2; ++general) {
    Ref<SoftDevice> d = MakeDevice(16, 12, FMT_A8R8G8B8, true);
    d->SetForceGeneralPath(general);
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF4080C0u, 1.0f, 0);
    d->BeginScene();
    Setup2d(d.Get());
    d->SetRenderState(RS_ZENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_ZERO);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    d->SetFVF(0x144);
    TVertex opening[4] = {{3.5f, 2.5f, 0.5f, 1, 0xFF000000u, 0, 0}, {9.5f, 2.5f, 0.5f, 1, 0xFF000000u, 0, 0},
                          {9.5f, 7.5f, 0.5f, 1, 0xFF000000u, 0, 0}, {3.5f, 7.5f, 0.5f, 1, 0xFF000000u, 0, 0}};
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, opening, sizeof(TVertex));
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetRenderState(RS_ALPHATESTENABLE, 1);
    d->SetRenderState(RS_ALPHAREF, 1);
    d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
    for (uint32_t colour : {0x99102030u, 0x00FFFFFFu}) {
      TVertex cover[4] = {{-0.5f, -0.5f, 0.9f, 1, colour, 0, 0}, {15.5f, -0.5f, 0.9f, 1, colour, 0, 0},
                          {15.5f, 11.5f, 0.9f, 1, colour, 0, 0}, {-0.5f, 11.5f, 0.9f, 1, colour, 0, 0}};
      d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, cover, sizeof(TVertex));
    }
    d->EndScene();
    result[general] = Pixels(d.Get());
    EXPECT_EQ(At(d.Get(), 5, 4), 0xFF4080C0u);
    EXPECT_NE(At(d.Get(), 1, 1), 0xFF4080C0u);
  }
  EXPECT_EQ(result[0], result[1]);
}

// Frames of a hint spotlight as the game draws them over one depth plane: the plane cleared, the frame's picture
// drawn writing depth (with or without the renderer's alpha test, at its own size, scaled or turned, opaque or
// with clear texels, tinted translucent), a cover masked by it, then only the opening's depth cleared again. The
// opening moves from frame to frame and one frame clears part of the plane to another depth first, so what the
// device knows of the plane between clears is tried as well as the drawing.
TEST(SoftDevice, SpotlightFramesDrawTheSamePixelsOnTheFastAndTheGeneralPath) {
  struct Case {
    const char* name;
    bool transparentTexels, alphaTest, additive, scaled;
    uint32_t tint;
    Format depth;
    float turn = 0;  // radians about the frame's centre
  } cases[] = {
      {"opaque frame, additive, alpha test", false, true, true, false, 0x99000000u, FMT_D16},
      {"opaque frame, over, no alpha test", false, false, false, false, 0xFFFFFFFFu, FMT_D32},
      {"clear texels, over, alpha test", true, true, false, false, 0xC0FFFFFFu, FMT_D16},
      {"clear texels, additive, no alpha test", true, false, true, false, 0xFFFFFFFFu, FMT_D32},
      {"scaled frame, alpha test", true, true, false, true, 0xFFFFFFFFu, FMT_D16},
      {"scaled opaque frame", false, false, true, true, 0x80FFFFFFu, FMT_D32},
      {"turned opaque frame, additive, alpha test", false, true, true, true, 0x99000000u, FMT_D16, 0.35f},
      {"turned frame with clear texels, over", true, false, false, true, 0xC0FFFFFFu, FMT_D32, -0.6f},
      {"turned frame with clear texels, alpha test", true, true, false, false, 0xFFFFFFFFu, FMT_D32, 1.1f},
  };
  constexpr uint32_t kW = 40, kH = 30, kFrameW = 9, kFrameH = 7;
  std::vector<uint32_t> picture(kFrameW * kFrameH);
  for (uint32_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000u | (i * 0x2F1D07u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> texels = picture;
    if (c.transparentTexels)
      for (uint32_t i = 0; i < texels.size(); i += 3) texels[i] &= i % 2 ? 0x00FFFFFFu : 0x40FFFFFFu;
    std::vector<uint32_t> result[2];
    for (int general = 0; general < 2; ++general) {
      PresentParameters pp;
      pp.BackBufferWidth = kW, pp.BackBufferHeight = kH, pp.BackBufferFormat = FMT_A8R8G8B8;
      pp.EnableAutoDepthStencil = true, pp.AutoDepthStencilFormat = c.depth;
      Ref<SoftDevice> d = SoftDevice::Create(pp);
      d->SetForceGeneralPath(general == 1);
      Ref<Texture> frame = MakeTexture(d.Get(), kFrameW, kFrameH, texels);
      const uint32_t ground = 0xFF4080C0u;
      for (int f = 0; f < 3; ++f) {
        d->Clear(0, nullptr, CLEAR_TARGET, ground, 1.0f, 0);
        d->BeginScene();
        Setup2d(d.Get());
        PixelProjection(d.Get(), float(kW), float(kH));
        if (f == 2) {
          // Part of the plane nearer than the cover: the cover leaves it alone there.
          const Rect near{30, 2, 38, 12};
          d->Clear(1, &near, CLEAR_ZBUFFER, 0, 0.25f, 0);
        }
        d->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0);
        if (f == 1) d->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0);  // twice: nothing drawn in between
        if (f == 2) {
          const Rect near{30, 2, 38, 12};
          d->Clear(1, &near, CLEAR_ZBUFFER, 0, 0.25f, 0);
        }
        d->SetRenderState(RS_ZENABLE, 1);
        d->SetRenderState(RS_ZWRITEENABLE, 1);
        d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        ApplyBlendMode(d.Get(), c.additive ? 2 : 0, false, true);
        d->SetRenderState(RS_ALPHATESTENABLE, c.alphaTest);
        d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
        d->SetRenderState(RS_ALPHAREF, 1);
        d->SetTexture(0, frame.Get());
        const float x0 = float(4 + 11 * f), y0 = float(3 + 5 * f);
        const float w = c.scaled ? 2.0f * kFrameW : float(kFrameW), h = c.scaled ? 1.5f * kFrameH : float(kFrameH);
        Vertex2d corners[4] = {{x0, y0, 0.5f, c.tint, 0, 0},
                               {x0 + w, y0, 0.5f, c.tint, 1, 0},
                               {x0 + w, y0 + h, 0.5f, c.tint, 1, 1},
                               {x0, y0 + h, 0.5f, c.tint, 0, 1}};
        for (Vertex2d& v : corners) {
          const float cx = x0 + w / 2, cy = y0 + h / 2, dx = v.x - cx, dy = v.y - cy;
          v.x = cx + dx * std::cos(c.turn) - dy * std::sin(c.turn);
          v.y = cy + dx * std::sin(c.turn) + dy * std::cos(c.turn);
        }
        Vertex2d list[6] = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
        d->SetFVF(0x142);
        ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 2, list, sizeof(Vertex2d)), D3D_OK);
        // The cover: one colour at a farther depth, tested only.
        d->SetRenderState(RS_ZWRITEENABLE, 0);
        ApplyBlendMode(d.Get(), 0, false, true);
        d->SetTexture(0, nullptr);
        Vertex2d cover[4] = {{0, 0, 0.9f, 0x99102030u, 0, 0},
                             {float(kW), 0, 0.9f, 0x99102030u, 0, 0},
                             {float(kW), float(kH), 0.9f, 0x99102030u, 0, 0},
                             {0, float(kH), 0.9f, 0x99102030u, 0, 0}};
        Vertex2d coverList[6] = {cover[0], cover[1], cover[2], cover[0], cover[2], cover[3]};
        ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 2, coverList, sizeof(Vertex2d)), D3D_OK);
        d->SetRenderState(RS_ZENABLE, 0);
        // Only the opening's depth is cleared again.
        const float reach = c.turn != 0 ? std::hypot(w, h) / 2 : 0;
        const Rect opening{int32_t(std::min(x0, x0 + w / 2 - reach)) - 1, int32_t(std::min(y0, y0 + h / 2 - reach)) - 1,
                           int32_t(std::max(x0 + w, x0 + w / 2 + reach)) + 1,
                           int32_t(std::max(y0 + h, y0 + h / 2 + reach)) + 1};
        d->Clear(1, &opening, CLEAR_ZBUFFER, 0, 1.0f, 0);
        d->EndScene();
        if (f == 2) {
          EXPECT_EQ(At(d.Get(), 33, 5), ground) << "the nearer part of the plane";
          if (c.turn == 0) {
            EXPECT_NE(At(d.Get(), 33, 20), ground) << "the cover";  // a turned frame may reach it
          }
        }
      }
      result[general] = Pixels(d.Get());
    }
    for (size_t i = 0; i < result[0].size(); ++i)
      if (result[0][i] != result[1][i]) {
        ADD_FAILURE() << "fast path and general rasteriser differ at pixel " << i % kW << "," << i / kW << ": "
                      << std::hex << result[0][i] << " != " << result[1][i];
        break;
      }
  }
}

TEST(SoftDevice, SpansOfTextDrawTheSamePixelsOnTheFastAndTheGeneralPath) {
  // Line lists as text sends them: horizontal runs of many colours and coverage levels (more than the
  // device keeps worked out at once), a run whose ends differ in colour, and flat shading; then the same
  // colours under another blend, so nothing worked out for one draw is used by the next. Among them: ends
  // between pixel centres, runs drawn right to left, runs past the target's edges or above and below it,
  // points, a slanted line and non-finite ends, each of which the line rasteriser decides.
  std::mt19937 rng(11);
  std::vector<TVertex> spans;
  const float kInf = std::numeric_limits<float>::infinity();
  for (int i = 0; i < 400; ++i) {
    float y = float(rng() % 40) + (i % 5 == 0 ? 0.5f : 0.25f), x = float(rng() % 50) - 0.25f * float(i % 4);
    float w = float(1 + rng() % 20) + (i % 7 == 0 ? 0.5f : 0);
    if (i % 11 == 0) x -= 60;
    if (i % 13 == 0) x += 40;
    if (i % 29 == 0) y = -3;
    if (i % 31 == 0) y = 47.5f;
    if (i % 6 == 1) x += w, w = -w;
    const uint32_t c = (uint32_t(rng() % 256) << 24) | (i % 3 == 0 ? 0xFFFFFFu : 0x203040u);
    float ey = y;
    if (i % 37 == 0) w = 0;
    if (i % 41 == 0) ey = y + 3;
    spans.push_back({x, y, 0, 1, c, 0, 0});
    spans.push_back({i % 53 == 0 ? kInf : x + w, ey, 0, 1, i % 17 == 0 ? c ^ 0x00FF0000u : c, 0, 0});
  }
  std::vector<uint32_t> result[2];
  for (int general = 0; general < 2; ++general) {
    Ref<SoftDevice> d = MakeDevice(64, 48, FMT_A8R8G8B8);
    d->SetForceGeneralPath(general == 1);
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF808080u, 1.0f, 0);
    d->BeginScene();
    Setup2d(d.Get());
    d->SetFVF(0x144);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->DrawPrimitiveUP(PT_LINELIST, uint32_t(spans.size() / 2), spans.data(), sizeof(TVertex));
    d->SetRenderState(RS_SHADEMODE, SHADE_FLAT);
    d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    d->DrawPrimitiveUP(PT_LINELIST, uint32_t(spans.size() / 2), spans.data(), sizeof(TVertex));
    d->SetRenderState(RS_SHADEMODE, SHADE_GOURAUD);
    d->SetRenderState(RS_LASTPIXEL, 0);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    // The same states but the stage: the alpha now comes from the texture factor.
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TFACTOR);
    d->SetRenderState(RS_TEXTUREFACTOR, 0x60FFFFFFu);
    Rect scissor{5, 3, 40, 30};
    d->SetScissorRect(&scissor);
    d->SetRenderState(RS_SCISSORTESTENABLE, 1);
    d->DrawPrimitiveUP(PT_LINELIST, uint32_t(spans.size() / 2), spans.data(), sizeof(TVertex));
    d->SetRenderState(RS_TEXTUREFACTOR, 0xC0FFFFFFu);
    d->DrawPrimitiveUP(PT_LINELIST, 100, spans.data() + 200, sizeof(TVertex));
    d->SetRenderState(RS_SCISSORTESTENABLE, 0);
    Setup2d(d.Get());
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->DrawPrimitiveUP(PT_LINELIST, 40, spans.data(), sizeof(TVertex));
    d->EndScene();
    result[general] = Pixels(d.Get());
  }
  EXPECT_EQ(result[0], result[1]);
}

// Coverage images and the line spans they stand for: for each row, runs of one coverage byte become a span of
// that palette colour whose ends light exactly the run's pixels.
std::vector<TVertex> SpansOf(const CoverageImage* images, size_t count) {
  std::vector<TVertex> spans;
  for (size_t k = 0; k < count; ++k) {
    const CoverageImage& im = images[k];
    for (int row = 0; row < im.height; ++row) {
      const uint8_t* c = im.coverage + row * im.pitch;
      for (int x = 0; x < im.width;) {
        int end = x + 1;
        while (end < im.width && c[end] == c[x]) ++end;
        if (c[x]) {
          const uint32_t colour = im.palette[std::min<int>(c[x], kCoveragePaletteSize) - 1];
          const float y = float(im.y + row) + 0.25f;
          spans.push_back({float(im.x + x), y, 0, 1, colour, 0, 0});
          spans.push_back({float(im.x + end) - 0.75f, y, 0, 1, colour, 0, 0});
        }
        x = end;
      }
    }
  }
  return spans;
}

TEST(SoftDevice, CoverageImagesDrawWhatTheirSpansDraw) {
  // Glyph-like images of two palettes (text and outline ramps) that overlap each other and run past every edge
  // of the target, under the states text is drawn with and others: a scissor and a viewport that cut them, the
  // alpha test, an additive blend, blending off, alpha from the texture factor. They lie over a picture and
  // over a clear that still waits.
  std::mt19937 rng(19);
  uint32_t palettes[2][kCoveragePaletteSize];
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kCoveragePaletteSize; ++i)
      palettes[p][i] = (p ? 0x203040u : 0xFFE0C0u) | uint32_t(std::min(255, 16 * (i + 1)) * (p ? 200 : 255) / 255) << 24;
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<CoverageImage> images;
  for (int k = 0; k < 60; ++k) {
    CoverageImage im;
    im.width = k % 5 == 0 ? 16 : 8, im.height = 5 + int(rng() % 10);
    im.pitch = im.width + (k % 3 == 0 ? 3 : 0);
    im.x = int(rng() % 80) - 10, im.y = int(rng() % 60) - 8;
    bytes.emplace_back(size_t(im.pitch) * im.height);
    for (uint8_t& b : bytes.back()) b = rng() % 3 == 0 ? 0 : uint8_t(k % 17 == 0 ? 1 + rng() % 40 : 1 + rng() % 16);
    im.coverage = bytes.back().data();
    im.palette = palettes[k % 4 == 1];
    images.push_back(im);
  }
  const std::vector<TVertex> spans = SpansOf(images.data(), images.size());
  const std::function<void(Device*)> states[] = {
      [](Device* d) {
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        d->SetRenderState(RS_ALPHATESTENABLE, 1);
        d->SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
        d->SetRenderState(RS_ALPHAREF, 0x40);
      },
      [](Device* d) {
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
        Rect scissor{7, 5, 50, 33};
        d->SetScissorRect(&scissor);
        d->SetRenderState(RS_SCISSORTESTENABLE, 1);
      },
      [](Device* d) {
        Viewport vp{10, 6, 40, 30, 0, 1};
        d->SetViewport(&vp);
      },
      [](Device* d) {
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
        d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TFACTOR);
        d->SetRenderState(RS_TEXTUREFACTOR, 0x60FFFFFFu);
      },
  };
  for (const auto& set : states) {
    std::vector<uint32_t> result[2];
    for (int lines = 0; lines < 2; ++lines) {
      Ref<SoftDevice> d = MakeDevice(64, 48, FMT_A8R8G8B8);
      d->BeginScene();
      d->Clear(0, nullptr, CLEAR_TARGET, 0x80406080u, 1.0f, 0);
      Setup2d(d.Get());
      // A picture over the top half (the clear still waits under the bottom half).
      Ref<Texture> picture = MakeTexture(d.Get(), 2, 2, {0xFF102030u, 0x80F0E0D0u, 0x40A0B0C0u, 0xC0506070u});
      d->SetTexture(0, picture.Get());
      Quad(d.Get(), -0.5f, -0.5f, 63.5f, 23.5f, 0xFFFFFFFFu);
      d->SetTexture(0, nullptr);
      set(d.Get());
      d->SetFVF(0x144);
      if (lines)
        ASSERT_EQ(d->DrawPrimitiveUP(PT_LINELIST, uint32_t(spans.size() / 2), spans.data(), sizeof(TVertex)), D3D_OK);
      else
        ASSERT_EQ(d->DrawCoverage(images.data(), uint32_t(images.size())), D3D_OK);
      d->EndScene();
      result[lines] = Pixels(d.Get());
    }
    EXPECT_EQ(result[0], result[1]);
    EXPECT_NE(std::count(result[0].begin(), result[0].end(), 0x80406080u), 64 * 48);
  }
}

TEST(SoftDevice, CoverageIsLeftToTheLinesWhereItsSpansNeedTheGeneralPath) {
  Ref<SoftDevice> d = MakeDevice(16, 16, FMT_A8R8G8B8, true);
  const uint8_t coverage[8] = {0, 16, 8, 0, 0, 0, 0, 0};
  uint32_t palette[kCoveragePaletteSize];
  std::fill(std::begin(palette), std::end(palette), 0xFFFFFFFFu);
  CoverageImage im;
  im.coverage = coverage, im.pitch = 8, im.x = 2, im.y = 3, im.width = 8, im.height = 1, im.palette = palette;
  EXPECT_EQ(d->DrawCoverage(nullptr, 0), D3D_OK);  // the device has the operation
  EXPECT_EQ(d->DrawCoverage(&im, 1), D3DERR_INVALIDCALL);  // outside a scene
  d->BeginScene();
  Setup2d(d.Get());
  d->SetRenderState(RS_ZENABLE, ZB_TRUE);
  EXPECT_EQ(d->DrawCoverage(&im, 1), D3DERR_NOTAVAILABLE);
  d->SetRenderState(RS_ZENABLE, ZB_FALSE);
  Ref<Texture> t = MakeTexture(d.Get(), 1, 1, {0xFF00FF00u});
  d->SetTexture(0, t.Get());
  EXPECT_EQ(d->DrawCoverage(&im, 1), D3DERR_NOTAVAILABLE);
  d->SetTexture(0, nullptr);
  EXPECT_EQ(d->DrawCoverage(&im, 1), D3D_OK);
  d->EndScene();
  EXPECT_EQ(At(d.Get(), 2, 3), 0u);
  EXPECT_EQ(At(d.Get(), 3, 3), 0xFFFFFFFFu);
  EXPECT_EQ(At(d.Get(), 5, 3), 0u);
}

TEST(SoftDevice, AddressModesAndBilinearFiltering) {
  // A 2 x 1 texture, black and white, drawn over 8 pixels with u from -1 to 3 (point) and over 4
  // pixels with u from 0 to 1 (linear, texel centres between pixels).
  const uint32_t K = 0xFF000000u, Wt = 0xFFFFFFFFu;
  struct Case {
    uint32_t address, filter;
    float u0, u1;
    int width;
    std::vector<uint32_t> expect;
  } cases[] = {
      {TADDRESS_WRAP, TEXF_POINT, -1, 3, 8, {K, Wt, K, Wt, K, Wt, K, Wt}},
      {TADDRESS_MIRROR, TEXF_POINT, -1, 3, 8, {Wt, K, K, Wt, Wt, K, K, Wt}},
      {TADDRESS_CLAMP, TEXF_POINT, -1, 3, 8, {K, K, K, Wt, Wt, Wt, Wt, Wt}},
      {TADDRESS_CLAMP, TEXF_LINEAR, 0, 1, 4, {K, 0xFF404040u, 0xFFBFBFBFu, Wt}},
      {TADDRESS_WRAP, TEXF_LINEAR, 0, 1, 4, {0xFF404040u, 0xFF404040u, 0xFFBFBFBFu, 0xFFBFBFBFu}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> px = BothPaths(
        [&](Device* d) {
          Setup2d(d);
          Ref<Texture> t = MakeTexture(d, 2, 1, {K, Wt});
          d->SetTexture(0, t.Get());
          d->SetSamplerState(0, SAMP_ADDRESSU, c.address);
          d->SetSamplerState(0, SAMP_ADDRESSV, c.address);
          d->SetSamplerState(0, SAMP_MAGFILTER, c.filter);
          d->SetSamplerState(0, SAMP_MINFILTER, c.filter);
          Quad(d, -0.5f, -0.5f, c.width - 0.5f, 0.5f, 0xFFFFFFFFu, c.u0, 0, c.u1, 1);
        },
        8, 1);
    px.resize(c.width);
    EXPECT_EQ(px, c.expect) << "address " << c.address << " filter " << c.filter;
  }
}

TEST(SoftDevice, TextureCoordinatesArePerspectiveCorrect) {
  std::vector<uint32_t> texels(10);
  for (uint32_t i = 0; i < 10; ++i) texels[i] = 0xFF000000u | i;
  Ref<SoftDevice> d = MakeDevice(10, 1);
  d->BeginScene();
  Setup2d(d.Get());
  Ref<Texture> t = MakeTexture(d.Get(), 10, 1, texels);
  d->SetTexture(0, t.Get());
  // The right edge is four times as far away: at the middle of the screen u is 0.2, not 0.5.
  TVertex q[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0}, {9.5f, -0.5f, 0, 0.25f, 0xFFFFFFFFu, 1, 0},
                  {9.5f, 0.5f, 0, 0.25f, 0xFFFFFFFFu, 1, 1}, {-0.5f, 0.5f, 0, 1, 0xFFFFFFFFu, 0, 1}};
  d->SetFVF(0x144);
  d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, q, sizeof(TVertex));
  d->EndScene();
  // Pixel 4.5 is the middle; pixel 4 has t = 0.45: u = 0.45 * 0.25 / (0.55 + 0.45 * 0.25) = 0.17.
  EXPECT_EQ(At(d.Get(), 4, 0), 0xFF000001u);
  EXPECT_EQ(At(d.Get(), 0, 0), 0xFF000000u);
  EXPECT_EQ(At(d.Get(), 9, 0), 0xFF000008u);
}

TEST(SoftDevice, GouraudAndFlatShading) {
  for (uint32_t shade : {SHADE_GOURAUD, SHADE_FLAT}) {
    std::vector<uint32_t> px = BothPaths(
        [&](Device* d) {
          Setup2d(d);
          d->SetRenderState(RS_SHADEMODE, shade);
          TVertex q[4] = {{-0.5f, -0.5f, 0, 1, 0xFF000000u, 0, 0}, {7.5f, -0.5f, 0, 1, 0xFFFF0000u, 0, 0},
                          {7.5f, 0.5f, 0, 1, 0xFFFF0000u, 0, 0}, {-0.5f, 0.5f, 0, 1, 0xFF000000u, 0, 0}};
          d->SetFVF(0x144);
          d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, q, sizeof(TVertex));
        },
        8, 1);
    if (shade == SHADE_FLAT) {
      EXPECT_EQ(CountColor(px, 0xFF000000u), 8);
    } else {
      // red = 255 * (x + 0.5) / 8 at pixel centres, rounded
      for (int x = 0; x < 8; ++x) EXPECT_EQ(px[x], 0xFF000000u | (uint32_t(255 * (x + 0.5) / 8 + 0.5) << 16)) << x;
    }
  }
}

TEST(SoftDevice, UnboundTexturePassesTheVertexColourAndAlpha) {
  std::vector<uint32_t> px = BothPaths(
      [](Device* d) {
        Setup2d(d);
        d->SetTexture(0, nullptr);
        d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);  // FillRect's set-up: copy colour and alpha
        Quad(d, 0, 0, 2, 1, 0x40FF8000u);
      },
      2, 1);
  EXPECT_EQ(px, (std::vector<uint32_t>{0x40FF8000u, 0x40FF8000u}));
}

TEST(SoftDevice, CullModesUseScreenWinding) {
  TVertex cw[3] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0}, {8, 0, 0, 1, 0xFFFFFFFFu, 0, 0}, {0, 8, 0, 1, 0xFFFFFFFFu, 0, 0}};
  TVertex ccw[3] = {cw[0], cw[2], cw[1]};
  struct Case {
    uint32_t cull;
    bool drawsCw, drawsCcw;
  } cases[] = {{CULL_NONE, true, true}, {CULL_CW, false, true}, {CULL_CCW, true, false}};
  for (const Case& c : cases)
    for (int which = 0; which < 2; ++which) {
      std::vector<uint32_t> px = BothPaths(
          [&](Device* d) {
            Setup2d(d);
            d->SetRenderState(RS_CULLMODE, c.cull);
            d->SetFVF(0x144);
            d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, which ? ccw : cw, sizeof(TVertex));
          },
          8, 8);
      bool drawn = CountColor(px, 0xFFFFFFFFu) > 0;
      EXPECT_EQ(drawn, which ? c.drawsCcw : c.drawsCw) << "cull " << c.cull << " ccw " << which;
    }
}

TEST(SoftDevice, LinesCoverTheirMajorAxisAndInterpolate) {
  struct Case {
    float x0, y0, x1, y1;
    bool last;
    std::vector<std::pair<int, int>> pixels;
  } cases[] = {
      {1, 1, 5, 1, false, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {1, 1, 5, 1, true, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
      {5, 1, 1, 1, false, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
      {5.4f, 2.2f, 1.6f, 2.2f, true, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
      {2, 6, 2, 3, false, {{2, 6}, {2, 5}, {2, 4}}},
      {0, 0, 3, 3, false, {{0, 0}, {1, 1}, {2, 2}}},
      {0, 0, 4, 2, false, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
      // Far-away and non-finite ends: the visible part only, at once; nothing for a non-finite end.
      {1, 1, 1e15f, 1, false, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
      {-1e15f, 2, 2, 2, true, {{0, 2}, {1, 2}, {2, 2}}},
      {1, 1, std::numeric_limits<float>::infinity(), 1, false, {}},
      {1, 1, 5, std::numeric_limits<float>::quiet_NaN(), false, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> px = BothPaths(
        [&](Device* d) {
          Setup2d(d);
          d->SetRenderState(RS_LASTPIXEL, c.last);
          TVertex l[2] = {{c.x0, c.y0, 0, 1, 0xFFFFFFFFu, 0, 0}, {c.x1, c.y1, 0, 1, 0xFFFFFFFFu, 0, 0}};
          d->SetFVF(0x144);
          d->DrawPrimitiveUP(PT_LINELIST, 1, l, sizeof(TVertex));
        },
        8, 8);
    std::vector<uint32_t> expect(64, 0);
    for (auto [x, y] : c.pixels) expect[y * 8 + x] = 0xFFFFFFFFu;
    EXPECT_EQ(px, expect) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
  }
  // Colour runs along the line.
  std::vector<uint32_t> px = BothPaths(
      [](Device* d) {
        Setup2d(d);
        d->SetRenderState(RS_LASTPIXEL, 0);
        TVertex l[2] = {{0, 0, 0, 1, 0xFF000000u, 0, 0}, {4, 0, 0, 1, 0xFF0000FFu, 0, 0}};
        d->SetFVF(0x144);
        d->DrawPrimitiveUP(PT_LINESTRIP, 1, l, sizeof(TVertex));
      },
      4, 1);
  EXPECT_EQ(px, (std::vector<uint32_t>{0xFF000000u, 0xFF000040u, 0xFF000080u, 0xFF0000BFu}));
}

TEST(SoftDevice, WireframeDrawsTheEdges) {
  std::vector<uint32_t> px = BothPaths(
      [](Device* d) {
        Setup2d(d);
        d->SetRenderState(RS_FILLMODE, FILL_WIREFRAME);
        Quad(d, 1, 1, 6, 6, 0xFFFFFFFFu);
      },
      8, 8);
  EXPECT_EQ(px[1 * 8 + 1], 0xFFFFFFFFu);
  EXPECT_EQ(px[3 * 8 + 3], 0xFFFFFFFFu);  // the diagonal
  EXPECT_EQ(px[2 * 8 + 4], 0u);           // inside, off the edges
}

TEST(SoftDevice, RenderTargetRoundTrip) {
  Ref<SoftDevice> d = MakeDevice(16, 16);
  Ref<Texture> rt;
  ASSERT_EQ(d->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, rt.Out()), D3D_OK);
  Ref<Surface> level, backBuffer;
  ASSERT_EQ(rt->GetSurfaceLevel(0, level.Out()), D3D_OK);
  ASSERT_EQ(d->GetRenderTarget(0, backBuffer.Out()), D3D_OK);
  ASSERT_EQ(d->SetRenderTarget(0, level.Get()), D3D_OK);
  Viewport vp;
  d->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 8u);
  d->BeginScene();
  d->Clear(0, nullptr, CLEAR_TARGET, 0x80102030u, 1, 0);
  Setup2d(d.Get());
  Quad(d.Get(), 2, 2, 4, 4, 0xFFFF0000u);
  d->EndScene();
  // Read it back through a system-memory copy.
  Ref<Surface> copy;
  ASSERT_EQ(d->CreateOffscreenPlainSurface(8, 8, FMT_A8R8G8B8, POOL_SYSTEMMEM, copy.Out()), D3D_OK);
  ASSERT_EQ(d->GetRenderTargetData(level.Get(), copy.Get()), D3D_OK);
  LockedRect lr;
  ASSERT_EQ(copy->LockRect(&lr, nullptr, LOCK_READONLY), D3D_OK);
  auto pixel = [&](int x, int y) { return static_cast<uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x]; };
  EXPECT_EQ(pixel(0, 0), 0x80102030u);
  EXPECT_EQ(pixel(2, 3), 0xFFFF0000u);
  copy->UnlockRect();
  // A render-target texture cannot be locked, and the copy needs matching sizes.
  EXPECT_EQ(rt->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  Ref<Surface> small;
  d->CreateOffscreenPlainSurface(4, 4, FMT_A8R8G8B8, POOL_SYSTEMMEM, small.Out());
  EXPECT_EQ(d->GetRenderTargetData(level.Get(), small.Get()), D3DERR_INVALIDCALL);
  // Draw the target as a texture onto the back buffer.
  ASSERT_EQ(d->SetRenderTarget(0, backBuffer.Get()), D3D_OK);
  d->BeginScene();
  Setup2d(d.Get());
  d->SetTexture(0, rt.Get());
  d->SetRenderState(RS_ALPHABLENDENABLE, 0);
  Quad(d.Get(), 0, 0, 8, 8, 0xFFFFFFFFu);
  d->EndScene();
  EXPECT_EQ(At(d.Get(), 3, 2), 0xFFFF0000u);
  EXPECT_EQ(At(d.Get(), 7, 7), 0x80102030u);
}

TEST(SoftDevice, LockAndUnlockRules) {
  Ref<SoftDevice> d = MakeDevice();
  Ref<Texture> t;
  ASSERT_EQ(d->CreateTexture(8, 4, 1, 0, FMT_X8R8G8B8, POOL_MANAGED, t.Out()), D3D_OK);
  LockedRect lr;
  Rect r{2, 1, 4, 3};
  ASSERT_EQ(t->LockRect(0, &lr, &r, 0), D3D_OK);
  EXPECT_EQ(lr.Pitch, 32);
  static_cast<uint32_t*>(lr.pBits)[0] = 0x00ABCDEFu;
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // one lock at a time
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, LOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<uint32_t*>(lr.pBits)[1 * 8 + 2], 0x00ABCDEFu);
  t->UnlockRect(0);
  Rect outside{6, 0, 9, 1};
  EXPECT_EQ(t->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
  // Default pool: only dynamic textures can be locked.
  Ref<Texture> plain, dynamic;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_DEFAULT, plain.Out()), D3D_OK);
  ASSERT_EQ(d->CreateTexture(4, 4, 1, USAGE_DYNAMIC, FMT_A8R8G8B8, POOL_DEFAULT, dynamic.Out()), D3D_OK);
  EXPECT_EQ(plain->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dynamic->LockRect(0, &lr, nullptr, LOCK_DISCARD), D3D_OK);
  dynamic->UnlockRect(0);
  // Mip chains and auto-generated mip maps.
  Ref<Texture> mips, autoMips;
  ASSERT_EQ(d->CreateTexture(16, 4, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, mips.Out()), D3D_OK);
  EXPECT_EQ(mips->GetLevelCount(), 5u);
  SurfaceDesc desc;
  mips->GetLevelDesc(4, &desc);
  EXPECT_EQ(desc.Width, 1u);
  ASSERT_EQ(d->CreateTexture(16, 16, 0, USAGE_AUTOGENMIPMAP, FMT_A8R8G8B8, POOL_MANAGED, autoMips.Out()), D3D_OK);
  EXPECT_EQ(autoMips->GetLevelCount(), 1u);
  // Scratch textures of any size, refused formats and pools.
  Ref<Texture> scratch;
  EXPECT_EQ(d->CreateTexture(100, 50, 1, 0, FMT_A8R8G8B8, POOL_SCRATCH, scratch.Out()), D3D_OK);
  EXPECT_EQ(d->CreateTexture(4, 4, 1, 0, FMT_R5G6B5, POOL_MANAGED, scratch.Out()), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->CreateTexture(4, 4, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_MANAGED, scratch.Out()),
            D3DERR_INVALIDCALL);
}

TEST(SoftDevice, FormatAnswersMatchWhatTheDeviceHolds) {
  Ref<Direct3D> d3d = CreateSoftDirect3D();
  struct Case {
    uint32_t usage;
    ResourceType type;
    Format format;
    bool ok;
  } cases[] = {
      {0, RTYPE_TEXTURE, FMT_A8R8G8B8, true},
      {0, RTYPE_TEXTURE, FMT_X8R8G8B8, true},
      {USAGE_RENDERTARGET, RTYPE_TEXTURE, FMT_A8R8G8B8, true},
      {USAGE_QUERY_POSTPIXELSHADER_BLENDING, RTYPE_TEXTURE, FMT_X8R8G8B8, true},
      {USAGE_QUERY_WRAPANDMIP, RTYPE_TEXTURE, FMT_X8R8G8B8, true},
      {USAGE_DYNAMIC | USAGE_AUTOGENMIPMAP, RTYPE_TEXTURE, FMT_A8R8G8B8, true},
      {0, RTYPE_TEXTURE, FMT_A8B8G8R8, false},
      {0, RTYPE_TEXTURE, FMT_R5G6B5, false},
      {0, RTYPE_TEXTURE, FMT_A1R5G5B5, false},
      {USAGE_DEPTHSTENCIL, RTYPE_SURFACE, FMT_D16, true},
      {USAGE_DEPTHSTENCIL, RTYPE_SURFACE, FMT_D32, true},
      {USAGE_DEPTHSTENCIL, RTYPE_SURFACE, FMT_D24S8, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(d3d->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, c.usage, c.type, c.format) == D3D_OK, c.ok)
        << FormatBytes(c.format) << " usage " << c.usage << " format " << c.format;
  Caps caps;
  ASSERT_EQ(d3d->GetDeviceCaps(0, DEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_TRUE(caps.AlphaCmpCaps & CapsBits::PCMPCAPS_GREATEREQUAL);
  EXPECT_TRUE(caps.Caps2 & CapsBits::CAPS2_DYNAMICTEXTURES);
  EXPECT_FALSE(caps.TextureCaps & (CapsBits::PTEXTURECAPS_POW2 | CapsBits::PTEXTURECAPS_SQUAREONLY));
  AdapterIdentifier id;
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_STREQ(id.Description, "Quaybridge Software Rasterizer");
  PresentParameters pp;
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 48;
  Ref<Device> dev;
  ASSERT_EQ(d3d->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MULTITHREADED, &pp, dev.Out()), D3D_OK);
  Ref<Surface> bb;
  dev->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, bb.Out());
  SurfaceDesc desc;
  bb->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(desc.Format, FMT_X8R8G8B8);
  Ref<Query> q;
  EXPECT_EQ(dev->CreateQuery(QUERYTYPE_RESOURCEMANAGER, q.Out()), D3DERR_NOTAVAILABLE);
}

TEST(SoftDevice, LostDeviceAndReset) {
  Ref<SoftDevice> d = MakeDevice(16, 16);
  int presented = 0;
  d->SetPresentCallback([&](const SoftFrame& f) {
    ++presented;
    EXPECT_EQ(f.width, 16u);
  });
  d->BeginScene();
  d->EndScene();
  EXPECT_EQ(d->Present(), D3D_OK);
  EXPECT_EQ(presented, 1);
  d->SimulateDeviceLost();
  EXPECT_EQ(d->BeginScene(), D3DERR_DEVICELOST);
  EXPECT_EQ(d->Present(), D3DERR_DEVICELOST);
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // Default-pool resources must go before a reset; managed ones may stay.
  Ref<Texture> rt, managed;
  d->CreateTexture(4, 4, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, rt.Out());
  d->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, managed.Out());
  d->SetTexture(0, rt.Get());
  PresentParameters pp;
  pp.BackBufferWidth = 20;
  pp.BackBufferHeight = 10;
  EXPECT_EQ(d->Reset(&pp), D3DERR_INVALIDCALL);
  rt.Reset();
  ASSERT_EQ(d->Reset(&pp), D3D_OK);
  EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(d->BackBuffer().width, 20u);
  uint32_t cull;
  d->GetRenderState(RS_CULLMODE, &cull);
  EXPECT_EQ(cull, uint32_t(CULL_CCW));  // states are back at their defaults
  EXPECT_EQ(d->BeginScene(), D3D_OK);
  EXPECT_EQ(d->BeginScene(), D3DERR_INVALIDCALL);
}

TEST(SoftDevice, DrawingOutsideASceneIsRefused) {
  Ref<SoftDevice> d = MakeDevice();
  TVertex v[3] = {};
  d->SetFVF(0x144);
  EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, v, sizeof(TVertex)), D3DERR_INVALIDCALL);
  d->BeginScene();
  EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, v, sizeof(TVertex)), D3D_OK);
  uint16_t bad[3] = {0, 1, 7};
  EXPECT_EQ(d->DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, 3, 1, bad, FMT_INDEX16, v, sizeof(TVertex)),
            D3DERR_INVALIDCALL);
}

TEST(SoftDevice, IndexedStripsAndWorldTransformsOfUntransformedVertices) {
  std::vector<uint32_t> px = BothPaths(
      [](Device* d) {
        Setup2d(d);
        PixelProjection(d, 8, 8);
        Matrix world;
        world.m[3][0] = 2;  // move right by two pixels
        d->SetTransform(TS_WORLD, &world);
        Vertex2d v[4] = {{0, 0, 0.1f, 0xFF00FF00u, 0, 0}, {4, 0, 0.1f, 0xFF00FF00u, 0, 0},
                         {0, 4, 0.1f, 0xFF00FF00u, 0, 0}, {4, 4, 0.1f, 0xFF00FF00u, 0, 0}};
        uint16_t strip[4] = {0, 1, 2, 3};
        d->SetFVF(0x142);
        d->DrawIndexedPrimitiveUP(PT_TRIANGLESTRIP, 0, 4, 2, strip, FMT_INDEX16, v, sizeof(Vertex2d));
      },
      8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(px[y * 8 + x], (x >= 2 && x < 6 && y < 4) ? 0xFF00FF00u : 0u) << x << "," << y;
}

// Random sprite scenes: the fast paths and the general rasteriser must agree on every pixel.
TEST(SoftDevice, FastPathsMatchTheGeneralRasteriserOnRandomScenes) {
  std::mt19937 rng(1234);
  std::vector<uint32_t> texels(13 * 7), opaque(13 * 7);
  for (uint32_t& t : texels) t = rng();
  for (size_t i = 0; i < texels.size(); ++i) opaque[i] = texels[i] | 0xFF000000u;
  for (int scene = 0; scene < 12; ++scene) {
    uint32_t seed = rng();
    BothPaths(
        [&](Device* d) {
          std::mt19937 r(seed);
          Setup2d(d);
          PixelProjection(d, 64, 48);
          d->Clear(0, nullptr, CLEAR_TARGET, r(), 1, 0);
          Ref<Texture> t = MakeTexture(d, 13, 7, texels, (seed & 1) ? FMT_X8R8G8B8 : FMT_A8R8G8B8);
          // A picture without a transparent texel, known to be one.
          Ref<Texture> o = MakeTexture(d, 13, 7, opaque);
          for (int i = 0; i < 40; ++i) {
            d->SetTexture(0, (r() % 5) ? ((r() % 3) ? t.Get() : o.Get()) : nullptr);
            uint32_t filter = (r() & 1) ? TEXF_LINEAR : TEXF_POINT;
            d->SetSamplerState(0, SAMP_MAGFILTER, filter);
            uint32_t address = 1 + r() % 4;
            d->SetSamplerState(0, SAMP_ADDRESSU, address);
            d->SetSamplerState(0, SAMP_ADDRESSV, address);
            int mode = int(r() % 7);
            bool W = r() & 1, B = r() & 1;
            ApplyBlendMode(d, mode, W, B);
            // The renderer's alpha test (off, or pixels at or above a reference).
            d->SetRenderState(RS_ALPHATESTENABLE, r() % 3 == 0);
            d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
            d->SetRenderState(RS_ALPHAREF, (r() & 1) ? 1 : r() & 0xFF);
            float x = float(int(r() % 80) - 10), y = float(int(r() % 60) - 10);
            float w = (r() % 3 == 0) ? 13 : float(r() % 40 + 1), h = (r() % 3 == 0) ? 7 : float(r() % 30 + 1);
            if (r() % 4 == 0) x += 0.5f, y += 0.25f;
            float u0 = (r() % 3 == 0) ? -0.5f : 0.0f, v0 = 0;
            uint32_t tint = (r() & 1) ? 0xFFFFFFFFu : (r() | 0x10000000u);
            Quad2d(d, x, y, x + w, y + h, tint, u0, v0, u0 + 1, v0 + 1);
          }
        },
        64, 48, (scene % 3 == 2) ? FMT_X8R8G8B8 : FMT_A8R8G8B8);
  }
}

// An opaque copy of filtered samples (scaled pictures drawn without blending) whose stage keeps them as they are is
// sampled straight into the target: it draws what the general path draws for every texture's alpha, address mode
// (a translucent border colour among them), alpha stage and colour, scaled up, scaled down and turned.
TEST(SoftDevice, OpaqueCopiesOfFilteredSamplesMatchTheGeneralRasteriser) {
  std::mt19937 rng(77);
  std::vector<uint32_t> mixed(13 * 7), opaque(13 * 7);
  for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = rng(), opaque[i] = mixed[i] | 0xFF000000u;
  struct Picture {
    const std::vector<uint32_t>* texels;
    Format format;
  } const pictures[] = {{&mixed, FMT_X8R8G8B8}, {&opaque, FMT_A8R8G8B8}, {&mixed, FMT_A8R8G8B8}};
  // The alpha stage: the texture's times the colour's, or the factor's (opaque, or not).
  struct AlphaStage {
    uint32_t arg, op, factor;
  } const stages[] = {{TA_TEXTURE, TOP_MODULATE, 0xFFFFFFFFu},
                      {TA_TFACTOR, TOP_SELECTARG1, 0xFFFFFFFFu},
                      {TA_TFACTOR, TOP_SELECTARG1, 0x80FFFFFFu}};
  for (const Picture& picture : pictures)
    for (uint32_t address : {TADDRESS_CLAMP, TADDRESS_WRAP, TADDRESS_BORDER})
      for (const AlphaStage& stage : stages)
        for (uint32_t tint : {0xFFFFFFFFu, 0x80FFFFFFu, 0xFFC08040u}) {
          BothPaths(
              [&](Device* d) {
                Setup2d(d);
                PixelProjection(d, 64, 48);
                d->Clear(0, nullptr, CLEAR_TARGET, 0x20406080u, 1, 0);
                d->SetRenderState(RS_ALPHABLENDENABLE, 0);
                Ref<Texture> t = MakeTexture(d, 13, 7, *picture.texels, picture.format);
                d->SetTexture(0, t.Get());
                d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
                d->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
                d->SetSamplerState(0, SAMP_ADDRESSU, address);
                d->SetSamplerState(0, SAMP_ADDRESSV, address);
                d->SetSamplerState(0, SAMP_BORDERCOLOR, 0x80FF4000u);
                d->SetTextureStageState(0, TSS_ALPHAARG1, stage.arg);
                d->SetTextureStageState(0, TSS_ALPHAOP, stage.op);
                d->SetRenderState(RS_TEXTUREFACTOR, stage.factor);
                // Scaled up past the texture's edges, scaled down, and turned.
                Quad2d(d, 2, 3, 42, 33, tint, -0.25f, -0.25f, 1.25f, 1.25f);
                Quad2d(d, 45, 2, 52, 6, tint);
                const float c = std::cos(0.4f), s = std::sin(0.4f);
                Vertex2d corners[4];
                const float xs[4] = {-9, 9, 9, -9}, ys[4] = {-6, -6, 6, 6}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
                for (int k = 0; k < 4; ++k)
                  corners[k] = {50 + xs[k] * c - ys[k] * s, 30 + xs[k] * s + ys[k] * c, 0.1f, tint, us[k], vs[k]};
                const Vertex2d list[6] = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
                d->SetFVF(0x142);
                EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 2, list, sizeof(Vertex2d)), D3D_OK);
              },
              64, 48);
          if (HasFailure()) {
            ADD_FAILURE() << "format " << picture.format << " address " << address << " alpha op " << stage.op
                          << " factor " << std::hex << stage.factor << " tint " << tint;
            return;
          }
        }
}

// Additive sprites add their picture premultiplied, worked out when first drawn so: a picture locked and changed
// after that is drawn with its new texels, and one drawn through another blend in between is not confused.
TEST(SoftDevice, AdditiveSpritesFollowTheirPictureWhenItChanges) {
  std::vector<uint32_t> first(8 * 8), second(8 * 8);
  for (uint32_t i = 0; i < first.size(); ++i) {
    first[i] = (i * 37u) << 24 | 0x00C08040u;
    second[i] = (255u - i * 3u) << 24 | 0x004080C0u;
  }
  const std::vector<uint32_t> px = BothPaths(
      [&](Device* d) {
        Setup2d(d);
        PixelProjection(d, 32, 16);
        d->Clear(0, nullptr, CLEAR_TARGET, 0x40102030u, 1, 0);
        Ref<Texture> t = MakeTexture(d, 8, 8, first);
        d->SetTexture(0, t.Get());
        ApplyBlendMode(d, 2, false, false);
        Quad2d(d, 0, 0, 8, 8, 0xFFFFFFFFu);
        LockedRect lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < 8; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &second[y * 8], 32);
        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
        Quad2d(d, 8, 0, 16, 8, 0xFFFFFFFFu);
        ApplyBlendMode(d, 0, false, true);
        Quad2d(d, 16, 0, 24, 8, 0xFFFFFFFFu);
        ApplyBlendMode(d, 2, true, true);
        Quad2d(d, 24, 0, 32, 8, 0xFFFFFFFFu);
      },
      32, 16);
  EXPECT_EQ(px[32 * 3 + 8 + 5], ExpectedBlend(2, false, false, second[3 * 8 + 5], 0xFFFFFFFFu, 0x40102030u));
}

// Quads whose two triangles map the texture alike (sprites, in either winding and either corner
// order) and quads where one corner's texture coordinate is out of step, so that the two
// triangles map it differently: the fast path draws exactly what the general rasteriser does.
TEST(SoftDevice, TexturedQuadsWhoseTrianglesMapAlikeOrNotMatchTheGeneralRasteriser) {
  std::mt19937 rng(99);
  std::vector<uint32_t> texels(16 * 16);
  for (uint32_t& t : texels) t = rng();
  struct Case {
    const char* name;
    bool otherWinding, columnsFirst;
    int skewCorner;  // -1: none
    float du, dv;
  } cases[] = {
      {"sprite", false, false, -1, 0, 0},          {"sprite other winding", true, false, -1, 0, 0},
      {"sprite columns first", false, true, -1, 0, 0}, {"u of corner 3", false, false, 3, 0.25f, 0},
      {"v of corner 1", false, false, 1, 0, 0.25f}, {"u of corner 2, other winding", true, false, 2, 0.125f, 0},
      {"v of corner 3, columns first", false, true, 3, 0, 0.125f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BothPaths(
        [&](Device* d) {
          Setup2d(d);
          PixelProjection(d, 32, 32);
          d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1, 0);
          Ref<Texture> t = MakeTexture(d, 16, 16, texels);
          d->SetTexture(0, t.Get());
          const float x0 = 5, y0 = 7, x1 = 21, y1 = 23;
          Vertex2d q[4] = {{x0, y0, 0.1f, 0xFFFFFFFFu, 0, 0},
                           {x1, y0, 0.1f, 0xFFFFFFFFu, 1, 0},
                           {x1, y1, 0.1f, 0xFFFFFFFFu, 1, 1},
                           {x0, y1, 0.1f, 0xFFFFFFFFu, 0, 1}};
          if (c.columnsFirst) std::swap(q[1], q[3]);
          if (c.otherWinding) std::swap(q[0], q[3]), std::swap(q[1], q[2]);  // corners 0, 1 on the bottom row
          if (c.skewCorner >= 0) q[c.skewCorner].u += c.du, q[c.skewCorner].v += c.dv;
          Vertex2d list[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
          d->SetFVF(0x142);
          ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 2, list, sizeof(Vertex2d)), D3D_OK);
        },
        32, 32);
  }
}

#ifdef QB_COUNT_ALLOCATIONS
// Heap allocations made on this thread while counting.
thread_local bool countAllocations = false;
thread_local int allocations = 0;
void OnMalloc(const volatile void*, size_t) {
  if (countAllocations) ++allocations;
}
void OnFree(const volatile void*) {}
#endif

// Once its scratch memory has grown, drawing a frame allocates nothing: every blend mode with and
// without alpha test, point-sampled, scaled, filtered and rotated sprites, fills, and meshes, lit and
// cut by the near plane.
TEST(SoftDevice, DrawingAllocatesNothingOnceWarm) {
#ifndef QB_COUNT_ALLOCATIONS
  GTEST_SKIP() << "counts allocations through the address sanitizer's hooks";
#else
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  ASSERT_TRUE(hooked);
  Ref<SoftDevice> d = MakeDevice(256, 128);
  std::mt19937 rng(5);
  std::vector<uint32_t> texels(24 * 24);
  for (uint32_t& t : texels) t = rng();
  Ref<Texture> tex = MakeTexture(d.Get(), 24, 24, texels);
  auto frame = [&] {
    d->BeginScene();
    Setup2d(d.Get());
    PixelProjection(d.Get(), 256, 128);
    for (int mode = 0; mode <= 6; ++mode)
      for (int variant = 0; variant < 4; ++variant) {
        ApplyBlendMode(d.Get(), mode, variant & 1, variant & 2);
        d->SetRenderState(RS_ALPHATESTENABLE, variant >= 2);
        d->SetRenderState(RS_ALPHAREF, 0x60);
        d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
        d->SetTexture(0, tex.Get());
        for (uint32_t filter : {TEXF_POINT, TEXF_LINEAR}) {
          d->SetSamplerState(0, SAMP_MAGFILTER, filter);
          Quad2d(d.Get(), 3, 5, 27, 29, 0xFFFFFFFFu);           // one texel per pixel
          Quad2d(d.Get(), 30, 2, 130, 90, 0xC0FFFFFFu);         // scaled
          Quad2d(d.Get(), 140.5f, 3.25f, 150, 120, 0x80FF8040u);  // off the pixel grid
          Vertex2d rotated[6] = {{160, 10, 0.1f, ~0u, 0, 0}, {200, 20, 0.1f, ~0u, 1, 0}, {190, 60, 0.1f, ~0u, 1, 1},
                                 {160, 10, 0.1f, ~0u, 0, 0}, {190, 60, 0.1f, ~0u, 1, 1}, {150, 50, 0.1f, ~0u, 0, 1}};
          d->SetFVF(0x142);
          d->DrawPrimitiveUP(PT_TRIANGLELIST, 2, rotated, sizeof(Vertex2d));
        }
        d->SetTexture(0, nullptr);
        Quad2d(d.Get(), 10, 100, 250, 101, 0xC0FFF0E0u);  // a text span
        Quad2d(d.Get(), 200, 70, 250, 120, 0x80204060u);  // a fill
        Vertex2d v[4] = {{0, 0, 0.1f, 0xFF00FF00u, 0, 0}, {40, 0, 0.1f, 0xFF0000FFu, 0, 0},
                         {0, 40, 0.1f, 0xFFFF0000u, 0, 0}, {40, 40, 0.1f, 0x8000FF00u, 0, 0}};
        uint16_t strip[4] = {0, 1, 2, 3};
        d->SetFVF(0x142);
        d->DrawIndexedPrimitiveUP(PT_TRIANGLESTRIP, 0, 4, 2, strip, FMT_INDEX16, v, sizeof(Vertex2d));
      }
    // A lit mesh with a triangle cut by the near plane.
    struct LitVertex {
      float x, y, z, nx, ny, nz;
      uint32_t color;
    } lit[4] = {{0, 60, 0.5f, 0, 0, -1, ~0u}, {60, 60, 0.5f, 0, 0, -1, ~0u}, {0, 120, 0.5f, 0, 0, -1, ~0u},
                {60, 120, -0.5f, 0, 0, -1, ~0u}};
    Light light;
    light.Diffuse = ColorValue{1, 1, 1, 1};
    light.Direction = Vector3{0, 0, 1};
    d->SetLight(0, &light);
    d->LightEnable(0, true);
    d->SetRenderState(RS_LIGHTING, 1);
    const uint16_t triangles[6] = {0, 1, 2, 1, 3, 2};
    d->SetFVF(FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE);
    d->DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, 4, 2, triangles, FMT_INDEX16, lit, sizeof(LitVertex));
    d->SetRenderState(RS_LIGHTING, 0);
    d->EndScene();
  };
  frame();
  allocations = 0;
  countAllocations = true;
  frame();
  countAllocations = false;
  EXPECT_EQ(allocations, 0);
#endif
}

TEST(SoftDevice, TexturesCanBeMadeAndFilledOnAnotherThreadWhileDrawing) {
  Ref<SoftDevice> d = MakeDevice(64, 64);
  std::thread loader([&] {
    for (int i = 0; i < 50; ++i) {
      Ref<Texture> t;
      ASSERT_EQ(d->CreateTexture(32, 32, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, t.Out()), D3D_OK);
      LockedRect lr;
      ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
      std::memset(lr.pBits, i, 32 * 32 * 4);
      ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    }
  });
  d->BeginScene();
  Setup2d(d.Get());
  for (int i = 0; i < 50; ++i) Quad(d.Get(), 0, 0, 64, 64, 0xFF000000u | uint32_t(i));
  d->EndScene();
  loader.join();
  EXPECT_EQ(At(d.Get(), 10, 10), 0xFF000031u);
}

}  // namespace

namespace {

TEST(SoftDevice, ToonProgramsRunAsNativeCode) {
  Ref<SoftDevice> d = MakeDevice(8, 8);
  Ref<VertexShader> vs;
  Ref<PixelShader> ps;
  const uint32_t unknown[4] = {0xFFFE0101u, 0, 0, 0x0000FFFFu};
  EXPECT_EQ(d->CreateVertexShader(unknown, vs.Out()), D3DERR_INVALIDCALL);
  ASSERT_EQ(d->CreateVertexShader(kToonVertexProgram, vs.Out()), D3D_OK);
  ASSERT_EQ(d->CreatePixelShader(kToonPixelProgram, ps.Out()), D3D_OK);
  const VertexElement decl[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},
                                {0, 12, DECLTYPE_FLOAT3, 0, DECLUSAGE_NORMAL, 0},
                                {0, 24, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0},
                                DECL_END};
  Ref<VertexDeclaration> vd;
  ASSERT_EQ(d->CreateVertexDeclaration(decl, vd.Out()), D3D_OK);
  d->SetVertexDeclaration(vd.Get());
  d->SetVertexShader(vs.Get());
  d->SetPixelShader(ps.Get());
  d->SetRenderState(RS_CULLMODE, CULL_NONE);
  // Registers 0-3: clip = position (identity), 4-6: normal matrix (identity), 7 and 8: light direction.
  float c[9][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0},
                   {0, 0, 1, 0}, {0, 0, -1, 1}, {0, 0, -1, 1}};
  d->SetVertexShaderConstantF(0, &c[0][0], 9);
  float material[4] = {1, 1, 1, 0.4f}, light[4] = {1, 0.5f, 0.25f, 1};
  d->SetPixelShaderConstantF(2, material, 1);
  d->SetPixelShaderConstantF(3, light, 1);
  float tri[3][8] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0}, {3, 1, 0.5f, 0, 0, -1, 1, 0}, {-1, -3, 0.5f, 0, 0, -1, 0, 1}};
  d->BeginScene();
  ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, 32), D3D_OK);
  d->EndScene();
  // Normal towards the light, no ramp and no texture bound: light colour times material, alpha 1.
  EXPECT_EQ(At(d.Get(), 4, 4), 0xFFFF8040u);
}

}  // namespace

// Whole text and fill batches in one triangle list: every kind of quad that may or may not go the
// short way (off-pixel and half-way corners, gradients, rotated, culled, beyond the guard band or a
// depth plane, not a number, unpaired triangles) mixed in one draw gives the general rasteriser's
// pixels.
TEST(SoftDevice, QuadListBatchesMatchTheGeneralRasteriser) {
  struct Case {
    const char* name;
    bool pretransformed;
    uint32_t cull, shade;
    int blendMode;  // ApplyBlendMode's modes
    float w, wz;    // the projection's w: w + wz * z
  } cases[] = {
      {"text", false, CULL_NONE, SHADE_GOURAUD, 0, 1, 0},    {"fills", false, CULL_NONE, SHADE_GOURAUD, 1, 1, 0},
      {"cull cw", false, CULL_CW, SHADE_GOURAUD, 0, 1, 0},   {"cull ccw", false, CULL_CCW, SHADE_FLAT, 2, 1, 0},
      {"flat", false, CULL_NONE, SHADE_FLAT, 0, 1, 0},       {"w 2", false, CULL_NONE, SHADE_GOURAUD, 0, 2, 0},
      {"w of z", false, CULL_NONE, SHADE_GOURAUD, 0, 1, 1},  {"screen", true, CULL_NONE, SHADE_GOURAUD, 0, 1, 0},
      {"screen cull", true, CULL_CCW, SHADE_FLAT, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 r(77);
    std::vector<TVertex> tv;
    const uint32_t palette[3] = {0xC0FFF0E0u, 0x80204060u, 0xFF10A010u};
    uint32_t triangles = 0;
    for (int i = 0; i < 90; ++i) {
      float x0 = float(int(r() % 80) - 10), y0 = float(int(r() % 60) - 10);
      float x1 = x0 + float(r() % 30 + 1), y1 = y0 + (r() % 3 ? 1.0f : float(r() % 20 + 1));
      uint32_t color = palette[r() % 3], colors[4] = {color, color, color, color};
      float z[4] = {0.1f, 0.1f, 0.1f, 0.1f};
      bool rotated = false, unpaired = false;
      switch (r() % 12) {
        case 0: {  // corners off the pixel grid, some exactly half-way between snapped steps
          float f[4] = {0.5f, 0.25f, 1.0f / 512, 0.5f - 1.0f / 512};
          x0 += f[r() % 4], y0 += f[r() % 4], x1 -= f[r() % 4], y1 += f[r() % 4];
          break;
        }
        case 1: colors[2] = 0xFF0000FFu; break;  // a gradient
        case 2: rotated = true; break;
        case 3: x0 = 20000, x1 = 20010; break;  // beyond the guard band
        case 4: z[3] = (r() & 1) ? 1.5f : -0.25f; break;  // one corner beyond the far or near plane
        case 5: unpaired = true; break;
        case 6: std::swap(x0, x1); break;        // the other winding
        case 7: x1 = x0; break;                  // no area
        case 8: x0 = -x1, y0 = -y1 - 30; break;  // off the target
        case 9: {  // a corner that is not a number or infinitely far
          const float odd[3] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};
          (r() & 1 ? x1 : (r() & 1 ? y1 : z[2])) = odd[r() % 3];
          break;
        }
        case 10: x0 = 0, y1 = 0; break;  // edges at zero (one corner below gets -0)
        default: break;
      }
      float X[4] = {x0, x1, x1, x0}, Y[4] = {y0, y0, y1, y1};
      if (rotated) X[1] += 0.75f, Y[2] += 0.5f;
      if (X[3] == 0) X[3] = -0.0f;
      if (Y[2] == 0) Y[2] = -0.0f;
      TVertex q[4];
      for (int k = 0; k < 4; ++k) q[k] = {X[k], Y[k], z[k], 1, colors[k], 0, 0};
      if (!c.pretransformed)  // undone by the projection below
        for (TVertex& v : q) v.x *= c.w, v.y *= c.w;
      for (int k : {0, 1, 2, 0, 2, 3}) tv.push_back(q[k]);
      triangles += 2;
      if (unpaired) tv.resize(tv.size() - 3), --triangles;
    }
    std::vector<Vertex2d> v2;
    for (const TVertex& v : tv) v2.push_back({v.x, v.y, v.z, v.color, v.u, v.v});
    BothPaths(
        [&](Device* d) {
          Setup2d(d);
          d->SetTexture(0, nullptr);
          d->SetRenderState(RS_CULLMODE, c.cull);
          d->SetRenderState(RS_SHADEMODE, c.shade);
          ApplyBlendMode(d, c.blendMode, true, true);
          d->Clear(0, nullptr, CLEAR_TARGET, 0x80402010u, 1, 0);
          // Pixel coordinates times w to clip space with that w, so x / w lands on the pixel grid.
          Matrix m;
          m.m[0][0] = 2.0f / 64, m.m[1][1] = -2.0f / 48, m.m[2][2] = c.w;
          m.m[3][0] = -c.w, m.m[3][1] = c.w, m.m[3][3] = c.w;
          m.m[2][3] = c.wz;
          d->SetTransform(TS_PROJECTION, &m);
          if (c.pretransformed) {
            d->SetFVF(0x144);
            EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, triangles, tv.data(), sizeof(TVertex)), D3D_OK);
          } else {
            d->SetFVF(0x142);
            EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, triangles, v2.data(), sizeof(Vertex2d)), D3D_OK);
          }
        },
        64, 48);
  }
}
