// The growable byte buffer that scene objects, scenes and the game's saves write their binary records into and
// read them back from: little-endian 4-byte numbers, 1-byte booleans, strings as a byte count and the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/runtime/maths.h"
#include "core/runtime/str.h"

namespace QB50 {

class TSaveBuffer {
 public:
  static constexpr int kStep = 2048;
  // Strings of this many bytes or more are outside the format.
  static constexpr int kMaxString = 16384;

  TSaveBuffer() = default;
  virtual ~TSaveBuffer();
  TSaveBuffer(const TSaveBuffer&) = delete;
  TSaveBuffer& operator=(const TSaveBuffer&) = delete;

  // Appends n bytes at the position; n, or 0 when the buffer could not grow (the buffer is then marked failed
  // and keeps what it had).
  int Write(int n, const void* bytes);
  // n bytes when that many are left before the end of what was written, else 0 and nothing moves.
  int Read(int n, void* dest);

  // 0 when the string could not be written.
  int WriteString(const str& s);
  // Bytes consumed. A count that is negative, at least `limit`, or larger than what is left consumes nothing
  // and gives 0 with the string emptied; an empty string consumes 4.
  int ReadString(str& s, int limit = kMaxString);
  int ReadPoint(TVec2& p);
  int ReadRect(TRect& r);

  int WriteInt(int32_t v) { return Write(4, &v); }
  int WriteFloat(float v) { return Write(4, &v); }
  int WriteBool(bool v) {
    const uint8_t b = v ? 1 : 0;
    return Write(1, &b);
  }
  bool ReadInt(int32_t& v) { return Read(4, &v) == 4; }
  bool ReadFloat(float& v) { return Read(4, &v) == 4; }
  // Any non-zero byte reads as true.
  bool ReadBool(bool& v);

  // Replaces the contents with a copy of bytes (for reading a stored record); position 0. False when the block
  // could not be had.
  bool Assign(const void* bytes, int n);

  const uint8_t* Data() const { return data_; }
  int Size() const { return size_; }
  int Capacity() const { return capacity_; }
  int Position() const { return position_; }
  int Remaining() const { return size_ - position_; }
  void Seek(int position) { position_ = position < 0 ? 0 : position > size_ ? size_ : position; }
  // True once a write could not grow the buffer: the record is incomplete and must not be stored.
  bool Failed() const { return failed_; }
  // Marks the record as one that must not be stored: a writer met a value the format cannot hold.
  void MarkFailed() { failed_ = true; }
  // True once a read found fewer bytes than it needed (a truncated record, or a count that lies).
  bool ReadShort() const { return readShort_; }

  // Tests put an allocator that fails here; null restores realloc.
  using ReallocFn = void* (*)(void* block, size_t bytes);
  static void SetReallocForTests(ReallocFn fn);

 private:
  uint8_t* data_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
  int position_ = 0;
  int step_ = kStep;
  bool failed_ = false;
  bool readShort_ = false;
};

}  // namespace QB50
