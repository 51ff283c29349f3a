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

TSoundDevice* GetDirectSound() { return nullptr; }

void RegisterOggDecoder() {}

}  // namespace QB50
