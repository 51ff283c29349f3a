// Location and minigame screens: borrowing the slot's scene and handing it back saved, the lock callbacks, the
// minigame exit, the debug keys and the map's flag messages.
#include "game/shell/location_screen.h"

#include <gtest/gtest.h>

#include "core/ui/script.h"
#include "game/scene/interface_image.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "game/shell/minigame_screen.h"
#include "tests/game/shell/game_config_fixture.h"

namespace QB50::test {
namespace {

// An image object with the given states.
std::string Stated(const std::string& id, std::initializer_list<const char*> states) {
  // The id and the state names go into the XML as they are, so they must not contain quotes or
  // angle brackets.
  std::string text = "<object type=\"TImageObject\" id=\"" + id + "\"><states>";
  for (const char* state : states) text += std::string("<st id=\"") + state + "\"/>";
  return text + "</states></object>";
}

// A scene object that notes each time it is drawn.
class TDrawNote : public TSimpleImage {
 public:
  const char* ClassName() const override { return "TDrawNote"; }
  const char* TypeName() const override { return "TDrawNote"; }  // saved rooms come back as themselves
  // Nothing is painted. The order of the notes in the log is the order of drawing.
  void Draw() override { gCalls.push_back(std::string(Id().CStr()) + ":draw"); }
};

class LocationScreenTest : public GameConfigTest {
 public:
  // The rooms shown by a common screen with the panel; room3 is a minigame leaving by "exit_minigame".
  void WriteLocationGame() {
    // Files come first, then the index, then NewGame, which builds the screens, the panel and the
    // first room from them. The minigame is patched in afterwards in memory, on the store and the
    // scene transitions that are then in place.
    WriteGame();
    // Both screens start with five empty positions. The tests find the current room at 0 and the
    // room being left at 1, and reach the dialog and the map through their kScenePos names.
    const std::string five = R"(<scenes><s><sxm file="empty"/></s><s><sxm file="empty"/></s>
      <s><sxm file="empty"/></s><s><sxm file="empty"/></s><s><sxm file="empty"/></s></scenes>)";
    WriteAsset("loc.xml", "<screen id=\"locscreen\">" + five + "<config panel=\"main\"/></screen>");
    WriteAsset("mg.xml", "<screen id=\"mgscreen\">" + five + "<config panel=\"main\"/></screen>");
    // The lock callbacks, the dialog mode and the portals find these objects by id and put them
    // into the states named here. A changed id or state name breaks the tests that read them
    // through StateOf.
    WriteAsset("panel.sxm", "<scene id=\"panel\"><resources/><objects>" +
                                Stated("ButtonsBlock", {"lock_buttons", "unlock_buttons"}) +
                                Stated("PortalsBlock", {"lock_portals", "unlock_portals"}) +
                                Stated("SceneMaskBlock", {"lock", "unlock"}) +
                                Stated("Portals", {"fade_out", "fade_in"}) +
                                R"(<object type="TMouseEventsRedirector" id="dialog_redirector"/>)" +
                                "</objects></scene>");
    WriteAsset("config/panels.xml", R"(<panels><p id="main" file="panel.sxm"/></panels>)");
    WriteAsset("config/screens.xml", R"(<screens><common type="TSceneScreen" file="nothing.xml"/>
      <common type="TCommonScreen" file="loc.xml"/><minigame type="TMinigameScreen" file="mg.xml"/></screens>)");
    WriteAsset("scenes/map/map.sxm", "<scene id=\"map\"><resources/><objects>" + Root() +
                                         Stated("cross", {"normal", "appear"}) +
                                         Stated("the_flag", {"visible", "invisible"}) +
                                         Stated("the_flag_bg", {"lock", "unlock"}) +
                                         Stated("button_notify_object", {"button_init_on", "button_init_off"}) +
                                         "</objects></scene>");
    IndexAssets();
    NewGame();
    SceneStore& store = *SceneStore::Instance();
    store.Scenes()[str("room3")].location = str("mg");
    LocationInfo mg;
    mg.id = str("mg");
    // The type must equal the id of the minigame screen, because it decides which screen shows the
    // location. With it, walking to room3 makes "mgscreen" current.
    mg.type = str("mgscreen");
    store.AddLocation(mg.id, mg);
    // The way out that the panel's exit button takes, from room3 back to room1.
    game.Scenes().StateEntry(str("room3")).transitions[str("exit_minigame")] = str("room1");
  }

