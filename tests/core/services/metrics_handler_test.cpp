// Play metrics through the engine's metrics handler, on a stepped clock, a fixed date and a temporary user
// folder: the record format, the stopwatches, the three kinds of block, the data folder and "time.dat".
#include "core/services/metrics_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/services/game_state.h"
#include "tests/core/ui/ui_fixture.h"

namespace QB50::test {
namespace {

// Feeds a metrics handler the key and value pairs a game would send and compares the files it
// leaves with the expected records. A test calls Start to make the handler and Open to name its
// folder, sends keys through Set, and moves time on by adding milliseconds to gTestNow. Lines and
// ReadTime then read the results back from disk. Finish ends the session, which is when session
// records, computer specs and the new play time are looked for.
constexpr uint32_t kMinute = 60000;

class MetricsTest : public UiTest {
 protected:
  // The user folder sits one level below the test's own root, so a file name that climbs out with
  // ".." would still land where the test can see it and TearDown removes it. The random number
  // keeps runs apart. The fixed date has a one-digit day, month, hour, minute and second, so each
  // expected record also checks the leading zeros.
  void SetUp() override {
    UiTest::SetUp();
    root_ = std::filesystem::temp_directory_path() / ("qb-metrics-" + std::to_string(std::random_device()()));
    folder_ = root_ / "user";
    std::filesystem::create_directories(folder_);
    oldDate_ = SetMetricsDateSource([] { return Platform::LocalDateTime{2026, 3, 7, 9, 5, 1}; });
  }
  void TearDown() override {
    // The handler goes first, while its date source, settings and folder still exist.
    handler_.reset();
    SetMetricsDateSource(oldDate_);
    ClearSettings();
    // With an error code, remove_all reports a failure instead of throwing, so UiTest::TearDown
    // still runs.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    UiTest::TearDown();
  }

  TEarlyLookHandler& Start() {
    handler_ = std::make_unique<TEarlyLookHandler>();
    return *handler_;
  }
  // Passes on the handler's answer: true when it takes the key for itself, false when the key is
  // left as ordinary state. It dereferences handler_, so Start must come first, and again after
  // Finish.
  bool Set(const std::string& key, const std::string& value) { return handler_->HandleState(key.c_str(), value.c_str()); }
  void Open() { Set("userdatadir", folder_.string()); }
  // The engine's end: the session records, then the handler goes.
  void Finish() {
    handler_->Shutdown();
    handler_.reset();
  }

