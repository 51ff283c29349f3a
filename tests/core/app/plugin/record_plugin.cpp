// A game-state plug-in for the start-up tests: its handler appends the module's own file name to the
// environment variable QB_PLUGIN_LOG whenever a state value is offered, so a test sees which modules were
// loaded and in which order.
#include <dlfcn.h>
#include <stdlib.h>

#include <string>

#include "core/services/game_state_handler.h"

namespace {

class RecordHandler : public TGameStateHandler {
 public:
  bool HandleState(const char*, const char*) override {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&Marker), &info) || !info.dli_fname) return false;
    std::string self = info.dli_fname;
    self = self.substr(self.rfind('/') + 1);
    const char* log = getenv("QB_PLUGIN_LOG");
    setenv("QB_PLUGIN_LOG", ((log ? std::string(log) : std::string()) + self + " ").c_str(), 1);
    return false;
  }
  static void Marker() {}
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TGameStateHandler* CreateHandler() {
  return new RecordHandler();
}

extern "C" __attribute__((visibility("default"))) void DestroyHandler(TGameStateHandler* handler) { delete handler; }
