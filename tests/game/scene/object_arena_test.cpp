// The scene objects' memory: slots of whole cache lines that do not overlap, freed slots serving the next object
// of their size, blocks taken as they fill, large objects left to the global allocator, several threads at once.
#include "game/scene/object_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace QB50 {
namespace {

struct Piece {
  unsigned char* memory;
  std::size_t bytes;
  unsigned char mark;
};

void Fill(const Piece& p) { std::memset(p.memory, p.mark, p.bytes); }
bool Intact(const Piece& p) {
  for (std::size_t i = 0; i < p.bytes; ++i)
    if (p.memory[i] != p.mark) return false;
  return true;
}

TEST(ObjectArenaTest, SlotsAreAlignedApartAndReusedBySize) {
  TObjectArena arena;
  const std::size_t sizes[] = {1, 63, 64, 65, 296, 360, 1000, 4096};
  std::vector<Piece> pieces;
  for (int round = 0; round < 50; ++round)
    for (std::size_t bytes : sizes) {
      Piece p{static_cast<unsigned char*>(arena.Allocate(bytes)), bytes, static_cast<unsigned char>(pieces.size())};
      ASSERT_NE(p.memory, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.memory) % TObjectArena::kSlotStep, 0u) << bytes;
      Fill(p);
      pieces.push_back(p);
    }
  for (const Piece& p : pieces) EXPECT_TRUE(Intact(p)) << p.bytes;
  EXPECT_EQ(arena.ReservedBytes(), TObjectArena::kBlockBytes);

  // A freed slot serves the next object of its size class (296 and 300 bytes share five cache lines), and not
  // one of another class.
  void* freed = pieces[4].memory;
  arena.Free(freed, 296);
  void* other = arena.Allocate(100);
  EXPECT_NE(other, freed);
  EXPECT_EQ(arena.Allocate(300), freed);
  arena.Free(other, 100);
}

TEST(ObjectArenaTest, FullBlockIsFollowedByAnotherAndItsRestIsUsed) {
  TObjectArena arena;
  // 320-byte slots leave 192 bytes at the end of a 2 MB block.
  const std::size_t perBlock = TObjectArena::kBlockBytes / 320;
  std::vector<unsigned char*> slots;
  for (std::size_t i = 0; i <= perBlock; ++i) slots.push_back(static_cast<unsigned char*>(arena.Allocate(300)));
  EXPECT_EQ(arena.ReservedBytes(), 2 * TObjectArena::kBlockBytes);
  unsigned char* first = slots.front();
  EXPECT_EQ(slots[perBlock - 1], first + (perBlock - 1) * 320);
  EXPECT_EQ(arena.Allocate(150), first + perBlock * 320);
  for (unsigned char* slot : slots) arena.Free(slot, 300);
}

TEST(ObjectArenaTest, LargeObjectsComeFromTheGlobalAllocator) {
  TObjectArena arena;
  void* large = arena.Allocate(TObjectArena::kLargestPooled + 1);
  ASSERT_NE(large, nullptr);
  std::memset(large, 7, TObjectArena::kLargestPooled + 1);
  EXPECT_EQ(arena.ReservedBytes(), 0u);
  arena.Free(large, TObjectArena::kLargestPooled + 1);
  arena.Free(nullptr, 64);
}

TEST(ObjectArenaTest, ThreadsMakeAndFreeObjectsTogether) {
  TObjectArena arena;
  std::vector<std::thread> threads;
  std::vector<int> broken(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&arena, &broken, t] {
      std::vector<Piece> pieces;
      for (int i = 0; i < 4000; ++i) {
        const std::size_t bytes = 40 + std::size_t(i % 7) * 90;
        Piece p{static_cast<unsigned char*>(arena.Allocate(bytes)), bytes, static_cast<unsigned char>(t * 50 + i % 50)};
        Fill(p);
        pieces.push_back(p);
        // Every third object dies young, so that slots go back and forth between the threads.
        if (i % 3 == 0) {
          if (!Intact(pieces.front())) ++broken[size_t(t)];
          arena.Free(pieces.front().memory, pieces.front().bytes);
          pieces.erase(pieces.begin());
        }
      }
      for (const Piece& p : pieces) {
        if (!Intact(p)) ++broken[size_t(t)];
        arena.Free(p.memory, p.bytes);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(broken, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace QB50
