// Writes the demo game's images into a folder: an opaque checker tile, a round badge with soft transparent edges,
// a banner whose size is no power of two (it exercises padded storage) and the sprite sheet of an animation.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/png_writer.h"

namespace {

// The platform's PNG writer takes engine pixels (0xAARRGGBB words); the pictures are drawn as RGBA bytes.
bool WriteRgba(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba) {
  std::vector<uint32_t> pixels(size_t(w) * h);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const unsigned char* p = &rgba[i * 4];
    pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  return Platform::WritePng(path, pixels.data(), w, h, w * 4, true);
}

// A sprite sheet of eight 48 x 48 frames in a row: a ring of dots whose bright head moves one step a frame,
// so playing the frames in order turns the ring.
bool WriteSpinnerSheet(const std::string& path) {
  const int frame = 48, frames = 8, w = frame * frames;
  std::vector<unsigned char> sheet(size_t(w) * frame * 4, 0);
  for (int f = 0; f < frames; ++f)
    for (int dot = 0; dot < frames; ++dot) {
      float angle = float(dot) * 6.2831853f / float(frames);
      float cx = float(f * frame) + 23.5f + 16 * std::cos(angle), cy = 23.5f + 16 * std::sin(angle);
      int age = (f - dot + frames) % frames;  // 0: the head
      unsigned char level = static_cast<unsigned char>(255 - age * 28);
      for (int y = 0; y < frame; ++y)
        for (int x = f * frame; x < (f + 1) * frame; ++x) {
          float d = std::hypot(float(x) - cx, float(y) - cy);
          if (d > 5.5f) continue;
          unsigned char* p = &sheet[(size_t(y) * w + x) * 4];
          p[0] = level, p[1] = static_cast<unsigned char>(level / 2 + 60), p[2] = 255 - level / 2;
          p[3] = d < 4.5f ? 255 : static_cast<unsigned char>(255 * (5.5f - d));
        }
    }
  return WriteRgba(path, w, frame, sheet);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_demo_assets <folder>\n");
    return 2;
  }
  std::string dir = argv[1];
  std::filesystem::create_directories(dir);

  std::vector<unsigned char> tile(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      bool dark = ((x / 8) + (y / 8)) % 2 != 0;
      unsigned char* p = &tile[(size_t(y) * 64 + x) * 4];
      p[0] = dark ? 40 : 220, p[1] = dark ? 70 : 200, p[2] = dark ? 120 : 90, p[3] = 255;
    }

  std::vector<unsigned char> badge(96 * 96 * 4);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      float d = std::hypot(x - 47.5f, y - 47.5f);
      unsigned char* p = &badge[(size_t(y) * 96 + x) * 4];
      p[0] = 250, p[1] = unsigned(120 + d * 2) & 0xFF, p[2] = 30;
      p[3] = d < 40 ? 255 : d < 46 ? static_cast<unsigned char>(255 * (46 - d) / 6) : 0;
    }

  std::vector<unsigned char> banner(200 * 60 * 4);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      unsigned char* p = &banner[(size_t(y) * 200 + x) * 4];
      p[0] = static_cast<unsigned char>(x * 255 / 199), p[1] = static_cast<unsigned char>(y * 255 / 59), p[2] = 160;
      p[3] = 200;
    }

  bool ok = WriteRgba(dir + "/tile.png", 64, 64, tile) && WriteRgba(dir + "/badge.png", 96, 96, badge) &&
            WriteRgba(dir + "/banner.png", 200, 60, banner) && WriteSpinnerSheet(dir + "/spinner.png");
  return ok ? 0 : 1;
}
