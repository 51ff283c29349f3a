// The bomb-defusing game played on its screen: the stages, the explosion and its reset, the finale, the hints,
// tools at wrong places, a scene without the game's objects, and a save in the middle of the defusing; the
// regulators' positions and the records that do not read.
#include "game/minigames/saper_screen.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "game/minigames/minigame_support.h"
#include "game/minigames/saper_objects.h"
#include "game/scene/save_buffer.h"
#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

// Frames "reg0" ... "reg11" for the regulators beside the fixture's "box".
std::string RegulatorFrames() {
  std::string images;
  for (int n = 0; n < 12; ++n) images += "<image id=\"reg" + std::to_string(n) + "\" w=\"100\" h=\"100\" texture=\"box\"/>";
  return R"(<resources><textures><texture id="box" file="$box.png"/></textures><images>
    <image id="box" w="100" h="100" texture="box"/>)" + images + "</images></resources>";
}

// An object of the class with a 100 x 100 frame at (x, y), the states listed and more attributes.
std::string Part(const char* type, const char* id, int x, int y, std::initializer_list<const char*> states,
                 const std::string& extra = "") {
  std::string text = std::string("<object type=\"") + type + "\" id=\"" + id + "\" f=\"box\" ht=\"r\" p=\"" +
                     std::to_string(x) + "," + std::to_string(y) + "\" " + extra + " st=\"" + *states.begin() +
                     "\"><states>";
  for (const char* state : states) text += std::string("<st id=\"") + state + "\"/>";
  return text + "</states></object>";
}

const std::initializer_list<const char*> kPlaceStates = {"idle", "active", "open_up", "wrong"};
const std::initializer_list<const char*> kToolStates = {"idle", "visible", "start_drag", "reset_action"};
const std::initializer_list<const char*> kHintStates = {"idle", "hint", "hint_to", "hint_to_long"};
const char* const kHints[] = {"right_yellow_button_hint", "regul_regulyators_hint", "right_perekl_hint",
                              "tool_otv_hint",            "tumbler_2_hint",         "tumbler_3_hint",
                              "tumbler_5_hint",           "right_pan_but_1_hint",   "right_pan_but_2_hint",
                              "tool_kus_hint",            "right_pr_2_hint",        "right_pan_hint"};

class SaperTest : public MinigameTest {
 public:
  void SetUp() override {
    MinigameTest::SetUp();
    Write("res.xml", Expand(RegulatorFrames()));
  }

