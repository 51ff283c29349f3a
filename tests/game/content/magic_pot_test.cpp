// The magic pot: the recipe choice of the recipes held, the prescription chosen and switched with the
// ingredients given back, right and wrong ingredients, the full pot and its result.
#include <gtest/gtest.h>

#include "tests/game/content/recipe_fixture.h"

namespace QB50::test {
namespace {

using Strings = std::vector<std::string>;

const char kPotRoom[] = R"(
  <object type="TImageObject" id="kotel"><states><st id="none"/><st id="kotel_idle"/><st id="kotel_ingredients_gathering"/>
    </states></object>
  <object type="TMagicPot" id="pot" f="pot" ht="r" p="500,400"><states><st id="normal"/><st id="success_action"/>
    <st id="fail_action"/><st id="pot_full"/><st id="invisible"/></states></object>
  <object type="TImageObject" id="anim_drop_particles"><states><st id="idle"/><st id="start"/></states></object>
  <object type="TMagicPotStartupObjects" id="work_recipes" delta="150,80" count="2"><objects>
    <object type="TMagicPotStartupObject" f="box" ht="r" p="100,300" delta="40"><objects>
      <object type="TTextObject" id="label"/></objects></object></objects></object>
  <object type="TImageObject" id="mpso_container" st="invisible"><states><st id="invisible"/>
    <st id="appear" sn="visible" sc="TPauseAnimator"><animators><animator type="TPauseAnimator" delay="15"/></animators></st>
    <st id="visible"/>
    <st id="disappear" sn="invisible" sc="TPauseAnimator"><animators><animator type="TPauseAnimator" delay="15"/></animators></st>
    </states></object>
  <object type="TImageObject" id="mpso_txt" st="invisible"><states><st id="invisible"/><st id="appear"/><st id="visible"/>
    <st id="disappear"/></states></object>
  <object type="TMagicPotResultObject" id="result" f="box" ht="r" p="500,200"><states><st id="normal"/>
    <st id="reset_action"/><st id="success_action"/></states></object>)";

std::string PotPanel() { return RecipeTest::Paper("TRecipeReviewObject", "recipe_check", ""); }

class MagicPotTest : public RecipeTest {
 public:
  void SetUp() override {
    RecipeTest::SetUp();
    WriteRecipeGame(kPotRoom, PotPanel(), true);
    NewGame();
  }
  TMagicPotScreen* Pot() { return dynamic_cast<TMagicPotScreen*>(game.CurrentScreen()); }
  TSceneObject* Choice(int i) { return Room("work_recipes")->Children().At(i); }
  // Walks out and back in: the screen is activated again.
  void Reenter() {
    Steps();
    ASSERT_TRUE(Walk("step_up"));
    ASSERT_TRUE(Walk("step_down"));
    Steps();
  }
  void Apply(const char* frame) {
    TInventoryObject* item = ItemObject(frame);
    ASSERT_NE(item, nullptr) << frame;
    Click(item);
    item->DragOn(TPoint(0, 0), Room("pot"));
  }
  std::string Prescription() { return game.Prescription() ? game.Prescription()->id.CStr() : ""; }
  bool Held() { return game.SpecialObjects().count(str("Prescription")) != 0; }
  std::string Group() { return dynamic_cast<TMagicPot*>(Room("pot"))->group.CStr(); }
};

TEST_F(MagicPotTest, ChoosingApplyingSwitchingBrewingAndTakingTheResult) {
  ASSERT_NE(Pot(), nullptr);
  EXPECT_EQ(Pot()->pot, str("pot"));
  // Nothing chosen and nothing held: the pot idles and the choice says there is no recipe.
  EXPECT_EQ(StateOf(Room("kotel")), "kotel_idle");
  EXPECT_EQ(Group(), "MagicPot");
  EXPECT_EQ(StateOf(Room("mpso_txt")), "appear");
  EXPECT_EQ(Room("work_recipes")->Children().Count(), 0);

  Inventory().AddItem(str("brew_potion"), str("recipe_brew"), 1);
  Inventory().AddItem(str("soup"), str("recipe_soup"), 1);
  for (const char* item : {"herb", "mushroom", "pebble", "stone"}) Inventory().AddItem(str(item), str(item), 1);
  Room("mpso_txt")->SetObjectState(str("visible"));
  Reenter();
  ASSERT_EQ(Room("work_recipes")->Children().Count(), 2);
  EXPECT_EQ(StateOf(Room("mpso_txt")), "disappear");
  EXPECT_EQ(Choice(0)->Id(), str("recipe_brew"));
  EXPECT_EQ(Choice(1)->Id(), str("recipe_soup"));
  EXPECT_FLOAT_EQ(Choice(1)->Position().x, 250);
  EXPECT_EQ(dynamic_cast<TTextObject*>(Choice(0)->Children().At(0))->Text(), str("Brew"));
  EXPECT_EQ(StateOf(Room("mpso_container")), "visible");

  // Choosing closes the choice and makes the recipe current; the pot now meets its ingredients.
  ASSERT_EQ(std::string(Choice(0)->ClassName()), "TMagicPotStartupObject");
  ASSERT_EQ(StateOf(Room("mpso_container")), "visible");
  Click(Choice(0));
  EXPECT_EQ(Prescription(), "brew_potion");
  EXPECT_TRUE(Held());
  EXPECT_EQ(StateOf(Room("kotel")), "kotel_ingredients_gathering");
  EXPECT_EQ(Group(), "MagicPot_brew_potion");
  EXPECT_EQ(StateOf(Room("mpso_container")), "disappear");
  EXPECT_EQ(State("recipe_check"), "appear");
  Steps();

  // A wrong ingredient is refused and stays; a right one goes in and is struck on the paper.
  Apply("stone");
  EXPECT_EQ(StateOf(Room("pot")), "fail_action");
  Apply("herb");
  EXPECT_TRUE(Satisfied("brew_potion", 0));
  EXPECT_EQ(StateOf(Room("anim_drop_particles")), "start");
  EXPECT_EQ(StateOf(Room("pot")), "invisible");
  EXPECT_EQ(Items(), (Strings{"brew_potion/recipe_brew/1/1", "soup/recipe_soup/1/1", "mushroom/mushroom/1/1",
                              "pebble/pebble/1/1", "stone/stone/1/1"}));
  EXPECT_EQ(LinesOf(Panel("recipe_check")), (Strings{"1. Herb|appear", "2. Mushroom|invisible", "3. Pebble|invisible"}));

  // The current recipe chosen again starts over: its ingredient comes back.
  Click(Choice(0));
  EXPECT_EQ(Prescription(), "brew_potion");
  EXPECT_FALSE(Satisfied("brew_potion", 0));
  EXPECT_EQ(Items().back(), "herb/herb/1/1");

  // Switching gives back only what the player does not hold again.
  Apply("herb");
  Inventory().AddItem(str("herb"), str("herb"), 1);
  Apply("mushroom");
  ASSERT_TRUE(Satisfied("brew_potion", 1));
  Steps();  // the choice, reopened by the cancel, takes clicks once it stands
  Click(Choice(1));
  EXPECT_EQ(Prescription(), "soup");
  EXPECT_EQ(Group(), "MagicPot_soup");
  EXPECT_TRUE(Satisfied("brew_potion", 0));
  EXPECT_FALSE(Satisfied("brew_potion", 1));
  EXPECT_TRUE(Inventory().HasItem(str("mushroom")));

  // Back to the potion: the last ingredient fills the pot, whose result takes the summoned item.
  Steps();
  Click(Choice(0));
  EXPECT_EQ(Prescription(), "brew_potion");
  Apply("mushroom");
  Apply("pebble");
  EXPECT_TRUE(Task("brew_potion").complete);
  EXPECT_EQ(StateOf(Room("pot")), "pot_full");
  auto* result = dynamic_cast<TMagicPotResultObject*>(Room("result"));
  EXPECT_EQ(result->group, str("waking_potion"));
  EXPECT_EQ(result->frameroot, str("potion"));
  EXPECT_TRUE(game.MagicPotObjects().empty());
  // A full pot cannot be switched.
  Click(Choice(1));
  EXPECT_EQ(Prescription(), "brew_potion");

  // Taking the result uses the recipe up and offers the choice again.
  Click(result);
  EXPECT_TRUE(Inventory().HasItem(str("waking_potion")));
  EXPECT_FALSE(Inventory().HasItem(str("brew_potion")));
  EXPECT_EQ(Prescription(), "");
  EXPECT_FALSE(Held());
  EXPECT_EQ(StateOf(Room("kotel")), "kotel_idle");
  EXPECT_EQ(Room("work_recipes")->Children().Count(), 1);
  EXPECT_EQ(StateOf(Room("mpso_container")), "appear");
  // With nothing summoned, the result keeps what it shows.
  result->SetObjectState(str("reset_action"));
  EXPECT_EQ(result->group, str("waking_potion"));
}

TEST_F(MagicPotTest, AChoiceThatMovesOrAStalePrescriptionDoesNotLockThePlayer) {
  Inventory().AddItem(str("brew_potion"), str("recipe_brew"), 1);
  // The special item without a current prescription counts as none.
  game.SpecialObjects().insert(str("Prescription"));
  Reenter();
  EXPECT_EQ(StateOf(Room("kotel")), "kotel_idle");
  ASSERT_EQ(Room("work_recipes")->Children().Count(), 1);
  // A click while the choice opens is ignored.
  Room("mpso_container")->SetObjectState(str("appear"));
  Click(Choice(0));
  EXPECT_EQ(Prescription(), "");
  Steps();
  Click(Choice(0));
  EXPECT_EQ(Prescription(), "brew_potion");
  // The review paper's empty message reopens the choice and cancels the prescription.
  Steps();
  Room("work_recipes")->OnMessage(str());
  EXPECT_EQ(Prescription(), "");
  EXPECT_EQ(StateOf(Room("mpso_container")), "appear");

  // A container given more children than names lays out only as many.
  auto* choice = dynamic_cast<TMagicPotStartupObjects*>(Room("work_recipes"));
  choice->objectTemplate = str();
  for (int i = 0; i < 2; ++i) {
    auto* spare = new TImageObject;
    spare->SetParent(choice);
    spare->SetId(str("spare"));
    choice->Children().PushBack(spare);
  }
  choice->Fill({str("recipe_brew")});
  ASSERT_EQ(choice->Children().Count(), 3);
  EXPECT_EQ(Choice(0)->Id(), str("recipe_brew"));
  EXPECT_EQ(Choice(2)->Id(), str("spare"));
}

// The recipe pattern comes back from saved games: one nested past what the engine's XML reader takes is
// refused with a line naming the object, and the choice stays empty.
TEST_F(MagicPotTest, PatternFromASaveNestedPastTheReadersLimitMakesNoRecipes) {
  std::string nested;
  for (int i = 0; i < 2000; ++i) nested += "<a>";
  for (int i = 0; i < 2000; ++i) nested += "</a>";
  TMagicPotStartupObjects saved;
  saved.SetId(str("work_recipes"));
  saved.objectTemplate = str(("<object type=\"TImageObject\">" + nested + "</object>").c_str());
  TSaveBuffer record;
  saved.SaveState(record);
  record.Seek(0);
  auto* choice = dynamic_cast<TMagicPotStartupObjects*>(Room("work_recipes"));
  ASSERT_TRUE(choice->LoadState(record));
  choice->Fill({str("recipe_brew")});
  EXPECT_EQ(choice->Children().Count(), 0);
  EXPECT_NE(LogText().find("XML document object template of work_recipes is nested deeper than"), std::string::npos)
      << LogText();
}

}  // namespace
}  // namespace QB50::test
