// The inventory's counts and maxima, "config/inventory.xml" and the events it runs (also from Lua), special
// items, the purse and notebook notices and the excrement scroll's inscriptions.
#include <gtest/gtest.h>

#include "core/ui/script.h"
#include "tests/game/content/content_fixture.h"

namespace QB50::test {
namespace {

using Strings = std::vector<std::string>;

// Fixture for the inventory tests. An addition event itself cannot be read afterwards, so a
// watching task turns it into a summoned object, and the number of those objects tells how often
// the event fired.
class InventoryTest : public ContentTest {
 public:
  // A task that notes every "inventory_add" of the item by summoning it.
  static std::string Watch(const char* item) {
    // The item id serves both as the watched condition and as the thing summoned. The condition
    // has to hit once per addition, because the tests count repeats of the same item.
    return std::string("<task id=\"watch_") + item + "\"><condition execute=\"1\"><inventory_add item=\"" + item +
           "\"/></condition><action><summon item=\"" + item + "\"/></action></task>";
  }
  // Counts the summoned objects of all watched items together, repeats included, so it means
  // additions only in a game whose tasks summon nothing else.
  size_t Added() { return game.MagicPotObjects().size(); }
};

// The strings compared here read id/frame/count/maximum. AddItem and AddMultiple both change the
// count, but only AddMultiple lifts the maximum along with it.
TEST_F(InventoryTest, CountsMaximaAndAdditionEvents) {
  WritePanelGame("<tasks>" + Watch("a") + Watch("b") + Watch("c") + "</tasks>");
  NewGame();
  TInventory& inventory = Inventory();
  inventory.AddItem(str("a"), str("fa"), 1);
  inventory.AddItem(str("a"), str("other"), 1);
  // The second addition raises the count to 2 but keeps the first frame, "fa", and leaves the
  // maximum at 1.
  EXPECT_EQ(Items(), Strings{"a/fa/2/1"});
  EXPECT_EQ(Added(), 2u);
  inventory.AddMultiple(str("b"), 3, str("fb"));
  inventory.AddMultiple(str("b"), -1, str());
  // Adding 3 sets both count and maximum to 3; taking 1 back lowers the count to 2 while the
  // maximum stays at 3.
  EXPECT_EQ(Items(), (Strings{"a/fa/2/1", "b/fb/2/3"}));
  // Two additions of "a" and one of "b" make three: a batch of 3 units fires a single event, and
  // the negative amount fires none.
  EXPECT_EQ(Added(), 3u);
  // Taking what is not held adds nothing and fires nothing.
  inventory.AddItem(str("c"), str("fc"), -2);
  inventory.AddItem(str(), str("fc"), 1);
  // An amount of zero is no addition: "c" is watched, so an event here would push the total to 4.
  inventory.AddItem(str("c"), str("fc"), 0);
  EXPECT_EQ(Items().size(), 2u);
  EXPECT_EQ(Added(), 3u);
  // The last unit leaves; the name comes back at the end.
  inventory.AddItem(str("a"), str(), -2);
  EXPECT_FALSE(inventory.HasItem(str("a")));
  inventory.AddItem(str("a"), str("fa"), 1);
  EXPECT_EQ(Items(), (Strings{"b/fb/2/3", "a/fa/1/1"}));
  // Counts stop at the int32 range.
  inventory.AddMultiple(str("b"), 2147483647, str());
  EXPECT_EQ(inventory.Find(str("b"))->count, 2147483647);
  // With 2 already held, the plain sum would overflow; count and maximum are both clamped instead
  // of wrapping to a negative number.
  EXPECT_EQ(inventory.Find(str("b"))->maximum, 2147483647);
  EXPECT_TRUE(game.CheckClickCondition(str("existInventory(b)")));
  EXPECT_FALSE(game.CheckClickCondition(str("existInventory(c)")));
}

// Covers how the configuration is merged when it names something twice, then what running an event
// does with an item's own actions, the default ones and an unknown event name.
TEST_F(InventoryTest, EventsRunTheirItemsActionsOrTheDefaultOnes) {
  WritePanelGame("<tasks/>", R"(<inventory>
    <apply><item id="key"><action type="add_to_inventory" id="first"/></item></apply>
    <apply><item id="key"><action type="add_to_inventory" id="second"/></item></apply>
    <drop_on_inventory>
      <item id="key"><action type="add_to_inventory" id="lost"/></item>
      <item id="key"><action type="add_to_inventory_multiple"/><action type="add_special" id="Pen" frame="x"/></item>
      <item><action type="remove_from_inventory" id="nobody"/></item>
      <default><action type="add_to_inventory" frame="dflt"/><action type="summon" id="imp"/>
        <action type="add_recipe" id="soup"/><action type="add_recipe" id="soup"/>
        <action type="receive_prescription"/><action type="apply"/><action type="bogus"/></default>
      <ignored id="key"/>
    </drop_on_inventory>
    <take><item id="coin"><action type="remove_from_inventory"/></item>
      <item id="go"><action type="to_location" id="step_up"/></item></take>
  </inventory>)");
  NewGame();
  TInventory& inventory = Inventory();
  const auto& apply = inventory.Events().at(str("apply"));
  // When a whole event element is repeated, the first entry for an item is kept, so "second" is
  // not used.
  EXPECT_EQ(apply.at(str("key"))[0].id, str("first"));
  const auto& drop = inventory.Events().at(str("drop_on_inventory"));
  EXPECT_EQ(drop.size(), 2u);  // "key" and the empty id, which the later "default" holds
  // Inside one event the later "key" entry replaces the earlier one, so index 1 is the
  // "add_special" action. The frame written on it is not kept.
  EXPECT_EQ(drop.at(str("key"))[1].frame, str());
  // Index 6 is "bogus", the seventh default action: an unknown type keeps its place in the list as
  // an action that does nothing.
  EXPECT_EQ(drop.at(str())[6].kind, kInvNothing);

  inventory.RunEvent(str("drop_on_inventory"), str("key"), str("kf"), 2);
  // The action names no id or frame, so the event's own "key" and "kf" are used. The multiple form
  // sets the maximum to 2, and nothing called "lost" shows up.
  EXPECT_EQ(Items(), Strings{"key/kf/2/2"});
  EXPECT_TRUE(game.SpecialObjects().count(str("Pen")));
  inventory.RunEvent(str("drop_on_inventory"), str("coin"), str("cf"), 3);
  // "coin" has no entry under this event and falls to the default actions. Their frame "dflt" wins
  // over the passed "cf", and the plain addition takes all 3 units with the maximum still 1.
  EXPECT_EQ(Items(), (Strings{"key/kf/2/2", "coin/dflt/3/1"}));
  EXPECT_EQ(game.MagicPotObjects(), std::vector<str>{str("imp")});
  // The default list adds "soup" twice, but a recipe already known is not added again.
  EXPECT_EQ(game.Recipes().size(), 1u);
  // "remove_from_inventory" of more than is held drops the entry.
  inventory.RunEvent(str("take"), str("coin"), str(), 5);
  EXPECT_EQ(Items(), Strings{"key/kf/2/2"});
  inventory.RunEvent(str("no_such_event"), str("key"), str(), 1);
  EXPECT_EQ(Items(), Strings{"key/kf/2/2"});
  // "to_location" walks without asking the graph first.
  inventory.RunEvent(str("take"), str("go"), str(), 1);
  EXPECT_EQ(Scene(), "room2");
}

TEST_F(InventoryTest, TheLuaFunctionOfALocationRunsAnEvent) {
  WritePanelGame("<tasks/>", R"(<inventory><found><default><action type="add_to_inventory"/></default></found>
    </inventory>)");
  NewGame();
  TScene* scene = game.CurrentSceneScreen()->GetScene(0);
  ASSERT_TRUE(scene);
  ASSERT_TRUE(scene->Script()->DoLuaString(str("InventoryEvent('found', 'shell', 'shell_pic')")));
  ASSERT_TRUE(scene->Script()->DoLuaString(str("InventoryEvent('found', 'pearl')")));
  // The third Lua argument is optional: without it the frame stays empty. Each call adds one unit.
  EXPECT_EQ(Items(), (Strings{"shell/shell_pic/1/1", "pearl//1/1"}));
}

// Notices act only while the matching special item is held, so each half first sends one without
// the item, then adds the item and tries again.
TEST_F(InventoryTest, ThePurseShowsTheMoneyAndTheNotebookItsNotices) {
  WritePanelGame(R"(<tasks><task id="t" to_do="todo"><condition><token item="done"/></condition></task></tasks>)");
  NewGame();
  TInventory& inventory = Inventory();
  // Without the purse, money notices change nothing.
  inventory.PlayPanelNotice(kNoticeMoneyAdded);
  EXPECT_EQ(State("money_message_text"), "hidden");
  game.SpecialObjects().Add(str("Purse"));
  EXPECT_EQ(State("Purse"), "appear");
  EXPECT_FALSE(Panel("Purse")->Children().FindById(str("purse_contour"))->IsVisible());
  EXPECT_EQ(Text("money_message_text"), "[no money]");
  // The two labels carry the same message, each in its own brackets.
  EXPECT_EQ(Text("money_message_text2"), "{no money}");
  EXPECT_EQ(State("money_message_text"), "appear");
  Content().RunTaskAction("add_money", str("12"));
  EXPECT_EQ(Text("money_message_text"), "[12 coins]");
  EXPECT_EQ(Panel("Purse")->Children().FindById(str("purse_anim"))->CurrentStateName(), str("purse_opening_add"));
  Content().RunTaskAction("add_money", str("-20"));
  EXPECT_EQ(Text("money_message_text2"), "{no money}");
  // Taking 20 from 12 shows the empty message, not a negative sum, and plays the plain opening
  // instead of the one for added money.
  EXPECT_EQ(Panel("Purse")->Children().FindById(str("purse_anim"))->CurrentStateName(), str("purse_opening"));
  inventory.PlayPanelNotice(99);
  // An unknown notice number leaves the purse as it was.
  EXPECT_EQ(State("money_message_text"), "appear");

  // Notebook notices need the notebook.
  Content().RunTaskAction("note_task", str("t"));
  EXPECT_EQ(State("note_anim"), "idle");
  game.SpecialObjects().Add(str("Note"));
  EXPECT_EQ(State("Note"), "appear");
  FireTaskEvent(kTaskToken, str("done"));
  // The token meets the only condition of task "t", and its completion reaches the notebook as a
  // notice.
  EXPECT_EQ(State("note_snd"), "note_done");
  Content().RunTaskAction("note_task", str("other"));
  EXPECT_EQ(State("note_anim"), "note_opening");
}

// Adds and removes the scroll four times with three inscriptions, so the last round shows the wrap
// back to the first.
TEST_F(InventoryTest, TheScrollShowsItsInscriptionsInTurn) {
  WritePanelGame();
  NewGame();
  Strings shown;
  for (int i = 0; i < 4; ++i) {
    game.SpecialObjects().Add(str("Excrement"));
    EXPECT_EQ(State("Govno"), "govno_appear");
    auto* text = dynamic_cast<TTextObject*>(Panel("Govno")->Children().FindById(str("excr_static_inscription_text_2")));
    shown.push_back(text->Text().CStr());
    // Puts the scroll into its standing state by hand, so that the removal starts from there and
    // not from the middle of its appearing.
    Panel("Govno")->SetObjectState(str("govno_visible"));
    RemoveSpecialItem(str("Excrement"));
    EXPECT_EQ(State("Govno"), "govno_disappear");
  }
  EXPECT_EQ(shown, (Strings{"one", "two", "three", "one"}));
  // Four showings leave the counter at 2, so it wraps with the inscriptions and is no running
  // total. It lives in the game, not in the panel.
  EXPECT_EQ(game.randomTalk[2], 2);
  // Already leaving: nothing more happens.
  RemoveSpecialItem(str("Excrement"));
  EXPECT_EQ(State("Govno"), "govno_disappear");
}

}  // namespace
}  // namespace QB50::test

