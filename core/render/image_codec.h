// Image codec adapters: PNG, JPEG and JPEG-2000 files read and written through the engine's file layer, so
// images may live in archives, memory files or on disk. Every loader delivers, and every saver takes, the
// engine pixel layout: 4 bytes per pixel blue, green, red, alpha (0xAARRGGBB words), rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QB50 {

// Decoded images larger than this are refused before their pixel buffer is allocated (16384 x 16384).
constexpr size_t kMaxImageBytes = size_t(1) << 30;

// Each loader's buffer is released with that loader's Free function; the loaders do not share an allocator.
// Loaders write rows of exactly width x 4 bytes; savers take a row stride in bytes.

// hasAlpha is written when an alpha component was read (true) or, for colour images, when there is none
// (false); a grey image without alpha leaves the caller's value, so callers set false first.
// The picture's width and height from the file's header alone, so that a size can be refused before any
// pixel is decoded. False when the header cannot be read (the decode would fail as well).
bool ReadPngImageSize(const char* name, int* width, int* height);
bool ReadJpegImageSize(const char* name, int* width, int* height);
bool ReadJp2ImageSize(const char* name, int* width, int* height);

bool LoadJp2Image(const char* name, uint8_t** pixels, int* width, int* height, bool* hasAlpha);
void FreeJp2Image(uint8_t* pixels);

bool LoadJpegImage(const char* name, uint8_t** pixels, int* width, int* height);
void FreeJpegImage(uint8_t* pixels);
// quality 0..1, taken as quality x 100 truncated. False when the file cannot be opened or written.
bool SaveJpegImage(const char* name, float quality, int width, int height, int stride, const uint8_t* pixels);

// A buffer already held in *pixels is released before the new one is stored; callers pass it empty.
bool LoadPngImage(const char* name, uint8_t** pixels, int* width, int* height, bool* hasAlpha);
void FreePngImage(uint8_t* pixels);
// quality is ignored (PNG is lossless); the engine's blue, green, red, alpha bytes are stored as RGBA.
bool SavePngImage(const char* name, float quality, int width, int height, int stride, const uint8_t* pixels);

}  // namespace QB50
