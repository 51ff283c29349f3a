// Value types of the graphics-device interface: enums, flags, result codes and records.
// The numbers are those of the Direct3D 9 API, because the renderer keeps tables indexed by them.
#pragma once

#include <cstdint>
#include <string>

namespace Gfx {

// ---------------------------------------------------------------------------------------------
// Result codes (HRESULT-style: negative is failure)
using Result = int32_t;
// Reinterprets the 32-bit pattern as signed, so a code with its top bit set becomes negative:
// 0x8876086C turns into -2005530516. The failure tests below rest on this.
constexpr Result MakeResult(uint32_t v) { return static_cast<Result>(v); }
// True for every non-negative code, S_FALSE and D3DOK_NOAUTOGEN included. Code that must tell
// "done" from "not ready yet" has to compare with D3D_OK or S_FALSE itself.
constexpr bool Succeeded(Result r) { return r >= 0; }
constexpr bool Failed(Result r) { return r < 0; }

constexpr Result D3D_OK = 0;
constexpr Result S_FALSE = 1;
constexpr Result E_FAIL = MakeResult(0x80004005u);
constexpr Result E_OUTOFMEMORY = MakeResult(0x8007000Eu);
constexpr Result E_INVALIDARG = MakeResult(0x80070057u);
constexpr Result E_NOTIMPL = MakeResult(0x80004001u);
// Begins with 0x0876 where the errors begin with 0x8876: the top bit is clear, so it counts as
// success.
constexpr Result D3DOK_NOAUTOGEN = MakeResult(0x0876086Fu);
constexpr Result D3DERR_WRONGTEXTUREFORMAT = MakeResult(0x88760818u);
constexpr Result D3DERR_UNSUPPORTEDCOLOROPERATION = MakeResult(0x88760819u);
constexpr Result D3DERR_UNSUPPORTEDTEXTUREFILTER = MakeResult(0x88760826u);
constexpr Result D3DERR_DRIVERINTERNALERROR = MakeResult(0x88760827u);
constexpr Result D3DERR_OUTOFVIDEOMEMORY = MakeResult(0x8876017Cu);
constexpr Result D3DERR_WASSTILLDRAWING = MakeResult(0x8876021Cu);
constexpr Result D3DERR_NOTFOUND = MakeResult(0x88760866u);
constexpr Result D3DERR_MOREDATA = MakeResult(0x88760867u);
constexpr Result D3DERR_DEVICELOST = MakeResult(0x88760868u);
constexpr Result D3DERR_DEVICENOTRESET = MakeResult(0x88760869u);
constexpr Result D3DERR_NOTAVAILABLE = MakeResult(0x8876086Au);
constexpr Result D3DERR_INVALIDDEVICE = MakeResult(0x8876086Bu);
constexpr Result D3DERR_INVALIDCALL = MakeResult(0x8876086Cu);

// Argument text for the devices' call logs: printf into a string (up to 511 bytes), and a rectangle as
// "{left,top,right,bottom}" ("null" for none).
std::string PrintText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Declared ahead of its definition further down; RectText takes just a pointer, so the incomplete
// type is enough.
struct Rect;
std::string RectText(const Rect* r);

// Symbolic name of a result ("D3DERR_DEVICELOST"), or "Unknown" for codes the table does not hold.
const char* ResultName(Result r);
// One-line description of a result, in the manner of the platform's error-text helper.
const char* ResultDescription(Result r);

// ---------------------------------------------------------------------------------------------
// Render states (D3DRENDERSTATETYPE numbers)
enum RenderStateType : uint32_t {
  RS_ZENABLE = 7,
  RS_FILLMODE = 8,
  RS_SHADEMODE = 9,
  RS_ZWRITEENABLE = 14,
  RS_ALPHATESTENABLE = 15,
  RS_LASTPIXEL = 16,
  // Sources and destinations take a Blend value, and RS_BLENDOP combines the two products. They
  // cover alpha too unless RS_SEPARATEALPHABLENDENABLE is on.
  RS_SRCBLEND = 19,
  RS_DESTBLEND = 20,
  RS_CULLMODE = 22,
  RS_ZFUNC = 23,
  RS_ALPHAREF = 24,
  RS_ALPHAFUNC = 25,
  RS_DITHERENABLE = 26,
  RS_ALPHABLENDENABLE = 27,
  RS_FOGENABLE = 28,
  RS_SPECULARENABLE = 29,
  RS_FOGCOLOR = 34,
  RS_FOGTABLEMODE = 35,
  // A float passed through the uint32_t value of SetRenderState: its bits are copied, not
  // converted, so 1.0f goes in as 0x3F800000. The same holds for the fog end and density, the
  // point sizes and scales, and both depth biases.
  RS_FOGSTART = 36,
  RS_FOGEND = 37,
  RS_FOGDENSITY = 38,
  RS_RANGEFOGENABLE = 48,
  RS_STENCILENABLE = 52,
  RS_STENCILFAIL = 53,
  RS_STENCILZFAIL = 54,
  RS_STENCILPASS = 55,
  RS_STENCILFUNC = 56,
  RS_STENCILREF = 57,
  RS_STENCILMASK = 58,
  RS_STENCILWRITEMASK = 59,
  RS_TEXTUREFACTOR = 60,
  // First of eight consecutive states, 128 to 135, one per texture-coordinate set.
  RS_WRAP0 = 128,
  RS_CLIPPING = 136,
  RS_LIGHTING = 137,
  RS_AMBIENT = 139,
  RS_FOGVERTEXMODE = 140,
  RS_COLORVERTEX = 141,
  RS_LOCALVIEWER = 142,
  RS_NORMALIZENORMALS = 143,
  RS_DIFFUSEMATERIALSOURCE = 145,
  RS_SPECULARMATERIALSOURCE = 146,
  RS_AMBIENTMATERIALSOURCE = 147,
  RS_EMISSIVEMATERIALSOURCE = 148,
  RS_VERTEXBLEND = 151,
  RS_CLIPPLANEENABLE = 152,
  RS_POINTSIZE = 154,
  RS_POINTSIZE_MIN = 155,
  RS_POINTSPRITEENABLE = 156,
  RS_POINTSCALEENABLE = 157,
  RS_MULTISAMPLEANTIALIAS = 161,
  RS_MULTISAMPLEMASK = 162,
  RS_POINTSIZE_MAX = 166,
  // Takes an OR of the ColorWriteEnable bits; 15 writes all four channels and 0 leaves the colour
  // target untouched.
  RS_COLORWRITEENABLE = 168,
  RS_BLENDOP = 171,
  RS_SCISSORTESTENABLE = 174,
  RS_SLOPESCALEDEPTHBIAS = 175,
  RS_ANTIALIASEDLINEENABLE = 176,
  RS_TWOSIDEDSTENCILMODE = 185,
  RS_BLENDFACTOR = 193,
  RS_SRGBWRITEENABLE = 194,
  RS_DEPTHBIAS = 195,
  RS_SEPARATEALPHABLENDENABLE = 206,
  // This and the next two replace the colour factors and operation for the alpha channel while
  // state 206 is on.
  RS_SRCBLENDALPHA = 207,
  RS_DESTBLENDALPHA = 208,
  RS_BLENDOPALPHA = 209,
};
// One more than the largest number that fits a byte. The highest state above is 209, so a table of
// this size can be indexed by the state directly, with unused slots in the gaps.
constexpr uint32_t kRenderStateCount = 256;

// Texture-stage states (D3DTEXTURESTAGESTATETYPE numbers)
enum TextureStageStateType : uint32_t {
  TSS_COLOROP = 1,
  TSS_COLORARG1 = 2,
  TSS_COLORARG2 = 3,
  TSS_ALPHAOP = 4,
  TSS_ALPHAARG1 = 5,
  TSS_ALPHAARG2 = 6,
  // The four matrix entries, like the luminance scale and offset below, are floats passed as their
  // bit pattern.
  TSS_BUMPENVMAT00 = 7,
  TSS_BUMPENVMAT01 = 8,
  TSS_BUMPENVMAT10 = 9,
  TSS_BUMPENVMAT11 = 10,
  // The low 16 bits pick the vertex's coordinate set; the high bits can ask for generated
  // coordinates instead.
  TSS_TEXCOORDINDEX = 11,
  TSS_BUMPENVLSCALE = 22,
  TSS_BUMPENVLOFFSET = 23,
  TSS_TEXTURETRANSFORMFLAGS = 24,
  TSS_COLORARG0 = 26,
  TSS_ALPHAARG0 = 27,
  // Chooses where the stage writes its result: TA_CURRENT or TA_TEMP.
  TSS_RESULTARG = 28,
  TSS_CONSTANT = 32,
};
// Highest number plus one, 32 + 1, so tables can be indexed by the state; slot 0 and the gaps stay
// unused.
constexpr uint32_t kTextureStageStateCount = 33;
constexpr uint32_t kMaxTextureStages = 8;

// Sampler states (D3DSAMPLERSTATETYPE numbers)
enum SamplerStateType : uint32_t {
  SAMP_ADDRESSU = 1,
  SAMP_ADDRESSV = 2,
  SAMP_ADDRESSW = 3,
  SAMP_BORDERCOLOR = 4,
  SAMP_MAGFILTER = 5,
  SAMP_MINFILTER = 6,
  SAMP_MIPFILTER = 7,
  // Another float passed as its bit pattern.
  SAMP_MIPMAPLODBIAS = 8,
  // Index of the largest level that may be used: 0 allows the full chain, 2 skips the two biggest
  // levels.
  SAMP_MAXMIPLEVEL = 9,
  SAMP_MAXANISOTROPY = 10,
  SAMP_SRGBTEXTURE = 11,
  SAMP_ELEMENTINDEX = 12,
  SAMP_DMAPOFFSET = 13,
};
// Highest number plus one, 13 + 1; slot 0 is unused.
constexpr uint32_t kSamplerStateCount = 14;
// Larger than kMaxTextureStages, since samplers also serve pixel shaders. A loop over one bound
// must not index a table sized by the other.
constexpr uint32_t kMaxSamplers = 16;

// Blend factors (D3DBLEND)
enum Blend : uint32_t {
  // Factors start at 1, and the matching capability bit is 1 << (factor - 1): BLEND_INVSRCALPHA is
  // 6, and 1 << 5 is 0x20, PBLENDCAPS_INVSRCALPHA. This holds up to BLEND_INVDESTCOLOR, the last
  // one with a bit below.
  BLEND_ZERO = 1,
  BLEND_ONE = 2,
  BLEND_SRCCOLOR = 3,
  BLEND_INVSRCCOLOR = 4,
  BLEND_SRCALPHA = 5,
  BLEND_INVSRCALPHA = 6,
  BLEND_DESTALPHA = 7,
  BLEND_INVDESTALPHA = 8,
  BLEND_DESTCOLOR = 9,
  BLEND_INVDESTCOLOR = 10,
  // For colour the factor is the smaller of source alpha and 1 - destination alpha; for alpha it
  // is 1.
  BLEND_SRCALPHASAT = 11,
  BLEND_BOTHSRCALPHA = 12,
  BLEND_BOTHINVSRCALPHA = 13,
  // Reads its constant from RS_BLENDFACTOR.
  BLEND_BLENDFACTOR = 14,
  BLEND_INVBLENDFACTOR = 15,
};

// Blend operations (D3DBLENDOP)
enum BlendOp : uint32_t {
  BLENDOP_ADD = 1,
  // Source minus destination; BLENDOP_REVSUBTRACT is destination minus source.
  BLENDOP_SUBTRACT = 2,
  BLENDOP_REVSUBTRACT = 3,
  // Minimum and maximum compare the unscaled colours: the blend factors play no part.
  BLENDOP_MIN = 4,
  BLENDOP_MAX = 5,
};

// Comparison functions (D3DCMPFUNC)
enum CmpFunc : uint32_t {
  // Value minus one is a three-bit mask: 1 for less, 2 for equal, 4 for greater. CMP_GREATEREQUAL
  // is 7, and 6 = 4 + 2. The incoming value stands on the left, the stored or reference value on
  // the right. Capability bits are 1 << (function - 1).
  CMP_NEVER = 1,
  CMP_LESS = 2,
  CMP_EQUAL = 3,
  CMP_LESSEQUAL = 4,
  CMP_GREATER = 5,
  CMP_NOTEQUAL = 6,
  CMP_GREATEREQUAL = 7,
  CMP_ALWAYS = 8,
};

// The name tells which winding is dropped, not which is kept. The capability bits are 1 << (value
// + 3), so CULL_CW gives 0x20.
enum Cull : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum FillMode : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum ShadeMode : uint32_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2, SHADE_PHONG = 3 };
enum ZBufferType : uint32_t { ZB_FALSE = 0, ZB_TRUE = 1, ZB_USEW = 2 };

