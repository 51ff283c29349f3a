// The program hosted by a Zylom page, headless: the page holds one end of a socket pair, the game the other
// ("-hostfd="). The page starts a session (7), takes the game's "SessionReady" and "GameReady" events, pauses
// the game (4) and resumes it (5), then asks the game to end.
#include "game/program/game_main.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../../test_support.h"
#include "core/services/game_state.h"
#include "core/services/portal_bridge.h"
#include "platform/host_link.h"

using TestSupport::ScopedEnv;
using TestSupport::TempFolder;

namespace {

// What the probe saw; it outlives the probe, which goes with the game state.
struct Seen {
  // How many commands the game has taken, for the page's thread to wait on.
  std::atomic<int> taken{0};
  std::vector<std::string> commands;
  std::vector<unsigned> totals;
  unsigned endTotal = 0, endTotalLater = 0;
};

// Sits before the bridge in the handler list: notes each host command as it arrives, with the pause total the
// bridge shows at that moment, and the total at the game's end.
class CommandProbe : public TGameStateHandler {
 public:
  explicit CommandProbe(Seen* seen) : seen_(seen) {}
  bool HandleState(const char* key, const char* value) override {
    if (std::string(key) == "windowmessage") {
      seen_->commands.push_back(value);
      seen_->totals.push_back(QB50::PortalGetPausedTotal());
      ++seen_->taken;
    }
    return false;
  }
  void Shutdown() override {
    seen_->endTotal = QB50::PortalGetPausedTotal();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    seen_->endTotalLater = QB50::PortalGetPausedTotal();
    TGameStateHandler::Shutdown();
  }

 private:
  Seen* seen_;
};

void Send(int fd, uint32_t command) {
  uint8_t bytes[Platform::kHostRecordSize];
  Platform::EncodeHostRecord({0x0400, command, 0}, bytes);
  ASSERT_EQ(write(fd, bytes, sizeof bytes), ssize_t(sizeof bytes));
}

// Reads the game's events until both names have come, or a minute has passed.
std::vector<std::string> ReadEvents(int fd, const std::vector<std::string>& wanted) {
  std::vector<std::string> events;
  Platform::HostRecordReader reader;
  std::string text;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto has = [&](const std::string& name) {
    for (const std::string& e : events)
      if (e.rfind(name, 0) == 0) return true;
    return false;
  };
  while (std::chrono::steady_clock::now() < end) {
    bool all = true;
    for (const std::string& w : wanted) all = all && has(w);
    if (all) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    uint8_t bytes[256];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) break;
    reader.Append(bytes, size_t(n));
    Platform::HostRecord r;
    while (reader.Next(r)) {
      for (int i = 0; i < 8; ++i) {
        const char c = char(((i < 4 ? r.wparam : r.lparam) >> (8 * (i % 4))) & 0xFF);
        if (c == 0) {
          events.push_back(text);
          text.clear();
          break;
        }
        text += c;
      }
    }
  }
  return events;
}

TEST(PortalHost, AZylomPageStartsPausesAndResumesTheGame) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", tmp.Path().c_str());
  ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.Path().c_str());
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Seen seen;
  QB50::TGameState::AddHandler(new CommandProbe(&seen));

  std::vector<std::string> events;
  std::thread page([&] {
    Send(pair[1], 7);
    events = ReadEvents(pair[1], {"SessionReady", "GameReady"});
    // The game's frames may be slow: each command is sent once the game has taken the one before.
    auto taken = [&](int n) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (seen.taken < n && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    Send(pair[1], 4);
    taken(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Send(pair[1], 5);
    taken(3);
    // The page is done: the game is asked to end, as a session's end would.
    kill(getpid(), SIGTERM);
  });
  const std::string hostfd = "-hostfd=" + std::to_string(pair[0]);
  char program[] = "quaybridge", zylom[] = "-zylom", frames[] = "--frames", many[] = "1000000";
  std::string fd = hostfd;
  char* argv[] = {program, zylom, fd.data(), frames, many, nullptr};
  const int code = GameMain(5, argv);
  page.join();
  close(pair[1]);
  EXPECT_EQ(code, 0);

  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "SessionReady(\"<data></data>\")");
  EXPECT_EQ(events[1], "GameReady(\"<data><mode>demo</mode></data>\")");
  // Each command went through the window procedure; 4 held the game from then until 5.
  ASSERT_EQ(seen.commands, (std::vector<std::string>{"7", "4", "5"}));
  EXPECT_EQ(seen.totals[1], 0u);
  EXPECT_GE(seen.totals[2], 250u);
  EXPECT_LE(seen.endTotal - seen.totals[2], 5u);
  // Resumed: the total no longer grows.
  EXPECT_EQ(seen.endTotal, seen.endTotalLater);
}

}  // namespace
