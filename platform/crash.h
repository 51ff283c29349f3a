// The crash handler: a fatal signal writes a short text report (signal, faulting address, backtrace) to a file
// readable by the user alone and ends the process. Breakpoint traps are left to a debugger.
#pragma once

#include <string>

namespace Platform {

// Catches SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an alternate stack. On one of them the report goes
// to reportPath (created with mode 0600, an existing file is replaced); when it cannot be written the report
// goes to the standard error stream instead. The process then exits with 128 plus the signal number.
// False when the path is empty or too long, or the handler cannot be installed.
bool InstallCrashHandler(const std::string& reportPath);

// Puts back the actions that were there before the installation.
void RemoveCrashHandler();

}  // namespace Platform
