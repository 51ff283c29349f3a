/*
 * Checks path resolution, folder listing, the application data and desktop folders, and GUID
 * creation, mostly against real folders on disk. Tests that create anything work in a TempFolder
 * and point the environment variables at it through ScopedEnv, so the expected paths can be built
 * from its location. The publisher setting outlives a single test, so tests that set it clear the
 * settings at the end, and the test of the default clears them first. The folder functions that
 * fill a caller's buffer return 0 on success, -1 for a null argument, and otherwise the size the
 * buffer must have.
 */
#include "core/runtime/system_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

#include "core/runtime/settings.h"
#include "platform/paths.h"

namespace QB50 {
namespace {

using TestSupport::ScopedEnv;
using TestSupport::TempFolder;


// A path that does not exist makes stat fail and reads as false, which is what the check that
// nothing was created relies on.
bool IsFolder(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(FullPath, ResolvesAgainstTheCurrentFolderWithoutTouchingTheDisk) {
  const std::string cwd = Platform::GetCurrentFolder();
  struct Case {
    std::string in, out;
  };
  // Three edges to keep: ".." at the root stays at the root, a trailing slash survives, and an
  // empty path stays empty instead of becoming the current folder.
  const Case cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b//c/", "/a/b/c/"},
      {"\\x\\y", "/x/y"},
      {"/..", "/"},
      {"rel/./file.txt", cwd + "/rel/file.txt"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetFullPath(c.in.c_str()).CStr(), c.out.c_str()) << c.in;
}

TEST(DirIterator, ListsFilesOrEverythingButDotEntries) {
  TempFolder tmp;
  std::ofstream(tmp.Path() + "/a.txt") << "x";
  ASSERT_TRUE(Platform::MakeFolder((tmp.Path() + "/sub").c_str()));

  // The same folder spelled three ways; a trailing slash or backslash must not change what is
  // listed.
  for (const std::string& suffix : {std::string(), std::string("/"), std::string("\\")}) {
    // Without the second argument Next passes over folders, so "sub" is missing here and shows up
    // only in the listing below.
    TDirIterator files((tmp.Path() + suffix).c_str());
    str name;
    std::vector<std::string> seen;
    while (files.Next(name)) seen.push_back(name.CStr());
    EXPECT_EQ(seen, std::vector<std::string>{"a.txt"}) << "suffix '" << suffix << "'";
    // An iterator that has reached its end keeps returning false.
    EXPECT_FALSE(files.Next(name));

    TDirIterator all;
    all.Open((tmp.Path() + suffix).c_str());
    std::vector<std::pair<std::string, bool>> entries;
    bool dir = false;
    while (all.Next(name, &dir)) entries.emplace_back(name.CStr(), dir);
    // The file system gives entries in no fixed order, so they are sorted before the comparison.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{{"a.txt", false}, {"sub", true}}));
  }

  TDirIterator none("");
  str name;
  EXPECT_FALSE(none.Next(name));
  // A folder that cannot be found behaves like an empty one: the first Next returns false.
  TDirIterator missing((tmp.Path() + "/missing").c_str());
  EXPECT_FALSE(missing.Next(name));
}

TEST(DataFolders, AppDataPathBuildsPublisherAndGameFolders) {
  TempFolder tmp;
  ScopedEnv env("XDG_DATA_HOME", (tmp.Path() + "/data").c_str());  // made on demand
  SetSetting("publisher", "Acme");
  char buf[260];
  ASSERT_EQ(GetAppDataPath(false, "Game", buf, sizeof buf), 0);
  const std::string want = tmp.Path() + "/data/Acme/Game/";
  EXPECT_STREQ(buf, want.c_str());
  EXPECT_TRUE(IsFolder(tmp.Path() + "/data/Acme/Game"));
  ASSERT_EQ(GetAppDataPath(true, "Game", buf, sizeof buf), 0);  // all-users data shares the user root
  EXPECT_STREQ(buf, want.c_str());

  // Too small: the needed size (text and terminator) comes back; nothing is written or created.
  char small[10];
  // The fill makes a write visible: if the first byte is still '#', the call left the buffer
  // alone.
  std::memset(small, '#', sizeof small);
  const int needed = static_cast<int>((tmp.Path() + "/data/Acme/Other/").size()) + 1;
  EXPECT_EQ(GetAppDataPath(false, "Other", small, sizeof small), needed);
  EXPECT_EQ(small[0], '#');
  EXPECT_FALSE(IsFolder(tmp.Path() + "/data/Acme/Other"));
  // One byte short of the terminator is still too small; the exact size fits.
  std::vector<char> exact(needed, '#');
  // needed - 1 bytes would hold the text but not its terminator, so the call must still refuse and
  // report the same size.
  EXPECT_EQ(GetAppDataPath(false, "Other", exact.data(), needed - 1), needed);
  EXPECT_EQ(GetAppDataPath(false, "Other", exact.data(), needed), 0);
  EXPECT_EQ(exact[needed - 2], '/');
  EXPECT_EQ(exact[needed - 1], '\0');

  // An empty publisher drops that folder level altogether, unlike a publisher that was never set,
  // which gets the built-in name.
  SetSetting("publisher", "");
  ASSERT_EQ(GetAppDataPath(false, "Game", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, (tmp.Path() + "/data/Game/").c_str());

  EXPECT_EQ(GetAppDataPath(false, nullptr, buf, sizeof buf), -1);
  EXPECT_EQ(GetAppDataPath(false, "Game", nullptr, 260), -1);
  ClearSettings();  // leave no publisher behind for other tests
}

TEST(DataFolders, AppDataPathDefaultsToTheEnginePublisher) {
  TempFolder tmp;
  ScopedEnv env("XDG_DATA_HOME", tmp.Path().c_str());
  ClearSettings();
  char buf[260];
  ASSERT_EQ(GetAppDataPath(false, "Game", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, (tmp.Path() + "/Zanbrook/Game/").c_str());
}

TEST(DataFolders, GameAndPublisherNamesMakeSafeFolderNames) {
  const struct {
    const char* name;
    const char* folder;
  } cases[] = {
      {"  My Game 2.0_beta-1 ", "My Game 2.0_beta-1"}, {"Caf\xc3\xa9", "Caf\xc3\xa9"}, {"../evil", "fallback"},
      {"a/b", "fallback"}, {"..", "fallback"}, {".", "fallback"}, {"   ", "fallback"}, {"tab\there", "fallback"},
      {"semi;colon", "fallback"}, {"", "fallback"}};
  // Outer spaces are trimmed and UTF-8 letters pass. A name with a slash, tab or semicolon is
  // replaced as a whole, not stripped of the bad character.
  for (const auto& c : cases) EXPECT_EQ(FolderNameOr(c.name, "fallback"), str(c.folder)) << c.name;

  // In the data folder: a game name or a publisher that tries to climb out gets the defaults.
  TempFolder tmp;
  ScopedEnv env("XDG_DATA_HOME", tmp.Path().c_str());
  SetSetting("publisher", "../../outside");
  char buf[260];
  ASSERT_EQ(GetAppDataPath(false, "../../logs", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, (tmp.Path() + "/Zanbrook/Quaybridge Application/").c_str());
  ClearSettings();
}

TEST(DataFolders, DesktopPathIsCreatedAndEndsWithASlash) {
  TempFolder tmp;
  ScopedEnv home("HOME", tmp.Path().c_str());
  // Points the configuration at a folder not created here, so desktop settings of the machine
  // running the test cannot change the expected path.
  ScopedEnv cfg("XDG_CONFIG_HOME", (tmp.Path() + "/config").c_str());
  char buf[260];
  ASSERT_EQ(GetDesktopPath(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, (tmp.Path() + "/Desktop/").c_str());
  EXPECT_TRUE(IsFolder(tmp.Path() + "/Desktop"));
  char small[4];
  EXPECT_EQ(GetDesktopPath(small, sizeof small), static_cast<int>(std::strlen(buf)) + 1);
  EXPECT_EQ(GetDesktopPath(nullptr, 260), -1);
}

TEST(Guid, FreshGuidsDiffer) {
  TGuid a, b;
  NewGuid(a);
  NewGuid(b);
  EXPECT_NE(std::memcmp(a.words, b.words, sizeof a.words), 0);
  // words[1] holds Data2 and Data3, with Data3 in the upper 16 bits, so the shift by 28 leaves its
  // top four bits: 0x4ABC1234 gives 4, the version of a random GUID.
  EXPECT_EQ((a.words[1] >> 28) & 0xF, 4u);  // version nibble of Data3
}

}  // namespace
}  // namespace QB50
