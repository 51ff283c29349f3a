// The content's tests play the shell's small game of three rooms (tests/game/shell) with the content
// installed, a location screen whose panel holds the special-item icons and money texts, and a string table
// with the money formats.
#pragma once

#include <string>

#include "core/resources/string_table.h"
#include "game/content/content.h"
#include "game/content/inventory_event_object.h"
#include "game/content/inventory.h"
#include "game/content/task_engine.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "tests/game/shell/game_config_fixture.h"

namespace QB50::test {

// This sets up a small game on disk for the content tests and gives short ways to read its state
// back. Stated builds the markup of one object, and needs at least one state because the first is
// also the starting one. ContentTest installs the content and the string table for each test. A
// test then calls WritePanelGame with its own tasks and inventory before it starts the game, and
// afterwards looks at the panel, the tasks and the items through the helpers, which return plain
// strings that are easy to compare.
inline std::string Stated(const std::string& id, std::initializer_list<const char*> states,
                          const std::string& type = "TImageObject", const std::string& children = "") {
  // The object starts in its first state.
  std::string text = "<object type=\"" + type + "\" id=\"" + id + "\" st=\"" + *states.begin() + "\"><states>";
  for (const char* state : states) text += std::string("<st id=\"") + state + "\"/>";
  text += "</states>";
  if (!children.empty()) text += "<objects>" + children + "</objects>";
  return text + "</object>";
}

class ContentTest : public GameConfigTest {
 public:
  // The base class goes first, since the steps after it use its files and app_. The content's
  // state is reset here and again in TearDown, so that nothing carries over from one test to the
  // next.
  void SetUp() override {
    GameConfigTest::SetUp();
    InstallContent();
    Content().ResetState();
    Write("strings.xml", "<Workbook><Table>" + Row("currency_format", "%%d coins") + Row("empty_purse", "no money") +
                             Row("purse_money_font", "[%%s]") + Row("purse_money_font2", "{%%s}") +
                             Row("money_add_font", "+%%s") + Row("money_sub_font", "-%%s") +
                             Row("excr_static_inscription_text_1_1", "one") +
                             Row("excr_static_inscription_text_2_1", "two") +
                             Row("excr_static_inscription_text_3_1", "three") + "</Table></Workbook>");
    ASSERT_TRUE(strings_.Load(str(Name("strings.xml").c_str())));
    // The application gets a bare pointer to a member of this fixture, so it is valid only as long
    // as the fixture lives.
    app_.strings = &strings_;
  }
  // Undoes SetUp in reverse: the content is reset while the string table is still in place, then
  // the pointer is cleared before strings_ goes away with the fixture.
  void TearDown() override {
    Content().ResetState();
    app_.strings = nullptr;
    GameConfigTest::TearDown();
  }

  // Makes one table row with the key in the first cell and the text in the second. Neither is
  // escaped, so a text with "<" or "&" would break the file.
  static std::string Row(const char* key, const char* text) {
    return std::string("<Row><Cell><Data ss:Type=\"String\">") + key + "</Data></Cell><Cell><Data ss:Type=\"String\">" +
           text + "</Data></Cell></Row>";
  }

