// Batches of sprites: drawn in one call (held, then drawn row by row across their quads where they lie side by
// side) they give the pixels of the same quads drawn one call each, and those of the general path.
#include "platform/soft_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/soft_device_fixture.h"

namespace {

using namespace Gfx;
using soft_test::Pixels;

constexpr int kW = 96, kH = 80, kTex = 16;

struct Sprite {
  float x, y, w, h;          // screen rectangle (corners)
  float u0, v0, u1, v1;      // texture rectangle
  uint32_t color = 0xFFFFFFFFu;
  float angle = 0;           // turned about its centre
  int unpaired = -1;         // 3 or 4: that vertex of its six (the second triangle's) a texel off its corner
};

struct Vertex2d {  // FVF 0x142: the renderer's 2D vertex, projected
  float x, y, z;
  uint32_t color;
  float u, v;
};

// The layouts a batch comes in.
std::vector<Sprite> Tiles(float step, int size, float x0, float y0, bool columns) {
  std::vector<Sprite> out;
  std::vector<float> xs, ys;
  for (float x = x0; x < kW + 8; x += step) xs.push_back(x);
  for (float y = y0; y < kH + 8; y += step) ys.push_back(y);
  const float s = float(size), t = float(size) / kTex;
  if (columns) {
    for (float x : xs)
      for (float y : ys) out.push_back({x, y, s, s, 0, 0, t, t});
  } else {
    for (float y : ys)
      for (float x : xs) out.push_back({x, y, s, s, 0, 0, t, t});
  }
  return out;
}

struct Layout {
  const char* name;
  std::vector<Sprite> sprites;
};

std::vector<Layout> Layouts() {
  std::vector<Layout> out;
  // Side by side, partly off every edge of the screen, in rows and in columns.
  out.push_back({"tiles", Tiles(16, 16, -8, -5, false)});
  out.push_back({"columns", Tiles(16, 16, -3, -9, true)});
  // Each tile over its neighbours.
  out.push_back({"overlapping", Tiles(12, 16, -4, -4, false)});
  // Off the pixel grid: by a third of a pixel, and by half a step of the grid positions snap to (rounded away from
  // zero).
  out.push_back({"off the pixels", Tiles(16, 16, -7.3f, -4.6f, false)});
  out.push_back({"half a step off", Tiles(16, 16, -8 + 1.0f / 512, -5 - 1.0f / 512, false)});
  // Runs of tiles with a turned one and a magnified one among them.
  std::vector<Sprite> turned = Tiles(16, 16, 0, 0, false);
  turned[5].angle = 0.3f;
  turned[13].w = turned[13].h = 24;
  turned[20].angle = 3.14159265f;
  out.push_back({"turned", turned});
  // Side by side, with in between: a magnified quad (not a texel to a pixel), tinted and translucent quads (other
  // steps), quads right to left, a quad over one two places before it, and one wound the other way.
  std::vector<Sprite> mixed = Tiles(16, 16, 0, 0, false);
  mixed.insert(mixed.begin() + 3, {20, 10, 32, 32, 0, 0, 1, 1});
  mixed.insert(mixed.begin() + 9, {40, 40, 16, 16, 0, 0, 1, 1, 0x80FF8040u});
  mixed.insert(mixed.begin() + 10, {60, 40, 16, 16, 0, 0, 1, 1, 0xFF40C0FFu});
  mixed.push_back({70, 60, 16, 16, 0, 0, 1, 1});
  mixed.push_back({50, 60, 16, 16, 0, 0, 1, 1});
  mixed.push_back({60, 66, 16, 8, 0, 0.25f, 1, 0.75f});
  mixed.push_back({8, 3, 8, 16, 0.5f, 0, 1, 1});
  // Corners listed from the bottom up, the texture with them: wound the other way, still a texel to a pixel.
  mixed.push_back({30, 70, 16, -16, 0, 1, 1, 0});
  out.push_back({"mixed", mixed});
  // Tiles whose second triangle does not repeat the first one's corners, among tiles that do.
  std::vector<Sprite> unpaired = Tiles(16, 16, 0, 0, false);
  unpaired[4].unpaired = 3, unpaired[11].unpaired = 4, unpaired[17].unpaired = 3;
  out.push_back({"unpaired", unpaired});
  // Tiles whose texels run a column or a row past an edge of the texture (the sampler wraps them), among tiles
  // that do not.
  std::vector<Sprite> past = Tiles(16, 16, 0, 0, false);
  for (size_t k = 0; k < past.size(); ++k) {
    const float off = 1.0f / kTex;
    if (k % 3 == 0) past[k].u0 += off, past[k].u1 += off;
    if (k % 5 == 1) past[k].v0 += off, past[k].v1 += off;
    if (k % 7 == 2) past[k].u0 -= off, past[k].u1 -= off;
    if (k % 11 == 4) past[k].v0 -= off, past[k].v1 -= off;
  }
  out.push_back({"past the texture's edges", past});
  // Texture coordinates just short of a half or a whole texel off the texels' corners, the same for every tile:
  // the planes' constant terms round to the texel or short of it.
  for (const float fraction : {0.5f - 0.7f / 65536, 0.5f - 0.5f / 65536, 1 - 0.7f / 65536, 1 - 0.5f / 65536}) {
    std::vector<Sprite> offTexels = Tiles(16, 16, 0, 0, false);
    for (Sprite& t : offTexels) {
      const float d = fraction / kTex;
      t.u0 += d, t.u1 += d, t.v0 += d, t.v1 += d;
    }
    out.push_back({"off the texels", offTexels});
  }
  return out;
}

// Texels with clear, opaque and translucent runs.
std::vector<uint32_t> SpriteTexels() {
  std::mt19937 rng(5);
  std::vector<uint32_t> t(kTex * kTex);
  for (int i = 0; i < kTex * kTex; ++i) {
    const uint32_t c = rng() & 0xFFFFFF;
    switch ((i / 5 + rng() % 2) % 4) {
      case 0: t[i] = c; break;
      case 1: t[i] = c | 0xFF000000u; break;
      default: t[i] = c | (rng() << 24); break;
    }
  }
  return t;
}

Ref<Texture> MakeTexture(Device* d, int w, int h, const std::vector<uint32_t>& texels) {
  Ref<Texture> t;
  EXPECT_EQ(d->CreateTexture(w, h, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, t.Out()), D3D_OK);
  LockedRect lr;
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < h; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &texels[size_t(y) * w], w * 4);
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  return t;
}

