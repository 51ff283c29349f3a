// Speed of the software sound mixer: 32 voices mixed into 10 s of 44,100 Hz stereo output, in milliseconds and
// as a share of real time. First next to SDL2's own path on what both do exactly (mono and stereo voices at
// 44,100 Hz, full volume, no clipping: SDL widens mono with an SDL_AudioStream and mixes with
// SDL_MixAudioFormat), with both outputs checked sample-equal; then the full workload (22,050 Hz mono and
// 44,100 Hz stereo voices with volume and pan), checked against the tests' double-precision mix.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/offline_audio.h"
#include "tests/platform/sound_mix_reference.h"

namespace {

using namespace Platform;

constexpr int kVoices = 32;
constexpr int kOutputFrames = 441000;  // 10 s
constexpr uint32_t kRingBytes = 524288;  // the engine's buffer size
constexpr double kOutputMs = 10000.0;

std::vector<SoundReference::Voice> MakeVoices(bool full, uint32_t seed) {
  std::mt19937 random(seed);
  // 32 voices of at most +-1,000 never reach the 16-bit limits, so no path clips anywhere.
  std::uniform_int_distribution<int> sample(-1000, 1000);
  std::uniform_int_distribution<int> volume(-2000, 0), pan(-3000, 3000);
  std::vector<SoundReference::Voice> voices;
  for (int v = 0; v < kVoices; ++v) {
    SoundReference::Voice voice;
    voice.channels = v % 2 == 0 ? 1 : 2;
    voice.rate = full && voice.channels == 1 ? 22050 : 44100;
    if (full) {
      voice.volume = volume(random);
      voice.pan = pan(random);
    }
    voice.samples.resize(kRingBytes / 2);
    for (int16_t& s : voice.samples) s = int16_t(sample(random));
    voices.push_back(std::move(voice));
  }
  return voices;
}

struct OurMix {
  OfflineSoundDevice device;
  std::vector<std::unique_ptr<SoundBuffer>> buffers;

  explicit OurMix(const std::vector<SoundReference::Voice>& voices) {
    for (const auto& v : voices) {
      const WaveFormat format = PcmFormat(v.channels, v.rate);
      BufferDesc desc;
      desc.flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;
      desc.bufferBytes = uint32_t(v.samples.size() * 2);
      desc.format = &format;
      std::unique_ptr<SoundBuffer> b;
      if (device.CreateSoundBuffer(desc, b) != DS_OK) std::abort();
      void *p1, *p2;
      uint32_t n1, n2;
      b->Lock(0, desc.bufferBytes, &p1, &n1, &p2, &n2, 0);
      std::memcpy(p1, v.samples.data(), n1);
      b->Unlock(p1, n1, p2, n2);
      b->SetVolume(v.volume);
      b->SetPan(v.pan);
      b->Play(DSBPLAY_LOOPING);
      buffers.push_back(std::move(b));
    }
  }
  // 10 s of output in callback-sized pieces, as the audio thread would ask for it.
  void Run(std::vector<int16_t>& out) {
    out.resize(std::size_t(kOutputFrames) * 2);
    for (int done = 0; done < kOutputFrames; done += kMixChunkFrames)
      device.Render(out.data() + 2 * done, std::min(kMixChunkFrames, kOutputFrames - done));
  }
};

// SDL's path: every mono ring widened to stereo by an audio stream (in one piece, its fastest use), then each
// callback-sized piece of output cleared and every voice mixed into it at full volume.
void SdlRun(const std::vector<SoundReference::Voice>& voices, std::vector<std::vector<int16_t>>& stereo,
            std::vector<int16_t>& out, bool widen = true) {
  stereo.resize(voices.size());
  for (std::size_t v = 0; v < voices.size() && widen; ++v) {
    const auto& voice = voices[v];
    if (voice.channels == 2) continue;
    SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_S16SYS, 1, 44100, AUDIO_S16SYS, 2, 44100);
    SDL_AudioStreamPut(stream, voice.samples.data(), int(voice.samples.size() * 2));
    SDL_AudioStreamFlush(stream);
    stereo[v].resize(voice.samples.size() * 2);
    const int got = SDL_AudioStreamGet(stream, stereo[v].data(), int(stereo[v].size() * 2));
    if (got != int(stereo[v].size() * 2)) std::abort();
    SDL_FreeAudioStream(stream);
  }
  out.resize(std::size_t(kOutputFrames) * 2);
  std::vector<std::size_t> position(voices.size(), 0);  // frames
  for (int done = 0; done < kOutputFrames; done += kMixChunkFrames) {
    const int n = std::min(kMixChunkFrames, kOutputFrames - done);
    Uint8* dst = reinterpret_cast<Uint8*>(out.data() + 2 * done);
    std::memset(dst, 0, std::size_t(n) * 4);
    for (std::size_t v = 0; v < voices.size(); ++v) {
      const std::vector<int16_t>& src = voices[v].channels == 2 ? voices[v].samples : stereo[v];
      const std::size_t frames = src.size() / 2;
      for (int left = n, at = 0; left > 0;) {
        const int run = int(std::min<std::size_t>(std::size_t(left), frames - position[v]));
        SDL_MixAudioFormat(dst + at * 4, reinterpret_cast<const Uint8*>(src.data() + 2 * position[v]), AUDIO_S16SYS,
                           Uint32(run * 4), SDL_MIX_MAXVOLUME);
        position[v] = (position[v] + std::size_t(run)) % frames;
        left -= run;
        at += run;
      }
    }
  }
}

}  // namespace

