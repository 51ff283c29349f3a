// Frames that draw what the last one drew are presented without drawing, and frames that differ from it in some
// commands are drawn only where those commands' old and new pixels lie: every presented picture must be the one a
// device that draws every frame shows, whatever changes between or inside frames.
#include "platform/soft_device_frames.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "platform/soft_device.h"
#include "tests/platform/soft_device_fixture.h"

namespace {

using namespace Gfx;

using soft_test::PixelProjection;
using soft_test::Quad;
using soft_test::Quad2d;
using soft_test::Setup2d;
using soft_test::TVertex;

constexpr uint32_t kW = 40, kH = 24;

// What one device's frames draw with: a texture the frames may rewrite, a render target they may draw into, and
// sprites' pictures (translucent, opaque, and without alpha) with the pattern each was last painted with.
struct World {
  Ref<Texture> picture, target;
  Ref<Texture> sprites[3];
  uint32_t painted[3] = {};
};

void Paint(Texture* t, uint32_t texel) {
  LockedRect lr;
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) static_cast<uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x] = texel + x * 0x10 + y;
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
}

void ClearAll(Device* d, uint32_t color) { ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, color, 1, 0), D3D_OK); }

// The usual frame: cleared, the picture drawn over part of it, a translucent quad of the given colour on top.
void Usual(Device* d, World& w, uint32_t color) {
  ClearAll(d, 0xFF203040);
  Setup2d(d);
  d->SetTexture(0, w.picture.Get());
  Quad(d, 4, 4, 24, 20, 0xFFFFFFFF);
  d->SetTexture(0, nullptr);
  Quad(d, 10, 2, 36, 14, color);
}

using Frame = std::function<void(Device*, World&)>;

struct Case {
  const char* name;
  std::vector<Frame> frames;
  uint64_t repeated;  // frames presented without drawing
  uint64_t patched;   // frames drawn only where they differ from the last one
};

// An 8 by 8 sprite picture: `pattern` sets its colours, the kind its alpha (varied, 255 everywhere, or none).
void PaintSprite(Texture* t, int kind, uint32_t pattern) {
  LockedRect lr;
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      const uint32_t alpha = kind == 0 ? (x * 36 + y * 5) << 24 : 0xFF000000u;
      static_cast<uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x] = alpha | ((pattern * (x + 3 * y + 1)) & 0xFFFFFF);
    }
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
}

// The frames played on a device as the game plays them, and on one whose back buffer is held outside it (so that
// it draws every frame); each presented picture must be the other's. Returns the played device, which draws
// every frame in full when `everyFrame`.
Ref<SoftDevice> PlayOnBoth(const char* name, const std::vector<Frame>& frames, bool everyFrame = false) {
  Ref<SoftDevice> played = soft_test::MakeDevice(kW, kH, FMT_X8R8G8B8),
                  drawn = soft_test::MakeDevice(kW, kH, FMT_X8R8G8B8);
  played->SetDrawEveryFrame(everyFrame);
  Ref<Surface> held;
  EXPECT_EQ(drawn->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, held.Out()), D3D_OK);
  World worlds[2];
  std::vector<uint32_t> shown[2];
  SoftDevice* devices[2] = {played.Get(), drawn.Get()};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(devices[i]->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, worlds[i].picture.Out()), D3D_OK);
    Paint(worlds[i].picture.Get(), 0xFF102030);
    EXPECT_EQ(devices[i]->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT,
                                        worlds[i].target.Out()),
              D3D_OK);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(devices[i]->CreateTexture(8, 8, 1, 0, k == 2 ? FMT_X8R8G8B8 : FMT_A8R8G8B8, POOL_MANAGED,
                                          worlds[i].sprites[k].Out()),
                D3D_OK);
      PaintSprite(worlds[i].sprites[k].Get(), k, 0x010203u);
    }
    std::vector<uint32_t>* out = &shown[i];
    devices[i]->SetPresentCallback([out](const SoftFrame& f) {
      out->clear();
      for (uint32_t y = 0; y < f.height; ++y) out->insert(out->end(), f.pixels + y * f.pitch, f.pixels + y * f.pitch + f.width);
    });
  }
  int frame = 0;
  for (const Frame& draw : frames) {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(devices[i]->BeginScene(), D3D_OK);
      draw(devices[i], worlds[i]);
      EXPECT_EQ(devices[i]->EndScene(), D3D_OK);
      EXPECT_EQ(devices[i]->Present(), D3D_OK);
    }
    EXPECT_EQ(shown[0].size(), size_t(kW) * kH);
    for (size_t p = 0; p < shown[0].size(); ++p)
      if (shown[0][p] != shown[1][p]) {
        ADD_FAILURE() << name << ", frame " << frame << ", pixel " << p % kW << ", " << p / kW << ": " << std::hex
                      << shown[0][p] << " instead of " << shown[1][p];
        break;
      }
    ++frame;
  }
  EXPECT_EQ(drawn->FramesRepeated() + drawn->FramesPatched(), 0u) << name;
  return played;
}

