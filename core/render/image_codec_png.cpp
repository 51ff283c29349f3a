// PNG loading and saving through libpng, with the engine's file layer behind libpng's I/O callbacks.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/render/image_codec.h"
#include "core/resources/file.h"
#include "platform/large_memory.h"

namespace QB50 {

namespace {

// Every libpng error ends the load or save through the jump target; PNG problems are not logged.
void PngErrorHandler(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarningHandler(png_structp, png_const_charp) {}

void PngReadData(png_structp png, png_bytep data, png_size_t length) {
  auto* file = static_cast<TFileHandle*>(png_get_io_ptr(png));
  if (length > 0x7FFFFFFF || file->Read(data, static_cast<int>(length)) != static_cast<int>(length))
    png_error(png, "Read Error");
}

void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* file = static_cast<TFileHandle*>(png_get_io_ptr(png));
  if (length > 0x7FFFFFFF || file->Write(data, static_cast<int>(length)) != static_cast<int>(length))
    png_error(png, "Write Error");
}

void PngFlushData(png_structp) {}

// What the jump back from an error has to clean up. Kept outside the setjmp frame's locals that change
// after setjmp, so their values are still valid after the jump.
struct PngLoadState {
  TFileHandle* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep buffer = nullptr;
  png_bytepp rows = nullptr;
};

bool DecodePng(PngLoadState& s, int* width, int* height, bool* hasAlpha) {
  if (setjmp(png_jmpbuf(s.png))) return false;

  png_set_read_fn(s.png, s.file, PngReadData);
  png_set_sig_bytes(s.png, 8);
  png_read_info(s.png, s.info);

  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0;
  png_get_IHDR(s.png, s.info, &w, &h, &depth, &colorType, nullptr, nullptr, nullptr);
  if (size_t(w) * size_t(h) > kMaxImageBytes / 4) png_error(s.png, "Image too large");

  if (depth == 16) png_set_strip_16(s.png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
  bool trns = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  if (trns) png_set_tRNS_to_alpha(s.png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s.png);

  // Only a palette image counts its transparency chunk as alpha: after the expansion it is an RGBA image.
  // A grey or RGB image with a transparency colour gets alpha 0 there but still reports no alpha channel.
  bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) alpha = trns;

  png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(s.png);
  double gamma = 0;
  if (png_get_gAMA(s.png, s.info, &gamma)) png_set_gamma(s.png, 2.2, gamma);
  png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);

  size_t rowBytes = size_t(w) * 4;
  if (png_get_rowbytes(s.png, s.info) != rowBytes) png_error(s.png, "Unexpected row size");
  // A full-screen picture is written on a few 2 MB pages instead of hundreds of small ones.
  s.buffer = static_cast<png_bytep>(Platform::MapLargeBlock(size_t(h) * rowBytes));
  if (!s.buffer) s.buffer = static_cast<png_bytep>(calloc(h, rowBytes));
  if (!s.buffer) png_error(s.png, "Vovedo DEV: out of memory");
  s.rows = static_cast<png_bytepp>(malloc(sizeof(png_bytep) * (h ? h : 1)));
  if (!s.rows) png_error(s.png, "Vovedo DEV: out of memory");
  for (png_uint_32 y = 0; y < h; ++y) s.rows[y] = s.buffer + y * rowBytes;
  png_read_image(s.png, s.rows);

  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  *hasAlpha = alpha;
  return true;
}

struct PngSaveState {
  TFileHandle* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytepp rows = nullptr;
};

bool EncodePng(PngSaveState& s, int width, int height, int stride, const uint8_t* pixels) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_write_fn(s.png, s.file, PngWriteData, PngFlushData);
  png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s.png, s.info);
  png_set_bgr(s.png);
  s.rows = static_cast<png_bytepp>(malloc(sizeof(png_bytep) * size_t(height > 0 ? height : 1)));
  if (!s.rows) png_error(s.png, "Vovedodev: Out of memory");
  for (int y = 0; y < height; ++y) s.rows[y] = const_cast<png_bytep>(pixels + ptrdiff_t(y) * stride);
  png_write_image(s.png, s.rows);
  png_write_end(s.png, nullptr);
  return true;
}

}  // namespace

bool ReadPngImageSize(const char* name, int* width, int* height) {
  // The signature, then the header chunk, which must come first: length, "IHDR", width, height (big-endian).
  uint8_t head[24];
  TFileHandle* file = name && *name ? FileOpenCStr(name, FileModeRead) : nullptr;
  if (!file) return false;
  bool ok = FileRead(file, head, 24) == 24 && png_sig_cmp(head, 0, 8) == 0 && memcmp(head + 12, "IHDR", 4) == 0;
  FileClose(file);
  if (!ok) return false;
  auto be32 = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
  uint32_t w = be32(head + 16), h = be32(head + 20);
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;  // libpng refuses these too
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

bool LoadPngImage(const char* name, uint8_t** pixels, int* width, int* height, bool* hasAlpha) {
  PngLoadState s;
  uint8_t signature[8];
  if (!name || !*name || !(s.file = FileOpenCStr(name, FileModeRead)) ||
      FileRead(s.file, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    FileClose(s.file);
    FreePngImage(*pixels);
    *pixels = nullptr;
    return false;
  }
  bool ok = false;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorHandler, PngWarningHandler);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (s.info) ok = DecodePng(s, width, height, hasAlpha);
  if (s.png) png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
  free(s.rows);
  FileClose(s.file);
  FreePngImage(*pixels);
  *pixels = nullptr;
  if (!ok) {
    FreePngImage(s.buffer);
    return false;
  }
  *pixels = s.buffer;
  return true;
}

void FreePngImage(uint8_t* pixels) {
  if (!Platform::UnmapLargeBlock(pixels)) free(pixels);
}

bool SavePngImage(const char* name, float, int width, int height, int stride, const uint8_t* pixels) {
  if (!name || !*name || width <= 0 || height <= 0 || !pixels) return false;
  PngSaveState s;
  s.file = FileOpenCStr(name, FileModeWrite);
  if (!s.file) return false;
  bool ok = false;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorHandler, PngWarningHandler);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (s.info) ok = EncodePng(s, width, height, stride, pixels);
  if (s.png) png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr);
  free(s.rows);
  FileClose(s.file);
  return ok;
}

}  // namespace QB50
