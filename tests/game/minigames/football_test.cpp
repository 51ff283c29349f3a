// The penalty kicks: the goal zones, the aim's target, the keeper's choice, the score and the end panels, the
// background's wait, and a seeded series.
#include "game/minigames/football.h"

#include <gtest/gtest.h>

#include "core/ui/script.h"
#include "game/minigames/ball_image.h"
#include "game/scene/animator_kinds.h"
#include "game/scene/object_state.h"
#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

// Plays the penalty game without its animations: after a press on the ball and OnBallMouseUp, the
// tests call the later steps of the shot by hand and put the ball where its flight would have
// ended. The aim becomes the last key of that flight, the keeper picks a zone, and the save object
// counts shots and goals, which outlast a visit to the screen. After the third shot an Update
// brings up the success or failure panel. The aim depends on where the ball lies, so it goes back
// to (500, 500) before the next press.
class FootballTest : public MinigameTest {
 public:
  void SetUp() override {
    MinigameTest::SetUp();
    // The counter is static and outlives the screen, so a count left by an earlier test would
    // shorten the wait measured here.
    TMinigameFootballScreen::fadeWaitCounter = 0;
  }

  // The game's scene; the keeper's chances are the save object's attributes.
  TMinigameFootballScreen* EnterFootball(const std::string& chances) {
    // Five zones with three suffixes give 15 jump states. The suffix follows the shot: none for
    // the first, _2 for the second, _3 for the third.
    std::string jumps;
    for (const char* zone : {"jump_left_up", "jump_left_down", "jump_right_up", "jump_right_down", "jump_in_center"})
      for (const char* suffix : {"", "_2", "_3"}) jumps += std::string("<st id=\"") + zone + suffix + "\"/>";
    std::string scene = "<object type=\"TMinigameFootballSaveObject\" id=\"save_object\" " + chances + "/>" +
                        R"(<object type="TBallImage" id="ball" f="box" p="500,500" st="idle"><states><st id="idle"/>
                          <st id="before_fly"/><st id="fly"><animators>
                          <animator type="TPositionAnimator" delay="100" key="0,0,1,1"/></animators></st></states>
                        </object>)" +
                        Stated("fade_bg", {"idle", "appear", "appear_last", "wait", "disappear"}) +
                        Stated("boots", {"idle", "shoot"}) +
                        "<object type=\"TImageObject\" id=\"goalkeeper\" st=\"idle\"><states><st id=\"idle\"/>" +
                        jumps + "</states></object>" +
                        Stated("dust_particle", {"idle", "show"}, "TImageObject",
                               R"(<object type="TParticleObject" id="particle0"/>)") +
                        Stated("dust_particle1", {"idle", "show"}, "TImageObject",
                               R"(<object type="TParticleObject" id="1particle0"/>)");
    for (const char* id : {"penalty_1", "penalty_2", "penalty_3"}) scene += Stated(id, {"idle", "goal", "save"});
    for (const char* id : {"done_auto_exit_minigame", "fail_auto_exit_minigame"}) scene += Stated(id, {"idle", "appear"});
    for (const char* id : {"scene_task_execute_object", "scene_task_execute_object_1", "scene_task_execute_object_2"})
      scene += Stated(id, {"idle", "activate"});
    WriteMinigame("TMinigameFootballScreen", "", scene);
    return Enter<TMinigameFootballScreen>();
  }

  TMinigameFootballSaveObject& Save() { return *As<TMinigameFootballSaveObject>("save_object"); }
  TBallImage* Ball() { return As<TBallImage>("ball"); }

  // The kick's target as the flight's last key.
  TVec2 Target() {
    // Relies on the scene text above: the position animator is the first one in the fly state, and
    // its key "0,0,1,1" holds two points, so index 1 is the last.
    auto* fly = dynamic_cast<TPositionAnimator*>(Ball()->FindState(str("fly"))->Animators().At(0));
    return fly->Keys()[1];
  }

  // One shot pressed at the point, flown to its target and played to its end; the keeper's zone.
  int Shoot(TMinigameFootballScreen& screen, const TPoint& press) {
    screen.InitKeeper();
    Ball()->OnMouseDown(press);
    screen.OnBallMouseUp();
    // EndFlyBall judges the shot by where the ball is, so setting the position stands in for the
    // flight. Without it the ball would be judged at the place it was kicked from.
    Ball()->SetPosition(Target());
    screen.StartJump();
    screen.StartDrop();
    screen.EndFlyBall();
    screen.FinishedShoot();
    screen.EndShoot();
    return Save().keeperZone;
  }
};

