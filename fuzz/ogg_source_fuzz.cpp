// Fuzz target: arbitrary bytes opened as an in-memory Ogg Vorbis sound source, read through, read at seeking
// positions, and decoded whole when short, as the sound thread and the sound loader read them.
#include <algorithm>
#include <string>

#include "core/sound/sound_source.h"
#include "fuzz/fuzz_target.h"
#include "tests/core/sound/ogg_maker.h"

using namespace QB50;

std::vector<std::string> FuzzSeeds() {
  const std::vector<uint8_t> made = SoundTest::MakeOgg(2, 22050, 0.4);
  std::string good(made.begin(), made.end());
  std::string flipped = good;
  for (size_t i = good.size() / 4; i < good.size(); i += 211) flipped[i] = char(flipped[i] ^ 0x21);
  const std::vector<uint8_t> mono = SoundTest::MakeOgg(1, 8000, 0.2);
  // Whole headers, then a packet that never ends: the seek to the start once searched its pages for hours.
  const std::vector<uint8_t> endless = SoundTest::MakeOggOfEndlessPacket(80000);
  return {good, good.substr(0, good.size() / 2), good.substr(0, 60), flipped,
          std::string(mono.begin(), mono.end()), "OggS", std::string(endless.begin(), endless.end())};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto source = std::make_shared<TOggDataSource>();
  if (!source->OpenMemory(data, size)) return 0;
  // A header may announce any length: read at most this much of it.
  constexpr uint32_t kLimit = 4u << 20;
  const uint32_t total = uint32_t(std::min<int64_t>(source->GetSize(), kLimit));
  std::vector<uint8_t> pcm(65536);
  for (uint32_t at = 0; at < total;) {
    const uint32_t got = source->Read(pcm.data(), at, uint32_t(std::min<size_t>(pcm.size(), total - at)));
    if (got == 0) break;
    at += got;
  }
  // Seeks back to the start, into the middle and past the end.
  for (uint32_t at : {0u, total / 2, uint32_t(source->GetSize()), uint32_t(source->GetSize()) + 4096})
    source->Read(pcm.data(), at, 4096);
  if (source->GetSize() <= kLimit) TMemDataSource whole(source);
  return 0;
}
