/*
 * Registers two window classes under their script names and hands the video screen a player held
 * as a function static, so its pointer outlives the call.
 */
#include "game/media/movie_install.h"

#include "game/media/movie_screen_player.h"
#include "game/media/movie_window.h"
#include "game/media/splash_window.h"
#include "game/shell/shell_windows.h"
#include "game/shell/video_screen.h"

namespace QB50 {

void InstallMovies() {
  AddGameWindowClass("GDisplaySplashWindow", &GDisplaySplashWindow::ClassId);
  AddGameWindowClass("GTheoraVideoWindow", &GTheoraVideoWindow::ClassId);
  static TMovieScreenPlayer player;
  SetVideoPlayer(&player);
}

}  // namespace QB50
