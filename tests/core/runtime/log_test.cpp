#include "core/runtime/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace QB50 {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

// Each test logs into its own fresh folder and turns logging off afterwards.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qb_log_XXXXXX";
    root_ = mkdtemp(tmpl);
    folder_ = root_ + "/user";  // not there yet: LogInit makes it
    LogInit(folder_.c_str());
  }
  void TearDown() override {
    LogInit(nullptr);
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  std::string LogPath() const { return folder_ + "/logfile.txt"; }

  std::string root_, folder_;
};

// ctime text (24), ": ", the message, CR LF.
constexpr int kLineOverhead = 24 + 2 + 2;

// The fixed 24-character time, ": ", and the rest of the line.
const std::regex kLine("[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}: (.*)\r");

// Splits the file at "\n" and returns the message of every line (the time checked by kLine).
std::vector<std::string> Messages(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::smatch m;
    std::string line = text.substr(pos, end - pos);
    out.push_back(std::regex_match(line, m, kLine) ? m[1].str() : "<bad line: " + line + ">");
    pos = end + 1;
  }
  return out;
}

TEST_F(LogFile, LinesCarryTheTimeAndCrLfAndARestartClearsTheOldLog) {
  EXPECT_STREQ(GetLogPath().CStr(), LogPath().c_str());
  LogWrite("ERROR: first");
  LogWrite("second");
  EXPECT_EQ(Messages(ReadFile(LogPath())), (std::vector<std::string>{"ERROR: first", "second"}));

  LogInit(folder_.c_str());  // the next run of the engine
  LogWrite("third");
  EXPECT_EQ(Messages(ReadFile(LogPath())), (std::vector<std::string>{"third"}));
}

TEST_F(LogFile, MemoryMaxArgumentAndNullLeaveOrStopTheLog) {
  LogWrite("before");
  LogInit("__MEMORYMAX__=256");
  EXPECT_STREQ(GetLogPath().CStr(), LogPath().c_str());
  LogWrite("after");
  EXPECT_EQ(Messages(ReadFile(LogPath())), (std::vector<std::string>{"before", "after"}));

  // Null, and an empty folder (no data folder found), switch logging off rather than write at the root.
  for (const char* off : {static_cast<const char*>(nullptr), ""}) {
    LogInit(folder_.c_str());
    LogWrite("before");
    LogInit(off);
    EXPECT_TRUE(GetLogPath().IsEmpty()) << (off ? "empty" : "null");
    LogWrite("nowhere");
    EXPECT_EQ(Messages(ReadFile(LogPath())), (std::vector<std::string>{"before"}));
  }
}

TEST_F(LogFile, WrapsOnlyAfterALinePassesTheLimit) {
  // 100-byte lines: the 1024th ends exactly at the limit.
  const std::string msg72(100 - kLineOverhead, 'x');
  for (int i = 0; i < kLogWrapLimit / 100; ++i) LogWrite(msg72.c_str());
  ASSERT_EQ(ReadFile(LogPath()).size(), static_cast<size_t>(kLogWrapLimit));

  const std::string a = "A-line";
  LogWrite(a.c_str());  // offset was exactly at the limit: no wrap yet
  const std::string before = ReadFile(LogPath());
  const size_t endA = kLogWrapLimit + kLineOverhead + a.size();
  ASSERT_EQ(before.size(), endA);
  EXPECT_EQ(before.substr(kLogWrapLimit + 26, a.size()), a);

  const std::string b = "B-line";
  LogWrite(b.c_str());  // now past the limit: banner at the restart offset, then the line
  const std::string after = ReadFile(LogPath());
  ASSERT_EQ(after.size(), endA);  // the tail of the earlier pass stays
  const std::string banner = "\r\n\r\n\r\n\r\n ****************** LOG WRAP AROUND ******************\r\n\r\n\r\n\r\n";
  EXPECT_EQ(after.substr(kLogWrapRestart, banner.size()), banner);
  const size_t startB = kLogWrapRestart + banner.size();
  const size_t endB = startB + kLineOverhead + b.size();
  std::smatch m;
  std::string lineB = after.substr(startB, endB - startB - 1);
  ASSERT_TRUE(std::regex_match(lineB, m, kLine)) << lineB;
  EXPECT_EQ(m[1].str(), b);
  EXPECT_EQ(after.substr(0, kLogWrapRestart), before.substr(0, kLogWrapRestart));
  EXPECT_EQ(after.substr(endB), before.substr(endB));

  LogWrite("C-line");  // continues right after B, no second banner
  EXPECT_EQ(ReadFile(LogPath()).substr(endB + 26, 6), "C-line");
}

TEST_F(LogFile, ConcurrentWritersNeverMixLines) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) LogWrite(("thread " + std::to_string(t) + " line " + std::to_string(i)).c_str());
    });
  }
  for (auto& th : threads) th.join();
  std::vector<std::string> lines = Messages(ReadFile(LogPath()));
  ASSERT_EQ(lines.size(), 200u);
  std::set<std::string> unique(lines.begin(), lines.end());
  EXPECT_EQ(unique.size(), 200u);
  for (const std::string& l : lines) EXPECT_EQ(l.rfind("thread ", 0), 0u) << l;
}

TEST_F(LogFile, UnwritableFolderWritesNothing) {
  LogInit((root_ + "/no/such/deep").c_str());  // only one level is made
  LogWrite("lost");
  EXPECT_FALSE(FileExists(root_ + "/no/such/deep/logfile.txt"));
}

TEST(DxErrorText, EachCallReturnsTheTextOfItsOwnCode) {
  struct Case {
    int32_t code;
    const char* prefix;
  };
  const Case cases[] = {
      {static_cast<int32_t>(0x88760868u), "D3DERR_DEVICELOST: "},
      {static_cast<int32_t>(0x8876086Cu), "D3DERR_INVALIDCALL: "},
      {static_cast<int32_t>(0x8007000Eu), "E_OUTOFMEMORY: "},
      {static_cast<int32_t>(0x8876017Cu), "D3DERR_OUTOFVIDEOMEMORY: "},
      {0, "S_OK: "},
      {0x12345, "Unknown: "},
  };
  std::vector<str> texts;
  for (const Case& c : cases) texts.push_back(DxErrorText(c.code));
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string t = texts[i].CStr();
    EXPECT_EQ(t.rfind(cases[i].prefix, 0), 0u) << t;
    EXPECT_GT(t.size(), std::string(cases[i].prefix).size());
  }
  EXPECT_EQ(GetMemoryInUse(), 0);
  EXPECT_EQ(GetMaxMemoryUsed(), 0);
}

}  // namespace
}  // namespace QB50
