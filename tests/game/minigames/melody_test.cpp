// The melody game: the duration lists, the example's note timing, choosing tabs and instruments, and the
// results of full, wrong and gapped rows.
#include "game/minigames/melody.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

using Times = std::map<int32_t, int32_t>;

// A number counts once a ';' closes it, so "100;200" gives just {7, 100}; a text with no ';' at
// all is taken whole, as "100" shows. Kinds run out at 1, so the 8, 9 and 10 of the longest row
// are dropped. A number too big for int32_t stops at INT_MAX or INT_MIN, and an empty or
// non-numeric piece keeps its place with the value 0.
TEST(MelodyTimesTest, ValuesAreTakenFromTheFrontForKindsSevenDown) {
  const struct {
    const char* text;
    Times times;
  } cases[] = {
      {"100;200;300;400;500;600;700;", {{7, 100}, {6, 200}, {5, 300}, {4, 400}, {3, 500}, {2, 600}, {1, 700}}},
      {"100;200", {{7, 100}}},
      {"100", {{7, 100}}},
      {"100;200;", {{7, 100}, {6, 200}}},
      {"99999999999;-99999999999;", {{7, INT_MAX}, {6, INT_MIN}}},
      {"1;2;3;4;5;6;7;8;9;10;", {{7, 1}, {6, 2}, {5, 3}, {4, 4}, {3, 5}, {2, 6}, {1, 7}}},
      {";x;", {{7, 0}, {6, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMelodyTimes(str(c.text)), c.times) << c.text;
}

// The digits need no prefix, as "7" shows. An id that ends in '_' without digits gives 0, but a
// lone "_" gives -1, so a caller has to expect both values from an id without a number.
TEST(MelodyTimesTest, ATabsIndexIsTheEndOfItsId) {
  EXPECT_EQ(MelodyTabIndex(str("tab_button_mask_7")), 7);
  EXPECT_EQ(MelodyTabIndex(str("tab_button_mask_12")), 12);
  EXPECT_EQ(MelodyTabIndex(str("tab_")), 0);
  EXPECT_EQ(MelodyTabIndex(str("_")), -1);
  EXPECT_EQ(MelodyTabIndex(str("7")), 7);
}

// A test calls EnterMelody first, then HearExample to reach the choice of tabs, then Place for
// each note and PlayOut to run the row to its result. Input is followed by an Update, because the
// screen acts on many of the clicks and state changes in its next step.
class MelodyTest : public MinigameTest {
 public:
  // The 15 tabs (kind 1; `noKindTab` has kind 0) and shows 40 apart, instruments 0..6 of kinds 1..7 with their
  // sounds, the sensor, both bars, the texts, the buttons and the key object.
  TMinigameMelodyScreen* EnterMelody(const std::string& times, int noKindTab = 0, const std::string& skip = "") {
    // The first state listed is also the starting one, so `states` must not be empty.
    auto object = [](const std::string& type, const std::string& id, const std::string& attributes,
                     std::initializer_list<const char*> states) {
      std::string text = "<object type=\"" + type + "\" id=\"" + id + "\" " + attributes + " st=\"" +
                         *states.begin() + "\"><states>";
      for (const char* state : states) text += std::string("<st id=\"") + state + "\"/>";
      return text + "</states></object>";
    };
    std::string scene = object("TMinigameMelodySensor", "sensor", "p=\"50,400\"", {"idle"}) +
                        object("TImageObject", "bar_player", "p=\"100,400\"", {"idle"}) +
                        object("TImageObject", "bar_example", "p=\"100,420\"", {"idle"}) +
                        Stated("choose_text", {"idle", "stop", "start_1", "start_2", "start_3"}) +
                        Stated("result_text", {"idle", "stop", "start_1", "start_2"}) +
                        Stated("example_anim", {"idle", "blinking"}) +
                        object("TMinigameMelodyButtomObject", "btn_player", "", {"idle", "player_show"}) +
                        object("TMinigameMelodyButtomObject", "btn_example", "", {"idle", "example_show"}) +
                        Stated("key", {"idle", "key_state_1"}, "TMinigameMelodyKeyObject");
    for (int i = 1; i <= 15; ++i) {
      // A tab and its show share one x: number 1 stands at 140, number 15 at 700. The sensor's
      // place can therefore be worked out from either.
      const std::string n = std::to_string(i), x = std::to_string(100 + 40 * i);
      scene += object("TMinigameMelodyTabItem", "tab_button_mask_" + n,
                      "kind=\"" + std::string(i == noKindTab ? "0" : "1") + "\" p=\"" + x + ",300\"",
                      {"idle", "normal", "insert", "choose", "end", "insert_end"});
      // Leaving out one show is how a test gets a scene with a missing object.
      if (skip != "show_" + n) scene += object("TImageObject", "show_" + n, "p=\"" + x + ",350\"", {"idle", "normal"});
    }
    for (int i = 0; i < 7; ++i) {
      const std::string n = std::to_string(i);
      // Instrument ids count from 0 and kinds from 1, so "instrument_4" has kind 5.
      scene += object("TMinigameMelodyInstrument", "instrument_" + n, "kind=\"" + std::to_string(i + 1) + "\"",
                      {"none", "idle", "animate_start"});
      scene += object("TInterfaceImage", "sound_" + n, "", {"idle"});
    }
    WriteMinigame("TMinigameMelodyScreen", times, scene);
    return Enter<TMinigameMelodyScreen>();
  }

  // The game state is a single shared instance, not a part of the screen, so it outlives the
  // screen that a test has left.
  TMelodyGameState& Game() { return TMelodyGameState::Instance(); }
  TMinigameMelodySensor* Sensor() { return As<TMinigameMelodySensor>("sensor"); }
  TSceneObject* Tab(int i) { return Object(("tab_button_mask_" + std::to_string(i)).c_str()); }
  TSceneObject* Instrument(int kind) { return Object(("instrument_" + std::to_string(kind - 1)).c_str()); }
  // There is no null check here: asking for the show that was skipped would crash the test.
  float ShowX(int i) { return Object(("show_" + std::to_string(i)).c_str())->Position().x; }

  // Tab i (1-based) gets the instrument of that kind, as the player clicks them.
  void Place(TMinigameMelodyScreen& screen, int i, int kind) {
    // The tab must be clicked before the instrument, with a step after each click. A failed ASSERT
    // returns from this helper alone and the calling test goes on, so its later failures may only
    // follow from this one.
    Tab(i)->OnMouseDown(TPoint());
    screen.Update(15);
    ASSERT_EQ(Game().state, MelodyChooseInstrument);
    EXPECT_EQ(StateOf(("tab_button_mask_" + std::to_string(i)).c_str()), "choose");
    Instrument(kind)->OnMouseDown(TPoint());
    screen.Update(15);
    EXPECT_EQ(StateOf(("tab_button_mask_" + std::to_string(i)).c_str()), "end");
  }
  // Steps until the state leaves the playing states.
  void PlayOut(TMinigameMelodyScreen& screen) {
    // The limit keeps a game that is stuck from hanging the test. It leaves room for the longest
    // row used here: a 300 ms note takes 21 steps of 15 ms, so 15 notes take 315 of the 500 steps.
    for (int i = 0; i < 500 && (Game().state == MelodyPlayingPlayer || Game().state == MelodyPlayingExample); ++i)
      screen.Update(15);
  }
  // From the intro, the example played through to the choice of tabs.
  void HearExample(TMinigameMelodyScreen& screen) {
    // The example is started by the button's state, not by a click; the next step sees
    // "example_show" and begins to play.
    Object("btn_example")->SetObjectState(str("example_show"));
    screen.Update(15);
    ASSERT_EQ(Game().state, MelodyPlayingExample);
    PlayOut(screen);
    ASSERT_EQ(Game().state, MelodyChooseTab);
  }
};

// Each 10 ms note is shorter than the usual 15 ms step, so one step is enough to end it and a full
// row plays out quickly.
constexpr const char* kShortTimes = R"(instr_times="10;10;10;10;10;10;10;" orig_times="10;10;10;10;10;10;10;")";

TEST_F(MelodyTest, ANoteEndsAtTheFirstStepPastItsTimeAndTheExcessIsDropped) {
  TMinigameMelodyScreen* screen = EnterMelody(R"(orig_times="300;300;300;300;300;300;300;")");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(Game().state, MelodyIntro);
  EXPECT_EQ(StateOf("choose_text"), "stop");
  EXPECT_EQ(Sensor()->Position().x, -10);

  Object("btn_example")->SetObjectState(str("example_show"));
  screen->Update(15);
  ASSERT_EQ(Game().state, MelodyPlayingExample);
  // The state to go to after the last note is set when the playing starts.
  EXPECT_EQ(Game().resumeState, MelodyChooseTab);
  EXPECT_EQ(Sensor()->startPos.x, Tab(1)->Position().x);
  // Show 1 is at x 140 and the bar at 100, so the scale expected below is (140 + 1 - 100) / 623 =
  // 41 / 623.
  EXPECT_EQ(Sensor()->Position().x, ShowX(1));
  // The example's bar reaches from its own x to the sensor.
  EXPECT_FLOAT_EQ(Object("bar_example")->Scale().x, (ShowX(1) + 1 - 100) / 623);
  EXPECT_EQ(Object("bar_player")->Alpha(), 0);

  // Three steps add up to exactly 300, which is not yet past the note's time, so all 15 notes are
  // still queued.
  for (int i = 0; i < 3; ++i) screen->Update(100);
  EXPECT_EQ(Game().playQueue.size(), 15u);
  // At 301 the note ends. The elapsed time restarts at 0, not at the 1 ms left over.
  screen->Update(1);
  EXPECT_EQ(Game().playQueue.size(), 14u);
  EXPECT_EQ(Game().elapsed, 0);
  EXPECT_EQ(Sensor()->Position().x, ShowX(2));
  // 250 + 100 = 350 is 50 past the time; that excess is not credited to the third note either.
  screen->Update(250);
  screen->Update(100);
  EXPECT_EQ(Game().playQueue.size(), 13u);
  EXPECT_EQ(Game().elapsed, 0);

  PlayOut(*screen);
  EXPECT_EQ(Game().state, MelodyChooseTab);
  EXPECT_FALSE(Game().exampleRequested);
  EXPECT_EQ(Sensor()->Position().x, -10);
  // The text is checked after one more step, taken in the choosing state.
  screen->Update(15);
  EXPECT_EQ(StateOf("choose_text"), "start_1");
}

TEST_F(MelodyTest, ARightRowShowsSuccessAndAFullWrongRowIsEmptied) {
  TMinigameMelodyScreen* screen = EnterMelody(kShortTimes);
  ASSERT_NE(screen, nullptr);
  HearExample(*screen);
  // A wrong full row: every tab plays kind 1.
  for (int i = 1; i <= 15; ++i) Place(*screen, i, 1);
  // Filling the last place asks for the playing by itself, with no click on the player's button;
  // the step after it starts the row.
  EXPECT_TRUE(Game().playerRequested);
  screen->Update(15);
  ASSERT_EQ(Game().state, MelodyPlayingPlayer);
  EXPECT_EQ(StateOf("choose_text"), "start_3");
  // The first note is of kind 1, which is "instrument_0".
  EXPECT_EQ(StateOf("instrument_0"), "animate_start");
  PlayOut(*screen);
  EXPECT_EQ(Game().state, MelodyShowWrong);
  EXPECT_EQ(StateOf("result_text"), "start_2");
  EXPECT_EQ(Game().FirstEmptySlot(), 0);
  EXPECT_EQ(StateOf("tab_button_mask_15"), "normal");
  // The scene's key object ends the result display.
  screen->Update(15);
  // Steps alone do not end this display; it waits for the key object's state.
  EXPECT_EQ(Game().state, MelodyShowWrong);
  Object("key")->SetObjectState(str("key_state_1"));
  screen->Update(15);
  EXPECT_EQ(Game().state, MelodyChooseTab);

  // The kinds of the right melody, tab by tab. Place needs the choosing state, so this row can
  // only be entered after the key has ended the wrong result.
  const int melody[] = {7, 6, 7, 6, 3, 7, 5, 4, 4, 4, 2, 1, 6, 6, 6};
  for (int i = 1; i <= 15; ++i) Place(*screen, i, melody[i - 1]);
  screen->Update(15);
  PlayOut(*screen);
  EXPECT_EQ(Game().state, MelodyShowCorrect);
  EXPECT_EQ(StateOf("result_text"), "start_1");
  EXPECT_EQ(StateOf("choose_text"), "stop");
}

TEST_F(MelodyTest, ChoosingTabsAndInstruments) {
  TMinigameMelodyScreen* screen = EnterMelody(kShortTimes, 3);
  ASSERT_NE(screen, nullptr);
  HearExample(*screen);
  // A tab of kind 0 cannot be chosen; the player's button does nothing with an empty row.
  Tab(3)->OnMouseDown(TPoint());
  screen->Update(15);
  EXPECT_EQ(Game().state, MelodyChooseTab);
  Object("btn_player")->OnMouseDown(TPoint());
  screen->Update(15);
  EXPECT_EQ(Game().state, MelodyChooseTab);
  EXPECT_FALSE(Game().playerRequested);
  // Instruments answer only while one is to be chosen.
  Instrument(5)->OnMouseDown(TPoint());
  EXPECT_EQ(Game().state, MelodyChooseTab);

  // Hovering shows the tab; a filled tab chosen again takes the new instrument.
  Tab(2)->OnMouseIn();
  EXPECT_EQ(StateOf("tab_button_mask_2"), "insert");
  // The hovered tab is kept by its number from 1, while `slots` counts from 0: tab 2 is slots[1].
  EXPECT_EQ(Game().hoverEmptyTab, 2);
  Tab(2)->OnMouseOut();
  EXPECT_EQ(StateOf("tab_button_mask_2"), "normal");
  // The tab's look changes at once, but the hover is checked after a step has cleared it.
  screen->Update(15);
  EXPECT_EQ(Game().hoverEmptyTab, -1);
  Place(*screen, 2, 5);
  EXPECT_EQ(Game().slots[1], 5);
  Tab(2)->OnMouseIn();
  EXPECT_EQ(StateOf("tab_button_mask_2"), "insert_end");
  screen->Update(15);
  // Hovering over a filled tab plays its instrument: kind 5 is "instrument_4".
  EXPECT_EQ(StateOf("instrument_4"), "animate_start");
  Place(*screen, 2, 6);
  EXPECT_EQ(Game().slots[1], 6);

  // A row with gaps plays its filled tabs and goes back to choosing at once.
  Place(*screen, 1, 7);
  Object("btn_player")->OnMouseDown(TPoint());
  screen->Update(15);
  ASSERT_EQ(Game().state, MelodyPlayingPlayer);
  // Two places are filled, so two notes are queued; the gaps add none.
  EXPECT_EQ(Game().playQueue.size(), 2u);
  EXPECT_EQ(StateOf("choose_text"), "stop");
  PlayOut(*screen);
  EXPECT_EQ(Game().state, MelodyShowWrong);
  // The state passes through MelodyShowWrong here too, but without the "wrong" text, and the next
  // step leaves it without the key object.
  EXPECT_NE(StateOf("result_text"), "start_2");
  screen->Update(15);
  EXPECT_EQ(Game().state, MelodyChooseTab);
  // The filled places are kept so that the player can go on, unlike a full wrong row, which is
  // emptied.
  EXPECT_EQ(Game().slots[0], 7);
  EXPECT_EQ(Game().slots[1], 6);
}

TEST_F(MelodyTest, ASecondVisitStartsWithAnEmptyRowAndNoExample) {
  TMinigameMelodyScreen* screen = EnterMelody(kShortTimes);
  ASSERT_NE(screen, nullptr);
  HearExample(*screen);
  Place(*screen, 1, 7);
  // The screen is left with one place filled, so the empty row found on return shows that entering
  // clears it.
  ASSERT_TRUE(Walk("exit_minigame"));
  screen = Enter<TMinigameMelodyScreen>();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(Game().state, MelodyChooseTab);
  EXPECT_EQ(Game().FirstEmptySlot(), 0);
  EXPECT_EQ(StateOf("tab_button_mask_1"), "normal");
  screen->Update(15);
  EXPECT_EQ(Game().state, MelodyChooseTab);
  EXPECT_EQ(StateOf("choose_text"), "start_1");
}

TEST_F(MelodyTest, ATabWhoseIndexIsOutsideTheRowTakesNoPlace) {
  TMinigameMelodyScreen* screen = EnterMelody(kShortTimes);
  ASSERT_NE(screen, nullptr);
  // A saved record may carry any index.
  As<TMinigameMelodyTabItem>("tab_button_mask_15")->index = 99;
  ASSERT_TRUE(Walk("exit_minigame"));
  screen = Enter<TMinigameMelodyScreen>();
  ASSERT_NE(screen, nullptr);
  EXPECT_NE(ReadLog().find("Melody tab 'tab_button_mask_15' names no place of the row"), std::string::npos);
  // The other 14 tabs keep their places. Index 99 would be slot 98, which must not appear.
  EXPECT_EQ(Game().slots.size(), 14u);
  EXPECT_EQ(Game().slots.count(98), 0u);
  HearExample(*screen);
  // The whole choice is tried with the stray tab, since a click must not create its slot later
  // either.
  Tab(15)->OnMouseDown(TPoint());
  screen->Update(15);
  Instrument(6)->OnMouseDown(TPoint());
  screen->Update(15);
  EXPECT_EQ(Game().slots.count(98), 0u);
  EXPECT_EQ(Game().state, MelodyChooseTab);
}

TEST_F(MelodyTest, AMissingObjectLeavesTheScreenStillAndTheHintBlinksTheExample) {
  TMinigameMelodyScreen* screen = EnterMelody(kShortTimes, 0, "show_9");
  ASSERT_NE(screen, nullptr);
  EXPECT_NE(ReadLog().find("Melody game 'mgscreen' has no 'show_9' in its scene"), std::string::npos);
  Object("btn_example")->SetObjectState(str("example_show"));
  // With a complete scene the first of these steps would already start the example.
  for (int i = 0; i < 5; ++i) screen->Update(15);
  EXPECT_EQ(Game().state, MelodyIntro);
  // A complete scene shows "stop" right after entering; "idle" means that the set-up did not touch
  // the text.
  EXPECT_EQ(StateOf("choose_text"), "idle");

  screen->Hint();
  EXPECT_EQ(StateOf("example_anim"), "blinking");
}

}  // namespace
}  // namespace QB50::test
