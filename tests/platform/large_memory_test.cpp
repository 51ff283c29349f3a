// Large-picture memory: heap and mapped blocks alike are aligned, zeroed when asked, writable to their last byte
// and freed.
#include "platform/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(LargeMemory, BlocksOfEverySizeAreAlignedZeroedAndWhole) {
  // Below, at and above the size from which blocks are mapped, and one that spans several 2 MB pages.
  for (const std::size_t bytes : {std::size_t(0), std::size_t(1), std::size_t(4096 * 3 + 5), std::size_t(1 << 20) - 1,
                                  std::size_t(1 << 20), std::size_t(3 << 20) + 12, std::size_t(5 << 20)}) {
    SCOPED_TRACE(bytes);
    for (const bool zeroed : {true, false}) {
      auto* block = static_cast<unsigned char*>(Platform::AllocateLargeMemory(bytes, zeroed));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);
      if (zeroed) {
        bool allZero = true;
        for (std::size_t i = 0; i < bytes; ++i) allZero = allZero && block[i] == 0;
        EXPECT_TRUE(allZero);
      }
      std::memset(block, 0xA5, bytes);
      if (bytes > 0) EXPECT_EQ(block[bytes - 1], 0xA5);
      Platform::FreeLargeMemory(block);
    }
  }
  Platform::FreeLargeMemory(nullptr);
}

TEST(LargeMemory, AnImpossibleSizeGivesNull) {
  EXPECT_EQ(Platform::AllocateLargeMemory(SIZE_MAX - 16, false), nullptr);
}

}  // namespace
