// A double-precision model of the mixer for checking it: the same 32.32 positions and linear interpolation,
// each voice scaled by its volume and pan, summed, rounded and clipped once.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace SoundReference {

struct Voice {
  std::vector<int16_t> samples;  // interleaved when stereo
  int channels = 1;
  uint32_t rate = 44100;
  int32_t volume = 0;  // hundredths of a dB
  int32_t pan = 0;
  bool loop = true;
};

inline double Attenuation(int32_t mB) { return mB <= -10000 ? 0.0 : std::pow(10.0, mB / 2000.0); }

// frames of interleaved stereo at 44,100 Hz, every voice starting at its first frame.
inline std::vector<int16_t> Mix(const std::vector<Voice>& voices, int frames) {
  std::vector<double> sum(std::size_t(frames) * 2, 0.0);
  for (const Voice& v : voices) {
    const double gain = Attenuation(v.volume);
    const double gains[2] = {gain * Attenuation(-std::max(v.pan, 0)), gain * Attenuation(std::min(v.pan, 0))};
    const uint64_t n = v.samples.size() / std::size_t(v.channels);
    const uint64_t end = n << 32, step = (uint64_t(v.rate) << 32) / 44100;
    uint64_t pos = 0;
    for (int k = 0; k < frames; ++k, pos += step) {
      if (pos >= end) {
        if (!v.loop) break;
        pos -= end;
      }
      const uint64_t i = pos >> 32, j = i + 1 < n ? i + 1 : (v.loop ? 0 : i);
      const double t = double(uint32_t(pos)) / 4294967296.0;
      for (int c = 0; c < 2; ++c) {
        const int from = v.channels == 1 ? 0 : c;
        const double a = v.samples[i * v.channels + from], b = v.samples[j * v.channels + from];
        sum[2 * std::size_t(k) + c] += (a + (b - a) * t) * gains[c];
      }
    }
  }
  std::vector<int16_t> out(sum.size());
  for (std::size_t i = 0; i < sum.size(); ++i) out[i] = int16_t(std::nearbyint(std::clamp(sum[i], -32768.0, 32767.0)));
  return out;
}

}  // namespace SoundReference
