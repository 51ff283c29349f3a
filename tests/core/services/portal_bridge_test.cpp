// The portal bridge on a memory link and a hand-set tick: event packing, the host commands, pauses, mute,
// score broadcasts, the Zylom restart and the "systemmode" answer.
#include "core/services/portal_bridge.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/services/game_state.h"
#include "core/sound/sound_manager.h"
#include "core/ui/window_script.h"
#include "platform/host_link.h"
#include "tests/core/ui/ui_fixture.h"

namespace QB50::test {
namespace {

class CursorApp : public FakeApp {
 public:
  void ShowCursor(bool shown) override { cursorShown = shown; }
  void SetCursorImage(const std::shared_ptr<TTexture>&, int x, int y) override { imageSets.push_back(x * 100 + y); }
  void GetCursorImage(std::shared_ptr<TTexture>& texture, int& x, int& y) const override {
    texture.reset();
    x = 3;
    y = 4;
  }
  bool cursorShown = true;
  std::vector<int> imageSets;
};

void DeliverToState(uint32_t, uint32_t wparam, uint32_t) {
  TGameState::GetInstance()->SetStateInt(str("windowmessage"), int(wparam));
}

class PortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogInit(logDir_.Path().c_str());
    gTestNow = 1000;
    oldTimer_ = SetAppTimerSource(&TestNow);
    app_.wm = new TWindowManager();
    app_.wm->SetScript(new TWindowScript());
    SetAppServices(&app_);
    SetApplicationPresenceQuery([] { return true; });
    host_.tick = 100000;
    PortalSetHostSystem(&host_);
    link_ = new Platform::MemoryHostLink();
    PortalSetHostLink(std::unique_ptr<Platform::HostLink>(link_));
    sound_.SetMasterVolume(0.8f);
  }
  void TearDown() override {
    TGameState::DestroyInstance();
    PortalShutdown();
    PortalSetHostSystem(nullptr);
    SetApplicationPresenceQuery(nullptr);
    delete app_.wm;
    SetAppServices(nullptr);
    SetAppTimerSource(oldTimer_);
    LogInit(nullptr);
  }

  // The engine's start-up for a command line: the switches' bridges, then "cmdline".
  TGameState* Start(const char* commandLine) {
    const std::string line = commandLine;
    PortalSetCommandLine(commandLine);
    if (line.find("-msn") != std::string::npos) PortalStartMsn();
    if (line.find("-zylom") != std::string::npos) PortalStartZylom();
    if (line.find("-aol") != std::string::npos) PortalStartAol();
    if (line.find("-pq=") != std::string::npos) PortalStartMsn();
    state_ = TGameState::GetInstance();
    state_->SetState(str("cmdline"), str(commandLine));
    return state_;
  }
  // A command as the host sends it, through the link.
  void Command(int n) {
    link_->incoming.push_back({0x0400, uint32_t(n), 0});
    PortalPollHost(DeliverToState);
  }
  void Set(const char* key, const char* value) { state_->SetState(str(key), str(value)); }
  void Advance(uint32_t ms) {
    host_.tick += ms;
    gTestNow += int32_t(ms);
  }
  // The event texts posted since the last call, unpacked from their 8-byte messages.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    std::string text;
    for (const Platform::HostRecord& r : link_->posted) {
      EXPECT_EQ(r.message, 0x0400u);
      bool ended = false;
      for (int i = 0; i < 8 && !ended; ++i) {
        const char c = char(((i < 4 ? r.wparam : r.lparam) >> (8 * (i % 4))) & 0xFF);
        if (c == 0) {
          out.push_back(text);
          text.clear();
          ended = true;
        } else {
          text += c;
        }
      }
    }
    EXPECT_TRUE(text.empty()) << "unterminated event " << text;
    link_->posted.clear();
    return out;
  }
  float Volume() const { return sound_.GetGroupVolume(-1); }

  TestSupport::TempFolder logDir_{"qb_portal_test"};
  TTimerSource oldTimer_ = nullptr;
  CursorApp app_;
  Platform::FakeHostSystem host_;
  Platform::MemoryHostLink* link_ = nullptr;
  TSoundManager sound_;
  TGameState* state_ = nullptr;
};

