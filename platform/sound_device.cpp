// Result texts, PCM formats and the "none" back end of the audio-device interface.
#include "platform/sound_device.h"

namespace Platform {

// The texts are string literals, so the pointer stays valid and needs no freeing; a code without a
// case gives "Unknown", never null.
const char* SoundResultText(int32_t result) {
  switch (result) {
    case DS_OK: return "DS_OK";
    case DSERR_ALLOCATED: return "DSERR_ALLOCATED";
    case DSERR_CONTROLUNAVAIL: return "DSERR_CONTROLUNAVAIL";
    case DSERR_INVALIDPARAM: return "DSERR_INVALIDPARAM";
    case DSERR_INVALIDCALL: return "DSERR_INVALIDCALL";
    case DSERR_GENERIC: return "DSERR_GENERIC";
    case DSERR_PRIOLEVELNEEDED: return "DSERR_PRIOLEVELNEEDED";
    case DSERR_OUTOFMEMORY: return "DSERR_OUTOFMEMORY";
    case DSERR_BADFORMAT: return "DSERR_BADFORMAT";
    case DSERR_UNSUPPORTED: return "DSERR_UNSUPPORTED";
    case DSERR_NODRIVER: return "DSERR_NODRIVER";
    case DSERR_BUFFERLOST: return "DSERR_BUFFERLOST";
    default: return "Unknown";
  }
}

WaveFormat PcmFormat(int channels, uint32_t rate) {
  WaveFormat f;
  f.channels = uint16_t(channels);
  f.samplesPerSec = rate;
  f.bitsPerSample = 16;
  // Two bytes per 16-bit sample: stereo at 44,100 Hz gives a blockAlign of 4 and 176,400 bytes per
  // second.
  f.blockAlign = uint16_t(channels * 2);
  f.avgBytesPerSec = rate * f.blockAlign;
  return f;
}

int32_t CreateNoSoundDevice(std::unique_ptr<SoundDevice>& device) {
  // Clearing first destroys a device the caller still held, so the pointer is empty when the
  // failure code comes back.
  device.reset();
  return DSERR_NODRIVER;
}

}  // namespace Platform
