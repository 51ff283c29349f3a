// Triangle, line, point and quad rasterisation of the software device, and the row pipeline that
// shades every covered run of pixels.
#include "platform/soft_raster.h"

#include <algorithm>
#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace Gfx::Soft {

namespace {

constexpr int kChunk = 256;
constexpr double kFix = 65536.0;
// Positions are snapped to 1/256 pixel; coverage is decided on the snapped values.
constexpr double kSub = 256.0;
// Screen-space guard band: larger triangles are cut to it before the fixed-point edge walk.
constexpr double kGuard = 16384.0;

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Plane of an attribute over the screen: value(x, y) = c + a x + b y, in doubles.
struct DPlane {
  double a = 0, b = 0, c = 0;
  double At(double x, double y) const { return c + a * x + b * y; }
  bool operator==(const DPlane&) const = default;
};

// The same plane in fixed point (16 fractional bits), evaluated exactly at any pixel, so a row
// gives the same values however it is split into runs.
struct Interp {
  int64_t a = 0, b = 0, c = 0;
  int64_t At(int64_t x, int64_t y) const { return c + a * x + b * y; }
  bool operator==(const Interp&) const = default;
};

// std::llround (halves away from zero) without the library call: a quad's set-up rounds a few dozen
// values, and for small quads that set-up is most of the work. Same results for every input.
__attribute__((always_inline)) inline int64_t Round(double v) {
  if (!(std::fabs(v) < 4.0e18)) return std::llround(v);
  int64_t t = int64_t(v);
  double f = v - double(t);  // exact: t is v without its fraction
  return t + (f >= 0.5) - (f <= -0.5);
}

__attribute__((always_inline)) inline Interp Quantise(const DPlane& p) {
  return {Round(p.a * kFix), Round(p.b * kFix), Round(p.c * kFix)};
}

struct Tri {
  double x[3], y[3];
  DPlane Of(double f0, double f1, double f2) const {
    double dx1 = x[1] - x[0], dy1 = y[1] - y[0], dx2 = x[2] - x[0], dy2 = y[2] - y[0];
    double det = dx1 * dy2 - dx2 * dy1;
    double df1 = f1 - f0, df2 = f2 - f0;
    DPlane p;
    if (det != 0) {
      p.a = (df1 * dy2 - df2 * dy1) / det;
      p.b = (df2 * dx1 - df1 * dx2) / det;
    }
    p.c = f0 - p.a * x[0] - p.b * y[0];
    return p;
  }
};

// Tri::Of for the quads of a batch, which mostly share their size and texture coordinates: the quotients of the
// last plane with the same differences are kept, and only the constant term is worked out again. The same
// operations on the same values: the same plane to the bit.
struct PlaneCache {
  uint64_t key[6] = {};
  bool known = false;
  double a = 0, b = 0;
  int64_t qa = 0, qb = 0;  // a and b quantised

  __attribute__((always_inline)) inline DPlane Of(const Tri& t, double f0, double f1, double f2) {
    const double d[6] = {t.x[1] - t.x[0], t.y[1] - t.y[0], t.x[2] - t.x[0], t.y[2] - t.y[0], f1 - f0, f2 - f0};
    if (!known || !SameKey(d)) {
      const double dx1 = d[0], dy1 = d[1], dx2 = d[2], dy2 = d[3], df1 = d[4], df2 = d[5];
      const double det = dx1 * dy2 - dx2 * dy1;
      a = b = 0;
      if (det != 0) {
        a = (df1 * dy2 - df2 * dy1) / det;
        b = (df2 * dx1 - df1 * dx2) / det;
      }
      qa = Round(a * kFix), qb = Round(b * kFix);
      std::memcpy(key, d, sizeof key);
      known = true;
    }
    DPlane p;
    p.a = a, p.b = b;
    p.c = f0 - p.a * t.x[0] - p.b * t.y[0];
    return p;
  }
  // The bytes of d are those of the key (what memcmp answers), without a call for every quad.
  __attribute__((always_inline)) inline bool SameKey(const double d[6]) const {
    __m128i same = _mm_set1_epi8(-1);
    for (int i = 0; i < 6; i += 2)
      same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + i))));
    return _mm_movemask_epi8(same) == 0xFFFF;
  }
  // Quantise(Of(t, f0, f1, f2)).
  __attribute__((always_inline)) inline Interp QuantisedOf(const Tri& t, double f0, double f1, double f2) {
    const DPlane p = Of(t, f0, f1, f2);
    return {qa, qb, Round(p.c * kFix)};
  }
};
// The thread's caches of the two texture planes of sprites.
thread_local PlaneCache spriteS, spriteT;

struct Primitive {
  bool colorConst = true;
  uint32_t color = 0;
  Interp ca, cr, cg, cb;
  bool perspective = false;
  Interp s, t;
  DPlane sq, tq, q;
  DPlane z;
  DPlane nx, ny, nz;
};

double TexW(const DrawSetup& ds) { return ds.sampler.tex.width; }
double TexH(const DrawSetup& ds) { return ds.sampler.tex.height; }

// Builds the interpolants of a primitive from three points (for lines and points two or one of
// them coincide with planes built by the caller).
Primitive Build(const DrawSetup& ds, const Tri& tri, const ScreenVertex* const v[3], uint32_t flatColor) {
  Primitive p;
  if (ds.flat || (v[0]->color == v[1]->color && v[1]->color == v[2]->color)) {
    p.colorConst = true;
    p.color = ds.flat ? flatColor : v[0]->color;
  } else {
    p.colorConst = false;
    auto ch = [&](int sh) {
      return Quantise(tri.Of((v[0]->color >> sh) & 0xFF, (v[1]->color >> sh) & 0xFF, (v[2]->color >> sh) & 0xFF));
    };
    // Gouraud colour is linear on the screen whatever the depths: the device does not claim perspective-correct
    // colour (its caps leave out PRASTERCAPS_COLORPERSPECTIVE). Texture coordinates are perspective-correct.
    p.ca = ch(24), p.cr = ch(16), p.cg = ch(8), p.cb = ch(0);
  }
  if (ds.useTexture || ds.toon) {
    double w = TexW(ds), h = TexH(ds);
    p.perspective = ds.toon || !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw);
    if (!p.perspective) {
      p.s = Quantise(tri.Of(v[0]->u * w, v[1]->u * w, v[2]->u * w));
      p.t = Quantise(tri.Of(v[0]->v * h, v[1]->v * h, v[2]->v * h));
    } else {
      p.sq = tri.Of(v[0]->u * w * v[0]->rhw, v[1]->u * w * v[1]->rhw, v[2]->u * w * v[2]->rhw);
      p.tq = tri.Of(v[0]->v * h * v[0]->rhw, v[1]->v * h * v[1]->rhw, v[2]->v * h * v[2]->rhw);
      p.q = tri.Of(v[0]->rhw, v[1]->rhw, v[2]->rhw);
    }
  }
  if (ds.zTest || ds.zWrite) p.z = tri.Of(v[0]->z, v[1]->z, v[2]->z);
  if (ds.toon) {
    p.nx = tri.Of(v[0]->nx * v[0]->rhw, v[1]->nx * v[1]->rhw, v[2]->nx * v[2]->rhw);
    p.ny = tri.Of(v[0]->ny * v[0]->rhw, v[1]->ny * v[1]->rhw, v[2]->ny * v[2]->rhw);
    p.nz = tri.Of(v[0]->nz * v[0]->rhw, v[1]->nz * v[1]->rhw, v[2]->nz * v[2]->rhw);
  }
  return p;
}

uint32_t Channel(const Interp& i, int64_t x, int64_t y) {
  int64_t v = (i.At(x, y) + 32768) >> 16;
  return uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

uint32_t Diffuse(const Primitive& p, int64_t x, int64_t y) {
  if (p.colorConst) return p.color;
  return Pack(Channel(p.ca, x, y), Channel(p.cr, x, y), Channel(p.cg, x, y), Channel(p.cb, x, y));
}

void TexCoord(const Primitive& p, int64_t x, int64_t y, int64_t* s, int64_t* t) {
  if (!p.perspective) {
    *s = p.s.At(x, y);
    *t = p.t.At(x, y);
    return;
  }
  double q = p.q.At(double(x), double(y));
  if (q == 0) q = 1e-30;
  double sv = p.sq.At(double(x), double(y)) / q * kFix, tv = p.tq.At(double(x), double(y)) / q * kFix;
  // Far outside any texture: keep the values finite for the address arithmetic.
  *s = Round(std::clamp(sv, -1e15, 1e15));
  *t = Round(std::clamp(tv, -1e15, 1e15));
}

uint32_t DepthValue(const DrawSetup& ds, const Primitive& p, int64_t x, int64_t y) {
  double z = std::clamp(p.z.At(double(x), double(y)), 0.0, 1.0);
  return ds.depth.d16 ? uint32_t(std::lround(z * 65535.0)) : uint32_t(std::llround(z * 4294967295.0));
}

// std::llround of a value that is not negative: adding a half is exact below 2^52, so truncating the sum
// rounds halves up as llround does, without the library call. Values outside (and NaN) take the call.
__attribute__((always_inline)) inline int64_t RoundUnsigned(double v) {
  return v >= 0 && v < 4503599627370496.0 ? int64_t(v + 0.5) : std::llround(v);
}

uint32_t ToonPixel(const DrawSetup& ds, const Primitive& p, int64_t x, int64_t y, uint32_t texel) {
  double q = p.q.At(double(x), double(y));
  if (q == 0) q = 1e-30;
  double n[3] = {p.nx.At(double(x), double(y)) / q, p.ny.At(double(x), double(y)) / q,
                 p.nz.At(double(x), double(y)) / q};
  if (ds.toonCube && (n[0] != 0 || n[1] != 0 || n[2] != 0)) {
    // The program's own way: the cube holds unit vectors scaled into 0..1, expanded by 2n - 1.
    const uint32_t c = SampleCube(ds.cubeFaces, n[0], n[1], n[2]);
    n[0] = 2.0 * R(c) / 255.0 - 1.0, n[1] = 2.0 * G(c) / 255.0 - 1.0, n[2] = 2.0 * B(c) / 255.0 - 1.0;
  } else {
    double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0)
      for (double& c : n) c /= len;
  }
  // Each light term clamped to 0..1; one that is not a number (a normal that is not one) reads the ramp at 0.
  auto term = [](double d) { return d >= 0 ? std::min(d, 1.0) : 0.0; };
  double d1 = term(ds.toonDir1[0] * n[0] + ds.toonDir1[1] * n[1] + ds.toonDir1[2] * n[2]);
  double d2 = term(ds.toonDir2[0] * n[0] + ds.toonDir2[1] * n[1] + ds.toonDir2[2] * n[2]);
  uint32_t ramp = 0xFFFFFFFFu;
  if (ds.toonHasRamp)
    ramp = Sample(ds.ramp, RoundUnsigned(d1 * ds.ramp.tex.width * kFix), RoundUnsigned(d2 * ds.ramp.tex.height * kFix));
  uint32_t out = 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    int sh = 16 - 8 * i;
    double c = ds.toonLight[i] * ds.toonMaterial[i] * (((texel >> sh) & 0xFF) / 255.0) * (((ramp >> sh) & 0xFF) / 255.0);
    out |= uint32_t(RoundUnsigned(std::clamp(c, 0.0, 1.0) * 255.0)) << sh;
  }
  return out;
}

bool PlainArg(uint32_t arg, uint32_t sel) { return arg == sel; }
bool DiffuseArg(uint32_t arg) { return arg == TA_DIFFUSE || arg == TA_CURRENT; }

// Works out whether stage 0, for this constant diffuse colour, is a per-channel product of the
// texel (what the modulate kernel does); that covers every set-up the 2D renderer uses.
void ClassifyStage(DrawSetup& ds, uint32_t diffuse) {
  ds.stageKnown = true;
  ds.stageDiffuse = diffuse;
  ds.stageKernel = false;
  const Stage& st = ds.stage;
  uint32_t mod = 0xFFFFFFFFu, keep = 0xFFFFFFFFu, set = 0;
  auto part = [&](uint32_t op, uint32_t a1, uint32_t a2, uint32_t mask, uint32_t tf) -> bool {
    if (op == TOP_DISABLE) {
      keep &= ~mask, set |= diffuse & mask;
      return true;
    }
    if (op == TOP_MODULATE && ((PlainArg(a1, TA_TEXTURE) && DiffuseArg(a2)) || (PlainArg(a2, TA_TEXTURE) && DiffuseArg(a1)))) {
      mod = (mod & ~mask) | (diffuse & mask);
      return true;
    }
    uint32_t arg = op == TOP_SELECTARG1 ? a1 : (op == TOP_SELECTARG2 ? a2 : 0xFFFFFFFFu);
    if (arg == TA_TEXTURE) return true;
    if (DiffuseArg(arg)) {
      keep &= ~mask, set |= diffuse & mask;
      return true;
    }
    if (arg == TA_TFACTOR) {
      keep &= ~mask, set |= tf & mask;
      return true;
    }
    return false;
  };
  if (st.colorOp == TOP_DISABLE) {
    keep = 0, set = diffuse;
  } else {
    if (!part(st.colorOp, st.colorArg1, st.colorArg2, 0x00FFFFFFu, st.tfactor)) return;
    if (!part(st.alphaOp, st.alphaArg1, st.alphaArg2, 0xFF000000u, st.tfactor)) return;
  }
  ds.stageKernel = true;
  ds.modColor = mod;
  ds.andMask = keep;
  ds.orMask = set;
}

// Whether a run of one diffuse colour without a texture goes straight to the fill or blend kernel.
bool ConstRows(const DrawSetup& ds) {
  return ds.allowFast && !ds.toon && !ds.useTexture && ds.blendClass != 0 && !ds.zTest && !ds.zWrite;
}

// Rows y0 <= y < y1, pixels x0 <= x < x1, of one diffuse colour where ConstRows holds (fills,
// text): the stage is worked out once per colour.
// The thread's table of worked-out constant colours: text draws many short runs in a few colours and their
// coverage levels, each worked out once per draw.
struct ConstEntry {
  uint64_t generation = 0;
  uint32_t diffuse = 0, color = 0;
  ConstSource source;
};
constexpr int kConstEntries = 64;
thread_local ConstEntry constTable[kConstEntries];
thread_local uint64_t constGenerations = 0;

const ConstEntry& ConstEntryFor(const DrawSetup& ds, uint32_t diffuse) {
  ConstEntry& e = constTable[(diffuse * 0x9E3779B1u) >> 26];
  if (e.generation != ds.constGeneration || e.diffuse != diffuse) {
    e.generation = ds.constGeneration;
    e.diffuse = diffuse;
    e.color = CombineStage(ds.stage, diffuse, 0);
    e.source = MakeConstSource(e.color, ds.spanBlend);
  }
  return e;
}

inline void ShadeConstRow(const DrawSetup& ds, const ConstEntry& e, uint32_t* row, int32_t n) {
  if (ds.blendClass == 1) {
    FillRow(row, n, e.color);
  } else if (n <= 3) {
    // Text is mostly runs of one to three pixels: a row kernel's set-up costs more than they do. Each
    // pixel goes through the kernels' steps (d * weight + bias per channel, the exact division by
    // 255, the saturating add) in the low lanes of a vector.
    const ConstSource& c = e.source;
    if (c.skip) return;
    const __m128i w = _mm_set1_epi64x(int64_t(c.weight)), b = _mm_set1_epi64x(int64_t(c.bias));
    const __m128i add = _mm_cvtsi32_si128(int(c.add)), z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    for (int32_t i = 0; i < n; ++i) {
      const __m128i t = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(row[i])), z), w), b);
      const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
      row[i] = uint32_t(_mm_cvtsi128_si32(_mm_adds_epu8(_mm_packus_epi16(q, q), add)));
    }
  } else {
    ds.kernels->blendConst(row, n, e.source);
  }
}

void ShadeConstRows(DrawSetup& ds, uint32_t diffuse, int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
  const ConstEntry& e = ConstEntryFor(ds, diffuse);
  for (int32_t y = y0; y < y1; ++y) ShadeConstRow(ds, e, ds.color.pixels + int64_t(y) * ds.color.pitch + x0, x1 - x0);
}

// Where the texels of rows y0 <= y < y1, pixels x0 <= x < x1 of an axis-aligned quad of one colour and affine
// texture planes s, t lie when it maps one texel to one pixel both ways (sprites at their own size), and how the
// stage makes them its output: the modulate kernel with the stage's masks, the texture's alpha set where it is
// opaque; as they are when `asIs`. False when the quad is not such a one or its stage needs the per-pixel formula.
struct TexelRows {
  const uint32_t* texels = nullptr;  // the texel of pixel (x0, y0)
  int32_t pitch = 0;
  uint32_t texOr = 0;
  bool asIs = false;
  bool opaque = false;  // every pixel of the stage's output has alpha 255
  int32_t alpha = -1;   // the alpha of every pixel of the output when it is one value
};

// The texel of pixel (x0, y0) as an offset into the texture's pixels, where the planes map a texel to a pixel.
bool TexelOrigin(const DrawSetup& ds, const Interp& s, const Interp& t, int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                 int64_t* offset) {
  if (s.a != 65536 || s.b != 0 || t.a != 0 || t.b != 65536) return false;
  const Texels& tx = ds.sampler.tex;
  int64_t s0 = s.At(x0, y0), t0 = t.At(x0, y0);
  if (ds.sampler.linear) {
    // Filtered, a texel per pixel where both weights round to nothing.
    s0 = BilinearPos(s0), t0 = BilinearPos(t0);
    if (BilinearWeight(s0) != 0 || BilinearWeight(t0) != 0) return false;
  }
  const int64_t i0 = s0 >> 16, j0 = t0 >> 16;
  if (i0 < 0 || i0 + (x1 - x0) > tx.width || j0 < 0 || j0 + (y1 - y0) > tx.height) return false;
  *offset = j0 * int64_t(tx.pitch) + i0;
  return true;
}

// What the stage's kernel (modulate, masks) does to a texel: its colour channels kept as they are; its alpha
// kept as it is; the alpha it gives a texel of alpha 255.
inline bool StageKeepsColour(const DrawSetup& ds) {
  return (ds.modColor | 0xFF000000u) == 0xFFFFFFFFu && (ds.andMask | 0xFF000000u) == 0xFFFFFFFFu &&
         (ds.orMask & 0x00FFFFFFu) == 0;
}
inline bool StageKeepsAlpha(const DrawSetup& ds) {
  return (ds.modColor >> 24) == 0xFF && (ds.andMask >> 24) == 0xFF && (ds.orMask >> 24) == 0;
}
inline uint32_t StageAlphaOfOpaque(const DrawSetup& ds) {
  return ((ds.modColor >> 24) & (ds.andMask >> 24)) | (ds.orMask >> 24);
}

// The stage's part of TexelRows for one colour (all but where the texels lie).
bool TexelStageOf(DrawSetup& ds, uint32_t color, TexelRows* out) {
  if (!ds.allowFast || ds.toon || !ds.useTexture || ds.blendClass == 0) return false;
  if (!ds.stageKnown || ds.stageDiffuse != color) ClassifyStage(ds, color);
  if (!ds.stageKernel) return false;
  const Texels& tx = ds.sampler.tex;
  out->pitch = tx.pitch;
  out->texOr = tx.opaque ? 0xFF000000u : 0;
  // With every texel's alpha 255 the output's is the diffuse or factor alpha the stage takes.
  out->alpha = -1;
  if ((ds.andMask >> 24) == 0)
    out->alpha = int32_t(ds.orMask >> 24);
  else if (tx.opaque || tx.opaqueTexels)
    out->alpha = int32_t(StageAlphaOfOpaque(ds));
  out->opaque = out->alpha == 255;
  // Texels whose stored alpha is 255 are their own output wherever the output is opaque.
  const bool alphaAsIs = (StageKeepsAlpha(ds) && out->texOr == 0) || (out->opaque && tx.opaqueTexels);
  out->asIs = StageKeepsColour(ds) && alphaAsIs;
  return true;
}

bool TexelRowsOf(DrawSetup& ds, uint32_t color, const Interp& s, const Interp& t, int32_t y0, int32_t y1, int32_t x0,
                 int32_t x1, TexelRows* out) {
  int64_t offset = 0;
  if (!TexelStageOf(ds, color, out) || !TexelOrigin(ds, s, t, y0, y1, x0, x1, &offset)) return false;
  out->texels = ds.sampler.tex.pixels + offset;
  return true;
}

// How the texel rows of such a quad without depth become its pixels, with ShadeRow's decisions taken once for
// the quad: the rows of texels it reads (in place) and the kernel steps that make each target row of them.
struct TexelPlan {
  enum class Step : uint8_t {
    None,           // nothing changes
    Rows,           // the blend kernel over the texel rows
    Copy,           // the texel rows copied with bits set (texOr)
    Modulate,       // the stage's modulate written straight into the target
    ModulateBlend,  // the stage's modulate, then the blend kernel
  };
  Step step = Step::None;
  SpanBlend blend;
  uint32_t texOr = 0, mod = 0, andMask = 0, orMask = 0;
  const uint32_t* texels = nullptr;  // the texel of pixel (x0, y0)
  int32_t pitch = 0;

  // The same steps (for any texels).
  bool SameSteps(const TexelPlan& o) const {
    return step == o.step && blend.color == o.blend.color && blend.alpha == o.blend.alpha &&
           blend.test == o.blend.test && blend.func == o.blend.func && blend.ref == o.blend.ref && texOr == o.texOr &&
           mod == o.mod && andMask == o.andMask && orMask == o.orMask;
  }
};

