// The framework's device cursor: the picture handed to the window, the standard arrow, the blend of the
// picture over a frame, the picture of a headless run showing the cursor where the pointer is, and a run of a
// given number of frames that ends while the device stays lost.
#include "platform/framework.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/soft_device.h"

using namespace Platform;

namespace {

struct CursorWindow : MemoryWindow {
  std::vector<std::uint32_t> picture;
  int width = -1, height = -1, hotX = -1, hotY = -1;
  void SetCursorImage(const std::uint32_t* pixels, int w, int h, int x, int y) override {
    picture = pixels ? std::vector<std::uint32_t>(pixels, pixels + w * h) : std::vector<std::uint32_t>();
    width = w, height = h, hotX = x, hotY = y;
  }
};

constexpr std::uint32_t kBackground = 0xFF204060;

void ClearFrame(Gfx::Device* device, double, float, void*) {
  device->Clear(0, nullptr, Gfx::CLEAR_TARGET, kBackground, 1.0f, 0);
}

struct FrameworkCursor : ::testing::Test {
  Framework fw;
  CursorWindow* window = nullptr;
  Gfx::SoftDevice* device = nullptr;

  void SetUp() override {
    fw.SetDirect3D(Gfx::CreateSoftDirect3D().Get());
    fw.SetWindowFactory([this](const std::string&, int, int, std::string&) {
      auto w = std::make_unique<CursorWindow>();
      window = w.get();
      return w;
    });
    fw.SetSleep([](unsigned) {});
    fw.SetCallbackFrameRender(ClearFrame, nullptr);
    DeviceSettings s;
    s.pp.Windowed = true;
    s.pp.BackBufferWidth = 64;
    s.pp.BackBufferHeight = 48;
    ASSERT_TRUE(Gfx::Succeeded(fw.CreateDeviceFromSettings(s)));
    device = dynamic_cast<Gfx::SoftDevice*>(fw.GetD3D9Device());
    ASSERT_NE(device, nullptr);
  }

  // A 4 x 4 picture: opaque white with a transparent right column, hot spot (1, 2).
  void GiveDevicePicture() {
    Gfx::Ref<Gfx::Texture> texture;
    ASSERT_TRUE(Gfx::Succeeded(
        device->CreateTexture(4, 4, 1, 0, Gfx::FMT_A8R8G8B8, Gfx::POOL_MANAGED, texture.Out())));
    Gfx::LockedRect locked;
    ASSERT_TRUE(Gfx::Succeeded(texture->LockRect(0, &locked, nullptr, 0)));
    for (int y = 0; y < 4; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < 4; ++x) row[x] = x == 3 ? 0 : 0xFFFFFFFF;
    }
    texture->UnlockRect(0);
    Gfx::Ref<Gfx::Surface> surface;
    ASSERT_TRUE(Gfx::Succeeded(texture->GetSurfaceLevel(0, surface.Out())));
    ASSERT_TRUE(Gfx::Succeeded(device->SetCursorProperties(1, 2, surface.Get())));
  }
};

// The RGB bytes of a pixel of a PNG written without alpha and without row filters.
std::uint32_t PngPixel(const std::filesystem::path& path, int width, int height, int x, int y) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return 0xDEADBEEF;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> raw(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, raw.data(), 0, nullptr) || int(image.width) != width ||
      int(image.height) != height)
    return 0xDEADBEEF;
  const std::uint8_t* p = &raw[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
  return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

}  // namespace

TEST(DrawCursorOver, BlendsByAlphaAndClipsToTheFrame) {
  // White opaque, transparent, half-transparent red, green opaque.
  const std::uint32_t cursor[] = {0xFFFFFFFF, 0x00FFFFFF, 0x80FF0000, 0xFF00FF00};
  struct Case {
    int x, y;
    std::vector<std::uint32_t> expected;  // the 3 x 3 frame afterwards, '0' = untouched black
  } const cases[] = {
      {1, 1, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF800000,
              0xFF00FF00}},
      {-1, -1, {0xFF00FF00, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                0xFF000000}},
      {3, 0, std::vector<std::uint32_t>(9, 0xFF000000)},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> frame(9, 0xFF000000);
    DrawCursorOver(frame.data(), 3, 3, 3, cursor, 2, 2, 2, c.x, c.y);
    EXPECT_EQ(frame, c.expected) << c.x << "," << c.y;
  }
}

