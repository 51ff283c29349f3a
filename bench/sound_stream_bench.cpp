// Speed of sound streaming: the worst service pass of the sound thread (32 instances of 10 s Ogg Vorbis sounds
// all refilling a half buffer at once) beside the time a half buffer plays for; and the decoding of the Ogg data
// source beside a bare vorbisfile ov_read loop over the same bytes, with both outputs checked equal.
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "core/sound/sound_manager.h"
#include "core/sound/sound_spooler.h"
#include "platform/offline_audio.h"
#include "tests/core/sound/ogg_maker.h"

using namespace QB50;

namespace {

constexpr int kInstances = 32;

// A read cursor over Ogg bytes it does not own: the vector must outlive the decoder that reads
// through it.
struct Memory {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

// Follows fread: copies what is left when less than asked for, and returns 0 at the end. The
// subtraction cannot wrap, because MemSeek keeps the position within the bytes.
size_t MemRead(void* out, size_t size, size_t count, void* data) {
  auto* m = static_cast<Memory*>(data);
  const size_t n = std::min(size * count, m->bytes->size() - m->at);
  std::memcpy(out, m->bytes->data() + m->at, n);
  m->at += n;
  return n / size;
}

// A target outside the bytes is clamped to the nearer end instead of failing. Seeking 0 from
// SEEK_END puts the position at the size, which MemTell then reports as the length.
int MemSeek(void* data, ogg_int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(data);
  const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(m->at) : ogg_int64_t(m->bytes->size());
  m->at = size_t(std::clamp<ogg_int64_t>(base + offset, 0, ogg_int64_t(m->bytes->size())));
  return 0;
}

long MemTell(void* data) { return long(static_cast<Memory*>(data)->at); }

std::vector<uint8_t> BareDecode(const std::vector<uint8_t>& ogg) {
  Memory memory{&ogg};
  OggVorbis_File vf;
  std::vector<uint8_t> pcm;
  // The null close callback leaves the bytes to the caller, so ov_clear has nothing to close.
  if (ov_open_callbacks(&memory, &vf, nullptr, 0, ov_callbacks{MemRead, MemSeek, nullptr, MemTell}) != 0) return pcm;
  // Frames times channels times two bytes a sample: 441,000 stereo frames need 1,764,000 bytes.
  pcm.resize(size_t(ov_pcm_total(&vf, -1)) * size_t(ov_info(&vf, -1)->channels) * 2);
  size_t at = 0;
  int section = 0;
  while (at < pcm.size()) {
    // Asks for little-endian, signed 16-bit samples. One call may return far less than the room
    // offered, hence the loop.
    const long got = ov_read(&vf, reinterpret_cast<char*>(pcm.data() + at), int(std::min<size_t>(pcm.size() - at, 1 << 20)), 0, 2, 1, &section);
    // OV_HOLE is negative too, so it must be tested before the check below: a gap in the data is
    // skipped, while other errors and the end stop the loop.
    if (got == OV_HOLE) continue;
    if (got <= 0) break;
    at += size_t(got);
  }
  // Cut to what was decoded, so that a short decode shows as a different size and not as trailing
  // zeros.
  pcm.resize(at);
  ov_clear(&vf);
  return pcm;
}

// Reads in pieces of at most a half buffer, each at the offset the last one ended; a read of
// nothing ends it early.
std::vector<uint8_t> SourceDecode(const std::vector<uint8_t>& ogg) {
  TOggDataSource source;
  std::vector<uint8_t> pcm;
  if (!source.OpenMemory(ogg.data(), ogg.size())) return pcm;
  pcm.resize(size_t(source.GetSize()));
  uint32_t at = 0;
  while (at < pcm.size()) {
    const uint32_t got = source.Read(pcm.data() + at, at, std::min<uint32_t>(TSoundSpooler::kHalfBytes, uint32_t(pcm.size()) - at));
    if (got == 0) break;
    at += got;
  }
  pcm.resize(at);
  return pcm;
}

}  // namespace

int main() {
  RegisterOggDecoder();
  const std::vector<uint8_t> ogg = SoundTest::MakeOgg(2, 44100, 10.0);
  const std::string dir = (std::filesystem::temp_directory_path() / "qb_sound_bench").string();
  std::filesystem::create_directories(dir);
  SoundTest::WriteFile(dir + "/voice.ogg", ogg);

  // One service pass in which every instance fills its first half: 262,144 bytes decoded each.
  TSoundManager manager(Platform::OfflineSoundDeviceCreator(), false);
  TSoundRef sound = TSound::Get(str(("::" + dir + "/voice?inmemory").c_str()), true);
  if (!sound || !sound->GetDataSource()) {
    std::printf("sound stream: the test sound did not load\n");
    return 1;
  }
  double worst = 0;
  for (int round = 0; round < 3; ++round) {
    std::vector<TSoundInstanceRef> playing;
    // Instances are created before the clock starts, so only the service pass is timed.
    for (int i = 0; i < kInstances; ++i) playing.push_back(sound->CreateInstance(true, 0));
    const double start = Bench::ThreadMs();
    manager.ServiceInstances();
    // The quickest of three rounds is kept; the first sets the figure, since the initial 0 would
    // win every minimum.
    worst = round == 0 ? Bench::ThreadMs() - start : std::min(worst, Bench::ThreadMs() - start);
    manager.KillGroup(-1);
  }
  // Stereo 16-bit frames take 4 bytes: 262,144 / 176,400 gives about 1,486 ms.
  const double halfMs = 1000.0 * TSoundSpooler::kHalfBytes / (44100 * 4);
  std::printf("sound stream: service pass of %d instances refilling at once %.1f ms, a half buffer plays %.0f ms "
              "(%.1f%%)\n", kInstances, worst, halfMs, 100.0 * worst / halfMs);

  // The source's decoding against the bare loop.
  const std::vector<uint8_t> bare = BareDecode(ogg);
  const std::vector<uint8_t> ours = SourceDecode(ogg);
  // Two failed decodes would both be empty and compare equal, so an empty result fails as well.
  if (bare != ours || bare.empty()) {
    std::printf("sound stream: the source's PCM differs from the bare decode (%zu vs %zu bytes)\n", ours.size(),
                bare.size());
    return 1;
  }
  // Both timings include opening the stream and allocating the output, on either side.
  const double bareMs = Bench::TimeMs([&] { BareDecode(ogg); }, 1500);
  const double oursMs = Bench::TimeMs([&] { SourceDecode(ogg); }, 1500);
  std::printf("sound stream: decoding 10 s of stereo (%zu identical bytes): source %.1f ms, bare ov_read %.1f ms "
              "(overhead %+.1f%%)\n", ours.size(), oursMs, bareMs, 100.0 * (oursMs - bareMs) / bareMs);
  std::filesystem::remove_all(dir);
  return 0;
}
