// Menus and dialogs opened as their window scripts open them: the pause menu's buttons follow the game-event
// machine, its deferred actions, the profile window's limit and deletion, the options' levels and display
// mode, and the quit confirmation.
#include "game/shell/menus.h"

#include <gtest/gtest.h>

#include <map>

#include "core/resources/prefs_db.h"
#include "core/runtime/settings.h"
#include "core/services/game_state.h"
#include "core/sound/sound_manager.h"
#include "core/ui/modal_window.h"
#include "core/ui/window_script.h"
#include "game/scene/list_box.h"
#include "game/scene/slider_image.h"
#include "game/scene/save_buffer.h"
#include "game/scene/text_object.h"
#include "game/scene/scene.h"
#include "core/runtime/message.h"
#include "core/ui/slider.h"
#include "game/shell/media_services.h"
#include "game/shell/options_window.h"
#include "game/shell/profiles.h"
#include "game/shell/shell_windows.h"
#include "tests/core/sound/ogg_maker.h"
#include "tests/game/shell/shell_fixture.h"

namespace QB50::test {
namespace {

// The display mode as the options see it.
class MenuApp : public ShellApp {
 public:
  // Reports success and counts the request, so a test can tell a display that was left alone from
  // one switched and switched back: both end with full false, but switches is 0 in the first case
  // and 2 in the second.
  bool SetFullscreen(bool on) override {
    full = on;
    ++switches;
    return true;
  }
  bool IsFullscreen() const override { return full; }
  bool full = false;
  int switches = 0;
};

// Runs menu windows against a small game-event machine, real profiles and scenes written to disk.
// A test writes a scene, opens a window on it with Open, fetches it with Top, then drives it by
// calling its Lua handlers through Click and passing time through Update. A deferred action also
// needs EndScene before the next Update, since nothing here plays the closing animation to its
// end.
class MenusTest : public ShellTest {
 public:
  // The base fixture has to be set up first, because menuApp_ borrows the window manager that app_
  // holds. Scene and window classes are registered before any scene or script names them, and the
  // main loop script is indexed before it is run.
  void SetUp() override {
    ShellTest::SetUp();
    HoldClock();
    screen_ = InstallPlainScreen();
    SetAppServices(&menuApp_);
    // Both service objects now point at the same window manager, so windows opened through either
    // land on one modal stack; TearDown clears this copy of the pointer.
    menuApp_.wm = app_.wm;
    SetSetting("encryptionkey", "pqmvwtrzKQXJ");
    RegisterMenuSceneClasses();
    RegisterShellWindowClasses();
    UserProfiles::Create();
    // A main loop waiting for messages, as the game's: dialogs open inside its coroutine.
    WriteAsset("scripts/mainloop.lua", "return function() while true do WaitForMessage() end end\n");
    IndexAssets();
    ASSERT_TRUE(app_.wm->GetScript()->RunFile(str("scripts/mainloop.lua")));
    // The game's states: the menu of a fresh start and play.
    GameEvents& events = GameObject::Instance().Events();
    for (const char* state : {"app_run", "playing", "paused", "loaded"}) events.StateEntry(str(state));
    // The menus decide which buttons to offer from these transitions. app_run accepts a new game
    // and a load but neither save nor quit, and no state here accepts resume_game, so tests that
    // need the resume button add that transition themselves.
    events.StateEntry(str("app_run")).transitions[str("start_new_game")] = str("playing");
    events.StateEntry(str("app_run")).transitions[str("load")] = str("loaded");
    events.StateEntry(str("playing")).transitions[str("save")] = str("paused");
    events.StateEntry(str("playing")).transitions[str("quit")] = str("app_run");
    // Two events lead from paused to the same state, so reaching loaded does not tell which of
    // them was sent.
    for (const char* event : {"continue", "load"}) events.StateEntry(str("paused")).transitions[str(event)] = str("loaded");
    // Saving while paused leads back to paused, so a save made from a menu leaves the machine
    // where it was.
    events.StateEntry(str("paused")).transitions[str("save")] = str("paused");
    events.SetState(str("app_run"));
    GameObject::Instance().inGame = false;
  }
  // Profiles and game state are destroyed while menuApp_ is still the installed service. After
  // that app_ is put back, so the base teardown meets the services it set up itself.
  void TearDown() override {
    UserProfiles::Destroy();
    TGameState::DestroyInstance();
    menuApp_.wm = nullptr;
    SetAppServices(&app_);
    ShellTest::TearDown();
  }

