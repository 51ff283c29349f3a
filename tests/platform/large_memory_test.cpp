// Large-picture memory: mapped blocks are aligned, zeroed and writable to their last byte; smaller sizes and
// pointers of other allocations are left to their callers.
#include "platform/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

TEST(LargeMemory, LargeBlocksAreMappedAlignedZeroedAndWhole) {
  // At the size from which blocks are mapped, past a 2 MB page, and over several of them.
  for (const std::size_t bytes : {Platform::kLargeBlockBytes, std::size_t(3 << 20) + 12, std::size_t(5 << 20)}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<unsigned char*>(Platform::MapLargeBlock(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);
    bool allZero = true;
    for (std::size_t i = 0; i < bytes; ++i) allZero = allZero && block[i] == 0;
    EXPECT_TRUE(allZero);
    std::memset(block, 0xA5, bytes);
    EXPECT_EQ(block[bytes - 1], 0xA5);
    EXPECT_TRUE(Platform::UnmapLargeBlock(block));
    EXPECT_FALSE(Platform::UnmapLargeBlock(block));  // once only
  }
}

TEST(LargeMemory, SmallSizesAndOtherPointersAreLeftToTheCaller) {
  EXPECT_EQ(Platform::MapLargeBlock(Platform::kLargeBlockBytes - 1), nullptr);
  EXPECT_EQ(Platform::MapLargeBlock(SIZE_MAX - 16), nullptr);
  void* heap = std::malloc(64);
  EXPECT_FALSE(Platform::UnmapLargeBlock(heap));
  std::free(heap);
  EXPECT_FALSE(Platform::UnmapLargeBlock(nullptr));
}

}  // namespace
