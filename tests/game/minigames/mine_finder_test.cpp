// The mine finder: digging and finding in the field's cells, the detector and its sounds, solving, the hint,
// and a new game at every activation.
#include "game/minigames/mine_finder.h"

#include <gtest/gtest.h>

#include "game/minigames/minigame_objects.h"
#include "game/scene/interface_image.h"
#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

// EnterFinder writes the scene and leaves the game searching. Clicks then go straight to the
// screen in window coordinates: a cell is 60 wide and high, and column c, row r starts at (60c +
// 2, 60r + 24), with its centre 30 further on each axis.
class MineFinderTest : public MinigameTest {
 public:
  void SetUp() override {
    MinigameTest::SetUp();
    InstallMinigames();
  }

  // Seven hidden objects "correct_1".."correct_7" in row 2, columns 1, 3, ..., 13; the cells of `contours` blocked.
  TMinigameMineFinderScreen* EnterFinder(const std::string& contours = "5,5;6,6;7,7", const std::string& extra = "") {
    // The default contours end without a ';', so cell (7, 7) stays free while (5, 5) and (6, 6)
    // are blocked.
    std::string scene = R"(<object type="TMinigameMineFinderSaveObject" id="save_object"/>)" +
                        Stated("finder", {"hidden", "appear"}) +
                        Stated("hint", {"idle", "start"}, "TMinigameHintObject") +
                        R"(<object type="TMinigameMineFinderHoleImage" id="hole" f="dot"/>)";
    for (const char* id : {"snd_1", "snd_2", "snd_3"}) scene += Stated(id, {"idle"}, "TInterfaceImage");
    for (int i = 1; i <= 7; ++i)
      scene += "<object type=\"TMinigameMineFinderCorrectObject\" id=\"correct_" + std::to_string(i) +
               "\" st=\"idle\" AreaPosX=\"" + std::to_string(2 * i - 1) +
               "\" AreaPosY=\"2\"><states><st id=\"idle\"/><st id=\"invisible\"/><st id=\"appear\"/></states></object>";
    // The task's condition is the placed item "minigame_mine_finder_part_1", so the task shows
    // whether solving the game has placed it. The exit object goes into the panel, not into the
    // scene.
    WriteMinigame("TMinigameMineFinderScreen", "contours_names=\"" + contours + "\"", scene + extra,
                  R"(<tasks><task id="mines"><condition><po_placed item="minigame_mine_finder_part_1"/>
                  </condition></task></tasks>)",
                  Stated("done_auto_exit_minigame", {"hidden", "appear"}, "TAutoWalkSceneControl"));
    auto* screen = Enter<TMinigameMineFinderScreen>();
    // The first move is spent on starting the search. Without it the first click of a test would
    // find nothing.
    if (screen) screen->OnMouseMove(TPoint(500, 500));
    return screen;
  }

  // The centre of hidden object i.
  static TPoint Spot(int i) { return TPoint(60 * (2 * i - 1) + 32, 174); }
  size_t Holes() { return As<TMinigameMineFinderHoleImage>("hole")->points.size(); }
  TInterfaceImage* Sound(const char* id) { return As<TInterfaceImage>(id); }
};

