// Vertex processing of the software device: fixed-function lighting of each light type, depth testing
// without depth writes, colours across triangles cut by the near plane, and faded-out sprites the alpha test turns
// away whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "platform/soft_device.h"
#include "platform/soft_raster.h"
#include "tests/platform/soft_device_fixture.h"

namespace {

using namespace Gfx;

struct LitVertex {  // FVF 0x112: position, normal, u, v
  float x, y, z, nx, ny, nz, u, v;
};
struct ColorVertex {  // FVF 0x142: position, colour, u, v
  float x, y, z;
  uint32_t color;
  float u, v;
};

Ref<SoftDevice> MakeDevice(uint32_t w, uint32_t h, bool depth = false) {
  PresentParameters p;
  p.BackBufferWidth = w;
  p.BackBufferHeight = h;
  p.BackBufferFormat = FMT_A8R8G8B8;
  p.EnableAutoDepthStencil = depth;
  p.AutoDepthStencilFormat = FMT_D16;
  return SoftDevice::Create(p);
}

uint32_t At(SoftDevice* d, int x, int y) {
  SoftFrame f = d->BackBuffer();
  return f.pixels[y * f.pitch + x];
}

// No texture bound: stage 0 passes the vertex colour, which is what is checked.
void PlainStates(Device* d) {
  d->SetRenderState(RS_CULLMODE, CULL_NONE);
  d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
  d->SetTextureStageState(0, TSS_COLORARG2, TA_CURRENT);
  d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
  d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
  d->SetTextureStageState(0, TSS_ALPHAARG2, TA_CURRENT);
  d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
}

struct LightCase {
  const char* name;
  uint32_t type;
  float theta, phi, range;
  uint32_t expected;  // worked out by hand from the lighting equation
};

// One triangle at z 0.5 facing the viewer (normal -z), identity transforms, covering the whole 8 x 8 target.
// Its vertices lie on a circle of radius sqrt(8) about (1, -1): a point or spot light at (1, -1, -2) is the
// same distance d = sqrt(14.25) from each, at the same angle, so the triangle has one colour.
TEST(SoftDraw, LitTrianglesForEachLightType) {
  // Material: diffuse (0.8, 0.6, 0.4, 0.5), ambient 0.5, emissive red 0.1; global ambient 32/255.
  // Light: diffuse (1, 0.5, 0.25), ambient 0.2.
  // Directional along (0, -0.6, 0.8): N.L = 0.8, colour = 0.1 + 0.0627 + 0.1 + 0.8 x (0.8, 0.3, 0.1).
  // Point: N.L = 2.5 / d = 0.6623, attenuation 1 / (0.5 + 0.1 d) = 1.1396.
  // Spot along +z, cone 1.0 / 2.0: rho = 0.6623 between cos 1.0 and cos 0.5, spot factor 0.3616.
  // Outside the cone, or beyond the range, only the emissive and global ambient terms remain.
  const LightCase cases[] = {
      {"directional", LIGHT_DIRECTIONAL, 0, 0, 1000, 0x80E6673Eu},
      {"point", LIGHT_POINT, 0, 0, 1000, 0x80E16740u},
      {"point beyond its range", LIGHT_POINT, 0, 0, 3.7f, 0x802A1010u},
      {"spot, between the cones", LIGHT_SPOT, 1.0f, 2.0f, 1000, 0x806C2F21u},
      {"spot, outside the outer cone", LIGHT_SPOT, 1.0f, 1.5f, 1000, 0x802A1010u},
  };
  for (const LightCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<SoftDevice> d = MakeDevice(8, 8);
    d->BeginScene();
    PlainStates(d.Get());
    d->SetRenderState(RS_LIGHTING, 1);
    d->SetRenderState(RS_AMBIENT, 0xFF202020u);
    Material m;
    m.Diffuse = ColorValue{0.8f, 0.6f, 0.4f, 0.5f};
    m.Ambient = ColorValue{0.5f, 0.5f, 0.5f, 1};
    m.Emissive = ColorValue{0.1f, 0, 0, 0};
    d->SetMaterial(&m);
    Light l;
    l.Type = c.type;
    l.Diffuse = ColorValue{1, 0.5f, 0.25f, 1};
    l.Ambient = ColorValue{0.2f, 0.2f, 0.2f, 1};
    l.Position = Vector3{1, -1, -2};
    l.Direction = c.type == LIGHT_DIRECTIONAL ? Vector3{0, -0.6f, 0.8f} : Vector3{0, 0, 1};
    l.Range = c.range;
    l.Attenuation0 = 0.5f;
    l.Attenuation1 = 0.1f;
    l.Theta = c.theta;
    l.Phi = c.phi;
    l.Falloff = 1;
    ASSERT_EQ(d->SetLight(0, &l), D3D_OK);
    ASSERT_EQ(d->LightEnable(0, true), D3D_OK);
    const LitVertex tri[3] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0}, {3, 1, 0.5f, 0, 0, -1, 0, 0}, {-1, -3, 0.5f, 0, 0, -1, 0, 0}};
    d->SetFVF(0x112);
    ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(LitVertex)), D3D_OK);
    d->EndScene();
    EXPECT_EQ(At(d.Get(), 4, 4), c.expected) << std::hex << At(d.Get(), 4, 4);
    EXPECT_EQ(At(d.Get(), 0, 7), c.expected);
  }
}