  // A scene with SCENE_ROOT and the given buttons (each a box with the states a menu enters).
  void WriteMenuScene(const std::string& file, const std::vector<std::string>& ids) {
    // Window code looks the root up by this id to play the opening and closing animations. An
    // empty list of ids still gives a usable scene holding just the root.
    std::string objects = R"(<object type="TImageObject" id="SCENE_ROOT"><states><st id="appear"/>
        <st id="disappear"/></states></object>)";
    int x = 0;
    for (const std::string& id : ids) {
      // x grows before it is used, so the first box sits at 10,0, the second at 20,0 and so on,
      // keeping the positions distinct.
      objects += "<object type=\"TImageObject\" id=\"" + id + "\" f=\"dot\" p=\"" + std::to_string(x += 10) +
                 ",0\"><states>";
      // Both disabled and disable are needed: the pause menu shows a refused button in the first
      // state, while the save, load and player windows use the second.
      for (const char* st : {"normal", "disabled", "disable", "appear", "disappear", "idle", "pressed",
                             "not_pressed", "checked", "not_checked"})
        objects += std::string("<st id=\"") + st + "\"/>";
      objects += "</states></object>";
    }
    // Two files make one scene: the .sxm holds the objects and the .xml is the description a
    // window is given, which refers to the .sxm by its expanded name.
    WriteScene(file + ".sxm", objects);
    Write(file + ".xml", Expand("<scene><sxm file=\"$" + file + ".sxm\"/></scene>"));
  }
  // Writes scripts/<script> making a window of the class on the scene description, and opens it as the game
  // does (through RunDialogScript).
  void Open(const std::string& script, const std::string& windowClass, const std::string& scene) {
    // Compiled scripts are kept by name: each opening writes one of its own.
    const std::string file = script.substr(0, script.size() - 4) + std::to_string(opened_ + 1) + ".lua";
    // The file name was built from opened_ + 1 and the counter is raised here, so both carry the
    // same number: the first opening of pause_scene.lua writes pause_scene1.lua with a window
    // named menu1. The script name must end in a four-character extension, which is cut off before
    // the number is added.
    WriteAsset("scripts/" + file, "MakeDialog{ " + windowClass + "{ name = 'menu" + std::to_string(++opened_) +
                                        "', w = kMax, h = kMax, scene = '" + Name(scene) + "' } }\n");
    IndexAssets();
    ASSERT_TRUE(RunDialogScript(str(file.c_str()), str()));
  }
  // Looks under the topmost modal for the window made by the latest Open, by its numbered name.
  // The result is null when there is no modal, no such child, or a child of another class, so the
  // cast is reached just for a matching type; callers check for null before use.
  template <class T>
  T* Top() {
    TWindow* top = app_.wm->GetTopModal();
    if (!top) return nullptr;
    TWindow* found = top->FindChild(str(("menu" + std::to_string(opened_)).c_str()), -1);
    return found && found->IsKindOf(&T::ClassId) ? static_cast<T*>(found) : nullptr;
  }
  // Time advances by 15 before each pass, so the windows see a later clock on every update.
  // Deferred menu actions and button refreshes happen in these passes, not in the click itself.
  void Update(int passes = 1) {
    for (int i = 0; i < passes; ++i) {
      gTestNow += 15;
      app_.wm->Update();
    }
  }
  // A missing object gives a text that matches no state name, so a wrong id fails the comparison
  // with a readable message instead of dereferencing null.
  static std::string State(TSceneWindow* window, const char* id) {
    TSceneObject* object = window->FindObject(id);
    return object ? object->CurrentStateName().CStr() : "<none>";
  }
  // Calls a function bound in the window's scene.
  static void Click(TSceneWindow* window, const char* function) {
    // Calling the bound function directly goes past the button and its drawn state, so a refusal
    // has to come from the handler. A failed ASSERT here leaves just this helper; the test that
    // called it carries on.
    ASSERT_TRUE(window->SceneScript()->DoLuaString(str((std::string(function) + "()").c_str())));
  }
  // The end of the closing animation: the scene is deleted.
  static void EndScene(TSceneWindow* window) { window->GetFirstScene()->SetState(TScene::kDeleted); }
  // Gives the store behind the profiles, which lets a test read what the options wrote rather than
  // what the window still holds in memory.
  TPrefsDB& Db() { return *UserProfiles::Instance()->Database(); }

