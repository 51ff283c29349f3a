// The engine's log file "logfile.txt" in the user folder, which every subsystem writes its errors and warnings
// to, and the texts of graphics-device result codes for those lines.
#pragma once

#include <cstdint>

#include "core/runtime/str.h"

namespace QB50 {

// The log restarts at kLogWrapRestart with a banner once the write offset has passed kLogWrapLimit, so the file
// never grows much beyond 100 KB while keeping the oldest lines of the run.
constexpr int kLogWrapLimit = 102400;
constexpr int kLogWrapRestart = 51200;

// Starts logging into folder + "/logfile.txt", creating the folder (one level) when missing and deleting the
// previous run's log. Null or an empty folder turns logging off. An argument beginning with "__MEMORYMAX__" is
// no folder: the log is left as it is.
void LogInit(const char* folder);
inline void LogInit(const str& folder) { LogInit(folder.CStr()); }

// Appends one line: the local time as ctime prints it, ": ", the message and a line end. Safe from any thread;
// writes nothing when logging is off or the file cannot be opened.
void LogWrite(const str& message);

// LogWrite, and the message to standard error as well: why the game cannot start, which whoever started it
// must learn, from a terminal or not.
void LogWriteAndTell(const str& message);
// LogWrite, and the message to standard error too while that is a terminal: errors in the game's own files
// (its scripts), for the game's maker running it from a shell.
void LogContentError(const str& message);

// The log file's path; empty while logging is off.
str GetLogPath();

// Name and description of a graphics-device or system result code: "D3DERR_DEVICELOST: ...". Each call returns
// its own string.
str DxErrorText(int32_t hr);

// Heap figures for the renderer's statistics line; the engine keeps no heap accounting, so both are 0.
int GetMemoryInUse();
int GetMaxMemoryUsed();

}  // namespace QB50
