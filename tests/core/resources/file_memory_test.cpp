/*
 * Checks the two file kinds that live in memory: a growing buffer that can be written, and a
 * read-only view of a block named by its address and length. Both keep a position that is held
 * between zero and the size, whatever a seek asks for. A read past the end returns just the bytes
 * that are left.
 */
#include "core/resources/file_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace QB50 {
namespace {

TEST(StringFile, GrowsByDoublingAndReadsBack) {
  TStringFileData buffer;
  EXPECT_TRUE(buffer.Eof());
  ASSERT_TRUE(buffer.Open(str("ignored"), FileModeWrite));
  EXPECT_FALSE(buffer.Eof());
  EXPECT_EQ(buffer.Write("abc", 3), 3);
  EXPECT_EQ(buffer.GetCapacity(), 6);
  EXPECT_EQ(buffer.Write("defgh", 5), 5);
  // Eight bytes no longer fit into 6, so the capacity doubles to 12 while the size is 8.
  EXPECT_EQ(buffer.GetCapacity(), 12);
  EXPECT_EQ(buffer.GetSize(), 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetBuffer()), 8), "abcdefgh");

  buffer.Seek(2, FileSeekStart);
  EXPECT_EQ(buffer.Write("XY", 2), 2);  // overwrite inside keeps the size
  EXPECT_EQ(buffer.GetSize(), 8);
  buffer.Seek(-3, FileSeekEnd);
  char out[8] = {};
  EXPECT_EQ(buffer.Read(out, 8), 3);
  EXPECT_EQ(std::string(out, 3), "fgh");
  EXPECT_TRUE(buffer.Eof());
  buffer.UngetByte();
  EXPECT_FALSE(buffer.Eof());
  EXPECT_EQ(buffer.Tell(), 7);
  buffer.Seek(100, FileSeekStart);
  EXPECT_EQ(buffer.Tell(), 8);
  buffer.Seek(-100, FileSeekCurrent);
  EXPECT_EQ(buffer.Tell(), 0);
  buffer.UngetByte();
  EXPECT_EQ(buffer.Tell(), 0);

  buffer.Close();
  EXPECT_TRUE(buffer.Eof());
  EXPECT_EQ(buffer.GetBuffer(), nullptr);
}

TEST(MemoryFile, ReadsTheRegisteredBlockOnly) {
  static const char kBlock[] = "hello";
  // The text form is "&", the address in decimal, a comma and the length. The length 5 leaves out
  // the closing NUL.
  std::string spec = "&" + std::to_string(reinterpret_cast<uintptr_t>(kBlock)) + ",5";
  TMemoryFile file;
  EXPECT_FALSE(file.Open(str(spec.c_str()), FileModeWrite));
  // A null address and a spec without a length are both refused.
  EXPECT_FALSE(file.Open(str("&0,5"), FileModeRead));
  EXPECT_FALSE(file.Open(str("&1234"), FileModeRead));
  ASSERT_TRUE(file.Open(str(spec.c_str()), FileModeRead));
  char out[8] = {};
  file.Seek(3, FileSeekStart);
  EXPECT_EQ(file.Read(out, 8), 2);
  EXPECT_EQ(std::string(out, 2), "lo");
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(file.Write("x", 1), 0);
  EXPECT_EQ(file.GetBuffer(), nullptr);
  file.Seek(0, 7);  // unknown origin: stays
  EXPECT_EQ(file.Tell(), 5);
  // Nine back from the end at 5 would be -4, which is held at 0.
  file.Seek(-9, FileSeekEnd);
  EXPECT_EQ(file.Tell(), 0);
  file.UngetByte();
  EXPECT_EQ(file.Tell(), 0);
}

}  // namespace
}  // namespace QB50