  MenuApp menuApp_;
  TSoundManager sound_;
  TScreen* screen_ = nullptr;
  // Counts openings and also names the newest window and script, so Top finds the last window
  // opened even if others lie beneath it.
  int opened_ = 0;
};

// Ids the pause menu looks up in its scene. Welcome is a text and not a button, but it is written
// as a box like the others, so its wording is read through the window's GetText.
const std::vector<std::string> kPauseButtons = {"Welcome",  "NewGame", "Continue", "ResumeGame", "SaveGame",
                                                "LoadGame", "Options", "Credits",  "Quit"};

// Starts in app_run with no profile and no saves. LoadGame is disabled although app_run accepts
// load, because there is nothing to load; Quit and SaveGame are disabled because the state has no
// transition for them.
TEST_F(MenusTest, PauseMenuButtonsFollowTheGameEventsAndNewGameRunsAfterTheClosingAnimation) {
  WriteMenuScene("pause", kPauseButtons);
  Open("pause_scene.lua", "TPauseMenu", "pause.xml");
  TPauseMenu* menu = Top<TPauseMenu>();
  ASSERT_NE(menu, nullptr);
  Update();
  EXPECT_EQ(State(menu, "NewGame"), "normal");
  EXPECT_EQ(State(menu, "LoadGame"), "disabled");  // nothing saved yet
  EXPECT_EQ(State(menu, "Quit"), "disabled");
  EXPECT_EQ(State(menu, "SaveGame"), "disabled");
  ASSERT_NE(menu->GetText("Welcome"), nullptr);
  EXPECT_EQ(std::string(menu->GetText("Welcome")->text.CStr()), "entername_txt");
  // New game: the closing animation first, then the event.
  Click(menu, "OnNewGameButtonClick");
  EXPECT_EQ(State(menu, "SCENE_ROOT"), "disappear");
  // The scene is still closing during this pass, so the machine must stay in app_run. Once
  // EndScene marks the scene deleted, the next pass sends the event and the window leaves the
  // modal stack.
  Update();
  EXPECT_TRUE(GameObject::Instance().Events().IsIn("app_run"));
  EndScene(menu);
  Update();
  EXPECT_TRUE(GameObject::Instance().Events().IsIn("playing"));
  EXPECT_TRUE(GameObject::Instance().inGame);
  EXPECT_EQ(app_.wm->GetTopModal(), screen_);
}

TEST_F(MenusTest, EscapeSavesAndContinueLoadsTheAutosaveAndQuitAsksFirst) {
  GameObject& game = GameObject::Instance();
  UserProfiles::Instance()->CreateNewUser(str("A"));
  game.Events().SetState(str("playing"));
  game.inGame = true;
  WriteMenuScene("pause", kPauseButtons);
  // Written by hand instead of through Open because the Escape handler runs the script under its
  // plain, unnumbered name. The window is therefore called pause, and Top would not find it.
  WriteAsset("scripts/pause_scene.lua",
             Expand("MakeDialog{ TPauseMenu{ name = 'pause', w = kMax, h = kMax, scene = '$pause.xml' } }\n"));
  IndexAssets();
  // Escape in play: the autosave, then the menu.
  EXPECT_TRUE(game.OnKey(kKeyEscape, 0));
  EXPECT_EQ(game.ListSaves(), std::vector<str>{str("Autosave")});
  EXPECT_FALSE(game.inGame);
  TWindow* found = app_.wm->GetTopModal()->FindChild(str("pause"), -1);
  ASSERT_NE(found, nullptr);
  auto* menu = static_cast<TPauseMenu*>(found);
  // Continue is offered because paused accepts it and the autosave now exists. A new game and a
  // resume have no transition from paused, so their buttons are disabled.
  Update();
  EXPECT_EQ(State(menu, "Continue"), "normal");
  EXPECT_EQ(State(menu, "NewGame"), "disabled");
  EXPECT_EQ(State(menu, "ResumeGame"), "disabled");
  EXPECT_FALSE(menu->GetText("Welcome")->localized);  // the welcome with the player's name
  // Buttons shown disabled do not close the menu (it would stay on top, unseen, taking every click).
  Click(menu, "OnNewGameButtonClick");
  Click(menu, "OnResumeGameButtonClick");
  EXPECT_NE(State(menu, "SCENE_ROOT"), "disappear");
  Update();
  EXPECT_NE(app_.wm->GetTopModal(), screen_);
  EXPECT_TRUE(game.Events().IsIn("paused"));
  // Continue shown disabled (its event refused where a load is taken) loads nothing either.
  std::map<str, str>& paused = game.Events().StateEntry(str("paused")).transitions;
  const str continued = paused[str("continue")];
  paused.erase(str("continue"));
  // Raising the flag makes the open menu work its buttons out again on the next pass, here from
  // the transition table that was just edited.
  UserProfiles::ProfilesChanged() = true;
  Update();
  EXPECT_EQ(State(menu, "Continue"), "disabled");
  Click(menu, "OnContinueButtonClick");
  EXPECT_TRUE(game.Events().IsIn("paused"));
  EXPECT_NE(app_.wm->GetTopModal(), screen_);
  paused[str("continue")] = continued;
  // No Update has run since the transition was put back, so the button is still drawn disabled,
  // yet the click loads. The handler goes by what the event machine accepts at that moment. The
  // load also happens at once, without waiting for the closing animation.
  Click(menu, "OnContinueButtonClick");
  EXPECT_TRUE(game.Events().IsIn("loaded"));
  EXPECT_TRUE(game.inGame);
  EXPECT_EQ(app_.wm->GetTopModal(), screen_);

  // Quit: the confirmation dialog, whose yes handler quits the program.
  game.Events().SetState(str("playing"));
  Open("pause_scene.lua", "TPauseMenu", "pause.xml");
  menu = Top<TPauseMenu>();
  ASSERT_NE(menu, nullptr);
  Update();
  EXPECT_EQ(State(menu, "Quit"), "normal");
  // A game that can be resumed: its button closes the menu and play goes on once the animation has run.
  game.Events().StateEntry(str("playing")).transitions[str("resume_game")] = str("playing");
  UserProfiles::ProfilesChanged() = true;
  Update();
  EXPECT_EQ(State(menu, "ResumeGame"), "normal");
  Click(menu, "OnResumeGameButtonClick");
  EXPECT_EQ(State(menu, "SCENE_ROOT"), "disappear");
  EndScene(menu);
  Update();
  EXPECT_EQ(app_.wm->GetTopModal(), screen_);
  EXPECT_TRUE(game.inGame);
  EXPECT_TRUE(game.Events().IsIn("playing"));
  game.inGame = false;
  Open("pause_scene.lua", "TPauseMenu", "pause.xml");
  menu = Top<TPauseMenu>();
  ASSERT_NE(menu, nullptr);
  Update();
  // The scene is given the ids of the question and its two answers, and its description is then
  // written to the path the quit handler hands to the script as gDialogTable.scene_name.
  WriteMenuScene("yes_no", {"main_text", "button_text_yes", "button_text_no"});
  WriteAsset("scenes/ui_dialogs/yes_no/yes_no.xml", Expand("<scene><sxm file=\"$yes_no.sxm\"/></scene>"));
  // The script calls the yes handler as soon as the dialog is made, so a single click on Quit both
  // opens the question and answers it. The dialog stays open afterwards, which lets its texts be
  // checked below.
  WriteAsset("scripts/quitverify_scene.lua",
             "MakeDialog{ TYesNoDlg{ name = 'quit_verify', w = kMax, h = kMax, scene = gDialogTable.scene_name } }\n"
             "if gDialogTable.YesHandler then gDialogTable.YesHandler() end\n");
  IndexAssets();
  Click(menu, "OnQuitGameButtonClick");
  // One entry of 0 means the program was asked to quit exactly once, with exit code 0.
  EXPECT_EQ(menuApp_.quits, std::vector<int>{0});
  TWindow* dialog = app_.wm->GetTopModal()->FindChild(str("quit_verify"), -1);
  ASSERT_NE(dialog, nullptr);
  auto* yesNo = static_cast<TYesNoDlg*>(dialog);
  ASSERT_NE(yesNo->GetText("main_text"), nullptr);
  EXPECT_EQ(std::string(yesNo->GetText("main_text")->text.CStr()), "quit_verify_txt");
  EXPECT_EQ(std::string(yesNo->GetText("button_text_no")->text.CStr()), "no_txt");
}

TEST_F(MenusTest, TheSaveWindowHidesTheAutosaveAndTheLoadWindowLoadsAnySave) {
  GameObject& game = GameObject::Instance();
  UserProfiles::Instance()->CreateNewUser(str("A"));
  game.Events().SetState(str("playing"));
  ASSERT_TRUE(game.SendGameEvent(str("save")));  // the autosave
  WriteMenuScene("saves", {"new_button", "rename_button", "delete_button", "edit_window", "ok_button"});
  Open("saves_scene.lua", "TSavesScreen", "saves.xml");
  TSavesScreen* saves = Top<TSavesScreen>();
  ASSERT_NE(saves, nullptr);
  // One save exists by now, but the list is empty because the autosave is kept out of the names a
  // player may overwrite, rename or delete here.
  EXPECT_TRUE(saves->List().records.empty());
  EXPECT_EQ(State(saves, "new_button"), "normal");
  Click(saves, "OnNewButtonClick");
  EXPECT_EQ(State(saves, "edit_window"), "appear");
  // Without a name the edit window stays open and nothing is saved.
  saves->editText = str();
  Click(saves, "OnOkInEditWndButtonClick");
  EXPECT_EQ(State(saves, "edit_window"), "appear");
  EXPECT_TRUE(saves->List().records.empty());
  saves->editText = str("Harbour");
  Click(saves, "OnOkInEditWndButtonClick");
  EXPECT_EQ(saves->List().records, std::vector<str>{str("Harbour")});
  EXPECT_EQ(State(saves, "edit_window"), "disappear");
  // Renaming the chosen save.
  saves->List().chosen = 0;
  // chosen counts within the visible list, where Harbour is 0, although the game's own list has
  // the autosave in front of it. The rename must reach Harbour and leave Autosave alone, as the
  // full list shows.
  Click(saves, "OnRenameButtonClick");
  saves->editText = str("Quay");
  Click(saves, "OnOkInEditWndButtonClick");
  EXPECT_EQ(game.ListSaves(), (std::vector<str>{str("Autosave"), str("Quay")}));
  // The window found by Top is a child of the modal that MakeDialog put up, so the modal itself is
  // popped, by its own id.
  app_.wm->DoPopModal(app_.wm->GetTopModal()->GetIdString());

  WriteMenuScene("pause", kPauseButtons);
  // The pause menu is opened first so that the load window lies over it. A successful load has to
  // close both, which is why the plain screen is expected on top at the end.
  Open("pause_scene.lua", "TPauseMenu", "pause.xml");
  WriteMenuScene("loads", {"ok_button"});
  Open("loads_scene.lua", "TLoadsScreen", "loads.xml");
  TLoadsScreen* loads = Top<TLoadsScreen>();
  ASSERT_NE(loads, nullptr);
  EXPECT_EQ(loads->List().records, (std::vector<str>{str("Autosave"), str("Quay")}));
  // The point lies away from the list and the button, so no record ends up chosen and the OK
  // button is disabled.
  EXPECT_TRUE(loads->OnMouseDown(TPoint(900, 700)));
  EXPECT_EQ(State(loads, "ok_button"), "disable");
  // Unlike the save window, this list includes the autosave at 0, so 1 is Quay.
  loads->List().chosen = 1;
  Click(loads, "OnOkButtonClick");
  EXPECT_TRUE(game.Events().IsIn("loaded"));
  EXPECT_TRUE(game.inGame);
  EXPECT_EQ(app_.wm->GetTopModal(), screen_);
}

// The music and ambience as the menus see them: the current schemes and the switches asked for.
class SchemeRecorder : public TMediaServices {
 public:
  void PlayMusicScheme(const str& name) override { Switch("music", music, name); }
  void PlayAmbientScheme(const str& name) override { Switch("ambient", ambient, name); }
  str GetMusicScheme() override { return music; }
  str GetAmbientScheme() override { return ambient; }
  void ApplyVolumes() override { calls.push_back("volumes"); }
  str music, ambient;
  std::vector<std::string> calls;