using Texts = std::vector<std::string>;

TEST_F(PortalTest, EventsGoOutEightBytesAMessageWithTheirZero) {
  Start("-zylom");
  PortalSendToHost(str("Restart"), false);
  ASSERT_EQ(link_->posted.size(), 1u);
  EXPECT_EQ(link_->posted[0].wparam, 0x74736552u);  // "Rest"
  EXPECT_EQ(link_->posted[0].lparam, 0x00747261u);  // "art" and the zero
  PortalSendToHost(str("abcdefghijklmnopqrstuvwxyz0123"), false);
  EXPECT_EQ(link_->posted.size(), 5u);
  PortalSendToHost(str("12345678"), false);  // the zero alone in a second message
  EXPECT_EQ(link_->posted.size(), 7u);
  EXPECT_EQ(Events(), (Texts{"Restart", "abcdefghijklmnopqrstuvwxyz0123", "12345678"}));
}

TEST_F(PortalTest, PageQueryPostsNothingAndCountsAsASession) {
  Start("-pq=page");
  Command(3);
  EXPECT_FLOAT_EQ(Volume(), 0.0f);  // MSN mode without a session
  Set("sessionready", "");
  Set("gamemode", "easy");
  EXPECT_TRUE(link_->posted.empty());
  // Sending made the session active, so the MSN mute is off at the next look.
  Command(3);
  EXPECT_FLOAT_EQ(Volume(), 0.8f);
}

TEST_F(PortalTest, MsnMutesUntilTheHostStartsASession) {
  Start("-msn");
  Set("loadbroadcast", "");
  Set("sessionready", "");
  Set("sessionready", "");  // once only
  Set("loadbroadcast", "");  // not after the session is ready
  EXPECT_EQ(Events(), (Texts{"LoadBroadcast(\"<data><percentcomplete>100</percentcomplete></data>\")",
                             "SessionReady(\"<data></data>\")"}));
  EXPECT_FLOAT_EQ(Volume(), 0.0f);
  EXPECT_TRUE(state_->QueryMuteGame());
  Command(7);
  EXPECT_FLOAT_EQ(Volume(), 0.8f);
  EXPECT_FALSE(state_->QueryRestartMode());  // the first session is no restart
  // The clock runs from the session's start: a game over after 4 s submits 4 s.
  Advance(4000);
  Set("score", "12");
  Set("gameover", "1");
  Texts events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], "ScoreSubmit(\"<game><score>12</score><time>4</time></game>\")");
  EXPECT_EQ(events[2], "GameEnd(\"<gamedata></gamedata>\")");
  EXPECT_FLOAT_EQ(Volume(), 0.0f);  // no session again
  Command(7);
  EXPECT_TRUE(state_->QueryRestartMode());  // a later session restarts the game
}

TEST_F(PortalTest, HostPauseHidesTheCursorAndStopsTheClockUnlessTheGameIsPaused) {
  Start("-zylom");
  Command(7);
  Command(4);
  EXPECT_FALSE(app_.cursorShown);
  EXPECT_EQ(host_.arrows, 1);
  EXPECT_TRUE(state_->GetState(str("restartbutton")) == str("0"));
  Advance(2000);
  EXPECT_EQ(PortalGetPausedTotal(), 2000u);  // the pause under way counts already
  Command(5);
  EXPECT_TRUE(app_.cursorShown);
  EXPECT_EQ(app_.imageSets, (std::vector<int>{304}));  // the game's picture and hot spot back
  EXPECT_FLOAT_EQ(Volume(), 0.8f);

  // Paused by the game first: the host's pause leaves the clock and the cursor to the game.
  Set("pause", "1");
  EXPECT_EQ(Events(), (Texts{"GamePause(\"<data>true</data>\")"}));
  Command(4);
  EXPECT_TRUE(app_.cursorShown);
  EXPECT_EQ(host_.arrows, 1);
  EXPECT_EQ(host_.releases, 0);
  Advance(3000);
  Command(5);
  EXPECT_EQ(PortalGetPausedTotal(), 5000u);
  EXPECT_EQ(app_.imageSets.size(), 1u);
  EXPECT_TRUE(Events().empty());
  // Neither pause moved the portal clock on: 0 s at the game over.
  Set("pause", "0");
  Set("gameover", "1");
  EXPECT_EQ(Events()[1], "ScoreSubmit(\"<game><score>0</score><time>0</time><level>0</level><sublevel>0</sublevel>"
                         "</game>\")");
}

