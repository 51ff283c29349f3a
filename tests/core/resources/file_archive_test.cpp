#include "core/resources/file_archive.h"

#include "core/runtime/str_format.h"
#include "tests/core/resources/file_tree.h"

namespace QB50 {
namespace {

using Archives = FileTree;

TEST_F(Archives, IndexLayoutAndEntrySpec) {
  std::string archive = MakeArchive({{"A.png", "0123456789"}});
  ASSERT_EQ(archive.size(), 32u);
  Write("assets/one.znp", archive);
  int before = GetMountedArchiveCount();
  BuildAssetIndex();
  ASSERT_EQ(GetMountedArchiveCount(), before + 1);
  EXPECT_EQ(ResolvePath(str("a.png"), true), StrPrintf("@%d:22,10", before));
  EXPECT_EQ(ReadAll("a.png"), "0123456789");
}

TEST_F(Archives, LaterArchivesWinAndLooseFilesWinOverBoth) {
  Write("assets/b.znp", MakeArchive({{"x.txt", "from b"}, {"y.txt", "y from b"}, {"z.txt", "z from b"}}));
  Write("assets/a.znp", MakeArchive({{"x.txt", "from a"}, {"y.txt", "y from a"}, {"w.txt", "w"}}));
  Write("assets/z.txt", "loose");
  BuildAssetIndex();
  EXPECT_EQ(ReadAll("x.txt"), "from b");
  EXPECT_EQ(ReadAll("y.txt"), "y from b");
  EXPECT_EQ(ReadAll("w.txt"), "w");
  EXPECT_EQ(ReadAll("z.txt"), "loose");
}

TEST_F(Archives, EntryReadsStopAtTheEntryEnd) {
  Write("assets/r.znp", MakeArchive({{"e.bin", "abcdefgh"}, {"f.bin", "NEXT"}}));
  BuildAssetIndex();
  TFileHandle f;
  ASSERT_TRUE(f.Open(str("e.bin"), FileModeRead));
  EXPECT_EQ(f.GetSize(), 8);
  EXPECT_EQ(f.GetBuffer(), nullptr);
  EXPECT_EQ(f.Write("x", 1), 0);
  f.Seek(-4, FileSeekEnd);
  char buf[10] = {};
  EXPECT_EQ(f.Read(buf, 10), 4);
  EXPECT_EQ(std::string(buf, 4), "efgh");
  EXPECT_TRUE(f.Eof());
  f.Seek(0, FileSeekStart);
  EXPECT_FALSE(f.Eof());
  f.UngetByte();
  EXPECT_EQ(f.Tell(), 0);

  // Specs that name no mounted archive or no valid range fail.
  TFlatFileMap entry;
  EXPECT_FALSE(entry.Open(str("@100000:0,1"), FileModeRead));
  EXPECT_FALSE(entry.Open(StrPrintf("@%d:0", GetMountedArchiveCount() - 1), FileModeRead));
  EXPECT_FALSE(entry.Open(StrPrintf("@%d:30,1000", GetMountedArchiveCount() - 1), FileModeRead));
}

TEST_F(Archives, DamagedArchivesNeverReadOutsideTheFile) {
  std::string good = MakeArchive({{"ok.txt", "fine"}, {"bad.txt", "0123"}});
  // Entry "bad.txt" claims far more bytes than the file has: it alone is dropped.
  std::string lying = good;
  lying[8 + 15 + 1 + 7 + 4 + 3] = '\x7f';  // high byte of bad.txt's size
  std::string hugeCount = good;
  hugeCount[7] = '\x10';  // 0x10000002 entries
  std::string truncated = good.substr(0, 20);
  std::string negativeCount = good;
  negativeCount[7] = '\xff';

  int before = GetMountedArchiveCount();
  Write("assets/1lying.znp", lying);
  Write("assets/2count.znp", hugeCount);
  Write("assets/3trunc.znp", truncated);
  Write("assets/4neg.znp", negativeCount);
  Write("assets/5magic.znp", "ZNPQ" + good.substr(4));
  Write("assets/6short.znp", "ZN");
  BuildAssetIndex();

  EXPECT_EQ(ReadAll("ok.txt"), "fine");
  EXPECT_EQ(ReadAll("bad.txt"), "<missing>");
  // Only the archives with a sound header take a slot: the lying one and the one with no entries.
  EXPECT_EQ(GetMountedArchiveCount(), before + 2);
}

TEST_F(Archives, EntriesWithoutANameAreRefusedAndNameWalksEnd) {
  Write("assets/empty.znp",
        MakeArchive({{"", "nameless"}, {std::string(3, '\0'), "nul"}, {"Plug.znmod", "m"}, {"z.txt", "z"}}));
  BuildAssetIndex();
  auto walk = [] {
    std::string seen;
    str name;
    // Bounded, so that a walk that starts over fails the test instead of hanging it.
    for (int steps = 0; steps < 100 && FindNextMappedName(str(), name, false); ++steps)
      seen += std::string(name.CStr()) + " ";
    return seen;
  };
  EXPECT_EQ(walk(), "empty.znp plug.znmod z.txt ");
  EXPECT_EQ(GetFileMap().count(str()), 0u);

  // Whatever put it there, an empty key never restarts a walk.
  GetFileMap()[str()] = str("@0:0,0");
  EXPECT_EQ(walk(), "empty.znp plug.znmod z.txt ");
}

TEST_F(Archives, OnlyArchivesInTheAssetsFolderAreMounted) {
  Write("assets/sub/inner.znp", MakeArchive({{"inner.txt", "i"}}));
  Write("user/u.znp", MakeArchive({{"fromuser.txt", "u"}}));
  BuildAssetIndex();
  EXPECT_EQ(ReadAll("inner.txt"), "<missing>");
  EXPECT_EQ(ReadAll("fromuser.txt"), "<missing>");
  EXPECT_EQ(ReadAll("sub/inner.znp").substr(0, 4), "ZNPK");
}

TEST_F(Archives, RemountKeepsTheSlot) {
  Write("assets/same.znp", MakeArchive({{"s.txt", "one"}}));
  BuildAssetIndex();
  str first = ResolvePath(str("s.txt"), true);
  TFileHandle open;
  ASSERT_TRUE(open.Open(str("s.txt"), FileModeRead));
  int count = GetMountedArchiveCount();
  MountArchive(GetFileMap(), str("::assets/same.znp"));
  EXPECT_EQ(GetMountedArchiveCount(), count);
  EXPECT_EQ(ResolvePath(str("s.txt"), true), first);
  // The entry opened before the remount still reads from its own mapping.
  char buf[3];
  EXPECT_EQ(open.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "one");
}

}  // namespace
}  // namespace QB50
