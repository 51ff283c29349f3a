/*
 * Exercises the operating-system layer against the real system: clock and sleep, identifiers,
 * shared libraries, the lock that keeps a second copy of a program out, and the user's folders.
 * Where a result depends on the environment, a test points XDG or HOME variables at a chosen value
 * or a temporary folder for its own duration. The folder is declared before the variables and
 * locks that use it, so it is destroyed after them. Several lock tests use two lock objects in one
 * process to stand for two copies of the program.
 */
#include "platform/system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace {

using TestSupport::ScopedEnv;
using TestSupport::TempFolder;

TEST(PlatformSystem, TimeIsMonotonicAndSleepWaits) {
  uint32_t a = Platform::TimeGetTime();
  Platform::SleepMs(3);
  uint32_t b = Platform::TimeGetTime();
  // The unsigned difference stays right when the 32-bit counter wraps: from 0xFFFFFFFE to 1 is 3.
  // The bound of 2 leaves one millisecond of slack below the sleep.
  EXPECT_GE(static_cast<int32_t>(b - a), 2);
  EXPECT_LT(static_cast<int32_t>(b - a), 1000);
}

TEST(PlatformSystem, LocalTimeTextHasTheFixedWidthForm) {
  std::string t = Platform::LocalTimeText();
  // Weekday, month, two-digit day, time and year make 3+1+3+1+2+1+8+1+4 = 24 characters.
  ASSERT_EQ(t.size(), 24u);
  EXPECT_EQ(t[3], ' ');
  EXPECT_EQ(t[7], ' ');
  EXPECT_NE(t[8], ' ');  // zero-padded day of month
  EXPECT_EQ(t[13], ':');
  EXPECT_EQ(t[16], ':');
}

TEST(PlatformSystem, GuidsAreRandomVersion4) {
  uint8_t a[16], b[16];
  ASSERT_TRUE(Platform::NewGuidBytes(a));
  ASSERT_TRUE(Platform::NewGuidBytes(b));
  EXPECT_NE(std::memcmp(a, b, 16), 0);
  // The version sits in the high half of byte 7, not byte 6, because a GUID in memory keeps its
  // third field, bytes 6 and 7, in little-endian order. Byte 8 is the same in both layouts; its
  // top bits 10 mark the variant.
  EXPECT_EQ(a[7] >> 4, 4);
  EXPECT_EQ(a[8] & 0xC0, 0x80);
}

TEST(PlatformSystem, ModulesLoadByNameAndMapDllToSo) {
  // The extension is matched in either case and replaced, the rest of the name keeps its case, and
  // other extensions pass through.
  EXPECT_EQ(Platform::ModuleFileName("znlocale.dll"), "znlocale.so");
  EXPECT_EQ(Platform::ModuleFileName("HARNESS.DLL"), "HARNESS.so");
  EXPECT_EQ(Platform::ModuleFileName("game.znmod"), "game.znmod");

  EXPECT_EQ(Platform::LoadModule("/nonexistent/none.so"), nullptr);
  EXPECT_FALSE(Platform::LastModuleError().empty());

  void* libc = Platform::LoadModule("libc.so.6");
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(Platform::GetModuleSymbol(libc, "strlen"), nullptr);
  EXPECT_EQ(Platform::GetModuleSymbol(libc, "no_such_symbol_here"), nullptr);
  Platform::FreeModule(libc);
}

TEST(PlatformSystem, InstanceLockIsExclusiveUntilReleased) {
  using Result = Platform::InstanceLock::Result;
  TempFolder tmp;
  ScopedEnv env("XDG_RUNTIME_DIR", tmp.Path().c_str());
  Platform::InstanceLock first, second;
  ASSERT_EQ(first.Acquire("game"), Result::kAcquired);
  // Two objects in one process must shut each other out, which a lock owned by the process as a
  // whole would not do.
  EXPECT_EQ(second.Acquire("game"), Result::kHeldElsewhere);
  EXPECT_FALSE(second.IsHeld());
  Platform::InstanceLock other;
  EXPECT_EQ(other.Acquire("another game"), Result::kAcquired);
  const std::string file = Platform::InstanceLock::LockFilePath("game");
  EXPECT_EQ(access(file.c_str(), F_OK), 0);
  first.Release();
  // The holder leaves no file behind; the next one makes its own.
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  EXPECT_EQ(second.Acquire("game"), Result::kAcquired);
  EXPECT_EQ(access(file.c_str(), F_OK), 0);
  // The files of a process that has to end at once go as well, while it still holds them.
  Platform::InstanceLock::RemoveHeldFilesForExit();
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  // The file is gone but the object still counts as the holder: the call removes names and does
  // not release anything.
  EXPECT_TRUE(second.IsHeld());
}

