// Rasterisation of the software device: triangles (top-left fill rule, pixel centres at integer
// coordinates), lines, points and the fast path for axis-aligned quads, all shading their rows
// through one row pipeline.
#pragma once

#include <climits>
#include <cstdint>

#include "platform/soft_pixel.h"
#include "platform/soft_spans.h"
#include "platform/soft_spans_3d.h"

namespace Gfx::Soft {

// A vertex after transformation: screen position (pixel centres at integers), depth, 1/w and the
// attributes. The normal is used by the toon program only.
struct ScreenVertex {
  double x = 0, y = 0, z = 0, rhw = 1;
  uint32_t color = 0xFFFFFFFFu;
  double u = 0, v = 0;
  double nx = 0, ny = 0, nz = 0;
};

struct ColorTarget {
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;  // pixels
  int32_t width = 0, height = 0;
};

struct DepthTarget {
  uint32_t* values = nullptr;  // one word per pixel, quantised to the format's precision
  int32_t pitch = 0;
  bool d16 = false;
  // Every value outside the dirty rectangle (x0 <= x < x1, y0 <= y < y1) is `clean`: depth tests there need
  // not read the plane. The whole plane by default.
  uint32_t clean = 0;
  int32_t dirtyX0 = 0, dirtyY0 = 0, dirtyX1 = INT32_MAX, dirtyY1 = INT32_MAX;
};

// Everything a draw needs, taken from the device states once per draw call.
struct DrawSetup {
  ColorTarget color;
  DepthTarget depth;
  bool zTest = false, zWrite = false;
  uint32_t zFunc = CMP_LESSEQUAL;
  int32_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;  // viewport, scissor and target together
  Stage stage;
  Sampler sampler;
  bool useTexture = false;  // stage 0 reads a bound texture
  BlendState blend;
  bool alphaTest = false;
  uint32_t alphaFunc = CMP_ALWAYS, alphaRef = 0;
  bool flat = false;
  uint32_t fill = FILL_SOLID;
  uint32_t cull = CULL_CCW;
  bool lastPixel = true;
  // Fast paths: quads without edge walking, row kernels for the stage and the blend. Off, every
  // pixel goes through the scalar reference pipeline.
  bool allowFast = true;
  const SpanKernels* kernels = nullptr;
  // Toon program: `sampler` is stage 3's texture, `ramp` stage 2's; constants from the registers.
  bool toon = false;
  Sampler ramp;
  bool toonHasRamp = false;
  float toonMaterial[4] = {}, toonLight[4] = {};
  double toonDir1[3] = {}, toonDir2[3] = {};
  // Stage 0's cube map (faces +X, -X, +Y, -Y, +Z, -Z), looked up with the interpolated normal; without
  // one the normal is normalised directly.
  bool toonCube = false;
  Sampler cubeFaces[6];

  // Derived by Prepare() (call it after filling the fields): how the row pipeline may shortcut.
  void Prepare();
  int blendClass = 0;  // 0 scalar, 1 copy, 2 span blend kernel
  // Lit, textured, depth-tested triangles go through the 3D span kernel (soft_spans_3d.h), with the draw's
  // states in span3dStates (each triangle adds its planes).
  bool span3d = false;
  Span3d span3dStates;
  // Toon-shaded triangles go through the toon span kernel (soft_spans_3d.h) the same way.
  bool toonSpans = false;
  SpanToon toonStates;
  SpanBlend spanBlend;
  // The stage as a per-channel product for one constant diffuse colour (worked out on demand).
  bool stageKnown = false, stageKernel = false;
  uint32_t stageDiffuse = 0, modColor = 0, andMask = 0, orMask = 0;
  // The stage's output for constant diffuse colours and no texture (worked out on demand, kept in a small
  // table of the thread's that this draw's number marks as its own).
  uint64_t constGeneration = 0;
  // Columns of the axis-aligned bilinear quad being drawn (kept across its rows): the thread's
  // table, whose memory stays from draw to draw.
  BilinearColumns* columns = nullptr;
  // Sprites are held back to be drawn row by row (set by QuadRowBatch).
  bool holdQuads = false;
};

// While one lives, the sprites of a draw that DrawQuadFast draws a texel to a pixel without depth are held back,
// then drawn row by row across all of them: for each target row, every held quad that covers it, in the order
// they came. Each pixel sees the quads in the same order as when they are drawn one by one, so the picture is
// the same; the target is walked row after row in memory order, where a layer of tiles drawn tile by tile jumps a
// whole row's pitch every tile width. From the first band of rows where quads pile up on one another, the rest
// of their rows are drawn quad by quad (row by row, each would wait for the stores of the one before it).
// Anything else drawn through ds, and the end of the batch's life, first draws what is held.
class QuadRowBatch {
 public:
  explicit QuadRowBatch(DrawSetup& ds);
  ~QuadRowBatch();
  QuadRowBatch(const QuadRowBatch&) = delete;
  QuadRowBatch& operator=(const QuadRowBatch&) = delete;

