// Dialog launchers: a click loads the dialog scene into the dialog layer and walks the control object's chain,
// each state a "dialog" task event, with dialog mode on until the dialog scene goes away; chains that loop are
// ended, a lost layer comes back; appliable launchers choose where to start from their machine and the
// click-action list, and play success and failure dialogs for applied items.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "game/shell/game_window.h"
#include "tests/game/content/talk_fixture.h"

namespace QB50::test {
namespace {

const char kLauncherStates[] = R"(<states><st id="idle"/><st id="dialog_started"/><st id="dialog_finished"/>
  <st id="start_dialog"/><st id="end_dialog"/><st id="iterate_dialog"/><st id="fms_told"/><st id="fms_paid"/>
  <st id="idle_apply_talk_success"/><st id="told_apply_key_success"/><st id="fms_told_wrong"><sets><set object="wrong_mark" st="on"/></sets></st>
  <st id="told_apply_oil_fail"/></states>)";

std::string Launcher(const std::string& type, const std::string& id, const std::string& attributes, int x,
                     const std::string& extra = "") {
  return "<object type=\"" + type + "\" id=\"" + id + "\" f=\"box\" ht=\"2\" p=\"" + std::to_string(x) +
         ",100\" st=\"idle\" dialog=\"$dlg.sxm\" dialog_control=\"talk\" " + attributes + ">" + kLauncherStates +
         extra + "</object>";
}

const char kMachine[] = R"(<FM init_state="idle"><state id="idle"><change_state action="talk" to="told"/></state>
  <state id="told"><change_state action="key" to="paid"/></state><state id="orphan">
  <change_state action="x" to="told"/></state></FM>)";

class DialogTest : public TalkTest {
 public:
  std::string Report() {
    nlohmann::ordered_json snapshot;
    Content().WriteReport(snapshot);
    return snapshot["dialog"].get<std::string>();
  }
  TDialogLauncher* Keeper() { return dynamic_cast<TDialogLauncher*>(Room("keeper")); }
  TSceneObject* Redirector() { return Panel("dialog_redirector"); }
};

TEST_F(DialogTest, AClickWalksTheChainWithItsEventsAndDialogMode) {
  WriteTalkGame(Launcher("TDialogLauncher", "keeper", R"(dialog_start="hello" idle_cursor="")", 100),
                DialogTasks({"talk:hello", "talk:ask", "talk:bye"}));
  NewGame();
  TDialogLauncher* keeper = Keeper();
  ASSERT_NE(keeper, nullptr);
  keeper->OnMouseIn();
  EXPECT_EQ(std::string(CurrentCursorName().CStr()), "mouth");
  EXPECT_EQ(Report(), "");

  Click(keeper);
  EXPECT_TRUE(DialogOn());
  EXPECT_EQ(DialogState(), "hello");
  EXPECT_TRUE(Done("talk:hello"));
  EXPECT_FALSE(Done("talk:ask"));
  EXPECT_EQ(State("Portals"), "fade_out");
  EXPECT_EQ(Redirector()->HitTestMode(), 2);
  EXPECT_EQ(StateOf(keeper), "dialog_started");
  EXPECT_EQ(Report(), "keeper");

  Click(keeper);  // a click while it runs steps, never restarts
  EXPECT_EQ(DialogState(), "ask");
  Click(keeper);
  EXPECT_EQ(DialogState(), "bye");  // its set put the dialog scene away: the dialog ends
  EXPECT_FALSE(DialogOn());
  EXPECT_TRUE(Done("talk:bye"));
  EXPECT_FALSE(keeper->Running());
  EXPECT_EQ(StateOf(keeper), "dialog_finished");
  EXPECT_EQ(State("Portals"), "fade_in");
  EXPECT_EQ(Redirector()->HitTestMode(), 0);
  EXPECT_EQ(std::string(CurrentCursorName().CStr()), "normal");
  EXPECT_EQ(Report(), "");

  // The next click starts again in the same (reused) dialog scene.
  Click(keeper);
  EXPECT_TRUE(DialogOn());
  EXPECT_EQ(DialogState(), "hello");
}

