/*
 * Hands out small memory slots from large blocks and takes them back on one free list per slot
 * size. A request is rounded up, then served from its list, else cut from the front of the newest
 * block, else from a new block. One mutex guards lists, cut position and blocks during these
 * calls. Slots carry no header, so the byte count given on release must lead to the same list as
 * the one requested.
 */
#include "game/scene/object_arena.h"

#include <algorithm>
#include <new>

#include "platform/large_memory.h"

namespace QB50 {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

// Never destroyed: objects held by statics are freed after this file's statics are gone.
TObjectArena& SceneObjects() {
  static auto* arena = new TObjectArena;
  return *arena;
}

}  // namespace

TObjectArena::~TObjectArena() {
  for (void* block : blocks_)
    if (!Platform::UnmapLargeBlock(block)) ::operator delete(block, std::align_val_t(kSlotStep));
}

void* TObjectArena::Allocate(std::size_t bytes) {
  if (bytes == 0 || bytes > kLargestPooled) return ::operator new(bytes);
  // Sizes round up to whole steps: 64 bytes give index 0 and a 64-byte slot, 65 give index 1 and
  // 128.
  const std::size_t index = (bytes - 1) / kSlotStep;
  const std::size_t size = (index + 1) * kSlotStep;
  std::lock_guard<std::mutex> lock(mutex_);
  if (FreeSlot* slot = free_[index]) {
    free_[index] = slot->next;
    return slot;
  }
  if (std::size_t(end_ - next_) < size) {
    blocks_.reserve(blocks_.size() + 1);  // the one step that may throw before a block is taken
    void* block = Platform::MapLargeBlock(kBlockBytes);
    if (!block) block = ::operator new(kBlockBytes, std::align_val_t(kSlotStep));
    blocks_.push_back(block);
    // The rest of the old block serves later objects of the sizes that fit in it.
    while (next_ != end_) {
      // The rest is a multiple of 64 and smaller than the request, so one slot takes it whole: 192
      // bytes left give rest 2, the list of 192-byte slots.
      const std::size_t rest = std::min(std::size_t(end_ - next_), kLargestPooled) / kSlotStep - 1;
      auto* slot = reinterpret_cast<FreeSlot*>(next_);
      slot->next = free_[rest];
      free_[rest] = slot;
      next_ += (rest + 1) * kSlotStep;
    }
    next_ = static_cast<char*>(block);
    end_ = next_ + kBlockBytes;
  }
  void* memory = next_;
  next_ += size;
  return memory;
}

void TObjectArena::Free(void* memory, std::size_t bytes) {
  if (!memory) return;
  // Has to be the same test as in Allocate, or memory would go back to the wrong allocator.
  if (bytes == 0 || bytes > kLargestPooled) {
    ::operator delete(memory);
    return;
  }
  const std::size_t index = (bytes - 1) / kSlotStep;
  std::lock_guard<std::mutex> lock(mutex_);
  auto* slot = static_cast<FreeSlot*>(memory);
  slot->next = free_[index];
  free_[index] = slot;
}

std::size_t TObjectArena::ReservedBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_.size() * kBlockBytes;
}

void* TObjectArena::AllocateObject(std::size_t bytes) {
  return kPooled ? SceneObjects().Allocate(bytes) : ::operator new(bytes);
}

void TObjectArena::FreeObject(void* memory, std::size_t bytes) {
  if (kPooled)
    SceneObjects().Free(memory, bytes);
  else
    ::operator delete(memory);
}

}  // namespace QB50
