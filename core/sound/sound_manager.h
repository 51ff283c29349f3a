// The engine's sound manager: the singleton that the platform pauses and resumes and the frame loop
// services. This is the start-up subset: no sound device or sound thread yet, so nothing plays.
#pragma once

#include <cstdint>
#include <map>

#include "core/sound/sound.h"

namespace QB50 {

// The sound device as the video-mode change sees it.
class TSoundDevice {
 public:
  virtual ~TSoundDevice() = default;
  // Priority co-operation with the game window (the device may then set the output format); 0 on success.
  virtual int32_t SetCooperativeLevel(uintptr_t window, int level) = 0;
};
constexpr int kSoundPriorityLevel = 2;

class TSoundManager {
 public:
  TSoundManager();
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
  std::map<int, float> groupVolumes_;
  float masterVolume_ = 1;
  bool paused_ = false;
  int updates_ = 0;
};

// The sound device, or null when the system has none (always, until the sound back end exists).
TSoundDevice* GetDirectSound();

// Registers the Ogg decoder under "ogg" (the decoder arrives with the sound back end).
void RegisterOggDecoder();

}  // namespace QB50
