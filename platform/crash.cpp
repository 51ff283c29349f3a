// The crash handler. Everything that runs inside the handler is async-signal-safe: plain system calls on a
// path prepared at installation, numbers formatted by hand, no allocation and no message box.
#include "platform/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace Platform {

namespace {

constexpr int kCaught[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;

char gReportPath[4096];
volatile sig_atomic_t gInHandler = 0;
bool gInstalled = false;
struct sigaction gPrevious[sizeof kCaught / sizeof kCaught[0]];
// The main thread's alternate stack, so a stack overflow can still be reported. Other threads have none and
// report on their own stack.
alignas(16) char gAltStack[128 * 1024];

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "?";
  }
}

void Put(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= std::size_t(n);
  }
}

void PutDecimal(int fd, long value) {
  char buf[24];
  char* p = buf + sizeof buf;
  *--p = '\0';
  const bool negative = value < 0;
  unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    *--p = char('0' + v % 10);
    v /= 10;
  } while (v);
  if (negative) *--p = '-';
  Put(fd, p);
}

void PutHex(int fd, std::uintptr_t value) {
  char buf[2 + 2 * sizeof value + 1];
  buf[0] = '0';
  buf[1] = 'x';
  for (std::size_t i = 0; i < 2 * sizeof value; ++i) {
    const unsigned digit = unsigned(value >> (4 * (2 * sizeof value - 1 - i))) & 0xF;
    buf[2 + i] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
  }
  buf[sizeof buf - 1] = '\0';
  Put(fd, buf);
}

void WriteReport(int fd, int sig, const siginfo_t* info) {
  Put(fd, "Crash report\nSignal: ");
  PutDecimal(fd, sig);
  Put(fd, " (");
  Put(fd, SignalName(sig));
  Put(fd, ")\nCode: ");
  PutDecimal(fd, info ? info->si_code : 0);
  Put(fd, "\nAddress: ");
  PutHex(fd, info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
  Put(fd, "\nProcess: ");
  PutDecimal(fd, long(getpid()));
  Put(fd, "\nBacktrace:\n");
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, count, fd);
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  // A fault inside the handler ends the process the default way instead of looping.
  if (gInHandler) {
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
  }
  gInHandler = 1;
  // O_NOFOLLOW: a link planted under the report's name is not followed into another file.
  const int fd = open(gReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    // An older report may have been made with wider permissions.
    fchmod(fd, 0600);
    WriteReport(fd, sig, info);
    close(fd);
    Put(STDERR_FILENO, "Crash report written to ");
    Put(STDERR_FILENO, gReportPath);
    Put(STDERR_FILENO, "\n");
  } else {
    Put(STDERR_FILENO, "Cannot write the crash report to ");
    Put(STDERR_FILENO, gReportPath);
    Put(STDERR_FILENO, "\n");
    WriteReport(STDERR_FILENO, sig, info);
  }
  _exit(128 + sig);
}

}  // namespace

bool InstallCrashHandler(const std::string& reportPath) {
  if (reportPath.empty() || reportPath.size() >= sizeof gReportPath) return false;
  std::memcpy(gReportPath, reportPath.c_str(), reportPath.size() + 1);

  // The first backtrace loads the unwinder, which allocates: that must not happen inside the handler.
  void* warmUp[2];
  backtrace(warmUp, 2);

  stack_t alt{};
  alt.ss_sp = gAltStack;
  alt.ss_size = sizeof gAltStack;
  alt.ss_flags = 0;
  if (sigaltstack(&alt, nullptr) != 0) return false;

  struct sigaction action{};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // While one report is written the other fatal signals wait (a second fault then ends the process).
  sigemptyset(&action.sa_mask);
  for (int sig : kCaught) sigaddset(&action.sa_mask, sig);
  // A second installation keeps the actions that were there before the first.
  struct sigaction previous[sizeof kCaught / sizeof kCaught[0]];
  for (std::size_t i = 0; i < sizeof kCaught / sizeof kCaught[0]; ++i) {
    if (sigaction(kCaught[i], &action, &previous[i]) != 0) {
      for (std::size_t j = 0; j < i; ++j) sigaction(kCaught[j], &previous[j], nullptr);
      return false;
    }
  }
  if (!gInstalled) std::memcpy(gPrevious, previous, sizeof previous);
  gInHandler = 0;
  gInstalled = true;
  return true;
}

void RemoveCrashHandler() {
  if (!gInstalled) return;
  for (std::size_t i = 0; i < sizeof kCaught / sizeof kCaught[0]; ++i) sigaction(kCaught[i], &gPrevious[i], nullptr);
  stack_t alt{};
  alt.ss_flags = SS_DISABLE;
  sigaltstack(&alt, nullptr);
  gInstalled = false;
}

}  // namespace Platform
