// The bottle roulette: chips by money, bets won and lost with the spinning bottle, the odds of a rich player,
// the spin aimed at the chosen cell, re-entry during a spin, the carried chip off the table, the chips' drops,
// the block object's price, and a scene without the game's objects.
#include "game/minigames/roulette_screen.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/minigames/roulette_objects.h"
#include "game/scene/animator_kinds.h"
#include "game/scene/object_state.h"
#include "game/scene/text_object.h"
#include "game/shell/game_window.h"
#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

constexpr double kPi = 3.14159265358979;

// The bottle's states: a short pause, the slowing spin (in steps of 15 ms, 5000 ms turn it by 166.17 times its
// first key, which makes the first key -0.0378125 a whole turn),
// its end, which reports to the game, and the stop after a re-entry.
std::string Bottle(const char* id, bool reports) {
  // Both bottles run through the same states, but only one may carry the script that reports the
  // end of the spin, or each bet would be settled twice. The key -0.3 is just a starting value;
  // the game writes its own before a spin, which the tests read through FirstKey.
  return std::string("<object type=\"TImageObject\" id=\"") + id + R"(" p="500,400" st="idle"><states>
    <st id="idle"/>
    <st id="before_rotate" sc="TPauseAnimator" sn="rotate"><animators>
      <animator type="TPauseAnimator" delay="15"/></animators></st>
    <st id="rotate" sc="TFrictionRotAnimator" sn="end_rotate"><animators>
      <animator type="TFrictionRotAnimator" delay="5000" key="-0.3"/></animators></st>
    <st id="end_rotate">)" + (reports ? "<script>OnEndRotateBottle()</script>" : "") +
         R"(</st><st id="end_rotate_2"/></states></object>)";
}

