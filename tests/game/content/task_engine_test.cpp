// Task files, the condition index the tasks share, completion in both modes, the order of actions and
// cascades, execute tasks, the actions and the notebook's hints.
#include <gtest/gtest.h>

#include "tests/game/content/content_fixture.h"

namespace QB50::test {
namespace {

using Strings = std::vector<std::string>;

// Each test writes a small game whose task file is part of the test, starts it, then fires events
// and reads the tasks back.
class TaskEngineTest : public ContentTest {
 public:
  // Returns the names in list order, so a test can compare the exact order in which add_recipe
  // actions ran.
  Strings Recipes() {
    Strings names;
    for (const TGameRecipe& recipe : game.Recipes()) names.push_back(recipe.name.CStr());
    return names;
  }
};

// Five conditions are declared but only three differ: key, cup and x. The test follows how tasks
// that name the same event share one record, and what the sharing does to completion.
TEST_F(TaskEngineTest, TaskFilesShareConditionsAndStopAtTheFirstMissingFile) {
  WritePanelGame(R"(<tasks>
    <task id="a" to_do="todo_a" hint_texts="h1,,h2"><condition><inventory_add item="key"/></condition>
      <action><add_recipe item="from_a"/></action></task>
    <task id="b"><condition sequence="One" execute="true"><inventory_add item="key"/><ho_found item="cup"/>
      </condition></task>
    <task id="c"><condition/></task>
    <task id="d"><condition sequence="one"/></task>
    <task id="e"><condition><mystery item="x"/></condition></task>
    <task id="f"><condition execute="1"><ho_found item="cup"/></condition></task>
  </tasks>)");
  // No tasks_01.xml is written here, so the file numbered 02 lies behind a gap in the numbering.
  // Loading stops at the gap and task z must not appear.
  WriteAsset("config/tasks_02.xml", R"(<tasks><task id="z"/></tasks>)");
  IndexAssets();
  NewGame();

  EXPECT_EQ(game.Tasks().count(str("z")), 0u);
  // The key record serves a and b, the cup record serves b and f, and the unknown "mystery"
  // element still gets a record of its own.
  EXPECT_EQ(ConditionIndex().Size(), 3u);
  ASSERT_EQ(Task("a").conditions.size(), 1u);
  EXPECT_EQ(Task("a").conditions[0], Task("b").conditions[0]);
  // The owner is the task that declared the record last. An event checks the owner only, which is
  // why a stays incomplete below although its sole condition is satisfied.
  EXPECT_EQ(Task("a").conditions[0]->owner, &Task("b"));
  // The empty piece between the two commas of "h1,,h2" is dropped and makes no blank hint.
  EXPECT_EQ(Task("a").hints.size(), 2u);
  EXPECT_EQ(Task("a").to_do, str("todo_a"));
  // "One" and "true" are not the exact words: all conditions count and b is no execute task.
  EXPECT_TRUE(Task("b").allRequired);
  EXPECT_FALSE(Task("b").execute);
  EXPECT_TRUE(Task("f").execute);
  // An element name that matches no event is kept with kind 255, so the task still has a condition
  // that must be met.
  EXPECT_EQ(Task("e").conditions[0]->kind, 255);

  // The event satisfies the shared record, but only b, which declared it last, is checked.
  EXPECT_TRUE(FireTaskEvent(kTaskInventoryAdd, str("key")));
  EXPECT_TRUE(Task("a").conditions[0]->satisfied);
  EXPECT_FALSE(Task("a").complete);
  EXPECT_FALSE(Task("b").complete);
  // No task declares a condition on "rope", so there is no record to satisfy and the event reports
  // false.
  EXPECT_FALSE(FireTaskEvent(kTaskInventoryAdd, str("rope")));
  // The click condition asks the task, which completes and runs its actions.
  EXPECT_TRUE(game.CheckClickCondition(str("taskComplete(a)")));
  EXPECT_EQ(Recipes(), Strings{"from_a"});
  // c needs all of its conditions and has none, so it counts as complete. d needs one out of none,
  // which can't be met.
  EXPECT_TRUE(game.CheckClickCondition(str("taskComplete(c)")));
  EXPECT_FALSE(game.CheckClickCondition(str("taskComplete(d)")));
  EXPECT_FALSE(game.CheckClickCondition(str("taskComplete(unknown)")));
  // Asking about an unknown task leaves the task table as it was, unlike a completion event, which
  // adds the id.
  EXPECT_EQ(game.Tasks().count(str("unknown")), 0u);
}

// The recipe list serves as a trace of the order: t1 adds r1, its "mid" token completes t3 and
// adds r3 at once, and only then does t1 itself complete, which lets t2 add r2.
TEST_F(TaskEngineTest, ActionsRunBeforeTheTasksOwnCompletionAndCascadesAfter) {
  WritePanelGame(R"(<tasks>
    <task id="t1"><condition sequence="one"><token item="go"/><token item="x"/><token item="y"/></condition>
      <action><add_recipe item="r1"/><token item="mid"/><summon item="once"/></action></task>
    <task id="t2"><condition><complete item="t1"/></condition><action><add_recipe item="r2"/></action></task>
    <task id="t3"><condition><token item="mid"/></condition><action><add_recipe item="r3"/></action></task>
    <task id="both"><condition><token item="p"/><token item="q"/></condition>
      <action><add_recipe item="both"/></action></task>
  </tasks>)");
  NewGame();
  EXPECT_TRUE(FireTaskEvent(kTaskToken, str("go")));
  EXPECT_EQ(Recipes(), (Strings{"r1", "r3", "r2"}));
  // The event still satisfies a condition and returns true, but t1 is already complete. Its
  // actions don't run again, so the pot keeps the single "once".
  EXPECT_TRUE(FireTaskEvent(kTaskToken, str("x")));
  EXPECT_EQ(game.MagicPotObjects().size(), 1u);

  // The conditions are met in the opposite order to the file: where all are required, the order of
  // the events doesn't matter.
  FireTaskEvent(kTaskToken, str("q"));
  EXPECT_FALSE(Task("both").complete);
  FireTaskEvent(kTaskToken, str("p"));
  EXPECT_TRUE(Task("both").complete);
  // A completion event for an unknown id makes an empty task of it.
  EXPECT_FALSE(FireTaskEvent(kTaskComplete, str("ghost")));
  EXPECT_EQ(game.Tasks().count(str("ghost")), 1u);
}

// Two guards against endless recursion are tested: a task that fires its own condition, and a
// chain of tasks longer than the permitted nesting.
TEST_F(TaskEngineTest, AnExecuteTaskFiringItsOwnConditionStopsThereAndDeepChainsAreCut) {
  std::string chain;
  // Link c0 waits for s0 and fires s1, c1 waits for s1 and fires s2, and so on. Each link summons
  // before it fires, so the pot counts the links whose actions ran.
  for (int i = 0; i < 70; ++i)
    chain += "<task id=\"c" + std::to_string(i) + "\"><condition><token item=\"s" + std::to_string(i) +
             "\"/></condition><action><summon item=\"link\"/><token item=\"s" + std::to_string(i + 1) +
             "\"/></action></task>";
  WritePanelGame(R"(<tasks><task id="loop"><condition execute="1"><token item="tick"/></condition>
      <action><token item="tick"/><summon item="pot"/></action></task>)" + chain + "</tasks>");
  NewGame();
  FireTaskEvent(kTaskToken, str("tick"));
  // The inner "tick" is stopped, but the summon after it still runs, which gives one object per
  // outer event. An execute task isn't marked complete, so the second tick runs it again.
  EXPECT_EQ(game.MagicPotObjects().size(), 1u);
  EXPECT_FALSE(Task("loop").complete);
  FireTaskEvent(kTaskToken, str("tick"));
  EXPECT_EQ(game.MagicPotObjects().size(), 2u);
  EXPECT_NE(ReadLog().find("Task 'loop' fires an event of its own while its actions run"), std::string::npos);

  // The chain's count must start from zero, without the two objects that the loop task summoned.
  game.MagicPotObjects().clear();
  FireTaskEvent(kTaskToken, str("s0"));
  // Event s0 runs c0 at the first level and s63 runs c63 at the 64th. The s64 fired from there is
  // dropped, so 64 of the 70 links have summoned.
  EXPECT_EQ(game.MagicPotObjects().size(), size_t(kTaskEventDepth));
  EXPECT_NE(ReadLog().find("nests deeper than 64 events; it is dropped"), std::string::npos);
}

// The cases run in order on one game and build on each other: a row that is moved, added or
// removed changes what later rows must find.
TEST_F(TaskEngineTest, EveryActionKindChangesTheGame) {
  WritePanelGame(R"(<tasks><task id="t" to_do="todo"><condition><token item="tk"/></condition></task>
      <task id="u"/></tasks>)",
                 R"(<inventory><drop_on_inventory><default><action type="add_to_inventory"/></default>
      </drop_on_inventory></inventory>)");
  NewGame();
  auto run = [](const char* kind, const char* item) { Content().RunTaskAction(kind, str(item)); };
  struct Case {
    const char* kind;
    const char* item;
    std::function<bool()> holds;
  };
  // Taken by reference, so the checks see the map as it stands after each action and not as it was
  // when the table was built.
  ScenesMap& map = game.Scenes();
  // The path actions order their parts differently: add_path takes name:from:to, remove_path takes
  // from:name. Repeats differ too: a recipe or a noted task is listed once, while each summon adds
  // another object.
  const std::vector<Case> cases = {
      {"token", "tk", [&] { return Task("t").complete; }},
      {"walk", "nowhere", [&] { return Scene() == "room1"; }},
      {"walk", "step_up", [&] { return Scene() == "room2"; }},
      {"walk", "step_down", [&] { return Scene() == "room1"; }},
      {"lock", "room3", [&] { return !map.Table().at(str("room3")).enabled; }},
      {"unlock", "room3", [&] { return map.Table().at(str("room3")).enabled; }},
      {"add_path", "jump:room1:room3", [&] { return map.Table().at(str("room1")).transitions.at(str("jump")) == str("room3"); }},
      {"remove_path", "room1:jump", [&] { return map.Table().at(str("room1")).transitions.count(str("jump")) == 0; }},
      {"remove_path", "nowhere:jump", [&] { return map.Table().count(str("nowhere")) == 0; }},
      {"add_item", "obj_room1:coin:coin_pic", [&] {
         // The first add also marks obj_room1 as picked in its room. The next row adds a coin with
         // another picture: the slot keeps coin_pic and its count rises to 2.
         return Items() == Strings{"coin/coin_pic/1/1"} && Slot("room1")->pickedItems.count(str("obj_room1"));
       }},
      {"add_item", "obj_room1:coin:other", [&] { return Items() == Strings{"coin/coin_pic/2/1"}; }},
      {"remove_item", "coin", [&] { return Items() == Strings{"coin/coin_pic/1/1"}; }},
      {"remove_all", "", [&] { return Items().empty(); }},
      {"add_special", "Pen", [&] { return game.SpecialObjects().count(str("Pen")) && State("Pen") == "appear"; }},
      {"remove_special", "Pen", [&] { return !game.SpecialObjects().count(str("Pen")) && State("Pen") == "appear"; }},
      {"add_money", "10", [&] { return game.money == 10; }},
      {"add_money", "-25", [&] { return game.money == -15; }},
      {"add_money", "abc", [&] { return game.money == -15; }},
      {"add_money", "99999999999", [&] { return game.money == 2147483647 - 15; }},
      {"note_task", "t", [&] { return Noted() == Strings{"t"}; }},
      {"note_task", "t", [&] { return Noted() == Strings{"t"}; }},
      {"receive_prescription", "u", [&] { return game.Prescription() == &Task("u"); }},
      {"receive_prescription", "nope", [&] { return game.Prescription() == nullptr; }},
      {"receive_prescription", "u", [&] { return game.Prescription() == &Task("u"); }},
      {"clear_prescription", "u", [&] { return game.Prescription() == nullptr; }},
      {"add_recipe", "soup", [&] { return game.Recipes().size() == 1; }},
      {"add_recipe", "soup", [&] { return game.Recipes().size() == 1; }},
      {"summon", "imp", [&] { return game.MagicPotObjects().size() == 1; }},
      {"summon", "imp", [&] { return game.MagicPotObjects().size() == 2; }},
      {"animate", "Pen:invisible", [&] { return State("Pen") == "invisible"; }},
      {"animate", "Pen:nosuchstate", [&] { return State("Pen") == "invisible"; }},
      {"dance", "x", [&] { return game.MagicPotObjects().size() == 2; }},
  };
  // Money shows the chain: 10, then -25 gives -15, "abc" adds nothing, and 99999999999 is cut to
  // 2147483647 before it is added, which leaves 2147483632.
  for (const Case& c : cases) {
    run(c.kind, c.item);
    EXPECT_TRUE(c.holds()) << c.kind << " " << c.item;
  }
}

// A hint is due while the timer stands at zero. Taking one sets the timer to the given delay, so
// the next has to wait.
TEST_F(TaskEngineTest, HintsComeInOrderAndRestartTheTimer) {
  WritePanelGame(R"(<tasks><task id="t" hint_texts="first,second"/></tasks>)");
  NewGame();
  TGameTask& task = Task("t");
  EXPECT_TRUE(task.HasHintLeft());
  EXPECT_TRUE(task.IsHintDue());
  EXPECT_EQ(task.TakeNextHint(5000), str("first"));
  EXPECT_EQ(task.hintTimer, 5000);
  EXPECT_FALSE(task.IsHintDue());
  EXPECT_EQ(task.TakeNextHint(5000), str("second"));
  EXPECT_FALSE(task.HasHintLeft());
  task.hintTimer = 0;
  // With no hint left the call returns an empty string, yet it still restarts the timer.
  EXPECT_EQ(task.TakeNextHint(700), str());
  EXPECT_EQ(task.hintTimer, 700);
}

}  // namespace
}  // namespace QB50::test
