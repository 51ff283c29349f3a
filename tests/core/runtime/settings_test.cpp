// Settings store: defaults, boolean reading, the changed-setting hook, the cheat-mode lock, settings files.
#include "core/runtime/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/runtime/system_helpers.h"
#include "platform/paths.h"

using namespace QB50;

namespace {

// Copies into a std::string, which the test macros can compare and print by value.
std::string S(const str& s) { return s.CStr(); }

class SettingsTest : public testing::Test {
 protected:
  // The store is shared by the whole process, so each test empties it before and after.
  void SetUp() override { ClearSettings(); }
  void TearDown() override {
    // Test hooks capture locals of the test body by reference. Those are gone by now, so the hook
    // must be removed before the store is touched again.
    SetSettingChangedHook(nullptr);
    ClearSettings();
  }
};

TEST_F(SettingsTest, DefaultOnlyWhileAbsent) {
  EXPECT_EQ(S(GetSetting("site", "fallback")), "fallback");
  // An empty value still counts as present, so the default is not used.
  SetSetting("site", "");
  EXPECT_EQ(S(GetSetting("site", "fallback")), "");
  SetSetting("site", "example.org");
  EXPECT_EQ(S(GetSetting("site", "fallback")), "example.org");
  // Names are case-sensitive.
  EXPECT_EQ(S(GetSetting("Site", "other")), "other");
  ClearSettings();
  EXPECT_EQ(S(GetSetting("site", "fallback")), "fallback");
}

TEST_F(SettingsTest, GenerationMovesOnWithEveryChangeAndOnlyThen) {
  uint64_t seen = SettingsGeneration();
  // Even a freshly cleared store has a number other than 0.
  EXPECT_NE(seen, 0u);
  // Each change, a repeated value included, gives a new number; reads give none.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"set", [] { SetSetting("virtualvram", "100"); }},
      {"set again", [] { SetSetting("virtualvram", "100"); }},
      {"cheat mode", [] { UpdateCheatMode(); }},
      {"cheat input", [] { SetSetting("cheatcode", "x"); }},
      {"clear", [] { ClearSettings(); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change();
    const uint64_t now = SettingsGeneration();
    // Checks for a different number and not for a step of one, because a cheat input also
    // re-evaluates the lock and may count more than once.
    EXPECT_NE(now, seen);
    seen = now;
    (void)GetSetting("virtualvram", "");
    (void)GetSettingBool("cheatmode");
    ForEachSetting([](const str&, const str&) {});
    EXPECT_EQ(SettingsGeneration(), seen);
  }
}

TEST_F(SettingsTest, BooleanReadsLikeAtoi) {
  struct Case { const char* text; bool expected; };
  // Leading blanks are skipped and trailing text is ignored, so "3abc" reads as 3, while words
  // without digits read as 0. The last two do not fit an int: 4294967296 is 2^32, whose low 32
  // bits are all zero, yet it must still read as true.
  const Case cases[] = {{"1", true},   {"2", true},     {"-1", true},     {" 7", true},  {"3abc", true},
                        {"0", false},  {"", false},     {"true", false},  {"yes", false}, {"-0", false},
                        {"99999999999999999999", true}, {"4294967296", true}};
  for (const Case& c : cases) {
    SetSetting("flag", c.text);
    EXPECT_EQ(GetSettingBool("flag"), c.expected) << '"' << c.text << '"';
  }
  EXPECT_FALSE(GetSettingBool("absent"));
}

TEST_F(SettingsTest, HookSeesChangesOnlyOnceInstalled) {
  std::vector<std::pair<std::string, std::string>> seen;
  SetSetting("memorymax", "1");  // no hook yet: no reaction
  SetSettingChangedHook([&](str name, str value) {
    // The entry is recorded before the nested write, so an outer change precedes the one it
    // causes. The nested call carries another name, which ends the recursion after one level.
    seen.emplace_back(S(name), S(value));
    // A reaction may write further settings without deadlocking on the store.
    if (name == str("getspecs")) SetSetting("specs", StrPrintf("report %d", static_cast<int>(seen.size())));
  });
  SetSetting("memorymax", "536870912");
  SetSetting("getspecs", "x");
  // Setting the same value again still calls the hook. The first "getspecs" is entry 2 and reports
  // 2, its "specs" is entry 3, and this one is entry 4 and reports 4.
  SetSetting("getspecs", "x");
  EXPECT_EQ(S(GetSetting("specs")), "report 4");  // the last report wins

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"memorymax", "536870912"}, {"getspecs", "x"}, {"specs", "report 2"}, {"getspecs", "x"}, {"specs", "report 4"}};
  EXPECT_EQ(seen, expected);

  // A null hook uninstalls the old one, so the next change must not be recorded.
  SetSettingChangedHook(nullptr);
  SetSetting("memorymax", "2");
  EXPECT_EQ(seen.size(), expected.size());
}

