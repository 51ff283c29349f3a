// The demo's studio picture for the image splash, and its movies: the intro played by the movie splash, with a
// soundtrack beside it, and the cinema location's film.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/png_writer.h"
#include "tests/core/sound/ogg_maker.h"
#include "tools/theora_writer.h"

namespace {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// A dark stage with a bright disc and a band of studio colours under it.
bool WriteStudioPicture(const std::string& path) {
  const int w = 1024, h = 768;
  std::vector<uint32_t> pixels(size_t(w) * h);
  const uint32_t band[6] = {0xE8C547, 0xD9674A, 0x8E4FB0, 0x3F7CC9, 0x3DB38A, 0x9BC53D};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = 0x181420 + uint32_t(y / 48) * 0x010102;
      if (std::hypot(x - 512.0, y - 330.0) < 150) c = 0xF2E6C8;
      if (y >= 540 && y < 580 && x >= 212 && x < 812) c = band[(x - 212) / 100];
      pixels[size_t(y) * w + x] = 0xFF000000u | c;
    }
  return Platform::WritePng(path, pixels.data(), w, h, w * 4, true);
}

// A bar of light crossing the picture once over the movie, over a slowly changing ground.
std::vector<uint8_t> Film(int frames, uint32_t ground) {
  MovieWriter::Settings settings;
  settings.width = 320, settings.height = 240, settings.fpsNumerator = 10, settings.frames = frames, settings.quality = 32;
  settings.paint = [frames, ground](int f, int x, int y) {
    const int bar = f * 320 / frames;
    if (x >= bar && x < bar + 24) return 0xF0F0F0u;
    return ground + uint32_t((y / 40) * 0x080808) + uint32_t(f % 8);
  };
  return MovieWriter::MakeTheora(settings);
}

}  // namespace

bool WriteMovies(const std::string& movieDir, const std::string& imageDir) {
  std::filesystem::create_directories(movieDir);
  std::filesystem::create_directories(imageDir);
  // The intro runs two and a half seconds with a low tone as its soundtrack; the cinema's film fifteen, so that
  // a click (after its first second) ends it.
  return WriteStudioPicture(imageDir + "/studio.png") && WriteBytes(movieDir + "/intro.ogv", Film(25, 0x203050)) &&
         WriteBytes(movieDir + "/intro.ogg", SoundTest::MakeOgg(1, 22050, 2.5, 330)) &&
         WriteBytes(movieDir + "/cinema.ogv", Film(150, 0x402818));
}
