// Sound assets and their playing instances: a sound is asked for by name (with "?group=%d" and "inmemory"
// options), makes instances that play on the sound thread through their spoolers, and can stop every instance
// it made. Instances report the end of their sound through a TSoundCallBack on the main thread.
#pragma once

#include <atomic>
#include <memory>

#include "core/resources/asset.h"
#include "core/runtime/str.h"
#include "core/runtime/thread.h"
#include "core/sound/sound_source.h"

namespace QB50 {

class TClock;
class TSoundInstance;
class TSound;
class TSoundSpooler;
using TSoundInstanceRef = std::shared_ptr<TSoundInstance>;
using TSoundRef = std::shared_ptr<TSound>;

// Receives the end of an instance's sound (and the positions it waited for) on the main thread.
class TSoundCallBack {
 public:
  // A callback that goes is taken off every instance and every queued event first.
  virtual ~TSoundCallBack();
  // atPosition: the event waited until the instance's clock reached its position.
  virtual void OnSoundEvent(const TSoundInstanceRef& instance, bool atPosition) = 0;
  virtual void OnSoundDone(const TSoundInstanceRef& instance) { OnSoundEvent(instance, false); }
  virtual void OnSoundPosition(const TSoundInstanceRef& instance) { OnSoundEvent(instance, true); }
};

// One playing voice of a sound. The manager holds it while it plays, so dropping the handle does not stop it.
class TSoundInstance : public std::enable_shared_from_this<TSoundInstance> {
 public:
  // owner may be null (an instance of no sound: silent, done at once).
  TSoundInstance(const TSoundRef& owner, bool loop);
  virtual ~TSoundInstance();
  TSoundInstance(const TSoundInstance&) = delete;
  TSoundInstance& operator=(const TSoundInstance&) = delete;

  // Starts from the beginning (held at once while the system pause lasts), fading in over fadeIn seconds.
  void Play(float fadeIn);
  // Stops after fading out over fadeOut seconds (0: now).
  void Kill(float fadeOut);
  // The user's pause, with a fade-out before it stops (resuming plays at full volume at once).
  void SetPaused(bool pause, float fade);
  // The system's pause (lost window focus); an instance the user paused stays paused through it.
  void SetSystemPaused(bool pause);
  // The group's volume, re-applied by every service pass.
  void SetVolume(float volume);
  // The instance's own volume factor, held to 0..1, applied at once.
  virtual void SetVolumeScale(float factor);
  // -1 left to 1 right.
  void SetPan(float pan);
  // One refill step of the spooler (sound thread).
  bool Update();
  bool IsDonePlaying();
  // Null clears. A callback set after the end of the data still gets its event.
  void SetCallBack(TSoundCallBack* callback);
  int GetGroup() const;
  TSoundRef GetOwnerSound() const;
  // Gives the spooler the instance's own handle; called once right after the first shared handle exists.
  void Attach();

  // The group volume times the instance's own factor (1 without a spooler).
  float GetVolume() const;
  bool IsUserPaused() const { return userPaused_; }
  bool IsSystemPaused() const { return systemPaused_; }
  bool IsKilled() const { return killed_.load(); }
  bool IsLooping() const { return loop_; }
  const std::shared_ptr<TClock>& GetClock() const { return clock_; }
  // The instance's clock read under the lock the sound thread reads it under (the silent, deviceless path).
  int32_t GetTime();
  TSoundSpooler* GetSpooler() const { return spooler_.get(); }

 protected:
  // A stand-in without a sound or a spooler (test doubles).
  TSoundInstance();

 private:
  bool userPaused_ = false;
  bool systemPaused_ = false;
  // Also set by the sound thread, which kills an instance whose sound is gone.
  std::atomic<bool> killed_{false};
  bool loop_ = false;
  int group_ = 0;
  std::shared_ptr<TClock> clock_;
  std::weak_ptr<TSound> weakOwner_;
  str ownerName_;
  TSoundRef strongOwner_;
  bool watchOwner_ = false;  // "warnondeadsound" at creation: only the weak owner is held
  std::unique_ptr<TSoundSpooler> spooler_;
  TMutex clockLock_;  // guards the clock of an instance without a spooler

  // The sound thread reads the clock under the spooler's lock, so it changes under that lock too.
  TMutex& ClockLock();
};

class TSound : public TAsset {
 public:
  TSound(const str& fileName = str(), int group = 0, bool inMemory = false);
  ~TSound() override;

  static void GetClassId();
  const char* GetClassName() const override { return "TSound"; }
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  // Opens the data source of the file (streamed unless "inmemory"). A file no decoder opens logs
  // "TSound Loader: No valid sound file found: <file>" and fails.
  bool Load() override;

  // The sound of that name: the cached one, else a new one when its file exists (loaded now with loadNow,
  // else queued on the loader); empty when there is no manager or no such file.
  static TSoundRef Get(const str& name, bool loadNow = false);
  // A new instance started with the volume of the sound's group, fading in over fadeIn seconds; none when the
  // sound failed to load.
  virtual TSoundInstanceRef CreateInstance(bool loop, float fadeIn);
  // Stops and forgets every live instance of the sound.
  virtual void KillInstances();
  // Seconds; 0 for a sound that failed to load.
  float GetLength();

  int GetGroup() const { return group_; }
  const str& GetFileName() const { return fileName_; }
  bool IsInMemory() const { return inMemory_; }
  const TSoundDataSourceRef& GetDataSource() const { return source_; }

 private:
  int group_ = 0;
  str fileName_;
  bool inMemory_ = false;
  TSoundDataSourceRef source_;
  TMutex loadLock_;
};

}  // namespace QB50
