// System services of the platform layer: the millisecond clock, sleeping, GUID bytes, loadable modules, the
// single-instance lock, the per-user data and desktop folders, directory listing, system error texts and
// standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

// --- Time -------------------------------------------------------------------------------------------------

// Milliseconds of the monotonic clock truncated to 32 bits; wraps like the Windows multimedia timer it
// replaces, so callers take differences as signed 32-bit values.
uint32_t TimeGetTime();

// Blocks the calling thread for about ms milliseconds.
void SleepMs(uint32_t ms);

// The current local time in the 24-character form "Sat Dec 01 12:00:00 2012" (day of month zero-padded,
// English day and month names whatever the locale), as the engine's log lines carry it.
std::string LocalTimeText();

// The local calendar date and time of day.
struct LocalDateTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};
LocalDateTime LocalNow();

// --- Identity ---------------------------------------------------------------------------------------------

// Fills count bytes from the kernel's random source. False only when it cannot be read; the bytes are then zero.
bool RandomBytes(uint8_t* out, size_t count);

// Fills 16 bytes from the kernel's random source and marks them as a version-4 (random) GUID.
// False only when the random source cannot be read; the bytes are then zero.
bool NewGuidBytes(uint8_t out[16]);

// --- Modules ----------------------------------------------------------------------------------------------

// File name of a native module: the Windows ".dll" extension becomes ".so"; anything else is kept.
std::string ModuleFileName(const std::string& name);

// dlopen / dlsym / dlclose. LoadModule returns null when the module cannot be loaded (the loader's message is
// available from LastModuleError); GetModuleSymbol null when the module or the symbol is missing.
void* LoadModule(const char* path);
void* GetModuleSymbol(void* module, const char* symbol);
void FreeModule(void* module);
std::string LastModuleError();

// --- Single instance --------------------------------------------------------------------------------------

// An exclusive advisory lock on the file <runtime dir>/<instance name>.lock, where the runtime dir is
// $XDG_RUNTIME_DIR or else /tmp. The lock lasts until Release or destruction (or the process's end, so a crashed
// copy never blocks the next start); Release removes the file. The holder also listens on a local socket beside
// the lock, through which a second copy asks it to bring its window to the front.
class InstanceLock {
 public:
  enum class Result {
    kAcquired,     // this process holds the lock
    kHeldElsewhere,  // another holder has it: another copy runs
    kUnavailable,  // the lock file cannot be opened or locked (no single-instance check is possible)
  };

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The name is made safe for a file name first: every "/" and every character below 0x20 becomes "_", so a
  // name built from a path cannot reach outside the runtime folder. errno-style detail of a kUnavailable
  // answer is kept for LastError.
  Result Acquire(const std::string& instanceName);
  void Release();
  bool IsHeld() const { return fd_ >= 0; }
  const std::string& LastError() const { return error_; }
  // True once for every request to come to the front that arrived since the last call (never blocks). Only
  // requests from processes of the same user count.
  bool TakeRaiseRequest();
  // Asks the holder of the named lock to bring its window to the front; false when no holder listens.
  static bool AskHolderToRaise(const std::string& instanceName);
  // The lock file's path for a name (what Acquire opens), and the holder's socket beside it.
  static std::string LockFilePath(const std::string& instanceName);
  static std::string RaiseSocketPath(const std::string& instanceName);
  // For a process that must end at once (its orderly end cannot run): removes the files of every lock it
  // holds, as Release would, without waiting for anything. Safe from any thread.
  static void RemoveHeldFilesForExit();

 private:
  int fd_ = -1;
  int listen_ = -1;
  std::string lockPath_;
  std::string socketPath_;
  std::string error_;
};

// --- System description -----------------------------------------------------------------------------------

// What the process can tell about its machine by itself (uname, /proc, the environment), for the device-specs
// report. Fields it cannot find are empty.
struct SystemDescription {
  std::string machineName;      // the host name
  std::string operatingSystem;  // kernel name, release and version, machine
  std::string language;         // the locale of $LC_ALL, $LC_MESSAGES or $LANG
  std::string processor;        // the first "model name" of /proc/cpuinfo and the number of processors
  std::string memory;           // MemTotal of /proc/meminfo
  std::string pageFile;         // SwapTotal of /proc/meminfo
};
SystemDescription DescribeSystem();

// --- Folders ----------------------------------------------------------------------------------------------

// $HOME, else the password database's home folder; empty when neither is known.
std::string HomeFolder();

// The per-user data root: $XDG_DATA_HOME when set and absolute, else ~/.local/share. No trailing "/".
// Empty when no home folder is known.
std::string UserDataFolder();

// The desktop folder: XDG_DESKTOP_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config) when present,
// else ~/Desktop. No trailing "/". Empty when no home folder is known.
std::string DesktopFolder();

// Creates the folder and every missing parent. True when it exists afterwards.
bool MakeFolders(const std::string& path);

// Deletes a file; true when it is gone afterwards (also when it did not exist).
bool RemoveFile(const char* path);

// --- Directory listing ------------------------------------------------------------------------------------

// One pass over the entries of a folder, "." and ".." included as the system reports them.
class DirListing {
 public:
  DirListing() = default;
  ~DirListing();
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;

  // Closes an earlier listing and opens the folder; false when it cannot be read.
  bool Open(const char* folder);
  // The next entry; false at the end (the listing stays open until Close or destruction).
  bool Next(std::string& name, bool& isDirectory);
  void Close();
  bool IsOpen() const { return dir_ != nullptr; }

 private:
  void* dir_ = nullptr;  // DIR*
  std::string folder_;
};

// --- Errors -----------------------------------------------------------------------------------------------

// The system's message text for an errno value.
std::string SystemErrorText(int code);

// --- Standard error ---------------------------------------------------------------------------------------

// Whether standard error is a terminal, that is, whether someone started the program from a shell and reads it.
bool StandardErrorIsTerminal();
// Writes the text and a line end to standard error in one write.
void WriteStandardError(const std::string& line);

// While one lives, what the process writes to standard error is dropped: around libraries that report their
// probing there (the audio drivers' search for a sound card). Nested or concurrent ones are not supported.
class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;  // the former standard error, -1 when it could not be kept (nothing is dropped then)
};

}  // namespace Platform