  // Gives null for an unknown id as well as for a screen of another type.
  TSceneScreen* Screen(const char* id) { return dynamic_cast<TSceneScreen*>(game.FindScreen(str(id))); }
  TScene* Panel() { return game.FindPanelScene(str("main")); }
  std::string StateOf(TScene* scene, const char* id) {
    TSceneObject* object = scene ? scene->FindById(str(id)) : nullptr;
    return object ? object->CurrentStateName().CStr() : "<none>";
  }
};

TEST_F(LocationScreenTest, WalkingHandsTheOldSceneBackSavedAndBorrowsTheNewOne) {
  WriteLocationGame();
  TSceneScreen* loc = Screen("locscreen");
  ASSERT_NE(loc, nullptr);
  ASSERT_EQ(game.CurrentScreen(), loc);
  TScene* room1 = loc->GetScene(0);
  ASSERT_NE(room1, nullptr);
  // The screen and the slot point to the same scene: the room is borrowed, not copied.
  EXPECT_EQ(room1, Slot("room1")->scene);
  EXPECT_EQ(room1->GetState(), TScene::kActive);
  // The room's file has this object at 0, so x = 50 later on can only come from saved state.
  room1->FindById(str("obj_room1"))->SetPosition(TVec2(50, 60));

  // Drops the events of the new game, so that only those of the walk are compared.
  taskEvents.clear();
  ASSERT_TRUE(Walk("step_up"));
  // The new room is named before the old one, and the plain entry event falls between the two walk
  // events.
  EXPECT_EQ(taskEvents, (std::vector<std::string>{"9:walk_pre:room2:room1", "9:room2", "9:walk_post:room2:room1"}));
  // The old scene plays its leaving state at position 1; the slot has forgotten it but kept its state.
  EXPECT_EQ(loc->GetScene(1), room1);
  EXPECT_EQ(room1->GetState(), TScene::kInactive);
  // From here on only the screen holds the old scene, and the slot is free to build a new one from
  // what was saved.
  EXPECT_EQ(Slot("room1")->scene, nullptr);
  EXPECT_EQ(loc->GetScene(0), Slot("room2")->scene);
  EXPECT_NE(loc->GetScene(0), nullptr);
  EXPECT_EQ(game.TransitionScreen(), loc);

  // Back again: room1 is rebuilt from what was saved, and the scene that was leaving is deleted.
  ASSERT_TRUE(Walk("step_down"));
  // The scene behind the pointer room1 is gone after this walk, so that pointer must not be used
  // any more. The rebuilt room is judged by its content, since a new scene could even land at the
  // old address.
  TScene* again = loc->GetScene(0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->FindById(str("obj_room1"))->Position().x, 50.0f);
  // Position 1 now holds room2, which is the room being left this time.
  EXPECT_NE(loc->GetScene(1), nullptr);
  // Entering this state only marks the scene as finished. Position 1 becomes empty with the next
  // update.
  EnterSceneRootState(loc->GetScene(1), str("delete_scene"));
  game.Update(15);
  EXPECT_EQ(loc->GetScene(1), nullptr);

  // A new game lets go of the borrowed scene before the screens go.
  NewGame();
  EXPECT_EQ(Scene(), "room1");
}

TEST_F(LocationScreenTest, ThePanelsMenuButtonPausesTheGameAndOpensTheMenu) {
  WriteLocationGame();
  RecordDialogs();
  TScene* panel = Panel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(game.inGame);
  // Calls the function in the panel's own script, the way a click on the button would.
  ASSERT_TRUE(panel->Script()->DoLuaString(str("OnMenuButtonClick()")));
  EXPECT_FALSE(game.inGame);
  EXPECT_EQ(Dialogs(), "scripts/pause_scene.lua");
}

// The timed autosave shows its header on the panel: the header's text child gets the formatted text and the
// header enters "disappear"; the save itself runs after the next draw.
TEST_F(LocationScreenTest, TheAutosaveShowsItsHeaderOnThePanel) {
  WriteLocationGame();
  OpenPrefs();
  // This panel replaces the one written above, and the NewGame below is needed to build it. The
  // panel is fetched only after that, because the earlier one belongs to the previous game.
  WriteAsset("panel.sxm", R"(<scene id="panel"><resources/><objects>
      <object type="TImageObject" id="saving_game_header_text"><states><st id="disappear"/></states><objects>
      <object type="TTextObject" id="header_text"/></objects></object></objects></scene>)");
  NewGame();
  TScene* panel = Panel();
  ASSERT_NE(panel, nullptr);
  // The time counts as up when it equals the interval, so a single tick is enough and nothing has
  // to wait.
  game.autosaveElapsed = game.autosaveInterval;
  game.RunAutosaveTick();
  EXPECT_EQ(StateOf(panel, "saving_game_header_text"), "disappear");
  auto* text = dynamic_cast<TTextObject*>(panel->FindById(str("header_text")));
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->Text().IsEmpty());
  // A leftover "%s" would mean that the text was shown without its value filled in.
  EXPECT_EQ(std::string(text->Text().CStr()).find("%s"), std::string::npos);
  // The one waiting event is the save, which has not run at this point.
  EXPECT_EQ(game.DelayedEvents().size(), 1u);
}

