// The colour-mixing game: pours and mixes, the lever, the key and the two goals.
#include "game/minigames/colour_mixing.h"

#include <gtest/gtest.h>

#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

// Plays the colour game through its scene objects: bottles are poured with DragOn, states are set
// by hand where an animation would end, and results are read from the save object, the state names
// and the conditions of task "violet".
class ColourMixingTest : public MinigameTest {
 public:
  // Writes a new minigame scene and enters it. The bottles have "ac_glass_mix_violet" but no
  // clean-colour states, and the lever has "de_glass_clean_blue", so the state an object ends in
  // shows which branch ran. Returns null when entry fails, so callers assert on it first.
  TMinigameColorScreen* EnterColourGame() {
    const std::string bottleStates =
        "<states><st id=\"idle\"/><st id=\"start_drag\"/><st id=\"reset_action\"/><st id=\"reset_action_pour\"/>"
        "<st id=\"ac_glass_mix_violet\"/></states>";
    std::string scene = R"(<object type="TMinigameColorSaveObject" id="save_object"/>)";
    for (auto [id, colour] : {std::pair{"blue", 1}, std::pair{"red", 4}})
      scene += std::string("<object type=\"TColorPickObject\" id=\"") + id + "\" group=\"paint\" mix_color=\"" +
               std::to_string(colour) + "\" st=\"idle\">" + bottleStates + "</object>";
    scene += Stated("glass", {"idle", "de_glass_clean_blue", "ac_glass_clean_blue", "de_glass_mix_violet",
                              "ac_glass_mix_violet", "ac_", "active"}, "TColorDropObject");
    scene += Stated("lever", {"idle", "activate", "end", "mouse_in", "de_glass_clean_blue"}, "TColorLeverObject");
    scene += Stated("key", {"key_state_0", "key_state_1"}, "TMinigameColorKeyObject");
    scene += Stated("orig_bg_red", {"idle", "hint"}) + Stated("orig_bg_blue", {"idle", "hint"});
    scene += Stated("floor", {"idle"});
    // Two separate conditions let the tests tell the sources apart: part 1 comes from the violet
    // glass, part 2 from the key.
    WriteMinigame("TMinigameColorScreen", "", scene, R"(<tasks><task id="violet"><condition>
      <po_placed item="puz_mix_violet_paint_part_1"/><po_placed item="puz_mix_violet_paint_part_2"/>
      </condition></task></tasks>)");
    auto* screen = Enter<TMinigameColorScreen>();
    if (screen) {
      // The glass is the start glass of the paints.
      As<TColorDropObject>("glass")->group = str("paint,glass_start");
    }
    return screen;
  }

  // Dereferences without a check, so it is valid only after the scene has been entered.
  TMinigameColorSaveObject& Save() { return *As<TMinigameColorSaveObject>("save_object"); }
  // Calls DragOn directly and skips OnMouseDown, so a pour goes through even while a pending mix
  // makes the bottles ignore presses. The result is whether the target took the paint.
  bool Pour(const char* bottle, const char* target = "glass") {
    return As<TColorPickObject>(bottle)->DragOn(TPoint(0, 0), Object(target));
  }
  // Parts count from 1 as in the item names, so part 1 reads conditions[0]; 0 is not a valid
  // argument.
  bool Solved(size_t part) { return Task("violet").conditions[part - 1]->satisfied; }
};

TEST_F(ColourMixingTest, BlueThenRedMakesVioletAndTheStartGlassReportsIt) {
  TMinigameColorScreen* screen = EnterColourGame();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(As<TColorPickObject>("red")->mixColour, 4);
  EXPECT_EQ(As<TColorPickObject>("red")->group, str("paint"));

  EXPECT_TRUE(Pour("blue"));
  EXPECT_EQ(StateOf("glass"), "ac_glass_clean_blue");
  EXPECT_EQ(StateOf("blue"), "reset_action_pour");
  EXPECT_EQ(Save().glassColour, 1);
  // The colour already in the glass changes nothing.
  Object("glass")->SetObjectState(str("idle"));
  // The glass was set to idle just before, so a pour that restarted its animation would show here.
  EXPECT_TRUE(Pour("blue"));
  EXPECT_EQ(StateOf("glass"), "idle");
  EXPECT_EQ(StateOf("blue"), "reset_action_pour");

  EXPECT_TRUE(Pour("red"));
  EXPECT_EQ(Save().glassColour, kColourViolet);
  EXPECT_EQ(StateOf("glass"), "ac_glass_mix_violet");
  EXPECT_EQ(StateOf("red"), "ac_glass_mix_violet");
  EXPECT_TRUE(Save().violetMade);
  // The mix stays pending until the glass enters "active"; until then presses on bottles and hints
  // have no effect.
  EXPECT_TRUE(Save().mixPending);
  // The bottles wait for the start glass.
  Object("blue")->OnMouseDown(TPoint(0, 0));
  EXPECT_EQ(StateOf("blue"), "reset_action_pour");
  screen->Hint();
  EXPECT_EQ(StateOf("orig_bg_red"), "idle");

  // Entering "active" reports part 1, empties the glass and ends the wait.
  Object("glass")->SetObjectState(str("active"));
  EXPECT_TRUE(Solved(1));
  EXPECT_EQ(Save().glassColour, 0);
  EXPECT_FALSE(Save().mixPending);
  Object("blue")->OnMouseDown(TPoint(0, 0));
  EXPECT_EQ(StateOf("blue"), "start_drag");
  screen->Hint();
  EXPECT_EQ(StateOf("orig_bg_red"), "hint");
  EXPECT_EQ(StateOf("orig_bg_blue"), "hint");
}

