// The back buffer's deferred fills: frames drawn with them give the pixels of frames whose every clear is done
// at once, whatever covers, blends over or leaves undrawn the cleared area.
#include "platform/soft_fills.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/soft_device.h"
#include "tests/platform/soft_device_fixture.h"

namespace {

using namespace Gfx;

using soft_test::Quad;
using soft_test::Setup2d;
using soft_test::TVertex;

// Several frames below rely on these sizes: the letterbox bars, the clear rectangles and the batch
// quads are written as literals for a 40 by 24 picture, so a change here means changing them too.
constexpr uint32_t kW = 40, kH = 24;

Ref<SoftDevice> MakeDevice() { return soft_test::MakeDevice(kW, kH, FMT_X8R8G8B8); }
using soft_test::Pixels;

// The batched form: triangles 0 1 2 and 0 2 3 of a list, here followed by a second, smaller quad.
void QuadList(Device* d, float x0, float y0, float x1, float y1, uint32_t color) {
  TVertex c[4] = {{x0, y0, 0.5f, 1, color, 0, 0},
                  {x1, y0, 0.5f, 1, color, 1, 0},
                  {x1, y1, 0.5f, 1, color, 1, 1},
                  {x0, y1, 0.5f, 1, color, 0, 1}};
  TVertex list[12] = {c[0], c[1], c[2], c[0], c[2], c[3], c[0], c[1], c[2], c[0], c[2], c[3]};
  // The last six vertices have x moved halfway to x0, which makes a quad of the same height over
  // the left half. With x0 = 4 and x1 = 36 its right edge lands at 20. Its colour has alpha 0x80,
  // so the two quads of one call differ in colour and opacity.
  for (int i = 6; i < 12; ++i) list[i].x = (list[i].x + x0) / 2, list[i].color = 0x80FF0000;
  ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 4, list, sizeof(TVertex)), D3D_OK);
}

// A batch of quads (six vertices each, as the 2D batches send them), each {x0, y0, x1, y1} in one colour.
void QuadBatch(Device* d, const std::vector<std::pair<Rect, uint32_t>>& quads) {
  std::vector<TVertex> list;
  for (const auto& [r, color] : quads) {
    const float x0 = float(r.left), y0 = float(r.top), x1 = float(r.right), y1 = float(r.bottom);
    const TVertex c[4] = {{x0, y0, 0.5f, 1, color, 0, 0},
                          {x1, y0, 0.5f, 1, color, 1, 0},
                          {x1, y1, 0.5f, 1, color, 1, 1},
                          {x0, y1, 0.5f, 1, color, 0, 1}};
    // Both triangles repeat corners 0 and 2, so every quad adds six vertices, and quads later in
    // the vector are drawn over earlier ones.
    for (int k : {0, 1, 2, 0, 2, 3}) list.push_back(c[k]);
  }
  ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, uint32_t(list.size() / 3), list.data(), sizeof(TVertex)), D3D_OK);
}

// The format must have 32 bits a texel, since the texels are written as uint32_t. The pattern adds
// at most 0x33 to the lowest byte, so 0x7F102030 ends at 0x7F102063 and the alpha stays the same
// in all sixteen texels. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
Ref<Texture> MakeTexture(Device* d, Format f, uint32_t texel) {
  Ref<Texture> t;
  EXPECT_EQ(d->CreateTexture(4, 4, 1, 0, f, POOL_MANAGED, t.Out()), D3D_OK);
  LockedRect lr;
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) static_cast<uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x] = texel + x * 0x10 + y;
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  return t;
}

void ClearAll(Device* d, uint32_t color) { ASSERT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, color, 1, 0), D3D_OK); }

// The game's picture inside letterbox bars: the viewport is the middle of the back buffer.
void GameViewport(Device* d) {
  // Columns 8 to 31 over the full height, which leaves a bar of 8 pixels on either side.
  Viewport vp{8, 0, 24, kH, 0, 1};
  d->SetViewport(&vp);
}