 private:
  // Every request is noted, even one with an empty name, but an empty name leaves the current
  // scheme as it was. The log therefore shows what was asked for, and the two fields show what
  // would be playing.
  void Switch(const char* what, str& current, const str& name) {
    calls.push_back(std::string(what) + " " + name.CStr());
    if (!name.IsEmpty()) current = name;
  }
};

// Each of the three windows must switch to the menu schemes on opening and, after a resume, ask
// for the schemes that were playing before. The comparisons are of whole vectors, so music has to
// come before ambience and no extra request may slip in.
TEST_F(MenusTest, MenusOverTheGamePlayTheMenuSchemesAndGiveTheGameItsOwnBack) {
  SchemeRecorder media;
  SetMediaServices(&media);
  GameObject& game = GameObject::Instance();
  game.Events().StateEntry(str("paused")).transitions[str("resume_game")] = str("playing");
  WriteMenuScene("pause", kPauseButtons);
  WriteMenuScene("other", {});
  const std::vector<std::string> kept = {"music main_menu", "ambient main_menu"};
  const std::vector<std::string> given = {"music room", "ambient wind"};
  const struct {
    const char* script;
    const char* windowClass;
    const char* scene;
    const char* resume;
  } kMenus[] = {{"pause_scene.lua", "TPauseMenu", "pause.xml", "OnResumeGameButtonClick"},
                {"tutorial_scene.lua", "TTutorialMenu", "other.xml", "OnResumeGameButtonClick"},
                {"cheat_scene.lua", "TCheatMenu", "other.xml", "OnResumeGameButtonClick"}};
  for (const auto& m : kMenus) {
    // The previous round has changed the recorded schemes, so the game's own are set afresh before
    // each window opens and remembers them.
    media.music = str("room");
    media.ambient = str("wind");
    media.calls.clear();
    game.Events().SetState(str("paused"));
    game.inGame = false;
    Open(m.script, m.windowClass, m.scene);
    // Top needs one class at compile time, so the loop finds the window by name and treats it as
    // the base class the three menus share.
    auto* menu = static_cast<TSceneWindow*>(app_.wm->GetTopModal()->FindChild(
        str(("menu" + std::to_string(opened_)).c_str()), -1));
    ASSERT_NE(menu, nullptr) << m.windowClass;
    EXPECT_EQ(media.calls, kept) << m.windowClass;
    // Dropping the opening requests here leaves just those made by the resume for the comparison
    // with given.
    media.calls.clear();
    Click(menu, m.resume);
    EndScene(menu);
    Update();
    EXPECT_TRUE(game.inGame) << m.windowClass;
    EXPECT_EQ(media.calls, given) << m.windowClass;
  }
  // The recorder is a local of this test, so it is taken out of the services before it goes out of
  // scope.
  SetMediaServices(nullptr);
}

TEST_F(MenusTest, ANewGameFromTheMenuEndsTheSceneSoundsAndTheOptionsReapplyTheLevels) {
  SchemeRecorder media;
  SetMediaServices(&media);
  RegisterOggDecoder();
  SoundTest::WriteFile(folder_.Path() + "/assets/crackle.ogg", SoundTest::MakeOgg(1, 11025, 1.0));
  IndexAssets();
  TSoundRef crackle = TSound::Get(str("crackle?group=110"));
  ASSERT_TRUE(crackle);
  // Holding a reference keeps the instance available after the menu has ended it, so IsKilled can
  // still be asked.
  const TSoundInstanceRef scene = crackle->CreateInstance(true, 0);
  WriteMenuScene("pause", kPauseButtons);
  Open("pause_scene.lua", "TPauseMenu", "pause.xml");
  TPauseMenu* menu = Top<TPauseMenu>();
  ASSERT_NE(menu, nullptr);
  Click(menu, "OnNewGameButtonClick");
  EndScene(menu);
  Update();
  EXPECT_TRUE(scene->IsKilled());
  // The options' OK hands the new levels to the music and ambience.
  WriteMenuScene("options", {});
  Open("options_scene.lua", "TOptionsScreen", "options.xml");
  auto* options = Top<TOptionsScreen>();
  ASSERT_NE(options, nullptr);
  // Clears what opening the window asked for, so the next check sees OK alone: one volume request
  // and no change of scheme.
  media.calls.clear();
  Click(options, "OnOkButtonClick");
  EXPECT_EQ(media.calls, std::vector<std::string>{"volumes"});
  SetMediaServices(nullptr);
}

TEST_F(MenusTest, TutorialScrollsByLinesAndReturnsToTheGameOnce) {
  // Entering a state runs its script, so these Lua globals count how often the knob was sent up or
  // down.
  std::string knob = R"(<object type="TImageObject" id="knob"><states><st id="ScrollUp">
      <script>ups = (ups or 0) + 1</script></st><st id="ScrollDown"><script>downs = (downs or 0) + 1</script></st>
      </states></object>)";
  WriteScene("tutorial.sxm", R"(<object type="TImageObject" id="SCENE_ROOT"><states><st id="appear"/>
      <st id="disappear"/></states></object>)" + knob);
  Write("tutorial.xml", Expand("<scene><sxm file=\"$tutorial.sxm\"/></scene>"));
  Open("tutorial_scene.lua", "TTutorialMenu", "tutorial.xml");
  TTutorialMenu* tutorial = Top<TTutorialMenu>();
  ASSERT_NE(tutorial, nullptr);
  TScript* script = tutorial->SceneScript();
  // The or 0 covers a counter that no state has set yet, which would otherwise be nil. One result
  // is requested from Lua and popped as a number.
  auto count = [script](const char* name) {
    script->DoLuaString(str((std::string("return ") + name + " or 0").c_str()), -1, 1);
    return int(script->PopNumber());
  };
  // The sign gives the direction and the size the number of steps: -3 enters ScrollUp three times,
  // 0 enters neither state and 2 enters ScrollDown twice. The wheel event further down adds one
  // more step up, making four, even though it returns false.
  ASSERT_TRUE(script->DoLuaString(str("OnUIControlMessage('scroll_lines', -3)")));
  ASSERT_TRUE(script->DoLuaString(str("OnUIControlMessage('scroll_lines', 0)")));
  ASSERT_TRUE(script->DoLuaString(str("OnUIControlMessage('scroll_lines', 2)")));
  EXPECT_EQ(count("ups"), 3);
  EXPECT_EQ(count("downs"), 2);
  EXPECT_FALSE(tutorial->OnMouseButton(TPoint(0, 0), kWheelAway));
  EXPECT_EQ(count("ups"), 4);
  GameObject::Instance().inGame = false;
  // The machine is in app_run, which has no resume_game transition, yet inGame is set once the
  // scene ends; the tutorial's return does not hang on that event.
  Click(tutorial, "OnResumeGameButtonClick");
  EndScene(tutorial);
  Update();
  EXPECT_TRUE(GameObject::Instance().inGame);
  EXPECT_EQ(app_.wm->GetTopModal(), screen_);
}

