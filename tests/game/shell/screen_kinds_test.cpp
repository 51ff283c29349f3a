// The title, slide-talk and video screens: configuration, the video's volume, its click rule, its end and its
// restart on a display-mode change.
#include <gtest/gtest.h>

#include "game/shell/scene_store.h"
#include "game/shell/slide_talk_screen.h"
#include "game/shell/title_screen.h"
#include "game/shell/video_screen.h"
#include "tests/game/shell/shell_fixture.h"

namespace QB50::test {
namespace {

// Stands in for the real player: it decodes nothing, records each path and the last gain, and
// reports the end only when a test sets finished.
class FakePlayer : public TVideoPlayer {
 public:
  bool Start(const str& path, float gain) override {
    started.push_back(std::string(path.CStr()));
    this->gain = gain;
    return true;
  }
  bool IsFinished() override { return finished; }
  void Stop() override { ++stops; }
  std::vector<std::string> started;
  // Starts below zero, a value no volume gives, so a gain that was never passed on shows up.
  float gain = -1;
  bool finished = false;
  int stops = 0;
};

// Lets a test switch the display mode by flipping a flag.
class KindsModeApp : public ShellApp {
 public:
  bool IsFullscreen() const override { return full; }
  bool full = false;
};

class ScreenKindsTest : public ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    RegisterScreenKinds();
    SetAppServices(&modeApp_);
    // The window manager is only borrowed: app_ still owns it, and ShellTest::TearDown deletes it
    // through app_.
    modeApp_.wm = app_.wm;
    // The video's location: scene "s1" of location "harbour", whose movie is in the asset tree.
    SceneStore::Create();
    // The movie is found by a chain: current scene state "s1", its slot's location "harbour", then
    // movies/harbour.ogv.
    SceneSlot slot;
    slot.location = str("harbour");
    SceneStore::Instance()->AddScene(str("s1"), slot);
    LocationInfo location;
    location.id = str("harbour");
    SceneStore::Instance()->AddLocation(str("harbour"), location);
    GameObject::Instance().Scenes().StateEntry(str("s1"));
    GameObject::Instance().Scenes().SetState(str("s1"));
    // "play" and then "change_location" are taken once the video ends.
    GameEvents& events = GameObject::Instance().Events();
    for (const char* state : {"video", "played"}) events.StateEntry(str(state));
    // "played" has no transitions of its own, so it is still the current state when the tests look
    // for it after the video.
    events.StateEntry(str("video")).transitions[str("play")] = str("played");
    events.SetState(str("video"));
    SetVideoPlayer(&player_);
  }
  void TearDown() override {
    // The player is a member of this fixture, so it is unregistered before it dies. app_ must be
    // back in place before the base tear-down runs.
    SetVideoPlayer(nullptr);
    SceneStore::Destroy();
    modeApp_.wm = nullptr;
    SetAppServices(&app_);
    ShellTest::TearDown();
  }

  KindsModeApp modeApp_;
  FakePlayer player_;
};

