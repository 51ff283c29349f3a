// The SDL audio back end.
#include "platform/sdl_audio.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sound_mixer.h"
#include "platform/system.h"

namespace Platform {

namespace {

class SdlSoundDevice;
// The stepped devices open, whose callbacks SDL's quit must not find waiting for steps.
std::mutex gSteppedLock;
std::vector<SdlSoundDevice*> gStepped;

class SdlSoundDevice final : public MixingSoundDevice {
 public:
  explicit SdlSoundDevice(bool stepped) : MixingSoundDevice(kSdlAudioFrames), stepped_(stepped) {}

  ~SdlSoundDevice() override {
    if (stepped_) {
      // SDL's close waits for a callback that may be waiting for steps that no longer come.
      EndWaiting();
      std::lock_guard<std::mutex> hold(gSteppedLock);
      gStepped.erase(std::remove(gStepped.begin(), gStepped.end(), this), gStepped.end());
    }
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
    // Stepped, the mixer runs on the stepping thread under its list lock alone, as the offline back end's does.
    if (!stepped_) {
      mixer_->SetOutputGuard([id](bool lock) {
        if (lock) {
          SDL_LockAudioDevice(id);
        } else {
          SDL_UnlockAudioDevice(id);
        }
      });
    }
    SDL_PauseAudioDevice(id_, 0);
    if (stepped_) {
      std::lock_guard<std::mutex> hold(gSteppedLock);
      gStepped.push_back(this);
    }
    return DS_OK;
  }

  std::string GetDriverName() const override { return driver_; }

  // From now on the callback plays what is queued and silence after it, waiting for nothing.
  void EndWaiting() {
    std::lock_guard<std::mutex> hold(queueLock_);
    closing_ = true;
    queued_.notify_all();
  }

  void AdvanceOutput(int frames) override {
    if (!stepped_ || frames <= 0) return;
    // The step's samples are mixed into a buffer kept from step to step: the mixer writes every one of them.
    const std::size_t samples = std::size_t(frames) * kMixChannels;
    if (stepMix_.size() < samples) stepMix_.resize(samples);
    {
      std::lock_guard<std::mutex> hold(mixer_->ListLock());
      mixer_->Mix(stepMix_.data(), frames);
    }
    std::lock_guard<std::mutex> hold(queueLock_);
    // The played samples before the first waiting one are dropped once they are the most of the queue: the
    // queue's storage is reused from step to step.
    if (queueHead_ > 0 && queueHead_ >= queue_.size() - queueHead_) {
      queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(queueHead_));
      queueHead_ = 0;
    }
    queue_.insert(queue_.end(), stepMix_.begin(), stepMix_.begin() + std::ptrdiff_t(samples));
    queued_.notify_all();
  }

 private:
  // SDL's audio thread, inside SDL's device lock: only the buffers' own locks are taken here (stepped, the
  // queue's alone).
  static void SDLCALL Callback(void* self, Uint8* stream, int len) {
    auto* device = static_cast<SdlSoundDevice*>(self);
    // SDL makes its audio thread time-critical. Drivers that feed no hardware gain nothing by it, and where the
    // process may raise its threads' priority, that thread's weight takes processor share from the game's own.
    if (device->normalPriority_) {
      device->normalPriority_ = false;
      SDL_SetThreadPriority(SDL_THREAD_PRIORITY_NORMAL);
    }
    auto* out = reinterpret_cast<int16_t*>(stream);
    const std::size_t samples = std::size_t(len) / sizeof(int16_t);
    if (!device->stepped_) {
      device->mixer_->Mix(out, int(samples / kMixChannels));
      return;
    }
    // The steps' frames in order; the output waits for them rather than play silence between them, so that
    // what a recording driver writes lines up with the frames counted out.
    std::unique_lock<std::mutex> hold(device->queueLock_);
    device->queued_.wait(hold, [&] { return device->closing_ || device->Waiting() >= samples; });
    const std::size_t n = std::min(samples, device->Waiting());
    std::copy_n(device->queue_.begin() + std::ptrdiff_t(device->queueHead_), n, out);
    device->queueHead_ += n;
    std::memset(out + n, 0, (samples - n) * sizeof(int16_t));
  }

  SDL_AudioDeviceID id_ = 0;
  std::string driver_;
  bool normalPriority_ = false;  // set before the first callback, then read and cleared by the callback alone
  const bool stepped_;
  // Stepped: the samples mixed and not yet played, under queueLock_.
  std::mutex queueLock_;
  std::condition_variable queued_;
  std::size_t Waiting() const { return queue_.size() - queueHead_; }

  std::vector<int16_t> queue_;  // played up to queueHead_, the rest waiting
  std::size_t queueHead_ = 0;
  std::vector<int16_t> stepMix_;  // the stepping thread's alone
  bool closing_ = false;
};

}  // namespace

void EndSteppedSoundWaits() {
  std::lock_guard<std::mutex> hold(gSteppedLock);
  for (SdlSoundDevice* device : gStepped) device->EndWaiting();
}

int32_t CreateSdlSoundDevice(std::unique_ptr<SoundDevice>& device, std::string* why, bool stepped) {
  device.reset();
  auto sdl = std::make_unique<SdlSoundDevice>(stepped);
  const int32_t result = sdl->Open(why);
  if (SoundFailed(result)) return result;
  device = std::move(sdl);
  return DS_OK;
}

}  // namespace Platform
