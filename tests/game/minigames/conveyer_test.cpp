// The conveyer: the belt's movement, picks and the penalty, the end of a run, the lamp, and a belt that runs
// empty or holds every item.
#include "game/minigames/conveyer.h"

#include <gtest/gtest.h>

#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

// Builds a conveyer game from generated scene text and plays it by hand: the key's state asks for
// a run, Update(15) moves belt and clock on by one step, and a mouse press tries to pick an item.
// The tests then read object states, positions and the shared run record. They also write
// wantedGroup, taken and elapsed directly, to reach a certain moment at once. The belt advances in
// Update, so the expected positions and times follow from the number of steps.
class ConveyerTest : public MinigameTest {
 public:
  void SetUp() override {
    MinigameTest::SetUp();
    // The items are picked through their pictures' alpha.
    SolidPng("box.png", 100, 100);
  }

  // `groups` kinds of `variants` items each, 100 pixels wide, with their contours and the run's objects.
  TMinigameConveyerScreen* EnterConveyer(int groups, int variants, const std::string& config = "",
                                         const std::string& tasks = "<tasks/>") {
    std::string scene = Stated("count_anim", {"shown"}, "TTextObject") + Stated("arrow_anim", {"shown"}) +
                        Stated("lamp_anim", {"idle", "invisible", "blinking"}) +
                        Stated("losung_anim", {"idle", "blinking_start", "blinking", "invisible"}) +
                        Stated("blank", {"idle", "appear_no", "appear_yes"}) +
                        Stated("dust_particle", {"idle", "show"}, "TImageObject",
                               R"(<object type="TParticleObject" id="particle0"/>)") +
                        Stated("key", {"key_state_0", "key_state_1"}, "TMinigameConveyerKeyObject") +
                        Stated("scene_task_execute_object", {"idle", "activate"}) +
                        Stated("scene_task_execute_object_1", {"idle", "activate"});
    // Ids count from 1 but groups count from 0, so obj_3_2 has group 2 and belongs with contour_3.
    // Three groups of four give twelve items, obj_1_1 to obj_3_4.
    for (int i = 1; i <= groups; ++i) {
      scene += Stated("contour_" + std::to_string(i), {"idle", "invisible", "appear", "disappear"});
      for (int j = 1; j <= variants; ++j)
        scene += "<object type=\"TMinigameConveyerItem\" id=\"obj_" + std::to_string(i) + "_" + std::to_string(j) +
                 "\" f=\"box\"/>";
    }
    WriteMinigame("TMinigameConveyerScreen",
                  "items_count=\"" + std::to_string(groups) + "\" subitems_count=\"" + std::to_string(variants) +
                      "\" " + config,
                  scene, tasks);
    return Enter<TMinigameConveyerScreen>();
  }

  // The run's record is a singleton and not part of the screen, so its state can still be read
  // after the screen has been left.
  int32_t RunState() { return ConveyerRun::Instance().state; }
  // The key's new state only files a request; the Update after it sets the run going and already
  // makes the first step. Callers therefore find one item on the belt, at -93 and not at -100.
  void Start(TMinigameConveyerScreen& screen) {
    Object("key")->SetObjectState(str("key_state_1"));
    screen.Update(15);
  }
  // A click on the middle of the item.
  void Click(TMinigameConveyerScreen& screen, TSceneObject* item) {
    screen.OnMouseDown(TPoint(int(item->Position().x) + 50, int(item->Position().y) + 50));
  }
};

