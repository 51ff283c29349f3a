// Memory for large pictures (decoded images, texture levels, screens). On this kind of machine the first touch of
// every 4 KB page is costly, so blocks of a megabyte or more are mapped on 2 MB pages where the system offers
// them: one page fault per 2 MB. Smaller blocks are left to the caller's own allocation.
#pragma once

#include <cstddef>

namespace Platform {

// The size from which a block is mapped.
constexpr std::size_t kLargeBlockBytes = std::size_t(1) << 20;

// A mapped block of at least bytes (kLargeBlockBytes or more), aligned to 64 bytes and zeroed; null for a smaller
// size or when the system has no memory for it.
void* MapLargeBlock(std::size_t bytes);
// Unmaps a block of MapLargeBlock; false (and nothing done) for any other pointer, which the caller then frees the
// way it was allocated.
bool UnmapLargeBlock(void* block);

}  // namespace Platform
