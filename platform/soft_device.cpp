// The software device: states, frames, resources, targets and the driver object. Drawing is in
// soft_draw.cpp.
#include "platform/soft_device.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/soft_pixel.h"
#include "platform/soft_spans.h"

namespace Gfx {

namespace {

// Render states are stored as 32-bit integers, so a float state such as the point size goes in as
// its bit pattern, not as a converted number: 1.0f becomes 0x3F800000, where a cast would give 1.
// The memcpy reads the bits without breaking the aliasing rules.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Gives null for a null pointer and for a surface of another class, so the callers' single null
// test covers both.
SoftSurface* AsSoft(Surface* s) { return dynamic_cast<SoftSurface*>(s); }


}  // namespace

// ---------------------------------------------------------------------------------------------
// Answers of the software device

Caps SoftDeviceCaps() {
  using namespace CapsBits;
  // These answers have to agree with what the device's methods accept. The vertex constant count
  // of 256 is the limit in SetVertexShaderConstantF, the single render target matches
  // SetRenderTarget refusing any index but 0, and the largest texture size is also the limit for
  // back buffers in MakeSwapChain. Change both sides together.
  Caps c;
  c.DeviceType = DEVTYPE_HAL;
  c.Caps2 = CAPS2_DYNAMICTEXTURES | CAPS2_CANAUTOGENMIPMAP | CAPS2_CANMANAGERESOURCE;
  c.PresentationIntervals = PRESENT_INTERVAL_ONE | PRESENT_INTERVAL_IMMEDIATE;
  c.CursorCaps = CURSORCAPS_COLOR;
  c.DevCaps = DEVCAPS_EXECUTESYSTEMMEMORY | DEVCAPS_TLVERTEXSYSTEMMEMORY | DEVCAPS_TEXTURESYSTEMMEMORY |
              DEVCAPS_DRAWPRIMTLVERTEX | DEVCAPS_CANRENDERAFTERFLIP | DEVCAPS_DRAWPRIMITIVES2EX;
  c.PrimitiveMiscCaps = PMISCCAPS_MASKZ | PMISCCAPS_CULLNONE | PMISCCAPS_CULLCW | PMISCCAPS_CULLCCW |
                        PMISCCAPS_COLORWRITEENABLE | PMISCCAPS_BLENDOP | PMISCCAPS_SEPARATEALPHABLEND;
  // No PRASTERCAPS_COLORPERSPECTIVE: Gouraud colour is linear on the screen (texture coordinates are
  // perspective-correct).
  c.RasterCaps = PRASTERCAPS_ZTEST | PRASTERCAPS_SCISSORTEST;
  c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
  c.SrcBlendCaps = c.DestBlendCaps = 0x3FFF;
  c.ShadeCaps = PSHADECAPS_COLORGOURAUDRGB | PSHADECAPS_ALPHAGOURAUDBLEND;
  c.TextureCaps = PTEXTURECAPS_PERSPECTIVE | PTEXTURECAPS_ALPHA | PTEXTURECAPS_CUBEMAP | PTEXTURECAPS_MIPMAP;
  c.TextureFilterCaps = PTFILTERCAPS_MINFPOINT | PTFILTERCAPS_MINFLINEAR | PTFILTERCAPS_MAGFPOINT |
                        PTFILTERCAPS_MAGFLINEAR | PTFILTERCAPS_MIPFPOINT;
  c.CubeTextureFilterCaps = c.TextureFilterCaps;
  c.TextureAddressCaps = PTADDRESSCAPS_WRAP | PTADDRESSCAPS_MIRROR | PTADDRESSCAPS_CLAMP | PTADDRESSCAPS_BORDER |
                         PTADDRESSCAPS_INDEPENDENTUV | 0x20 /* mirror once */;
  c.LineCaps = LINECAPS_TEXTURE | LINECAPS_ZTEST | LINECAPS_BLEND | LINECAPS_ALPHACMP;
  c.MaxTextureWidth = c.MaxTextureHeight = kSoftMaxTextureSize;
  c.MaxTextureRepeat = 32768;
  c.MaxTextureAspectRatio = kSoftMaxTextureSize;
  c.MaxAnisotropy = 1;
  c.MaxVertexW = 1e10f;
  c.GuardBandLeft = c.GuardBandTop = -16384.0f;
  c.GuardBandRight = c.GuardBandBottom = 16384.0f;
  c.FVFCaps = 1;  // one set of texture coordinates
  // DISABLE .. BLENDCURRENTALPHA except BLENDTEXTUREALPHAPM
  c.TextureOpCaps = 0xFFFF & ~0x4000u;
  c.MaxTextureBlendStages = 1;   // fixed-function colour runs on stage 0 only
  c.MaxSimultaneousTextures = 4; // the toon program samples stages 0, 2 and 3
  c.MaxActiveLights = 8;
  c.MaxPointSize = 1.0f;
  c.MaxPrimitiveCount = 0xFFFFF;
  c.MaxVertexIndex = 0xFFFFFF;
  c.MaxStreams = 1;
  c.MaxStreamStride = 255;
  c.VertexShaderVersion = VS_VERSION(1, 1);
  c.MaxVertexShaderConst = 256;
  c.PixelShaderVersion = PS_VERSION(1, 4);
  c.PixelShader1xMaxValue = 8.0f;
  c.StretchRectFilterCaps = PTFILTERCAPS_MINFPOINT | PTFILTERCAPS_MINFLINEAR | PTFILTERCAPS_MAGFPOINT |
                            PTFILTERCAPS_MAGFLINEAR;
  c.NumSimultaneousRTs = 1;
  return c;
}

// Works by elimination: the permitted usage bits are masked off, and a bit that is left over
// refuses the request. USAGE_RENDERTARGET therefore passes for a plain texture but is left over,
// and refused, for a cube texture. Formats are answered only for an X8R8G8B8 display.
Result SoftCheckDeviceFormat(Format adapterFormat, uint32_t usage, ResourceType type, Format format) {
  if (adapterFormat != FMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
  const uint32_t queries = USAGE_QUERY_FILTER | USAGE_QUERY_POSTPIXELSHADER_BLENDING | USAGE_QUERY_WRAPANDMIP;
  switch (type) {
    case RTYPE_TEXTURE:
      if (!IsSoftTextureFormat(format)) return D3DERR_NOTAVAILABLE;
      if (usage & ~(queries | USAGE_RENDERTARGET | USAGE_DYNAMIC | USAGE_AUTOGENMIPMAP)) return D3DERR_NOTAVAILABLE;
      return D3D_OK;
    case RTYPE_CUBETEXTURE:
      if (!IsSoftTextureFormat(format)) return D3DERR_NOTAVAILABLE;
      if (usage & ~(queries | USAGE_DYNAMIC | USAGE_AUTOGENMIPMAP)) return D3DERR_NOTAVAILABLE;
      return D3D_OK;
    case RTYPE_SURFACE:
      // Depth usage has to stand alone: a single further bit, even one of the query bits, makes
      // the answer D3DERR_NOTAVAILABLE. This test comes before the texture format test because
      // depth surfaces are checked against their own list of formats.
      if (usage & USAGE_DEPTHSTENCIL)
        return IsSoftDepthFormat(format) && !(usage & ~USAGE_DEPTHSTENCIL) ? D3D_OK : D3DERR_NOTAVAILABLE;
      if (!IsSoftTextureFormat(format)) return D3DERR_NOTAVAILABLE;
      return (usage & ~(queries | USAGE_RENDERTARGET)) ? D3DERR_NOTAVAILABLE : D3D_OK;
    default:
      return D3DERR_NOTAVAILABLE;
  }
}

// ---------------------------------------------------------------------------------------------

void SoftStates::SetDefaults() {
  // Everything is zeroed first, so a state that is not named below starts at 0.
  std::memset(render, 0, sizeof render);
  // Depth testing starts off here. MakeSwapChain calls SetDefaults and then turns it on when an
  // automatic depth buffer was asked for, so that assignment has to stay after the call.
  render[RS_ZENABLE] = ZB_FALSE;
  render[RS_FILLMODE] = FILL_SOLID;
  render[RS_SHADEMODE] = SHADE_GOURAUD;
  render[RS_ZWRITEENABLE] = 1;
  render[RS_LASTPIXEL] = 1;
  render[RS_SRCBLEND] = BLEND_ONE;
  render[RS_DESTBLEND] = BLEND_ZERO;
  render[RS_CULLMODE] = CULL_CCW;
  render[RS_ZFUNC] = CMP_LESSEQUAL;
  render[RS_ALPHAFUNC] = CMP_ALWAYS;
  render[RS_STENCILFAIL] = render[RS_STENCILZFAIL] = render[RS_STENCILPASS] = 1;
  render[RS_STENCILFUNC] = CMP_ALWAYS;
  render[RS_STENCILMASK] = render[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  render[RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  render[RS_CLIPPING] = 1;
  render[RS_LIGHTING] = 1;
  render[RS_COLORVERTEX] = 1;
  render[RS_LOCALVIEWER] = 1;
  render[RS_DIFFUSEMATERIALSOURCE] = 1;
  render[RS_SPECULARMATERIALSOURCE] = 2;
  render[RS_POINTSIZE] = FloatBits(1.0f);
  render[RS_POINTSIZE_MIN] = FloatBits(1.0f);
  render[RS_POINTSIZE_MAX] = FloatBits(64.0f);
  render[RS_MULTISAMPLEANTIALIAS] = 1;
  render[RS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
  render[RS_COLORWRITEENABLE] = 0xF;
  render[RS_BLENDOP] = BLENDOP_ADD;
  render[RS_BLENDFACTOR] = 0xFFFFFFFFu;
  render[RS_SRCBLENDALPHA] = BLEND_ONE;
  render[RS_DESTBLENDALPHA] = BLEND_ZERO;
  render[RS_BLENDOPALPHA] = BLENDOP_ADD;
  for (uint32_t s = 0; s < kMaxTextureStages; ++s) {
    std::memset(stage[s], 0, sizeof stage[s]);
    // Stage 0 alone starts active, multiplying the texture with the current colour; the other
    // stages start disabled.
    stage[s][TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
    stage[s][TSS_COLORARG1] = TA_TEXTURE;
    stage[s][TSS_COLORARG2] = TA_CURRENT;
    stage[s][TSS_ALPHAOP] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
    stage[s][TSS_ALPHAARG1] = TA_TEXTURE;
    stage[s][TSS_ALPHAARG2] = TA_CURRENT;
    stage[s][TSS_TEXCOORDINDEX] = s;
    stage[s][TSS_COLORARG0] = stage[s][TSS_ALPHAARG0] = stage[s][TSS_RESULTARG] = TA_CURRENT;
    stage[s][TSS_CONSTANT] = 0xFFFFFFFFu;
    // Dropping the reference matters as much as the default value: Reset calls this so that
    // textures bound to the device do not stay alive because of it when the live default-pool
    // resources are counted.
    texture[s].Reset();
  }
  for (uint32_t s = 0; s < kMaxSamplers; ++s) {
    std::memset(sampler[s], 0, sizeof sampler[s]);
    sampler[s][SAMP_ADDRESSU] = sampler[s][SAMP_ADDRESSV] = sampler[s][SAMP_ADDRESSW] = TADDRESS_WRAP;
    sampler[s][SAMP_MAGFILTER] = sampler[s][SAMP_MINFILTER] = TEXF_POINT;
    sampler[s][SAMP_MIPFILTER] = TEXF_NONE;
    sampler[s][SAMP_MAXANISOTROPY] = 1;
  }
  world = view = projection = Matrix();
  // Gives up this object's share only. A copy of the states that shares the same lighting keeps
  // it.
  lighting_.reset();
  material = Material();
  fvf = 0;
  declaration.Reset();
  vertexShader.Reset();
  pixelShader.Reset();
}

// Reads without allocating: states whose lighting was never edited all answer with one constant
// default object. Writers have to go through EditLighting instead.
const SoftLighting& SoftStates::Lighting() const {
  static const SoftLighting none;
  return lighting_ ? *lighting_ : none;
}

// Copy on write. Copying a SoftStates, as Replay does to save the current one, shares the lighting
// block with its lights and shader constants, and the first edit afterwards clones it. With no
// block a new one is made, with a sole owner it is edited in place. Do not keep the returned
// reference across a copy of the states, since a write through it would then change both.
SoftLighting& SoftStates::EditLighting() {
  if (!lighting_)
    lighting_ = std::make_shared<SoftLighting>();
  else if (lighting_.use_count() > 1)
    lighting_ = std::make_shared<SoftLighting>(*lighting_);
  return *lighting_;
}

// ---------------------------------------------------------------------------------------------

Ref<SoftDevice> SoftDevice::Create(const PresentParameters& params) {
  // A device whose swap chain cannot be made is not handed out: the caller gets null, not a device
  // without a back buffer.
  Ref<SoftDevice> d = Ref<SoftDevice>::Adopt(new SoftDevice(params));
  if (d->MakeSwapChain(params) != D3D_OK) return nullptr;
  return d;
}

SoftDevice::SoftDevice(const PresentParameters& params) : link_(std::make_shared<SoftDeviceLink>()), params_(params) {
  // Unset, empty and exactly "0" leave the switch off. Any other text turns it on, "00" and "no"
  // included.
  const char* every = std::getenv("QUAYBRIDGE_DRAW_EVERY_FRAME");
  drawEveryFrame_ = every && *every && std::strcmp(every, "0") != 0;
  std::lock_guard<std::mutex> g(link_->changeMutex);
  // Commands may be held back until Present, while the textures they read can be changed at any
  // time. This hook, kept in the link that created resources share, draws the held commands while
  // the old texels are still there. It takes the device's recursive lock, so it can also run on a
  // thread that is already inside a device call.
  link_->beforeTexelsChange = [this] {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    DrawHeld();
  };
}

SoftDevice::~SoftDevice() {
  // The hook captured a plain pointer to this device, and the link is shared and can outlive it.
  // It is cleared under the same mutex it was set under, before the members go away.
  std::lock_guard<std::mutex> g(link_->changeMutex);
  link_->beforeTexelsChange = nullptr;
}

// All checks come before the first assignment to a member, so refused parameters leave the
// buffers, the states and params_ as they were. After that the buffers are made new, the frame log
// is emptied and the states go back to their defaults.
Result SoftDevice::MakeSwapChain(const PresentParameters& p) {
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferWidth > kSoftMaxTextureSize ||
      p.BackBufferHeight > kSoftMaxTextureSize)
    return D3DERR_INVALIDCALL;
  // An unknown format means X8R8G8B8. The chosen format and the buffer count of 1 are written to
  // params_, which Reset copies back to its caller.
  Format bb = p.BackBufferFormat == FMT_UNKNOWN ? FMT_X8R8G8B8 : p.BackBufferFormat;
  if (!IsSoftTextureFormat(bb)) return D3DERR_INVALIDCALL;
  if (p.MultiSampleType != MULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  if (p.EnableAutoDepthStencil && !IsSoftDepthFormat(p.AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
  params_ = p;
  params_.BackBufferFormat = bb;
  params_.BackBufferCount = 1;
  SurfaceDesc desc;
  desc.Format = bb;
  desc.Usage = USAGE_RENDERTARGET;
  desc.Pool = POOL_DEFAULT;
  desc.Width = p.BackBufferWidth;
  desc.Height = p.BackBufferHeight;
  // The device's own surfaces are not the caller's default-pool resources: they never block Reset.
  backBuffer_ = Ref<SoftSurface>::Adopt(new SoftSurface(desc, (p.Flags & PRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, nullptr));
  autoDepth_.Reset();
  if (p.EnableAutoDepthStencil) {
    desc.Format = p.AutoDepthStencilFormat;
    desc.Usage = USAGE_DEPTHSTENCIL;
    autoDepth_ = Ref<SoftSurface>::Adopt(new SoftSurface(desc, false, nullptr));
  }
  // The back buffer now has two references from the device itself, backBuffer_ and target_.
  // BackBufferHeldOutside counts on exactly these two.
  target_ = backBuffer_;
  depth_ = autoDepth_;
  // Clears that were put off for the old back buffer must not reach the new one, and neither may
  // its logged commands. With lastKnown_ and holding_ false, the first frame is drawn as its
  // commands come and is logged for the second to be compared with.
  fills_.Reset();
  lastFrame_.Clear(), thisFrame_.Clear();
  lastKnown_ = holding_ = handedOut_ = false;
  thisComplete_ = true;
  // The defaults come first because they write values that the next lines replace: depth testing
  // follows the automatic depth buffer, and viewport and scissor cover the new back buffer.
  st_.SetDefaults();
  st_.render[RS_ZENABLE] = p.EnableAutoDepthStencil ? ZB_TRUE : ZB_FALSE;
  st_.viewport = Viewport{0, 0, p.BackBufferWidth, p.BackBufferHeight, 0.0f, 1.0f};
  st_.scissor = Rect{0, 0, int32_t(p.BackBufferWidth), int32_t(p.BackBufferHeight)};
  ++statesChanged_;
  return D3D_OK;
}

// Gives direct access to the pixels, so the frame has to be finished up to this point:
// FrameUnlogged draws what is held back, and then the deferred clears are released. The last field
// is the row length in pixels, which equals the width. The pointer does not outlast a Reset that
// replaces the back buffer.
SoftFrame SoftDevice::BackBuffer() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // The caller may write the pixels it is given.
  FrameUnlogged();
  handedOut_ = true;
  // Release is used where the back buffer's pixels are handed out or written by other means than
  // the frame's own commands; Flush is used where they are just read, as in Present.
  fills_.Release(backBuffer_->Level().plane);
  const SoftPlane& p = backBuffer_->Level().plane;
  return SoftFrame{p.pixels.data(), p.width, p.height, p.width};
}

SoftFrame SoftDevice::DepthBuffer() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // Without a depth buffer the answer is an empty frame, so callers have to test it before
  // reading.
  if (!depth_) return SoftFrame{};
  SoftPlane& p = depth_->Level().plane;
  return SoftFrame{p.pixels.data(), p.width, p.height, p.width};
}

void SoftDevice::SetPresentCallback(std::function<void(const SoftFrame&)> callback) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  presentCallback_ = std::move(callback);
}

// The flag lives in the shared link and stays set until a Reset succeeds. Meanwhile BeginScene and
// Present answer D3DERR_DEVICELOST, while Clear reports success and does nothing.
void SoftDevice::SimulateDeviceLost() { link_->lost = true; }

Result SoftDevice::TestCooperativeLevel() { return link_->lost ? D3DERR_DEVICENOTRESET : D3D_OK; }

Result SoftDevice::BeginScene() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (link_->lost) return D3DERR_DEVICELOST;
  // Scenes do not nest: a second BeginScene without an EndScene between them is refused.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

// Does not ask whether the device is lost, so a scene that was open at the time of the loss can
// still be closed.
Result SoftDevice::EndScene() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

// The order matters: EndFrame brings the back buffer up to date from the held commands, Flush then
// writes the clears still waiting, and only after that does the callback see the pixels. The
// callback runs with the device's lock held, so other threads wait for it to return.
Result SoftDevice::Present() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (link_->lost) return D3DERR_DEVICELOST;
  ++presents_;
  EndFrame();
  SoftPlane& p = backBuffer_->Level().plane;
  fills_.Flush(p);
  if (presentCallback_) presentCallback_(SoftFrame{p.pixels.data(), p.width, p.height, p.width});
  return D3D_OK;
}

// Works in two halves. First the device drops its own references and the frame logs, then it
// refuses if default-pool resources are still alive. A refusal therefore comes after the states
// went back to their defaults and the textures were unbound. The lost flag is untouched by a
// failure, so the caller can release its resources and try again.
Result SoftDevice::Reset(PresentParameters* params) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!params) return D3DERR_INVALIDCALL;
  // The device lets go of what it holds, so that only the caller's references count.
  st_.SetDefaults();
  ++statesChanged_;
  // The logged frames hold references to the textures their commands used. If the logs were kept,
  // a texture the caller has already released would still be counted as alive below.
  lastFrame_.Clear(), thisFrame_.Clear();
  lastKnown_ = holding_ = false;
  target_ = backBuffer_;
  depth_ = autoDepth_;
  // Counts resources registered with the link. The back buffer and the automatic depth buffer were
  // made with a null link and do not appear in the count.
  if (link_->liveDefaultPool.load() > 0) return D3DERR_INVALIDCALL;
  inScene_ = false;
  Result r = MakeSwapChain(*params);
  if (r != D3D_OK) return r;
  *params = params_;
  // Cleared last, when the new swap chain exists, so a failed attempt leaves the device lost.
  link_->lost = false;
  return D3D_OK;
}

Result SoftDevice::GetDeviceCaps(Caps* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = SoftDeviceCaps();
  return D3D_OK;
}

Result SoftDevice::GetDisplayMode(uint32_t swapChain, DisplayMode* mode) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // There is no real mode behind the answer: it is the back buffer's size and format with a fixed
  // refresh rate of 60.
  if (!mode || swapChain != 0) return D3DERR_INVALIDCALL;
  *mode = DisplayMode{params_.BackBufferWidth, params_.BackBufferHeight, 60, params_.BackBufferFormat};
  return D3D_OK;
}

// A fixed 536,870,912 bytes (512 MiB), which does not go down as textures are created.
uint32_t SoftDevice::GetAvailableTextureMem() { return 512u << 20; }

// Chooses between clearing at once and logging. A clear of another target, of depth alone, or of
// depth together with colour runs at once; a colour clear of the back buffer goes through Record
// when the frame can be logged. ClearNow does the work in every case.
Result SoftDevice::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (flags & CLEAR_STENCIL) return D3DERR_INVALIDCALL;  // no depth format here has stencil bits
  if ((flags & CLEAR_ZBUFFER) && !depth_) return D3DERR_INVALIDCALL;
  if (link_->lost) return D3D_OK;
  if (target_ != backBuffer_) {
    // Held commands may sample this target as a texture, so they are drawn before its contents
    // change. The new version number then makes later commands that read it compare as different
    // from the last frame's.
    DrawHeld();
    if (flags & CLEAR_TARGET) target_->Level().version = NewTexelVersion();
    return ClearNow(rectCount, rects, flags, color, z);
  }
  // Depth alone does not touch the back buffer's colours, so the log stays valid without an entry.
  if (!(flags & CLEAR_TARGET)) return ClearNow(rectCount, rects, flags, color, z);
  // Replay runs without a depth buffer, so a clear that includes depth cannot be repeated from the
  // log. It ends the logging of this frame instead.
  if ((flags & CLEAR_ZBUFFER) || !Recordable(true)) {
    FrameUnlogged();
    return ClearNow(rectCount, rects, flags, color, z);
  }
  SoftCommand c = thisFrame_.Fresh();
  c.kind = SoftCommand::kClear;
  // Replay unpacks these in the same order: flags, colour, whether rectangles were given, and
  // their number. The third keeps a null list apart from a given one.
  c.args[0] = flags, c.args[1] = color, c.args[2] = rects ? 1 : 0, c.args[3] = rectCount;
  c.z = z;
  if (rects) c.rects.assign(rects, rects + rectCount);
  // Every pixel of the back buffer is set: what the frame draws then does not depend on what it held.
  const SoftPlane& bp = backBuffer_->Level().plane;
  const Rect whole{0, 0, int32_t(bp.width), int32_t(bp.height)};
  Rect limit{int32_t(st_.viewport.X), int32_t(st_.viewport.Y), int32_t(st_.viewport.X + st_.viewport.Width),
             int32_t(st_.viewport.Y + st_.viewport.Height)};
  if (st_.render[RS_SCISSORTESTENABLE]) limit = Intersect(limit, st_.scissor);
  bool all = Contains(limit, whole) && (rectCount == 0 || !rects);
  // One rectangle has to cover the whole buffer by itself. On 640 x 480, a rectangle of that size
  // counts as a full clear, but two halves of 320 x 480 do not, although together they set every
  // pixel.
  for (uint32_t i = 0; rects && i < rectCount && !all; ++i) all = Contains(limit, whole) && Contains(rects[i], whole);
  // A full clear may open a logged frame. A partial one as the first command makes Logging give
  // the frame up, because the picture would depend on what the buffer held before.
  if (!Logging(all)) return ClearNow(rectCount, rects, flags, color, z);
  return Record(c, [&] { return ClearNow(rectCount, rects, flags, color, z); });
}

// Clears within the current viewport, the scissor rectangle when enabled, and damageClip_ while
// Replay redraws parts. It reads these from the device, so Replay has to restore the states before
// calling it. While a command is recorded it also reports the area reached, and in measure-only
// mode it stops after that.
Result SoftDevice::ClearNow(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z) {
  SoftPlane& tp = target_->Level().plane;
  Rect limit{int32_t(st_.viewport.X), int32_t(st_.viewport.Y), int32_t(st_.viewport.X + st_.viewport.Width),
             int32_t(st_.viewport.Y + st_.viewport.Height)};
  limit = Intersect(limit, Rect{0, 0, int32_t(tp.width), int32_t(tp.height)});
  if (st_.render[RS_SCISSORTESTENABLE]) limit = Intersect(limit, st_.scissor);
  if (damageClip_) limit = Intersect(limit, *damageClip_);
  if (recording_) {
    Rect& bounds = recording_->bounds;
    bounds = rectCount == 0 || !rects ? limit : Rect{};
    // The bounds are one rectangle around all the clipped ones. They may take in pixels no
    // rectangle touches, which costs some extra redrawing but misses nothing.
    for (uint32_t i = 0; rects && i < rectCount; ++i) bounds = Bound(bounds, Intersect(rects[i], limit));
    if (Empty(bounds)) bounds = Rect{};
    if (measureOnly_) return D3D_OK;
  }
  uint32_t zValue = 0;
  if (depth_) {
    // Double precision is needed for the 32-bit formats, since a float cannot hold 4294967295
    // exactly, and llround because that value does not fit a 32-bit long. With FMT_D16, z = 0.5
    // gives 32767.5, which rounds to 32768; z outside 0 to 1 is clamped first.
    double zc = std::clamp(double(z), 0.0, 1.0);
    zValue = depth_->Level().desc.Format == FMT_D16 ? uint32_t(std::lround(zc * 65535.0))
                                                     : uint32_t(std::llround(zc * 4294967295.0));
  }
  // The back buffer's clears wait for what is drawn over them (see SoftFills).
  const bool deferred = (flags & CLEAR_TARGET) && target_ == backBuffer_;
  auto clearRect = [&](Rect r) {
    r = Intersect(r, limit);
    if (Empty(r)) return;
    if (deferred)
      fills_.Defer(tp, r, color);
    else if (flags & CLEAR_TARGET)
      for (int32_t y = r.top; y < r.bottom; ++y) Soft::FillRow(tp.Row(uint32_t(y)) + r.left, r.right - r.left, color);
    if (flags & CLEAR_ZBUFFER) {
      SoftLevel& dl = depth_->Level();
      SoftPlane& dp = dl.plane;
      const Rect whole{0, 0, int32_t(dp.width), int32_t(dp.height)};
      // The limit above was cut to the colour target, and the depth buffer may have another size,
      // so the rectangle is cut again.
      const Rect d = Intersect(r, whole);
      // Outside its dirty rectangle the plane holds its clean value already: a clear to that value (every
      // frame's) redoes only what was drawn since. Through the general path everything is filled.
      const bool known = !forceGeneral_ && zValue == dl.depthClean;
      // With a 640 x 480 depth buffer whose clean value is 65535 and a dirty rectangle of 100 x
      // 100, a full clear to 65535 fills 10,000 values instead of 307,200. A clear to another
      // value has to fill the whole of d.
      const Rect fill = known ? Intersect(d, dl.depthDirty) : d;
      for (int32_t y = fill.top; y < fill.bottom; ++y)
        Soft::FillRow(dp.Row(uint32_t(y)) + fill.left, fill.right - fill.left, zValue);
      // DepthWritten does not clip what it adds, so the dirty rectangle is cut to the plane before
      // it is compared or kept.
      const Rect dirty = Intersect(dl.depthDirty, whole);
      if (forceGeneral_) {
        dl.depthDirty = whole;
      } else if (known) {
        // A clear to the clean value that covers part of the dirty area leaves the dirty rectangle
        // as it is. That is more than needed, but a single rectangle cannot describe the rest in
        // general.
        if (Contains(d, dirty)) dl.depthDirty = Rect{};
      } else if (Contains(d, whole)) {
        // The clean value changes just when the whole plane has been filled with the new one.
        // After a partial clear to a different value the area counts as dirty, because it no
        // longer matches the old clean value.
        dl.depthClean = zValue;
        dl.depthDirty = Rect{};
      } else {
        dl.depthDirty = Bound(dirty, d);
      }
    }
  };
  if (rectCount == 0 || !rects) {
    clearRect(limit);
  } else {
    for (uint32_t i = 0; i < rectCount; ++i) clearRect(rects[i]);
  }
  return D3D_OK;
}

// Grows the dirty rectangle that ClearNow relies on. A depth write that is not reported here would
// survive the next clear to the clean value, since that clear skips everything outside the
// rectangle.
void SoftDevice::DepthWritten(const Rect& r) {
  if (!depth_ || Empty(r)) return;
  SoftLevel& dl = depth_->Level();
  dl.depthDirty = Bound(dl.depthDirty, r);
}

Result SoftDevice::SetRenderState(RenderStateType state, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
  // statesChanged_ moves only on a real change. Record passes it to StatesFor along with the
  // states, so setting a state to the value it already has does not look like new states.
  if (st_.render[state] != value) st_.render[state] = value, ++statesChanged_;
  return D3D_OK;
}

Result SoftDevice::GetRenderState(RenderStateType state, uint32_t* value) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (state >= kRenderStateCount || !value) return D3DERR_INVALIDCALL;
  *value = st_.render[state];
  return D3D_OK;
}