// Covers the options window built from widgets instead of a scene. Its slider runs from 0 to 1,
// changes the group volume as soon as it moves, and reaches the database when SaveVolumes is
// called.
TEST_F(MenusTest, TheWidgetOptionsWindowShowsAndStoresLevelsInThousandths) {
  UserProfiles::Instance()->CreateNewUser(str("A"));
  WriteAsset("scripts/widget_options.lua",
             "MakeDialog{ OptionsWindow{ name = 'opts', w = 400, h = 300,\n"
             "  Slider{ name = 'sfxlevelslider', x = 10, y = 10, w = 200, h = 20 },\n"
             "  Button{ name = 'mutebox', x = 10, y = 50, w = 20, h = 20, type = kToggle } } }\n");
  IndexAssets();
  ASSERT_TRUE(RunDialogScript(str("widget_options.lua"), str()));
  TWindow* found = app_.wm->GetTopModal()->FindChild(str("opts"), -1);
  ASSERT_TRUE(found && found->IsKindOf(&TOptions::ClassId));
  auto* options = static_cast<TOptions*>(found);
  auto* slider = static_cast<TSlider*>(options->FindChild(str("sfxlevelslider"), -1));
  ASSERT_TRUE(slider && slider->IsKindOf(&TSlider::ClassId));
  EXPECT_FLOAT_EQ(slider->GetValue(), 0.75f);
  slider->SetValue(1.0f, true);
  // The message is built by hand with the slider's name; the window reads the new value from the
  // slider itself. A name it does not know is answered with false, which leaves the message to
  // others.
  TMessage moved(kSliderValChanged, str("sfxlevelslider"), options);
  EXPECT_TRUE(options->OnMessage(&moved));
  EXPECT_FLOAT_EQ(sound_.GetGroupVolume(kSoundGroupEffects), 1.0f);
  TMessage other(kSliderValChanged, str("elsewhere"), options);
  EXPECT_FALSE(options->OnMessage(&other));
  ASSERT_TRUE(app_.wm->GetScript()->DoLuaString(str("SaveVolumes()")));
  // The slider's 1.0 is stored as 1000. Applying the stored settings divides by 1024, so the
  // volume then read back is 1000 / 1024, about 0.977.
  EXPECT_EQ(Db().GetInt(str("soundlevel"), -5, 0), 1000);
  UserProfiles::Instance()->ApplySoundSettings();
  EXPECT_FLOAT_EQ(sound_.GetGroupVolume(kSoundGroupEffects), 1000.0f / 1024.0f);
}