TEST_F(FootballTest, GoalZones) {
  struct Case {
    int x, y, zone;
  };
  // Zones 0 and 1 are left up and down, 2 and 3 right up and down, 4 the centre at either height,
  // and -1 is outside. The cases sit on both sides of the borders: x 425 is left and 426 centre,
  // 632 centre and 633 right, y 240 up and 241 down, while x 840 and y 410 are already out.
  for (const Case& c : {Case{426, 100, 4}, Case{425, 100, 0}, Case{300, 300, 1}, Case{300, 240, 0},
                        Case{300, 241, 1}, Case{632, 241, 4}, Case{633, 241, 3}, Case{839, 100, 2},
                        Case{840, 100, -1}, Case{700, 409, 3}, Case{700, 410, -1}, Case{219, 100, -1},
                        Case{500, 71, -1}})
    EXPECT_EQ(TMinigameFootballScreen::GoalZone(c.x, c.y), c.zone) << c.x << "," << c.y;
}

TEST_F(FootballTest, TheAimSetsTheFlightAndTheKeeperNeverPicksTheBallsZoneWhenHeIsWrong) {
  TMinigameFootballScreen* screen = EnterFootball(R"(ch_1="0" ch_2="0" ch_3="0")");
  ASSERT_NE(screen, nullptr);
  // The ball's area is 70 wide: the goal is 8 times as wide and 4 times as high (integer parts).
  struct Case {
    TPoint press;
    const char* target;
  };
  // The aim is mirrored, like pulling the ball back. A press 35 left of and above the middle gives
  // 500 + 35 * 8 = 780 and 212 + 35 * 4 = 352, right and down; the opposite corner gives (220,
  // 72).
  for (const Case& c : {Case{TPoint(500, 500), "500,212"}, Case{TPoint(465, 465), "780,352"},
                        Case{TPoint(535, 535), "220,72"}}) {
    Ball()->SetPosition(TVec2(500, 500));
    Ball()->OnMouseDown(c.press);
    screen->OnBallMouseUp();
    EXPECT_EQ(Point(Target()), c.target);
  }
  EXPECT_EQ(Point(As<TSceneObject>("dust_particle")->Position()), "512,325");
  EXPECT_FLOAT_EQ(Ball()->Depth(), 2.0f);
  EXPECT_EQ(StateOf("boots"), "shoot");
  EXPECT_EQ(StateOf("ball"), "before_fly");

  const char* names[5] = {"jump_left_up", "jump_left_down", "jump_right_up", "jump_right_down", "jump_in_center"};
  // A chance of 0 makes the keeper wrong each time, but his zone is still drawn at random, so 40
  // seeds with five targets each try 200 choices.
  for (int seed = 1; seed <= 40; ++seed) {
    game.Random().Seed(uint32_t(seed));
    for (int zone = 0; zone < 5; ++zone) {
      const TVec2 targets[5] = {TVec2(300, 100), TVec2(300, 300), TVec2(700, 100), TVec2(700, 300), TVec2(500, 200)};
      screen->KeeperDecide(targets[zone]);
      EXPECT_FALSE(Save().keeperRight);
      ASSERT_NE(Save().keeperZone, zone);
      ASSERT_GE(Save().keeperZone, 0);
      EXPECT_EQ(StateOf("goalkeeper"), names[Save().keeperZone]);
    }
  }
  // The second shot's jumps carry their suffix.
  Save().shotIndex = 1;
  screen->KeeperDecide(TVec2(500, 200));
  EXPECT_EQ(StateOf("goalkeeper"), std::string(names[Save().keeperZone]) + "_2");
}