TEST_F(PortalTest, HostPauseOnAPageReleasesTheMouse) {
  Start("-pq=x");
  host_.captured = true;
  Command(4);
  EXPECT_EQ(host_.releases, 1);
}

TEST_F(PortalTest, ScoresBroadcastAtMostOnceInFiveSeconds) {
  Start("-zylom");
  Set("score", "5");  // no session yet
  Command(7);
  Set("score", "10");
  Advance(3000);
  Set("score", "20");
  Advance(2000);
  Set("score", "30");
  EXPECT_EQ(Events(), (Texts{"ScoreBroadcast(\"<game><score>10</score><time>0</time></game>\")",
                             "ScoreBroadcast(\"<game><score>30</score><time>5</time></game>\")"}));
}

TEST_F(PortalTest, ZylomGameOverAllowsARestartPastTheCommercialInterval) {
  Start("-zylom -com_interval=2");
  Command(7);
  Set("sublevel", "2");
  Set("level", "3");
  Set("score", "40");
  Events();
  Set("restartbutton", "");  // nothing submitted yet
  Set("gameover", "1");
  Advance(1000);
  Set("restartbutton", "");  // the interval has not passed
  EXPECT_EQ(Events(),
            (Texts{"ScoreSubmit(\"<game><score>40</score><time>0</time><level>3</level><sublevel>2</sublevel></game>\")",
                   "GameEnd(\"<gamedata></gamedata>\")"}));
  EXPECT_EQ(state_->GetState(str("restartbutton")), str("0"));
  Advance(2000);
  EXPECT_EQ(state_->GetState(str("restartbutton")), str("1"));
  Set("restartbutton", "");
  EXPECT_EQ(Events(), (Texts{"Restart"}));
}

TEST_F(PortalTest, BreaksCountPerSessionAndPauseTheHostOutsideZylom) {
  Start("-msn");
  Command(7);
  Set("breaknow", "");
  EXPECT_TRUE(state_->QueryMuteGame());  // the host pauses after a break
  Command(6);
  Set("breaknow", "");
  Command(7);
  Set("breaknow", "");
  EXPECT_EQ(Events(), (Texts{"GameBreak(\"<data><breakpoint>1</breakpoint></data>\")",
                             "GameBreak(\"<data><breakpoint>2</breakpoint></data>\")",
                             "GameBreak(\"<data><breakpoint>1</breakpoint></data>\")"}));
}

TEST_F(PortalTest, GameModeIsCutAtAWholeCharacterAndEscaped) {
  Start("-zylom");
  // 215 bytes, then a two-byte character across the limit.
  Set("gamemode", (std::string(215, 'a') + "\xC3\xA9" + "tail").c_str());
  Set("gamemode", "a&b<c>\"d\"");
  const Texts events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "GameReady(\"<data><mode>" + std::string(215, 'a') + "</mode></data>\")");
  EXPECT_EQ(events[1], "GameReady(\"<data><mode>a&amp;b&lt;c&gt;&quot;d&quot;</mode></data>\")");
}