// One thing a frame draws, in the ways the game draws them.
struct Sprite {
  enum Kind { kFan, kList, kTurned, kLine, kText, kCoverage, kClear, kScattered } kind = kFan;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int texture = -1;  // one of the world's sprites, or none
  uint32_t color = 0xFFFFFFFF;
  int blend = 0;  // see kBlends
  bool linear = false;
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  bool scissored = false;
  Rect scissor{};
  bool inViewport = false;  // the 2D list drawn in a viewport of part of the screen
  bool mirrored = false;    // the 2D list's projection turned right for left
};

struct BlendMode {
  uint32_t on, src, dst;
};
// Off, the usual alpha blend, additive, and blends that read the target in other ways.
constexpr BlendMode kBlends[] = {{0, BLEND_ONE, BLEND_ZERO},         {1, BLEND_SRCALPHA, BLEND_INVSRCALPHA},
                                 {1, BLEND_SRCALPHA, BLEND_ONE},     {1, BLEND_DESTCOLOR, BLEND_ZERO},
                                 {1, BLEND_ONE, BLEND_INVSRCALPHA},  {1, BLEND_INVDESTCOLOR, BLEND_ONE}};

// Three textured quads of 3 by 3 pixels in one triangle list, as a shower of particles comes: at the corners
// (x0, y0), (x1, y0) and (x0, y1), apart when those are.
void ScatteredQuads(Device* d, float x0, float y0, float x1, float y1, uint32_t color, float u0 = 0, float v0 = 0,
                    float u1 = 1, float v1 = 1) {
  TVertex list[18];
  const float at[3][2] = {{x0, y0}, {x1, y0}, {x0, y1}};
  for (int q = 0; q < 3; ++q) {
    const float x = at[q][0], y = at[q][1];
    const TVertex c[4] = {{x, y, 0.5f, 1, color, u0, v0},
                          {x + 3, y, 0.5f, 1, color, u1, v0},
                          {x + 3, y + 3, 0.5f, 1, color, u1, v1},
                          {x, y + 3, 0.5f, 1, color, u0, v1}};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) list[q * 6 + k] = c[order[k]];
  }
  EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 6, list, sizeof(TVertex)), D3D_OK);
}

