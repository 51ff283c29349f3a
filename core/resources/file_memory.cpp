// Memory-block files and growable string buffers.
#include "core/resources/file_memory.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace QB50 {

// ---------------------------------------------------------------------------------------------------------
// TMemoryFile

bool TMemoryFile::Open(const str& spec, int mode) {
  Close();
  mode_ = mode;
  if (mode != FileModeRead) return false;
  const char* s = spec.CStr();
  if (*s != '&') return false;
  unsigned long long address = strtoull(s + 1, nullptr, 10);
  const char* comma = strchr(s, ',');
  // A spec without digits after the "&" also parses to address 0, so it is refused here like a
  // null block.
  if (address == 0 || !comma) {
    Close();
    return false;
  }
  unsigned long long size = strtoull(comma + 1, nullptr, 10);
  // size_ is an int, so a larger block could not be represented by it.
  if (size > INT_MAX) {
    Close();
    return false;
  }
  bytes_ = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
  size_ = static_cast<int>(size);
  position_ = 0;
  return true;
}

// Only forgets the view; the block is not freed, since it belongs to whoever registered it.
void TMemoryFile::Close() {
  bytes_ = nullptr;
  position_ = 0;
  size_ = 0;
}

// ---------------------------------------------------------------------------------------------------------
// TStringFileData

TStringFileData::~TStringFileData() { Close(); }

bool TStringFileData::Open(const str&, int mode) {
  Close();
  eof_ = false;
  mode_ = mode;
  return true;
}

// Freeing a null buffer does nothing, so closing twice, or before the first write, is harmless.
void TStringFileData::Close() {
  free(buffer_);
  buffer_ = nullptr;
  bytes_ = nullptr;
  capacity_ = 0;
  size_ = 0;
  position_ = 0;
  eof_ = true;
}

int TStringFileData::Write(const void* data, int count) {
  if (count <= 0) return 0;
  // Summed in 64 bits, so a position near INT_MAX cannot overflow before the check.
  long long needed = static_cast<long long>(position_) + count;
  if (needed > INT_MAX) return 0;
  if (needed > capacity_) {
    // Doubling keeps printing a large document linear; a write bigger than the doubled buffer reserves room
    // for as much again.
    long long capacity = 2LL * capacity_;
    // From an empty buffer, writing 10 bytes reserves 0 + 20; at capacity and position 20, writing
    // 100 needs 120, doubling gives 40, and 240 is reserved.
    if (capacity < needed) capacity += 2LL * count;
    if (capacity > INT_MAX) capacity = needed;
    auto* grown = static_cast<uint8_t*>(malloc(static_cast<size_t>(capacity)));
    // The old buffer is still in place here, so a failed allocation loses nothing already written.
    if (!grown) return 0;
    if (size_ > 0) memcpy(grown, buffer_, static_cast<size_t>(size_));
    free(buffer_);
    buffer_ = grown;
    bytes_ = grown;
    capacity_ = static_cast<int>(capacity);
  }
  memcpy(buffer_ + position_, data, static_cast<size_t>(count));
  position_ += count;
  // Overwriting earlier bytes keeps the length: 5 bytes at position 10 of 100 leave size_ at 100.
  if (position_ > size_) size_ = position_;
  return count;
}

}  // namespace QB50
