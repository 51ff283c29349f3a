// The display connection under SDL's X11 video: a lost connection or an X error becomes a lost display that the
// main loop sees, where Xlib would otherwise end the process from inside SDL with exit(), whose handlers then
// close the window on the dead connection and wait for its answer for ever, at full speed.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sdl_window.h"
#include "platform/system.h"

namespace Platform {

namespace {

// How long the orderly end may take once the display is gone before the process ends at once.
constexpr auto kGraceTime = std::chrono::milliseconds(500);

std::atomic<bool> gLost{false};
std::mutex gReasonMutex;
std::string& Reason() {
  static std::string* reason = new std::string();  // read by the grace timer while statics go away
  return *reason;
}
std::atomic<bool> gDeadlineArmed{false};

Display* gWatched = nullptr;
XIOErrorHandler gPreviousIOHandler = nullptr;
XErrorHandler gPreviousErrorHandler = nullptr;

int OnIOError(Display* display) {
  if (display != gWatched) return gPreviousIOHandler ? gPreviousIOHandler(display) : 0;
  MarkDisplayLost("the connection to the X server was lost", true);
  return 0;
}

// After OnIOError Xlib would call exit(); returning instead leaves the connection marked broken, and every later
// call on it returns at once.
void OnIOErrorExit(Display*, void*) {}

int OnError(Display* display, XErrorEvent* error) {
  if (display != gWatched) return gPreviousErrorHandler ? gPreviousErrorHandler(display, error) : 0;
  char text[160] = {};
  XGetErrorText(display, error->error_code, text, sizeof text - 1);
  char where[64];
  std::snprintf(where, sizeof where, " (request %d, resource 0x%lx)", int(error->request_code),
                static_cast<unsigned long>(error->resourceid));
  MarkDisplayLost(std::string("the X server refused a request: ") + text + where, true);
  return 0;
}

}  // namespace

bool IsDisplayLost() { return gLost.load(); }

std::string DisplayLostReason() {
  std::lock_guard<std::mutex> lock(gReasonMutex);
  return Reason();
}

void MarkDisplayLost(const std::string& reason, bool armDeadline) {
  {
    std::lock_guard<std::mutex> lock(gReasonMutex);
    if (Reason().empty()) Reason() = reason.empty() ? std::string("the display was lost") : reason;
  }
  gLost.store(true);
  if (!armDeadline || gDeadlineArmed.exchange(true)) return;
  // The orderly end (the game's shutdown, the saves closed, the lock released) normally takes a fraction of this;
  // should anything in it wait on the display after all, the process still ends, and its lock goes with it.
  std::thread([] {
    std::this_thread::sleep_for(kGraceTime);
    InstanceLock::RemoveHeldFilesForExit();
    _exit(1);
  }).detach();
}

void WatchDisplayOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  if (!display || display == gWatched) return;
  gWatched = display;
  // SDL has put its own error handler in already (it hands errors on to Xlib's, which exits); ours comes first.
  gPreviousIOHandler = XSetIOErrorHandler(OnIOError);
  gPreviousErrorHandler = XSetErrorHandler(OnError);
  XSetIOErrorExitHandler(display, OnIOErrorExit, nullptr);
}

}  // namespace Platform