void Draw(Device* d, World& w, const Sprite& s) {
  Setup2d(d, kBlends[s.blend].on != 0);
  d->SetRenderState(RS_SRCBLEND, kBlends[s.blend].src);
  d->SetRenderState(RS_DESTBLEND, kBlends[s.blend].dst);
  d->SetSamplerState(0, SAMP_MAGFILTER, s.linear ? TEXF_LINEAR : TEXF_POINT);
  d->SetSamplerState(0, SAMP_MINFILTER, s.linear ? TEXF_LINEAR : TEXF_POINT);
  d->SetTexture(0, s.texture >= 0 ? w.sprites[s.texture].Get() : nullptr);
  d->SetRenderState(RS_SCISSORTESTENABLE, s.scissored ? 1 : 0);
  if (s.scissored) d->SetScissorRect(&s.scissor);
  switch (s.kind) {
    case Sprite::kFan:
      Quad(d, s.x0, s.y0, s.x1, s.y1, s.color, s.u0, s.v0, s.u1, s.v1);
      break;
    case Sprite::kList: {
      const Viewport part{4, 3, 30, 18, 0, 1}, all{0, 0, kW, kH, 0, 1};
      d->SetViewport(s.inViewport ? &part : &all);
      PixelProjection(d, s.inViewport ? 30.0f : float(kW), s.inViewport ? 18.0f : float(kH));
      if (s.mirrored) {
        Matrix m;
        d->GetTransform(TS_PROJECTION, &m);
        m.m[0][0] = -m.m[0][0], m.m[3][0] = -m.m[3][0];
        d->SetTransform(TS_PROJECTION, &m);
      }
      Quad2d(d, s.x0, s.y0, s.x1, s.y1, s.color, s.u0, s.v0, s.u1, s.v1);
      d->SetViewport(&all);
      break;
    }
    case Sprite::kTurned: {
      // A quad turned by about 20 degrees about its middle: no longer a rectangle, it goes the general way.
      const float cx = (s.x0 + s.x1) / 2, cy = (s.y0 + s.y1) / 2, hx = (s.x1 - s.x0) / 2, hy = (s.y1 - s.y0) / 2;
      const float c = 0.94f, n = 0.34f;
      auto corner = [&](float dx, float dy, float u, float v) {
        return TVertex{cx + dx * c - dy * n, cy + dx * n + dy * c, 0.5f, 1, s.color, u, v};
      };
      const TVertex q[4] = {corner(-hx, -hy, s.u0, s.v0), corner(hx, -hy, s.u1, s.v0), corner(hx, hy, s.u1, s.v1),
                            corner(-hx, hy, s.u0, s.v1)};
      const TVertex list[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
      EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 2, list, sizeof(TVertex)), D3D_OK);
      break;
    }
    case Sprite::kLine: {
      // Without a texture a span of text, with one a sloped line.
      const float y1 = s.texture >= 0 ? s.y1 : s.y0;
      const TVertex line[2] = {{s.x0, s.y0, 0.5f, 1, s.color, s.u0, s.v0}, {s.x1, y1, 0.5f, 1, s.color, s.u1, s.v1}};
      EXPECT_EQ(d->DrawPrimitiveUP(PT_LINELIST, 1, line, sizeof(TVertex)), D3D_OK);
      break;
    }
    case Sprite::kText: {
      // Three one-colour quads in one triangle list, as text's glyph rows come.
      TVertex list[18];
      for (int q = 0; q < 3; ++q) {
        const float x = s.x0 + float(q) * 3.5f, y = s.y0 + float(q);
        const float c[4][2] = {{x, y}, {x + 3, y}, {x + 3, y + 2}, {x, y + 2}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; ++k) list[q * 6 + k] = TVertex{c[order[k]][0], c[order[k]][1], 0.5f, 1, s.color, 0, 0};
      }
      EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 6, list, sizeof(TVertex)), D3D_OK);
      break;
    }
    case Sprite::kCoverage: {
      uint8_t cover[12];
      for (int i = 0; i < 12; ++i) cover[i] = uint8_t((i * 7 + s.color) % kCoveragePaletteSize);
      uint32_t palette[kCoveragePaletteSize];
      for (int i = 0; i < kCoveragePaletteSize; ++i) palette[i] = uint32_t(i * 0x04000000) | (s.color & 0xFFFFFF);
      const CoverageImage image{cover, 4, int32_t(s.x0), int32_t(s.y0), 4, 3, palette};
      EXPECT_EQ(d->DrawCoverage(&image, 1), D3D_OK);
      break;
    }
    case Sprite::kClear: {
      const Rect r{int32_t(s.x0), int32_t(s.y0), int32_t(s.x1), int32_t(s.y1)};
      EXPECT_EQ(d->Clear(1, &r, CLEAR_TARGET, s.color, 1, 0), D3D_OK);
      break;
    }
    case Sprite::kScattered:
      ScatteredQuads(d, s.x0, s.y0, s.x1, s.y1, s.color, s.u0, s.v0, s.u1, s.v1);
      break;
  }
  d->SetRenderState(RS_SCISSORTESTENABLE, 0);
}

