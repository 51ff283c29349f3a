// The save buffer's growth and bounded reads.
#include "game/scene/save_buffer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace QB50 {

namespace {
TSaveBuffer::ReallocFn gRealloc = nullptr;

// The destructor and Assign release blocks with std::free, so a replacement must return memory
// that free accepts.
void* Realloc(void* block, size_t bytes) { return gRealloc ? gRealloc(block, bytes) : std::realloc(block, bytes); }
}  // namespace

void TSaveBuffer::SetReallocForTests(ReallocFn fn) { gRealloc = fn; }

TSaveBuffer::~TSaveBuffer() { std::free(data_); }

int TSaveBuffer::Write(int n, const void* bytes) {
  // Failure is sticky: once marked, the buffer refuses further writes until Assign resets it.
  if (n <= 0 || !bytes || failed_) return 0;
  int64_t capacity = capacity_;
  if (!data_) capacity += step_;
  const int64_t end = int64_t(position_) + n;
  // Grows by whole steps: with capacity 2048 and an end of 5000, 2952 / 2048 + 1 = 2 steps give
  // 6144. The 64-bit sums keep the limit test below free of overflow.
  if (end > capacity) capacity += int64_t(step_) * ((end - capacity) / step_ + 1);
  if (capacity > INT_MAX) {
    failed_ = true;
    return 0;
  }
  if (capacity != capacity_ || !data_) {
    void* block = Realloc(data_, size_t(capacity));
    // A failed realloc leaves the old block valid, so data_ is replaced only on success.
    if (!block) {
      failed_ = true;
      return 0;
    }
    data_ = static_cast<uint8_t*>(block);
    capacity_ = int(capacity);
  }
  std::memcpy(data_ + position_, bytes, size_t(n));
  position_ += n;
  // After a Seek backwards, writing overwrites in place and the size grows only past the old end.
  if (position_ > size_) size_ = position_;
  return n;
}

int TSaveBuffer::Read(int n, void* dest) {
  // Compares with the remaining bytes instead of adding n to the position, which could overflow.
  if (!data_ || n < 0 || n > size_ - position_) {
    if (n > 0) readShort_ = true;
    return 0;
  }
  if (n) std::memcpy(dest, data_ + position_, size_t(n));
  position_ += n;
  return n;
}

bool TSaveBuffer::ReadBool(bool& v) {
  uint8_t b = 0;
  if (Read(1, &b) != 1) return false;
  v = b != 0;
  return true;
}

int TSaveBuffer::WriteString(const str& s) {
  const int32_t n = s.ByteLength();
  const int start = position_;
  if (WriteInt(n) != 4) return 0;
  if (n > 0 && Write(n, s.CStr()) != n) {
    position_ = start;
    return 0;
  }
  return 4 + n;
}

int TSaveBuffer::ReadString(str& s, int limit) {
  const int start = position_;
  int32_t n = 0;
  // The count is checked before any byte is used, and a bad one also sets readShort_.
  if (!ReadInt(n) || n < 0 || n >= limit || n > Remaining()) {
    position_ = start;
    s = str();
    readShort_ = true;
    return 0;
  }
  s.Assign(reinterpret_cast<const char*>(data_ + position_), n);
  position_ += n;
  return 4 + n;
}

int TSaveBuffer::ReadPoint(TVec2& p) {
  // A partial read shows in the result: 4 means only x was filled.
  int got = Read(4, &p.x);
  if (got) got += Read(4, &p.y);
  return got;
}

int TSaveBuffer::ReadRect(TRect& r) {
  int got = 0;
  for (int32_t* field : {&r.left, &r.top, &r.right, &r.bottom}) {
    const int one = Read(4, field);
    if (!one) break;
    got += one;
  }
  return got;
}

bool TSaveBuffer::Assign(const void* bytes, int n) {
  // The old contents go first, so bytes must not point into this buffer, and a failed allocation
  // leaves it empty.
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = position_ = 0;
  failed_ = false;
  readShort_ = false;
  if (n <= 0) return true;
  void* block = Realloc(nullptr, size_t(n));
  if (!block) return false;
  data_ = static_cast<uint8_t*>(block);
  std::memcpy(data_, bytes, size_t(n));
  size_ = capacity_ = n;
  return true;
}

}  // namespace QB50