// The renderer's blend modes (W: write alpha, B: blend alpha), as it sets them.
struct Mode {
  int mode;
  bool W, B;
  bool alphaTest = false;
};

void SetMode(Device* d, const Mode& m) {
  soft_test::SetRendererBlendStates(d, m.mode, m.W, m.B);
  d->SetRenderState(RS_ALPHATESTENABLE, m.alphaTest);
  d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
  d->SetRenderState(RS_ALPHAREF, 0x60);
}

struct Case {
  bool linear, scissor, projected;
};

class SpriteBatch {
 public:
  SpriteBatch() : dev_(soft_test::MakeDevice(kW, kH)), d_(dev_.Get()) {
    std::mt19937 rng(9);
    std::vector<uint32_t> ground(size_t(kW) * kH);
    for (uint32_t& p : ground) p = rng();
    ground_ = MakeTexture(d_, kW, kH, ground);
    sprite_ = MakeTexture(d_, kTex, kTex, SpriteTexels());
    soft_test::PixelProjection(d_, float(kW), float(kH));
    d_->SetRenderState(RS_CULLMODE, CULL_NONE);
    d_->SetRenderState(RS_LIGHTING, 0);
    d_->SetRenderState(RS_ZENABLE, 0);
    d_->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d_->SetTextureStageState(0, TSS_COLORARG2, TA_CURRENT);
    d_->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d_->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d_->SetTextureStageState(0, TSS_ALPHAARG2, TA_CURRENT);
    d_->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
  }

  // The picture of the sprites over the ground: in one triangle list, or one list per quad; by the general path
  // when `general`.
  std::vector<uint32_t> Draw(const std::vector<Sprite>& sprites, const Mode& mode, const Case& c, bool oneByOne,
                             bool general) {
    dev_->SetForceGeneralPath(general);
    d_->BeginScene();
    // The ground, copied.
    d_->SetRenderState(RS_SCISSORTESTENABLE, 0);
    d_->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d_->SetRenderState(RS_ALPHATESTENABLE, 0);
    d_->SetRenderState(RS_CULLMODE, CULL_NONE);
    d_->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    d_->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    d_->SetTexture(0, ground_.Get());
    soft_test::Quad(d_, -0.5f, -0.5f, kW - 0.5f, kH - 0.5f, 0xFFFFFFFFu);
    SetMode(d_, mode);
    d_->SetRenderState(RS_CULLMODE, cull_);
    const uint32_t filter = c.linear ? TEXF_LINEAR : TEXF_POINT;
    d_->SetSamplerState(0, SAMP_MAGFILTER, filter);
    d_->SetSamplerState(0, SAMP_MINFILTER, filter);
    const Rect scissor{7, 5, 83, 71};
    d_->SetScissorRect(&scissor);
    d_->SetRenderState(RS_SCISSORTESTENABLE, c.scissor);
    d_->SetTexture(0, sprite_.Get());
    std::vector<soft_test::TVertex> pre;
    std::vector<Vertex2d> projected;
    auto flush = [&] {
      if (c.projected && !projected.empty()) {
        d_->SetFVF(0x142);
        EXPECT_EQ(d_->DrawPrimitiveUP(PT_TRIANGLELIST, uint32_t(projected.size() / 3), projected.data(),
                                      sizeof(Vertex2d)),
                  D3D_OK);
      } else if (!c.projected && !pre.empty()) {
        d_->SetFVF(0x144);
        EXPECT_EQ(d_->DrawPrimitiveUP(PT_TRIANGLELIST, uint32_t(pre.size() / 3), pre.data(), sizeof(pre[0])),
                  D3D_OK);
      }
      pre.clear(), projected.clear();
    };
    for (const Sprite& s : sprites) {
      float xs[4] = {s.x, s.x + s.w, s.x + s.w, s.x}, ys[4] = {s.y, s.y, s.y + s.h, s.y + s.h};
      if (s.angle != 0) {
        const float cx = s.x + s.w / 2, cy = s.y + s.h / 2, cs = std::cos(s.angle), sn = std::sin(s.angle);
        for (int i = 0; i < 4; ++i) {
          const float dx = xs[i] - cx, dy = ys[i] - cy;
          xs[i] = cx + dx * cs - dy * sn, ys[i] = cy + dx * sn + dy * cs;
        }
      }
      const float us[4] = {s.u0, s.u1, s.u1, s.u0}, vs[4] = {s.v0, s.v0, s.v1, s.v1};
      const int corners[6] = {0, 1, 2, 0, 2, 3};
      for (int k = 0; k < 6; ++k) {
        const int i = corners[k];
        const float u = us[i] + (k == s.unpaired ? 1.0f / kTex : 0.0f);
        // Pre-transformed corners are pixel edges, half a pixel before the centres.
        pre.push_back({xs[i] - 0.5f, ys[i] - 0.5f, 0.5f, 1, s.color, u, vs[i]});
        projected.push_back({xs[i], ys[i], 0.5f, s.color, u, vs[i]});
      }
      if (oneByOne) flush();
    }
    flush();
    d_->EndScene();
    return Pixels(dev_.Get());
  }