// What a frame draws: a clear, then its sprites; the world's sprite pictures are painted with `painted` first
// where they hold other patterns.
struct Scene {
  uint32_t clear = 0xFF203040;
  uint32_t painted[3] = {0x010203u, 0x010203u, 0x010203u};
  std::vector<Sprite> sprites;

  void operator()(Device* d, World& w) const {
    for (int k = 0; k < 3; ++k)
      if (w.painted[k] != painted[k]) PaintSprite(w.sprites[k].Get(), k, painted[k]), w.painted[k] = painted[k];
    ClearAll(d, clear);
    for (const Sprite& s : sprites) Draw(d, w, s);
  }
};

void ExpectSamePictures(const Case& c) {
  const Ref<SoftDevice> played = PlayOnBoth(c.name, c.frames);
  EXPECT_EQ(played->FramesRepeated(), c.repeated) << c.name;
  EXPECT_EQ(played->FramesPatched(), c.patched) << c.name;
}

TEST(SoftDeviceFramesTest, RepeatedFramesShowTheDrawnPictures) {
  auto usual = [](uint32_t color) { return [=](Device* d, World& w) { Usual(d, w, color); }; };
  // The caller's coverage and palette are changed once the call is made: what it drew is what it had then.
  auto coverage = [](uint32_t change) {
    return [=](Device* d, World&) {
      ClearAll(d, 0xFF203040);
      Setup2d(d);
      d->SetTexture(0, nullptr);
      uint8_t cover[6] = {1, 2, 0, 3, 32, 40};
      uint32_t palette[kCoveragePaletteSize];
      for (int i = 0; i < kCoveragePaletteSize; ++i) palette[i] = (0xFF000000u | uint32_t(i * 0x070503)) ^ change;
      const CoverageImage image{cover, 3, 5, 6, 3, 2, palette};
      ASSERT_EQ(d->DrawCoverage(&image, 1), D3D_OK);
      cover[0] = 5, palette[0] = 0;
    };
  };
  // A draw whose vertices are shorter than its format's (a failure the device answers without drawing).
  auto failing = [](Device* d, World& w) {
    Usual(d, w, 0x80FF0000);
    const TVertex v[3] = {};
    EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, v, 4), D3DERR_INVALIDCALL);
  };
  const Case cases[] = {
      {"the same frame again and again, then another, then the first again",
       {usual(0x80FF0000), usual(0x80FF0000), usual(0x80FF0000), usual(0x8000FF00), usual(0x80FF0000)},
       2, 2},
      {"the picture's texels rewritten between frames",
       {usual(0x80FF0000), usual(0x80FF0000),
        [](Device* d, World& w) {
          Paint(w.picture.Get(), 0xFF605040);
          Usual(d, w, 0x80FF0000);
        },
        usual(0x80FF0000)},
       2, 1},
      {"the picture rewritten inside a frame, after a draw that read it",
       {usual(0x80FF0000),
        [](Device* d, World& w) {
          Usual(d, w, 0x80FF0000);
          Paint(w.picture.Get(), 0xFF605040);
          d->SetTexture(0, w.picture.Get());
          Quad(d, 20, 10, 38, 22, 0xFFFFFFFF);
          Paint(w.picture.Get(), 0xFF102030);
        }},
       0, 0},
      {"a frame that draws less than the last one, and nothing at all",
       {usual(0x80FF0000), [](Device* d, World&) { ClearAll(d, 0xFF203040); }, [](Device*, World&) {},
        [](Device* d, World&) { ClearAll(d, 0xFF203040); }, [](Device* d, World&) { ClearAll(d, 0xFF203040); }},
       1, 0},
      {"frames drawn over what the last one left, without a clear",
       {[](Device* d, World&) {
          Setup2d(d);
          Quad(d, 0, 0, kW, kH, 0x40FFFFFF);
        },
        [](Device* d, World&) {
          Setup2d(d);
          Quad(d, 0, 0, kW, kH, 0x40FFFFFF);
        },
        [](Device* d, World&) {
          Setup2d(d);
          Quad(d, 0, 0, kW, kH, 0x40FFFFFF);
        }},
       0, 0},
      {"a picture drawn into a render target each frame, then on the screen",
       {[](Device* d, World& w) {
          Ref<Surface> back, level;
          ASSERT_EQ(d->GetRenderTarget(0, back.Out()), D3D_OK);
          ASSERT_EQ(w.target->GetSurfaceLevel(0, level.Out()), D3D_OK);
          for (int frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(d->SetRenderTarget(0, level.Get()), D3D_OK);
            ClearAll(d, frame ? 0xFF00FF00 : 0xFFFF00FF);
            ASSERT_EQ(d->SetRenderTarget(0, back.Get()), D3D_OK);
            Usual(d, w, 0x80FF0000);
            d->SetTexture(0, w.target.Get());
            Quad(d, 20, 10, 38, 22, 0xFFFFFFFF);
          }
        },
        [](Device* d, World& w) {
          Usual(d, w, 0x80FF0000);
          d->SetTexture(0, w.target.Get());
          Quad(d, 20, 10, 38, 22, 0xFFFFFFFF);
        },
        [](Device* d, World& w) {
          Usual(d, w, 0x80FF0000);
          d->SetTexture(0, w.target.Get());
          Quad(d, 20, 10, 38, 22, 0xFFFFFFFF);
        }},
       1, 0},
      {"a call that fails, held back, answers as it does when drawn",
       {usual(0x80FF0000), failing, failing, usual(0x80FF0000)},
       1, 2},
      {"coverage images, the same and then with another palette",
       {coverage(0), coverage(0), coverage(0x00FFFFFF)},
       1, 1},
  };
  for (const Case& c : cases) ExpectSamePictures(c);
}

