// Texture stage and blend arithmetic of the software device (the scalar reference of every path).
#include "platform/soft_pixel.h"

#include <algorithm>

namespace Gfx::Soft {

namespace {

uint32_t Complement(uint32_t v) { return ~v; }

// The top byte is copied into all four channels, so 0x80123456 becomes 0x80808080 and a colour
// operation can work on alpha alone.
uint32_t Replicate(uint32_t v) {
  uint32_t a = v >> 24;
  return (a << 24) | (a << 16) | (a << 8) | a;
}

struct Inputs {
  uint32_t diffuse, texel, current, tfactor, constant;
};

// The low bits of the argument pick the source and the two flags then modify it. With both flags
// set, a source alpha of 0x40 is complemented to 0xBF and gives 0xBFBFBFBF.
uint32_t Arg(uint32_t arg, const Inputs& in) {
  uint32_t v;
  switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE: v = in.diffuse; break;
    case TA_CURRENT: v = in.current; break;
    case TA_TEXTURE: v = in.texel; break;
    case TA_TFACTOR: v = in.tfactor; break;
    case TA_CONSTANT: v = in.constant; break;
    default: v = 0; break;  // specular and temp are black here
  }
  if (arg & TA_COMPLEMENT) v = Complement(v);
  if (arg & TA_ALPHAREPLICATE) v = Replicate(v);
  return v;
}

// Only arguments the operation really uses count: SELECTARG1 with a texture in the second argument
// does not read it. BLENDTEXTUREALPHA reads the texture through its weight, whatever its arguments
// are.
bool ReadsTexture(uint32_t op, uint32_t a1, uint32_t a2) {
  bool t1 = (a1 & TA_SELECTMASK) == TA_TEXTURE, t2 = (a2 & TA_SELECTMASK) == TA_TEXTURE;
  switch (op) {
    case TOP_DISABLE: return false;
    case TOP_SELECTARG1: return t1;
    case TOP_SELECTARG2: return t2;
    case TOP_BLENDTEXTUREALPHA: return true;
    default: return t1 || t2;
  }
}

uint32_t Clamp255(int32_t v) { return uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One channel of a stage operation. w is the blend weight of the BLEND* operations.
uint32_t Op(uint32_t op, uint32_t a, uint32_t b, uint32_t w) {
  switch (op) {
    case TOP_SELECTARG1: return a;
    case TOP_SELECTARG2: return b;
    case TOP_MODULATE: return Mul255(a, b);
    // The product is doubled before the division, so only the final result is rounded: 128 and 128
    // give (32768 + 127) / 255 = 129.
    case TOP_MODULATE2X: return std::min<uint32_t>(255, (2 * a * b + 127) / 255);
    case TOP_MODULATE4X: return std::min<uint32_t>(255, (4 * a * b + 127) / 255);
    case TOP_ADD: return std::min<uint32_t>(255, a + b);
    // The sum is made signed before 128 is taken off; 50 + 50 gives -28, which clamps to 0 instead
    // of wrapping to a huge unsigned value.
    case TOP_ADDSIGNED: return Clamp255(int32_t(a + b) - 128);
    case TOP_ADDSIGNED2X: return Clamp255(2 * (int32_t(a + b) - 128));
    case TOP_SUBTRACT: return a > b ? a - b : 0;
    case TOP_ADDSMOOTH: return std::min<uint32_t>(255, a + b - Mul255(a, b));
    case TOP_BLENDDIFFUSEALPHA:
    case TOP_BLENDTEXTUREALPHA:
    case TOP_BLENDFACTORALPHA:
    // The weight belongs to the first argument: 255 yields exactly a, 0 exactly b.
    case TOP_BLENDCURRENTALPHA: return (a * w + b * (255 - w) + 127) / 255;
    default: return a;
  }
}

// The weight is an alpha even when colour channels are blended. Op ignores it for the other
// operations, so 0 will do there.
uint32_t Weight(uint32_t op, const Inputs& in) {
  switch (op) {
    case TOP_BLENDDIFFUSEALPHA: return A(in.diffuse);
    case TOP_BLENDTEXTUREALPHA: return A(in.texel);
    case TOP_BLENDFACTORALPHA: return A(in.tfactor);
    case TOP_BLENDCURRENTALPHA: return A(in.current);
    default: return 0;
  }
}

// Factors run from 0 to 255, where 255 stands for one; BlendChannel divides that scale out again.
// An unlisted factor counts as one.
uint32_t Factor(uint32_t f, uint32_t s, uint32_t d, uint32_t sa, uint32_t da, uint32_t k, bool alpha) {
  switch (f) {
    case BLEND_ZERO: return 0;
    case BLEND_ONE: return 255;
    case BLEND_SRCCOLOR: return s;
    case BLEND_INVSRCCOLOR: return 255 - s;
    case BLEND_SRCALPHA: return sa;
    case BLEND_INVSRCALPHA: return 255 - sa;
    case BLEND_DESTALPHA: return da;
    case BLEND_INVDESTALPHA: return 255 - da;
    case BLEND_DESTCOLOR: return d;
    case BLEND_INVDESTCOLOR: return 255 - d;
    case BLEND_SRCALPHASAT: return alpha ? 255 : std::min(sa, 255 - da);
    case BLEND_BLENDFACTOR: return k;
    case BLEND_INVBLENDFACTOR: return 255 - k;
    default: return 255;
  }
}

// Inputs are at most 255, so the sum of both products stays below 131072 and cannot overflow. MIN
// and MAX leave the factors unused.
uint32_t BlendChannel(uint32_t op, uint32_t s, uint32_t d, uint32_t fs, uint32_t fd) {
  switch (op) {
    case BLENDOP_SUBTRACT: {
      int32_t x = int32_t(s * fs) - int32_t(d * fd);
      return x <= 0 ? 0 : std::min<uint32_t>(255, (uint32_t(x) + 127) / 255);
    }
    case BLENDOP_REVSUBTRACT: {
      int32_t x = int32_t(d * fd) - int32_t(s * fs);
      return x <= 0 ? 0 : std::min<uint32_t>(255, (uint32_t(x) + 127) / 255);
    }
    case BLENDOP_MIN: return std::min(s, d);
    case BLENDOP_MAX: return std::max(s, d);
    default: return std::min<uint32_t>(255, (s * fs + d * fd + 127) / 255);
  }
}

}  // namespace

bool StageReadsTexture(const Stage& st) {
  return ReadsTexture(st.colorOp, st.colorArg1, st.colorArg2) || ReadsTexture(st.alphaOp, st.alphaArg1, st.alphaArg2);
}

uint32_t CombineStage(const Stage& st, uint32_t diffuse, uint32_t texel) {
  // There is no earlier stage to take a result from, so the current colour starts out as the
  // diffuse one.
  Inputs in{diffuse, texel, diffuse, st.tfactor, st.constant};
  uint32_t color, alpha;
  // A stage that reads an unbound texture passes the vertex colour through, as the hardware the
  // engine was made for did; fills and coloured text depend on it.
  if (st.colorOp == TOP_DISABLE || (!st.textureBound && ReadsTexture(st.colorOp, st.colorArg1, st.colorArg2))) {
    color = diffuse & 0xFFFFFF;
  } else {
    uint32_t a = Arg(st.colorArg1, in), b = Arg(st.colorArg2, in), w = Weight(st.colorOp, in);
    color = Pack(0, Op(st.colorOp, R(a), R(b), w), Op(st.colorOp, G(a), G(b), w), Op(st.colorOp, B(a), B(b), w));
  }
  // Disabling the colour operation also disables the alpha operation, but a colour operation that
  // lacks its texture does not. The resulting alpha depends only on the alpha bytes of the inputs,
  // so QuadOverwrites can test opacity with black colours.
  if (st.colorOp == TOP_DISABLE || st.alphaOp == TOP_DISABLE ||
      (!st.textureBound && ReadsTexture(st.alphaOp, st.alphaArg1, st.alphaArg2))) {
    alpha = A(diffuse);
  } else {
    uint32_t a = Arg(st.alphaArg1, in), b = Arg(st.alphaArg2, in), w = Weight(st.alphaOp, in);
    alpha = Op(st.alphaOp, A(a), A(b), w);
  }
  return (alpha << 24) | color;
}

uint32_t BlendPixel(const BlendState& b, uint32_t src, uint32_t dst) {
  uint32_t out;
  if (!b.enable) {
    out = src;
  } else {
    // Only the factors see this 255; the alpha channel's own d below still comes from dst.
    uint32_t sa = A(src), da = b.targetOpaque ? 255 : A(dst);
    uint32_t fsC = b.src, fdC = b.dst;
    uint32_t fsA = b.separate ? b.srcA : b.src, fdA = b.separate ? b.dstA : b.dst;
    uint32_t opA = b.separate ? b.opA : b.op;
    uint32_t ch[4];
    for (int i = 0; i < 4; ++i) {
      int sh = 8 * i;
      bool alpha = i == 3;
      // An X8 target reads as opaque in the DESTALPHA factors; its stored byte is still blended.
      uint32_t s = (src >> sh) & 0xFF, d = (dst >> sh) & 0xFF, k = (b.factor >> sh) & 0xFF;
      uint32_t fs = alpha ? fsA : fsC, fd = alpha ? fdA : fdC;
      uint32_t xs, xd;
      // These two source factors set both weights and override the destination factor: with a
      // source alpha of 64, the first gives 64 and 191.
      if (fs == BLEND_BOTHSRCALPHA) {
        xs = sa, xd = 255 - sa;
      } else if (fs == BLEND_BOTHINVSRCALPHA) {
        xs = 255 - sa, xd = sa;
      } else {
        xs = Factor(fs, s, d, sa, da, k, alpha);
        xd = Factor(fd, s, d, sa, da, k, alpha);
      }
      ch[i] = BlendChannel(alpha ? opA : b.op, s, d, xs, xd);
    }
    out = Pack(ch[3], ch[2], ch[1], ch[0]);
  }
  // The mask comes last and applies with blending off too. A masked channel returns dst unchanged,
  // so QuadFillColor, which compares the results for two opposite targets, sees them differ and
  // refuses the quad.
  if (b.writeMask != 0xF) {
    uint32_t keep = 0;
    if (!(b.writeMask & COLORWRITEENABLE_RED)) keep |= 0x00FF0000u;
    if (!(b.writeMask & COLORWRITEENABLE_GREEN)) keep |= 0x0000FF00u;
    if (!(b.writeMask & COLORWRITEENABLE_BLUE)) keep |= 0x000000FFu;
    if (!(b.writeMask & COLORWRITEENABLE_ALPHA)) keep |= 0xFF000000u;
    out = (out & ~keep) | (dst & keep);
  }
  return out;
}

}  // namespace Gfx::Soft
