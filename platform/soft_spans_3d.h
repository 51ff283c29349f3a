// The row kernel of lit, textured, depth-tested triangles (the meshes' usual states): four pixels at a
// time through the depth test, perspective-correct texture coordinates, bilinear sampling, the Gouraud
// colour and stage 0's texture x diffuse, each value computed with the reference pipeline's arithmetic
// (the same double expressions and roundings), so that its depths are the reference's and its pixels are
// within one level of them: texture coordinates take one division for both (s and t times 65536 / q), which
// may move them by a 65536th of a texel, and one value per binade just below a half may round to the next.
// AVX2 only: without it the rows go through the general 3D row.
#pragma once

#include <cstdint>

namespace Gfx::Soft {

// One triangle's planes and states as the kernel takes them.
struct Span3d {
  // Depth: value(x, y) = (zc + za x) + zb y, clamped to 0..1 and scaled to the format.
  double za = 0, zb = 0, zc = 0;
  double depthScale = 65535.0;
  uint32_t zFunc = 0;
  bool zTest = true, zWrite = true;
  // Texture coordinates times 1/w (in texels) and 1/w itself.
  double sa = 0, sb = 0, sc = 0, ta = 0, tb = 0, tc = 0, qa = 0, qb = 0, qc = 0;
  // The Gouraud channels in 16.16 fixed point, blue, green, red, alpha: value(x, y) = c + a x + b y.
  int64_t ca[4] = {}, cb[4] = {}, cc[4] = {};
  // A texture whose sides are powers of two, wrapping both ways.
  const uint32_t* texels = nullptr;
  int32_t pitch = 0;
  uint32_t maskU = 0, maskV = 0;
  uint32_t texelOr = 0;  // 0xFF000000 for a texture without alpha
  // Alpha of the result: 1 the texel's, 2 the diffuse colour's, 3 their product.
  int alphaKind = 1;
  // Eight pixels at a time in AVX-512 lanes (the same values), where the processor has them.
  bool wide = false;
};

// Whether the kernel runs on this processor, and whether its AVX-512 form does.
bool HasSpan3d();
bool HasSpan3dWide();

// The planes value(x, y) = c + a x + b y of eight attributes f[corner][k] over a triangle (x, y) whose corners
// are not on one line, four attributes at a time (AVX2), with the rasteriser's plane arithmetic: the same
// values to the bit.
void Planes8(const double x[3], const double y[3], const double f[3][8], double a[8], double b[8], double c[8]);

// The colour planes' coefficients in 16.16 fixed point: v times 65536 rounded half away from zero, to the bit
// as the rasteriser quantises its planes.
void QuantisePlanes4(const double v[4], int64_t out[4]);

// A run of pixels x0 <= x < x1 of row y.
struct SpanRow {
  int32_t y, x0, x1;
};

// Shades the runs of one triangle (no pixel in two of them) into the targets (pitches in words). Answers how
// many runs it shaded: fewer than n when run k holds a value outside what the kernel's lanes hold exactly,
// which it leaves untouched, with the runs after it, for the caller to shade the general way.
int ShadeSpans3d(const Span3d& s, const SpanRow* rows, int n, uint32_t* color, int32_t colorPitch, uint32_t* depth,
                 int32_t depthPitch);

// The toon program's triangles, four pixels at a time in AVX2 lanes through the same steps as the reference
// pixel: the depth (rounded as the reference's llround), the texture coordinates and the normal divided by 1/w,
// the normal made unit length, its two light terms clamped to 0..1, the ramp's texel at those terms, and each
// colour channel as light x material x texel x ramp in doubles, rounded. Every value is the reference's to the
// bit: the texture coordinates and the light terms are first worked out a shorter way (one division for both
// coordinates; the normal's direction without the division by 1/w), which is kept only where it lies too far
// from the points where the reference's rounding changes to round otherwise, and four pixels with one in doubt
// are worked out the reference's way. The texture, when there is one, wraps both ways with sides of powers of two; the ramp is sampled by the
// nearest texel. Stored without blending, alpha 255.
struct SpanToon {
  // Depth, as in Span3d; `depth` false: no depth test or write.
  bool depth = false;
  double za = 0, zb = 0, zc = 0;
  double depthScale = 65535.0;
  uint32_t zFunc = 0;
  bool zTest = true, zWrite = true;
  // 1/w, the texture coordinates (in texels) and the normal, each times 1/w.
  double qa = 0, qb = 0, qc = 0, sa = 0, sb = 0, sc = 0, ta = 0, tb = 0, tc = 0;
  double na[3] = {}, nb[3] = {}, nc[3] = {};
  // The texture (none: white texels), bilinear or nearest.
  bool textured = false, linear = false;
  const uint32_t* texels = nullptr;
  int32_t pitch = 0;
  uint32_t maskU = 0, maskV = 0, texelOr = 0;
  // The two light directions, and per channel (red, green, blue) its table (see ToonChannelTable) for the
  // channel's light x material.
  double dir1[3] = {}, dir2[3] = {};
  bool sameDirections = false;  // dir1 == dir2
  const uint8_t* channels[3] = {};
  // The ramp (none: white), width x height; a term of 1 reads column `lastColumn` (row `lastRow`), the address
  // mode's answer for the index one past the end (-1: the border colour).
  bool ramped = false;
  const uint32_t* ramp = nullptr;
  int32_t rampWidth = 0, rampHeight = 0, rampPitch = 0;
  int32_t lastColumn = 0, lastRow = 0;
  uint32_t rampOr = 0, rampBorder = 0;
  // Eight pixels at a time in AVX-512 lanes (the same values), where the processor has them.
  bool wide = false;
};

// Pixels of a toon triangle whose values leave what the lanes compute exactly (a texture coordinate that is not
// a number): their depth is tested and written, their colour left to the caller.
struct ToonLeftovers {
  void (*shade)(void* data, int32_t x, int32_t y) = nullptr;
  void* data = nullptr;
};

// A channel of the toon program's colour for every texel value t and ramp value r, at [t * 256 + r] (with room for
// a read of four bytes at the last): light x material (a float product) x t / 255 x r / 255 in doubles, clamped
// to 0..1, x 255 and rounded, as the reference pixel works it out. Made at the first draw with that product and
// kept for the draws after it on this thread (the last two dozen products).
const uint8_t* ToonChannelTable(float lightMaterial);

// Shades the runs of one toon triangle (no pixel in two of them) into the targets (pitches in words).
void ShadeToonSpans(const SpanToon& s, const SpanRow* rows, int n, uint32_t* color, int32_t colorPitch,
                    uint32_t* depth, int32_t depthPitch, const ToonLeftovers& leftovers);

}  // namespace Gfx::Soft
