// Scene sounds across screen changes and pauses on a stepped clock, and the voice lines of the dialog layer and
// the panel on a screen of five scene positions.
#include "game/media/scene_sound_manager.h"

#include <gtest/gtest.h>

#include "core/sound/sound_manager.h"
#include "game/scene/interface_image.h"
#include "game/scene/scene.h"
#include "tests/core/sound/ogg_maker.h"
#include "tests/game/shell/shell_fixture.h"

namespace QB50::test {
namespace {

// Holds the clock and provides one scene sound of 1 s. The tests set times relative to start_, so
// each fade can be checked at chosen moments.
class SceneSoundTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    HoldClock();
    RegisterOggDecoder();
    const auto path = std::filesystem::path(folder_.Path()) / "assets" / "snd" / "crackle.ogg";
    std::filesystem::create_directories(path.parent_path());
    SoundTest::WriteFile(path.string(), SoundTest::MakeOgg(1, 11025, 1.0));
    IndexAssets();
    sound_.SetGroupVolume(0, 0.8f);
  }
  void TearDown() override {
    // The game object is a singleton and outlives the fixture, while the screen that
    // DialogSoundTest hands it is a fixture member. It is cleared here, before that member is
    // destroyed.
    GameObject::Instance().SetCurrentScreen(nullptr);
    ShellTest::TearDown();
  }

  // A scene sound playing in group 110.
  TSoundInstanceRef SceneSound() {
    TSoundRef sound = TSound::Get(str("snd/crackle?group=110"));
    return sound ? sound->CreateInstance(true, 0) : TSoundInstanceRef();
  }
  float Volume() { return sound_.GetGroupVolume(TSceneSoundManager::kGroup); }
  // Sets the time counted from start_ instead of adding to it, so calls must go forward in time,
  // and each makes exactly one tick.
  void At(TSceneSoundManager& manager, int ms) {
    gTestNow = start_ + ms;
    manager.Tick();
  }

  TSoundManager sound_;
  int32_t start_ = 1000;
};

// The pair makes one dip of 600 ms: 300 ms down and 300 ms up. With the effects level at 0.8, 150
// ms gives 0.8 * (1 - 150 / 300) = 0.4, and 450 ms gives 0.4 again on the way up.
TEST_F(SceneSoundTest, FromThenToDipsTheOldSoundsAndBringsThemBack) {
  TSceneSoundManager manager;
  const TSoundInstanceRef old = SceneSound();
  manager.ApplyTransition(str("From"));
  manager.ApplyTransition(str("To"));
  EXPECT_EQ(manager.GetMode(), str("Pass"));
  EXPECT_FALSE(old->IsKilled());
  At(manager, 150);
  EXPECT_NEAR(Volume(), 0.4f, 1e-5);
  At(manager, 300);
  EXPECT_NEAR(Volume(), 0.0f, 1e-5);
  At(manager, 450);
  EXPECT_NEAR(Volume(), 0.4f, 1e-5);
  EXPECT_TRUE(manager.IsTransitionActive());
  At(manager, 615);
  EXPECT_FALSE(manager.IsTransitionActive());
  EXPECT_FLOAT_EQ(Volume(), 0.8f);
  EXPECT_FALSE(old->IsKilled());
}

TEST_F(SceneSoundTest, ToAloneAndTwoFromsKillTheSceneSounds) {
  for (const std::vector<const char*>& kinds : {std::vector<const char*>{"To"}, {"From", "From"}}) {
    TSceneSoundManager manager;
    const TSoundInstanceRef old = SceneSound();
    // The clock has moved on by the second round, so the start is taken afresh for each one.
    start_ = gTestNow;
    for (const char* kind : kinds) manager.ApplyTransition(str(kind));
    EXPECT_EQ(manager.GetMode(), str());
    EXPECT_TRUE(old->IsKilled());
    // The next scene's sounds fade in over 300 ms.
    At(manager, 150);
    // In this fade a tick sets the volume from the progress of the tick before: at 160 ms it is
    // 0.8 * 150 / 300 = 0.4, where the progress of 160 ms would give about 0.43.
    At(manager, 160);
    EXPECT_NEAR(Volume(), 0.4f, 1e-5);
    At(manager, 300);
    EXPECT_FALSE(manager.IsTransitionActive());
    EXPECT_FLOAT_EQ(Volume(), 0.8f);
  }
}

TEST_F(SceneSoundTest, APauseEndsTheTransitionFadesOutAndPausesTheGroup) {
  TSceneSoundManager manager;
  const TSoundInstanceRef sound = SceneSound();
  manager.ApplyTransition(str("From"));
  manager.ApplyTransition(str("To"));
  At(manager, 100);
  manager.Pause(true);
  EXPECT_FALSE(manager.IsTransitionActive());
  // 100 ms into the dip the volume would be about 0.53. The pause drops the transition and returns
  // to the full level before its own fade begins.
  EXPECT_FLOAT_EQ(Volume(), 0.8f);
  for (int i = 1; i <= 19; ++i) At(manager, 100 + 15 * i);
  // Pausing again does not start the fade over.
  manager.Pause(true);
  // The 20th tick since the pause, 100 + 20 * 15 = 400 ms. The fade ends here only if the second
  // Pause(true) did not restart it.
  At(manager, 400);
  EXPECT_TRUE(manager.IsStopped());
  EXPECT_TRUE(sound->IsUserPaused());
  manager.Pause(false);
  EXPECT_FALSE(sound->IsUserPaused());
  At(manager, 415);
  // Resuming while it fades in does nothing.
  manager.Pause(false);
  // Together with the tick at 415 ms these make 20 ticks, so the fade-in is complete only if the
  // repeated Pause(false) left it alone.
  for (int i = 2; i <= 20; ++i) At(manager, 400 + 15 * i);
  EXPECT_FALSE(manager.IsFading());
  EXPECT_NEAR(Volume(), 0.8f, 1e-5);
}

