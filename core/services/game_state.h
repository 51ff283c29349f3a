// The engine game state (named values offered to handlers), its handler plug-ins and the portal and
// metrics entry points the start-up calls. Start-up subset: the state and plug-in loading work; portals
// and metrics do nothing yet.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/runtime/str.h"

namespace QB50 {

class TGameStateHandler {
 public:
  virtual ~TGameStateHandler() = default;
  // A state value was set.
  virtual void OnStateChanged(const str& key, const str& value) = 0;
};

class TGameState {
 public:
  // Made on first use; making it binds its Lua globals ("GetState", "_SetState", "QueryMuteGame",
  // "QueryRestartMode", "QueryJumpToMenu") into the window script.
  static TGameState* GetInstance();
  static void DestroyInstance();
  static bool Exists();

  // Appends a handler (owned from now on).
  void AddHandler(TGameStateHandler* handler);
  // A key that begins with "++" loses the prefix and takes its current value plus 1.
  void SetState(const str& key, const str& value);
  void SetStateInt(const str& key, int value);
  str GetState(const str& key) const;
  // True when the stored "mute" value, read as a number, is not 0.
  bool QueryMuteGame() const;
  // Whether a handler asks for a restart or for the menu; no handler here asks for either.
  bool QueryRestartMode() const { return false; }
  bool QueryJumpToMenu() const { return false; }
  size_t GetHandlerCount() const { return handlers_.size(); }

 private:
  TGameState() = default;
  ~TGameState();
  void BindLuaGlobals();
  std::map<str, str> values_;
  std::vector<TGameStateHandler*> handlers_;
};

// A handler that lives in a ".znmod" module.
class TDllGameState : public TGameStateHandler {
 public:
  TDllGameState();
  ~TDllGameState() override;
  // Loads the module a file-map name stands for and creates its handler with "CreateHandler". Only files on
  // disk inside the assets folder with the exact ".znmod" suffix are loaded (native code never comes from
  // user-writable folders or archives). False when the module, the export or the handler is missing. An
  // optional "DestroyHandler" export, when present, is what deletes the handler again.
  bool Load(const str& name);
  void OnStateChanged(const str& key, const str& value) override;

 private:
  void* module_ = nullptr;
  TGameStateHandler* handler_ = nullptr;
  void (*destroy_)(TGameStateHandler*) = nullptr;
};

// The built-in metrics handler (metrics arrive with the services layer).
class TEarlyLookHandler : public TGameStateHandler {
 public:
  void OnStateChanged(const str&, const str&) override {}
};

void PortalStartMsn();
void PortalStartZylom();
void PortalStartAol();
// Milliseconds the hosting portal kept the game paused; 0 outside portal modes.
unsigned PortalGetPausedTotal();

// The 16-letter machine identifier.
str BuildComputerId();
bool IsPostMetricsEnabled(bool fetchRemoteSettings);
void PostExitStats();

}  // namespace QB50