// The states the renderer sends for depth test on, depth write off.
TEST(SoftDraw, DepthTestLessEqualWithoutDepthWrites) {
  Ref<SoftDevice> d = MakeDevice(4, 1, true);
  d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0);
  d->BeginScene();
  PlainStates(d.Get());
  d->SetRenderState(RS_LIGHTING, 0);
  d->SetFVF(0x142);
  auto strip = [&](float z, uint32_t color) {
    // Covers the four pixels at depth z (identity transforms: x -1..1 is the target's width).
    const ColorVertex q[4] = {{-1, 1, z, color, 0, 0}, {1, 1, z, color, 0, 0}, {1, -1, z, color, 0, 0},
                              {-1, -1, z, color, 0, 0}};
    ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, q, sizeof(ColorVertex)), D3D_OK);
  };
  d->SetRenderState(RS_ZENABLE, 1);
  d->SetRenderState(RS_ZWRITEENABLE, 1);
  d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
  strip(0.5f, 0xFF000001u);
  d->SetRenderState(RS_ZWRITEENABLE, 0);
  strip(0.5f, 0xFF000002u);  // equal depth passes
  EXPECT_EQ(At(d.Get(), 1, 0), 0xFF000002u);
  strip(0.6f, 0xFF000003u);  // farther: dropped
  EXPECT_EQ(At(d.Get(), 1, 0), 0xFF000002u);
  strip(0.3f, 0xFF000004u);  // nearer: drawn, but the depth stays 0.5
  EXPECT_EQ(At(d.Get(), 1, 0), 0xFF000004u);
  strip(0.4f, 0xFF000005u);
  EXPECT_EQ(At(d.Get(), 1, 0), 0xFF000005u);
  d->EndScene();
}

