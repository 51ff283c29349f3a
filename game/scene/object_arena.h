// The memory of scene objects. A scene of thousands of objects is walked every frame (ticked, moved, drawn): on
// the allocator's 4 KB pages each object touched is a page of its own to the processor's address cache, which
// holds a couple of thousand of them. Scene objects are kept together instead, in blocks mapped on 2 MB pages,
// so that a scene's objects share a few pages and lie near each other.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace QB50 {

class TObjectArena {
 public:
  // Objects larger than this come from the global allocator.
  static constexpr std::size_t kLargestPooled = 4096;
  // Slots are whole cache lines: an object never shares a line with the next one.
  static constexpr std::size_t kSlotStep = 64;
  static constexpr std::size_t kBlockBytes = std::size_t(2) << 20;

  TObjectArena() = default;
  ~TObjectArena();
  TObjectArena(const TObjectArena&) = delete;
  TObjectArena& operator=(const TObjectArena&) = delete;

  // Memory for an object of bytes, aligned to a cache line when pooled; throws std::bad_alloc as the global
  // operator new does when there is none.
  void* Allocate(std::size_t bytes);
  // Takes back an object's memory; bytes is the size it was allocated with. Freed slots serve the next objects
  // of their size: blocks are kept until the arena goes.
  void Free(void* memory, std::size_t bytes);
  // The bytes held in blocks, in use or free.
  std::size_t ReservedBytes();

  // The scene objects' own (TSceneObject's operator new and delete). Under an address checker every object
  // keeps an allocation of its own, so that the checker still sees each one.
  static void* AllocateObject(std::size_t bytes);
  static void FreeObject(void* memory, std::size_t bytes);

 private:
  struct FreeSlot {
    FreeSlot* next;
  };
  static constexpr std::size_t kClasses = kLargestPooled / kSlotStep;

  std::mutex mutex_;
  FreeSlot* free_[kClasses] = {};
  char* next_ = nullptr;  // the unused rest of the newest block
  char* end_ = nullptr;
  std::vector<void*> blocks_;
};

}  // namespace QB50
