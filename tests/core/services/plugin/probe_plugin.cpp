// A game-state plug-in for the bridge tests. Its handler is named after the module's file name (so one build
// copied under several names gives several handlers) and notes in the environment variable QB_PROBE_LOG what
// the engine does with it: "<name> create", "<name> key=value", "<name> shutdown", "<name> destroy". It consumes
// a change whose value is its own name, appends "+<name>" to every read, and answers every query with yes when
// QB_PROBE_YES holds its name. Built three ways: whole, with a "CreateHandler" that returns null
// (PROBE_NULL_HANDLER) and without "DestroyHandler" (PROBE_NO_DESTROY).
#include <dlfcn.h>
#include <stdlib.h>

#include <string>

#include "core/services/game_state_handler.h"

namespace {

void Marker() {}

std::string Self() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&Marker), &info) || !info.dli_fname) return "?";
  const std::string path = info.dli_fname;
  return path.substr(path.rfind('/') + 1);
}

void Note(const std::string& text) {
  const char* log = getenv("QB_PROBE_LOG");
  setenv("QB_PROBE_LOG", ((log ? std::string(log) + " " : std::string()) + Self() + " " + text).c_str(), 1);
}

bool Yes() {
  const char* yes = getenv("QB_PROBE_YES");
  return yes && Self() == yes;
}

class ProbeHandler : public TGameStateHandler {
 public:
  bool HandleState(const char* key, const char* value) override {
    Note(std::string(key) + "=" + value);
    return Self() == value;
  }
  const char* FilterState(const char*, const char* value) override {
    filtered_ = std::string(value) + "+" + Self();
    return filtered_.c_str();
  }
  bool QueryRestartMode() override { return Yes(); }
  bool QueryJumpToMenu() override { return Yes(); }
  bool QueryMuteGame() override { return Yes(); }
  bool QueryPaused() override { return Yes(); }
  void Shutdown() override { Note("shutdown"); }

 private:
  std::string filtered_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TGameStateHandler* CreateHandler() {
  Note("create");
#ifdef PROBE_NULL_HANDLER
  return nullptr;
#else
  return new ProbeHandler();
#endif
}

#ifndef PROBE_NO_DESTROY
extern "C" __attribute__((visibility("default"))) void DestroyHandler(TGameStateHandler* handler) {
  Note("destroy");
  delete handler;
}
#endif