// The steps of such quads of one colour (all of the plan but its texels, whose offset `premultiplied` says where
// to take from: the premultiplied copy of the texels or the texels); false when they are not such quads.
bool TexelStepsOf(DrawSetup& ds, uint32_t color, TexelPlan* plan, bool* premultiplied) {
  TexelRows tr;
  if (ds.zTest || ds.zWrite || !TexelStageOf(ds, color, &tr)) return false;
  TexelPlan& p = *plan;
  p.pitch = tr.pitch;
  *premultiplied = false;
  // Opaque output (a picture without a transparent texel): the blend is what it comes to for such pixels, for
  // the usual blend a copy.
  SpanBlend blend = ds.spanBlend;
  bool copies = ds.blendClass == 1;
  if (!copies && tr.opaque) {
    if (!OpaqueSourceBlend(ds.spanBlend, &blend)) {
      p.step = TexelPlan::Step::None;
      return true;
    }
    copies = blend.color == ChannelOp::Copy && blend.alpha == ChannelOp::Copy;
  }
  if (tr.asIs) {
    // The whole quad in one call: a sprite's rows are short, and set-up per row would be much of it.
    p.step = TexelPlan::Step::Rows;
    SpanBlend added;
    if (copies) {
      p.blend = SpanBlend{};
    } else if (ds.sampler.tex.premultiplied && AddsPremultiplied(blend, &added)) {
      *premultiplied = true;
      p.blend = added;
    } else {
      p.blend = blend;
    }
    return true;
  }
  p.texOr = tr.texOr, p.mod = ds.modColor, p.andMask = ds.andMask, p.orMask = ds.orMask;
  p.blend = blend;
  // An opaque copy writes the stage's result straight into the target, the whole row at once; a stage that only
  // sets bits (alpha from the texture factor) is a copy with them set.
  if (!copies)
    p.step = TexelPlan::Step::ModulateBlend;
  else if (ds.modColor == 0xFFFFFFFFu && (ds.andMask | ds.orMask) == 0xFFFFFFFFu)
    p.step = TexelPlan::Step::Copy, p.texOr = tr.texOr | ds.orMask;
  else
    p.step = TexelPlan::Step::Modulate;
  return true;
}

// The texels of a plan from its steps and the texel offset of its first pixel.
const uint32_t* PlanTexels(const DrawSetup& ds, bool premultiplied, int64_t offset) {
  return (premultiplied ? ds.sampler.tex.premultiplied : ds.sampler.tex.pixels) + offset;
}

// The plan of rows y0 <= y < y1, pixels x0 <= x < x1 of such a quad; false when the quad is not such a one.
bool TexelPlanOf(DrawSetup& ds, uint32_t color, const Interp& s, const Interp& t, int32_t y0, int32_t y1, int32_t x0,
                 int32_t x1, TexelPlan* plan) {
  bool premultiplied = false;
  int64_t offset = 0;
  if (!TexelStepsOf(ds, color, plan, &premultiplied) || !TexelOrigin(ds, s, t, y0, y1, x0, x1, &offset)) return false;
  plan->texels = PlanTexels(ds, premultiplied, offset);
  return true;
}

// `rows` rows of n pixels of a plan from target pixel `target` on, `texels` being the texels of its first row.
void RunTexelPlan(const DrawSetup& ds, const TexelPlan& p, uint32_t* target, const uint32_t* texels, int n,
                  int rows) {
  const SpanKernels& k = *ds.kernels;
  const int32_t pitch = ds.color.pitch;
  switch (p.step) {
    case TexelPlan::Step::None: return;
    case TexelPlan::Step::Rows: return k.blendRows(target, pitch, texels, p.pitch, n, rows, p.blend);
    default: break;
  }
  uint32_t buf[kChunk];
  for (int row = 0; row < rows; ++row, target += pitch, texels += p.pitch) {
    if (p.step == TexelPlan::Step::Copy) {
      k.copy(target, texels, n, p.texOr);
    } else if (p.step == TexelPlan::Step::Modulate) {
      k.modulate(target, texels, n, p.texOr, p.mod, p.andMask, p.orMask);
    } else {
      for (int c = 0; c < n; c += kChunk) {
        const int m = std::min(kChunk, n - c);
        k.modulate(buf, texels + c, m, p.texOr, p.mod, p.andMask, p.orMask);
        k.blend(target + c, buf, m, p.blend);
      }
    }
  }
}

// Rows y0 <= y < y1, pixels x0 <= x < x1 of such a quad without depth: the texel rows are read in place and go
// straight to the stage and blend kernels. False (nothing drawn) when the quad is not such a one.
bool ShadeTexels(DrawSetup& ds, uint32_t color, const Interp& s, const Interp& t, int32_t y0, int32_t y1, int32_t x0,
                 int32_t x1) {
  TexelPlan p;
  if (!TexelPlanOf(ds, color, s, t, y0, y1, x0, x1, &p)) return false;
  RunTexelPlan(ds, p, ds.color.pixels + int64_t(y0) * ds.color.pitch + x0, p.texels, x1 - x0, y1 - y0);
  return true;
}

// ---- Sprites held back by a QuadRowBatch.

struct HeldQuad {
  const uint32_t* texels;  // the texel of the quad's first pixel
  int32_t x0, n, y0, y1;
  uint32_t plan;  // its steps among the batch's plans
};

// The thread's held quads; their memory stays from batch to batch.
struct HeldQuads {
  std::vector<HeldQuad> quads;
  std::vector<TexelPlan> plans;
  std::vector<uint64_t> order;  // the quads by first row, then by batch order
  std::vector<uint32_t> active;
  std::vector<RowSegment> segments;
  // The batch's quads pile up: they are drawn as they come.
  bool piled = false;
};
thread_local HeldQuads held;

// Held quads are drawn when this many wait: the batch's tables stay small and in the cache.
constexpr size_t kMostHeld = 4096;

// Rows y0 <= y < y1 of `count` held quads, quad(k) the k-th, all of one plan: row by row across them, in one
// kernel call for the usual blend.
template <class Quad>
void DrawBandOf(const DrawSetup& ds, const HeldQuads& h, size_t count, Quad&& quad, int32_t y0, int32_t y1) {
  const TexelPlan& p = h.plans[quad(0).plan];
  uint32_t* const target = ds.color.pixels + int64_t(y0) * ds.color.pitch;
  if (p.step != TexelPlan::Step::Rows) {
    for (size_t k = 0; k < count; ++k) {
      const HeldQuad& q = quad(k);
      RunTexelPlan(ds, p, target + q.x0, q.texels + int64_t(y0 - q.y0) * p.pitch, q.n, y1 - y0);
    }
    return;
  }
  RowSegment* segments = held.segments.data();
  for (size_t k = 0; k < count; ++k) {
    const HeldQuad& q = quad(k);
    segments[k] = {target + q.x0, q.texels + int64_t(y0 - q.y0) * p.pitch, q.n};
  }
  ds.kernels->blendSegments(segments, int(count), y1 - y0, ds.color.pitch, p.pitch, p.blend);
}

// The same for the held quads `first` to `last` (indices into the held quads).
void DrawBand(const DrawSetup& ds, const HeldQuads& h, const uint32_t* first, const uint32_t* last, int32_t y0,
              int32_t y1) {
  DrawBandOf(ds, h, size_t(last - first), [&](size_t k) -> const HeldQuad& { return h.quads[first[k]]; }, y0, y1);
}

// Held quads that come as a layer of tiles in rows: each row's quads of one height, side by side from left to
// right, each row below the one before it. Every row of quads is then one band, in batch order, and no pixel has
// two quads: they are drawn so in one pass, without the sweep. False (nothing drawn) for quads in any other layout.
bool DrawHeldRows(const DrawSetup& ds, const HeldQuads& h) {
  const HeldQuad* const q = h.quads.data();
  const size_t count = h.quads.size();
  for (size_t i = 1; i < count; ++i) {
    const HeldQuad &a = q[i - 1], &b = q[i];
    const bool sameRow = b.y0 == a.y0 && b.y1 == a.y1 && b.x0 >= a.x0 + a.n;
    if (!sameRow && b.y0 < a.y1) return false;
  }
  // Runs of quads of one row and one plan.
  for (size_t first = 0; first < count;) {
    size_t end = first + 1;
    while (end < count && q[end].y0 == q[first].y0 && q[end].plan == q[first].plan) ++end;
    DrawBandOf(ds, h, end - first, [&](size_t k) -> const HeldQuad& { return q[first + k]; }, q[first].y0,
               q[first].y1);
    first = end;
  }
  return true;
}

// The sweep down the rows of the held quads (in h.order, by first row): band(first, last, y0, y1) for each band of
// rows y0 <= y < y1 that the same quads cover, those quads (indices into the held quads) in batch order. Stops
// when band answers false; answers whether it went to the end.
template <class Band>
bool SweepHeld(HeldQuads& h, Band&& band) {
  const size_t count = h.quads.size();
  std::vector<uint32_t>& active = h.active;
  active.clear();
  auto quadAt = [&](size_t k) -> const HeldQuad& { return h.quads[uint32_t(h.order[k])]; };
  size_t next = 0;
  int32_t y = quadAt(0).y0;
  for (;;) {
    if (active.empty()) {
      if (next == count) return true;
      y = quadAt(next).y0;
    }
    for (; next < count && quadAt(next).y0 == y; ++next) {
      const uint32_t i = uint32_t(h.order[next]);
      // Mostly later in the batch than every quad still active (a layer of tiles row after row).
      if (active.empty() || active.back() < i)
        active.push_back(i);
      else
        active.insert(std::upper_bound(active.begin(), active.end(), i), i);
    }
    int32_t end = next < count ? quadAt(next).y0 : INT32_MAX;
    for (uint32_t i : active) end = std::min(end, h.quads[i].y1);
    if (!band(active.data(), active.data() + active.size(), y, end)) return false;
    y = end;
    active.erase(std::remove_if(active.begin(), active.end(), [&](uint32_t i) { return h.quads[i].y1 <= y; }),
                 active.end());
  }
}

void DrawHeld(const DrawSetup& ds) {
  HeldQuads& h = held;
  const size_t count = h.quads.size();
  auto oneByOne = [&] {
    for (const HeldQuad& q : h.quads)
      RunTexelPlan(ds, h.plans[q.plan], ds.color.pixels + int64_t(q.y0) * ds.color.pitch + q.x0, q.texels, q.n,
                   q.y1 - q.y0);
  };
  if (h.segments.size() < count) h.segments.resize(count);
  if (count == 1) {
    oneByOne();
  } else if (!DrawHeldRows(ds, h)) {
    // The quads by first row (a quad's place in the batch breaks ties, so the sort is stable).
    h.order.resize(count);
    for (size_t i = 0; i < count; ++i) h.order[i] = (uint64_t(uint32_t(h.quads[i].y0) ^ 0x80000000u) << 32) | i;
    if (!std::is_sorted(h.order.begin(), h.order.end())) std::sort(h.order.begin(), h.order.end());
    // Row by row where the quads of every band lie side by side, left to right in batch order (layers of tiles,
    // in rows or in columns): there no pixel has two of them. Where they pile up, the next quad of a row reads
    // the pixels the last one has just stored, and the processor waits for each store; quad by quad, the
    // quads a pixel has are far apart. The bands go row by row down to the first whose quads pile up; the rows
    // from there on go quad by quad. Either way a pixel gets its quads in batch order.
    int32_t pileRow = INT32_MIN;
    const bool sideBySide = SweepHeld(h, [&](const uint32_t* first, const uint32_t* last, int32_t y0, int32_t y1) {
      for (const uint32_t* i = first + 1; i < last; ++i)
        if (h.quads[*i].x0 < h.quads[i[-1]].x0 + h.quads[i[-1]].n) {
          pileRow = y0;
          return false;
        }
      // Runs of quads of one plan, in batch order.
      for (const uint32_t* a = first; a != last;) {
        const uint32_t* b = a + 1;
        while (b != last && h.quads[*b].plan == h.quads[*a].plan) ++b;
        DrawBand(ds, h, a, b, y0, y1);
        a = b;
      }
      return true;
    });
    if (!sideBySide) {
      for (const HeldQuad& q : h.quads) {
        const int32_t from = std::max(q.y0, pileRow);
        if (from >= q.y1) continue;
        const TexelPlan& p = h.plans[q.plan];
        RunTexelPlan(ds, p, ds.color.pixels + int64_t(from) * ds.color.pitch + q.x0,
                     q.texels + int64_t(from - q.y0) * p.pitch, q.n, q.y1 - from);
      }
    }
  }
  h.quads.clear();
  h.plans.clear();
}

// What a QuadRowBatch holds is drawn before anything else is.
inline void DrawHeldFirst(const DrawSetup& ds) {
  if (ds.holdQuads && !held.quads.empty()) DrawHeld(ds);
}

// `samePlan`: p has the steps of the plan the caller held its last quad with (the held quads' last plan, if that
// quad was held and nothing has been drawn since).
__attribute__((always_inline)) inline void Hold(const DrawSetup& ds, const TexelPlan& p, int32_t x0, int32_t y0,
                                                int32_t x1, int32_t y1, bool samePlan = false) {
  HeldQuads& h = held;
  // A quad that shares pixels with the one before it: the batch's quads pile up, and are better drawn quad by
  // quad (see DrawHeld), each as soon as it is set up, while the next one's set-up waits for its memory.
  if (!h.piled && !h.quads.empty()) {
    const HeldQuad& last = h.quads.back();
    h.piled = last.x0 < x1 && x0 < last.x0 + last.n && last.y0 < y1 && y0 < last.y1;
    if (h.piled) DrawHeld(ds);
  }
  if (h.piled) {
    RunTexelPlan(ds, p, ds.color.pixels + int64_t(y0) * ds.color.pitch + x0, p.texels, x1 - x0, y1 - y0);
    return;
  }
  if (h.quads.size() >= kMostHeld) DrawHeld(ds);
  const bool lastPlan = !h.plans.empty() && ((samePlan && !h.quads.empty()) ||
                                             (h.plans.back().SameSteps(p) && h.plans.back().pitch == p.pitch));
  if (!lastPlan) h.plans.push_back(p);
  h.quads.push_back({p.texels, x0, x1 - x0, y0, y1, uint32_t(h.plans.size() - 1)});
}

bool ShadeTexelRows(DrawSetup& ds, const Primitive& p, int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
  return p.colorConst && !p.perspective && ShadeTexels(ds, p.color, p.s, p.t, y0, y1, x0, x1);
}

// ---- The 3D row: depth-tested triangles (lit, textured or both, or toon-shaded).
// Each run of the row is taken in three passes: the depths of all its pixels, two at a time, with the
// depth test (and write) deciding which pixels go on; the texture coordinates of those, two at a time;
// then their texels, colours and stores. Every value is the one the reference pipeline computes for the
// pixel (the same double expressions, the same rounding), so the two agree bit for bit; the gain is that
// hidden pixels are never textured or shaded, and that the per-pixel decisions are taken once per row.

// Whether the 3D row may take the pixels: depth on and no alpha test.
bool Use3dRow(const DrawSetup& ds) {
  return ds.allowFast && !ds.alphaTest && (ds.zTest || ds.zWrite) && ds.depth.values != nullptr;
}

// Stage 0 as texture x diffuse per channel with the alpha taken from the texel, from the diffuse colour, or
// their product (what lit, textured meshes use). 0: another stage; 1 alpha of the texel; 2 of the diffuse;
// 3 their product.
int ModulateKind(const Stage& st) {
  if (!st.textureBound || st.colorOp != TOP_MODULATE) return 0;
  const bool diffuse1 = st.colorArg1 == TA_DIFFUSE || st.colorArg1 == TA_CURRENT;
  const bool diffuse2 = st.colorArg2 == TA_DIFFUSE || st.colorArg2 == TA_CURRENT;
  if (!((st.colorArg1 == TA_TEXTURE && diffuse2) || (st.colorArg2 == TA_TEXTURE && diffuse1))) return 0;
  auto isDiffuse = [](uint32_t a) { return a == TA_DIFFUSE || a == TA_CURRENT; };
  if ((st.alphaOp == TOP_SELECTARG1 && st.alphaArg1 == TA_TEXTURE) ||
      (st.alphaOp == TOP_SELECTARG2 && st.alphaArg2 == TA_TEXTURE))
    return 1;
  if ((st.alphaOp == TOP_SELECTARG1 && isDiffuse(st.alphaArg1)) ||
      (st.alphaOp == TOP_SELECTARG2 && isDiffuse(st.alphaArg2)))
    return 2;
  if (st.alphaOp == TOP_MODULATE && ((st.alphaArg1 == TA_TEXTURE && isDiffuse(st.alphaArg2)) ||
                                     (st.alphaArg2 == TA_TEXTURE && isDiffuse(st.alphaArg1))))
    return 3;
  return 0;
}

// Depths of pixels cx .. cx + n - 1 of row y as DepthValue gives them: the plane evaluated in the same
// order of operations, clamped, scaled and rounded half up (exact: below 2^32 a half is representable).
// A depth that is not a number comes out as 0, as the reference's rounding makes it.
void DepthRun(const DrawSetup& ds, const DPlane& z, int32_t y, int32_t cx, int n, uint32_t* out) {
  const double by = z.b * double(y);
  const __m128d a = _mm_set1_pd(z.a), c = _mm_set1_pd(z.c), b = _mm_set1_pd(by);
  const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
  const __m128d scale = _mm_set1_pd(ds.depth.d16 ? 65535.0 : 4294967295.0);
  __m128d x = _mm_set_pd(double(cx + 1), double(cx));
  const __m128d two = _mm_set1_pd(2.0);
  alignas(16) double v[2];
  int i = 0;
  for (; i + 1 < n; i += 2, x = _mm_add_pd(x, two)) {
    __m128d d = _mm_add_pd(_mm_add_pd(c, _mm_mul_pd(a, x)), b);
    // max(0, d) keeps a NaN; cmpord turns it into 0 below.
    const __m128d ordered = _mm_cmpord_pd(d, d);
    d = _mm_min_pd(_mm_max_pd(d, zero), one);
    d = _mm_and_pd(_mm_add_pd(_mm_mul_pd(d, scale), half), ordered);
    _mm_store_pd(v, d);
    out[i] = uint32_t(int64_t(v[0]));
    out[i + 1] = uint32_t(int64_t(v[1]));
  }
  for (; i < n; ++i) {
    const double d = z.c + z.a * double(cx + i) + by;
    out[i] = std::isnan(d) ? 0 : uint32_t(int64_t(std::clamp(d, 0.0, 1.0) * (ds.depth.d16 ? 65535.0 : 4294967295.0) + 0.5));
  }
}

// Perspective texture coordinates of the pixels xs[0 .. n) of row y, as TexCoord gives them.
void PerspectiveRun(const Primitive& p, int32_t y, const int32_t* xs, int n, int64_t* s, int64_t* t) {
  const double fy = double(y);
  const double qb = p.q.b * fy, sb = p.sq.b * fy, tb = p.tq.b * fy;
  const __m128d qa = _mm_set1_pd(p.q.a), qc = _mm_set1_pd(p.q.c), qB = _mm_set1_pd(qb);
  const __m128d sa = _mm_set1_pd(p.sq.a), sc = _mm_set1_pd(p.sq.c), sB = _mm_set1_pd(sb);
  const __m128d ta = _mm_set1_pd(p.tq.a), tc = _mm_set1_pd(p.tq.c), tB = _mm_set1_pd(tb);
  const __m128d zero = _mm_setzero_pd(), tiny = _mm_set1_pd(1e-30), fix = _mm_set1_pd(kFix);
  const __m128d lo = _mm_set1_pd(-1e15), hi = _mm_set1_pd(1e15);
  alignas(16) double sv[2], tv[2];
  int i = 0;
  for (; i + 1 < n; i += 2) {
    const __m128d x = _mm_set_pd(double(xs[i + 1]), double(xs[i]));
    __m128d q = _mm_add_pd(_mm_add_pd(qc, _mm_mul_pd(qa, x)), qB);
    const __m128d isZero = _mm_cmpeq_pd(q, zero);
    q = _mm_or_pd(_mm_andnot_pd(isZero, q), _mm_and_pd(isZero, tiny));
    const __m128d su = _mm_add_pd(_mm_add_pd(sc, _mm_mul_pd(sa, x)), sB);
    const __m128d tu = _mm_add_pd(_mm_add_pd(tc, _mm_mul_pd(ta, x)), tB);
    // Clamped with the value second, so that a NaN stays a NaN as std::clamp leaves it.
    _mm_store_pd(sv, _mm_min_pd(hi, _mm_max_pd(lo, _mm_mul_pd(_mm_div_pd(su, q), fix))));
    _mm_store_pd(tv, _mm_min_pd(hi, _mm_max_pd(lo, _mm_mul_pd(_mm_div_pd(tu, q), fix))));
    s[i] = Round(sv[0]), s[i + 1] = Round(sv[1]);
    t[i] = Round(tv[0]), t[i + 1] = Round(tv[1]);
  }
  for (; i < n; ++i) TexCoord(p, xs[i], y, &s[i], &t[i]);
}

// Sample() for a filtered texture: the same texels and the same integer steps, with the four channels of
// each pass worked in one register (pairs of 16-bit values multiplied and summed into 32-bit lanes). A
// texture whose sides are powers of two and wraps both ways finds its texels with a mask.
struct FilteredSampler {
  explicit FilteredSampler(const Sampler& s)
      : s(s), maskU(s.tex.width - 1), maskV(s.tex.height - 1),
        wrapMasks(s.addressU == TADDRESS_WRAP && s.addressV == TADDRESS_WRAP && s.tex.width > 0 &&
                  s.tex.height > 0 && (s.tex.width & (s.tex.width - 1)) == 0 &&
                  (s.tex.height & (s.tex.height - 1)) == 0) {}