TEST_F(SettingsTest, ForEachSettingIsOrderedAndMaySetSettings) {
  SetSetting("b", "2");
  SetSetting("a", "1");
  SetSetting("c", "3");
  std::string order;
  ForEachSetting([&](const str& name, const str& value) {
    order += S(name) + "=" + S(value) + ";";
    // "copy_a" sorts after "c", so a walk over the live store would reach the new entries too. The
    // expected order shows that just the settings present at the start are visited.
    SetSetting(str("copy_") + name, value);
  });
  EXPECT_EQ(order, "a=1;b=2;c=3;");
  EXPECT_EQ(S(GetSetting("copy_c")), "3");
}

// RFC 4231 test case 2: HMAC-SHA-256(key "Jefe", "what do ya want for nothing?"), first 16 bytes.
const char kKey[] = "Jefe";
const char kComputer[] = "what do ya want for nothing?";
// 16 bytes written as 32 hex digits, half of the full digest.
const char kCode[] = "5bdcc146bf60754e6a042426089575c7";

TEST_F(SettingsTest, CheatModeNeedsTheCodeOfThisComputer) {
  struct Case { const char* key; const char* computer; const char* code; const char* mode; };
  // Every row after the first changes a single input, so each refusal has one cause. The code with
  // "ff" added begins with the right digits and must still fail, so the whole length counts. A
  // null means that the setting is not stored at all, as opposed to stored empty.
  const Case cases[] = {
      {kKey, kComputer, kCode, "1"},
      {kKey, kComputer, "5BDCC146BF60754E6A042426089575C7", "0"},  // the code is lower-case hex
      {kKey, kComputer, "5bdcc146bf60754e6a042426089575c8", "0"},
      {kKey, kComputer, "5bdcc146bf60754e6a042426089575c7ff", "0"},
      {kKey, kComputer, "", "0"},
      {kKey, kComputer, nullptr, "0"},
      {kKey, "another computer", kCode, "0"},
      {"other key", kComputer, kCode, "0"},
      {nullptr, kComputer, kCode, "0"},
      {kKey, nullptr, kCode, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.key ? c.key : "-") << " / " << (c.computer ? c.computer : "-") << " / "
                                    << (c.code ? c.code : "-"));
    // Without this, a key or code from the previous row would still be there in the rows that
    // leave one out.
    ClearSettings();
    if (c.key) SetSetting("encryptionkey", c.key);
    if (c.computer) SetSetting("computerid", c.computer);
    if (c.code) SetSetting("cheatcode", c.code);
    UpdateCheatMode();
    // The default "absent" would reveal a lock that was not evaluated: a refusal has to be written
    // as "0".
    EXPECT_EQ(S(GetSetting("cheatmode", "absent")), c.mode);
  }
}

TEST_F(SettingsTest, CheatModeFollowsEveryInputAndCannotBeForced) {
  // One input alone already triggers an evaluation, which stores "0".
  SetSetting("cheatcode", kCode);
  EXPECT_EQ(S(GetSetting("cheatmode")), "0");
  SetSetting("encryptionkey", kKey);
  SetSetting("computerid", kComputer);
  // The third matching input opens the lock without a call to UpdateCheatMode here.
  EXPECT_EQ(S(GetSetting("cheatmode")), "1");
  // Emptying the code shuts the lock again at once.
  SetSetting("cheatcode", "");
  EXPECT_EQ(S(GetSetting("cheatmode")), "0");

  std::vector<std::string> hookValues;
  SetSettingChangedHook([&](str name, str value) {
    if (name == str("cheatmode")) hookValues.push_back(S(value));
  });
  SetSetting("cheatmode", "1");  // without a valid code the lock stays shut
  EXPECT_EQ(S(GetSetting("cheatmode")), "0");
  SetSetting("cheatcode", kCode);  // the lock's own write reaches no hook
  EXPECT_EQ(S(GetSetting("cheatmode")), "1");
  // The single entry comes from the attempt to force the mode. The hook received the corrected "0"
  // and not the "1" passed in.
  EXPECT_EQ(hookValues, std::vector<std::string>{"0"});
}

// Adds a temporary folder of its own to each test, with the "assets" subfolder where the settings
// file is written.
class SettingsFileTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    char pattern[] = "/tmp/qb_settings_XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
    // holds the real path only after this call. A failed ASSERT in SetUp keeps the test body from
    // running.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(Platform::MakeFolder((dir_ + "/assets").c_str()));
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    SettingsTest::TearDown();
  }
  // Each call replaces the same settings.xml and closes it, so the text is on disk before the
  // returned path is loaded.
  std::string Write(const char* text) {
    std::string path = dir_ + "/assets/settings.xml";
    FILE* f = fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
    return path;
  }
  std::string dir_;
};