  // The bomb: tools in row 0, places in row 100, tumblers in row 200, regulators, button and panel in row 300.
  // `leaveOut` names an object the scene lacks.
  TMinigameSaperScreen* EnterBomb(const std::string& leaveOut = "") {
    std::string scene;
    auto add = [&](const char* id, const std::string& text) {
      if (leaveOut != id) scene += text;
    };
    add("save_object", R"(<object type="TMinigameSaperSaveObject" id="save_object"/>)");
    add("tool_otv", Part("TSaperToolObject", "tool_otv", 0, 0, kToolStates, "group=\"otv\" frameroot=\"screwdriver\""));
    add("tool_kus", Part("TSaperToolObject", "tool_kus", 100, 0, kToolStates, "group=\"kus\""));
    const std::pair<const char*, const char*> places[] = {
        {"reg_place", "regulyators_group,otv"}, {"right_perekl", "right_perekl,otv"},
        {"right_pan_but_1_mask", "right_pan_bolt,otv"}, {"right_pan_but_2_mask", "right_pan_bolt,otv"},
        {"right_pr_2", "right_pr_2,kus"}, {"inv_place", "bomb_part_group_inv"},
        {"wrong_place", "otv,wrong_group,kus"}, {"other_place", "kus,other"}};
    int x = 0;
    for (const auto& [id, group] : places) {
      add(id, Part("TSaperDropObject", id, x, 100, kPlaceStates, std::string("group=\"") + group + "\""));
      x += 100;
    }
    for (int n = 1; n <= 5; ++n) {
      const std::string id = "tumbler_" + std::to_string(n);
      add(id.c_str(), Part("TSaperSwitchObject", id.c_str(), (n - 1) * 100, 200, {"idle", "_on", "_off"}));
    }
    const std::initializer_list<const char*> regulatorStates = {"idle", "start_drag", "next_state",
                                                                "success_action", "reset_action"};
    add("regul_1", Part("TSaperRegulatorObject", "regul_1", 0, 300, regulatorStates,
                        "frameroot=\"reg\" regulator_state=\"0\""));
    add("regul_2", Part("TSaperRegulatorObject", "regul_2", 100, 300, regulatorStates,
                        "frameroot=\"reg\" regulator_state=\"1\""));
    scene += Part("TSaperPickObject", "right_yellow_button_mask", 200, 300, {"idle", "active"});
    scene += Part("TSaperPickObject", "right_pan", 300, 300, {"idle", "active"}, "group=\"bomb_part_group_hnd\"");
    scene += Stated("crash_bum", {"idle", "anim_boom"});
    scene += Stated("key", {"idle", "key_state_1", "key_state_exit"}, "TMinigameSaperKeyObject");
    for (const char* hint : kHints) scene += Stated(hint, kHintStates);
    WriteMinigame("TMinigameSaperScreen", "", scene, R"(<tasks>
      <task id="defused"><condition><po_placed item="puz_operate_bomb_part_1"/></condition></task>
      <task id="finale"><condition><po_placed item="puz_operate_bomb_part_2"/></condition></task>
      <task id="boom"><condition><po_placed item="puz_operate_bomb_part_boom"/></condition></task></tasks>)",
                  Stated("fail_auto_exit_minigame", {"hidden", "appear"}));
    screen_ = Enter<TMinigameSaperScreen>();
    // Clicks find what the last draw listed.
    if (screen_) Current()->GetScene(0)->RebuildDrawList();
    return screen_;
  }

  TMinigameSaperSaveObject& Save() { return *As<TMinigameSaperSaveObject>("save_object"); }
  int32_t Stage() { return Save().stage; }
  // A click on the middle of the object's frame.
  bool Click(const char* id) {
    TSceneObject* object = Object(id);
    EXPECT_NE(object, nullptr) << id;
    return object && screen_->OnMouseDown(TPoint(int(object->Position().x) + 50, int(object->Position().y) + 50));
  }
  TSceneObject* Carried() { return screen_->Drag().active ? screen_->Drag().dragged : nullptr; }
  // The regulators turned to (1, 2) from their start at (0, 1).
  void SetRegulators() {
    Object("regul_1")->SetObjectState(str("next_state"));
    Object("regul_2")->SetObjectState(str("next_state"));
  }
  bool Complete(const char* task) { return Task(task).complete; }
  std::vector<std::string> HintStates() {
    std::vector<std::string> out;
    for (const char* hint : kHints)
      if (StateOf(hint) != "idle") out.push_back(std::string(hint) + "=" + StateOf(hint));
    return out;
  }
  void ClearHints() {
    for (const char* hint : kHints) Object(hint)->SetObjectState(str("idle"));
  }
  // From the start to the cut wire's stage: regulators (unless set already), button, switch, tumblers 2, 3, 5.
  void PlayToStageTwo(bool regulators = true) {
    if (regulators) SetRegulators();
    Click("right_yellow_button_mask");
    Click("tool_otv");
    Click("right_perekl");
    Click("inv_place");
    for (const char* id : {"tumbler_2", "tumbler_3", "tumbler_5"}) Click(id);
  }

  TMinigameSaperScreen* screen_ = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(SaperTest, TheButtonAtOneTwoArmsThenDetonatesAndAStrayTumblerDetonates) {
  ASSERT_NE(EnterBomb(), nullptr);
  EXPECT_EQ(StateOf("tool_otv"), "visible");
  // At (0, 1) the button detonates.
  EXPECT_TRUE(Click("right_yellow_button_mask"));
  EXPECT_EQ(StateOf("crash_bum"), "anim_boom");
  EXPECT_EQ(Stage(), kSaperSetRegulators);

  Object("crash_bum")->SetObjectState(str("idle"));
  SetRegulators();
  EXPECT_TRUE(Click("right_yellow_button_mask"));
  EXPECT_EQ(Stage(), kSaperTurnSwitch);
  EXPECT_EQ(StateOf("right_yellow_button_mask"), "active");
  EXPECT_EQ(StateOf("crash_bum"), "idle");
  // Pressed again in stage 1 it detonates.
  Click("right_yellow_button_mask");
  EXPECT_EQ(StateOf("crash_bum"), "anim_boom");

  Object("crash_bum")->SetObjectState(str("idle"));
  Click("tumbler_3");
  EXPECT_EQ(As<TSaperSwitchObject>("tumbler_3")->value, 1);
  EXPECT_EQ(StateOf("tumbler_3"), "_off");
  EXPECT_EQ(Save().tumblers[str("tumbler_3")], 1);
  EXPECT_EQ(StateOf("crash_bum"), "anim_boom");
}

