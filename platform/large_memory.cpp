#include "platform/large_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace Platform {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// The mapped blocks and their lengths, so that a pointer of another allocation is told apart. Never destroyed:
// planes held by objects that outlive this file's statics (a device kept in a static) are freed at exit too.
std::mutex& BlocksMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::map<void*, std::size_t>& Blocks() {
  static auto* blocks = new std::map<void*, std::size_t>;
  return *blocks;
}

}  // namespace

void* MapLargeBlock(std::size_t bytes) {
  if (bytes < kLargeBlockBytes || bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  // Whole huge pages, mapped with one spare huge page and cut to a huge-page boundary at both ends.
  const std::size_t size = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const std::uintptr_t first = (std::uintptr_t(raw) + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
  const std::size_t head = std::size_t(first - std::uintptr_t(raw));
  if (head > 0) munmap(raw, head);
  if (kHugePage - head > 0) munmap(reinterpret_cast<void*>(first + size), kHugePage - head);
  void* block = reinterpret_cast<void*>(first);
  madvise(block, size, MADV_HUGEPAGE);
  std::lock_guard<std::mutex> lock(BlocksMutex());
  Blocks()[block] = size;
  return block;
}

bool UnmapLargeBlock(void* block) {
  if (!block) return false;
  std::size_t size = 0;
  {
    std::lock_guard<std::mutex> lock(BlocksMutex());
    auto it = Blocks().find(block);
    if (it == Blocks().end()) return false;
    size = it->second;
    Blocks().erase(it);
  }
  munmap(block, size);
  return true;
}

}  // namespace Platform
