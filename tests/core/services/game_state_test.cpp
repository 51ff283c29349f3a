// The game state: "++" counting, the mute step, handler chains and queries, the singleton's life and its Lua
// globals.
#include "core/services/game_state.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/sound/sound_manager.h"
#include "core/ui/window_script.h"
#include "tests/core/ui/ui_fixture.h"

namespace QB50::test {
namespace {

bool gAppPresent = false;

// Records what it is offered and answers as configured.
class Probe : public TGameStateHandler {
 public:
  Probe(std::vector<std::string>* log, const char* tag) : log_(log), tag_(tag) {}
  ~Probe() override { log_->push_back(tag_ + " deleted" + (closed ? " closed" : "")); }
  bool HandleState(const char* key, const char* value) override {
    log_->push_back(tag_ + " " + key + "=" + value);
    return consume;
  }
  const char* FilterState(const char* key, const char* value) override {
    if (!append) return TGameStateHandler::FilterState(key, value);
    filtered_ = std::string(value) + tag_;
    return filtered_.c_str();
  }
  bool QueryRestartMode() override { return restart; }
  bool QueryJumpToMenu() override { return jump; }
  bool QueryMuteGame() override { return mute; }

  bool consume = false, append = false, restart = false, jump = false, mute = false;

 private:
  std::vector<std::string>* log_;
  std::string tag_;
  std::string filtered_;
};

class GameStateTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    wm_->SetScript(new TWindowScript());
    gAppPresent = true;
    SetApplicationPresenceQuery([] { return gAppPresent; });
  }
  void TearDown() override {
    TGameState::DestroyInstance();
    SetApplicationPresenceQuery(nullptr);
    UiTest::TearDown();
  }
  Probe* Add(const char* tag) {
    auto* probe = new Probe(&log_, tag);
    TGameState::AddHandler(probe);
    return probe;
  }
  std::vector<std::string> log_;
};

TEST_F(GameStateTest, PlusPlusCountsFromNothingAndStopsAtTheInt32Maximum) {
  Add("a");
  TGameState* state = TGameState::GetInstance();
  state->SetState(str("++score"), str("ignored"));
  state->SetState(str("++score"), str(""));
  EXPECT_EQ(state->GetState(str("score")), str("2"));
  EXPECT_EQ(log_, (std::vector<std::string>{"a score=1", "a score=2"}));
  state->SetStateInt(str("big"), INT_MAX);
  state->SetState(str("++big"), str(""));
  EXPECT_EQ(state->GetState(str("big")), str("2147483647"));
  // An absent key reads empty; a value without digits counts as 0.
  EXPECT_EQ(state->GetState(str("absent")), str(""));
  state->SetState(str("word"), str("abc"));
  state->SetState(str("++word"), str(""));
  EXPECT_EQ(state->GetState(str("word")), str("1"));
}

TEST_F(GameStateTest, MuteSavesAndRestoresTheMasterVolumeUnlessAHandlerConsumesIt) {
  TSoundManager sound;
  sound.SetMasterVolume(0.6f);
  Probe* probe = Add("a");
  TGameState* state = TGameState::GetInstance();
  state->SetState(str("mute"), str("1"));
  EXPECT_FLOAT_EQ(sound.GetGroupVolume(-1), 0.0f);
  state->SetState(str("mute"), str("1"));  // already muted: the saved volume stays
  EXPECT_FLOAT_EQ(sound.GetGroupVolume(-1), 0.0f);
  EXPECT_TRUE(state->QueryMuteGame());
  state->SetStateInt(str("mute"), 0);
  EXPECT_FLOAT_EQ(sound.GetGroupVolume(-1), 0.6f);
  EXPECT_FALSE(state->QueryMuteGame());
  probe->consume = true;
  state->SetState(str("mute"), str("1"));
  EXPECT_FLOAT_EQ(sound.GetGroupVolume(-1), 0.6f);
  EXPECT_TRUE(state->QueryMuteGame());  // the value is stored all the same
}

TEST_F(GameStateTest, HandlersChainInListOrder) {
  Probe* a = Add("a");
  Probe* b = Add("b");
  TGameState* state = TGameState::GetInstance();
  a->append = b->append = true;
  state->SetState(str("level"), str("x"));
  EXPECT_EQ(state->GetState(str("level")), str("xab"));
  // A consuming handler hides the change from the later ones.
  a->consume = true;
  state->SetState(str("level"), str("y"));
  EXPECT_EQ(log_, (std::vector<std::string>{"a level=x", "b level=x", "a level=y"}));
  // Each query is true at the first handler that says so.
  EXPECT_FALSE(state->QueryRestartMode());
  EXPECT_FALSE(state->QueryJumpToMenu());
  EXPECT_FALSE(state->QueryMuteGame());
  b->restart = true;
  b->jump = true;
  b->mute = true;
  EXPECT_TRUE(state->QueryRestartMode());
  EXPECT_TRUE(state->QueryJumpToMenu());
  EXPECT_TRUE(state->QueryMuteGame());
}

TEST_F(GameStateTest, NullBeforeTheApplicationAndEarlyHandlersSeeTheStartUpKeys) {
  gAppPresent = false;
  EXPECT_EQ(TGameState::GetInstance(), nullptr);
  EXPECT_FALSE(TGameState::Exists());
  Add("early");  // a portal bridge is added before the application exists
  gAppPresent = true;
  TGameState* state = TGameState::GetInstance();
  ASSERT_NE(state, nullptr);
  Add("late");
  state->SetState(str("cmdline"), str("-msn"));
  EXPECT_EQ(TGameState::GetHandlerCount(), 2u);
  TGameState::DestroyInstance();
  EXPECT_EQ(TGameState::GetHandlerCount(), 0u);
  EXPECT_EQ(log_, (std::vector<std::string>{"early cmdline=-msn", "late cmdline=-msn", "early deleted closed",
                                            "late deleted closed"}));
}

TEST_F(GameStateTest, LuaGlobalsTakeNumbersAndMissingArgumentsAsText) {
  Probe* probe = Add("a");
  TGameState* state = TGameState::GetInstance();
  TWindowScript* script = wm_->GetScript();
  ASSERT_TRUE(script->DoLuaString(str("_SetState('n', 5); _SetState('k'); _SetState('++n', 1)")));
  EXPECT_EQ(state->GetState(str("n")), str("6"));
  EXPECT_EQ(log_[1], "a k=");
  probe->restart = true;
  ASSERT_TRUE(script->DoLuaString(
      str("return GetState('n') .. '|' .. GetState() .. '|' .. tostring(QueryRestartMode()) .. "
          "tostring(QueryJumpToMenu()) .. tostring(QueryMuteGame())"), -1, 1));
  EXPECT_STREQ(script->PopString().CStr(), "6||truefalsefalse");
}

}  // namespace
}  // namespace QB50::test
