// The engine game state (named values offered to handlers), its handler plug-ins, the metrics handler and the
// computer identifier (the portal bridge is in portal_bridge.h, the metrics upload in metrics_upload.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "core/runtime/str.h"
#include "core/services/game_state_handler.h"
#include "core/services/metrics_handler.h"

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

// A handler that lives in a ".znmod" module, which exports "CreateHandler" (makes the handler) and
// "DestroyHandler" (takes it back). The bridge forwards every question to the module's handler.
class TDllGameState : public TGameStateHandler {
 public:
  TDllGameState();
  // Hands the handler to the module's "DestroyHandler", then unloads the module.
  ~TDllGameState() override;
  // Loads the module a file-map name stands for and creates its handler. Only plain files directly in the
  // install's assets folder with the exact ".znmod" suffix are loaded (native code never comes from data
  // folders or archives), and none that users other than its owner may write (refused with a log line).
  // False when the module, either export or the handler is missing; without "DestroyHandler",
  // "CreateHandler" is not called.
  bool Load(const str& name);
  bool HandleState(const char* key, const char* value) override;
  const char* FilterState(const char* key, const char* value) override;
  bool QueryRestartMode() override;
  bool QueryJumpToMenu() override;
  bool QueryMuteGame() override;
  bool QueryPaused() override;
  // Closes the bridge only: the module's handler learns of the end through "DestroyHandler".
  void Shutdown() override;

 private:
  void* module_ = nullptr;
  TGameStateHandler* handler_ = nullptr;
  void (*destroy_)(TGameStateHandler*) = nullptr;
};

// The engine's play-metrics handler: each block's record is appended to the metrics file.
class TEarlyLookHandler : public TMetricsGameStateHandler {
 public:
  // Writes the blocks that have come due and the running total ("time.dat") before the records of the
  // computer's description.
  ~TEarlyLookHandler() override;
  void WriteRecord(TStatusBlock& block, TMetricsRecorder& recorder) override;
};

// The computer identifier's salt: kComputerIdSaltBytes random bytes made at the first run and kept in the
// game's data folder, so one per install of the game. A file of any other size (damaged), or one that cannot
// be read, is replaced by a new salt, with a log line; a salt that cannot be saved (or that has no data
// folder) serves one run only.
constexpr const char* kComputerIdSaltFile = "user:computerid.salt";
constexpr size_t kComputerIdSaltBytes = 32;

// The 16-letter computer identifier, the same on every run of one install on one machine: made from a digest
// of the first network adapter's address keyed by the install's salt (8 random bytes in place of the address
// on a machine without one, so a new identifier every run). Needs the data folders. The address itself
// never leaves this function, and the identifier does not reveal it to anyone without the salt.
str BuildComputerId();
// The letters of an identifier from its 8 source bytes (bytes 6 and 7 are replaced by copies of 3 and 4): odd
// characters in '@'..'_', even ones in 'B'..'P'.
str ComputerIdLetters(const uint8_t bytes[8]);

}  // namespace QB50