TEST_F(MenusTest, MenusUseTheirScenesListBoxEditFieldAndTexts) {
  // This scene has a real list box, edit field and text object, where the other tests give plain
  // images. The window must then work through those objects rather than through its own list and
  // editText.
  WriteScene("players.sxm", R"(<object type="TImageObject" id="SCENE_ROOT"/>
      <object type="TListBoxImage" id="list_box"/>
      <object type="TTextEditObject" id="edit_name"/>
      <object type="TTextObject" id="current_player"/>)");
  Write("players.xml", Expand("<scene><sxm file=\"$players.sxm\"/></scene>"));
  UserProfiles::Instance()->CreateNewUser(str("Ann"));
  Open("choose_player_scene.lua", "TChoosePlayerScreen", "players.xml");
  TChoosePlayerScreen* players = Top<TChoosePlayerScreen>();
  ASSERT_NE(players, nullptr);
  auto* box = static_cast<TListBoxImage*>(players->FindObject("list_box"));
  auto* edit = static_cast<TTextEditObject*>(players->FindObject("edit_name"));
  auto* current = static_cast<TTextObject*>(players->FindObject("current_player"));
  EXPECT_EQ(box->Records(), std::vector<str>{str("Ann")});
  EXPECT_EQ(box->Chosen(), 0);
  EXPECT_EQ(current->Text(), str("Ann"));
  // A new name comes from the edit field.
  Click(players, "OnNewButtonClick");
  // The name goes into the scene's field and editText is left untouched, so Bea can have come just
  // from the field. The new profile is added after Ann and becomes the current one.
  edit->SetText(str("Bea"));
  Click(players, "OnOkInEditWndButtonClick");
  EXPECT_EQ(box->Records(), (std::vector<str>{str("Ann"), str("Bea")}));
  EXPECT_EQ(current->Text(), str("Bea"));
  // The record chosen in the box is the one made current.
  box->ChooseRecord(0);
  // Choosing a record in the box alone does not switch players; the click takes the choice over.
  // The rename is never confirmed, so the name stays Ann.
  Click(players, "OnRenameButtonClick");
  EXPECT_EQ(UserProfiles::Instance()->GetCurrentUser(), 0);
  EXPECT_EQ(current->Text(), str("Ann"));
}

// Notes what the debug window asks of the content.
class CheatRecorder : public TCheatContent {
 public:
  void MoneyNotice(int kind) override { calls.push_back("money" + std::to_string(kind)); }
  // The sign in front of the item tells adding from removing, so a toggled item leaves two
  // different entries.
  void SpecialItemNotice(const str& item, bool added) override {
    calls.push_back(std::string(added ? "+" : "-") + item.CStr());
  }
  bool IsPickedFrame(const str&) override { return true; }
  void RunTaskAction(const char* action, const str& text) override {
    calls.push_back(std::string(action) + " " + text.CStr());
  }
  std::vector<std::string> calls;
};

TEST_F(MenusTest, CheatCommandsChangeMoneyAndSpecialItemsAndWalk) {
  CheatRecorder content;
  SetCheatContent(&content);
  GameObject& game = GameObject::Instance();
  // Starting sum for the table below, whose cases run in order and build on each other: 100 stays
  // 100 after $0, drops to 50 after $-50 and rises to 70 after $20.
  game.money = 100;
  WriteMenuScene("cheat", {"edit_window"});
  // A change of zero gives no notice, a loss gives kind 3 and a gain kind 4. The dirty command is
  // a toggle, so the same text first adds the item and then removes it; swapping or dropping a
  // case changes what the later ones should expect.
  const struct {
    const char* command;
    const char* button;
    int money;
    std::vector<std::string> calls;
  } kCases[] = {
      {"$0", "OnAddInEditWndButtonClick", 100, {}},
      {"$-50", "OnAddInEditWndButtonClick", 50, {"money3"}},
      {"$20", "OnAddInEditWndButtonClick", 70, {"money4"}},
      {"dirty", "OnAddInEditWndButtonClick", 70, {"+Excrement"}},
      {"dirty", "OnAddInEditWndButtonClick", 70, {"-Excrement"}},
      {"", "OnWalkInEditWndButtonClick", 70, {}},  // no command: nothing to walk, the window goes all the same
  };
  for (const auto& c : kCases) {
    content.calls.clear();
    game.inGame = false;
    Open("cheat_scene.lua", "TCheatMenu", "cheat.xml");
    TCheatMenu* cheat = Top<TCheatMenu>();
    ASSERT_NE(cheat, nullptr) << c.command;
    // The scene's edit_window is a plain box with no text field, so the command is put straight
    // into the window.
    cheat->editText = str(c.command);
    Click(cheat, c.button);
    EndScene(cheat);
    Update();
    EXPECT_EQ(game.money, c.money) << c.command;
    EXPECT_EQ(content.calls, c.calls) << c.command;
    EXPECT_TRUE(game.inGame) << c.command;
    EXPECT_EQ(app_.wm->GetTopModal(), screen_) << c.command;
  }
  SetCheatContent(nullptr);
}

