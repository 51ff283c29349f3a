#include "platform/large_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

constexpr std::size_t kAlign = 64;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kMappedFrom = std::size_t(1) << 20;

// Just below every block: where its memory begins and, for a mapped one, the mapping's length (0: heap).
struct BlockHeader {
  void* start;
  std::size_t mapped;
};

void* MapBlock(std::size_t bytes) {
  // The block and its header in whole huge pages, mapped with one spare huge page and cut to a huge-page boundary
  // at both ends.
  const std::size_t size = (bytes + kAlign + kHugePage - 1) & ~(kHugePage - 1);
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const std::uintptr_t first = (std::uintptr_t(raw) + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
  const std::size_t head = std::size_t(first - std::uintptr_t(raw));
  if (head > 0) munmap(raw, head);
  if (kHugePage - head > 0) munmap(reinterpret_cast<void*>(first + size), kHugePage - head);
  void* start = reinterpret_cast<void*>(first);
  madvise(start, size, MADV_HUGEPAGE);
  auto* block = static_cast<unsigned char*>(start) + kAlign;
  *reinterpret_cast<BlockHeader*>(block - sizeof(BlockHeader)) = BlockHeader{start, size};
  return block;
}

}  // namespace

void* AllocateLargeMemory(std::size_t bytes, bool zeroed) {
  if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  if (bytes >= kMappedFrom) {
    if (void* block = MapBlock(bytes)) return block;
  }
  // The heap's own alignment is at least that of the header; the block begins at the next 64-byte boundary
  // past the header.
  const std::size_t total = bytes + kAlign + sizeof(BlockHeader);
  void* start = zeroed ? std::calloc(1, total) : std::malloc(total);
  if (!start) return nullptr;
  const std::uintptr_t at = (std::uintptr_t(start) + sizeof(BlockHeader) + kAlign - 1) & ~std::uintptr_t(kAlign - 1);
  auto* block = reinterpret_cast<unsigned char*>(at);
  *reinterpret_cast<BlockHeader*>(block - sizeof(BlockHeader)) = BlockHeader{start, 0};
  return block;
}

void FreeLargeMemory(void* block) {
  if (!block) return;
  const auto* at = static_cast<const unsigned char*>(block) - sizeof(BlockHeader);
  const BlockHeader header = *reinterpret_cast<const BlockHeader*>(at);
  if (header.mapped > 0)
    munmap(header.start, header.mapped);
  else
    std::free(header.start);
}

}  // namespace Platform