void FullViewport(Device* d) {
  Viewport vp{0, 0, kW, kH, 0, 1};
  d->SetViewport(&vp);
}

using Frame = std::function<void(Device*)>;

// The frames of a case run in order on the same pair of devices, so render states and the picture
// left by one frame carry over into the next. Their order is part of what is tested.
struct Case {
  const char* name;
  std::vector<Frame> frames;
};

// Every frame drawn on the back buffer of one device, as the game draws it, and into a render target of another,
// where every clear and fill is done when it is asked for; each presented picture must be the target's.
void ExpectSamePictures(const Case& c) {
  Ref<SoftDevice> deferred = MakeDevice(), direct = MakeDevice();
  Ref<Surface> target;
  ASSERT_EQ(direct->CreateRenderTarget(kW, kH, FMT_X8R8G8B8, MULTISAMPLE_NONE, 0, true, target.Out()), D3D_OK);
  std::vector<uint32_t> shown;
  // The frame's pitch is added to a pixel pointer and so counts pixels, while LockedRect's pitch
  // counts bytes and is divided by 4 below. Copying row by row drops any padding between rows.
  deferred->SetPresentCallback([&shown](const SoftFrame& f) {
    shown.clear();
    for (uint32_t y = 0; y < f.height; ++y) shown.insert(shown.end(), f.pixels + y * f.pitch, f.pixels + y * f.pitch + f.width);
  });
  int frame = 0;
  for (const Frame& draw : c.frames) {
    ASSERT_EQ(direct->SetRenderTarget(0, target.Get()), D3D_OK);
    for (SoftDevice* d : {deferred.Get(), direct.Get()}) {
      ASSERT_EQ(d->BeginScene(), D3D_OK);
      draw(d);
      ASSERT_EQ(d->EndScene(), D3D_OK);
    }
    // Only the deferred device is presented. The callback has to fill `shown` before this returns,
    // as the comparison follows directly.
    ASSERT_EQ(deferred->Present(), D3D_OK);
    LockedRect lr;
    ASSERT_EQ(target->LockRect(&lr, nullptr, 0), D3D_OK);
    // The loop below runs over `shown`, so without this check an empty or short picture would pass
    // unnoticed.
    ASSERT_EQ(shown.size(), size_t(kW) * kH);
    for (size_t p = 0; p < shown.size(); ++p) {
      // Pixels are numbered row by row: p = 85 is column 5 of row 2. The whole 32-bit value is
      // compared, the unused top byte included.
      const uint32_t expected = static_cast<const uint32_t*>(lr.pBits)[(p / kW) * (lr.Pitch / 4) + p % kW];
      if (shown[p] != expected) {
        ADD_FAILURE() << c.name << ", frame " << frame << ", pixel " << p % kW << ", " << p / kW << ": " << std::hex
                      << shown[p] << " instead of " << expected;
        // One differing pixel is reported per frame. The break leaves only the pixel loop, so the
        // target is still unlocked and the later frames still run.
        break;
      }
    }
    ASSERT_EQ(target->UnlockRect(), D3D_OK);
    ++frame;
  }
}