// EnterRoulette builds the scene and enters it, PlaceHitCells lays the cells out around the
// bottle, and the tests then drive the game through its Lua functions or the screen's methods,
// stepping time with Update.
class RouletteTest : public MinigameTest {
 public:
  void SetUp() override {
    MinigameTest::SetUp();
    Write("res.xml", Expand(R"(<resources>
      <textures><texture id="box" file="$box.png"/></textures>
      <images><image id="box" w="100" h="100" texture="box"/><image id="cell" w="80" h="80" texture="box"/>
        <image id="chip" w="10" h="10" texture="box"/></images>
    </resources>)"));
  }

  // `odds` are attributes of the save object; `leaveOut` an object the scene lacks.
  // The player enters with `money`.
  TMinigameRouleteScreen* EnterRoulette(int32_t money, const std::string& odds = "", const std::string& leaveOut = "") {
    std::string scene;
    // Only what goes through this helper can be left out: the save object, the two bottles and the
    // chips' blocks. Any other id in leaveOut has no effect.
    auto add = [&](const std::string& id, const std::string& text) {
      if (leaveOut != id) scene += text;
    };
    add("save_object", "<object type=\"TMinigameRouleteSaveObject\" id=\"save_object\" " + odds + "/>");
    add("bottle", Bottle("bottle", true));
    add("bottle_s", Bottle("bottle_s", false));
    for (int n = 1; n <= 3; ++n) {
      const std::string i = std::to_string(n);
      scene += "<object type=\"TChipImage\" id=\"fishka_" + i + "_3\" f=\"box\" ht=\"r\" p=\"" +
               std::to_string(100 * n) + ",0\" cursor_frame=\"chip\"/>";
      add("fishka_block_" + i, Stated("fishka_block_" + i, {"shown"}));
      // The second state is spelled this way on purpose of matching: the tests compare the state
      // the game sets with this exact spelling.
      scene += Stated("rate_chip_" + i, {"invisible", "visisble"});
    }
    // The cells: the table's at the left, and where the neck points are set by the test.
    for (int n = 0; n < 12; ++n) {
      const std::string i = std::to_string(n);
      // Each table cell has an x of its own, so a test can tell which cell a stake was laid on:
      // cell 4 lies at 40,700.
      scene += "<object type=\"TChipFieldTargetImage\" id=\"mask_cell_" + i + "\" p=\"" + std::to_string(10 * n) +
               ",700\" st=\"idle\"><states><st id=\"idle\"/><st id=\"activate\"/></states></object>";
      scene += "<object type=\"TImageObject\" id=\"ht_cell_" + i + "\" f=\"cell\" ht=\"r\"/>";
    }
    scene += Stated("Purse", {"shown"}, "TImageObject", Stated("purse_anim", {"idle", "purse_opening", "purse_opening_add"}));
    scene += Stated("money_message_text", {"shown"}, "TTextObject") +
             Stated("money_message_text2", {"shown"}, "TTextObject") +
             Stated("message_text", {"hidden", "appear_timer"}, "TTextObject");
    scene += "<object type=\"TMinigameRouleteBlockObject\" id=\"block\" f=\"box\" frameroot=\"door\" price=\"50\"/>";
    scene += "<object type=\"TMinigameRouleteBlockObject\" id=\"quiet_block\" f=\"box\" frameroot=\"door\" hints=\"0\"/>";
    scene += "<object type=\"TImageObject\" id=\"floor\" f=\"box\"/>";
    WriteMinigame("TMinigameRouleteScreen", "", scene);
    screen_ = Enter<TMinigameRouleteScreen>();
    if (!screen_) return nullptr;
    // The new game started with none; the screen shows it as on an activation.
    game.money = money;
    // Chips and texts were set up on entry for a player without money, so the setup has to run
    // again after the amount changes.
    screen_->Init();
    // The cells are worked out from the bottle's transform, so a scene without the bottle has to
    // skip this.
    if (screen_->bottle) PlaceHitCells();
    return screen_;
  }

  // Cell n is where the neck points when the bottle is turned by n times 30 degrees.
  void PlaceHitCells() {
    // The bottle is really turned to each angle and its neck point is taken through the world
    // transform, so the cells follow the same geometry as the picture. For n = 3 the rotation is
    // 90 degrees, or about 1.571 radians.
    TSceneObject* bottle = Object("bottle");
    const float rotation = bottle->Rotation();
    for (int n = 0; n < 12; ++n) {
      bottle->SetRotation(float(n * 30 * kPi / 180));
      const TVec2 neck = TVec2(149, -138) * bottle->WorldTransform();
      // A cell image is 80 by 80, so taking 40 from each coordinate centres it on the neck.
      Object(("ht_cell_" + std::to_string(n)).c_str())->SetPosition(TVec2(neck.x - 40, neck.y - 40));
    }
    // The bottle gets its earlier rotation back, because a spin is worked out from where the
    // bottle stands.
    bottle->SetRotation(rotation);
  }

  // The object is looked up on each call, so after a re-entry the result belongs to the scene now
  // loaded. The cast isn't checked: call it only when the scene has the save object.
  TMinigameRouleteSaveObject& Save() { return *As<TMinigameRouleteSaveObject>("save_object"); }
  int Mode(const std::string& id) { return Object(id.c_str())->HitTestMode(); }
  // Joins the hit test modes of numbers 1 to 3 into one string: "110" means that the first two
  // have mode 1 and the third has mode 0.
  std::string Modes(const char* prefix, const char* suffix = "") {
    std::string out;
    for (int n = 1; n <= 3; ++n) out += std::to_string(Mode(prefix + std::to_string(n) + suffix));
    return out;
  }
  // Reads the key from the definition of the "rotate" state, so the planned spin is known while
  // the bottle is still in its pause.
  float FirstKey(const char* id) {
    auto* spin = dynamic_cast<TFrictionRotAnimator*>(
        Object(id)->FindState(str("rotate"))->Animators().FindByType("TFrictionRotAnimator"));
    return spin->Keys()[0];
  }
  // Steps the game until the bottle has stopped.
  void SpinToEnd() {
    // A spin takes 15 ms of pause and 5000 ms of turning, about 335 steps of 15 ms. The bound of
    // 1000 keeps a bottle that never stops from hanging the test.
    for (int i = 0; i < 1000 && StateOf("bottle") != "end_rotate"; ++i) screen_->Update(15);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(StateOf("bottle"), "end_rotate");
  }
  std::string Text(const char* id) { return As<TTextObject>(id)->Text().CStr(); }
  bool Lua(const std::string& code) { return Current()->GetScene(0)->Script()->DoLuaString(str(code.c_str())); }

  TMinigameRouleteScreen* screen_ = nullptr;
};

TEST_F(RouletteTest, ChipsFollowTheMoneyAndAWinPaysTenTimes) {
  // With two coins the chips 1 and 2 can be used and chip 3 is blocked. Odds of 100 make chip 2
  // win with any seed, since the draw lies between 0 and 99.
  ASSERT_NE(EnterRoulette(2, "fish2=\"100\""), nullptr);
  EXPECT_EQ(Modes("fishka_", "_3"), "110");
  EXPECT_EQ(Modes("fishka_block_"), "001");
  EXPECT_EQ(Text("money_message_text"), "[2 coins]");

  // A cell before a chip does nothing.
  ASSERT_TRUE(Lua("ChooseRateCell(4)"));
  EXPECT_EQ(Save().chosenCell, -1);
  ASSERT_TRUE(Lua("ChooseChip(2)"));
  EXPECT_EQ(Save().chosenChip, 2);
  EXPECT_EQ(screen_->Hovered(), Object("fishka_2_3"));
  game.Random().Seed(7);
  ASSERT_TRUE(Lua("ChooseRateCell(4)"));
  EXPECT_EQ(Save().chosenCell, 4);
  EXPECT_EQ(StateOf("rate_chip_2"), "visisble");
  EXPECT_EQ(Point(Object("rate_chip_2")->Position()), Point(Object("mask_cell_4")->Position()));
  EXPECT_EQ(StateOf("bottle"), "before_rotate");
  EXPECT_EQ(StateOf("bottle_s"), "before_rotate");
  // The second bottle must get the same key, or the two would turn apart.
  EXPECT_EQ(FirstKey("bottle_s"), FirstKey("bottle"));
  // No chip can be picked up while a bet is running.
  EXPECT_EQ(Modes("fishka_", "_3"), "000");
  // A second cell while the bottle turns does nothing.
  Lua("ChooseRateCell(7)");
  EXPECT_EQ(Save().chosenCell, 4);

  SpinToEnd();
  // Ten times the stake of 2 is added and the stake itself is not taken off: 2 + 20 = 22.
  EXPECT_EQ(game.money, 22);
  EXPECT_EQ(StateOf("purse_anim"), "purse_opening_add");
  EXPECT_EQ(StateOf("rate_chip_2"), "invisible");
  EXPECT_EQ(Text("money_message_text2"), "{22 coins}");
  EXPECT_EQ(Modes("fishka_", "_3"), "111");
  EXPECT_EQ(Modes("fishka_block_"), "000");
  EXPECT_EQ(Save().chosenChip, -1);
  EXPECT_EQ(Save().chosenCell, -1);
}

TEST_F(RouletteTest, ALosingSpinTakesTheStake) {
  // Odds of 0 can't win, because no draw is below 0.
  ASSERT_NE(EnterRoulette(5, "fish3=\"0\""), nullptr);
  game.Random().Seed(3);
  Lua("ChooseChip(3) ChooseRateCell(0)");
  // At 0.0378125 per turn this range means about 7.9 to 10.6 turns for a losing spin.
  EXPECT_GE(FirstKey("bottle"), -0.40f);
  EXPECT_LE(FirstKey("bottle"), -0.30f);
  SpinToEnd();
  // Only the stake is lost: 5 - 3 = 2, which closes chip 3 again.
  EXPECT_EQ(game.money, 2);
  EXPECT_EQ(StateOf("purse_anim"), "purse_opening");
  EXPECT_EQ(Modes("fishka_", "_3"), "110");
  // The end of a spin without a bet changes no money.
  screen_->OnEndRotateBottle();
  EXPECT_EQ(game.money, 2);
}

// The odds of chip 1 are 30 by default and the limit is 2000. At 2500 coins a coefficient of 10
// leaves 30 / 10 = 3, while 0 and -4 must not divide at all. With 1999 coins the limit isn't
// reached, and a coefficient of 1 changes nothing.
TEST_F(RouletteTest, ARichPlayersOddsAreDivided) {
  ASSERT_NE(EnterRoulette(0), nullptr);
  struct Case {
    int32_t money;
    int32_t limitcoeff;
    int below;
  } cases[] = {{2500, 10, 3}, {2500, 0, 30}, {2500, -4, 30}, {1999, 10, 30}, {2000, 1, 30}};
  for (const Case& c : cases) {
    game.money = c.money;
    Save().limitcoeff = c.limitcoeff;
    Save().chosenChip = 1;
    int wins = 0;
    for (uint32_t seed = 0; seed < 300; ++seed) {
      game.Random().Seed(seed);
      // A copy of the seeded generator foretells the draw without using it up. This holds only
      // while DecideSpin takes its decision from the first number it draws.
      MersenneTwister copy = game.Random();
      const int r = int(copy.NextReal53() * 100);
      screen_->DecideSpin();
      EXPECT_EQ(Save().winningSpin, r < c.below) << c.money << " " << c.limitcoeff << " seed " << seed;
      wins += Save().winningSpin ? 1 : 0;
    }
    // Were there no win in 300 seeds, the comparison above would have tested just the losing side.
    // Even odds of 3 percent give about nine.
    EXPECT_GT(wins, 0);
  }
}

TEST_F(RouletteTest, AWinningSpinStopsNearTheCellAfterEightOrNineTurns) {
  ASSERT_NE(EnterRoulette(3, "fish1=\"100\""), nullptr);
  for (uint32_t seed = 0; seed < 40; ++seed) {
    const int cell = int(seed % 12);
    // The starts go up to 27.3 radians, more than four turns, so a bottle that has already been
    // spun several times is covered too.
    const float start = float(seed) * 0.7f;
    Object("bottle")->SetRotation(start);
    // The previous bet left the bottle in its pause, and a turning bottle accepts no cell.
    Object("bottle")->SetObjectState(str("idle"));
    Save().chosenChip = 1;
    Save().chosenCell = -1;
    game.Random().Seed(seed);
    screen_->ChooseRateCell(cell);
    // The key divided by the key of one turn gives the number of turns: -0.3403125 would be
    // exactly 9.
    const double turns = FirstKey("bottle") / kSpinPerTurn;
    const double end = start + turns * 2 * kPi;
    double off = std::fmod(end * 180 / kPi - cell * 30, 360.0);
    // The difference is folded into -180 to 180, so that 350 degrees counts as 10 degrees short
    // and not as a miss.
    if (off > 180) off -= 360;
    if (off < -180) off += 360;
    // Cells are 30 degrees apart, so 10 degrees either way stays nearest to the chosen one. The
    // extra 0.01 allows for rounding.
    EXPECT_LE(std::fabs(off), 10.01) << seed;
    EXPECT_LE(std::abs(screen_->targetAngle - cell * 30), 10) << seed;
    // Turns are counted from the first full-turn mark after the start: from 0 to 9.5 turns, the
    // mark is at 1 and the count is 8. The added 0.05 covers a target up to 10 degrees before cell
    // 0, which is 0.028 of a turn short of the mark.
    const double whole = std::floor((end - (std::trunc(start / (2 * kPi)) + 1) * 2 * kPi) / (2 * kPi) + 0.05);
    EXPECT_TRUE(whole == 8 || whole == 9) << seed << " " << whole;
  }
}

TEST_F(RouletteTest, ASeededSpinRepeatsExactly) {
  ASSERT_NE(EnterRoulette(10), nullptr);
  std::vector<std::string> runs;
  for (int run = 0; run < 2; ++run) {
    // The spin depends on the starting rotation as well as on the seed, so both bottles return to
    // 0 before each run.
    Object("bottle")->SetRotation(0);
    Object("bottle_s")->SetRotation(0);
    game.Random().Seed(42);
    Lua("ChooseChip(1) ChooseRateCell(5)");
    const float key = FirstKey("bottle");
    SpinToEnd();
    runs.push_back(std::to_string(key) + " " + std::to_string(Object("bottle")->Rotation()) + " " +
                   std::to_string(Object("bottle_s")->Rotation()) + " " + std::to_string(game.money));
    // The first run changed the money, so the second needs the same amount again for the totals to
    // be comparable.
    game.money = 10;
    Object("bottle")->SetObjectState(str("idle"));
    Object("bottle_s")->SetObjectState(str("idle"));
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(RouletteTest, ReEnteringDuringASpinStopsTheBottleAndVoidsTheBet) {
  ASSERT_NE(EnterRoulette(10), nullptr);
  game.Random().Seed(1);
  Lua("ChooseChip(2) ChooseRateCell(3)");
  // Twenty steps are 300 ms, past the 15 ms pause and well inside the 5000 ms spin.
  for (int i = 0; i < 20; ++i) screen_->Update(15);
  ASSERT_EQ(StateOf("bottle"), "rotate");
  const int32_t target = screen_->targetAngle;
  screen_->ExitMinigame();
  ASSERT_EQ(Scene(), "room1");
  EXPECT_EQ(screen_->saveObject, nullptr);
  ASSERT_EQ(Enter<TMinigameRouleteScreen>(), screen_);
  EXPECT_EQ(StateOf("bottle"), "end_rotate_2");
  // The bottle doesn't resume its spin: it stands at the angle it was heading for, converted from
  // degrees to radians.
  EXPECT_NEAR(Object("bottle")->Rotation(), target * kPi / 180, 1e-4);
  EXPECT_NEAR(Object("bottle_s")->Rotation(), target * kPi / 180, 1e-4);
  EXPECT_EQ(StateOf("rate_chip_2"), "invisible");
  EXPECT_EQ(Save().chosenChip, -1);
  EXPECT_EQ(Save().chosenCell, -1);
  // The bet is void both ways, with neither a stake taken nor a win paid.
  EXPECT_EQ(game.money, 10);
  EXPECT_EQ(Modes("fishka_", "_3"), "111");
}

TEST_F(RouletteTest, ChipsDroppedOnCellsOtherObjectsAndNothing) {
  ASSERT_NE(EnterRoulette(10), nullptr);
  auto* chip = As<TChipImage>("fishka_1_3");
  EXPECT_EQ(chip->cursorFrame, str("chip"));
  screen_->ChooseChip(1);
  chip->DragOn(TPoint(0, 0), Object("mask_cell_2"));
  EXPECT_EQ(StateOf("mask_cell_2"), "activate");
  EXPECT_EQ(Save().chosenChip, 1);
  chip->DragOn(TPoint(0, 0), nullptr);
  EXPECT_EQ(Save().chosenChip, 1);
  // Only a drop on some other object gives the choice up. After a drop on a cell or on nothing the
  // chip stays chosen.
  chip->DragOn(TPoint(0, 0), Object("floor"));
  EXPECT_EQ(Save().chosenChip, -1);
  // A stake that names no chip is no choice.
  screen_->ChooseChip(9);
  EXPECT_EQ(Save().chosenChip, -1);
}

TEST_F(RouletteTest, ACarriedChipComesBackAfterOneInterfaceObjectOnly) {
  ASSERT_NE(EnterRoulette(10), nullptr);
  TSceneObject* chip = Object("fishka_2_3");
  // Crossing one interface object on the way back returns the chip to the hand; crossing two does
  // not.
  for (int passes : {1, 2}) {
    screen_->ChooseChip(2);
    chip->OnMouseDown(TPoint(0, 0));
    ASSERT_EQ(screen_->Drag().dragged, chip);
    ASSERT_TRUE(Lua("OnMouseSceneLeft()"));
    EXPECT_EQ(screen_->Drag().dragged, nullptr);
    EXPECT_EQ(screen_->mouseSceneState, 2);
    for (int i = 0; i < passes; ++i) Lua("OnMouseIn()");
    Lua("OnMouseSceneEnter()");
    EXPECT_EQ(screen_->mouseSceneState, 1);
    EXPECT_EQ(screen_->Drag().dragged, passes == 1 ? chip : nullptr) << passes;
    screen_->OnPauseGame();
    EXPECT_EQ(screen_->Drag().dragged, nullptr);
    // Chosen but not laid: the pause gives the chip up.
    EXPECT_EQ(Save().chosenChip, -1);
  }
  // Another chip chosen meanwhile: the carried one is not taken back, and the choice is gone.
  screen_->ChooseChip(2);
  chip->OnMouseDown(TPoint(0, 0));
  Lua("OnMouseSceneLeft() OnMouseIn()");
  // The choice is changed directly in the save object, so the carried chip and the chosen one no
  // longer agree when the mouse returns.
  Save().chosenChip = 1;
  Lua("OnMouseSceneEnter()");
  EXPECT_EQ(screen_->Drag().dragged, nullptr);
  EXPECT_EQ(Save().chosenChip, -1);
}

TEST_F(RouletteTest, TheBlockObjectChecksThePrice) {
  ASSERT_NE(EnterRoulette(0), nullptr);
  game.money = 49;
  EXPECT_TRUE(Object("block")->OnMouseDown(TPoint(0, 0)));
  EXPECT_EQ(StateOf("message_text"), "appear_timer");
  // The message is hidden again so that the next click can be seen not to bring it up.
  Object("message_text")->SetObjectState(str("hidden"));
  game.money = 50;
  // The made-up cursor name shows whether the click sets a cursor at all. At exactly the price of
  // 50 the click is accepted.
  SetCurrentCursorName(str("x"));
  Object("block")->OnMouseDown(TPoint(0, 0));
  EXPECT_EQ(StateOf("message_text"), "hidden");
  EXPECT_EQ(CurrentCursorName(), str("pick_normal"));
  // Without hints hovering changes no cursor.
  SetCurrentCursorName(str("x"));
  Object("quiet_block")->OnMouseIn();
  Object("quiet_block")->OnMouseOut();
  EXPECT_EQ(CurrentCursorName(), str("x"));
  EXPECT_EQ(As<TMinigameRouleteBlockObject>("block")->hints, 1);
}

TEST_F(RouletteTest, DefaultOddsAndTheDebugKey) {
  ASSERT_NE(EnterRoulette(1), nullptr);
  const TMinigameRouleteSaveObject& save = Save();
  EXPECT_EQ((std::vector<int32_t>{save.fish1, save.fish2, save.fish3, save.wincoeff, save.limitcoeff, save.limit}),
            (std::vector<int32_t>{30, 20, 10, 10, 10, 2000}));
  screen_->OnKeyDown('1', 0);
  // The key does nothing until debug is on, and then adds 2 coins, enough to open all three chips.
  EXPECT_EQ(game.money, 1);
  game.debug = true;
  screen_->OnKeyDown('1', 0);
  EXPECT_EQ(game.money, 3);
  EXPECT_EQ(Modes("fishka_", "_3"), "111");
}

TEST_F(RouletteTest, StepsMoveTheScenesAndNoHintCountdown) {
  ASSERT_NE(EnterRoulette(5), nullptr);
  TDataStorage::TDataStorageMap* map = nullptr;
  int32_t* left = nullptr;
  game.DataStorage().GetMap(str("mg"), &map);
  ASSERT_NE(map, nullptr);
  // The map hands out a pointer to the stored value, so writing through it sets the timer the game
  // itself would count down.
  map->GetValue(str("hint_timer"), &left);
  *left = 1000;
  Object("bottle")->SetObjectState(str("before_rotate"));
  // These 150 ms outlast the bottle's pause, which shows that the scene is stepped while the hint
  // timer stands still.
  for (int i = 0; i < 10; ++i) screen_->Update(15);
  EXPECT_EQ(StateOf("bottle"), "rotate");
  EXPECT_EQ(HintValue("hint_timer"), 1000);
  screen_->Hint();
  EXPECT_EQ(HintValue("hint_timer"), 1000);
}

TEST_F(RouletteTest, ASceneWithoutTheBottleLeavesTheGameInert) {
  ASSERT_NE(EnterRoulette(5, "", "bottle"), nullptr);
  EXPECT_NE(ReadLog().find("ERROR: Bottle roulette 'mgscreen' needs 'save_object', 'bottle' and 'bottle_s'"),
            std::string::npos);
  // None of the game's functions may fail in the script or touch the money, and the close button
  // must still lead out of the room.
  EXPECT_TRUE(Lua("ChooseChip(1) ChooseRateCell(2) OnBottleMouseUp() OnEndRotateBottle()"));
  EXPECT_EQ(game.money, 5);
  Lua("OnCloseMGBottleButtonClick()");
  EXPECT_EQ(Scene(), "room1");
}

}  // namespace
}  // namespace QB50::test
