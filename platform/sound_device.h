// The audio-device interface of the platform layer: a device that makes DirectSound-style secondary buffers
// (rings of 16-bit PCM with play and write cursors, volume, pan and looping) and mixes them to the output.
// Result codes, flags and limits keep the numeric values the engine was written against.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Platform {

// --- Result codes -----------------------------------------------------------------------------------------

constexpr int32_t DS_OK = 0;
constexpr int32_t DSERR_ALLOCATED = int32_t(0x8878000Au);
constexpr int32_t DSERR_CONTROLUNAVAIL = int32_t(0x8878001Eu);
constexpr int32_t DSERR_INVALIDPARAM = int32_t(0x80070057u);
constexpr int32_t DSERR_INVALIDCALL = int32_t(0x88780032u);
constexpr int32_t DSERR_GENERIC = int32_t(0x80004005u);
constexpr int32_t DSERR_PRIOLEVELNEEDED = int32_t(0x88780046u);
constexpr int32_t DSERR_OUTOFMEMORY = int32_t(0x8007000Eu);
constexpr int32_t DSERR_BADFORMAT = int32_t(0x88780064u);
constexpr int32_t DSERR_UNSUPPORTED = int32_t(0x80004001u);
constexpr int32_t DSERR_NODRIVER = int32_t(0x88780078u);
constexpr int32_t DSERR_BUFFERLOST = int32_t(0x88780096u);

inline bool SoundFailed(int32_t result) { return result < 0; }
// The text of a result code, as the engine's error lines show it.
const char* SoundResultText(int32_t result);

// --- Flags and limits -------------------------------------------------------------------------------------

constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr uint32_t DSBCAPS_STATIC = 0x2;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x8;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x40;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;

constexpr uint32_t DSBPLAY_LOOPING = 0x1;

constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x2;
constexpr uint32_t DSBSTATUS_LOOPING = 0x4;

constexpr uint32_t DSBLOCK_FROMWRITECURSOR = 0x1;
constexpr uint32_t DSBLOCK_ENTIREBUFFER = 0x2;

constexpr uint32_t DSCAPS_PRIMARYMONO = 0x1;
constexpr uint32_t DSCAPS_PRIMARYSTEREO = 0x2;
constexpr uint32_t DSCAPS_PRIMARY16BIT = 0x8;
constexpr uint32_t DSCAPS_CONTINUOUSRATE = 0x10;
constexpr uint32_t DSCAPS_SECONDARYMONO = 0x100;
constexpr uint32_t DSCAPS_SECONDARYSTEREO = 0x200;
constexpr uint32_t DSCAPS_SECONDARY16BIT = 0x800;

constexpr int DSSCL_NORMAL = 1;
constexpr int DSSCL_PRIORITY = 2;

// Volume in hundredths of a decibel (0 = as recorded, -10000 = silent); pan from -10000 (left only) to 10000.
constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000;
constexpr int32_t DSBPAN_RIGHT = 10000;

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint32_t DSBFREQUENCY_MIN = 8000;   // sample rates a buffer may have
constexpr uint32_t DSBFREQUENCY_MAX = 192000;

// --- Records ----------------------------------------------------------------------------------------------

struct WaveFormat {
  uint16_t formatTag = WAVE_FORMAT_PCM;
  uint16_t channels = 2;
  uint32_t samplesPerSec = 44100;
  uint32_t avgBytesPerSec = 176400;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
};

// 16-bit PCM of a channel count and rate, with the derived fields filled in.
WaveFormat PcmFormat(int channels, uint32_t rate);

struct BufferDesc {
  uint32_t flags = 0;
  uint32_t bufferBytes = 0;              // 0 for the primary buffer
  const WaveFormat* format = nullptr;    // null for the primary buffer
};

struct SoundCaps {
  uint32_t flags = 0;
  uint32_t minSecondarySampleRate = 0;
  uint32_t maxSecondarySampleRate = 0;
};

struct PositionNotify {
  uint32_t offset = 0;
  uintptr_t event = 0;
};

// --- Interfaces -------------------------------------------------------------------------------------------

// A sound buffer. A secondary buffer is a ring the mixer reads from its play cursor; the writer locks a byte
// range (as one region, or two when it crosses the ring's end), fills it and unlocks it. The primary buffer only
// carries the output format.
class SoundBuffer {
 public:
  virtual ~SoundBuffer() = default;
  virtual int32_t GetFormat(WaveFormat* format) = 0;
  // Primary buffer only: the output is always mixed at 44,100 Hz stereo, so any valid PCM format is accepted.
  virtual int32_t SetFormat(const WaveFormat& format) = 0;
  // Byte offsets: play = the next frame the mixer reads; write = the first byte it is safe to write (play plus
  // one callback's look-ahead while playing, play when stopped). Both come from one atomic read.
  virtual int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
  // Hands out bytes [offset, offset + bytes) of the ring, wrapped at its end into a second region. One lock at a
  // time. DSBLOCK_FROMWRITECURSOR starts at the write cursor, DSBLOCK_ENTIREBUFFER takes the whole ring.
  virtual int32_t Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                       uint32_t* bytes2, uint32_t flags) = 0;
  // Ends the lock: the regions must be the ones handed out, with at most their sizes; the given bytes become
  // audible from now on.
  virtual int32_t Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) = 0;
  virtual int32_t Play(uint32_t flags) = 0;
  // Freezes both cursors; Play resumes from there.
  virtual int32_t Stop() = 0;
  virtual int32_t SetVolume(int32_t volume) = 0;
  virtual int32_t GetVolume(int32_t* volume) = 0;
  virtual int32_t SetPan(int32_t pan) = 0;
  virtual int32_t GetPan(int32_t* pan) = 0;
  virtual int32_t GetStatus(uint32_t* status) = 0;
  // Buffers are never lost here: both succeed and do nothing.
  virtual int32_t Restore() = 0;
  virtual int32_t SetNotificationPositions(uint32_t count, const PositionNotify* positions) = 0;
};

// A sound device: makes buffers and sends their mix to the output.
class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  // Accepted and ignored: there is no exclusive mode to give up.
  virtual int32_t SetCooperativeLevel(uintptr_t window, int level) = 0;
  virtual int32_t GetCaps(SoundCaps* caps) = 0;
  // A secondary buffer of 16-bit PCM (1 or 2 channels, 8,000-192,000 Hz, a whole number of frames), or with
  // DSBCAPS_PRIMARYBUFFER the primary buffer.
  virtual int32_t CreateSoundBuffer(const BufferDesc& desc, std::unique_ptr<SoundBuffer>& buffer) = 0;
  // The output's driver name ("pulseaudio", "dummy", "offline", ...).
  virtual std::string GetDriverName() const = 0;
  // Output frames handed to the driver so far.
  virtual uint64_t GetFramesOut() const = 0;
  // A device whose output the caller's steps drive: mixes the next frames of the output now. Other devices
  // ignore it, their output keeping its own time.
  virtual void AdvanceOutput(int frames) { (void)frames; }
};

// Makes the device (the stand-in of the system's create call); a failure code leaves the pointer empty.
using SoundDeviceCreator = std::function<int32_t(std::unique_ptr<SoundDevice>& device)>;

// The "none" back end: there is no sound hardware, so creation always fails with DSERR_NODRIVER.
int32_t CreateNoSoundDevice(std::unique_ptr<SoundDevice>& device);

}  // namespace Platform