Result SoftDevice::SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (stage >= kMaxTextureStages || type >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
  if (st_.stage[stage][type] != value) st_.stage[stage][type] = value, ++statesChanged_;
  return D3D_OK;
}

Result SoftDevice::GetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t* value) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (stage >= kMaxTextureStages || type >= kTextureStageStateCount || !value) return D3DERR_INVALIDCALL;
  *value = st_.stage[stage][type];
  return D3D_OK;
}

Result SoftDevice::SetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (sampler >= kMaxSamplers || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
  if (st_.sampler[sampler][type] != value) st_.sampler[sampler][type] = value, ++statesChanged_;
  return D3D_OK;
}

Result SoftDevice::GetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t* value) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (sampler >= kMaxSamplers || type >= kSamplerStateCount || !value) return D3DERR_INVALIDCALL;
  *value = st_.sampler[sampler][type];
  return D3D_OK;
}

Result SoftDevice::SetTexture(uint32_t stage, BaseTexture* texture) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (stage >= kMaxTextureStages) return D3DERR_INVALIDCALL;
  // Unlike the other setters this does not touch statesChanged_: a state record keeps its textures
  // apart from the rest of the states, as Replay shows when it swaps the textures alone.
  st_.texture[stage] = Ref<BaseTexture>::Share(texture);
  return D3D_OK;
}

