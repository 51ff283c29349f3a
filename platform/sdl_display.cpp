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

void (*gStartUpReport)(const std::string&) = nullptr;
bool gStartUpWatch = false;

// The display is lost before the game has a window to end through: the process ends here.
[[noreturn]] void EndAtStartUp(const std::string& reason) {
  MarkDisplayLost(reason, false);
  if (gStartUpReport) gStartUpReport(reason);
  InstanceLock::RemoveHeldFilesForExit();
  _exit(1);
}

// Another library's handler may hand errors back to ours (SDL's does, to the one it found in place): a handler
// entered again for the same error gives up instead of going round.
thread_local bool gInHandler = false;
struct THandlerEntry {
  bool again = gInHandler;
  THandlerEntry() { gInHandler = true; }
  ~THandlerEntry() { gInHandler = again; }
};

int OnIOError(Display* display) {
  THandlerEntry entry;
  if (entry.again) return 0;
  if (gWatched == nullptr && gStartUpWatch)
    EndAtStartUp("the connection to the X server was lost while the game started");
  if (display != gWatched) return gPreviousIOHandler ? gPreviousIOHandler(display) : 0;
  MarkDisplayLost("the connection to the X server was lost", true);
  return 0;
}

// After OnIOError Xlib would call exit(); returning instead leaves the connection marked broken, and every later
// call on it returns at once.
void OnIOErrorExit(Display*, void*) {}

std::string RefusedRequest(Display* display, XErrorEvent* error) {
  char text[160] = {};
  XGetErrorText(display, error->error_code, text, sizeof text - 1);
  char where[64];
  std::snprintf(where, sizeof where, " (request %d, resource 0x%lx)", int(error->request_code),
                static_cast<unsigned long>(error->resourceid));
  return std::string("the X server refused a request: ") + text + where;
}

int OnError(Display* display, XErrorEvent* error) {
  THandlerEntry entry;
  if (entry.again) return 0;
  // An error no one else took ends an X client: at start-up, at once.
  if (gWatched == nullptr && gStartUpWatch) EndAtStartUp(RefusedRequest(display, error) + " while the game started");
  if (display != gWatched) return gPreviousErrorHandler ? gPreviousErrorHandler(display, error) : 0;
  MarkDisplayLost(RefusedRequest(display, error), true);
  return 0;
}

// Puts our handlers first, keeping the ones they replace for other connections (never themselves).
void InstallHandlers() {
  XIOErrorHandler io = XSetIOErrorHandler(OnIOError);
  if (io != OnIOError) gPreviousIOHandler = io;
  XErrorHandler error = XSetErrorHandler(OnError);
  if (error != OnError) gPreviousErrorHandler = error;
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
  InstallHandlers();
  XSetIOErrorExitHandler(display, OnIOErrorExit, nullptr);
}

void SetStartUpDisplayLossReport(void (*report)(const std::string& reason)) { gStartUpReport = report; }

void WatchDisplayStartUp() {
  gStartUpWatch = true;
  InstallHandlers();
}

}  // namespace Platform