// A triangle reaching in front of the near plane is cut there; the colour over what remains must be the
// Gouraud colour of the whole triangle, linear on the screen (the device states no perspective-correct
// colour), with no seam between the pieces of the cut.
TEST(SoftDraw, ColourAcrossATriangleCutByTheNearPlaneIsTheWholeTrianglesGouraudColour) {
  constexpr int kSize = 16;
  Ref<SoftDevice> d = MakeDevice(kSize, kSize);
  d->BeginScene();
  PlainStates(d.Get());
  d->SetRenderState(RS_LIGHTING, 0);
  // w = z, z' = z - 1: the near plane is at z = 1, nothing is far.
  Matrix proj;
  proj.m[2][3] = 1;
  proj.m[3][2] = -1;
  proj.m[3][3] = 0;
  d->SetTransform(TS_PROJECTION, &proj);
  const double P[3][3] = {{-2, -2, 0.5}, {2, -2, 8}, {0, 4, 8}};  // the first corner is behind the near plane
  const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  ColorVertex tri[3];
  for (int i = 0; i < 3; ++i) tri[i] = {float(P[i][0]), float(P[i][1]), float(P[i][2]), colours[i], 0, 0};
  d->SetFVF(0x142);
  ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(ColorVertex)), D3D_OK);
  d->EndScene();

  // The expected colour: the eye ray through the pixel centre meets the triangle's plane at a point whose
  // barycentric weights mix the corner colours.
  int checked = 0;
  for (int py = 0; py < kSize; ++py)
    for (int px = 0; px < kSize; ++px) {
      const double xn = 2.0 * px / kSize - 1.0, yn = 1.0 - 2.0 * py / kSize;
      const double e1[3] = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
      const double e2[3] = {P[2][0] - P[0][0], P[2][1] - P[0][1], P[2][2] - P[0][2]};
      // Solve P0 + a e1 + b e2 = t (xn, yn, 1) with Cramer's rule.
      const double r[3] = {xn, yn, 1};
      auto det = [](const double c0[3], const double c1[3], const double c2[3]) {
        return c0[0] * (c1[1] * c2[2] - c1[2] * c2[1]) - c1[0] * (c0[1] * c2[2] - c0[2] * c2[1]) +
               c2[0] * (c0[1] * c1[2] - c0[2] * c1[1]);
      };
      const double minusP0[3] = {-P[0][0], -P[0][1], -P[0][2]};
      const double nr[3] = {-r[0], -r[1], -r[2]};
      const double D = det(e1, e2, nr);
      const double a = det(minusP0, e2, nr) / D, b = det(e1, minusP0, nr) / D, t = det(e1, e2, minusP0) / D;
      const double z = t;  // the ray's depth
      const bool inside = a > 0.02 && b > 0.02 && a + b < 0.98 && z > 1.05;
      if (!inside) continue;
      const uint32_t px32 = At(d.Get(), px, py);
      // The weights on the screen: those of the point in space, each scaled by its corner's depth over the
      // point's (the screen position is linear in them).
      const double w3[3] = {(1 - a - b) * P[0][2] / z, a * P[1][2] / z, b * P[2][2] / z};
      const int red = int(std::lround(255 * w3[0])), green = int(std::lround(255 * w3[1])),
                blue = int(std::lround(255 * w3[2]));
      EXPECT_NEAR(int((px32 >> 16) & 0xFF), red, 1) << px << "," << py;
      EXPECT_NEAR(int((px32 >> 8) & 0xFF), green, 1) << px << "," << py;
      EXPECT_NEAR(int(px32 & 0xFF), blue, 1) << px << "," << py;
      ++checked;
    }
  EXPECT_GT(checked, 20);
}

// Cube faces are addressed the way the normalisation cube is laid out: the texel in column x and row y of
// a face lies in direction +X (1, -t, -s), -X (-1, -t, s), +Y (s, 1, t), -Y (s, -1, -t), +Z (s, -t, 1),
// -Z (-s, -t, -1), with s and t running from -1 to 1 across the face.
TEST(SoftDraw, CubeLookupsFindTheTexelOfTheirDirection) {
  constexpr int kEdge = 32;
  std::vector<uint32_t> faces[6];
  Soft::Sampler samplers[6];
  for (int f = 0; f < 6; ++f) {
    faces[f].resize(kEdge * kEdge);
    for (int y = 0; y < kEdge; ++y)
      for (int x = 0; x < kEdge; ++x) faces[f][y * kEdge + x] = 0xFF000000u | uint32_t(f) << 16 | uint32_t(y) << 8 | x;
    samplers[f].tex = Soft::Texels{faces[f].data(), kEdge, kEdge, kEdge, false};
    samplers[f].addressU = samplers[f].addressV = TADDRESS_CLAMP;
  }
  for (int f = 0; f < 6; ++f)
    for (auto [x, y] : {std::pair{0, 0}, std::pair{10, 20}, std::pair{31, 5}, std::pair{16, 31}}) {
      const double s = 2.0 * (x + 0.5) / kEdge - 1.0, t = 2.0 * (y + 0.5) / kEdge - 1.0;
      const double dirs[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
      const double* d = dirs[f];
      EXPECT_EQ(Soft::SampleCube(samplers, 3 * d[0], 3 * d[1], 3 * d[2]),
                0xFF000000u | uint32_t(f) << 16 | uint32_t(y) << 8 | uint32_t(x))
          << f << ": " << x << "," << y;
    }
}

// The toon program looks the interpolated normal up in stage 0's cube map when one is bound.
TEST(SoftDraw, ToonProgramReadsTheNormalFromStageZerosCubeMap) {
  auto draw = [](bool withCube) {
    Ref<SoftDevice> d = MakeDevice(8, 8);
    soft_test::UseToonPrograms(d.Get());
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    // Identity transforms; both light registers point along +x, the light and material are white.
    const float c[9][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0},
                           {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}, {1, 0, 0, 1}};
    d->SetVertexShaderConstantF(0, &c[0][0], 9);
    const float white[4] = {1, 1, 1, 1};
    d->SetPixelShaderConstantF(2, white, 1);
    d->SetPixelShaderConstantF(3, white, 1);
    // A 4 x 4 ramp whose texel (x, y) has blue 10 x + 40 y.
    Ref<Texture> ramp;
    EXPECT_EQ(d->CreateTexture(4, 4, 1, 0, FMT_X8R8G8B8, POOL_MANAGED, ramp.Out()), D3D_OK);
    LockedRect lr;
    EXPECT_EQ(ramp->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        static_cast<uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x] = 0xFFFFFF00u | uint32_t(10 * x + 40 * y);
    ramp->UnlockRect(0);
    d->SetTexture(2, ramp.Get());
    Ref<CubeTexture> cube;
    if (withCube) {
      // Every texel says "the normal is (0.75, 0, 0)": red 223 expands to 2 x 223 / 255 - 1 = 0.749.
      EXPECT_EQ(d->CreateCubeTexture(4, 1, 0, FMT_X8R8G8B8, POOL_MANAGED, cube.Out()), D3D_OK);
      for (uint32_t f = 0; f < 6; ++f) {
        EXPECT_EQ(cube->LockRect(CubemapFace(f), 0, &lr, nullptr, 0), D3D_OK);
        for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(lr.pBits)[(i / 4) * (lr.Pitch / 4) + i % 4] = 0xFFDF8080u;
        cube->UnlockRect(CubemapFace(f), 0);
      }
      d->SetTexture(0, cube.Get());
    }
    float tri[3][8] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0}, {3, 1, 0.5f, 0, 0, -1, 1, 0}, {-1, -3, 0.5f, 0, 0, -1, 0, 1}};
    d->BeginScene();
    EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, 32), D3D_OK);
    d->EndScene();
    return At(d.Get(), 4, 4);
  };
  // The normal (0, 0, -1) is at right angles to the light: ramp texel (0, 0). Through the cube, 0.749 each
  // way: texel (2, 2).
  EXPECT_EQ(draw(false), 0xFFFFFF00u);
  EXPECT_EQ(draw(true), 0xFFFFFF00u | (10 * 2 + 40 * 2));
}

