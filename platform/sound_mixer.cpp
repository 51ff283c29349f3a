// The software mixer, its secondary buffers and the device base that the SDL and offline back ends share.
#include "platform/sound_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Platform {

namespace {

constexpr uint64_t kOne = uint64_t(1) << 32;  // one frame in 32.32 fixed point

// The divisor is 2000 because the input is in hundredths of a decibel: -2000 gives 10^-1 = 0.1.
// The bottom of the range is cut to exact silence, where the formula would still give 0.00001.
float Attenuation(int32_t mB) { return mB <= DSBVOLUME_MIN ? 0.0f : float(std::pow(10.0, mB / 2000.0)); }

// sum[2i], sum[2i+1] += s[i] x (left, right) for n mono frames.
void AddMono(float* sum, const int16_t* s, int n, float left, float right) {
  int i = 0;
#ifdef __SSE2__
  const __m128 g = _mm_setr_ps(left, right, left, right);
  for (; i + 4 <= n; i += 4) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
    // Unpacking a sample with itself puts it in both halves of a 32-bit lane, and the arithmetic
    // shift then leaves it sign-extended: 0xFFFE becomes 0xFFFEFFFE and then 0xFFFFFFFE, still -2.
    const __m128 v = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
    float* d = sum + 2 * i;
    // Doubling the lanes turns v0 v1 into v0 v0 v1 v1, which lines up with the left, right, left,
    // right gains in g.
    _mm_storeu_ps(d, _mm_add_ps(_mm_loadu_ps(d), _mm_mul_ps(_mm_unpacklo_ps(v, v), g)));
    _mm_storeu_ps(d + 4, _mm_add_ps(_mm_loadu_ps(d + 4), _mm_mul_ps(_mm_unpackhi_ps(v, v), g)));
  }
#endif
  // Takes the up to three frames the vector loop leaves over, or all of them in a build without
  // SSE2.
  for (; i < n; ++i) {
    sum[2 * i] += float(s[i]) * left;
    sum[2 * i + 1] += float(s[i]) * right;
  }
}

// The same for n stereo frames.
void AddStereo(float* sum, const int16_t* s, int n, float left, float right) {
  int i = 0;
  // Here i counts samples, not frames. The vector loop takes eight samples, or four frames, so i
  // stays even and the left gain keeps meeting left samples.
  const int count = 2 * n;
#ifdef __SSE2__
  const __m128 g = _mm_setr_ps(left, right, left, right);
  for (; i + 8 <= count; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128 lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
    const __m128 hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
    _mm_storeu_ps(sum + i, _mm_add_ps(_mm_loadu_ps(sum + i), _mm_mul_ps(lo, g)));
    _mm_storeu_ps(sum + i + 4, _mm_add_ps(_mm_loadu_ps(sum + i + 4), _mm_mul_ps(hi, g)));
  }
#endif
  for (; i < count; i += 2) {
    sum[i] += float(s[i]) * left;
    sum[i + 1] += float(s[i + 1]) * right;
  }
}

// The float sum to 16 bits: clipped, rounded to nearest (ties to even).
void ToPcm(const float* sum, int16_t* out, int count) {
  int i = 0;
#ifdef __SSE2__
  const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
  for (; i + 8 <= count; i += 8) {
    const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(sum + i), lo), hi);
    const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(sum + i + 4), lo), hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
  }
#endif
  // Under the default rounding mode nearbyint agrees with the vector conversion above, so a
  // sample's value does not depend on which loop handles it: 2.5 becomes 2 and 3.5 becomes 4.
  for (; i < count; ++i) out[i] = int16_t(std::nearbyint(std::clamp(sum[i], -32768.0f, 32767.0f)));
}