// Scenes that change a little from frame to frame (sprites moved, come and gone, repainted, blended otherwise,
// cut by scissor rectangles and viewports, the whole screen now and then) show the pictures of a device drawing
// every frame in full, most of them drawn in part.
TEST(SoftDeviceFramesTest, FramesDrawnInPartShowTheDrawnPictures) {
  std::mt19937 random(20261215);
  auto number = [&](float lo, float hi) {
    // Eighths of a pixel, as moving sprites have them.
    return std::round(std::uniform_real_distribution<float>(lo, hi)(random) * 8) / 8;
  };
  auto chance = [&](int percent) { return int(random() % 100) < percent; };
  auto makeSprite = [&] {
    Sprite s;
    s.kind = Sprite::Kind(random() % (Sprite::kScattered + 1));
    s.x0 = number(-4, kW - 2), s.y0 = number(-3, kH - 2);
    s.x1 = s.x0 + number(1, 16), s.y1 = s.y0 + number(1, 12);
    s.texture = chance(75) ? int(random() % 3) : -1;
    s.color = chance(50) ? 0xFFFFFFFFu : uint32_t(random()) | 0x20000000u;
    s.blend = int(random() % std::size(kBlends));
    s.linear = chance(50);
    s.u0 = number(-0.25f, 0.5f), s.v0 = number(-0.25f, 0.5f), s.u1 = number(0.5f, 1.25f), s.v1 = number(0.5f, 1.25f);
    if (chance(25)) {
      s.scissored = true;
      const int32_t l = int32_t(random() % kW), t = int32_t(random() % kH);
      s.scissor = Rect{l, t, l + 1 + int32_t(random() % kW), t + 1 + int32_t(random() % kH)};
    }
    s.inViewport = chance(30);
    s.mirrored = chance(30);
    if (s.kind == Sprite::kCoverage) s.texture = -1, s.blend = 1;
    if (s.kind == Sprite::kText) s.texture = -1;
    return s;
  };
  Scene scene;
  for (int i = 0; i < 6; ++i) scene.sprites.push_back(makeSprite());
  std::vector<Frame> frames;
  constexpr int kFrames = 240;
  for (int f = 0; f < kFrames; ++f) {
    frames.push_back(scene);
    std::vector<Sprite>& all = scene.sprites;
    const int change = int(random() % 100);
    Sprite* some = all.empty() ? nullptr : &all[random() % all.size()];
    if (change < 40 && some) {
      const float dx = number(-3, 3), dy = number(-2, 2);
      some->x0 += dx, some->x1 += dx, some->y0 += dy, some->y1 += dy;
    } else if (change < 50 && all.size() < 12) {
      all.insert(all.begin() + ptrdiff_t(random() % (all.size() + 1)), makeSprite());
    } else if (change < 60 && some && all.size() > 1) {
      all.erase(all.begin() + (some - all.data()));
    } else if (change < 68) {
      scene.painted[random() % 3] = uint32_t(random()) & 0x0F0F0F;
    } else if (change < 76 && some) {
      some->blend = int(random() % std::size(kBlends));
      some->color ^= 0x30204000u;
      if (some->kind == Sprite::kCoverage) some->blend = 1;
    } else if (change < 82 && some) {
      some->scissored = !some->scissored;
      some->scissor = Rect{int32_t(random() % kW), int32_t(random() % kH), int32_t(kW), int32_t(kH)};
      some->inViewport = !some->inViewport;
      some->mirrored = !some->mirrored;
    } else if (change < 85) {
      scene.clear ^= 0x00102030u;
    }
  }
  const Ref<SoftDevice> played = PlayOnBoth("changing scenes", frames);
  EXPECT_GT(played->FramesPatched(), uint64_t(kFrames / 3));
  EXPECT_GT(played->FramesRepeated(), 0u);
}