// The caller receives a reference of its own, which it has to release; the device's binding stays
// in place.
Result SoftDevice::GetTexture(uint32_t stage, BaseTexture** texture) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (stage >= kMaxTextureStages || !texture) return D3DERR_INVALIDCALL;
  *texture = Ref<BaseTexture>(st_.texture[stage]).Detach();
  return D3D_OK;
}

// The matrices are compared byte by byte, so 0.0 and -0.0 count as different, which costs no more
// than a new state record. The eight texture transforms are accepted without being stored, and
// GetTransform refuses to return them.
Result SoftDevice::SetTransform(TransformStateType state, const Matrix* matrix) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!matrix) return D3DERR_INVALIDCALL;
  auto set = [&](Matrix& m) {
    if (std::memcmp(&m, matrix, sizeof m) != 0) m = *matrix, ++statesChanged_;
    return D3D_OK;
  };
  switch (state) {
    case TS_WORLD: return set(st_.world);
    case TS_VIEW: return set(st_.view);
    case TS_PROJECTION: return set(st_.projection);
    default: return state >= TS_TEXTURE0 && state < TS_TEXTURE0 + 8 ? D3D_OK : D3DERR_INVALIDCALL;
  }
}

Result SoftDevice::GetTransform(TransformStateType state, Matrix* matrix) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!matrix) return D3DERR_INVALIDCALL;
  switch (state) {
    case TS_WORLD: *matrix = st_.world; return D3D_OK;
    case TS_VIEW: *matrix = st_.view; return D3D_OK;
    case TS_PROJECTION: *matrix = st_.projection; return D3D_OK;
    default: return D3DERR_INVALIDCALL;
  }
}

