// The engine's open files: one handle type over disk files, memory blocks, string buffers and archive entries,
// and the C-style functions through which Lua, the codecs, TinyXML and the sound readers do their I/O.
#pragma once

#include <cstdint>

#include "core/runtime/str.h"
#include "platform/files.h"

namespace QB50 {

// Open modes and seek origins of every file kind. Origin 0 is the current position, not the start.
enum FileMode : int { FileModeRead = 0, FileModeWrite = 1, FileModeAppend = 2, FileModeUpdate = 3 };
enum FileOrigin : int { FileSeekCurrent = 0, FileSeekStart = 1, FileSeekEnd = 2 };

// The abstract open file.
class TFileData {
 public:
  virtual ~TFileData() = default;
  // Opens the file named by a resolved disk path or file spec.
  virtual bool Open(const str& name, int mode) = 0;
  // Releases the file; the object may be opened again.
  virtual void Close() = 0;
  virtual void UngetByte() = 0;
  virtual void Seek(int offset, int origin) = 0;
  virtual int GetSize() = 0;
  virtual int Tell() = 0;
  virtual int Read(void* buffer, int count) = 0;
  virtual int Write(const void* buffer, int count) = 0;
  virtual bool Eof() = 0;
  // The whole contents when the kind keeps them in memory, else null.
  virtual const uint8_t* GetBuffer() { return nullptr; }
};

// An open file over bytes held in memory (a registered block, an archive entry, a string buffer): seeks are
// clamped to the bytes, reads stop at their end and set the end-of-file flag.
class TBlockFileData : public TFileData {
 public:
  void UngetByte() override;
  void Seek(int offset, int origin) override;
  int GetSize() override { return size_; }
  int Tell() override { return position_; }
  int Read(void* buffer, int count) override;
  bool Eof() override { return eof_; }

 protected:
  const uint8_t* bytes_ = nullptr;
  int size_ = 0;
  int position_ = 0;
  bool eof_ = true;
};

// A file on disk behind a C stdio stream.
class TDiskFileData : public TFileData {
 public:
  bool Open(const str& name, int mode) override;
  void Close() override;
  void UngetByte() override;
  void Seek(int offset, int origin) override;
  int GetSize() override;
  int Tell() override;
  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  bool Eof() override;

 private:
  Platform::DiskStream stream_;
  int lastByte_ = -1;  // the last byte read, for UngetByte; -1 when none
};

// Owns at most one open file of any kind. Without one it answers size 0, position -1, nothing read or written,
// end of file true, buffer null.
class TFileHandle {
 public:
  TFileHandle();
  ~TFileHandle();
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  // Resolves an engine name ("scripts/x.lua", "user:prefsdb.dat", "::assets/settings.xml", "buffer:") and opens
  // it with mode 0 read, 1 write, 2 append, 3 read and update. False leaves the handle without a file.
  bool Open(const str& name, int mode);
  void Close();
  bool IsOpen() const { return data_ != nullptr; }

  int Read(void* buffer, int count);
  int Write(const void* buffer, int count);
  void Seek(int offset, int origin);
  int GetSize();
  int Tell();
  bool Eof();
  void UngetByte();
  const uint8_t* GetBuffer();

 private:
  TFileData* data_ = nullptr;
};

// C-style functions. FileOpen returns a new handle, or null when the name does not open.
TFileHandle* FileOpen(const str& name, int mode);
TFileHandle* FileOpenCStr(const char* name, int mode);
void FileClose(TFileHandle* handle);  // null is ignored
int FileRead(TFileHandle* handle, void* buffer, int count);
int FileWrite(TFileHandle* handle, const void* buffer, int count);
void FileSeek(TFileHandle* handle, int offset, int origin);
int FileTell(TFileHandle* handle);
bool FileEof(TFileHandle* handle);
int FileGetc(TFileHandle* handle);  // 0..255, or -1 at the end
void FileUngetc(TFileHandle* handle);
bool FileError(TFileHandle* handle);  // true when the handle holds no open file
bool FileExists(const str& name);
bool FileExistsCStr(const char* name);
// The access test on a disk path: 4 read, 6 read and write.
bool FileAccessible(const str& path, int accessMode);
bool FileAccessibleCStr(const char* path, int accessMode);

}  // namespace QB50
