// The 3D rows of the software device (depth-tested, lit and textured triangles) against its reference
// pipeline: random triangles, some cut by the near plane or the target's edges, some thin, some steep,
// drawn once the short way and once through the general rasteriser must cover the same pixels with the
// same depths, and their colours may differ by at most one level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/gfx_types.h"
#include "platform/soft_device.h"
#include "platform/soft_spans_3d.h"
#include "tests/platform/soft_device_fixture.h"

namespace {

using namespace Gfx;

constexpr uint32_t kW = 160, kH = 120, kTex = 64;

struct LitVertex {  // FVF 0x112: position, normal, u, v
  float x, y, z, nx, ny, nz, u, v;
};

struct Case {
  const char* name;
  Format depth;
  bool textured, linear, zWrite, blend;
  Format texture = FMT_A8R8G8B8;
  uint32_t alphaOp = TOP_SELECTARG1, alphaArg1 = TA_TEXTURE, alphaArg2 = TA_CURRENT;
  uint32_t zFunc = CMP_LESSEQUAL;
  float clearZ = 1.0f;
};

struct Result3d {
  std::vector<uint32_t> color;
  std::vector<uint32_t> depth;
};

// A kW x kH device with a depth buffer of the given format, drawing the short way or the general way.
Ref<SoftDevice> MakeDevice(Format depth, bool general) {
  PresentParameters pp;
  pp.BackBufferWidth = kW;
  pp.BackBufferHeight = kH;
  pp.BackBufferFormat = FMT_X8R8G8B8;
  pp.EnableAutoDepthStencil = true;
  pp.AutoDepthStencilFormat = depth;
  Ref<SoftDevice> dev = SoftDevice::Create(pp);
  EXPECT_TRUE(dev);
  if (dev) dev->SetForceGeneralPath(general);
  return dev;
}

// The target's colours and depths, row after row.
Result3d Read(SoftDevice& dev) {
  Result3d out;
  SoftFrame f = dev.BackBuffer();
  for (uint32_t y = 0; y < kH; ++y) out.color.insert(out.color.end(), f.pixels + y * f.pitch, f.pixels + y * f.pitch + kW);
  const SoftFrame depth = dev.DepthBuffer();
  EXPECT_EQ(depth.width, kW);
  for (uint32_t y = 0; y < depth.height; ++y)
    out.depth.insert(out.depth.end(), depth.pixels + y * depth.pitch, depth.pixels + y * depth.pitch + kW);
  return out;
}

Result3d Draw(const Case& c, const std::vector<LitVertex>& vertices, bool general, bool indexed = false) {
  Ref<SoftDevice> dev = MakeDevice(c.depth, general);
  if (!dev) return {};
  Device* d = dev.Get();

  Ref<Texture> texture;
  EXPECT_EQ(d->CreateTexture(kTex, kTex, 1, 0, c.texture, POOL_MANAGED, texture.Out()), D3D_OK);
  LockedRect lr;
  EXPECT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
  std::mt19937 noise(3);
  for (uint32_t y = 0; y < kTex; ++y)
    for (uint32_t x = 0; x < kTex; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
          0x80000000u | (noise() & 0x7FFFFFFFu);
  texture->UnlockRect(0);

  Matrix world, view, projection;
  view.m[3][2] = 2.0f;
  const float zn = 0.5f, zf = 6.0f;
  projection.m[0][0] = 1.2f, projection.m[1][1] = 1.6f, projection.m[2][2] = zf / (zf - zn);
  projection.m[2][3] = 1, projection.m[3][2] = -zn * zf / (zf - zn), projection.m[3][3] = 0;
  d->SetTransform(TS_WORLD, &world);
  d->SetTransform(TS_VIEW, &view);
  d->SetTransform(TS_PROJECTION, &projection);
  d->SetRenderState(RS_CULLMODE, CULL_NONE);
  d->SetRenderState(RS_LIGHTING, 1);
  d->SetRenderState(RS_AMBIENT, 0xFF303030u);
  d->SetRenderState(RS_ZENABLE, 1);
  d->SetRenderState(RS_ZWRITEENABLE, c.zWrite ? 1 : 0);
  d->SetRenderState(RS_ZFUNC, c.zFunc);
  if (c.blend) {
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
  }
  Material m;
  m.Diffuse = ColorValue{1, 0.8f, 0.6f, 0.6f};
  m.Ambient = ColorValue{1, 1, 1, 1};
  d->SetMaterial(&m);
  Light l;
  l.Type = LIGHT_DIRECTIONAL;
  l.Diffuse = ColorValue{0.9f, 0.9f, 0.9f, 1};
  l.Direction = Vector3{0.4f, -0.5f, 0.7f};
  d->SetLight(0, &l);
  d->LightEnable(0, true);
  d->SetFVF(0x112);
  if (c.textured) {
    d->SetTexture(0, texture.Get());
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_CURRENT);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAARG1, c.alphaArg1);
    d->SetTextureStageState(0, TSS_ALPHAARG2, c.alphaArg2);
    d->SetTextureStageState(0, TSS_ALPHAOP, c.alphaOp);
    const uint32_t filter = c.linear ? TEXF_LINEAR : TEXF_POINT;
    d->SetSamplerState(0, SAMP_MAGFILTER, filter);
    d->SetSamplerState(0, SAMP_MINFILTER, filter);
  }
  d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFF00FFu, c.clearZ, 0);
  d->BeginScene();
  if (indexed) {
    // Each vertex once, the triangles by index: the mesh path, which places every vertex once for all its
    // triangles.
    std::vector<uint16_t> indices(vertices.size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t(i);
    EXPECT_EQ(d->DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, uint32_t(vertices.size()), uint32_t(indices.size() / 3),
                                        indices.data(), FMT_INDEX16, vertices.data(), sizeof(LitVertex)),
              D3D_OK);
  } else {
    EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, uint32_t(vertices.size() / 3), vertices.data(), sizeof(LitVertex)),
              D3D_OK);
  }
  d->EndScene();
  return Read(*dev);
}

