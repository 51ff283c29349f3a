// Sound assets, their instances and the instance callbacks.
#include "core/sound/sound.h"

#include <cmath>

#include "core/runtime/clock.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/sound/sound_manager.h"
#include "core/sound/sound_spooler.h"

namespace QB50 {

// ---- Callbacks

TSoundCallBack::~TSoundCallBack() {
  if (TSoundManager* manager = TSoundManager::Instance()) manager->RemoveCallBack(this);
}

// ---- Sounds

TSound::TSound(const str& fileName, int group, bool inMemory)
    : group_(group), fileName_(fileName), inMemory_(inMemory) {}

TSound::~TSound() = default;

// The body is empty because only the function's address matters: IsKindOf and IsA compare it as
// the class id.
void TSound::GetClassId() {}

bool TSound::IsKindOf(TClassId classId) const { return classId == &TSound::GetClassId || TAsset::IsKindOf(classId); }

bool TSound::IsA(TClassId classId) const { return classId == &TSound::GetClassId; }

bool TSound::Load() {
  // The loader thread and a main-thread instance made before the queued load ran may both get here; the
  // first one opens the source, the other finds it open.
  TMutexLock hold(loadLock_);
  if (source_) {
    loadState = Loaded;
    return true;
  }
  source_ = OpenSoundDataSource(fileName_, !inMemory_);
  // source_ stays null after a failure, so a direct call of Load tries the file again, while
  // CreateInstance and GetLength do not once the state is LoadFailed.
  if (!source_) {
    LogWrite(StrPrintf("TSound Loader: No valid sound file found: %s", fileName_.CStr()));
    loadState = LoadFailed;
    return false;
  }
  loadState = Loaded;
  return true;
}

TSoundRef TSound::Get(const str& name, bool loadNow) {
  TSoundManager* manager = TSoundManager::Instance();
  return manager ? manager->LoadSound(name, loadNow) : TSoundRef();
}

TSoundInstanceRef TSound::CreateInstance(bool loop, float fadeIn) {
  if (loadState == NotLoaded) Load();
  if (loadState == LoadFailed) return TSoundInstanceRef();
  auto self = std::static_pointer_cast<TSound>(shared_from_this());
  auto instance = std::make_shared<TSoundInstance>(self, loop);
  // Attach cannot be part of the constructor: weak_from_this is empty until make_shared has
  // returned.
  instance->Attach();
  TSoundManager* manager = TSoundManager::Instance();
  instance->SetVolume(manager ? manager->GetGroupVolumeLocked(group_) : 1.0f);
  instance->Play(fadeIn);
  if (manager) manager->AddInstance(instance);
  return instance;
}

void TSound::KillInstances() {
  if (TSoundManager* manager = TSoundManager::Instance()) manager->KillSound(this);
}

float TSound::GetLength() {
  if (loadState == NotLoaded) Load();
  if (loadState != Loaded) return 0;
  return source_->GetDuration();
}

// ---- Instances

TSoundInstance::TSoundInstance() : clock_(TClock::Create()) {}

TSoundInstance::TSoundInstance(const TSoundRef& owner, bool loop)
    : loop_(loop), group_(owner ? owner->GetGroup() : 0), clock_(TClock::Create()), strongOwner_(owner) {
  // With the setting on, the weak handle is taken before the strong one is dropped, so this
  // instance's own members no longer keep the sound alive and IsDonePlaying can notice its end.
  // The spooler below is built from the owner parameter because strongOwner_ may be empty by then.
  if (GetSettingBool("warnondeadsound")) {
    watchOwner_ = true;
    weakOwner_ = strongOwner_;
    if (owner) ownerName_ = owner->GetFileName();
    strongOwner_.reset();
  }
  spooler_ = std::make_unique<TSoundSpooler>(clock_, owner, owner ? owner->GetDataSource() : TSoundDataSourceRef(),
                                             loop);
}

TSoundInstance::~TSoundInstance() = default;

void TSoundInstance::Attach() {
  // The instance owns the spooler, so a strong handle back would keep both alive for good.
  if (spooler_) spooler_->SetOwner(weak_from_this());
}

void TSoundInstance::Play(float fadeIn) {
  TSoundManager* manager = TSoundManager::Instance();
  // The manager's pause is taken over first. While it lasts the spooler is not started here and
  // the clock stays held at its reset time; SetSystemPaused(false) later releases both, without
  // this call's fade-in.
  SetSystemPaused(manager && manager->IsPaused());
  if (!systemPaused_ && spooler_) spooler_->Play(true, fadeIn);
  userPaused_ = false;
  TMutexLock hold(ClockLock());
  clock_->Reset();
  // The clock runs while the instance plays; a system pause holds it from the start.
  if (!systemPaused_) clock_->Resume();
}

void TSoundInstance::Kill(float fadeOut) {
  killed_ = true;
  if (spooler_) spooler_->Kill(fadeOut);
}

void TSoundInstance::SetPaused(bool pause, float fade) {
  // A killed instance may still be fading out. A pause cuts the fade short instead of holding it
  // halfway, and a resume is ignored.
  if (killed_) {
    if (pause && spooler_) spooler_->Kill(0);
    return;
  }
  if (pause == userPaused_) return;
  userPaused_ = pause;
  // Only the wish is recorded during a system pause. If the user pauses now, the end of the system
  // pause finds userPaused_ set and leaves the spooler and clock held until SetPaused(false).
  if (systemPaused_) return;
  if (spooler_) spooler_->SetPaused(pause, fade);
  TMutexLock hold(ClockLock());
  if (pause)
    clock_->Pause();
  else
    clock_->Resume();
}

void TSoundInstance::SetSystemPaused(bool pause) {
  if (killed_) {
    if (pause && spooler_) spooler_->Kill(0);
    return;
  }
  if (pause == systemPaused_) return;
  systemPaused_ = pause;
  if (userPaused_) return;
  if (spooler_) spooler_->SetPaused(pause, 0);
  TMutexLock hold(ClockLock());
  if (pause)
    clock_->Pause();
  else
    clock_->Resume();
}

TMutex& TSoundInstance::ClockLock() { return spooler_ ? spooler_->GetLock() : clockLock_; }

int32_t TSoundInstance::GetTime() {
  TMutexLock hold(ClockLock());
  return clock_->GetTime();
}

void TSoundInstance::SetVolume(float volume) {
  if (spooler_) spooler_->SetVolume(volume);
}

void TSoundInstance::SetVolumeScale(float factor) {
  if (spooler_) spooler_->SetVolumeScale(factor);
}

float TSoundInstance::GetVolume() const { return spooler_ ? spooler_->GetVolume() : 1.0f; }

void TSoundInstance::SetPan(float pan) {
  if (spooler_) spooler_->SetPan(pan);
}

bool TSoundInstance::Update() { return spooler_ ? spooler_->Service() : false; }

bool TSoundInstance::IsDonePlaying() {
  // Only a watched instance that loops or has a nonzero group is killed when its sound is gone; a
  // one-shot of group 0 plays to its end.
  if ((group_ != 0 || loop_) && watchOwner_ && weakOwner_.expired()) {
    LogWrite(StrPrintf("TSoundInstance[%p:%s]::IsDonePlaying() notices no owner - calls Kill.",
                       static_cast<void*>(this), ownerName_.CStr()));
    Kill(0);
    return true;
  }
  return !spooler_ || spooler_->IsDone();
}

void TSoundInstance::SetCallBack(TSoundCallBack* callback) {
  if (!spooler_) return;
  TSoundManager* manager = TSoundManager::Instance();
  // The manager may be null, hence the optional hold. Its lock is taken before the spooler's; code
  // that needs both must keep that order or risk a deadlock. Both stay held from the end-of-data
  // test to the setting of the callback, so the two act as one step.
  std::unique_ptr<TMutexLock> managerHold;
  if (manager) managerHold = std::make_unique<TMutexLock>(manager->GetLock());
  TMutexLock hold(spooler_->GetLock());
  if (spooler_->IsEndOfData() && callback && manager) {
    TSoundRef owner = GetOwnerSound();
    const float length = owner ? owner->GetLength() : 0.0f;
    // The position is in whole milliseconds, cut and not rounded: 2.5 seconds give 2500, 1.2345
    // give 1234, and a sound already gone gives 0.
    manager->QueueCallBack(TSoundCallBackEvent{shared_from_this(), callback, int32_t(std::trunc(length * 1000))});
  }
  spooler_->SetCallBack(callback);
}

int TSoundInstance::GetGroup() const {
  // group_ was copied at creation, so the group is still known after a watched sound has gone.
  TSoundRef owner = GetOwnerSound();
  return owner ? owner->GetGroup() : group_;
}

TSoundRef TSoundInstance::GetOwnerSound() const {
  // Locking once tests and holds the sound in one step. Without the watch weakOwner_ is empty and
  // the strong handle answers; with it strongOwner_ is empty, so a sound that has gone gives null.
  if (TSoundRef alive = weakOwner_.lock()) return alive;
  return strongOwner_;
}

}  // namespace QB50
