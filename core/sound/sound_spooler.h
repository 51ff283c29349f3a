// The streaming of one sound instance: a looping device buffer of two halves, refilled half by half from the
// instance's data source by the sound thread, with fades, volume, pan and the end-of-data event. Without a
// device the instance plays silently on its clock.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/thread.h"
#include "core/sound/sound_source.h"
#include "platform/sound_device.h"

namespace QB50 {

class TClock;
class TSound;
class TSoundCallBack;
class TSoundInstance;

// A volume ramp on its own clock.
class TSoundFade {
 public:
  TSoundFade(float duration, float start, float end, bool killAtEnd, bool pauseAtEnd);
  // The factor now; false once the fade is over (the factor is then the end factor).
  bool Evaluate(float* factor) const;

  bool killAtEnd;
  bool pauseAtEnd;

 private:
  std::shared_ptr<TClock> clock_;
  float duration_;
  float start_;
  float end_;
};

// Device volume (hundredths of a decibel) of a linear factor: -10000 at 0, else trunc(-(1 - x) * 5000).
int32_t SoundVolumeToDevice(float x);

class TSoundSpooler {
 public:
  static constexpr uint32_t kBufferBytes = 524288;
  static constexpr uint32_t kHalfBytes = kBufferBytes / 2;

  // sound is held weakly (the instance decides who keeps the sound alive); source gives the PCM.
  TSoundSpooler(const std::shared_ptr<TClock>& clock, const std::shared_ptr<TSound>& sound,
                const TSoundDataSourceRef& source, bool loop);
  virtual ~TSoundSpooler();
  TSoundSpooler(const TSoundSpooler&) = delete;
  TSoundSpooler& operator=(const TSoundSpooler&) = delete;

  // One refill step (sound thread); false once nothing more will play.
  bool Service();
  // Fills count bytes of destination (zeroed first); false once the data has ended.
  bool Fill(uint32_t count, uint8_t* destination, uint32_t* written, bool loop);
  void Play(bool restart, float fadeIn);
  void Kill(float fadeOut);
  void SetPaused(bool pause, float fade);
  void SetVolume(float volume);
  void SetVolumeScale(float scale);
  void SetPan(float pan);
  void Rewind();
  float GetTotalDuration() const;
  // Called with the spooler's lock held.
  void SetCallBack(TSoundCallBack* callback) { callback_ = callback; }
  TSoundCallBack* GetCallBack() const { return callback_; }
  void SetOwner(const std::weak_ptr<TSoundInstance>& owner) { owner_ = owner; }

  TMutex& GetLock() { return lock_; }
  // Done, playing, the end of the data and the volumes change on both threads under the spooler's lock, so they
  // are read under it too.
  bool IsDone() const;
  bool IsPlaying() const;
  bool IsEndOfData() const;
  bool HasBuffer() const { return buffer_ != nullptr; }
  // The group volume last given times the instance's own factor.
  float GetVolume() const;
  // The device volume last set (what the buffer got, also without a buffer).
  int32_t GetDeviceVolume() const;

 private:
  // The end of the data reached: the owner's callback gets its event at the sound's length.
  void QueueEndEvent();

  std::weak_ptr<TSound> sound_;
  TSoundDataSourceRef source_;
  float length_ = 0;  // the source's duration, kept for the end event once the source is dropped
  uint32_t readPosition_ = 0;
  TSoundCallBack* callback_ = nullptr;
  std::weak_ptr<TSoundInstance> owner_;
  float volume_ = 1;
  float scale_ = 1;
  std::unique_ptr<TSoundFade> fade_;
  int32_t lastFilledHalf_ = 2;
  int32_t silentHalf_ = 0;
  std::unique_ptr<Platform::SoundBuffer> buffer_;
  uint32_t halfOffsets_[2] = {0, kHalfBytes};
  uint32_t bufferSize_ = kBufferBytes;
  bool startPending_ = false;
  bool playing_ = false;
  bool done_ = false;
  bool loop_ = false;
  bool endOfData_ = false;
  bool endQueued_ = false;  // without a device: the end event went out once the clock passed the length
  int32_t deviceVolume_ = 0;
  mutable TMutex lock_;
  std::shared_ptr<TClock> clock_;
};

}  // namespace QB50