// Triangles around the view: most of them crossing each other, some reaching in front of the near plane
// or past the target's edges, thin slivers and steep ones.
std::vector<LitVertex> RandomTriangles(uint32_t seed) {
  std::mt19937 r(seed);
  std::uniform_real_distribution<float> pos(-1.6f, 1.6f), depth(-1.8f, 2.5f), unit(-1, 1), tc(-0.5f, 2.5f);
  std::vector<LitVertex> out;
  for (int i = 0; i < 120; ++i) {
    LitVertex v[3];
    for (LitVertex& p : v) {
      p.x = pos(r), p.y = pos(r), p.z = depth(r) * 0.5f;
      float n[3] = {unit(r), unit(r), unit(r) - 1.2f};
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      p.nx = n[0] / len, p.ny = n[1] / len, p.nz = n[2] / len;
      p.u = tc(r), p.v = tc(r);
    }
    switch (i % 5) {
      case 0:  // thin: the third corner next to the line of the first two
        v[2].x = (v[0].x + v[1].x) / 2 + 0.004f, v[2].y = (v[0].y + v[1].y) / 2;
        break;
      case 1:  // steep: tall and narrow
        v[1].x = v[0].x + 0.03f, v[2].x = v[0].x - 0.02f, v[1].y = v[0].y + 2.5f;
        break;
      case 2:  // reaching behind the eye, cut by the near plane
        v[0].z = -2.2f;
        break;
      default: break;
    }
    out.insert(out.end(), v, v + 3);
  }
  return out;
}

