// State gates and task-state objects: "activate" is let in by a task, the purse or a clean hero; a switchable
// image ignores everything while off; a counter image enters its add and sub states only at the ends of nested
// requests; task-state objects run a task's actions, one action or one event on a fresh "activate"; the scene
// task store keeps texts for the notebook. Their records read back and fail when cut.
#include <gtest/gtest.h>

#include "game/scene/save_buffer.h"
#include "tests/game/content/talk_fixture.h"

namespace QB50::test {
namespace {

std::string Gate(const std::string& type, const std::string& id, const std::string& attributes,
                 const std::string& extra = "") {
  return "<object type=\"" + type + "\" id=\"" + id + "\" st=\"idle\" " + attributes +
         R"(><states><st id="idle"/><st id="other"/><st id="activate"><sets><set object="marker" st="hit"/></sets>
         </st><st id="switch_on"/><st id="switch_off"/><st id="on"/><st id="off"/></states>)" + extra + "</object>";
}

class StateObjectsTest : public TalkTest {
 public:
  void SetUp() override {
    TalkTest::SetUp();
    WriteTalkGame(Stated("marker", {"idle", "hit"}) +
                      Gate("TStateTaskCheckObject", "task", R"(task_name="t1")") +
                      Gate("TStateTaskCheckObject", "task_inv", R"(task_name="t1" invert="1")") +
                      Gate("TStateTaskCheckObject", "task_none", R"(task_name="nobody" invert="")") +
                      Gate("TStateMoneyCheckObject", "money", R"(money="100" invert="1")") +
                      Gate("TDirtyStateCheckObject", "clean", R"(block="")") +
                      Gate("TSwitchableImageObject", "switch", R"(init_state_name="switch_off")") +
                      Gate("TSetStateCounterImageObject", "counter", R"(add="on" sub="off")") +
                      Gate("TStateTaskConditionObject", "cond", R"(condition_name="token" condition_item="go")") +
                      Gate("TStateExecuteTaskActionsObject", "exec", R"(task_name="pay")") +
                      Gate("TStateTaskActionObject", "action", R"(action_name="add_item" action_item="o:key:key")") +
                      Gate("TStoreSceneTasksObject", "SceneTasksObject", "",
                           R"(<tasks><task id="idle">first</task><task id="idle">second</task>
                              <task id="activate">go on</task></tasks>)"),
                  R"(<tasks><task id="t1"><condition><token item="t1"/></condition></task>
                     <task id="e"><condition execute="1"><token item="go"/></condition>
                       <action><add_money item="5"/></action></task>
                     <task id="pay"><condition><token item="never"/></condition>
                       <action><add_money item="7"/></action></task></tasks>)",
                  R"(<item f="key"/>)");
    NewGame();
  }
  // Asks the object for "activate"; true when it entered it (the marker was put into "hit").
  bool Activate(const char* id) {
    Enter(Room("marker"), "idle");
    Enter(Room(id), "activate");
    return StateOf(Room("marker")) == "hit";
  }
};

TEST_F(StateObjectsTest, GatesLetActivateInOnlyWhenTheirConditionHolds) {
  EXPECT_FALSE(Activate("task"));  // t1 not done
  EXPECT_EQ(StateOf(Room("task")), "idle");
  EXPECT_TRUE(Activate("task_inv"));
  EXPECT_FALSE(Activate("task_inv"));  // once in "activate", asking again is refused
  FireTaskEvent(kTaskToken, str("t1"));
  EXPECT_TRUE(Activate("task"));
  EXPECT_FALSE(Activate("task"));
  Enter(Room("task"), "other");
  EXPECT_EQ(StateOf(Room("task")), "other");
  // A task that does not exist never opens, and asking does not make it.
  EXPECT_FALSE(Activate("task_none"));
  EXPECT_EQ(game.Tasks().count(str("nobody")), 0u);

  // Money 100 inverted: open below 100 only.
  game.money = 100;
  EXPECT_FALSE(Activate("money"));
  game.money = 99;
  EXPECT_TRUE(Activate("money"));

  // Dirty check, block 1 (empty counts as the default): a clean hero only; again while in it, no test.
  game.SpecialObjects().insert(str("Excrement"));
  EXPECT_FALSE(Activate("clean"));
  game.SpecialObjects().clear();
  EXPECT_TRUE(Activate("clean"));
}