// A draw of quads apart (a shower of particles) that changed is redrawn where its quads were and are, not over the
// box around all of them.
TEST(SoftDeviceFramesTest, DrawOfPiecesApartIsRedrawnWhereAPieceMoved) {
  std::vector<Frame> frames;
  for (int f = 0; f < 6; ++f)
    frames.push_back([f](Device* d, World& w) {
      ClearAll(d, 0xFF203040);
      Setup2d(d);
      d->SetTexture(0, w.picture.Get());
      Quad(d, 0, 0, kW, kH, 0xFFFFFFFF);
      d->SetTexture(0, w.sprites[0].Get());
      d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
      // The quad at the bottom left moves by half a pixel a frame; the others stay.
      ScatteredQuads(d, 2, 2, 34, 18 + 0.5f * float(f), 0xFFFFFFFF);
      d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
      d->SetTexture(0, nullptr);
    });
  const Ref<SoftDevice> played = PlayOnBoth("a shower of particles", frames);
  EXPECT_EQ(played->FramesPatched(), frames.size() - 1);
  // The three quads' places with the rasteriser's margins (the moving one's old and new), at most 7 by 8 pixels
  // each a frame, where the box around all three is 38 by 23.
  EXPECT_LE(played->PixelsPatched(), (frames.size() - 1) * 3 * 7 * 8);
}