TEST_F(SaperTest, TheExplosionReportsResetsAndLeaves) {
  ASSERT_NE(EnterBomb(), nullptr);
  SetRegulators();
  Click("right_yellow_button_mask");
  Click("tumbler_1");
  Object("key")->SetObjectState(str("key_state_1"));
  EXPECT_EQ(Stage(), kSaperExploded);
  // Clicks are ignored while the bomb goes off.
  EXPECT_FALSE(Click("tumbler_2"));
  EXPECT_EQ(As<TSaperSwitchObject>("tumbler_2")->value, 0);

  screen_->Update(15);
  EXPECT_TRUE(Complete("boom"));
  EXPECT_EQ(StateOf("fail_auto_exit_minigame", kScenePosPanel), "appear");
  EXPECT_EQ(Stage(), kSaperSetRegulators);
  EXPECT_EQ(As<TSaperRegulatorObject>("regul_1")->value, 0);
  EXPECT_EQ(As<TSaperRegulatorObject>("regul_2")->value, 1);
  EXPECT_EQ(CurrentFrameName(*Object("regul_2")), str("reg1"));
  EXPECT_EQ(As<TSaperSwitchObject>("tumbler_1")->value, 0);
  // The tumbler keeps its picture; the save object holds every entry at 0 again.
  EXPECT_EQ(StateOf("tumbler_1"), "_off");
  EXPECT_EQ(Save().tumblers[str("tumbler_1")], 0);
  EXPECT_EQ(Save().tumblers.size(), size_t(5));
  EXPECT_FALSE(Complete("defused"));
}

TEST_F(SaperTest, TheDefusingStageByStage) {
  ASSERT_NE(EnterBomb(), nullptr);
  // The screwdriver turns the regulators in stage 0 and stays in the hand.
  Click("tool_otv");
  EXPECT_EQ(Carried(), Object("tool_otv"));
  EXPECT_EQ(StateOf("tool_otv"), "start_drag");
  Click("reg_place");
  EXPECT_EQ(StateOf("reg_place"), "active");
  EXPECT_EQ(Carried(), Object("tool_otv"));
  Click("inv_place");
  EXPECT_EQ(Carried(), nullptr);
  EXPECT_EQ(StateOf("tool_otv"), "reset_action");

  PlayToStageTwo();
  EXPECT_EQ(Stage(), kSaperCutWire);
  EXPECT_EQ(StateOf("right_perekl"), "active");
  EXPECT_EQ(StateOf("crash_bum"), "idle");

  // The bolts: the first "active", the second "open_up", again "open_up"; the tool stays in the hand.
  Click("tool_otv");
  Click("right_pan_but_1_mask");
  EXPECT_EQ(StateOf("right_pan_but_1_mask"), "active");
  Click("right_pan_but_2_mask");
  EXPECT_EQ(StateOf("right_pan_but_2_mask"), "open_up");
  Object("right_pan_but_2_mask")->SetObjectState(str("idle"));
  Click("right_pan_but_2_mask");
  EXPECT_EQ(StateOf("right_pan_but_2_mask"), "open_up");
  EXPECT_EQ(Carried(), Object("tool_otv"));
  Click("inv_place");
  Click("right_pan");
  EXPECT_EQ(Save().panelOpen, 1);

  // The wire cut with the right tumblers: stages 3 and 4 and the first report in one click.
  Click("tool_kus");
  Click("right_pr_2");
  EXPECT_EQ(StateOf("right_pr_2"), "active");
  EXPECT_EQ(Stage(), kSaperFinale);
  EXPECT_TRUE(Complete("defused"));
  EXPECT_EQ(Carried(), nullptr);
  EXPECT_EQ(StateOf("tool_kus"), "reset_action");

  // The finale cannot be left; its end is reported on the next update.
  screen_->ExitMinigame();
  EXPECT_EQ(Scene(), "room3");
  Object("key")->SetObjectState(str("key_state_exit"));
  EXPECT_EQ(Save().exitPending, 1);
  EXPECT_FALSE(Complete("finale"));
  screen_->Update(15);
  EXPECT_TRUE(Complete("finale"));
  EXPECT_EQ(Save().exitPending, 0);
}

