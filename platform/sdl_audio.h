// The SDL audio back end: the mixer feeds SDL's default output (44,100 Hz, stereo, 16-bit, about 1,024
// frames per callback) from SDL's audio thread.
#pragma once

#include <string>

#include "platform/sound_device.h"

namespace Platform {

constexpr int kSdlAudioFrames = 1024;

// Opens SDL's default output and starts it. On failure the device stays empty, the result is DSERR_NODRIVER and
// why holds SDL's reason. A stepped device mixes only in AdvanceOutput, on the caller's thread, and SDL plays what
// those calls mixed, in order, its thread waiting for them: the output moves with the caller's steps, not with
// the driver's clock (a scripted run sounds the same at the same step on an idle and on a loaded machine).
int32_t CreateSdlSoundDevice(std::unique_ptr<SoundDevice>& device, std::string* why, bool stepped = false);
// Before SDL quits (which closes its outputs and waits for their callbacks): the stepped devices' callbacks wait
// for no more steps.
void EndSteppedSoundWaits();

}  // namespace Platform