// The primary buffer: it only carries the output format.
class PrimaryBuffer final : public SoundBuffer {
 public:
  int32_t GetFormat(WaveFormat* format) override {
    if (!format) return DSERR_INVALIDPARAM;
    *format = format_;
    return DS_OK;
  }
  int32_t SetFormat(const WaveFormat& f) override {
    // The frame size must follow from the other fields: 1 byte for 8-bit mono, 4 for 16-bit
    // stereo. A rejected format leaves the stored one unchanged.
    if (f.formatTag != WAVE_FORMAT_PCM || (f.channels != 1 && f.channels != 2) ||
        (f.bitsPerSample != 8 && f.bitsPerSample != 16) || f.samplesPerSec < DSBFREQUENCY_MIN ||
        f.samplesPerSec > DSBFREQUENCY_MAX || f.blockAlign != f.channels * f.bitsPerSample / 8)
      return DSERR_BADFORMAT;
    format_ = f;
    return DS_OK;
  }
  int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) override {
    if (play) *play = 0;
    if (write) *write = 0;
    return DS_OK;
  }
  // There is no ring to hand out, so this fails without touching the output pointers, and Unlock
  // below has no lock it could end.
  int32_t Lock(uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*, uint32_t) override {
    return DSERR_PRIOLEVELNEEDED;
  }
  int32_t Unlock(void*, uint32_t, void*, uint32_t) override { return DSERR_INVALIDCALL; }
  int32_t Play(uint32_t) override { return DS_OK; }
  int32_t Stop() override { return DS_OK; }
  int32_t SetVolume(int32_t) override { return DSERR_CONTROLUNAVAIL; }
  int32_t GetVolume(int32_t*) override { return DSERR_CONTROLUNAVAIL; }
  int32_t SetPan(int32_t) override { return DSERR_CONTROLUNAVAIL; }
  int32_t GetPan(int32_t*) override { return DSERR_CONTROLUNAVAIL; }
  int32_t GetStatus(uint32_t* status) override {
    // The status is fixed: Play and Stop keep no state here, so the primary buffer reports itself
    // as playing and looping even after Stop.
    if (!status) return DSERR_INVALIDPARAM;
    *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return DS_OK;
  }
  int32_t Restore() override { return DS_OK; }
  int32_t SetNotificationPositions(uint32_t, const PositionNotify*) override { return DSERR_CONTROLUNAVAIL; }

 private:
  WaveFormat format_ = PcmFormat(kMixChannels, kMixRate);
};

}  // namespace

void SoundGains(int32_t volume, int32_t pan, float& left, float& right) {
  const float gain = Attenuation(volume);
  // At most one side is attenuated, since one of the two clamped pans is 0 and gives a factor of
  // 1. At volume 0, a pan of 2000 gives left 0.1 and right 1; a pan of -2000 gives the reverse.
  left = gain * Attenuation(-std::max(pan, 0));
  right = gain * Attenuation(std::min(pan, 0));
}

// --- SoundMixer -------------------------------------------------------------------------------------------

SoundMixer::SoundMixer(int lookAheadFrames) : lookAhead_(lookAheadFrames) {}

void SoundMixer::SetOutputGuard(std::function<void(bool)> guard) {
  std::lock_guard<std::mutex> hold(listLock_);
  guard_ = std::move(guard);
}

// Shuts out both kinds of mixing thread: listLock_ stops one that holds ListLock(), and the guard
// stops one that runs under the back end's own lock. The guard runs with listLock_ held, so it
// must not call Add, Remove or SetOutputGuard, which would lock the same non-recursive mutex
// again.
void SoundMixer::ChangeList(const std::function<void()>& change) {
  std::lock_guard<std::mutex> hold(listLock_);
  if (guard_) guard_(true);
  change();
  if (guard_) guard_(false);
}

void SoundMixer::Add(MixBuffer* buffer) {
  ChangeList([&] { buffers_.push_back(buffer); });
}

void SoundMixer::Remove(MixBuffer* buffer) {
  // Once this returns, Mix can no longer reach the buffer, which is what lets its destructor go
  // on. A pointer that is not in the list changes nothing.
  ChangeList([&] { buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end()); });
}

void SoundMixer::Mix(int16_t* out, int frames) {
  // Kept because the loop counts frames down to 0. The clamp stops a negative count from turning
  // into a huge unsigned number when it is added to framesOut_.
  const int total = std::max(frames, 0);
  while (frames > 0) {
    // A request larger than sum_ is split: 2,500 frames are mixed as 1,024, 1,024 and 452.
    const int n = std::min(frames, kMixChunkFrames);
    std::fill(sum_, sum_ + n * kMixChannels, 0.0f);
    for (MixBuffer* b : buffers_) {
      // Held for one buffer and one chunk only, so a writer waiting in Unlock or SetVolume can get
      // in between chunks.
      std::lock_guard<std::mutex> hold(b->lock_);
      if (!b->playing_) continue;
      b->MixInto(sum_, n);
      // Also needed when MixInto has just ended a one-shot buffer: both cursors then go back to 0.
      b->PublishCursors();
    }
    // Clipping waits until the buffers are summed, so peaks that cancel survive: 30000 + 10000 -
    // 20000 comes out as 20000, where clipping after each addition would give 12767. With nothing
    // playing, the zeroed sum gives silence.
    ToPcm(sum_, out, n * kMixChannels);
    out += n * kMixChannels;
    frames -= n;
  }
  framesOut_.fetch_add(uint64_t(total), std::memory_order_relaxed);
}

