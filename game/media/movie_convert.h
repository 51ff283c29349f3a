// Movie pictures into 32-bit ARGB: Y'CbCr planes (4:2:0, 4:2:2 or 4:4:4) converted with the BT.601 matrix
// (studio range), one to one or scaled down to fit a surface. The row kernel has AVX2 and AVX-512 forms chosen
// at run time; every form gives the same bytes.
#pragma once

#include <cstdint>

namespace QB50 {

// One plane of samples: rows of bytes, top row first.
struct TMoviePlane {
  const uint8_t* data = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
};

// A picture to convert: the three planes, how far the chroma planes are halved (0 or 1 per axis), and the
// shown rectangle inside the luma plane.
struct TMovieImage {
  TMoviePlane planes[3];  // Y', Cb, Cr
  int xShift = 1;
  int yShift = 1;
  int x = 0, y = 0, width = 0, height = 0;
};

// One row of pixels: luma from y, chroma from cb and cr, which start at the chroma sample of the row's first
// pixel. odd says that first pixel is the second of its chroma pair (halved chroma only).
void ConvertMovieRow(uint32_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int count, int xShift,
                     bool odd);
// The same row with the portable code only (for comparisons).
void ConvertMovieRowPortable(uint32_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int count,
                             int xShift, bool odd);
// The kernel this processor runs: "AVX-512", "AVX2" or "portable".
const char* MovieRowKernelName();

// The size the picture takes on a surface of maxWidth x maxHeight: its own when it fits, else scaled down
// keeping its shape.
void FitMovieSize(int width, int height, int maxWidth, int maxHeight, int* outWidth, int* outHeight);
// Converts the picture into the top-left outWidth x outHeight pixels of the surface (pitch in pixels); a
// picture of another size is sampled at the nearest pixel.
void ConvertMovieImage(const TMovieImage& image, uint32_t* pixels, int pitch, int outWidth, int outHeight);

// The BT.601 studio-range conversion of one sample, in floating point (the reference the kernels are held to).
uint32_t MovieReferencePixel(int y, int cb, int cr);

}  // namespace QB50
