// POSIX implementation of the platform's system services.
#include "platform/system.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

namespace Platform {

// --- Time -------------------------------------------------------------------------------------------------

uint32_t TimeGetTime() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms) {
  timespec ts{};
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

std::string LocalTimeText() {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = time(nullptr);
  tm t{};
  if (localtime_r(&now, &t) == nullptr) return std::string(24, '?');
  char buf[64];
  // The Windows run time pads the day with a zero ("Dec 01"), unlike glibc's asctime.
  snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %4d", kDays[(t.tm_wday % 7 + 7) % 7],
           kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return buf;
}

LocalDateTime LocalNow() {
  time_t now = time(nullptr);
  tm t{};
  LocalDateTime out;
  if (localtime_r(&now, &t) == nullptr) return out;
  out.year = t.tm_year + 1900;
  out.month = t.tm_mon + 1;
  out.day = t.tm_mday;
  out.hour = t.tm_hour;
  out.minute = t.tm_min;
  out.second = t.tm_sec;
  return out;
}

// --- Identity ---------------------------------------------------------------------------------------------

bool RandomBytes(uint8_t* out, size_t count) {
  size_t got = 0;
  while (got < count) {
    ssize_t n = getrandom(out + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      memset(out, 0, count);
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

bool NewGuidBytes(uint8_t out[16]) {
  if (!RandomBytes(out, 16)) return false;
  // Version 4 in the top nibble of Data3 (bytes 6..7 little-endian: byte 7), variant 10xx in Data4[0].
  out[7] = static_cast<uint8_t>((out[7] & 0x0F) | 0x40);
  out[8] = static_cast<uint8_t>((out[8] & 0x3F) | 0x80);
  return true;
}

// --- Modules ----------------------------------------------------------------------------------------------

std::string ModuleFileName(const std::string& name) {
  if (name.size() >= 4) {
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    if (ext == ".dll") return name.substr(0, name.size() - 4) + ".so";
  }
  return name;
}

namespace {
thread_local std::string t_moduleError;
}

void* LoadModule(const char* path) {
  if (path == nullptr || *path == 0) {
    t_moduleError = "no module name";
    return nullptr;
  }
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* err = dlerror();
    t_moduleError = err ? err : "dlopen failed";
  }
  return handle;
}

void* GetModuleSymbol(void* module, const char* symbol) {
  if (module == nullptr || symbol == nullptr) return nullptr;
  dlerror();
  return dlsym(module, symbol);
}

void FreeModule(void* module) {
  if (module != nullptr) dlclose(module);
}

std::string LastModuleError() { return t_moduleError; }

// --- Single instance --------------------------------------------------------------------------------------

std::string InstanceLock::LockFilePath(const std::string& instanceName) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string dir = (runtime != nullptr && runtime[0] == '/') ? runtime : "/tmp";
  std::string safe = instanceName;
  for (char& c : safe) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  if (safe.empty() || safe == "." || safe == "..") safe = "_" + safe;
  return dir + "/" + safe + ".lock";
}

std::string InstanceLock::RaiseSocketPath(const std::string& instanceName) {
  std::string lock = LockFilePath(instanceName);
  std::string path = lock.substr(0, lock.size() - 5) + ".sock";
  if (path.size() < sizeof(sockaddr_un{}.sun_path)) return path;
  // A long install path does not fit a socket address: the folder and a digest of the name stand in for it.
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : lock) h = (h ^ c) * 1099511628211ull;
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(h));
  return lock.substr(0, lock.rfind('/') + 1) + "qb-" + digest + ".sock";
}

