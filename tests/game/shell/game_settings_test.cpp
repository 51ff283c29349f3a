// The game's start-up settings: the publisher file, the key kept from scripts, the metrics declaration.
#include "game/shell/game_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "core/runtime/clock.h"
#include "core/runtime/settings.h"
#include "core/services/game_state.h"
#include "core/ui/window_script.h"
#include "tests/game/shell/shell_fixture.h"

namespace QB50::test {
namespace {

class GameSettingsTest : public ShellTest {};

// Outer blanks and line ends are cut while inner spaces stay, so "Harbour Games\r\n" becomes
// "Harbour Games". Letters, digits, underscores, hyphens and a dot inside the name pass. A slash,
// a semicolon or a bare ".." makes the whole name fall back to the default; the rest is not
// salvaged.
TEST_F(GameSettingsTest, PublisherFileIsTrimmedAndKeptOnlyAsAFolderName) {
  IndexAssets();
  const struct {
    // Null means that no file is written at all, while "" writes an empty one. Both must end in
    // the default name.
    const char* text;
    const char* publisher;
  } kCases[] = {
      {nullptr, "Quellimond"},          // no file
      {"", "Quellimond"},               // empty file
      {"Harbour Games\r\n", "Harbour Games"},
      {"  Tide_Works-2.0 ", "Tide_Works-2.0"},
      {"../../etc", "Quellimond"},
      {"..", "Quellimond"},
      {"a/b", "Quellimond"},
      {"Name;rm", "Quellimond"},
  };
  const std::string path = folder_.Path() + "/assets/publisher.txt";
  for (const auto& c : kCases) {
    // The file of the previous case goes first, or a case without a file would read the old name.
    // In the first round there is nothing to remove, and the failed call does no harm.
    std::remove(path.c_str());
    if (c.text) WriteAsset("publisher.txt", c.text);
    // The label replaces null with words because streaming a null char pointer is undefined.
    EXPECT_EQ(std::string(ReadPublisherName().CStr()), c.publisher) << (c.text ? c.text : "(no file)");
  }
  // Only the first 128 bytes count.
  WriteAsset("publisher.txt", std::string(200, 'p'));
  EXPECT_EQ(std::string(ReadPublisherName().CStr()), std::string(128, 'p'));
}

TEST_F(GameSettingsTest, GameSettingsWinOverTheSettingsFileAndKeepTheKeyFromScripts) {
  IndexAssets();
  // Set before GameSettings runs, in the place of a value read from the settings file. The check
  // for "Wobbleton" then proves that it was overwritten.
  SetSetting("gamename", "From The File");
  GameSettings();
  EXPECT_EQ(GetSetting("gamename"), str("Wobbleton"));
  EXPECT_EQ(GetSetting("publisher"), str("Quellimond"));
  EXPECT_EQ(GetSetting("zngamemodename1"), str("wobble-town-normal-mode"));
  EXPECT_EQ(GetSetting("zngamemedalname2"), str("wobble-town-medal2"));
  EXPECT_FALSE(GetSetting("encryptionkey").IsEmpty());
  TWindowScript script;
  // The key is present for C++ code, yet the script gets its own default "none" back. The game
  // name is asked for in the same string to show that GetConfig does answer for other settings, so
  // "none" is not a general failure.
  ASSERT_TRUE(script.DoLuaString(str("return GetConfig('encryptionkey', 'none') .. '|' .. GetConfig('gamename', '')"),
                                 -1, 1));
  EXPECT_EQ(script.PopString(), str("none|Wobbleton"));
}

// Records what the game state is told.
class StateRecorder : public TGameStateHandler {
 public:
  // The vector belongs to the caller and must outlive the handler. The test declares it before
  // adding the recorder.
  explicit StateRecorder(std::vector<std::string>* out) : out_(out) {}
  bool HandleState(const char* key, const char* value) override {
    out_->push_back(std::string(key) + "=" + value);
    return false;
  }

 private:
  std::vector<std::string>* out_;
};

TEST_F(GameSettingsTest, SessionMetricsAreDeclaredInOrder) {
  std::vector<std::string> seen;
  TGameState::GetInstance()->AddHandler(new StateRecorder(&seen));
  // The version has to be known before the declaration, which passes it on as the third entry.
  SetSetting("version", "1.2");
  DeclareSessionMetrics();
  TGameState::DestroyInstance();
  // This check stops the test because the lines below index up to 18. Entries 0 to 6 end with
  // "end-session", entry 7 opens the mark at 15, and the last one closes the mark at 59.
  ASSERT_EQ(seen.size(), 19u);
  EXPECT_EQ(seen[0], "SessionTime=1");
  EXPECT_EQ(seen[2], "add-value=1.2");
  EXPECT_EQ(seen[6], "end-session=SessionData");
  EXPECT_EQ(seen[7], "begin-elapsed(15)=Progress-15");
  EXPECT_EQ(seen[18], "end-elapsed(59)=Progress-59");
}

TEST_F(GameSettingsTest, SessionMetricsBecomeOneSessionRecordAtShutdown) {
  // Being static, the variable can be read by a lambda without captures, and the test can move the
  // clock by changing it.
  static int32_t now = 5000;
  const TTimerSource oldTimer = SetAppTimerSource([] { return now; });
  TGameState::AddHandler(new TEarlyLookHandler());
  TGameState* state = TGameState::GetInstance();
  state->SetState(str("userdatadir"), str(folder_.Path().c_str()));
  SetSetting("version", "1.2");
  // The order matters: the version is set before the declaration, and the high score arrives after
  // it, as it would during play. Both end up in the same record.
  DeclareSessionMetrics();
  state->SetState(str("LastGameHiScore"), str("5000"));
  // The clock goes from 5000 to 8000 ms, so the record must say 3 seconds; the starting value must
  // not count.
  now += 3000;
  // Destroying the state is what writes the record, so it comes before the file is read. It also
  // comes before the old timer returns, because the session's length is still to be taken from the
  // test's clock.
  TGameState::DestroyInstance();
  SetAppTimerSource(oldTimer);
  std::ifstream in(folder_.Path() + "/metrics.txt", std::ios::binary);
  // The binary mode keeps "\r\n" as written. The pattern must match the whole text, so a second
  // record would fail the test. Date and time are checked by their shape only, since they differ
  // on each run.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The version, the session's seconds, the high score and the swarm level that never arrived.
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(SessionData,\d\d\.\d\d\.\d{4},\d\d:\d\d:\d\d,3,1\.2,3,5000,""\r\n)")))
      << text;
}

}  // namespace
}  // namespace QB50::test
