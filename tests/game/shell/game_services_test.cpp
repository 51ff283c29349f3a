// What the shell calls in the game folders above it reaches the versions installed for them; without them the
// null versions leave the game as a game without those folders.
#include "game/shell/game_services.h"
#include "game/shell/media_services.h"

#include <gtest/gtest.h>

#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "game/shell/location_screen.h"
#include "game/shell/shell_windows.h"
#include "core/sound/sound_manager.h"
#include "game/scene/scene.h"
#include "tests/core/sound/ogg_maker.h"
#include "tests/game/shell/game_config_fixture.h"

namespace QB50::test {
namespace {

// The address of this function serves as the window class id that NotebookWindowClass returns, so
// the last test can compare ids without opening a window. The cast to TWindow* fixes which pointer
// type goes into the void*, and whoever takes it out must cast back to that same type.
void* NewNotebook() { return static_cast<TWindow*>(new TWindow()); }

// One object implements all three interfaces, but each test installs it only where it needs it.
// The list therefore holds just the calls of the installed roles: a test that sets only the
// content sees no music lines.
class Recording : public TGameContent, public TMediaServices, public TGameScreens {
 public:
  bool FireTaskEvent(int kind, const str& text) override {
    Note("task " + std::to_string(kind) + " " + text.CStr());
    return false;
  }
  // Only "key" is held, and the question is not noted. Asking about items therefore leaves the
  // call list as it was.
  bool HasInventoryItem(const str& name) override { return name == str("key"); }
  void RunTaskAction(const char* action, const str& text) override { Note(std::string(action) + " " + text.CStr()); }
  void PlayMusicScheme(const str& name) override { Note(std::string("music ") + name.CStr()); }
  void PlayAmbientScheme(const str& name) override { Note(std::string("ambient ") + name.CStr()); }
  // The flag picks between two words, so a pause and a resume can be told apart in the list.
  void PauseSceneSounds(bool pause) override { Note(pause ? "pause" : "resume"); }
  void PauseDialogSounds(bool pause) override { Note(pause ? "pause lines" : "resume lines"); }
  void ApplySceneSoundTransition(const str& rule) override { Note(std::string("rule ") + rule.CStr()); }
  TWindowClassId NotebookWindowClass() override { return &NewNotebook; }

  // Calls stand in the order they arrived. Tests clear the list between steps so that each
  // comparison covers one action.
  std::vector<std::string> calls;

 private:
  void Note(const std::string& call) { calls.push_back(call); }
};

class GameServicesTest : public GameConfigTest {
 protected:
  // The installed pointers lead to the recording member, which dies with the fixture. They are
  // taken out first, so neither the base teardown nor the next test can call into it.
  void TearDown() override {
    InstallGameContent(nullptr);
    SetMediaServices(nullptr);
    InstallGameScreens(nullptr);
    GameConfigTest::TearDown();
  }
  // The game of the fixture with its rooms on a location screen.
  void WriteLocationGame() {
    WriteGame();
    WriteAsset("config/screens.xml", R"(<screens>
      <common type="TSceneScreen" file="nothing.xml"/><common type="TCommonScreen" file="loc.xml"/></screens>)");
    // Indexing comes after the writes so that the index takes in the files just written.
    IndexAssets();
  }
  Recording recording;
};

TEST_F(GameServicesTest, LocationsTellTheMediaTheirSchemesSceneChangesAndPauses) {
  // Installed before NewGame, because entering the first room already produces the calls compared
  // below.
  SetMediaServices(&recording);
  WriteLocationGame();
  NewGame();
  EXPECT_EQ(recording.calls, (std::vector<std::string>{"music m1", "ambient silent", "rule To"}));
  recording.calls.clear();
  ASSERT_TRUE(Walk("step_up"));
  // The rule for leaving comes first, then the schemes of the new room, then the rule for
  // arriving. Room1 had "m1" as its music, and the walk replaces it with "silent".
  EXPECT_EQ(recording.calls, (std::vector<std::string>{"rule From", "music silent", "ambient silent", "rule To"}));
  recording.calls.clear();
  game.CurrentScreen()->PauseSounds();
  game.CurrentScreen()->ResumeSounds();
  // Each of the two calls reaches the media twice, dialog lines before scene sounds, when pausing
  // and when resuming alike.
  EXPECT_EQ(recording.calls, (std::vector<std::string>{"pause lines", "pause", "resume lines", "resume"}));
}

TEST_F(GameServicesTest, SceneSoundsEndWithTheirSceneAndWithTheGame) {
  TSoundManager sound;
  RegisterOggDecoder();
  WriteLocationGame();
  SoundTest::WriteFile(folder_.Path() + "/assets/crackle.ogg", SoundTest::MakeOgg(1, 11025, 1.0));
  IndexAssets();
  // A sound that cannot be found gives an empty reference instead of a crash. The assertion on
  // both instances below then stops the test.
  auto play = [](const char* name) {
    TSoundRef s = TSound::Get(str(name));
    return s ? s->CreateInstance(true, 0) : TSoundInstanceRef();
  };
  NewGame();
  // Both instances come from the same file and differ only in the group given in the name. That
  // makes the group the one thing that can decide which of them is killed.
  TSoundInstanceRef scene = play("crackle?group=110"), effect = play("crackle");
  ASSERT_TRUE(scene && effect);
  // The location scene's script ends its sounds as it goes.
  ASSERT_TRUE(game.CurrentSceneScreen()->GetScene(0)->Script()->DoLuaString(str("OnDeleteScene()")));
  EXPECT_TRUE(scene->IsKilled());
  EXPECT_FALSE(effect->IsKilled());
  // The end of the game ends them too.
  scene = play("crackle?group=110");
  // The transition is added by hand so that "break_game" has somewhere to go from "playing". The
  // IsIn check below confirms that OnGameFinish took it.
  game.Events().StateEntry(str("playing")).transitions[str("break_game")] = str("app_run");
  game.inGame = true;
  game.OnGameFinish();
  EXPECT_TRUE(game.Events().IsIn("app_run"));
  EXPECT_TRUE(scene->IsKilled());
  EXPECT_FALSE(effect->IsKilled());
}

TEST_F(GameServicesTest, TaskEventsAndInventoryQuestionsGoToTheContent) {
  WriteLocationGame();
  // The null content holds nothing.
  EXPECT_FALSE(game.CheckClickCondition(str("existInventory(key)")));
  // Installed before NewGame so that entering room1 is recorded. The two inventory questions in
  // between add nothing to the list.
  InstallGameContent(&recording);
  EXPECT_TRUE(game.CheckClickCondition(str("existInventory(key)")));
  EXPECT_FALSE(game.CheckClickCondition(str("existInventory(rope)")));
  NewGame();
  EXPECT_EQ(recording.calls, (std::vector<std::string>{"task 9 room1"}));
}

TEST_F(GameServicesTest, TheNotebookWindowIsRegisteredOnlyWhenTheScreensHaveOne) {
  app_.wm->SetScript(new TWindowScript());
  TWindowScript* script = app_.wm->GetScript();
  RegisterShellWindowClasses();
  EXPECT_EQ(script->FindWindowType(str("TNoteScreen")), nullptr);
  InstallGameScreens(&recording);
  // Registration runs a second time because the first run took place while no screens were
  // installed. The class found afterwards is the very function that the recording returned.
  RegisterShellWindowClasses();
  EXPECT_EQ(script->FindWindowType(str("TNoteScreen")), &NewNotebook);
}

}  // namespace
}  // namespace QB50::test
