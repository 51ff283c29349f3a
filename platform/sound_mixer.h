// The software mixer behind every audio back end: secondary buffers as rings of 16-bit PCM, resampled by linear
// interpolation to 44,100 Hz stereo, scaled by volume and pan, summed in float and clipped to 16 bits once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound_device.h"

namespace Platform {

constexpr uint32_t kMixRate = 44100;
constexpr int kMixChannels = 2;
constexpr int kMixChunkFrames = 1024;  // the mixer's float sum holds this many frames at a time

// Left and right gain of a volume and pan in hundredths of a decibel: gain = 10^(mB / 2000) (0 at -10000);
// the pan attenuates the far side, to silence at +-10000.
void SoundGains(int32_t volume, int32_t pan, float& left, float& right);

class MixBuffer;

class SoundMixer {
 public:
  // lookAheadFrames: output frames the back end asks for at once (the write cursor stays that far ahead).
  explicit SoundMixer(int lookAheadFrames);
  SoundMixer(const SoundMixer&) = delete;
  SoundMixer& operator=(const SoundMixer&) = delete;

  int LookAheadFrames() const { return lookAhead_; }

  // Mixes frames of interleaved stereo output from every playing buffer and advances their cursors. Only one
  // thread mixes at a time, and it must exclude Add/Remove: the offline back end holds ListLock(), the SDL back
  // end runs inside SDL's device lock, which the output guard takes around list changes.
  void Mix(int16_t* out, int frames);
  std::mutex& ListLock() { return listLock_; }
  // Called with true before and false after each change of the buffer list (null: no guard).
  void SetOutputGuard(std::function<void(bool)> guard);

  void Add(MixBuffer* buffer);
  void Remove(MixBuffer* buffer);

  uint64_t FramesOut() const { return framesOut_.load(std::memory_order_relaxed); }

 private:
  void ChangeList(const std::function<void()>& change);

  const int lookAhead_;
  std::mutex listLock_;
  std::function<void(bool)> guard_;
  std::vector<MixBuffer*> buffers_;
  std::atomic<uint64_t> framesOut_{0};
  alignas(16) float sum_[kMixChunkFrames * kMixChannels];
};

// A secondary buffer. Lock hands out a staging copy of the ring; Unlock copies the written bytes into the ring
// under the buffer's own short lock, which the mixer also holds while it reads, so a reader never sees half a
// write however the writer and the mixer meet.
class MixBuffer final : public SoundBuffer {
 public:
  MixBuffer(std::shared_ptr<SoundMixer> mixer, const WaveFormat& format, uint32_t bytes);
  ~MixBuffer() override;

  int32_t GetFormat(WaveFormat* format) override;
  int32_t SetFormat(const WaveFormat& format) override;
  int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) override;
  int32_t Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2, uint32_t* bytes2,
               uint32_t flags) override;
  int32_t Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) override;
  int32_t Play(uint32_t flags) override;
  int32_t Stop() override;
  int32_t SetVolume(int32_t volume) override;
  int32_t GetVolume(int32_t* volume) override;
  int32_t SetPan(int32_t pan) override;
  int32_t GetPan(int32_t* pan) override;
  int32_t GetStatus(uint32_t* status) override;
  int32_t Restore() override { return DS_OK; }
  int32_t SetNotificationPositions(uint32_t, const PositionNotify*) override { return DS_OK; }

 private:
  friend class SoundMixer;
  // Adds the next frames of this buffer into the float sum (interleaved stereo); mixer thread, lock_ held.
  void MixInto(float* sum, int frames);
  void PublishCursors();  // lock_ held

  std::shared_ptr<SoundMixer> mixer_;
  const WaveFormat format_;
  const uint32_t size_;        // bytes
  const uint32_t frames_;      // size_ / blockAlign
  const uint64_t step_;        // ring frames per output frame, 32.32 fixed point
  const uint32_t lookAhead_;   // ring frames between the play and the write cursor
  std::vector<int16_t> ring_;  // what the mixer reads; changed only under lock_
  std::vector<uint8_t> staging_;

  std::mutex lock_;
  uint64_t position_ = 0;  // ring frame, 32.32 fixed point
  bool playing_ = false;
  bool looping_ = false;
  int32_t volume_ = 0;
  int32_t pan_ = 0;
  float gainLeft_ = 1, gainRight_ = 1;
  bool locked_ = false;
  uint32_t lockOffset_ = 0, lockBytes_ = 0;
  std::atomic<uint64_t> cursors_{0};  // play cursor in the low half, write cursor in the high half
};

// What every mixing back end shares: buffer creation and validation, the primary buffer, caps.
class MixingSoundDevice : public SoundDevice {
 public:
  explicit MixingSoundDevice(int lookAheadFrames);
  int32_t SetCooperativeLevel(uintptr_t window, int level) override;
  int32_t GetCaps(SoundCaps* caps) override;
  int32_t CreateSoundBuffer(const BufferDesc& desc, std::unique_ptr<SoundBuffer>& buffer) override;
  uint64_t GetFramesOut() const override { return mixer_->FramesOut(); }

 protected:
  std::shared_ptr<SoundMixer> mixer_;
};

}  // namespace Platform
