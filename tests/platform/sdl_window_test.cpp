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

// A window on a desktop lies wholly on its usable part (title bar and borders included), centred; where it
// does not fit, its client area shrinks in the game's shape.
TEST(SdlWindowPlacement, WindowLiesWhollyOnTheUsableDesktop) {
  const WindowFrame frame{2, 37, 2, 2};  // a title bar 37 pixels high and thin borders
  const struct {
    const char* what;
    SDL_Rect usable;
    WindowFrame frame;
    int w, h;
    SDL_Rect expected;
  } cases[] = {
      // 1920 x 1080 with a 27-pixel panel on top: room to spare, centred with its frame.
      {"1920x1080", {0, 27, 1920, 1053}, frame, 1024, 768, {448, 187, 1024, 768}},
      {"no frame", {0, 0, 1920, 1080}, {}, 1024, 768, {448, 156, 1024, 768}},
      // A second monitor to the right: the window goes on the display it is on.
      {"second display", {1920, 0, 1280, 1024}, frame, 1024, 768, {2048, 145, 1024, 768}},
      // 1366 x 768 less a 32-pixel panel: 1024 x 768 and its frame cannot fit, so 4:3 in what is left.
      {"small laptop", {0, 0, 1366, 736}, frame, 1024, 768, {218, 37, 929, 697}},
      // Exactly the size of the room: no shrinking.
      {"exact", {0, 0, 1028, 807}, frame, 1024, 768, {2, 37, 1024, 768}},
      // No known desktop: the size asked, at the origin.
      {"no desktop", {0, 0, 0, 0}, frame, 1024, 768, {0, 0, 1024, 768}},
  };
  for (const auto& c : cases) {
    const SDL_Rect r = PlaceWindow(c.usable, c.frame, c.w, c.h);
    EXPECT_EQ(r.x, c.expected.x) << c.what;
    EXPECT_EQ(r.y, c.expected.y) << c.what;
    EXPECT_EQ(r.w, c.expected.w) << c.what;
    EXPECT_EQ(r.h, c.expected.h) << c.what;
    if (c.usable.w <= 0) continue;
    // Frame and all, on the usable area.
    EXPECT_GE(r.x - c.frame.left, c.usable.x) << c.what;
    EXPECT_GE(r.y - c.frame.top, c.usable.y) << c.what;
    EXPECT_LE(r.x + r.w + c.frame.right, c.usable.x + c.usable.w) << c.what;
    EXPECT_LE(r.y + r.h + c.frame.bottom, c.usable.y + c.usable.h) << c.what;
  }
}

// A window shows a picture only when it differs from the one on screen, or when a redraw was asked for.
TEST(SdlWindowPicture, OnlyAChangedPictureIsShownAgain) {
  ShownPicture shown;
  const int pitch = 5;  // rows of 4 pixels, 5 apart: the gap is no part of the picture
  std::vector<std::uint32_t> picture(std::size_t(pitch) * 3, 0xFF102030);
  const int bytes = pitch * 4;
  EXPECT_FALSE(shown.SameAsBefore(picture.data(), 4, 3, bytes));  // the first picture
  EXPECT_TRUE(shown.SameAsBefore(picture.data(), 4, 3, bytes));
  picture[4] = 0x12345678;  // in the gap
  EXPECT_TRUE(shown.SameAsBefore(picture.data(), 4, 3, bytes));
  picture[std::size_t(pitch) * 2 + 3] = 0xFFFFFFFF;  // the last pixel
  EXPECT_FALSE(shown.SameAsBefore(picture.data(), 4, 3, bytes));
  EXPECT_TRUE(shown.SameAsBefore(picture.data(), 4, 3, bytes));
  picture[std::size_t(pitch) + 1] = 0;  // a middle row; the rows after it are kept as well
  EXPECT_FALSE(shown.SameAsBefore(picture.data(), 4, 3, bytes));
  EXPECT_TRUE(shown.SameAsBefore(picture.data(), 4, 3, bytes));
  shown.Invalidate();  // exposed, resized: shown again although the same
  EXPECT_FALSE(shown.SameAsBefore(picture.data(), 4, 3, bytes));
  EXPECT_TRUE(shown.SameAsBefore(picture.data(), 4, 3, bytes));
  EXPECT_FALSE(shown.SameAsBefore(picture.data(), 4, 2, bytes));  // another size
  EXPECT_TRUE(shown.SameAsBefore(picture.data(), 4, 2, bytes));
}
