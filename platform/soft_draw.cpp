// Drawing of the software device: vertex fetch, transform, lighting and clipping, primitive
// assembly, and the pixel set-up handed to the rasteriser.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/soft_device.h"
#include "platform/soft_raster.h"

namespace Gfx {

namespace {

struct Layout {
  bool pretransformed = false;
  int32_t normal = -1, diffuse = -1, tex = -1;
};

struct ClipVertex {
  double x = 0, y = 0, z = 0, w = 1;  // clip space, or screen x, y, z, rhw when pretransformed
  Soft::ScreenVertex attr;           // colour, texture coordinates, normal
};

float ReadFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void MatMul(const Matrix& a, const Matrix& b, Matrix* out) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += double(a.m[i][k]) * b.m[k][j];
      r.m[i][j] = float(s);
    }
  *out = r;
}

// std::lround of the scaled value, without the library call for the usual values (same results).
uint32_t ToByte(double v) {
  const double scaled = std::clamp(v, 0.0, 1.0) * 255.0;
  if (!(scaled >= 0)) return uint32_t(std::lround(scaled));
  const int64_t t = int64_t(scaled);
  return uint32_t(t + (scaled - double(t) >= 0.5));
}

ColorValue FromArgb(uint32_t c) {
  return ColorValue{((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, (c >> 24) / 255.0f};
}

// 1 / w; the 2D projection's w is exactly 1, whose reciprocal needs no division.
inline double Reciprocal(double w) { return w == 1.0 ? 1.0 : 1.0 / w; }

bool InsideClip(const ClipVertex& v) { return v.w > 0 && v.z >= 0 && v.z <= v.w; }

ClipVertex LerpClip(const ClipVertex& a, const ClipVertex& b, double t) {
  ClipVertex r;
  r.x = a.x + (b.x - a.x) * t;
  r.y = a.y + (b.y - a.y) * t;
  r.z = a.z + (b.z - a.z) * t;
  r.w = a.w + (b.w - a.w) * t;
  r.attr = a.attr;
  r.attr.u = a.attr.u + (b.attr.u - a.attr.u) * t;
  r.attr.v = a.attr.v + (b.attr.v - a.attr.v) * t;
  r.attr.nx = a.attr.nx + (b.attr.nx - a.attr.nx) * t;
  r.attr.ny = a.attr.ny + (b.attr.ny - a.attr.ny) * t;
  r.attr.nz = a.attr.nz + (b.attr.nz - a.attr.nz) * t;
  // Gouraud colour is linear on the screen (the rasteriser does not correct it for perspective): the new
  // vertex takes the colour at its place on the screen segment between the two projected ends, so the pieces
  // of a cut triangle shade as the whole one would, without seams between them. With an end behind the eye
  // there is no such segment; the cut then keeps the colour of the point in space.
  double screenT = t;
  const double wa = a.w * (1 - t), wb = b.w * t;
  if (a.w > 0 && b.w > 0 && wa + wb > 0) screenT = wb / (wa + wb);
  uint32_t c = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    double ca = (a.attr.color >> sh) & 0xFF, cb = (b.attr.color >> sh) & 0xFF;
    c |= uint32_t(std::clamp(std::lround(ca + (cb - ca) * screenT), 0L, 255L)) << sh;
  }
  r.attr.color = c;
  return r;
}

// Memory of the draw calls kept from one to the next (per thread), so that drawing allocates
// nothing once it has grown.
struct DrawScratch {
  std::vector<ClipVertex> cverts, poly, next;
  std::vector<uint8_t> fetched;
  std::vector<Soft::ScreenVertex> screen, projected;
  std::vector<Soft::SnappedVertex> snapped;
  std::vector<std::pair<Light, bool>> lights;
};

DrawScratch& Scratch() {
  thread_local DrawScratch scratch;
  return scratch;
}

// Whether the alpha test turns away every pixel whose vertex colour has alpha 0: stage 0 makes one alpha from it
// whatever the texel, which the test rejects. Such a sprite (faded out) writes nothing. The stage's alpha is taken
// through selections and products of arguments without complements only, which never fall as the texel's alpha
// rises: when the opaque texel and the clear one give the same alpha, every texel does (a texel times its own
// complement is 0 at both ends and not between).
bool AlphaTestRejectsClearVertices(const Soft::DrawSetup& ds) {
  if (!ds.alphaTest) return false;
  const uint32_t op = ds.stage.alphaOp;
  if (op != TOP_SELECTARG1 && op != TOP_SELECTARG2 && op != TOP_MODULATE) return false;
  if ((ds.stage.alphaArg1 | ds.stage.alphaArg2) & TA_COMPLEMENT) return false;
  const uint32_t alpha = Soft::CombineStage(ds.stage, 0x00FFFFFFu, 0xFFFFFFFFu) >> 24;
  return alpha == Soft::CombineStage(ds.stage, 0x00FFFFFFu, 0x00FFFFFFu) >> 24 &&
         !Soft::Compare(ds.alphaFunc, alpha, ds.alphaRef);
}

// Whether each of the `count` vertices (their colours `diffuse` bytes into each) has alpha 0.
bool ClearVertices(const uint8_t* vertices, uint32_t stride, uint32_t count, int32_t diffuse) {
  const uint8_t* p = vertices + diffuse;
  for (uint32_t i = 0; i < count; ++i, p += stride)
    if (ReadU32(p) >> 24 != 0) return false;
  return true;
}

// Cuts a polygon in clip space to the near and far planes (and w > 0); `next` is working room.
void ClipPolygon(std::vector<ClipVertex>& poly, std::vector<ClipVertex>& next) {
  for (int plane = 0; plane < 3; ++plane) {
    auto dist = [&](const ClipVertex& v) {
      switch (plane) {
        case 0: return v.z;
        case 1: return v.w - v.z;
        default: return v.w - 1e-6;
      }
    };
    next.clear();
    for (size_t i = 0; i < poly.size(); ++i) {
      const ClipVertex& a = poly[i];
      const ClipVertex& b = poly[(i + 1) % poly.size()];
      double da = dist(a), db = dist(b);
      if (da >= 0) next.push_back(a);
      if ((da >= 0) != (db >= 0)) next.push_back(LerpClip(a, b, da / (da - db)));
    }
    poly.swap(next);
    if (poly.size() < 3) return;
  }
}

}  // namespace