TEST(Soft3dRows, RandomLitTexturedDepthTestedTrianglesMatchTheReference) {
  const Case cases[] = {
      {"textured bilinear d32", FMT_D32, true, true, true, false},
      {"textured point d16", FMT_D16, true, false, true, false},
      {"lit only d32", FMT_D32, false, false, true, false},
      {"depth test without write", FMT_D32, true, true, false, false},
      {"blended", FMT_D16, true, true, true, true},
      {"texture without alpha, alpha of the diffuse colour", FMT_D32, true, true, true, false, FMT_X8R8G8B8,
       TOP_SELECTARG2, TA_TEXTURE, TA_DIFFUSE},
      {"alpha of both, the farther pixel wins", FMT_D16, true, true, true, false, FMT_A8R8G8B8, TOP_MODULATE,
       TA_TEXTURE, TA_DIFFUSE, CMP_GREATEREQUAL, 0.0f},
  };
  for (const Case& c : cases) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      const std::vector<LitVertex> triangles = RandomTriangles(seed);
      const Result3d shortWay = Draw(c, triangles, false), reference = Draw(c, triangles, true);
      ASSERT_EQ(shortWay.color.size(), size_t(kW) * kH);
      ASSERT_EQ(reference.color.size(), size_t(kW) * kH);
      EXPECT_EQ(shortWay.depth, reference.depth);
      int covered = 0, apart = 0;
      for (size_t i = 0; i < shortWay.color.size(); ++i) {
        const uint32_t a = shortWay.color[i], b = reference.color[i];
        covered += b != 0xFFFF00FFu;
        // Coverage: a pixel left at the clear colour on one side only is far from the other's colour. The
        // alpha written (the target keeps it) counts too.
        for (int sh = 0; sh < 32; sh += 8)
          if (std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) > 1) {
            ++apart;
            break;
          }
      }
      EXPECT_GT(covered, int(kW * kH) / 3);
      EXPECT_EQ(apart, 0);
      // The same triangles as an indexed mesh: the same pixels and depths as the plain list.
      const Result3d indexed = Draw(c, triangles, false, true);
      EXPECT_EQ(indexed.depth, shortWay.depth);
      EXPECT_EQ(indexed.color, shortWay.color);
    }
  }
}

// The toon program's triangles drawn the short way against the general rasteriser: the same pixels and depths to
// the bit, with and without depth (the renderer's models draw without it, behind an alpha test), textured
// bilinear, nearest or not at all, the ramp read at its far edge through each address mode, or not bound.
// Some triangles have normals of no length, some normals that are not a number.
struct ToonCase {
  const char* name;
  bool depth;
  Format depthFormat;
  int texture;  // 0 none, 1 bilinear, 2 nearest
  bool ramp;
  uint32_t rampAddress = TADDRESS_WRAP;
  bool rampLinear = false;
};

Result3d DrawToon(const ToonCase& c, const std::vector<LitVertex>& vertices, bool general) {
  Ref<SoftDevice> dev = MakeDevice(c.depthFormat, general);
  if (!dev) return {};
  Device* d = dev.Get();
  soft_test::UseToonPrograms(d);
  // The lit test's view and projection as the program's rows; the normal as it is; two lights.
  const float zn = 0.5f, zf = 6.0f, a = zf / (zf - zn), b = -zn * zf / (zf - zn);
  const float constants[9][4] = {{1.2f, 0, 0, 0}, {0, 1.6f, 0, 0}, {0, 0, a, 2 * a + b}, {0, 0, 1, 2},
                                 {1, 0, 0, 0},    {0, 1, 0, 0},    {0, 0, 1, 0},         {-0.4f, 0.5f, -0.77f, 1},
                                 {0.3f, 0.8f, -0.52f, 1}};
  d->SetVertexShaderConstantF(0, &constants[0][0], 9);
  const float material[4] = {1, 0.8f, 0.6f, 0.4f}, light[4] = {0.9f, 0.95f, 1.3f, 1};
  d->SetPixelShaderConstantF(2, material, 1);
  d->SetPixelShaderConstantF(3, light, 1);
  std::mt19937 noise(5);
  auto texture = [&](uint32_t w, uint32_t h, Format format) {
    Ref<Texture> t;
    EXPECT_EQ(d->CreateTexture(w, h, 1, 0, format, POOL_MANAGED, t.Out()), D3D_OK);
    LockedRect lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = noise();
    t->UnlockRect(0);
    return t;
  };
  Ref<Texture> skin = texture(kTex, kTex, FMT_A8R8G8B8), ramp = texture(16, 4, FMT_X8R8G8B8);
  if (c.texture != 0) {
    d->SetTexture(3, skin.Get());
    const uint32_t filter = c.texture == 1 ? TEXF_LINEAR : TEXF_POINT;
    d->SetSamplerState(3, SAMP_MAGFILTER, filter);
    d->SetSamplerState(3, SAMP_MINFILTER, filter);
  }
  if (c.ramp) {
    d->SetTexture(2, ramp.Get());
    d->SetSamplerState(2, SAMP_ADDRESSU, c.rampAddress);
    d->SetSamplerState(2, SAMP_ADDRESSV, c.rampAddress);
    d->SetSamplerState(2, SAMP_BORDERCOLOR, 0xFF2040C0u);
    d->SetSamplerState(2, SAMP_MAGFILTER, c.rampLinear ? TEXF_LINEAR : TEXF_POINT);
  }
  d->SetRenderState(RS_CULLMODE, CULL_NONE);
  d->SetRenderState(RS_ZENABLE, c.depth ? 1 : 0);
  d->SetRenderState(RS_ZWRITEENABLE, c.depth ? 1 : 0);
  d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
  d->SetRenderState(RS_ALPHATESTENABLE, 1);
  d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
  d->SetRenderState(RS_ALPHAREF, 1);
  d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFF00FFu, 1.0f, 0);
  d->BeginScene();
  EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, uint32_t(vertices.size() / 3), vertices.data(), sizeof(LitVertex)),
            D3D_OK);
  d->EndScene();
  return Read(*dev);
}

