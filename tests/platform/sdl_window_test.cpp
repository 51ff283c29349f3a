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
