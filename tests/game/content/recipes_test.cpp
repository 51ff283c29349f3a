// Recipes: a received recipe's paper flies into the inventory and marks the recipe done; the review paper opens
// and closes a recipe by its state, striking the ingredients put in; the recipe list shows the received
// recipes; the location screen opens a clicked inventory recipe on the review paper.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "tests/game/content/recipe_fixture.h"

namespace QB50::test {
namespace {

using Strings = std::vector<std::string>;

std::string Papers() {
  return RecipeTest::Paper("TRecipeReviewObject", "recipe_review", "") +
         RecipeTest::Paper("TRecipeReviewObject", "recipe_check", "has_marks=\"0\"") +
         RecipeTest::Paper("TRecipeReceiveObject", "receive", "recipe_list=\"recipes\"") +
         R"(<object type="TRecipeListBox" id="recipes" list_item_type="recipe_list_item" recipe_paper="recipe_review"
              begin_pos="0,0" delta_pos="0,25"><states><st id="appear"/><st id="update_list"/></states></object>
            <object type="TImageObject" id="recipes_title_text"><states><st id="hidden"/><st id="appear"/></states>
            </object>)";
}

TEST_F(RecipeTest, AReceivedRecipeIsListedOpenedAndSentIntoTheInventory) {
  WriteRecipeGame("", Papers());
  NewGame();
  // The list does not open while nothing is received.
  Panel("recipes")->SetObjectState(str("appear"));
  EXPECT_EQ(StateOf(Panel("recipes")), "");
  EXPECT_EQ(State("recipes_title_text"), "");

  RunTaskAction("add_recipe", "brew_potion");
  RunTaskAction("add_recipe", "brew_potion");
  EXPECT_EQ(Recipes(), Strings{"brew_potion"});
  // The scene shows the paper by entering its recipe's state while it is hidden.
  TSceneObject* receive = Panel("receive");
  receive->SetObjectState(str("brew_potion"));
  EXPECT_EQ(StateOf(receive), "appear");
  EXPECT_EQ(LinesOf(receive), (Strings{"1. Herb|invisible", "2. Mushroom|invisible", "3. Pebble|invisible"}));
  EXPECT_FLOAT_EQ(receive->Children().At(1)->Position().y, 30);
  Steps(2);
  EXPECT_EQ(StateOf(receive), "visible");
  EXPECT_FALSE(Task("noticed").complete);

  // The player's click flies it into the inventory, marks it done (which the task hears) and updates the list.
  Panel("recipes")->SetObjectState(str("update_list"));
  Click(receive);
  EXPECT_EQ(StateOf(receive), "disappear");
  EXPECT_EQ(Items(), Strings{"brew_potion/recipe_brew/1/1"});
  EXPECT_EQ(Recipes(), Strings{"brew_potion+"});
  EXPECT_TRUE(Task("noticed").complete);
  EXPECT_TRUE(dynamic_cast<TRecipeObject*>(receive)->recipeName.IsEmpty());
  Steps(2);
  EXPECT_EQ(StateOf(receive), "invisible");
  EXPECT_TRUE(ItemObject("recipe_brew")->IsKindOf(TRecipeInventoryObject::StaticClassId()));
}

TEST_F(RecipeTest, TheReviewOpensAndClosesByItsStateAndStrikesOnlyWithMarks) {
  WriteRecipeGame("", Papers());
  NewGame();
  auto* review = PanelAs<TRecipeReviewObject>("recipe_review");
  auto* check = PanelAs<TRecipeReviewObject>("recipe_check");
  ASSERT_NE(review, nullptr);
  ASSERT_NE(check, nullptr);
  Task("brew_potion").conditions[1]->satisfied = true;
  review->SetObjectState(str("brew_potion"));
  check->SetObjectState(str("brew_potion"));
  EXPECT_EQ(review->mode, TRecipeObject::kOpening);
  EXPECT_EQ(LinesOf(review), (Strings{"1. Herb|invisible", "2. Mushroom|appear", "3. Pebble|invisible"}));
  EXPECT_EQ(LinesOf(check), (Strings{"1. Herb|invisible", "2. Mushroom|invisible", "3. Pebble|invisible"}));
  Steps(2);
  EXPECT_EQ(review->mode, TRecipeObject::kShown);
  // A line struck earlier loses its strike when its ingredient comes back.
  Task("brew_potion").conditions[1]->satisfied = false;
  Task("brew_potion").conditions[0]->satisfied = true;
  review->SetObjectState(str("update_list"));
  EXPECT_EQ(LinesOf(review), (Strings{"1. Herb|appear", "2. Mushroom|disappear", "3. Pebble|invisible"}));

  // Its recipe's state again closes it and forgets the recipe; once more opens it again.
  review->SetObjectState(str("brew_potion"));
  EXPECT_EQ(StateOf(review), "disappear");
  EXPECT_TRUE(review->recipeName.IsEmpty());
  Steps(2);
  EXPECT_EQ(StateOf(review), "invisible");
  review->SetObjectState(str("brew_potion"));
  EXPECT_EQ(StateOf(review), "appear");
  EXPECT_EQ(review->recipeName, str("brew_potion"));
  Steps(2);
  // Another recipe's state while open closes it and opens that recipe once it is hidden.
  review->SetObjectState(str("soup"));
  EXPECT_EQ(review->recipeName, str("soup"));
  Steps(4);
  EXPECT_EQ(StateOf(review), "visible");
  EXPECT_EQ(LinesOf(review), (Strings{"1. Herb|invisible"}));

  // "close" closes through "close_yes" unless the pot is full.
  review->SetObjectState(str("close"));
  EXPECT_EQ(StateOf(review), "disappear");
  Task("soup").complete = true;
  game.Prescription() = &Task("soup");
  Steps(2);
  review->SetObjectState(str("soup"));
  Steps(2);
  review->SetObjectState(str("close"));
  EXPECT_EQ(StateOf(review), "close_no");
}

TEST_F(RecipeTest, TheListShowsEachRecipeOnItsLinesAndOpensTheChosenOne) {
  WriteRecipeGame("", Papers());
  NewGame();
  RunTaskAction("add_recipe", "brew_potion");
  RunTaskAction("add_recipe", "soup");
  game.Recipes()[0].done = true;
  Task("soup").complete = true;
  Inventory().AddItem(str("herb"), str("herb"), 1);
  TSceneObject* list = Panel("recipes");
  // The list makes its entries when it is read (a scene of the notebook opens); the panel here stays loaded.
  dynamic_cast<TRecipeListBox*>(list)->UpdateList(true);
  list->SetObjectState(str("appear"));
  EXPECT_EQ(State("recipes_title_text"), "appear");
  ASSERT_EQ(list->Children().Count(), 2);
  auto* brew = dynamic_cast<TRecipeListBoxItem*>(list->Children().At(0));
  auto* soup = dynamic_cast<TRecipeListBoxItem*>(list->Children().At(1));
  ASSERT_NE(brew, nullptr);
  ASSERT_NE(soup, nullptr);
  EXPECT_EQ(brew->Id(), str("brew_potion"));
  EXPECT_EQ(dynamic_cast<TTextObject*>(brew->Children().At(0))->Text(), str("Brew"));
  // A done entry takes no clicks; the check shows whether every missing ingredient is at hand.
  EXPECT_EQ(brew->HitTestMode(), kHitTestNone);
  EXPECT_EQ(soup->HitTestMode(), kHitTestRect);
  EXPECT_EQ(StateOf(brew->Children().At(1)), "invisible");  // no mushroom
  EXPECT_EQ(StateOf(soup->Children().At(1)), "appear");     // complete
  // The long title takes two lines: its entry is struck on both and takes two steps of the list.
  EXPECT_EQ(brew->LineCount(), 1);
  EXPECT_GE(soup->LineCount(), 2);
  EXPECT_EQ(StateOf(brew->Children().At(3)), "invisible");
  EXPECT_EQ(StateOf(soup->Children().At(2)), "appear");
  EXPECT_EQ(StateOf(soup->Children().At(3)), "appear");
  EXPECT_FLOAT_EQ(soup->Children().At(3)->Position().y, 25);
  EXPECT_FLOAT_EQ(soup->Position().y, 25);

  // A click opens the recipe on the paper; not while the player is dirty.
  game.SpecialObjects().insert(str("Excrement"));
  Click(soup);
  EXPECT_EQ(State("recipe_review"), "invisible");
  game.SpecialObjects().clear();
  Click(soup);
  EXPECT_EQ(State("recipe_review"), "appear");
  EXPECT_EQ(PanelAs<TRecipeObject>("recipe_review")->recipeName, str("soup"));
  // Dirty hands leave the receive paper alone too, but not the review paper.
  game.SpecialObjects().insert(str("Excrement"));
  Steps(2);
  Click(Panel("receive"));
  EXPECT_EQ(State("receive"), "invisible");
  Click(Panel("recipe_review"));
  EXPECT_EQ(State("recipe_review"), "disappear");
}

TEST_F(RecipeTest, PapersAndListWriteBackOnlyTheListBoxAttributes) {
  WriteRecipeGame("", Papers());
  NewGame();
  for (const char* id : {"recipe_check", "receive", "recipes"}) {
    TiXmlElement element("object");
    Panel(id)->SaveXml(&element);
    EXPECT_NE(element.Attribute("list_item_type"), nullptr) << id;
    for (const char* own : {"has_marks", "recipe_list", "recipe_paper"}) EXPECT_EQ(element.Attribute(own), nullptr) << id << " " << own;
  }
}

TEST_F(RecipeTest, AClickedRecipeOpensTheReviewOnTheLocationScreen) {
  WriteRecipeGame(R"(<object type="TRecipeInventoryObject" id="paper" f="recipe_brew" ht="r" p="300,300"/>)", Papers());
  NewGame();
  DrawScreen(*game.CurrentScreen());
  ASSERT_TRUE(Screen()->OnMouseDown(TPoint(300, 300)));
  EXPECT_EQ(State("recipe_review"), "appear");
  EXPECT_EQ(PanelAs<TRecipeObject>("recipe_review")->recipeName, str("brew_potion"));
  // While the review opens, another click opens nothing more; nor while the map lies over the game.
  PanelAs<TRecipeObject>("recipe_review")->recipeName = str();
  ASSERT_TRUE(Screen()->OnMouseDown(TPoint(300, 300)));
  EXPECT_TRUE(PanelAs<TRecipeObject>("recipe_review")->recipeName.IsEmpty());
  Steps(4);
  Panel("recipe_review")->SetObjectState(str("invisible"));
  auto* map = new TScene;
  Screen()->SetScene(map, kScenePosMap);
  ASSERT_TRUE(Screen()->OnMouseDown(TPoint(300, 300)));
  EXPECT_EQ(State("recipe_review"), "invisible");
  Screen()->SetScene(nullptr, kScenePosMap);
  delete map;
  ASSERT_TRUE(Screen()->OnMouseDown(TPoint(300, 300)));
  EXPECT_EQ(State("recipe_review"), "appear");
}

}  // namespace
}  // namespace QB50::test
