// The engine game state (named values offered to handlers), its handler plug-ins and the portal and
// metrics entry points the start-up calls. Start-up subset: the state and plug-in loading work; portals
// and metrics do nothing yet.
#pragma once

#include <map>
#include <memory>

#include "core/runtime/str.h"
#include "core/services/game_state_handler.h"

namespace QB50 {

// Tells whether the application object exists; the application installs it when it is built.
using TApplicationPresenceQuery = bool (*)();
void SetApplicationPresenceQuery(TApplicationPresenceQuery query);

class TGameState {
 public:
  // The singleton; made on first use once the application exists (null before). Making it binds its Lua
  // globals ("GetState", "_SetState", "QueryMuteGame", "QueryRestartMode", "QueryJumpToMenu") into the
  // window script.
  static TGameState* GetInstance();
  // Shuts down and deletes every handler, then the singleton.
  static void DestroyInstance();
  static bool Exists();

  // Appends a handler to the process-wide list, which owns it from now on; works before the singleton exists.
  static void AddHandler(TGameStateHandler* handler);
  static size_t GetHandlerCount();

  // A key that begins with "++" loses the prefix and takes its current value plus 1 (at most the int32
  // maximum). The change is offered to the handlers in order until one consumes it; an unconsumed "mute"
  // change mutes or restores the master volume.
  void SetState(const str& key, const str& value);
  void SetStateInt(const str& key, int value);
  // The stored value (a read leaves the key present) passed through every handler's filter in order.
  str GetState(const str& key);
  // True at the first handler that says so; without one, whether "mute" holds a non-zero number.
  bool QueryMuteGame();
  bool QueryRestartMode();
  bool QueryJumpToMenu();

  virtual ~TGameState();

 private:
  struct TRecord {
    std::map<str, str> states;
    float savedVolume = 0.0f;
  };
  TGameState();
  void BindLuaGlobals();
  void ApplyMute(const str& previous);
  std::unique_ptr<TRecord> record_;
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
  bool HandleState(const char* key, const char* value) override;
  const char* FilterState(const char* key, const char* value) override;
  bool QueryRestartMode() override;
  bool QueryJumpToMenu() override;
  bool QueryMuteGame() override;
  bool QueryPaused() override;
  void Shutdown() override;

 private:
  void* module_ = nullptr;
  TGameStateHandler* handler_ = nullptr;
  void (*destroy_)(TGameStateHandler*) = nullptr;
};

// The built-in metrics handler (metrics arrive with the services layer).
class TEarlyLookHandler : public TGameStateHandler {
 public:
  bool HandleState(const char*, const char*) override { return false; }
};

void PortalStartMsn();
void PortalStartZylom();
void PortalStartAol();
// Milliseconds the hosting portal kept the game paused; 0 outside portal modes.
unsigned PortalGetPausedTotal();

// The 16-letter machine identifier.
str BuildComputerId();

}  // namespace QB50