TEST_F(FrameworkCursor, DevicePictureOrStandardArrowGoesToTheWindow) {
  // Asking for the picture while the device holds none keeps the arrow.
  fw.SetD3D9DeviceCursor(false);
  EXPECT_TRUE(window->picture.empty());
  GiveDevicePicture();
  fw.SetD3D9DeviceCursor(false);
  EXPECT_TRUE(fw.IsDeviceCursorPicture());
  ASSERT_EQ(window->picture.size(), 16u);
  EXPECT_EQ(window->width, 4);
  EXPECT_EQ(window->hotX, 1);
  EXPECT_EQ(window->hotY, 2);
  EXPECT_EQ(window->picture[0], 0xFFFFFFFFu);
  EXPECT_EQ(window->picture[3], 0u);
  fw.SetD3D9DeviceCursor(true);
  EXPECT_FALSE(fw.IsDeviceCursorPicture());
  EXPECT_TRUE(window->picture.empty());
}

TEST_F(FrameworkCursor, HeadlessPictureShowsTheVisibleCursorAtThePointer) {
  const std::filesystem::path shot =
      std::filesystem::temp_directory_path() / ("qb-cursor-" + std::to_string(std::random_device()()) + ".png");
  GiveDevicePicture();
  fw.SetD3D9DeviceCursor(true);
  window->SetCursor(20, 10);
  struct Case {
    bool picture, shown;
    std::uint32_t atHotSpot;  // the pixel under the pointer
  } const cases[] = {{true, true, 0xFFFFFF}, {true, false, kBackground & 0xFFFFFF}, {false, true, kBackground & 0xFFFFFF}};
  for (const Case& c : cases) {
    fw.SetD3D9DeviceCursor(!c.picture);
    device->ShowCursor(c.shown);
    fw.SetAutoExit(1, shot.string());
    fw.Render3DEnvironment();
    ASSERT_TRUE(fw.ScreenshotWritten());
    EXPECT_EQ(PngPixel(shot, 64, 48, 20, 10), c.atHotSpot) << c.picture << c.shown;
    if (c.picture && c.shown) {
      // The picture's top-left pixel lies one left and two up of the pointer; its transparent column is not drawn.
      EXPECT_EQ(PngPixel(shot, 64, 48, 19, 8), 0xFFFFFFu);
      EXPECT_EQ(PngPixel(shot, 64, 48, 22, 8), kBackground & 0xFFFFFF);
      EXPECT_EQ(PngPixel(shot, 64, 48, 18, 8), kBackground & 0xFFFFFF);
    }
  }
  std::filesystem::remove(shot);
}

// A run of a given number of frames ends even when a lost device cannot be reset (here a texture of the
// device's own memory is still held).
TEST_F(FrameworkCursor, FrameLimitedRunEndsWhileTheDeviceStaysLost) {
  Gfx::Ref<Gfx::Texture> held;
  ASSERT_TRUE(Gfx::Succeeded(
      device->CreateTexture(4, 4, 1, Gfx::USAGE_DYNAMIC, Gfx::FMT_A8R8G8B8, Gfx::POOL_DEFAULT, held.Out())));
  int sleeps = 0;
  fw.SetSleep([this, &sleeps](unsigned) {
    if (++sleeps == 1000) fw.PostQuit(99);  // a hung run is stopped here and fails below
  });
  fw.SetAutoExit(5, "");
  fw.SimulateDeviceLoss();
  fw.MainLoop();
  EXPECT_EQ(fw.GetExitCode(), 0);
  EXPECT_TRUE(fw.IsDeviceLost());
}

namespace {

std::vector<unsigned> gSeen;

// A message procedure that consumes nothing, so the framework's own handling follows.
std::intptr_t SeeMessage(const WindowMessage& m, bool*, void*) {
  gSeen.push_back(m.message);
  return 0;
}

}  // namespace