TEST_F(LocationScreenTest, LockCallbacksAndTheMinigameExit) {
  WriteLocationGame();
  TScene* panel = Panel();
  ASSERT_NE(panel, nullptr);
  TScene* room1 = Screen("locscreen")->GetScene(0);
  // The callbacks run in the room's script but change objects on the panel: 1 locks and 0 unlocks.
  // Each callback touches its own block only.
  ASSERT_TRUE(room1->Script()->DoLuaString(str("OnBlockPortalArrows(1); OnBlockSceneMask(0)")));
  EXPECT_EQ(StateOf(panel, "PortalsBlock"), "lock_portals");
  EXPECT_EQ(StateOf(panel, "SceneMaskBlock"), "unlock");

  ASSERT_TRUE(Walk("step_left"));
  TSceneScreen* mg = Screen("mgscreen");
  ASSERT_EQ(game.CurrentScreen(), mg);
  TScene* room3 = mg->GetScene(0);
  ASSERT_NE(room3, nullptr);
  ASSERT_TRUE(room3->Script()->DoLuaString(str("OnBlockButtons(1)")));
  EXPECT_EQ(StateOf(panel, "ButtonsBlock"), "lock_buttons");
  ASSERT_TRUE(room3->Script()->DoLuaString(str("OnBlockButtons(0)")));
  EXPECT_EQ(StateOf(panel, "ButtonsBlock"), "unlock_buttons");

  // The exit is called on the panel, although it acts for the minigame. It follows room3's
  // "exit_minigame" transition, and the location screen becomes current again.
  ASSERT_TRUE(panel->Script()->DoLuaString(str("OnExitButtonClick()")));
  EXPECT_EQ(Scene(), "room1");
  EXPECT_EQ(game.CurrentScreen(), Screen("locscreen"));
  // The minigame's buttons are unbound once it is left.
  EXPECT_TRUE(panel->Script()->DoLuaString(str("gone = OnExitButtonClick == nil")));
  // The first call stores its answer in a Lua global, which is still there for this one. A failed
  // assert in Lua makes the call return false, and so the test fails.
  EXPECT_TRUE(panel->Script()->DoLuaString(str("assert(gone)")));
}

TEST_F(LocationScreenTest, DebugKeysWalkOnlyWithTheDebugFlag) {
  WriteLocationGame();
  TSceneScreen* loc = Screen("locscreen");
  game.debug = false;
  // The key is reported as handled whether or not the flag is set; only the effect depends on it.
  // Without the flag, W does not walk and M leaves the map position empty.
  EXPECT_TRUE(loc->OnKeyDown('W', 0));
  EXPECT_TRUE(loc->OnKeyDown('M', 0));
  EXPECT_EQ(Scene(), "room1");
  EXPECT_EQ(loc->GetScene(kScenePosMap), nullptr);
  game.debug = true;
  EXPECT_TRUE(loc->OnKeyDown('W', 0));
  EXPECT_EQ(Scene(), "room2");
}

