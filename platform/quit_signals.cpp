// SIGTERM and SIGINT noted for the frame loop.
#include "platform/quit_signals.h"

#include <signal.h>

#include <cstddef>

namespace Platform {

namespace {

constexpr int kCaught[] = {SIGTERM, SIGINT};
volatile sig_atomic_t gPending = 0;
bool gInstalled = false;
struct sigaction gPrevious[sizeof kCaught / sizeof kCaught[0]];

void OnQuitSignal(int sig) { gPending = sig; }

}  // namespace

bool InstallQuitSignals() {
  if (gInstalled) return true;
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // Once caught, the next one of the kind takes its default action: a second Ctrl+C always ends the program.
  // Interrupted system calls restart, so a file being written is not cut short by the request.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  for (std::size_t i = 0; i < sizeof kCaught / sizeof kCaught[0]; ++i) {
    if (sigaction(kCaught[i], &action, &gPrevious[i]) != 0) {
      for (std::size_t j = 0; j < i; ++j) sigaction(kCaught[j], &gPrevious[j], nullptr);
      return false;
    }
  }
  gPending = 0;
  gInstalled = true;
  return true;
}

void RemoveQuitSignals() {
  if (!gInstalled) return;
  for (std::size_t i = 0; i < sizeof kCaught / sizeof kCaught[0]; ++i) sigaction(kCaught[i], &gPrevious[i], nullptr);
  gInstalled = false;
  gPending = 0;
}

int TakeQuitSignal() {
  const int sig = gPending;
  if (sig) gPending = 0;
  return sig;
}

}  // namespace Platform
