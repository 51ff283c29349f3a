// The bridge to a distribution portal's host page (MSN, Zylom, AOL): host commands arrive as "windowmessage"
// states, the game's states go back as text events, and the bridge keeps the portal clock, the host-pause total
// and the sound mute the host and the game ask for. The host is reached through a host link (platform/).
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/str.h"
#include "core/services/game_state_handler.h"

namespace Platform {
class HostLink;
class HostSystem;
}  // namespace Platform

namespace QB50 {

// The game-state side of the bridge: it turns states into portal operations and answers the queries.
class TMsnZylomHandler : public TGameStateHandler {
 public:
  bool HandleState(const char* key, const char* value) override;
  // "systemmode" names the portal; "restartbutton" says whether a restart is allowed now.
  const char* FilterState(const char* key, const char* value) override;
  bool QueryRestartMode() override;
  bool QueryJumpToMenu() override;
  bool QueryMuteGame() override;
  bool QueryPaused() override;

  bool aol = false;
};

// The command line the bridge reads its switches from ("-pq=", "-com_interval"); the engine gives it first.
void PortalSetCommandLine(const char* commandLine);
// The start-up operations of the switches "-msn" (and "-pq="), "-zylom" and "-aol": each adds a handler.
void PortalStartMsn();
void PortalStartZylom();
void PortalStartAol();
// True in MSN or Zylom mode.
bool PortalIsActive();

// Milliseconds the host kept the game paused, the pause under way included; 0 outside portal modes. The
// application timer subtracts it, so engine time stands still while the host holds the game.
unsigned PortalGetPausedTotal();
// One-shot requests of the host, taken by the game's queries.
bool PortalTakeRestartRequest();
bool PortalTakeMenuRequest();
// Whether the portal clock has passed the commercial interval ("-com_interval" seconds).
bool PortalRestartAllowed();
// A host command (the number of a WM_USER message).
void PortalHostCommand(int command);
// Posts an event text to the host in 8-byte WM_USER messages, its terminating zero included.
void PortalSendToHost(const str& text, bool pauseAfterwards);

// The link to the host; without one, events are dropped (logged once).
void PortalSetHostLink(std::unique_ptr<Platform::HostLink> link);
Platform::HostLink* PortalGetHostLink();
// The host's tick and pointer: the machine's unless a test installs its own (null goes back).
void PortalSetHostSystem(Platform::HostSystem* system);
Platform::HostSystem& PortalHostSystem();
// Takes what the host sent: each WM_USER record goes to deliver (the window procedure, which stores it as
// "windowmessage"); commands are taken only from here. Other message ids are dropped.
using TPortalDeliverFn = void (*)(uint32_t message, uint32_t wparam, uint32_t lparam);
void PortalPollHost(TPortalDeliverFn deliver);
// Closes the link and puts every portal state back as at process start.
void PortalShutdown();

}  // namespace QB50
