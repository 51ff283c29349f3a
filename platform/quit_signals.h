// Termination requests from outside the game: SIGTERM (a session ending, `kill`) and SIGINT (Ctrl+C in the
// terminal that started the game). The handler only notes the request; the frame loop takes it on its next
// pass and ends the game in order, so nothing is lost to a request that arrives mid-frame.
#pragma once

namespace Platform {

// Catches SIGTERM and SIGINT. A second request of the same kind while the first is still being handled is
// not caught again: it ends the process at once, as it would have without the game (for a game that hangs
// on its way out). False when the handlers cannot be installed.
bool InstallQuitSignals();

// Puts back the actions that were there before the installation.
void RemoveQuitSignals();

// The signal of a request not yet taken (SIGTERM or SIGINT), or 0; a taken request is cleared.
int TakeQuitSignal();

}  // namespace Platform