TEST_F(FootballTest, ThreeSavesShowTheFailurePanel) {
  TMinigameFootballScreen* screen = EnterFootball(R"(ch_1="100" ch_2="100" ch_3="100")");
  ASSERT_NE(screen, nullptr);
  for (TPoint press : {TPoint(500, 500), TPoint(465, 465), TPoint(535, 535)}) {
    const int zone = Shoot(*screen, press);
    EXPECT_TRUE(Save().keeperRight);
    // At a chance of 100 the keeper stands in the ball's own zone. The three presses aim at zones
    // 4, 3 and 0, so this is not one lucky corner.
    EXPECT_EQ(zone, TMinigameFootballScreen::GoalZone(int(Target().x), int(Target().y)));
    EXPECT_EQ(Point(Ball()->Position()), "528,445");
    Ball()->SetPosition(TVec2(500, 500));
  }
  EXPECT_EQ(StateOf("penalty_1") + StateOf("penalty_2") + StateOf("penalty_3"), "savesavesave");
  EXPECT_EQ(StateOf("fade_bg"), "appear_last");
  EXPECT_EQ(Save().shotIndex, 3);
  EXPECT_EQ(Save().goals, 0);
  screen->Update(15);
  EXPECT_TRUE(Save().finished);
  EXPECT_EQ(StateOf("fail_auto_exit_minigame"), "appear");
  EXPECT_EQ(StateOf("done_auto_exit_minigame"), "idle");
  EXPECT_EQ(StateOf("scene_task_execute_object_2"), "activate");
  EXPECT_EQ(StateOf("scene_task_execute_object_1"), "idle");
  EXPECT_EQ(StateOf("scene_task_execute_object"), "activate");
  // A fourth kick is ignored.
  Object("boots")->SetObjectState(str("idle"));
  // A kick sets the boots to shoot. They were put back to idle just above, so finding them idle
  // afterwards proves that no kick began.
  screen->OnBallMouseUp();
  EXPECT_EQ(StateOf("boots"), "idle");
}

TEST_F(FootballTest, OneGoalShowsTheSuccessPanelAndTheScoreOutlivesTheVisit) {
  TMinigameFootballScreen* screen = EnterFootball(R"(ch_1="100" ch_2="100" ch_3="0")");
  ASSERT_NE(screen, nullptr);
  Shoot(*screen, TPoint(500, 500));
  EXPECT_EQ(StateOf("penalty_1"), "save");
  // A ball that ends outside the goal is no shot at all.
  Ball()->SetPosition(TVec2(900, 100));
  screen->EndFlyBall();
  // x 900 lies beyond the goal's right border of 840, so the zone is -1 and the count stays at the
  // one shot already played.
  EXPECT_EQ(Save().shotIndex, 1);

  // Leaving keeps the score; the keeper stands for the second shot.
  screen->OnCloseMGFootballButtonClick();
  ASSERT_EQ(Scene(), "room1");
  screen = Enter<TMinigameFootballScreen>();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(Save().shotIndex, 1);
  screen->InitKeeper();
  EXPECT_EQ(Point(Object("goalkeeper")->Position()), "461,290");

  Ball()->SetPosition(TVec2(500, 500));
  Shoot(*screen, TPoint(500, 500));
  Ball()->SetPosition(TVec2(500, 500));
  // The third shot is driven through the scene's globals.
  Ball()->OnMouseDown(TPoint(465, 535));
  TScript* script = Current()->GetScene(0)->Script();
  script->DoLuaString(str("OnBallMouseUp()"));
  Ball()->SetPosition(Target());
  script->DoLuaString(str("StartDrop(); EndFlyBall(); FinishedShoot(); EndShoot()"));
  // ch_3 is 0, so the keeper misses this shot after saving the first two. That single goal is
  // enough for the success panel.
  EXPECT_FALSE(Save().keeperRight);
  EXPECT_EQ(StateOf("penalty_3"), "goal");
  EXPECT_EQ(Save().goals, 1);
  EXPECT_EQ(Point(Ball()->Position()), "528,345");
  EXPECT_FLOAT_EQ(Ball()->Depth(), 1.0f);
  screen->Update(15);
  EXPECT_EQ(StateOf("done_auto_exit_minigame"), "appear");
  EXPECT_EQ(StateOf("scene_task_execute_object_1"), "activate");
  EXPECT_EQ(StateOf("fail_auto_exit_minigame"), "idle");
}

