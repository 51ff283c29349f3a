/*
 * Plays short movies through the movie window, the splash window and the video screen's player,
 * with a clock the tests move by hand. Play on the shared controller picks the paths and asks for
 * the dialog script; the tests then build the window themselves, and it becomes the controller's
 * open window. A click that ends the movie goes from the window to the controller, which runs the
 * closing script function and tells its listener. The controller, the step timer and the installed
 * player outlive a test, so each test has to leave them without pointers to its own objects.
 */
#include "game/media/movie_window.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/lua_object.h"
#include "core/sound/sound_manager.h"
#include "core/sound/sound_source.h"
#include "core/ui/window_style.h"
#include "game/media/media_install.h"
#include "game/media/movie_install.h"
#include "game/media/movie_screen_player.h"
#include "game/media/splash_window.h"
#include "game/shell/frame_step_timer.h"
#include "game/shell/media_services.h"
#include "game/shell/shell_windows.h"
#include "tests/core/sound/ogg_maker.h"
#include "tests/game/shell/shell_fixture.h"
#include "tools/theora_writer.h"

namespace QB50::test {
namespace {

class MovieWindowTest : public ShellTest {
 public:
  // The controller and the step timer are single instances shared by all tests, so what an earlier
  // test left in them is cleared first. The clock is held at 10000 and moves only when a test adds
  // to gTestNow.
  void SetUp() override {
    ShellTest::SetUp();
    HoldClock(10000);
    GTheoraVideoController& controller = GTheoraVideoController::Instance();
    controller.SetOpenWindow(nullptr);
    controller.SetListener(nullptr);
    TFrameStepTimer::Instance().RestoreDefaultLimit();
    RecordDialogs();
    // These two functions replace the scripts that would close the windows. They only note the
    // call in gClosed, so a test can see which closings were asked for and in what order.
    Script()->DoLuaString(
        str("gClosed = {}; function CloseTheoraVideoWindow() gClosed[#gClosed + 1] = 'movie' end; "
            "function CloseDisplaySplashWindow() gClosed[#gClosed + 1] = 'splash' end"));
  }
  void TearDown() override {
    TFrameStepTimer::Instance().RestoreDefaultLimit();
    ShellTest::TearDown();
  }

