// The thimble game: the round's start, the shuffle and its swaps, picks for money.
#include "game/minigames/thimble.h"

#include <gtest/gtest.h>

#include <set>

#include "game/scene/text_object.h"
#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

// Plays the thimble game on a scene of three cups, with the round's state and cup list read from
// the shared ThimbleRound instance and the swap in progress from the screen. No cup animation is
// waited for: a test sets a cup to "end_move" itself, which is what moves the round on, then steps
// the screen in 15 ms updates until a pick is awaited. Picks are clicks on a cup's middle, judged
// by the round's state, the purse and the cup's state name.
const std::initializer_list<const char*> kCupStates = {"idle",    "pre_active_start", "start_init", "start_pick",
                                                       "start_1", "end_move",         "mouse_in",   "mouse_out"};

class ThimbleTest : public MinigameTest {
 public:
  void SetUp() override {
    MinigameTest::SetUp();
    // The cups are picked through their pictures' alpha.
    SolidPng("box.png", 100, 100);
  }

  // Three cups 200 pixels apart, the ball, the purse, the money texts and the message; a shuffle of one second.
  TMinigameThimbleScreen* EnterThimble(const std::string& cups = "c1,c2,c3") {
    std::string scene;
    int x = 100;
    // All three cups are put in the scene whatever the list in the argument says, at x 100, 300
    // and 500; only the screen's "stakans" attribute follows the argument.
    for (const char* id : {"c1", "c2", "c3"}) {
      scene += "<object type=\"MinigameThimbleGlass\" id=\"" + std::string(id) + "\" f=\"box\" p=\"" +
               std::to_string(x) + ",300\" st=\"idle\"><states>";
      for (const char* state : kCupStates) scene += std::string("<st id=\"") + state + "\"/>";
      scene += "</states></object>";
      x += 200;
    }
    scene += Box("ball", 0, 0) + Stated("action_sound_loop", {"idle", "start", "end"}) +
             Stated("Purse", {"shown"}, "TImageObject",
                    Stated("purse_anim", {"idle", "purse_opening", "purse_opening_add"})) +
             Stated("money_message_text", {"shown"}, "TTextObject") +
             Stated("money_message_text2", {"shown"}, "TTextObject") +
             Stated("message_text", {"hidden", "appear_timer"}, "TTextObject");
    WriteMinigame("TMinigameThimbleScreen", "move_time=\"1\" ball=\"ball\" stakans=\"" + cups + "\"", scene);
    return Enter<TMinigameThimbleScreen>();
  }

  MinigameThimbleGlass* Cup(const char* id) { return As<MinigameThimbleGlass>(id); }
  // Looks the cup up anew at each call, since the cup holding the ball is known by its flag and
  // not by its place. Gives null when no cup in the round holds it.
  MinigameThimbleGlass* BallCup() {
    for (MinigameThimbleGlass* cup : ThimbleRound::Instance().cups)
      if (cup->ballHolder) return cup;
    return nullptr;
  }
  MinigameThimbleGlass* EmptyCup() {
    for (MinigameThimbleGlass* cup : ThimbleRound::Instance().cups)
      if (!cup->ballHolder) return cup;
    return nullptr;
  }
  int32_t RoundState() { return ThimbleRound::Instance().state; }
  // The cups are 100 pixel squares placed by their top left corner, so 50 each way is the middle.
  TPoint Centre(TSceneObject* cup) { return TPoint(int(cup->Position().x) + 50, int(cup->Position().y) + 50); }

  // Steps the game until the player may pick, noting every cup position on the way.
  std::vector<std::string> ShuffleToPick(TMinigameThimbleScreen& screen) {
    std::vector<std::string> trace;
    // The cap of 1000 updates, 15 seconds of game time, keeps a shuffle that never ends from
    // hanging the test; the caller's check of the state or positions fails instead.
    for (int i = 0; i < 1000 && RoundState() != ThimbleAwaitPick; ++i) {
      screen.Update(15);
      std::string line;
      for (const char* id : {"c1", "c2", "c3"}) line += Point(Cup(id)->Position()) + " ";
      trace.push_back(line);
    }
    return trace;
  }
  std::string Text(const char* id) { return As<TTextObject>(id)->Text().CStr(); }
};

TEST_F(ThimbleTest, TheFirstSwapMovesTheBallAndTheShuffleEndsWithCupsInPlace) {
  TMinigameThimbleScreen* screen = EnterThimble();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(RoundState(), ThimbleIntro);
  EXPECT_EQ(BallCup(), Cup("c2"));
  EXPECT_EQ(Point(Object("ball")->Position()), "300,300");
  EXPECT_EQ(StateOf("c2"), "start_init");
  EXPECT_EQ(StateOf("c1"), "pre_active_start");

  // Seeded before the shuffle starts, so that the swaps are the same at every run of the test.
  game.Random().Seed(3);
  Cup("c2")->SetObjectState(str("end_move"));
  EXPECT_EQ(RoundState(), ThimbleShuffling);
  screen->Update(15);
  ASSERT_TRUE(ThimbleRound::Instance().swapInProgress);
  // The first swap must involve the ball's cup. It stands in the middle, so its partner is 200
  // pixels away on either side, which fixes the step count below: 0.7071 * 507.5 / 15 = 23.9, cut
  // to 23.
  EXPECT_TRUE(screen->cupA == Cup("c2") || screen->cupB == Cup("c2"));
  // Two neighbours 200 apart at the start of the shuffle: trunc(sqrt(125 / 250) * 507.5 / 15) points.
  EXPECT_EQ(screen->swapSteps, 23);
  EXPECT_EQ(StateOf("action_sound_loop"), "start");

  // The shuffle lasts one second, and 66 updates of 15 ms make only 990 ms, so the trace must be
  // longer than that.
  const std::vector<std::string> trace = ShuffleToPick(*screen);
  // The swap running at time-out was finished: the cups stand exactly on the three places again.
  EXPECT_GT(trace.size(), size_t(66));
  EXPECT_FALSE(ThimbleRound::Instance().swapInProgress);
  // Which cup ends on which place depends on the swaps, so the places are compared as a set; two
  // cups on one place would leave it short.
  std::set<std::string> places;
  for (const char* id : {"c1", "c2", "c3"}) places.insert(Point(Cup(id)->Position()));
  EXPECT_EQ(places, (std::set<std::string>{"100,300", "300,300", "500,300"}));
  EXPECT_EQ(Point(Object("ball")->Position()), Point(BallCup()->Position()));
  EXPECT_EQ(Cup("c1")->HitTestMode(), 1);
}

