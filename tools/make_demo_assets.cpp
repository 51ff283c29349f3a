// Writes the demo game's images into a folder: an opaque checker tile, a round badge with soft transparent edges,
// a banner whose size is no power of two (it exercises padded storage), the sprite sheet of an animation (the
// preload list's and the tests' pictures), and the pictures of the demo game's places, things, menus, panel and
// pointer; with a second folder also the demo's sounds, and with a third its movies (demo_movies.cpp).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/png_writer.h"
#include "tests/core/sound/ogg_maker.h"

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

// A picture whose every pixel the function gives as RGBA bytes.
template <class F>
bool WritePicture(const std::string& path, int w, int h, F pixel) {
  std::vector<unsigned char> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixel(x, y, &rgba[(size_t(y) * w + x) * 4]);
  return WriteRgba(path, w, h, rgba);
}

unsigned char Byte(float v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The demo game's interface pictures (the places and the things in them are drawn by demo_art.cpp): the splash,
// a dialog frame, a button (also under the pointer, pressed and disabled), the walking arrow, the panel bar, the
// pointer, a spark for the particles, and the sliders' parts (the knob also under the pointer).
bool WriteGamePictures(const std::string& dir) {
  auto rounded = [](int w, int h, int radius, float r, float g, float b, float alpha) {
    return [=](int x, int y, unsigned char* p) {
      const float cx = float(x < radius ? radius : x >= w - radius ? w - radius - 1 : x);
      const float cy = float(y < radius ? radius : y >= h - radius ? h - radius - 1 : y);
      const float d = std::hypot(float(x) - cx, float(y) - cy);
      const float edge = d > float(radius) ? 0.0f : d > float(radius) - 1.5f ? (float(radius) - d) / 1.5f : 1.0f;
      const float light = 1.0f - 0.35f * float(y) / float(h);
      p[0] = Byte(r * light), p[1] = Byte(g * light), p[2] = Byte(b * light), p[3] = Byte(255 * alpha * edge);
    };
  };
  auto arrow = [](int x, int y, unsigned char* p) {
    // A right-pointing arrow: a shaft and a head.
    const bool shaft = x >= 8 && x < 56 && y >= 36 && y < 60;
    const bool head = x >= 48 && x < 92 && std::abs(y - 48) < (92 - x);
    p[0] = 255, p[1] = 220, p[2] = 80, p[3] = (shaft || head) ? 255 : 0;
  };
  auto pointer = [](int x, int y, unsigned char* p) {
    // The tip at (0, 0): a triangle with a dark rim.
    const bool inside = x <= y && y < 24 && x < 16 - (y > 16 ? (y - 16) * 2 : 0);
    const bool rim = inside && (x == 0 || x == y || y == 23);
    p[0] = rim ? 20 : 250, p[1] = rim ? 20 : 250, p[2] = rim ? 20 : 240, p[3] = inside ? 255 : 0;
  };
  auto spark = [](int x, int y, unsigned char* p) {
    const float d = std::hypot(float(x) - 7.5f, float(y) - 7.5f);
    p[0] = 255, p[1] = 230, p[2] = 140, p[3] = Byte(255 * (1 - d / 8));
  };
  // The slider's track (200 x 12) over its knob (a 24 x 24 disc) in one picture.
  auto slider = [](int x, int y, unsigned char* p) {
    if (y < 12) {
      const bool inside = y >= 3 && y < 9;
      p[0] = 200, p[1] = 190, p[2] = 220, p[3] = inside ? 255 : 0;
      return;
    }
    const float d = std::hypot(float(x) - 11.5f, float(y - 12) - 11.5f);
    p[0] = 255, p[1] = 200, p[2] = 80, p[3] = x < 24 && d < 11 ? 255 : 0;
  };
  // The widget slider's rail (a 6-pixel bar across 12, repeated along the rail) and its knob.
  auto rail = [](int x, int, unsigned char* p) {
    p[0] = 200, p[1] = 190, p[2] = 220, p[3] = x >= 3 && x < 9 ? 255 : 0;
  };
  auto knob = [](int x, int y, unsigned char* p) {
    const float d = std::hypot(float(x) - 11.5f, float(y) - 11.5f);
    p[0] = 255, p[1] = 200, p[2] = 80, p[3] = d < 11 ? 255 : 0;
  };
  auto knob_hover = [&](int x, int y, unsigned char* p) {
    knob(x, y, p);
    p[0] = 255, p[1] = 236, p[2] = 150;
  };
  auto splash = [](int x, int y, unsigned char* p) {
    const float d = std::hypot(float(x) - 256, float(y) - 128) / 286.0f;
    p[0] = Byte(40 + 120 * (1 - d)), p[1] = Byte(30 + 60 * (1 - d)), p[2] = Byte(90 + 100 * (1 - d)), p[3] = 255;
  };
  return WritePicture(dir + "/splash.png", 512, 256, splash) &&
         WritePicture(dir + "/dialog.png", 480, 400, rounded(480, 400, 24, 60, 50, 90, 0.92f)) &&
         WritePicture(dir + "/button.png", 240, 52, rounded(240, 52, 14, 220, 170, 70, 1.0f)) &&
         // The button under the pointer, pressed, and one that cannot be pressed now.
         WritePicture(dir + "/button_hover.png", 240, 52, rounded(240, 52, 14, 255, 222, 120, 1.0f)) &&
         WritePicture(dir + "/button_pressed.png", 240, 52, rounded(240, 52, 14, 170, 118, 40, 1.0f)) &&
         WritePicture(dir + "/button_disabled.png", 240, 52, rounded(240, 52, 14, 128, 120, 112, 0.8f)) &&
         WritePicture(dir + "/panel.png", 1024, 96, rounded(1024, 96, 8, 40, 35, 50, 0.85f)) &&
         WritePicture(dir + "/arrow.png", 96, 96, arrow) && WritePicture(dir + "/pointer.png", 24, 24, pointer) &&
         WritePicture(dir + "/spark.png", 16, 16, spark) && WritePicture(dir + "/slider.png", 200, 36, slider) &&
         WritePicture(dir + "/rail.png", 12, 16, rail) && WritePicture(dir + "/knob.png", 24, 24, knob) &&
         WritePicture(dir + "/knob_hover.png", 24, 24, knob_hover);
}

}  // namespace

