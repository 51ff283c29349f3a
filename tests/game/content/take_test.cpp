// Taking things and using them: pick, seek and buy objects hand items to the inventory box, which lays them out
// in rows, scrolls and piles them; items are taken out and applied to targets; paid objects and travel cost
// money; dirt makes the player dirty and the wash place cleans player and items.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/ui/modal_window.h"
#include "game/shell/game_window.h"
#include "tests/game/content/take_fixture.h"

namespace QB50::test {
namespace {

using Strings = std::vector<std::string>;

TEST_F(TakeTest, PickObjectsFollowTheDirtyHandsRuleAndHandTheirItemToTheBox) {
  WriteTakeGame(R"(<object type="TPickObject" id="key" f="key" ht="r" p="100,100" custom_tag="1"/>
    <object type="TPickObject" id="rag" f="x" ht="r" p="200,100" dirty="1" group="cloth"/>
    <object type="TPickObject" id="free" f="oil" ht="r" p="300,100" frameroot="ignored" group="ignored"/>)",
                R"(<item f="key"/><item f="oil" frameroot="oilcan" group="oils,liquids"/>)");
  NewGame();
  ASSERT_EQ(Scene(), "room1");
  // The record of the current frame wins over the attributes; a group list is passed on as it stands.
  auto* free = dynamic_cast<TPickObject*>(Room("free"));
  ASSERT_NE(free, nullptr);
  EXPECT_EQ(free->frameroot, str("oilcan"));
  EXPECT_EQ(free->group, str("oils,liquids"));
  EXPECT_EQ(dynamic_cast<TPickObject*>(Room("rag"))->frameroot, str("x"));

  Click(Room("rag"));  // a clean player taking a dirty thing gets dirty
  EXPECT_TRUE(Dirty());
  EXPECT_EQ(Items(), Strings{"cloth/x/1/1"});
  Click(Room("key"));  // refused while dirty
  EXPECT_EQ(Items().size(), 1u);
  Click(Room("free"));
  EXPECT_EQ(Items(), (Strings{"cloth/x/1/1", "oils,liquids/oilcan/1/1"}));
  game.SpecialObjects().clear();
  Click(Room("key"));
  EXPECT_EQ(Items().back(), "key/key/1/1");

  // The box made an object per entry, arriving and then shown.
  TInventoryObject* key = ItemObject("key");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->inventoryState, TInventoryObject::kArriving);
  EXPECT_EQ(key->group, str("key"));
  Steps();
  EXPECT_EQ(key->inventoryState, TInventoryObject::kShown);
  EXPECT_EQ(StateOf(key), "visible_picked");
  ASSERT_NE(key->CurrentFrame(), nullptr);
  EXPECT_EQ(key->CurrentFrame()->id, str("key_picked"));
}