TEST_F(MineFinderTest, ClicksDigEmptyCellsAndFindObjectsOnlyInsideTheirSpot) {
  TMinigameMineFinderScreen* screen = EnterFinder();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->State(), FinderSearching);
  EXPECT_EQ(StateOf("correct_1"), "invisible");
  EXPECT_EQ(Point(Object("correct_2")->Position()), "212,174");

  // Cell (3, 2) starts at (182, 144): offsets of 12 or 48 on either axis miss the object.
  for (TPoint miss : {TPoint(194, 174), TPoint(230, 192), TPoint(212, 156), TPoint(182 + 48, 144 + 47)}) {
    // A hit needs an offset from 13 to 47 on both axes. (230, 191) has 47 down but 48 across, so
    // one bad axis is enough to miss.
    screen->OnMouseDown(miss);
    EXPECT_EQ(StateOf("correct_2"), "invisible") << miss.x << "," << miss.y;
  }
  // A miss inside an object's cell digs no hole either.
  EXPECT_EQ(Holes(), 0u);
  screen->OnMouseDown(TPoint(182 + 13, 144 + 47));
  EXPECT_EQ(StateOf("correct_2"), "appear");
  EXPECT_EQ(screen->foundCount, 1);
  // Found once only.
  Object("correct_2")->SetObjectState(str("idle"));
  screen->OnMouseDown(TPoint(212, 174));
  EXPECT_EQ(screen->foundCount, 1);

  // An empty cell digs one hole at its centre; a second click there digs nothing.
  screen->OnMouseDown(TPoint(10, 30));
  ASSERT_EQ(Holes(), 1u);
  // (10, 30) lies in column 0, row 0, whose centre is (32, 54).
  EXPECT_EQ(Point(As<TMinigameMineFinderHoleImage>("hole")->points[0]), "32,54");
  // (55, 80) is still in that cell, which reaches to x 62 and y 84.
  screen->OnMouseDown(TPoint(55, 80));
  EXPECT_EQ(Holes(), 1u);
  // Outside the field, and in the blocked cells (5, 5) and (6, 6), nothing is dug; (7, 7) follows the last ';'
  // without one of its own and is not read.
  for (TPoint blocked : {TPoint(1, 100), TPoint(100, 23), TPoint(1023, 100), TPoint(100, 745), TPoint(330, 350),
                         TPoint(390, 410)})
    screen->OnMouseDown(blocked);
  // The first four points lie just outside the field, which spans x 2 to 1022 and y 24 to 744.
  EXPECT_EQ(Holes(), 1u);
  // (450 - 2) / 60 and (470 - 24) / 60 both give 7, so this is cell (7, 7).
  screen->OnMouseDown(TPoint(450, 470));
  EXPECT_EQ(Holes(), 2u);
}

TEST_F(MineFinderTest, TheDetectorFollowsWithinItsRangeAndBeepsByDistance) {
  TMinigameMineFinderScreen* screen = EnterFinder();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(StateOf("finder"), "appear");
  screen->OnMouseMove(TPoint(500, 30));
  // The detector's upper limit is y 58, lower than the field's top edge at 24; the left and bottom
  // limits match the field's 2 and 744.
  EXPECT_EQ(Point(Object("finder")->Position()), "500,58");
  screen->OnMouseMove(TPoint(-5, 900));
  EXPECT_EQ(Point(Object("finder")->Position()), "2,744");

  struct Case {
    TPoint at;
    int level;
  };
  // Object 1's centre is (92, 174); the others are 120 and more to the right.
  for (const Case& c : {Case{TPoint(92, 184), 0}, Case{TPoint(92, 192), 0}, Case{TPoint(92, 193), 1},
                        Case{TPoint(92, 293), 1}, Case{TPoint(92, 294), 2}, Case{TPoint(92, 174), -1}}) {
    // The pointer moves straight down from object 1, so y - 174 is the distance: up to 18 is level
    // 0, 19 to 119 level 1, 120 level 2. Exactly on the centre the level is -1.
    screen->OnMouseMove(c.at);
    EXPECT_EQ(screen->sensorLevel, c.level) << c.at.y;
    const char* ids[3] = {"snd_1", "snd_2", "snd_3"};
    // At most one sound plays at a time, the one of the level; at -1 no index matches and the
    // three must be silent.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Sound(ids[i])->IsSoundPlaying(), i == c.level) << c.at.y << " " << i;
  }
  screen->OnMouseMove(TPoint(92, 193));
  EXPECT_FLOAT_EQ(Sound("snd_2")->SoundVolume(), 0.7f);
  screen->OnMouseMove(TPoint(92, 294));
  EXPECT_FLOAT_EQ(Sound("snd_3")->SoundVolume(), 0.5f);
  // Changing the level also stops the sound of the level before.
  EXPECT_FALSE(Sound("snd_2")->IsSoundPlaying());
}

