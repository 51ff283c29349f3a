// Writes the demo game's images into a folder: an opaque checker tile, a round badge with soft transparent edges
// and a banner whose size is no power of two (it exercises padded storage).
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool WriteRgba(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, const_cast<unsigned char*>(&rgba[size_t(y) * w * 4]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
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
            WriteRgba(dir + "/banner.png", 200, 60, banner);
  return ok ? 0 : 1;
}
