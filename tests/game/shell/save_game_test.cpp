// Save games: slots of the current player, the round trip of the save block, damaged blocks, the events that
// save and load, and a saving process killed at random moments.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "core/resources/prefs_db.h"
#include "tests/game/shell/game_config_fixture.h"

namespace QB50::test {
namespace {

class SaveGameTest : public GameConfigTest {
 public:
  bool Save(const char* name) {
    const str n(name);
    return game.SaveGame(&n);
  }
  bool Load(const char* name) {
    const str n(name);
    return game.LoadGame(&n);
  }
  std::vector<std::string> Saves() {
    std::vector<std::string> out;
    for (const str& name : game.ListSaves()) out.push_back(name.CStr());
    return out;
  }
  void ClosePrefs() {
    SetSavePrefs(nullptr);
    prefs_.reset();
  }
};

TEST_F(SaveGameTest, RoundTripRestoresTheGame) {
  WriteGame();
  OpenPrefs();
  NewGame();
  ASSERT_TRUE(Walk("step_up"));
  game.money = 55;
  game.navigatorTarget = str("room3");
  game.hiddenHintTime = 1234;
  game.randomTalk[3] = 9;
  game.Scenes().StateEntry(str("room4")).enabled = true;
  game.Scenes().StateEntry(str("room3")).enabled = false;
  game.AddPickedItem(str(), str("coin"));
  // The state room1 was handed back with on the walk out.
  const std::vector<uint8_t> room1State = Slot("room1")->savedState;
  ASSERT_FALSE(room1State.empty());
  TDataStorage::TDataStorageMap* group = nullptr;
  game.DataStorage().GetMap(str("loc"), &group);
  int32_t* timer = nullptr;
  group->GetValue(str("hint_timer"), &timer);
  *timer = 4500;
  game.Tasks()[str("t")].id = str("t");
  game.ActiveTasks() = {&game.Tasks()[str("t")]};
  game.Recipes() = {{str("soup"), true}, {str("tea"), false}};
  ASSERT_TRUE(Save("mine"));

  // Everything changes, then the save comes back.
  ASSERT_TRUE(Walk("step_down"));
  game.money = 1;
  game.navigatorTarget = str();
  game.Scenes().StateEntry(str("room3")).enabled = true;
  *timer = 1;
  game.Recipes().clear();
  ASSERT_TRUE(Load("mine"));

  EXPECT_EQ(game.money, 55);
  EXPECT_EQ(game.navigatorTarget, str("room3"));
  EXPECT_EQ(game.hiddenHintTime, 1234);
  EXPECT_EQ(game.randomTalk[3], 9);
  EXPECT_EQ(Scene(), "room2");
  EXPECT_EQ(game.CurrentScreen(), game.FindScreen(str("locscreen")));
  EXPECT_TRUE(game.Scenes().Table().at(str("room4")).enabled);
  EXPECT_FALSE(game.Scenes().Table().at(str("room3")).enabled);
  EXPECT_EQ(Slot("room2")->pickedItems, (std::set<str>{str("coin")}));
  EXPECT_EQ(Slot("room1")->savedState, room1State);
  EXPECT_EQ(Slot("room2")->preferredTasks, str("t1,t2"));
  LocationInfo* loc = nullptr;
  ASSERT_TRUE(SceneStore::Instance()->FindLocation(str("loc"), &loc));
  EXPECT_EQ(loc->scenes.size(), 4u);
  EXPECT_EQ(loc->tutorial, str("tut_loc"));
  game.DataStorage().GetMap(str("loc"), &group);
  group->GetValue(str("hint_timer"), &timer);
  EXPECT_EQ(*timer, 4500);
  ASSERT_EQ(game.ActiveTasks().size(), 1u);
  EXPECT_EQ(game.ActiveTasks()[0], &game.Tasks()[str("t")]);
  EXPECT_EQ(game.Prescription(), nullptr);
  ASSERT_EQ(game.Recipes().size(), 2u);
  EXPECT_TRUE(game.Recipes()[0].done);
  EXPECT_EQ(game.Recipes()[1].name, str("tea"));
  // The walk after loading goes on from the saved scene.
  EXPECT_TRUE(Walk("step_down"));
  EXPECT_EQ(Scene(), "room1");
}

TEST_F(SaveGameTest, SlotsKeepTheirNumbersAfterADelete) {
  WriteGame();
  OpenPrefs();
  NewGame();
  for (const char* name : {"first", "second", "third"}) ASSERT_TRUE(Save(name));
  EXPECT_TRUE(game.DeleteSaveSlot(str("second")));
  EXPECT_FALSE(game.DeleteSaveSlot(str("second")));
  EXPECT_FALSE(game.DeleteSaveSlot(str("Autosave")));
  ASSERT_TRUE(Save("fourth"));
  EXPECT_EQ(game.FindSaveSlot(str("fourth")), 3);
  ASSERT_TRUE(game.SaveGame(nullptr));
  EXPECT_EQ(Saves(), (std::vector<std::string>{"Autosave", "first", "third", "fourth"}));
  // Lower-case "autosave" is a name like any other; "Autosave" is the autosave slot.
  ASSERT_TRUE(Save("autosave"));
  EXPECT_EQ(game.FindSaveSlot(str("autosave")), 4);
  EXPECT_EQ(game.FindSaveSlot(str("Autosave")), -1);
  // An empty name is refused instead of making a slot no list shows.
  EXPECT_FALSE(Save(""));
  EXPECT_EQ(OpenPrefs().GetInt(str("SavedGamesCounter"), 0, 0), 5);
  // Renaming: not onto a name in use (its own included), not outside the numbers made.
  EXPECT_FALSE(game.RenameSaveSlot(str("third"), 2));
  EXPECT_FALSE(game.RenameSaveSlot(str("new"), 5));
  EXPECT_TRUE(game.RenameSaveSlot(str("renamed"), 2));
  EXPECT_TRUE(Load("renamed"));
  EXPECT_FALSE(Load("second"));
  // A slot made by the save window alone is on disk at once, empty and so not listed.
  EXPECT_EQ(game.CreateSaveSlot(str("fresh")), 5);
  ClosePrefs();
  OpenPrefs();
  EXPECT_EQ(game.FindSaveSlot(str("fresh")), 5);
  EXPECT_EQ(Saves(), (std::vector<std::string>{"Autosave", "first", "renamed", "fourth", "autosave"}));
}

TEST_F(SaveGameTest, ContinueNeedsAnAutosaveAndLoadsIt) {
  WriteGame();
  OpenPrefs();
  NewGame();
  EXPECT_FALSE(game.Events().CanSendEvent(str("load")));
  ASSERT_TRUE(Save("numbered"));
  game.Events().SetState(str("app_run"));
  EXPECT_TRUE(game.Events().CanSendEvent(str("load")));
  EXPECT_FALSE(game.Events().CanSendEvent(str("continue")));

  NewGame();
  ASSERT_TRUE(Walk("step_up"));
  game.money = 77;
  // "save" from "playing" enters "saving", whose entry sends "play": back in "playing" when the send returns.
  ASSERT_TRUE(game.SendGameEvent(str("save")));
  EXPECT_EQ(game.Events().CurrentStateName(), str("playing"));
  game.Events().SetState(str("app_run"));
  EXPECT_EQ(game.money, 0);
  ASSERT_TRUE(game.SendGameEvent(str("continue")));
  EXPECT_EQ(game.Events().CurrentStateName(), str("playing"));
  EXPECT_EQ(game.money, 77);
  EXPECT_EQ(Scene(), "room2");
}

TEST_F(SaveGameTest, DamagedBlocksFailAndLeaveTheGameAsItWas) {
  WriteGame();
  TPrefsDB& prefs = OpenPrefs();
  NewGame();
  game.money = 10;
  ASSERT_TRUE(game.SaveGame(nullptr));
  const int size = prefs.GetInt(str("autosave_size"), 0, 0);
  std::vector<uint8_t> block(static_cast<size_t>(size));
  ASSERT_EQ(prefs.GetBinary(str("autosave_data"), block.data(), size, 0), 0);
  ASSERT_TRUE(Walk("step_up"));
  game.money = 20;

  struct Case {
    const char* what;
    int announced;
    int stored;
  } cases[] = {{"announced longer than stored", size + 1, size},
               {"cut at the end", size - 1, size - 1},
               {"cut in the middle", size / 2, size / 2}};
  for (const Case& c : cases) {
    prefs.SetInt(str("autosave_size"), c.announced, 0, false);
    prefs.SetBinary(str("autosave_data"), block.data(), c.stored, 0, true);
    EXPECT_FALSE(game.LoadGame(nullptr)) << c.what;
    EXPECT_EQ(game.money, 20) << c.what;
    EXPECT_EQ(Scene(), "room2") << c.what;
    EXPECT_NE(Slot("room1"), nullptr) << c.what;
  }
  // A count that lies about what follows: the last recipe count asks for more than there is.
  std::vector<uint8_t> lying = block;
  lying[lying.size() - 4] = 3;
  prefs.SetInt(str("autosave_size"), size, 0, false);
  prefs.SetBinary(str("autosave_data"), lying.data(), size, 0, true);
  EXPECT_FALSE(game.LoadGame(nullptr));
  EXPECT_EQ(game.money, 20);
  // The whole block still loads.
  prefs.SetBinary(str("autosave_data"), block.data(), size, 0, true);
  EXPECT_TRUE(game.LoadGame(nullptr));
  EXPECT_EQ(game.money, 10);

  // No player: nothing saves, loads or lists.
  prefs.SetInt(str("curuser"), -1, -1, true);
  EXPECT_FALSE(game.SaveGame(nullptr));
  EXPECT_FALSE(game.LoadGame(nullptr));
  EXPECT_TRUE(game.ListSaves().empty());
}

// A block that is whole but carries a damaged scene state fails to load, with a word in the log, and the save
// stays as it was (so no later autosave writes an empty room over it).
TEST_F(SaveGameTest, ADamagedSceneStateFailsTheLoadAndKeepsTheSave) {
  WriteGame();
  TPrefsDB& prefs = OpenPrefs();
  NewGame();
  game.money = 10;
  Slot("room2")->savedState = {7, 0, 0, 0, 'r', 'o'};
  ASSERT_TRUE(game.SaveGame(nullptr));
  const int size = prefs.GetInt(str("autosave_size"), 0, 0);
  std::vector<uint8_t> block(static_cast<size_t>(size));
  ASSERT_EQ(prefs.GetBinary(str("autosave_data"), block.data(), size, 0), 0);
  game.money = 20;
  EXPECT_FALSE(game.LoadGame(nullptr));
  EXPECT_NE(ReadLog().find("ERROR: LoadGame: the saved state of scene 'room2' is damaged; the game is not loaded"),
            std::string::npos);
  EXPECT_EQ(game.money, 20);
  EXPECT_EQ(Scene(), "room1");
  std::vector<uint8_t> after(static_cast<size_t>(size));
  ASSERT_EQ(prefs.GetBinary(str("autosave_data"), after.data(), size, 0), 0);
  EXPECT_EQ(after, block);
}

// A save that cannot be written (the disk is full) fails, says so in the log and leaves the slot's earlier save
// whole.
TEST_F(SaveGameTest, ASaveThatCannotBeWrittenFailsAndKeepsTheOldSave) {
  WriteGame();
  TPrefsDB& prefs = OpenPrefs();
  NewGame();
  game.money = 10;
  ASSERT_TRUE(Save("first"));
  game.money = 20;
  game.navigatorTarget = str(std::string(200000, 'x').c_str());
  prefs.LimitPages(1);
  EXPECT_FALSE(Save("first"));
  EXPECT_FALSE(game.SaveGame(nullptr));
  EXPECT_NE(ReadLog().find("ERROR: SaveGame: the save could not be written"), std::string::npos);
  EXPECT_EQ(Saves(), (std::vector<std::string>{"first"}));
  game.navigatorTarget = str();
  ASSERT_TRUE(Load("first"));
  EXPECT_EQ(game.money, 10);
}

// A scene whose resource path is longer than a saved record holds cannot be recorded: the line names the path
// when the game starts, and a game save with the scene live fails and leaves the earlier save as it was.
TEST_F(SaveGameTest, ASceneTooLongToRecordFailsTheSaveAndKeepsTheOldSave) {
  WriteGame();
  const std::string longName(240, 'l');
  Write(longName + ".xml", Expand(R"(<resources><textures><texture id="box" file="$box.png"/></textures>
    <images><image id="box" w="100" h="100" texture="box"/></images></resources>)"));
  Write("room2.sxm", Expand(R"(<scene id="room2"><resources><r file="$)" + longName + R"(.xml"/></resources>
    <objects>)" + Root() + Box("obj_room2", 0, 0) + "</objects></scene>"));
  OpenPrefs();
  NewGame();
  const std::string refused = "ERROR: The image-resource path '" + Name(longName) + ".xml' is longer than a "
                              "saved record holds (235 bytes); the state is not saved";
  EXPECT_NE(ReadLog().find(refused), std::string::npos);
  game.money = 10;
  ASSERT_TRUE(Save("first"));

  // Nothing was stored that no load would accept.
  EXPECT_TRUE(Slot("room2")->savedState.empty());

  // The scene live from its file, as a restart of the scene makes it.
  SceneSlot* room2 = Slot("room2");
  ASSERT_EQ(room2->scene, nullptr);
  room2->LoadSceneFromFile();
  ASSERT_NE(room2->scene, nullptr);
  ASSERT_NE(room2->scene->FindById(str("obj_room2")), nullptr);
  game.money = 20;
  EXPECT_FALSE(Save("first"));
  EXPECT_NE(ReadLog().find("ERROR: SaveGame: the save block could not be built"), std::string::npos);
  EXPECT_EQ(Saves(), (std::vector<std::string>{"first"}));
  ASSERT_TRUE(Load("first"));
  EXPECT_EQ(game.money, 10);
}

// A child saves over and over with a growing money count; killed at a random moment, the slot it was writing
// must still load, holding the last count it finished or the one it was writing.
TEST_F(SaveGameTest, SaveKilledAtRandomMomentsLeavesTheOldOrTheNewSave) {
  WriteGame();
  OpenPrefs();
  NewGame();
  // A block of some size, so that a kill often lands inside a write.
  TDataStorage::TDataStorageMap* group = nullptr;
  game.DataStorage().GetMap(str("padding"), &group);
  for (int i = 0; i < 3000; ++i) group->GetValue(str(std::to_string(i).c_str()), nullptr);
  game.money = 0;
  ASSERT_TRUE(Save("crash"));
  ClosePrefs();

  std::mt19937 random(12345);
  int last = 0;
  for (int round = 0; round < 100; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      TPrefsDB prefs(true);
      SetSavePrefs(&prefs);
      const str name("crash");
      for (int i = last + 1;; ++i) {
        game.money = i;
        if (!game.SaveGame(&name)) _exit(2);
        if (write(fds[1], &i, sizeof i) != sizeof i) _exit(1);
      }
    }
    close(fds[1]);
    // Wait for the first finished save now and then, so that rounds do not all die before writing anything.
    int reported = last, value = 0;
    // A child that never gets going is killed all the same after a while rather than hanging the test.
    pollfd ready{fds[0], POLLIN, 0};
    if (round % 2 == 0 && poll(&ready, 1, 5000) == 1 && read(fds[0], &value, sizeof value) == sizeof value)
      reported = value;
    usleep(useconds_t(random() % 4000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);
    while (read(fds[0], &value, sizeof value) == sizeof value) reported = value;
    close(fds[0]);

    TPrefsDB& prefs = OpenPrefs();
    game.money = -1;
    ASSERT_TRUE(Load("crash")) << "round " << round;
    EXPECT_TRUE(game.money == reported || game.money == reported + 1)
        << "round " << round << ": " << game.money << " after " << reported;
    (void)prefs;
    last = game.money;
    ClosePrefs();
  }
}

}  // namespace
}  // namespace QB50::test