  // A file that cannot be opened reads as an empty string, so Lines gives an empty list for a
  // missing file as well as for an empty one.
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The records of a file in the folder, each of which must end with CR LF.
  std::vector<std::string> Lines(const char* name = "metrics.txt") const {
    const std::string text = ReadFile(folder_ / name);
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      if (end == std::string::npos) {
        // A tail without CR LF is kept under a marker, so it cannot match an expected record and
        // shows up in the failure text.
        lines.push_back("<no line end>" + text.substr(at));
        break;
      }
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  void WriteTime(const std::string& bytes) const { std::ofstream(folder_ / "time.dat", std::ios::binary) << bytes; }
  // Least significant byte first, whatever the machine's own order: 14 minutes is 840000, or
  // 0x000CD140, and gives the bytes 40 D1 0C 00.
  static std::string Le32(uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
  }
  std::optional<uint32_t> ReadTime() const {
    const std::string bytes = ReadFile(folder_ / "time.dat");
    if (bytes.size() != 4) return std::nullopt;
    // Each char goes through uint8_t first. Where char is signed, a byte such as 0xD1 would
    // otherwise widen to a negative number and set all the higher bits.
    return uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 | uint32_t(uint8_t(bytes[2])) << 16 |
           uint32_t(uint8_t(bytes[3])) << 24;
  }
  static std::string Log() { return ReadFile(GetLogPath().CStr()); }

  std::filesystem::path root_, folder_;  // the user folder inside a folder of the test's own
  std::unique_ptr<TEarlyLookHandler> handler_;
  TLocalDateSource oldDate_ = nullptr;
};

TEST_F(MetricsTest, RecordsCarryTheDateTheTotalAndTheirFieldsQuoted) {
  Start();
  Open();
  // The total is written in whole seconds, rounded down: 3500 ms appears as 3 in each record
  // below.
  gTestNow += 3500;
  // Plain numbers stay bare, while text, an empty value or a comma brings quotes. A quote inside
  // is doubled, and CR and LF each turn into a space.
  const struct {
    const char* value;
    const char* field;
  } kCases[] = {
      {"42", "42"},
      {"1.2", "1.2"},
      {"4,2", "\"4,2\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"", "\"\""},
      {"Level 3", "\"Level 3\""},
      {"two\r\nlines", "\"two  lines\""},  // a line end would split the record
  };
  for (const auto& c : kCases) {
    EXPECT_TRUE(Set("begin-status", "Q"));
    EXPECT_TRUE(Set("add-value", c.value));
    EXPECT_TRUE(Set("end-status", "Q"));
  }
  // A name is written as it is unless a comma or a quote in it would break the line.
  for (const char* name : {"a,b", "cut\nname"}) {
    Set("begin-status", name);
    // The closing value does not have to repeat the block's name: the record still carries the
    // name given at the beginning.
    Set("end-status", "");
  }
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), std::size(kCases) + 2);
  for (size_t i = 0; i < std::size(kCases); ++i)
    EXPECT_EQ(lines[i], std::string("Q,07.03.2026,09:05:01,3,") + kCases[i].field) << kCases[i].value;
  EXPECT_EQ(lines[std::size(kCases)], "\"a,b\",07.03.2026,09:05:01,3");
  EXPECT_EQ(lines[std::size(kCases) + 1], "cut name,07.03.2026,09:05:01,3");
}

TEST_F(MetricsTest, EveryStatusKeyIsAStopwatch) {
  TEarlyLookHandler& h = Start();
  Open();
  // Reading uses a space before the name, setting uses a colon. The answer is in milliseconds,
  // right-aligned to twelve characters.
  const auto read = [&](const char* name) { return std::string(h.FilterState(("elapsed-time " + std::string(name)).c_str(), "")); };
  // With no block open "end-session" is an ordinary status key: it is kept, and its stopwatch runs.
  EXPECT_FALSE(Set("end-session", "SessionData"));
  Set("level", "3");
  gTestNow += 1000;
  // The value "0" stops the watch, so "level" stays at 1000 while "end-session" runs on to 6000.
  Set("level", "0");
  gTestNow += 5000;
  EXPECT_EQ(read("level"), "        1000");
  EXPECT_EQ(read("end-session"), "        6000");
  // "restart" sets the watch back to zero and lets it run: 250 + 250 gives the 500 read below,
  // without the earlier 1000.
  Set("level", "restart");
  gTestNow += 250;
  Set("level", "4");  // a value other than "0" keeps it running
  gTestNow += 250;
  EXPECT_EQ(read("level"), "         500");
  Set("elapsed-time:score", "70");
  EXPECT_EQ(read("score"), "          70");
  EXPECT_EQ(read("unknown"), "           0");
  EXPECT_STREQ(h.FilterState("level", "4"), "4");
  Set("begin-status", "S");
  Set("add-state", "end-session");
  // Timers go into a record as whole seconds, unlike the milliseconds of a read. The clock has
  // moved 6500 ms in all, so "end-session" gives 6, and the 500 ms of "level" give 0.
  Set("add-timer", "end-session");
  Set("add-timer", "level");
  Set("add-state", "never-set");
  Set("end-status", "S");
  EXPECT_EQ(Lines(), std::vector<std::string>{"S,07.03.2026,09:05:01,6,\"SessionData\",6,0,\"\""});
}

TEST_F(MetricsTest, SessionBlocksMergeByNameAndBecomeOneRecordAtShutdown) {
  Start();
  Open();
  for (const char* value : {"add-value", "add-state"}) {
    EXPECT_TRUE(Set("begin-session", "S"));
    // The fifth character tells "add-value" from "add-state", so the first block holds a constant
    // and the second a reference to "score".
    EXPECT_TRUE(Set(value, value[4] == 'v' ? "1.0" : "score"));
    EXPECT_TRUE(Set("unknown-entry", "x"));  // taken and ignored while a block is open
    EXPECT_TRUE(Set("end-session", "S"));
  }
  // Set only after both blocks are closed, yet the record shows 120: a state entry is looked up
  // when the record is written, not when it is added.
  Set("score", "120");
  EXPECT_TRUE(Lines().empty());
  SetSetting("specs", "<specs><cpu>Fast, very</cpu><memory/></specs>");
  gTestNow += 2000;
  Finish();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"S,07.03.2026,09:05:01,2,1.0,120",
                                                "ComputerSpecFields,07.03.2026,09:05:01,2,\"cpu\",\"memory\"",
                                                "ComputerSpecs,07.03.2026,09:05:01,2,\"Fast, very\",\"\""}));
}

