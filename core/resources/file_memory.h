// Open files that live in memory: a registered read-only block ("&address,size") and a growable string buffer
// ("buffer:", used to print documents into a string).
#pragma once

#include <cstdint>

#include "core/resources/file.h"

namespace QB50 {

// Read-only view of a block registered with RegisterMemoryFile. Only mode 0 opens.
class TMemoryFile : public TBlockFileData {
 public:
  bool Open(const str& spec, int mode) override;
  void Close() override;
  int Write(const void*, int) override { return 0; }
  bool Eof() override { return position_ == size_; }

 private:
  int mode_ = 0;
};

// An owned buffer that grows as it is written; GetBuffer hands out the contents (no terminator is added).
class TStringFileData : public TBlockFileData {
 public:
  ~TStringFileData() override;
  bool Open(const str& name, int mode) override;
  void Close() override;
  int Write(const void* data, int count) override;
  const uint8_t* GetBuffer() override { return buffer_; }
  int GetCapacity() const { return capacity_; }

 private:
  uint8_t* buffer_ = nullptr;  // the same bytes the base class reads, writable
  int capacity_ = 0;
  int mode_ = 0;
};

}  // namespace QB50
