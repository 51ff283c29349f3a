// The engine's sound manager: the one owner of the sound device, the sound thread, the live sound instances,
// the volume of each volume group and the queue of instance events delivered on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "core/runtime/thread.h"
#include "core/sound/sound.h"
#include "platform/sound_device.h"

namespace QB50 {

class TSoundThread;

constexpr int kSoundPriorityLevel = Platform::DSSCL_PRIORITY;

// The sound device record: the device and its primary buffer (16-bit stereo at 44,100 Hz). A device that cannot
// be made leaves an error line and no device; everything above still works, silently.
class TSoundDevice {
 public:
  explicit TSoundDevice(const Platform::SoundDeviceCreator& create);
  ~TSoundDevice();
  TSoundDevice(const TSoundDevice&) = delete;
  TSoundDevice& operator=(const TSoundDevice&) = delete;

  Platform::SoundDevice* GetDevice() const { return device_.get(); }

 private:
  std::unique_ptr<Platform::SoundDevice> device_;
  std::unique_ptr<Platform::SoundBuffer> primary_;
  Platform::SoundCaps caps_;
};

// An instance event: delivered at once (position 0) or once the instance's clock reaches position ms.
struct TSoundCallBackEvent {
  TSoundInstanceRef instance;
  TSoundCallBack* callback = nullptr;
  int32_t position = 0;
};

class TSoundManager {
 public:
  // Without a creator there is no sound device (and no attempt to make one), and no sound thread.
  TSoundManager();
  // runThread false leaves the service passes to the caller (tests drive them by hand).
  explicit TSoundManager(const Platform::SoundDeviceCreator& createDevice, bool runThread = true);
  virtual ~TSoundManager();
  TSoundManager(const TSoundManager&) = delete;
  TSoundManager& operator=(const TSoundManager&) = delete;

  // The sound manager, or null before it exists.
  static TSoundManager* Instance();

  // Main thread: delivers the queued instance events that are due.
  virtual void Update();
  // The system pause (window focus lost): holds (true) or resumes (false) every live instance.
  virtual void PauseAll(bool pause);
  bool IsPaused() const { return systemPaused_.load(); }
  // The sound of a name with its options ("name?group=2,inmemory"): the cached one, else a new one when its file
  // exists, loaded now with loadNow or queued on the loader otherwise. Empty when there is no such file.
  virtual TSoundRef LoadSound(const str& name, bool loadNow);
  // The master volume for -1 and for a group without a factor, else master times the factor (no lock).
  virtual float GetGroupVolume(int group) const;
  // The same under the lock, with -1 looked up like any group.
  float GetGroupVolumeLocked(int group);
  int GetUpdateCount() const { return updates_; }

  // Volumes in 0..1: a factor per volume group and the master volume over all of them; live instances follow.
  void SetGroupVolume(int group, float volume);
  void SetMasterVolume(float volume);
  float GetMasterVolume() const { return masterVolume_.load(); }
  void ApplyVolumes();

  // Kills at once, and forgets, every live instance of a group (-1: all).
  void KillGroup(int group);
  // Kills at once, and forgets, every live instance of a sound.
  void KillSound(const TSound* sound);
  // The user pause, without a fade, of every live instance of a group (-1: all).
  void PauseGroup(bool pause, int group);
  void AddInstance(const TSoundInstanceRef& instance);
  void QueueCallBack(const TSoundCallBackEvent& event);
  // Takes a callback off every live instance and every queued event.
  void RemoveCallBack(TSoundCallBack* callback);
  // Sound thread: one service pass over the live instances.
  void ServiceInstances();
  // A manager without its thread, stepped by the game (a scripted run): one service pass, then the output's
  // frames of ms more, so that what sounds at a step does not depend on how fast the steps come.
  void Step(uint32_t ms);

  // Copies of the live instances, in set order (state report, tests).
  std::vector<TSoundInstanceRef> GetLiveInstances();
  size_t GetQueuedEventCount();
  TMutex& GetLock() { return lock_; }

 private:
  std::deque<std::unique_ptr<TSoundCallBackEvent>> events_;
  std::unique_ptr<TSoundDevice> device_;
  std::atomic<bool> systemPaused_{false};
  std::unique_ptr<TSoundThread> thread_;
  std::atomic<float> masterVolume_{1.0f};
  std::map<int, float> groupVolumes_;
  std::set<TSoundInstanceRef> live_;
  TMutex lock_;
  int updates_ = 0;
  uint64_t steppedMs_ = 0;      // Step's time so far
  uint64_t steppedFrames_ = 0;  // the output frames it has had mixed
};

// The sound device of the sound manager, or null when there is none.
Platform::SoundDevice* GetDirectSound();
// Without a device, true for the first sound that finds none since the sound device was made: the missing
// device is logged once, not for every sound the game plays.
bool FirstToFindNoDevice();

}  // namespace QB50