TEST_F(TakeTest, TheBoxJustifiesFullRowsScrollsByRowsAndSwitchesSize) {
  WriteTakeGame("", "");
  NewGame();
  for (int i = 0; i < 10; ++i)
    Inventory().AddItem(str(("n" + std::to_string(i)).c_str()), str(("w" + std::to_string(i)).c_str()), 1);
  TInventoryBoxObject* box = Box();
  ASSERT_NE(box, nullptr);
  // Items 56 wide with a margin of 10 need 76 each: eight fit in the 645-wide clip, spread by (645 - 608) / 7.
  EXPECT_EQ(box->rowCount, 2);
  EXPECT_FLOAT_EQ(ItemObject("w9")->Position().x, 38);  // the newest comes first
  EXPECT_FLOAT_EQ(ItemObject("w8")->Position().x, 38 + 81);
  EXPECT_FLOAT_EQ(ItemObject("w2")->Position().x, 38 + 7 * 81);
  EXPECT_FLOAT_EQ(ItemObject("w2")->Position().y, 0);
  EXPECT_FLOAT_EQ(ItemObject("w1")->Position().x, 38);
  EXPECT_FLOAT_EQ(ItemObject("w1")->Position().y, 60);
  EXPECT_FLOAT_EQ(ItemObject("w0")->Position().x, 38 + 76);  // the last row gets no gap
  EXPECT_EQ(StateOf(Panel("button_inventory_down")), "normal");
  EXPECT_EQ(StateOf(Panel("button_inventory_up")), "disabled");

  // The wheel outside the clip does nothing; inside it scrolls a row at a time, as far as there are rows.
  EXPECT_TRUE(Content().ScrollInventory(TPoint(100, 100), false));
  EXPECT_EQ(box->startLine, 0);
  Content().ScrollInventory(TPoint(300, 700), false);
  Content().ScrollInventory(TPoint(300, 700), false);
  EXPECT_EQ(box->startLine, 1);
  EXPECT_FLOAT_EQ(box->Position().y, -60);
  EXPECT_EQ(StateOf(Panel("button_inventory_down")), "disabled");
  EXPECT_EQ(StateOf(Panel("button_inventory_up")), "normal");
  Content().ScrollInventory(TPoint(300, 700), true);
  EXPECT_EQ(box->startLine, 0);

  // "full" opens ten rows over the screen; the size toggle closes it again.
  Content().SelectInventorySize(false);
  EXPECT_EQ(box->visibleRows, 10);
  EXPECT_EQ(box->clipRect.top, 38);
  EXPECT_EQ(StateOf(box), "open_snd");
  Content().SelectInventorySize(false);
  EXPECT_EQ(box->visibleRows, 1);
  EXPECT_EQ(StateOf(box), "close_snd");
  // Any change of the inventory leaves the box small at its first row.
  Content().SelectInventorySize(false);
  Content().ScrollInventory(TPoint(300, 700), false);
  Inventory().AddItem(str("n0"), str("w0"), 1);
  EXPECT_EQ(box->visibleRows, 1);
  EXPECT_EQ(box->startLine, 0);
}

TEST_F(TakeTest, PilesShowTheirPictureAndAnUnknownKindIsCommon) {
  WriteTakeGame("", R"(<item f="x" inv_type="mystery"/><item f="key" inv_type="recipe"/>)");
  NewGame();
  struct Case {
    int count, maximum;
    const char* frame;
  };
  for (const Case& c : {Case{5, 5, "x_3_picked"}, Case{5, 1, "x_1_picked"}, Case{1, 1, "x_picked"}}) {
    Content().ResetState();
    Inventory().AddItem(str("x"), str("x"), 1);
    if (c.count > 1) Inventory().AddMultiple(str("x"), c.count - 1, str());
    if (c.maximum == c.count) Inventory().AddMultiple(str("x"), 0, str());
    // AddMultiple keeps the maximum it reaches; with maximum 1 only AddItem is used.
    if (c.maximum == 1 && c.count > 1) {
      Content().ResetState();
      Inventory().AddItem(str("x"), str("x"), c.count);
    }
    Steps();
    TInventoryObject* x = ItemObject("x");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->CurrentFrame(), nullptr) << c.frame;
    EXPECT_EQ(x->CurrentFrame()->id, str(c.frame));
  }
  EXPECT_STREQ(ItemObject("x")->ClassName(), "TCommonInventoryObject");
  EXPECT_NE(LogText().find("unknown inventory kind 'mystery'"), std::string::npos);
  Inventory().AddItem(str("key"), str("key"), 1);
  EXPECT_STREQ(ItemObject("key")->ClassName(), "TRecipeInventoryObject");
}

