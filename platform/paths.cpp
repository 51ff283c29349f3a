// POSIX implementation of the path and folder helpers.
#include "platform/paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform {

// Wraps POSIX and Linux calls so that failures come back as an empty string or false, with null
// and empty paths turned away before the system call.
std::string GetExecutablePath() {
  // readlink does not say whether it truncated, so grow the buffer until the answer fits with room to spare.
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    // readlink writes no terminating zero, so the length has to be given.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string GetCurrentFolder() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
    // Only ERANGE means the buffer was too small; retrying on another error, such as a removed
    // current folder, would loop for ever.
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
}

bool SetCurrentFolder(const char* path) {
  return path && *path && chdir(path) == 0;
}

std::string GetCanonicalPath(const char* path) {
  if (!path || !*path) return std::string();
  // With a null buffer realpath allocates the result, which free must release.
  char* resolved = realpath(path, nullptr);
  if (!resolved) return std::string();
  std::string result(resolved);
  free(resolved);
  return result;
}

bool PathExists(const char* path) {
  return path && *path && access(path, F_OK) == 0;
}

bool FileExists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const char* path) {
  if (!path || !*path) return false;
  if (mkdir(path, 0755) == 0) return true;
  // EEXIST also comes for a file of that name, so the folder test decides.
  return errno == EEXIST && FolderExists(path);
}

}  // namespace Platform