TEST(Soft3dRows, ToonTrianglesMatchTheReferenceToTheBit) {
  const ToonCase cases[] = {
      {"depth d16, bilinear texture, wrapping ramp", true, FMT_D16, 1, true},
      {"depth d32, nearest texture, clamped ramp", true, FMT_D32, 2, true, TADDRESS_CLAMP},
      {"no depth, bilinear texture, wrapping ramp", false, FMT_D16, 1, true},
      {"no depth, no texture, ramp with a border", false, FMT_D16, 0, true, TADDRESS_BORDER},
      {"mirrored ramp", true, FMT_D16, 1, true, TADDRESS_MIRROR},
      {"no ramp", true, FMT_D32, 1, false},
      {"filtered ramp", true, FMT_D16, 1, true, TADDRESS_WRAP, true},
  };
  for (const ToonCase& c : cases) {
    for (uint32_t seed : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      std::vector<LitVertex> triangles = RandomTriangles(seed);
      // Light falls straight on some corners (terms of exactly 1: the ramp's far edge); some triangles have
      // normals of no length or not a number.
      for (size_t i = 0; i < triangles.size(); i += 7) triangles[i].nx = -0.4f, triangles[i].ny = 0.5f, triangles[i].nz = -0.77f;
      for (int k = 0; k < 3; ++k) {
        LitVertex& none = triangles[3 * 10 + k];
        none.nx = none.ny = none.nz = 0;
        triangles[3 * 20 + k].nx = std::nanf("");
      }
      const Result3d shortWay = DrawToon(c, triangles, false), reference = DrawToon(c, triangles, true);
      ASSERT_EQ(shortWay.color.size(), size_t(kW) * kH);
      int covered = 0;
      for (uint32_t p : reference.color) covered += p != 0xFFFF00FFu;
      EXPECT_GT(covered, int(kW * kH) / 3);
      EXPECT_EQ(shortWay.depth, reference.depth);
      EXPECT_EQ(shortWay.color, reference.color);
    }
  }
}