// The demo's sounds: short tones in Ogg Vorbis. The effects, the music tracks and sting, the ambience loops and
// sweetener and the fire's loop go into the sound folder; the voice lines into the dialog folder.
bool WriteSounds(const std::string& dir, const std::string& dialogs) {
  std::filesystem::create_directories(dir);
  std::filesystem::create_directories(dialogs);
  const struct {
    const char* name;
    int rate;
    double seconds;
    double hz;
    bool line;
  } kSounds[] = {{"click", 22050, 0.12, 1200, false},    {"switch", 22050, 0.3, 660, false},
                 {"bump", 22050, 0.25, 110, false},      {"menu_theme", 11025, 3.0, 330, false},
                 {"room1_theme", 11025, 2.5, 262, false}, {"room2_theme", 11025, 2.5, 392, false},
                 {"sting", 11025, 0.5, 523, false},      {"wind", 11025, 2.0, 180, false},
                 {"hum", 11025, 2.0, 120, false},        {"bird", 11025, 0.3, 2000, false},
                 {"fire", 11025, 1.5, 90, false},        {"hello", 11025, 1.0, 300, true}};
  for (const auto& sound : kSounds) {
    const std::vector<uint8_t> ogg = SoundTest::MakeOgg(1, sound.rate, sound.seconds, sound.hz);
    if (ogg.empty()) return false;
    SoundTest::WriteFile((sound.line ? dialogs : dir) + "/" + sound.name + ".ogg", ogg);
  }
  return true;
}

bool WriteMovies(const std::string& movieDir, const std::string& imageDir);
bool WriteArt(const std::string& dir);        // demo_art.cpp
bool WriteDemoPages(const std::string& dir);  // demo_pages.cpp

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4 && argc != 5) {
    fprintf(stderr, "usage: make_demo_assets <image folder> [<sound folder> <voice line folder> [<movie folder>]]\n");
    return 2;
  }
  if (argc >= 4 && !WriteSounds(argv[2], argv[3])) return 1;
  if (argc == 5 && !WriteMovies(argv[4], argv[1])) return 1;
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
            WriteRgba(dir + "/banner.png", 200, 60, banner) && WriteSpinnerSheet(dir + "/spinner.png") &&
            WriteGamePictures(dir) && WriteArt(dir);
  ok = ok && WriteDemoPages(dir);
  return ok ? 0 : 1;
}