TEST_F(SettingsFileTest, ChildElementsBecomeSettings) {
  // The document mixes the forms a settings file may take: an arbitrary root name, an attribute, a
  // comment, a repeated name, UTF-8 bytes with an entity, and nested elements.
  std::string path = Write(
      "<?xml version=\"1.0\"?>\n"
      "<anyroot>\n"
      "  <virtualvram>25165824</virtualvram>\n"
      "  <postmetrics size=\"9\">1</postmetrics>\n"
      "  <!-- <ignored>1</ignored> -->\n"
      "  <gamename>First</gamename>\n"
      "  <gamename>K\xC3\xA4se &amp; Co</gamename>\n"
      "  <empty/>\n"
      "  <nested><inner>5</inner></nested>\n"
      "  <mixed><!-- note -->7<b>8</b></mixed>\n"
      "</anyroot>\n");
  EXPECT_TRUE(LoadSettingsFrom(path.c_str()));
  EXPECT_EQ(S(GetSetting("virtualvram")), "25165824");
  EXPECT_EQ(S(GetSetting("postmetrics")), "1");
  // The later of two equal names wins, and "&amp;" is decoded.
  EXPECT_EQ(S(GetSetting("gamename")), "K\xC3\xA4se & Co");
  EXPECT_EQ(S(GetSetting("empty", "absent")), "");
  // Without text of its own the element becomes an empty setting, and its child is not turned into
  // one.
  EXPECT_EQ(S(GetSetting("nested", "absent")), "");
  EXPECT_EQ(S(GetSetting("inner", "absent")), "absent");
  EXPECT_EQ(S(GetSetting("ignored", "absent")), "absent");
  // The element's own text is found behind the comment, and the 8 inside the child is left out.
  EXPECT_EQ(S(GetSetting("mixed")), "7");
  EXPECT_EQ(S(GetSetting("size", "absent")), "absent");
  EXPECT_EQ(S(GetSetting("cheatmode")), "0");  // evaluated on every load
}

TEST_F(SettingsFileTest, MissingOrMalformedFileSetsNothing) {
  EXPECT_FALSE(LoadSettingsFrom((dir_ + "/assets/none.xml").c_str()));
  // The first element is complete and the error comes after it. Since nothing may be stored, the
  // values can be applied only once the whole document has parsed.
  std::string path = Write("<settings><a>1</a><b>2</settings>");
  EXPECT_FALSE(LoadSettingsFrom(path.c_str()));
  path = Write("");
  EXPECT_FALSE(LoadSettingsFrom(path.c_str()));
  std::size_t count = 0;
  ForEachSetting([&](const str&, const str&) { ++count; });
  // The count would include "cheatmode", so a refused file does not cause that to be written
  // either.
  EXPECT_EQ(count, 0u);
}

TEST_F(SettingsFileTest, StartUpRecordsPathsAndMovesToProgramFolder) {
  // Loading changes the current folder of the whole process. It is recorded and put back before
  // the checks, so a failing check cannot leave later tests elsewhere.
  std::string saved = Platform::GetCurrentFolder();
  ASSERT_TRUE(Platform::SetCurrentFolder(dir_.c_str()));
  LoadSettingsFile();
  std::string here = Platform::GetCurrentFolder();
  Platform::SetCurrentFolder(saved.c_str());

  std::string exe = Platform::GetExecutablePath();
  // Keeps the final slash: "/opt/app/run" gives "/opt/app/".
  std::string programDir = exe.substr(0, exe.rfind('/') + 1);
  EXPECT_EQ(S(GetSetting("exepath")), exe);
  EXPECT_EQ(S(GetSetting("programdir")), programDir);
  // The folder from before the move is recorded, in canonical form.
  EXPECT_EQ(S(GetSetting("startupdir")), Platform::GetCanonicalPath(dir_.c_str()));
  EXPECT_EQ(here + "/", programDir);
}

// The settings are read before the data folders (and so the log) exist: why a settings file was refused is
// kept and written once the log opens.
TEST_F(SettingsFileTest, RefusedSettingsFileIsLoggedOnceTheLogOpens) {
  std::string deep;
  // 1200 open tags exceed the limit of 1000. They are not closed, but the depth is reached first,
  // so that is the reason to be logged.
  for (int i = 0; i < 1200; ++i) deep += "<a>";
  std::string path = Write(("<settings><level>1</level>" + deep + "</settings>").c_str());
  // The asset folder and the current folder are both process-wide, so both are saved here and
  // restored before the checks.
  const str savedAssets = GetAssetFolder();
  SetAssetFolder(str((dir_ + "/assets").c_str()));
  std::string saved = Platform::GetCurrentFolder();
  // Makes sure no log is open while the file is refused, as at a real start.
  LogInit(static_cast<const char*>(nullptr));
  LoadSettingsFile();
  Platform::SetCurrentFolder(saved.c_str());
  SetAssetFolder(savedAssets);
  // "level" stands before the deep part and is still not stored.
  EXPECT_EQ(S(GetSetting("level", "absent")), "absent");

  // Opening the log must write out the kept reason; the next call ends logging before the file is
  // read back.
  LogInit((dir_ + "/user").c_str());
  LogInit(static_cast<const char*>(nullptr));
  std::ifstream in(dir_ + "/user/logfile.txt");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("XML document " + path + " is nested deeper than 1000 elements"), std::string::npos)
      << log.str();
}

}  // namespace