// The back buffer handed out (its pixels may be written by its holder) ends the repeats until it is let go.
// Switched to draw every frame in full, the device repeats no frame and patches none, and shows the same pictures.
TEST(SoftDeviceFramesTest, DeviceDrawingEveryFrameInFullRepeatsAndPatchesNone) {
  Scene scene;
  for (int i = 0; i < 4; ++i) {
    Sprite s;
    s.x0 = float(3 + 9 * i), s.y0 = float(2 + 5 * i), s.x1 = s.x0 + 12, s.y1 = s.y0 + 7;
    s.texture = i % 3;
    s.linear = i % 2 == 0;
    scene.sprites.push_back(s);
  }
  std::vector<Frame> frames(3, scene);
  scene.sprites[1].x0 += 2, scene.sprites[1].x1 += 2;  // a frame that differs in one draw, then repeats
  frames.insert(frames.end(), 3, scene);
  const Ref<SoftDevice> played = PlayOnBoth("every frame in full", frames, true);
  EXPECT_EQ(played->FramesRepeated(), 0u);
  EXPECT_EQ(played->FramesPatched(), 0u);
  // The same frames on a device as the game has it: repeated and patched.
  const Ref<SoftDevice> usual = PlayOnBoth("as the game plays them", frames);
  EXPECT_GT(usual->FramesRepeated() + usual->FramesPatched(), 0u);
}

// Drawing every frame in full switched on in the middle of a frame whose commands are held back, and off again
// between frames: every picture is the frame's, and once off, the frame after the first repeats it.
TEST(SoftDeviceFramesTest, DrawingEveryFrameSwitchedOnAndOffShowsTheFramesPictures) {
  Ref<SoftDevice> d = soft_test::MakeDevice(kW, kH, FMT_X8R8G8B8);
  World w;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, w.picture.Out()), D3D_OK);
  Paint(w.picture.Get(), 0xFF102030);
  std::vector<uint32_t> shown;
  d->SetPresentCallback([&](const SoftFrame& f) {
    shown.clear();
    for (uint32_t y = 0; y < f.height; ++y) shown.insert(shown.end(), f.pixels + y * f.pitch, f.pixels + y * f.pitch + f.width);
  });
  // The usual frame with a translucent quad of `color`; `midway` runs after its clear.
  auto frame = [&](uint32_t color, const std::function<void()>& midway = {}) {
    ASSERT_EQ(d->BeginScene(), D3D_OK);
    ClearAll(d.Get(), 0xFF203040);
    if (midway) midway();
    Setup2d(d.Get());
    d->SetTexture(0, w.picture.Get());
    Quad(d.Get(), 4, 4, 24, 20, 0xFFFFFFFF);
    d->SetTexture(0, nullptr);
    Quad(d.Get(), 10, 2, 36, 14, color);
    ASSERT_EQ(d->EndScene(), D3D_OK);
    ASSERT_EQ(d->Present(), D3D_OK);
  };
  frame(0x80FF0000);
  const std::vector<uint32_t> red = shown;
  frame(0x800000FF);
  const std::vector<uint32_t> blue = shown;
  ASSERT_NE(red, blue);
  const uint64_t repeated = d->FramesRepeated(), patched = d->FramesPatched();
  // Held back (the last frame's picture is known), the clear is drawn when the switch comes.
  frame(0x80FF0000, [&] { d->SetDrawEveryFrame(true); });
  EXPECT_EQ(shown, red);
  frame(0x800000FF);
  EXPECT_EQ(shown, blue);
  frame(0x800000FF);
  EXPECT_EQ(shown, blue);
  EXPECT_EQ(d->FramesRepeated(), repeated);
  EXPECT_EQ(d->FramesPatched(), patched);
  d->SetDrawEveryFrame(false);
  frame(0x80FF0000);
  EXPECT_EQ(shown, red);
  EXPECT_EQ(d->FramesRepeated(), repeated);
  EXPECT_EQ(d->FramesPatched(), patched);
  frame(0x80FF0000);
  frame(0x80FF0000);
  EXPECT_EQ(shown, red);
  EXPECT_EQ(d->FramesRepeated(), repeated + 2);
  frame(0x800000FF);
  EXPECT_EQ(shown, blue);
  EXPECT_EQ(d->FramesPatched(), patched + 1);
}