TEST(SoftFillsTest, FramesGiveThePicturesOfClearsDoneAtOnce) {
  // One frame of the letterboxed game: the bars cleared black, the picture filled opaque (or not), then drawn on.
  auto letterboxed = [](uint32_t fill, bool cover, bool half) {
    // The returned frame runs long after this call has ended, so it must capture the parameters by
    // value.
    return [=](Device* d) {
      FullViewport(d);
      ClearAll(d, 0);
      GameViewport(d);
      Setup2d(d, false);
      d->SetTexture(0, nullptr);
      // Both placements cover the same pixels: with centres at whole coordinates, edges at 7.5 and
      // 31.5 take in columns 8 to 31, just as edges at 8 and 32 do.
      const float o = half ? -0.5f : 0.0f;
      if (cover) Quad(d, 8 + o, 0 + o, 32 + o, kH + o, fill);
      Setup2d(d, true);
      // Blending reads the pixels below it, so whatever fill or clear is still pending there has
      // to show through correctly.
      Quad(d, 12, 4, 20, 12, 0x80FFFFFF);
    };
  };
  const Case cases[] = {
      {"a picture that covers its area, frame after frame", {letterboxed(0xFF336699, true, false),
                                                              letterboxed(0xFF336699, true, false),
                                                              letterboxed(0xFF996633, true, true)}},
      {"a screen that leaves its area undrawn after one that covered it",
       {letterboxed(0xFF336699, true, false), letterboxed(0, false, false), letterboxed(0xFF112233, true, true)}},
      {"clears of changing colours and parts",
       {[](Device* d) { ClearAll(d, 0xFFFF0000); },
        [](Device* d) {
          ClearAll(d, 0xFF00FF00);
          // The two rectangles overlap in columns and rows 5 to 9, and both lie over a clear of
          // another colour.
          const Rect parts[2] = {{2, 2, 10, 10}, {5, 5, 30, 20}};
          ASSERT_EQ(d->Clear(2, parts, CLEAR_TARGET, 0xFF0000FF, 1, 0), D3D_OK);
        },
        [](Device* d) {
          // Only the left half is cleared. Columns 20 to 39 must still show the green and blue
          // left by the frame before.
          const Rect part{0, 0, 20, 24};
          ASSERT_EQ(d->Clear(1, &part, CLEAR_TARGET, 0xFF00FF00, 1, 0), D3D_OK);
        },
        [](Device* d) { ClearAll(d, 0xFF00FF00); }}},
      {"quads that only look like covers: translucent, culled, alpha-tested, masked, off the pixel grid",
       {[](Device* d) {
          ClearAll(d, 0xFFFF0000);
          Setup2d(d, true);
          Quad(d, 0, 0, kW, kH, 0x80FFFFFF);
        },
        [](Device* d) {
          ClearAll(d, 0xFF00FF00);
          Setup2d(d, false);
          d->SetRenderState(RS_CULLMODE, CULL_CW);
          Quad(d, 0, 0, kW, kH, 0xFF0000FF);
        },
        [](Device* d) {
          ClearAll(d, 0xFF00FF00);
          Setup2d(d, false);
          d->SetRenderState(RS_ALPHATESTENABLE, 1);
          d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
          // The quad's alpha 0x80 is below the reference 0x90, so every pixel fails the test and
          // the green clear stays.
          d->SetRenderState(RS_ALPHAREF, 0x90);
          Quad(d, 0, 0, kW, kH, 0x80FFFFFF);
          // Render states outlast the frame, so the test is switched off again for the frames that
          // follow.
          d->SetRenderState(RS_ALPHATESTENABLE, 0);
        },
        [](Device* d) {
          ClearAll(d, 0xFF00FF00);
          Setup2d(d, false);
          // The mask lets through red and green only, so blue keeps the value from the clear.
          d->SetRenderState(RS_COLORWRITEENABLE, 0x3);
          Quad(d, 0, 0, kW, kH, 0xFF123456);
          d->SetRenderState(RS_COLORWRITEENABLE, 0xF);
        },
        [](Device* d) {
          ClearAll(d, 0xFF0000FF);
          Setup2d(d, false);
          // The first centres inside are column 1 and row 1, so column 0 and row 0 keep the blue
          // clear although the quad reaches to within a pixel of every edge.
          Quad(d, 0.3f, 0.6f, kW - 0.3f, kH - 0.6f, 0xFF123456);
        }}},
      {"textured quads: an opaque format covers, a translucent texel shows what lies under it",
       {[](Device* d) {
          ClearAll(d, 0xFF00FF00);
          Setup2d(d, true);
          // The top byte is 0 but the format has no alpha, so the texels must count as opaque even
          // with blending on.
          Ref<Texture> t = MakeTexture(d, FMT_X8R8G8B8, 0x00102030);
          d->SetTexture(0, t.Get());
          Quad(d, 0, 0, kW, kH, 0xFFFFFFFF);
          d->SetTexture(0, nullptr);
        },
        [](Device* d) {
          ClearAll(d, 0xFF00FF00);
          Setup2d(d, true);
          Ref<Texture> t = MakeTexture(d, FMT_A8R8G8B8, 0x7F102030);
          d->SetTexture(0, t.Get());
          Quad(d, 0, 0, kW, kH, 0xFFFFFFFF);
          d->SetTexture(0, nullptr);
        },
        [](Device* d) {
          // A screen's fill under a picture whose texels are all opaque, and under one with a translucent texel.
          for (uint32_t texel : {0xFF102030u, 0xFE102030u}) {
            ClearAll(d, 0xFF00FF00);
            GameViewport(d);
            Setup2d(d, false);
            // The half-pixel offset makes the quad fill exactly the game viewport, columns 8 to
            // 31.
            Quad(d, 7.5f, -0.5f, 31.5f, kH - 0.5f, 0xFF445566);
            Setup2d(d, true);
            // The 2D renderer's alpha test lets through what is not wholly clear.
            d->SetRenderState(RS_ALPHATESTENABLE, 1);
            d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
            d->SetRenderState(RS_ALPHAREF, 1);
            Ref<Texture> t = MakeTexture(d, FMT_A8R8G8B8, texel);
            d->SetTexture(0, t.Get());
            Quad(d, 7.5f, -0.5f, 31.5f, kH - 0.5f, 0xFFFFFFFF);
            d->SetTexture(0, nullptr);
            d->SetRenderState(RS_ALPHATESTENABLE, 0);
            // The next pass and the next frame both clear without setting a viewport, so the full
            // one is put back here.
            FullViewport(d);
          }
        },
        [](Device* d) {
          ClearAll(d, 0xFF00FF00);
          Setup2d(d, false);
          QuadList(d, 4, 4, 36, 20, 0xFF445566);
        },
        [](Device* d) {
          // Fills of one colour that are no fills: corners of several colours, a colour blended over the target.
          ClearAll(d, 0xFF00FF00);
          Setup2d(d, false);
          // The corners blend into a gradient, so taking one corner's colour for the whole area
          // would give a wrong picture.
          TVertex q[4] = {{0, 0, 0.5f, 1, 0xFF000000, 0, 0},
                          {kW, 0, 0.5f, 1, 0xFFFF0000, 1, 0},
                          {kW, kH, 0.5f, 1, 0xFF00FF00, 1, 1},
                          {0, kH, 0.5f, 1, 0xFF0000FF, 0, 1}};
          ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, q, sizeof(TVertex)), D3D_OK);
          Setup2d(d, true);
          // The factors ONE and ONE add the quad to the target, so even with alpha 0xFF the result
          // depends on the green clear below.
          d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
          d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
          Quad(d, 0, 0, kW, kH, 0xFF202020);
        }}},
      {"a batch of opaque quads over the clear, one of them translucent and partly overwritten by the next",
       {[](Device* d) {
          ClearAll(d, 0xFF0000FF);
          Setup2d(d, false);
          Quad(d, 0, 0, kW, kH, 0xFF123456);
        },
        [](Device* d) {
          ClearAll(d, 0xFF00FF00);
          Setup2d(d, true);
          // The translucent third quad spans columns 10 to 29 of the lower half, and the fourth
          // replaces columns 10 to 19 of it. Columns 20 to 29 there still blend with the green
          // clear, and columns 30 to 39 are left undrawn.
          QuadBatch(d, {{{0, 0, 10, 24}, 0xFF445566},
                        {{10, 0, 20, 12}, 0xFF665544},
                        {{10, 12, 30, 24}, 0x80FFFFFF},
                        {{10, 12, 20, 24}, 0xFF223344},
                        {{20, 0, 40, 12}, 0xFF443322}});
        },
        [](Device* d) {
          ClearAll(d, 0xFF00FF00);
          Setup2d(d, true);
          // Neither quad covers the picture alone, but side by side they leave nothing of the
          // clear.
          QuadBatch(d, {{{0, 0, 20, 24}, 0xFF445566}, {{20, 0, 40, 24}, 0xFF665544}});
        }}},
      {"a render target drawn between clears of the back buffer",
       {[](Device* d) {
          ClearAll(d, 0xFF00FF00);
          Ref<Surface> back, target;
          // On the direct device this returns the lockable target set by ExpectSamePictures, so
          // the same frame can restore whichever surface it was drawing on.
          ASSERT_EQ(d->GetRenderTarget(0, back.Out()), D3D_OK);
          ASSERT_EQ(d->CreateRenderTarget(8, 8, FMT_X8R8G8B8, MULTISAMPLE_NONE, 0, false, target.Out()), D3D_OK);
          ASSERT_EQ(d->SetRenderTarget(0, target.Get()), D3D_OK);
          // This clear belongs to the 8 by 8 target and must leave the back buffer's green alone.
          ClearAll(d, 0xFFFFFFFF);
          ASSERT_EQ(d->SetRenderTarget(0, back.Get()), D3D_OK);
          const Rect part{0, 0, 8, 8};
          // The copy writes the top left 8 by 8 pixels over the earlier clear, which must not come
          // out on top of it later.
          ASSERT_EQ(d->StretchRect(target.Get(), nullptr, back.Get(), &part, TEXF_POINT), D3D_OK);
        },
        [](Device* d) { ClearAll(d, 0xFF00FF00); }}},
  };
  for (const Case& c : cases) ExpectSamePictures(c);
}