// Only a lock that another holder has means another copy: a lock file that cannot be made is no such sign.
TEST(PlatformSystem, InstanceLockThatCannotBeOpenedIsUnavailable) {
  TempFolder tmp;
  ScopedEnv env("XDG_RUNTIME_DIR", tmp.Path().c_str());
  Platform::InstanceLock lock;
  // A file name on Linux is usually limited to 255 bytes, so 300 characters make the open itself
  // fail.
  EXPECT_EQ(lock.Acquire(std::string(300, 'x')), Platform::InstanceLock::Result::kUnavailable);
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_NE(lock.LastError().find("File name too long"), std::string::npos);
}

TEST(PlatformSystem, SecondCopyAsksTheHolderToComeToTheFront) {
  TempFolder tmp;
  ScopedEnv env("XDG_RUNTIME_DIR", tmp.Path().c_str());
  EXPECT_FALSE(Platform::InstanceLock::AskHolderToRaise("game"));  // nobody listens
  // The name of 200 characters still fits a file name, unlike the 300 above, and requests must
  // reach its holder just the same.
  for (const std::string& name : {std::string("game"), std::string(200, 'y')}) {
    Platform::InstanceLock holder;
    ASSERT_EQ(holder.Acquire(name), Platform::InstanceLock::Result::kAcquired) << name;
    EXPECT_FALSE(holder.TakeRaiseRequest());
    EXPECT_TRUE(Platform::InstanceLock::AskHolderToRaise(name));
    EXPECT_TRUE(Platform::InstanceLock::AskHolderToRaise(name));
    // Requests don't queue up: two calls leave one flag, and taking it clears it.
    EXPECT_TRUE(holder.TakeRaiseRequest());  // both requests at once
    EXPECT_FALSE(holder.TakeRaiseRequest());
    holder.Release();
    EXPECT_FALSE(Platform::InstanceLock::AskHolderToRaise(name));
  }
}

TEST(PlatformSystem, InstanceLockNamesStayInsideTheRuntimeFolder) {
  ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
  // Slashes become underscores, so the name can't lead into another folder. A name that starts
  // with a dot gets an underscore in front.
  EXPECT_EQ(Platform::InstanceLock::LockFilePath("/opt/game/../x"), "/tmp/_opt_game_.._x.lock");
  EXPECT_EQ(Platform::InstanceLock::LockFilePath(".."), "/tmp/_...lock");
}

TEST(PlatformSystem, UserDataFolderFollowsXdgDataHome) {
  {
    ScopedEnv env("XDG_DATA_HOME", "/some/where/");
    EXPECT_EQ(Platform::UserDataFolder(), "/some/where");
  }
  ScopedEnv home("HOME", "/home/tester");
  // An unset variable and a relative path both fall back to the folder under HOME.
  for (const char* value : {static_cast<const char*>(nullptr), "relative/path"}) {
    ScopedEnv env("XDG_DATA_HOME", value);
    EXPECT_EQ(Platform::UserDataFolder(), "/home/tester/.local/share");
  }
}

TEST(PlatformSystem, DesktopFolderReadsUserDirsOrFallsBack) {
  TempFolder tmp;
  ScopedEnv home("HOME", tmp.Path().c_str());
  ScopedEnv cfg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(Platform::DesktopFolder(), tmp.Path() + "/Desktop");

  ASSERT_TRUE(Platform::MakeFolders(tmp.Path() + "/.config"));
  // The unnamed stream is closed at the end of this statement, so the text is in the file before
  // DesktopFolder reads it.
  std::ofstream(tmp.Path() + "/.config/user-dirs.dirs")
      << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  EXPECT_EQ(Platform::DesktopFolder(), tmp.Path() + "/Schreibtisch");
}

TEST(PlatformSystem, MakeFoldersAndDirListing) {
  TempFolder tmp;
  std::string deep = tmp.Path() + "/a/b/c";
  ASSERT_TRUE(Platform::MakeFolders(deep));
  EXPECT_TRUE(Platform::MakeFolders(deep));
  std::ofstream(tmp.Path() + "/a/file.txt") << "x";
  // A folder that already exists is a success, but a plain file of that name is not.
  EXPECT_FALSE(Platform::MakeFolders(tmp.Path() + "/a/file.txt"));

  Platform::DirListing list;
  ASSERT_TRUE(list.Open((tmp.Path() + "/a").c_str()));
  std::vector<std::pair<std::string, bool>> seen;
  std::string name;
  bool dir = false;
  while (list.Next(name, dir)) seen.emplace_back(name, dir);
  // Directory entries come in no fixed order, so they are sorted before the comparison.
  std::sort(seen.begin(), seen.end());
  std::vector<std::pair<std::string, bool>> want = {{".", true}, {"..", true}, {"b", true}, {"file.txt", false}};
  EXPECT_EQ(seen, want);
  EXPECT_FALSE(list.Open((tmp.Path() + "/missing").c_str()));
  // A failed Open leaves nothing to list, not even the remains of the earlier folder.
  EXPECT_FALSE(list.Next(name, dir));

  EXPECT_TRUE(Platform::RemoveFile((tmp.Path() + "/a/file.txt").c_str()));
  // Removing a file that is already gone counts as success.
  EXPECT_TRUE(Platform::RemoveFile((tmp.Path() + "/a/file.txt").c_str()));
}

}  // namespace