  uint32_t operator()(int64_t su, int64_t tv) const {
    const int64_t x = BilinearPos(su), y = BilinearPos(tv);
    const int64_t i = x >> 16, j = y >> 16;
    const uint32_t fx = BilinearWeight(x), fy = BilinearWeight(y);
    uint32_t p00, p10, p01, p11;
    if (wrapMasks) {
      const uint32_t* row0 = s.tex.pixels + int64_t(j & maskV) * s.tex.pitch;
      const uint32_t* row1 = s.tex.pixels + int64_t((j + 1) & maskV) * s.tex.pitch;
      const int64_t i0 = i & maskU, i1 = (i + 1) & maskU;
      const uint32_t opaque = s.tex.opaque ? 0xFF000000u : 0;
      p00 = row0[i0] | opaque, p10 = row0[i1] | opaque, p01 = row1[i0] | opaque, p11 = row1[i1] | opaque;
    } else {
      p00 = Texel(s, i, j), p10 = Texel(s, i + 1, j), p01 = Texel(s, i, j + 1), p11 = Texel(s, i + 1, j + 1);
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i wy = _mm_set1_epi32(int32_t(fy << 16 | (kBilinearOne - fy)));
    const __m128i wx = _mm_set1_epi32(int32_t(fx << 16 | (kBilinearOne - fx)));
    // Per channel: c0 (1024 - fy) + c1 fy, then + 4 >> 3.
    auto vertical = [&](uint32_t c0, uint32_t c1) {
      const __m128i pairs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(c0)), _mm_cvtsi32_si128(int32_t(c1))), zero);
      return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, wy), _mm_set1_epi32(4)), 3);
    };
    const __m128i v0 = _mm_packs_epi32(vertical(p00, p01), zero), v1 = _mm_packs_epi32(vertical(p10, p11), zero);
    __m128i h = _mm_madd_epi16(_mm_unpacklo_epi16(v0, v1), wx);
    h = _mm_srli_epi32(_mm_add_epi32(h, _mm_set1_epi32(65536)), 17);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(h, zero), zero)));
  }

  const Sampler& s;
  const int64_t maskU, maskV;
  const bool wrapMasks;
};

void Shade3dRow(DrawSetup& ds, const Primitive& p, int32_t y, int32_t x0, int32_t x1) {
  uint32_t* row = ds.color.pixels + int64_t(y) * ds.color.pitch;
  uint32_t* depthRow = ds.depth.values + int64_t(y) * ds.depth.pitch;
  const int modulate = ds.useTexture && !ds.toon ? ModulateKind(ds.stage) : 0;
  const bool store = !ds.blend.enable && ds.blend.writeMask == 0xF;
  const FilteredSampler filtered(ds.sampler);
  auto sample = [&](int64_t su, int64_t tv) { return ds.sampler.linear ? filtered(su, tv) : Sample(ds.sampler, su, tv); };
  alignas(16) uint32_t depth[kChunk];
  int32_t xs[kChunk];
  int64_t s[kChunk], t[kChunk];
  for (int32_t cx = x0; cx < x1; cx += kChunk) {
    const int n = std::min(kChunk, x1 - cx);
    DepthRun(ds, p.z, y, cx, n, depth);
    // The depth test and write decide which pixels are shaded.
    int m = 0;
    for (int i = 0; i < n; ++i) {
      uint32_t& stored = depthRow[cx + i];
      if (ds.zTest && !Compare(ds.zFunc, depth[i], stored)) continue;
      if (ds.zWrite) stored = depth[i];
      xs[m++] = cx + i;
    }
    if (m == 0) continue;
    if (ds.useTexture) {
      if (p.perspective) {
        PerspectiveRun(p, y, xs, m, s, t);
      } else {
        for (int i = 0; i < m; ++i) s[i] = p.s.At(xs[i], y), t[i] = p.t.At(xs[i], y);
      }
    }
    for (int i = 0; i < m; ++i) {
      const int32_t x = xs[i];
      const uint32_t diffuse = ds.toon ? 0 : Diffuse(p, x, y);
      uint32_t color;
      if (ds.toon) {
        color = ToonPixel(ds, p, x, y, ds.useTexture ? sample(s[i], t[i]) : 0xFFFFFFFFu);
      } else if (!ds.useTexture) {
        color = CombineStage(ds.stage, diffuse, 0);
      } else {
        const uint32_t texel = sample(s[i], t[i]);
        if (modulate != 0) {
          const uint32_t alpha = modulate == 1 ? A(texel) : modulate == 2 ? A(diffuse) : Mul255(A(texel), A(diffuse));
          color = Pack(alpha, Mul255(R(texel), R(diffuse)), Mul255(G(texel), G(diffuse)), Mul255(B(texel), B(diffuse)));
        } else {
          color = CombineStage(ds.stage, diffuse, texel);
        }
      }
      row[x] = store ? color : BlendPixel(ds.blend, color, row[x]);
    }
  }
}

// Whether the stage's kernel leaves texels (texOr: bits set in each) as they are.
inline bool StageKeepsTexels(const DrawSetup& ds, uint32_t texOr) {
  return ds.modColor == 0xFFFFFFFFu && ds.andMask == 0xFFFFFFFFu && ds.orMask == 0 && texOr == 0;
}

// Whether the stage gives the filtered kernels' samples back as they are. The kernels set the alpha of an opaque
// texture's samples, and texels whose alpha is 255 filter to alpha 255 away from a border colour; a stage that
// sets alpha 255 over them changes nothing either.
bool StageKeepsSamples(const DrawSetup& ds) {
  if (!StageKeepsColour(ds)) return false;
  if (StageKeepsAlpha(ds)) return true;
  const Sampler& s = ds.sampler;
  const bool opaqueSamples = (s.tex.opaque || s.tex.opaqueTexels) && s.addressU != TADDRESS_BORDER &&
                             s.addressV != TADDRESS_BORDER;
  return opaqueSamples && StageAlphaOfOpaque(ds) == 0xFF;
}

// A run of n texels (texOr: bits set in each) of one diffuse colour through the stage's kernel and the blend, into
// dst, where the stage has a kernel and the blend needs no depth; buf is room for n pixels.
void StageAndBlendRun(const DrawSetup& ds, uint32_t* dst, const uint32_t* tex, int n, uint32_t texOr, uint32_t* buf) {
  const SpanKernels& k = *ds.kernels;
  const uint32_t* src = tex;
  if (!StageKeepsTexels(ds, texOr)) {
    // An opaque copy writes the stage's result straight into the target.
    uint32_t* out = ds.blendClass == 1 ? dst : buf;
    k.modulate(out, tex, n, texOr, ds.modColor, ds.andMask, ds.orMask);
    if (out == dst) return;
    src = buf;
  }
  if (ds.blendClass == 1)
    k.copy(dst, src, n, 0);
  else
    k.blend(dst, src, n, ds.spanBlend);
}

// Shades the pixels x0 <= x < x1 of row y.
void ShadeRow(DrawSetup& ds, const Primitive& p, int32_t y, int32_t x0, int32_t x1) {
  if (p.colorConst && ConstRows(ds)) return ShadeConstRows(ds, p.color, y, y + 1, x0, x1);
  if (Use3dRow(ds)) return Shade3dRow(ds, p, y, x0, x1);
  uint32_t* row = ds.color.pixels + int64_t(y) * ds.color.pitch;
  // The target two rows down, under this piece, is asked for: mostly where the triangle's row after next lies.
  // The target's rows lie a page or more apart and the processor's own prefetch does not cross to them; in a
  // frame drawn in full, the blends waited for them row after row.
  if (y + 2 < ds.clipY1) {
    const uint32_t* ahead = row + 2 * int64_t(ds.color.pitch);
    PrefetchLines(ahead + x0, ahead + x1 - 1);
  }
  const SpanKernels& k = *ds.kernels;
  const bool fast = ds.allowFast && !ds.toon;
  const bool plainBlend = fast && ds.blendClass != 0 && !ds.zTest && !ds.zWrite;
  uint32_t texBuf[kChunk], srcBuf[kChunk];
  if (fast && p.colorConst && ds.useTexture && (!ds.stageKnown || ds.stageDiffuse != p.color))
    ClassifyStage(ds, p.color);
  // An opaque copy of filtered samples the stage keeps as they are is sampled straight into the target.
  const bool sampleIntoRow = plainBlend && ds.blendClass == 1 && p.colorConst && ds.useTexture && ds.stageKernel &&
                             ds.sampler.linear && !p.perspective && StageKeepsSamples(ds);
  for (int32_t cx = x0; cx < x1; cx += kChunk) {
    const int n = std::min(kChunk, x1 - cx);
    const uint32_t* tex = texBuf;
    uint32_t* const samples = sampleIntoRow ? row + cx : texBuf;
    uint32_t texOr = 0;
    if (ds.useTexture) {
      bool done = false;
      if (fast && !p.perspective && p.t.a == 0) {
        int64_t s0 = p.s.At(cx, y), t0 = p.t.At(cx, y);
        const Texels& tx = ds.sampler.tex;
        if (p.s.a == 65536) {
          // One texel per pixel: the row of texels is read in place.
          // Filtered, that holds where both weights round to nothing.
          const bool linear = ds.sampler.linear;
          bool exact = !linear || (BilinearWeight(BilinearPos(s0)) == 0 && BilinearWeight(BilinearPos(t0)) == 0);
          int64_t i0 = linear ? BilinearPos(s0) >> 16 : s0 >> 16;
          int64_t j = linear ? BilinearPos(t0) >> 16 : t0 >> 16;
          if (exact && i0 >= 0 && i0 + n <= tx.width && j >= 0 && j < tx.height) {
            tex = tx.pixels + j * tx.pitch + i0;
            texOr = tx.opaque ? 0xFF000000u : 0;
            done = true;
          }
        }
        if (!done && ds.sampler.linear) {
          if (p.s.b == 0) {
            // Every row of the primitive samples the same columns: each is worked out once.
            ds.columns->Prepare(ds.sampler, p.s.At(0, y), p.s.a, cx, cx + n);
            k.bilinearColumns(samples, ds.sampler, *ds.columns, cx, n, t0);
          } else {
            k.bilinearRow(samples, ds.sampler, s0, p.s.a, t0, n);
          }
          if (sampleIntoRow) continue;
          done = true;
        }
      }
      if (!done && fast && !p.perspective && ds.sampler.linear) {
        k.bilinearAffine(samples, ds.sampler, p.s.At(cx, y), p.s.a, p.t.At(cx, y), p.t.a, n);
        if (sampleIntoRow) continue;
        done = true;
      }
      if (!done) {
        for (int i = 0; i < n; ++i) {
          int64_t s, t;
          TexCoord(p, cx + i, y, &s, &t);
          texBuf[i] = Sample(ds.sampler, s, t);
        }
      }
    }

    uint32_t* dst = row + cx;
    if (plainBlend && p.colorConst && ds.useTexture && ds.stageKernel) {
      StageAndBlendRun(ds, dst, tex, n, texOr, srcBuf);
      continue;
    }
    const uint32_t* src = srcBuf;
    if (fast && p.colorConst && !ds.useTexture) {
      FillRow(srcBuf, n, CombineStage(ds.stage, p.color, 0));
    } else if (fast && p.colorConst && ds.stageKernel) {
      if (StageKeepsTexels(ds, texOr))
        src = tex;
      else
        k.modulate(srcBuf, tex, n, texOr, ds.modColor, ds.andMask, ds.orMask);
    } else {
      for (int i = 0; i < n; ++i) {
        uint32_t texel = ds.useTexture ? (tex[i] | texOr) : (ds.toon ? 0xFFFFFFFFu : 0);
        srcBuf[i] = ds.toon ? ToonPixel(ds, p, cx + i, y, texel) : CombineStage(ds.stage, Diffuse(p, cx + i, y), texel);
      }
    }

    if (plainBlend) {
      if (ds.blendClass == 1)
        k.copy(dst, src, n, 0);
      else
        k.blend(dst, src, n, ds.spanBlend);
      continue;
    }
    if (fast && ds.blendClass != 0 && (ds.zTest || ds.zWrite) && ds.depth.values) {
      // Masked by depth (a turned frame of a 2D pass that writes or tests depth): the run's depths at once, then
      // the pixels that pass the alpha and depth tests blended as runs by the span kernel, the alpha test done here.
      uint32_t depths[kChunk];
      DepthRun(ds, p.z, y, cx, n, depths);
      uint32_t* stored = ds.depth.values + int64_t(y) * ds.depth.pitch + cx;
      SpanBlend blend = ds.spanBlend;
      blend.test = false;
      auto passes = [&](int i) {
        return (!ds.alphaTest || Compare(ds.alphaFunc, A(src[i]), ds.alphaRef)) &&
               (!ds.zTest || Compare(ds.zFunc, depths[i], stored[i]));
      };
      for (int i = 0; i < n;) {
        while (i < n && !passes(i)) ++i;
        const int start = i;
        while (i < n && passes(i)) ++i;
        if (i == start) continue;
        if (ds.zWrite) std::copy(depths + start, depths + i, stored + start);
        if (ds.blendClass == 1)
          k.copy(dst + start, src + start, i - start, 0);
        else
          k.blend(dst + start, src + start, i - start, blend);
      }
      continue;
    }
    for (int i = 0; i < n; ++i) {
      uint32_t s = src[i];
      if (ds.alphaTest && !Compare(ds.alphaFunc, A(s), ds.alphaRef)) continue;
      if (ds.zTest || ds.zWrite) {
        uint32_t& stored = ds.depth.values[int64_t(y) * ds.depth.pitch + cx + i];
        uint32_t z = DepthValue(ds, p, cx + i, y);
        if (ds.zTest && !Compare(ds.zFunc, z, stored)) continue;
        if (ds.zWrite) stored = z;
      }
      dst[i] = BlendPixel(ds.blend, s, dst[i]);
    }
  }
}

