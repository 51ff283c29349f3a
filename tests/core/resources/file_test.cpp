/*
 * Runs the file layer against a throw-away folder tree, from name to opened file. The tests write
 * files first and then call BuildAssetIndex, because plain asset names are answered from the map
 * that this scan fills, while "::" names go to the disk directly. Names with a folder prefix such
 * as "user:" lie between the two: the map is used, and a file can still enter it when it is opened
 * for writing. Map, exclusion list and settings are shared by the whole process, so a test that
 * changes a switch puts it back.
 */
#include "core/resources/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/resources/file_map.h"
#include "core/runtime/settings.h"
#include "core/runtime/system_helpers.h"
#include "tests/core/resources/file_tree.h"

namespace QB50 {
namespace {

using NameResolution = FileTree;

// Lookup ignores case and accepts either slash after "assets", yet the result has the spelling
// found on disk. A name that fails gives an empty path, and so does one that climbs out of its
// folder with "..".
TEST_F(NameResolution, EachPrefixAndTheAssetTree) {
  Write("assets/settings.xml", "<s/>");
  Write("assets/scripts/MainLoop.lua", "print()");
  Write("user/metrics.txt", "m");
  Write("common/shared.txt", "c");
  Write("desktop/shot.png", "d");
  BuildAssetIndex();

  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"::assets/settings.xml", "assets/settings.xml"},
      {"::assets/nothere.xml", ""},
      {"scripts/mainloop.lua", "assets/scripts/MainLoop.lua"},
      {"SCRIPTS/MainLoop.LUA", "assets/scripts/MainLoop.lua"},
      {"assets/scripts/mainloop.lua", "assets/scripts/MainLoop.lua"},
      {"assets\\scripts/mainloop.lua", "assets/scripts/MainLoop.lua"},
      {"assetsXscripts/mainloop.lua", ""},
      {"user:metrics.txt", std::string(Path("user").CStr()) + "/metrics.txt"},
      {"common:shared.txt", std::string(Path("common").CStr()) + "/shared.txt"},
      {"desktop:shot.png", std::string(Path("desktop").CStr()) + "/shot.png"},
      {"user:../common/shared.txt", ""},
      {"user:a/../../x", ""},
      {"nothing.txt", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(str(c.name), true).CStr(), c.expected) << c.name;