// Colour-write mask bits (RS_COLORWRITEENABLE)
enum ColorWriteEnable : uint32_t {
  COLORWRITEENABLE_RED = 1,
  COLORWRITEENABLE_GREEN = 2,
  COLORWRITEENABLE_BLUE = 4,
  COLORWRITEENABLE_ALPHA = 8,
};

// Texture filters (D3DTEXTUREFILTERTYPE)
enum TextureFilterType : uint32_t {
  // As a mip filter, this turns mipmapping off and samples the top level alone.
  TEXF_NONE = 0,
  TEXF_POINT = 1,
  TEXF_LINEAR = 2,
  TEXF_ANISOTROPIC = 3,
  TEXF_PYRAMIDALQUAD = 6,
  TEXF_GAUSSIANQUAD = 7,
};

// Texture addressing (D3DTEXTUREADDRESS)
enum TextureAddress : uint32_t {
  // The first four have the capability bit 1 << (value - 1). The rule ends at TADDRESS_BORDER,
  // because bit 0x10 is PTADDRESSCAPS_INDEPENDENTUV.
  TADDRESS_WRAP = 1,
  TADDRESS_MIRROR = 2,
  TADDRESS_CLAMP = 3,
  TADDRESS_BORDER = 4,
  TADDRESS_MIRRORONCE = 5,
};

