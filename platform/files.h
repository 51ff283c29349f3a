// Disk-file services of the platform layer: stdio-style streams on UTF-8 paths, the access test, read-only
// mappings of whole files and a C stream whose output goes to a callback (for printers that want a FILE*).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Platform {

// Access-test modes, the values the engine passes: 4 read, 6 read and write (2 write alone also works).
enum AccessMode : int { AccessRead = 4, AccessWrite = 2, AccessReadWrite = 6 };

// True when the path exists and the process may access it as asked.
bool AccessTest(const char* path, int mode);

// True when the file's mode lets users other than its owner write it (its group or everyone). False when the
// file cannot be examined.
bool IsWritableByOthers(const char* path);

enum class SeekFrom { Start, Current, End };

// A buffered disk stream (C stdio underneath).
class DiskStream {
 public:
  DiskStream() = default;
  ~DiskStream() { Close(); }
  DiskStream(const DiskStream&) = delete;
  DiskStream& operator=(const DiskStream&) = delete;

  // mode is an fopen mode string ("rb", "wb", "ab", "rb+"). False when the file cannot be opened.
  bool Open(const char* path, const char* mode);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  size_t Read(void* buffer, size_t count);
  size_t Write(const void* buffer, size_t count);
  bool Seek(long offset, SeekFrom from);
  long Tell() const;        // -1 when not open
  bool Eof() const;         // true when not open
  void Unget(int byte);     // pushes one byte back in front of the read position

 private:
  FILE* file_ = nullptr;
};

// A whole file mapped read-only and shared. Size 0 files map to an empty view (Data() null, Size() 0, IsOpen true).
class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping() { Close(); }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return open_; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool open_ = false;
};

// A write-only C stream whose bytes are handed to write(context, bytes, count), which returns the bytes it
// took. Closed with fclose. Null when the stream cannot be made.
using StreamWriteFn = size_t (*)(void* context, const char* bytes, size_t count);
FILE* OpenCallbackWriteStream(void* context, StreamWriteFn write);

}  // namespace Platform