TEST_F(ConveyerTest, ARunStartsOnTheKeyAndTheBeltMovesSevenUnitsAStep) {
  TMinigameConveyerScreen* screen = EnterConveyer(3, 4);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(RunState(), ConveyerWaiting);
  EXPECT_EQ(StateOf("losung_anim"), "blinking_start");
  EXPECT_EQ(StateOf("contour_2"), "invisible");
  EXPECT_EQ(As<TMinigameConveyerItem>("obj_3_2")->group, 2);
  EXPECT_EQ(Point(Object("obj_3_2")->Position()), "-100,477");
  EXPECT_EQ(As<TTextObject>("count_anim")->Text(), str("30"));
  // Clicks wait for the run.
  screen->Update(15);
  EXPECT_EQ(RunState(), ConveyerWaiting);

  Start(*screen);
  EXPECT_EQ(RunState(), ConveyerRunning);
  ASSERT_EQ(screen->belt.size(), 1u);
  EXPECT_EQ(Point(screen->belt[0]->Position()), "-93,477");
  EXPECT_EQ(StateOf(("contour_" + std::to_string(screen->wantedGroup + 1)).c_str()), "appear");
  screen->Update(15);
  EXPECT_EQ(Point(screen->belt[0]->Position()), "-86,477");
  // The next item follows once the first is its width and 10 more along.
  for (int i = 0; i < 15; ++i) screen->Update(15);
  ASSERT_EQ(screen->belt.size(), 2u);
  // After 17 running steps the first item is at -100 + 17 * 7 = 19. The second is at 19 - 110 =
  // -91, measured back from the item ahead; whole steps of 7 from -100 would give -93 or -86. The
  // arrow's 255 below is 17 * 15: the update before the key adds no time.
  EXPECT_EQ(Point(screen->belt[0]->Position()), "19,477");
  EXPECT_EQ(Point(screen->belt[1]->Position()), "-91,477");
  EXPECT_NE(screen->belt[0], screen->belt[1]);
  // The arrow turns once per run.
  EXPECT_FLOAT_EQ(Object("arrow_anim")->Rotation(), float(255 * 2 * M_PI / 120000));
  // Another key signal while a run goes on changes nothing.
  Object("key")->SetObjectState(str("key_state_1"));
  EXPECT_EQ(RunState(), ConveyerRunning);
}

TEST_F(ConveyerTest, AWrongClickBlocksClicksForThePenalty) {
  TMinigameConveyerScreen* screen = EnterConveyer(3, 4, "penalty=\"500\"");
  ASSERT_NE(screen, nullptr);
  Start(*screen);
  for (int i = 0; i < 20; ++i) screen->Update(15);
  TMinigameConveyerItem* item = screen->belt[0];
  screen->wantedGroup = item->group;
  screen->OnMouseDown(TPoint(900, 100));
  EXPECT_EQ(ConveyerRun::Instance().penaltyLeft, 500);
  // The penalty runs down by the time given to Update: 33 * 15 = 495 leaves 5, and even that rest
  // blocks the next click. One more step uses it up.
  for (int i = 0; i < 33; ++i) screen->Update(15);
  EXPECT_EQ(ConveyerRun::Instance().penaltyLeft, 5);
  screen->wantedGroup = item->group;
  Click(*screen, item);
  EXPECT_EQ(screen->taken, 0);
  screen->Update(15);
  screen->wantedGroup = item->group;
  Click(*screen, item);
  EXPECT_EQ(screen->taken, 1);
  EXPECT_EQ(Point(item->Position()), "-100,477");
  EXPECT_EQ(StateOf("dust_particle"), "show");
  EXPECT_EQ(As<TTextObject>("count_anim")->Text(), str("29"));
  // An item of another kind under the click is passed over: the click is wrong.
  TMinigameConveyerItem* other = screen->belt[0];
  // With three groups the next one round always differs from the item's own: group 2 gives (2 + 1)
  // % 3 = 0.
  screen->wantedGroup = (other->group + 1) % 3;
  Click(*screen, other);
  EXPECT_EQ(screen->taken, 1);
  EXPECT_EQ(ConveyerRun::Instance().penaltyLeft, 500);
}

TEST_F(ConveyerTest, TheLastRequiredItemEndsTheRunAtTheNextStep) {
  TMinigameConveyerScreen* screen = EnterConveyer(3, 4);
  ASSERT_NE(screen, nullptr);
  Start(*screen);
  for (int i = 0; i < 20; ++i) screen->Update(15);
  screen->taken = 29;
  screen->wantedGroup = screen->belt[0]->group;
  Click(*screen, screen->belt[0]);
  EXPECT_EQ(screen->taken, 30);
  EXPECT_EQ(As<TTextObject>("count_anim")->Text(), str("0"));
  // The click only counts the item. The end is found by the next Update, so the run still goes on
  // here with nothing left to pick.
  EXPECT_EQ(RunState(), ConveyerRunning);
  screen->Update(15);
  EXPECT_EQ(RunState(), ConveyerOver);
  EXPECT_EQ(StateOf("blank"), "appear_yes");
  EXPECT_EQ(StateOf("scene_task_execute_object_1"), "activate");
  EXPECT_EQ(StateOf("scene_task_execute_object"), "activate");
}

