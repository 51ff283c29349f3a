// The sounds of the window widgets (button clicks and roll-overs, the scripts' PlaySound): asked for by asset
// name, played as one-shot instances the caller never holds. Unless another player is installed (tests), the
// player loads and plays them through the sound manager.
#pragma once

#include "core/runtime/str.h"

namespace QB50 {

class TUiSoundPlayer {
 public:
  virtual ~TUiSoundPlayer() = default;
  // Loads the sound of that name (with its "?" options) and keeps it; false when it cannot be had.
  virtual bool Load(const str& name) = 0;
  // Starts one instance of a sound that Load took.
  virtual void Play(const str& name) = 0;
};

// The installed player; the sound manager's when none is installed.
TUiSoundPlayer& UiSoundPlayer();
// Installs a player (not owned; null goes back to the silent one); returns the previous one, or null.
TUiSoundPlayer* SetUiSoundPlayer(TUiSoundPlayer* player);

// Drops the sounds the manager's player keeps (the sound manager goes).
void ForgetUiSounds();

}  // namespace QB50