TEST(FrameworkMessages, AltF4AloneBecomesACloseThatEndsTheLoop) {
  struct Case {
    std::intptr_t lparam;
    bool closes;
  } const cases[] = {{KF_ALTCONTEXT_BIT, true}, {0, false}};
  for (const Case& c : cases) {
    Framework fw;
    fw.SetDirect3D(Gfx::CreateSoftDirect3D().Get());
    fw.SetSleep([](unsigned) {});
    ScriptedMessageSource source;
    fw.SetMessageSource(&source);
    fw.SetCallbackMsgProc(SeeMessage, nullptr);
    gSeen.clear();
    source.Push(WM_SYSKEYDOWN, VK_F4, c.lparam);
    // Without a close, the test itself ends the loop with another code.
    source.onEmpty = [&source] { source.Push(WM_QUIT, 7); };
    fw.MainLoop();
    ASSERT_FALSE(gSeen.empty());
    EXPECT_EQ(gSeen[0], unsigned(WM_SYSKEYDOWN));
    EXPECT_EQ(gSeen.size() > 1 && gSeen[1] == WM_CLOSE, c.closes) << c.lparam;
    EXPECT_EQ(fw.GetExitCode(), c.closes ? 0 : 7) << c.lparam;
  }
}

// Full screen keeps the pointer in the window; the desktop's shortcut keys go to the game only where they are
// not allowed (the engine allows them in both modes unless told otherwise).
TEST_F(FrameworkCursor, FullScreenConfinesThePointerAndShortcutSettingsDecideTheKeys) {
  EXPECT_FALSE(window->IsPointerConfined());
  EXPECT_FALSE(window->TakesShortcutKeys());  // windowed: allowed by default

  DeviceSettings full;
  full.pp.Windowed = false;
  full.pp.BackBufferWidth = 64;
  full.pp.BackBufferHeight = 48;
  ASSERT_TRUE(Gfx::Succeeded(fw.CreateDeviceFromSettings(full)));
  EXPECT_TRUE(window->IsPointerConfined());
  EXPECT_TRUE(window->TakesShortcutKeys());  // full screen: not allowed by default

  fw.SetShortcutKeySettings(true, true);
  EXPECT_FALSE(window->TakesShortcutKeys());
  fw.SetCursorSettings(true, false);
  EXPECT_FALSE(window->IsPointerConfined());
  fw.SetCursorSettings(true, true);
  EXPECT_TRUE(window->IsPointerConfined());

  DeviceSettings windowed = full;
  windowed.pp.Windowed = true;
  ASSERT_TRUE(Gfx::Succeeded(fw.CreateDeviceFromSettings(windowed)));
  EXPECT_FALSE(window->IsPointerConfined());
}

// A window lost with its display (its server gone) ends the loop with exit code 1 and the reason kept; no frame
// is shown on it any more.
TEST_F(FrameworkCursor, LostWindowEndsTheLoopWithoutAnotherFrame) {
  int frames = 0;
  fw.SetCallbackFrameMove([](double, float, void* count) { ++*static_cast<int*>(count); }, &frames);
  ScriptedMessageSource source;
  fw.SetMessageSource(&source);
  source.onEmpty = [&] {
    if (frames == 3) window->SetLost("the connection to the X server was lost");
    if (frames > 50) source.Push(WM_QUIT, 7);  // a loop that runs on is stopped here and fails below
  };
  fw.MainLoop();
  EXPECT_TRUE(fw.IsWindowLost());
  EXPECT_EQ(fw.GetExitCode(), 1);
  EXPECT_EQ(fw.GetLastError(), "the connection to the X server was lost");
  // The pass that made the window lost still drew its frame; none followed.
  EXPECT_EQ(frames, 4);
  EXPECT_EQ(window->GetPresentCount(), 4);
  fw.Shutdown(fw.GetExitCode());
  EXPECT_EQ(fw.GetExitCode(), 1);
}
