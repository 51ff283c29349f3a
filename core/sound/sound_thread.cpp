// The sound thread.
#include "core/sound/sound_thread.h"

#include "core/sound/sound_manager.h"
#include "platform/system.h"

namespace QB50 {

// Sleeps, checks the stop flag again and services the sound manager's instances, until told to
// stop; destruction joins the thread first.
TSoundThread::~TSoundThread() { Join(); }

void TSoundThread::Run(const std::atomic<bool>* stop) {
  while (!stop->load()) {
    Platform::SleepMs(kSoundServiceMs);
    if (stop->load()) break;
    if (TSoundManager* manager = TSoundManager::Instance()) manager->ServiceInstances();
  }
}

}  // namespace QB50