// The toon kernel's light terms right at the edges of the ramp's texels: normals stepped a unit of the last place
// at a time across each edge must read the texel the reference's arithmetic reads (the short way's doubt
// falling back to it there).
TEST(Soft3dRows, ToonTermsAtTheRampsTexelEdgesReadTheReferencesTexel) {
  if (!Soft::HasSpan3d()) GTEST_SKIP() << "no AVX2 here";
  constexpr int kRamp = 8, kRun = 128;
  uint32_t ramp[kRamp];
  for (int k = 0; k < kRamp; ++k) ramp[k] = 0xFF000000u | uint32_t(20 * k + 10) * 0x010101u;
  // 1/w of 0.7 and a light between x and y: the short way's rounding differs from the reference's.
  constexpr double kQ = 0.7, kDir[3] = {0.6, 0.8, 0};
  Soft::SpanToon s;
  s.qc = kQ;
  for (int k = 0; k < 3; ++k) s.dir1[k] = s.dir2[k] = kDir[k];
  s.sameDirections = true;
  for (auto& channel : s.channels) channel = Soft::ToonChannelTable(1.0f);
  s.ramped = true, s.ramp = ramp, s.rampWidth = kRamp, s.rampHeight = 1, s.rampPitch = kRamp;
  s.lastColumn = 0, s.lastRow = 0, s.rampOr = 0xFF000000u;
  // Steps of about half a unit of the last place (within the short way's doubt), and steps that reach past it;
  // four lanes and (where the processor has them) eight.
  struct Round {
    bool wide;
    double step;
  };
  for (const Round round : {Round{false, 5e-17}, Round{false, 2e-14}, Round{true, 5e-17}, Round{true, 2e-14}}) {
    if (round.wide && !Soft::HasSpan3dWide()) continue;
    s.wide = round.wide;
    const double step = round.step;
    for (int edge = 1; edge <= kRamp; ++edge) {
      SCOPED_TRACE(testing::Message() << (round.wide ? "eight" : "four") << " lanes, step " << step << ", edge " << edge);
      // A unit normal whose term is the edge's, times 1/w, stepped along x.
      const double at = (edge * 65536.0 - 0.5) / (kRamp * 65536.0);
      const double angle = std::atan2(kDir[1], kDir[0]) + std::acos(std::min(at, 1.0));
      s.na[0] = step * kQ, s.nc[0] = (std::cos(angle) - kRun / 2 * step) * kQ, s.nc[1] = std::sin(angle) * kQ, s.nc[2] = 0;
      std::vector<uint32_t> color(kRun, 0);
      const Soft::SpanRow run{0, 0, kRun};
      Soft::ShadeToonSpans(s, &run, 1, color.data(), kRun, nullptr, 0, Soft::ToonLeftovers{});
      int below = 0, above = 0;
      for (int x = 0; x < kRun; ++x) {
        // The reference pixel's steps: the normal divided by 1/w, made unit length, the term clamped, rounded.
        const double q = (s.qc + s.qa * x) + s.qb * 0;
        double n[3] = {(s.nc[0] + s.na[0] * x) / q, (s.nc[1] + s.na[1] * x) / q, (s.nc[2] + s.na[2] * x) / q};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double& c : n) c /= len;
        const double d = std::min(std::max(kDir[0] * n[0] + kDir[1] * n[1] + kDir[2] * n[2], 0.0), 1.0);
        int64_t column = int64_t(d * kRamp * 65536.0 + 0.5) >> 16;
        if (column == kRamp) column = 0;
        (column == edge % kRamp ? above : below)++;
        EXPECT_EQ(color[x], ramp[column]) << "pixel " << x;
      }
      // The longer steps cross the edge (but the far one, where the term hardly moves with the normal's x).
      if (step > 1e-15 && edge < kRamp) {
        EXPECT_GT(below, 0);
        EXPECT_GT(above, 0);
      }
    }
  }
}

// The toon channel tables are kept per light x material product: with more products in play than are kept, each
// product's table (made again after it was dropped) still holds that product's channel, never another's.
TEST(Soft3dRows, ToonChannelTablesStayTheirProducts) {
  std::vector<float> products;
  for (int k = 0; k < 40; ++k) products.push_back(0.25f + k / 32.0f);
  products.push_back(-0.5f);
  std::vector<std::vector<uint8_t>> first;
  for (float p : products) {
    const uint8_t* table = Soft::ToonChannelTable(p);
    first.emplace_back(table, table + 256 * 256);
    // White texels at a white ramp give the product itself, clamped; black ones nothing.
    EXPECT_EQ(table[255 * 256 + 255], int(std::clamp(double(p), 0.0, 1.0) * 255 + 0.5)) << "product " << p;
    EXPECT_EQ(table[0 * 256 + 255], 0);
  }
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < products.size(); ++i) {
      const uint8_t* table = Soft::ToonChannelTable(products[i]);
      EXPECT_TRUE(std::equal(table, table + 256 * 256, first[i].begin())) << "product " << products[i];
    }
}

