// Sound manager and the sound device record.
#include "core/sound/sound_manager.h"

#include <string>

#include "core/resources/asset_manager.h"
#include "core/runtime/clock.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/sound/sound_spooler.h"
#include "core/sound/sound_thread.h"
#include "core/sound/ui_sound.h"
#include "platform/sound_mixer.h"

namespace QB50 {

namespace {
// Set by either constructor. The destructor clears it only while it still names that same manager,
// so destroying an older one leaves a newer one in place.
std::atomic<TSoundManager*> gSoundManager{nullptr};
std::atomic<Platform::SoundDevice*> gDirectSound{nullptr};
std::atomic<bool> gNoDeviceFound{false};

void LogSoundError(int32_t result, int line) {
  LogWrite(StrPrintf("DX Error: %s (0x%x), File %s, Line %d", Platform::SoundResultText(result), unsigned(result),
                     "sounddevice", line));
}
}  // namespace

TSoundDevice::TSoundDevice(const Platform::SoundDeviceCreator& create) {
  // Making a device rearms FirstToFindNoDevice, so a later missing device is reported once more.
  gNoDeviceFound.store(false);
  const int32_t created = create ? create(device_) : Platform::CreateNoSoundDevice(device_);
  if (Platform::SoundFailed(created) || !device_) {
    LogSoundError(created, __LINE__);
    device_.reset();
    return;
  }
  // Published before the primary buffer is made: if that buffer fails, the device itself stays in
  // use.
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
  // Swaps in null only if this device is still the published one; a device made since keeps its
  // place.
  gDirectSound.compare_exchange_strong(mine, nullptr);
  primary_.reset();
  device_.reset();
}

// ---- Manager

TSoundManager::TSoundManager() { gSoundManager = this; }

TSoundManager::TSoundManager(const Platform::SoundDeviceCreator& createDevice, bool runThread) {
  gSoundManager = this;
  device_ = std::make_unique<TSoundDevice>(createDevice);
  if (runThread) {
    thread_ = std::make_unique<TSoundThread>();
    thread_->Start(0);
  }
}

TSoundManager::~TSoundManager() {
  // The thread goes first, ahead of the instances, events and device that its service passes work
  // on.
  thread_.reset();
  ForgetUiSounds();
  KillGroup(-1);
  {
    TMutexLock hold(lock_);
    events_.clear();
    live_.clear();
  }
  // The device goes only after the live set and the event queue have dropped their instance
  // references.
  device_.reset();
  TSoundManager* mine = this;
  gSoundManager.compare_exchange_strong(mine, nullptr);
}

TSoundManager* TSoundManager::Instance() { return gSoundManager.load(); }

// A group's factor scales the master: master 0.5 and factor 0.4 give 0.2.
float TSoundManager::GetGroupVolume(int group) const {
  const float master = masterVolume_.load();
  if (group == -1) return master;
  auto it = groupVolumes_.find(group);
  return it == groupVolumes_.end() ? master : master * it->second;
}

// ApplyVolumes and ServiceInstances call this with lock_ already held, so lock_ must allow the
// same thread to take it again.
float TSoundManager::GetGroupVolumeLocked(int group) {
  TMutexLock hold(lock_);
  const float master = masterVolume_.load();
  auto it = groupVolumes_.find(group);
  return it == groupVolumes_.end() ? master : master * it->second;
}

void TSoundManager::SetMasterVolume(float volume) {
  masterVolume_ = volume;
  ApplyVolumes();
}

void TSoundManager::SetGroupVolume(int group, float volume) {
  {
    TMutexLock hold(lock_);
    groupVolumes_[group] = volume;
  }
  ApplyVolumes();
}

void TSoundManager::ApplyVolumes() {
  TMutexLock hold(lock_);
  for (const TSoundInstanceRef& instance : live_) instance->SetVolume(GetGroupVolumeLocked(instance->GetGroup()));
}

void TSoundManager::KillGroup(int group) {
  TMutexLock hold(lock_);
  for (auto it = live_.begin(); it != live_.end();) {
    if (group == -1 || (*it)->GetGroup() == group) {
      (*it)->Kill(0);
      // erase returns the following entry, which keeps the walk valid while entries are removed.
      it = live_.erase(it);
    } else {
      ++it;
    }
  }
}

void TSoundManager::KillSound(const TSound* sound) {
  TMutexLock hold(lock_);
  for (auto it = live_.begin(); it != live_.end();) {
    // Compares addresses only and never reads through sound. A null sound matches the instances
    // that have no owner.
    if ((*it)->GetOwnerSound().get() == sound) {
      (*it)->Kill(0);
      it = live_.erase(it);
    } else {
      ++it;
    }
  }
}

void TSoundManager::PauseGroup(bool pause, int group) {
  TMutexLock hold(lock_);
  for (const TSoundInstanceRef& instance : live_)
    if (group == -1 || instance->GetGroup() == group) instance->SetPaused(pause, 0);
}

void TSoundManager::PauseAll(bool pause) {
  // A repeated call with the same state stops here, so instances are told only about changes.
  if (pause == systemPaused_.load()) return;
  systemPaused_ = pause;
  TMutexLock hold(lock_);
  for (const TSoundInstanceRef& instance : live_) instance->SetSystemPaused(pause);
}

void TSoundManager::AddInstance(const TSoundInstanceRef& instance) {
  TMutexLock hold(lock_);
  // live_ is a set, so adding an instance twice keeps one entry.
  live_.insert(instance);
}

void TSoundManager::QueueCallBack(const TSoundCallBackEvent& event) {
  TMutexLock hold(lock_);
  events_.push_back(std::make_unique<TSoundCallBackEvent>(event));
}

void TSoundManager::RemoveCallBack(TSoundCallBack* callback) {
  TMutexLock hold(lock_);
  for (const TSoundInstanceRef& instance : live_) {
    TSoundSpooler* spooler = instance->GetSpooler();
    if (spooler && spooler->GetCallBack() == callback) instance->SetCallBack(nullptr);
  }
  // The events stay queued with a null callback and still count in GetQueuedEventCount until
  // Update drops them.
  for (auto& event : events_)
    if (event->callback == callback) event->callback = nullptr;
}

void TSoundManager::Update() {
  ++updates_;
  size_t n;
  {
    TMutexLock hold(lock_);
    // The count is fixed up front, so events put back below, or queued by a callback, wait for the
    // next Update instead of keeping this loop running.
    n = events_.size();
  }
  for (size_t i = 0; i < n; ++i) {
    std::unique_ptr<TSoundCallBackEvent> event;
    {
      TMutexLock hold(lock_);
      // The lock is released between events, so the queue may be shorter than the count taken
      // above.
      if (events_.empty()) break;
      // Taking the event out under the lock lets its callback run without the lock held here.
      event = std::move(events_.front());
      events_.pop_front();
    }
    const TSoundInstanceRef& instance = event->instance;
    if (!instance || !instance->GetOwnerSound() || !event->callback) continue;
    // An event for position 1500 on an instance at 1200 goes to the back of the queue and is
    // checked again on the next Update.
    if (event->position != 0 && instance->GetTime() < event->position) {
      TMutexLock hold(lock_);
      events_.push_back(std::move(event));
      continue;
    }
    if (event->position != 0)
      event->callback->OnSoundPosition(instance);
    else
      event->callback->OnSoundDone(instance);
  }
}

void TSoundManager::ServiceInstances() {
  TMutexLock hold(lock_);
  for (auto it = live_.begin(); it != live_.end();) {
    const TSoundInstanceRef& instance = *it;
    if (instance->IsDonePlaying()) {
      // instance refers to the set's own entry, so it must not be used after this erase.
      it = live_.erase(it);
      continue;
    }
    instance->SetVolume(GetGroupVolumeLocked(instance->GetGroup()));
    instance->Update();
    ++it;
  }
}

void TSoundManager::Step(uint32_t ms) {
  ServiceInstances();
  steppedMs_ += ms;
  // Frames come from the total time, so rounding never builds up. At a rate of 44,100, two 16 ms
  // steps reach 705 and then 1411 frames, adding 705 and then 706.
  const uint64_t due = steppedMs_ * Platform::kMixRate / 1000;
  if (device_ && device_->GetDevice()) device_->GetDevice()->AdvanceOutput(int(due - steppedFrames_));
  steppedFrames_ = due;
}

std::vector<TSoundInstanceRef> TSoundManager::GetLiveInstances() {
  TMutexLock hold(lock_);
  return std::vector<TSoundInstanceRef>(live_.begin(), live_.end());
}

size_t TSoundManager::GetQueuedEventCount() {
  TMutexLock hold(lock_);
  return events_.size();
}

TSoundRef TSoundManager::LoadSound(const str& name, bool loadNow) {
  if (name.IsEmpty()) return TSoundRef();
  const std::string whole = name.CStr();
  const size_t q = whole.find('?');
  int group = 0;
  bool inMemory = false;
  std::string base = whole;
  if (q != std::string::npos) {
    const std::string options = whole.substr(q);
    const size_t g = options.find("group=");
    // Skips the six characters of "group="; atoi stops at the first non-digit, so
    // "group=2,inmemory" gives 2, and text that is no number gives 0.
    if (g != std::string::npos) group = std::atoi(options.c_str() + g + 6);
    inMemory = options.find("inmemory") != std::string::npos;
    base = whole.substr(0, q);
  }
  TAssetManager* assets = GetAssetManager();
  if (assets) {
    // The lookup uses the full name, options included, so one file asked for with different
    // options gives separate sounds.
    TAssetPtr cached = assets->FindAsset(name);
    if (cached && cached->IsKindOf(&TSound::GetClassId)) return std::static_pointer_cast<TSound>(cached);
  }
  const str file = ResolveSoundFile(str(base.c_str()));
  if (file.IsEmpty()) return TSoundRef();
  auto sound = std::make_shared<TSound>(file, group, inMemory);
  // Entered under the full name before loading starts, so the entry does not wait for a queued
  // load to finish.
  if (assets) assets->AddAsset(name, sound, false);
  if (loadNow)
    sound->Load();
  else
    sound->RequestLoad(false);
  return sound;
}

Platform::SoundDevice* GetDirectSound() { return gDirectSound.load(); }

// exchange sets the flag and returns its old value in one step, so only one of several threads
// asking at once gets true.
bool FirstToFindNoDevice() { return !gNoDeviceFound.exchange(true); }

}  // namespace QB50