TEST_F(ConveyerTest, TheLampBlinksAfterThreeQuartersAndATimeOutMissesTheCount) {
  TMinigameConveyerScreen* screen = EnterConveyer(3, 4);
  ASSERT_NE(screen, nullptr);
  Start(*screen);
  // Three quarters of 120000 is 90000. The first step lands exactly there and the lamp stays dark;
  // the second reaches 90015 and it blinks, so the limit itself is not yet past.
  screen->elapsed = 89985;
  screen->Update(15);
  EXPECT_EQ(StateOf("lamp_anim"), "invisible");
  screen->Update(15);
  EXPECT_EQ(StateOf("lamp_anim"), "blinking");
  screen->elapsed = 119990;
  screen->Update(15);
  EXPECT_EQ(RunState(), ConveyerOver);
  EXPECT_EQ(StateOf("blank"), "appear_no");
  EXPECT_EQ(StateOf("scene_task_execute_object_1"), "idle");
  EXPECT_EQ(StateOf("scene_task_execute_object"), "activate");
  // The key starts another run, which keeps the time used up and ends at once.
  Object("key")->SetObjectState(str("key_state_1"));
  EXPECT_EQ(RunState(), ConveyerStartRequested);
  screen->Update(15);
  EXPECT_EQ(RunState(), ConveyerOver);
}

TEST_F(ConveyerTest, AnEmptyBeltIsRefilledAtItsStart) {
  TMinigameConveyerScreen* screen = EnterConveyer(3, 4);
  ASSERT_NE(screen, nullptr);
  Start(*screen);
  TMinigameConveyerItem* only = screen->belt[0];
  screen->wantedGroup = only->group;
  Click(*screen, only);
  ASSERT_EQ(screen->taken, 1);
  EXPECT_TRUE(screen->belt.empty());
  screen->Update(15);
  ASSERT_EQ(screen->belt.size(), 1u);
  // An item put on an emptied belt stays at -100 for that step, unlike the run's first item, which
  // its first Update already moves to -93.
  EXPECT_EQ(Point(screen->belt[0]->Position()), "-100,477");
}

TEST_F(ConveyerTest, ABeltHoldingEveryItemGoesOnWithoutNew) {
  // Two items on a belt as long as both: every item rides, none is left to enter.
  TMinigameConveyerScreen* screen = EnterConveyer(1, 2);
  ASSERT_NE(screen, nullptr);
  Start(*screen);
  size_t most = 0;
  int left = 0;
  // 600 steps are 4200 units of travel, enough for items to leave and return, but only 9000 of the
  // run's 120000 time units, so time does not run out inside the loop.
  for (int i = 0; i < 600; ++i) {
    TMinigameConveyerItem* front = screen->belt.empty() ? nullptr : screen->belt.front();
    screen->Update(15);
    most = std::max(most, screen->belt.size());
    // A new front means that the earlier front item has left the belt. The null kept for an empty
    // belt makes a refill count as well.
    if (!screen->belt.empty() && screen->belt.front() != front) ++left;
  }
  EXPECT_EQ(most, 2u);
  // Items leave at the right edge and come round again.
  EXPECT_GE(left, 2);
  EXPECT_FALSE(screen->belt.empty());
}

TEST_F(ConveyerTest, AWonGameWaitsForTheKeyAndAScreenWithoutGroupsStaysInert) {
  TMinigameConveyerScreen* screen = EnterConveyer(
      2, 2, "", R"(<tasks><task id="PlayGame_ZavodMaster"><condition><token item="won"/></condition></task></tasks>)");
  ASSERT_NE(screen, nullptr);
  Task("PlayGame_ZavodMaster").complete = true;
  screen->ExitMinigame();
  EXPECT_EQ(RunState(), ConveyerLeft);
  ASSERT_EQ(Scene(), "room1");
  screen = Enter<TMinigameConveyerScreen>();
  ASSERT_NE(screen, nullptr);
  // With its task complete the game opens as over and not as waiting, yet the key can still start
  // a run from there.
  EXPECT_EQ(RunState(), ConveyerOver);
  EXPECT_EQ(StateOf("losung_anim"), "invisible");
  Start(*screen);
  EXPECT_EQ(RunState(), ConveyerRunning);

  screen->ExitMinigame();
  screen = EnterConveyer(0, 2);
  ASSERT_NE(screen, nullptr);
  EXPECT_NE(ReadLog().find("Conveyer 'mgscreen' needs 'blank'"), std::string::npos);
  Start(*screen);
  for (int i = 0; i < 5; ++i) screen->Update(15);
  EXPECT_EQ(StateOf("blank"), "idle");
  screen->ExitMinigame();
  EXPECT_EQ(Scene(), "room1");
}

}  // namespace
}  // namespace QB50::test
