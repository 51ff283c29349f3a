// The SDL window: its cursor picture (a colour cursor made from it while set, SDL's standard arrow otherwise;
// the headless drivers have no cursors, so that part runs where a display is, for example under xvfb-run),
// where the picture goes, where the window goes, and which part of each picture is shown again.
#include "platform/sdl_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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
  picture[std::size_t(pitch) + 1] = 0;  // a middle row
  EXPECT_FALSE(shown.SameAsBefore(picture.data(), 4, 3, bytes));
  EXPECT_TRUE(shown.SameAsBefore(picture.data(), 4, 3, bytes));
  shown.Invalidate();  // exposed, resized: shown again although the same
  EXPECT_FALSE(shown.SameAsBefore(picture.data(), 4, 3, bytes));
  EXPECT_TRUE(shown.SameAsBefore(picture.data(), 4, 3, bytes));
  EXPECT_FALSE(shown.SameAsBefore(picture.data(), 4, 2, bytes));  // another size
  EXPECT_TRUE(shown.SameAsBefore(picture.data(), 4, 2, bytes));
}

// Of a changed picture only the rectangle around the pixels that changed is shown again, and what is kept
// afterwards is the new picture whole.
TEST(SdlWindowPicture, TheChangedPartIsTheRectangleAroundTheChanges) {
  const int w = 40, h = 30, pitch = 48;
  const struct {
    const char* what;
    std::vector<std::pair<int, int>> pixels;  // (x, y) of the pixels that change
    SDL_Rect expected;
  } cases[] = {
      {"one pixel", {{7, 5}}, {7, 5, 1, 1}},
      {"the first pixel", {{0, 0}}, {0, 0, 1, 1}},
      {"the last pixel", {{w - 1, h - 1}}, {w - 1, h - 1, 1, 1}},
      {"two corners", {{3, 20}, {30, 2}}, {3, 2, 28, 19}},
      // The widest row is not the first or last one that changed.
      {"a cross", {{20, 4}, {2, 10}, {38, 10}, {20, 16}}, {2, 4, 37, 13}},
      {"a whole row", {{0, 9}, {w - 1, 9}}, {0, 9, w, 1}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> picture(std::size_t(pitch) * h, 0xFF000000);
    ShownPicture shown;
    SDL_Rect part{-1, -1, -1, -1};
    ASSERT_FALSE(shown.SameAsBefore(picture.data(), w, h, pitch * 4, &part));
    EXPECT_EQ((std::vector<int>{part.x, part.y, part.w, part.h}), (std::vector<int>{0, 0, w, h})) << c.what;
    for (auto [x, y] : c.pixels) picture[std::size_t(y) * pitch + std::size_t(x)] = 0xFF00FF00;
    ASSERT_FALSE(shown.SameAsBefore(picture.data(), w, h, pitch * 4, &part)) << c.what;
    EXPECT_EQ((std::vector<int>{part.x, part.y, part.w, part.h}),
              (std::vector<int>{c.expected.x, c.expected.y, c.expected.w, c.expected.h}))
        << c.what;
    EXPECT_TRUE(shown.SameAsBefore(picture.data(), w, h, pitch * 4, &part)) << c.what;
    // Back to the first picture: the same rectangle changes again.
    for (auto [x, y] : c.pixels) picture[std::size_t(y) * pitch + std::size_t(x)] = 0xFF000000;
    ASSERT_FALSE(shown.SameAsBefore(picture.data(), w, h, pitch * 4, &part)) << c.what;
    EXPECT_EQ((std::vector<int>{part.x, part.y, part.w, part.h}),
              (std::vector<int>{c.expected.x, c.expected.y, c.expected.w, c.expected.h}))
        << c.what;
  }
}

namespace {
// The source pixel under the centre of target pixel i, as point sampling takes it; a centre on the edge
// between two source pixels takes the one before (1365 x 768 on 1080 rows: target row 22 lies on 16.0).
int SampledFrom(int i, int src, int dst) { return int(std::ceil((i + 0.5) * src / dst)) - 1; }
}  // namespace

// Scaling picks the source pixel under each target pixel's centre; the target pixels of one source column
// (row) are found from it, and together they cover the target once.
TEST(SdlWindowPicture, ScaleTakesThePixelUnderEachCentre) {
  const struct {
    int sw, sh, dw, dh;
  } cases[] = {{1365, 768, 1919, 1080}, {1024, 768, 1440, 1080}, {1024, 768, 929, 697}, {1024, 819, 1280, 1024},
               {7, 5, 7, 5}, {3, 2, 10, 9}};
  for (const auto& c : cases) {
    PictureScale scale;
    scale.Set(c.sw, c.sh, c.dw, c.dh);
    for (int i = 0; i < c.dw; ++i) ASSERT_EQ(scale.column[std::size_t(i)], SampledFrom(i, c.sw, c.dw)) << c.sw << "->" << c.dw;
    for (int i = 0; i < c.dh; ++i) ASSERT_EQ(scale.row[std::size_t(i)], SampledFrom(i, c.sh, c.dh)) << c.sh << "->" << c.dh;
    int next = 0;
    for (int x = 0; x < c.sw; ++x) {
      int first = 0, last = 0;
      scale.ColumnsOf(x, x + 1, first, last);
      ASSERT_EQ(first, next) << "column " << x << " of " << c.sw << "->" << c.dw;
      for (int i = first; i < last; ++i) ASSERT_EQ(scale.column[std::size_t(i)], x);
      next = last;
    }
    EXPECT_EQ(next, c.dw);
  }
  // The full-screen picture of a 1920 x 1080 desktop: target row 22's centre lies on the edge of rows 15 and 16.
  PictureScale scale;
  scale.Set(1365, 768, 1919, 1080);
  EXPECT_EQ(scale.row[21], 15);
  EXPECT_EQ(scale.row[22], 15);
  EXPECT_EQ(scale.row[23], 16);
}

// A part of the picture is drawn scaled into its place and nothing else is touched; the alpha the back
// buffer holds is no part of what is shown.
TEST(SdlWindowPicture, APartIsDrawnScaledIntoItsPlace) {
  const int sw = 6, sh = 4, spitch = 8, dw = 20, dh = 12;
  std::vector<std::uint32_t> src(std::size_t(spitch) * sh);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) src[std::size_t(y) * spitch + std::size_t(x)] = std::uint32_t(0x00010000 * (y + 1) + x);
  const SDL_Rect target{3, 2, 15, 10};  // in a 20 x 12 image
  PictureScale scale;
  scale.Set(sw, sh, target.w, target.h);
  const std::uint32_t untouched = 0x12345678;
  const auto expectDrawn = [&](const std::vector<std::uint32_t>& dst, const SDL_Rect& part) {
    for (int y = 0; y < dh; ++y) {
      for (int x = 0; x < dw; ++x) {
        const std::uint32_t got = dst[std::size_t(y) * dw + std::size_t(x)];
        const int tx = x - target.x, ty = y - target.y;
        const bool inTarget = tx >= 0 && ty >= 0 && tx < target.w && ty < target.h;
        const int sx = inTarget ? SampledFrom(tx, sw, target.w) : -1, sy = inTarget ? SampledFrom(ty, sh, target.h) : -1;
        const bool inPart = inTarget && sx >= part.x && sx < part.x + part.w && sy >= part.y && sy < part.y + part.h;
        const std::uint32_t want = inPart ? (src[std::size_t(sy) * spitch + std::size_t(sx)] | 0xFF000000u) : untouched;
        ASSERT_EQ(got, want) << "at " << x << "," << y << " drawing " << part.x << "," << part.y << " " << part.w << "x"
                             << part.h;
      }
    }
  };
  std::vector<std::uint32_t> dst(std::size_t(dw) * dh, untouched);
  SDL_Rect drawn = DrawScaledPart(dst.data(), dw * 4, target, scale, src.data(), spitch * 4, SDL_Rect{0, 0, sw, sh});
  expectDrawn(dst, SDL_Rect{0, 0, sw, sh});
  EXPECT_EQ((std::vector<int>{drawn.x, drawn.y, drawn.w, drawn.h}),
            (std::vector<int>{target.x, target.y, target.w, target.h}));

  // One pixel: only the target pixels over it, and the rectangle they fill.
  std::fill(dst.begin(), dst.end(), untouched);
  drawn = DrawScaledPart(dst.data(), dw * 4, target, scale, src.data(), spitch * 4, SDL_Rect{2, 1, 1, 1});
  expectDrawn(dst, SDL_Rect{2, 1, 1, 1});
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  scale.ColumnsOf(2, 3, x0, x1);
  scale.RowsOf(1, 2, y0, y1);
  EXPECT_EQ((std::vector<int>{drawn.x, drawn.y, drawn.w, drawn.h}),
            (std::vector<int>{target.x + x0, target.y + y0, x1 - x0, y1 - y0}));
}