TEST_F(PortalTest, SystemModeNamesThePortal) {
  const struct {
    const char* commandLine;
    const char* mode;
  } cases[] = {{"", "stored"}, {"-msn", "msn"}, {"-zylom", "zylom"}, {"-aol", "aol"}, {"-zylom -msn", "msn"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    Start(c.commandLine);
    Set("systemmode", "stored");
    EXPECT_EQ(state_->GetState(str("systemmode")), str(c.mode));
    TGameState::DestroyInstance();
    PortalShutdown();
  }
}

TEST_F(PortalTest, TheBridgeDecidesTheMute) {
  Start("-zylom");
  Command(7);
  Set("mute", "1");
  EXPECT_FLOAT_EQ(Volume(), 0.0f);
  EXPECT_TRUE(state_->QueryMuteGame());
  Command(2);  // the host mutes as well
  Set("mute", "0");
  EXPECT_FLOAT_EQ(Volume(), 0.0f);
  Command(3);
  EXPECT_FLOAT_EQ(Volume(), 0.8f);
  EXPECT_FALSE(state_->QueryMuteGame());
}

TEST_F(PortalTest, MenuAndRestartRequestsAreTakenOnce) {
  Start("-zylom");
  Command(1);
  Command(8);
  EXPECT_TRUE(state_->QueryJumpToMenu());
  EXPECT_FALSE(state_->QueryJumpToMenu());
  EXPECT_TRUE(state_->QueryRestartMode());
  EXPECT_FALSE(state_->QueryRestartMode());
  // A taken menu request makes the next session a first start again.
  Command(7);
  EXPECT_FALSE(state_->QueryRestartMode());
  Command(7);
  EXPECT_TRUE(state_->QueryRestartMode());
  Command(1);
  EXPECT_TRUE(state_->QueryJumpToMenu());
  Command(7);
  EXPECT_FALSE(state_->QueryRestartMode());
}

TEST_F(PortalTest, CommandsCountOnlyInPortalModeAndFromTheLink) {
  Start("-aol");
  Command(1);
  Command(2);
  EXPECT_FALSE(state_->QueryJumpToMenu());
  EXPECT_FLOAT_EQ(Volume(), 0.8f);
  EXPECT_EQ(state_->GetState(str("windowmessage")), str("2"));  // stored all the same
  TGameState::DestroyInstance();
  PortalShutdown();
  link_ = new Platform::MemoryHostLink();
  PortalSetHostLink(std::unique_ptr<Platform::HostLink>(link_));

  Start("-zylom");
  Set("windowmessage", "1");  // not from the host
  EXPECT_FALSE(state_->QueryJumpToMenu());
  // Only WM_USER records pass the link.
  int delivered = 0;
  static int* counter = nullptr;
  counter = &delivered;
  link_->incoming.push_back({0x0100, 1, 0});
  link_->incoming.push_back({0x0400, 1, 0});
  PortalPollHost([](uint32_t, uint32_t, uint32_t) { ++*counter; });
  EXPECT_EQ(delivered, 1);
}

TEST_F(PortalTest, AHostThatClosesItsSideIsLoggedOnce) {
  link_->incoming.push_back({0x0400, 1, 0});
  link_->hostClosed = true;
  int delivered = 0;
  static int* counter = nullptr;
  counter = &delivered;
  for (int i = 0; i < 3; ++i) PortalPollHost([](uint32_t, uint32_t, uint32_t) { ++*counter; });
  EXPECT_EQ(delivered, 1);  // what came before the close is still taken
  std::ifstream in(logDir_.Path() + "/logfile.txt");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string line = "PortalPollHost: the host closed its side of the link";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
}

TEST_F(PortalTest, WithoutALinkEventsAreDroppedWithOneLogLine) {
  PortalSetHostLink(nullptr);
  Start("-zylom");
  Set("gamemode", "a");
  Set("sessionready", "");
  std::ifstream in(logDir_.Path() + "/logfile.txt");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t n = 0;
  for (size_t at = log.find("no host link"); at != std::string::npos; at = log.find("no host link", at + 1)) ++n;
  EXPECT_EQ(n, 1u);
}

}  // namespace
}  // namespace QB50::test
