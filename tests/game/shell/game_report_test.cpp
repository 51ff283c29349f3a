// The game's members of the state report, from a new game of the configuration fixture.
#include "game/shell/game_report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game/shell/game_window.h"
#include "tests/game/shell/game_config_fixture.h"

namespace QB50::test {
namespace {

class GameReportTest : public GameConfigTest {
 public:
  // A new game walked into room2, whose rooms are on a location screen that borrows the current room's scene.
  void PlayInRoom2() {
    WriteGame();
    WriteAsset("config/screens.xml", R"(<screens><common type="TSceneScreen" file="nothing.xml"/>
      <common type="TCommonScreen" file="loc.xml"/></screens>)");
    IndexAssets();
    NewGame();
    ASSERT_TRUE(Walk("step_up"));
  }

  std::string Report() {
    nlohmann::ordered_json snapshot = nlohmann::ordered_json::object();
    WriteGameStateReport(snapshot);
    return snapshot.dump();
  }
};

TEST_F(GameReportTest, BeforeAGameOnlyTheStatesShow) {
  WriteGame();
  game.LoadGameStates();
  const std::string report = Report();
  EXPECT_NE(report.find(R"("game_state":"app_run")"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("screen":"")"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("scenes":[])"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("profile":"")"), std::string::npos) << report;
}

TEST_F(GameReportTest, AGameInPlayShowsItsScreenLocationAndObjects) {
  ASSERT_NO_FATAL_FAILURE(PlayInRoom2());
  SceneSlot* slot = Slot("room2");
  ASSERT_NE(slot, nullptr);
  const std::string report = Report();
  EXPECT_NE(report.find(R"("game_state":"playing")"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("screen":"locscreen")"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("location":"room2")"), std::string::npos) << report;
  // The room's box: its id, class, state, visibility and position.
  EXPECT_NE(report.find(R"({"id":"obj_room2","class":"TSimpleImage","state":"","visible":true,"x":0,"y":0})"),
            std::string::npos)
      << report;
}

// A screen drawn in the current one's place (the one walked out of) shows until it goes, and none while the
// screen on its way out is the current one itself (a walk within one screen).
TEST_F(GameReportTest, TheScreenStillDrawnOnTheWayOutShows) {
  ASSERT_NO_FATAL_FAILURE(PlayInRoom2());
  EXPECT_NE(Report().find(R"("outgoing_screen":"")"), std::string::npos) << Report();
  TGameScreen* location = game.CurrentScreen();
  game.SetTransitionScreen(location);
  EXPECT_NE(Report().find(R"("outgoing_screen":"")"), std::string::npos) << Report();
  game.SetCurrentScreen(nullptr);
  EXPECT_NE(Report().find(R"("outgoing_screen":"locscreen")"), std::string::npos) << Report();
  game.SetCurrentScreen(location);
  game.SetTransitionScreen(nullptr);
}

TEST_F(GameReportTest, TheRecipesThePrescriptionAndThePotListShow) {
  WriteGame();
  NewGame();
  EXPECT_NE(Report().find(R"("recipes":[],"prescription":"","pot":[])"), std::string::npos) << Report();
  game.Recipes() = {{str("soup"), true}, {str("brew"), false}};
  game.Tasks()[str("brew")].id = str("brew");
  game.Prescription() = &game.Tasks()[str("brew")];
  game.MagicPotObjects() = {str("pot:potion:potion")};
  const std::string report = Report();
  EXPECT_NE(report.find(R"("recipes":[{"name":"soup","done":true},{"name":"brew","done":false}],"prescription":"brew",)"
                        R"("pot":["pot:potion:potion"])"),
            std::string::npos)
      << report;
}

// The pointer: which set shows and in which shape, as the game's hover feedback asks for them; without a pointer
// window only the name asked for.
TEST_F(GameReportTest, ThePointersSetAndShapeShow) {
  WriteGame();
  SetGameCursor(kCursorGame, str("normal_pick"));
  EXPECT_NE(Report().find(R"("cursor":{"set":"","state":"","name":"normal_pick"})"), std::string::npos) << Report();
  WriteAsset("scenes/cursor/cursor.sxm", R"(<scene id="cursor"><resources><r file="$res.xml"/></resources><objects>
      <object type="TImageObject" id="interface_cursor" f="dot"><states><st id="normal"/></states></object>
      <object type="TImageObject" id="game_cursor" f="dot"><states><st id="normal"/><st id="normal_pick"/></states></object>
      <object type="TImageObject" id="minigame_cursor" f="dot"><states><st id="normal"/></states></object>
    </objects></scene>)");
  IndexAssets();
  auto* screen = new TScreen();
  app_.wm->SetScreen(screen);
  screen->SetSize(1024, 768);
  CreateCursorWindow();
  SetGameCursor(kCursorGame, str("normal_pick"));
  EXPECT_NE(Report().find(R"("cursor":{"set":"game_cursor","state":"normal_pick","name":"normal_pick"})"),
            std::string::npos)
      << Report();
  // A shape the set lacks leaves the set in the one it had; the name is still the one asked for.
  SetGameCursor(kCursorInterface, str("normal"));
  SetGameCursor(kCursorInterface, str("loading"));
  EXPECT_NE(Report().find(R"("cursor":{"set":"interface_cursor","state":"normal","name":"loading"})"),
            std::string::npos)
      << Report();
}

}  // namespace
}  // namespace QB50::test