TEST_F(MenusTest, ProfilesAreCappedAtElevenAndADeleteLeavesNoPlayer) {
  const std::vector<std::string> controls = {"current_player", "rename_button", "delete_button", "ok_button",
                                             "new_button",     "edit_window"};
  WriteMenuScene("players", controls);
  Open("choose_player_scene.lua", "TChoosePlayerScreen", "players.xml");
  TChoosePlayerScreen* players = Top<TChoosePlayerScreen>();
  ASSERT_NE(players, nullptr);
  EXPECT_EQ(State(players, "ok_button"), "disable");
  EXPECT_EQ(State(players, "new_button"), "normal");
  // Twelve names are tried for eleven places. Creating P10 at i = 10 fills the last one and
  // disables the New button; at i = 11 the handlers still run but nothing is added, so P10 remains
  // the current player.
  for (int i = 0; i < 12; ++i) {
    Click(players, "OnNewButtonClick");
    players->editText = str(("P" + std::to_string(i)).c_str());
    Click(players, "OnOkInEditWndButtonClick");
    EXPECT_EQ(State(players, "new_button"), i >= 10 ? "disable" : "normal") << i;
  }
  EXPECT_EQ(UserProfiles::Instance()->GetNumUsers(), 11);
  EXPECT_EQ(players->List().records.size(), 11u);
  EXPECT_EQ(std::string(players->GetText("current_player")->text.CStr()), "P10");
  // A name in use is not made again.
  Click(players, "OnDeleteButtonClick");
  // The delete removed P10, the current player, leaving ten profiles and nobody chosen. There is
  // room again, so P0 is turned down because the name is taken and not because of the limit.
  Click(players, "OnNewButtonClick");
  players->editText = str("P0");
  Click(players, "OnOkInEditWndButtonClick");
  EXPECT_EQ(UserProfiles::Instance()->GetNumUsers(), 10);
  EXPECT_EQ(UserProfiles::Instance()->GetCurrentUser(), -1);
  EXPECT_EQ(State(players, "ok_button"), "disable");
  // The pause menu then asks for a name.
  Click(players, "OnOkButtonClick");
  EXPECT_EQ(State(players, "SCENE_ROOT"), "disappear");
  WriteMenuScene("pause", kPauseButtons);
  Open("pause_scene.lua", "TPauseMenu", "pause.xml");
  Update();
  EXPECT_EQ(std::string(Top<TPauseMenu>()->GetText("Welcome")->text.CStr()), "entername_txt");
}

TEST_F(MenusTest, OptionsStoreWholeLevelsAndCancelRevertsTheDisplay) {
  WriteMenuScene("options", {"save_checkbox", "save_checkbox_txt", "ButtonEasy", "ButtonHard"});
  // The full-screen box switches the display as soon as it is clicked.
  std::string scene;
  {
    // WriteMenuScene makes image objects alone, so the finished scene file is read back, under its
    // prefixed name, to have a check box of the proper class added.
    std::ifstream in(folder_.Path() + "/" + prefix_ + "options.sxm");
    scene.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Replacing zero characters inserts the box just before the closing tag, which keeps it inside
  // the object list. The tag must be present, as replace throws when given the position find
  // returns for no match.
  scene.replace(scene.find("</objects>"), 0,
                R"(<object type="TFullScreenCheckBoxObject" id="fullscreen_checkbox" f="box" ht="r" p="500,500">
                   <states><st id="checked"/><st id="not_checked"/></states></object>)");
  Write("options.sxm", scene);
  UserProfiles::Instance()->CreateNewUser(str("A"));
  Open("options_scene.lua", "TOptionsScreen", "options.xml");
  TOptionsScreen* options = Top<TOptionsScreen>();
  ASSERT_NE(options, nullptr);
  // The default level is stored as 750 and divided by 1024 when read, giving about 0.732.
  EXPECT_FLOAT_EQ(options->soundValue, 750.0f / 1024.0f);
  EXPECT_EQ(State(options, "fullscreen_checkbox"), "not_checked");
  EXPECT_EQ(State(options, "ButtonEasy"), "pressed");
  options->soundValue = 0.5f;
  options->musicValue = 0.25f;
  Click(options, "OnOkButtonClick");
  // This window stores levels in steps of 1/1024: 0.5 becomes 512 and 0.25 becomes 256, so both
  // come back exactly.
  EXPECT_EQ(Db().GetInt(str("soundlevel"), -5, 0), 512);
  EXPECT_EQ(Db().GetInt(str("musiclevel"), -5, 0), 256);
  EXPECT_FLOAT_EQ(sound_.GetGroupVolume(kSoundGroupEffects), 0.5f);
  // Confirming the options without touching the check box must not ask for a display switch.
  EXPECT_EQ(menuApp_.switches, 0);

  Open("options_scene.lua", "TOptionsScreen", "options.xml");
  options = Top<TOptionsScreen>();
  ASSERT_NE(options, nullptr);
  ASSERT_TRUE(renderer_->BeginDraw());
  options->Draw();
  renderer_->EndDraw(0);
  // The point is 10 beyond the box's position of 500,500 in both directions. The click switches
  // the display and stores the choice at once, before OK or Cancel.
  EXPECT_TRUE(options->OnMouseDown(TPoint(510, 510)));
  EXPECT_TRUE(menuApp_.full);
  EXPECT_EQ(Db().GetInt(str("fullscreen"), -5, -1), 1);
  options->soundValue = 0.9f;
  Click(options, "OnCancelButtonClick");
  EXPECT_FALSE(menuApp_.full);
  // One switch came from the click and one from Cancel putting the window back. The 0.9 set just
  // before is dropped, so the database and the group volume keep the 0.5 confirmed earlier.
  EXPECT_EQ(menuApp_.switches, 2);
  EXPECT_EQ(Db().GetInt(str("soundlevel"), -5, 0), 512);
  EXPECT_FLOAT_EQ(sound_.GetGroupVolume(kSoundGroupEffects), 0.5f);
}

}  // namespace
}  // namespace QB50::test