// A sprite faded out (vertex alpha 0) under an alpha test that turns alpha 0 away writes no pixel, and is left
// out, drawn alone or among others of its draw; where some texel or the test could let a pixel through (the alpha
// taken from the texture, a test that passes 0, no test, a vertex not quite clear) it is drawn as the general path
// draws it.
TEST(SoftDraw, AFadedOutSpriteThatTheAlphaTestTurnsAwayLeavesThePicture) {
  struct Case {
    const char* name;
    bool alphaTest;
    uint32_t func, ref, alphaOp;  // stage 0's alpha from the texture (argument 1) and the vertex (2)
    uint32_t srcBlend, dstBlend;
    uint32_t lastAlpha;  // the alpha of the last vertex (the others 0)
    bool unchanged;
    uint32_t arg1 = TA_TEXTURE, arg2 = TA_DIFFUSE;
  };
  const Case cases[] = {
      {"greater-equal", true, CMP_GREATEREQUAL, 0x60, TOP_MODULATE, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0, true},
      {"greater, added", true, CMP_GREATER, 0, TOP_MODULATE, BLEND_ONE, BLEND_ONE, 0, true},
      {"the vertex alpha", true, CMP_GREATER, 0, TOP_SELECTARG2, BLEND_ONE, BLEND_ONE, 0, true},
      {"the texel alpha", true, CMP_GREATEREQUAL, 0x60, TOP_SELECTARG1, BLEND_ONE, BLEND_ONE, 0, false},
      {"a test passing 0", true, CMP_LESSEQUAL, 0x60, TOP_MODULATE, BLEND_ONE, BLEND_ONE, 0, false},
      {"no test", false, CMP_GREATEREQUAL, 0x60, TOP_MODULATE, BLEND_ONE, BLEND_ONE, 0, false},
      {"one vertex seen", true, CMP_GREATER, 0, TOP_MODULATE, BLEND_ONE, BLEND_ONE, 0xFF, false},
      // t (1 - t): 0 for the clear and the opaque texel, over 0 between.
      {"texel times its complement", true, CMP_GREATER, 0, TOP_MODULATE, BLEND_ONE, BLEND_ONE, 0, false,
       TA_TEXTURE | TA_COMPLEMENT, TA_TEXTURE},
  };
  constexpr int kW = 40, kH = 30, kTex = 8;
  std::mt19937 rng(3);
  std::vector<uint32_t> ground(kW * kH), texels(kTex * kTex);
  for (uint32_t& p : ground) p = rng();
  for (uint32_t& t : texels) t = rng();
  for (const Case& c : cases) {
    // amongOthers: a sprite seen to its right (columns 36 on) comes first in the same draw.
    auto picture = [&](bool general, bool sprite, bool amongOthers = false) {
      Ref<SoftDevice> dev = soft_test::MakeDevice(kW, kH);
      dev->SetForceGeneralPath(general);
      Device* d = dev.Get();
      Ref<Texture> groundTex, spriteTex;
      const std::tuple<Ref<Texture>*, int, int, const std::vector<uint32_t>*> made[] = {
          {&groundTex, kW, kH, &ground}, {&spriteTex, kTex, kTex, &texels}};
      for (auto [tex, w, h, from] : made) {
        EXPECT_EQ(d->CreateTexture(w, h, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, tex->Out()), D3D_OK);
        LockedRect lr;
        EXPECT_EQ((*tex)->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (int y = 0; y < h; ++y)
          std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, from->data() + size_t(y) * w, size_t(w) * 4);
        EXPECT_EQ((*tex)->UnlockRect(0), D3D_OK);
      }
      d->BeginScene();
      soft_test::Setup2d(d, false);
      d->SetTexture(0, groundTex.Get());
      soft_test::Quad(d, -0.5f, -0.5f, kW - 0.5f, kH - 0.5f, 0xFFFFFFFFu);
      if (sprite) {
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, c.srcBlend);
        d->SetRenderState(RS_DESTBLEND, c.dstBlend);
        d->SetRenderState(RS_ALPHATESTENABLE, c.alphaTest);
        d->SetRenderState(RS_ALPHAFUNC, c.func);
        d->SetRenderState(RS_ALPHAREF, c.ref);
        d->SetTextureStageState(0, TSS_ALPHAOP, c.alphaOp);
        d->SetTextureStageState(0, TSS_ALPHAARG1, c.arg1);
        d->SetTextureStageState(0, TSS_ALPHAARG2, c.arg2);
        d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
        d->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
        d->SetTexture(0, spriteTex.Get());
        const uint32_t clear = 0x00FFC080u, last = clear | (c.lastAlpha << 24);
        const uint32_t seen = 0xFF80C0FFu;
        const ColorVertex q[12] = {
            {36, 2, 0.5f, seen, 0, 0},  {39, 2, 0.5f, seen, 1, 0},   {39, 27, 0.5f, seen, 1, 1},
            {36, 2, 0.5f, seen, 0, 0},  {39, 27, 0.5f, seen, 1, 1},  {36, 27, 0.5f, seen, 0, 1},
            {3, 2, 0.5f, clear, 0, 0},  {35, 2, 0.5f, clear, 1, 0},  {35, 27, 0.5f, last, 1, 1},
            {3, 2, 0.5f, clear, 0, 0},  {35, 27, 0.5f, last, 1, 1},  {3, 27, 0.5f, clear, 0, 1}};
        soft_test::PixelProjection(d, float(kW), float(kH));
        d->SetFVF(0x142);
        EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, amongOthers ? 4 : 2, amongOthers ? q : q + 6,
                                     sizeof(ColorVertex)),
                  D3D_OK);
      }
      d->EndScene();
      return soft_test::Pixels(dev.Get());
    };
    const std::vector<uint32_t> drawn = picture(false, true), ground = picture(false, false);
    EXPECT_EQ(drawn, picture(true, true)) << c.name;
    EXPECT_EQ(drawn == ground, c.unchanged) << c.name;
    const std::vector<uint32_t> both = picture(false, true, true);
    EXPECT_EQ(both, picture(true, true, true)) << c.name << ", among others";
    auto leftOfSeen = [&](const std::vector<uint32_t>& p) {
      std::vector<uint32_t> left;
      for (int y = 0; y < kH; ++y) left.insert(left.end(), p.begin() + y * kW, p.begin() + y * kW + 36);
      return left;
    };
    EXPECT_EQ(leftOfSeen(both) == leftOfSeen(ground), c.unchanged) << c.name << ", among others";
    EXPECT_NE(both, drawn) << c.name << ": the sprite beside it is drawn";
  }
}

}  // namespace
