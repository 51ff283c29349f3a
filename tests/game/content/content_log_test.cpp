// Configuration that loads but is wrong leaves one line in the log naming its file and the entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/content/content_fixture.h"
#include "tests/test_support.h"

namespace QB50::test {

namespace {

struct WrongConfig {
  const char* what;
  // The task file, the items and the inventory file ("" for the fixture's own).
  const char* tasks;
  const char* items;
  const char* inventory;
  // The file the line names, and the other parts of it: the entry and the fault.
  const char* file;
  std::vector<std::string> expected;
};

const WrongConfig kWrongConfig[] = {
    {"task action of unknown kind", R"(<tasks><task id="t"><action><fly item="x"/></action></task></tasks>)", "",
     "", "config/tasks_00.xml", {"task 't'", "the action 'fly' is of an unknown kind"}},
    {"task noting a missing task", R"(<tasks><task id="t"><action><note_task item="ghost"/></action></task></tasks>)",
     "", "", "config/tasks_00.xml", {"task 't'", "'note_task' names the task 'ghost'"}},
    {"task adding a missing item",
     R"(<tasks><task id="t"><action><add_item item="spot:nothing:nothing"/></action></task></tasks>)", "", "",
     "config/tasks_00.xml", {"task 't'", "'add_item' names the item 'nothing'"}},
    {"task walking a missing path", R"(<tasks><task id="t"><action><walk item="fly_away"/></action></task></tasks>)",
     "", "", "config/tasks_00.xml", {"task 't'", "'walk' names the path 'fly_away'"}},
    {"task unlocking a missing scene", R"(<tasks><task id="t"><action><unlock item="room9"/></action></task></tasks>)",
     "", "", "config/tasks_00.xml", {"task 't'", "'unlock' names the scene 'room9'"}},
    {"duplicate task id", R"(<tasks><task id="t" to_do="a"/><task id="t" to_do="b"/></tasks>)", "", "",
     "config/tasks_00.xml", {"the task id 't' is used again"}},
    {"money amount not a number",
     R"(<tasks><task id="t"><action><add_money item="lots"/></action></task></tasks>)", "", "",
     "config/tasks_00.xml", {"task 't'", "the add_money amount 'lots' is not a number"}},
    {"duplicate item", "", R"(<item f="key"/><item f="oil"/><item f="key" hint="again"/>)", "", "config/items.xml",
     {"item 'key' is listed again"}},
    {"price not a number", "", R"(<item f="key"/><item f="oil" price="cheap"/>)", "", "config/items.xml",
     {"item 'oil' has the price 'cheap', which is not a number"}},
    {"inventory action of unknown type", "", "",
     R"(<inventory><drop_on_inventory><item id="key"><action type="teleport" id="x"/></item></drop_on_inventory>
        </inventory>)",
     "config/inventory.xml", {"item 'key'", "the action type 'teleport' is unknown"}},
};

}  // namespace

class ContentLogTest : public ContentTest, public ::testing::WithParamInterface<WrongConfig> {};

TEST_P(ContentLogTest, WrongConfigurationIsLoggedWithItsFileAndEntry) {
  const WrongConfig& c = GetParam();
  // The game's own configuration is right: a key, an oil, a task that uses both and walks a path of the map.
  const std::string tasks = *c.tasks ? c.tasks : R"(<tasks><task id="t"><action><walk item="step_up"/>
      <add_item item="spot:key:key"/><remove_item item="oil"/><note_task item="t"/><add_money item="-5"/>
      <unlock item="room4"/></action></task></tasks>)";
  const std::string inventory = *c.inventory ? c.inventory : R"(<inventory><drop_on_inventory><item id="key">
      <action type="add_to_inventory" id="key" frame="key"/></item></drop_on_inventory></inventory>)";
  WritePanelGame(tasks, inventory);
  WriteAsset("config/items.xml",
             std::string("<items>") + (*c.items ? c.items : R"(<item f="key"/><item f="oil" price="5"/>)") +
                 "</items>");
  IndexAssets();
  game.LoadConfig();
  game.LoadScenesMap();

  const std::string log = ReadLog();
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < log.size(); at = end + 1) {
    end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (line.find("ERROR") != std::string::npos) lines.push_back(line);
  }
  // One line, and it names the file the fault is in.
  ASSERT_EQ(lines.size(), 1u) << log;
  EXPECT_NE(lines[0].find(std::string("'") + c.file + "'"), std::string::npos) << lines[0];
  for (const std::string& part : c.expected) EXPECT_NE(lines[0].find(part), std::string::npos) << part << "\n" << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentLogTest, ::testing::ValuesIn(kWrongConfig),
                         [](const ::testing::TestParamInfo<WrongConfig>& info) {
                           return TestSupport::CaseName(info.param.what);
                         });

}  // namespace QB50::test
