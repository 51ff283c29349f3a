// The safe game: hints reveal the code's digits where the scene left off, with the hint countdown.
#include "game/minigames/safe.h"

#include <gtest/gtest.h>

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

TEST_F(SafeTest, AMissingDigitEndsTheCount) {
  TMinigameSafeScreen* screen = EnterSafe(4, 2);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(Revealed(), 1);
}

}  // namespace
}  // namespace QB50::test