// --- MixBuffer --------------------------------------------------------------------------------------------

MixBuffer::MixBuffer(std::shared_ptr<SoundMixer> mixer, const WaveFormat& format, uint32_t bytes)
    : mixer_(std::move(mixer)),
      format_(format),
      size_(bytes),
      frames_(bytes / format.blockAlign),
      step_((uint64_t(format.samplesPerSec) << 32) / kMixRate),
      // The mixer reads one callback's worth of ring frames past the play cursor, plus the next frame that
      // the interpolation looks at.
      lookAhead_(uint32_t((uint64_t(mixer_->LookAheadFrames()) * format.samplesPerSec + kMixRate - 1) / kMixRate) + 1),
      ring_(bytes / 2, 0),
      staging_(bytes, 0) {
  // Registering comes last, when the members are built, because from here on the mixing thread may
  // take lock_ and read playing_.
  mixer_->Add(this);
}

// Runs before the members are destroyed, so the mixer never meets a half-destroyed buffer. The
// shared mixer_ pointer keeps the mixer alive for this call even if the device has gone.
MixBuffer::~MixBuffer() { mixer_->Remove(this); }

int32_t MixBuffer::GetFormat(WaveFormat* format) {
  if (!format) return DSERR_INVALIDPARAM;
  *format = format_;
  return DS_OK;
}

// The format is fixed at creation, since frames_, step_ and lookAhead_ are constants derived from
// it.
int32_t MixBuffer::SetFormat(const WaveFormat&) { return DSERR_INVALIDCALL; }

int32_t MixBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
  // One load gives a matching pair without taking lock_, so a caller polling the cursors does not
  // wait for the mixer.
  const uint64_t c = cursors_.load(std::memory_order_acquire);
  if (play) *play = uint32_t(c);
  if (write) *write = uint32_t(c >> 32);
  return DS_OK;
}

void MixBuffer::PublishCursors() {
  // MixInto leaves the wrap to its next pass, so position_ may stand at or past the ring's end
  // here; the remainder brings it back into range.
  const uint32_t frame = uint32_t(position_ >> 32) % frames_;
  const uint32_t play = frame * format_.blockAlign;
  // With 1,024 output frames of look-ahead, a 22,050 Hz buffer has a lookAhead_ of 512 + 1 = 513.
  // In a ring of 2,000 stereo frames with play at frame 1,800, write is 2,313 - 2,000 = frame 313,
  // or byte 1,252.
  const uint32_t write = playing_ ? uint32_t((uint64_t(frame) + lookAhead_) % frames_) * format_.blockAlign : play;
  cursors_.store(play | uint64_t(write) << 32, std::memory_order_release);
}

int32_t MixBuffer::Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                        uint32_t* bytes2, uint32_t flags) {
  if (!region1 || !bytes1) return DSERR_INVALIDPARAM;
  // Replaces the caller's offset. The cursor is read before lock_ is taken, which works because it
  // is atomic.
  if (flags & DSBLOCK_FROMWRITECURSOR) GetCurrentPosition(nullptr, &offset);
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = size_;
  if (offset >= size_ || bytes == 0 || bytes > size_) return DSERR_INVALIDPARAM;
  // In a ring of 1,000 bytes, 300 bytes from offset 900 split into 100 at the end and 200 at the
  // start. Only such a wrapped range needs the second pair of pointers.
  const uint32_t first = std::min(bytes, size_ - offset);
  const uint32_t second = bytes - first;
  if (second && (!region2 || !bytes2)) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(lock_);
  if (locked_) return DSERR_INVALIDCALL;
  // The regions handed out lie in staging_, which the mixer does not read. The caller can
  // therefore fill them after lock_ is released while the old sound keeps playing from ring_.
  locked_ = true;
  lockOffset_ = offset;
  lockBytes_ = bytes;
  *region1 = staging_.data() + offset;
  *bytes1 = first;
  if (region2) *region2 = second ? staging_.data() : nullptr;
  if (bytes2) *bytes2 = second;
  return DS_OK;
}