TEST_F(TakeTest, ASeekObjectCountsWhenDroppedOnItsOwnBoxEntryOnly) {
  WriteTakeGame(R"(<object type="TSeekObject" id="seek" f="oil" ht="r" p="100,100"><states>
      <st id="normal"/><st id="start_drag"/><st id="success_action"/><st id="reset_action"/></states></object>)",
                R"(<item f="oil" group="oil"/>)");
  NewGame();
  Inventory().AddItem(str("other"), str("key"), 1);
  Inventory().AddItem(str("oil"), str("oil"), 1);
  auto* seek = dynamic_cast<TSeekObject*>(Room("seek"));
  ASSERT_NE(seek, nullptr);
  Click(seek);
  EXPECT_EQ(StateOf(seek), "start_drag");
  EXPECT_EQ(Screen()->Drag().dragged, seek);
  EXPECT_FALSE(seek->DragOn(TPoint(0, 0), ItemObject("key")));
  EXPECT_EQ(StateOf(seek), "reset_action");
  EXPECT_EQ(Slot("room1")->pickedItems.count(str("seek")), 0u);
  EXPECT_TRUE(seek->DragOn(TPoint(0, 0), ItemObject("oil")));
  EXPECT_EQ(StateOf(seek), "success_action");
  EXPECT_EQ(Slot("room1")->pickedItems.count(str("seek")), 1u);
  EXPECT_EQ(Inventory().Find(str("oil"))->count, 2);
}

TEST_F(TakeTest, AnAppliedItemTriesEveryPairInOrderAndStopsAtTheFirstKnownName) {
  WriteTakeGame(R"(<object type="TInventoryActionObject" id="door" f="door" ht="r" p="100,100" group="X,Y"><states>
      <st id="normal"/><st id="success_action"/><st id="fail_action"/></states></object>
    <object type="TAntiShitObject" id="basin" f="basin" ht="r" p="300,100" group="basin"/>)",
                R"(<item f="rag" group="rag,cloth"/>)",
                R"(<tasks><task id="ay"><condition><apply item="A+Y"/></condition></task>
                   <task id="by"><condition><apply item="B+Y"/></condition></task></tasks>)");
  NewGame();
  Inventory().AddItem(str("A,B"), str("key"), 1);
  Steps();
  TInventoryObject* key = ItemObject("key");
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->inventoryState, TInventoryObject::kShown);
  Click(key);
  EXPECT_EQ(Screen()->Drag().dragged, key);
  EXPECT_TRUE(key->DragOn(TPoint(0, 0), Room("door")));
  EXPECT_TRUE(Task("ay").complete);
  EXPECT_FALSE(Task("by").complete);
  EXPECT_EQ(StateOf(Room("door")), "success_action");
  EXPECT_EQ(Screen()->Drag().dragged, nullptr);
  EXPECT_TRUE(Items().empty());  // the "apply" event's default removes the item

  // A dirty item on the wash place succeeds without a task and comes back clean; a dirty player is cleaned.
  game.SpecialObjects().insert(str("Excrement"));
  Inventory().AddItem(str("rag_dirty"), str("rag_dirty"), 1);
  Steps();
  TInventoryObject* rag = ItemObject("rag_dirty");
  ASSERT_NE(rag, nullptr);
  EXPECT_TRUE(rag->DragOn(TPoint(0, 0), Room("basin")));
  EXPECT_EQ(Items(), Strings{"rag/rag/1/1"});
  EXPECT_EQ(Slot("room1")->pickedItems.count(str("rag")), 1u);
  EXPECT_FALSE(Dirty());
  EXPECT_EQ(State("CleanSelfDialog"), "start_cite");
}

