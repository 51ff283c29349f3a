// The spooler of a sound instance: the looping two-half device buffer, its refills, fades and volume.
#include "core/sound/sound_spooler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/runtime/clock.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/sound/sound.h"
#include "core/sound/sound_manager.h"

namespace QB50 {

namespace {

// Every fill lands here before it is copied into a device buffer; only the sound thread fills.
uint8_t gScratch[TSoundSpooler::kBufferBytes];

constexpr uint32_t kSpoolerBufferFlags = Platform::DSBCAPS_CTRLFREQUENCY | Platform::DSBCAPS_CTRLPAN |
                                         Platform::DSBCAPS_CTRLVOLUME | Platform::DSBCAPS_CTRLPOSITIONNOTIFY |
                                         Platform::DSBCAPS_GLOBALFOCUS | Platform::DSBCAPS_GETCURRENTPOSITION2;
// Pins the combined value, so a change in one of the platform's flag constants stops the build
// here.
static_assert(kSpoolerBufferFlags == 0x181E0);

// Only logs a failure and reports it. Most callers ignore the result, so a failed pan or volume
// call does not end playback.
bool Check(int32_t result, int line) {
  if (!Platform::SoundFailed(result)) return true;
  LogWrite(StrPrintf("DX Error: %s (0x%x), File %s, Line %d", Platform::SoundResultText(result), unsigned(result),
                     "soundspooler", line));
  return false;
}

}  // namespace

// ---- Fades

TSoundFade::TSoundFade(float duration, float start, float end, bool killAtEnd, bool pauseAtEnd)
    : killAtEnd(killAtEnd), pauseAtEnd(pauseAtEnd), clock_(TClock::Create()), duration_(duration), start_(start),
      end_(end) {
  clock_->Reset();
  clock_->Resume();
}

// Interpolates linearly by elapsed seconds: a 2 second fade from 1 to 0 gives 0.75 after 500 ms.
// The duration must be above zero, since 0 at time 0 would divide zero by zero; the spooler makes
// fades only for positive durations.
bool TSoundFade::Evaluate(float* factor) const {
  const float t = float(clock_->GetTime()) / 1000.0f;
  if (duration_ < t) {
    *factor = end_;
    return false;
  }
  *factor = start_ * (1 - t / duration_) + end_ * t / duration_;
  return true;
}

int32_t SoundVolumeToDevice(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  // The formula below would stop at -5000 for 0, which is quiet but not silent, so 0 gets the
  // device minimum. A factor of 0.5 gives -2500.
  if (x == 0) return Platform::DSBVOLUME_MIN;
  return int32_t(std::trunc(-(1 - x) * 5000));
}

// ---- Spooler

TSoundSpooler::TSoundSpooler(const std::shared_ptr<TClock>& clock, const std::shared_ptr<TSound>& sound,
                             const TSoundDataSourceRef& source, bool loop)
    : sound_(sound), source_(source), length_(source ? source->GetDuration() : 0), loop_(loop), clock_(clock) {
  Platform::SoundDevice* device = GetDirectSound();
  if (!device) {
    if (FirstToFindNoDevice()) LogWrite("Warning: No DirectSound handle found. No sound device on system?");
    return;
  }
  // Without a source, as without a device or after a failed creation below, buffer_ stays null and
  // Service goes by the clock.
  if (!source_) return;
  const Platform::WaveFormat format = Platform::PcmFormat(source_->GetChannels(), uint32_t(source_->GetSampleRate()));
  Platform::BufferDesc desc;
  desc.flags = kSpoolerBufferFlags;
  desc.bufferBytes = bufferSize_;
  desc.format = &format;
  if (!Check(device->CreateSoundBuffer(desc, buffer_), __LINE__)) {
    buffer_.reset();
    return;
  }
  // Positions at the start of each half; the thread polls instead of waiting on them.
  const Platform::PositionNotify positions[2] = {{halfOffsets_[0], 1}, {halfOffsets_[1], 2}};
  Check(buffer_->SetNotificationPositions(2, positions), __LINE__);
}

TSoundSpooler::~TSoundSpooler() {
  TMutexLock hold(lock_);
  // Stops a playing buffer before it is released. Kill takes lock_ again while it is held here, as
  // several methods do to each other, so the mutex must allow the same thread to lock it more than
  // once.
  Kill(0);
  buffer_.reset();
}

bool TSoundSpooler::IsDone() const {
  TMutexLock hold(lock_);
  return done_;
}

bool TSoundSpooler::IsPlaying() const {
  TMutexLock hold(lock_);
  return playing_;
}

bool TSoundSpooler::IsEndOfData() const {
  TMutexLock hold(lock_);
  return endOfData_;
}

float TSoundSpooler::GetVolume() const {
  TMutexLock hold(lock_);
  return volume_ * scale_;
}

int32_t TSoundSpooler::GetDeviceVolume() const {
  TMutexLock hold(lock_);
  return deviceVolume_;
}

float TSoundSpooler::GetTotalDuration() const { return source_ ? source_->GetDuration() : 0.0f; }

void TSoundSpooler::Rewind() {
  TMutexLock hold(lock_);
  readPosition_ = 0;
  // Once Fill has dropped the source the total duration is 0, so a rewind after the end leaves the
  // data marked as ended.
  endOfData_ = GetTotalDuration() <= 0;
}

// Works from length_ because both callers drop the source first. The event carries milliseconds,
// so 1.5 seconds gives 1500; with no callback, or with the owner gone, no event is queued.
void TSoundSpooler::QueueEndEvent() {
  if (!callback_) return;
  TSoundInstanceRef owner = owner_.lock();
  if (!owner) return;
  if (TSoundManager* manager = TSoundManager::Instance())
    manager->QueueCallBack(TSoundCallBackEvent{owner, callback_, int32_t(std::trunc(length_ * 1000))});
}

bool TSoundSpooler::Fill(uint32_t count, uint8_t* destination, uint32_t* written, bool loop) {
  std::memset(destination, 0, count);
  *written = 0;
  // The data ended at an earlier fill: nothing more to give, and its end was told already.
  if (!source_) return false;
  bool ended = false;
  // With 100000 bytes of data and a half of 262144, a looping fill reads 100000, 100000 and 62144
  // bytes. Without the loop it reads 100000 once, ends, and leaves the rest zeroed.
  while (*written < count && !ended) {
    const int64_t size = source_->GetSize();
    uint32_t want = count - *written;
    // Data that stops exactly at the end of this request counts as ended now, not at the next
    // fill. The sum is 64 bits wide so that it cannot wrap.
    if (int64_t(readPosition_) + want >= size) {
      ended = true;
      want = size > int64_t(readPosition_) ? uint32_t(size - readPosition_) : 0;
    }
    const uint32_t got = want ? source_->Read(destination + *written, readPosition_, want) : 0;
    if (got < want) ended = true;
    // Taken before the position moves: an empty read at the end of the data may rewind and try
    // again, while an empty read from the very start must not.
    const bool fromStart = readPosition_ == 0;
    readPosition_ += got;
    *written += got;
    if (ended && loop) {
      readPosition_ = 0;
      // A loop whose whole pass gives nothing plays silence rather than spinning here.
      if (got == 0 && fromStart) return true;
      ended = false;
    }
  }
  if (ended) {
    // Dropping the source makes later fills return at once, so this path queues the end event a
    // single time.
    source_.reset();
    sound_.reset();
    QueueEndEvent();
  }
  return !ended;
}

bool TSoundSpooler::Service() {
  TMutexLock hold(lock_);
  if (!buffer_) {
    // No device: the instance runs on its clock alone and ends once the clock passes the sound's length.
    const bool within = clock_ && clock_->GetTime() <= int64_t(length_ * 1000);
    // done_ keeps the end event from being queued on each later pass. A looping instance is not
    // marked done here, even past its length.
    if (!within && !loop_ && !done_) {
      done_ = true;
      endOfData_ = true;
      source_.reset();
      sound_.reset();
      QueueEndEvent();
    }
    return within;
  }
  if (!playing_) return false;
  uint32_t play = 0xFFFFFFFFu, write = 0xFFFFFFFFu;
  Check(buffer_->GetCurrentPosition(&play, &write), __LINE__);
  int32_t half;
  // Picks the half to refill. With play at 260000 and write at 264000 the cursors straddle the
  // middle (262144), so nothing is refilled yet; at 300000 and 310000 both are in the second half
  // and the first one is due.
  if (startPending_)
    half = 1;
  else if (write < kHalfBytes)
    half = 2;
  else if (play <= kHalfBytes)
    return true;
  else
    half = 1;
  // Passes come far more often than the cursors change halves, so a half already filled is left
  // alone. lastFilledHalf_ begins as 2, which lets the very first pass fill half 1.
  if (half == lastFilledHalf_) {
    if (startPending_) {
      startPending_ = false;
      Check(buffer_->Play(Platform::DSBPLAY_LOOPING), __LINE__);
    }
    return true;
  }
  // The end of the data is not yet the end of the sound. If the last bytes went into half 1, half
  // 2 is then filled with silence; when half 1 falls due again, playback has moved into the silent
  // half and the buffer can stop.
  if (endOfData_ && silentHalf_ != 0 && half != silentHalf_) {
    done_ = true;
    Check(buffer_->Stop(), __LINE__);
    playing_ = false;
    return false;
  }
  lastFilledHalf_ = half;
  uint32_t written = 0;
  endOfData_ = !Fill(kHalfBytes, gScratch, &written, loop_);
  if (written == 0) silentHalf_ = half;
  void* region1 = nullptr;
  void* region2 = nullptr;
  uint32_t bytes1 = 0, bytes2 = 0;
  if (!Check(buffer_->Lock(halfOffsets_[half - 1], kHalfBytes, &region1, &bytes1, &region2, &bytes2, 0), __LINE__))
    return false;
  // A half never crosses the end of the buffer, so the first region holds all of it. Zeroing the
  // rest keeps sound from an earlier pass from being heard after the data.
  const uint32_t copied = std::min(written, bytes1);
  std::memcpy(region1, gScratch, copied);
  std::memset(static_cast<uint8_t*>(region1) + copied, 0, bytes1 - copied);
  Check(buffer_->Unlock(region1, bytes1, region2, bytes2), __LINE__);
  if (startPending_) {
    startPending_ = false;
    Check(buffer_->Play(Platform::DSBPLAY_LOOPING), __LINE__);
  }
  return true;
}

void TSoundSpooler::Play(bool restart, float fadeIn) {
  TMutexLock hold(lock_);
  fade_.reset();
  if (fadeIn > 0) fade_ = std::make_unique<TSoundFade>(fadeIn, 0.0f, 1.0f, false, false);
  // Applies the fade's first factor now, before the buffer starts, so a fade-in does not open at
  // the old volume.
  SetVolume(volume_);
  if (restart) {
    if (buffer_) Check(buffer_->Stop(), __LINE__);
    Rewind();
  }
  if (buffer_ && !playing_) {
    // Only arms the start; the device's Play call is left to the next Service pass.
    startPending_ = true;
    playing_ = true;
  }
}

void TSoundSpooler::Kill(float fadeOut) {
  TMutexLock hold(lock_);
  fade_.reset();
  // With nothing audible there is nothing to fade, so the instance is done at once even when a
  // fade was asked for.
  if (!buffer_ || !playing_) {
    done_ = true;
  } else if (fadeOut > 0) {
    // Plays on while it fades; the volume pass that ends the fade stops it. The halves keep being refilled
    // in turn meanwhile, so no start is armed here.
    fade_ = std::make_unique<TSoundFade>(fadeOut, 1.0f, 0.0f, true, false);
    return;
  } else {
    Check(buffer_->Stop(), __LINE__);
    playing_ = false;
    done_ = true;
  }
  startPending_ = true;
}

void TSoundSpooler::SetPaused(bool pause, float fade) {
  TMutexLock hold(lock_);
  fade_.reset();
  if (!pause) {
    if (buffer_) {
      Check(buffer_->Play(Platform::DSBPLAY_LOOPING), __LINE__);
      playing_ = true;
    }
    // Back at full volume at once, whatever a pausing fade left.
    SetVolume(volume_);
  } else if (fade > 0) {
    // playing_ stays true during the fade, so Service keeps refilling; SetVolume pauses for real
    // when it finds the fade over.
    fade_ = std::make_unique<TSoundFade>(fade, 1.0f, 0.0f, false, true);
  } else if (buffer_ && playing_) {
    Check(buffer_->Stop(), __LINE__);
    playing_ = false;
  }
}

// Also drives the fades: the ramp is sampled only when this runs, so it has to be called
// repeatedly while a fade is active. Volume 1, fade factor 0.5 and scale 0.5 give 0.25, or -3750
// on the device.
void TSoundSpooler::SetVolume(float volume) {
  TMutexLock hold(lock_);
  volume_ = volume;
  float factor = 1;
  if (fade_ && !fade_->Evaluate(&factor)) {
    // Taking the fade out of fade_ also drops a finished fade-in, which neither kills nor pauses;
    // later calls then use factor 1.
    std::unique_ptr<TSoundFade> over = std::move(fade_);
    if (over->killAtEnd)
      Kill(0);
    else if (over->pauseAtEnd)
      SetPaused(true, 0);
  }
  deviceVolume_ = SoundVolumeToDevice(volume_ * factor * scale_);
  if (!buffer_) return;
  uint32_t status = 0;
  if (Check(buffer_->GetStatus(&status), __LINE__) && (status & Platform::DSBSTATUS_BUFFERLOST))
    Check(buffer_->Restore(), __LINE__);
  Check(buffer_->SetVolume(deviceVolume_), __LINE__);
}

void TSoundSpooler::SetVolumeScale(float scale) {
  TMutexLock hold(lock_);
  scale_ = std::clamp(scale, 0.0f, 1.0f);
  SetVolume(volume_);
}

void TSoundSpooler::SetPan(float pan) {
  TMutexLock hold(lock_);
  // Maps -1 to 1 onto the device's -10000 to 10000, so 0.25 gives 2500. The value is not clamped
  // here, and without a buffer it is not kept.
  if (buffer_) Check(buffer_->SetPan(int32_t(std::trunc(pan * 10000))), __LINE__);
}

}  // namespace QB50