int32_t MixBuffer::Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!locked_) return DSERR_INVALIDCALL;
  const uint32_t first = std::min(lockBytes_, size_ - lockOffset_);
  const uint32_t second = lockBytes_ - first;
  // A rejected call returns before locked_ is cleared, so the range stays locked and Unlock can be
  // called again with the right arguments.
  if (region1 != staging_.data() + lockOffset_ || bytes1 > first) return DSERR_INVALIDPARAM;
  // The second region must be the start of staging_ for a wrapped range and null otherwise. Null
  // with 0 bytes is also accepted for a wrapped range, for a writer that filled only the first
  // part.
  if (region2 != (second ? staging_.data() : nullptr) && !(region2 == nullptr && bytes2 == 0)) return DSERR_INVALIDPARAM;
  if (bytes2 > second) return DSERR_INVALIDPARAM;
  uint8_t* ring = reinterpret_cast<uint8_t*>(ring_.data());
  // Only the byte counts given here reach the ring; the rest of the locked range keeps its old
  // sound.
  std::memcpy(ring + lockOffset_, staging_.data() + lockOffset_, bytes1);
  std::memcpy(ring, staging_.data(), bytes2);
  locked_ = false;
  return DS_OK;
}

int32_t MixBuffer::Play(uint32_t flags) {
  std::lock_guard<std::mutex> hold(lock_);
  playing_ = true;
  // Play does not rewind. Called on a buffer that is already playing, it only changes whether the
  // buffer loops.
  looping_ = (flags & DSBPLAY_LOOPING) != 0;
  // Moves the write cursor ahead of play at once, without waiting for the next mix.
  PublishCursors();
  return DS_OK;
}

int32_t MixBuffer::Stop() {
  std::lock_guard<std::mutex> hold(lock_);
  playing_ = false;
  // With playing_ now false, the write cursor falls back onto the play cursor.
  PublishCursors();
  return DS_OK;
}

int32_t MixBuffer::SetVolume(int32_t volume) {
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(lock_);
  // The sound thread sets every playing buffer's volume on each of its passes, mostly to the same value.
  if (volume == volume_) return DS_OK;
  volume_ = volume;
  // Each gain depends on both volume and pan, so SetVolume and SetPan both recompute the pair,
  // under the lock the mixer holds while reading it.
  SoundGains(volume_, pan_, gainLeft_, gainRight_);
  return DS_OK;
}

int32_t MixBuffer::GetVolume(int32_t* volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(lock_);
  *volume = volume_;
  return DS_OK;
}

int32_t MixBuffer::SetPan(int32_t pan) {
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(lock_);
  // As with the volume: the gains only change with the pan.
  if (pan == pan_) return DS_OK;
  pan_ = pan;
  SoundGains(volume_, pan_, gainLeft_, gainRight_);
  return DS_OK;
}

int32_t MixBuffer::GetPan(int32_t* pan) {
  if (!pan) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(lock_);
  *pan = pan_;
  return DS_OK;
}

// A one-shot buffer reads as playing until MixInto needs a frame past its end, which can be one
// mix after its last frame went out. Looping is reported only while playing.
int32_t MixBuffer::GetStatus(uint32_t* status) {
  if (!status) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(lock_);
  *status = playing_ ? (DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0)) : 0;
  return DS_OK;
}

