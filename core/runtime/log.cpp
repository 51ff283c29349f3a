// Log file writing and result-code texts.
#include "core/runtime/log.h"
#include "core/runtime/log_keep.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gfx_types.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace QB50 {

namespace {

// The log state is made on first use, so lines written while other globals are built or destroyed still work.
struct LogState {
  std::mutex lock;  // held around every whole line, so lines of concurrent threads never overwrite each other
  std::string path;
  long offset = 0;
  bool keeping = false;            // lines written without a log are kept for the next LogInit
  std::vector<std::string> kept;  // whole lines, time included
};

LogState& Log() {
  static LogState* state = new LogState();  // never destroyed: threads may log during process exit
  return *state;
}

// The log was written in text mode on its first platform: every "\n" is stored as CR LF, and the wrap offsets
// count those bytes.
std::string ToFileLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void WriteLine(LogState& log, const std::string& line);

const char kWrapBanner[] = "\n\n\n\n ****************** LOG WRAP AROUND ******************\n\n\n\n";

}  // namespace

void LogInit(const char* folder) {
  if (folder != nullptr && std::strncmp(folder, "__MEMORYMAX__", 13) == 0) return;
  LogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  // An empty folder (no data folder could be found) would put the log at the file-system root and delete any
  // "logfile.txt" there; it turns logging off like a null one.
  if (folder == nullptr || folder[0] == 0) {
    log.path.clear();
    return;
  }
  if (!Platform::FolderExists(folder)) Platform::MakeFolder(folder);
  log.path = std::string(folder) + "/logfile.txt";
  Platform::RemoveFile(log.path.c_str());
  log.offset = 0;
  std::vector<std::string> kept;
  kept.swap(log.kept);
  log.keeping = false;
  for (const std::string& line : kept) WriteLine(log, line);
}

void LogKeepLinesUntilOpen() {
  LogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  log.keeping = true;
}

void LogWrite(const str& message) {
  LogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  const bool keep = log.path.empty() && log.keeping && log.kept.size() < size_t(kLogKeptLines);
  if (log.path.empty() && !keep) return;
  std::string line = ToFileLineEnds(Platform::LocalTimeText() + ": " + message.CStr() + "\n");
  if (keep)
    log.kept.push_back(std::move(line));
  else
    WriteLine(log, line);
}

namespace {

// One whole line (file line ends already) at the log's offset, wrapping when it has grown too long.
void WriteLine(LogState& log, const std::string& line) {
  FILE* f = std::fopen(log.path.c_str(), "r+b");
  if (f == nullptr) f = std::fopen(log.path.c_str(), "wb");
  if (f == nullptr) return;
  if (log.offset > kLogWrapLimit) {
    std::fseek(f, kLogWrapRestart, SEEK_SET);
    log.offset = kLogWrapRestart;
    std::string banner = ToFileLineEnds(kWrapBanner);
    std::fwrite(banner.data(), 1, banner.size(), f);
  } else {
    std::fseek(f, log.offset, SEEK_SET);
  }
  std::fwrite(line.data(), 1, line.size(), f);
  long pos = std::ftell(f);
  if (pos >= 0) log.offset = pos;
  std::fflush(f);
  std::fclose(f);
}

}  // namespace

void LogWriteAndTell(const str& message) {
  LogWrite(message);
  Platform::WriteStandardError(message.CStr());
}

void LogContentError(const str& message) {
  LogWrite(message);
  if (Platform::StandardErrorIsTerminal()) Platform::WriteStandardError(message.CStr());
}

str GetLogPath() {
  LogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  return str(log.path.c_str());
}

// Names and descriptions come from the graphics layer's table of result codes.
str DxErrorText(int32_t hr) {
  return str(Gfx::ResultName(hr)) + str(": ") + str(Gfx::ResultDescription(hr));
}

int GetMemoryInUse() { return 0; }
int GetMaxMemoryUsed() { return 0; }

}  // namespace QB50
