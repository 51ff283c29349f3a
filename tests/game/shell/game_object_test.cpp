#include "game/shell/game_object.h"

#include <gtest/gtest.h>

#include "core/runtime/input_event.h"
#include "core/services/game_state.h"
#include "core/ui/modal_window.h"
#include "game/scene/scene.h"
#include "game/shell/game_callbacks.h"
#include "tests/game/shell/shell_fixture.h"

namespace QB50::test {
namespace {

class GameObjectTest : public ShellTest {
 public:
  GameObject& game = GameObject::Instance();
};

TEST_F(GameObjectTest, TimersCountDownToZeroAndAutosaveTimeStopsAtItsCap) {
  struct Case {
    int32_t before, after;
  } cases[] = {{10, 0}, {15, 0}, {16, 1}, {30, 15}};
  for (const Case& c : cases) {
    game.Tasks()[str("task")].hintTimer = c.before;
    game.ActiveTasks() = {&game.Tasks()[str("task")]};
    game.hintCountdown = c.before;
    game.Update(15);
    EXPECT_EQ(game.Tasks()[str("task")].hintTimer, c.after) << c.before;
    EXPECT_EQ(game.hintCountdown, c.after) << c.before;
  }
  game.autosaveElapsed = 0x70000000 - 10;
  game.Update(15);
  EXPECT_EQ(game.autosaveElapsed, 0x70000000);
  game.Update(15);
  EXPECT_EQ(game.autosaveElapsed, 0x70000000);
}

TEST_F(GameObjectTest, TransitionScreenIsSteppedUntilItsScenesFinish) {
  WriteScene("leaving.sxm", Root());
  Write("out.xml", Expand(R"(<screen id="out"><scenes>
    <s><sxm file="empty"/></s><s><sxm file="$leaving.sxm"/></s></scenes></screen>)"));
  auto* leaving = new CountingScreen();
  leaving->LoadScreenFile(str(Name("out.xml").c_str()));
  auto* next = new CountingScreen();
  game.CommonScreens().emplace_back(leaving);
  game.CommonScreens().emplace_back(next);
  game.SetTransitionScreen(leaving);
  game.SetCurrentScreen(next);

  // Scene 0 absent, scene 1 playing: the transition stays and is drawn and stepped instead.
  game.Update(15);
  game.Update(15);
  EXPECT_EQ(game.TransitionScreen(), leaving);
  EXPECT_EQ(leaving->steps, 2);
  EXPECT_EQ(next->steps, 0);
  // Scene 1 finished: the next step deletes it and lets the transition go; the current screen runs after.
  EnterSceneRootState(leaving->GetScene(1), str("delete_scene"));
  game.Update(15);
  EXPECT_EQ(game.TransitionScreen(), nullptr);
  EXPECT_EQ(next->steps, 0);
  game.Update(15);
  EXPECT_EQ(next->steps, 1);
}

TEST_F(GameObjectTest, AutosaveRunsOnceAfterTheNextDraw) {
  GameStates("playing");
  game.autosaveElapsed = game.autosaveInterval;
  game.RunAutosaveTick();
  EXPECT_EQ(game.autosaveElapsed, 0);
  // A second notice before the draw finds no time elapsed: one save only.
  game.RunAutosaveTick();
  ASSERT_EQ(game.DelayedEvents().size(), 1u);
  game.Update(15);
  EXPECT_EQ(game.Events().CurrentStateName(), str("playing"));
  game.Draw();
  game.Update(15);
  EXPECT_EQ(game.Events().CurrentStateName(), str("saved"));
  EXPECT_TRUE(game.DelayedEvents().empty());

  // Disabled autosave queues nothing.
  game.autosaveEnabled = 0;
  game.autosaveElapsed = game.autosaveInterval;
  game.RunAutosaveTick();
  EXPECT_TRUE(game.DelayedEvents().empty());
}

TEST_F(GameObjectTest, KeysReachTheScreenAndEscapeAndF1OpenTheirWindows) {
  GameStates("app_run");
  RecordDialogs();
  auto* screen = new CountingScreen();
  game.CommonScreens().emplace_back(screen);
  game.SetCurrentScreen(screen);

  EXPECT_TRUE(game.OnKey(27 + 256, 0));  // compared as a signed byte
  EXPECT_EQ(TakeCalls(), (Calls{"screen:key283:0", "screen:pause:0", "screen:pauseSounds:0"}));
  EXPECT_EQ(Dialogs(), "scripts/pause_scene.lua");
  EXPECT_FALSE(game.inGame);
  EXPECT_EQ(CurrentCursorName(), str("normal"));
  // With the menu open Escape still reaches the screen but opens nothing more.
  EXPECT_TRUE(game.OnKey(27, 0));
  EXPECT_EQ(TakeCalls(), (Calls{"screen:key27:0"}));
  EXPECT_EQ(Dialogs(), "");

  game.ReturnToGame();
  EXPECT_TRUE(game.inGame);
  EXPECT_EQ(TakeCalls(), (Calls{"screen:resume:0", "screen:resumeSounds:0"}));
  // F1 without a scene has no tutorial to open: the pause it began is undone, and Escape still opens the menu.
  EXPECT_TRUE(game.OnKey(-100, 0));
  EXPECT_EQ(TakeCalls(), (Calls{"screen:key-100:0", "screen:pause:0", "screen:pauseSounds:0", "screen:resume:0",
                                "screen:resumeSounds:0"}));
  EXPECT_TRUE(game.inGame);
  EXPECT_EQ(Dialogs(), "");
  EXPECT_NE(ReadLog().find("ERROR: The tutorial did not open; the game goes on"), std::string::npos);
  EXPECT_TRUE(game.OnKey(27, 0));
  EXPECT_EQ(Dialogs(), "scripts/pause_scene.lua");
  game.ReturnToGame();
  TakeCalls();

  // Any other key: the screen's answer; 'P' with Alt and Shift in debug mode also reaches the screen.
  game.debug = true;
  EXPECT_FALSE(game.OnKey('P', 1 | 4));
  screen->keyResult = true;
  EXPECT_TRUE(game.OnKey('P', 1));
  EXPECT_EQ(TakeCalls(), (Calls{"screen:key80:0", "screen:key80:0"}));
  game.SetCurrentScreen(nullptr);
  EXPECT_FALSE(game.OnKey('A', 0));
}

// A menu whose script fails to open leaves the game as it was: in play, with Escape still opening the menu once
// the script works.
TEST_F(GameObjectTest, AMenuThatFailsToOpenLeavesTheGameInPlay) {
  GameStates("app_run");
  RecordDialogs();
  auto* screen = new CountingScreen();
  game.CommonScreens().emplace_back(screen);
  game.SetCurrentScreen(screen);
  app_.wm->GetScript()->DoLuaString(str("function DoModal(path) error('no such dialog') end"));
  EXPECT_TRUE(game.OnKey(27, 0));
  EXPECT_TRUE(game.inGame);
  EXPECT_EQ(TakeCalls(), (Calls{"screen:key27:0", "screen:pause:0", "screen:pauseSounds:0", "screen:resume:0",
                                "screen:resumeSounds:0"}));
  game.OnNoteButtonClick();
  EXPECT_TRUE(game.inGame);
  RecordDialogs();
  EXPECT_TRUE(game.OnKey(27, 0));
  EXPECT_FALSE(game.inGame);
  EXPECT_EQ(Dialogs(), "scripts/pause_scene.lua");
}

TEST_F(GameObjectTest, QuitRequestSavesOnlyInPlay) {
  RecordDialogs();
  EXPECT_FALSE(game.OnQuitRequest());  // no game state: the window just closes
  GameStates("playing");
  EXPECT_TRUE(game.OnQuitRequest());
  EXPECT_EQ(game.Events().CurrentStateName(), str("saved"));
  EXPECT_EQ(Dialogs(), "scripts/quitverify_scene.lua");
  // The confirmation gets its texts and handlers, which call the game's own Lua functions.
  TWindowScript* script = app_.wm->GetScript();
  ASSERT_TRUE(script->DoLuaString(str("return gDialogTable.main_text .. ' ' .. type(gDialogTable.NoHandler) .. "
                                      "' ' .. type(ReturnToGame)"), -1, 1));
  EXPECT_STREQ(script->PopString().CStr(), "quit_verify_txt function function");
  ASSERT_TRUE(script->DoLuaString(str("gDialogTable.NoHandler()")));
  EXPECT_TRUE(game.inGame);
  ResetGame();
  RecordDialogs();
  GameStates("app_run");
  EXPECT_TRUE(game.OnQuitRequest());
  EXPECT_EQ(game.Events().CurrentStateName(), str("app_run"));
  game.ConfirmExitGame();
  EXPECT_EQ(app_.quits, (std::vector<int>{0}));
}

// The session ends the game (SIGTERM, Ctrl+C): no question; a game in play is saved first, as a quit the player
// confirmed would have saved it.
TEST_F(GameObjectTest, SessionEndQuitsWithoutAskingAndSavesOnlyInPlay) {
  RecordDialogs();
  GameStates("playing");
  game.QuitWithoutAsking();
  EXPECT_EQ(game.Events().CurrentStateName(), str("saved"));
  EXPECT_EQ(Dialogs(), "");
  EXPECT_EQ(app_.quits, (std::vector<int>{0}));
  ResetGame();
  RecordDialogs();
  app_.quits.clear();
  GameStates("app_run");
  game.QuitWithoutAsking();
  EXPECT_EQ(game.Events().CurrentStateName(), str("app_run"));
  EXPECT_EQ(Dialogs(), "");
  EXPECT_EQ(app_.quits, (std::vector<int>{0}));
}

// The window script's Lua reaches the game state and the window manager: the UI library's SetState stores
// through "_SetState" ("++" counts up), GetState reads back, the three queries answer, SetTopModalOnly sets the
// manager's flag.
TEST_F(GameObjectTest, TheWindowScriptReachesTheGameStateAndTheTopModalFlag) {
  app_.wm->SetScript(new TWindowScript());
  TGameState::DestroyInstance();
  TGameState* state = TGameState::GetInstance();
  TWindowScript* script = app_.wm->GetScript();
  ASSERT_TRUE(script->DoLuaString(str("SetState('level', 3); SetState('mute', true); _SetState('++level', ''); "
                                      "SetTopModalOnly(true)")));
  EXPECT_EQ(state->GetState(str("level")), str("4"));
  EXPECT_TRUE(state->QueryMuteGame());
  EXPECT_TRUE(app_.wm->GetTopModalOnly());
  ASSERT_TRUE(script->DoLuaString(
      str("return GetState('level') .. tostring(QueryMuteGame()) .. tostring(QueryRestartMode()) .. "
          "tostring(QueryJumpToMenu())"), -1, 1));
  EXPECT_STREQ(script->PopString().CStr(), "4truefalsefalse");
  TGameState::DestroyInstance();
  ASSERT_TRUE(script->DoLuaString(str("return tostring(GetState)"), -1, 1));
  EXPECT_STREQ(script->PopString().CStr(), "nil");
}

// The window's close request goes to the quit question; a request the game declines (outside play, or while
// the question is already open) quits nothing by itself.
TEST_F(GameObjectTest, ACloseRequestTheGameDeclinesDoesNotQuit) {
  RecordDialogs();
  TInputEvent close;
  close.kind = kEventClose;
  EXPECT_TRUE(GameOnEvent(&close));  // no game state
  EXPECT_TRUE(app_.quits.empty());
  GameStates("playing");
  EXPECT_TRUE(GameOnEvent(&close));
  EXPECT_EQ(Dialogs(), "scripts/quitverify_scene.lua");
  // The question is open: a second request asks nothing more and does not quit.
  auto* top = new TModalWindow();
  app_.wm->PushModal(top);
  auto* question = new TWindow();
  question->SetName(str("quit_verify"));
  top->AddChild(question, true);
  EXPECT_TRUE(GameOnEvent(&close));
  EXPECT_EQ(Dialogs(), "");
  EXPECT_TRUE(app_.quits.empty());
}

TEST_F(GameObjectTest, GameFinishBreaksOffPlayOnlyWhenTheGameTakesIt) {
  RecordDialogs();
  GameStates("playing");
  game.OnGameFinish();  // no "break_game" from "playing": nothing happens
  EXPECT_TRUE(game.inGame);
  game.Events().StateEntry(str("playing")).transitions[str("break_game")] = str("app_run");
  game.OnGameFinish();
  EXPECT_FALSE(game.inGame);
  EXPECT_EQ(game.Events().CurrentStateName(), str("app_run"));
  EXPECT_EQ(Dialogs(), "scripts/pause_scene.lua");
}

TEST_F(GameObjectTest, NewGameLoadsPanelsAndScreensOfTheConfiguration) {
  WriteScene("loc.sxm", Root() + Box("a", 0, 0));
  WriteAsset("panel.sxm", "<scene id=\"panel\"><resources><r file=\"$res.xml\"/></resources></scene>");
  WriteAsset("nothing.xml", R"(<screen id="AbsolutelyNothingScreen"/>)");
  WriteAsset("loc.xml", R"(<screen id="loc"><scenes><s><sxm file="$loc.sxm"/></s></scenes>
    <config panel="main"/></screen>)");
  WriteAsset("config/panels.xml", R"(<panels><p id="main" file="panel.sxm"/></panels>)");
  WriteAsset("config/screens.xml", R"(<screens>
    <common type="TSceneScreen" file="nothing.xml"/>
    <minigame type="TBaseScreen" file="loc.xml"/>
    <common type="TUnknownScreen" file="loc.xml"/>
    <other type="TSceneScreen" file="loc.xml"/>
  </screens>)");
  IndexAssets();
  EXPECT_TRUE(game.StartNewGame());
  EXPECT_EQ(game.CommonScreens().size(), 1u);
  EXPECT_EQ(game.MinigameScreens().size(), 1u);
  EXPECT_NE(game.FindPanelScene(str("main")), nullptr);
  auto* loc = dynamic_cast<TBaseScreen*>(game.FindScreen(str("loc")));
  ASSERT_NE(loc, nullptr);
  EXPECT_EQ(loc->GetPanelId(), str("main"));
  EXPECT_NE(loc->GetScene(0)->FindById(str("a")), nullptr);
  // The empty screen is the one a change of location without an event shows.
  EXPECT_TRUE(game.ChangeLocation(nullptr));
  EXPECT_EQ(game.CurrentScreen(), game.FindScreen(str("AbsolutelyNothingScreen")));
  game.DeleteScreens();
  EXPECT_EQ(game.CurrentScreen(), nullptr);
  EXPECT_EQ(game.FindScreen(str("loc")), nullptr);
}

}  // namespace
}  // namespace QB50::test