TEST(SoftDeviceFramesTest, HandedOutBackBufferIsDrawnEveryFrame) {
  PresentParameters p;
  p.BackBufferWidth = kW, p.BackBufferHeight = kH, p.BackBufferFormat = FMT_X8R8G8B8;
  p.Flags = PRESENTFLAG_LOCKABLE_BACKBUFFER;
  Ref<SoftDevice> d = SoftDevice::Create(p);
  World w;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, w.picture.Out()), D3D_OK);
  Paint(w.picture.Get(), 0xFF102030);
  auto frame = [&] {
    ASSERT_EQ(d->BeginScene(), D3D_OK);
    Usual(d.Get(), w, 0x80FF0000);
    ASSERT_EQ(d->EndScene(), D3D_OK);
    ASSERT_EQ(d->Present(), D3D_OK);
  };
  frame(), frame();
  EXPECT_EQ(d->FramesRepeated(), 1u);
  Ref<Surface> back;
  ASSERT_EQ(d->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, back.Out()), D3D_OK);
  LockedRect lr;
  ASSERT_EQ(back->LockRect(&lr, nullptr, 0), D3D_OK);
  static_cast<uint32_t*>(lr.pBits)[0] = 0xFFFFFFFF;
  ASSERT_EQ(back->UnlockRect(), D3D_OK);
  frame(), frame();
  EXPECT_EQ(d->FramesRepeated(), 1u);
  EXPECT_NE(soft_test::Pixels(d.Get())[0], 0xFFFFFFFFu);
  back.Reset();
  frame(), frame(), frame();
  EXPECT_EQ(d->FramesRepeated(), 2u);
}

// Copies of the states (the frame log keeps one for every change) share their lights and shader constants until
// one copy changes them: a change to one never shows in another, and copies that hold the same values compare
// the same whether they share them or not.
TEST(SoftDeviceFramesTest, StatesCopiesKeepTheirOwnLightsAndConstants) {
  SoftStates a;
  a.SetDefaults();
  SoftStates fresh;
  fresh.SetDefaults();
  a.EditLighting().vsConst[7][0] = 1.0f;
  a.EditLighting().vsConst[7][0] = 0.0f;
  EXPECT_TRUE(SameStatesButTextures(a, fresh));  // edited back to the defaults

  a.EditLighting().vsConst[7][0] = 1.0f;
  const SoftStates kept = a;
  EXPECT_TRUE(SameStatesButTextures(a, kept));
  a.EditLighting().vsConst[7][0] = 5.0f;
  a.EditLighting().psConst[3][1] = 2.0f;
  ASSERT_EQ(a.EnableLight(2, true), D3D_OK);
  EXPECT_EQ(kept.Lighting().vsConst[7][0], 1.0f);
  EXPECT_EQ(kept.Lighting().psConst[3][1], 0.0f);
  bool on = false;
  EXPECT_EQ(kept.GetLightEnable(2, &on), D3DERR_INVALIDCALL);
  EXPECT_FALSE(SameStatesButTextures(a, kept));

  SoftStates same = kept;
  same.EditLighting().vsConst[7][0] = 1.0f;  // its own copy now, with the kept values
  EXPECT_TRUE(SameStatesButTextures(same, kept));
  Light light;
  light.Type = LIGHT_POINT;
  same.EditLighting().lights[0] = light;
  EXPECT_FALSE(SameStatesButTextures(same, kept));
  EXPECT_TRUE(kept.Lighting().lights.empty());
}

}  // namespace