// The sums are made in 64 bits: X = 0xFFFFFFFF with Width = 2 would wrap to 1 in 32 bits and pass
// the test. The limits are those of the current target, so the target has to be set before its
// viewport.
Result SoftDevice::SetViewport(const Viewport* viewport) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!viewport) return D3DERR_INVALIDCALL;
  const SurfaceDesc& d = target_->Level().desc;
  // The viewport must lie inside the render target.
  if (uint64_t(viewport->X) + viewport->Width > d.Width || uint64_t(viewport->Y) + viewport->Height > d.Height)
    return D3DERR_INVALIDCALL;
  if (std::memcmp(&st_.viewport, viewport, sizeof *viewport) != 0) st_.viewport = *viewport, ++statesChanged_;
  return D3D_OK;
}

Result SoftDevice::GetViewport(Viewport* viewport) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = st_.viewport;
  return D3D_OK;
}

// The rectangle is stored as given, without a check against the target; ClearNow cuts it to the
// target when it uses it.
Result SoftDevice::SetScissorRect(const Rect* rect) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!rect) return D3DERR_INVALIDCALL;
  if (std::memcmp(&st_.scissor, rect, sizeof *rect) != 0) st_.scissor = *rect, ++statesChanged_;
  return D3D_OK;
}

Result SoftDevice::GetScissorRect(Rect* rect) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = st_.scissor;
  return D3D_OK;
}

Result SoftDevice::SetLight(uint32_t index, const Light* light) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!light || light->Type < LIGHT_POINT || light->Type > LIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  // The index is a key, not a position, so sparse numbers are fine. Each call counts as a state
  // change without a comparison, unlike the setters that compare first.
  st_.EditLighting().lights[index] = *light;
  ++statesChanged_;
  return D3D_OK;
}

// An index that was never set or enabled is an error, not a default light.
Result SoftStates::GetLight(uint32_t index, Light* light) const {
  const auto& lights = Lighting().lights;
  auto it = lights.find(index);
  if (!light || it == lights.end()) return D3DERR_INVALIDCALL;
  *light = it->second;
  return D3D_OK;
}

// Enabling and disabling both create a missing light, so after this call GetLight and
// GetLightEnable succeed for the index.
Result SoftStates::EnableLight(uint32_t index, bool enable) {
  SoftLighting& lighting = EditLighting();
  if (!lighting.lights.count(index)) {
    // Enabling a light never set gives it the default: white, directional, along +z.
    Light l;
    l.Diffuse = ColorValue{1, 1, 1, 0};
    l.Direction = Vector3{0, 0, 1};
    lighting.lights[index] = l;
  }
  lighting.lightOn[index] = enable;
  return D3D_OK;
}