int main() {
  std::printf("sound mixer, %d voices into 10 s of 44,100 Hz stereo, %d-frame callbacks, one core\n", kVoices,
              kMixChunkFrames);

  // What both do exactly.
  const auto plain = MakeVoices(false, 1);
  std::vector<int16_t> ours, sdl;
  std::vector<std::vector<int16_t>> widened;
  OurMix(plain).Run(ours);
  SdlRun(plain, widened, sdl);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) differing += ours[i] != sdl[i];
  OurMix timed(plain);
  std::vector<int16_t> scratch;
  const double oursMs = Bench::TimeMs([&] { timed.Run(scratch); }, 1500);
  const double sdlMs = Bench::TimeMs([&] { SdlRun(plain, widened, scratch); }, 1500);
  const double sdlMixMs = Bench::TimeMs([&] { SdlRun(plain, widened, scratch, false); }, 1500);
  std::printf("workload mix_plain (16 mono + 16 stereo, 44,100 Hz, full volume): ours %.3f ms (%.3f%% of real time), "
              "SDL_AudioStream + SDL_MixAudioFormat %.3f ms (%.3f%%), speedup %.2f; outputs %s (%zu of %zu samples "
              "differ)\n",
              oursMs, 100.0 * oursMs / kOutputMs, sdlMs, 100.0 * sdlMs / kOutputMs, sdlMs / oursMs,
              differing == 0 ? "sample-equal" : "DIFFER", differing, ours.size());
  std::printf("workload mix_plain: SDL_MixAudioFormat alone (mono rings widened beforehand, untimed) %.3f ms, "
              "speedup %.2f\n",
              sdlMixMs, sdlMixMs / oursMs);

  // The full workload against the double-precision reference.
  const auto full = MakeVoices(true, 2);
  OurMix(full).Run(ours);
  const std::vector<int16_t> reference = SoundReference::Mix(full, kOutputFrames);
  int worst = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(reference[i])));
  OurMix timedFull(full);
  const double fullMs = Bench::TimeMs([&] { timedFull.Run(scratch); }, 1500);
  std::printf("workload mix_full (16 mono at 22,050 Hz + 16 stereo at 44,100 Hz, volume, pan): ours %.3f ms "
              "(%.3f%% of real time); largest difference from the double-precision mix %d (%s)\n",
              fullMs, 100.0 * fullMs / kOutputMs, worst, worst <= 1 ? "within 1 LSB" : "OVER 1 LSB");
  return differing == 0 && worst <= 1 ? 0 : 1;
}