// Where the window shows pictures on its own surface: the whole picture scaled into the fitted rectangle
// with black bars first, then only what changed; a redraw draws the bars and the picture again.
TEST(SdlWindowPicture, TheWindowSurfaceShowsTheChangedPartOnly) {
  std::string error;
  ASSERT_TRUE(StartVideo(true, error)) << error;
  {
    SdlWindow window;
    ASSERT_TRUE(window.Create("surface", 40, 20, error)) << error;
    window.SetBackBufferSize(8, 5);
    if (!window.UseWindowSurface()) {
      StopVideo();
      GTEST_SKIP() << "the video driver gives windows no surface";
    }
    SDL_Window* sdl = SDL_GetWindowFromID(Uint32(window.GetHandle()));
    SDL_Surface* surface = SDL_GetWindowSurface(sdl);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->format->BytesPerPixel, 4);
    if (surface->w != 40 || surface->h != 20) GTEST_SKIP() << "a surface of " << surface->w << "x" << surface->h;
    const auto at = [&](int x, int y) {
      const auto* row = reinterpret_cast<const std::uint8_t*>(surface->pixels) + std::ptrdiff_t(y) * surface->pitch;
      Uint8 r = 0, g = 0, b = 0;
      SDL_GetRGB(reinterpret_cast<const std::uint32_t*>(row)[x], surface->format, &r, &g, &b);
      return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
    };
    // 8 x 5 into 40 x 20: 32 x 20 at x = 4, four target pixels for each source pixel.
    std::vector<std::uint32_t> picture(8 * 5, 0xFF204060);
    window.Present(picture.data(), 8, 5, 8 * 4);
    EXPECT_EQ(at(0, 0), 0x000000u);
    EXPECT_EQ(at(39, 19), 0x000000u);
    EXPECT_EQ(at(4, 0), 0x204060u);
    EXPECT_EQ(at(35, 19), 0x204060u);

    // Marks left in the surface show what the next picture draws again.
    const auto mark = [&](int x, int y) {
      auto* row = reinterpret_cast<std::uint8_t*>(surface->pixels) + std::ptrdiff_t(y) * surface->pitch;
      reinterpret_cast<std::uint32_t*>(row)[x] = SDL_MapRGB(surface->format, 1, 2, 3);
    };
    mark(0, 0);
    mark(20, 10);
    picture[2 * 8 + 1] = 0xFFFFFFFF;  // source pixel (1, 2): target columns 8..11, rows 8..11
    window.Present(picture.data(), 8, 5, 8 * 4);
    EXPECT_EQ(at(8, 8), 0xFFFFFFu);
    EXPECT_EQ(at(11, 11), 0xFFFFFFu);
    EXPECT_EQ(at(12, 11), 0x204060u);
    EXPECT_EQ(at(0, 0), 0x010203u);  // the bars were not drawn again
    EXPECT_EQ(at(20, 10), 0x010203u);  // nor the picture away from the change

    // The same picture again shows nothing; a redraw (here: the back buffer's size set) shows everything.
    window.Present(picture.data(), 8, 5, 8 * 4);
    EXPECT_EQ(at(20, 10), 0x010203u);
    window.SetBackBufferSize(8, 5);
    window.Present(picture.data(), 8, 5, 8 * 4);
    EXPECT_EQ(at(0, 0), 0x000000u);
    EXPECT_EQ(at(20, 10), 0x204060u);
    EXPECT_EQ(at(8, 8), 0xFFFFFFu);
  }
  StopVideo();
}