TEST_F(MineFinderTest, TheSixthOfSevenFindsSolvesTheGameAndTheHintKeepsCounting) {
  TMinigameMineFinderScreen* screen = EnterFinder();
  ASSERT_NE(screen, nullptr);
  for (int i = 1; i <= 5; ++i) screen->OnMouseDown(Spot(i));
  EXPECT_EQ(screen->State(), FinderSearching);
  EXPECT_FALSE(Task("mines").complete);
  // The sixth find solves the game and completes the task within the click itself; the exit and
  // the silent detector are checked after the next step.
  screen->OnMouseDown(Spot(6));
  EXPECT_EQ(screen->State(), FinderSolved);
  EXPECT_TRUE(Task("mines").complete);
  screen->Update(15);
  EXPECT_EQ(screen->State(), FinderDone);
  EXPECT_EQ(StateOf("done_auto_exit_minigame", kScenePosPanel), "appear");
  EXPECT_EQ(As<TWalkSceneControl>("done_auto_exit_minigame", kScenePosPanel)->walkTarget, str("exit_minigame"));
  EXPECT_EQ(screen->sensorLevel, -1);
  // The seventh stays hidden, and a click there finds nothing now.
  screen->OnMouseDown(Spot(7));
  EXPECT_EQ(StateOf("correct_7"), "invisible");
  // The countdown still has something to wait for.
  screen->Update(15);
  EXPECT_EQ(StateOf("hint_btn", kScenePosPanel), "normal");
}

TEST_F(MineFinderTest, TheHintMarksTheFirstObjectNotFoundInNumberOrder) {
  TMinigameMineFinderScreen* screen = EnterFinder();
  ASSERT_NE(screen, nullptr);
  game.minigameHintTime = 4000;
  screen->OnMouseDown(Spot(1));
  screen->OnMouseDown(Spot(2));
  screen->OnMouseDown(Spot(4));
  screen->Update(15);
  EXPECT_EQ(HintValue("hint_timer"), 0);
  screen->Hint();
  EXPECT_EQ(StateOf("hint"), "start");
  // Objects 1, 2 and 4 are found, so the hint goes to 3, at 60 * 5 + 32 = 332, and not past the
  // highest one found.
  EXPECT_EQ(Point(Object("hint")->Position()), "332,174");
  EXPECT_EQ(HintValue("hint_timer"), 4000);
  screen->OnMouseDown(Spot(3));
  screen->Hint();
  // With 3 found as well, the next is 5, at 60 * 9 + 32 = 572.
  EXPECT_EQ(Point(Object("hint")->Position()), "572,174");
  // A hint adds its 4000 to the time still left instead of setting it; no step ran in between, so
  // the sum is 8000.
  EXPECT_EQ(HintValue("hint_timer"), 8000);
}

TEST_F(MineFinderTest, LeavingEndsAtTheNextStepAndEveryVisitStartsANewGame) {
  TMinigameMineFinderScreen* screen = EnterFinder();
  ASSERT_NE(screen, nullptr);
  screen->OnMouseDown(Spot(1));
  screen->OnMouseDown(TPoint(10, 30));
  // Escape first moves the hover to (10, 10).
  EXPECT_TRUE(screen->OnKeyDown(27, 0));
  // Leaving is only noted here, and the walk to room1 happens in the next Update.
  screen->ExitMinigame();
  EXPECT_EQ(screen->State(), FinderLeaving);
  EXPECT_EQ(Scene(), "room3");
  screen->Update(15);
  EXPECT_EQ(Scene(), "room1");

  // Enter is called directly, without EnterFinder's mouse move, so the new game can be seen before
  // its search starts.
  screen = Enter<TMinigameMineFinderScreen>();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->State(), FinderReady);
  EXPECT_EQ(StateOf("correct_1"), "invisible");
  EXPECT_EQ(Holes(), 0u);
  EXPECT_EQ(screen->foundCount, 0);
  // The first move only starts the search.
  screen->OnMouseDown(Spot(1));
  EXPECT_EQ(StateOf("correct_1"), "invisible");
}

TEST_F(MineFinderTest, ASceneWithoutTheGamesObjectsStaysInertAndCanBeLeft) {
  // The scene has the detector alone. Moves, clicks, steps and hints must all cope with the
  // objects that are absent.
  WriteMinigame("TMinigameMineFinderScreen", "", Stated("finder", {"hidden", "appear"}));
  auto* screen = Enter<TMinigameMineFinderScreen>();
  ASSERT_NE(screen, nullptr);
  EXPECT_NE(ReadLog().find("Mine finder 'mgscreen' needs 'save_object'"), std::string::npos);
  screen->OnMouseMove(TPoint(100, 100));
  screen->OnMouseDown(TPoint(100, 100));
  screen->Update(15);
  screen->Hint();
  EXPECT_EQ(StateOf("finder"), "hidden");
  // Here the exit walks at once, with no step in between as in a running game.
  screen->ExitMinigame();
  EXPECT_EQ(Scene(), "room1");
}

}  // namespace
}  // namespace QB50::test