Result SoftStates::GetLightEnable(uint32_t index, bool* enable) const {
  const SoftLighting& lighting = Lighting();
  if (!enable || !lighting.lights.count(index)) return D3DERR_INVALIDCALL;
  // A light that was set but never enabled has no entry here and is reported as off.
  auto on = lighting.lightOn.find(index);
  *enable = on != lighting.lightOn.end() && on->second;
  return D3D_OK;
}

Result SoftDevice::GetLight(uint32_t index, Light* light) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return st_.GetLight(index, light);
}

Result SoftDevice::LightEnable(uint32_t index, bool enable) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  ++statesChanged_;
  return st_.EnableLight(index, enable);
}

Result SoftDevice::GetLightEnable(uint32_t index, bool* enable) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return st_.GetLightEnable(index, enable);
}

Result SoftDevice::SetMaterial(const Material* material) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!material) return D3DERR_INVALIDCALL;
  if (std::memcmp(&st_.material, material, sizeof *material) != 0) st_.material = *material, ++statesChanged_;
  return D3D_OK;
}

Result SoftDevice::GetMaterial(Material* material) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!material) return D3DERR_INVALIDCALL;
  *material = st_.material;
  return D3D_OK;
}

// The vertex format and the vertex declaration replace each other: setting a format drops the
// declaration, and setting a declaration clears the format. Dropping a declaration counts as a
// state change even when the format number stays the same. Formats for which FvfStride gives 0 are
// refused, apart from 0 itself.
Result SoftDevice::SetFVF(uint32_t fvf) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (fvf != 0 && FvfStride(fvf) == 0) return D3DERR_INVALIDCALL;
  if (st_.fvf != fvf || st_.declaration) ++statesChanged_;
  st_.fvf = fvf;
  st_.declaration.Reset();
  return D3D_OK;
}

Result SoftDevice::GetFVF(uint32_t* fvf) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = st_.fvf;
  return D3D_OK;
}

Result SoftDevice::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) {
  if (!elements || !decl) return D3DERR_INVALIDCALL;
  std::vector<VertexElement> list;
  // The list ends at an element whose stream is 0xFF. The size test runs before the element is
  // added, so 65 elements are accepted and a 66th fails, which also ends the walk through a list
  // with no end mark.
  for (const VertexElement* e = elements; e->Stream != 0xFF; ++e) {
    if (list.size() > 64) return D3DERR_INVALIDCALL;
    list.push_back(*e);
  }
  *decl = new SoftVertexDeclaration(std::move(list));
  return D3D_OK;
}

Result SoftDevice::SetVertexDeclaration(VertexDeclaration* decl) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // Nothing to do when the declaration is the same and no vertex format competes with it. A null
  // declaration leaves the vertex format alone.
  if (st_.declaration.Get() == decl && (!decl || st_.fvf == 0)) return D3D_OK;
  st_.declaration = Ref<VertexDeclaration>::Share(decl);
  if (decl) st_.fvf = 0;
  ++statesChanged_;
  return D3D_OK;
}

// The code is not compiled or interpreted: it is matched against known programs, and the shader
// keeps nothing but the id found. Id 0 means not recognised and fails the call. The second
// argument tells vertex programs (false) from pixel programs (true).
Result SoftDevice::CreateVertexShader(const uint32_t* function, VertexShader** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  uint32_t id = RecognizeShaderProgram(function, false);
  if (!id) return D3DERR_INVALIDCALL;
  *shader = new SoftVertexShader(id);
  return D3D_OK;
}

Result SoftDevice::SetVertexShader(VertexShader* shader) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (st_.vertexShader.Get() == shader) return D3D_OK;
  st_.vertexShader = Ref<VertexShader>::Share(shader);
  ++statesChanged_;
  return D3D_OK;
}

Result SoftDevice::CreatePixelShader(const uint32_t* function, PixelShader** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  uint32_t id = RecognizeShaderProgram(function, true);
  if (!id) return D3DERR_INVALIDCALL;
  *shader = new SoftPixelShader(id);
  return D3D_OK;
}

Result SoftDevice::SetPixelShader(PixelShader* shader) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (st_.pixelShader.Get() == shader) return D3D_OK;
  st_.pixelShader = Ref<PixelShader>::Share(shader);
  ++statesChanged_;
  return D3D_OK;
}

// A register is four floats, hence 16 bytes for each count. The sum is made in 64 bits so it
// cannot wrap: start 255 with count 1 is the last register, and count 2 gives 257 and is refused.
Result SoftDevice::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!data || uint64_t(start) + count > 256) return D3DERR_INVALIDCALL;
  // Compared through the read-only access first, so that setting equal constants neither allocates
  // nor clones a lighting block that is shared.
  if (std::memcmp(st_.Lighting().vsConst[start], data, size_t(count) * 16) == 0) return D3D_OK;
  std::memcpy(st_.EditLighting().vsConst[start], data, size_t(count) * 16);
  ++statesChanged_;
  return D3D_OK;
}

Result SoftDevice::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // The same scheme as for the vertex constants, with 32 registers.
  if (!data || uint64_t(start) + count > 32) return D3DERR_INVALIDCALL;
  if (std::memcmp(st_.Lighting().psConst[start], data, size_t(count) * 16) == 0) return D3D_OK;
  std::memcpy(st_.EditLighting().psConst[start], data, size_t(count) * 16);
  ++statesChanged_;
  return D3D_OK;
}

Result SoftDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                   uint32_t stride) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // Zero vertices stands for a primitive type or count that draws nothing, and is refused here
  // before it reaches the log.
  uint32_t n = VerticesForPrimitives(type, primitiveCount);
  if (n == 0 || !vertices) return D3DERR_INVALIDCALL;
  return LoggedDraw(type, primitiveCount, vertices, n, stride, nullptr, false);
}

Result SoftDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                          uint32_t primitiveCount, const void* indices, Format indexFormat,
                                          const void* vertices, uint32_t stride) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  uint32_t n = VerticesForPrimitives(type, primitiveCount);
  if (n == 0 || !vertices || !indices || (indexFormat != FMT_INDEX16 && indexFormat != FMT_INDEX32))
    return D3DERR_INVALIDCALL;
  // Every index must name one of the vertices the caller declared.
  uint64_t limit = uint64_t(minVertexIndex) + numVertices;
  // Checked before anything is drawn or logged, so a bad index leaves no half-drawn call behind
  // and the log holds just lists that can be replayed. The index width has to be known first, as
  // the same bytes are read as 16-bit or 32-bit values.
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t idx = indexFormat == FMT_INDEX16 ? static_cast<const uint16_t*>(indices)[i]
                                              : static_cast<const uint32_t*>(indices)[i];
    if (idx < minVertexIndex || idx >= limit) return D3DERR_INVALIDCALL;
  }
  // Indices count from the start of the vertex array, not from minVertexIndex, so the number
  // passed on is the end of the range. With minVertexIndex 10 and 4 vertices, indices 10 to 13 are
  // valid and 14 vertices are passed on.
  return LoggedDraw(type, primitiveCount, vertices, uint32_t(limit), stride, indices, indexFormat == FMT_INDEX32);
}

// Sorts a draw into one of three ways. On another target, the held commands go first and the
// target gets a new version. On the back buffer, a draw that cannot be logged ends the frame's log
// and is drawn at once. Otherwise it is copied into a command and given to Record, which draws it
// or holds it back.
Result SoftDevice::LoggedDraw(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t vertexCount,
                              uint32_t stride, const void* indices, bool index32) {
  if (target_ != backBuffer_) {
    DrawHeld();
    target_->Level().version = NewTexelVersion();
    return Draw(type, primitiveCount, vertices, vertexCount, stride, indices, index32);
  }
  if (!Recordable()) {
    FrameUnlogged();
    return Draw(type, primitiveCount, vertices, vertexCount, stride, indices, index32);
  }
  // Logging comes after Recordable because it may itself give the frame up, for instance when a
  // draw is the first command and no full clear came before it.
  if (!Logging(false)) return Draw(type, primitiveCount, vertices, vertexCount, stride, indices, index32);
  SoftCommand c = thisFrame_.Fresh();
  RecordDraw(c, type, primitiveCount, vertices, vertexCount, stride, indices, index32);
  return Record(c, [&] { return Draw(type, primitiveCount, vertices, vertexCount, stride, indices, index32); });
}

// Follows the same path as LoggedDraw, with one more exit: RecordCoverage can refuse to copy the
// images. FrameUnlogged then draws what is held back before this call draws, so the order of the
// commands is kept.
Result SoftDevice::DrawCoverage(const CoverageImage* images, uint32_t count) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (count == 0) return D3D_OK;
  if (!images) return D3DERR_INVALIDCALL;
  if (target_ != backBuffer_) {
    DrawHeld();
    target_->Level().version = NewTexelVersion();
    return DrawCoverageNow(images, count);
  }
  if (!Recordable()) {
    FrameUnlogged();
    return DrawCoverageNow(images, count);
  }
  if (!Logging(false)) return DrawCoverageNow(images, count);
  SoftCommand c = thisFrame_.Fresh();
  if (!RecordCoverage(c, images, count)) {
    FrameUnlogged();
    return DrawCoverageNow(images, count);
  }
  return Record(c, [&] { return DrawCoverageNow(images, count); });
}