// The computer's description goes through the engine's XML reader: nested past its limit or cut inside a
// character, it gives no spec records and a line, never a crash.
TEST_F(MetricsTest, ComputerSpecsThatDoNotReadGiveNoRecords) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  const struct {
    std::string specs;
    const char* line;
  } cases[] = {
      {"<specs><cpu>Fast</cpu>" + deep, "XML document specs is nested deeper than"},
      {"<specs><cpu>Fast</cpu><memory>\xF0", "the computer's description does not read"},
  };
  for (const auto& c : cases) {
    Start();
    Open();
    // An ordinary record is written first, so the check below shows that only the spec records are
    // missing, not the whole output.
    Set("begin-status", "S");
    Set("end-status", "S");
    SetSetting("specs", c.specs.c_str());
    Finish();
    EXPECT_EQ(Lines(), std::vector<std::string>{"S,07.03.2026,09:05:01,0"});
    EXPECT_EQ(LogCount(c.line), 1u) << LogText();
    // Both cases use the same folder, so the first one's record must go before the second is
    // compared.
    std::filesystem::remove(folder_ / "metrics.txt");
  }
}

TEST_F(MetricsTest, AnElapsedBlockIsWrittenOnceTheTotalReachesItsMinute) {
  // Starts one minute short of the block's 15, so the threshold is crossed within this session.
  WriteTime(Le32(14 * kMinute));
  TEarlyLookHandler& h = Start();
  Open();
  Set("PlayedSimpleGame", "yes");
  EXPECT_TRUE(Set("begin-elapsed(15)", "Progress-15"));
  EXPECT_TRUE(Set("add-state", "PlayedSimpleGame"));
  EXPECT_TRUE(Set("end-elapsed(15)", "Progress-15"));
  // A minute count that is no number gives an error record and its entries are ignored.
  EXPECT_TRUE(Set("begin-elapsed(x)", "Bad"));
  EXPECT_TRUE(Set("add-state", "PlayedSimpleGame"));
  EXPECT_TRUE(Set("end-elapsed(x)", "Bad"));
  EXPECT_FALSE(Set("after", "1"));
  // One millisecond short, at 899999 of 900000: the query must not write the block yet, and only
  // the error record is there.
  gTestNow += kMinute - 1;
  h.QueryPaused();
  ASSERT_EQ(Lines().size(), 1u);
  gTestNow += 1;
  // At exactly 900000 the block is due. Two more queries and the shutdown follow, and the record
  // must still appear only once.
  h.QueryMuteGame();
  h.QueryRestartMode();
  Finish();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "TEarlyLookHandlerError,07.03.2026,09:05:01,840,\"Incorrect time value in: begin-elapsed(x)\"",
                         "Progress-15,07.03.2026,09:05:01,900,\"yes\""}));
  EXPECT_EQ(ReadTime(), 15 * kMinute);
}

