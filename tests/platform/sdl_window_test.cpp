// The SDL window's cursor picture: a colour cursor made from it while set, SDL's standard arrow otherwise.
// The headless drivers have no cursors, so this runs where a display is (for example under xvfb-run).
#include "platform/sdl_window.h"

#include <gtest/gtest.h>

using namespace Platform;

TEST(SdlWindowCursor, PictureBecomesTheCursorAndNullBringsTheArrowBack) {
  std::string error;
  ASSERT_TRUE(StartVideo(true, error)) << error;
  if (!SDL_GetDefaultCursor()) {
    StopVideo();
    GTEST_SKIP() << "the video driver has no cursors";
  }
  {
    SdlWindow window;
    ASSERT_TRUE(window.Create("cursor", 64, 48, error)) << error;
    std::vector<std::uint32_t> picture(32 * 32, 0);
    for (int i = 0; i < 16; ++i) picture[std::size_t(i) * 33] = 0xFF000000;  // a black diagonal
    window.SetCursorImage(picture.data(), 32, 32, 0, 0);
    EXPECT_NE(SDL_GetCursor(), SDL_GetDefaultCursor());
    // A second picture replaces the first, which is freed.
    window.SetCursorImage(picture.data(), 32, 32, 5, 5);
    EXPECT_NE(SDL_GetCursor(), SDL_GetDefaultCursor());
    window.SetCursorImage(nullptr, 0, 0, 0, 0);
    EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
    window.SetCursorImage(picture.data(), 32, 32, 0, 0);
  }
  // The window's end puts the arrow back.
  EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
  StopVideo();
}

TEST(SdlWindowPicture, FitsWithItsShapeKept) {
  const struct {
    int outerW, outerH, w, h;
    SDL_Rect expected;
  } cases[] = {
      {1024, 768, 1024, 768, {0, 0, 1024, 768}},     // the window's own size: no bars
      {1920, 1080, 1024, 768, {240, 0, 1440, 1080}},  // 4:3 on 16:9: bars left and right
      {1280, 1024, 1024, 768, {0, 32, 1280, 960}},    // 4:3 on 5:4: bars above and below
      {2048, 1536, 1024, 768, {0, 0, 2048, 1536}},
      {0, 0, 1024, 768, {0, 0, 0, 0}},
      {800, 600, 0, 768, {0, 0, 800, 600}},
  };
  for (const auto& c : cases) {
    const SDL_Rect r = FitPicture(c.outerW, c.outerH, c.w, c.h);
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}),
              (std::vector<int>{c.expected.x, c.expected.y, c.expected.w, c.expected.h}))
        << c.outerW << "x" << c.outerH;
  }
}

// A 1024 x 768 back buffer in a 16:9 desktop-sized window: pointer positions come back through the scale
// of the fitted picture, not through a stretch.
TEST(SdlWindowPicture, PointerMapsThroughTheSameScale) {
  std::string error;
  ASSERT_TRUE(StartVideo(true, error)) << error;
  {
    SdlWindow window;
    ASSERT_TRUE(window.Create("fit", 1920, 1080, error)) << error;
    window.SetBackBufferSize(1024, 768);
    int w = 0, h = 0;
    window.GetClientSize(w, h);
    if (w != 1920 || h != 1080) GTEST_SKIP() << "the video driver gave a window of " << w << "x" << h;
    const struct {
      int x, y, backX, backY;
    } cases[] = {{240, 0, 0, 0}, {960, 540, 512, 384}, {1679, 1079, 1023, 767}, {0, 540, -171, 384}};
    for (const auto& c : cases) {
      SDL_Event e{};
      e.type = SDL_MOUSEMOTION;
      e.motion.windowID = SDL_GetWindowID(SDL_GetWindowFromID(Uint32(window.GetHandle())));
      e.motion.x = c.x;
      e.motion.y = c.y;
      ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
      WindowMessage m;
      int x = -9999, y = -9999;
      while (window.PeekMessage(m, true))
        if (m.message == WM_MOUSEMOVE) x = PointParamX(m.lparam), y = PointParamY(m.lparam);
      EXPECT_EQ(x, c.backX) << c.x << "," << c.y;
      EXPECT_EQ(y, c.backY) << c.x << "," << c.y;
    }
  }
  StopVideo();
}