// ---------------------------------------------------------------------------------------------
// The back buffer's frames

bool SoftDevice::Recordable(bool clear) const {
  // A command can be logged only if Replay can repeat it. Replay draws without a depth buffer, so
  // depth testing with a depth buffer attached rules a command out. A clear is allowed outside a
  // scene, a draw is not.
  return (inScene_ || clear) && !link_->lost && !forceGeneral_ && !(depth_ && st_.render[RS_ZENABLE] != ZB_FALSE);
}

bool SoftDevice::BackBufferHeldOutside() const {
  // The device holds one reference, or two while the back buffer is also the target. One more than
  // that belongs to somebody outside who can touch the pixels at any time.
  return backBuffer_->RefCount() > (target_ == backBuffer_ ? 2u : 1u);
}

bool SoftDevice::Logging(bool startsFrame) {
  // Drawing every frame in full, no frame stands for a later one: the commands are drawn as they come, uncopied.
  if (thisComplete_ && (drawEveryFrame_ || handedOut_ || (thisFrame_.commands.empty() && !startsFrame)))
    FrameUnlogged();
  // False means the caller draws at once and records nothing. It stays false until EndFrame starts
  // the next frame.
  return thisComplete_;
}

bool SoftDevice::SameAsLast(const SoftCommand& c, size_t k) {
  // The entry is compared first, then the states it was drawn with. Each frame keeps its own table
  // of state records, so the two state numbers cannot be compared with each other; they are looked
  // up in their own frames.
  SoftCommand& o = lastFrame_.commands[k];
  if (!c.SameAs(o)) return false;
  SoftStateRecord &now = thisFrame_.states[c.states], &then = lastFrame_.states[o.states];
  // A clear reads no state but its rectangle's.
  return c.kind == SoftCommand::kClear ? SameClearStates(*now.rest, *then.rest) : now.SameAs(then);
}

template <class Now>
Result SoftDevice::Record(SoftCommand& c, Now&& now) {
  // States and texture versions have to be filled in before the comparison below.
  c.states = thisFrame_.StatesFor(st_, statesChanged_);
  // The version tells when a texture's contents changed although the same texture object is still
  // bound; without it, such a command would pass for a repeat and the old picture would stay.
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) c.versions[i] = TexelVersionOf(st_.texture[i].Get());
  const size_t k = thisFrame_.commands.size();
  c.same = holding_ && k < lastFrame_.commands.size() && SameAsLast(c, k);
  if (c.same) {
    const SoftCommand& o = lastFrame_.commands[k];
    // A repeated command takes over the answer and the area of the last frame's, so now() is not
    // called and nothing is drawn or measured.
    c.result = o.result, c.bounds = o.bounds, c.pieces = o.pieces;
  } else {
    // Held back, the call only answers and measures: the command is drawn with the rest at the frame's end.
    c.bounds = Rect{};
    // The drawing code finds the command through recording_ and fills in its bounds. With holding_
    // set it must write no pixels, because the back buffer still holds the last frame, which
    // EndFrame may patch or keep as it is.
    recording_ = &c, measureOnly_ = holding_;
    c.result = now();
    recording_ = nullptr;
    // One differing command is enough to rule out that the whole frame is a repeat.
    differs_ = differs_ || measureOnly_;
    measureOnly_ = false;
  }
  // Copied out first, because the command is moved into the log on the next line.
  const Result r = c.result;
  if (thisComplete_) thisFrame_.commands.push_back(std::move(c));
  return r;
}

namespace {

// The command may write pixels of r.
bool Reaches(const SoftCommand& c, const Rect& r) {
  // The bounds serve as a quick rejection. Where pieces are given they are finer: a command with
  // two pieces in opposite corners has bounds across the screen, but does not reach a rectangle in
  // the middle. No pieces means the bounds are all that is known.
  if (Empty(c.bounds) || Empty(Intersect(c.bounds, r))) return false;
  return c.pieces.empty() || std::any_of(c.pieces.begin(), c.pieces.end(),
                                         [&](const Rect& p) { return !Empty(Intersect(p, r)); });
}

}  // namespace

// Draws the logged commands for real, either whole (null clips) or once for each clip rectangle.
// States, target, depth buffer and scene flag are put aside and restored, so the caller's settings
// are unchanged.
void SoftDevice::Replay(const std::vector<Rect>* clips) {
  if (thisFrame_.commands.empty() || link_->lost) return;
  // The commands are drawn as they came: into the back buffer, in their own states, each in every rectangle
  // it reaches (the rectangles share no pixels, so the order between them does not matter).
  SoftStates saved = st_;
  Ref<SoftSurface> target = target_, depth = depth_;
  const bool scene = inScene_;
  // Logged commands do not use depth, so the buffer is taken away. The scene flag is set because a
  // replay can run after EndScene, when Present ends the frame.
  target_ = backBuffer_, depth_.Reset(), inScene_ = true;
  uint32_t current = UINT32_MAX;
  const SoftStates* rest = nullptr;
  const size_t parts = clips ? clips->size() : 1;
  // Commands are the outer loop, so within each rectangle they are still drawn in their original
  // order, later ones over earlier ones.
  for (const SoftCommand& c : thisFrame_.commands) {
    for (size_t part = 0; part < parts; ++part) {
      damageClip_ = clips ? &(*clips)[part] : nullptr;
      if (damageClip_ && !Reaches(c, *damageClip_)) continue;
      // States are applied after the reach test, so a skipped command costs no state change. This
      // is why the record last applied is remembered and not simply taken from the previous
      // command.
      if (c.states != current) {
        // Records mostly differ in their textures only.
        const SoftStateRecord& r = thisFrame_.states[c.states];
        // The same rest pointer means everything but the textures is already in place, and the
        // full Apply can be left out.
        if (r.rest.get() == rest) {
          for (uint32_t i = 0; i < kMaxTextureStages; ++i) st_.texture[i] = r.texture[i];
        } else {
          r.Apply(st_);
          rest = r.rest.get();
        }
        current = c.states;
      }
      switch (c.kind) {
        case SoftCommand::kClear:
          ClearNow(c.args[3], c.args[2] ? c.rects.data() : nullptr, c.args[0], c.args[1], c.z);
          break;
        case SoftCommand::kDraw:
          // The arguments are type, primitive count, vertex count, stride and index size, with 0
          // for no indices and 4 for 32-bit ones. The indices follow the vertices in the same byte
          // block: 14 vertices of 24 bytes put them at byte 336.
          Draw(PrimitiveType(c.args[0]), c.args[1], c.bytes.data(), c.args[2], c.args[3],
               c.args[4] ? c.bytes.data() + size_t(c.args[2]) * c.args[3] : nullptr, c.args[4] == 4);
          break;
        case SoftCommand::kCoverage: {
          const std::vector<CoverageImage> images = CoverageImagesOf(c);
          DrawCoverageNow(images.data(), uint32_t(images.size()));
          break;
        }
      }
    }
  }
  // The pointer refers to the caller's list of rectangles and would otherwise limit later clears
  // to the last of them.
  damageClip_ = nullptr;
  st_ = std::move(saved);
  // The restored states have to count as new for the next StatesFor, since the replay went through
  // others in between.
  ++statesChanged_;
  target_ = std::move(target), depth_ = std::move(depth), inScene_ = scene;
}

// Call this before anything that reads the back buffer or changes texels that logged commands
// read. It draws the frame so far in full and ends the holding back.
void SoftDevice::DrawHeld() {
  // With nothing held the back buffer still holds the last frame's picture.
  if (!holding_ || thisFrame_.commands.empty()) return;
  // Cleared before the replay, so that the rest of this frame's commands are drawn as they come,
  // on top of the picture that is now up to date.
  holding_ = differs_ = false;
  Replay(nullptr);
}

