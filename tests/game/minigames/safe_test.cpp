// The safe game: hints reveal the code's digits where the scene left off, with the hint countdown; and the
// countdown text that the safe and the puzzle screens write afresh after each activation.
#include "game/minigames/safe.h"

#include <gtest/gtest.h>

#include "game/minigames/puzzle_screens.h"
#include "game/scene/text_object.h"
#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

class SafeTest : public MinigameTest {
 public:
  // Digits "d1".."d4" (the first `shown` visible; `missing` left out), hint marks "h1".."h4", the action object.
  TMinigameSafeScreen* EnterSafe(int shown, int missing = 0) {
    std::string scene = R"(<object type="TMinigameSafeSaveObject" id="save_object"/>)" +
                        Stated("action_object", {"idle", "activate"});
    for (int n = 1; n <= 4; ++n) {
      if (n == missing) continue;
      const std::string digit = "d" + std::to_string(n);
      scene += n <= shown ? Stated(digit, {"appear", "invisible"}) : Stated(digit, {"invisible", "appear"});
      scene += Stated("h" + std::to_string(n), {"idle", "hint"});
    }
    WriteMinigame("TMinigameSafeScreen", "hint_name=\"h\" text_name=\"d\"", scene);
    return Enter<TMinigameSafeScreen>();
  }
  int32_t Revealed() { return As<TMinigameSafeSaveObject>("save_object")->revealedDigits; }
};

TEST_F(SafeTest, HintsGoOnFromTheDigitsShown) {
  TMinigameSafeScreen* screen = EnterSafe(2);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(Revealed(), 2);
  screen->Update(15);
  EXPECT_EQ(StateOf("hint_btn", kScenePosPanel), "normal");
  screen->Hint();
  EXPECT_EQ(StateOf("d3"), "appear");
  EXPECT_EQ(StateOf("h3"), "hint");
  EXPECT_EQ(StateOf("d4"), "invisible");
  EXPECT_EQ(Revealed(), 3);
  EXPECT_EQ(HintValue("hint_timer"), game.hiddenHintTime);

  // While the safe is worked the button stays off and a request only turns it off.
  Object("action_object")->SetObjectState(str("activate"));
  screen->Update(100);
  EXPECT_EQ(StateOf("hint_btn", kScenePosPanel), "disabled");
  Object("hint_btn", kScenePosPanel)->SetObjectState(str("normal"));
  screen->Hint();
  EXPECT_EQ(StateOf("hint_btn", kScenePosPanel), "disabled");
  EXPECT_EQ(Revealed(), 3);
}

TEST_F(SafeTest, AfterFourHintsTheButtonStaysOff) {
  TMinigameSafeScreen* screen = EnterSafe(0);
  ASSERT_NE(screen, nullptr);
  game.hiddenHintTime = 2000;
  for (int n = 1; n <= 4; ++n) {
    screen->Update(15);
    EXPECT_EQ(StateOf("hint_btn", kScenePosPanel), n == 1 ? "normal" : "disabled");
    for (int i = 0; i < 200 && StateOf("hint_btn", kScenePosPanel) != "normal"; ++i) screen->Update(15);
    ASSERT_EQ(StateOf("hint_btn", kScenePosPanel), "normal") << "hint " << n;
    screen->Hint();
    EXPECT_EQ(Revealed(), n);
  }
  screen->Update(15);
  EXPECT_EQ(HintValue("last_time"), -1);
  EXPECT_EQ(StateOf("hint_timer", kScenePosPanel), "invisible");
  for (int i = 0; i < 200; ++i) screen->Update(15);
  EXPECT_EQ(HintValue("hint_timer"), 0);
  EXPECT_EQ(StateOf("hint_btn", kScenePosPanel), "disabled");
}

TEST_F(SafeTest, LeavingUnbindsThePanelsButtons) {
  ASSERT_NE(EnterSafe(0), nullptr);
  ASSERT_TRUE(Walk("exit_minigame"));
  TScene* panel = Current()->GetScene(kScenePosPanel);
  ASSERT_NE(panel, nullptr);
  // A hint clicked on the panel elsewhere no longer reaches the safe.
  EXPECT_TRUE(panel->Script()->DoLuaString(str("assert(OnHintButtonClick == nil and OnExitButtonClick == nil)")));
}

TEST_F(SafeTest, AMissingDigitEndsTheCount) {
  TMinigameSafeScreen* screen = EnterSafe(4, 2);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(Revealed(), 1);
}

// The panel's countdown text is made anew with the screen, as after a load: each screen that counts down
// writes it on its first step, though the whole seconds left are those last shown.
class CountdownTextTest : public MinigameTest {
 public:
  void SetUp() override {
    MinigameTest::SetUp();
    Write("strings.xml", "<Workbook><Table>" + Row("outline_2_000000_font", "[%%s]") + "</Table></Workbook>");
    ASSERT_TRUE(strings_.Load(str(Name("strings.xml").c_str())));
  }
};

TEST_F(CountdownTextTest, TheCountdownTextIsWrittenOnTheFirstStepAfterEachActivation) {
  const struct {
    const char* type;
    const char* config;
    const char* scene;
    const char* exit;
  } screens[] = {
      {"TPuzzleScreen", "task_name=\"A\"", "", "exit_puzzle"},
      {"TPuzzlePhotoScreen", "task_name=\"A\"", "", "exit_puzzle"},
      {"TMinigameSafeScreen", "hint_name=\"h\" text_name=\"d\"",
       R"(<object type="TMinigameSafeSaveObject" id="save_object"/><object type="TImageObject" id="action_object"/>)",
       "exit_minigame"},
  };
  for (const auto& c : screens) {
    WriteMinigame(c.type, c.config, c.scene, R"(<tasks><task id="A"><condition><token item="a"/></condition></task></tasks>)");
    ASSERT_NE(Enter<TMinigameScreen>(), nullptr) << c.type;
    TDataStorage::TDataStorageMap* map = nullptr;
    int32_t *left = nullptr, *shown = nullptr;
    game.DataStorage().GetMap(str("mg"), &map);
    map->GetValue(str("hint_timer"), &left);
    map->GetValue(str("last_time"), &shown);
    ASSERT_TRUE(Walk(c.exit)) << c.type;
    *left = 5500;
    *shown = 5;
    ASSERT_NE(Enter<TMinigameScreen>(), nullptr) << c.type;
    auto* text = As<TTextObject>("hint_timer", kScenePosPanel);
    ASSERT_NE(text, nullptr);
    text->SetText(str());
    Current()->Update(15);
    EXPECT_EQ(text->Text(), str("[00:05]")) << c.type;
    EXPECT_EQ(StateOf("hint_timer", kScenePosPanel), "visible") << c.type;
  }
}

}  // namespace
}  // namespace QB50::test