// Texture-stage operations (D3DTEXTUREOP)
enum TextureOp : uint32_t {
  // As a colour operation this ends the chain: the stage and those after it are skipped.
  // Capability bits are 1 << (operation - 1), so TOP_ADD, 7, gives 0x40.
  TOP_DISABLE = 1,
  TOP_SELECTARG1 = 2,
  TOP_SELECTARG2 = 3,
  TOP_MODULATE = 4,
  TOP_MODULATE2X = 5,
  TOP_MODULATE4X = 6,
  TOP_ADD = 7,
  // arg1 + arg2 - 0.5, which lets a texture darken as well as brighten.
  TOP_ADDSIGNED = 8,
  TOP_ADDSIGNED2X = 9,
  TOP_SUBTRACT = 10,
  // arg1 + arg2 - arg1 * arg2; two halves give 0.75, and inputs up to 1 can't exceed 1.
  TOP_ADDSMOOTH = 11,
  TOP_BLENDDIFFUSEALPHA = 12,
  TOP_BLENDTEXTUREALPHA = 13,
  TOP_BLENDFACTORALPHA = 14,
  // For textures whose colour is already multiplied by alpha: arg1 + arg2 * (1 - texture alpha).
  TOP_BLENDTEXTUREALPHAPM = 15,
  TOP_BLENDCURRENTALPHA = 16,
  TOP_PREMODULATE = 17,
  TOP_MODULATEALPHA_ADDCOLOR = 18,
  TOP_MODULATECOLOR_ADDALPHA = 19,
  TOP_MODULATEINVALPHA_ADDCOLOR = 20,
  TOP_MODULATEINVCOLOR_ADDALPHA = 21,
  TOP_BUMPENVMAP = 22,
  TOP_BUMPENVMAPLUMINANCE = 23,
  TOP_DOTPRODUCT3 = 24,
  // This and TOP_LERP read a third argument, TSS_COLORARG0 or TSS_ALPHAARG0: here arg0 + arg1 *
  // arg2, in the lerp arg0 * arg1 + (1 - arg0) * arg2.
  TOP_MULTIPLYADD = 25,
  TOP_LERP = 26,
};

// Texture-stage arguments (D3DTA_*): a selector in the low bits plus modifier flags
enum TextureArg : uint32_t {
  // Mask the argument before comparing selectors: TA_TEXTURE | TA_COMPLEMENT is 0x12, and 0x12 &
  // 0xF is 2. TA_DIFFUSE is 0, so it can be found by comparison but not by a bit test.
  TA_SELECTMASK = 0x0000000F,
  TA_DIFFUSE = 0x00000000,
  // The result of the previous stage; in stage 0, which has none, it is the diffuse colour.
  TA_CURRENT = 0x00000001,
  TA_TEXTURE = 0x00000002,
  TA_TFACTOR = 0x00000003,
  TA_SPECULAR = 0x00000004,
  TA_TEMP = 0x00000005,
  TA_CONSTANT = 0x00000006,
  TA_COMPLEMENT = 0x00000010,
  TA_ALPHAREPLICATE = 0x00000020,
};

// Texture-coordinate transform flags (D3DTTFF_*)
enum TextureTransformFlags : uint32_t { TTFF_DISABLE = 0, TTFF_COUNT2 = 2, TTFF_PROJECTED = 256 };

