// Sound manager (start-up subset).
#include "core/sound/sound_manager.h"

namespace QB50 {

namespace {
TSoundManager* gSoundManager = nullptr;
}

TSoundManager::TSoundManager() { gSoundManager = this; }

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

TSoundDevice* GetDirectSound() { return nullptr; }

void RegisterOggDecoder() {}

}  // namespace QB50