namespace QB50::test {
namespace {

// The action runs on the change into "activate", not for as long as the state lasts. The objects
// sit in a scene loaded by hand, yet act on the running game's inventory.
TEST_F(InventoryTest, AnActionObjectRunsItsActionOnEnteringActivate) {
  WritePanelGame();
  WriteScene("action.sxm", R"(<object type="TInventoryEventActionObject" id="giver" st="idle" action_name="add_special"
      action_item="Pen" action_frame="ignored"><states><st id="idle"/><st id="activate"/></states></object>
    <object type="TInventoryEventActionObject" id="stones" action_name="add_to_inventory_multiple" action_item="stone"
      action_count="3"><states><st id="activate"/></states></object>)");
  NewGame();
  TScene scene;
  TiXmlDocument doc;
  ASSERT_TRUE(LoadXmlContent(doc, str(Name("action.sxm").c_str())));
  ASSERT_TRUE(scene.LoadXml(doc.RootElement(), {}));
  TSceneObject* giver = scene.FindById(str("giver"));
  ASSERT_TRUE(giver && giver->IsKindOf(TInventoryEventActionObject::StaticClassId()));
  giver->SetObjectState(str("activate"));
  EXPECT_TRUE(game.SpecialObjects().count(str("Pen")));
  game.SpecialObjects().clear();
  // The object is already in "activate", so setting it again is no entry; the special items were
  // cleared just before to make a second run visible.
  giver->SetObjectState(str("activate"));
  EXPECT_FALSE(game.SpecialObjects().count(str("Pen")));
  scene.FindById(str("stones"))->SetObjectState(str("activate"));
  // The multiple action takes its amount from action_count, giving count and maximum 3; with no
  // action_frame the frame is empty.
  EXPECT_EQ(Items(), Strings{"stone//3/3"});

  // Its record carries the action after the image object's.
  TSaveBuffer buffer;
  giver->SaveState(buffer);
  TInventoryEventActionObject copy;
  // Writing left the position at the end of the record, so it must go back to the start before the
  // copy reads.
  buffer.Seek(0);
  ASSERT_TRUE(copy.LoadState(buffer));
  EXPECT_EQ(copy.actionName, str("add_special"));
  EXPECT_EQ(copy.actionFrame, str("ignored"));
  // "giver" sets no action_count, so this is the default amount carried through the record.
  EXPECT_EQ(copy.actionCount, 1);
}

}  // namespace
}  // namespace QB50::test
