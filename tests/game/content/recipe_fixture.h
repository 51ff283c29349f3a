// A game for the recipe and magic-pot tests: the taking-and-using game whose items include two recipes and
// their ingredients, whose tasks are the recipes, and whose panel holds the recipe papers, the recipe list and
// the templates of their items. `pot` makes room1 a magic-pot location.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/content/magic_pot.h"
#include "game/content/recipes.h"
#include "tests/game/content/take_fixture.h"

namespace QB50::test {

// Writes a complete game folder to disk so that tests can drive recipes through real loading. A
// test calls WriteRecipeGame first, then NewGame, and only then reads results through the small
// query helpers. The pieces are tied together by names: a recipe's task id is also its item's
// group, a state of each paper and the end of its pot's name. Renaming a recipe therefore means
// changing the items, tasks, paper states and string rows together.
class RecipeTest : public TakeTest {
 public:
  // A paper's states: opening and closing lead on to shown and hidden after a step.
  static std::string Paper(const std::string& type, const std::string& id, const std::string& attributes) {
    // Line i of a paper stands at y = 10 + 20 * i, so the second line is at 30, which the recipe
    // tests check.
    return "<object type=\"" + type + "\" id=\"" + id + "\" ht=\"r\" f=\"box\" p=\"700,300\" list_item_type=\"recipe_item\"" +
           " begin_pos=\"0,10\" delta_pos=\"0,20\" " + attributes + " st=\"invisible\"><states>" + Leading("appear", "visible") +
           "<st id=\"visible\"/>" + Leading("disappear", "invisible") +
           R"(<st id="invisible"/><st id="close"/><st id="close_yes"/><st id="close_no"/><st id="update_list"/>
           <st id="brew_potion"/><st id="soup"/></states></object>)";
  }
  // The state hands over to `next` through "sn" once its pause animator ends, so tests run a
  // couple of steps before expecting "visible" or "invisible".
  static std::string Leading(const std::string& state, const std::string& next) {
    return "<st id=\"" + state + "\" sn=\"" + next +
           "\" sc=\"TPauseAnimator\"><animators><animator type=\"TPauseAnimator\" delay=\"15\"/></animators></st>";
  }
  static std::string Lines() {
    return "<states><st id=\"invisible\"/>" + Leading("appear", "visible") + "<st id=\"visible\"/>" +
           Leading("disappear", "invisible") + "</states>";
  }

