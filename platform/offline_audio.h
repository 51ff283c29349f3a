// The offline audio back end: no output and no thread; the caller pulls the mix (tests, benchmarks).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sound_mixer.h"

namespace Platform {

class OfflineSoundDevice final : public MixingSoundDevice {
 public:
  // lookAheadFrames: the frames a caller pulls at a time, as a real back end's callback would.
  explicit OfflineSoundDevice(int lookAheadFrames = kMixChunkFrames) : MixingSoundDevice(lookAheadFrames) {}
  std::string GetDriverName() const override { return "offline"; }
  // The next frames of the mix, interleaved stereo at 44,100 Hz; safe against buffers made or released meanwhile.
  std::vector<int16_t> Render(int frames);
  void Render(int16_t* out, int frames);
  // Mixes the frames and lets them go, as an output would play them.
  void AdvanceOutput(int frames) override { Render(frames); }
};

// A creator for the offline back end, keeping a pointer to the device it made.
SoundDeviceCreator OfflineSoundDeviceCreator(OfflineSoundDevice** made = nullptr);

}  // namespace Platform
