// Disk streams, the access test and read-only file mappings on POSIX.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

// Bit 4 asks for reading and bit 2 for writing, so 6 needs both; a mode with neither bit, such as
// 0 or 1, tests only that the path exists.
bool AccessTest(const char* path, int mode) {
  if (!path || !*path) return false;
  int how = 0;
  if (mode & 4) how |= R_OK;
  if (mode & 2) how |= W_OK;
  if (how == 0) how = F_OK;
  return access(path, how) == 0;
}

// A path that cannot be examined also gives false. stat follows links, so the target's permissions
// are the ones judged.
bool IsWritableByOthers(const char* path) {
  struct stat st {};
  if (!path || stat(path, &st) != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool DiskStream::Open(const char* path, const char* mode) {
  // Closing first means a failed Open leaves the stream closed, not on its former file.
  Close();
  if (!path || !*path) return false;
  file_ = fopen(path, mode);
  if (!file_) return false;
  // A folder opens fine for reading on Linux but every read fails; treat it as no file.
  struct stat st;
  if (fstat(fileno(file_), &st) == 0 && S_ISDIR(st.st_mode)) {
    Close();
    return false;
  }
  return true;
}

void DiskStream::Close() {
  if (file_) fclose(file_);
  file_ = nullptr;
}

size_t DiskStream::Read(void* buffer, size_t count) {
  if (!file_ || count == 0) return 0;
  // With an element size of 1 the result is a byte count, short at the end of the file or on an
  // error.
  return fread(buffer, 1, count, file_);
}

size_t DiskStream::Write(const void* buffer, size_t count) {
  if (!file_ || count == 0) return 0;
  return fwrite(buffer, 1, count, file_);
}

bool DiskStream::Seek(long offset, SeekFrom from) {
  if (!file_) return false;
  int whence = from == SeekFrom::Current ? SEEK_CUR : from == SeekFrom::End ? SEEK_END : SEEK_SET;
  return fseek(file_, offset, whence) == 0;
}

long DiskStream::Tell() const { return file_ ? ftell(file_) : -1; }

// Turns true only after a read has run into the end, not on reaching the last byte; a closed
// stream counts as ended.
bool DiskStream::Eof() const { return !file_ || feof(file_) != 0; }

void DiskStream::Unget(int byte) {
  if (file_) ungetc(byte, file_);
}

bool FileMapping::Open(const char* path) {
  Close();
  if (!path || !*path) return false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  size_t size = static_cast<size_t>(st.st_size);
  // mmap refuses a length of 0, so an empty file opens with null data and size 0.
  if (size > 0) {
    void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      close(fd);
      return false;
    }
    data_ = static_cast<const uint8_t*>(p);
  }
  // The mapping keeps the file alive; the descriptor is not needed any more.
  close(fd);
  size_ = size;
  open_ = true;
  return true;
}

void FileMapping::Close() {
  // Unmapping needs the old size_, so the fields are reset afterwards.
  if (data_) munmap(const_cast<uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  open_ = false;
}

namespace {

struct CallbackCookie {
  void* context;
  StreamWriteFn write;
};

ssize_t CookieWrite(void* cookie, const char* bytes, size_t count) {
  auto* c = static_cast<CallbackCookie*>(cookie);
  return static_cast<ssize_t>(c->write(c->context, bytes, count));
}

int CookieClose(void* cookie) {
  delete static_cast<CallbackCookie*>(cookie);
  return 0;
}

}  // namespace

// The stream owns the cookie and fclose deletes it, but context stays the caller's. Output is
// buffered, so context must live until the stream is closed.
FILE* OpenCallbackWriteStream(void* context, StreamWriteFn write) {
  if (!write) return nullptr;
  auto* cookie = new CallbackCookie{context, write};
  cookie_io_functions_t io{};
  io.write = CookieWrite;
  io.close = CookieClose;
  FILE* f = fopencookie(cookie, "w", io);
  // Without a stream CookieClose would never run, so the cookie is freed here.
  if (!f) delete cookie;
  return f;
}

}  // namespace Platform
