// The SDL audio back end.
#include "platform/sdl_audio.h"

#include <SDL2/SDL.h>

#include "platform/sound_mixer.h"
#include "platform/system.h"

namespace Platform {

namespace {

class SdlSoundDevice final : public MixingSoundDevice {
 public:
  SdlSoundDevice() : MixingSoundDevice(kSdlAudioFrames) {}

  ~SdlSoundDevice() override {
    {
      // After the close no callback runs, so buffers that outlive the device change the list unguarded.
      std::lock_guard<std::mutex> hold(mixer_->ListLock());
      if (id_) SDL_CloseAudioDevice(id_);
    }
    mixer_->SetOutputGuard(nullptr);
    if (id_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  int32_t Open(std::string* why) {
    // The drivers SDL tries in turn print their search for a sound card to standard error (ALSA alone some
    // sixteen lines on a machine without one); whether sound came on is what the caller logs.
    const QuietStandardError quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      if (why) *why = SDL_GetError();
      return DSERR_NODRIVER;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    driver_ = driver ? driver : "";
    normalPriority_ = driver_ == "dummy" || driver_ == "disk";
    SDL_AudioSpec want{}, have{};
    want.freq = int(kMixRate);
    want.format = AUDIO_S16SYS;
    want.channels = uint8_t(kMixChannels);
    want.samples = uint16_t(kSdlAudioFrames);
    want.callback = &SdlSoundDevice::Callback;
    want.userdata = this;
    // No changes allowed: SDL converts to whatever the hardware takes.
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id_ == 0) {
      if (why) *why = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return DSERR_NODRIVER;
    }
    const SDL_AudioDeviceID id = id_;
    mixer_->SetOutputGuard([id](bool lock) {
      if (lock) {
        SDL_LockAudioDevice(id);
      } else {
        SDL_UnlockAudioDevice(id);
      }
    });
    SDL_PauseAudioDevice(id_, 0);
    return DS_OK;
  }

  std::string GetDriverName() const override { return driver_; }

 private:
  // SDL's audio thread, inside SDL's device lock: only the buffers' own locks are taken here.
  static void SDLCALL Callback(void* self, Uint8* stream, int len) {
    auto* device = static_cast<SdlSoundDevice*>(self);
    // SDL makes its audio thread time-critical. Drivers that feed no hardware gain nothing by it, and where the
    // process may raise its threads' priority, that thread's weight takes processor share from the game's own.
    if (device->normalPriority_) {
      device->normalPriority_ = false;
      SDL_SetThreadPriority(SDL_THREAD_PRIORITY_NORMAL);
    }
    device->mixer_->Mix(reinterpret_cast<int16_t*>(stream), len / int(kMixChannels * sizeof(int16_t)));
  }

  SDL_AudioDeviceID id_ = 0;
  std::string driver_;
  bool normalPriority_ = false;  // set before the first callback, then read and cleared by the callback alone
};

}  // namespace

int32_t CreateSdlSoundDevice(std::unique_ptr<SoundDevice>& device, std::string* why) {
  device.reset();
  auto sdl = std::make_unique<SdlSoundDevice>();
  const int32_t result = sdl->Open(why);
  if (SoundFailed(result)) return result;
  device = std::move(sdl);
  return DS_OK;
}

}  // namespace Platform