// Rows y0 <= y < y1, pixels x0 <= x < x1 of an axis-aligned picture drawn filtered at another size (a sprite made
// larger or smaller), as ShadeRow shades them row by row: every row samples the same texel columns, so their table
// and the stage are worked out once, and each row is the column kernel's and then the blend's. A scaled sprite's
// rows are short (a few dozen pixels), and ShadeRow's choices, made again for each, cost a sixth of such a row.
// False (nothing drawn) when the rows are not such ones.
bool ShadeScaledRows(DrawSetup& ds, const Primitive& p, int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
  if (!ds.allowFast || ds.toon || !ds.useTexture || !ds.sampler.linear || p.perspective || !p.colorConst ||
      p.t.a != 0 || p.s.b != 0 || p.s.a == 65536 || ds.blendClass == 0 || ds.zTest || ds.zWrite || x1 - x0 > kChunk)
    return false;
  if (!ds.stageKnown || ds.stageDiffuse != p.color) ClassifyStage(ds, p.color);
  if (!ds.stageKernel) return false;
  const int n = x1 - x0;
  const int64_t pitch = ds.color.pitch;
  ds.columns->Prepare(ds.sampler, p.s.At(0, y0), p.s.a, x0, x1);
  uint32_t texBuf[kChunk], srcBuf[kChunk];
  uint32_t* row = ds.color.pixels + int64_t(y0) * pitch + x0;
  for (int32_t y = y0; y < y1; ++y, row += pitch) {
    if (y + 2 < ds.clipY1) PrefetchLines(row + 2 * pitch, row + 2 * pitch + n - 1);
    ds.kernels->bilinearColumns(texBuf, ds.sampler, *ds.columns, x0, n, p.t.At(x0, y));
    StageAndBlendRun(ds, row, texBuf, n, 0, srcBuf);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

struct Oriented {
  const ScreenVertex* v[3];
  int64_t X[3], Y[3];
  int64_t area;
};

// Snaps a triangle and orders it so that its interior lies on the positive side of every edge.
// Returns false when it is degenerate or culled.
// X, Y: the vertices already snapped (Snap of their positions).
__attribute__((always_inline)) inline bool OrientSnapped(const DrawSetup& ds, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                   const int64_t X[3], const int64_t Y[3], Oriented* o) {
  o->v[0] = &a, o->v[1] = &b, o->v[2] = &c;
  for (int i = 0; i < 3; ++i) o->X[i] = X[i], o->Y[i] = Y[i];
  o->area = (o->X[1] - o->X[0]) * (o->Y[2] - o->Y[0]) - (o->Y[1] - o->Y[0]) * (o->X[2] - o->X[0]);
  if (o->area == 0) return false;
  // Positive area is clockwise on the screen (y grows downwards).
  if (ds.cull == CULL_CW && o->area > 0) return false;
  if (ds.cull == CULL_CCW && o->area < 0) return false;
  if (o->area < 0) {
    std::swap(o->v[1], o->v[2]);
    std::swap(o->X[1], o->X[2]);
    std::swap(o->Y[1], o->Y[2]);
    o->area = -o->area;
  }
  return true;
}

int64_t Snap(double v) { return Round(v * kSub); }

bool Orient(const DrawSetup& ds, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, Oriented* o) {
  const int64_t X[3] = {Snap(a.x), Snap(b.x), Snap(c.x)}, Y[3] = {Snap(a.y), Snap(b.y), Snap(c.y)};
  return OrientSnapped(ds, a, b, c, X, Y, o);
}

Tri TriOf(const Oriented& o) {
  Tri t;
  for (int i = 0; i < 3; ++i) t.x[i] = double(o.X[i]) / kSub, t.y[i] = double(o.Y[i]) / kSub;
  return t;
}

// Whether the 3D span kernel takes this draw's triangles (those with perspective): depth-tested, bilinear
// texture wrapping both ways with sides of powers of two, texture x diffuse, stored without blending.
bool Span3dApplies(const DrawSetup& ds) {
  const Texels& t = ds.sampler.tex;
  return Use3dRow(ds) && ds.useTexture && !ds.toon && ds.sampler.linear && ds.sampler.addressU == TADDRESS_WRAP &&
         ds.sampler.addressV == TADDRESS_WRAP && t.width > 0 && t.height > 0 && (t.width & (t.width - 1)) == 0 &&
         (t.height & (t.height - 1)) == 0 && ModulateKind(ds.stage) != 0 && !ds.blend.enable &&
         ds.blend.writeMask == 0xF && HasSpan3d();
}

// The kernel's states of the draw (the planes are the triangle's).
Span3d Span3dStates(const DrawSetup& ds) {
  Span3d s;
  s.depthScale = ds.depth.d16 ? 65535.0 : 4294967295.0;
  s.zFunc = ds.zFunc, s.zTest = ds.zTest, s.zWrite = ds.zWrite;
  const Texels& t = ds.sampler.tex;
  s.texels = t.pixels, s.pitch = t.pitch;
  s.maskU = uint32_t(t.width - 1), s.maskV = uint32_t(t.height - 1);
  s.texelOr = t.opaque ? 0xFF000000u : 0;
  s.alphaKind = ModulateKind(ds.stage);
  s.wide = HasSpan3dWide();
  return s;
}

// The kernel's triangle straight from its corners, for triangles with perspective: Build's planes to the bit
// (colours quantised as Build does), worked out four at a time. The draw's states are in `s` already.
bool Span3dFromCorners(const DrawSetup& ds, const Tri& tri, const ScreenVertex* const v[3], uint32_t flatColor,
                       Span3d* s) {
  if (v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw) return false;
  const double w = TexW(ds), h = TexH(ds);
  double f[3][8], a[8], b[8], c[8];
  for (int k = 0; k < 3; ++k) {
    const ScreenVertex& corner = *v[k];
    for (int ch = 0; ch < 4; ++ch) f[k][ch] = double((corner.color >> (8 * ch)) & 0xFF);
    f[k][4] = corner.u * w * corner.rhw, f[k][5] = corner.v * h * corner.rhw;
    f[k][6] = corner.rhw, f[k][7] = corner.z;
  }
  Planes8(tri.x, tri.y, f, a, b, c);
  s->sa = a[4], s->sb = b[4], s->sc = c[4];
  s->ta = a[5], s->tb = b[5], s->tc = c[5];
  s->qa = a[6], s->qb = b[6], s->qc = c[6];
  s->za = a[7], s->zb = b[7], s->zc = c[7];
  if (ds.flat || (v[0]->color == v[1]->color && v[1]->color == v[2]->color)) {
    const uint32_t color = ds.flat ? flatColor : v[0]->color;
    for (int ch = 0; ch < 4; ++ch) s->ca[ch] = s->cb[ch] = 0, s->cc[ch] = int64_t((color >> (8 * ch)) & 0xFF) << 16;
  } else {
    QuantisePlanes4(a, s->ca);
    QuantisePlanes4(b, s->cb);
    QuantisePlanes4(c, s->cc);
  }
  return true;
}

// Whether the toon span kernel takes this draw's triangles: the toon program without a cube map, stored without
// blending (its alpha, always 255, passing the alpha test), a texture that wraps both ways with sides of powers of
// two (or none), a ramp sampled by the nearest texel (or none).
bool ToonSpansApply(const DrawSetup& ds) {
  if (!ds.toon || !ds.allowFast || ds.toonCube || ds.blend.enable || ds.blend.writeMask != 0xF || !HasSpan3d())
    return false;
  if (ds.alphaTest && !Compare(ds.alphaFunc, 0xFF, ds.alphaRef)) return false;
  if ((ds.zTest || ds.zWrite) && !ds.depth.values) return false;
  const Texels& t = ds.sampler.tex;
  const auto pow2 = [](int32_t n) { return n > 0 && n <= 65536 && (n & (n - 1)) == 0; };
  if (ds.useTexture && !(ds.sampler.addressU == TADDRESS_WRAP && ds.sampler.addressV == TADDRESS_WRAP &&
                         pow2(t.width) && pow2(t.height)))
    return false;
  const Texels& r = ds.ramp.tex;
  if (ds.toonHasRamp && (ds.ramp.linear || r.width <= 0 || r.height <= 0 || r.width > 16384 || r.height > 16384))
    return false;
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(ds.toonLight[i] * ds.toonMaterial[i])) return false;
  return true;
}

// The kernel's states of the draw (the planes are the triangle's).
SpanToon ToonStates(const DrawSetup& ds) {
  SpanToon s;
  s.depth = ds.zTest || ds.zWrite;
  s.depthScale = ds.depth.d16 ? 65535.0 : 4294967295.0;
  s.zFunc = ds.zFunc, s.zTest = ds.zTest, s.zWrite = ds.zWrite;
  s.textured = ds.useTexture;
  if (s.textured) {
    const Texels& t = ds.sampler.tex;
    s.linear = ds.sampler.linear;
    s.texels = t.pixels, s.pitch = t.pitch;
    s.maskU = uint32_t(t.width - 1), s.maskV = uint32_t(t.height - 1);
    s.texelOr = t.opaque ? 0xFF000000u : 0;
  }
  for (int i = 0; i < 3; ++i) {
    s.dir1[i] = ds.toonDir1[i], s.dir2[i] = ds.toonDir2[i];
    s.channels[i] = ToonChannelTable(ds.toonLight[i] * ds.toonMaterial[i]);
  }
  s.sameDirections = s.dir1[0] == s.dir2[0] && s.dir1[1] == s.dir2[1] && s.dir1[2] == s.dir2[2];
  s.wide = HasSpan3dWide();
  s.ramped = ds.toonHasRamp;
  if (s.ramped) {
    const Texels& r = ds.ramp.tex;
    s.ramp = r.pixels, s.rampPitch = r.pitch;
    s.rampWidth = r.width, s.rampHeight = r.height;
    s.lastColumn = Address(r.width, r.width, ds.ramp.addressU);
    s.lastRow = Address(r.height, r.height, ds.ramp.addressV);
    s.rampOr = r.opaque ? 0xFF000000u : 0;
    s.rampBorder = ds.ramp.border;
  }
  return s;
}

// The kernel's planes of a toon triangle: Build's to the bit.
void ToonPlanes(const DrawSetup& ds, const Tri& tri, const ScreenVertex* const v[3], SpanToon* s) {
  const double w = TexW(ds), h = TexH(ds);
  double f[3][8], a[8], b[8], c[8];
  for (int k = 0; k < 3; ++k) {
    const ScreenVertex& corner = *v[k];
    f[k][0] = corner.u * w * corner.rhw, f[k][1] = corner.v * h * corner.rhw, f[k][2] = corner.rhw;
    f[k][3] = corner.z;
    f[k][4] = corner.nx * corner.rhw, f[k][5] = corner.ny * corner.rhw, f[k][6] = corner.nz * corner.rhw;
    f[k][7] = 0;
  }
  Planes8(tri.x, tri.y, f, a, b, c);
  s->sa = a[0], s->sb = b[0], s->sc = c[0];
  s->ta = a[1], s->tb = b[1], s->tc = c[1];
  s->qa = a[2], s->qb = b[2], s->qc = c[2];
  s->za = a[3], s->zb = b[3], s->zc = c[3];
  for (int i = 0; i < 3; ++i) s->na[i] = a[4 + i], s->nb[i] = b[4 + i], s->nc[i] = c[4 + i];
}

// The pixels of a toon triangle that the kernel leaves to the reference pixel (their depth done).
struct ToonRest {
  DrawSetup& ds;
  const Tri& tri;
  const ScreenVertex* const* v;
  uint32_t flatColor;
  std::optional<Primitive>& p;

  static void Shade(void* data, int32_t x, int32_t y) {
    ToonRest& r = *static_cast<ToonRest*>(data);
    if (!r.p) r.p.emplace(Build(r.ds, r.tri, r.v, r.flatColor));
    uint32_t texel = 0xFFFFFFFFu;
    if (r.ds.useTexture) {
      int64_t s, t;
      TexCoord(*r.p, x, y, &s, &t);
      texel = Sample(r.ds.sampler, s, t);
    }
    r.ds.color.pixels[int64_t(y) * r.ds.color.pitch + x] = ToonPixel(r.ds, *r.p, x, y, texel);
  }
};

// An edge of a convex outline from (xa, ya) to (xb, yb) (snapped), whose inside is on its positive side, stepped
// from row py0 on: E(px) = dx (PY - ya) - dy (256 px - xa) = A px + B, inside where E >= bias. With n = B - bias,
// a sloped edge bounds the row at -floor(n / A) from the left (A > 0) or at floor(n / -A) from the right (A < 0);
// n grows by 256 dx from row to row, so the quotient and remainder are stepped (exactly) instead of divided for
// every row. A level edge (A = 0) takes or leaves whole rows (n >= 0).
struct RowEdge {
  int64_t n, step;       // n at the current row, and its change per row
  int64_t m;             // |A|
  int64_t q, r, dq, dr;  // floor(n / m) and n mod m, and their changes per row
  int side;              // 1: left bound, -1: right bound, 0: level

  __attribute__((always_inline)) inline void Init(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t py0) {
    const int64_t dx = xb - xa, dy = yb - ya;
    // Top-left rule: pixel centres exactly on a top or left edge belong to the outline.
    const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
    const int64_t A = -dy * 256;
    n = dx * (py0 * 256 - ya) + dy * xa - (topLeft ? 0 : 1);
    step = dx * 256;
    side = A > 0 ? 1 : (A < 0 ? -1 : 0);
    m = A > 0 ? A : 1;
    q = r = dq = dr = 0;
    if (A < 0) m = -A;
    if (side != 0) {
      q = FloorDiv(n, m), r = n - q * m;
      dq = FloorDiv(step, m), dr = step - dq * m;
    }
  }
  // Narrows the row's pixels lo..hi to the edge's inside (a level edge may leave none: `empty`), then steps to
  // the next row. Without branches: which way a step carries is as good as random.
  __attribute__((always_inline)) inline void Bound(int64_t& lo, int64_t& hi, bool& empty) {
    lo = std::max(lo, side > 0 ? -q : INT64_MIN);
    hi = std::min(hi, side < 0 ? q : INT64_MAX);
    empty |= side == 0 && n < 0;
    n += step;
    q += dq, r += dr;
    const int64_t carry = r >= m;
    q += carry, r -= m & -carry;
  }
};

void RasterOriented(DrawSetup& ds, const Oriented& o, uint32_t flatColor) {
  const Tri tri = TriOf(o);
  // The kernel's triangle (its planes added to the draw's states in place), or the primitive of the general
  // rows (for the kernel's triangles only when it leaves a run to them): made only when needed, as it is large.
  Span3d* span = &ds.span3dStates;
  const bool span3d = ds.span3d && Span3dFromCorners(ds, tri, o.v, flatColor, span);
  const bool toon = ds.toonSpans;
  if (toon) ToonPlanes(ds, tri, o.v, &ds.toonStates);
  std::optional<Primitive> p;
  if (!span3d && !toon) p.emplace(Build(ds, tri, o.v, flatColor));
  ToonRest rest{ds, tri, o.v, flatColor, p};
  // The triangle's runs go to the 3D (or toon) span kernel in batches; one it cannot take goes the general way.
  constexpr int kBatch = 64;
  SpanRow runs[kBatch];
  int runCount = 0;
  auto flush = [&] {
    if (toon && runCount > 0)
      ShadeToonSpans(ds.toonStates, runs, runCount, ds.color.pixels, ds.color.pitch, ds.depth.values, ds.depth.pitch,
                     ToonLeftovers{&ToonRest::Shade, &rest});
    for (int done = toon ? runCount : 0; done < runCount;) {
      done += ShadeSpans3d(*span, runs + done, runCount - done, ds.color.pixels, ds.color.pitch, ds.depth.values,
                           ds.depth.pitch);
      if (done < runCount) {
        if (!p) p.emplace(Build(ds, tri, o.v, flatColor));
        ShadeRow(ds, *p, runs[done].y, runs[done].x0, runs[done].x1);
        ++done;
      }
    }
    runCount = 0;
  };
  int64_t ymin = std::min({o.Y[0], o.Y[1], o.Y[2]}), ymax = std::max({o.Y[0], o.Y[1], o.Y[2]});
  int64_t py0 = std::max<int64_t>(CeilDiv(ymin, 256), ds.clipY0);
  int64_t py1 = std::min<int64_t>(FloorDiv(ymax, 256), ds.clipY1 - 1);
  RowEdge e[3];
  for (int i = 0; i < 3; ++i) e[i].Init(o.X[i], o.Y[i], o.X[(i + 1) % 3], o.Y[(i + 1) % 3], py0);
  for (int64_t py = py0; py <= py1; ++py) {
    int64_t lo = ds.clipX0, hi = ds.clipX1 - 1;
    bool empty = false;
    for (RowEdge& ed : e) ed.Bound(lo, hi, empty);
    if (empty || lo > hi) continue;
    if (span3d || toon) {
      runs[runCount++] = SpanRow{int32_t(py), int32_t(lo), int32_t(hi + 1)};
      if (runCount == kBatch) flush();
      continue;
    }
    ShadeRow(ds, *p, int32_t(py), int32_t(lo), int32_t(hi + 1));
  }
  flush();
}

ScreenVertex Lerp(const ScreenVertex& a, const ScreenVertex& b, double t) {
  // A point of the screen segment from a to b. Texture coordinates and normals are perspective-correct (they
  // vary linearly with 1/w on the screen); the colour is linear on the screen, as the rasteriser has it.
  ScreenVertex r;
  r.x = a.x + (b.x - a.x) * t;
  r.y = a.y + (b.y - a.y) * t;
  r.z = a.z + (b.z - a.z) * t;
  r.rhw = a.rhw + (b.rhw - a.rhw) * t;
  double wa = a.rhw * (1 - t), wb = b.rhw * t, q = r.rhw != 0 ? 1.0 / r.rhw : 0;
  auto mix = [&](double fa, double fb) { return (fa * wa + fb * wb) * q; };
  r.u = mix(a.u, b.u);
  r.v = mix(a.v, b.v);
  r.nx = mix(a.nx, b.nx);
  r.ny = mix(a.ny, b.ny);
  r.nz = mix(a.nz, b.nz);
  uint32_t c = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const double ca = (a.color >> sh) & 0xFF, cb = (b.color >> sh) & 0xFF;
    const double ch = ca + (cb - ca) * t;
    c |= uint32_t(std::clamp(std::lround(ch), 0L, 255L)) << sh;
  }
  r.color = c;
  return r;
}

bool InsideGuard(const ScreenVertex& v) { return std::fabs(v.x) <= kGuard && std::fabs(v.y) <= kGuard; }

}  // namespace

bool TexelPrefetchApplies(const DrawSetup& ds) {
  return ds.allowFast && ds.useTexture && ds.sampler.linear && !ds.toon && !ds.span3d &&
         ds.sampler.tex.pixels && ds.sampler.tex.width > 0 && ds.sampler.tex.height > 0;
}

void PrefetchTexels(const DrawSetup& ds, double u0, double u1, double v0, double v1) {
  constexpr int64_t kMostLines = 4096;  // 64 bytes each
  const Texels& t = ds.sampler.tex;
  const double w = t.width, h = t.height;
  if (!(u0 * w > -1e9 && u1 * w < 1e9 && v0 * h > -1e9 && v1 * h < 1e9)) return;
  // A filtered texel reads its right and lower neighbours too.
  const int64_t i0 = std::max<int64_t>(int64_t(std::floor(u0 * w)) - 1, 0);
  const int64_t i1 = std::min<int64_t>(int64_t(std::ceil(u1 * w)) + 1, t.width - 1);
  const int64_t j0 = std::max<int64_t>(int64_t(std::floor(v0 * h)) - 1, 0);
  const int64_t j1 = std::min<int64_t>(int64_t(std::ceil(v1 * h)) + 1, t.height - 1);
  if (i0 > i1 || j0 > j1 || (j1 - j0 + 1) * ((i1 - i0) / 16 + 2) > kMostLines) return;
  for (int64_t j = j0; j <= j1; ++j) PrefetchLines(t.pixels + j * t.pitch + i0, t.pixels + j * t.pitch + i1);
}

QuadRowBatch::QuadRowBatch(DrawSetup& ds) : ds_(ds) {
  DrawHeldFirst(ds);
  ds.holdQuads = true;
  held.piled = false;
}

QuadRowBatch::~QuadRowBatch() {
  DrawHeldFirst(ds_);
  ds_.holdQuads = false;
}

void DrawSetup::Prepare() {
  stageKnown = false;
  stageKernel = false;
  blendClass = 0;
  if (!kernels) kernels = &BestKernels();
  span3d = Span3dApplies(*this);
  if (span3d) span3dStates = Span3dStates(*this);
  toonSpans = ToonSpansApply(*this);
  if (toonSpans) toonStates = ToonStates(*this);
  thread_local BilinearColumns threadColumns;
  columns = &threadColumns;
  columns->vr0 = nullptr;  // the texels may have changed since the last draw
  if (!SpanBlendOf(blend, &spanBlend)) {
    constGeneration = ++constGenerations;
    return;
  }
  SetSpanAlphaTest(&spanBlend, alphaTest, alphaFunc, alphaRef);
  blendClass = spanBlend.color == ChannelOp::Copy && spanBlend.alpha == ChannelOp::Copy && !alphaTest ? 1 : 2;
  // The constant colours worked out by earlier draws stay good while the stage and the blend they came
  // from are the same: text arrives as many small draws in the same states.
  thread_local Stage lastStage;
  thread_local SpanBlend lastBlend;
  thread_local uint64_t lastGeneration = 0;
  const bool sameStage = stage.colorOp == lastStage.colorOp && stage.colorArg1 == lastStage.colorArg1 &&
                         stage.colorArg2 == lastStage.colorArg2 && stage.alphaOp == lastStage.alphaOp &&
                         stage.alphaArg1 == lastStage.alphaArg1 && stage.alphaArg2 == lastStage.alphaArg2 &&
                         stage.tfactor == lastStage.tfactor &&
                         stage.constant == lastStage.constant &&
                         stage.textureBound == lastStage.textureBound;
  const bool sameBlend = spanBlend.color == lastBlend.color && spanBlend.alpha == lastBlend.alpha &&
                         spanBlend.test == lastBlend.test && spanBlend.func == lastBlend.func &&
                         spanBlend.ref == lastBlend.ref;
  if (!(sameStage && sameBlend && lastGeneration != 0 && lastGeneration == constGenerations)) {
    lastStage = stage, lastBlend = spanBlend;
    lastGeneration = ++constGenerations;
  }
  constGeneration = lastGeneration;
}

namespace {

// Screen positions this far out light no pixel, and converting them to integers would overflow.
bool OnPlausibleScreen(const ScreenVertex& v) {
  constexpr double kFar = 1e9;
  return std::fabs(v.x) < kFar && std::fabs(v.y) < kFar;  // false for infinities and NaN too
}

}  // namespace

uint32_t SampleCube(const Sampler faces[6], double x, double y, double z) {
  const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  int face;
  double sc, tc, ma;
  if (ax >= ay && ax >= az) {
    face = x >= 0 ? 0 : 1, sc = x >= 0 ? -z : z, tc = -y, ma = ax;
  } else if (ay >= az) {
    face = y >= 0 ? 2 : 3, sc = x, tc = y >= 0 ? z : -z, ma = ay;
  } else {
    face = z >= 0 ? 4 : 5, sc = z >= 0 ? x : -x, tc = -y, ma = az;
  }
  const Sampler& f = faces[face];
  const double u = (sc / ma + 1.0) * 0.5 * f.tex.width, v = (tc / ma + 1.0) * 0.5 * f.tex.height;
  return Sample(f, std::llround(u * kFix), std::llround(v * kFix));
}

void DrawPoint(DrawSetup& ds, const ScreenVertex& a) {
  DrawHeldFirst(ds);
  if (!OnPlausibleScreen(a)) return;
  int64_t px = int64_t(std::floor(a.x + 0.5)), py = int64_t(std::floor(a.y + 0.5));
  if (px < ds.clipX0 || px >= ds.clipX1 || py < ds.clipY0 || py >= ds.clipY1) return;
  Tri tri{{a.x, a.x + 1, a.x}, {a.y, a.y, a.y + 1}};
  const ScreenVertex* v[3] = {&a, &a, &a};
  Primitive p = Build(ds, tri, v, a.color);
  ShadeRow(ds, p, int32_t(py), int32_t(px), int32_t(px + 1));
}

void DrawLine(DrawSetup& ds, const ScreenVertex& a, const ScreenVertex& b, bool lastPixel) {
  DrawHeldFirst(ds);
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
  if (ds.clipX1 <= ds.clipX0 || ds.clipY1 <= ds.clipY0) return;
  double dx = b.x - a.x, dy = b.y - a.y;
  if (dx == 0 && dy == 0) {
    if (lastPixel) DrawPoint(ds, a);
    return;
  }
  bool xMajor = std::fabs(dx) >= std::fabs(dy);
  // A line's attributes vary along its major axis only: a plane through the two ends that is
  // constant across the minor axis.
  Tri tri;
  if (xMajor)
    tri = {{a.x, b.x, a.x}, {a.y, a.y, a.y + 1}};
  else
    tri = {{a.x, a.x + 1, a.x}, {a.y, b.y, b.y}};
  const ScreenVertex* v[3] = {&a, &b, &a};
  if (!xMajor) v[1] = &a, v[2] = &b;
  // A horizontal line of one colour where no plane is needed (text spans) goes straight to the colour's rows.
  const bool constRow = xMajor && dy == 0 && (ds.flat || a.color == b.color) && ConstRows(ds);
  Primitive p = constRow ? Primitive() : Build(ds, tri, v, a.color);
  double major0 = xMajor ? a.x : a.y, major1 = xMajor ? b.x : b.y;
  // Only the stretch of the major axis over the clip rectangle can light pixels: ends beyond it are pulled
  // in to just past its edge, so a line towards a far-away point costs no more than one across the screen
  // and never overflows. Pixels on the rectangle are computed from m exactly as before.
  const double lo = xMajor ? ds.clipX0 : ds.clipY0, hi = (xMajor ? ds.clipX1 : ds.clipY1) - 1;
  auto toPixel = [&](double v) { return int64_t(std::floor(std::clamp(v + 0.5, lo - 1.0, hi + 2.0))); };
  int64_t start = toPixel(major0), end = toPixel(major1);
  int64_t step = end >= start ? 1 : -1;
  if (xMajor && dy == 0) {
    // A horizontal line is one span of its row: shaded in one go, the same pixels as the walk below.
    int64_t x0 = step > 0 ? start : (lastPixel ? end : end + 1);
    int64_t x1 = step > 0 ? (lastPixel ? end + 1 : end) : start + 1;
    const int64_t py = int64_t(std::floor(a.y + 0.5));
    x0 = std::max<int64_t>(x0, ds.clipX0), x1 = std::min<int64_t>(x1, ds.clipX1);
    if (py >= ds.clipY0 && py < ds.clipY1 && x0 < x1) {
      if (constRow)
        ShadeConstRows(ds, a.color, int32_t(py), int32_t(py) + 1, int32_t(x0), int32_t(x1));
      else
        ShadeRow(ds, p, int32_t(py), int32_t(x0), int32_t(x1));
    }
    return;
  }
  double slope = xMajor ? dy / dx : dx / dy;
  for (int64_t m = start;; m += step) {
    if (m == end && !lastPixel) break;
    double minor = (xMajor ? a.y : a.x) + (double(m) - major0) * slope;
    int64_t n = int64_t(std::floor(minor + 0.5));
    int64_t px = xMajor ? m : n, py = xMajor ? n : m;
    if (px >= ds.clipX0 && px < ds.clipX1 && py >= ds.clipY0 && py < ds.clipY1)
      ShadeRow(ds, p, int32_t(py), int32_t(px), int32_t(px + 1));
    if (m == end) break;
  }
}

SnappedVertex SnapVertex(const ScreenVertex& v) {
  SnappedVertex s;
  s.inside = InsideGuard(v);  // false for infinities and NaN too
  if (s.inside) s.x = Snap(v.x), s.y = Snap(v.y);
  return s;
}

void DrawSnappedTriangle(DrawSetup& ds, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                         const SnappedVertex& sa, const SnappedVertex& sb, const SnappedVertex& sc) {
  if (ds.fill != FILL_SOLID || !(sa.inside && sb.inside && sc.inside)) return DrawTriangle(ds, a, b, c);
  const int64_t X[3] = {sa.x, sb.x, sc.x}, Y[3] = {sa.y, sb.y, sc.y};
  Oriented o;
  if (OrientSnapped(ds, a, b, c, X, Y, &o)) RasterOriented(ds, o, a.color);
}

void DrawTriangle(DrawSetup& ds, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
  DrawHeldFirst(ds);
  // A corner at infinity or not a number has no place on the screen (cutting it to the guard band
  // would only make more of them): the triangle is dropped.
  auto finite = [](const ScreenVertex& v) { return std::isfinite(v.x) && std::isfinite(v.y); };
  if (!finite(a) || !finite(b) || !finite(c)) return;
  if (ds.fill != FILL_SOLID) {
    Oriented o;
    if (!Orient(ds, a, b, c, &o)) return;
    if (ds.fill == FILL_POINT) {
      DrawPoint(ds, a), DrawPoint(ds, b), DrawPoint(ds, c);
    } else {
      DrawLine(ds, a, b, false), DrawLine(ds, b, c, false), DrawLine(ds, c, a, false);
    }
    return;
  }
  if (InsideGuard(a) && InsideGuard(b) && InsideGuard(c)) {
    Oriented o;
    if (Orient(ds, a, b, c, &o)) RasterOriented(ds, o, a.color);
    return;
  }
  // Cut the triangle to the guard band (Sutherland-Hodgman over four planes), then fan it.
  std::vector<ScreenVertex> poly{a, b, c}, next;
  for (int plane = 0; plane < 4; ++plane) {
    auto dist = [&](const ScreenVertex& v) {
      switch (plane) {
        case 0: return v.x + kGuard;
        case 1: return kGuard - v.x;
        case 2: return v.y + kGuard;
        default: return kGuard - v.y;
      }
    };
    next.clear();
    for (size_t i = 0; i < poly.size(); ++i) {
      const ScreenVertex& p0 = poly[i];
      const ScreenVertex& p1 = poly[(i + 1) % poly.size()];
      double d0 = dist(p0), d1 = dist(p1);
      if (d0 >= 0) next.push_back(p0);
      if ((d0 >= 0) != (d1 >= 0)) next.push_back(Lerp(p0, p1, d0 / (d0 - d1)));
    }
    poly.swap(next);
    if (poly.size() < 3) return;
  }
  for (size_t i = 1; i + 1 < poly.size(); ++i) {
    Oriented o;
    if (Orient(ds, poly[0], poly[i], poly[i + 1], &o)) RasterOriented(ds, o, a.color);
  }
}