void MixBuffer::MixInto(float* sum, int frames) {
  const int16_t* s = ring_.data();
  const bool mono = format_.channels == 1;
  const float left = gainLeft_, right = gainRight_;
  const uint64_t end = uint64_t(frames_) << 32;
  int done = 0;
  while (done < frames) {
    // Wrapping is done here, at the top of a pass, for both paths below.
    if (position_ >= end) {
      if (!looping_) {
        // A one-shot buffer stops at its end; its cursor is back at the start.
        playing_ = false;
        // The rest of sum is left as it is, so this buffer adds silence there, and a later Play
        // starts from the first frame.
        position_ = 0;
        return;
      }
      // One subtraction may not be enough when a step is longer than a tiny ring. The
      // interpolating loop then does nothing, and the next pass subtracts again.
      position_ -= end;
    }
    const uint32_t frame = uint32_t(position_ >> 32);
    if (step_ == kOne && uint32_t(position_) == 0) {
      // The ring already runs at the output rate: whole frames, no interpolation.
      const int n = int(std::min<uint64_t>(uint64_t(frames - done), frames_ - frame));
      if (mono) {
        AddMono(sum + 2 * done, s + frame, n, left, right);
      } else {
        AddStereo(sum + 2 * done, s + 2 * uint64_t(frame), n, left, right);
      }
      // This may land exactly on the end, which the next pass wraps: 300 frames from frame 900 of
      // a looping 1,000-frame ring are added as 100 and then 200.
      position_ += uint64_t(n) << 32;
      done += n;
      continue;
    }
    // A 22,050 Hz buffer has a step of one half, so it is read at 0, 0.5, 1, 1.5 and so on. The
    // fraction stays in position_ between calls, so chunk borders cause no jump.
    for (; done < frames && position_ < end; ++done, position_ += step_) {
      const uint32_t i = uint32_t(position_ >> 32);
      // The frame after the last one is the first (looping) or the last again (a one-shot holds its end).
      const uint32_t j = i + 1 < frames_ ? i + 1 : (looping_ ? 0 : i);
      const float t = float(uint32_t(position_)) * (1.0f / 4294967296.0f);
      float* d = sum + 2 * done;
      if (mono) {
        const float a = s[i], b = s[j];
        // The low half of position_ as a fraction weighs the two neighbours: halfway between 100
        // and 200 gives 150.
        const float v = a + (b - a) * t;
        d[0] += v * left;
        d[1] += v * right;
      } else {
        const float al = s[2 * uint64_t(i)], bl = s[2 * uint64_t(j)];
        const float ar = s[2 * uint64_t(i) + 1], br = s[2 * uint64_t(j) + 1];
        d[0] += (al + (bl - al) * t) * left;
        d[1] += (ar + (br - ar) * t) * right;
      }
    }
  }
}

// --- MixingSoundDevice ------------------------------------------------------------------------------------

MixingSoundDevice::MixingSoundDevice(int lookAheadFrames) : mixer_(std::make_shared<SoundMixer>(lookAheadFrames)) {}

// The level is only checked to lie in 1 to 3; neither it nor the window is stored.
int32_t MixingSoundDevice::SetCooperativeLevel(uintptr_t, int level) {
  return level >= DSSCL_NORMAL && level <= 3 ? DS_OK : DSERR_INVALIDPARAM;
}

int32_t MixingSoundDevice::GetCaps(SoundCaps* caps) {
  if (!caps) return DSERR_INVALIDPARAM;
  caps->flags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT | DSCAPS_CONTINUOUSRATE |
                DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY16BIT;
  caps->minSecondarySampleRate = DSBFREQUENCY_MIN;
  caps->maxSecondarySampleRate = DSBFREQUENCY_MAX;
  return DS_OK;
}

int32_t MixingSoundDevice::CreateSoundBuffer(const BufferDesc& desc, std::unique_ptr<SoundBuffer>& buffer) {
  // Emptied first, so a failure below leaves the caller with no buffer.
  buffer.reset();
  if (desc.flags & DSBCAPS_PRIMARYBUFFER) {
    // The primary buffer takes no size or format here; its format comes from SetFormat.
    if (desc.bufferBytes != 0 || desc.format) return DSERR_INVALIDPARAM;
    buffer = std::make_unique<PrimaryBuffer>();
    return DS_OK;
  }
  if (!desc.format) return DSERR_INVALIDPARAM;
  const WaveFormat& f = *desc.format;
  // The derived fields must agree with the rest: 22,050 Hz mono needs a blockAlign of 2 and 44,100
  // bytes per second. This also rules out a zero blockAlign, by which the size check and MixBuffer
  // divide.
  if (f.formatTag != WAVE_FORMAT_PCM || f.bitsPerSample != 16 || (f.channels != 1 && f.channels != 2) ||
      f.samplesPerSec < DSBFREQUENCY_MIN || f.samplesPerSec > DSBFREQUENCY_MAX || f.blockAlign != f.channels * 2 ||
      f.avgBytesPerSec != f.samplesPerSec * f.blockAlign)
    return DSERR_BADFORMAT;
  // The largest size DirectSound allowed; a ring is a whole number of frames.
  if (desc.bufferBytes < f.blockAlign || desc.bufferBytes > 0x0FFFFFFFu || desc.bufferBytes % f.blockAlign != 0)
    return DSERR_INVALIDPARAM;
  // The ring and its staging copy each take bufferBytes, so a large request can fail here; the
  // exception becomes a result code and buffer stays empty.
  try {
    buffer = std::make_unique<MixBuffer>(mixer_, f, desc.bufferBytes);
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  return DS_OK;
}

}  // namespace Platform