TEST_F(SaperTest, ToolsAtWrongPlacesAndWrongStages) {
  ASSERT_NE(EnterBomb(), nullptr);
  // A place without the tool's group: nothing, the tool stays.
  Click("tool_otv");
  Click("other_place");
  EXPECT_EQ(StateOf("other_place"), "idle");
  EXPECT_EQ(Carried(), Object("tool_otv"));
  // The switch in stage 0: "wrong", and the tool goes back.
  Click("right_perekl");
  EXPECT_EQ(StateOf("right_perekl"), "wrong");
  EXPECT_EQ(Carried(), nullptr);
  EXPECT_EQ(Stage(), kSaperSetRegulators);
  // A wrong place takes the tool and sends it back.
  Click("tool_kus");
  Click("wrong_place");
  EXPECT_EQ(StateOf("wrong_place"), "active");
  EXPECT_EQ(StateOf("tool_kus"), "reset_action");
  EXPECT_EQ(Carried(), nullptr);
  // A tumbler clicked with a tool in the hand is not pressed.
  Click("tool_kus");
  Click("tumbler_1");
  EXPECT_EQ(As<TSaperSwitchObject>("tumbler_1")->value, 0);
  EXPECT_EQ(Carried(), Object("tool_kus"));
  Click("inv_place");

  // The right tumblers in stage 1: the wire gives "wrong".
  SetRegulators();
  Click("right_yellow_button_mask");
  for (const char* id : {"tumbler_2", "tumbler_3", "tumbler_5"}) Click(id);
  Object("crash_bum")->SetObjectState(str("idle"));
  Click("tool_kus");
  Click("right_pr_2");
  EXPECT_EQ(StateOf("right_pr_2"), "wrong");
  EXPECT_EQ(Stage(), kSaperTurnSwitch);
  EXPECT_EQ(Carried(), nullptr);
  // Dropped on nothing the tool goes back.
  Object("tool_kus")->SetObjectState(str("idle"));
  EXPECT_FALSE(As<TSaperToolObject>("tool_kus")->DragOn(TPoint(0, 0), nullptr));
  EXPECT_EQ(StateOf("tool_kus"), "reset_action");
}

TEST_F(SaperTest, HintsFollowTheStage) {
  ASSERT_NE(EnterBomb(), nullptr);
  game.minigameHintTime = 5000;
  screen_->Hint();
  EXPECT_EQ(HintStates(), (Strings{"regul_regulyators_hint=hint_to_long"}));
  EXPECT_EQ(HintValue("hint_timer"), 5000);
  ClearHints();
  SetRegulators();
  screen_->Hint();
  EXPECT_EQ(HintStates(), (Strings{"right_yellow_button_hint=hint_to"}));
  ClearHints();

  PlayToStageTwo(false);
  ASSERT_EQ(Stage(), kSaperCutWire);
  // A wrong tumbler up with the right ones set: the three right ones, nothing else.
  Click("tumbler_1");
  screen_->Hint();
  EXPECT_EQ(HintStates(), (Strings{"tumbler_2_hint=hint_to", "tumbler_3_hint=hint_to", "tumbler_5_hint=hint_to"}));
  ClearHints();
  Click("tumbler_1");
  Click("tumbler_5");
  screen_->Hint();
  EXPECT_EQ(HintStates(), (Strings{"tumbler_5_hint=hint_to"}));
  ClearHints();
  Click("tumbler_5");
  screen_->Hint();
  EXPECT_EQ(HintStates(), (Strings{"tool_otv_hint=hint", "right_pan_but_1_hint=hint_to", "right_pan_but_2_hint=hint_to"}));
  ClearHints();

  // With a tool on the cursor the request is refused without a word.
  Click("tool_otv");
  const int32_t timer = HintValue("hint_timer");
  screen_->Hint();
  EXPECT_EQ(HintStates(), Strings{});
  EXPECT_EQ(HintValue("hint_timer"), timer);
  Click("right_pan_but_1_mask");
  Click("right_pan_but_2_mask");
  Click("inv_place");
  screen_->Hint();
  EXPECT_EQ(HintStates(), (Strings{"right_pan_hint=hint_to"}));
  ClearHints();
  Click("right_pan");
  screen_->Hint();
  EXPECT_EQ(HintStates(), (Strings{"tool_kus_hint=hint", "right_pr_2_hint=hint_to"}));
  ClearHints();

  // Once the wire is cut there is nothing to hint and the countdown does not restart.
  Click("tool_kus");
  Click("right_pr_2");
  ASSERT_EQ(Stage(), kSaperFinale);
  const int32_t before = HintValue("hint_timer");
  screen_->Hint();
  EXPECT_EQ(HintStates(), Strings{});
  EXPECT_EQ(HintValue("hint_timer"), before);
  // The countdown's button follows the time left, the game counted as unfinished.
  for (int i = 0; i < 5000 && HintValue("hint_timer") > 0; ++i) screen_->Update(15);
  EXPECT_EQ(StateOf("hint_btn", kScenePosPanel), "normal");
}