namespace {

// Round(v * kSub) of both lanes, for |v| within the guard band (so the result fits 32 bits): the
// integer part by truncation, then one step away from zero when the fraction is a half or more.
inline __m128i SnapPair(__m128d v) {
  v = _mm_mul_pd(v, _mm_set1_pd(kSub));
  __m128i t = _mm_cvttpd_epi32(v);
  __m128d f = _mm_sub_pd(v, _mm_cvtepi32_pd(t));
  __m128i up = _mm_castpd_si128(_mm_cmpge_pd(f, _mm_set1_pd(0.5)));
  __m128i down = _mm_castpd_si128(_mm_cmple_pd(f, _mm_set1_pd(-0.5)));
  up = _mm_shuffle_epi32(up, _MM_SHUFFLE(3, 3, 2, 0));
  down = _mm_shuffle_epi32(down, _MM_SHUFFLE(3, 3, 2, 0));
  return _mm_add_epi32(_mm_sub_epi32(t, up), down);
}

// Whether a triangle interpolates exactly as primitive p (built by Build from a triangle sharing its
// flat colour), with the planes Build would make for it worked out one by one and only while they
// agree: a quad's second triangle, which for sprites is all of the quad's set-up but one.
bool InterpolatesLike(const DrawSetup& ds, const Tri& tri, const ScreenVertex* const v[3], const Primitive& p) {
  const bool colorConst = ds.flat || (v[0]->color == v[1]->color && v[1]->color == v[2]->color);
  if (colorConst != p.colorConst) return false;
  if (colorConst) {
    if (!ds.flat && v[0]->color != p.color) return false;
  } else {
    auto ch = [&](int sh) {
      return Quantise(tri.Of((v[0]->color >> sh) & 0xFF, (v[1]->color >> sh) & 0xFF, (v[2]->color >> sh) & 0xFF));
    };
    if (!(ch(24) == p.ca && ch(16) == p.cr && ch(8) == p.cg && ch(0) == p.cb)) return false;
  }
  if (ds.useTexture || ds.toon) {
    const double w = TexW(ds), h = TexH(ds);
    const bool perspective = ds.toon || !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw);
    if (!perspective) {
      if (!(Quantise(tri.Of(v[0]->u * w, v[1]->u * w, v[2]->u * w)) == p.s)) return false;
      if (!(Quantise(tri.Of(v[0]->v * h, v[1]->v * h, v[2]->v * h)) == p.t)) return false;
    } else if (!(p.s == Interp{} && p.t == Interp{})) {
      return false;
    }
  } else if (!(p.s == Interp{} && p.t == Interp{})) {
    return false;
  }
  const DPlane z = ds.zTest || ds.zWrite ? tri.Of(v[0]->z, v[1]->z, v[2]->z) : DPlane{};
  return z == p.z;
}

// A rectangle of one 1/w with corners 0 and 3 on one column, 1 and 2 on the other, 0 and 1 on one
// row, 2 and 3 on the other, whose texture coordinates follow the same pattern (u by column, v by
// row): the way sprites come. Its two triangles (0 1 2) and (0 2 3) then give the same texture
// planes to the bit, in either winding: both determinants are the product of the same two
// differences, each numerator is the same product or a difference of two equal products, and
// terms that drop out are exact zeros (which Quantise does not tell apart by sign).
bool SpriteMapping(const int64_t X[4], const int64_t Y[4], const ScreenVertex v[4]) {
  return X[0] == X[3] && X[1] == X[2] && Y[0] == Y[1] && Y[2] == Y[3] && v[0].u == v[3].u && v[1].u == v[2].u &&
         v[0].v == v[1].v && v[2].v == v[3].v;
}

// The snapped corners of an axis-aligned quad and the pixels it covers; false when the corners
// are not a rectangle.
struct RectCover {
  int64_t X[4], Y[4];
  int64_t x0, x1, y0, y1;
  // The corners must be inside the guard band (their snapped values fit 32 bits).
  bool Of(const DrawSetup& ds, const double x[4], const double y[4]) {
    for (int i = 0; i < 4; i += 2) {
      int32_t sx[4], sy[4];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sx), SnapPair(_mm_loadu_pd(x + i)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sy), SnapPair(_mm_loadu_pd(y + i)));
      X[i] = sx[0], X[i + 1] = sx[1], Y[i] = sy[0], Y[i + 1] = sy[1];
    }
    bool rect = (X[0] == X[3] && X[1] == X[2] && Y[0] == Y[1] && Y[2] == Y[3]) ||
                (X[0] == X[1] && X[2] == X[3] && Y[0] == Y[3] && Y[1] == Y[2]);
    if (!rect) return false;
    // A rectangle: its corners take two values on each axis, and corner 2 is opposite corner 0.
    int64_t minX = std::min(X[0], X[2]), maxX = std::max(X[0], X[2]);
    int64_t minY = std::min(Y[0], Y[2]), maxY = std::max(Y[0], Y[2]);
    // Left and top edges are inside, right and bottom edges outside (the top-left rule).
    x0 = std::max<int64_t>(CeilDiv(minX, 256), ds.clipX0), x1 = std::min<int64_t>(CeilDiv(maxX, 256), ds.clipX1);
    y0 = std::max<int64_t>(CeilDiv(minY, 256), ds.clipY0), y1 = std::min<int64_t>(CeilDiv(maxY, 256), ds.clipY1);
    return true;
  }
  // Triangle (i, j, k) is drawn by the general path: not degenerate, not culled.
  bool Drawn(const DrawSetup& ds, int i, int j, int k) const {
    int64_t area = (X[j] - X[i]) * (Y[k] - Y[i]) - (Y[j] - Y[i]) * (X[k] - X[i]);
    if (area == 0) return false;
    if (ds.cull == CULL_CW && area > 0) return false;
    if (ds.cull == CULL_CCW && area < 0) return false;
    return true;
  }
};

bool InsideGuard(double x, double y) { return std::fabs(x) <= kGuard && std::fabs(y) <= kGuard; }

}  // namespace

bool FlatQuadApplies(const DrawSetup& ds) {
  return ds.allowFast && ds.fill == FILL_SOLID && !ds.toon && !ds.useTexture && !ds.zTest && !ds.zWrite;
}

bool DrawFlatQuadFast(DrawSetup& ds, const double x[4], const double y[4], uint32_t color) {
  DrawHeldFirst(ds);
  if (!FlatQuadApplies(ds)) return false;
  for (int i = 0; i < 4; ++i)
    if (!InsideGuard(x[i], y[i])) return false;
  RectCover r;
  if (!r.Of(ds, x, y)) return false;
  // Both triangles are one colour, so they interpolate alike without building their planes; only
  // the culling and degenerate tests of the general path remain.
  bool e1 = r.Drawn(ds, 0, 1, 2), e2 = r.Drawn(ds, 0, 2, 3);
  if (!e1 && !e2) return true;
  if (!e1 || !e2) return false;
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return true;
  if (ConstRows(ds)) {
    ShadeConstRows(ds, color, int32_t(r.y0), int32_t(r.y1), int32_t(r.x0), int32_t(r.x1));
    return true;
  }
  Primitive p;
  p.colorConst = true;
  p.color = color;
  for (int64_t y = r.y0; y < r.y1; ++y) ShadeRow(ds, p, int32_t(y), int32_t(r.x0), int32_t(r.x1));
  return true;
}

namespace {

// The depth of a 2D pass at one depth as DepthValue quantises it.
uint32_t QuantisedDepth(const DrawSetup& ds, double z) {
  const double zc = std::clamp(z, 0.0, 1.0);
  return ds.depth.d16 ? uint32_t(std::lround(zc * 65535.0)) : uint32_t(std::llround(zc * 4294967295.0));
}

// The depth test and write of an axis-aligned rectangle at one depth (the 2D passes that mask with depth, one
// depth for the whole rectangle, quantised as DepthValue does): the depth is written where it passes (with depth
// writes on), and shade(y0, y1, x0, x1) shades each run of rows y0 <= y < y1, pixels x0 <= x < x1, that passes.
// Where the plane is known to hold its clean value the test is decided once and the rows go whole.
template <class Shade>
void DepthTestedRect(const DrawSetup& ds, int64_t x0, int64_t y0, int64_t x1, int64_t y1, double z, Shade&& shade) {
  const DepthTarget& dt = ds.depth;
  const uint32_t depth = QuantisedDepth(ds, z);
  const bool lessEqual = ds.zTest && ds.zFunc == CMP_LESSEQUAL;
  const __m128i bias = _mm_set1_epi32(INT32_MIN), biased = _mm_xor_si128(_mm_set1_epi32(int32_t(depth)), bias);
  // The first pixel from `at` on (before `end`) whose test result is not `passing` (the usual less-or-equal four
  // at a time).
  auto runEnd = [&](const uint32_t* stored, int64_t at, int64_t end, bool passing) {
    if (!ds.zTest) return passing ? end : at;
    if (lessEqual)
      for (; at + 4 <= end; at += 4) {
        const __m128i values = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stored + at)), bias);
        const int fails = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(biased, values)));
        const int changed = passing ? fails : (~fails & 0xF);
        if (changed) return at + __builtin_ctz(unsigned(changed));
      }
    while (at < end && Compare(ds.zFunc, depth, stored[at]) == passing) ++at;
    return at;
  };
  auto tested = [&](int64_t row, int64_t from, int64_t end) {
    uint32_t* stored = dt.values + row * dt.pitch;
    int64_t at = from;
    while (at < end) {
      const int64_t start = runEnd(stored, at, end, false);
      at = runEnd(stored, start, end, true);
      if (at <= start) continue;
      if (ds.zWrite) FillRow(stored + start, int(at - start), depth);
      shade(row, row + 1, start, at);
    }
  };
  const bool cleanPasses = !ds.zTest || Compare(ds.zFunc, depth, dt.clean);
  auto known = [&](int64_t ya, int64_t yb, int64_t xa, int64_t xb) {
    if (ya >= yb || xa >= xb || !cleanPasses) return;
    if (ds.zWrite && depth != dt.clean)
      for (int64_t row = ya; row < yb; ++row) FillRow(dt.values + row * dt.pitch + xa, int(xb - xa), depth);
    shade(ya, yb, xa, xb);
  };
  if (dt.dirtyX0 >= dt.dirtyX1 || dt.dirtyY0 >= dt.dirtyY1) return known(y0, y1, x0, x1);
  const int64_t dy0 = std::clamp<int64_t>(dt.dirtyY0, y0, y1), dy1 = std::clamp<int64_t>(dt.dirtyY1, dy0, y1);
  const int64_t dx0 = std::clamp<int64_t>(dt.dirtyX0, x0, x1), dx1 = std::clamp<int64_t>(dt.dirtyX1, dx0, x1);
  known(y0, dy0, x0, x1);
  for (int64_t row = dy0; row < dy1; ++row) {
    known(row, row + 1, x0, dx0);
    tested(row, dx0, dx1);
    known(row, row + 1, dx1, x1);
  }
  known(dy1, y1, x0, x1);
}

// A one-colour rectangle at one depth, depth-tested or writing depth (a 2D cover masked by what was drawn before
// it): the runs that pass the depth test are shaded as a fill's are. The pixels are the general path's, the alpha
// test on the stage's one output.
bool DrawDepthFlatQuadFast(DrawSetup& ds, const double x[4], const double y[4], double z, uint32_t color) {
  if (!ds.allowFast || ds.fill != FILL_SOLID || ds.toon || ds.useTexture || ds.blendClass == 0 || !ds.depth.values)
    return false;
  for (int i = 0; i < 4; ++i)
    if (!InsideGuard(x[i], y[i])) return false;
  RectCover r;
  if (!r.Of(ds, x, y)) return false;
  bool e1 = r.Drawn(ds, 0, 1, 2), e2 = r.Drawn(ds, 0, 2, 3);
  if (!e1 && !e2) return true;
  if (!e1 || !e2) return false;
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return true;
  if (ds.alphaTest && !Compare(ds.alphaFunc, A(CombineStage(ds.stage, color, 0)), ds.alphaRef)) return true;
  DepthTestedRect(ds, r.x0, r.y0, r.x1, r.y1, z, [&](int64_t ya, int64_t yb, int64_t xa, int64_t xb) {
    ShadeConstRows(ds, color, int32_t(ya), int32_t(yb), int32_t(xa), int32_t(xb));
  });
  return true;
}

// The pixels x0 <= x < x1, y0 <= y < y1 of a sprite at one depth (DrawQuadFast's conditions; colour, texture
// planes s, t). Without the alpha test: the depth test and write, then the runs that pass as the same sprite
// without depth draws them. With it, a pixel tests and writes depth only where its colour passes, so each row's
// colours are worked out first: only for quads that map a texel to a pixel. False (nothing drawn) otherwise.
bool DrawDepthSprite(DrawSetup& ds, uint32_t color, const Interp& s, const Interp& t, const Tri& tri,
                     const ScreenVertex* const c[3], double z, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  DrawSetup flat = ds;
  flat.zTest = flat.zWrite = false;
  TexelRows tr;
  const bool texelRows = TexelRowsOf(flat, color, s, t, y0, y1, x0, x1, &tr);
  bool alphaTest = ds.alphaTest;
  if (alphaTest && texelRows && tr.alpha >= 0) {
    // Every pixel has the same alpha: the test is decided once.
    if (!Compare(ds.alphaFunc, uint32_t(tr.alpha), ds.alphaRef)) return true;
    alphaTest = false;
  }
  if (!alphaTest) {
    // Built only for runs that are not a texel per pixel.
    Primitive p;
    bool built = false;
    DepthTestedRect(ds, x0, y0, x1, y1, z, [&](int64_t ya, int64_t yb, int64_t xa, int64_t xb) {
      if (ShadeTexels(flat, color, s, t, int32_t(ya), int32_t(yb), int32_t(xa), int32_t(xb))) return;
      if (!built) p = Build(flat, tri, c, color), built = true;
      for (int64_t y = ya; y < yb; ++y) ShadeRow(flat, p, int32_t(y), int32_t(xa), int32_t(xb));
    });
    return true;
  }
  if (!texelRows) return false;
  const uint32_t depth = QuantisedDepth(ds, z);
  const SpanKernels& k = *ds.kernels;
  // The alpha test is done here, before the depth test.
  SpanBlend blend = ds.spanBlend;
  blend.test = false;
  uint32_t buf[kChunk];
  for (int32_t y = y0; y < y1; ++y) {
    const uint32_t* texels = tr.texels + int64_t(y - y0) * tr.pitch;
    uint32_t* row = ds.color.pixels + int64_t(y) * ds.color.pitch;
    uint32_t* stored = ds.depth.values + int64_t(y) * ds.depth.pitch;
    for (int32_t cx = x0; cx < x1; cx += kChunk) {
      const int n = std::min<int>(kChunk, x1 - cx);
      const uint32_t* src = texels + (cx - x0);
      if (!tr.asIs) {
        k.modulate(buf, src, n, tr.texOr, flat.modColor, flat.andMask, flat.orMask);
        src = buf;
      }
      auto passes = [&](int i) {
        return Compare(ds.alphaFunc, A(src[i]), ds.alphaRef) && (!ds.zTest || Compare(ds.zFunc, depth, stored[cx + i]));
      };
      for (int i = 0; i < n;) {
        while (i < n && !passes(i)) ++i;
        const int start = i;
        while (i < n && passes(i)) ++i;
        if (i == start) continue;
        if (ds.zWrite) FillRow(stored + cx + start, i - start, depth);
        k.blend(row + cx + start, src + start, i - start, blend);
      }
    }
  }
  return true;
}

}  // namespace

bool DrawQuadFast(DrawSetup& ds, const ScreenVertex v[4]) {
  if (!ds.allowFast || ds.fill != FILL_SOLID || ds.toon) return false;
  if (!(v[0].rhw == v[1].rhw && v[1].rhw == v[2].rhw && v[2].rhw == v[3].rhw)) return false;
  const bool oneColour = ds.flat || (v[0].color == v[1].color && v[1].color == v[2].color && v[2].color == v[3].color);
  const double vx[4] = {v[0].x, v[1].x, v[2].x, v[3].x}, vy[4] = {v[0].y, v[1].y, v[2].y, v[3].y};
  if (oneColour && FlatQuadApplies(ds)) return DrawFlatQuadFast(ds, vx, vy, v[0].color);
  if (oneColour && (ds.zTest || ds.zWrite) && v[0].z == v[1].z && v[1].z == v[2].z && v[2].z == v[3].z &&
      (DrawHeldFirst(ds), DrawDepthFlatQuadFast(ds, vx, vy, v[0].z, v[0].color)))
    return true;
  for (int i = 0; i < 4; ++i)
    if (!InsideGuard(v[i])) return false;
  RectCover r;
  if (!r.Of(ds, vx, vy)) return false;
  const int64_t* X = r.X;
  const int64_t* Y = r.Y;
  const int64_t x0 = r.x0, x1 = r.x1, y0 = r.y0, y1 = r.y1;
  Oriented o1, o2;
  const int64_t X1[3] = {X[0], X[1], X[2]}, Y1[3] = {Y[0], Y[1], Y[2]};
  const int64_t X2[3] = {X[0], X[2], X[3]}, Y2[3] = {Y[0], Y[2], Y[3]};
  bool d1 = OrientSnapped(ds, v[0], v[1], v[2], X1, Y1, &o1);
  bool d2 = OrientSnapped(ds, v[0], v[2], v[3], X2, Y2, &o2);
  if (!d1 && !d2) return true;  // culled or empty: the general path draws nothing either
  if (!d1 || !d2) return false;
  // A sprite needs only Build's texture planes of its first triangle (its colour is v[0]'s, flat or not), and none
  // of the rest of the primitive.
  const Tri tri = TriOf(o1);
  const ScreenVertex* const* c = o1.v;
  auto plane = [&](double scale, double ScreenVertex::*coord) {
    PlaneCache& cache = coord == &ScreenVertex::u ? spriteS : spriteT;
    return cache.QuantisedOf(tri, c[0]->*coord * scale, c[1]->*coord * scale, c[2]->*coord * scale);
  };
  // A sprite at one depth that tests or writes it (the spotlight's opening).
  if (oneColour && (ds.zTest || ds.zWrite) && ds.useTexture && ds.depth.values && v[0].z == v[1].z &&
      v[1].z == v[2].z && v[2].z == v[3].z && SpriteMapping(X, Y, v)) {
    if (x0 >= x1 || y0 >= y1) return true;
    DrawHeldFirst(ds);
    if (DrawDepthSprite(ds, v[0].color, plane(TexW(ds), &ScreenVertex::u), plane(TexH(ds), &ScreenVertex::v), tri, c,
                        v[0].z, int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)))
      return true;
  }
  // Both triangles must interpolate exactly alike, or the pixels would differ from the general path.
  const bool sprite = oneColour && !ds.zTest && !ds.zWrite && SpriteMapping(X, Y, v);
  TexelPlan plan;
  if (sprite && ds.useTexture && x0 < x1 && y0 < y1 &&
      TexelPlanOf(ds, v[0].color, plane(TexW(ds), &ScreenVertex::u), plane(TexH(ds), &ScreenVertex::v), int32_t(y0),
                  int32_t(y1), int32_t(x0), int32_t(x1), &plan)) {
    if (plan.step == TexelPlan::Step::None) return true;
    if (ds.holdQuads) {
      Hold(ds, plan, int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1));
      return true;
    }
    RunTexelPlan(ds, plan, ds.color.pixels + y0 * ds.color.pitch + x0, plan.texels, int32_t(x1 - x0),
                 int32_t(y1 - y0));
    return true;
  }
  DrawHeldFirst(ds);
  Primitive p1 = Build(ds, TriOf(o1), o1.v, v[0].color);
  if (!sprite && !InterpolatesLike(ds, TriOf(o2), o2.v, p1)) return false;
  if (x0 < x1 && y0 < y1 &&
      (ShadeTexelRows(ds, p1, int32_t(y0), int32_t(y1), int32_t(x0), int32_t(x1)) ||
       ShadeScaledRows(ds, p1, int32_t(y0), int32_t(y1), int32_t(x0), int32_t(x1))))
    return true;
  for (int64_t y = y0; y < y1; ++y)
    if (x0 < x1) ShadeRow(ds, p1, int32_t(y), int32_t(x0), int32_t(x1));
  return true;
}

bool DrawTurnedQuad(DrawSetup& ds, const ScreenVertex v[4]) {
  if (!ds.allowFast || ds.fill != FILL_SOLID || ds.toon || ds.span3d) return false;
  if (!(v[0].rhw == v[1].rhw && v[1].rhw == v[2].rhw && v[2].rhw == v[3].rhw)) return false;
  for (int i = 0; i < 4; ++i)
    if (!InsideGuard(v[i])) return false;
  int64_t X[4], Y[4];
  for (int i = 0; i < 4; ++i) X[i] = Snap(v[i].x), Y[i] = Snap(v[i].y);
  auto area = [&](int i, int j, int k) {
    return (X[j] - X[i]) * (Y[k] - Y[i]) - (Y[j] - Y[i]) * (X[k] - X[i]);
  };
  // Strictly convex: every corner turns the same way. Then the triangles (0 1 2) and (0 2 3) share one winding,
  // and the pixels they give together are those of the outline: a pixel centre on the diagonal (its ends
  // included) belongs to exactly one of them by the top-left rule, and elsewhere the outline's edges decide as the
  // triangles' do. At corners 0 and 2 the diagonal runs inside the corner's angle, so the rule gives the corner's
  // centre to a triangle exactly when it gives it to the outline.
  const int64_t a0 = area(0, 1, 2), a1 = area(1, 2, 3), a2 = area(2, 3, 0), a3 = area(3, 0, 1);
  const bool clockwise = a0 > 0;
  if (a0 == 0 || (a1 > 0) != clockwise || (a2 > 0) != clockwise || (a3 > 0) != clockwise || a1 == 0 || a2 == 0 ||
      a3 == 0)
    return false;
  if (ds.cull == (clockwise ? CULL_CW : CULL_CCW)) return true;  // both triangles culled
  Oriented o1, o2;
  const int64_t X1[3] = {X[0], X[1], X[2]}, Y1[3] = {Y[0], Y[1], Y[2]};
  const int64_t X2[3] = {X[0], X[2], X[3]}, Y2[3] = {Y[0], Y[2], Y[3]};
  if (!OrientSnapped(ds, v[0], v[1], v[2], X1, Y1, &o1) || !OrientSnapped(ds, v[0], v[2], v[3], X2, Y2, &o2))
    return false;
  // The rows of both triangles are shaded with the first one's planes: the second must interpolate alike.
  const Primitive p = Build(ds, TriOf(o1), o1.v, v[0].color);
  if (!InterpolatesLike(ds, TriOf(o2), o2.v, p)) return false;
  DrawHeldFirst(ds);
  // The outline's edges in the order that puts its inside on their positive side.
  const int order[4] = {0, clockwise ? 1 : 3, 2, clockwise ? 3 : 1};
  const int64_t ymin = std::min({Y[0], Y[1], Y[2], Y[3]}), ymax = std::max({Y[0], Y[1], Y[2], Y[3]});
  const int64_t py0 = std::max<int64_t>(CeilDiv(ymin, 256), ds.clipY0);
  const int64_t py1 = std::min<int64_t>(FloorDiv(ymax, 256), ds.clipY1 - 1);
  RowEdge e[4];
  for (int i = 0; i < 4; ++i) {
    const int a = order[i], b = order[(i + 1) % 4];
    e[i].Init(X[a], Y[a], X[b], Y[b], py0);
  }
  for (int64_t py = py0; py <= py1; ++py) {
    int64_t lo = ds.clipX0, hi = ds.clipX1 - 1;
    bool empty = false;
    for (RowEdge& ed : e) ed.Bound(lo, hi, empty);
    if (!empty && lo <= hi) ShadeRow(ds, p, int32_t(py), int32_t(lo), int32_t(hi + 1));
  }
  return true;
}