// ---------------------------------------------------------------------------------------------
// Pixel and index formats (D3DFORMAT numbers)
enum Format : uint32_t {
  // Channel names run from the highest bits to the lowest. On a little-endian machine A8R8G8B8
  // therefore lies in memory as blue, green, red, alpha, while A8B8G8R8 starts with red.
  FMT_UNKNOWN = 0,
  FMT_R8G8B8 = 20,
  FMT_A8R8G8B8 = 21,
  FMT_X8R8G8B8 = 22,
  FMT_R5G6B5 = 23,
  FMT_X1R5G5B5 = 24,
  FMT_A1R5G5B5 = 25,
  FMT_A4R4G4B4 = 26,
  FMT_R3G3B2 = 27,
  FMT_A8 = 28,
  FMT_A8R3G3B2 = 29,
  FMT_X4R4G4B4 = 30,
  FMT_A2B10G10R10 = 31,
  FMT_A8B8G8R8 = 32,
  FMT_X8B8G8R8 = 33,
  FMT_G16R16 = 34,
  FMT_A2R10G10B10 = 35,
  FMT_A16B16G16R16 = 36,
  FMT_L8 = 50,
  FMT_D16_LOCKABLE = 70,
  FMT_D32 = 71,
  FMT_D15S1 = 73,
  FMT_D24S8 = 75,
  FMT_D24X8 = 77,
  FMT_D24X4S4 = 79,
  FMT_D16 = 80,
  // Index formats share this enum, so DrawIndexedPrimitiveUP takes a Format, and FormatBytes gives
  // the size of one index: 2 here, 4 for FMT_INDEX32.
  FMT_INDEX16 = 101,
  FMT_INDEX32 = 102,
};

// Bytes per pixel of a format (0 for formats without a fixed pixel size).
uint32_t FormatBytes(Format f);

// Under Direct3D 9 rules, default-pool resources must be released before Device::Reset and created
// again after it; the other pools survive a reset.
enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2, POOL_SCRATCH = 3 };

// Usage flags (D3DUSAGE_*), including the query-only bits of CheckDeviceFormat
enum Usage : uint32_t {
  USAGE_RENDERTARGET = 0x00000001,
  USAGE_DEPTHSTENCIL = 0x00000002,
  USAGE_WRITEONLY = 0x00000008,
  USAGE_SOFTWAREPROCESSING = 0x00000010,
  USAGE_DONOTCLIP = 0x00000020,
  USAGE_POINTS = 0x00000040,
  USAGE_DYNAMIC = 0x00000200,
  // Asks the driver to fill the lower levels. CheckDeviceFormat may answer D3DOK_NOAUTOGEN, a
  // success code, when the format works but its mipmaps can't be generated.
  USAGE_AUTOGENMIPMAP = 0x00000400,
  USAGE_DMAP = 0x00004000,
  USAGE_QUERY_LEGACYBUMPMAP = 0x00008000,
  USAGE_QUERY_SRGBREAD = 0x00010000,
  USAGE_QUERY_FILTER = 0x00020000,
  USAGE_QUERY_SRGBWRITE = 0x00040000,
  USAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x00080000,
  USAGE_QUERY_VERTEXTEXTURE = 0x00100000,
  USAGE_QUERY_WRAPANDMIP = 0x00200000,
};

// Lock flags (D3DLOCK_*)
enum LockFlags : uint32_t {
  LOCK_READONLY = 0x00000010,
  LOCK_NOSYSLOCK = 0x00000800,
  // The caller's promise not to touch data that earlier draws may still read.
  LOCK_NOOVERWRITE = 0x00001000,
  // Gives up the old contents, so whatever is needed must be written again in full.
  LOCK_DISCARD = 0x00002000,
  // Lets a lock fail with D3DERR_WASSTILLDRAWING where it would otherwise wait.
  LOCK_DONOTWAIT = 0x00004000,
  LOCK_NO_DIRTY_UPDATE = 0x00008000,
};

enum ResourceType : uint32_t {
  RTYPE_SURFACE = 1,
  RTYPE_VOLUME = 2,
  RTYPE_TEXTURE = 3,
  RTYPE_VOLUMETEXTURE = 4,
  RTYPE_CUBETEXTURE = 5,
  RTYPE_VERTEXBUFFER = 6,
  RTYPE_INDEXBUFFER = 7,
};

enum DevType : uint32_t { DEVTYPE_HAL = 1, DEVTYPE_REF = 2, DEVTYPE_SW = 3, DEVTYPE_NULLREF = 4 };

// Numbered 0 to 5 without gaps, so faces can be looped over. Face / 2 is the axis and face & 1 the
// negative side: 3 is axis 1, negative, which is -Y.
enum CubemapFace : uint32_t {
  CUBEMAP_FACE_POSITIVE_X = 0,
  CUBEMAP_FACE_NEGATIVE_X = 1,
  CUBEMAP_FACE_POSITIVE_Y = 2,
  CUBEMAP_FACE_NEGATIVE_Y = 3,
  CUBEMAP_FACE_POSITIVE_Z = 4,
  CUBEMAP_FACE_NEGATIVE_Z = 5,
};

// Flexible-vertex-format bits (D3DFVF_*)
enum FvfBits : uint32_t {
  FVF_XYZ = 0x002,
  // Position already in screen space, with 1/w as the fourth float; such vertices bypass the
  // transforms and lighting.
  FVF_XYZRHW = 0x004,
  // A mask over a field, not a flag: apply it, then compare for equality with FVF_XYZ or
  // FVF_XYZRHW.
  FVF_POSITION_MASK = 0x400E,
  FVF_NORMAL = 0x010,
  FVF_PSIZE = 0x020,
  FVF_DIFFUSE = 0x040,
  FVF_SPECULAR = 0x080,
  // The texture-set count is a number in bits 8 to 11, so FVF_TEX1 and FVF_TEX2 are alternatives;
  // combining them would mean three sets.
  FVF_TEXCOUNT_MASK = 0xF00,
  FVF_TEXCOUNT_SHIFT = 8,
  FVF_TEX0 = 0x000,
  FVF_TEX1 = 0x100,
  FVF_TEX2 = 0x200,
};