TEST_F(DialogTest, StartStatesWithoutANextStateMissingStatesAndLoopingChains) {
  WriteTalkGame(Launcher("TDialogLauncher", "keeper", R"(dialog_start="other")", 100) +
                    Launcher("TDialogLauncher", "lost", R"(dialog_start="nowhere")", 250) +
                    Launcher("TDialogLauncher", "looper", R"(dialog_start="loop")", 400),
                DialogTasks({"talk:other", "talk:-:nowhere"}));
  NewGame();
  Click(Keeper());
  EXPECT_EQ(DialogState(), "other");
  EXPECT_TRUE(Done("talk:other"));
  EXPECT_FALSE(Keeper()->Running());

  // A missing start state: the control object enters "done" and the event names the state asked for.
  Click(Room("lost"));
  EXPECT_EQ(DialogState(), "done");
  EXPECT_TRUE(Done("talk:-:nowhere"));

  // "end_dialog" walks a chain to its end; one that loops is logged and ended.
  auto* looper = dynamic_cast<TDialogLauncher*>(Room("looper"));
  Click(looper);
  ASSERT_TRUE(looper->Running());
  Enter(looper, "end_dialog");
  EXPECT_FALSE(looper->Running());
  EXPECT_NE(ReadLog().find("ERROR: The dialog chain of 'talk'"), std::string::npos);
  EXPECT_EQ(State("Portals"), "fade_in");

  // An index outside the control object's states (a forged save) ends the dialog.
  Click(looper);
  looper->index = 99;
  Click(looper);
  EXPECT_FALSE(looper->Running());
}

TEST_F(DialogTest, ALostDialogLayerComesBackAtTheSameStateWithoutAnEvent) {
  WriteTalkGame(Launcher("TDialogLauncher", "keeper", R"(dialog_start="hello")", 100),
                DialogTasks({"talk:hello", "talk:ask", "talk:bye"}));
  NewGame();
  Click(Keeper());
  ASSERT_EQ(DialogState(), "hello");
  Screen()->DeleteScene(DialogLayer());
  ASSERT_EQ(DialogLayer(), nullptr);
  // The first draw queues the launcher, the next tick brings the dialog back at the state it would enter next.
  DrawScreen(*Screen());
  Steps(1);
  ASSERT_TRUE(DialogOn());
  EXPECT_EQ(DialogState(), "ask");
  EXPECT_FALSE(Done("talk:ask"));
  EXPECT_TRUE(Keeper()->Running());
  EXPECT_EQ(Report(), "keeper");

  // Walking away ends the dialog: the chain is played to its end, with its events.
  ASSERT_TRUE(Walk("step_up"));
  EXPECT_TRUE(Done("talk:bye"));
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(State("Portals"), "fade_in");
}

TEST_F(DialogTest, AnotherLaunchersPutAwayDialogSceneIsReplaced) {
  WriteTalkGame(Launcher("TDialogLauncher", "keeper", R"(dialog_start="bye")", 100) +
                "<object type=\"TDialogLauncher\" id=\"guard\" f=\"box\" ht=\"2\" p=\"250,100\" dialog=\"$dlg2.sxm\" "
                "dialog_control=\"talk2\" dialog_start=\"hello\"/>");
  WriteDialog("dlg2.sxm", "talk2");
  NewGame();
  Click(Keeper());
  ASSERT_FALSE(DialogOn());
  TScene* first = DialogLayer();
  ASSERT_NE(first, nullptr);
  Click(Room("guard"));
  EXPECT_TRUE(DialogOn());
  EXPECT_EQ(DialogState("talk2"), "hello");
  EXPECT_EQ(DialogLayer()->FindById(str("talk")), nullptr);
}