  TWindowScript* Script() { return app_.wm->GetScript(); }
  // Returns the closings noted since the last call, joined by commas, and empties the list. An
  // empty string therefore means that nothing has closed since then.
  std::string Closed() {
    Script()->DoLuaString(str("return table.concat(gClosed, ',')"), -1, 1);
    const std::string closed = Script()->PopString().CStr();
    Script()->DoLuaString(str("gClosed = {}"));
    return closed;
  }
  // The expression is first stored in the global gStyle, because lua_getglobal can then push it
  // onto the stack, where the table object is made from it.
  std::unique_ptr<TLuaTable> Table(const std::string& expression) {
    EXPECT_TRUE(Script()->DoLuaString(str(("gStyle = " + expression).c_str()))) << expression;
    lua_State* L = Script()->GetLuaState();
    lua_getglobal(L, "gStyle");
    return std::make_unique<TLuaTable>(L);
  }
  // A movie of the asset tree: frames of 25 a second, each a grey of its own.
  void WriteMovie(const std::string& name, int frames) {
    MovieWriter::Settings settings;
    settings.frames = frames;
    // The grey steps by 0x10 a frame, from black at frame 0 to 0xF0F0F0 at frame 15, and starts
    // again at frame 16. The remainder keeps a channel from running over into the next.
    settings.paint = [](int f, int, int) { return uint32_t(0x101010 * (f % 16)); };
    WriteBinary("movies/" + name + ".ogv", MovieWriter::MakeTheora(settings));
  }
  void WriteBinary(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = std::filesystem::path(folder_.Path()) / "assets" / name;
    // Movie names may contain subfolders such as "extra/clip", so the folders are made before the
    // file is written.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // A movie window made as the movie dialog makes it.
  template <class W>
  std::unique_ptr<W> Make(const std::string& style) {
    // The table must live until both init calls are done, since the style works on a pointer to
    // it. After them a GTheoraVideoWindow is the controller's open window; one that is merely
    // constructed isn't.
    auto window = std::make_unique<W>();
    auto table = Table(style);
    TWindowStyle windowStyle(table.get());
    window->Init(windowStyle);
    window->PostChildrenInit(windowStyle);
    return window;
  }

  GTheoraVideoController& controller = GTheoraVideoController::Instance();
};

// Records the controller's calls to its listener.
struct Listener : TFlashManagerListener {
  void OnMovieEnd() override { calls += "end,"; }
  void OnMovieStart() override { calls += "start,"; }
  // One string for both calls keeps their order as well as their number.
  std::string calls;
};

TEST_F(MovieWindowTest, PlayOpensTheDialogOnceAndASecondPlayWaits) {
  WriteMovie("intro", 3);
  IndexAssets();
  Listener listener;
  controller.SetListener(&listener);
  EXPECT_TRUE(controller.Play(str("intro"), 500));
  // Play only asks for the dialog script. The recorder notes its name and no window appears, which
  // is why the test makes one below.
  EXPECT_EQ(Dialogs(), "scripts/theorawnd.lua");
  EXPECT_EQ(listener.calls, "start,");
  EXPECT_EQ(controller.GetMoviePath(), str("movies/intro.ogv"));
  // Only the ".ogv" exists: the movie runs silent.
  EXPECT_TRUE(controller.GetSoundtrackPath().IsEmpty());

  auto window = Make<GTheoraVideoWindow>("{ w = 1024, h = 768 }");
  EXPECT_EQ(controller.GetOpenWindow(), window.get());
  EXPECT_EQ(window->GetMinimumTime(), 500);
  EXPECT_FALSE(window->GetSoundtrackInstance());
  // While a window is open a second Play is refused: it returns false, opens no dialog and doesn't
  // call the listener.
  EXPECT_FALSE(controller.Play(str("intro"), 0));
  EXPECT_EQ(Dialogs(), "");
  EXPECT_EQ(listener.calls, "start,");

  // Closing another window still runs the script and tells the listener, but keeps the open one.
  GTheoraVideoWindow other;
  controller.Close(&other);
  EXPECT_EQ(Closed(), "movie");
  EXPECT_EQ(listener.calls, "start,end,");
  EXPECT_EQ(controller.GetOpenWindow(), window.get());
  window.reset();
  EXPECT_EQ(controller.GetOpenWindow(), nullptr);
  // The listener is a local object, so the controller must let go of it before the test returns.
  controller.SetListener(nullptr);
}

TEST_F(MovieWindowTest, MoviesOfSubfoldersPlayAndNamesThatClimbOutPlayNothing) {
  WriteMovie("extra/clip", 3);
  IndexAssets();
  ASSERT_TRUE(controller.Play(str("extra/clip"), 0));
  EXPECT_EQ(controller.GetMoviePath(), str("movies/extra/clip.ogv"));
  auto window = Make<GTheoraVideoWindow>("{ w = 1024, h = 768 }");
  EXPECT_TRUE(window->GetSurface().IsOpen());
  // The window has to go first, because Play returns false while one is open.
  window.reset();

  // The names climb out of the folder, start at the root, use a backslash or a prefix with a
  // colon, or are empty. Play accepts the call each time but leaves both paths empty, so no file
  // is opened.
  for (const char* name : {"../clip", "extra/../../clip", "..\\clip", "/tmp/clip", "user:clip", ""}) {
    EXPECT_TRUE(controller.Play(str(name), 0)) << "the window still waits for its click";
    EXPECT_TRUE(controller.GetMoviePath().IsEmpty()) << name;
    EXPECT_TRUE(controller.GetSoundtrackPath().IsEmpty()) << name;
  }
  EXPECT_NE(ReadLog().find("'../clip' is not a movie name"), std::string::npos);
}

// The times in play are a film of 40 frames at 25 a second, or 1.6 seconds, a soundtrack of 4
// seconds and a minimum time of 5 seconds.
TEST_F(MovieWindowTest, FramesFollowTheClockAndOnlyAClickAfterTheMinimumTimeEndsTheMovie) {
  RegisterOggDecoder();
  // Declared before the window, so it is destroyed after it and the soundtrack has its manager for
  // as long as the window lives.
  TSoundManager sound;
  WriteMovie("clip", 40);
  // The soundtrack runs longer than the film.
  WriteBinary("movies/clip.ogg", SoundTest::MakeOgg(1, 11025, 4.0));
  IndexAssets();
  ASSERT_TRUE(controller.Play(str("clip"), 5000));
  auto window = Make<GTheoraVideoWindow>("{ w = 1024, h = 768 }");
  const TSoundInstanceRef soundtrack = window->GetSoundtrackInstance();
  ASSERT_TRUE(soundtrack);
  window->Animate();
  const int first = window->GetSurface().GetReader().GetFrameCount();
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(window->GetSurface().IsFrameReady());
  EXPECT_EQ(window->GetSurface().GetShownWidth(), 64);
  gTestNow += 1000;
  window->Animate();
  // One second at 25 frames a second brings 25 more frames in a single Animate call: the window
  // catches up with the clock and doesn't go one frame per call.
  EXPECT_EQ(window->GetSurface().GetReader().GetFrameCount() - first, 25);
  EXPECT_EQ(window->GetElapsed(), 1000);
  // A click before the minimum time is swallowed.
  EXPECT_TRUE(window->OnMouseDown(TPoint(5, 5)));
  EXPECT_EQ(Closed(), "");

  // The stream ends: the last frame stays up and the soundtrack plays on.
  gTestNow += 1000;
  window->Animate();
  // At 2000 ms the film of 1600 ms has run out. The frame count stays at 40 from here on, however
  // far the clock moves.
  ASSERT_TRUE(window->GetSurface().HasEnded());
  gTestNow += 2000;
  window->Animate();
  EXPECT_EQ(Closed(), "");
  EXPECT_EQ(controller.GetOpenWindow(), window.get());
  EXPECT_TRUE(window->GetSurface().IsFrameReady());
  EXPECT_EQ(window->GetSurface().GetReader().GetFrameCount(), 40);
  EXPECT_FALSE(soundtrack->IsKilled());

  // Past the minimum time a click ends the movie and its soundtrack, once.
  gTestNow += 1000;
  window->Animate();
  EXPECT_TRUE(window->OnMouseDown(TPoint(5, 5)));
  EXPECT_EQ(Closed(), "movie");
  EXPECT_EQ(controller.GetOpenWindow(), nullptr);
  EXPECT_TRUE(soundtrack->IsKilled());
  // The click is still taken, so the method returns true, but the closing script doesn't run a
  // second time.
  EXPECT_TRUE(window->OnMouseDown(TPoint(5, 5)));
  EXPECT_EQ(Closed(), "") << "the movie ends once";
}

TEST_F(MovieWindowTest, AMissingMovieWaitsForAClickAfterTheMinimumTime) {
  IndexAssets();
  ASSERT_TRUE(controller.Play(str("missing"), 500));
  auto window = Make<GTheoraVideoWindow>("{ w = 1024, h = 768 }");
  EXPECT_EQ(controller.GetOpenWindow(), window.get());
  EXPECT_NE(ReadLog().find("cannot open movie 'movies/missing.ogv'"), std::string::npos);
  // Five steps of 100 ms reach the minimum time of 500. Even then the window doesn't close by
  // itself; it takes the click below.
  for (int i = 0; i < 5; ++i) {
    gTestNow += 100;
    window->Animate();
  }
  EXPECT_EQ(Closed(), "") << "no stream, so no end of one";
  EXPECT_FALSE(window->GetSurface().IsFrameReady());
  gTestNow += 100;
  window->Animate();
  EXPECT_TRUE(window->OnMouseDown(TPoint(1, 1)));
  EXPECT_EQ(Closed(), "movie");
}

// The splash counts 15 ms for each Animate call and doesn't read the clock, so the number of calls
// decides what a click does.
TEST_F(MovieWindowTest, ImageSplashIgnoresEarlyClicksAndClosesAtItsTime) {
  SolidPng("studio.png", 8, 8);
  auto splash = Make<GDisplaySplashWindow>("{ ImageName = '" + Name("studio.png") + "', MinimTime = 500, Time = 1000 }");
  EXPECT_EQ(splash->GetMode(), GDisplaySplashWindow::kImage);
  for (int i = 0; i < 33; ++i) splash->Animate();  // 495 ms of animation periods
  EXPECT_TRUE(splash->OnMouseDown(TPoint(3, 3)));
  EXPECT_EQ(Closed(), "");
  // The 34th call brings the count to 510 ms, past the minimum of 500, so the same click now
  // closes the splash.
  splash->Animate();
  EXPECT_TRUE(splash->OnMouseDown(TPoint(3, 3)));
  EXPECT_EQ(Closed(), "splash");

  // Left alone, it closes on the step that reaches its time, whatever the wall clock says.
  auto alone = Make<GDisplaySplashWindow>("{ ImageName = '" + Name("studio.png") + "', MinimTime = 500, Time = 1000 }");
  // 66 calls make 990 ms, just short of 1000. The 67th makes 1005, and the splash closes on that
  // step.
  for (int i = 0; i < 66; ++i) alone->Animate();
  EXPECT_EQ(Closed(), "");
  alone->Animate();
  EXPECT_EQ(alone->GetElapsed(), 1005);
  EXPECT_EQ(Closed(), "splash");
  alone->Animate();
  EXPECT_EQ(Closed(), "") << "closed once";

  // Both names, or neither: nothing shows and only a script closes it.
  for (const char* style : {"{ ImageName = 'a', MovieName = 'b' }", "{}"}) {
    auto idle = Make<GDisplaySplashWindow>(style);
    EXPECT_EQ(idle->GetMode(), GDisplaySplashWindow::kNothing);
    // 100 calls are 1500 ms, longer than the splashes above lasted, yet neither the time nor the
    // click closes this one.
    for (int i = 0; i < 100; ++i) idle->Animate();
    idle->OnMouseDown(TPoint(1, 1));
    EXPECT_EQ(Closed(), "");
  }
}

TEST_F(MovieWindowTest, MovieSplashRaisesTheStepLimitUntilItsMovieEnds) {
  WriteMovie("intro", 3);
  IndexAssets();
  auto splash = Make<GDisplaySplashWindow>("{ MovieName = 'intro', MinimTime = 0 }");
  EXPECT_EQ(splash->GetMode(), GDisplaySplashWindow::kMovie);
  EXPECT_EQ(controller.GetListener(), splash.get());
  EXPECT_EQ(TFrameStepTimer::Instance().GetLimit(), 10);
  TFrameStepTimer::Instance().Update(100000);
  // The large jump is cut to ten periods of 15, the raised limit. The usual limit of 3 would cut
  // it to 45.
  EXPECT_EQ(TFrameStepTimer::Instance().GetStep(), 150);

  // The first calls start the movie. Calling twice shows that a later step doesn't ask for the
  // dialog again.
  splash->Animate();
  splash->Animate();
  EXPECT_TRUE(splash->IsMovieStarted());
  EXPECT_EQ(Dialogs(), "scripts/theorawnd.lua") << "played once";
  auto window = Make<GTheoraVideoWindow>("{ w = 1024, h = 768 }");
  // With a minimum time of 0 the first click ends the movie; the splash closes after it.
  EXPECT_TRUE(window->OnMouseDown(TPoint(1, 1)));
  // The order shows the path: the window's click closes the movie, the controller tells the splash
  // as its listener, and the splash then closes itself, gives up the listener's place and restores
  // the step limit.
  EXPECT_EQ(Closed(), "movie,splash");
  EXPECT_EQ(controller.GetListener(), nullptr);
  EXPECT_EQ(TFrameStepTimer::Instance().GetLimit(), 3);
}

TEST_F(MovieWindowTest, InstallRegistersTheWindowClassesAndTheVideoPlayer) {
  InstallMovies();
  RegisterShellWindowClasses();
  EXPECT_TRUE(Script()->FindWindowType(str("GDisplaySplashWindow")));
  EXPECT_TRUE(Script()->FindWindowType(str("GTheoraVideoWindow")));
  // The cast checks that InstallMovies put the movie player in place, and gives access to the
  // surface that the general interface doesn't show.
  auto* player = dynamic_cast<TMovieScreenPlayer*>(GetVideoPlayer());
  ASSERT_NE(player, nullptr);

  WriteMovie("cinema", 5);
  IndexAssets();
  // A failed Start must leave the player fit for use, as the next line starts a real movie on the
  // same object.
  EXPECT_FALSE(player->Start(str("movies/none.ogv"), 1));
  ASSERT_TRUE(player->Start(str("movies/cinema.ogv"), 1));
  EXPECT_FALSE(player->IsFinished());
  EXPECT_TRUE(player->GetSurface().IsFrameReady());
  // Five frames last 0.2 seconds, so one second later the film is over. IsFinished finds this out
  // without a Draw call in between.
  gTestNow += 1000;
  EXPECT_TRUE(player->IsFinished());
  player->Stop();
  // The player is installed globally, so it is taken out again for the tests that follow.
  SetVideoPlayer(nullptr);
}

// The video screen draws its film inside the 2D block the game window opened for the screen; the movie window
// draws its own outside any. Both draw the picture, and neither is refused a block.
TEST_F(MovieWindowTest, TheFilmIsDrawnInsideTheScreensBlockAndInAWindowOfItsOwn) {
  WriteMovie("cinema", 5);
  IndexAssets();
  TMovieScreenPlayer player;
  SetVideoPlayer(&player);
  InstallMedia();
  ASSERT_TRUE(player.Start(str("movies/cinema.ogv"), 1));
  ASSERT_TRUE(player.GetSurface().IsFrameReady());
  Begin2dFrame();
  // The calls made while opening the frame are dropped, so the count below belongs to the film
  // alone.
  device_->ClearCalls();
  player.Draw(1024, 768);
  EXPECT_TRUE(renderer_->IsIn2d()) << "the screen's block stays open for what it draws next";
  renderer_->End2d();
  renderer_->EndDraw(0);
  // One primitive call draws the whole picture. A count of 0 would mean that the draw was refused.
  EXPECT_EQ(Count("DrawPrimitiveUP"), 1u);
  // The state report names the frame drawn.
  nlohmann::ordered_json snapshot;
  MediaServices().WriteReport(snapshot);
  EXPECT_EQ(snapshot["media"]["movie_frame"], 1);
  player.Stop();
  // The player is a local object and must be uninstalled before it is destroyed. The media
  // services that InstallMedia set up are taken out as well.
  SetVideoPlayer(nullptr);
  SetMediaServices(nullptr);

  ASSERT_TRUE(controller.Play(str("cinema"), 0));
  auto window = Make<GTheoraVideoWindow>("{ w = 1024, h = 768 }");
  window->Animate();
  // Here only the frame is begun, with no 2D block, because the window opens and closes its own
  // while it draws.
  ASSERT_TRUE(renderer_->BeginDraw());
  device_->ClearCalls();
  window->Draw();
  EXPECT_FALSE(renderer_->IsIn2d()) << "the window's own block is closed again";
  renderer_->EndDraw(0);
  EXPECT_EQ(Count("DrawPrimitiveUP"), 1u);
  // The log covers both halves of the test, so this also proves that the player didn't try to open
  // a block inside the screen's.
  EXPECT_EQ(ReadLog().find("Begin2d called"), std::string::npos);
}

}  // namespace
}  // namespace QB50::test