TEST_F(TakeTest, PricesAreTakenFromThePurseOrTheThingIsRefused) {
  WriteTakeGame(R"(<object type="TBuyObject" id="buy" f="oil" ht="r" p="100,100"/>
    <object type="TPaidObject" id="own" f="key" ht="r" p="200,100" price="15"/>
    <object type="TPaidObject" id="table" f="key" ht="r" p="300,100"/>
    <object type="TMetroButtonObject" id="metro" f="oil" ht="r" p="400,100" direction="step_up"/>
    <object type="TMetroButtonObject" id="nowhere" f="oil" ht="r" p="500,100" direction="step_nowhere"/>)",
                R"(<item f="oil" price="30"/><item f="key" price="40.9"/>)");
  NewGame();
  game.money = 20;
  Click(Room("buy"));
  EXPECT_EQ(game.money, 20);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(State("message_text"), "appear_timer");
  game.money = 30;
  Click(Room("buy"));
  EXPECT_EQ(game.money, 0);
  EXPECT_EQ(Items(), Strings{"oil/oil/1/1"});
  EXPECT_EQ(State("addmoney_message_text"), "appear_timer");

  game.money = 100;
  Click(Room("own"));
  EXPECT_EQ(game.money, 85);
  Click(Room("table"));  // the item's price, truncated
  EXPECT_EQ(game.money, 45);
  game.SpecialObjects().insert(str("Excrement"));
  Click(Room("table"));  // a dirty player pays for nothing
  EXPECT_EQ(game.money, 45);
  game.SpecialObjects().clear();

  // Travel to nowhere neither charges nor moves; a real walk charges first.
  Click(Room("nowhere"));
  EXPECT_EQ(game.money, 45);
  EXPECT_EQ(Scene(), "room1");
  Click(Room("metro"));
  EXPECT_EQ(game.money, 15);
  EXPECT_EQ(Scene(), "room2");
}

TEST_F(TakeTest, DirtStaysDirtyAndTheWashPlaceCleansOnlyTheDirty) {
  WriteTakeGame(R"(<object type="TShitObject" id="puddle" f="puddle" ht="r" p="100,100" custom_tag="1"><states>
      <st id="normal"/><st id="disappear"/></states></object>
    <object type="TAntiShitObject" id="basin" f="basin" ht="r" p="300,100"/>)",
                "", R"(<tasks><task id="dirt"><condition><special_add item="Excrement"/></condition>
                       <action><add_money item="1"/></action></task></tasks>)");
  NewGame();
  Click(Room("basin"));  // clean: nothing, and no spoken line
  EXPECT_EQ(State("CleanSelfDialog"), "normal");
  Click(Room("puddle"));
  EXPECT_TRUE(Dirty());
  EXPECT_EQ(StateOf(Room("puddle")), "disappear");
  // Clicked again while dirty: the pick is refused, the special item still reported again.
  Room("puddle")->SetObjectState(str("normal"));
  Click(Room("puddle"));
  EXPECT_EQ(StateOf(Room("puddle")), "disappear");
  EXPECT_EQ(game.SpecialObjects().count(str("Excrement")), 1u);
  Panel("CleanSelfDialog")->SetObjectState(str("start_cite"));
  Click(Room("basin"));
  EXPECT_FALSE(Dirty());
}

TEST_F(TakeTest, AnItemRemovedWhileOnTheCursorLeavesNothingBehind) {
  WriteTakeGame("", R"(<item f="key"/>)",
                R"(<tasks><task id="gone"><condition><apply item="key+nothing"/></condition></task></tasks>)");
  NewGame();
  Inventory().AddItem(str("key"), str("key"), 1);
  Steps();
  TInventoryObject* key = ItemObject("key");
  ASSERT_NE(key, nullptr);
  Click(key);
  ASSERT_EQ(Screen()->Drag().dragged, key);
  nlohmann::ordered_json report;
  Content().WriteReport(report);
  EXPECT_EQ(report["carried"], "key");
  Content().RunTaskAction("remove_all", str());
  EXPECT_EQ(Box()->Collected().size(), 0u);
  EXPECT_EQ(Screen()->Drag().dragged, nullptr);
  // The screen goes on without the object.
  Screen()->OnMouseMove(TPoint(5, 5));
  Screen()->OnMouseDown(TPoint(5, 5));
  Steps();
  report = nlohmann::ordered_json();
  Content().WriteReport(report);
  EXPECT_EQ(report["carried"], "");
}