// Bytes of one vertex of a flexible vertex format (0 for layouts this layer does not take).
uint32_t FvfStride(uint32_t fvf);

enum PrimitiveType : uint32_t {
  PT_POINTLIST = 1,
  PT_LINELIST = 2,
  PT_LINESTRIP = 3,
  PT_TRIANGLELIST = 4,
  PT_TRIANGLESTRIP = 5,
  PT_TRIANGLEFAN = 6,
};

// Vertices drawn for a primitive count (what DrawPrimitive reads).
uint32_t VerticesForPrimitives(PrimitiveType type, uint32_t primitives);

// Bits that may be combined; 7 clears colour, depth and stencil together.
enum ClearFlags : uint32_t { CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2, CLEAR_STENCIL = 4 };

// Not a dense range. Texture stage n uses TS_TEXTURE0 + n, 16 to 23 for eight stages, and a table
// indexed by state would need more than 256 slots to hold TS_WORLD.
enum TransformStateType : uint32_t {
  TS_VIEW = 2,
  TS_PROJECTION = 3,
  TS_TEXTURE0 = 16,
  TS_WORLD = 256,
};

enum LightType : uint32_t { LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3 };

enum QueryType : uint32_t {
  QUERYTYPE_VCACHE = 4,
  QUERYTYPE_RESOURCEMANAGER = 5,
  QUERYTYPE_VERTEXSTATS = 6,
  QUERYTYPE_EVENT = 8,
  QUERYTYPE_OCCLUSION = 9,
};
// An occlusion query is bracketed by ISSUE_BEGIN and ISSUE_END around the draws it counts; an
// event query is issued with ISSUE_END alone.
enum IssueFlags : uint32_t { ISSUE_END = 1, ISSUE_BEGIN = 2 };
// Pushes queued commands to the device. A loop polling GetData without it may wait for work that
// hasn't been submitted.
enum GetDataFlags : uint32_t { GETDATA_FLUSH = 1 };

// From 2 on, the number is the sample count. 0 and 1 are special: MULTISAMPLE_NONMASKABLE leaves
// the choice to the quality level.
enum MultisampleType : uint32_t {
  MULTISAMPLE_NONE = 0,
  MULTISAMPLE_NONMASKABLE = 1,
  MULTISAMPLE_2_SAMPLES = 2,
  MULTISAMPLE_4_SAMPLES = 4,
  MULTISAMPLE_6_SAMPLES = 6,
};

// Multisampled back buffers require SWAPEFFECT_DISCARD in Direct3D 9.
enum SwapEffect : uint32_t { SWAPEFFECT_DISCARD = 1, SWAPEFFECT_FLIP = 2, SWAPEFFECT_COPY = 3 };
enum BackBufferType : uint32_t { BACKBUFFER_TYPE_MONO = 0 };

constexpr uint32_t PRESENT_INTERVAL_DEFAULT = 0x00000000;
constexpr uint32_t PRESENT_INTERVAL_ONE = 0x00000001;
// Presents without waiting for the vertical blank; the default interval, 0, does wait.
constexpr uint32_t PRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
constexpr uint32_t PRESENTFLAG_LOCKABLE_BACKBUFFER = 0x00000001;

// Behaviour flags of CreateDevice (D3DCREATE_*)
constexpr uint32_t CREATE_FPU_PRESERVE = 0x00000002;
constexpr uint32_t CREATE_MULTITHREADED = 0x00000004;
// A CreateDevice call names exactly one of the three vertex-processing flags; the other CREATE
// bits can be added to it.
constexpr uint32_t CREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020;
constexpr uint32_t CREATE_HARDWARE_VERTEXPROCESSING = 0x00000040;
constexpr uint32_t CREATE_MIXED_VERTEXPROCESSING = 0x00000080;

// Cursor flags of SetCursorPosition
constexpr uint32_t CURSOR_IMMEDIATE_UPDATE = 0x00000001;

// Shader version words (D3DPS_VERSION / D3DVS_VERSION)
constexpr uint32_t PS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFF0000u | (major << 8) | minor; }
// Differs from the pixel version in the high word, 0xFFFE against 0xFFFF. VS_VERSION(1, 1) is
// 0xFFFE0101, the second word of kToonVertexProgram. Within one kind a newer version is a larger
// number, so versions compare as integers.
constexpr uint32_t VS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFE0000u | (major << 8) | minor; }