// The states of the pixel pipeline for a draw: target, clip rectangle (viewport, scissor, target and depth
// surface together), stage 0, blend, alpha test. False when the clip rectangle is empty.
bool SoftDevice::SetUpPixels(Soft::DrawSetup& ds, bool toonPs) {
  SoftLevel& tl = target_->Level();
  const Viewport& vp = st_.viewport;
  ds.color = Soft::ColorTarget{tl.plane.pixels.data(), int32_t(tl.plane.width), int32_t(tl.plane.width),
                               int32_t(tl.plane.height)};
  Rect clip{int32_t(vp.X), int32_t(vp.Y), int32_t(vp.X + vp.Width), int32_t(vp.Y + vp.Height)};
  clip.right = std::min(clip.right, int32_t(tl.plane.width));
  clip.bottom = std::min(clip.bottom, int32_t(tl.plane.height));
  if (st_.render[RS_SCISSORTESTENABLE]) {
    clip.left = std::max(clip.left, st_.scissor.left), clip.top = std::max(clip.top, st_.scissor.top);
    clip.right = std::min(clip.right, st_.scissor.right), clip.bottom = std::min(clip.bottom, st_.scissor.bottom);
  }
  if (depth_ && st_.render[RS_ZENABLE] != ZB_FALSE) {
    SoftLevel& dl = depth_->Level();
    ds.depth = Soft::DepthTarget{dl.plane.pixels.data(), int32_t(dl.plane.width), dl.desc.Format == FMT_D16,
                                 dl.depthClean,      dl.depthDirty.left,    dl.depthDirty.top,
                                 dl.depthDirty.right, dl.depthDirty.bottom};
    ds.zTest = true;
    ds.zWrite = st_.render[RS_ZWRITEENABLE] != 0;
    ds.zFunc = st_.render[RS_ZFUNC];
    clip.right = std::min(clip.right, int32_t(dl.plane.width));
    clip.bottom = std::min(clip.bottom, int32_t(dl.plane.height));
  }
  if (damageClip_) clip = Intersect(clip, *damageClip_);
  ds.clipX0 = std::max(clip.left, 0), ds.clipY0 = std::max(clip.top, 0);
  ds.clipX1 = clip.right, ds.clipY1 = clip.bottom;
  if (ds.clipX0 >= ds.clipX1 || ds.clipY0 >= ds.clipY1) return false;

  auto samplerOf = [&](uint32_t stage, Soft::Sampler* s) {
    auto* tex = dynamic_cast<SoftTexture*>(st_.texture[stage].Get());
    if (!tex) return false;
    const SoftLevel& l0 = *tex->Level(0);
    s->tex = Soft::Texels{l0.plane.pixels.data(), int32_t(l0.plane.width), int32_t(l0.plane.height),
                          int32_t(l0.plane.width), l0.desc.Format == FMT_X8R8G8B8, l0.opaqueTexels};
    s->addressU = st_.sampler[stage][SAMP_ADDRESSU];
    s->addressV = st_.sampler[stage][SAMP_ADDRESSV];
    s->linear = st_.sampler[stage][SAMP_MAGFILTER] >= TEXF_LINEAR;
    s->border = st_.sampler[stage][SAMP_BORDERCOLOR];
    return true;
  };

  const uint32_t* s0 = st_.stage[0];
  ds.stage.colorOp = s0[TSS_COLOROP], ds.stage.colorArg1 = s0[TSS_COLORARG1], ds.stage.colorArg2 = s0[TSS_COLORARG2];
  ds.stage.alphaOp = s0[TSS_ALPHAOP], ds.stage.alphaArg1 = s0[TSS_ALPHAARG1], ds.stage.alphaArg2 = s0[TSS_ALPHAARG2];
  ds.stage.tfactor = st_.render[RS_TEXTUREFACTOR];
  ds.stage.constant = s0[TSS_CONSTANT];
  if (toonPs) {
    ds.toon = true;
    ds.useTexture = samplerOf(3, &ds.sampler);
    ds.toonHasRamp = samplerOf(2, &ds.ramp);
    const SoftLighting& constants = st_.Lighting();
    for (int i = 0; i < 4; ++i) ds.toonMaterial[i] = constants.psConst[2][i], ds.toonLight[i] = constants.psConst[3][i];
    for (int i = 0; i < 3; ++i) ds.toonDir1[i] = constants.vsConst[7][i], ds.toonDir2[i] = constants.vsConst[8][i];
    if (auto* cube = dynamic_cast<SoftCubeTexture*>(st_.texture[0].Get())) {
      ds.toonCube = true;
      for (uint32_t f = 0; f < 6; ++f) {
        const SoftLevel& l0 = *cube->Face(f);
        Soft::Sampler& s = ds.cubeFaces[f];
        s.tex = Soft::Texels{l0.plane.pixels.data(), int32_t(l0.plane.width), int32_t(l0.plane.height),
                             int32_t(l0.plane.width), l0.desc.Format == FMT_X8R8G8B8};
        // Cube faces meet at their edges: lookups never wrap to the far side of a face.
        s.addressU = s.addressV = TADDRESS_CLAMP;
        s.linear = st_.sampler[0][SAMP_MAGFILTER] >= TEXF_LINEAR;
      }
    }
  } else {
    ds.stage.textureBound = samplerOf(0, &ds.sampler);
    ds.useTexture = ds.stage.textureBound && ds.stage.colorOp != TOP_DISABLE && Soft::StageReadsTexture(ds.stage);
  }
  const uint32_t* r = st_.render;
  ds.blend.enable = r[RS_ALPHABLENDENABLE] != 0;
  ds.blend.src = r[RS_SRCBLEND], ds.blend.dst = r[RS_DESTBLEND], ds.blend.op = r[RS_BLENDOP];
  ds.blend.separate = r[RS_SEPARATEALPHABLENDENABLE] != 0;
  ds.blend.srcA = r[RS_SRCBLENDALPHA], ds.blend.dstA = r[RS_DESTBLENDALPHA], ds.blend.opA = r[RS_BLENDOPALPHA];
  ds.blend.factor = r[RS_BLENDFACTOR];
  ds.blend.writeMask = r[RS_COLORWRITEENABLE] & 0xF;
  ds.blend.targetOpaque = tl.desc.Format == FMT_X8R8G8B8;
  ds.alphaTest = r[RS_ALPHATESTENABLE] != 0;
  ds.alphaFunc = r[RS_ALPHAFUNC];
  ds.alphaRef = r[RS_ALPHAREF] & 0xFF;
  ds.flat = r[RS_SHADEMODE] == SHADE_FLAT;
  ds.fill = r[RS_FILLMODE];
  ds.cull = r[RS_CULLMODE];
  ds.lastPixel = r[RS_LASTPIXEL] != 0;
  ds.allowFast = !forceGeneral_;
  ds.kernels = forceGeneral_ ? &Soft::KernelsFor(Soft::Isa::Scalar) : &Soft::BestKernels();
  ds.Prepare();
  // Additive blending adds the texels premultiplied: worked out once per picture, when first drawn so.
  Soft::SpanBlend added;
  if (ds.allowFast && !toonPs && ds.useTexture && ds.blendClass == 2 && Soft::AddsPremultiplied(ds.spanBlend, &added)) {
    SoftLevel& l0 = *static_cast<SoftTexture*>(st_.texture[0].Get())->Level(0);
    std::lock_guard<std::mutex> lock(l0.mutex);
    if (!l0.isRenderTarget && !l0.locked) {
      if (!l0.premultipliedValid) {
        const uint32_t opaque = l0.desc.Format == FMT_X8R8G8B8 ? 0xFF000000u : 0;
        l0.premultiplied.resize(l0.plane.pixels.size());
        for (size_t i = 0; i < l0.plane.pixels.size(); ++i)
          l0.premultiplied[i] = Soft::PremultipliedTexel(l0.plane.pixels[i] | opaque);
        l0.premultipliedValid = true;
      }
      ds.sampler.tex.premultiplied = l0.premultiplied.data();
    }
  }
  return true;
}