TEST_F(SaperTest, TheScreenFileGivesThePanelOnly) {
  TMinigameSaperScreen screen;
  for (const auto& [text, panel] : {std::pair{R"(<screen><config panel="side" hint_name="x"/></screen>)", "side"},
                                    std::pair{R"(<other><config panel="side"/></other>)", ""}}) {
    TiXmlDocument document;
    document.Parse(text);
    screen.ReadConfig(document);
    EXPECT_EQ(screen.GetPanelId(), str(panel)) << text;
  }
}

TEST_F(SaperTest, EscapeClearsTheHoverFirst) {
  ASSERT_NE(EnterBomb(), nullptr);
  screen_->OnMouseMove(TPoint(250, 350));
  EXPECT_EQ(screen_->Hovered(), Object("right_yellow_button_mask"));
  EXPECT_TRUE(screen_->OnKeyDown(27, 0));
  // (10, 10) is the screwdriver.
  EXPECT_EQ(screen_->Hovered(), Object("tool_otv"));
}

TEST_F(SaperTest, ASceneWithoutATumblerLeavesTheGameInert) {
  ASSERT_NE(EnterBomb("tumbler_5"), nullptr);
  EXPECT_NE(ReadLog().find("ERROR: Bomb game 'mgscreen' needs 'save_object'"), std::string::npos);
  EXPECT_EQ(screen_->saveObject, nullptr);
  EXPECT_EQ(CurrentSaperGame(), nullptr);
  Click("tumbler_1");
  EXPECT_EQ(As<TSaperSwitchObject>("tumbler_1")->value, 0);
  Click("right_yellow_button_mask");
  EXPECT_EQ(StateOf("crash_bum"), "idle");
  Object("key")->SetObjectState(str("key_state_1"));
  screen_->Update(15);
  screen_->Hint();
  EXPECT_FALSE(Complete("boom"));
  screen_->ExitMinigame();
  EXPECT_EQ(Scene(), "room1");
}

TEST_F(SaperTest, ASaveInTheMiddleKeepsTheStage) {
  OpenPrefs();
  ASSERT_NE(EnterBomb(), nullptr);
  PlayToStageTwo();
  Click("tool_otv");
  Click("right_pan_but_1_mask");
  Click("inv_place");
  ASSERT_TRUE(game.SaveGame(nullptr));
  Click("tumbler_2");
  ASSERT_TRUE(game.LoadGame(nullptr));
  screen_ = dynamic_cast<TMinigameSaperScreen*>(game.CurrentScreen());
  ASSERT_NE(screen_, nullptr);
  Current()->GetScene(0)->RebuildDrawList();
  EXPECT_EQ(Stage(), kSaperCutWire);
  EXPECT_EQ(Save().bolts[str("right_pan_but_1_mask")], 1);
  EXPECT_EQ(Save().tumblers[str("tumbler_2")], 1);
  EXPECT_EQ(As<TSaperSwitchObject>("tumbler_2")->value, 1);
  EXPECT_EQ(As<TSaperRegulatorObject>("regul_2")->value, 2);
  EXPECT_EQ(CurrentFrameName(*Object("regul_2")), str("reg2"));
  // And the game goes on from there.
  Click("tool_otv");
  Click("right_pan_but_2_mask");
  EXPECT_EQ(StateOf("right_pan_but_2_mask"), "open_up");
}