TEST_F(StateObjectsTest, ASwitchedOffImageIgnoresStatesAndParameterSetsUntilSwitchedOn) {
  auto* image = dynamic_cast<TSwitchableImageObject*>(Room("switch"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->switchState, str("switch_off"));
  EXPECT_FALSE(Activate("switch"));
  TInitParam params;
  params.Set(TInitParam::kState | TInitParam::kPosition, true);
  params.state = str("other");
  params.position = TVec2(40, 50);
  image->ApplyParams(params);
  EXPECT_EQ(image->Position().x, 0);
  EXPECT_EQ(StateOf(image), "idle");
  Enter(image, "switch_on");
  EXPECT_EQ(image->switchState, str("switch_on"));
  image->ApplyParams(params);
  EXPECT_EQ(image->Position().x, 40);
  EXPECT_TRUE(Activate("switch"));
  Enter(image, "switch_off");
  Enter(image, "other");
  EXPECT_EQ(StateOf(image), "switch_off");
}

TEST_F(StateObjectsTest, ACounterImageEntersItsAddAndSubStatesOnlyAtTheEnds) {
  auto* counter = dynamic_cast<TSetStateCounterImageObject*>(Room("counter"));
  ASSERT_NE(counter, nullptr);
  const struct {
    const char* state;
    int counter;
    const char* current;
  } kSteps[] = {{"on", 1, "on"}, {"idle", 1, "idle"}, {"on", 2, "idle"}, {"off", 1, "idle"}, {"off", 0, "off"},
                {"off", 0, "off"}};
  for (const auto& step : kSteps) {
    Enter(counter, step.state);
    EXPECT_EQ(counter->counter, step.counter) << step.state;
    EXPECT_EQ(StateOf(counter), step.current) << step.state;
  }
}

TEST_F(StateObjectsTest, TaskStateObjectsRunTheirEffectOnceForAFreshActivate) {
  // The condition object's event runs the execute task, which adds 5: twice asked, once fired.
  EXPECT_TRUE(Activate("cond"));
  Enter(Room("cond"), "activate");
  EXPECT_EQ(game.money, 5);
  Enter(Room("cond"), "other");
  EXPECT_TRUE(Activate("cond"));
  EXPECT_EQ(game.money, 10);
  EXPECT_TRUE(Activate("exec"));
  Enter(Room("exec"), "activate");
  EXPECT_EQ(game.money, 17);
  EXPECT_FALSE(Task("pay").complete);
  // The action object hands its "action_item" to the action, in the task files' form.
  EXPECT_TRUE(Activate("action"));
  Enter(Room("action"), "activate");
  EXPECT_EQ(Items(), std::vector<std::string>{"key/key/1/1"});
}

TEST_F(StateObjectsTest, TheSceneTaskStoreKeepsTheFirstTextAndSavesInKeyOrder) {
  TScene* room = Screen()->GetScene(0);
  auto* store = dynamic_cast<TStoreSceneTasksObject*>(Room("SceneTasksObject"));
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(SceneTasksText(room), str("first"));
  Enter(store, "activate");
  EXPECT_EQ(SceneTasksText(room), str("go on"));
  Enter(store, "other");
  EXPECT_EQ(SceneTasksText(room), str(""));
  TSaveBuffer buffer;
  store->SaveState(buffer);
  TStoreSceneTasksObject copy;
  buffer.Seek(0);
  ASSERT_TRUE(copy.LoadState(buffer));
  EXPECT_EQ(copy.texts.size(), 2u);
  EXPECT_EQ(copy.texts.begin()->first, str("activate"));
  EXPECT_EQ(copy.texts.rbegin()->second, str("first"));
}

// Every new record reads back to the same bytes, and every cut of it fails.
TEST_F(StateObjectsTest, RecordsReadBackAndFailWhenCut) {
  for (const char* id : {"task", "money", "clean", "switch", "counter", "cond", "exec", "action", "SceneTasksObject"}) {
    TSceneObject* object = Room(id);
    ASSERT_NE(object, nullptr) << id;
    TSaveBuffer buffer;
    object->SaveState(buffer);
    std::unique_ptr<TSceneObject> copy(CreateSceneObject(object->TypeName()));
    buffer.Seek(0);
    ASSERT_TRUE(copy->LoadState(buffer)) << id;
    TSaveBuffer again;
    copy->SaveState(again);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.Data()), size_t(again.Size())),
              std::string(reinterpret_cast<const char*>(buffer.Data()), size_t(buffer.Size())))
        << id;
    for (int cut = 0; cut < buffer.Size(); ++cut) {
      TSaveBuffer shorter;
      shorter.Assign(buffer.Data(), cut);
      std::unique_ptr<TSceneObject> partial(CreateSceneObject(object->TypeName()));
      EXPECT_FALSE(partial->LoadState(shorter)) << id << " cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace QB50::test