Result SoftDevice::Draw(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t vertexCount,
                        uint32_t stride, const void* indices, bool index32) {
  if (!inScene_) return D3DERR_INVALIDCALL;
  if (link_->lost) return D3D_OK;  // drawing on a lost device is silently dropped

  auto* vs = dynamic_cast<SoftVertexShader*>(st_.vertexShader.Get());
  auto* ps = dynamic_cast<SoftPixelShader*>(st_.pixelShader.Get());
  const bool toonVs = vs && vs->program == SHADER_TOON_VERTEX;
  const bool toonPs = ps && ps->program == SHADER_TOON_PIXEL;

  // --- Vertex layout
  Layout L;
  int32_t posOffset = 0;
  if (toonVs) {
    auto* decl = dynamic_cast<SoftVertexDeclaration*>(st_.declaration.Get());
    if (!decl) return D3DERR_INVALIDCALL;
    bool havePos = false;
    for (const VertexElement& e : decl->elements) {
      if (e.Stream != 0) continue;
      if (e.Usage == DECLUSAGE_POSITION && e.Type == DECLTYPE_FLOAT3) posOffset = e.Offset, havePos = true;
      if (e.Usage == DECLUSAGE_NORMAL && e.Type == DECLTYPE_FLOAT3) L.normal = e.Offset;
      if (e.Usage == DECLUSAGE_TEXCOORD && e.Type == DECLTYPE_FLOAT2 && e.UsageIndex == 0) L.tex = e.Offset;
      uint32_t size = e.Type == DECLTYPE_FLOAT2 ? 8 : (e.Type == DECLTYPE_FLOAT3 ? 12 : (e.Type == DECLTYPE_FLOAT4 ? 16 : 4));
      if (e.Offset + size > stride) return D3DERR_INVALIDCALL;
    }
    if (!havePos) return D3DERR_INVALIDCALL;
  } else {
    uint32_t fvf = st_.fvf;
    uint32_t need = FvfStride(fvf);
    if (fvf == 0 || need == 0 || stride < need) return D3DERR_INVALIDCALL;
    L.pretransformed = (fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
    int32_t off = L.pretransformed ? 16 : 12;
    if (fvf & FVF_NORMAL) L.normal = off, off += 12;
    if (fvf & FVF_PSIZE) off += 4;
    if (fvf & FVF_DIFFUSE) L.diffuse = off, off += 4;
    if (fvf & FVF_SPECULAR) off += 4;
    if (fvf & FVF_TEXCOUNT_MASK) L.tex = off;
  }

  // --- Per-vertex work
  const uint8_t* base = static_cast<const uint8_t*>(vertices);
  Matrix wv, wvp;
  MatMul(st_.world, st_.view, &wv);
  MatMul(wv, st_.projection, &wvp);
  const bool lighting = !toonVs && !L.pretransformed && st_.render[RS_LIGHTING] != 0;
  DrawScratch& scratch = Scratch();
  std::vector<std::pair<Light, bool>>& lights = scratch.lights;
  lights.clear();
  const SoftLighting& shared = st_.Lighting();
  if (lighting) {
    for (auto& [index, light] : shared.lights) {
      auto on = shared.lightOn.find(index);
      if (on != shared.lightOn.end() && on->second) lights.push_back({light, true});
    }
  }

  // The material's colours and the ambient term, the same for every vertex unless vertex colours take their place.
  struct {
    bool vertexColour = false;
    ColorValue md, ma, ga;
    double base[3] = {};
  } material;
  if (lighting) {
    material.vertexColour = st_.render[RS_COLORVERTEX] && L.diffuse >= 0;
    material.md = st_.material.Diffuse, material.ma = st_.material.Ambient;
    material.ga = FromArgb(st_.render[RS_AMBIENT]);
    const ColorValue& me = st_.material.Emissive;
    const ColorValue &ga = material.ga, &ma = material.ma;
    material.base[0] = me.r + ga.r * ma.r, material.base[1] = me.g + ga.g * ma.g, material.base[2] = me.b + ga.b * ma.b;
  }
  const float(*vsConst)[4] = shared.vsConst;
  auto fetch = [&](uint32_t i) {
    const uint8_t* p = base + size_t(i) * stride;
    ClipVertex cv;
    double x = ReadFloat(p + posOffset), y = ReadFloat(p + posOffset + 4), z = ReadFloat(p + posOffset + 8);
    Soft::ScreenVertex& a = cv.attr;
    if (L.tex >= 0) a.u = ReadFloat(p + L.tex), a.v = ReadFloat(p + L.tex + 4);
    uint32_t diffuse = L.diffuse >= 0 ? ReadU32(p + L.diffuse) : 0xFFFFFFFFu;
    double n[3] = {0, 0, 0};
    if (L.normal >= 0) n[0] = ReadFloat(p + L.normal), n[1] = ReadFloat(p + L.normal + 4), n[2] = ReadFloat(p + L.normal + 8);
    if (L.pretransformed) {
      cv.x = x, cv.y = y, cv.z = z, cv.w = ReadFloat(p + 12);
      a.color = diffuse;
      return cv;
    }
    if (toonVs) {
      const float(*c)[4] = vsConst;
      double pos[4] = {x, y, z, 1.0};
      double o[4];
      for (int r = 0; r < 4; ++r) o[r] = c[r][0] * pos[0] + c[r][1] * pos[1] + c[r][2] * pos[2] + c[r][3] * pos[3];
      cv.x = o[0], cv.y = o[1], cv.z = o[2], cv.w = o[3];
      double t[3];
      for (int r = 0; r < 3; ++r) t[r] = c[4 + r][0] * n[0] + c[4 + r][1] * n[1] + c[4 + r][2] * n[2];
      double len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
      if (len > 0) t[0] /= len, t[1] /= len, t[2] /= len;
      a.nx = t[0], a.ny = t[1], a.nz = t[2];
      a.color = 0xFFFFFFFFu;
      return cv;
    }
    const float(*m)[4] = wvp.m;
    cv.x = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
    cv.y = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
    cv.z = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
    cv.w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
    if (!lighting) {
      a.color = diffuse;
      return cv;
    }
    // Fixed-function lighting in world space.
    const float(*w)[4] = st_.world.m;
    double P[3], N[3];
    for (int k = 0; k < 3; ++k) {
      P[k] = x * w[0][k] + y * w[1][k] + z * w[2][k] + w[3][k];
      N[k] = n[0] * w[0][k] + n[1] * w[1][k] + n[2] * w[2][k];
    }
    double nl = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    if (nl > 0) N[0] /= nl, N[1] /= nl, N[2] /= nl;
    ColorValue md = material.md, ma = material.ma;
    double col[3] = {material.base[0], material.base[1], material.base[2]};
    if (material.vertexColour) {
      const ColorValue vc = FromArgb(diffuse);
      auto source = [&](uint32_t state, const ColorValue& m) { return st_.render[state] == 1 ? vc : m; };
      md = source(RS_DIFFUSEMATERIALSOURCE, st_.material.Diffuse);
      ma = source(RS_AMBIENTMATERIALSOURCE, st_.material.Ambient);
      const ColorValue me = source(RS_EMISSIVEMATERIALSOURCE, st_.material.Emissive), &ga = material.ga;
      col[0] = me.r + ga.r * ma.r, col[1] = me.g + ga.g * ma.g, col[2] = me.b + ga.b * ma.b;
    }
    for (const auto& [l, on] : lights) {
      double Ld[3], atten = 1.0;
      if (l.Type == LIGHT_DIRECTIONAL) {
        Ld[0] = -l.Direction.x, Ld[1] = -l.Direction.y, Ld[2] = -l.Direction.z;
      } else {
        Ld[0] = l.Position.x - P[0], Ld[1] = l.Position.y - P[1], Ld[2] = l.Position.z - P[2];
        double d = std::sqrt(Ld[0] * Ld[0] + Ld[1] * Ld[1] + Ld[2] * Ld[2]);
        if (d > l.Range) continue;
        double att = l.Attenuation0 + l.Attenuation1 * d + l.Attenuation2 * d * d;
        atten = att > 0 ? 1.0 / att : 1.0;
      }
      double ll = std::sqrt(Ld[0] * Ld[0] + Ld[1] * Ld[1] + Ld[2] * Ld[2]);
      double dot = ll > 0 ? std::max(0.0, (N[0] * Ld[0] + N[1] * Ld[1] + N[2] * Ld[2]) / ll) : 0.0;
      if (l.Type == LIGHT_SPOT) {
        // Full inside the inner cone (theta), nothing outside the outer one (phi), the falloff power between.
        const double dl = std::sqrt(double(l.Direction.x) * l.Direction.x + double(l.Direction.y) * l.Direction.y +
                                    double(l.Direction.z) * l.Direction.z);
        const double rho = ll > 0 && dl > 0
                               ? -(l.Direction.x * Ld[0] + l.Direction.y * Ld[1] + l.Direction.z * Ld[2]) / (ll * dl)
                               : 0.0;
        const double inner = std::cos(l.Theta * 0.5), outer = std::cos(l.Phi * 0.5);
        double spot = 1.0;
        if (rho <= outer)
          spot = 0.0;
        else if (rho <= inner)
          spot = std::pow((rho - outer) / (inner - outer), double(l.Falloff));
        atten *= spot;
      }
      col[0] += atten * (l.Ambient.r * ma.r + dot * l.Diffuse.r * md.r);
      col[1] += atten * (l.Ambient.g * ma.g + dot * l.Diffuse.g * md.g);
      col[2] += atten * (l.Ambient.b * ma.b + dot * l.Diffuse.b * md.b);
    }
    a.color = Soft::Pack(ToByte(md.a), ToByte(col[0]), ToByte(col[1]), ToByte(col[2]));
    return cv;
  };

  // Indexed meshes share vertices between triangles, so their transformed vertices are kept;
  // plain lists (the 2D batches) use each vertex once or twice and are fetched as they come.
  std::vector<ClipVertex>& cverts = scratch.cverts;
  std::vector<uint8_t>& fetched = scratch.fetched;
  if (indices) {
    if (cverts.size() < vertexCount) cverts.resize(vertexCount);
    fetched.assign(vertexCount, 0);
  }
  // fetched[i]: bit 0 the vertex is in cverts, bit 1 its screen vertex in `projected` (indexed draws).
  auto vertex = [&](uint32_t i) -> ClipVertex {
    if (!indices) return fetch(i);
    if (!(fetched[i] & 1)) cverts[i] = fetch(i), fetched[i] |= 1;
    return cverts[i];
  };

  const Viewport& vp = st_.viewport;
  auto project = [&](const ClipVertex& c) {
    Soft::ScreenVertex s = c.attr;
    if (L.pretransformed) {
      s.x = c.x, s.y = c.y, s.z = c.z, s.rhw = c.w;
      return s;
    }
    double iw = Reciprocal(c.w);
    s.x = vp.X + (1.0 + c.x * iw) * vp.Width * 0.5;
    s.y = vp.Y + (1.0 - c.y * iw) * vp.Height * 0.5;
    s.z = vp.MinZ + c.z * iw * (vp.MaxZ - vp.MinZ);
    s.rhw = iw;
    return s;
  };
  auto inside = [&](const ClipVertex& c) { return L.pretransformed || InsideClip(c); };

  // --- Pixel set-up
  Soft::DrawSetup ds;
  if (recording_) recording_->bounds = Rect{};
  if (!SetUpPixels(ds, toonPs)) return D3D_OK;
  // A faded-out sprite under the alpha test writes nothing: a draw of such sprites alone is done at once, and one
  // among others is passed over (see the triangle lists).
  const bool clearRejected = ds.allowFast && !toonVs && !toonPs && !lighting && L.diffuse >= 0 &&
                             AlphaTestRejectsClearVertices(ds);
  if (clearRejected && vertexCount > 0 && ClearVertices(base, stride, vertexCount, L.diffuse)) return D3D_OK;
  SoftLevel& tl = target_->Level();

  // A cache hint for the target row a primitive starting at vertex i covers, from its first two
  // corners (a hint only: rough arithmetic is enough).
  uint32_t* const targetPixels = tl.plane.pixels.data();
  const float targetW = float(tl.plane.width), targetH = float(tl.plane.height);
  auto screenAt = [&](uint32_t i, float* sx, float* sy) {
    const uint8_t* p = base + size_t(i) * stride;
    float x = ReadFloat(p + posOffset), y = ReadFloat(p + posOffset + 4);
    if (L.pretransformed) {
      *sx = x, *sy = y;
      return true;
    }
    const float(*m)[4] = wvp.m;
    float z = ReadFloat(p + posOffset + 8);
    float cw = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
    if (!(cw > 0)) return false;
    float iw = cw == 1.0f ? 1.0f : 1.0f / cw;
    *sx = float(vp.X) + (1.0f + (x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0]) * iw) * float(vp.Width) * 0.5f;
    *sy = float(vp.Y) + (1.0f - (x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1]) * iw) * float(vp.Height) * 0.5f;
    return true;
  };
  auto prefetchAt = [&](uint32_t i) {
    float ax, ay, bx, by;
    if (!screenAt(i, &ax, &ay) || !screenAt(i + 1, &bx, &by)) return;
    // Pixel centres are at integers: the first row and columns covered are the next ones up.
    float row = std::ceil(std::min(ay, by)), left = std::ceil(std::min(ax, bx)), right = std::max(ax, bx);
    if (!(row >= 0 && row < targetH && left >= 0 && left < targetW)) return;
    uint32_t* line = targetPixels + size_t(row) * tl.plane.width;
    __builtin_prefetch(line + size_t(left), 1);
    if (right > left && right < targetW) __builtin_prefetch(line + size_t(right), 1);
  };

  // --- Primitive assembly
  auto index = [&](uint32_t i) -> uint32_t {
    if (!indices) return i;
    return index32 ? static_cast<const uint32_t*>(indices)[i] : static_cast<const uint16_t*>(indices)[i];
  };
  auto sameVertex = [&](uint32_t a, uint32_t b) {
    if (a == b) return true;
    const uint8_t* pa = base + size_t(a) * stride;
    const uint8_t* pb = base + size_t(b) * stride;
    if (stride % 8 != 0) return std::memcmp(pa, pb, stride) == 0;
    for (uint32_t o = 0; o < stride; o += 8) {
      uint64_t wa, wb;
      std::memcpy(&wa, pa + o, 8);
      std::memcpy(&wb, pb + o, 8);
      if (wa != wb) return false;
    }
    return true;
  };
  // Fills and text: the corners of a one-colour quad straight from the vertex bytes, with the
  // arithmetic of fetch and project (so every answer is the full path's), and none of the rest.
  const bool flatBatch = !indices && !toonVs && !lighting && Soft::FlatQuadApplies(ds);
  // A faded-out quad among others: its corners' alphas are all 0 and the alpha test turns such pixels away.
  auto clearQuad = [&](uint32_t ia, uint32_t ib, uint32_t ic, uint32_t id) {
    for (uint32_t i : {ia, ib, ic, id})
      if (!ClearVertices(base + size_t(i) * stride, stride, 1, L.diffuse)) return false;
    return true;
  };
  auto flatQuad = [&](uint32_t ia, uint32_t ib, uint32_t ic, uint32_t id) {
    const uint32_t ids[4] = {ia, ib, ic, id};
    double sx[4], sy[4], rhw[4];
    uint32_t col[4];
    for (int k = 0; k < 4; ++k) {
      const uint8_t* p = base + size_t(ids[k]) * stride;
      double x = ReadFloat(p + posOffset), y = ReadFloat(p + posOffset + 4), z = ReadFloat(p + posOffset + 8);
      col[k] = L.diffuse >= 0 ? ReadU32(p + L.diffuse) : 0xFFFFFFFFu;
      if (L.pretransformed) {
        sx[k] = x, sy[k] = y, rhw[k] = ReadFloat(p + 12);
        continue;
      }
      const float(*m)[4] = wvp.m;
      double cx = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
      double cy = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
      double cz = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
      double cw = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
      if (!(cw > 0 && cz >= 0 && cz <= cw)) return false;  // InsideClip
      double iw = Reciprocal(cw);
      sx[k] = vp.X + (1.0 + cx * iw) * vp.Width * 0.5;
      sy[k] = vp.Y + (1.0 - cy * iw) * vp.Height * 0.5;
      rhw[k] = iw;
    }
    if (!(rhw[0] == rhw[1] && rhw[1] == rhw[2] && rhw[2] == rhw[3])) return false;
    if (!ds.flat && !(col[0] == col[1] && col[1] == col[2] && col[2] == col[3])) return false;
    return Soft::DrawFlatQuadFast(ds, sx, sy, col[0]);
  };
  std::vector<ClipVertex>& poly = scratch.poly;
  // Indexed meshes: each vertex is fetched and, inside the clip volume, projected once for all its triangles.
  std::vector<Soft::ScreenVertex>& projected = scratch.projected;
  std::vector<Soft::SnappedVertex>& snapped = scratch.snapped;
  if (indices && projected.size() < vertexCount) projected.resize(vertexCount), snapped.resize(vertexCount);
  auto insideIndexed = [&](uint32_t i) {
    if (!(fetched[i] & 1)) cverts[i] = fetch(i), fetched[i] |= 1;
    return inside(cverts[i]);
  };
  auto projectedIndexed = [&](uint32_t i) -> const Soft::ScreenVertex& {
    if (!(fetched[i] & 2)) projected[i] = project(cverts[i]), snapped[i] = Soft::SnapVertex(projected[i]), fetched[i] |= 2;
    return projected[i];
  };
  auto triangle = [&](uint32_t ia, uint32_t ib, uint32_t ic) {
    if (indices && insideIndexed(ia) && insideIndexed(ib) && insideIndexed(ic)) {
      const Soft::ScreenVertex &a = projectedIndexed(ia), &b = projectedIndexed(ib), &c = projectedIndexed(ic);
      Soft::DrawSnappedTriangle(ds, a, b, c, snapped[ia], snapped[ib], snapped[ic]);
      return;
    }
    const ClipVertex a = vertex(ia), b = vertex(ib), c = vertex(ic);
    if (inside(a) && inside(b) && inside(c)) {
      Soft::DrawTriangle(ds, project(a), project(b), project(c));
      return;
    }
    poly.assign({a, b, c});
    ClipPolygon(poly, scratch.next);
    if (poly.size() < 3) return;
    std::vector<Soft::ScreenVertex>& sv = scratch.screen;
    sv.clear();
    for (const ClipVertex& v : poly) sv.push_back(project(v));
    for (size_t i = 1; i + 1 < sv.size(); ++i) Soft::DrawTriangle(ds, sv[0], sv[i], sv[i + 1]);
  };
  // The screen vertex of vertex i straight from its bytes, with fetch's and project's arithmetic,
  // where neither lighting nor a vertex program is involved; false when it is outside the clip
  // volume. A small quad's set-up is mostly moving these records about.
  const bool plainVertices = !toonVs && !lighting && !indices;
  // The transform and viewport converted once (exactly) instead of per product.
  double md[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) md[i][j] = wvp.m[i][j];
  const double vpX = vp.X, vpY = vp.Y, vpW = vp.Width, vpH = vp.Height, vpMinZ = vp.MinZ;
  const double vpDepth = vp.MaxZ - vp.MinZ;  // a float difference, as project takes it
  // The usual 2D projection only scales and moves x, y and z and keeps w at 1. For finite x, y, z
  // the full product ((x m00 + y m10) + z m20) + m30 is then x m00 + m30 to the bit, the dropped
  // terms being zeros: only the sign of a zero result may differ, which 1 + x, the clip test and
  // a depth range starting at +0 or any non-zero value all ignore.
  const bool plane2d = md[1][0] == 0 && md[2][0] == 0 && md[0][1] == 0 && md[2][1] == 0 && md[0][2] == 0 &&
                       md[1][2] == 0 && md[0][3] == 0 && md[1][3] == 0 && md[2][3] == 0 && md[3][3] == 1 &&
                       !std::signbit(vpMinZ);
  auto screenVertex = [&](uint32_t i, Soft::ScreenVertex* s) {
    const uint8_t* p = base + size_t(i) * stride;
    double x = ReadFloat(p + posOffset), y = ReadFloat(p + posOffset + 4), z = ReadFloat(p + posOffset + 8);
    if (L.tex >= 0) s->u = ReadFloat(p + L.tex), s->v = ReadFloat(p + L.tex + 4);
    s->color = L.diffuse >= 0 ? ReadU32(p + L.diffuse) : 0xFFFFFFFFu;
    if (L.pretransformed) {
      s->x = x, s->y = y, s->z = z, s->rhw = ReadFloat(p + 12);
      return true;
    }
    const double(*m)[4] = md;
    if (plane2d && std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) {
      const double cz = z * m[2][2] + m[3][2];
      if (!(cz >= 0 && cz <= 1.0)) return false;  // InsideClip with w = 1
      s->x = vpX + (1.0 + (x * m[0][0] + m[3][0])) * vpW * 0.5;
      s->y = vpY + (1.0 - (y * m[1][1] + m[3][1])) * vpH * 0.5;
      s->z = vpMinZ + cz * vpDepth;
      s->rhw = 1.0;
      return true;
    }
    const double cx = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
    const double cy = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
    const double cz = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
    const double cw = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
    if (!(cw > 0 && cz >= 0 && cz <= cw)) return false;  // InsideClip
    const double iw = Reciprocal(cw);
    s->x = vpX + (1.0 + cx * iw) * vpW * 0.5;
    s->y = vpY + (1.0 - cy * iw) * vpH * 0.5;
    s->z = vpMinZ + cz * iw * vpDepth;
    s->rhw = iw;
    return true;
  };
  // Kept from quad to quad: screenVertex writes every field that varies within a draw, and clearing
  // four records per quad costs as much as filling them.
  Soft::ScreenVertex quadCorners[4];
  auto quad = [&](uint32_t ia, uint32_t ib, uint32_t ic, uint32_t id) {
    if (!ds.allowFast) return false;
    if (plainVertices) {
      Soft::ScreenVertex* sv = quadCorners;
      return screenVertex(ia, &sv[0]) && screenVertex(ib, &sv[1]) && screenVertex(ic, &sv[2]) &&
             screenVertex(id, &sv[3]) && (Soft::DrawQuadFast(ds, sv) || Soft::DrawTurnedQuad(ds, sv));
    }
    if (indices) {
      // Meshes: the kept screen vertices. Their quads are seldom seen face on, with one 1/w at every corner,
      // which the quad needs before anything else: others go on as triangles without further copies.
      if (!insideIndexed(ia) || !insideIndexed(ib) || !insideIndexed(ic) || !insideIndexed(id)) return false;
      const Soft::ScreenVertex &a = projectedIndexed(ia), &b = projectedIndexed(ib), &c = projectedIndexed(ic),
                               &d = projectedIndexed(id);
      if (!(a.rhw == b.rhw && b.rhw == c.rhw && c.rhw == d.rhw)) return false;
      const Soft::ScreenVertex sv[4] = {a, b, c, d};
      return Soft::DrawQuadFast(ds, sv);
    }
    // Built in place: arrays of these records cleared and then overwritten cost more than the
    // drawing of a small quad.
    const ClipVertex qa = vertex(ia), qb = vertex(ib), qc = vertex(ic), qd = vertex(id);
    if (!inside(qa) || !inside(qb) || !inside(qc) || !inside(qd)) return false;
    const Soft::ScreenVertex sv[4] = {project(qa), project(qb), project(qc), project(qd)};
    return Soft::DrawQuadFast(ds, sv) || Soft::DrawTurnedQuad(ds, sv);
  };
  auto line = [&](uint32_t ia, uint32_t ib) {
    ClipVertex a = vertex(ia), b = vertex(ib);
    if (!L.pretransformed) {
      // Cut the segment to the near and far planes.
      for (int plane = 0; plane < 3; ++plane) {
        auto dist = [&](const ClipVertex& v) { return plane == 0 ? v.z : (plane == 1 ? v.w - v.z : v.w - 1e-6); };
        double da = dist(a), db = dist(b);
        if (da < 0 && db < 0) return;
        if (da < 0) a = LerpClip(a, b, da / (da - db));
        else if (db < 0) b = LerpClip(a, b, da / (da - db));
      }
    }
    Soft::DrawLine(ds, project(a), project(b), ds.lastPixel);
  };
  auto point = [&](uint32_t ia) {
    const ClipVertex a = vertex(ia);
    if (inside(a)) Soft::DrawPoint(ds, project(a));
  };

  // The pixels the draw may touch: the clip rectangle or, where the positions are the vertices' own (no
  // vertex program; lighting and indices leave them as they are), the box around the vertices inside it
  // (pixel centres inside it, with a pixel to spare for the rasteriser's rounding). A vertex outside the clip
  // volume leaves the whole rectangle. Worked out once, when asked for.
  Rect box{ds.clipX0, ds.clipY0, ds.clipX1, ds.clipY1};
  bool boxKnown = toonVs || vertexCount == 0;
  bool boxWhole = false;  // the vertices' box lies inside the clip rectangle: the draw is drawn whole
  bool boxPlaced = false;  // ... and was worked out from placed positions, all inside the clip volume
  // The box of screen positions x0..x1, y0..y1 (pixel centres inside it, with a pixel to spare for the
  // rasteriser's rounding) inside the clip rectangle.
  auto roundedBox = [&](double x0, double y0, double x1, double y1) {
    const double lo = -1e9, hi = 1e9;
    return Rect{std::max(int32_t(ds.clipX0), int32_t(std::clamp(std::floor(x0) - 1, lo, hi))),
                std::max(int32_t(ds.clipY0), int32_t(std::clamp(std::floor(y0) - 1, lo, hi))),
                std::min(int32_t(ds.clipX1), int32_t(std::clamp(std::ceil(x1) + 2, lo, hi))),
                std::min(int32_t(ds.clipY1), int32_t(std::clamp(std::ceil(y1) + 2, lo, hi)))};
  };
  // Positions placed as they are, or only scaled and moved: each step of screenVertex's arithmetic is monotonic
  // (rounding keeps order), so a box is that of the screen positions of the smallest and largest x and y.
  const bool placed = L.pretransformed || plane2d;
  auto placedX = [&](double x) { return L.pretransformed ? x : vpX + (1.0 + (x * md[0][0] + md[3][0])) * vpW * 0.5; };
  auto placedY = [&](double y) { return L.pretransformed ? y : vpY + (1.0 - (y * md[1][1] + md[3][1])) * vpH * 0.5; };
  auto drawBox = [&]() -> Rect {
    if (boxKnown) return box;
    boxKnown = true;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    bool inside = true;
    if (placed) {
      // The vertices' bytes need only be scanned (and z for the clip test).
      float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
      bool finite = true;
      const uint8_t* p = base + posOffset;
      for (uint32_t i = 0; i < vertexCount; ++i, p += stride) {
        const float v[3] = {ReadFloat(p), ReadFloat(p + 4), L.pretransformed ? 0.0f : ReadFloat(p + 8)};
        for (int k = 0; k < 3; ++k) {
          finite = finite && std::isfinite(v[k]);
          lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
        }
      }
      inside = finite;
      if (inside && !L.pretransformed) {
        auto clipped = [&](double z) {
          const double cz = z * md[2][2] + md[3][2];
          return !(cz >= 0 && cz <= 1.0);
        };
        inside = !clipped(lo[2]) && !clipped(hi[2]);
      }
      const double ax = placedX(lo[0]), bx = placedX(hi[0]), ay = placedY(lo[1]), by = placedY(hi[1]);
      inside = inside && std::isfinite(ax) && std::isfinite(bx) && std::isfinite(ay) && std::isfinite(by);
      x0 = std::min(ax, bx), x1 = std::max(ax, bx), y0 = std::min(ay, by), y1 = std::max(ay, by);
    } else {
      Soft::ScreenVertex corner;
      for (uint32_t i = 0; i < vertexCount && inside; ++i) {
        inside = screenVertex(i, &corner) && std::isfinite(corner.x) && std::isfinite(corner.y);
        x0 = std::min(x0, corner.x), x1 = std::max(x1, corner.x), y0 = std::min(y0, corner.y);
        y1 = std::max(y1, corner.y);
      }
    }
    if (inside) {
      boxWhole = x0 >= ds.clipX0 && y0 >= ds.clipY0 && x1 <= ds.clipX1 && y1 <= ds.clipY1;
      box = roundedBox(x0, y0, x1, y1);
      boxPlaced = placed;
    }
    return box;
  };
  // The boxes of a triangle list's pieces apart (a batch of sprites over the screen, a shower of particles), for a
  // frame that redraws only where this draw changed: consecutive triangles whose boxes touch make one piece (a
  // sprite's two), and beyond kMaxPieces, or for one piece, the draw's box stands alone. Known once the box is
  // known with every vertex inside the clip volume and placed.
  constexpr size_t kMaxPieces = 16;
  auto drawPieces = [&](std::vector<Rect>& pieces) {
    pieces.clear();
    if (!boxPlaced || type != PT_TRIANGLELIST || primitiveCount < 2) return;
    for (uint32_t t = 0; t < primitiveCount; ++t) {
      double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t i = index(3 * t + k);
        if (i >= vertexCount) return pieces.clear();
        const uint8_t* p = base + size_t(i) * stride + posOffset;
        const double x = placedX(ReadFloat(p)), y = placedY(ReadFloat(p + 4));
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
      const Rect r = roundedBox(x0, y0, x1, y1);
      if (Empty(r)) continue;
      if (!pieces.empty() && Touching(pieces.back(), r)) {
        pieces.back() = Bound(pieces.back(), r);
      } else if (pieces.size() == kMaxPieces) {
        return pieces.clear();
      } else {
        pieces.push_back(r);
      }
    }
    if (pieces.size() < 2) pieces.clear();
  };
  if (recording_) {
    recording_->bounds = drawBox();
    if (Empty(recording_->bounds)) recording_->bounds = Rect{};
    drawPieces(recording_->pieces);
    if (measureOnly_) return D3D_OK;
  }
  // Depth the draw may write joins the depth plane's dirty rectangle before it is drawn.
  if (ds.zWrite) {
    SoftLevel& dl = depth_->Level();
    if (!Contains(dl.depthDirty, Rect{ds.clipX0, ds.clipY0, ds.clipX1, ds.clipY1})) DepthWritten(drawBox());
    ds.depth.dirtyX0 = dl.depthDirty.left, ds.depth.dirtyY0 = dl.depthDirty.top;
    ds.depth.dirtyX1 = dl.depthDirty.right, ds.depth.dirtyY1 = dl.depthDirty.bottom;
  }

  // The back buffer's pending fills: the ones this draw's first quad overwrites are never done, the ones it
  // may touch are done before it.
  if (target_ == backBuffer_) {
    Rect overwritten{};
    auto* texture = dynamic_cast<SoftTexture*>(st_.texture[0].Get());
    const bool textureOpaque = texture && texture->Level(0)->opaqueTexels;
    if (plainVertices && (type == PT_TRIANGLELIST || type == PT_TRIANGLEFAN) && primitiveCount >= 2) {
      uint32_t q[4] = {index(0), index(1), index(2), index(3)};
      bool isQuad = type == PT_TRIANGLEFAN && primitiveCount == 2;
      if (type == PT_TRIANGLELIST) {
        q[3] = index(5);
        isQuad = sameVertex(q[0], index(3)) && sameVertex(q[2], index(4));
      }
      Soft::ScreenVertex sv[4];
      if (isQuad && screenVertex(q[0], &sv[0]) && screenVertex(q[1], &sv[1]) && screenVertex(q[2], &sv[2]) &&
          screenVertex(q[3], &sv[3]))
        overwritten = QuadOverwrites(ds, sv, textureOpaque);
      // The quads after it (a batch's, six vertices each) that overwrite their pixels: a pixel is read only by
      // the blends of the draw's quads into that pixel, whatever they make of it is overwritten, so the pending fills
      // under them are never seen.
      // The box lies inside the clip rectangle: with no fill pending there, the vertices need no scan.
      const Rect clip{ds.clipX0, ds.clipY0, ds.clipX1, ds.clipY1};
      if (type == PT_TRIANGLELIST && primitiveCount > 2 && fills_.PendingIn(clip) && fills_.PendingIn(drawBox())) {
        for (uint32_t b = 6; b + 6 <= 3 * primitiveCount; b += 6) {
          const uint32_t w[4] = {index(b), index(b + 1), index(b + 2), index(b + 5)};
          Soft::ScreenVertex wv[4];
          if (!sameVertex(w[0], index(b + 3)) || !sameVertex(w[2], index(b + 4)) || !screenVertex(w[0], &wv[0]) ||
              !screenVertex(w[1], &wv[1]) || !screenVertex(w[2], &wv[2]) || !screenVertex(w[3], &wv[3]))
            break;
          const Rect o = QuadOverwrites(ds, wv, textureOpaque);
          if (!Empty(o)) fills_.Drop(o);
        }
      }
      // A draw of one such quad in one colour (the screen's fill) is a fill, and waits like one.
      uint32_t value = 0;
      if (primitiveCount == 2 && overwritten.left < overwritten.right && QuadFillColor(ds, sv, &value)) {
        fills_.Defer(tl.plane, overwritten, value);
        return D3D_OK;
      }
    }
    // The pixels the draw may touch: its clip rectangle, or where pending fills lie in it, the box around its
    // vertices.
    Rect touched{ds.clipX0, ds.clipY0, ds.clipX1, ds.clipY1};
    if (fills_.PendingIn(touched)) touched = drawBox();
    fills_.BeforeDraw(tl.plane, touched, overwritten);
  }

  // The texels of the draw's triangles are asked for before the first is drawn (see PrefetchTexels), when it is
  // drawn whole: a draw cut by the clip rectangle (a frame redrawn where it changed, a sprite at the screen's edge)
  // reads only some of them, and its vertices do not tell which.
  if (L.tex >= 0 && (type == PT_TRIANGLELIST || type == PT_TRIANGLESTRIP || type == PT_TRIANGLEFAN) &&
      Soft::TexelPrefetchApplies(ds) && (drawBox(), boxWhole)) {
    double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
    const uint32_t corners = VerticesForPrimitives(type, primitiveCount);
    for (uint32_t k = 0; k < corners; ++k) {
      const uint8_t* p = base + size_t(index(k)) * stride + L.tex;
      const double u = ReadFloat(p), v = ReadFloat(p + 4);
      u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
    }
    Soft::PrefetchTexels(ds, u0, u1, v0, v1);
  }
  // Sprites drawn a texel to a pixel wait to be drawn row by row across the draw's quads (same pixels).
  Soft::QuadRowBatch rowBatch(ds);
  switch (type) {
    case PT_POINTLIST:
      for (uint32_t i = 0; i < primitiveCount; ++i) point(index(i));
      break;
    case PT_LINELIST: {
      // Text comes as lists of one-colour horizontal spans: they go straight from the vertex bytes to their rows.
      Soft::QuadListSource spans;
      const bool spanList = !indices && L.pretransformed && !toonVs && Soft::FlatSpanListApplies(ds);
      if (spanList) spans.base = base, spans.stride = stride, spans.diffuse = L.diffuse, spans.pretransformed = true;
      for (uint32_t i = 0; i < primitiveCount; ++i) {
        if (spanList) {
          i += Soft::DrawFlatSpanList(ds, spans, 2 * i, primitiveCount - i);
          if (i >= primitiveCount) break;
        }
        line(index(2 * i), index(2 * i + 1));
      }
      break;
    }
    case PT_LINESTRIP:
      for (uint32_t i = 0; i < primitiveCount; ++i) line(index(i), index(i + 1));
      break;
    case PT_TRIANGLELIST: {
      // Runs of fills and text go straight from the vertex bytes to the rows they cover.
      Soft::QuadListSource list;
      const bool quadList = flatBatch && Soft::FlatQuadListApplies(ds);
      const bool spriteList = plainVertices && posOffset == 0 && L.tex >= 0 && Soft::SpriteListApplies(ds);
      if (quadList || spriteList) {
        list.base = base, list.stride = stride, list.diffuse = L.diffuse, list.pretransformed = L.pretransformed;
        list.tex = L.tex;
        std::memcpy(list.m, wvp.m, sizeof list.m);
        list.vpX = vp.X, list.vpY = vp.Y, list.vpW = vp.Width, list.vpH = vp.Height;
      }
      for (uint32_t i = 0; i < primitiveCount; ++i) {
        if (quadList && i + 1 < primitiveCount) {
          const uint32_t quads = Soft::DrawFlatQuadList(ds, list, 3 * i, (primitiveCount - i) / 2);
          i += 2 * quads;
          if (i >= primitiveCount) break;
        }
        if (spriteList && i + 1 < primitiveCount) {
          i += 2 * Soft::HoldSpriteList(ds, list, 3 * i, (primitiveCount - i) / 2);
          if (i >= primitiveCount) break;
        }
        // Batches of small quads (text) spend most of their time waiting for target rows that
        // are not in the cache: ask for the row of a primitive a few ahead while this one is set up.
        if (!indices && !toonVs && i + 8 < primitiveCount) prefetchAt(3 * (i + 8));
        uint32_t a = index(3 * i), b = index(3 * i + 1), c = index(3 * i + 2);
        // Two triangles (a, b, c), (a, c, d) are a quad as the 2D batches send them.
        if (i + 1 < primitiveCount) {
          uint32_t a2 = index(3 * i + 3), c2 = index(3 * i + 4), d = index(3 * i + 5);
          if (sameVertex(a, a2) && sameVertex(c, c2) &&
              ((clearRejected && clearQuad(a, b, c, d)) || (flatBatch && flatQuad(a, b, c, d)) || quad(a, b, c, d))) {
            ++i;
            continue;
          }
        }
        triangle(a, b, c);
      }
      break;
    }
    case PT_TRIANGLESTRIP:
      for (uint32_t i = 0; i < primitiveCount; ++i) {
        // Every second triangle of a strip is wound the other way; swapping its last two vertices
        // keeps one winding for culling and the first vertex for flat shading.
        if (i % 2 == 0)
          triangle(index(i), index(i + 1), index(i + 2));
        else
          triangle(index(i), index(i + 2), index(i + 1));
      }
      break;
    case PT_TRIANGLEFAN:
      if (primitiveCount == 2 && quad(index(0), index(1), index(2), index(3))) break;
      for (uint32_t i = 0; i < primitiveCount; ++i) triangle(index(0), index(i + 1), index(i + 2));
      break;
    default:
      return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

Result SoftDevice::DrawCoverageNow(const CoverageImage* images, uint32_t count) {
  if (count == 0) return D3D_OK;
  if (!images) return D3DERR_INVALIDCALL;
  if (!inScene_) return D3DERR_INVALIDCALL;
  if (link_->lost) return D3D_OK;
  // Programs shade what vertices carry: coverage has none.
  if (st_.vertexShader || st_.pixelShader) return D3DERR_NOTAVAILABLE;
  Soft::DrawSetup ds;
  if (recording_) recording_->bounds = Rect{};
  if (!SetUpPixels(ds, false)) return D3D_OK;
  if (!Soft::CoverageApplies(ds)) return D3DERR_NOTAVAILABLE;
  // The back buffer's pending fills under the images are done first.
  if (target_ == backBuffer_) {
    Rect touched{ds.clipX1, ds.clipY1, ds.clipX0, ds.clipY0};
    for (uint32_t k = 0; k < count; ++k) {
      const CoverageImage& im = images[k];
      if (im.width <= 0 || im.height <= 0) continue;
      touched.left = std::min(touched.left, im.x), touched.top = std::min(touched.top, im.y);
      touched.right = int32_t(std::max<int64_t>(touched.right, int64_t(im.x) + im.width));
      touched.bottom = int32_t(std::max<int64_t>(touched.bottom, int64_t(im.y) + im.height));
    }
    touched.left = std::max(touched.left, ds.clipX0), touched.top = std::max(touched.top, ds.clipY0);
    touched.right = std::min(touched.right, ds.clipX1), touched.bottom = std::min(touched.bottom, ds.clipY1);
    if (touched.left >= touched.right || touched.top >= touched.bottom) return D3D_OK;
    if (recording_) recording_->bounds = touched;
    if (measureOnly_) return D3D_OK;
    fills_.BeforeDraw(target_->Level().plane, touched, Rect{});
  }
  Soft::DrawCoverageImages(ds, images, count);
  return D3D_OK;
}

}  // namespace Gfx