TEST(ClickActions, TheStatesEntryOrTheDefaultIsChosen) {
  const auto check = [](const str& condition) {
    return condition == str("taskComplete(t1)") || condition == str("existInventory(key)");
  };
  const struct {
    const char* list;
    const char* state;
    const char* action;
  } kCases[] = {
      {"idle:talk;::click", "idle", "talk"},
      {"idle:talk;::click", "told", "click"},
      {"idle:taskComplete(t2):open;::look", "idle", "look"},
      {"idle:taskComplete(t1):open;::look", "idle", "open"},
      {"idle::open;::look", "idle", "open"},  // an empty condition holds
      {"idle:talk", "idle", "talk"},
      {"a:b;c:d", "idle", "click"},
      {"::first;idle:existInventory(none):x", "idle", "first"},
      {"reopen:wrong;open:right;::none", "open", "right"},
      {"reopen:wrong;::none", "open", "none"},
      {"x:taskComplete(open:):y;::z", "open", "z"},  // "open:" inside a condition is no entry
      {"", "idle", "click"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(std::string(ResolveClickAction(str(c.list), str(c.state), check).CStr()), c.action)
        << c.list << " in " << c.state;
}

TEST_F(DialogTest, TheMachineChoosesTheDialogForClicksAndAppliedItems) {
  WriteTalkGame(Launcher("TAppliableDialogLauncherFailNotify", "keeper",
                         R"(click_action="idle:talk;::click" group="keeper")", 100, kMachine) +
                    Stated("wrong_mark", {"off", "on"}),
                DialogTasks({"talk:told_apply_oil_fail"},
                            "<task id=\"give\"><condition><apply item=\"key+keeper\"/></condition></task>"),
                R"(<item f="key"/><item f="oil"/>)");
  NewGame();
  auto* keeper = dynamic_cast<TAppliableDialogLauncherFailNotify*>(Room("keeper"));
  ASSERT_NE(keeper, nullptr);
  EXPECT_EQ(keeper->MachineState(), str("idle"));
  EXPECT_EQ(keeper->dialogStart, str("idle"));
  // "orphan" is only a source of transitions: it is not allowed, so no event leads there.
  EXPECT_FALSE(keeper->Machine().Table().at(str("orphan")).enabled);
  EXPECT_TRUE(keeper->Machine().Table().at(str("told")).enabled);

  Click(keeper);  // talk: the success dialog, then the machine moves on
  EXPECT_EQ(DialogState(), "idle_apply_talk_success");
  EXPECT_EQ(keeper->MachineState(), str("told"));
  EXPECT_EQ(keeper->dialogStart, str("told"));
  EXPECT_EQ(StateOf(keeper), "idle_apply_talk_success");
  EXPECT_FALSE(keeper->Running());
  Click(keeper);  // no "click" event in "told": the dialog starts at the state named like the machine's
  EXPECT_TRUE(DialogOn());
  Enter(keeper, "end_dialog");
  ASSERT_FALSE(keeper->Running());

  // A wrong item: its failure dialog and the wrong look; a right one: its success dialog, and it is gone.
  Inventory().AddItem(str("oil"), str("oil"), 1);
  Inventory().AddItem(str("key"), str("key"), 1);
  Steps();
  ItemObject("oil")->DragOn(TPoint(100, 100), keeper);
  // The item's own failure, then the general one that follows every name tried.
  EXPECT_TRUE(Done("talk:told_apply_oil_fail"));
  EXPECT_EQ(DialogState(), "told_apply_fail");
  EXPECT_EQ(StateOf(Room("wrong_mark")), "on");
  EXPECT_EQ(keeper->MachineState(), str("told"));
  EXPECT_FALSE(keeper->Running());
  ItemObject("key")->DragOn(TPoint(100, 100), keeper);
  EXPECT_EQ(DialogState(), "told_apply_key_success");
  EXPECT_EQ(keeper->MachineState(), str("paid"));
  EXPECT_TRUE(Done("give"));
  EXPECT_EQ(Items(), std::vector<std::string>{"oil/oil/1/1"});

  // The machine comes back from a record with its state, and the entry hook runs again.
  TSaveBuffer buffer;
  keeper->SaveState(buffer);
  TAppliableDialogLauncher copy;
  buffer.Seek(0);
  ASSERT_TRUE(copy.LoadState(buffer));
  EXPECT_EQ(copy.MachineState(), str("paid"));
  EXPECT_EQ(copy.dialogStart, str("paid"));
  EXPECT_EQ(copy.clickAction, str("idle:talk;::click"));
  for (int cut = 0; cut < buffer.Size(); ++cut) {
    TSaveBuffer shorter;
    shorter.Assign(buffer.Data(), cut);
    TAppliableDialogLauncher partial;
    EXPECT_FALSE(partial.LoadState(shorter)) << cut;
  }
}

TEST_F(DialogTest, AnUnknownInitStateLeavesTheMachineWithoutAState) {
  WriteTalkGame(Launcher("TAppliableDialogLauncher", "keeper", R"(dialog_start="hello")", 100,
                         R"(<FM init_state="nowhere"><state id="idle"><change_state action="a" to="b"/></state></FM>)"));
  NewGame();
  auto* keeper = dynamic_cast<TAppliableDialogLauncher*>(Room("keeper"));
  ASSERT_NE(keeper, nullptr);
  EXPECT_EQ(keeper->MachineState(), str(""));
  EXPECT_EQ(keeper->dialogStart, str("hello"));
  EXPECT_EQ(StateOf(keeper), "idle");
}

}  // namespace
}  // namespace QB50::test