// Builds a screen with the location at position 0, the dialog layer at 2 and the panel at 4. The
// empty scenes at 1 and 3 keep those positions.
class DialogSoundTest : public SceneSoundTest {
 protected:
  void SetUp() override {
    SceneSoundTest::SetUp();
    const std::string line = R"(<object type="TInterfaceImage" id="action_sound_dialog" f="box" st="end">
      <states><st id="end" a="0.1"/><st id="start" a="0.2"/><st id="pause" a="0.3"/></states></object>)";
    WriteScene("loc.sxm", R"(<object type="TImageObject" id="scene_action_sound_box" f="box"><objects>
      <object type="TSVInterfaceImage" id="emitter" f="box"/></objects></object>)");
    WriteScene("dialog.sxm", line);
    WriteScene("panel.sxm", line);
    Write("screen.xml", Expand(R"(<screen id="loc"><scenes>
      <s><sxm file="$loc.sxm"/></s><s/><s><sxm file="$dialog.sxm"/></s><s/><s><sxm file="$panel.sxm"/></s>
    </scenes></screen>)"));
    screen_.LoadScreenFile(str(Name("screen.xml").c_str()));
    ASSERT_EQ(screen_.SceneCount(), 5);
    // The sound managers are not given the screen by the tests; they reach its objects through the
    // game object's current screen.
    GameObject::Instance().SetCurrentScreen(&screen_);
  }
  // Both scenes are made from the same text, so the two lines share one id and only the scene
  // position tells them apart.
  TInterfaceImage* Line(int position) {
    return static_cast<TInterfaceImage*>(screen_.GetScene(position)->FindById(str("action_sound_dialog")));
  }

  TSceneScreen screen_;
};

TEST_F(DialogSoundTest, LinesGetTheirFileAndPausesSkipAnInactiveDialogLayer) {
  TDialogSoundManager& lines = TDialogSoundManager::Instance();
  // The extension of the name is kept: ".ogg" comes after it all the same.
  EXPECT_EQ(TDialogSoundManager::LineFile(str("hello.ogg")), str("audio/sfx/dialogs/hello.ogg.ogg"));
  lines.PlayOnPanel(str("hello"));
  EXPECT_EQ(Line(4)->SoundName(), str("audio/sfx/dialogs/hello.ogg"));
  EXPECT_EQ(Line(4)->CurrentStateName(), str("start"));
  EXPECT_EQ(Line(2)->CurrentStateName(), str("end"));
  lines.PlayOnDialogLayer(str("bye"));
  EXPECT_EQ(Line(2)->SoundName(), str("audio/sfx/dialogs/bye.ogg"));
  // An empty name ends the line: its sound name is cleared and its state goes back to "end".
  lines.PlayOnPanel(str());
  EXPECT_EQ(Line(4)->SoundName(), str());
  EXPECT_EQ(Line(4)->CurrentStateName(), str("end"));

  screen_.GetScene(2)->SetState(TScene::kInactive);
  lines.Pause(true);
  EXPECT_EQ(Line(2)->CurrentStateName(), str("start"));
  // The panel's line had already ended, yet the pause moves it to "pause", and resuming later
  // moves it to "start".
  EXPECT_EQ(Line(4)->CurrentStateName(), str("pause"));
  screen_.GetScene(2)->SetState(TScene::kActive);
  // A second pause is not ignored: the dialog layer, active by now, is reached by this call.
  lines.Pause(true);
  EXPECT_EQ(Line(2)->CurrentStateName(), str("pause"));
  lines.Pause(false);
  EXPECT_EQ(Line(2)->CurrentStateName(), str("start"));
  EXPECT_EQ(Line(4)->CurrentStateName(), str("start"));
}

TEST_F(DialogSoundTest, APauseMutesTheSceneSoundEmitters) {
  TSceneSoundManager manager;
  auto* emitter = static_cast<TInterfaceImage*>(screen_.GetScene(0)->FindById(str("emitter")));
  ASSERT_NE(emitter, nullptr);
  // No tick is needed: the emitter's own volume drops to 0 within the call, and Pause(false) sets
  // it straight back to the effects level of 0.8.
  manager.Pause(true);
  EXPECT_FLOAT_EQ(emitter->SoundVolume(), 0.0f);
  manager.Pause(false);
  EXPECT_FLOAT_EQ(emitter->SoundVolume(), 0.8f);
}

}  // namespace
}  // namespace QB50::test
