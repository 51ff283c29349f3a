// Memory for large pictures (decoded images, texture levels, screens). On this kind of machine the first touch of
// every 4 KB page is costly, so blocks of a megabyte or more are mapped on 2 MB pages where the system offers
// them: one page fault per 2 MB. Smaller blocks come from the heap.
#pragma once

#include <cstddef>

namespace Platform {

// A block of at least bytes, aligned to 64 bytes; null when there is no memory. With zeroed, every byte is 0
// (mapped blocks always are).
void* AllocateLargeMemory(std::size_t bytes, bool zeroed);
// Frees a block of AllocateLargeMemory; null does nothing.
void FreeLargeMemory(void* block);

}  // namespace Platform