// The colour planes' fixed-point coefficients round as std::llround does: halves away from zero, on both sides
// of the range where the short way applies.
TEST(Soft3dRows, ColourPlanesQuantiseAsTheReferenceRounds) {
  const double half = 0.5 / 65536.0, big = 4.0e10;
  const double values[][4] = {
      {0, -0.0, half, -half},
      {3 * half, -3 * half, 1.25, -7.75},
      {std::nextafter(half, 0.0), -std::nextafter(half, 0.0), 255.0 / 3, -255.0 / 7},
      {big, -big, big + half, 1e-300},
      {1e15, -1e15, 123.0, 4.0},  // outside the short way's range: all four go the long way
  };
  for (const auto& v : values) {
    int64_t out[4];
    Soft::QuantisePlanes4(v, out);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], std::llround(v[k] * 65536.0)) << v[k];
  }
}

// The kernel's AVX-512 form against its AVX2 form on the same runs: the same depths and pixels to the bit, for
// runs of every length from one pixel (more pixels than one listing holds), 16- and 32-bit depths, the depth
// functions, the alpha kinds, texture coordinates far outside the texture and 1/w crossing zero.
TEST(Soft3dRows, WideKernelMatchesTheFourLaneKernel) {
  if (!Soft::HasSpan3dWide()) GTEST_SKIP() << "no AVX-512 here";
  constexpr int kSide = 128;
  std::mt19937 r(11);
  std::vector<uint32_t> texels(64 * 64);
  for (uint32_t& t : texels) t = r();
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int round = 0; round < 24; ++round) {
    Soft::Span3d s;
    s.texels = texels.data(), s.pitch = 64, s.maskU = 63, s.maskV = 63;
    s.texelOr = round % 3 == 0 ? 0xFF000000u : 0;
    s.alphaKind = 1 + round % 3;
    s.depthScale = round % 2 ? 65535.0 : 4294967295.0;
    const uint32_t funcs[] = {CMP_LESSEQUAL, CMP_LESS, CMP_GREATER, CMP_ALWAYS, CMP_NOTEQUAL, CMP_EQUAL};
    s.zFunc = funcs[round % 6], s.zWrite = round % 4 != 3;
    s.za = unit(r) / 200, s.zb = unit(r) / 200, s.zc = 0.5 + unit(r) / 4;
    const double far = round % 8 == 5 ? 1e9 : 1.0;  // coordinates far outside the texture
    s.qa = unit(r) / 100, s.qb = unit(r) / 100, s.qc = round % 8 == 6 ? 0.0 : 1.0 + unit(r) / 4;  // 0: crossing zero
    s.sa = unit(r) * far, s.sb = unit(r) * far, s.sc = unit(r) * 64 * far;
    s.ta = unit(r) * far, s.tb = unit(r) * far, s.tc = unit(r) * 64 * far;
    for (int c = 0; c < 4; ++c)
      s.ca[c] = int64_t(unit(r) * 200000), s.cb[c] = int64_t(unit(r) * 200000), s.cc[c] = int64_t((unit(r) + 1) * 128 * 65536);
    std::vector<Soft::SpanRow> runs;
    for (int y = 0; y < kSide; ++y) {
      const int x0 = int(r() % kSide), len = 1 + int(r() % (y % 5 == 0 ? 60 : 9));
      runs.push_back({y, x0, std::min(kSide, x0 + len)});
    }
    std::vector<uint32_t> color(kSide * kSide), depth(kSide * kSide);
    for (uint32_t& c : color) c = r();
    for (uint32_t& d : depth) d = round % 2 ? r() & 0xFFFF : r();
    std::vector<uint32_t> color4 = color, depth4 = depth;
    s.wide = false;
    const int four = Soft::ShadeSpans3d(s, runs.data(), int(runs.size()), color4.data(), kSide, depth4.data(), kSide);
    s.wide = true;
    const int eight = Soft::ShadeSpans3d(s, runs.data(), int(runs.size()), color.data(), kSide, depth.data(), kSide);
    SCOPED_TRACE(testing::Message() << "round " << round);
    EXPECT_EQ(four, int(runs.size()));
    EXPECT_EQ(eight, four);
    EXPECT_EQ(depth, depth4);
    EXPECT_EQ(color, color4);
  }
}

}  // namespace
