/*
 * Checks file access, seekable streams, read-only views of a file and a C stream that writes into
 * a callback, against a real ten-byte file. The fixture makes that file in a folder named after
 * the process id and removes the folder after each test. Both tests also try a folder in place of
 * a file and expect a refusal.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Platform {
namespace {

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qb_pfiles_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    file_ = (dir_ / "f.bin").string();
    std::ofstream(file_, std::ios::binary) << "0123456789";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::string file_;
};

TEST_F(PlatformFiles, StreamsAndAccess) {
  EXPECT_TRUE(AccessTest(file_.c_str(), AccessRead));
  EXPECT_FALSE(AccessTest((dir_ / "none").c_str(), AccessRead));
  EXPECT_FALSE(AccessTest("", AccessRead));

  DiskStream s;
  EXPECT_TRUE(s.Eof());
  EXPECT_EQ(s.Tell(), -1);
  EXPECT_FALSE(s.Open(dir_.c_str(), "rb"));  // a folder is not a file
  ASSERT_TRUE(s.Open(file_.c_str(), "rb"));
  // Three bytes from the end leaves "789", so asking for 8 returns 3 and reaches the end; the
  // character pushed back is then readable again.
  ASSERT_TRUE(s.Seek(-3, SeekFrom::End));
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 3u);
  EXPECT_TRUE(s.Eof());
  s.Unget('9');
  EXPECT_EQ(s.Read(buf, 1), 1u);
  EXPECT_EQ(buf[0], '9');
}

TEST_F(PlatformFiles, MappingAndCallbackStream) {
  FileMapping m;
  ASSERT_TRUE(m.Open(file_.c_str()));
  ASSERT_EQ(m.Size(), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Data()), 10), "0123456789");
  // A failed open also drops the earlier mapping, so pointers from Data() must not be kept across
  // it.
  EXPECT_FALSE(m.Open(dir_.c_str()));
  EXPECT_FALSE(m.IsOpen());

  std::string sink;
  FILE* f = OpenCallbackWriteStream(&sink, [](void* c, const char* b, size_t n) {
    static_cast<std::string*>(c)->append(b, n);
    return n;
  });
  ASSERT_NE(f, nullptr);
  fprintf(f, "%d-%s", 42, "x");
  // Output may sit in the stream's buffer until the close, so the sink is compared only
  // afterwards.
  fclose(f);
  EXPECT_EQ(sink, "42-x");
}

}  // namespace
}  // namespace Platform