TEST_F(TakeTest, AnItemCarriedOntoThePanelAndBackReturnsToTheCursorWithItsPilePicture) {
  WriteAsset("scenes/cursor/cursor.sxm", R"(<scene id="cursor"><resources><r file="$res.xml"/></resources><objects>
      <object type="TSimpleImage" id="game_cursor" f="box"><objects>
        <object type="TImageObject" id="carried" f="box" st="invisible"><states><st id="invisible"/>
          <st id="appear"/><st id="disappear"/></states></object></objects></object></objects></scene>)");
  WriteTakeGame(R"(<object type="TSeekObject" id="seek" f="oil" ht="r" p="100,100"><states>
      <st id="normal"/><st id="start_drag"/><st id="reset_action"/></states></object>)",
                R"(<item f="x"/><item f="oil"/>)");
  NewGame();
  auto* display = new TScreen();
  app_.wm->SetScreen(display);
  display->SetSize(1024, 768);
  CreateCursorWindow();
  auto* screen = dynamic_cast<TBaseScreen*>(Screen());
  ASSERT_NE(screen, nullptr);
  Inventory().AddMultiple(str("x"), 3, str("x"));
  Steps();
  TInventoryObject* x = ItemObject("x");
  ASSERT_NE(x, nullptr);
  Click(x);
  TSceneObject* carried = CursorObject();
  ASSERT_NE(carried, nullptr);
  ASSERT_NE(carried->CurrentFrame(), nullptr);
  EXPECT_EQ(carried->CurrentFrame()->id, str("x_3_picked"));

  // Onto the panel: the item leaves the cursor without being dropped anywhere.
  screen->MouseSceneLeft();
  EXPECT_EQ(Screen()->Drag().dragged, nullptr);
  EXPECT_EQ(StateOf(carried), "disappear");
  EXPECT_EQ(CurrentCursorName(), str("take_normal"));
  EXPECT_EQ(Inventory().Find(str("x"))->count, 3);
  carried->SetFrameByName(str("oil_picked"));
  // The menu's pause brings it back as the pointer's return would: carried again, with its pile picture.
  screen->OnPauseGame();
  EXPECT_EQ(Screen()->Drag().dragged, x);
  EXPECT_EQ(StateOf(carried), "appear");
  EXPECT_EQ(carried->CurrentFrame()->id, str("x_3_picked"));
  EXPECT_EQ(CurrentCursorName(), str("take"));
  Screen()->StopDrag(false);

  // Any other carried object is dropped on nothing when it leaves, and taken again by a click when it comes back.
  auto* seek = dynamic_cast<TSeekObject*>(Room("seek"));
  ASSERT_NE(seek, nullptr);
  Click(seek);
  screen->MouseSceneLeft();
  EXPECT_EQ(StateOf(seek), "reset_action");
  screen->MouseSceneEnter();
  EXPECT_EQ(StateOf(seek), "start_drag");
  EXPECT_EQ(Screen()->Drag().dragged, seek);
  EXPECT_EQ(carried->CurrentFrame()->id, str("oil_picked"));
}

TEST_F(TakeTest, ThePanelBackgroundStretchesItsMiddleBandWhenFull) {
  WriteTakeGame("", "");
  TScene* scene = LoadScene(R"(<scene><resources><r file="$res.xml"/></resources><objects>
    <object type="TInventoryPanelImage" id="bg" f="box" mv="3" ht="r"><states><st id="small"/><st id="full"/></states>
    </object></objects></scene>)");
  auto* bg = dynamic_cast<TInventoryPanelImage*>(scene->FindById(str("bg")));
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->HitTest(TPoint(20, 20), kHitTestOwn), bg);
  EXPECT_EQ(bg->HitTest(TPoint(20, 150), kHitTestOwn), nullptr);
  bg->SetObjectState(str("full"));
  EXPECT_FLOAT_EQ(bg->RowWeights()[2], 25.962f);
  EXPECT_EQ(bg->HitTest(TPoint(20, 150), kHitTestOwn), bg);
  bg->SetObjectState(str("small"));
  EXPECT_FLOAT_EQ(bg->RowWeights()[2], 1.0f);
  EXPECT_EQ(bg->HitTest(TPoint(20, 150), kHitTestOwn), nullptr);
}

}  // namespace
}  // namespace QB50::test