TEST_F(ScreenKindsTest, ScreensAreMadeByClassNameAndReadTheirConfiguration) {
  WriteScene("loc.sxm", Root());
  Write("slide.xml", Expand(R"(<screen id="slide"><scenes><scene><sxm file="$loc.sxm"/></scene></scenes>
      <config panel="main" penalty="5" time_max="" time_min="1000"/></screen>)"));
  std::unique_ptr<TGameScreen> screen(CreateScreenByName(str("TSlideTalkScreen")));
  auto* slide = dynamic_cast<TSlideTalkScreen*>(screen.get());
  ASSERT_NE(slide, nullptr);
  slide->LoadScreenFile(str(Name("slide.xml").c_str()));
  EXPECT_EQ(slide->penalty, 5);
  EXPECT_EQ(slide->timeMin, 1000);
  // An empty time_max and the absent time_pay both leave the default, while time_min="1000"
  // replaces it.
  EXPECT_EQ(slide->timeMax, 160000);  // empty keeps the default
  EXPECT_EQ(slide->timePay, 60000);
  EXPECT_EQ(slide->GetPanelId(), str("main"));

  std::unique_ptr<TGameScreen> title(CreateScreenByName(str("TTitleScreen")));
  auto* titleScreen = dynamic_cast<TTitleScreen*>(title.get());
  ASSERT_NE(titleScreen, nullptr);
  titleScreen->LoadScreenFile(str(Name("slide.xml").c_str()));
  EXPECT_EQ(titleScreen->SceneCount(), 1);
  // The temporary unique_ptr lives to the end of the full expression, so the screen is freed after
  // the cast pointer has been compared with null.
  EXPECT_NE(dynamic_cast<TDirectShowScreen*>(std::unique_ptr<TGameScreen>(
                CreateScreenByName(str("TDirectShowScreen"))).get()), nullptr);
}

TEST_F(ScreenKindsTest, VideoVolumeFollowsTheSoundLevel) {
  // The expected values fit 1000 * log2(level / 1000), cut to whole numbers: half the level, 500,
  // gives -1000, and 750 gives -415. Level 0 has no logarithm and takes the floor of -10000.
  const struct {
    int level, millibels;
  } kCases[] = {{0, -10000}, {1000, 0}, {750, -415}, {500, -1000}, {1024, 34}};
  for (const auto& c : kCases) EXPECT_EQ(TDirectShowScreen::VolumeMillibels(c.level), c.millibels) << c.level;
  EXPECT_FLOAT_EQ(TDirectShowScreen::VolumeGain(0), 1.0f);
  // Gain is 10^(millibels / 2000), so -2000 gives 0.1. Values above zero are capped at 1, as the
  // 34 of level 1024 shows.
  EXPECT_FLOAT_EQ(TDirectShowScreen::VolumeGain(-2000), 0.1f);
  EXPECT_FLOAT_EQ(TDirectShowScreen::VolumeGain(34), 1.0f);
}

TEST_F(ScreenKindsTest, AClickEndsTheVideoOnlyAfterOneSecond) {
  WriteAsset("movies/harbour.ogv", "not checked here");
  IndexAssets();
  TDirectShowScreen video;
  // Activate only requests the start; the player is first called in the next Update.
  video.Activate();
  EXPECT_EQ(video.State(), TDirectShowScreen::kStartRequested);
  video.Update(15);
  EXPECT_EQ(video.State(), TDirectShowScreen::kPlaying);
  ASSERT_EQ(player_.started, std::vector<std::string>{"movies/harbour.ogv"});
  EXPECT_NEAR(player_.gain, 0.6196f, 1e-3f);  // level 750: -415 hundredths of a decibel
  for (int i = 0; i < 60; ++i) video.Update(15);  // 915 ms
  EXPECT_FALSE(video.OnMouseDown(TPoint(10, 10)));
  EXPECT_EQ(video.State(), TDirectShowScreen::kPlaying);
  // Ten more steps add 150 ms, which takes the playing time past 1000 ms, so the same press is now
  // accepted.
  for (int i = 0; i < 10; ++i) video.Update(15);
  EXPECT_TRUE(video.OnMouseDown(TPoint(10, 10)));
  // The press alone does not move the game's events. The next Update stops the player and takes
  // "play" from "video" to "played".
  EXPECT_TRUE(GameObject::Instance().Events().IsIn("video"));
  video.Update(15);
  EXPECT_EQ(video.State(), TDirectShowScreen::kFinished);
  EXPECT_EQ(player_.stops, 1);
  EXPECT_TRUE(GameObject::Instance().Events().IsIn("played"));
}

TEST_F(ScreenKindsTest, AModeChangeRestartsTheVideoAndAMissingMovieEndsAtOnce) {
  WriteAsset("movies/harbour.ogv", "x");
  IndexAssets();
  TDirectShowScreen video;
  video.Activate();
  video.Update(15);
  // A second step lets playing time build up, so the zero checked below can only come from the
  // restart.
  video.Update(15);
  modeApp_.full = true;
  video.Update(15);
  EXPECT_EQ(player_.started.size(), 2u);
  EXPECT_EQ(video.Elapsed(), 0);
  EXPECT_EQ(video.State(), TDirectShowScreen::kPlaying);
  player_.finished = true;
  video.Update(15);  // the player reports the end: the next step moves on
  video.Update(15);
  EXPECT_TRUE(GameObject::Instance().Events().IsIn("played"));

  // Another location without its movie: no player call, the next step ends it.
  GameObject::Instance().Events().SetState(str("video"));
  // Only the id inside the entry changes, not its key, so scene "s1" still finds the location but
  // there is no movie called "nowhere".
  SceneStore::Instance()->Locations().begin()->second.id = str("nowhere");
  TDirectShowScreen other;
  other.Activate();
  other.Update(15);
  // Still the two starts of the first video: the player was not asked to open a missing file.
  EXPECT_EQ(player_.started.size(), 2u);
  EXPECT_EQ(other.State(), TDirectShowScreen::kFinished);
  EXPECT_TRUE(GameObject::Instance().Events().IsIn("played"));
}

}  // namespace
}  // namespace QB50::test