 private:
  DrawSetup& ds_;
};

// Whether a draw under ds reads its texels through the bilinear row kernels (filtered, the fast paths, neither
// the 3D nor the toon span kernels): a draw whose texels PrefetchTexels may ask for.
bool TexelPrefetchApplies(const DrawSetup& ds);
// Asks for the texels a draw reads, those of texture coordinates u0 <= u <= u1, v0 <= v <= v1 (its vertices'
// least and most) and their neighbours, to be brought into the cache before it reads them. A frame drawn in full
// finds its pictures out of the cache, and the draw would wait for them line after line: a picture turned or bent
// reads its texture along slanted lines, which the processor's own prefetching does not foresee, and a scaled
// sprite reads its rows a few pixels at a time. Nothing is asked for where the texels pass a quarter of a megabyte
// (the cache would not keep them all until they are read).
void PrefetchTexels(const DrawSetup& ds, double u0, double u1, double v0, double v1);

// A cube map sampled in direction (x, y, z) (any length, not zero), as the device addresses cube faces.
uint32_t SampleCube(const Sampler faces[6], double x, double y, double z);

void DrawTriangle(DrawSetup& ds, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);
// A vertex's position on the rasteriser's grid, worked out once for all the triangles of a mesh that share it;
// `inside` tells whether it lies where the grid holds it (finite, within the guard band).
struct SnappedVertex {
  int64_t x = 0, y = 0;
  bool inside = false;
};
SnappedVertex SnapVertex(const ScreenVertex& v);
// DrawTriangle of corners snapped beforehand (the same pixels).
void DrawSnappedTriangle(DrawSetup& ds, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                         const SnappedVertex& sa, const SnappedVertex& sb, const SnappedVertex& sc);
void DrawLine(DrawSetup& ds, const ScreenVertex& a, const ScreenVertex& b, bool lastPixel);
void DrawPoint(DrawSetup& ds, const ScreenVertex& a);
// Draws a triangle fan of four vertices as one rectangle when it is axis-aligned and both of its
// triangles interpolate alike; answers false (drawing nothing) otherwise.
bool DrawQuadFast(DrawSetup& ds, const ScreenVertex v[4]);
// The same for a turned quad (a fan of four vertices, convex, one 1/w, inside the guard band) whose two
// triangles interpolate alike: drawn as one outline, row by row, with one set-up, the pixels the two triangles
// give; answers false (drawing nothing) for any other.
bool DrawTurnedQuad(DrawSetup& ds, const ScreenVertex v[4]);
// The quads of one colour without a texture (fills, text) from their screen corners alone: what
// DrawQuadFast does with four vertices of equal 1/w and one colour (or flat shading), without the
// rest of the vertices. FlatQuadApplies tells whether the states allow it at all.
bool FlatQuadApplies(const DrawSetup& ds);
bool DrawFlatQuadFast(DrawSetup& ds, const double x[4], const double y[4], uint32_t color);

// The vertex bytes of a triangle list sent as quads (triangles 0 1 2 and 0 2 3, the way the 2D
// batches come) or of a line list, and how the device places them on the screen.
struct QuadListSource {
  const uint8_t* base = nullptr;
  uint32_t stride = 0;
  int32_t diffuse = -1;         // byte offset of the colour; -1: white
  int32_t tex = -1;             // byte offset of the texture coordinates; -1: none
  bool pretransformed = false;  // x, y are the screen position and the fourth float is 1/w
  float m[4][4] = {};           // world * view * projection (not pretransformed)
  double vpX = 0, vpY = 0, vpW = 0, vpH = 0;
};
// Runs of fills and text: from vertex `first` on, draws the quads DrawFlatQuadFast would take
// (same pixels) without the per-quad trips through the vertex records, at most `quads` of them,
// and stops before the first it would not take. Answers how many quads it consumed.
// FlatQuadListApplies tells whether the states allow it at all.
bool FlatQuadListApplies(const DrawSetup& ds);
uint32_t DrawFlatQuadList(DrawSetup& ds, const QuadListSource& src, uint32_t first, uint32_t quads);
// Runs of sprites while a QuadRowBatch holds them: from vertex `first` on, holds the quads DrawQuadFast would
// hold (same pixels) without the per-quad trips through the vertex records, at most `quads` of them, and stops
// before the first it would not hold. Answers how many quads it consumed. SpriteListApplies tells whether the
// states allow it at all.
bool SpriteListApplies(const DrawSetup& ds);
uint32_t HoldSpriteList(DrawSetup& ds, const QuadListSource& src, uint32_t first, uint32_t quads);
// Runs of text spans: a line list of pretransformed vertices whose lines are horizontal and of one
// colour, from vertex `first` on, drawn as DrawLine draws them (same pixels) straight from the
// vertex bytes; stops before the first line that is not such a span (at most `lines`). Answers how
// many lines it consumed.
bool FlatSpanListApplies(const DrawSetup& ds);
uint32_t DrawFlatSpanList(DrawSetup& ds, const QuadListSource& src, uint32_t first, uint32_t lines);
// Coverage images (Device::DrawCoverage), one after the other, each cut to the clip rectangle: a pixel of
// coverage k gets what a one-colour span of palette entry k - 1 would give it (same pixels). CoverageApplies
// tells whether the states allow it (those of such spans' fast path).
bool CoverageApplies(const DrawSetup& ds);
void DrawCoverageImages(DrawSetup& ds, const CoverageImage* images, uint32_t count);

}  // namespace Gfx::Soft