namespace {

// Whether two vertices have the same bytes (the shared corners of a quad's two triangles).
inline bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t stride) {
  if (a == b) return true;
  if (stride == 24) {
    __m128i x = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    __m128i y = _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 16)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 16)));
    return (_mm_movemask_epi8(x) & _mm_movemask_epi8(y)) == 0xFFFF;  // y's upper half compares zeros
  }
  return std::memcmp(a, b, stride) == 0;
}

inline float LoadFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

inline uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The pixels one quad of a list covers (and a sprite's texture planes).
struct QuadCover {
  int32_t x0, x1, y0, y1;
  uint32_t color;
  Interp s, t;
};

enum class QuadStep { NotMine, Nothing, Cover };

// A quad list's transform and viewport, made ready once per draw.
struct QuadListPlan {
  // The usual 2D projection: x and y only scaled and moved, z scaled and moved, w = 1. Then for
  // finite x, y, z the full product ((x m00 + y m10) + z m20) + m30 is x m00 + m30 to the bit (the
  // dropped terms are zeros; only the sign of a zero result may differ, which neither the clip
  // test nor 1 + x cares about), and so on for y and z; non-finite input fails the guard band or
  // the depth test either way, as it fails the w test in the full product.
  bool plane2d = false;
  __m128d m0xy, m1xy, m2xy, m3xy, m0zw, m1zw, m2zw, m3zw;
  __m128d scale2d, move2d;  // (m00, m11), (m30, m31)
  double zScale = 0, zMove = 0;  // m22, m32
  __m128d vpOrigin, vpSize;
  // The clip rectangle as the bounds of a rectangle's pixels are cut to it: (x0, y0, x1, y1) with what leaves
  // the other two alone.
  __m128i clipLow, clipHigh;

  QuadListPlan(const DrawSetup& ds, const QuadListSource& src) {
    const float(*m)[4] = src.m;
    plane2d = !src.pretransformed && m[1][0] == 0 && m[2][0] == 0 && m[0][1] == 0 && m[2][1] == 0 && m[0][2] == 0 &&
              m[1][2] == 0 && m[0][3] == 0 && m[1][3] == 0 && m[2][3] == 0 && m[3][3] == 1;
    m0xy = _mm_set_pd(m[0][1], m[0][0]), m1xy = _mm_set_pd(m[1][1], m[1][0]);
    m2xy = _mm_set_pd(m[2][1], m[2][0]), m3xy = _mm_set_pd(m[3][1], m[3][0]);
    m0zw = _mm_set_pd(m[0][3], m[0][2]), m1zw = _mm_set_pd(m[1][3], m[1][2]);
    m2zw = _mm_set_pd(m[2][3], m[2][2]), m3zw = _mm_set_pd(m[3][3], m[3][2]);
    scale2d = _mm_set_pd(m[1][1], m[0][0]), move2d = _mm_set_pd(m[3][1], m[3][0]);
    zScale = m[2][2], zMove = m[3][2];
    vpOrigin = _mm_set_pd(src.vpY, src.vpX), vpSize = _mm_set_pd(src.vpH, src.vpW);
    clipLow = _mm_set_epi32(INT32_MIN, INT32_MIN, ds.clipY0, ds.clipX0);
    clipHigh = _mm_set_epi32(ds.clipY1, ds.clipX1, INT32_MAX, INT32_MAX);
  }
};

// x and y of a vertex as doubles.
inline __m128d LoadXY(const uint8_t* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Normalised device (x, y) plus one, (1 + x, 1 - y), to the viewport's pixels.
inline __m128d ToViewport(const QuadListPlan& plan, __m128d n) {
  return _mm_add_pd(plan.vpOrigin, _mm_mul_pd(_mm_mul_pd(n, plan.vpSize), _mm_set1_pd(0.5)));
}

// The screen position of a stored (x, y) under a 2D projection: 1 + cx and 1 - cy (w = 1), the y product negated
// by its sign bit (exact).
inline __m128d Screen2d(const QuadListPlan& plan, __m128d xy) {
  const __m128d c = _mm_add_pd(_mm_mul_pd(xy, plan.scale2d), plan.move2d);
  return ToViewport(plan, _mm_add_pd(_mm_set1_pd(1.0), _mm_xor_pd(c, _mm_set_pd(-0.0, 0.0))));
}

// Whether every screen position lies inside the guard band (a NaN does not).
inline bool InsideGuard(const __m128d* pos, int count) {
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll)), guard = _mm_set1_pd(kGuard);
  __m128d inside = _mm_cmple_pd(_mm_and_pd(pos[0], absMask), guard);
  for (int k = 1; k < count; ++k) inside = _mm_and_pd(inside, _mm_cmple_pd(_mm_and_pd(pos[k], absMask), guard));
  return _mm_movemask_pd(inside) == 3;
}

// SSE2 has no 32-bit minimum or maximum.
inline __m128i Min32(__m128i a, __m128i b) {
  const __m128i greater = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
}
inline __m128i Max32(__m128i a, __m128i b) { return _mm_add_epi32(_mm_sub_epi32(a, Min32(a, b)), b); }

// The 2D batches make their quads with corners 0 and 3 on one column and 0 and 1 on one row, as stored. Where the
// screen's x comes from the stored x alone and its y from y alone (a 2D projection, or positions already on the
// screen), such a quad's screen corners are those of corners 0 and 2: SetUpListQuad works out only those two,
// each as it works out every corner of another quad, with the same tests of depth, 1/w and the guard band.
// Equal floats give equal screen values (+0 and -0 as well: both end up as 1 + 0, or snap to 0); a NaN is equal
// to nothing, and such a quad goes the long way.
inline bool AlignedAsStored(const QuadListSource& src, const QuadListPlan& plan, const uint8_t* const v[4],
                            __m128 c[4]) {
  if (!(plan.plane2d || src.pretransformed)) return false;
  for (int k = 0; k < 4; ++k) c[k] = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v[k])));
  // (x0, y0, x2, y2) against (x3, y1, x1, y3).
  const __m128 t = _mm_movelh_ps(c[3], c[1]);
  return _mm_movemask_ps(_mm_cmpeq_ps(_mm_movelh_ps(c[0], c[2]), _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 2, 3, 0)))) == 15;
}

// What the texture planes' slopes of an aligned sprite follow from (its size on the grid, the bits of its corners'
// texture coordinates and the texture's size), and the slopes.
struct AlignedSlopes {
  int64_t dx = 0, dy = 0;
  __m128i u{}, v{};  // of the four corners
  double w = -1, h = -1;
  DPlane s, t;  // the constant terms are not kept
  Interp qs, qt;
  bool Same(int64_t dx2, int64_t dy2, __m128i u2, __m128i v2, double w2, double h2) const {
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(u, u2), _mm_cmpeq_epi32(v, v2));
    return dx == dx2 && dy == dy2 && _mm_movemask_epi8(same) == 0xFFFF && w == w2 && h == h2;
  }
};

// The thread's last slopes of aligned sprites.
thread_local AlignedSlopes spriteSlopes;

// The rest of SetUpListQuad for such a quad (c: its corners' stored x and y).
template <bool kSprite>
inline QuadStep SetUpAlignedQuad(const DrawSetup& ds, const QuadListSource& src, const QuadListPlan& plan,
                                 const uint8_t* const v[4], const __m128 c[4], uint32_t color, QuadCover* out) {
  __m128d p[2] = {_mm_cvtps_pd(c[0]), _mm_cvtps_pd(c[2])};  // corners 0 and 2
  if (plan.plane2d) {
    p[0] = Screen2d(plan, p[0]), p[1] = Screen2d(plan, p[1]);
    // Every corner's depth inside the near and far planes, two at a time.
    const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
    const __m128d zScale = _mm_set1_pd(plan.zScale), zMove = _mm_set1_pd(plan.zMove);
    const __m128d z01 = _mm_add_pd(_mm_mul_pd(_mm_set_pd(LoadFloat(v[1] + 8), LoadFloat(v[0] + 8)), zScale), zMove);
    const __m128d z23 = _mm_add_pd(_mm_mul_pd(_mm_set_pd(LoadFloat(v[3] + 8), LoadFloat(v[2] + 8)), zScale), zMove);
    const __m128d in = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(z01, zero), _mm_cmple_pd(z01, one)),
                                  _mm_and_pd(_mm_cmpge_pd(z23, zero), _mm_cmple_pd(z23, one)));
    if (_mm_movemask_pd(in) != 3) return QuadStep::NotMine;
  } else {
    const float rhw = LoadFloat(v[0] + 12);
    if (!(rhw == LoadFloat(v[1] + 12) && rhw == LoadFloat(v[2] + 12) && rhw == LoadFloat(v[3] + 12)))
      return QuadStep::NotMine;
  }
  if (!InsideGuard(p, 2)) return QuadStep::NotMine;
  const __m128i s0 = SnapPair(p[0]), s2 = SnapPair(p[1]);  // (x, y) of corners 0 and 2 on the grid
  const int64_t X0 = _mm_cvtsi128_si32(s0), Y0 = _mm_cvtsi128_si32(_mm_shuffle_epi32(s0, 1));
  const int64_t X2 = _mm_cvtsi128_si32(s2), Y2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(s2, 1));
  // Both triangles have the rectangle's area.
  const int64_t area = (X2 - X0) * (Y2 - Y0);
  if (area == 0 || (ds.cull == CULL_CW && area > 0) || (ds.cull == CULL_CCW && area < 0)) return QuadStep::Nothing;
  float tu[4], tv[4];
  if constexpr (kSprite) {
    for (int k = 0; k < 4; ++k) tu[k] = LoadFloat(v[k] + src.tex), tv[k] = LoadFloat(v[k] + src.tex + 4);
    if (!(tu[0] == tu[3] && tu[1] == tu[2] && tv[0] == tv[1] && tv[2] == tv[3])) return QuadStep::NotMine;
  }
  // The pixel bounds as SetUpListQuad works them out, all four at once: (min x, min y, max x, max y), each the
  // next whole pixel up, cut to the clip rectangle.
  __m128i box = _mm_unpacklo_epi64(Min32(s0, s2), Max32(s0, s2));
  box = _mm_srai_epi32(_mm_add_epi32(box, _mm_set1_epi32(255)), 8);
  box = Min32(Max32(box, plan.clipLow), plan.clipHigh);
  // x0 < x1 and y0 < y1.
  if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(_mm_unpackhi_epi64(box, box), box))) & 3) != 3)
    return QuadStep::Nothing;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&out->x0), _mm_shuffle_epi32(box, _MM_SHUFFLE(3, 1, 2, 0)));
  out->color = color;
  if constexpr (kSprite) {
    // The first triangle's corners (0, then 1 and 2 turned to a positive area), as SetUpListQuad takes them.
    Tri tri;
    tri.x[0] = double(X0) / kSub, tri.y[0] = double(Y0) / kSub;
    tri.x[1] = tri.x[2] = double(X2) / kSub;
    const bool turned = area < 0;
    tri.y[1] = double(turned ? Y2 : Y0) / kSub, tri.y[2] = double(turned ? Y0 : Y2) / kSub;
    const int i1 = turned ? 2 : 1, i2 = turned ? 1 : 2;
    const double w = TexW(ds), h = TexH(ds);
    const double s0 = double(tu[0]) * w, t0 = double(tv[0]) * h;
    // The planes' slopes follow from the rectangle's size (and so its turn), its texture coordinates and the
    // texture's size, which a batch's sprites mostly share: the last ones are kept, and only the constant
    // terms are worked out again, as PlaneCache works them out.
    AlignedSlopes& last = spriteSlopes;
    const __m128i uBits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tu));
    const __m128i vBits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tv));
    if (!last.Same(X2 - X0, Y2 - Y0, uBits, vBits, w, h)) {
      last.dx = X2 - X0, last.dy = Y2 - Y0, last.u = uBits, last.v = vBits, last.w = w, last.h = h;
      last.s = spriteS.Of(tri, s0, double(tu[i1]) * w, double(tu[i2]) * w);
      last.t = spriteT.Of(tri, t0, double(tv[i1]) * h, double(tv[i2]) * h);
      last.qs = Quantise(last.s), last.qt = Quantise(last.t);
    }
    out->s = {last.qs.a, last.qs.b, Round((s0 - last.s.a * tri.x[0] - last.s.b * tri.y[0]) * kFix)};
    out->t = {last.qt.a, last.qt.b, Round((t0 - last.t.a * tri.x[0] - last.t.b * tri.y[0]) * kFix)};
  }
  return QuadStep::Cover;
}

#define QR_AVX512 __attribute__((target("avx2,avx512f,avx512dq,avx512bw,avx512vl")))
#define QR_AVX2 __attribute__((target("avx2")))

// Eight sprites of a list are set up at once in AVX-512 lanes where the processor has them, else in AVX2 ones.
bool HasWideGroupSetUp() {
  static const bool has =
      HasAvx512() && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  return has;
}
bool HasGroupSetUp() { return HasWideGroupSetUp() || HasAvx2(); }

// The set-up of eight sprites of a list at once (p: the first one's vertices), each lane the arithmetic
// SetUpListQuad<true> and TexelOrigin do for one quad under a 2D projection, with point sampling. `fast` has the
// quads whose set-up is here: aligned as stored, every test of theirs passed, drawn (neither empty, culled nor
// cut away), their slopes those of the last aligned sprite, a texel to a pixel, and their corners 3 and 4 (vertices
// 3 and 4) the bytes of 0 and 2; any other quad takes SetUpListQuad.
struct SpriteGroup {
  static constexpr int kQuads = 8;
  uint32_t fast = 0;
  alignas(32) int32_t x0[kQuads], y0[kQuads], x1[kQuads], y1[kQuads];
  alignas(32) uint32_t color[kQuads];
  alignas(64) int64_t offset[kQuads];  // of the texel of pixel (x0, y0)
};

// Eight rows of eight words (a word of each quad's corner per row) turned to a row per word.
QR_AVX2 __attribute__((always_inline)) inline void Transpose8(const __m256 r[8], __m256 word[8]) {
  __m256 t[8], w4[8];
  for (int q = 0; q < 8; q += 2)
    t[q] = _mm256_unpacklo_ps(r[q], r[q + 1]), t[q + 1] = _mm256_unpackhi_ps(r[q], r[q + 1]);
  for (int q = 0; q < 8; q += 4) {
    w4[q] = _mm256_shuffle_ps(t[q], t[q + 2], 0x44), w4[q + 1] = _mm256_shuffle_ps(t[q], t[q + 2], 0xEE);
    w4[q + 2] = _mm256_shuffle_ps(t[q + 1], t[q + 3], 0x44);
    w4[q + 3] = _mm256_shuffle_ps(t[q + 1], t[q + 3], 0xEE);
  }
  for (int j = 0; j < 4; ++j) {
    word[j] = _mm256_permute2f128_ps(w4[j], w4[j + 4], 0x20);
    word[j + 4] = _mm256_permute2f128_ps(w4[j], w4[j + 4], 0x31);
  }
}

// Each corner's first eight words of the eight quads from p (x, y and z, then the colour and texture coordinates
// where they lie), turned from a row per quad to a row per word.
struct GroupCorners {
  __m256 x[4], y[4], z[4], u[4], v[4];
  __m256i c[4];  // the colours (white without them)
  QR_AVX2 __attribute__((always_inline)) GroupCorners(const QuadListSource& src, const uint8_t* p) {
    const int32_t stride = int32_t(src.stride);
    const int32_t corner[4] = {0, stride, 2 * stride, 5 * stride};
    const size_t quadBytes = size_t(stride) * 6;
    const int diffuse = src.diffuse / 4, tex = src.tex / 4;
    const int words = std::max(src.diffuse >= 0 ? diffuse : 2, tex + 1) + 1;
    const __m256i used = _mm256_cmpgt_epi32(_mm256_set1_epi32(words), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (int k = 0; k < 4; ++k) {
      __m256 r[8], word[8];
      for (int q = 0; q < 8; ++q)
        r[q] = _mm256_maskload_ps(reinterpret_cast<const float*>(p + q * quadBytes + corner[k]), used);
      Transpose8(r, word);
      x[k] = word[0], y[k] = word[1], z[k] = word[2], u[k] = word[tex], v[k] = word[tex + 1];
      c[k] = src.diffuse >= 0 ? _mm256_castps_si256(word[diffuse]) : _mm256_set1_epi32(-1);
    }
  }
};

// Whether the last aligned sprite's slopes are those a group takes on: a texel to a pixel, of a texture this size.
bool GroupSlopesApply(const DrawSetup& ds) {
  const AlignedSlopes& last = spriteSlopes;
  return last.w == TexW(ds) && last.h == TexH(ds) && last.dx == int32_t(last.dx) && last.dy == int32_t(last.dy) &&
         last.qs.a == 65536 && last.qs.b == 0 && last.qt.a == 0 && last.qt.b == 65536;
}

// The terms of Screen2d by axis.
struct Screen2dTerms {
  double scaleX, scaleY, moveX, moveY, originX, originY, sizeX, sizeY;
  explicit Screen2dTerms(const QuadListPlan& plan)
      : scaleX(_mm_cvtsd_f64(plan.scale2d)), scaleY(_mm_cvtsd_f64(_mm_unpackhi_pd(plan.scale2d, plan.scale2d))),
        moveX(_mm_cvtsd_f64(plan.move2d)), moveY(_mm_cvtsd_f64(_mm_unpackhi_pd(plan.move2d, plan.move2d))),
        originX(_mm_cvtsd_f64(plan.vpOrigin)), originY(_mm_cvtsd_f64(_mm_unpackhi_pd(plan.vpOrigin, plan.vpOrigin))),
        sizeX(_mm_cvtsd_f64(plan.vpSize)), sizeY(_mm_cvtsd_f64(_mm_unpackhi_pd(plan.vpSize, plan.vpSize))) {}
};

// The pixel bounds of eight quads from their snapped corners 0 and 2, as SetUpListQuad works them out (each the
// next whole pixel up, cut to the clip rectangle), stored in the group with the quads' colour.
struct GroupBounds {
  __m256i x0, x1, y0, y1;
};
QR_AVX2 __attribute__((always_inline)) inline GroupBounds StoreBounds(const DrawSetup& ds, __m256i X0, __m256i X2,
                                                                      __m256i Y0, __m256i Y2, __m256i color,
                                                                      SpriteGroup* out) {
  const __m256i round = _mm256_set1_epi32(255);
  auto pixel = [&](__m256i a) QR_AVX2 { return _mm256_srai_epi32(_mm256_add_epi32(a, round), 8); };
  const GroupBounds b{_mm256_max_epi32(pixel(_mm256_min_epi32(X0, X2)), _mm256_set1_epi32(ds.clipX0)),
                      _mm256_min_epi32(pixel(_mm256_max_epi32(X0, X2)), _mm256_set1_epi32(ds.clipX1)),
                      _mm256_max_epi32(pixel(_mm256_min_epi32(Y0, Y2)), _mm256_set1_epi32(ds.clipY0)),
                      _mm256_min_epi32(pixel(_mm256_max_epi32(Y0, Y2)), _mm256_set1_epi32(ds.clipY1))};
  _mm256_store_si256(reinterpret_cast<__m256i*>(out->x0), b.x0);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out->x1), b.x1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out->y0), b.y0);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out->y1), b.y1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out->color), color);
  return b;
}

// The quads (bits) of the eight from p whose vertices 3 and 4 repeat the bytes of vertices 0 and 2, compared 32
// bytes at a time (a vertex has at least 20, so a load from vertex 4 on stays in the quad).
QR_AVX2 __attribute__((always_inline)) inline unsigned RepeatedCorners(const uint8_t* p, int32_t stride) {
  const size_t quadBytes = size_t(stride) * 6;
  unsigned repeats = 0;
  for (int q = 0; q < 8; ++q) {
    const uint8_t* vertex = p + q * quadBytes;
    uint32_t differ = 0;
    for (int32_t at = 0; at < stride; at += 32) {
      const uint32_t bytes = stride - at >= 32 ? ~uint32_t(0) : (1u << (stride - at)) - 1;
      auto load = [&](int k) QR_AVX2 {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vertex + k * stride + at));
      };
      const uint32_t equal = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load(0), load(3)))) &
                             uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load(2), load(4))));
      differ |= ~equal & bytes;
    }
    repeats |= unsigned(differ == 0) << q;
  }
  return repeats;
}