TEST_F(ColourMixingTest, AMixEmptiesAndOtherTargetsRefuse) {
  ASSERT_NE(EnterColourGame(), nullptr);
  Pour("blue");
  Pour("red");
  Object("glass")->SetObjectState(str("idle"));
  // Pouring into a mix empties the glass.
  EXPECT_TRUE(Pour("blue"));
  EXPECT_EQ(Save().glassColour, 0);
  EXPECT_EQ(StateOf("blue"), "reset_action");
  EXPECT_EQ(StateOf("glass"), "ac_");
  // A violet that left the glass before it became active fires nothing.
  Object("glass")->SetObjectState(str("active"));
  // The glass colour was already 0 when "active" came, so there was no violet to report.
  EXPECT_FALSE(Solved(1));

  // Clears the "reset_action" left by the last pour, so the refusal below has to set it again.
  Object("blue")->SetObjectState(str("idle"));
  EXPECT_FALSE(Pour("blue", "floor"));
  EXPECT_EQ(StateOf("blue"), "reset_action");
  // The glass no longer shares the group "paint" with the bottle.
  As<TColorDropObject>("glass")->group = str("other");
  EXPECT_FALSE(Pour("red"));
  EXPECT_EQ(StateOf("red"), "reset_action");
}

TEST_F(ColourMixingTest, TheLeverAndTheKey) {
  TMinigameColorScreen* screen = EnterColourGame();
  ASSERT_NE(screen, nullptr);
  // An empty glass: the lever only plays "activate", then waits for "end".
  EXPECT_FALSE(Object("lever")->OnMouseDown(TPoint(0, 0)));
  EXPECT_EQ(StateOf("lever"), "activate");
  EXPECT_TRUE(Save().leverBusy);
  // Leaving "activate" does not free the lever; only "end" does. From idle, an accepted press or
  // hover would be visible.
  Object("lever")->SetObjectState(str("idle"));
  Object("lever")->OnMouseDown(TPoint(0, 0));
  Object("lever")->OnMouseIn();
  EXPECT_EQ(StateOf("lever"), "idle");
  // A busy lever blocks the bottles too.
  Object("blue")->OnMouseDown(TPoint(0, 0));
  EXPECT_EQ(StateOf("blue"), "idle");
  Object("lever")->SetObjectState(str("end"));
  EXPECT_FALSE(Save().leverBusy);

  Pour("blue");
  Object("lever")->OnMouseDown(TPoint(0, 0));
  // With paint in the glass the lever takes the state named after that colour instead of
  // "activate", and the glass is emptied at the press.
  EXPECT_EQ(StateOf("lever"), "de_glass_clean_blue");
  EXPECT_EQ(Save().glassColour, 0);

  // The key's turn reaches the tasks in the next update, once.
  Object("key")->SetObjectState(str("key_state_1"));
  EXPECT_FALSE(Solved(2));
  screen->Update(15);
  EXPECT_TRUE(Solved(2));
  EXPECT_FALSE(Save().keyTurned);
}

TEST_F(ColourMixingTest, TheGlassKeepsItsColourAcrossAVisit) {
  TMinigameColorScreen* screen = EnterColourGame();
  ASSERT_NE(screen, nullptr);
  Pour("blue");
  screen->ExitMinigame();
  ASSERT_EQ(Scene(), "room1");
  // Outside the game its objects do nothing.
  EXPECT_EQ(CurrentColourGame(), nullptr);
  // Uses Enter rather than EnterColourGame, which would write the scene anew and set the group
  // again.
  ASSERT_EQ(Enter<TMinigameColorScreen>(), screen);
  EXPECT_EQ(Save().glassColour, 1);
  // A second set of names added on re-entry would fail here.
  EXPECT_EQ(Save().colourNames.size(), size_t(15));
}

TEST(ColourMixTable, IsSymmetricAndOnlyMixesCleanColours) {
  EXPECT_EQ(ColourMix(1, 4), kColourViolet);
  EXPECT_EQ(ColourMix(5, 4), 10);
  // The range runs past the clean colours 1..5 on both sides, so 0 and mixes such as 10 are
  // covered. A mix combined with anything gives 0, which is why pouring blue into violet empties
  // the glass.
  for (int a = 0; a <= 16; ++a)
    for (int b = 0; b <= 16; ++b) {
      EXPECT_EQ(ColourMix(a, b), ColourMix(b, a));
      if (a < 1 || a > 5 || b < 1 || b > 5) EXPECT_EQ(ColourMix(a, b), 0);
    }
}

}  // namespace
}  // namespace QB50::test
