// The SDL audio back end: the mixer feeds SDL's default output (44,100 Hz, stereo, 16-bit, about 1,024
// frames per callback) from SDL's audio thread.
#pragma once

#include <string>

#include "platform/sound_device.h"

namespace Platform {

constexpr int kSdlAudioFrames = 1024;

// Opens SDL's default output and starts it. On failure the device stays empty, the result is DSERR_NODRIVER and
// why holds SDL's reason.
int32_t CreateSdlSoundDevice(std::unique_ptr<SoundDevice>& device, std::string* why);

}  // namespace Platform