  // The culling of the sprites (the ground is never culled).
  void SetCull(uint32_t cull) { cull_ = cull; }

 private:
  Ref<SoftDevice> dev_;
  Device* d_;
  uint32_t cull_ = CULL_NONE;
  Ref<Texture> ground_, sprite_;
};

const Mode kModes[] = {{0, false, false}, {0, false, false, true}, {1, false, false}, {2, false, false},
                       {3, false, false}, {4, false, false},       {5, false, false}, {6, true, false},
                       {6, true, true},   {0, true, false}};

std::string Describe(const char* layout, const Mode& m, const Case& c) {
  return std::string(layout) + " mode " + std::to_string(m.mode) + (m.W ? "W" : "") + (m.B ? "B" : "") +
         (m.alphaTest ? " alpha test" : "") + (c.linear ? " linear" : " point") + (c.scissor ? " scissor" : "") +
         (c.projected ? " projected" : " pre-transformed");
}

TEST(SoftRaster, ABatchDrawsTheSpritesOwnPixelsInEveryModeAndLayout) {
  SpriteBatch batch;
  for (const Layout& layout : Layouts())
    for (const Mode& mode : kModes)
      for (int k = 0; k < 8; ++k) {
        const Case c{(k & 1) != 0, (k & 2) != 0, (k & 4) != 0};
        const std::vector<uint32_t> whole = batch.Draw(layout.sprites, mode, c, false, false);
        ASSERT_EQ(whole, batch.Draw(layout.sprites, mode, c, true, false)) << Describe(layout.name, mode, c);
        ASSERT_EQ(whole, batch.Draw(layout.sprites, mode, c, false, true)) << Describe(layout.name, mode, c);
      }
}

// Culling either winding: the quads wound the culled way are left out by the batch as by the general path, also
// right after the same quads were drawn without culling.
TEST(SoftRaster, ABatchCullsAsTheGeneralPath) {
  SpriteBatch batch;
  for (const Layout& layout : Layouts())
    for (uint32_t cull : {CULL_NONE, CULL_CW, CULL_NONE, CULL_CCW}) {
      batch.SetCull(cull);
      const Case c{false, false, true};
      const std::vector<uint32_t> whole = batch.Draw(layout.sprites, kModes[0], c, false, false);
      ASSERT_EQ(whole, batch.Draw(layout.sprites, kModes[0], c, false, true))
          << Describe(layout.name, kModes[0], c) << " cull " << cull;
    }
}

// More quads than are held at once: the batch is drawn in parts, each in order.
TEST(SoftRaster, ALongBatchOfSmallSpritesDrawsInParts) {
  SpriteBatch batch;
  std::vector<Sprite> sprites;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float u = float((x * 7 + y) % kTex) / kTex, v = float((y * 3 + x) % kTex) / kTex;
      sprites.push_back({float(x), float(y), 1, 1, u, v, u + 1.0f / kTex, v + 1.0f / kTex});
    }
  // Every pixel a second time, a tile over four.
  for (int y = 0; y < kH; y += 2)
    for (int x = 0; x < kW; x += 2) sprites.push_back({float(x), float(y), 2, 2, 0, 0, 2.0f / kTex, 2.0f / kTex});
  for (const Mode& mode : {kModes[0], kModes[3], kModes[6]}) {
    const Case c{false, false, true};
    const std::vector<uint32_t> whole = batch.Draw(sprites, mode, c, false, false);
    ASSERT_EQ(whole, batch.Draw(sprites, mode, c, true, false)) << Describe("small", mode, c);
    ASSERT_EQ(whole, batch.Draw(sprites, mode, c, false, true)) << Describe("small", mode, c);
  }
}

}  // namespace