// ---------------------------------------------------------------------------------------------
// Capability bits (D3DCAPS9 fields)
namespace CapsBits {
// Caps2
constexpr uint32_t CAPS2_FULLSCREENGAMMA = 0x00020000;
constexpr uint32_t CAPS2_CANMANAGERESOURCE = 0x10000000;
constexpr uint32_t CAPS2_DYNAMICTEXTURES = 0x20000000;
constexpr uint32_t CAPS2_CANAUTOGENMIPMAP = 0x40000000;
// DevCaps
constexpr uint32_t DEVCAPS_EXECUTESYSTEMMEMORY = 0x00000010;
constexpr uint32_t DEVCAPS_TLVERTEXSYSTEMMEMORY = 0x00000040;
constexpr uint32_t DEVCAPS_TEXTURESYSTEMMEMORY = 0x00000100;
constexpr uint32_t DEVCAPS_DRAWPRIMTLVERTEX = 0x00000400;
constexpr uint32_t DEVCAPS_CANRENDERAFTERFLIP = 0x00000800;
constexpr uint32_t DEVCAPS_DRAWPRIMITIVES2EX = 0x00008000;
// PrimitiveMiscCaps
constexpr uint32_t PMISCCAPS_MASKZ = 0x00000002;
constexpr uint32_t PMISCCAPS_CULLNONE = 0x00000010;
constexpr uint32_t PMISCCAPS_CULLCW = 0x00000020;
constexpr uint32_t PMISCCAPS_CULLCCW = 0x00000040;
constexpr uint32_t PMISCCAPS_COLORWRITEENABLE = 0x00000080;
constexpr uint32_t PMISCCAPS_BLENDOP = 0x00000800;
constexpr uint32_t PMISCCAPS_SEPARATEALPHABLEND = 0x00020000;
// RasterCaps
constexpr uint32_t PRASTERCAPS_ZTEST = 0x00000010;
constexpr uint32_t PRASTERCAPS_SCISSORTEST = 0x01000000;
constexpr uint32_t PRASTERCAPS_COLORPERSPECTIVE = 0x00400000;
// Compare caps (ZCmpCaps, AlphaCmpCaps)
constexpr uint32_t PCMPCAPS_NEVER = 0x00000001;
constexpr uint32_t PCMPCAPS_LESS = 0x00000002;
constexpr uint32_t PCMPCAPS_EQUAL = 0x00000004;
constexpr uint32_t PCMPCAPS_LESSEQUAL = 0x00000008;
constexpr uint32_t PCMPCAPS_GREATER = 0x00000010;
constexpr uint32_t PCMPCAPS_NOTEQUAL = 0x00000020;
constexpr uint32_t PCMPCAPS_GREATEREQUAL = 0x00000040;
constexpr uint32_t PCMPCAPS_ALWAYS = 0x00000080;
// Blend caps (SrcBlendCaps, DestBlendCaps)
constexpr uint32_t PBLENDCAPS_ZERO = 0x00000001;
constexpr uint32_t PBLENDCAPS_ONE = 0x00000002;
constexpr uint32_t PBLENDCAPS_SRCCOLOR = 0x00000004;
constexpr uint32_t PBLENDCAPS_INVSRCCOLOR = 0x00000008;
constexpr uint32_t PBLENDCAPS_SRCALPHA = 0x00000010;
constexpr uint32_t PBLENDCAPS_INVSRCALPHA = 0x00000020;
constexpr uint32_t PBLENDCAPS_DESTALPHA = 0x00000040;
constexpr uint32_t PBLENDCAPS_INVDESTALPHA = 0x00000080;
constexpr uint32_t PBLENDCAPS_DESTCOLOR = 0x00000100;
constexpr uint32_t PBLENDCAPS_INVDESTCOLOR = 0x00000200;
// ShadeCaps
constexpr uint32_t PSHADECAPS_COLORGOURAUDRGB = 0x00000008;
constexpr uint32_t PSHADECAPS_ALPHAGOURAUDBLEND = 0x00004000;
// TextureCaps
constexpr uint32_t PTEXTURECAPS_PERSPECTIVE = 0x00000001;
// Alone, it demands power-of-two sizes. Together with PTEXTURECAPS_NONPOW2CONDITIONAL, other sizes
// are allowed under restrictions such as clamped addressing and no mipmaps.
constexpr uint32_t PTEXTURECAPS_POW2 = 0x00000002;
constexpr uint32_t PTEXTURECAPS_ALPHA = 0x00000004;
constexpr uint32_t PTEXTURECAPS_SQUAREONLY = 0x00000020;
constexpr uint32_t PTEXTURECAPS_NONPOW2CONDITIONAL = 0x00000100;
constexpr uint32_t PTEXTURECAPS_CUBEMAP = 0x00000800;
constexpr uint32_t PTEXTURECAPS_MIPMAP = 0x00004000;
// TextureFilterCaps
constexpr uint32_t PTFILTERCAPS_MINFPOINT = 0x00000100;
// Three groups, each with point then linear: minification from 0x100, mip from 0x10000,
// magnification from 0x1000000. A filter's bit is the group's first bit << (filter - 1).
constexpr uint32_t PTFILTERCAPS_MINFLINEAR = 0x00000200;
constexpr uint32_t PTFILTERCAPS_MIPFPOINT = 0x00010000;
constexpr uint32_t PTFILTERCAPS_MIPFLINEAR = 0x00020000;
constexpr uint32_t PTFILTERCAPS_MAGFPOINT = 0x01000000;
constexpr uint32_t PTFILTERCAPS_MAGFLINEAR = 0x02000000;
// TextureAddressCaps
constexpr uint32_t PTADDRESSCAPS_WRAP = 0x00000001;
constexpr uint32_t PTADDRESSCAPS_MIRROR = 0x00000002;
constexpr uint32_t PTADDRESSCAPS_CLAMP = 0x00000004;
constexpr uint32_t PTADDRESSCAPS_BORDER = 0x00000008;
constexpr uint32_t PTADDRESSCAPS_INDEPENDENTUV = 0x00000010;
// TextureOpCaps
constexpr uint32_t TEXOPCAPS_DISABLE = 0x00000001;
constexpr uint32_t TEXOPCAPS_SELECTARG1 = 0x00000002;
constexpr uint32_t TEXOPCAPS_SELECTARG2 = 0x00000004;
constexpr uint32_t TEXOPCAPS_MODULATE = 0x00000008;
constexpr uint32_t TEXOPCAPS_ADD = 0x00000040;
// LineCaps
constexpr uint32_t LINECAPS_TEXTURE = 0x00000001;
constexpr uint32_t LINECAPS_ZTEST = 0x00000002;
constexpr uint32_t LINECAPS_BLEND = 0x00000004;
constexpr uint32_t LINECAPS_ALPHACMP = 0x00000008;
// CursorCaps
constexpr uint32_t CURSORCAPS_COLOR = 0x00000001;
// FVFCaps
constexpr uint32_t FVFCAPS_TEXCOORDCOUNTMASK = 0x0000FFFF;
}  // namespace CapsBits

// ---------------------------------------------------------------------------------------------
// Records