namespace {

// The locks this process holds, for RemoveHeldFilesForExit.
std::mutex gHeldMutex;
std::set<InstanceLock*>& HeldLocks() {
  static std::set<InstanceLock*>* held = new std::set<InstanceLock*>();  // outlives every lock
  return *held;
}

bool FillSocketAddress(const std::string& path, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

InstanceLock::Result InstanceLock::Acquire(const std::string& instanceName) {
  Release();
  error_.clear();
  std::string path = LockFilePath(instanceName);
  for (int attempt = 0;; ++attempt) {
    // O_NOFOLLOW: a link planted in a shared /tmp must not make us create or open someone else's file.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      error_ = path + ": " + strerror(errno);
      return Result::kUnavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      close(fd);
      if (e == EWOULDBLOCK) return Result::kHeldElsewhere;
      error_ = path + ": " + strerror(e);
      return Result::kUnavailable;
    }
    // A holder removes the file before it lets go, so the file locked here may be one already removed: the
    // lock counts only when the path still names the very file that is locked.
    struct stat locked {}, named {};
    if (fstat(fd, &locked) == 0 && stat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
        locked.st_ino == named.st_ino) {
      fd_ = fd;
      break;
    }
    close(fd);
    if (attempt == 8) {
      error_ = path + ": the lock file keeps changing";
      return Result::kUnavailable;
    }
  }
  lockPath_ = path;
  {
    std::lock_guard<std::mutex> held(gHeldMutex);
    HeldLocks().insert(this);
  }

  // The raise channel. We hold the lock, so a socket file left at the path belongs to a copy that is gone.
  sockaddr_un addr;
  const std::string socketPath = RaiseSocketPath(instanceName);
  if (FillSocketAddress(socketPath, addr)) {
    unlink(socketPath.c_str());
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(s, 4) == 0) {
      chmod(socketPath.c_str(), 0600);
      listen_ = s;
      socketPath_ = socketPath;
    } else if (s >= 0) {
      close(s);
    }
  }
  return Result::kAcquired;
}

bool InstanceLock::TakeRaiseRequest() {
  if (listen_ < 0) return false;
  // Called on every pass of the message loop: a look at the socket costs far less than an accept that finds
  // nobody (which makes and drops a socket every time).
  pollfd ready{listen_, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) return false;
  bool asked = false;
  for (;;) {
    int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) break;
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid()) asked = true;
    close(c);
  }
  return asked;
}

bool InstanceLock::AskHolderToRaise(const std::string& instanceName) {
  sockaddr_un addr;
  if (!FillSocketAddress(RaiseSocketPath(instanceName), addr)) return false;
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(s);
  return ok;
}

void InstanceLock::Release() {
  std::lock_guard<std::mutex> held(gHeldMutex);
  HeldLocks().erase(this);
  if (listen_ >= 0) {
    close(listen_);
    unlink(socketPath_.c_str());
    listen_ = -1;
    socketPath_.clear();
  }
  if (fd_ >= 0) {
    // Removed while still held: a copy starting now either fails to lock the old file, or finds the path gone
    // or new and locks that.
    unlink(lockPath_.c_str());
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
    lockPath_.clear();
  }
}

void InstanceLock::RemoveHeldFilesForExit() {
  std::lock_guard<std::mutex> held(gHeldMutex);
  for (InstanceLock* lock : HeldLocks()) {
    if (lock->listen_ >= 0) unlink(lock->socketPath_.c_str());
    if (lock->fd_ >= 0) unlink(lock->lockPath_.c_str());
  }
}

InstanceLock::~InstanceLock() { Release(); }

// --- System description -----------------------------------------------------------------------------------

namespace {

// The value after the first "key<blanks>:" line of a /proc text file, trimmed; empty when absent.
std::string ProcValue(const char* file, const std::string& key, int* count = nullptr) {
  std::ifstream in(file);
  std::string line, value;
  int seen = 0;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::size_t colon = line.find(':', key.size());
    if (colon == std::string::npos || line.find_first_not_of(" \t", key.size()) != colon) continue;
    if (seen++ == 0) {
      std::size_t start = line.find_first_not_of(" \t", colon + 1);
      value = start == std::string::npos ? std::string() : line.substr(start);
    }
  }
  if (count) *count = seen;
  return value;
}

}  // namespace

