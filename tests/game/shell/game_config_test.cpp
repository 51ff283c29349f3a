// The configuration files of a new game, the scene store they fill and the two state machines that walk it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/resources/xml.h"
#include "game/scene/object_model.h"
#include "game/scene/scene.h"
#include "game/scene/simple_image.h"
#include "game/shell/game_events.h"
#include "game/shell/scene_files.h"
#include "tests/game/shell/game_config_fixture.h"

namespace QB50::test {
namespace {

// NewGame loads both state machines and sends "start_new_game", which moves the event machine from
// "app_run" to "playing" and takes the "begin_game" walk out of "begin". Each later Walk sends
// "change_location" with the walk's action and returns whether the walk was taken.
TEST_F(GameConfigTest, NewGameWalksFromBeginIntoTheFirstRoomAndOnWithWalkEvents) {
  WriteGame();
  NewGame();
  EXPECT_EQ(game.Events().CurrentStateName(), str("playing"));
  EXPECT_EQ(Scene(), "room1");
  EXPECT_EQ(game.CurrentScreen(), game.FindScreen(str("locscreen")));
  // The walk out of "begin" leaves no scene of the store: no walk events.
  EXPECT_TRUE(taskEvents.empty());

  EXPECT_TRUE(Walk("step_up"));
  EXPECT_EQ(Scene(), "room2");
  // Each entry is the event kind, a colon and its text. The text names the destination before the
  // scene being left, so walking from room1 to room2 ends in ":room2:room1", and the pre event
  // comes before the post event.
  EXPECT_EQ(taskEvents, (std::vector<std::string>{"9:walk_pre:room2:room1", "9:walk_post:room2:room1"}));
  // No walk from room2 to the left; room4 is locked by its "enabled".
  EXPECT_FALSE(Walk("step_left"));
  // The way back to room1 is needed first, because "step_right" to room4 is a walk of room1 and
  // room2 has none.
  EXPECT_TRUE(Walk("step_down"));
  EXPECT_FALSE(Walk("step_right"));
  EXPECT_EQ(Scene(), "room1");

  // Task actions lock and unlock scenes through the same flags.
  game.Scenes().StateEntry(str("room2")).enabled = false;
  // The "step_up" transition is still in room1's table; the cleared flag of its target alone
  // refuses the walk.
  EXPECT_FALSE(Walk("step_up"));
  game.Scenes().StateEntry(str("room4")).enabled = true;
  EXPECT_TRUE(Walk("step_right"));
  EXPECT_EQ(Scene(), "room4");
}

// Content that loads but is wrong leaves a word naming its file: a start state that names no state, a new game
// whose first walk leads back to "begin", an object of a class nobody registered (left out of its scene).
TEST_F(GameConfigTest, WrongContentThatLoadsIsLoggedWithItsFile) {
  WriteGame();
  // Replaces the first occurrence of `from` in an asset already written. The ASSERT inside leaves
  // only the lambda, so a text that is not found fails the test but does not stop it.
  auto edit = [this](const char* name, const std::string& from, const std::string& to) {
    const std::string path = folder_.Path() + "/assets/" + name;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    const size_t at = content.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    content.replace(at, from.size(), to);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the game reads it again.
    std::ofstream(path, std::ios::binary) << content;
  };
  edit("config/config.xml", "init_state=\"app_run\"", "init_state=\"nowhere\"");
  game.LoadGameStates();
  EXPECT_FALSE(game.Events().HasCurrentState());
  EXPECT_NE(ReadLog().find("ERROR: 'config/config.xml': init_state 'nowhere' names no state"), std::string::npos);

  edit("config/scenes_map.xml", "<walk to=\"room1\" action=\"begin_game\"/>",
       "<walk to=\"begin\" action=\"begin_game\"/>");
  // The bad init_state left the machine without a current state, so it is put into "app_run" by
  // hand; "start_new_game" is a transition of that state.
  game.Events().SetState(str("app_run"));
  EXPECT_TRUE(game.SendGameEvent(str("start_new_game")));
  EXPECT_EQ(Scene(), "begin");
  EXPECT_NE(ReadLog().find("ERROR: 'config/scenes_map.xml': the walk 'begin_game' from 'begin' leads to no scene"),
            std::string::npos);
  // The game is still in play, so Escape still opens its menu.
  EXPECT_EQ(game.Events().CurrentStateName(), str("playing"));
  EXPECT_TRUE(game.inGame);

  WriteAsset("ghosts.sxm", "<scene id=\"ghosts\"><resources/><objects>" + Root() +
                               "<object type=\"TNoSuchThing\" id=\"ghost\"/><object type=\"TSceneControl\" "
                               "id=\"real\"/></objects></scene>");
  // The scene file was added after WriteGame had indexed the assets, so they are indexed again
  // before it is loaded by name.
  IndexAssets();
  std::unique_ptr<TScene> scene(LoadSceneFile(str("ghosts.sxm")));
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->FindById(str("ghost")), nullptr);
  EXPECT_NE(scene->FindById(str("real")), nullptr);
  EXPECT_NE(ReadLog().find("ERROR: Scene file 'ghosts.sxm': object 'ghost' is of the unknown class 'TNoSuchThing'; "
                           "it is left out"),
            std::string::npos);
}

TEST_F(GameConfigTest, SceneStoreHoldsPrimedStatesAndTheLocationsScenes) {
  WriteGame();
  NewGame();
  SceneSlot* room2 = Slot("room2");
  ASSERT_NE(room2, nullptr);
  EXPECT_EQ(room2->location, str("loc"));
  EXPECT_EQ(room2->preferredTasks, str("t1,t2"));
  EXPECT_EQ(Slot("room1")->ambientMusic, str("m1"));
  // Primed from the file, no scene kept loaded.
  EXPECT_FALSE(room2->savedState.empty());
  EXPECT_EQ(room2->scene, nullptr);
  // The slot's `scene` is set by LoadScene and is null again after ReleaseScene, so read it from
  // the slot each time instead of keeping the pointer.
  room2->LoadScene();
  ASSERT_NE(room2->scene, nullptr);
  EXPECT_NE(room2->scene->FindById(str("obj_room2")), nullptr);
  room2->ReleaseScene(false);
  EXPECT_EQ(room2->scene, nullptr);

  LocationInfo* loc = nullptr;
  ASSERT_TRUE(SceneStore::Instance()->LocationOfScene(str("room3"), &loc));
  EXPECT_EQ(loc->type, str("locscreen"));
  EXPECT_EQ(loc->tutorial, str("tut_loc"));
  // The count includes room4: a locked scene still belongs to its location.
  ASSERT_EQ(loc->scenes.size(), 4u);
  EXPECT_EQ(loc->scenes[0]->id, str("room1"));
}

// An object that places itself at random when its scene is read.
class TDiceImage : public TSimpleImage {
 public:
  // Takes one number from the game's shared generator at each read, which is enough to shift the
  // sequence if priming did not preserve it.
  bool LoadXml(TiXmlElement* element, bool withChildren) override {
    ++reads;
    GameObject::Instance().Random().Next();
    return TSimpleImage::LoadXml(element, withChildren);
  }
  // Static because the test never holds the objects that are read; all instances share the count,
  // so it is set to zero before the load.
  static inline int reads = 0;
};

// Two generators start from seed 7, one of them the game's. Loading the map reads room2 with its
// dice object, and afterwards both must still give the same next number.
TEST_F(GameConfigTest, PrimingTheScenesLeavesTheSeededRandomNumbersAsTheyWere) {
  // Registration must come before the scene is read, since an object of an unknown class is left
  // out.
  RegisterSceneObjectClass("TDiceImage", &CreateSceneObjectOf<TDiceImage>);
  WriteGame();
  // This replaces the room2.sxm that WriteGame wrote, so it has to follow that call.
  WriteScene("room2.sxm", Root() + R"(<object type="TDiceImage" id="dice"/>)");
  IndexAssets();
  game.Random().Seed(7);
  MersenneTwister expected;
  expected.Seed(7);
  TDiceImage::reads = 0;
  game.LoadScenesMap();
  // Without this check the test would also pass if the dice object had never been read.
  EXPECT_GT(TDiceImage::reads, 0);
  EXPECT_EQ(game.Random().Next(), expected.Next());
}

TEST_F(GameConfigTest, ModeValuesAndHintTimeOverrides) {
  WriteGame(R"(hint_time="20" puzzle_hint_time="45" replic_count="3" debug="1")");
  game.LoadConfig();
  // The file gives seconds and the fields hold milliseconds: hint_time="20" becomes 20000 in all
  // five, while puzzleHintTime takes 45000 from its own attribute.
  for (int32_t value : {game.hintTime, game.hintCountdown, game.notebookHintTime, game.hiddenHintTime,
                        game.minigameHintTime})
    EXPECT_EQ(value, 20000);
  EXPECT_EQ(game.puzzleHintTime, 45000);
  EXPECT_EQ(game.remarkCount, 3);
  EXPECT_TRUE(game.debug);
  EXPECT_FALSE(game.walkTest);

  // Missing attributes leave the values alone.
  WriteAsset("config/config.xml", R"(<config><mode/></config>)");
  game.LoadConfig();
  EXPECT_EQ(game.puzzleHintTime, 45000);
  EXPECT_TRUE(game.debug);
}

TEST_F(GameConfigTest, DisabledSceneIsEnabledByTheWalkTest) {
  struct Case {
    const char* mode;
    const char* room4;
    bool enabled;
  } cases[] = {{"", R"(enabled="0")", false},
               {R"(walktest="1")", R"(enabled="0")", true},
               {"", R"(enabled="2")", true},
               {"", "", true}};
  for (const Case& c : cases) {
    // A mode without "walktest" does not clear the flag, so the second case would otherwise carry
    // over into the third and fourth.
    game.walkTest = false;
    WriteGame(c.mode, c.room4);
    NewGame();
    EXPECT_EQ(game.Scenes().Table().at(str("room4")).enabled, c.enabled) << c.mode << c.room4;
  }
}

TEST_F(GameConfigTest, ItemRecordsTakeTheirDefaultsAndTheLastRecordWinsAnIndex) {
  WriteGame();
  WriteAsset("config/items.xml", R"(<items>
    <item f="key"/>
    <item f="coin_1" frameroot="coin" group="money" hint="coin_hint" inv_type="activator" price="12"/>
    <item f="coin_2" frameroot="coin"/>
  </items>)");
  IndexAssets();
  game.LoadConfig();
  ASSERT_EQ(game.Items().size(), 3u);
  const TItemDesc* key = game.GetItemByFrame(str("key"));
  ASSERT_NE(key, nullptr);
  // A record with only `f` uses that name for its frameroot, group and hint as well.
  EXPECT_EQ(key->frameroot, str("key"));
  EXPECT_EQ(key->group, str("key"));
  EXPECT_EQ(key->hint, str("key"));
  EXPECT_EQ(key->inv_type, str("common"));
  EXPECT_EQ(key->price, 0.0f);
  EXPECT_EQ(game.GetItemByGroup(str("money"))->price, 12.0f);
  // Both coins have the frameroot "coin" and the later one takes that index; coin_1 is still found
  // by its group "money".
  EXPECT_EQ(game.GetItemByFrameroot(str("coin")), game.GetItemByFrame(str("coin_2")));
  EXPECT_EQ(game.GetItemByFrame(str("none")), nullptr);
}

// Files 00 and 01 are read, 02 is missing and ends the search, so task "d" in 03 is not loaded.
// The numbers must have no gaps.
TEST_F(GameConfigTest, TaskFilesAreReadUntilTheFirstMissingNumber) {
  WriteGame();
  WriteAsset("config/tasks_00.xml", R"(<tasks><task id="a"/><task id="b"/></tasks>)");
  WriteAsset("config/tasks_01.xml", R"(<tasks><task id="c"/></tasks>)");
  WriteAsset("config/tasks_03.xml", R"(<tasks><task id="d"/></tasks>)");
  IndexAssets();
  NewGame();
  std::vector<std::string> ids;
  for (const auto& [id, task] : game.Tasks()) ids.push_back(id.CStr());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(GameConfigTest, MapCrossesAndTheNearestScene) {
  WriteGame();
  NewGame();
  ScenesMap& map = game.Scenes();
  // The cross "10.7,80.2" is cut to whole numbers, not rounded, so x is 10 and not 11.
  EXPECT_EQ(map.GetMapCross(str("room2")).x, 10);
  EXPECT_EQ(map.GetMapCross(str("room2")).y, 80);
  // A scene without a usable cross keeps the one read before it; a locked scene has none.
  EXPECT_EQ(map.GetMapCross(str("room3")).y, 80);
  EXPECT_EQ(map.GetMapCross(str("room4")).x, 0);
  EXPECT_EQ(map.GetMapCross(str("begin")).x, 0);

  TPoint p(12, 70);
  // From (12,70), room2 at (10,80) has the squared distance 4 + 100 = 104 and room1 at (10,20) has
  // 4 + 2500 = 2504. A match also moves `p` onto the cross found.
  EXPECT_EQ(map.FindNearestScene(p, {}), str("room2"));
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 80);
  p = TPoint(12, 70);
  // The list names scenes to pass over. With these three out and room4 locked nothing is left, so
  // the name is empty and `p` keeps its value.
  EXPECT_EQ(map.FindNearestScene(p, {str("room1"), str("room2"), str("room3")}), str());
  EXPECT_EQ(p.x, 12);
  EXPECT_EQ(p.y, 70);
}

TEST_F(GameConfigTest, StateMachineLoaderKeepsTheLaterTargetAndEnablesEveryNamedState) {
  TiXmlDocument doc;
  doc.Parse(R"(<game_states init_state="a">
    <state id="a"><change_state action="go" to="b"/><change_state action="go" to="c"/></state>
    <state id="lonely"/>
  </game_states>)");
  ScenesMap machine;
  machine.StateEntry(str("c")).enabled = false;
  // A null element must leave the machine usable, since the real load follows on the same one.
  LoadScenesGraph(machine, nullptr);
  LoadStateMachine(machine, doc.RootElement());
  EXPECT_EQ(machine.CurrentStateName(), str("a"));
  // The action "go" is listed twice in state "a"; the second entry replaces "b" with "c".
  EXPECT_EQ(machine.Table().at(str("a")).transitions.at(str("go")), str("c"));
  EXPECT_TRUE(machine.Table().at(str("c")).enabled);
  // "lonely" has no transitions and is no transition's target, so it gets no entry in the table.
  EXPECT_EQ(machine.Table().count(str("lonely")), 0u);
}

TEST_F(GameConfigTest, GameEventsThatOnlyAnswerAndNestedPlay) {
  WriteGame();
  NewGame();
  // "options" can be sent but never changes the state.
  EXPECT_TRUE(game.Events().CanSendEvent(str("options")));
  // The transition exists, so CanSendEvent says yes, yet the send itself returns false: the two
  // answers are not interchangeable.
  EXPECT_FALSE(game.SendGameEvent(str("options")));
  EXPECT_EQ(game.Events().CurrentStateName(), str("playing"));
  // An event the machine does not know is refused even with a transition.
  game.Events().StateEntry(str("playing")).transitions[str("dance")] = str("playing");
  EXPECT_FALSE(game.Events().CanSendEvent(str("dance")));
  // Saving without a player fails and the machine stays; "app_run" resets the game.
  EXPECT_FALSE(game.SendGameEvent(str("save")));
  EXPECT_EQ(game.Events().CurrentStateName(), str("playing"));
  game.money = 7;
  game.Events().SetState(str("app_run"));
  EXPECT_EQ(game.money, 0);
  // The store itself remains after the reset; only its scenes are gone.
  EXPECT_EQ(SceneStore::Instance()->Scenes().size(), 0u);
}

TEST_F(GameConfigTest, MenuResetLetsGoOfTheSceneTheTransitionScreenStillShows) {
  WriteGame();
  NewGame();
  auto* screen = dynamic_cast<TSceneScreen*>(game.FindScreen(str("locscreen")));
  ASSERT_NE(screen, nullptr);
  SceneSlot* room1 = Slot("room1");
  room1->LoadScene();
  // The screen now shows the same scene object that the room1 slot loaded, so both refer to it
  // when the reset comes.
  screen->SetScene(room1->scene, 0);
  game.SetTransitionScreen(screen);
  game.ResetState();
  EXPECT_EQ(screen->GetScene(0), nullptr);
  // One more step after the reset: a screen still holding the released scene would reach it here.
  game.Update(15);
}

}  // namespace
}  // namespace QB50::test