QR_AVX512 void SetUpSpriteGroup(const DrawSetup& ds, const QuadListSource& src, const QuadListPlan& plan,
                                const uint8_t* p, const GroupCorners& g, SpriteGroup* out) {
  const __m256 *x = g.x, *y = g.y, *z = g.z, *u = g.u, *v = g.v;
  const __m256i* c = g.c;
  const AlignedSlopes& last = spriteSlopes;
  const Texels& tx = ds.sampler.tex;
  const double w = TexW(ds), h = TexH(ds);
  // The tests' masks are kept in a few chains and put together at the end: one chain of masked compares would
  // take as long as all of them one after the other.
  // Aligned as stored (AlignedAsStored) and u by column, v by row (SpriteMapping); a NaN equals nothing.
  const __mmask8 shape = (_mm256_cmp_ps_mask(x[0], x[3], _CMP_EQ_OQ) & _mm256_cmp_ps_mask(y[0], y[1], _CMP_EQ_OQ)) &
                        (_mm256_cmp_ps_mask(x[2], x[1], _CMP_EQ_OQ) & _mm256_cmp_ps_mask(y[2], y[3], _CMP_EQ_OQ));
  const __mmask8 mapping =
      (_mm256_cmp_ps_mask(u[0], u[3], _CMP_EQ_OQ) & _mm256_cmp_ps_mask(u[1], u[2], _CMP_EQ_OQ)) &
      (_mm256_cmp_ps_mask(v[0], v[1], _CMP_EQ_OQ) & _mm256_cmp_ps_mask(v[2], v[3], _CMP_EQ_OQ));
  __mmask8 oneColour = 0xFF;
  const __m256i color = c[0];
  if (!ds.flat)
    oneColour = _mm256_cmpeq_epi32_mask(color, c[1]) & _mm256_cmpeq_epi32_mask(color, c[2]) &
                _mm256_cmpeq_epi32_mask(color, c[3]);
  const __m512d zScale = _mm512_set1_pd(plan.zScale), zMove = _mm512_set1_pd(plan.zMove);
  const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0), half = _mm512_set1_pd(0.5);
  // Every corner's depth inside the near and far planes: that of corner 0, the others the same bits.
  const __m512d depth = _mm512_add_pd(_mm512_mul_pd(_mm512_cvtps_pd(z[0]), zScale), zMove);
  const __mmask8 inDepth =
      (_mm512_cmp_pd_mask(depth, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(depth, one, _CMP_LE_OQ)) &
      (_mm256_cmpeq_epi32_mask(_mm256_castps_si256(z[1]), _mm256_castps_si256(z[0])) &
       _mm256_cmpeq_epi32_mask(_mm256_castps_si256(z[2]), _mm256_castps_si256(z[0])) &
       _mm256_cmpeq_epi32_mask(_mm256_castps_si256(z[3]), _mm256_castps_si256(z[0])));
  // Screen2d of corners 0 and 2, then the guard band and SnapPair.
  const Screen2dTerms m(plan);
  auto screen = [&](__m256 c, double scale, double move, double origin, double size, bool negate) QR_AVX512 {
    __m512d n = _mm512_add_pd(_mm512_mul_pd(_mm512_cvtps_pd(c), _mm512_set1_pd(scale)), _mm512_set1_pd(move));
    if (negate) n = _mm512_xor_pd(n, _mm512_set1_pd(-0.0));
    n = _mm512_add_pd(one, n);
    return _mm512_add_pd(_mm512_set1_pd(origin), _mm512_mul_pd(_mm512_mul_pd(n, _mm512_set1_pd(size)), half));
  };
  const __m512d guard = _mm512_set1_pd(kGuard);
  __mmask8 inGuard = 0xFF;
  auto snap = [&](__m512d pos) QR_AVX512 {
    inGuard &= _mm512_cmp_pd_mask(_mm512_abs_pd(pos), guard, _CMP_LE_OQ);
    const __m512d scaled = _mm512_mul_pd(pos, _mm512_set1_pd(kSub));
    const __m256i t = _mm512_cvttpd_epi32(scaled);
    const __m512d f = _mm512_sub_pd(scaled, _mm512_cvtepi32_pd(t));
    const __m256i up = _mm256_mask_add_epi32(t, _mm512_cmp_pd_mask(f, half, _CMP_GE_OQ), t, _mm256_set1_epi32(1));
    return _mm256_mask_sub_epi32(up, _mm512_cmp_pd_mask(f, _mm512_set1_pd(-0.5), _CMP_LE_OQ), up,
                                 _mm256_set1_epi32(1));
  };
  const __m256i X0 = snap(screen(x[0], m.scaleX, m.moveX, m.originX, m.sizeX, false));
  const __m256i X2 = snap(screen(x[2], m.scaleX, m.moveX, m.originX, m.sizeX, false));
  const __m256i Y0 = snap(screen(y[0], m.scaleY, m.moveY, m.originY, m.sizeY, true));
  const __m256i Y2 = snap(screen(y[2], m.scaleY, m.moveY, m.originY, m.sizeY, true));
  // Drawn: an area, not culled; the slopes' key that of the last ones.
  const __m256i dx = _mm256_sub_epi32(X2, X0), dy = _mm256_sub_epi32(Y2, Y0), none = _mm256_setzero_si256();
  __mmask8 drawn = _mm256_cmpneq_epi32_mask(dx, none) & _mm256_cmpneq_epi32_mask(dy, none);
  const __mmask8 positive = ~(_mm256_cmpgt_epi32_mask(dx, none) ^ _mm256_cmpgt_epi32_mask(dy, none));
  if (ds.cull == CULL_CW) drawn &= ~positive;
  if (ds.cull == CULL_CCW) drawn &= positive;
  const __mmask8 key = _mm256_cmpeq_epi32_mask(dx, _mm256_set1_epi32(int32_t(last.dx))) &
                       _mm256_cmpeq_epi32_mask(dy, _mm256_set1_epi32(int32_t(last.dy)));
  alignas(16) int32_t lastU[4], lastV[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lastU), last.u);
  _mm_store_si128(reinterpret_cast<__m128i*>(lastV), last.v);
  __mmask8 sameTex[4];
  for (int k = 0; k < 4; ++k)
    sameTex[k] = _mm256_cmpeq_epi32_mask(_mm256_castps_si256(u[k]), _mm256_set1_epi32(lastU[k])) &
                 _mm256_cmpeq_epi32_mask(_mm256_castps_si256(v[k]), _mm256_set1_epi32(lastV[k]));
  const GroupBounds bounds = StoreBounds(ds, X0, X2, Y0, Y2, color, out);
  const __m256i x0 = bounds.x0, x1 = bounds.x1, y0 = bounds.y0, y1 = bounds.y1;
  const __mmask8 box = _mm256_cmplt_epi32_mask(x0, x1) & _mm256_cmplt_epi32_mask(y0, y1);
  // The planes' constant terms as SetUpAlignedQuad works them out, rounded as Round does.
  // kSub is a power of two: the product with its inverse is the quotient to the bit.
  static_assert(kSub == 256.0);
  const __m512d tx0 = _mm512_mul_pd(_mm512_cvtepi32_pd(X0), _mm512_set1_pd(1.0 / kSub));
  const __m512d ty0 = _mm512_mul_pd(_mm512_cvtepi32_pd(Y0), _mm512_set1_pd(1.0 / kSub));
  auto constant = [&](__m256 c, double size, const DPlane& plane, __mmask8* rounds) QR_AVX512 {
    const __m512d f0 = _mm512_mul_pd(_mm512_cvtps_pd(c), _mm512_set1_pd(size));
    const __m512d term = _mm512_mul_pd(
        _mm512_sub_pd(_mm512_sub_pd(f0, _mm512_mul_pd(_mm512_set1_pd(plane.a), tx0)),
                      _mm512_mul_pd(_mm512_set1_pd(plane.b), ty0)),
        _mm512_set1_pd(kFix));
    *rounds = _mm512_cmp_pd_mask(_mm512_abs_pd(term), _mm512_set1_pd(4.0e18), _CMP_LT_OQ);
    const __m512i t = _mm512_cvttpd_epi64(term);
    const __m512d f = _mm512_sub_pd(term, _mm512_cvtepi64_pd(t));
    const __m512i up = _mm512_mask_add_epi64(t, _mm512_cmp_pd_mask(f, half, _CMP_GE_OQ), t, _mm512_set1_epi64(1));
    return _mm512_mask_sub_epi64(up, _mm512_cmp_pd_mask(f, _mm512_set1_pd(-0.5), _CMP_LE_OQ), up,
                                 _mm512_set1_epi64(1));
  };
  __mmask8 roundsS, roundsT;
  const __m512i sc = constant(u[0], w, last.s, &roundsS), tc = constant(v[0], h, last.t, &roundsT);
  // TexelOrigin: s = c + 65536 x, t = c + 65536 y at (x0, y0), the texel rows inside the texture.
  const __m512i px0 = _mm512_cvtepi32_epi64(x0), py0 = _mm512_cvtepi32_epi64(y0);
  const __m512i i0 = _mm512_srai_epi64(_mm512_add_epi64(sc, _mm512_slli_epi64(px0, 16)), 16);
  const __m512i j0 = _mm512_srai_epi64(_mm512_add_epi64(tc, _mm512_slli_epi64(py0, 16)), 16);
  const __m512i zeros = _mm512_setzero_si512();
  const __mmask8 inside =
      (_mm512_cmpge_epi64_mask(i0, zeros) & _mm512_cmpge_epi64_mask(j0, zeros)) &
      (_mm512_cmple_epi64_mask(_mm512_add_epi64(i0, _mm512_cvtepi32_epi64(_mm256_sub_epi32(x1, x0))),
                               _mm512_set1_epi64(tx.width)) &
       _mm512_cmple_epi64_mask(_mm512_add_epi64(j0, _mm512_cvtepi32_epi64(_mm256_sub_epi32(y1, y0))),
                               _mm512_set1_epi64(tx.height)));
  _mm512_store_si512(out->offset, _mm512_add_epi64(_mm512_mullo_epi64(j0, _mm512_set1_epi64(tx.pitch)), i0));
  const __mmask8 stored = ((shape & mapping) & oneColour) & ((sameTex[0] & sameTex[1]) & (sameTex[2] & sameTex[3]));
  const __mmask8 placed = inDepth & ((inGuard & drawn) & key);
  const unsigned repeats = RepeatedCorners(p, int32_t(src.stride));
  out->fast = ((stored & placed) & ((box & inside) & (roundsS & roundsT))) & repeats;
}

// SetUpSpriteGroup for processors without AVX-512: the same lanes' arithmetic in the same order, the eight lanes'
// doubles as two vectors of four, the masks as bits, and the planes' constant terms and the texel origins (64-bit
// integers there, which AVX2 neither converts nor multiplies) in doubles, exact wherever a lane is kept.
QR_AVX2 void SetUpSpriteGroupAvx2(const DrawSetup& ds, const QuadListSource& src, const QuadListPlan& plan,
                                  const uint8_t* p, const GroupCorners& g, SpriteGroup* out) {
  const __m256 *x = g.x, *y = g.y, *z = g.z, *u = g.u, *v = g.v;
  const __m256i* c = g.c;
  const AlignedSlopes& last = spriteSlopes;
  const Texels& tx = ds.sampler.tex;
  const double w = TexW(ds), h = TexH(ds);
  auto equal = [](__m256 a, __m256 b) QR_AVX2 { return unsigned(_mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_EQ_OQ))); };
  auto same = [](__m256i a, __m256i b) QR_AVX2 {
    return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b))));
  };
  auto greater = [](__m256i a, __m256i b) QR_AVX2 {
    return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(a, b))));
  };
  const unsigned shape = (equal(x[0], x[3]) & equal(y[0], y[1])) & (equal(x[2], x[1]) & equal(y[2], y[3]));
  const unsigned mapping = (equal(u[0], u[3]) & equal(u[1], u[2])) & (equal(v[0], v[1]) & equal(v[2], v[3]));
  unsigned oneColour = 0xFF;
  const __m256i color = c[0];
  if (!ds.flat) oneColour = same(color, c[1]) & same(color, c[2]) & same(color, c[3]);
  // Eight doubles as lanes 0-3 and 4-7.
  struct Wide {
    __m256d lo, hi;
  };
  auto widen = [](__m256 a) QR_AVX2 {
    return Wide{_mm256_cvtps_pd(_mm256_castps256_ps128(a)), _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1))};
  };
  auto test = [](const Wide& a, __m256d b, auto pred) QR_AVX2 {
    return unsigned(_mm256_movemask_pd(_mm256_cmp_pd(a.lo, b, decltype(pred)::value)) |
                    (_mm256_movemask_pd(_mm256_cmp_pd(a.hi, b, decltype(pred)::value)) << 4));
  };
  using GreaterOrEqual = std::integral_constant<int, _CMP_GE_OQ>;
  using LessOrEqual = std::integral_constant<int, _CMP_LE_OQ>;
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
  const __m256d zScale = _mm256_set1_pd(plan.zScale), zMove = _mm256_set1_pd(plan.zMove);
  const Wide z0 = widen(z[0]);
  const Wide depth{_mm256_add_pd(_mm256_mul_pd(z0.lo, zScale), zMove),
                   _mm256_add_pd(_mm256_mul_pd(z0.hi, zScale), zMove)};
  const __m256i z0Bits = _mm256_castps_si256(z[0]);
  const unsigned inDepth =
      (test(depth, zero, GreaterOrEqual()) & test(depth, one, LessOrEqual())) &
      (same(_mm256_castps_si256(z[1]), z0Bits) & same(_mm256_castps_si256(z[2]), z0Bits) &
       same(_mm256_castps_si256(z[3]), z0Bits));
  const Screen2dTerms m(plan);
  auto screen = [&](__m256 c, double scale, double move, double origin, double size, bool negate) QR_AVX2 {
    auto half4 = [&](__m256d a) QR_AVX2 {
      __m256d n = _mm256_add_pd(_mm256_mul_pd(a, _mm256_set1_pd(scale)), _mm256_set1_pd(move));
      if (negate) n = _mm256_xor_pd(n, _mm256_set1_pd(-0.0));
      n = _mm256_add_pd(one, n);
      return _mm256_add_pd(_mm256_set1_pd(origin), _mm256_mul_pd(_mm256_mul_pd(n, _mm256_set1_pd(size)), half));
    };
    const Wide a = widen(c);
    return Wide{half4(a.lo), half4(a.hi)};
  };
  const __m256d guard = _mm256_set1_pd(kGuard), magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
  unsigned inGuard = 0xFF;
  auto snap = [&](const Wide& pos) QR_AVX2 {
    inGuard &= test(Wide{_mm256_and_pd(pos.lo, magnitude), _mm256_and_pd(pos.hi, magnitude)}, guard, LessOrEqual());
    // Each 64-bit mask lane to a 32-bit one.
    const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    auto narrow = [&](__m256d m) QR_AVX2 {
      return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(m), pick));
    };
    auto snap4 = [&](__m256d a) QR_AVX2 {
      const __m256d scaled = _mm256_mul_pd(a, _mm256_set1_pd(kSub));
      const __m128i t = _mm256_cvttpd_epi32(scaled);
      const __m256d f = _mm256_sub_pd(scaled, _mm256_cvtepi32_pd(t));
      const __m128i up = _mm_sub_epi32(t, narrow(_mm256_cmp_pd(f, half, _CMP_GE_OQ)));
      return _mm_add_epi32(up, narrow(_mm256_cmp_pd(f, _mm256_set1_pd(-0.5), _CMP_LE_OQ)));
    };
    return _mm256_set_m128i(snap4(pos.hi), snap4(pos.lo));
  };
  const __m256i X0 = snap(screen(x[0], m.scaleX, m.moveX, m.originX, m.sizeX, false));
  const __m256i X2 = snap(screen(x[2], m.scaleX, m.moveX, m.originX, m.sizeX, false));
  const __m256i Y0 = snap(screen(y[0], m.scaleY, m.moveY, m.originY, m.sizeY, true));
  const __m256i Y2 = snap(screen(y[2], m.scaleY, m.moveY, m.originY, m.sizeY, true));
  const __m256i dx = _mm256_sub_epi32(X2, X0), dy = _mm256_sub_epi32(Y2, Y0), none = _mm256_setzero_si256();
  unsigned drawn = ~same(dx, none) & ~same(dy, none) & 0xFF;
  const unsigned positive = ~(greater(dx, none) ^ greater(dy, none)) & 0xFF;
  if (ds.cull == CULL_CW) drawn &= ~positive;
  if (ds.cull == CULL_CCW) drawn &= positive;
  const unsigned key = same(dx, _mm256_set1_epi32(int32_t(last.dx))) & same(dy, _mm256_set1_epi32(int32_t(last.dy)));
  alignas(16) int32_t lastU[4], lastV[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lastU), last.u);
  _mm_store_si128(reinterpret_cast<__m128i*>(lastV), last.v);
  unsigned sameTex = 0xFF;
  for (int k = 0; k < 4; ++k)
    sameTex &= same(_mm256_castps_si256(u[k]), _mm256_set1_epi32(lastU[k])) &
               same(_mm256_castps_si256(v[k]), _mm256_set1_epi32(lastV[k]));
  const GroupBounds bounds = StoreBounds(ds, X0, X2, Y0, Y2, color, out);
  const __m256i x0 = bounds.x0, x1 = bounds.x1, y0 = bounds.y0, y1 = bounds.y1;
  const unsigned box = greater(x1, x0) & greater(y1, y0);
  // The planes' constant terms (SetUpAlignedQuad, rounded as Round does) and TexelOrigin in doubles, four lanes at
  // a time: kSub is a power of two, and the product with its inverse is the quotient to the bit. A term under 2^50
  // rounds to a whole double exactly, and the texel origins from it are exact too; a term from 2^50 on (Round's
  // 64-bit integer) puts the origin more than 2^33 texels away, outside any texture, and its lane is not placed.
  static_assert(kSub == 256.0);
  const __m256d near = _mm256_set1_pd(0x1p50), fix = _mm256_set1_pd(kFix), unit = _mm256_set1_pd(65536.0);
  const __m256d perUnit = _mm256_set1_pd(1.0 / 65536.0), perSub = _mm256_set1_pd(1.0 / kSub);
  const __m256i across = _mm256_sub_epi32(x1, x0), down = _mm256_sub_epi32(y1, y0);
  alignas(32) double offsets[8];
  unsigned placedTexels = 0;
  for (int high = 0; high <= 1; ++high) {
    // This half's lanes as doubles.
    auto quarter = [high](__m256i a) QR_AVX2 {
      return _mm256_cvtepi32_pd(high ? _mm256_extracti128_si256(a, 1) : _mm256_castsi256_si128(a));
    };
    auto floats = [high](__m256 a) QR_AVX2 {
      return _mm256_cvtps_pd(high ? _mm256_extractf128_ps(a, 1) : _mm256_castps256_ps128(a));
    };
    const __m256d tx0 = _mm256_mul_pd(quarter(X0), perSub), ty0 = _mm256_mul_pd(quarter(Y0), perSub);
    __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    // The rounded term c of `plane` for texture coordinate `coord` (of a texture `size` texels across), then the
    // texel of pixel `at`: (c + 65536 at) >> 16.
    auto texel = [&](__m256 coord, double size, const DPlane& plane, __m256i at) QR_AVX2 {
      const __m256d term = _mm256_mul_pd(
          _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(floats(coord), _mm256_set1_pd(size)),
                                      _mm256_mul_pd(_mm256_set1_pd(plane.a), tx0)),
                        _mm256_mul_pd(_mm256_set1_pd(plane.b), ty0)),
          fix);
      ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_and_pd(term, magnitude), near, _CMP_LT_OQ));
      // Halves away from zero, as Round.
      const __m256d whole = _mm256_round_pd(term, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
      const __m256d f = _mm256_sub_pd(term, whole);
      const __m256d c = _mm256_sub_pd(_mm256_add_pd(whole, _mm256_and_pd(_mm256_cmp_pd(f, half, _CMP_GE_OQ), one)),
                                      _mm256_and_pd(_mm256_cmp_pd(f, _mm256_set1_pd(-0.5), _CMP_LE_OQ), one));
      return _mm256_floor_pd(_mm256_mul_pd(_mm256_add_pd(c, _mm256_mul_pd(quarter(at), unit)), perUnit));
    };
    const __m256d i0 = texel(u[0], w, last.s, x0), j0 = texel(v[0], h, last.t, y0);
    const __m256d inside = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(i0, zero, _CMP_GE_OQ), _mm256_cmp_pd(j0, zero, _CMP_GE_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(_mm256_add_pd(i0, quarter(across)), _mm256_set1_pd(tx.width), _CMP_LE_OQ),
                      _mm256_cmp_pd(_mm256_add_pd(j0, quarter(down)), _mm256_set1_pd(tx.height), _CMP_LE_OQ)));
    placedTexels |= unsigned(_mm256_movemask_pd(_mm256_and_pd(ok, inside))) << (4 * high);
    _mm256_store_pd(offsets + 4 * high, _mm256_add_pd(_mm256_mul_pd(j0, _mm256_set1_pd(tx.pitch)), i0));
  }
  // A placed lane's texels lie inside the texture: its offset is a whole number well within 64 bits.
  for (int q = 0; q < 8; ++q) out->offset[q] = (placedTexels >> q) & 1 ? int64_t(offsets[q]) : 0;
  const unsigned stored = ((shape & mapping) & oneColour) & sameTex;
  const unsigned placed = inDepth & ((inGuard & drawn) & key);
  const unsigned repeats = RepeatedCorners(p, int32_t(src.stride));
  out->fast = (stored & placed) & (box & placedTexels) & repeats;
}

// The set-up of eight sprites of a list at once, in the widest lanes the processor has.
QR_AVX2 void SetUpGroup(const DrawSetup& ds, const QuadListSource& src, const QuadListPlan& plan, const uint8_t* p,
                        SpriteGroup* out) {
  out->fast = 0;
  if (!GroupSlopesApply(ds)) return;
  const GroupCorners g(src, p);
  if (HasWideGroupSetUp())
    SetUpSpriteGroup(ds, src, plan, p, g, out);
  else
    SetUpSpriteGroupAvx2(ds, src, plan, p, g, out);
}

