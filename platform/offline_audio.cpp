// The offline audio back end.
#include "platform/offline_audio.h"

namespace Platform {

// Mixes sound on the calling thread whenever frames are asked for, holding the mixer's list lock
// for the whole Mix call.
std::vector<int16_t> OfflineSoundDevice::Render(int frames) {
  std::vector<int16_t> out(std::size_t(frames > 0 ? frames : 0) * kMixChannels);
  Render(out.data(), frames);
  return out;
}

void OfflineSoundDevice::Render(int16_t* out, int frames) {
  std::lock_guard<std::mutex> hold(mixer_->ListLock());
  mixer_->Mix(out, frames);
}

SoundDeviceCreator OfflineSoundDeviceCreator(OfflineSoundDevice** made) {
  return [made](std::unique_ptr<SoundDevice>& device) {
    auto offline = std::make_unique<OfflineSoundDevice>();
    // Taken before the move empties offline; device owns the object from then on.
    if (made) *made = offline.get();
    device = std::move(offline);
    return DS_OK;
  };
}

}  // namespace Platform