  // "::" names are never remembered.
  str key;
  while (FindNextMappedName(str(), key, true)) EXPECT_NE(strncmp(key.CStr(), "::", 2), 0) << key.CStr();
}

TEST_F(NameResolution, AssetFilesAreKnownOnlyFromTheStartupScan) {
  BuildAssetIndex();
  Write("assets/late.txt", "late");
  EXPECT_EQ(ReadAll("late.txt"), "<missing>");
  EXPECT_EQ(ReadAll("::assets/late.txt"), "late");
}

// A tree given by its absolute folder (the "--assets" switch) is named as the one beside the program is.
TEST_F(NameResolution, AssetTreeFromAnotherFolder) {
  Write("elsewhere/Tree/scripts/Main.lua", "main");
  Write("assets/scripts/main.lua", "beside the program");
  SetAssetFolder(Path("elsewhere/Tree/"));
  BuildAssetIndex();
  // An empty folder puts the switch back for later tests. The reads below still find the other
  // tree, because the index was already built from it.
  SetAssetFolder(str());
  EXPECT_EQ(ReadAll("scripts/main.lua"), "main");
  EXPECT_EQ(ReadAll("assets/scripts/main.lua"), "main");
}

TEST_F(NameResolution, PlainDiskPathsCanBeCreated) {
  BuildAssetIndex();
  // The name is "::" followed by an absolute path whose reports folder has not been made by this
  // test, so opening it for writing has to create the folder as well.
  const str name = str("::") + Path("reports/new.xml");
  EXPECT_FALSE(FileExists(name));
  TFileHandle out;
  ASSERT_TRUE(out.Open(name, FileModeWrite));
  EXPECT_EQ(out.Write("<r/>", 4), 4);
  out.Close();
  EXPECT_EQ(ReadAll(name.CStr()), "<r/>");
}

TEST_F(NameResolution, DataFolderFilesMustBeReadableAndWritable) {
  BuildAssetIndex();
  // Missing: not found, and nothing remembered.
  EXPECT_EQ(ReadAll("user:metrics.txt"), "<missing>");
  EXPECT_FALSE(FileExists(str("user:metrics.txt")));

  // Writing enters the name; from then on it exists without a disk test, even after the file is gone.
  TFileHandle out;
  ASSERT_TRUE(out.Open(str("user:metrics.txt"), FileModeWrite));
  out.Write("abc", 3);
  out.Close();
  unlink(Path("user/metrics.txt").CStr());
  EXPECT_TRUE(FileExists(str("user:metrics.txt")));

  // A read-only file not seen at start-up counts as missing.
  Write("user/readonly.txt", "r");
  chmod(Path("user/readonly.txt").CStr(), 0444);
  // Root may write to a file whatever its mode bits say, so the check would fail there for no
  // fault of the file layer.
  if (geteuid() != 0) {
    EXPECT_FALSE(FileExists(str("user:readonly.txt")));
    EXPECT_EQ(ReadAll("user:readonly.txt"), "<missing>");
  }

  // Writing below a missing subfolder creates it.
  ASSERT_TRUE(out.Open(str("user:saves/slot1/game.sav"), FileModeWrite));
  out.Close();
  EXPECT_TRUE(Platform::FileExists(Path("user/saves/slot1/game.sav").CStr()));
  // The prefix is turned into a path without asking whether the file exists; nothing here ever
  // writes prefsdb.dat.
  EXPECT_EQ(ResolveDiskPath(str("user:prefsdb.dat")), Path("user") + str("/prefsdb.dat"));
}

TEST_F(NameResolution, WritingCreatesTheFoldersAlongAbsolutePaths) {
  BuildAssetIndex();
  // The desktop folder is absolute and lies outside the user and common folders: the walk starts at the root.
  TFileHandle out;
  ASSERT_TRUE(out.Open(str("desktop:shots/2024/a.png"), FileModeWrite));
  out.Close();
  EXPECT_TRUE(Platform::FileExists(Path("desktop/shots/2024/a.png").CStr()));
  // The second element of the absolute root path is its first folder, for example "tmp" in
  // "/tmp/x". Had the leading slash been lost during the walk, a folder of that name would have
  // appeared under the root of the test tree.
  EXPECT_FALSE(std::filesystem::exists(root_ / *++root_.begin()));  // nothing made relative to the current folder

  // A sibling whose name begins with the user folder's name is not inside it.
  Write("user2/x.txt", "x");
  ASSERT_TRUE(out.Open(str("::") + Path("user2/x.txt"), FileModeUpdate));
  out.Close();
  // Cutting the text ".../user" from ".../user2/x.txt" would leave "2/x.txt" and so create
  // "user/2". The comparison must therefore end at a folder boundary.
  EXPECT_FALSE(std::filesystem::exists(root_ / "user" / "2"));
}

TEST_F(NameResolution, ExclusionList) {
  // Spaces, tabs and line ends all separate the words, and case is ignored. The word "-*" drops
  // what was listed before it, so a.txt and b.txt stay available while c.txt, D.TXT and the folder
  // sub are excluded.
  Write("final.txt", "a.txt b.txt\r\n-*\tc.txt  D.TXT\nsub\n");
  // This list belongs to the early look, which is off here, so e.txt stays readable.
  Write("earlylook.txt", "e.txt");
  for (const char* f : {"a.txt", "c.txt", "d.txt", "e.txt", "sub/f.txt"}) Write(std::string("assets/") + f, f);
  BuildAssetIndex();
  EXPECT_EQ(ReadAll("a.txt"), "a.txt");
  EXPECT_EQ(ReadAll("c.txt"), "<missing>");
  EXPECT_EQ(ReadAll("d.txt"), "<missing>");
  EXPECT_EQ(ReadAll("e.txt"), "e.txt");
  EXPECT_EQ(ReadAll("sub/f.txt"), "<missing>");  // an excluded folder is never entered
  EXPECT_TRUE(IsExcluded(str("c.txt")));
  EXPECT_FALSE(IsExcluded(str("b.txt")));

  // Excluded names may still be written (here into the data folder).
  EXPECT_TRUE(ParseExclusionList(str("-* user:x.txt"), true));
  EXPECT_EQ(ReadAll("user:x.txt"), "<missing>");
  TFileHandle out;
  EXPECT_TRUE(out.Open(str("user:x.txt"), FileModeWrite));

  ParseExclusionList(str("c.txt"), false);
  EXPECT_FALSE(IsExcluded(str("c.txt")));
}

TEST_F(NameResolution, EarlyLookUsesItsOwnList) {
  Write("final.txt", "a.txt");
  Write("earlylook.txt", "b.txt");
  Write("assets/a.txt", "a");
  Write("assets/b.txt", "b");
  SetEarlyLook(true);
  BuildAssetIndex();
  // The switch matters while the index is being built. It can be turned off before the reads,
  // because the excluded file never entered the map.
  SetEarlyLook(false);
  EXPECT_EQ(ReadAll("a.txt"), "a");
  EXPECT_EQ(ReadAll("b.txt"), "<missing>");
}

// With "activex" set to 1 the scan leaves out the data folders, so the walk over "user:" finds
// nothing. The second build, with the setting at 0, finds the same file.
TEST_F(NameResolution, DataFoldersAreScannedUnlessHosted) {
  Write("user/profiles/p1.dat", "p");
  SetSetting(str("activex"), str("1"));
  BuildAssetIndex();
  SetSetting(str("activex"), str("0"));
  str name;
  EXPECT_FALSE(FindNextMappedName(str("user:"), name, true));

  BuildAssetIndex();
  // The name is also the cursor of the walk, so it is emptied to start from the beginning.
  name = str();
  ASSERT_TRUE(FindNextMappedName(str("user:"), name, true));
  EXPECT_STREQ(name.CStr(), "user:profiles/p1.dat");
}

TEST_F(NameResolution, FindNextMappedNameWalksOneLevelOrAll) {
  for (const char* f : {"scripts/a.lua", "scripts/b.lua", "scripts/sub/c.lua", "sounds/x.ogg", "top.znmod"})
    Write(std::string("assets/") + f, "");
  BuildAssetIndex();
  // Each call replaces name by the next match after it, and an empty name starts the walk. With
  // all set to false, names that have a further folder after the prefix are passed over, so
  // "scripts/sub/c.lua" is missing from the first result.
  auto walk = [](const char* prefix, bool all) {
    std::string seen;
    str name;
    while (FindNextMappedName(str(prefix), name, all)) seen += std::string(name.CStr()) + " ";
    return seen;
  };
  EXPECT_EQ(walk("scripts/", false), "scripts/a.lua scripts/b.lua ");
  EXPECT_EQ(walk("Scripts/", true), "scripts/a.lua scripts/b.lua scripts/sub/c.lua ");
  EXPECT_EQ(walk("", false), "top.znmod ");
}

TEST_F(NameResolution, MemoryFilesAndSpecLookalikes) {
  static const char kBlock[] = "0123456789";
  // The map refers to the caller's bytes by address, so the block has to outlive the entry. The
  // name is found in lower case although it was registered as "Mem.bin".
  RegisterMemoryFile(str("Mem.bin"), kBlock, 10);
  EXPECT_EQ(ReadAll("mem.bin"), "0123456789");
  TFileHandle f;
  EXPECT_FALSE(f.Open(str("mem.bin"), FileModeWrite));
  // A null block removes the name again.
  RegisterMemoryFile(str("mem.bin"), nullptr, 0);
  EXPECT_EQ(ReadAll("mem.bin"), "<missing>");

  // A disk file whose name looks like a memory spec stays a disk file.
  std::string spec = "&" + std::to_string(reinterpret_cast<uintptr_t>(kBlock)) + ",10";
  // The file's name is the very text that would describe the block above. Reading "disk" and not
  // the digits shows that the "::" prefix decides, whatever the rest looks like.
  Write(spec, "disk");
  EXPECT_EQ(ReadAll(("::" + spec).c_str()), "disk");
}

TEST_F(NameResolution, CStyleFunctions) {
  Write("assets/data.bin", "xyz");
  BuildAssetIndex();
  TFileHandle* f = FileOpenCStr("data.bin", FileModeRead);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(FileError(f));
  FileSeek(f, 0, FileSeekEnd);
  EXPECT_EQ(FileTell(f), 3);
  FileSeek(f, 1, FileSeekStart);
  EXPECT_EQ(FileGetc(f), 'y');
  // Steps back one byte, so the next read returns 'y' a second time. After 'z' the end is reported
  // as -1.
  FileUngetc(f);
  EXPECT_EQ(FileGetc(f), 'y');
  EXPECT_EQ(FileGetc(f), 'z');
  EXPECT_EQ(FileGetc(f), -1);
  EXPECT_TRUE(FileEof(f));
  FileClose(f);
  EXPECT_EQ(FileOpenCStr("none.bin", FileModeRead), nullptr);
  FileClose(nullptr);

  // A handle that was never opened can still be asked everything: its size is 0, its position -1,
  // and it counts as both at the end and in error.
  TFileHandle empty;
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_EQ(empty.Tell(), -1);
  EXPECT_TRUE(empty.Eof());
  EXPECT_EQ(empty.GetBuffer(), nullptr);
  EXPECT_TRUE(FileError(&empty));
}

TEST_F(NameResolution, AppendAndUpdateModes) {
  TFileHandle f;
  ASSERT_TRUE(f.Open(str("user:log.txt"), FileModeWrite));
  f.Write("ab", 2);
  f.Close();
  ASSERT_TRUE(f.Open(str("user:log.txt"), FileModeAppend));
  f.Write("cd", 2);
  f.Close();
  // Update keeps the content and writes in place. "ab" with "cd" appended is "abcd", and one byte
  // written at offset 1 makes it "aXcd".
  ASSERT_TRUE(f.Open(str("user:log.txt"), FileModeUpdate));
  f.Seek(1, FileSeekStart);
  f.Write("X", 1);
  f.Close();
  EXPECT_EQ(ReadAll("user:log.txt"), "aXcd");
}

}  // namespace
}  // namespace QB50