// The set-up of DrawFlatQuadFast for the quad at p (six vertices), from the vertex bytes: the
// transform and projection of the device's vertex fetch in the same double arithmetic, lane by
// lane, so positions and so coverage are the same to the bit.
// kSprite: the set-up of DrawQuadFast's sprites instead (textured, a texel per pixel, no depth), their texture
// planes those of the first triangle as Build makes them.
template <bool kSprite>
inline QuadStep SetUpListQuad(const DrawSetup& ds, const QuadListSource& src, const QuadListPlan& plan,
                              const uint8_t* p, QuadCover* out) {
  const uint32_t stride = src.stride;
  const uint8_t* v[4] = {p, p + stride, p + 2 * stride, p + 5 * stride};
  if (!SameBytes(p, p + 3 * stride, stride) || !SameBytes(p + 2 * stride, p + 4 * stride, stride))
    return QuadStep::NotMine;
  uint32_t col[4];
  for (int k = 0; k < 4; ++k) col[k] = src.diffuse >= 0 ? LoadU32(v[k] + src.diffuse) : 0xFFFFFFFFu;
  if (!ds.flat && !(col[0] == col[1] && col[1] == col[2] && col[2] == col[3])) return QuadStep::NotMine;
  __m128 stored[4];
  if (AlignedAsStored(src, plan, v, stored)) return SetUpAlignedQuad<kSprite>(ds, src, plan, v, stored, col[0], out);
  __m128d pos[4];  // screen x, y
  if (plan.plane2d) {
    for (int k = 0; k < 4; ++k) pos[k] = Screen2d(plan, LoadXY(v[k]));
    for (int k = 0; k < 4; ++k) {
      const double cz = double(LoadFloat(v[k] + 8)) * plan.zScale + plan.zMove;
      if (!(cz >= 0 && cz <= 1.0)) return QuadStep::NotMine;  // outside the near or far plane
    }
  } else if (src.pretransformed) {
    double rhw[4];
    for (int k = 0; k < 4; ++k) pos[k] = LoadXY(v[k]), rhw[k] = LoadFloat(v[k] + 12);
    if (!(rhw[0] == rhw[1] && rhw[1] == rhw[2] && rhw[2] == rhw[3])) return QuadStep::NotMine;
  } else {
    double rhw[4];
    for (int k = 0; k < 4; ++k) {
      const __m128d x = _mm_set1_pd(LoadFloat(v[k])), y = _mm_set1_pd(LoadFloat(v[k] + 4));
      const __m128d z = _mm_set1_pd(LoadFloat(v[k] + 8));
      const __m128d xy = _mm_add_pd(
          _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, plan.m0xy), _mm_mul_pd(y, plan.m1xy)), _mm_mul_pd(z, plan.m2xy)),
          plan.m3xy);
      const __m128d zw = _mm_add_pd(
          _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, plan.m0zw), _mm_mul_pd(y, plan.m1zw)), _mm_mul_pd(z, plan.m2zw)),
          plan.m3zw);
      const double cz = _mm_cvtsd_f64(zw), cw = _mm_cvtsd_f64(_mm_unpackhi_pd(zw, zw));
      if (!(cw > 0 && cz >= 0 && cz <= cw)) return QuadStep::NotMine;  // outside the near or far plane
      const double iw = cw == 1.0 ? 1.0 : 1.0 / cw;
      // x: 1 + cx / w, y: 1 - cy / w (the same sum: negating a product is exact).
      pos[k] = ToViewport(plan, _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(xy, _mm_set_pd(-iw, iw))));
      rhw[k] = iw;
    }
    if (!(rhw[0] == rhw[1] && rhw[1] == rhw[2] && rhw[2] == rhw[3])) return QuadStep::NotMine;
  }
  if (!InsideGuard(pos, 4)) return QuadStep::NotMine;
  int64_t X[4], Y[4];
  for (int k = 0; k < 4; ++k) {
    const __m128i s = SnapPair(pos[k]);
    X[k] = _mm_cvtsi128_si32(s), Y[k] = _mm_cvtsi128_si32(_mm_shuffle_epi32(s, 1));
  }
  const bool rect = (X[0] == X[3] && X[1] == X[2] && Y[0] == Y[1] && Y[2] == Y[3]) ||
                    (X[0] == X[1] && X[2] == X[3] && Y[0] == Y[3] && Y[1] == Y[2]);
  if (!rect) return QuadStep::NotMine;
  auto drawn = [&](int i, int j, int k) {
    int64_t area = (X[j] - X[i]) * (Y[k] - Y[i]) - (Y[j] - Y[i]) * (X[k] - X[i]);
    return area != 0 && !(ds.cull == CULL_CW && area > 0) && !(ds.cull == CULL_CCW && area < 0);
  };
  const bool e1 = drawn(0, 1, 2), e2 = drawn(0, 2, 3);
  if (e1 != e2) return QuadStep::NotMine;
  if (!e1) return QuadStep::Nothing;
  float tu[4], tv[4];
  if constexpr (kSprite) {
    // Corners 0 and 3 on one column, 0 and 1 on one row, u by column and v by row (SpriteMapping).
    for (int k = 0; k < 4; ++k) tu[k] = LoadFloat(v[k] + src.tex), tv[k] = LoadFloat(v[k] + src.tex + 4);
    if (!(X[0] == X[3] && X[1] == X[2] && Y[0] == Y[1] && Y[2] == Y[3] && tu[0] == tu[3] && tu[1] == tu[2] &&
          tv[0] == tv[1] && tv[2] == tv[3]))
      return QuadStep::NotMine;
  }
  const int64_t minX = std::min(std::min(X[0], X[1]), std::min(X[2], X[3]));
  const int64_t maxX = std::max(std::max(X[0], X[1]), std::max(X[2], X[3]));
  const int64_t minY = std::min(std::min(Y[0], Y[1]), std::min(Y[2], Y[3]));
  const int64_t maxY = std::max(std::max(Y[0], Y[1]), std::max(Y[2], Y[3]));
  // Left and top edges inside, right and bottom outside: the first covered pixel centre is the
  // next whole pixel up (a ceiling division by the 256 steps of a pixel).
  out->x0 = int32_t(std::max<int64_t>((minX + 255) >> 8, ds.clipX0));
  out->x1 = int32_t(std::min<int64_t>((maxX + 255) >> 8, ds.clipX1));
  out->y0 = int32_t(std::max<int64_t>((minY + 255) >> 8, ds.clipY0));
  out->y1 = int32_t(std::min<int64_t>((maxY + 255) >> 8, ds.clipY1));
  if (out->x0 >= out->x1 || out->y0 >= out->y1) return QuadStep::Nothing;
  out->color = col[0];
  if constexpr (kSprite) {
    // The first triangle's corners in the order its set-up takes them (turned to a positive area).
    int i1 = 1, i2 = 2;
    if ((X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]) < 0) std::swap(i1, i2);
    Tri tri;
    const int c[3] = {0, i1, i2};
    for (int k = 0; k < 3; ++k) tri.x[k] = double(X[c[k]]) / kSub, tri.y[k] = double(Y[c[k]]) / kSub;
    const double w = TexW(ds), h = TexH(ds);
    out->s = spriteS.QuantisedOf(tri, double(tu[0]) * w, double(tu[i1]) * w, double(tu[i2]) * w);
    out->t = spriteT.QuantisedOf(tri, double(tv[0]) * h, double(tv[i1]) * h, double(tv[i2]) * h);
  }
  return QuadStep::Cover;
}

}  // namespace

bool FlatQuadListApplies(const DrawSetup& ds) { return FlatQuadApplies(ds) && ConstRows(ds); }

bool FlatSpanListApplies(const DrawSetup& ds) { return ConstRows(ds); }

uint32_t DrawFlatSpanList(DrawSetup& ds, const QuadListSource& src, uint32_t first, uint32_t lines) {
  DrawHeldFirst(ds);
  if (!src.pretransformed || !ConstRows(ds)) return 0;
  // DrawLine's arithmetic for a horizontal line of one colour: the ends rounded to pixel centres
  // within a pixel past the clip rectangle, the last pixel by the state, the row by the centre.
  // floor(v) is within [y0, y1) exactly when v is (integer bounds), and the ends are floored within
  // the clip's reach, where a conversion to integer cannot overflow.
  const double lo = double(ds.clipX0) - 1.0, hi = double(ds.clipX1) + 1.0;
  const double top = double(ds.clipY0), bottom = double(ds.clipY1);
  auto floorIn = [](double v) {
    const int64_t t = int64_t(v);
    return t - int64_t(double(t) > v);
  };
  const bool lastPixel = ds.lastPixel;
  const uint32_t stride = src.stride;
  const int32_t diffuse = src.diffuse;
  const uint8_t* p = src.base + size_t(first) * stride;
  // As with quads, a group is set up (its target rows asked for) before it is shaded.
  constexpr uint32_t kGroup = 16;
  QuadCover cover[kGroup];
  uint32_t done = 0;
  uint32_t lastColor = 0;
  const ConstEntry* entry = nullptr;
  while (done < lines) {
    const uint32_t limit = std::min(kGroup, lines - done);
    uint32_t taken = 0, covers = 0;
    bool stop = false;
    for (; taken < limit; ++taken, p += 2 * size_t(stride)) {
      const uint8_t* q = p + stride;
      const double ax = LoadFloat(p), ay = LoadFloat(p + 4), bx = LoadFloat(q), by = LoadFloat(q + 4);
      if (!(std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by))) continue;
      const uint32_t color = diffuse >= 0 ? LoadU32(p + diffuse) : 0xFFFFFFFFu;
      // Not a span, a point, or a line of two colours: the line rasteriser draws it.
      if (ay != by || ax == bx || (!ds.flat && diffuse >= 0 && LoadU32(q + diffuse) != color)) {
        stop = true;
        break;
      }
      const double centre = ay + 0.5;
      if (!(centre >= top && centre < bottom)) continue;
      const int64_t start = floorIn(std::clamp(ax + 0.5, lo, hi));
      const int64_t end = floorIn(std::clamp(bx + 0.5, lo, hi));
      int64_t x0, x1;
      if (end >= start)
        x0 = start, x1 = lastPixel ? end + 1 : end;
      else
        x0 = lastPixel ? end : end + 1, x1 = start + 1;
      x0 = std::max<int64_t>(x0, ds.clipX0), x1 = std::min<int64_t>(x1, ds.clipX1);
      if (x0 >= x1) continue;
      QuadCover& c = cover[covers++];
      c.x0 = int32_t(x0), c.x1 = int32_t(x1), c.y0 = int32_t(floorIn(centre)), c.color = color;
      __builtin_prefetch(ds.color.pixels + int64_t(c.y0) * ds.color.pitch + c.x0, 1);
    }
    for (uint32_t k = 0; k < covers; ++k) {
      const QuadCover& c = cover[k];
      if (!entry || c.color != lastColor) entry = &ConstEntryFor(ds, c.color), lastColor = c.color;
      ShadeConstRow(ds, *entry, ds.color.pixels + int64_t(c.y0) * ds.color.pitch + c.x0, c.x1 - c.x0);
    }
    done += taken;
    if (stop) break;
  }
  return done;
}

bool CoverageApplies(const DrawSetup& ds) { return ConstRows(ds); }

void DrawCoverageImages(DrawSetup& ds, const CoverageImage* images, uint32_t count) {
  if (!ConstRows(ds)) return;
  // The palette's colours after the stage, by coverage byte (0 is never drawn), whether none of them changes a
  // pixel (the outline pass of text draws its letters' bodies transparent), and the blend without the alpha
  // test when every colour passes it. Images of a draw share a few palettes; the last ones made are kept.
  static_assert(kCoveragePaletteSize == kCoverageTop);
  struct Table {
    const uint32_t* palette = nullptr;
    uint32_t colours[kCoverageTop + 1];
    bool none = false;
    SpanBlend blend;
  };
  constexpr int kTables = 4;
  thread_local Table tables[kTables];
  for (Table& t : tables) t.palette = nullptr;
  int next = 0;
  // Consecutive images of one palette go to the kernel together.
  constexpr int kRuns = 64;
  CoverageRun runs[kRuns];
  int pending = 0;
  const Table* runTable = nullptr;
  auto flush = [&] {
    if (pending) ds.kernels->coverage(runs, pending, runTable->colours, runTable->blend);
    pending = 0;
  };
  for (uint32_t k = 0; k < count; ++k) {
    const CoverageImage& im = images[k];
    if (!im.coverage || !im.palette || im.width <= 0 || im.height <= 0) continue;
    const int64_t x0 = std::max<int64_t>(im.x, ds.clipX0), x1 = std::min<int64_t>(int64_t(im.x) + im.width, ds.clipX1);
    const int64_t y0 = std::max<int64_t>(im.y, ds.clipY0), y1 = std::min<int64_t>(int64_t(im.y) + im.height, ds.clipY1);
    if (x0 >= x1 || y0 >= y1) continue;
    Table* table = nullptr;
    for (Table& t : tables)
      if (t.palette == im.palette) table = &t;
    if (!table) {
      table = &tables[next];
      next = (next + 1) % kTables;
      if (table == runTable) flush();
      table->palette = im.palette;
      table->colours[0] = 0;
      table->none = ds.blendClass == 2;
      table->blend = ds.spanBlend;
      bool pass = true;
      for (int i = 0; i < kCoveragePaletteSize; ++i) {
        const uint32_t colour = CombineStage(ds.stage, im.palette[i], 0);
        table->colours[i + 1] = colour;
        table->none = table->none && MakeConstSource(colour, ds.spanBlend).skip;
        pass = pass && Compare(ds.spanBlend.func, colour >> 24, ds.spanBlend.ref);
      }
      if (pass) table->blend.test = false;
    }
    if (table->none) continue;
    if (table != runTable || pending == kRuns) flush();
    runTable = table;
    runs[pending++] = CoverageRun{ds.color.pixels + y0 * ds.color.pitch + x0, ds.color.pitch,
                                  im.coverage + (y0 - im.y) * im.pitch + (x0 - im.x), im.pitch, int(x1 - x0),
                                  int(y1 - y0)};
  }
  flush();
}

bool SpriteListApplies(const DrawSetup& ds) {
  return ds.holdQuads && ds.allowFast && ds.fill == FILL_SOLID && !ds.toon && ds.useTexture && !ds.zTest &&
         !ds.zWrite && ds.blendClass != 0;
}

// The eight quads of a group set up in full, held as Hold holds them one after another with the steps of the last
// quad held (`texels`: the texels their offsets are into): false, and nothing held, unless all of them were set up
// in the group, none of them shares pixels with the quad before it, and they fit in the held quads.
QR_AVX2 bool HoldGroup(const SpriteGroup& g, const uint32_t* texels) {
  HeldQuads& h = held;
  if (g.fast != 0xFF || h.piled || h.quads.empty() || h.plans.empty() ||
      h.quads.size() + SpriteGroup::kQuads > kMostHeld)
    return false;
  // Each quad against the one before it, the first against the last quad held.
  const HeldQuad& last = h.quads.back();
  const __m256i x0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(g.x0));
  const __m256i x1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(g.x1));
  const __m256i y0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(g.y0));
  const __m256i y1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(g.y1));
  // Each lane's value from the lane before it, lane 0's `first`.
  auto before = [&](__m256i v, int32_t first) QR_AVX2 {
    return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)),
                              _mm256_set1_epi32(first), 1);
  };
  // Overlapping: each lane's start before the other's end, across and down.
  const __m256i across = _mm256_and_si256(_mm256_cmpgt_epi32(x1, before(x0, last.x0)),
                                          _mm256_cmpgt_epi32(before(x1, last.x0 + last.n), x0));
  const __m256i down = _mm256_and_si256(_mm256_cmpgt_epi32(y1, before(y0, last.y0)),
                                        _mm256_cmpgt_epi32(before(y1, last.y1), y0));
  const __m256i shares = _mm256_and_si256(across, down);
  if (!_mm256_testz_si256(shares, shares)) return false;
  const uint32_t plan = uint32_t(h.plans.size() - 1);
  const size_t at = h.quads.size();
  h.quads.resize(at + SpriteGroup::kQuads);
  HeldQuad* const out = h.quads.data() + at;
  for (int k = 0; k < SpriteGroup::kQuads; ++k)
    out[k] = {texels + g.offset[k], g.x0[k], g.x1[k] - g.x0[k], g.y0[k], g.y1[k], plan};
  return true;
}

uint32_t HoldSpriteList(DrawSetup& ds, const QuadListSource& src, uint32_t first, uint32_t quads) {
  if (!SpriteListApplies(ds) || src.tex < 0) return 0;
  const QuadListPlan plan(ds, src);
  const uint8_t* p = src.base + size_t(first) * src.stride;
  const size_t quadBytes = size_t(src.stride) * 6;
  // The steps of the last colour, worked out once for its run of quads.
  TexelPlan steps;
  bool premultiplied = false, known = false;
  uint32_t stepsColor = 0;
  bool heldWithSteps = false;  // the last quad went to Hold with the steps as they are
  // Eight quads at a time are set up together where they can be, the next eight before this eight are held (their
  // set-up's arithmetic goes on while these are); a group set up in full of the last quad's colour is held at
  // once. The other quads go one by one, and all of them once the first three groups have none set up (sprites
  // of many sizes).
  bool grouped = plan.plane2d && !ds.sampler.linear && src.tex % 4 == 0 && src.tex + 8 <= 32 &&
                       (src.diffuse < 0 || (src.diffuse % 4 == 0 && src.diffuse < 32)) && HasGroupSetUp();
  constexpr uint32_t kGroup = SpriteGroup::kQuads;
  SpriteGroup groups[2];
  int current = 0;
  bool nextKnown = false, anyFast = false;
  int emptyGroups = 0;
  uint32_t groupFirst = 0, groupEnd = 0;
  uint32_t done = 0;
  for (; done < quads; ++done, p += quadBytes) {
    if (grouped && done >= groupEnd) {
      groupFirst = done, groupEnd = done + kGroup;
      if (quads - done < kGroup) {
        groups[current].fast = 0, groupEnd = quads;
      } else {
        if (nextKnown)
          current ^= 1;
        else
          SetUpGroup(ds, src, plan, p, &groups[current]);
        nextKnown = quads - done >= 2 * kGroup;
        if (nextKnown) SetUpGroup(ds, src, plan, p + kGroup * quadBytes, &groups[current ^ 1]);
        const SpriteGroup& g = groups[current];
        anyFast = anyFast || g.fast != 0;
        if (!anyFast && ++emptyGroups == 3) grouped = false;
        bool oneColour = known && heldWithSteps && steps.step != TexelPlan::Step::None;
        for (uint32_t k = 0; k < kGroup; ++k) oneColour = oneColour && g.color[k] == stepsColor;
        if (oneColour && HoldGroup(g, PlanTexels(ds, premultiplied, 0))) {
          done += kGroup - 1, p += (kGroup - 1) * quadBytes;  // and the loop's step
          continue;
        }
      }
    }
    const SpriteGroup& g = groups[current];
    const uint32_t lane = done - groupFirst;
    QuadCover c;
    int64_t offset = 0;
    if (grouped && ((g.fast >> lane) & 1)) {
      c.x0 = g.x0[lane], c.x1 = g.x1[lane], c.y0 = g.y0[lane], c.y1 = g.y1[lane];
      c.color = g.color[lane];
      offset = g.offset[lane];
    } else {
      const QuadStep step = SetUpListQuad<true>(ds, src, plan, p, &c);
      if (step == QuadStep::NotMine) break;
      if (step == QuadStep::Nothing) continue;
      if (!TexelOrigin(ds, c.s, c.t, c.y0, c.y1, c.x0, c.x1, &offset)) break;
    }
    if (!known || c.color != stepsColor) {
      if (!TexelStepsOf(ds, c.color, &steps, &premultiplied)) break;
      known = true, stepsColor = c.color, heldWithSteps = false;
    }
    if (steps.step == TexelPlan::Step::None) continue;
    steps.texels = PlanTexels(ds, premultiplied, offset);
    Hold(ds, steps, c.x0, c.y0, c.x1, c.y1, heldWithSteps);
    heldWithSteps = true;
  }
  return done;
}

uint32_t DrawFlatQuadList(DrawSetup& ds, const QuadListSource& src, uint32_t first, uint32_t quads) {
  DrawHeldFirst(ds);
  if (!FlatQuadListApplies(ds)) return 0;
  const QuadListPlan plan(ds, src);
  // Set-up runs a group of quads ahead of their shading, so the target rows they cover (asked for
  // as each is set up) arrive while the rest of the group is worked out.
  constexpr uint32_t kGroup = 16;
  QuadCover cover[kGroup];
  uint32_t done = 0;
  const uint8_t* p = src.base + size_t(first) * src.stride;
  const size_t quadBytes = size_t(src.stride) * 6;
  uint32_t lastColor = 0;
  const ConstEntry* entry = nullptr;
  while (done < quads) {
    const uint32_t limit = std::min(kGroup, quads - done);
    uint32_t taken = 0, covers = 0;
    bool stop = false;
    for (; taken < limit; ++taken, p += quadBytes) {
      QuadCover& c = cover[covers];
      const QuadStep step = SetUpListQuad<false>(ds, src, plan, p, &c);
      if (step == QuadStep::NotMine) {
        stop = true;
        break;
      }
      if (step == QuadStep::Nothing) continue;
      const uint32_t* row = ds.color.pixels + int64_t(c.y0) * ds.color.pitch;
      __builtin_prefetch(row + c.x0, 1);
      __builtin_prefetch(row + c.x1 - 1, 1);
      ++covers;
    }
    for (uint32_t k = 0; k < covers; ++k) {
      const QuadCover& c = cover[k];
      if (!entry || c.color != lastColor) entry = &ConstEntryFor(ds, c.color), lastColor = c.color;
      for (int32_t y = c.y0; y < c.y1; ++y)
        ShadeConstRow(ds, *entry, ds.color.pixels + int64_t(y) * ds.color.pitch + c.x0, c.x1 - c.x0);
    }
    done += taken;
    if (stop) break;
  }
  return done;
}

}  // namespace Gfx::Soft