TEST(SoftFillsTest, CoverOfQuadsFollowsTheRasterisersRules) {
  Ref<SoftDevice> d = MakeDevice();
  d->BeginScene();
  Setup2d(d.Get(), false);
  Soft::DrawSetup ds;
  // The right and bottom bounds are exclusive, as in the expected rectangles.
  ds.clipX0 = 0, ds.clipY0 = 0, ds.clipX1 = kW, ds.clipY1 = kH;
  ds.cull = CULL_NONE;
  auto corners = [](double x0, double y0, double x1, double y1, uint32_t color = 0xFFFFFFFF) {
    std::vector<Soft::ScreenVertex> v(4);
    const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) v[i].x = xs[i], v[i].y = ys[i], v[i].color = color;
    return v;
  };
  struct Row {
    double x0, y0, x1, y1;
    Rect expected;
  } const rows[] = {
      {0, 0, 10, 10, {0, 0, 10, 10}},
      {-0.5, -0.5, 9.5, 9.5, {0, 0, 10, 10}},           // pixel centres on the top and left edges are inside
      {-0.500015, -0.5, 9.5, 9.5, {0, 0, 10, 10}},      // within the snapping's 1/256 pixel
      {0.25, 0.25, 9.75, 9.75, {1, 1, 10, 10}},
      {-20, -20, 100, 100, {0, 0, int32_t(kW), int32_t(kH)}},  // held to the clip rectangle
      {5, 5, 5, 9, {}},                                 // no area
  };
  // Each side of the result is the first pixel centre at or after the quad's edge: 0.25 gives 1
  // and 9.75 gives 10, so pixels 1 to 9 are covered.
  for (const Row& r : rows) {
    const auto v = corners(r.x0, r.y0, r.x1, r.y1);
    const Rect got = QuadOverwrites(ds, v.data(), false);
    EXPECT_EQ(got.left, r.expected.left) << r.x0;
    EXPECT_EQ(got.top, r.expected.top) << r.y0;
    EXPECT_EQ(got.right, r.expected.right) << r.x1;
    EXPECT_EQ(got.bottom, r.expected.bottom) << r.y1;
  }
  // A skewed quad is no rectangle.
  auto skew = corners(0, 0, 10, 10);
  // Moving only the bottom right corner slants the right edge from x = 10 to x = 11.
  skew[2].x = 11;
  const Rect none = QuadOverwrites(ds, skew.data(), false);
  // An empty result is recognised by left not being less than right, whatever its other values
  // are.
  EXPECT_TRUE(none.left >= none.right);
  d->EndScene();
}

}  // namespace