namespace QB50::test {
namespace {

std::string RectText(const TRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Tests the menus' scene objects directly, without windows, profiles or game events. The classes
// must be registered before a scene names them, or the loader could not create them by type.
class MenuObjectsTest : public ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    RegisterMenuSceneClasses();
  }
  // Gives null for a missing scene, an unknown id or an object of another class, so one check in
  // the test covers all three before the typed pointer is used.
  template <class T>
  T* Object(TScene* scene, const char* id) {
    TSceneObject* object = scene ? scene->FindById(str(id)) : nullptr;
    return object && object->IsKindOf(T::StaticClassId()) ? static_cast<T*>(object) : nullptr;
  }
};

TEST_F(MenuObjectsTest, FlagsAndClipRectanglesLoadFromFilesAndSurviveRecords) {
  TScene* scene = LoadScene(R"(<scene id="s"><objects>
      <object type="TCheckBoxObject" id="box" checked="1"><states><st id="checked"/><st id="not_checked"/></states>
      </object>
      <object type="TPressInterfaceImage" id="press"><states><st id="pressed"/><st id="not_pressed"/></states>
        <on_mouse_out><script>outs = (outs or 0) + 1</script></on_mouse_out></object>
      <object type="TClipMoveObject" id="clip" clip_rect="10,20,300,400"><objects><object type="TImageObject" id="line"/></objects>
      </object></objects></scene>)");
  ASSERT_NE(scene, nullptr);
  auto* box = Object<TCheckBoxObject>(scene, "box");
  auto* press = Object<TPressInterfaceImage>(scene, "press");
  auto* clip = Object<TClipMoveObject>(scene, "clip");
  ASSERT_TRUE(box && press && clip);
  EXPECT_TRUE(box->IsChecked());
  // The box was loaded checked, so a press clears the flag and moves the object to the state that
  // matches it.
  box->OnMouseDown(TPoint(0, 0));
  EXPECT_FALSE(box->IsChecked());
  EXPECT_EQ(std::string(box->CurrentStateName().CStr()), "not_checked");
  // Pressed, the pointer leaving runs no leave action.
  press->SetObjectState(str("pressed"));
  press->OnMouseOut();
  press->SetObjectState(str("not_pressed"));
  press->OnMouseOut();
  // Two leaves were sent but the counter must be 1: the first came while the object was pressed
  // and ran nothing, the second after it was released.
  ASSERT_TRUE(scene->Script()->DoLuaString(str("return outs"), -1, 1));
  EXPECT_EQ(scene->Script()->PopNumber(), 1);
  EXPECT_EQ(RectText(clip->ClipRectangle()), "10,20,300,400");
  // The child has no rectangle of its own in the file; it gets the one of the clip object that
  // holds it.
  ASSERT_NE(clip->Children().At(0)->ClipRect(), nullptr);
  EXPECT_EQ(RectText(*clip->Children().At(0)->ClipRect()), "10,20,300,400");

  // Records: the flag follows the base record; a record from before it reads without it.
  TSaveBuffer buffer;
  box->SetChecked(true);
  box->SaveState(buffer);
  TCheckBoxObject copy;
  // Saving leaves the buffer's position behind the written data, so it is set back to the start
  // before the copy reads.
  buffer.Seek(0);
  ASSERT_TRUE(copy.LoadState(buffer));
  EXPECT_TRUE(copy.IsChecked());
  TSaveBuffer shortRecord;
  // The qualified call runs the base class's version instead of the virtual one, giving a record
  // that ends before the flag. The box is checked at this point, so the false read below shows
  // that the missing flag gets its default and does not make loading fail.
  static_cast<TImageObject*>(box)->TImageObject::SaveState(shortRecord);
  TCheckBoxObject old;
  shortRecord.Seek(0);
  EXPECT_TRUE(old.LoadState(shortRecord));
  EXPECT_FALSE(old.IsChecked());
  TSaveBuffer clipRecord;
  clip->SaveState(clipRecord);
  TClipMoveObject clipCopy;
  clipRecord.Seek(0);
  ASSERT_TRUE(clipCopy.LoadState(clipRecord));
  EXPECT_EQ(RectText(clipCopy.ClipRectangle()), "10,20,300,400");
}

TEST_F(MenuObjectsTest, MovingAnOptionsKnobPlaysAtTheNewVolume) {
  // This fixture has no sound manager of its own, so one is created for the group volumes the
  // sliders set.
  TSoundManager sound;
  auto slider = [](const char* id, const char* at) {
    return std::string("<object type='TSliderImage' id='") + id + "' p='" + at + "' size='200,0'><objects>"
           "<object type='TImageObject' id='frailbot' f='box'/><object type='TImageObject' id='frailtop' f='box'/>"
           "<object type='TSliderScaleImage' id='scale' f='box'/><object type='TSliderKnobImage' id='knob' f='dot'/>"
           "</objects></object>";
  };
  TScene* scene = LoadScene(Expand(std::string("<scene id='o'><resources><r file='$res.xml'/></resources><objects>") +
                                   "<object type='TSoundSettingsObject' id='levels'><objects>" +
                                   slider("sound_slider", "0,0") + slider("music_slider", "0,100") +
                                   "</objects></object></objects></scene>"));
  ASSERT_NE(scene, nullptr);
  auto* levels = Object<TSoundSettingsObject>(scene, "levels");
  ASSERT_NE(levels, nullptr);
  auto* music = Object<TSliderImage>(scene, "music_slider");
  ASSERT_NE(music, nullptr);
  // Moving the knob sets the music volume straight away, before any release. The release that
  // follows must leave the slider at the same 0.25 and not move it to another position.
  music->SetValue(TVec2(0.25f, 0));
  EXPECT_NEAR(sound.GetGroupVolume(kSoundGroupMusic), 0.25f, 1e-4f);
  levels->OnSliderReleased();
  EXPECT_NEAR(music->GetValue().x, 0.25f, 1e-4f);
}

}  // namespace
}  // namespace QB50::test