struct Rect {
  // Right and bottom are exclusive: {10,20,30,50} is 20 wide and 30 high. The all-zero default is
  // empty, which is not the same as passing a null Rect pointer.
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Viewport {
  uint32_t X = 0, Y = 0, Width = 0, Height = 0;
  // Depth range that projected z, 0 to 1, is mapped into: MinZ + z * (MaxZ - MinZ). The default
  // leaves depth unchanged.
  float MinZ = 0.0f, MaxZ = 1.0f;
};

struct ColorValue {
  // Floating-point channels with 1 as full intensity; unlike ColorArgb's bytes they may lie
  // outside 0 to 1.
  float r = 0, g = 0, b = 0, a = 0;
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
};

// Row-major 4x4 matrix; m[3][0..2] is the translation (row vectors, v' = v x M).
struct Matrix {
  // Starts as the identity, so a matrix nobody filled in leaves points where they are.
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct Light {
  uint32_t Type = LIGHT_DIRECTIONAL;
  ColorValue Diffuse, Specular, Ambient;
  Vector3 Position, Direction;
  float Range = 0, Falloff = 0;
  // Point and spot lights are scaled by 1 / (A0 + A1*d + A2*d*d) at distance d. With 1, 0 and
  // 0.25, a distance of 2 gives 1 / 2. The zero defaults suit the default directional type, which
  // ignores them; the other types need at least one set.
  float Attenuation0 = 0, Attenuation1 = 0, Attenuation2 = 0;
  // Full angles in radians of a spotlight's inner and outer cone, Theta no larger than Phi.
  float Theta = 0, Phi = 0;
};

struct Material {
  ColorValue Diffuse, Ambient, Specular, Emissive;
  float Power = 0;
};

struct SurfaceDesc {
  // Qualified with Gfx:: because the member has the same name as its type; Pool below needs it for
  // the same reason.
  Gfx::Format Format = FMT_UNKNOWN;
  ResourceType Type = RTYPE_SURFACE;
  uint32_t Usage = 0;
  Gfx::Pool Pool = POOL_DEFAULT;
  MultisampleType MultiSampleType = MULTISAMPLE_NONE;
  uint32_t MultiSampleQuality = 0;
  uint32_t Width = 0, Height = 0;
};

// The pixel at (x, y) lies at pBits + y * Pitch + x * FormatBytes(format). With a pitch of 64 and
// 4-byte pixels, (3, 2) is at byte 140. Rows may carry padding, so step by Pitch and not by width.
// For a partial lock pBits is the rectangle's corner, and the pointer is dead after UnlockRect.
struct LockedRect {
  int32_t Pitch = 0;  // bytes from one row to the next
  void* pBits = nullptr;
};

struct DisplayMode {
  uint32_t Width = 0, Height = 0, RefreshRate = 0;
  Gfx::Format Format = FMT_UNKNOWN;
};

struct PresentParameters {
  // In windowed mode, 0 asks for the size of the window's client area. CreateDevice and Reset take
  // this record by non-const pointer, so the device can write the chosen values back.
  uint32_t BackBufferWidth = 0, BackBufferHeight = 0;
  Format BackBufferFormat = FMT_X8R8G8B8;
  uint32_t BackBufferCount = 1;
  MultisampleType MultiSampleType = MULTISAMPLE_NONE;
  uint32_t MultiSampleQuality = 0;
  Gfx::SwapEffect SwapEffect = SWAPEFFECT_DISCARD;
  void* hDeviceWindow = nullptr;
  bool Windowed = true;
  bool EnableAutoDepthStencil = false;
  // Read when EnableAutoDepthStencil is true, so it has to be set along with it; the default names
  // no usable format.
  Format AutoDepthStencilFormat = FMT_UNKNOWN;
  uint32_t Flags = 0;
  uint32_t FullScreen_RefreshRateInHz = 0;
  uint32_t PresentationInterval = PRESENT_INTERVAL_DEFAULT;
};

struct AdapterIdentifier {
  char Driver[512] = {};
  char Description[512] = {};
  char DeviceName[32] = {};
  // Two halves of one 64-bit version number, high part first when they are joined.
  uint32_t DriverVersionLowPart = 0, DriverVersionHighPart = 0;
  uint32_t VendorId = 0, DeviceId = 0, SubSysId = 0, Revision = 0;
  uint32_t WHQLLevel = 0;
};

// Everything numeric starts at 0, so a device fills in what it offers and the rest reads as
// unsupported. Don't give this struct a constructor: it has a member with its own name, which C++
// permits just for classes without user-declared constructors.
struct Caps {
  DevType DeviceType = DEVTYPE_HAL;
  uint32_t AdapterOrdinal = 0;
  uint32_t Caps = 0, Caps2 = 0, Caps3 = 0;
  uint32_t PresentationIntervals = 0;
  uint32_t CursorCaps = 0;
  uint32_t DevCaps = 0;
  uint32_t PrimitiveMiscCaps = 0;
  uint32_t RasterCaps = 0;
  uint32_t ZCmpCaps = 0;
  uint32_t SrcBlendCaps = 0, DestBlendCaps = 0;
  uint32_t AlphaCmpCaps = 0;
  uint32_t ShadeCaps = 0;
  uint32_t TextureCaps = 0;
  uint32_t TextureFilterCaps = 0, CubeTextureFilterCaps = 0, VolumeTextureFilterCaps = 0;
  uint32_t TextureAddressCaps = 0, VolumeTextureAddressCaps = 0;
  uint32_t LineCaps = 0;
  uint32_t MaxTextureWidth = 0, MaxTextureHeight = 0;
  uint32_t MaxVolumeExtent = 0;
  uint32_t MaxTextureRepeat = 0, MaxTextureAspectRatio = 0, MaxAnisotropy = 0;
  float MaxVertexW = 0;
  float GuardBandLeft = 0, GuardBandTop = 0, GuardBandRight = 0, GuardBandBottom = 0;
  float ExtentsAdjust = 0;
  uint32_t StencilCaps = 0;
  uint32_t FVFCaps = 0;
  uint32_t TextureOpCaps = 0;
  uint32_t MaxTextureBlendStages = 0, MaxSimultaneousTextures = 0;
  uint32_t VertexProcessingCaps = 0;
  uint32_t MaxActiveLights = 0, MaxUserClipPlanes = 0;
  uint32_t MaxVertexBlendMatrices = 0, MaxVertexBlendMatrixIndex = 0;
  float MaxPointSize = 0;
  uint32_t MaxPrimitiveCount = 0, MaxVertexIndex = 0;
  uint32_t MaxStreams = 0, MaxStreamStride = 0;
  // Words built by VS_VERSION; PixelShaderVersion holds one from PS_VERSION.
  uint32_t VertexShaderVersion = 0, MaxVertexShaderConst = 0;
  uint32_t PixelShaderVersion = 0;
  float PixelShader1xMaxValue = 0;
  uint32_t DevCaps2 = 0;
  uint32_t StretchRectFilterCaps = 0;
  uint32_t NumSimultaneousRTs = 0;
};

// Vertex declarations (D3DVERTEXELEMENT9 and its enums)
struct VertexElement {
  // Two 16-bit and four 8-bit fields, 8 bytes without padding. The enums below are based on
  // uint8_t so that they fit Type and Usage.
  uint16_t Stream = 0, Offset = 0;
  uint8_t Type = 0, Method = 0, Usage = 0, UsageIndex = 0;
};
enum DeclType : uint8_t {
  DECLTYPE_FLOAT1 = 0,
  DECLTYPE_FLOAT2 = 1,
  DECLTYPE_FLOAT3 = 2,
  DECLTYPE_FLOAT4 = 3,
  // Four packed bytes in ARGB order, which a shader sees as four floats from 0 to 1.
  DECLTYPE_D3DCOLOR = 4,
  DECLTYPE_UNUSED = 17,
};
enum DeclUsage : uint8_t {
  DECLUSAGE_POSITION = 0,
  DECLUSAGE_NORMAL = 3,
  DECLUSAGE_TEXCOORD = 5,
  // Position already transformed, the counterpart of FVF_XYZRHW.
  DECLUSAGE_POSITIONT = 9,
  DECLUSAGE_COLOR = 10,
};
constexpr uint8_t DECLMETHOD_DEFAULT = 0;
// CreateVertexDeclaration gets a pointer without a count, so each element array must finish with
// this entry, known by its stream 0xFF.
constexpr VertexElement DECL_END{0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0};

// Data of a QUERYTYPE_RESOURCEMANAGER query, per resource type (index by ResourceType, 0..7).
struct ResourceStats {
  bool bThrashing = false;
  uint32_t ApproxBytesDownloaded = 0;
  uint32_t NumEvicts = 0;
  uint32_t NumVidCreates = 0;
  uint32_t LastPri = 0;
  uint32_t NumUsed = 0;
  uint32_t NumUsedInVidMem = 0;
  uint32_t WorkingSet = 0;
  uint32_t WorkingSetBytes = 0;
  uint32_t TotalManaged = 0;
  uint32_t TotalBytes = 0;
};
// The highest ResourceType is 7, hence eight slots; textures are at index 3. GetData fills it
// through an untyped pointer and a byte size, so pass sizeof this struct.
struct ResourceManagerData {
  ResourceStats stats[8];
};

// Packs a colour the Direct3D way: alpha in the top byte, then red, green, blue.
constexpr uint32_t ColorArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  // Each channel is masked to its low byte so that it can't spill into its neighbour; 256 thus
  // becomes 0 and is not clamped to 255. (255, 128, 64, 0) packs to 0xFF804000.
  return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

// A coverage image for Device::DrawCoverage: one byte per pixel, rows `pitch` bytes apart, its top-left pixel at
// (x, y) of the render target. A byte of 0 leaves its pixel alone; k from 1 on draws the pixel in palette entry
// k - 1 (values above kCoveragePaletteSize take the last entry).
constexpr int kCoveragePaletteSize = 32;
// Holds plain pointers and owns neither array, so both must outlive the DrawCoverage call. Pixel
// (col, row) is coverage[row * pitch + col]. Byte 1 takes palette[0], 32 takes palette[31], and
// 200 takes palette[31] as well.
struct CoverageImage {
  const uint8_t* coverage = nullptr;
  int32_t pitch = 0;
  // Signed, so an image may start left of or above the target; the pixels outside are skipped.
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;
  const uint32_t* palette = nullptr;  // kCoveragePaletteSize diffuse colours (ARGB)
};

// ---------------------------------------------------------------------------------------------
// Shader programs. This layer runs no shader byte code; it recognises a few programs by a tag
// word and runs them as native code. A program is a token array: tag, version word, program id,
// end token. The renderer hands these arrays to CreateVertexShader / CreatePixelShader.
constexpr uint32_t kShaderTag = 0x51425348u;  // "QBSH"
constexpr uint32_t kShaderEnd = 0x0000FFFFu;
// The two programs work as a pair: the vertex program's outputs t0 to t3 are what the pixel
// program reads, so a change to one has to be matched in the other.
enum ShaderProgramId : uint32_t {
  SHADER_TOON_VERTEX = 1,  // toon lighting: position by c0-c3, normal by c4-c6 -> t0, c7 -> t1, c8 -> t2, uv -> t3
  SHADER_TOON_PIXEL = 2,   // ramp(dot(t1, cube(t0)), dot(t2, cube(t0))) * c3 * c2 * tex3(t3), alpha 1
};
// Real Direct3D byte code starts with its version word; here the tag comes first, which tells
// these arrays apart from it.
inline constexpr uint32_t kToonVertexProgram[4] = {kShaderTag, 0xFFFE0101u, SHADER_TOON_VERTEX, kShaderEnd};
inline constexpr uint32_t kToonPixelProgram[4] = {kShaderTag, 0xFFFF0104u, SHADER_TOON_PIXEL, kShaderEnd};

}  // namespace Gfx