TEST_F(SaperTest, RegulatorsTurnRoundAndKeepTheirPositionInTheRecord) {
  ASSERT_NE(EnterBomb(), nullptr);
  auto* regulator = As<TSaperRegulatorObject>("regul_1");
  regulator->SetValue(11);
  regulator->SetObjectState(str("next_state"));
  EXPECT_EQ(regulator->value, 0);
  EXPECT_EQ(CurrentFrameName(*regulator), str("reg0"));
  // A position without a frame shows none.
  regulator->SetValue(40);
  EXPECT_EQ(regulator->CurrentFrame(), nullptr);

  regulator->SetValue(7);
  regulator->initialValue = 4;
  TScene* scene = Current()->GetScene(0);
  TSaveBuffer saved;
  ASSERT_TRUE(scene->SaveState(saved));
  regulator->SetValue(2);
  regulator->initialValue = 0;
  saved.Seek(0);
  ASSERT_TRUE(scene->LoadState(saved));
  // The scene's objects are new ones: the screen looks them up again, as on an activation.
  screen_->ForgetHoverAndFocus();
  screen_->FindObjects();
  scene->RebuildDrawList();
  regulator = As<TSaperRegulatorObject>("regul_1");
  EXPECT_EQ(regulator->value, 7);
  EXPECT_EQ(regulator->initialValue, 4);
  EXPECT_EQ(CurrentFrameName(*regulator), str("reg7"));

  // A tumbler clicked twice is back at 0 and "_on"; the save object follows each click.
  auto* tumbler = As<TSaperSwitchObject>("tumbler_4");
  Click("tumbler_4");
  EXPECT_EQ(Save().tumblers[str("tumbler_4")], 1);
  Click("tumbler_4");
  EXPECT_EQ(tumbler->value, 0);
  EXPECT_EQ(StateOf("tumbler_4"), "_on");
  EXPECT_EQ(Save().tumblers[str("tumbler_4")], 0);
  // Outside the game it does not turn.
  screen_->ExitMinigame();
  ASSERT_EQ(Scene(), "room1");
  tumbler->Toggle();
  EXPECT_EQ(tumbler->value, 0);
}

// The record of a save object alone in a scene, with a third bolt.
std::string SavedBomb(int32_t stage) {
  TScene scene;
  auto* save = static_cast<TMinigameSaperSaveObject*>(CreateSceneObject("TMinigameSaperSaveObject"));
  save->SetId(str("save_object"));
  save->SetScene(&scene);
  scene.Roots().PushBack(save);
  save->stage = stage;
  save->bolts[str("zz_bolt")] = 3;
  TSaveBuffer buffer;
  scene.SaveState(buffer);
  return std::string(reinterpret_cast<const char*>(buffer.Data()), size_t(buffer.Size()));
}

TEST_F(SaperTest, ASaveObjectRecordThatLiesFailsTheLoad) {
  const std::string good = SavedBomb(kSaperCutWire);
  // The bolt count sits before the first key's length.
  const size_t key = good.find("right_pan_but_1_mask");
  ASSERT_NE(key, std::string::npos);
  const size_t count = key - 8, stage = count - 12;
  ASSERT_EQ(good[count], 3);
  ASSERT_EQ(good[stage], kSaperCutWire);
  struct Case {
    size_t at;
    char byte;
  } cases[] = {{count, '\x7f'}, {count + 3, '\x40'}, {count + 3, '\x80'}, {stage, 7}, {stage + 3, '\x80'}};
  for (const Case& c : cases) {
    std::string record = good;
    record[c.at] = c.byte;
    TScene scene;
    TSaveBuffer in;
    in.Assign(record.data(), int(record.size()));
    EXPECT_FALSE(scene.LoadState(in)) << c.at;
    EXPECT_EQ(scene.Roots().Count(), 0);
  }
  EXPECT_NE(ReadLog().find("Saved TMinigameSaperSaveObject record of 'save_object' is cut short"), std::string::npos);
  TScene scene;
  TSaveBuffer in;
  in.Assign(good.data(), int(good.size()));
  ASSERT_TRUE(scene.LoadState(in));
  auto* save = dynamic_cast<TMinigameSaperSaveObject*>(scene.FindById(str("save_object")));
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->bolts.size(), size_t(3));
  EXPECT_EQ(save->stage, kSaperCutWire);
}

}  // namespace
}  // namespace QB50::test