TEST_F(ThimbleTest, PicksStakeTwoAndALossShowsTheBall) {
  TMinigameThimbleScreen* screen = EnterThimble();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(Text("money_message_text"), "[no money]");
  Cup("c2")->SetObjectState(str("end_move"));
  ShuffleToPick(*screen);
  ASSERT_EQ(RoundState(), ThimbleAwaitPick);

  // Too little money: a message, and the game still waits.
  game.money = 1;
  EXPECT_FALSE(screen->OnMouseDown(Centre(BallCup())));
  EXPECT_EQ(RoundState(), ThimbleAwaitPick);
  EXPECT_EQ(StateOf("message_text"), "appear_timer");
  EXPECT_EQ(game.money, 1);
  // A click beside every cup changes nothing.
  game.money = 2;
  screen->OnMouseDown(TPoint(5, 5));
  EXPECT_EQ(RoundState(), ThimbleAwaitPick);

  // A win at exactly 2.
  MinigameThimbleGlass* ball = BallCup();
  screen->OnMouseDown(Centre(ball));
  EXPECT_EQ(RoundState(), ThimbleWon);
  // A win adds the stake of 2 to the purse: 2 becomes 4.
  EXPECT_EQ(game.money, 4);
  EXPECT_EQ(ball->CurrentStateName(), str("start_pick"));
  EXPECT_EQ(StateOf("purse_anim"), "purse_opening_add");
  EXPECT_EQ(Text("money_message_text"), "[4 coins]");
  EXPECT_EQ(Text("money_message_text2"), "{4 coins}");
  // A click while the cup plays is not a pick.
  screen->OnMouseDown(Centre(ball));
  EXPECT_EQ(game.money, 4);

  // The end of the winning cup's move starts the next shuffle directly, without a new intro.
  ball->SetObjectState(str("end_move"));
  EXPECT_EQ(RoundState(), ThimbleShuffling);
  ShuffleToPick(*screen);
  // Set back from 4 to exactly the stake, so that the loss must empty the purse and bring back the
  // "no money" text.
  game.money = 2;
  MinigameThimbleGlass* empty = EmptyCup();
  screen->OnMouseDown(Centre(empty));
  EXPECT_EQ(RoundState(), ThimbleLost);
  EXPECT_EQ(game.money, 0);
  EXPECT_EQ(Text("money_message_text"), "[no money]");
  EXPECT_EQ(StateOf("purse_anim"), "purse_opening");
  // After a loss the same state name leads elsewhere: the round goes to ThimbleRevealBall instead
  // of a new shuffle, and the next update makes the ball's cup play "start_1".
  empty->SetObjectState(str("end_move"));
  EXPECT_EQ(RoundState(), ThimbleRevealBall);
  screen->Update(15);
  EXPECT_EQ(RoundState(), ThimbleWon);
  EXPECT_EQ(BallCup()->CurrentStateName(), str("start_1"));
}

TEST_F(ThimbleTest, ASeededShuffleRepeatsExactly) {
  TMinigameThimbleScreen* screen = EnterThimble();
  ASSERT_NE(screen, nullptr);
  std::vector<std::string> first;
  for (int run = 0; run < 2; ++run) {
    // The cups back on their first places, so that both runs start alike.
    const char* const ids[] = {"c1", "c2", "c3"};
    for (int i = 0; i < 3; ++i) Cup(ids[i])->SetPosition(TVec2(float(100 + 200 * i), 300));
    screen->StartRound();
    // Seeded after StartRound and just before the shuffle, so numbers drawn earlier cannot shift
    // the sequence between the two runs.
    game.Random().Seed(11);
    Cup("c2")->SetObjectState(str("end_move"));
    // The trace holds all cup positions after each update, so the runs must agree on the whole
    // path and not just on the final places.
    const std::vector<std::string> trace = ShuffleToPick(*screen);
    if (run == 0)
      first = trace;
    else
      EXPECT_EQ(trace, first);
  }
}

TEST_F(ThimbleTest, OneCupLeavesTheGameInert) {
  // Only c1 of this list is in the scene; c2 and c3 are there too but not named, so they do not
  // count towards the two cups needed.
  TMinigameThimbleScreen* screen = EnterThimble("c1,nothing");
  ASSERT_NE(screen, nullptr);
  EXPECT_NE(ReadLog().find("needs two cups"), std::string::npos);
  Cup("c1")->SetObjectState(str("end_move"));
  // 100 updates make 1500 ms, longer than the one-second shuffle, so a shuffle started by mistake
  // would have had time to move the cup.
  for (int i = 0; i < 100; ++i) screen->Update(15);
  EXPECT_EQ(Point(Cup("c1")->Position()), "100,300");
  EXPECT_FALSE(screen->OnMouseDown(Centre(Cup("c1"))));
}

}  // namespace
}  // namespace QB50::test
