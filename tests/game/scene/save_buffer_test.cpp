// The save buffer: growth in steps, bounded reads of cut and lying input, failed growth.
#include "game/scene/save_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace QB50 {
namespace {

// Pins down what callers of TSaveBuffer rely on: one position moves through reads and writes,
// Seek(0) rewinds it, and a call that returns 0 has refused its data. Short or lying input leaves
// the position where it was. The allocation hook is static, so the test that sets it also takes it
// out.
TEST(SaveBufferTest, GrowsInStepsOf2048) {
  TSaveBuffer one;
  const char byte = 'x';
  EXPECT_EQ(one.Write(1, &byte), 1);
  EXPECT_EQ(one.Capacity(), 2048);

  TSaveBuffer big;
  const std::string block(5000, 'a');
  EXPECT_EQ(big.Write(5000, block.data()), 5000);
  // 5000 bytes round up to 3 x 2048 = 6144; the next 2000 make 7000, which needs a fourth step,
  // 8192.
  EXPECT_EQ(big.Capacity(), 6144);
  EXPECT_EQ(big.Size(), 5000);
  EXPECT_EQ(big.Write(2000, block.data()), 2000);
  EXPECT_EQ(big.Capacity(), 8192);
}

TEST(SaveBufferTest, ShortReadsReadNothingAndKeepThePosition) {
  TSaveBuffer b;
  const char bytes[3] = {1, 2, 3};
  b.Write(3, bytes);
  b.Seek(0);
  int32_t v = 77;
  EXPECT_FALSE(b.ReadInt(v));
  EXPECT_EQ(v, 77);
  EXPECT_EQ(b.Position(), 0);
  char c = 0;
  EXPECT_EQ(b.Read(1, &c), 1);
  EXPECT_EQ(c, 1);

  TSaveBuffer empty;
  EXPECT_EQ(empty.Read(1, &c), 0);
  TVec2 p(5, 6);
  EXPECT_EQ(empty.ReadPoint(p), 0);
  EXPECT_EQ(p.x, 5);
}

TEST(SaveBufferTest, StringsRoundTripAndLyingCountsAreRefused) {
  TSaveBuffer b;
  EXPECT_EQ(b.WriteString(str("")), 4);
  EXPECT_EQ(b.WriteString(str("héllo")), 10);
  b.Seek(0);
  str s("old");
  EXPECT_EQ(b.ReadString(s), 4);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(b.ReadString(s), 10);
  EXPECT_STREQ(s.CStr(), "héllo");

  struct Case {
    int32_t count;
    int tail;  // bytes after the count
    // Exclusive: a count of 6 with limit 6 fails although 8 bytes follow.
    int limit;
  } cases[] = {{-1, 8, TSaveBuffer::kMaxString},
               {100, 8, TSaveBuffer::kMaxString},       // more than is left
               {INT_MAX, 8, TSaveBuffer::kMaxString},
               {6, 8, 6},                               // at the caller's limit
               {TSaveBuffer::kMaxString, 20000, TSaveBuffer::kMaxString}};
  for (const Case& c : cases) {
    TSaveBuffer lie;
    lie.WriteInt(c.count);
    const std::string tail(size_t(c.tail), 'z');
    lie.Write(c.tail, tail.data());
    lie.Seek(0);
    str out("keep");
    EXPECT_EQ(lie.ReadString(out, c.limit), 0) << c.count;
    // Unlike ReadInt, a refused ReadString clears its output, so the old text cannot pass for
    // loaded data.
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(lie.Position(), 0);
  }
}

TEST(SaveBufferTest, FailedGrowthFailsTheWriteAndEveryLaterOne) {
  TSaveBuffer b;
  b.WriteInt(1);
  TSaveBuffer::SetReallocForTests([](void*, size_t) -> void* { return nullptr; });
  // 4 + 3000 bytes pass the first 2048, so this write has to reallocate.
  const std::string block(3000, 'q');
  EXPECT_EQ(b.Write(3000, block.data()), 0);
  // Taken out before the last write, whose 4 bytes would fit anyway: its 0 comes from the
  // remembered failure.
  TSaveBuffer::SetReallocForTests(nullptr);
  EXPECT_TRUE(b.Failed());
  EXPECT_EQ(b.Size(), 4);
  EXPECT_EQ(b.Capacity(), 2048);
  EXPECT_EQ(b.WriteInt(2), 0);  // nothing after the gap, so no record is silently missing a piece
}

}  // namespace
}  // namespace QB50
