// Fuzz target: arbitrary bytes opened as a movie, and up to 30 of its frames decoded and converted into the
// video texture's 800 x 600 pixels, as the movie window shows them.
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "game/media/movie_file.h"
#include "tools/theora_writer.h"

using namespace QB50;

std::vector<std::string> FuzzSeeds() {
  MovieWriter::Settings settings;
  settings.width = 48, settings.height = 32, settings.frames = 4, settings.quality = 20;
  settings.paint = [](int f, int x, int y) { return uint32_t((x * 5 + f * 40) << 16 | (y * 7) << 8 | 0x40); };
  const std::vector<uint8_t> made = MovieWriter::MakeTheora(settings);
  std::string good(made.begin(), made.end());
  std::string flipped = good;
  for (size_t i = good.size() / 3; i < good.size(); i += 97) flipped[i] = char(flipped[i] ^ 0x10);
  settings.format = TH_PF_444, settings.width = 20, settings.height = 18;
  const std::vector<uint8_t> full = MovieWriter::MakeTheora(settings);
  return {good, good.substr(0, good.size() / 2), good.substr(0, 80), flipped, std::string(full.begin(), full.end()),
          "OggS"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint32_t> pixels(800 * 600);
  GTheoraFile file;
  if (!file.OpenMemory(data, size)) return 0;
  for (int frame = 0; frame < 30 && file.DecodeFrame(); ++frame) {
    int w = 0, h = 0;
    file.ConvertFrame(pixels.data(), 800, 800, 600, &w, &h);
  }
  return 0;
}
