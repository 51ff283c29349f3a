// Sound manager and the sound device record.
#include "core/sound/sound_manager.h"

#include <atomic>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {
TSoundManager* gSoundManager = nullptr;
std::atomic<Platform::SoundDevice*> gDirectSound{nullptr};

void LogSoundError(int32_t result, int line) {
  LogWrite(StrPrintf("DX Error: %s (0x%x), File %s, Line %d", Platform::SoundResultText(result), unsigned(result),
                     "sounddevice", line));
}
}  // namespace

TSoundDevice::TSoundDevice(const Platform::SoundDeviceCreator& create) {
  const int32_t created = create ? create(device_) : Platform::CreateNoSoundDevice(device_);
  if (Platform::SoundFailed(created) || !device_) {
    LogSoundError(created, __LINE__);
    device_.reset();
    return;
  }
  gDirectSound.store(device_.get());
  device_->GetCaps(&caps_);
  Platform::BufferDesc desc;
  desc.flags = Platform::DSBCAPS_PRIMARYBUFFER;
  const int32_t primary = device_->CreateSoundBuffer(desc, primary_);
  if (Platform::SoundFailed(primary)) {
    LogSoundError(primary, __LINE__);
    return;
  }
  // What the output runs at anyway; the answer does not matter.
  primary_->SetFormat(Platform::PcmFormat(2, 44100));
}

TSoundDevice::~TSoundDevice() {
  Platform::SoundDevice* mine = device_.get();
  gDirectSound.compare_exchange_strong(mine, nullptr);
  primary_.reset();
  device_.reset();
}

TSoundManager::TSoundManager() { gSoundManager = this; }

TSoundManager::TSoundManager(const Platform::SoundDeviceCreator& createDevice)
    : device_(std::make_unique<TSoundDevice>(createDevice)) {
  gSoundManager = this;
}

TSoundManager::~TSoundManager() {
  if (gSoundManager == this) gSoundManager = nullptr;
}

TSoundManager* TSoundManager::Instance() { return gSoundManager; }

void TSoundManager::Update() { ++updates_; }

void TSoundManager::PauseAll(bool pause) { paused_ = pause; }

TSoundRef TSoundManager::LoadSound(const str& name) {
  (void)name;
  return TSoundRef();
}

float TSoundManager::GetGroupVolume(int group) const {
  auto it = groupVolumes_.find(group);
  return it == groupVolumes_.end() ? masterVolume_ : masterVolume_ * it->second;
}

Platform::SoundDevice* GetDirectSound() { return gDirectSound.load(); }

void RegisterOggDecoder() {}

}  // namespace QB50