// Patches the last frame's picture into this one. The changed area is gathered from the differing
// commands of both frames, and then all of this frame's commands are replayed inside it. It
// returns false without drawing when there is nothing to compare or too much changed; the caller
// then draws the frame whole.
bool SoftDevice::DrawDamage() {
  const std::vector<SoftCommand>&now = thisFrame_.commands, &then = lastFrame_.commands;
  if (now.empty() || then.empty() || link_->lost) return false;
  const SoftPlane& bp = backBuffer_->Level().plane;
  const Rect whole{0, 0, int32_t(bp.width), int32_t(bp.height)};
  damage_.Clear();
  // Prefers the pieces over the bounds, to keep the damaged area small when a command touches few
  // parts of a large rectangle.
  auto damaged = [&](const SoftCommand& c) {
    if (c.pieces.empty()) return damage_.Add(c.bounds, whole);
    for (const Rect& r : c.pieces) damage_.Add(r, whole);
  };
  const size_t n = now.size(), m = then.size();
  // For a command that differs, its old area counts as well as its new one: a sprite that moved
  // leaves a place behind where what lies under it has to be drawn again.
  if (n == m) {
    // Command by command.
    for (size_t k = 0; k < n; ++k)
      if (!now[k].same) damaged(now[k]), damaged(then[k]);
  } else {
    // The same first commands and the same last ones, and between them commands gone and come.
    size_t first = 0;
    while (first < n && now[first].same) ++first;
    // Say the last frame was A B C D and this one is A X B C D. One command matches at the front
    // and three at the back, so X alone is damage. Subtracting first from the limit keeps the
    // matches at the back from using a command already matched at the front.
    size_t last = 0;
    while (last < std::min(n, m) - first && SameAsLast(now[n - 1 - last], m - 1 - last)) ++last;
    for (size_t k = first; k < n - last; ++k) damaged(now[k]);
    for (size_t k = first; k < m - last; ++k) damaged(then[k]);
  }
  // Most of the screen changed: drawn whole, without the cost of going over the commands again and again.
  if (damage_.Area() * 4 > uint64_t(bp.width) * bp.height * 3) return false;
  // Up to three quarters of the screen is patched: at 640 x 480 that is 230,400 of 307,200 pixels.
  // Holding ends before the replay, as in DrawHeld.
  holding_ = differs_ = false;
  Replay(&damage_.Rects());
  ++patched_;
  pixelsPatched_ += damage_.Area();
  return true;
}

// Gives up logging for the rest of the frame. What is held is drawn first, so that what comes next
// lands on a finished picture; the flag then keeps further commands out of the log until EndFrame.
void SoftDevice::FrameUnlogged() {
  DrawHeld();
  thisComplete_ = false;
}

// Settles how the frame reaches the back buffer. If all commands repeated the last frame's,
// nothing is drawn; if some differ, DrawDamage patches the changed area; otherwise the held
// commands are drawn whole. A frame that was not held is already drawn. The finished log then
// becomes the one the next frame is compared with.
void SoftDevice::EndFrame() {
  // A reference kept from an earlier frame still allows writing to the pixels, so the buffer
  // cannot be taken for the last frame's picture.
  if (handedOut_ || BackBufferHeldOutside()) FrameUnlogged();
  if (holding_ && thisComplete_ && !differs_ && thisFrame_.commands.size() == lastFrame_.commands.size()) {
    // Every command was the last frame's at its place: the back buffer holds this frame's picture already.
    ++repeated_;
    // lastKnown_ stays true here: holding_ is set from it alone, and the picture in the buffer
    // matches this frame's log as well.
    holding_ = false;
  } else {
    if (!(holding_ && thisComplete_ && DrawDamage())) DrawHeld();
    // The next frame may build on this one only if the log tells the whole story of the picture. A
    // frame with no commands, or one whose log was given up, leaves nothing to compare with.
    lastKnown_ = thisComplete_ && !thisFrame_.commands.empty();
  }
  // The swap keeps the log just finished as the last frame, and the older one is emptied for the
  // next frame.
  std::swap(lastFrame_, thisFrame_);
  thisFrame_.Clear();
  thisComplete_ = true;
  handedOut_ = false;
  // Drawing every frame in full, the commands are drawn as they come and none stands for the last frame's.
  holding_ = lastKnown_ && !drawEveryFrame_;
}

Result SoftDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool, Texture** texture) {
  // The link goes with the resource, as it does for the other textures and surfaces made here, so
  // that it stays tied to the device's lost flag, its count of default-pool resources and its hook
  // for texel changes.
  return MakeSoftTexture(width, height, levels, usage, format, pool, link_, texture);
}

Result SoftDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                     CubeTexture** texture) {
  return MakeSoftCubeTexture(edge, levels, usage, format, pool, link_, texture);
}

Result SoftDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                               Surface** surface) {
  // A plain surface in the managed pool is refused; the other pools are left for MakeSoftSurface
  // to judge.
  if (pool == POOL_MANAGED) return D3DERR_INVALIDCALL;
  return MakeSoftSurface(width, height, format, pool, 0, true, link_, surface);
}

Result SoftDevice::CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultisampleType ms, uint32_t,
                                      bool lockable, Surface** surface) {
  if (ms != MULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  return MakeSoftSurface(width, height, format, POOL_DEFAULT, USAGE_RENDERTARGET, lockable, link_, surface);
}

Result SoftDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultisampleType ms,
                                             uint32_t, bool, Surface** surface) {
  if (ms != MULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  return MakeSoftSurface(width, height, format, POOL_DEFAULT, USAGE_DEPTHSTENCIL, false, link_, surface);
}

Result SoftDevice::CreateQuery(QueryType type, Query** query) {
  // Resource-manager statistics exist only in the debug runtime of the original platform.
  if (type != QUERYTYPE_EVENT && type != QUERYTYPE_OCCLUSION) return D3DERR_NOTAVAILABLE;
  if (!query) return D3D_OK;  // a support test
  *query = new SoftQuery(type);
  return D3D_OK;
}

Result SoftDevice::GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType, Surface** surface) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!surface || swapChain != 0 || index != 0) return D3DERR_INVALIDCALL;
  // Whoever holds the surface may read or write its pixels.
  FrameUnlogged();
  // Two marks guard against outside access. handedOut_ covers this frame even if the caller
  // releases the surface before Present, and the caller's reference, seen by
  // BackBufferHeldOutside, covers later frames for as long as it is kept. Frames are then drawn in
  // full.
  handedOut_ = true;
  fills_.Release(backBuffer_->Level().plane);
  *surface = Ref<SoftSurface>(backBuffer_).Detach();
  return D3D_OK;
}

Result SoftDevice::GetRenderTarget(uint32_t index, Surface** surface) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!surface) return D3DERR_INVALIDCALL;
  if (index != 0) return D3DERR_NOTFOUND;
  // Another target can be given out without this: draws to it are not logged, and the back
  // buffer's pixels stay out of the caller's reach.
  if (target_ == backBuffer_) {
    FrameUnlogged();
    handedOut_ = true;
    fills_.Release(backBuffer_->Level().plane);
  }
  *surface = Ref<SoftSurface>(target_).Detach();
  return D3D_OK;
}

Result SoftDevice::SetRenderTarget(uint32_t index, Surface* surface) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  SoftSurface* s = AsSoft(surface);
  if (index != 0 || !s || !s->IsRenderTarget()) return D3DERR_INVALIDCALL;
  // What is held back may read the texels the new target is about to get.
  DrawHeld();
  target_ = Ref<SoftSurface>::Share(s);
  s->Level().TexelsChanged();
  // A new target gets a viewport and a scissor rectangle covering all of it.
  const SurfaceDesc& d = s->Level().desc;
  // This replaces a viewport or scissor rectangle set earlier, so callers have to set theirs after
  // the target. The depth buffer is left as it was.
  st_.viewport = Viewport{0, 0, d.Width, d.Height, 0.0f, 1.0f};
  st_.scissor = Rect{0, 0, int32_t(d.Width), int32_t(d.Height)};
  ++statesChanged_;
  return D3D_OK;
}

Result SoftDevice::GetDepthStencilSurface(Surface** surface) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!surface) return D3DERR_INVALIDCALL;
  if (!depth_) {
    *surface = nullptr;
    return D3DERR_NOTFOUND;
  }
  *surface = Ref<SoftSurface>(depth_).Detach();
  return D3D_OK;
}

Result SoftDevice::SetDepthStencilSurface(Surface* surface) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // A null surface detaches the depth buffer, after which a depth clear is refused and draws to
  // the back buffer can be logged even with depth testing turned on.
  if (!surface) {
    depth_.Reset();
    return D3D_OK;
  }
  SoftSurface* s = AsSoft(surface);
  if (!s || !s->IsDepth()) return D3DERR_INVALIDCALL;
  depth_ = Ref<SoftSurface>::Share(s);
  return D3D_OK;
}

Result SoftDevice::GetRenderTargetData(Surface* renderTarget, Surface* destSurface) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  SoftSurface* src = AsSoft(renderTarget);
  SoftSurface* dst = AsSoft(destSurface);
  if (!src || !dst || !src->IsRenderTarget()) return D3DERR_INVALIDCALL;
  const SurfaceDesc &sd = src->Level().desc, &dd = dst->Level().desc;
  // The copy takes the pixel block as a whole, so size and format have to be equal and no scaling
  // or conversion takes place. The destination has to be in system memory.
  if (dd.Pool != POOL_SYSTEMMEM || sd.Width != dd.Width || sd.Height != dd.Height || sd.Format != dd.Format)
    return D3DERR_INVALIDCALL;
  if (link_->lost) return D3DERR_DEVICELOST;
  // Held commands and deferred clears both mean that the source's pixels may be behind. The
  // commands come first, since they can add to the clears that Flush then writes; copying earlier
  // would give an older picture.
  DrawHeld();
  if (dst == backBuffer_.Get()) FrameUnlogged();
  if (src == backBuffer_.Get()) fills_.Flush(src->Level().plane);
  if (dst == backBuffer_.Get()) fills_.Release(dst->Level().plane);
  dst->Level().TexelsChanged();
  dst->Level().plane.pixels = src->Level().plane.pixels;
  return D3D_OK;
}

