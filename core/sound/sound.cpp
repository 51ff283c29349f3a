// Looking sounds up through the sound manager.
#include "core/sound/sound.h"

#include "core/sound/sound_manager.h"

namespace QB50 {

TSoundRef TSound::Get(const str& name) {
  TSoundManager* manager = TSoundManager::Instance();
  return manager ? manager->LoadSound(name) : TSoundRef();
}

}  // namespace QB50
