// The game state: "++" counting, the mute step, handler chains and queries, the singleton's life and its Lua
// globals; the plug-in modules' bridges; the computer identifier.
#include "core/services/game_state.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/resources/file_map.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/system_helpers.h"
#include "core/sound/sound_manager.h"
#include "core/ui/window_script.h"
#include "platform/hardware_address.h"
#include "tests/core/resources/file_tree.h"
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

// An install folder whose assets folder holds the test modules under the names a test gives them.
class PluginTest : public GameStateTest {
 protected:
  void SetUp() override {
    GameStateTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("qb-plugins-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder_ / "assets");
    oldAssets_ = GetAssetFolder();
    SetAssetFolder(str((folder_ / "assets").c_str()));
    SetSetting("programdir", (folder_.string() + "/").c_str());
    ClearFileMap();
    ::unsetenv("QB_PROBE_LOG");
    ::unsetenv("QB_PROBE_YES");
  }
  void TearDown() override {
    GameStateTest::TearDown();
    ClearFileMap();
    ClearSettings();
    SetAssetFolder(oldAssets_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::filesystem::path Put(const char* module, const std::string& name) {
    const std::filesystem::path to = folder_ / "assets" / name;
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(module, to);
    return to;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::string ProbeLog() {
    const char* log = std::getenv("QB_PROBE_LOG");
    return log ? log : "";
  }
  // Whether the module is still mapped into the process.
  static bool Resident(const std::filesystem::path& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  }

  std::filesystem::path folder_;
  str oldAssets_;
};

TEST_F(PluginTest, TwoModulesConsumeFilterAndAnswerThroughTheirBridgesInOrder) {
  Put(PROBE_PLUGIN_PATH, "a.znmod");
  Put(PROBE_PLUGIN_PATH, "b.znmod");
  BuildAssetIndex();
  for (const char* name : {"a.znmod", "b.znmod"}) {
    auto* bridge = new TDllGameState();
    ASSERT_TRUE(bridge->Load(str(name))) << name;
    TGameState::AddHandler(bridge);
  }
  TGameState* state = TGameState::GetInstance();
  state->SetState(str("level"), str("3"));
  state->SetState(str("taken"), str("a.znmod"));  // a consumes it: b never sees it
  EXPECT_EQ(state->GetState(str("level")), str("3+a.znmod+b.znmod"));
  EXPECT_FALSE(state->QueryRestartMode());
  ::setenv("QB_PROBE_YES", "b.znmod", 1);
  EXPECT_TRUE(state->QueryRestartMode());
  EXPECT_TRUE(state->QueryJumpToMenu());
  EXPECT_TRUE(state->QueryMuteGame());
  TGameState::DestroyInstance();
  // The modules' handlers go through their own "DestroyHandler"; their "Shutdown" is theirs, not the bridge's.
  EXPECT_EQ(ProbeLog(),
            "a.znmod create b.znmod create a.znmod level=3 b.znmod level=3 a.znmod taken=a.znmod "
            "a.znmod destroy b.znmod destroy");
  EXPECT_FALSE(Resident(folder_ / "assets" / "a.znmod"));
}

TEST_F(PluginTest, ModulesThatCannotServeAreNeverLoadedOrAreUnloadedAgain) {
  std::ofstream(folder_ / "assets" / "pack.znp", std::ios::binary)
      << MakeArchive({{"packed.znmod", ReadFile(PROBE_PLUGIN_PATH)}});
  const struct {
    const char* module;
    const char* name;   // as the file map knows it; null: the file is put under "file" only
    const char* file;   // the disk name below the assets folder
    const char* log;    // what the module noted
  } kCases[] = {
      {NULL_PLUGIN_PATH, "n.znmod", "n.znmod", "n.znmod create"},  // "CreateHandler" gave nothing
      {NODESTROY_PLUGIN_PATH, "d.znmod", "d.znmod", ""},           // no "DestroyHandler": nothing is made
      {PROBE_PLUGIN_PATH, "x.znmod.bak", "x.znmod.bak", ""},
      {PROBE_PLUGIN_PATH, "sub/s.znmod", "sub/s.znmod", ""},
      {PROBE_PLUGIN_PATH, "w.znmod", "w.znmod", ""},  // made writable for the group below
      {nullptr, "packed.znmod", nullptr, ""},          // an archive entry
  };
  for (const auto& c : kCases)
    if (c.file) Put(c.module, c.file);
  std::filesystem::permissions(folder_ / "assets" / "w.znmod", std::filesystem::perms::group_write,
                               std::filesystem::perm_options::add);
  BuildAssetIndex();
  for (const auto& c : kCases) {
    ::unsetenv("QB_PROBE_LOG");
    auto bridge = std::make_unique<TDllGameState>();
    EXPECT_FALSE(bridge->Load(str(c.name))) << c.name;
    // Without a handler the bridge passes everything on unchanged and consumes nothing.
    EXPECT_STREQ(bridge->FilterState("k", "v"), "v") << c.name;
    EXPECT_FALSE(bridge->HandleState("k", "v")) << c.name;
    EXPECT_FALSE(bridge->QueryPaused()) << c.name;
    bridge.reset();
    EXPECT_EQ(ProbeLog(), c.log) << c.name;
    if (c.file) EXPECT_FALSE(Resident(folder_ / "assets" / c.file)) << c.name;
  }
  const std::string log = ReadFile(GetLogPath().CStr());
  EXPECT_NE(log.find("w.znmod is not loaded: users other than its owner may change it"), std::string::npos) << log;
}

TEST(ComputerId, LettersFollowTheAddressBytes) {
  const uint8_t bytes[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xEE, 0xFF};  // the last two are replaced
  EXPECT_EQ(ComputerIdLetters(bytes), str("QBSDQDWHQFFJWKDK"));
}

// The identifier of one adapter address in a data folder of its own: each such folder is one install.
class ComputerIdTest : public FileTree {
 protected:
  void SetUp() override {
    FileTree::SetUp();
    LogInit(Path("desktop"));
    before_ = Platform::SetHardwareAddressSource(&adapter_);
  }
  void TearDown() override {
    Platform::SetHardwareAddressSource(before_);
    LogInit(nullptr);
    FileTree::TearDown();
  }
  // The identifier of the install whose data folder is the given one.
  str IdOfInstall(const std::string& folder) {
    std::filesystem::create_directories(root_ / folder);
    ClearFileMap();
    SetDataFolders(Path(folder), Path("common"), Path("desktop"));
    return BuildComputerId();
  }
  std::string Salt(const std::string& folder) const {
    std::ifstream in(root_ / folder / "computerid.salt", std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "<missing>";
  }
  std::string LogText() const {
    std::ifstream in(root_ / "desktop" / "logfile.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
  static bool WellFormed(const str& id) {
    if (id.ByteLength() != 16) return false;
    for (int i = 0; i < 16; ++i) {
      const unsigned char c = static_cast<unsigned char>(id.CStr()[i]);
      if (i % 2 == 0 ? (c < 0x40 || c > 0x5F) : (c < 0x42 || c > 0x50)) return false;
    }
    return true;
  }

  Platform::FixedAddressSource adapter_{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
  Platform::HardwareAddressSource* before_ = nullptr;
};

// The first run of an install makes its salt; every later run reads it back and gets the same identifier.
// Another install on the same machine, of the same game, has another salt and so another identifier: the
// identifier cannot be tied to the adapter's address without the salt.
TEST_F(ComputerIdTest, OneInstallKeepsOneIdAndItsSaltTiesItToNoAddress) {
  SetSetting("gamename", "Wobbleton");
  const str id = IdOfInstall("user");
  EXPECT_TRUE(WellFormed(id)) << id.CStr();
  const std::string salt = Salt("user");
  EXPECT_EQ(salt.size(), kComputerIdSaltBytes);
  EXPECT_EQ(IdOfInstall("user"), id);
  EXPECT_EQ(Salt("user"), salt);
  EXPECT_NE(id, str("QBSDQDWHQFFJWKDK"));  // not the letters of the address itself
  const str other = IdOfInstall("other-install");
  EXPECT_TRUE(WellFormed(other)) << other.CStr();
  EXPECT_NE(other, id);
  EXPECT_NE(Salt("other-install"), salt);
  // The game's public name plays no part.
  SetSetting("gamename", "Another Game");
  EXPECT_EQ(IdOfInstall("user"), id);
  EXPECT_TRUE(LogText().empty()) << LogText();

  // No adapter: a new identifier every run, from the same install.
  Platform::FixedAddressSource none({});
  Platform::SetHardwareAddressSource(&none);
  std::set<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    const str random = IdOfInstall("user");
    EXPECT_TRUE(WellFormed(random)) << random.CStr();
    ids.insert(random.CStr());
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(Salt("user"), salt);
  ClearSettings();
}

// A damaged salt file is replaced by a new salt, once; a salt that cannot be saved serves its run only.
TEST_F(ComputerIdTest, ADamagedSaltIsReplacedAndAnUnsavableOneLastsOneRun) {
  const str first = IdOfInstall("user");
  for (const std::string& damage : {std::string(), std::string("short"), std::string(kComputerIdSaltBytes + 1, 'x')}) {
    SCOPED_TRACE(damage.size());
    std::ofstream(root_ / "user" / "computerid.salt", std::ios::binary) << damage;
    const str replaced = IdOfInstall("user");
    EXPECT_TRUE(WellFormed(replaced)) << replaced.CStr();
    EXPECT_NE(replaced, first);
    const std::string salt = Salt("user");
    EXPECT_EQ(salt.size(), kComputerIdSaltBytes);
    EXPECT_EQ(IdOfInstall("user"), replaced);
    EXPECT_EQ(Salt("user"), salt);
  }
  EXPECT_EQ(Count(LogText(), "Warning: the computer id salt "), 3u) << LogText();
  EXPECT_EQ(Count(LogText(), "computerid.salt is damaged or unreadable; a new one replaces it"), 3u) << LogText();

  // A folder in the salt's place can be neither read nor replaced: each run has an identifier of its own.
  std::filesystem::create_directories(root_ / "blocked" / "computerid.salt");
  const str once = IdOfInstall("blocked");
  EXPECT_TRUE(WellFormed(once)) << once.CStr();
  EXPECT_NE(IdOfInstall("blocked"), once);
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "blocked" / "computerid.salt"));
  EXPECT_EQ(Count(LogText(), "computerid.salt; the computer id holds for this run only"), 2u) << LogText();

  // Without a data folder there is nowhere to keep a salt, and nothing to say about it.
  ClearFileMap();
  SetDataFolders(str(), str(), str());
  EXPECT_TRUE(WellFormed(BuildComputerId()));
}

}  // namespace
}  // namespace QB50::test