TEST_F(LocationScreenTest, MapFlagMessages) {
  WriteLocationGame();
  auto* loc = dynamic_cast<TCommonScreen*>(Screen("locscreen"));
  ASSERT_NE(loc, nullptr);
  // The target is set before the map opens, because opening is what places the flag and switches
  // the notify button on.
  game.navigatorTarget = str("room2");
  loc->OnMapButtonClick(1);
  TScene* map = loc->GetScene(kScenePosMap);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(StateOf(map, "cross"), "appear");
  // The game is in room1 while the target is room2, so the cross and the flag stand at different
  // heights, 20 and 80.
  EXPECT_EQ(map->FindById(str("cross"))->Position().y, 20.0f);
  EXPECT_EQ(StateOf(map, "button_notify_object"), "button_init_on");
  EXPECT_EQ(StateOf(map, "the_flag"), "visible");
  EXPECT_EQ(map->FindById(str("the_flag"))->Position().y, 80.0f);

  // The flag put back clears the target.
  loc->OnUIControlMessage(str("map_flag"), str(), 0, 0);
  // Clearing has to change the target, the flag, its background and the notify button together. If
  // one were left out, the map would show a target that the game no longer has.
  EXPECT_TRUE(game.navigatorTarget.IsEmpty());
  EXPECT_EQ(StateOf(map, "the_flag"), "invisible");
  EXPECT_EQ(StateOf(map, "the_flag_bg"), "unlock");
  EXPECT_EQ(StateOf(map, "button_notify_object"), "button_init_off");

  // A house names its scene; a locked scene has no point and is ignored.
  loc->OnUIControlMessage(str("TMapHouseImage"), str("room4"), 0, 0);
  EXPECT_TRUE(game.navigatorTarget.IsEmpty());
  loc->OnUIControlMessage(str("TMapHouseImage"), str("room1"), 0, 0);
  EXPECT_EQ(game.navigatorTarget, str("room1"));
  EXPECT_EQ(StateOf(map, "the_flag"), "visible");
  // A click on the mask takes the nearest scene; of two at the same distance the first in name order.
  loc->OnUIControlMessage(str("TMapMaskImage"), str(), 85, 85);
  // The click at 85,85 is equally far from more than one scene. Room2 wins by its name, and the
  // flag moves from room1 to room2's point at x = 10.
  EXPECT_EQ(game.navigatorTarget, str("room2"));
  EXPECT_EQ(map->FindById(str("the_flag"))->Position().x, 10.0f);

  // Picking the flag up starts a drag of it.
  loc->OnUIControlMessage(str("map_flag"), str(), 1, 0);
  // The same message with 1 picks the flag up, where 0 above put it back. The background is locked
  // while the flag is in hand.
  EXPECT_EQ(loc->Drag().dragged, map->FindById(str("the_flag")));
  EXPECT_EQ(StateOf(map, "the_flag_bg"), "lock");
  loc->OnUIControlMessage(str("on_drag_on_map_flag"), str(), 0, 0);
  // The target is dropped as soon as the drag begins, not when the flag is released.
  EXPECT_TRUE(game.navigatorTarget.IsEmpty());
  EXPECT_EQ(StateOf(map, "button_notify_object"), "button_init_off");

  loc->OnMapButtonClick(0);
  // Closing the map only makes the scene inactive, so the pointer can still be read here.
  EXPECT_EQ(map->GetState(), TScene::kInactive);
}

TEST_F(LocationScreenTest, TutorialNamesFromTheLocationAreCheckedBeforeTheyReachLua) {
  WriteLocationGame();
  RecordDialogs();
  LocationInfo* loc = nullptr;
  // The pointer leads into the store itself, so each name assigned below is what OpenTutorial
  // reads next.
  ASSERT_TRUE(SceneStore::Instance()->FindLocation(str("loc"), &loc));
  // A name that passes becomes "scripts/" plus the name plus ".lua", and one subfolder is allowed.
  // An empty name, one with ".." or one with quotes and brackets is dropped whole, and the
  // standard tutorial opens instead.
  struct Case {
    const char* tutorial;
    const char* opened;
  } cases[] = {{"tut_loc", "scripts/tut_loc.lua"},
               {"tutorials/tut_2", "scripts/tutorials/tut_2.lua"},
               {"", "scripts/tutorial_scene.lua"},
               {"../../secret", "scripts/tutorial_scene.lua"},
               {"x'); os.exit(1) --", "scripts/tutorial_scene.lua"}};
  for (const Case& c : cases) {
    loc->tutorial = str(c.tutorial);
    game.OpenTutorial();
    EXPECT_EQ(Dialogs(), c.opened) << c.tutorial;
  }
}

TEST_F(LocationScreenTest, RestartReloadsTheSceneFromItsFile) {
  WriteLocationGame();
  TSceneScreen* loc = Screen("locscreen");
  TScene* before = loc->GetScene(0);
  // Moved away from the file's position so that a reload can be told from a scene that was kept.
  // The old scene is not touched again after the restart.
  before->FindById(str("obj_room1"))->SetPosition(TVec2(50, 60));
  game.RestartScene();
  TScene* after = loc->GetScene(0);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after, Slot("room1")->scene);
  EXPECT_EQ(after->FindById(str("obj_room1"))->Position().x, 0.0f);
  EXPECT_EQ(after->GetState(), TScene::kActive);
  ASSERT_TRUE(Walk("step_up"));
  ASSERT_TRUE(Walk("step_down"));
  // Leaving and coming back still gives 0, so the restart also threw away the moved position
  // instead of letting it return from the saved state.
  EXPECT_EQ(loc->GetScene(0)->FindById(str("obj_room1"))->Position().x, 0.0f);
}

