// Turned quads (particles, turned frames): sent as the renderer's pairs of triangles they are drawn as one outline,
// and give the pixels of their two triangles drawn one call each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/soft_device_fixture.h"

namespace {

using namespace Gfx;

constexpr int kW = 80, kH = 64, kTex = 16;

struct Corner {
  float x, y;
  uint32_t color;
  float u, v;
};
using TurnedQuad = std::vector<Corner>;  // four corners in fan order

// Quads of every size from below a pixel to half the screen, at any angle (right angles and none among them),
// partly off the screen, some with corners on pixel centres or edges, some with a colour per corner.
std::vector<TurnedQuad> Quads() {
  std::mt19937 rng(17);
  auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  std::vector<TurnedQuad> out;
  for (int i = 0; i < 160; ++i) {
    const float w = i % 9 == 0 ? uniform(0.2f, 1.5f) : uniform(1, 36), h = i % 4 == 0 ? w : uniform(1, 30);
    float angle = uniform(0, 6.2831853f);
    if (i % 10 == 0) angle = float(i % 4) * 1.5707963f;
    float cx = uniform(-8, kW + 8), cy = uniform(-8, kH + 8);
    if (i % 7 == 0) cx = std::round(cx), cy = std::round(cy);
    if (i % 7 == 1) cx = std::round(cx) + 0.5f, cy = std::round(cy) + 0.5f;
    const float c = std::cos(angle), s = std::sin(angle);
    const float lx[4] = {-w / 2, w / 2, w / 2, -w / 2}, ly[4] = {-h / 2, -h / 2, h / 2, h / 2};
    const float u0 = i % 3 == 0 ? 0.25f : 0, u1 = i % 3 == 0 ? 0.75f : 1;
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {0, 0, 1, 1};
    const uint32_t tint = 0xFF000000u | (rng() & 0xFFFFFF), alpha = uint32_t(i % 5) * 0x30000000u + 0x3F000000u;
    TurnedQuad q;
    for (int k = 0; k < 4; ++k) {
      const uint32_t color = i % 6 == 5 ? (rng() | 0x80000000u) : ((tint & 0xFFFFFF) | alpha);
      float x = cx + lx[k] * c - ly[k] * s, y = cy + lx[k] * s + ly[k] * c;
      // Corners on pixel centres (whole numbers for projected corners, halves for pre-transformed ones), where
      // the outline and the triangles could part.
      if (i % 3 == 1) x = std::round(x), y = std::round(y);
      if (i % 3 == 2) x = std::round(x) + 0.5f, y = std::round(y) + 0.5f;
      q.push_back({x, y, color, us[k], vs[k]});
    }
    out.push_back(q);
  }
  return out;
}

class TurnedQuads {
 public:
  TurnedQuads() : dev_(soft_test::MakeDevice(kW, kH)), d_(dev_.Get()) {
    std::mt19937 rng(3);
    std::vector<uint32_t> texels(kTex * kTex);
    for (uint32_t& t : texels) t = rng();
    EXPECT_EQ(d_->CreateTexture(kTex, kTex, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, texture_.Out()), D3D_OK);
    LockedRect lr;
    EXPECT_EQ(texture_->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < kTex; ++y)
      std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &texels[size_t(y) * kTex], kTex * 4);
    EXPECT_EQ(texture_->UnlockRect(0), D3D_OK);
    soft_test::PixelProjection(d_, float(kW), float(kH));
  }

  // The picture of the quads over a grey ground: as pairs of triangles in one list, or every triangle in a call
  // of its own (the triangle rasteriser); projected 2D vertices or pre-transformed ones.
  std::vector<uint32_t> Draw(const std::vector<TurnedQuad>& quads, int mode, bool linear, uint32_t cull,
                             bool scissor, bool projected, bool triangles) {
    d_->BeginScene();
    d_->Clear(0, nullptr, CLEAR_TARGET, 0xFF808080u, 1, 0);
    soft_test::Setup2d(d_);
    d_->SetRenderState(RS_CULLMODE, cull);
    soft_test::SetRendererBlendStates(d_, mode, true, true);
    const uint32_t filter = linear ? TEXF_LINEAR : TEXF_POINT;
    d_->SetSamplerState(0, SAMP_MAGFILTER, filter);
    d_->SetSamplerState(0, SAMP_MINFILTER, filter);
    const Rect clip{5, 3, 71, 58};
    d_->SetScissorRect(&clip);
    d_->SetRenderState(RS_SCISSORTESTENABLE, scissor);
    d_->SetTexture(0, texture_.Get());
    std::vector<soft_test::Vertex2d> list2d;
    std::vector<soft_test::TVertex> listPre;
    for (const TurnedQuad& q : quads)
      for (int k : {0, 1, 2, 0, 2, 3}) {
        const Corner& c = q[size_t(k)];
        list2d.push_back({c.x, c.y, 0.1f, c.color, c.u, c.v});
        listPre.push_back({c.x - 0.5f, c.y - 0.5f, 0.5f, 1, c.color, c.u, c.v});
      }
    const uint32_t count = triangles ? 1 : uint32_t(list2d.size() / 3);
    for (size_t first = 0; first < list2d.size(); first += 3 * count) {
      if (projected) {
        d_->SetFVF(0x142);
        EXPECT_EQ(d_->DrawPrimitiveUP(PT_TRIANGLELIST, count, &list2d[first], sizeof(soft_test::Vertex2d)), D3D_OK);
      } else {
        d_->SetFVF(0x144);
        EXPECT_EQ(d_->DrawPrimitiveUP(PT_TRIANGLELIST, count, &listPre[first], sizeof(soft_test::TVertex)), D3D_OK);
      }
    }
    d_->EndScene();
    return soft_test::Pixels(dev_.Get());
  }

 private:
  Ref<SoftDevice> dev_;
  Device* d_;
  Ref<Texture> texture_;
};

TEST(SoftTurnedQuad, TurnedQuadsGiveTheirTrianglesPixels) {
  TurnedQuads device;
  const std::vector<TurnedQuad> quads = Quads();
  for (int mode : {0, 1, 2})
    for (uint32_t cull : {uint32_t(CULL_NONE), uint32_t(CULL_CW), uint32_t(CULL_CCW)})
      for (int k = 0; k < 8; ++k) {
        const bool linear = (k & 1) != 0, scissor = (k & 2) != 0, projected = (k & 4) != 0;
        const std::string what = "mode " + std::to_string(mode) + " cull " + std::to_string(cull) +
                                 (linear ? " linear" : " point") + (scissor ? " scissor" : "") +
                                 (projected ? " projected" : " pre-transformed");
        const std::vector<uint32_t> outline = device.Draw(quads, mode, linear, cull, scissor, projected, false);
        const std::vector<uint32_t> triangles = device.Draw(quads, mode, linear, cull, scissor, projected, true);
        size_t differing = 0;
        for (size_t i = 0; i < outline.size(); ++i) differing += outline[i] != triangles[i];
        EXPECT_EQ(differing, 0u) << what;
      }
}

}  // namespace
