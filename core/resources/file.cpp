// Disk files, the file handle and the C-style file functions.
#include "core/resources/file.h"

#include <cstring>
#include <string_view>

#include "core/resources/file_archive.h"
#include "core/resources/file_map.h"
#include "core/resources/file_memory.h"
#include "platform/paths.h"

namespace QB50 {

// ---------------------------------------------------------------------------------------------------------
// TDiskFileData

bool TDiskFileData::Open(const str& name, int mode) {
  // Closing first lets one object be opened again: the old stream and the remembered byte are gone
  // before the empty name is turned down.
  Close();
  if (name.IsEmpty()) return false;
  // Write empties or creates the file, append creates it when absent, and update ("rb+") needs a
  // file that already exists. A mode outside the enum reads.
  const char* how = mode == FileModeWrite ? "wb" : mode == FileModeAppend ? "ab" : mode == FileModeUpdate ? "rb+" : "rb";
  return stream_.Open(name.CStr(), how);
}

void TDiskFileData::Close() {
  stream_.Close();
  lastByte_ = -1;
}

void TDiskFileData::UngetByte() {
  // One read allows one step back: the byte is forgotten once pushed back, so a second call
  // without a read between them does nothing. C stdio promises no more than one pushed-back byte.
  if (lastByte_ < 0) return;
  stream_.Unget(lastByte_);
  lastByte_ = -1;
}

void TDiskFileData::Seek(int offset, int origin) {
  // An origin that is neither current nor end counts as the start.
  Platform::SeekFrom from = origin == FileSeekCurrent ? Platform::SeekFrom::Current
                            : origin == FileSeekEnd   ? Platform::SeekFrom::End
                                                      : Platform::SeekFrom::Start;
  stream_.Seek(offset, from);
}

int TDiskFileData::GetSize() {
  // The size is found by going to the end, so the old position is put back for the caller's next
  // read.
  long position = stream_.Tell();
  stream_.Seek(0, Platform::SeekFrom::End);
  long size = stream_.Tell();
  stream_.Seek(position, Platform::SeekFrom::Start);
  return static_cast<int>(size);
}

int TDiskFileData::Tell() { return static_cast<int>(stream_.Tell()); }

int TDiskFileData::Read(void* buffer, int count) {
  // A negative count must stop here, since as a size_t it would turn into a huge length.
  if (count <= 0) return 0;
  size_t n = stream_.Read(buffer, static_cast<size_t>(count));
  if (n > 0) lastByte_ = static_cast<const uint8_t*>(buffer)[n - 1];
  return static_cast<int>(n);
}

int TDiskFileData::Write(const void* buffer, int count) {
  if (count <= 0) return 0;
  return static_cast<int>(stream_.Write(buffer, static_cast<size_t>(count)));
}

bool TDiskFileData::Eof() { return stream_.Eof(); }

// ---------------------------------------------------------------------------------------------------------
// TFileHandle

TFileHandle::TFileHandle() { FileMapMutex(); }

TFileHandle::~TFileHandle() { Close(); }

namespace {

// Creates the folders along a disk path about to be written. Inside a data folder the walk starts there, so
// only the part the engine owns is created.
void CreateFoldersAlong(const str& path) {
  str folder;
  bool started = false;  // an absolute path's first component is empty: the walk then starts at the root
  const char* rest = path.CStr();
  // The user folder is tried first and the first match wins. With base "/home/u" and path
  // "/home/u/a/b.txt", n is 7 and rest becomes "a/b.txt", so "/home/u/a" is the one folder tested.
  for (const str& base : {GetUserFolder(), GetCommonFolder()}) {
    int n = base.ByteLength();
    // Only the folder itself counts, not a sibling whose name merely begins with the folder's name.
    if (n > 0 && path.ByteLength() > n && std::string_view(path.CStr(), n) == std::string_view(base.CStr(), n) &&
        path.CStr()[n] == '/') {
      folder = base;
      started = true;
      rest = path.CStr() + n + 1;
      break;
    }
  }
  // Every component but the last is a folder.
  for (;;) {
    // Without a matching base, "/a/b/c.txt" gives the folders "", "/a" and "/a/b"; "c.txt" has no
    // slash after it and ends the walk.
    const char* slash = strchr(rest, '/');
    if (!slash) break;
    str component(rest, static_cast<int>(slash - rest));
    if (!started) {
      folder = component;
      started = true;
    } else {
      folder += str("/");
      folder += component;
    }
    // The empty root component is skipped. Failure to make a folder is not noticed here; it shows
    // when the file is then opened.
    if (folder.HasText() && !FileAccessible(folder, 6)) Platform::MakeFolder(folder.CStr());
    rest = slash + 1;
  }
}

}  // namespace

// Moves the position back instead of storing a byte, so it can be repeated down to position 0,
// where Seek holds it.
void TBlockFileData::UngetByte() {
  Seek(-1, FileSeekCurrent);
  eof_ = false;
}

void TBlockFileData::Seek(int offset, int origin) {
  // The sum is made in 64 bits, so a large offset cannot overflow before it is clamped.
  long long position = position_;
  if (origin == FileSeekCurrent) {
    position += offset;
  } else if (origin == FileSeekStart) {
    position = offset;
  } else if (origin == FileSeekEnd) {
    position = static_cast<long long>(size_) + offset;
  }
  if (position < 0) position = 0;
  // With 10 bytes, a seek to 12 stops at 10 and leaves the end flag as it was, while a seek to
  // exactly 10 clears it.
  if (position > size_) {
    position = size_;
  } else {
    eof_ = false;
  }
  position_ = static_cast<int>(position);
}

int TBlockFileData::Read(void* buffer, int count) {
  if (count <= 0) return 0;
  // The flag rises when a read asks for more than is left, not on reaching the end: at position 8
  // of 10, reading 2 leaves it alone, while reading 3 returns 2 and sets it.
  if (static_cast<long long>(position_) + count > size_) {
    eof_ = true;
    count = size_ - position_;
  }
  if (count > 0 && bytes_) memcpy(buffer, bytes_ + position_, static_cast<size_t>(count));
  else count = 0;
  position_ += count;
  return count;
}

bool TFileHandle::Open(const str& name, int mode) {
  Close();
  // Only this exact name is taken, before any path resolution.
  if (strcmp(name.CStr(), "buffer:") == 0) {
    data_ = new TStringFileData;
    data_->Open(name, mode);
    return true;
  }
  str resolved = ResolvePath(name, mode == FileModeRead);
  if (resolved.IsEmpty()) return false;

  TFileData* data;
  // The first character of the resolved name picks the kind: "@" and "&" mark the two that are not
  // disk paths.
  char first = resolved.CStr()[0];
  if (first == '@') {
    data = new TFlatFileMap;
  } else if (first == '&') {
    data = new TMemoryFile;
  } else {
    // Opening a stream creates no folders, so they must exist beforehand.
    if (mode == FileModeWrite || mode == FileModeAppend || mode == FileModeUpdate) CreateFoldersAlong(resolved);
    data = new TDiskFileData;
  }
  if (!data->Open(resolved, mode)) {
    delete data;
    return false;
  }
  data_ = data;
  return true;
}

// Deleting null does nothing and the pointer is cleared, so closing twice is harmless.
void TFileHandle::Close() {
  delete data_;
  data_ = nullptr;
}

int TFileHandle::Read(void* buffer, int count) { return data_ ? data_->Read(buffer, count) : 0; }
int TFileHandle::Write(const void* buffer, int count) { return data_ ? data_->Write(buffer, count) : 0; }
void TFileHandle::Seek(int offset, int origin) {
  if (data_) data_->Seek(offset, origin);
}
int TFileHandle::GetSize() { return data_ ? data_->GetSize() : 0; }
int TFileHandle::Tell() { return data_ ? data_->Tell() : -1; }
bool TFileHandle::Eof() { return data_ ? data_->Eof() : true; }
void TFileHandle::UngetByte() {
  if (data_) data_->UngetByte();
}
const uint8_t* TFileHandle::GetBuffer() { return data_ ? data_->GetBuffer() : nullptr; }

// ---------------------------------------------------------------------------------------------------------
// C-style functions

TFileHandle* FileOpen(const str& name, int mode) {
  // The caller owns the handle and gives it back through FileClose, whose delete also closes the
  // file.
  auto* handle = new TFileHandle;
  if (!handle->Open(name, mode)) {
    delete handle;
    return nullptr;
  }
  return handle;
}

TFileHandle* FileOpenCStr(const char* name, int mode) { return FileOpen(str(name), mode); }

void FileClose(TFileHandle* handle) { delete handle; }

int FileRead(TFileHandle* handle, void* buffer, int count) { return handle ? handle->Read(buffer, count) : 0; }
int FileWrite(TFileHandle* handle, const void* buffer, int count) { return handle ? handle->Write(buffer, count) : 0; }
void FileSeek(TFileHandle* handle, int offset, int origin) {
  if (handle) handle->Seek(offset, origin);
}
int FileTell(TFileHandle* handle) { return handle ? handle->Tell() : -1; }
bool FileEof(TFileHandle* handle) { return handle ? handle->Eof() : true; }

int FileGetc(TFileHandle* handle) {
  if (!handle || handle->Eof()) return -1;
  uint8_t byte;
  // A disk stream reports its end only after a read has failed, so the count is checked as well as
  // Eof. The unsigned byte keeps 0xFF as 255, distinct from -1.
  if (handle->Read(&byte, 1) != 1) return -1;
  return byte;
}

void FileUngetc(TFileHandle* handle) {
  if (handle) handle->UngetByte();
}

bool FileError(TFileHandle* handle) { return !handle || !handle->IsOpen(); }

bool FileExists(const str& name) { return ResolvePath(name, true).HasText(); }
bool FileExistsCStr(const char* name) { return FileExists(str(name)); }

// The path goes to the platform as it stands; an engine name such as "user:prefsdb.dat" must be
// resolved first.
bool FileAccessible(const str& path, int accessMode) { return Platform::AccessTest(path.CStr(), accessMode); }
bool FileAccessibleCStr(const char* path, int accessMode) { return Platform::AccessTest(path, accessMode); }

}  // namespace QB50
