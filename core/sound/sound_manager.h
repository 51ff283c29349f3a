// The engine's sound manager: the singleton that the platform pauses and resumes and the frame loop
// services. It opens the sound device; the sound thread and the instances that play through it come later.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/sound/sound.h"
#include "platform/sound_device.h"

namespace QB50 {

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

class TSoundManager {
 public:
  // Without a creator there is no sound device (and no attempt to make one).
  TSoundManager();
  explicit TSoundManager(const Platform::SoundDeviceCreator& createDevice);
  virtual ~TSoundManager();
  TSoundManager(const TSoundManager&) = delete;
  TSoundManager& operator=(const TSoundManager&) = delete;

  // The sound manager, or null before it exists.
  static TSoundManager* Instance();

  // Delivers queued finished-sound and position notifications.
  virtual void Update();
  // Pauses (true) or resumes (false) every playing sound.
  virtual void PauseAll(bool pause);
  bool IsPaused() const { return paused_; }
  // The sound of a name with its options ("name?group=2"). Without a back end nothing loads: an empty handle.
  virtual TSoundRef LoadSound(const str& name);
  // Master volume times the group's factor; the master volume alone for -1 or a group without a factor.
  virtual float GetGroupVolume(int group) const;
  int GetUpdateCount() const { return updates_; }

  // Volumes in 0..1: a factor per volume group (the game's effects, music, ...; none until set) and the master
  // volume over all of them.
  void SetGroupVolume(int group, float volume) { groupVolumes_[group] = volume; }
  void SetMasterVolume(float volume) { masterVolume_ = volume; }
  float GetMasterVolume() const { return masterVolume_; }

 private:
  std::unique_ptr<TSoundDevice> device_;
  std::map<int, float> groupVolumes_;
  float masterVolume_ = 1;
  bool paused_ = false;
  int updates_ = 0;
};

// The sound device of the sound manager, or null when there is none.
Platform::SoundDevice* GetDirectSound();

// Registers the Ogg decoder under "ogg" (the decoder arrives with the sound back end).
void RegisterOggDecoder();

}  // namespace QB50