TEST_F(MetricsTest, AnElapsedBlockReachedInEarlierSessionsIsDiscarded) {
  WriteTime(Le32(20 * kMinute));
  Start();
  Open();
  // The stored 20 minutes are already past 15. The block's keys are still taken, so they do not
  // leak into ordinary state, but no record comes of them.
  EXPECT_TRUE(Set("begin-elapsed(15)", "Progress-15"));
  EXPECT_TRUE(Set("add-value", "1"));
  EXPECT_TRUE(Set("end-elapsed(15)", "Progress-15"));
  EXPECT_FALSE(Set("after", "1"));
  gTestNow += 10 * kMinute;
  Finish();
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(ReadTime(), 30 * kMinute);
}

TEST_F(MetricsTest, RecordsGoOnlyIntoTheFirstDataFolderUnderABareFileName) {
  Start();
  // Before the folder is known a record has nowhere to go.
  Set("begin-status", "Early");
  Set("end-status", "Early");
  Open();
  EXPECT_EQ(GetSetting("collectspecs"), str(folder_.c_str()));
  const std::filesystem::path other = folder_ / "other";
  std::filesystem::create_directories(other);
  // Only the first folder counts. The second one exists and could be written to, so its staying
  // empty shows that the handler ignored it.
  EXPECT_FALSE(Set("userdatadir", other.string()));
  // A refused name leaves the current file in use, which is why "Late" still goes to
  // "metrics.txt". If "../x" were followed, it would create root_ / "x", checked below.
  for (const char* name : {"../x", "/sub/x.txt", "/..", ""}) EXPECT_FALSE(Set("outputfile", name));
  Set("begin-status", "Late");
  Set("end-status", "Late");
  Set("outputfile", "session.txt");
  Set("begin-status", "Moved");
  Set("end-status", "Moved");
  Finish();
  // "Early" is missing from the list: a record finished before the folder is known is dropped, not
  // held back until Open.
  EXPECT_EQ(Lines(), std::vector<std::string>{"Late,07.03.2026,09:05:01,0"});
  EXPECT_EQ(Lines("session.txt"), std::vector<std::string>{"Moved,07.03.2026,09:05:01,0"});
  EXPECT_TRUE(std::filesystem::is_empty(other));
  EXPECT_FALSE(std::filesystem::exists(root_ / "x"));
  const std::string log = Log();
  EXPECT_NE(log.find("is ignored"), std::string::npos) << log;
  EXPECT_NE(log.find("\"outputfile\" ../x is not a bare file name"), std::string::npos) << log;
}

TEST_F(MetricsTest, TimeFileAddsEarlierSessionsAndABadOneIsIgnored) {
  // A missing file counts as zero without a word. One of 3, 5 or 0 bytes also counts as zero but
  // leaves a log line, and its bytes are not used in part.
  const struct {
    const char* what;
    std::optional<std::string> bytes;
    uint32_t stored;
    bool logged;
  } kCases[] = {
      {"missing", std::nullopt, 0, false},
      {"4 bytes", Le32(10000), 10000, false},
      {"short", Le32(10000).substr(0, 3), 0, true},
      {"long", Le32(10000) + "!", 0, true},
      {"empty", std::string(), 0, true},
  };
  for (const auto& c : kCases) {
    // The previous case's Finish wrote a valid file, which would otherwise be read here.
    std::filesystem::remove(folder_ / "time.dat");
    if (c.bytes) WriteTime(*c.bytes);
    LogInit(folder_.c_str());
    Start();
    Open();
    gTestNow += 2000;
    Finish();
    EXPECT_EQ(ReadTime(), c.stored + 2000) << c.what;
    EXPECT_EQ(Log().find("time.dat holds") != std::string::npos, c.logged) << c.what << ": " << Log();
  }
  // The next session counts on from there.
  Start();
  Open();
  gTestNow += 500;
  Finish();
  // The last case counted from zero and stored 2000, so 500 more gives 2500.
  EXPECT_EQ(ReadTime(), 2500u);
}

}  // namespace
}  // namespace QB50::test