TEST_F(FootballTest, TheBackgroundWaitLastsTwentyOneUpdates) {
  TMinigameFootballScreen* screen = EnterFootball("");
  ASSERT_NE(screen, nullptr);
  Object("fade_bg")->SetObjectState(str("wait"));
  for (int i = 1; i <= 20; ++i) screen->Update(15);
  EXPECT_EQ(StateOf("fade_bg"), "wait");
  screen->Update(15);
  EXPECT_EQ(StateOf("fade_bg"), "disappear");
  // Twenty updates leave the wait in place and the 21st ends it. The counter goes back to 0 then,
  // so a later wait starts its count afresh.
  EXPECT_EQ(TMinigameFootballScreen::fadeWaitCounter, 0);
}

TEST_F(FootballTest, ASeededSeriesRepeatsExactly) {
  TMinigameFootballScreen* screen = EnterFootball(R"(ch_1="50" ch_2="50" ch_3="50")");
  ASSERT_NE(screen, nullptr);
  auto series = [&] {
    game.Random().Seed(11);
    // Seed, shot index and goals must all be reset: the shot index selects the keeper's chance and
    // jump suffix, so a leftover value would change the second series.
    Save().shotIndex = Save().goals = 0;
    std::string trace;
    for (TPoint press : {TPoint(500, 500), TPoint(470, 520), TPoint(530, 470)}) {
      Ball()->SetPosition(TVec2(500, 500));
      const int zone = Shoot(*screen, press);
      // By now shotIndex already counts the shot just played, so it is 1 after the first and names
      // penalty_1. This needs each press to land in the goal, since a miss would not advance it.
      trace += std::to_string(zone) + StateOf("goalkeeper") + StateOf(("penalty_" + std::to_string(Save().shotIndex)).c_str()) + " ";
    }
    return trace + std::to_string(Save().goals);
  };
  const std::string first = series();
  EXPECT_EQ(series(), first);
  EXPECT_EQ(Save().shotIndex, 3);
}

TEST_F(FootballTest, ASceneWithoutTheGamesObjectsStaysInert) {
  WriteMinigame("TMinigameFootballScreen", "", Stated("boots", {"idle", "shoot"}));
  auto* screen = Enter<TMinigameFootballScreen>();
  ASSERT_NE(screen, nullptr);
  EXPECT_NE(ReadLog().find("Penalty game 'mgscreen' needs 'save_object'"), std::string::npos);
  // Each step of a shot is called with its objects absent and has to return quietly. The boots are
  // the one object present, and they would show a kick that went ahead.
  for (auto call : {&TMinigameFootballScreen::InitKeeper, &TMinigameFootballScreen::OnBallMouseUp,
                    &TMinigameFootballScreen::StartJump, &TMinigameFootballScreen::StartDrop,
                    &TMinigameFootballScreen::EndFlyBall, &TMinigameFootballScreen::FinishedShoot,
                    &TMinigameFootballScreen::EndShoot})
    (screen->*call)();
  screen->Update(15);
  EXPECT_EQ(StateOf("boots"), "idle");
  screen->OnCloseMGFootballButtonClick();
  EXPECT_EQ(Scene(), "room1");
}

}  // namespace
}  // namespace QB50::test