Result SoftDevice::StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               TextureFilterType filter) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  SoftSurface* src = AsSoft(source);
  SoftSurface* dst = AsSoft(dest);
  if (!src || !dst || src->IsDepth() || dst->IsDepth()) return D3DERR_INVALIDCALL;
  if (dst->Level().desc.Pool != POOL_DEFAULT || src->Level().desc.Pool != POOL_DEFAULT) return D3DERR_INVALIDCALL;
  const SoftPlane& sp = src->Level().plane;
  SoftPlane& dp = dst->Level().plane;
  Rect sr = sourceRect ? *sourceRect : Rect{0, 0, int32_t(sp.width), int32_t(sp.height)};
  Rect dr = destRect ? *destRect : Rect{0, 0, int32_t(dp.width), int32_t(dp.height)};
  // Both rectangles have to lie inside their surfaces: there is no clipping, and an empty one is
  // an error. The signs are tested first, so the conversions to unsigned that follow cannot turn a
  // negative edge into a large number.
  if (Empty(sr) || Empty(dr) || sr.left < 0 || sr.top < 0 || uint32_t(sr.right) > sp.width ||
      uint32_t(sr.bottom) > sp.height || dr.left < 0 || dr.top < 0 || uint32_t(dr.right) > dp.width ||
      uint32_t(dr.bottom) > dp.height)
    return D3DERR_INVALIDCALL;
  // A surface cannot be copied onto itself, even between separate rectangles, since the loop below
  // would read pixels it may already have written.
  if (&sp == &dp) return D3DERR_INVALIDCALL;
  DrawHeld();
  if (dst == backBuffer_.Get()) FrameUnlogged();
  // As the source, the back buffer needs its deferred clears written before it is read. As the
  // destination, it is released from them, so that a clear put off earlier cannot land on top of
  // the copied pixels.
  if (src == backBuffer_.Get()) fills_.Flush(backBuffer_->Level().plane);
  if (dst == backBuffer_.Get()) fills_.Release(backBuffer_->Level().plane);
  dst->Level().TexelsChanged();
  Soft::Sampler s;
  s.tex = Soft::Texels{sp.pixels.data(), int32_t(sp.width), int32_t(sp.height), int32_t(sp.width), false};
  // Clamping keeps linear filtering at the edge of the surface from mixing in texels of the
  // opposite edge.
  s.addressU = s.addressV = TADDRESS_CLAMP;
  s.linear = filter == TEXF_LINEAR;
  // Destination pixel centres map into the source rectangle; texel coordinates carry 16 fraction bits.
  int64_t dsx = (int64_t(sr.right - sr.left) << 16) / (dr.right - dr.left);
  // The step is the source size over the destination size, and half a step moves to the pixel's
  // centre. Stretching 320 columns to 640 gives a step of 32768, so columns 0 and 1 sample at
  // 16384 and 49152, a quarter and three quarters into source column 0.
  int64_t dsy = (int64_t(sr.bottom - sr.top) << 16) / (dr.bottom - dr.top);
  for (int32_t y = dr.top; y < dr.bottom; ++y) {
    int64_t t = (int64_t(sr.top) << 16) + dsy * (y - dr.top) + dsy / 2;
    uint32_t* row = dp.Row(uint32_t(y));
    for (int32_t x = dr.left; x < dr.right; ++x)
      row[x] = Soft::Sample(s, (int64_t(sr.left) << 16) + dsx * (x - dr.left) + dsx / 2, t);
  }
  return D3D_OK;
}

Result SoftDevice::ColorFill(Surface* surface, const Rect* rect, uint32_t color) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  SoftSurface* s = AsSoft(surface);
  if (!s || s->IsDepth() || s->Level().desc.Pool != POOL_DEFAULT) return D3DERR_INVALIDCALL;
  SoftPlane& p = s->Level().plane;
  // Held commands may read this surface, or belong on the back buffer beneath the fill, so they
  // are drawn before it.
  DrawHeld();
  if (s == backBuffer_.Get()) FrameUnlogged();
  if (s == backBuffer_.Get()) fills_.Release(p);
  s->Level().TexelsChanged();
  Rect r = Rect{0, 0, int32_t(p.width), int32_t(p.height)};
  // Unlike StretchRect, a rectangle that hangs over the edge is cut to the surface instead of
  // refused.
  if (rect) r = Intersect(r, *rect);
  for (int32_t y = r.top; y < r.bottom; ++y) Soft::FillRow(p.Row(uint32_t(y)) + r.left, r.right - r.left, color);
  return D3D_OK;
}

Result SoftDevice::SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  SoftSurface* s = AsSoft(image);
  if (!s || s->Level().desc.Format != FMT_A8R8G8B8) return D3DERR_INVALIDCALL;
  const SoftPlane& p = s->Level().plane;
  // The hot spot has to be a pixel of the image: for one 32 pixels wide, 0 to 31.
  if (hotX >= p.width || hotY >= p.height) return D3DERR_INVALIDCALL;
  cursor_ = p;
  cursorHotX_ = hotX;
  cursorHotY_ = hotY;
  return D3D_OK;
}

void SoftDevice::SetCursorPosition(int x, int y, uint32_t) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  cursorX_ = x;
  cursorY_ = y;
}

bool SoftDevice::ShowCursor(bool show) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // Returns the previous setting, not the new one.
  return std::exchange(cursorShown_, show);
}

// ---------------------------------------------------------------------------------------------
// The driver object

namespace {

// The entry object: it answers questions about the one adapter and creates devices. An adapter
// other than 0 gives D3DERR_INVALIDCALL, while a valid question about something unsupported gives
// D3DERR_NOTAVAILABLE. The device type is ignored wherever it is passed, as there is a single kind
// of device.
class SoftDirect3D final : public RefCounted<Direct3D> {
 public:
  explicit SoftDirect3D(const DisplayMode& desktop) : desktop_(desktop) {}
  uint32_t GetAdapterCount() override { return 1; }
  Result GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* id) override {
    if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
    *id = AdapterIdentifier();
    // The copies stop one byte short of the end, because strncpy writes no end mark when the text
    // fills the space; the last byte keeps what the fresh AdapterIdentifier put there.
    std::strncpy(id->Driver, "quaybridge-soft", sizeof id->Driver - 1);
    std::strncpy(id->Description, "Quaybridge Software Rasterizer", sizeof id->Description - 1);
    std::strncpy(id->DeviceName, "soft0", sizeof id->DeviceName - 1);
    return D3D_OK;
  }
  Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override {
    if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
    *mode = desktop_;
    return D3D_OK;
  }
  Result CheckDeviceType(uint32_t adapter, DevType, Format adapterFormat, Format backBufferFormat, bool) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    return adapterFormat == FMT_X8R8G8B8 && IsSoftTextureFormat(backBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  Result CheckDeviceFormat(uint32_t adapter, DevType, Format adapterFormat, uint32_t usage, ResourceType type,
                           Format format) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    return SoftCheckDeviceFormat(adapterFormat, usage, type, format);
  }
  Result CheckDeviceMultiSampleType(uint32_t adapter, DevType, Format, bool, MultisampleType ms,
                                    uint32_t* quality) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (ms != MULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    // One quality level is reported, and this is reached just for no multisampling, which is also
    // the one setting MakeSwapChain and the surface creators accept.
    if (quality) *quality = 1;
    return D3D_OK;
  }
  Result CheckDepthStencilMatch(uint32_t adapter, DevType, Format, Format rt, Format depth) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    return IsSoftTextureFormat(rt) && IsSoftDepthFormat(depth) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  Result GetDeviceCaps(uint32_t adapter, DevType, Caps* caps) override {
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    *caps = SoftDeviceCaps();
    return D3D_OK;
  }
  Result CreateDevice(uint32_t adapter, DevType, void*, uint32_t, PresentParameters* params,
                      Device** device) override {
    if (adapter != 0 || !params || !device) return D3DERR_INVALIDCALL;
    // The window and the behaviour flags are not used: pictures leave the device through the
    // present callback. Whatever made the swap chain fail, the caller sees D3DERR_INVALIDCALL.
    Ref<SoftDevice> d = SoftDevice::Create(*params);
    if (!d) return D3DERR_INVALIDCALL;
    *device = d.Detach();
    return D3D_OK;
  }

 private:
  DisplayMode desktop_;
};

}  // namespace

Ref<Direct3D> CreateSoftDirect3D(const DisplayMode& desktop) {
  return Ref<Direct3D>::Adopt(new SoftDirect3D(desktop));
}

}  // namespace Gfx
