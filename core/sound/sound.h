// Sound assets and their playing instances as the game's objects see them: a sound is asked for by name (with
// "?group=%d" style options), makes instances that play on the sound thread, and can stop every instance it
// made. The sound manager answers the names; until a back end plays anything its answer is "no sound".
#pragma once

#include <memory>

#include "core/runtime/str.h"

namespace QB50 {

class TSoundInstance;
class TSound;
using TSoundInstanceRef = std::shared_ptr<TSoundInstance>;
using TSoundRef = std::shared_ptr<TSound>;

// One playing instance. Dropping the handle does not stop it.
class TSoundInstance {
 public:
  virtual ~TSoundInstance() = default;
  // The instance's own volume factor, held to 0..1, applied at once.
  virtual void SetVolumeScale(float factor) = 0;
};

class TSound {
 public:
  virtual ~TSound() = default;
  // The sound of that name, loaded on first use by the sound manager; an empty handle when it cannot be had
  // (no manager, no back end, or no such sound).
  static TSoundRef Get(const str& name);
  // A new instance started with the volume of the sound's group; none when the sound failed to load.
  virtual TSoundInstanceRef CreateInstance(bool loop, int fadeInMs) = 0;
  // Stops and forgets every live instance of the sound.
  virtual void KillInstances() = 0;
};

}  // namespace QB50