SystemDescription DescribeSystem() {
  SystemDescription d;
  utsname u{};
  if (uname(&u) == 0) {
    d.machineName = u.nodename;
    d.operatingSystem = std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(var);
    if (v != nullptr && v[0] != 0) {
      d.language = v;
      break;
    }
  }
  int processors = 0;
  d.processor = ProcValue("/proc/cpuinfo", "model name", &processors);
  if (processors > 1) d.processor += " (" + std::to_string(processors) + " processors)";
  d.memory = ProcValue("/proc/meminfo", "MemTotal");
  d.pageFile = ProcValue("/proc/meminfo", "SwapTotal");
  return d;
}

// --- Folders ----------------------------------------------------------------------------------------------

std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] != 0) return home;
  passwd pw{};
  passwd* result = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result != nullptr && pw.pw_dir != nullptr)
    return pw.pw_dir;
  return std::string();
}

namespace {
std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}
}  // namespace

std::string UserDataFolder() {
  const char* xdg = getenv("XDG_DATA_HOME");
  // The XDG rules ignore relative values.
  if (xdg != nullptr && xdg[0] == '/') return StripTrailingSlashes(xdg);
  std::string home = HomeFolder();
  if (home.empty()) return home;
  return StripTrailingSlashes(home) + "/.local/share";
}

std::string DesktopFolder() {
  std::string home = HomeFolder();
  if (home.empty()) return home;
  home = StripTrailingSlashes(home);
  const char* cfg = getenv("XDG_CONFIG_HOME");
  std::string config = (cfg != nullptr && cfg[0] == '/') ? StripTrailingSlashes(cfg) : home + "/.config";
  // user-dirs.dirs lines look like XDG_DESKTOP_DIR="$HOME/Desktop"; only $HOME is expanded, as the format allows.
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DESKTOP_DIR=";
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
      value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') {
      value = StripTrailingSlashes(value);
      // By the user-dirs convention a folder set to the home folder itself is switched off.
      if (value != home) return value;
    }
    break;
  }
  return home + "/Desktop";
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t pos = 0;
  while (true) {
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (!part.empty() && stat(part.c_str(), &st) != 0) {
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (pos == std::string::npos) break;
  }
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(const char* path) {
  if (path == nullptr) return false;
  return unlink(path) == 0 || errno == ENOENT;
}

// --- Directory listing ------------------------------------------------------------------------------------

DirListing::~DirListing() { Close(); }

bool DirListing::Open(const char* folder) {
  Close();
  if (folder == nullptr || *folder == 0) return false;
  DIR* d = opendir(folder);
  if (d == nullptr) return false;
  dir_ = d;
  folder_ = folder;
  return true;
}

bool DirListing::Next(std::string& name, bool& isDirectory) {
  if (dir_ == nullptr) return false;
  dirent* e = readdir(static_cast<DIR*>(dir_));
  if (e == nullptr) return false;
  name = e->d_name;
  if (e->d_type == DT_DIR) {
    isDirectory = true;
  } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
    // Some file systems do not fill d_type, and a link to a folder counts as a folder.
    struct stat st {};
    std::string full = folder_ + "/" + name;
    isDirectory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  } else {
    isDirectory = false;
  }
  return true;
}

void DirListing::Close() {
  if (dir_ != nullptr) {
    closedir(static_cast<DIR*>(dir_));
    dir_ = nullptr;
  }
  folder_.clear();
}

// --- Errors -----------------------------------------------------------------------------------------------

std::string SystemErrorText(int code) {
  char buf[256];
  buf[0] = 0;
  // The GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return text ? text : buf;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void WriteStandardError(const std::string& line) {
  const std::string text = line + "\n";
  std::fflush(stderr);
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

QuietStandardError::QuietStandardError() {
  std::fflush(stderr);
  const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) return;
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ >= 0 && dup2(sink, STDERR_FILENO) < 0) {
    close(saved_);
    saved_ = -1;
  }
  close(sink);
}

QuietStandardError::~QuietStandardError() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

}  // namespace Platform
