// Frames that draw what the last one drew are presented without drawing: every presented picture must be the one
// a device that draws every frame shows, whatever changes between or inside frames.
#include "platform/soft_device_frames.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/soft_device.h"
#include "tests/platform/soft_device_fixture.h"

namespace {

using namespace Gfx;

using soft_test::Quad;
using soft_test::Setup2d;
using soft_test::TVertex;

constexpr uint32_t kW = 40, kH = 24;

// What one device's frames draw with: a texture the frames may rewrite and a render target they may draw into.
struct World {
  Ref<Texture> picture, target;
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
};

// The frames played on a device as the game plays them, and on one whose back buffer is held outside it (so that
// it draws every frame); each presented picture must be the other's.
void ExpectSamePictures(const Case& c) {
  Ref<SoftDevice> played = soft_test::MakeDevice(kW, kH, FMT_X8R8G8B8),
                  drawn = soft_test::MakeDevice(kW, kH, FMT_X8R8G8B8);
  Ref<Surface> held;
  ASSERT_EQ(drawn->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, held.Out()), D3D_OK);
  World worlds[2];
  std::vector<uint32_t> shown[2];
  SoftDevice* devices[2] = {played.Get(), drawn.Get()};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(devices[i]->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, worlds[i].picture.Out()), D3D_OK);
    Paint(worlds[i].picture.Get(), 0xFF102030);
    ASSERT_EQ(devices[i]->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT,
                                        worlds[i].target.Out()),
              D3D_OK);
    std::vector<uint32_t>* out = &shown[i];
    devices[i]->SetPresentCallback([out](const SoftFrame& f) {
      out->clear();
      for (uint32_t y = 0; y < f.height; ++y) out->insert(out->end(), f.pixels + y * f.pitch, f.pixels + y * f.pitch + f.width);
    });
  }
  int frame = 0;
  for (const Frame& draw : c.frames) {
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(devices[i]->BeginScene(), D3D_OK);
      draw(devices[i], worlds[i]);
      ASSERT_EQ(devices[i]->EndScene(), D3D_OK);
      ASSERT_EQ(devices[i]->Present(), D3D_OK);
    }
    ASSERT_EQ(shown[0].size(), size_t(kW) * kH);
    for (size_t p = 0; p < shown[0].size(); ++p)
      if (shown[0][p] != shown[1][p]) {
        ADD_FAILURE() << c.name << ", frame " << frame << ", pixel " << p % kW << ", " << p / kW << ": " << std::hex
                      << shown[0][p] << " instead of " << shown[1][p];
        break;
      }
    ++frame;
  }
  EXPECT_EQ(played->FramesRepeated(), c.repeated) << c.name;
  EXPECT_EQ(drawn->FramesRepeated(), 0u) << c.name;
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
  const Case cases[] = {
      {"the same frame again and again, then another, then the first again",
       {usual(0x80FF0000), usual(0x80FF0000), usual(0x80FF0000), usual(0x8000FF00), usual(0x80FF0000)},
       2},
      {"the picture's texels rewritten between frames",
       {usual(0x80FF0000), usual(0x80FF0000),
        [](Device* d, World& w) {
          Paint(w.picture.Get(), 0xFF605040);
          Usual(d, w, 0x80FF0000);
        },
        usual(0x80FF0000)},
       2},
      {"the picture rewritten inside a frame, after a draw that read it",
       {usual(0x80FF0000),
        [](Device* d, World& w) {
          Usual(d, w, 0x80FF0000);
          Paint(w.picture.Get(), 0xFF605040);
          d->SetTexture(0, w.picture.Get());
          Quad(d, 20, 10, 38, 22, 0xFFFFFFFF);
          Paint(w.picture.Get(), 0xFF102030);
        }},
       0},
      {"a frame that draws less than the last one, and nothing at all",
       {usual(0x80FF0000), [](Device* d, World&) { ClearAll(d, 0xFF203040); }, [](Device*, World&) {},
        [](Device* d, World&) { ClearAll(d, 0xFF203040); }, [](Device* d, World&) { ClearAll(d, 0xFF203040); }},
       1},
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
       0},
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
       1},
      {"coverage images, the same and then with another palette",
       {coverage(0), coverage(0), coverage(0x00FFFFFF)},
       1},
  };
  for (const Case& c : cases) ExpectSamePictures(c);
}

// The back buffer handed out (its pixels may be written by its holder) ends the repeats until it is let go.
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

}  // namespace
