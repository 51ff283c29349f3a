// Path and folder helpers against a scratch folder.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Checks the path helpers against real files, folders and links. Each test gets a fresh folder
// under /tmp, held in root_ in its resolved form so that results can be compared as plain strings.
// The current folder belongs to the whole process, so it is saved before each test and restored
// after it.
class PathsTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qb_paths_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // /tmp may itself be a link; compare against the resolved spelling.
    root_ = Platform::GetCanonicalPath(pattern);
    ASSERT_FALSE(root_.empty());
    saved_cwd_ = Platform::GetCurrentFolder();
  }
  void TearDown() override {
    // Leaves the scratch folder before it is deleted, so the next test does not start in a folder
    // that is gone.
    Platform::SetCurrentFolder(saved_cwd_.c_str());
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string root_, saved_cwd_;
};

TEST_F(PathsTest, ExecutablePathNamesThisProgram) {
  std::string exe = Platform::GetExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  EXPECT_TRUE(Platform::FileExists(exe.c_str()));
  EXPECT_NE(exe.find("test_platform"), std::string::npos);
}

TEST_F(PathsTest, ChangeFolderAndCanonicalForm) {
  std::string sub = root_ + "/a";
  ASSERT_TRUE(Platform::MakeFolder(sub.c_str()));
  ASSERT_EQ(symlink(sub.c_str(), (root_ + "/link").c_str()), 0);

  // The link leads to root_/a, whose parent is root_, so this path ends in the same folder whether
  // ".." is taken from the text or from the link's target.
  ASSERT_TRUE(Platform::SetCurrentFolder((root_ + "/link/../a").c_str()));
  EXPECT_EQ(Platform::GetCurrentFolder(), sub);
  EXPECT_EQ(Platform::GetCanonicalPath("."), sub);
  EXPECT_EQ(Platform::GetCanonicalPath((root_ + "/link").c_str()), sub);
  EXPECT_EQ(Platform::GetCanonicalPath((root_ + "/a/../a/./").c_str()), sub);

  EXPECT_EQ(Platform::GetCanonicalPath((root_ + "/missing").c_str()), "");
  EXPECT_EQ(Platform::GetCanonicalPath(""), "");
  EXPECT_FALSE(Platform::SetCurrentFolder((root_ + "/missing").c_str()));
  EXPECT_FALSE(Platform::SetCurrentFolder(nullptr));
  // The two failed changes above must leave the current folder as it was.
  EXPECT_EQ(Platform::GetCurrentFolder(), sub);
}

TEST_F(PathsTest, ExistenceTestsAndMakeFolder) {
  std::string file = root_ + "/f.txt";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  std::string dir = root_ + "/d";

  EXPECT_TRUE(Platform::MakeFolder(dir.c_str()));
  EXPECT_TRUE(Platform::MakeFolder(dir.c_str()));  // already there: still fine
  EXPECT_FALSE(Platform::MakeFolder(file.c_str()));  // a file is in the way
  EXPECT_FALSE(Platform::MakeFolder((root_ + "/x/y").c_str()));  // parent missing
  EXPECT_FALSE(Platform::MakeFolder(nullptr));

  // any, file and folder are the answers expected from PathExists, FileExists and FolderExists for
  // the path.
  struct Case { std::string path; bool any, file, folder; };
  const Case cases[] = {
      {file, true, true, false},
      {dir, true, false, true},
      {root_ + "/nothing", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Platform::PathExists(c.path.c_str()), c.any);
    EXPECT_EQ(Platform::FileExists(c.path.c_str()), c.file);
    EXPECT_EQ(Platform::FolderExists(c.path.c_str()), c.folder);
  }
  EXPECT_FALSE(Platform::FileExists(nullptr));
  EXPECT_FALSE(Platform::FolderExists(nullptr));
}

}  // namespace