  // The stone belongs to no recipe: no task condition names it.
  static constexpr const char* kItems = R"(<item f="recipe_brew" group="brew_potion" inv_type="recipe"/>
    <item f="recipe_soup" group="soup" inv_type="recipe"/><item f="herb"/><item f="mushroom"/><item f="pebble"/><item f="stone"/>
    <item f="potion" group="waking_potion"/>)";
  // The order of the conditions numbers the paper's lines: herb is condition 0 and line "1.",
  // mushroom is condition 1 and line "2.".
  static constexpr const char* kRecipeTasks = R"(<tasks>
    <task id="brew_potion"><condition><apply item="herb+MagicPot_brew_potion" hint_text="item_herb"/>
      <apply item="mushroom+MagicPot_brew_potion" hint_text="item_mushroom"/>
      <apply item="pebble+MagicPot_brew_potion" hint_text="item_pebble"/></condition>
      <action><summon item="pot:waking_potion:potion"/><animate item="result:reset_action"/></action></task>
    <task id="soup"><condition><apply item="herb+MagicPot_soup" hint_text="item_herb"/></condition></task>
    <task id="noticed"><condition><receive_prescription item="brew_potion"/></condition></task></tasks>)";

  void WriteRecipeGame(const std::string& room1 = "", const std::string& panel = "", bool pot = false) {
    // Must come first, because the panel passed here is read back from panel.sxm and extended
    // below.
    WriteTakeGame(room1, kItems, kRecipeTasks, kInventory, panel);
    std::string frames = Frame("box", 100, 100);
    for (const char* f : {"recipe_brew", "recipe_soup", "herb", "mushroom", "pebble", "stone", "potion", "pot", "line"})
      frames += Frame(f) + Frame(std::string(f) + "_picked");
    Write("res.xml", Expand("<resources><textures><texture id=\"box\" file=\"$box.png\"/></textures><images>" +
                            frames + "</images></resources>"));
    std::ifstream font(TEST_FONT_FILE, std::ios::binary);
    Write("font.mvec", std::string(std::istreambuf_iterator<char>(font), {}));
    // The panel's templates of the recipe lines and list entries.
    const std::string text = "fn=\"$font.mvec\" pv=\"0,0\" ht=\"0\"";
    // The list text is only 150 wide, so the long soup title wraps to at least two lines while
    // "Brew" keeps to one.
    const std::string templates = "<templates><internal>"
        "<t name=\"recipe_item_text_template\" sz=\"200,20\" " + text + "/>"
        "<t name=\"recipe_item_strike_template\" f=\"line\" st=\"invisible\">" + Lines() + "</t>"
        "<t name=\"recipe_item_template\" ht=\"0\"/>"
        "<t name=\"recipe_list_item_text_template\" sz=\"150,60\" " + text + "/>"
        "<t name=\"recipe_list_item_checkmark_template\" f=\"line\" st=\"invisible\">" + Lines() + "</t>"
        "<t name=\"recipe_list_item_strike_template\" f=\"line\" st=\"invisible\">" + Lines() + "</t>"
        "<t name=\"recipe_list_item_template\" f=\"box\"/></internal></templates>";
    const std::filesystem::path path = std::filesystem::path(folder_.Path()) / "assets" / "panel.sxm";
    std::stringstream in;
    in << std::ifstream(path).rdbuf();
    std::string scene = in.str();
    // The templates go right after the first tag, so the file has to begin with the scene's
    // opening tag. With no '>' at all, npos + 1 wraps to 0 and they would land at the very front.
    scene.insert(scene.find('>') + 1, Expand(templates));
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the assets are indexed.
    std::ofstream(path, std::ios::binary) << scene;
    if (pot) {
      const std::string five = R"(<scenes><s><sxm file="empty"/></s><s><sxm file="empty"/></s>
        <s><sxm file="empty"/></s><s><sxm file="empty"/></s><s><sxm file="empty"/></s></scenes>)";
      WriteAsset("loc.xml", "<screen id=\"locscreen\">" + five +
                                R"(<config panel="main" magic_pot_controller="kotel" magic_pot="pot"/></screen>)");
      WriteAsset("config/screens.xml", R"(<screens>
        <common type="TSceneScreen" file="nothing.xml"/><common type="TMagicPotScreen" file="loc.xml"/></screens>)");
    }
    Write("strings.xml", "<Workbook><Table>" + Row("recipe_item_font", "%%d. %%s") + Row("item_herb", "Herb") +
                             Row("item_mushroom", "Mushroom") + Row("item_pebble", "Pebble") + Row("recipe_listbox_brew_potion", "Brew") +
                             Row("recipe_listbox_soup", "A soup of many herbs and roots, slow to cook") +
                             Row("object_hint_font", "<%%s>") + Row("recipe_brew", "Recipe of the potion") +
                             "</Table></Workbook>");
    // A failed assertion leaves only this function: the assets stay unindexed, but the calling
    // test runs on.
    ASSERT_TRUE(strings_.Load(str(Name("strings.xml").c_str())));
    IndexAssets();
  }

  // Gives null both for an absent object and for one of another type.
  template <class T = TSceneObject>
  T* PanelAs(const char* id) {
    return dynamic_cast<T*>(Panel(id));
  }
  std::vector<std::string> Recipes() {
    std::vector<std::string> out;
    for (const TGameRecipe& recipe : game.Recipes()) out.push_back(std::string(recipe.name.CStr()) + (recipe.done ? "+" : ""));
    return out;
  }
  // The texts and strike states of a paper's lines, "text|state".
  std::vector<std::string> LinesOf(TSceneObject* list) {
    std::vector<std::string> out;
    // A null list yields no lines; otherwise an entry reads like "2. Mushroom|appear".
    for (int i = 0; list && i < list->Children().Count(); ++i) {
      TSceneObject* item = list->Children().At(i);
      auto* text = dynamic_cast<TTextObject*>(item->Children().FindById(str("text")));
      out.push_back(std::string(text ? text->Text().CStr() : "") + "|" + StateOf(item->Children().FindById(str("strike"))));
    }
    return out;
  }
  // Runs an action directly, with no task having to be completed first.
  void RunTaskAction(const char* action, const char* item) { Content().RunTaskAction(action, str(item)); }
  // The index counts conditions from 0 in file order, so 0 to 2 for "brew_potion" and only 0 for
  // "soup"; the caller keeps it in range.
  bool Satisfied(const char* task, int index) { return Task(task).conditions[size_t(index)]->satisfied; }
};

}  // namespace QB50::test
