// Command-line parsing, instance names, and the whole start-up and shutdown order with recording callbacks.
#include "core/app/engine_main.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/app/application.h"
#include "core/app/frame_loop.h"
#include "core/app/state_report.h"
#include "core/runtime/settings.h"
#include "core/runtime/system_helpers.h"
#include "core/services/game_state.h"
#include "core/services/metrics_upload.h"
#include "platform/framework.h"
#include "platform/recording_device.h"
#include "platform/system.h"
#include "tests/platform/loopback_server.h"

using namespace QB50;

TEST(CommandLine, OptionsSetSettings) {
  struct Case {
    const char* line;
    std::vector<std::pair<const char*, const char*>> expected;  // value null: absent
  } const cases[] = {
      {"options=a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"x options=width=800&height=600 --multiple", {{"width", "800"}, {"height", "600"}}},
      {"options=a=1 b=2", {{"a", "1"}, {"b", "2"}}},
      {"options= a=1", {{"a", nullptr}}},
      {"options=a", {{"a", nullptr}}},
      {"options=a=1 b=2&c=3", {{"a", "1 b=2"}, {"c", "3"}}},
  };
  for (const Case& c : cases) {
    ClearSettings();
    ApplyCommandLineOptions(c.line);
    for (auto& [key, value] : c.expected) {
      EXPECT_EQ(GetSetting(key, "<absent>"), str(value ? value : "<absent>")) << c.line << " " << key;
    }
  }
  ClearSettings();
}

TEST(CommandLine, CheatWorkingFolderAndWords) {
  str v;
  EXPECT_TRUE(ParseCheatCode("--cheat=ABC --multiple", v));
  EXPECT_EQ(v, str("ABC"));
  EXPECT_TRUE(ParseCheatCode("--cheatABC", v));
  EXPECT_EQ(v, str("BC"));  // one character after the switch is always skipped
  EXPECT_FALSE(ParseCheatCode("--multiple", v));
  EXPECT_TRUE(ParseWorkingFolder("-wd=\"C:\\My Games\\x\" --multiple", v));
  EXPECT_EQ(v, str("C:\\My Games\\x"));
  EXPECT_TRUE(ParseWorkingFolder("-wd=C:\\x --multiple", v));
  EXPECT_EQ(v, str("C:\\x"));
  EXPECT_TRUE(ParseSwitchWord("a -url=http://x/y b", "-url=", v));
  EXPECT_EQ(v, str("http://x/y"));
  const char* argv[] = {"prog", "-wd=/tmp/My Games", "--multiple", "two words"};
  EXPECT_EQ(BuildCommandLine(4, argv), str("-wd=\"/tmp/My Games\" --multiple \"two words\""));
  EXPECT_TRUE(ParseWorkingFolder(BuildCommandLine(4, argv).CStr(), v));
  EXPECT_EQ(v, str("/tmp/My Games"));
}

// The program's "--" switches are checked before anything starts; the engine's other words are left alone.
TEST(CommandLine, SwitchesTheProgramCannotUseAreRefusedByName) {
  const struct {
    std::vector<const char*> args;
    const char* refusal;  // null: accepted; else the start of the line after the program's name
  } cases[] = {
      {{"--frames", "5", "--screenshot", "a.png", "--seed", "4294967295", "--input", "p.txt", "--report", "r.json"},
       nullptr},
      {{"--multiple", "--cheat", "CODE", "--cheat=ABC", "--axtest", "--stringtest", "--ca-file", "ca.pem"}, nullptr},
      {{"options=a=1&b=2", "-wnd=1f", "-hostfd=3", "-msn", "-wd=/tmp", "loose words"}, nullptr},
      {{"--help"}, "unknown switch --help ("},
      {{"--frames", "5", "--framez", "5"}, "unknown switch --framez ("},
      {{"--frames", "abc"}, "--frames needs a whole number from 1, not abc ("},
      {{"--frames", "0"}, "--frames needs a whole number from 1, not 0 ("},
      {{"--frames", "-3"}, "--frames needs a whole number from 1, not -3 ("},
      {{"--seed", "4294967296"}, "--seed needs a whole number from 0 to 4294967295, not 4294967296 ("},
      {{"--frames"}, "--frames needs a whole number from 1 ("},
      {{"--input", "--report", "r.json"}, "--input needs a value (FILE) ("},
      {{"--screenshot", ""}, "--screenshot needs a value (PATH) ("},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"/opt/q/quaybridge"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string error;
    const bool accepted = CheckProgramSwitches(int(argv.size()), argv.data(), EngineSwitches(), error);
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    if (!c.refusal) {
      EXPECT_TRUE(accepted) << line << error;
      continue;
    }
    EXPECT_FALSE(accepted) << line;
    EXPECT_EQ(error.rfind(std::string("quaybridge: ") + c.refusal, 0), 0u) << line << "\n" << error;
    // The line lists what there is to use.
    EXPECT_NE(error.find("--frames N, --screenshot PATH"), std::string::npos) << error;
    EXPECT_NE(error.find("--cheat CODE"), std::string::npos) << error;
    EXPECT_NE(error.find("options="), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(CommandLine, InstanceNameIgnoresCaseAndColons) {
  EXPECT_EQ(MakeInstanceName("C:\\Games\\Daz\\game.exe"), str("cgamesdazgame.exe"));
  EXPECT_EQ(MakeInstanceName("c:\\games\\DAZ\\GAME.EXE"), MakeInstanceName("C\\Games\\Daz\\game.exe"));
  EXPECT_EQ(MakeInstanceName("/opt/Quay/quaybridge"), str("/opt/quay/quaybridge"));
}

namespace {

std::vector<std::string> gOrder;
int gCloseRequests = 0;
bool gInitResult = true;

bool RecInit(const char* commandLine) {
  gOrder.push_back(std::string("init:") + commandLine);
  gOrder.push_back(std::string("option a=") + GetSetting("a").CStr());
  gOrder.push_back(std::string("app=") + (TApplication::Instance() ? "yes" : "no"));
  if (gInitResult) TApplication::Instance()->SetVideoMode(640, 480, false, false, 0);
  return gInitResult;
}
bool RecEvent(TInputEvent* e) {
  gOrder.push_back("event:" + std::to_string(e->kind));
  if (e->kind == kEventLeftDown) gOrder.push_back("at " + std::to_string(e->x) + "," + std::to_string(e->y));
  if (e->kind == kEventClose) TApplication::Instance()->PostQuit(0);
  return true;
}
bool RecDraw() {
  if (gOrder.empty() || gOrder.back() != "draw") gOrder.push_back("draw");
  return true;
}
bool RecUpdate(float) { return true; }
void RecShutdown() {
  gOrder.push_back(std::string("shutdown app=") + (TApplication::Instance() ? "yes" : "no"));
}

struct StartUp : ::testing::Test {
  Platform::Framework fw;
  Platform::ScriptedMessageSource source;
  Gfx::Ref<Gfx::RecordingDevice> device = Gfx::RecordingDevice::Create();
  std::filesystem::path folder;

  void SetUp() override {
    gOrder.clear();
    gCloseRequests = 0;
    gInitResult = true;
    Platform::Framework::SetInstance(&fw);
    fw.SetWindowFactory(
        [](const std::string&, int, int, std::string&) { return std::make_unique<Platform::MemoryWindow>(); });
    fw.SetMessageSource(&source);
    fw.SetDirect3D(device->Driver().Get());
    fw.SetDesktopSize(1920, 1080);
    fw.SetSleep([](unsigned) {});
    source.onEmpty = [this] {
      if (gCloseRequests++ == 1) source.Push(Platform::WM_CLOSE);
    };
    folder = std::filesystem::temp_directory_path() / ("qb-start-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder / "assets");
    std::filesystem::create_directories(folder / "data");
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ClearSettings();
    SetSetting("programdir", (folder.string() + "/").c_str());
    SetSetting("exepath", (folder / "game").c_str());
  }
  void TearDown() override {
    Platform::Framework::SetInstance(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  int Run(const char* commandLine, bool allowMultiple = true) {
    return EngineMain(nullptr, nullptr, commandLine, 1, RecInit, RecEvent, RecDraw, RecUpdate, RecShutdown,
                      allowMultiple);
  }
};

}  // namespace

TEST_F(StartUp, RunsInitLoopAndShutdownInOrder) {
  EXPECT_EQ(Run("options=a=5"), 0);
  ASSERT_GE(gOrder.size(), 6u);
  EXPECT_EQ(gOrder[0], "init:options=a=5");
  EXPECT_EQ(gOrder[1], "option a=5");
  EXPECT_EQ(gOrder[2], "app=yes");
  EXPECT_EQ(gOrder[3], "draw");  // the first pass finds no message and renders
  EXPECT_EQ(gOrder[gOrder.size() - 2], "event:0");
  EXPECT_EQ(gOrder.back(), "shutdown app=yes");
  // Everything is gone afterwards.
  EXPECT_EQ(TApplication::Instance(), nullptr);
  EXPECT_FALSE(TGameState::Exists());
  EXPECT_TRUE(GetSetting("userdata").IsEmpty());
  EXPECT_TRUE(fw.IsShutDown());
  // The log went to the user data folder under the XDG data root.
  EXPECT_TRUE(std::filesystem::exists(folder / "data" / "Zanbrook" / "Quaybridge Application" / "logfile.txt"));
}

// SIGTERM (a session ending) and SIGINT (Ctrl+C) while the game runs: the game's quit hook runs on the next
// pass, the loop ends with 0 and the engine shuts down in order; the process lives on, and afterwards the
// signals have their former action again.
TEST_F(StartUp, TerminationSignalEndsTheGameThroughItsQuitHook) {
  struct sigaction before = {};
  sigaction(SIGTERM, nullptr, &before);
  SetQuitRequestHook([] { gOrder.push_back("quit hook"); });
  for (const int sig : {SIGTERM, SIGINT}) {
    gOrder.clear();
    Platform::Framework run;
    Platform::Framework::SetInstance(&run);
    run.SetWindowFactory(
        [](const std::string&, int, int, std::string&) { return std::make_unique<Platform::MemoryWindow>(); });
    run.SetMessageSource(&source);
    run.SetDirect3D(device->Driver().Get());
    run.SetSleep([](unsigned) {});
    source.onEmpty = [&run, sig] {
      if (run.GetFrameCount() == 3) ::raise(sig);
    };
    EXPECT_EQ(Run(""), 0) << sig;
    EXPECT_EQ(run.GetExitCode(), 0) << sig;
    const auto hook = std::find(gOrder.begin(), gOrder.end(), "quit hook");
    ASSERT_NE(hook, gOrder.end()) << sig;
    EXPECT_EQ(gOrder.back(), "shutdown app=yes") << sig;
    // No close request was needed: the game was not asked.
    EXPECT_EQ(std::find(gOrder.begin(), gOrder.end(), "event:0"), gOrder.end()) << sig;
  }
  SetQuitRequestHook(nullptr);
  Platform::Framework::SetInstance(&fw);
  struct sigaction after = {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A player's window gets one frame per display refresh (60 a second where the display does not tell); the
// developer's runs of a number of frames or of an input script keep their own pace.
TEST_F(StartUp, OnlyAPlayersRunIsPacedToTheDisplay) {
  EXPECT_EQ(Run(""), 0);
  EXPECT_DOUBLE_EQ(fw.GetFrameInterval(), 1.0 / 60);
  for (const std::string& line : {std::string("--frames 3"), "--input " + (folder / "play.txt").string()}) {
    std::ofstream(folder / "play.txt") << "wait 1\n";
    Platform::Framework run;
    Platform::Framework::SetInstance(&run);
    run.SetWindowFactory(
        [](const std::string&, int, int, std::string&) { return std::make_unique<Platform::MemoryWindow>(); });
    run.SetMessageSource(&source);
    run.SetDirect3D(device->Driver().Get());
    run.SetSleep([](unsigned) {});
    gCloseRequests = 0;
    EXPECT_EQ(Run(line.c_str()), 0) << line;
    EXPECT_EQ(run.GetFrameInterval(), 0) << line;
  }
  Platform::Framework::SetInstance(&fw);
}

// A game that could not start ends the run as a failure.
TEST_F(StartUp, FailedInitSkipsTheLoopButShutsDown) {
  gInitResult = false;
  EXPECT_EQ(Run(""), 1);
  ASSERT_EQ(gOrder.size(), 4u);
  EXPECT_EQ(gOrder.back(), "shutdown app=yes");
  EXPECT_EQ(device->CountOf("Present"), 0u);
}

TEST_F(StartUp, NullHostWindowExitsWithMinusOne) {
  EXPECT_EQ(Run("-wnd=0"), -1);
  EXPECT_TRUE(gOrder.empty());
}

TEST_F(StartUp, SecondCopyRaisesTheFirstAndExitsAtOnce) {
  Platform::InstanceLock other;
  ASSERT_EQ(other.Acquire((MakeInstanceName((folder / "game").c_str()) + "_MUTEX").CStr()),
            Platform::InstanceLock::Result::kAcquired);
  EXPECT_EQ(Run("", false), 0);
  EXPECT_TRUE(gOrder.empty());
  EXPECT_TRUE(other.TakeRaiseRequest());
  other.Release();
  EXPECT_EQ(Run("", false), 0);
  EXPECT_FALSE(gOrder.empty());
}

// The game of another asset tree that names itself is an instance of its own: it starts while the
// installation's own game runs, and a second copy of it finds the first.
TEST_F(StartUp, AnotherGameRunsBesideTheInstallationsOwnGame) {
  Platform::InstanceLock own;
  ASSERT_EQ(own.Acquire((MakeInstanceName((folder / "game").c_str()) + "_MUTEX").CStr()),
            Platform::InstanceLock::Result::kAcquired);
  SetOwnInstanceName(str("Harbour_Tides"));
  Platform::InstanceLock other;
  ASSERT_EQ(other.Acquire((MakeInstanceName((folder / "game").c_str()) + "_Harbour_Tides_MUTEX").CStr()),
            Platform::InstanceLock::Result::kAcquired);
  EXPECT_EQ(Run("", false), 0);
  EXPECT_TRUE(gOrder.empty());
  other.Release();
  EXPECT_EQ(Run("", false), 0);
  EXPECT_FALSE(gOrder.empty());
  SetOwnInstanceName(str());
  own.Release();
}

// The running game answers a second copy's request by bringing its window to the front.
TEST_F(StartUp, RunningGameComesToTheFrontWhenAsked) {
  const std::string lockName = (MakeInstanceName((folder / "game").c_str()) + "_MUTEX").CStr();
  int passes = 0;
  bool raised = false;
  source.onEmpty = [&] {
    auto* window = static_cast<Platform::MemoryWindow*>(fw.GetWindow());
    if (passes == 0) {
      window->SetForeground(false);
      EXPECT_TRUE(Platform::InstanceLock::AskHolderToRaise(lockName));
    } else if (passes == 1) {
      raised = window->IsForeground();
      source.Push(Platform::WM_CLOSE);
    }
    ++passes;
  };
  EXPECT_EQ(Run("", false), 0);
  EXPECT_TRUE(raised);
}

// A lock file that cannot be made (here: an install path too long for a file name) is logged, and the game runs.
TEST_F(StartUp, GameStartsWithoutALockFile) {
  SetSetting("exepath", (folder / std::string(300, 'g')).c_str());
  EXPECT_EQ(Run("", false), 0);
  EXPECT_FALSE(gOrder.empty());
  std::ifstream log(folder / "data" / "Zanbrook" / "Quaybridge Application" / "logfile.txt");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Warning: TPlatform: no single-instance lock"), std::string::npos);
}

// "--input" plays a script into the game; "--report" keeps a snapshot after every step and one at the end.
TEST_F(StartUp, ScriptedRunPlaysItsInputAndReportsEachStep) {
  std::ofstream(folder / "play.txt") << "# a click, then Enter two frames later\nclick 10 20\nwait 2\nkey Enter\n";
  // The game's members follow the engine's in the order it adds them; a text that is no UTF-8 and numbers
  // JSON cannot hold still give a report that reads.
  SetStateReportHook([](nlohmann::ordered_json& snapshot) {
    snapshot["game"] = "demo \"quoted\"\n";
    snapshot["x"] = ReportNumber(51.0);
    snapshot["y"] = ReportNumber(146.484375);
    snapshot["z"] = ReportNumber(std::numeric_limits<double>::quiet_NaN());
    snapshot["bad"] = "a\xff";
  });
  source.onEmpty = [this] {
    if (fw.GetFrameCount() == 5) source.Push(Platform::WM_CLOSE);
  };
  const std::string report = (folder / "report.json").string();
  EXPECT_EQ(Run(("--input " + (folder / "play.txt").string() + " --report " + report).c_str()), 0);
  SetStateReportHook(nullptr);

  auto seen = [](const std::string& text) { return std::find(gOrder.begin(), gOrder.end(), text) != gOrder.end(); };
  EXPECT_TRUE(seen("at 10,20")) << "the click lands where the script put the pointer";
  EXPECT_TRUE(seen("event:" + std::to_string(kEventKeyDown)));
  std::ifstream in(report);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(R"("step":1,"input":"click 10 20","modal_windows":["_screen_"],"game":"demo \"quoted\"\n",)"
                      R"("x":51,"y":146.484375,"z":null,)"
                      "\"bad\":\"a\xEF\xBF\xBD\",\"audio\":{\"driver\":\"none\",\"frames\":0}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"step\":2,\"input\":\"key Enter\""), std::string::npos) << text;
  // No sound plays in this game: the live sounds are an empty list after the audio entry; no link was opened.
  EXPECT_NE(text.find("},\"sounds\":[],\"opened_urls\":[]}"), std::string::npos) << text;
  EXPECT_NE(text.find("\"step\":0,\"input\":\"end\""), std::string::npos) << text;
  EXPECT_EQ(text.front(), '[');
}

TEST_F(StartUp, BadInputScriptEndsTheRunBeforeTheGameStarts) {
  std::ofstream(folder / "play.txt") << "click 1 2\nfly away\n";
  EXPECT_EQ(Run(("--input " + (folder / "play.txt").string()).c_str()), 1);
  EXPECT_TRUE(gOrder.empty());
  EXPECT_EQ(Run(("--input " + (folder / "missing.txt").string()).c_str()), 1);
  // A file without an end is refused once past the bound, with a line naming it.
  EXPECT_EQ(Run("--input /dev/zero"), 1);
  EXPECT_TRUE(gOrder.empty());
  std::ifstream log(folder / "data" / "Zanbrook" / "Quaybridge Application" / "logfile.txt");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("ERROR: input script /dev/zero, larger than 1048576 bytes"), std::string::npos) << text;
}

TEST_F(StartUp, PluginsLoadInNameOrderExceptTheBuiltInOne) {
  std::filesystem::create_directories(folder / "assets" / "sub");
  for (const char* name : {"b.znmod", "a.znmod", "earlylook.znmod", "notes.txt", "x.znmod.bak", "sub/c.znmod"})
    std::filesystem::copy_file(RECORD_PLUGIN_PATH, folder / "assets" / name);
  ::unsetenv("QB_PLUGIN_LOG");
  // The asset tree is found from the working folder, which the switch moves to the install.
  const std::filesystem::path before = std::filesystem::current_path();
  EXPECT_EQ(Run(("-wd=" + folder.string()).c_str()), 0);
  std::filesystem::current_path(before);
  const char* log = std::getenv("QB_PLUGIN_LOG");
  // Each of the three start-up state values reaches both handlers, a's first.
  EXPECT_STREQ(log ? log : "", "a.znmod b.znmod a.znmod b.znmod a.znmod b.znmod ");
  ::unsetenv("QB_PLUGIN_LOG");
}

TEST_F(StartUp, EarlyLookAloneMakesTheMetricsHandler) {
  // Posting stays off ("postmetrics" unset): only the EarlyLook setting makes the handler, which leaves the
  // running total and the computer's description in the user folder at the end.
  for (const char* earlyLook : {"0", "1"}) {
    std::filesystem::remove_all(folder / "data");
    std::filesystem::create_directories(folder / "data");
    // The run's end clears the settings.
    SetSetting("programdir", (folder.string() + "/").c_str());
    SetSetting("exepath", (folder / "game").c_str());
    SetSetting("earlylook", earlyLook);
    gCloseRequests = 0;
    EXPECT_EQ(Run(""), 0);
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "data")) {
      const std::string name = entry.path().filename().string();
      if (name == "metrics.txt" || name == "time.dat") found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (earlyLook[0] == '1' ? std::vector<std::string>{"metrics.txt", "time.dat"}
                                          : std::vector<std::string>{}))
        << "earlylook " << earlyLook;
  }
}

// The quitting game lets go of its instance lock before it asks the metrics server anything, so a copy started
// meanwhile runs; a server that never answers holds the exit for the exit's request limits only, and the
// metrics that were not sent stay for the next exit.
TEST_F(StartUp, ExitUploadRunsWithoutTheInstanceLockAndEndsWhenTheServerHangs) {
  const std::string lockName = (MakeInstanceName((folder / "game").c_str()) + "_MUTEX").CStr();
  std::mutex mutex;
  std::vector<std::string> seen;
  QB50Test::LoopbackServer server(false, [&](const QB50Test::LoopbackRequest& request) {
    Platform::InstanceLock next;
    const bool free = next.Acquire(lockName) == Platform::InstanceLock::Result::kAcquired;
    next.Release();
    {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(request.method + (free ? " without the lock" : " with the lock held"));
    }
    QB50Test::LoopbackReply reply;
    reply.delayMs = 60000;
    return reply;
  });
  SetSetting("postmetrics", "1");
  SetSetting("site", ("127.0.0.1:" + std::to_string(server.Port())).c_str());
  SetExitUploadLimits({1500, 1500});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run("", false), 0);
  // Far below the half minute each request would otherwise wait (generous for a loaded machine).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  SetExitUploadLimits({});
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"GET without the lock", "POST without the lock"}));
  }
  const auto metrics = folder / "data" / "Zanbrook" / "Quaybridge Application" / "metrics.txt";
  ASSERT_TRUE(std::filesystem::exists(metrics));
  EXPECT_GT(std::filesystem::file_size(metrics), 0u);
}