TEST_F(LocationScreenTest, LeavingDuringADialogEndsIt) {
  WriteLocationGame();
  WriteScene("dialog.sxm", Root() + Stated("talker", {"talk", "end_dialog"}));
  TSceneScreen* loc = Screen("locscreen");
  TScene* dialog = loc->LoadScene(kScenePosDialog, str(Name("dialog.sxm").c_str()), {});
  ASSERT_NE(dialog, nullptr);
  EnterSceneRootState(dialog, str("activate_scene"));
  TSceneObject* talker = dialog->FindById(str("talker"));
  TScene* panel = Panel();
  auto* redirector = dynamic_cast<TMouseEventsRedirector*>(panel->FindById(str("dialog_redirector")));
  ASSERT_NE(redirector, nullptr);

  // One event changes three things on the panel: the redirector's mode, its target and the
  // portals. Leaving the room must undo all three.
  ASSERT_TRUE(game.SendGameEventWithObject(str("start_dialog_mode"), talker));
  EXPECT_EQ(redirector->HitTestMode(), 2);
  EXPECT_EQ(redirector->Targets().count(talker), 1u);
  EXPECT_EQ(StateOf(panel, "Portals"), "fade_out");

  ASSERT_TRUE(Walk("step_up"));
  // The dialog scene is ended but still in its position, which is why the talker's last state can
  // be read.
  EXPECT_EQ(StateOf(dialog, "talker"), "end_dialog");
  EXPECT_EQ(dialog->GetState(), TScene::kInactive);
  EXPECT_EQ(redirector->HitTestMode(), 0);
  // A target left behind would keep mouse input tied to a talk that is over.
  EXPECT_TRUE(redirector->Targets().empty());
  EXPECT_EQ(StateOf(panel, "Portals"), "fade_in");
}

// The end of the game goes back to the menu with nothing of the location behind it: neither the room, nor the
// panel, nor the talk that was shown, although the menu holds the game's steps.
TEST_F(LocationScreenTest, TheGameEndLeavesNothingOfTheLocationOnScreen) {
  WriteLocationGame();
  RecordDialogs();
  // The class must be known before a scene file that names it is loaded. The files below take the
  // place of earlier ones, and the NewGame after them builds the rooms and the panel anew.
  RegisterSceneObjectClass("TDrawNote", &CreateSceneObjectOf<TDrawNote>);
  WriteScene("room1.sxm", Root() + R"(<object type="TDrawNote" id="room"/>)");
  WriteScene("dialog.sxm", Root() + R"(<object type="TDrawNote" id="talk"/>)");
  WriteAsset("panel.sxm", R"(<scene id="panel"><resources/><objects><object type="TDrawNote" id="coins"/>
      </objects></scene>)");
  NewGame();
  TSceneScreen* loc = Screen("locscreen");
  ASSERT_EQ(game.CurrentScreen(), loc);
  ASSERT_NE(loc->LoadScene(kScenePosDialog, str(Name("dialog.sxm").c_str()), {}), nullptr);
  // Empties the log, draws one frame and returns what was drawn in it. It checks with EXPECT
  // because a lambda that returns a value cannot use ASSERT.
  auto frame = [&] {
    gCalls.clear();
    EXPECT_TRUE(renderer_->BeginDraw());
    EXPECT_TRUE(renderer_->Begin2d());
    game.Draw();
    renderer_->End2d();
    renderer_->EndDraw(0);
    return TakeCalls();
  };
  // The room lies at the bottom, the talk above it and the panel on top.
  EXPECT_EQ(frame(), (Calls{"room:draw", "talk:draw", "coins:draw"}));

  // Gives "break_game" a way from "playing" to "app_run", which the end of the game follows.
  game.Events().StateEntry(str("playing")).transitions[str("break_game")] = str("app_run");
  game.OnGameFinish();
  ASSERT_TRUE(game.Events().IsIn("app_run"));
  EXPECT_EQ(Dialogs(), "scripts/pause_scene.lua");
  // The same call to game.Draw now reaches none of the three objects, although the menu has
  // stopped the game's steps and no update has run since.
  EXPECT_EQ(frame(), Calls{});
  // A new game from the menu shows its first room again.
  NewGame();
  // The talk is missing because the test loaded it by hand, and a new game starts with the room
  // and the panel alone.
  EXPECT_EQ(frame(), (Calls{"room:draw", "coins:draw"}));
}

}  // namespace
}  // namespace QB50::test