  // The game of the fixture on a location screen with the panel; `tasks` is "config/tasks_00.xml".
  void WritePanelGame(const std::string& tasks = "<tasks/>", const std::string& inventory = "<inventory/>") {
    WriteGame("replic_count=\"3\"");
    const std::string five = R"(<scenes><s><sxm file="empty"/></s><s><sxm file="empty"/></s>
      <s><sxm file="empty"/></s><s><sxm file="empty"/></s><s><sxm file="empty"/></s></scenes>)";
    // The panel is found by a chain of names: this screen asks for "main", config/panels.xml maps
    // that id to panel.sxm, and that file is written below. A change to one name needs the same
    // change in the next.
    WriteAsset("loc.xml", "<screen id=\"locscreen\">" + five + "<config panel=\"main\"/></screen>");
    WriteAsset("config/screens.xml", R"(<screens>
      <common type="TSceneScreen" file="nothing.xml"/><common type="TCommonScreen" file="loc.xml"/></screens>)");
    // Each object starts in the first state of its list, so the item icons begin as "invisible"
    // and the money texts as "hidden". The contours, purse_anim and the inscription texts are
    // nested, and so are children of their icon and not of the scene itself.
    WriteAsset("panel.sxm",
               "<scene id=\"panel\"><resources/><objects>" + Stated("Pen", {"invisible", "appear"}) +
                   Stated("Note", {"invisible", "appear"}, "TImageObject",
                          Stated("note_contour", {"shown"})) +
                   Stated("note_anim", {"idle", "note_opening"}) + Stated("note_snd", {"idle", "note_done"}) +
                   Stated("Purse", {"invisible", "appear"}, "TImageObject",
                          Stated("purse_anim", {"idle", "purse_opening", "purse_opening_add"}) +
                              Stated("purse_contour", {"shown"})) +
                   Stated("money_message_text", {"hidden", "appear", "visible"}, "TTextObject") +
                   Stated("money_message_text2", {"hidden", "appear", "visible"}, "TTextObject") +
                   Stated("Govno", {"hidden", "govno_appear", "govno_visible", "scroll_appear", "govno_disappear"},
                          "TImageObject",
                          Stated("excr_static_inscription_text_2", {"shown"}, "TTextObject") +
                              Stated("excr_static_inscription_text_3", {"shown"}, "TTextObject")) +
                   "</objects></scene>");
    WriteAsset("config/panels.xml", R"(<panels><p id="main" file="panel.sxm"/></panels>)");
    // The caller's text is written as it is, so it must be a complete document. The defaults are
    // empty lists.
    WriteAsset("config/tasks_00.xml", tasks);
    WriteAsset("config/inventory.xml", inventory);
    // Indexing comes last, so that the index covers the files written above.
    IndexAssets();
  }

  // Returns null if there is no scene screen yet, if the screen has no panel, or if the panel has
  // no such object, so the helpers below can be called at any time.
  TSceneObject* Panel(const char* id) {
    TScene* panel = game.CurrentSceneScreen() ? game.CurrentSceneScreen()->GetScene(kScenePosPanel) : nullptr;
    return panel ? panel->FindById(str(id)) : nullptr;
  }
  // An empty string means either that the object is missing or that it has no current state. A
  // test that expects "" cannot tell the two apart.
  std::string State(const char* id) {
    TSceneObject* object = Panel(id);
    return object && object->CurrentStateIndex() >= 0 ? object->CurrentStateName().CStr() : "";
  }
  // The cast turns both a missing object and one that is not a text into null, and the result is
  // then empty, just as for a blank text.
  std::string Text(const char* id) {
    auto* text = dynamic_cast<TTextObject*>(Panel(id));
    return text ? text->Text().CStr() : "";
  }
  TGameTask& Task(const char* id) { return game.Tasks()[str(id)]; }
  // Gives the ids in the order of the game's own list, so comparisons check the order as well.
  std::vector<std::string> Noted() {
    std::vector<std::string> ids;
    for (const TGameTask* task : game.ActiveTasks()) ids.push_back(task->id.CStr());
    return ids;
  }
  // Each item becomes tag/frame/count/maximum: tag "coin" with frame "gold", 2 held and at most 5,
  // reads "coin/gold/2/5".
  std::vector<std::string> Items() {
    std::vector<std::string> out;
    for (const auto& item : Inventory().Items())
      out.push_back(std::string(item->Tag().CStr()) + "/" + item->frame.CStr() + "/" + std::to_string(item->count) +
                    "/" + std::to_string(item->maximum));
    return out;
  }

  TStringTable strings_;
};

}  // namespace QB50::test
