// PNG encoding through libpng, into memory; the caller decides where the bytes go.
#include "platform/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace Platform {

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// libpng reports errors by jumping back to the setjmp below; nothing is printed.
void JumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

// Kept out of the frame that calls setjmp: nothing here changes after it, so it is still valid after a jump.
bool Encode(png_structp png, png_infop info, const std::uint32_t* pixels, int width, int height, int pitchBytes,
            bool withAlpha, std::vector<std::uint8_t>& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
               withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The pixels are bytes B, G, R, A: libpng swaps them to R, G, B and drops the fourth byte for RGB.
  png_set_bgr(png);
  if (!withAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(pixels);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(bytes + std::size_t(y) * std::size_t(pitchBytes)));
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const std::uint32_t* pixels, int width, int height, int pitchBytes,
                                    bool withAlpha) {
  if (!pixels || width <= 0 || height <= 0 || pitchBytes < width * 4) return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<std::uint8_t> out;
  const bool ok = info && Encode(png, info, pixels, width, height, pitchBytes, withAlpha, out);
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) out.clear();
  return out;
}

bool WritePng(const std::string& path, const std::uint32_t* pixels, int width, int height, int pitchBytes,
              bool withAlpha) {
  const std::vector<std::uint8_t> png = EncodePng(pixels, width, height, pitchBytes, withAlpha);
  if (png.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace Platform
