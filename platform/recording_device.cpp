// The recording device: call log, state keeping, settable answers and failure injection.
#include "platform/recording_device.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Gfx {

namespace {

// Implements a graphics device and its driver object that draw nothing: a call is turned into text
// and numbers, appended to a log, and then answered from state kept in memory. Device methods go
// through Record, which also decides whether a failure registered with FailCall replaces the
// normal answer; in that case the method returns before it touches any state. The driver object
// and the resources created with link_ report into the same log. Two locks split the work:
// logMutex_ guards the log and the failure tables, mutex_ guards the device state, and Record lets
// go of the first before a method takes the second.
struct Name {
  uint32_t value;
  // Points at a string literal made by the N macro, so it needs no owner and stays valid for the
  // whole run.
  const char* name;
};

// Linear search where the first match wins. A value missing from the table comes back as decimal
// digits instead of an error, so the log can show arguments that the device is about to reject.
std::string Lookup(const Name* table, size_t n, uint32_t value) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].value == value) return table[i].name;
  return std::to_string(value);
}

// The # operator turns the identifier itself into the string, so the logged text is the constant's
// name exactly as spelled here, and value and name cannot drift apart.
#define N(x) {x, #x}
// Order does not matter to Lookup. A state left out of this table still works everywhere else and
// merely appears as a number in the log.
constexpr Name kRenderStates[] = {
    N(RS_ZENABLE), N(RS_FILLMODE), N(RS_SHADEMODE), N(RS_ZWRITEENABLE), N(RS_ALPHATESTENABLE), N(RS_LASTPIXEL),
    N(RS_SRCBLEND), N(RS_DESTBLEND), N(RS_CULLMODE), N(RS_ZFUNC), N(RS_ALPHAREF), N(RS_ALPHAFUNC),
    N(RS_DITHERENABLE), N(RS_ALPHABLENDENABLE), N(RS_FOGENABLE), N(RS_SPECULARENABLE), N(RS_FOGCOLOR),
    N(RS_FOGTABLEMODE), N(RS_FOGSTART), N(RS_FOGEND), N(RS_FOGDENSITY), N(RS_RANGEFOGENABLE), N(RS_STENCILENABLE),
    N(RS_STENCILFAIL), N(RS_STENCILZFAIL), N(RS_STENCILPASS), N(RS_STENCILFUNC), N(RS_STENCILREF),
    N(RS_STENCILMASK), N(RS_STENCILWRITEMASK), N(RS_TEXTUREFACTOR), N(RS_WRAP0), N(RS_CLIPPING), N(RS_LIGHTING),
    N(RS_AMBIENT), N(RS_FOGVERTEXMODE), N(RS_COLORVERTEX), N(RS_LOCALVIEWER), N(RS_NORMALIZENORMALS),
    N(RS_DIFFUSEMATERIALSOURCE), N(RS_SPECULARMATERIALSOURCE), N(RS_AMBIENTMATERIALSOURCE),
    N(RS_EMISSIVEMATERIALSOURCE), N(RS_VERTEXBLEND), N(RS_CLIPPLANEENABLE), N(RS_POINTSIZE), N(RS_POINTSIZE_MIN),
    N(RS_POINTSPRITEENABLE), N(RS_POINTSCALEENABLE), N(RS_MULTISAMPLEANTIALIAS), N(RS_MULTISAMPLEMASK),
    N(RS_POINTSIZE_MAX), N(RS_COLORWRITEENABLE), N(RS_BLENDOP), N(RS_SCISSORTESTENABLE),
    N(RS_SLOPESCALEDEPTHBIAS), N(RS_ANTIALIASEDLINEENABLE), N(RS_TWOSIDEDSTENCILMODE), N(RS_BLENDFACTOR),
    N(RS_SRGBWRITEENABLE), N(RS_DEPTHBIAS), N(RS_SEPARATEALPHABLENDENABLE), N(RS_SRCBLENDALPHA),
    N(RS_DESTBLENDALPHA), N(RS_BLENDOPALPHA)};
constexpr Name kStageStates[] = {
    N(TSS_COLOROP), N(TSS_COLORARG1), N(TSS_COLORARG2), N(TSS_ALPHAOP), N(TSS_ALPHAARG1), N(TSS_ALPHAARG2),
    N(TSS_BUMPENVMAT00), N(TSS_BUMPENVMAT01), N(TSS_BUMPENVMAT10), N(TSS_BUMPENVMAT11), N(TSS_TEXCOORDINDEX),
    N(TSS_BUMPENVLSCALE), N(TSS_BUMPENVLOFFSET), N(TSS_TEXTURETRANSFORMFLAGS), N(TSS_COLORARG0), N(TSS_ALPHAARG0),
    N(TSS_RESULTARG), N(TSS_CONSTANT)};
constexpr Name kSamplerStates[] = {N(SAMP_ADDRESSU), N(SAMP_ADDRESSV), N(SAMP_ADDRESSW), N(SAMP_BORDERCOLOR),
                                   N(SAMP_MAGFILTER), N(SAMP_MINFILTER), N(SAMP_MIPFILTER), N(SAMP_MIPMAPLODBIAS),
                                   N(SAMP_MAXMIPLEVEL), N(SAMP_MAXANISOTROPY), N(SAMP_SRGBTEXTURE),
                                   N(SAMP_ELEMENTINDEX), N(SAMP_DMAPOFFSET)};
constexpr Name kBlends[] = {N(BLEND_ZERO), N(BLEND_ONE), N(BLEND_SRCCOLOR), N(BLEND_INVSRCCOLOR),
                            N(BLEND_SRCALPHA), N(BLEND_INVSRCALPHA), N(BLEND_DESTALPHA), N(BLEND_INVDESTALPHA),
                            N(BLEND_DESTCOLOR), N(BLEND_INVDESTCOLOR), N(BLEND_SRCALPHASAT),
                            N(BLEND_BOTHSRCALPHA), N(BLEND_BOTHINVSRCALPHA), N(BLEND_BLENDFACTOR),
                            N(BLEND_INVBLENDFACTOR)};
constexpr Name kBlendOps[] = {N(BLENDOP_ADD), N(BLENDOP_SUBTRACT), N(BLENDOP_REVSUBTRACT), N(BLENDOP_MIN),
                              N(BLENDOP_MAX)};
constexpr Name kCmps[] = {N(CMP_NEVER), N(CMP_LESS), N(CMP_EQUAL), N(CMP_LESSEQUAL), N(CMP_GREATER),
                          N(CMP_NOTEQUAL), N(CMP_GREATEREQUAL), N(CMP_ALWAYS)};
constexpr Name kCulls[] = {N(CULL_NONE), N(CULL_CW), N(CULL_CCW)};
constexpr Name kFills[] = {N(FILL_POINT), N(FILL_WIREFRAME), N(FILL_SOLID)};
constexpr Name kShades[] = {N(SHADE_FLAT), N(SHADE_GOURAUD), N(SHADE_PHONG)};
constexpr Name kOps[] = {N(TOP_DISABLE), N(TOP_SELECTARG1), N(TOP_SELECTARG2), N(TOP_MODULATE),
                         N(TOP_MODULATE2X), N(TOP_MODULATE4X), N(TOP_ADD), N(TOP_ADDSIGNED), N(TOP_ADDSIGNED2X),
                         N(TOP_SUBTRACT), N(TOP_ADDSMOOTH), N(TOP_BLENDDIFFUSEALPHA), N(TOP_BLENDTEXTUREALPHA),
                         N(TOP_BLENDFACTORALPHA), N(TOP_BLENDTEXTUREALPHAPM), N(TOP_BLENDCURRENTALPHA),
                         N(TOP_PREMODULATE), N(TOP_DOTPRODUCT3), N(TOP_MULTIPLYADD), N(TOP_LERP)};
// Holds only the plain selectors. The modifier bits that can be combined with them are split off
// in ArgText before this table is searched.
constexpr Name kArgs[] = {N(TA_DIFFUSE), N(TA_CURRENT), N(TA_TEXTURE), N(TA_TFACTOR), N(TA_SPECULAR),
                          N(TA_TEMP), N(TA_CONSTANT)};
constexpr Name kAddresses[] = {N(TADDRESS_WRAP), N(TADDRESS_MIRROR), N(TADDRESS_CLAMP), N(TADDRESS_BORDER),
                               N(TADDRESS_MIRRORONCE)};
constexpr Name kFilters[] = {N(TEXF_NONE), N(TEXF_POINT), N(TEXF_LINEAR), N(TEXF_ANISOTROPIC)};
constexpr Name kFormats[] = {N(FMT_UNKNOWN), N(FMT_R8G8B8), N(FMT_A8R8G8B8), N(FMT_X8R8G8B8), N(FMT_R5G6B5),
                             N(FMT_X1R5G5B5), N(FMT_A1R5G5B5), N(FMT_A4R4G4B4), N(FMT_R3G3B2), N(FMT_A8),
                             N(FMT_A8R3G3B2), N(FMT_X4R4G4B4), N(FMT_A2B10G10R10), N(FMT_A8B8G8R8),
                             N(FMT_X8B8G8R8), N(FMT_G16R16), N(FMT_A2R10G10B10), N(FMT_A16B16G16R16), N(FMT_L8),
                             N(FMT_D16_LOCKABLE), N(FMT_D32), N(FMT_D15S1), N(FMT_D24S8), N(FMT_D24X8),
                             N(FMT_D24X4S4), N(FMT_D16), N(FMT_INDEX16), N(FMT_INDEX32)};
constexpr Name kPools[] = {N(POOL_DEFAULT), N(POOL_MANAGED), N(POOL_SYSTEMMEM), N(POOL_SCRATCH)};
constexpr Name kPrimitives[] = {N(PT_POINTLIST), N(PT_LINELIST), N(PT_LINESTRIP), N(PT_TRIANGLELIST),
                                N(PT_TRIANGLESTRIP), N(PT_TRIANGLEFAN)};
constexpr Name kTransforms[] = {N(TS_VIEW), N(TS_PROJECTION), N(TS_WORLD)};
#undef N

// Takes the element count from sizeof, so the argument has to be one of the arrays above; a
// pointer would compile and give a wrong count.
#define LOOKUP(table, v) Lookup(table, sizeof(table) / sizeof(table[0]), v)

// A stage argument is a selector with optional modifier bits, so the whole value would match no
// table entry. The selector is masked out and looked up first, then the modifiers are appended:
// TA_TEXTURE with TA_COMPLEMENT set reads "TA_TEXTURE|TA_COMPLEMENT". Any other bit is left out of
// the text.
std::string ArgText(uint32_t v) {
  std::string s = LOOKUP(kArgs, v & TA_SELECTMASK);
  if (v & TA_COMPLEMENT) s += "|TA_COMPLEMENT";
  if (v & TA_ALPHAREPLICATE) s += "|TA_ALPHAREPLICATE";
  return s;
}

// Null is spelled out because the output of %p for a null pointer differs between C libraries, and
// log texts should compare equal everywhere.
std::string Ptr(const void* p) { return p ? PrintText("%p", p) : "null"; }
// The address as a number for the values of a log entry. It serves as an identity only: the log
// holds no reference, so the object may be gone by the time the entry is read.
int64_t PtrValue(const void* p) { return int64_t(reinterpret_cast<intptr_t>(p)); }

// The driver object of a recording device.
class RecordingDirect3D final : public RefCounted<Direct3D> {
 public:
  // Keeps a reference to the device, so the device lives at least as long as any driver object
  // made for it.
  explicit RecordingDirect3D(Ref<RecordingDevice> device) : d_(std::move(device)) {}
  uint32_t GetAdapterCount() override {
    // The return type is a count, so there is no way to pass on an injected failure: it shows in
    // the log entry and the answer is still 1.
    d_->Record({"GetAdapterCount", ""});
    return 1;
  }
  Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* id) override {
    // Recorded before the arguments are checked, so a bad call is in the log too, and an injected
    // failure takes precedence over the answer to bad arguments.
    Result r = d_->Record({"GetAdapterIdentifier", PrintText("%u, %u", adapter, flags), {adapter, flags}});
    if (r != D3D_OK) return r;
    if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
    *id = d_->MutableIdentifier();
    return D3D_OK;
  }
  // Answers with a fixed desktop mode that does not depend on the back buffer. The device's own
  // GetDisplayMode reports the back buffer's size and format instead.
  Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override {
    Result r = d_->Record({"GetAdapterDisplayMode", PrintText("%u", adapter), {adapter}});
    if (r != D3D_OK) return r;
    if (!mode) return D3DERR_INVALIDCALL;
    *mode = DisplayMode{1920, 1080, 60, FMT_X8R8G8B8};
    return D3D_OK;
  }
  Result CheckDeviceType(uint32_t adapter, DevType type, Format af, Format bf, bool windowed) override {
    // The answer is whatever Record gives: D3D_OK for any combination unless a failure was
    // registered for this call.
    return d_->Record({"CheckDeviceType",
                       PrintText("%u, %u, %s, %s, %d", adapter, type, FormatName(af).c_str(), FormatName(bf).c_str(), windowed),
                       {adapter, type, af, bf, windowed}});
  }
  Result CheckDeviceFormat(uint32_t adapter, DevType type, Format af, uint32_t usage, ResourceType rt,
                           Format f) override {
    Result r = d_->Record({"CheckDeviceFormat",
                           PrintText("%u, %u, %s, 0x%x, %u, %s", adapter, type, FormatName(af).c_str(), usage, rt,
                               FormatName(f).c_str()),
                           {adapter, type, af, usage, rt, f}});
    if (r != D3D_OK) return r;
    // Only reached without an injected failure. The adapter and device type are logged but play no
    // part in the answer.
    return d_->AnswerFormat(af, usage, rt, f);
  }
  Result CheckDeviceMultiSampleType(uint32_t adapter, DevType type, Format f, bool windowed, MultisampleType ms,
                                    uint32_t* quality) override {
    Result r = d_->Record({"CheckDeviceMultiSampleType", PrintText("%u, %u, %s, %d, %u", adapter, type, FormatName(f).c_str(), windowed, ms),
                           {adapter, type, f, windowed, ms}});
    if (r != D3D_OK) return r;
    // Only the mode without multisampling is offered, with a single quality level. On refusal the
    // quality output is left as it was.
    if (ms != MULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (quality) *quality = 1;
    return D3D_OK;
  }
  Result CheckDepthStencilMatch(uint32_t adapter, DevType type, Format af, Format rt, Format ds) override {
    return d_->Record({"CheckDepthStencilMatch", PrintText("%u, %u, %s, %s, %s", adapter, type, FormatName(af).c_str(),
                                                    FormatName(rt).c_str(), FormatName(ds).c_str()),
                       {adapter, type, af, rt, ds}});
  }
  Result GetDeviceCaps(uint32_t adapter, DevType type, Caps* caps) override {
    Result r = d_->Record({"GetDeviceCaps", PrintText("%u, %u", adapter, type), {adapter, type}});
    if (r != D3D_OK) return r;
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = d_->MutableCaps();
    return D3D_OK;
  }
  // Makes no new device: the one behind this driver object is set up again with the given
  // parameters and handed out. Calling it twice yields the same device, with its back buffer
  // rebuilt and its states back at their defaults. Unlike Reset, it does not write the filled-in
  // sizes back to the caller's parameters.
  Result CreateDevice(uint32_t adapter, DevType type, void* window, uint32_t flags, PresentParameters* params,
                      Device** device) override {
    Result r = d_->Record({"CreateDevice",
                           PrintText("%u, %u, %s, 0x%x, %ux%u", adapter, type, Ptr(window).c_str(), flags,
                               params ? params->BackBufferWidth : 0, params ? params->BackBufferHeight : 0),
                           {adapter, type, PtrValue(window), flags}});
    if (r != D3D_OK) return r;
    if (!params || !device) return D3DERR_INVALIDCALL;
    // Must come before the device is handed out, so the caller first sees it with the back buffer
    // and viewport it asked for.
    d_->AdoptParams(*params);
    *device = Ref<RecordingDevice>(d_).Detach();
    return D3D_OK;
  }

 private:
  Ref<RecordingDevice> d_;
};

}  // namespace

std::string RenderStateName(uint32_t state) { return LOOKUP(kRenderStates, state); }
std::string TextureStageStateName(uint32_t type) { return LOOKUP(kStageStates, type); }
std::string SamplerStateName(uint32_t type) { return LOOKUP(kSamplerStates, type); }
std::string FormatName(uint32_t format) { return LOOKUP(kFormats, format); }

// Picks the table by the state, since the same number means different things to different states.
// Colours are printed as eight hex digits so that the channels can be read. Everything else is
// decimal, including floats passed as their bits: a fog start of 1.0 appears as 1065353216.
std::string RenderStateValueText(uint32_t state, uint32_t value) {
  switch (state) {
    case RS_SRCBLEND:
    case RS_DESTBLEND:
    case RS_SRCBLENDALPHA:
    case RS_DESTBLENDALPHA: return LOOKUP(kBlends, value);
    case RS_BLENDOP:
    case RS_BLENDOPALPHA: return LOOKUP(kBlendOps, value);
    case RS_ZFUNC:
    case RS_ALPHAFUNC:
    case RS_STENCILFUNC: return LOOKUP(kCmps, value);
    case RS_CULLMODE: return LOOKUP(kCulls, value);
    case RS_FILLMODE: return LOOKUP(kFills, value);
    case RS_SHADEMODE: return LOOKUP(kShades, value);
    // Packed colours: opaque red reads 0xFFFF0000 here, where decimal would give 4294901760.
    case RS_TEXTUREFACTOR:
    case RS_AMBIENT:
    case RS_BLENDFACTOR:
    case RS_FOGCOLOR: return PrintText("0x%08X", value);
    default: return std::to_string(value);
  }
}

// Operations and arguments have separate tables, and arguments go through ArgText for their
// modifier bits. The remaining types, such as the bump matrix entries, are printed as decimal
// numbers even when the caller passed the bits of a float.
std::string TextureStageValueText(uint32_t type, uint32_t value) {
  switch (type) {
    case TSS_COLOROP:
    case TSS_ALPHAOP: return LOOKUP(kOps, value);
    case TSS_COLORARG1:
    case TSS_COLORARG2:
    case TSS_ALPHAARG1:
    case TSS_ALPHAARG2:
    case TSS_COLORARG0:
    case TSS_ALPHAARG0:
    case TSS_RESULTARG: return ArgText(value);
    default: return std::to_string(value);
  }
}

// Names address modes and filters only. The border colour falls into the decimal default, so
// opaque white reads 4294967295.
std::string SamplerValueText(uint32_t type, uint32_t value) {
  switch (type) {
    case SAMP_ADDRESSU:
    case SAMP_ADDRESSV:
    case SAMP_ADDRESSW: return LOOKUP(kAddresses, value);
    case SAMP_MAGFILTER:
    case SAMP_MINFILTER:
    case SAMP_MIPFILTER: return LOOKUP(kFilters, value);
    default: return std::to_string(value);
  }
}

// ---------------------------------------------------------------------------------------------

Ref<RecordingDevice> RecordingDevice::Create(const PresentParameters& params) {
  // Adopt takes over the reference the new object starts with, where Share is used for objects
  // that already have another holder.
  return Ref<RecordingDevice>::Adopt(new RecordingDevice(params));
}

// The link is shared with the resources this device creates, and its hook is how their calls find
// the way back to this log. The default format answer is the software check, which
// SetFormatAnswers can replace. AdoptParams runs last and leaves the device ready for use, with a
// back buffer and default states.
RecordingDevice::RecordingDevice(const PresentParameters& params)
    : link_(std::make_shared<SoftDeviceLink>()), caps_(SoftDeviceCaps()) {
  link_->hook = this;
  std::strncpy(identifier_.Description, "Recording Device", sizeof identifier_.Description - 1);
  std::strncpy(identifier_.Driver, "recording", sizeof identifier_.Driver - 1);
  formatAnswer_ = [](Format af, uint32_t usage, ResourceType rt, Format f) {
    return SoftCheckDeviceFormat(af, usage, rt, f);
  };
  AdoptParams(params);
}

// Resources share the link and can outlive the device, so the hook must be cleared before the
// device is gone; otherwise a later call on such a resource would follow a dangling pointer. The
// guard ends with this body, before the members are destroyed, so the mutex inside the link still
// exists when it is unlocked.
RecordingDevice::~RecordingDevice() {
  std::lock_guard<std::mutex> g(link_->hookMutex);
  link_->hook = nullptr;
}

// Fills in what the caller left open and rebuilds everything that depends on the size. Reset calls
// this with mutex_ already held, which is why that mutex has to be recursive.
void RecordingDevice::AdoptParams(const PresentParameters& params) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  params_ = params;
  // Width and height are filled in separately: 0x600 becomes 1024x600, not 1024x768.
  if (params_.BackBufferWidth == 0) params_.BackBufferWidth = 1024;
  if (params_.BackBufferHeight == 0) params_.BackBufferHeight = 768;
  if (params_.BackBufferFormat == FMT_UNKNOWN) params_.BackBufferFormat = FMT_X8R8G8B8;
  MakeBackBuffer();
}

// Replaces the back buffer and the automatic depth surface, then sets all states to their
// defaults. A caller that still holds the previous back buffer keeps that old surface, which is no
// longer the one the device uses.
void RecordingDevice::MakeBackBuffer() {
  SurfaceDesc desc;
  desc.Format = params_.BackBufferFormat;
  desc.Usage = USAGE_RENDERTARGET;
  desc.Pool = POOL_DEFAULT;
  desc.Width = params_.BackBufferWidth;
  desc.Height = params_.BackBufferHeight;
  // Its calls are logged, but it is the device's own: it does not block Reset.
  auto* bb = new SoftSurface(desc, (params_.Flags & PRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, nullptr);
  backBuffer_ = Ref<Surface>::Adopt(bb);
  // The new back buffer is the render target from the start, so whatever target was set before is
  // dropped here.
  target_ = backBuffer_;
  depth_.Reset();
  if (params_.EnableAutoDepthStencil) {
    // Reuses the back buffer's description, so the depth surface always has the same width, height
    // and pool; only format and usage differ.
    desc.Format = params_.AutoDepthStencilFormat;
    desc.Usage = USAGE_DEPTHSTENCIL;
    depth_ = Ref<Surface>::Adopt(new SoftSurface(desc, false, nullptr));
  }
  // Has to come before the three assignments below. They depend on the present parameters and
  // would be overwritten by the general defaults if the order were turned round.
  st_.SetDefaults();
  // The depth test starts switched on only when the device was asked to make a depth surface
  // itself.
  st_.render[RS_ZENABLE] = params_.EnableAutoDepthStencil ? ZB_TRUE : ZB_FALSE;
  st_.viewport = Viewport{0, 0, params_.BackBufferWidth, params_.BackBufferHeight, 0.0f, 1.0f};
  st_.scissor = Rect{0, 0, int32_t(params_.BackBufferWidth), int32_t(params_.BackBufferHeight)};
}

// Returns a copy taken under the lock, so the caller can walk through it while other threads go on
// recording. A copy includes the vertex and index bytes of draw calls, which makes it costly for
// long logs.
std::vector<RecordedCall> RecordingDevice::Calls() const {
  std::lock_guard<std::mutex> g(logMutex_);
  return calls_;
}

std::vector<std::string> RecordingDevice::CallTexts() const {
  std::lock_guard<std::mutex> g(logMutex_);
  std::vector<std::string> out;
  for (const RecordedCall& c : calls_) out.push_back(c.Text());
  return out;
}

// Compares the full name only. "LockRect" does not find "Texture::LockRect" here, although
// FailCall accepts the short form.
std::vector<RecordedCall> RecordingDevice::CallsNamed(std::string_view name) const {
  std::lock_guard<std::mutex> g(logMutex_);
  std::vector<RecordedCall> out;
  for (const RecordedCall& c : calls_)
    if (c.name == name) out.push_back(c);
  return out;
}

size_t RecordingDevice::CountOf(std::string_view name) const {
  std::lock_guard<std::mutex> g(logMutex_);
  size_t n = 0;
  // The comparison adds 1 for a match and 0 otherwise. As in CallsNamed, the full name has to
  // match, and calls that were made to fail are counted as well.
  for (const RecordedCall& c : calls_) n += c.name == name;
  return n;
}

// Empties the log only. Registered failures with their remaining counts and the device state stay
// as they are.
void RecordingDevice::ClearCalls() {
  std::lock_guard<std::mutex> g(logMutex_);
  calls_.clear();
}

// A positive count fails that many matching calls, zero fails none and a negative count fails them
// all until ClearFailures. With times 2, the first two calls get the result and the third
// succeeds. Registering the same name again replaces both its count and its result.
void RecordingDevice::FailCall(const std::string& name, Result result, int times) {
  std::lock_guard<std::mutex> g(logMutex_);
  failures_[name] = times;
  failureResults_[name] = result;
}

void RecordingDevice::ClearFailures() {
  std::lock_guard<std::mutex> g(logMutex_);
  failures_.clear();
  failureResults_.clear();
}

// Replaces the software format check. An empty function is allowed and makes AnswerFormat accept
// every combination.
void RecordingDevice::SetFormatAnswers(std::function<Result(Format, uint32_t, ResourceType, Format)> answer) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  formatAnswer_ = std::move(answer);
}

// The answer function runs with mutex_ held. The mutex is recursive, so the function may call back
// into this device on the same thread, but it should not wait for another thread that needs the
// device.
Result RecordingDevice::AnswerFormat(Format af, uint32_t usage, ResourceType rt, Format f) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return formatAnswer_ ? formatAnswer_(af, usage, rt, f) : D3D_OK;
}

// The loss lasts until a Reset succeeds. Meanwhile TestCooperativeLevel, BeginScene and Present
// report it; other calls go on being logged and answered as usual.
void RecordingDevice::SimulateDeviceLost() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  lost_ = true;
}

// Makes a new driver object on each call. They all refer to this one device, so they share its
// log, answers and failures.
Ref<Direct3D> RecordingDevice::Driver() {
  return Ref<Direct3D>::Adopt(new RecordingDirect3D(Ref<RecordingDevice>::Share(this)));
}

// The single entry to the log. The call is appended whether it fails or not, and the stored result
// is the injected one: when a method later rejects its arguments, the caller gets an error but the
// entry still says D3D_OK. Only logMutex_ is held here, and it is released before the calling
// method takes mutex_.
Result RecordingDevice::Record(RecordedCall call) {
  std::lock_guard<std::mutex> g(logMutex_);
  Result r = D3D_OK;
  // A failure registered for "LockRect" also matches "Texture::LockRect" and "Surface::LockRect".
  std::string shortName = call.name.substr(call.name.rfind(':') == std::string::npos ? 0 : call.name.rfind(':') + 1);
  // The full name is tried first, then the part after the last colon. For "Texture::LockRect" the
  // keys are "Texture::LockRect" and "LockRect"; a plain device call has the same key twice, which
  // does no harm.
  for (const std::string& key : {call.name, shortName}) {
    auto it = failures_.find(key);
    // A used-up entry stays in the map with count 0 and is passed over, so a spent failure for the
    // full name still lets one for the short name apply.
    if (it == failures_.end() || it->second == 0) continue;
    r = failureResults_[key];
    // Only positive counts run down; a negative one is left alone and therefore never ends. The
    // break below makes one call use up one entry at most.
    if (it->second > 0) --it->second;
    break;
  }
  call.result = r;
  calls_.push_back(std::move(call));
  return r;
}

// Called for the resources through the hook in the link. Their entries carry text but no numeric
// values, and the returned result lets a registered failure reach the resource's own caller.
Result RecordingDevice::OnResourceCall(const char* call, const std::string& args) { return Record({call, args}); }

// Packs name, text and values into one entry. Methods that return a Result use it through RECORD;
// those that return something else call it directly and ignore the result.
Result RecordingDevice::Begin(const char* name, std::string args, std::vector<int64_t> values) {
  return Record({name, std::move(args), std::move(values)});
}

// Returns from the method that uses it when a failure was injected, so everything after it runs
// only for calls that go ahead. It is variadic because the braced value lists contain commas that
// the preprocessor would otherwise take for argument separators. The do-while makes it a single
// statement.
#define RECORD(...)                    \
  do {                                 \
    Result rec_ = Begin(__VA_ARGS__);  \
    if (rec_ != D3D_OK) return rec_;   \
  } while (0)

// A lost device is reported here as ready to be reset right away; there is no phase in which Reset
// is not yet possible. BeginScene and Present use a different code for the same condition.
Result RecordingDevice::TestCooperativeLevel() {
  RECORD("TestCooperativeLevel", "");
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return lost_ ? D3DERR_DEVICENOTRESET : D3D_OK;
}

Result RecordingDevice::BeginScene() {
  RECORD("BeginScene", "");
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return lost_ ? D3DERR_DEVICELOST : D3D_OK;
}

Result RecordingDevice::EndScene() {
  RECORD("EndScene", "");
  return D3D_OK;
}

Result RecordingDevice::Present() {
  RECORD("Present", "");
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return lost_ ? D3DERR_DEVICELOST : D3D_OK;
}

// Brings a lost device back. It is refused while resources in the default pool are alive, and then
// the device stays lost. The zero sizes and unknown format that were filled in are written back,
// so a caller passing 0x0 reads 1024x768 afterwards.
Result RecordingDevice::Reset(PresentParameters* params) {
  RECORD("Reset", params ? PrintText("%ux%u", params->BackBufferWidth, params->BackBufferHeight) : "null",
         {params ? int64_t(params->BackBufferWidth) : 0, params ? int64_t(params->BackBufferHeight) : 0});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!params) return D3DERR_INVALIDCALL;
  // Happens before the check for live resources, so even a refused Reset leaves the states at
  // their defaults.
  st_.SetDefaults();
  // Drops the device's hold on another render target before the resources are counted, so a target
  // that nobody else holds is given up first.
  target_ = backBuffer_;
  if (link_->liveDefaultPool.load() > 0) return D3DERR_INVALIDCALL;
  // Locks mutex_ a second time on this thread. The loss flag is cleared only after the new back
  // buffer is in place.
  AdoptParams(*params);
  *params = params_;
  lost_ = false;
  return D3D_OK;
}

Result RecordingDevice::GetDeviceCaps(Caps* caps) {
  RECORD("GetDeviceCaps", "");
  if (!caps) return D3DERR_INVALIDCALL;
  std::lock_guard<std::recursive_mutex> g(mutex_);
  *caps = caps_;
  return D3D_OK;
}

// Reports the back buffer's size and format as the display mode, so after a Reset to another size
// this answer changes with it. The swap chain number is only logged.
Result RecordingDevice::GetDisplayMode(uint32_t swapChain, DisplayMode* mode) {
  RECORD("GetDisplayMode", PrintText("%u", swapChain), {swapChain});
  if (!mode) return D3DERR_INVALIDCALL;
  std::lock_guard<std::recursive_mutex> g(mutex_);
  *mode = DisplayMode{params_.BackBufferWidth, params_.BackBufferHeight, 60, params_.BackBufferFormat};
  return D3D_OK;
}

uint32_t RecordingDevice::GetAvailableTextureMem() {
  Begin("GetAvailableTextureMem", "");
  // 512 shifted by 20 bits is 536870912 bytes, a constant: creating textures does not lower it. An
  // injected failure is logged but cannot be returned.
  return 512u << 20;
}

Result RecordingDevice::EvictManagedResources() {
  RECORD("EvictManagedResources", "");
  return D3D_OK;
}

Result RecordingDevice::SetDialogBoxMode(bool enable) {
  RECORD("SetDialogBoxMode", PrintText("%d", enable), {enable});
  return D3D_OK;
}

// Only logs; no surface is changed. With a null rectangle list the brackets stay empty whatever
// the count says, and several rectangles are separated by spaces.
Result RecordingDevice::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z,
                              uint32_t stencil) {
  std::string list;
  for (uint32_t i = 0; rects && i < rectCount; ++i) {
    if (i) list += ' ';
    list += RectText(&rects[i]);
  }
  RECORD("Clear", PrintText("%u, [%s], 0x%x, 0x%08X, %g, %u", rectCount, list.c_str(), flags, color, z, stencil),
         {rectCount, flags, color, int64_t(z * 1000000), stencil});
  return D3D_OK;
}

// The range check comes after the call was recorded and guards the index into the state array.
// Within the range any value is stored as given, even one that its name table does not know.
Result RecordingDevice::SetRenderState(RenderStateType state, uint32_t value) {
  RECORD("SetRenderState", RenderStateName(state) + ", " + RenderStateValueText(state, value), {state, value});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
  st_.render[state] = value;
  return D3D_OK;
}

Result RecordingDevice::GetRenderState(RenderStateType state, uint32_t* value) {
  RECORD("GetRenderState", RenderStateName(state), {state});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (state >= kRenderStateCount || !value) return D3DERR_INVALIDCALL;
  *value = st_.render[state];
  return D3D_OK;
}

// Both indexes are checked because together they address a two-dimensional array. A refused call
// changes nothing but is still in the log.
Result RecordingDevice::SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value) {
  RECORD("SetTextureStageState", PrintText("%u, ", stage) + TextureStageStateName(type) + ", " + TextureStageValueText(type, value),
         {stage, type, value});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (stage >= kMaxTextureStages || type >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
  st_.stage[stage][type] = value;
  return D3D_OK;
}

Result RecordingDevice::GetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t* value) {
  RECORD("GetTextureStageState", PrintText("%u, ", stage) + TextureStageStateName(type), {stage, type});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (stage >= kMaxTextureStages || type >= kTextureStageStateCount || !value) return D3DERR_INVALIDCALL;
  *value = st_.stage[stage][type];
  return D3D_OK;
}

Result RecordingDevice::SetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value) {
  RECORD("SetSamplerState", PrintText("%u, ", sampler) + SamplerStateName(type) + ", " + SamplerValueText(type, value),
         {sampler, type, value});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // Sampler and type have separate limits, and either one out of range would write outside the
  // array.
  if (sampler >= kMaxSamplers || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
  st_.sampler[sampler][type] = value;
  return D3D_OK;
}

Result RecordingDevice::GetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t* value) {
  RECORD("GetSamplerState", PrintText("%u, ", sampler) + SamplerStateName(type), {sampler, type});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (sampler >= kMaxSamplers || type >= kSamplerStateCount || !value) return D3DERR_INVALIDCALL;
  *value = st_.sampler[sampler][type];
  return D3D_OK;
}

// The state takes a shared reference, so a bound texture stays alive after its creator lets go,
// until another binding replaces it or the states are reset.
Result RecordingDevice::SetTexture(uint32_t stage, BaseTexture* texture) {
  RECORD("SetTexture", PrintText("%u, ", stage) + Ptr(texture), {stage, PtrValue(texture)});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (stage >= kMaxTextureStages) return D3DERR_INVALIDCALL;
  st_.texture[stage] = Ref<BaseTexture>::Share(texture);
  return D3D_OK;
}

// Detaching a copy gives the caller a reference of its own, which it has to release; the binding
// itself is not affected.
Result RecordingDevice::GetTexture(uint32_t stage, BaseTexture** texture) {
  RECORD("GetTexture", PrintText("%u", stage), {stage});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (stage >= kMaxTextureStages || !texture) return D3DERR_INVALIDCALL;
  *texture = Ref<BaseTexture>(st_.texture[stage]).Detach();
  return D3D_OK;
}

// The text is put together before recording so that the matrix values show even for calls that
// fail. The first row opens the bracket and later rows continue with a space: an identity view
// matrix reads "TS_VIEW, [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]".
Result RecordingDevice::SetTransform(TransformStateType state, const Matrix* m) {
  std::string text = LOOKUP(kTransforms, state);
  if (m)
    for (int i = 0; i < 4; ++i)
      text += PrintText(i ? " %g %g %g %g" : ", [%g %g %g %g", m->m[i][0], m->m[i][1], m->m[i][2], m->m[i][3]);
  RECORD("SetTransform", text + (m ? "]" : ", null"), {state});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!m) return D3DERR_INVALIDCALL;
  // Three matrices are kept. Setting any other transform is logged and reported as successful, but
  // nothing is stored, and GetTransform refuses to read it.
  if (state == TS_WORLD) st_.world = *m;
  else if (state == TS_VIEW) st_.view = *m;
  else if (state == TS_PROJECTION) st_.projection = *m;
  return D3D_OK;
}

Result RecordingDevice::GetTransform(TransformStateType state, Matrix* m) {
  RECORD("GetTransform", LOOKUP(kTransforms, state), {state});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!m) return D3DERR_INVALIDCALL;
  if (state == TS_WORLD) *m = st_.world;
  else if (state == TS_VIEW) *m = st_.view;
  else if (state == TS_PROJECTION) *m = st_.projection;
  else return D3DERR_INVALIDCALL;
  return D3D_OK;
}

Result RecordingDevice::SetViewport(const Viewport* v) {
  // The null case is handled inside the arguments because they are evaluated before the check
  // further down. The depth range appears only in the text, not among the values.
  RECORD("SetViewport", v ? PrintText("%u, %u, %u, %u, %g, %g", v->X, v->Y, v->Width, v->Height, v->MinZ, v->MaxZ) : "null",
         {v ? v->X : 0, v ? v->Y : 0, v ? v->Width : 0, v ? v->Height : 0});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!v) return D3DERR_INVALIDCALL;
  st_.viewport = *v;
  return D3D_OK;
}

Result RecordingDevice::GetViewport(Viewport* v) {
  RECORD("GetViewport", "");
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!v) return D3DERR_INVALIDCALL;
  *v = st_.viewport;
  return D3D_OK;
}

Result RecordingDevice::SetScissorRect(const Rect* r) {
  RECORD("SetScissorRect", RectText(r), {r ? r->left : 0, r ? r->top : 0, r ? r->right : 0, r ? r->bottom : 0});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!r) return D3DERR_INVALIDCALL;
  st_.scissor = *r;
  return D3D_OK;
}

Result RecordingDevice::GetScissorRect(Rect* r) {
  RECORD("GetScissorRect", "");
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!r) return D3DERR_INVALIDCALL;
  *r = st_.scissor;
  return D3D_OK;
}

// The text shows type, diffuse colour and direction only. Two lights that differ in another field,
// such as their range, look the same in the log, but the complete light is stored and can be read
// back with GetLight.
Result RecordingDevice::SetLight(uint32_t index, const Light* l) {
  RECORD("SetLight",
         l ? PrintText("%u, type %u, diffuse %g %g %g %g, direction %g %g %g", index, l->Type, l->Diffuse.r, l->Diffuse.g,
                 l->Diffuse.b, l->Diffuse.a, l->Direction.x, l->Direction.y, l->Direction.z)
           : PrintText("%u, null", index),
         {index, l ? l->Type : 0});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!l) return D3DERR_INVALIDCALL;
  st_.EditLighting().lights[index] = *l;
  return D3D_OK;
}

Result RecordingDevice::GetLight(uint32_t index, Light* l) {
  RECORD("GetLight", PrintText("%u", index), {index});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // The state object decides about unknown indexes and null outputs here, and likewise in the two
  // enable calls below.
  return st_.GetLight(index, l);
}

Result RecordingDevice::LightEnable(uint32_t index, bool enable) {
  RECORD("LightEnable", PrintText("%u, %d", index, enable), {index, enable});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return st_.EnableLight(index, enable);
}

Result RecordingDevice::GetLightEnable(uint32_t index, bool* enable) {
  RECORD("GetLightEnable", PrintText("%u", index), {index});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return st_.GetLightEnable(index, enable);
}

// Only diffuse, ambient and power go into the text and there are no numeric values; the whole
// material is kept for GetMaterial.
Result RecordingDevice::SetMaterial(const Material* m) {
  RECORD("SetMaterial",
         m ? PrintText("diffuse %g %g %g %g, ambient %g %g %g %g, power %g", m->Diffuse.r, m->Diffuse.g, m->Diffuse.b,
                 m->Diffuse.a, m->Ambient.r, m->Ambient.g, m->Ambient.b, m->Ambient.a, m->Power)
           : "null");
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!m) return D3DERR_INVALIDCALL;
  st_.material = *m;
  return D3D_OK;
}

Result RecordingDevice::GetMaterial(Material* m) {
  RECORD("GetMaterial", "");
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!m) return D3DERR_INVALIDCALL;
  *m = st_.material;
  return D3D_OK;
}

// A vertex format code and a vertex declaration are two ways to describe the same thing, and the
// last one set counts. This clears the declaration, and SetVertexDeclaration sets the code to 0 in
// turn.
Result RecordingDevice::SetFVF(uint32_t fvf) {
  RECORD("SetFVF", PrintText("0x%x", fvf), {fvf});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  st_.fvf = fvf;
  st_.declaration.Reset();
  return D3D_OK;
}

Result RecordingDevice::GetFVF(uint32_t* fvf) {
  RECORD("GetFVF", "");
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = st_.fvf;
  return D3D_OK;
}

// Walks the elements up to the end marker with stream 0xFF, so the caller's array must contain
// one. The marker itself is neither logged nor stored. A null array gives an empty text and is
// refused after recording.
Result RecordingDevice::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) {
  std::string text;
  std::vector<VertexElement> list;
  for (const VertexElement* e = elements; e && e->Stream != 0xFF; ++e) {
    text += PrintText("%s{%u,%u,%u,%u,%u,%u}", list.empty() ? "" : " ", e->Stream, e->Offset, e->Type, e->Method, e->Usage,
                e->UsageIndex);
    list.push_back(*e);
  }
  RECORD("CreateVertexDeclaration", text);
  if (!elements || !decl) return D3DERR_INVALIDCALL;
  *decl = new SoftVertexDeclaration(std::move(list));
  return D3D_OK;
}

Result RecordingDevice::SetVertexDeclaration(VertexDeclaration* decl) {
  RECORD("SetVertexDeclaration", Ptr(decl), {PtrValue(decl)});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  st_.declaration = Ref<VertexDeclaration>::Share(decl);
  // Setting no declaration leaves the format code alone, so a code set earlier is still there.
  if (decl) st_.fvf = 0;
  return D3D_OK;
}

// The byte code is not run but matched against known programs, and the number found is all that
// the shader object keeps. 0 means not recognised: it is logged as "program 0" and then refused.
Result RecordingDevice::CreateVertexShader(const uint32_t* function, VertexShader** shader) {
  uint32_t id = RecognizeShaderProgram(function, false);
  RECORD("CreateVertexShader", PrintText("program %u", id), {id});
  if (!shader || !id) return D3DERR_INVALIDCALL;
  *shader = new SoftVertexShader(id);
  return D3D_OK;
}

Result RecordingDevice::SetVertexShader(VertexShader* shader) {
  RECORD("SetVertexShader", Ptr(shader), {PtrValue(shader)});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  st_.vertexShader = Ref<VertexShader>::Share(shader);
  return D3D_OK;
}

Result RecordingDevice::CreatePixelShader(const uint32_t* function, PixelShader** shader) {
  // The same recognition as for vertex shaders; the flag selects pixel programs.
  uint32_t id = RecognizeShaderProgram(function, true);
  RECORD("CreatePixelShader", PrintText("program %u", id), {id});
  if (!shader || !id) return D3DERR_INVALIDCALL;
  *shader = new SoftPixelShader(id);
  return D3D_OK;
}

Result RecordingDevice::SetPixelShader(PixelShader* shader) {
  RECORD("SetPixelShader", Ptr(shader), {PtrValue(shader)});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  st_.pixelShader = Ref<PixelShader>::Share(shader);
  return D3D_OK;
}

// A register holds four floats, so the data must cover count * 4 of them. That is true even for a
// range that will be refused, because the text is made from the data before the range is checked.
Result RecordingDevice::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
  std::string text = PrintText("%u, %u", start, count);
  for (uint32_t i = 0; data && i < count * 4; ++i) text += PrintText(i ? " %g" : ", [%g", data[i]);
  RECORD("SetVertexShaderConstantF", text + (data && count ? "]" : ""), {start, count});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // The sum is done in 64 bits so that a huge start cannot wrap round to a small number. Start 254
  // with count 2 ends at 256 and is accepted; start 255 with count 2 is refused.
  if (!data || uint64_t(start) + count > 256) return D3DERR_INVALIDCALL;
  // 16 bytes are the four floats of one register.
  std::memcpy(st_.EditLighting().vsConst[start], data, size_t(count) * 16);
  return D3D_OK;
}

Result RecordingDevice::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
  std::string text = PrintText("%u, %u", start, count);
  for (uint32_t i = 0; data && i < count * 4; ++i) text += PrintText(i ? " %g" : ", [%g", data[i]);
  RECORD("SetPixelShaderConstantF", text + (data && count ? "]" : ""), {start, count});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // Pixel shaders have 32 registers here against 256 for vertex shaders: start 28 with count 4
  // just fits, start 29 does not.
  if (!data || uint64_t(start) + count > 32) return D3DERR_INVALIDCALL;
  std::memcpy(st_.EditLighting().psConst[start], data, size_t(count) * 16);
  return D3D_OK;
}

// Copies the vertices into the log entry, since the caller may reuse its memory as soon as this
// returns. A triangle list of 2 primitives with a stride of 20 takes 6 vertices, or 120 bytes. The
// entry is built by hand instead of with RECORD because it carries these bytes.
Result RecordingDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                        uint32_t stride) {
  RecordedCall c{"DrawPrimitiveUP", LOOKUP(kPrimitives, type) + PrintText(", %u, %u", primitiveCount, stride),
                 {type, primitiveCount, stride}};
  uint32_t n = VerticesForPrimitives(type, primitiveCount);
  if (vertices) c.data.assign(static_cast<const uint8_t*>(vertices), static_cast<const uint8_t*>(vertices) + size_t(n) * stride);
  Result r = Record(std::move(c));
  if (r != D3D_OK) return r;
  // A draw without vertices or with no primitives is refused, but only after it was logged.
  return n && vertices ? D3D_OK : D3DERR_INVALIDCALL;
}

Result RecordingDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                               uint32_t primitiveCount, const void* indices, Format indexFormat,
                                               const void* vertices, uint32_t stride) {
  RecordedCall c{"DrawIndexedPrimitiveUP",
                 LOOKUP(kPrimitives, type) + PrintText(", %u, %u, %u, ", minVertexIndex, numVertices, primitiveCount) +
                     FormatName(indexFormat) + PrintText(", %u", stride),
                 {type, minVertexIndex, numVertices, primitiveCount, indexFormat, stride}};
  // Counts indices here, not vertices: each corner of a primitive takes one index, while the
  // number of vertices is given by the caller.
  uint32_t n = VerticesForPrimitives(type, primitiveCount);
  // Any format other than FMT_INDEX32 is read as 16-bit indices: 2 triangles in a list need 12
  // bytes, or 24 with 32-bit indices.
  size_t indexBytes = size_t(n) * (indexFormat == FMT_INDEX32 ? 4 : 2);
  if (indices) c.indices.assign(static_cast<const uint8_t*>(indices), static_cast<const uint8_t*>(indices) + indexBytes);
  // Copies from the start of the buffer and not from minVertexIndex, so the recorded indices can
  // be applied to the recorded bytes unchanged. With minimum 4, 8 vertices and a stride of 20 that
  // is 240 bytes.
  if (vertices)
    c.data.assign(static_cast<const uint8_t*>(vertices),
                  static_cast<const uint8_t*>(vertices) + size_t(minVertexIndex + numVertices) * stride);
  Result r = Record(std::move(c));
  if (r != D3D_OK) return r;
  return n && vertices && indices ? D3D_OK : D3DERR_INVALIDCALL;
}

Result RecordingDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                      Pool pool, Texture** texture) {
  RECORD("CreateTexture",
         PrintText("%u, %u, %u, 0x%x, ", width, height, levels, usage) + FormatName(format) + ", " + LOOKUP(kPools, pool),
         {width, height, levels, usage, format, pool});
  // Passing link_ ties the texture to this device, so that its own calls can reach the log and
  // Reset can take it into account. The size, level and format arguments are handed on unchecked.
  return MakeSoftTexture(width, height, levels, usage, format, pool, link_, texture);
}

Result RecordingDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                          CubeTexture** texture) {
  RECORD("CreateCubeTexture", PrintText("%u, %u, 0x%x, ", edge, levels, usage) + FormatName(format) + ", " + LOOKUP(kPools, pool),
         {edge, levels, usage, format, pool});
  return MakeSoftCubeTexture(edge, levels, usage, format, pool, link_, texture);
}

Result RecordingDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                                    Surface** surface) {
  RECORD("CreateOffscreenPlainSurface", PrintText("%u, %u, ", width, height) + FormatName(format) + ", " + LOOKUP(kPools, pool),
         {width, height, format, pool});
  // Refused here because the surface maker below is also used for other kinds of surfaces; the
  // remaining pools are passed on to it.
  if (pool == POOL_MANAGED) return D3DERR_INVALIDCALL;
  return MakeSoftSurface(width, height, format, pool, 0, true, link_, surface);
}

Result RecordingDevice::CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultisampleType ms,
                                           uint32_t quality, bool lockable, Surface** surface) {
  RECORD("CreateRenderTarget", PrintText("%u, %u, ", width, height) + FormatName(format) + PrintText(", %u, %u, %d", ms, quality, lockable),
         {width, height, format, ms, quality, lockable});
  // Multisample type and quality appear in the log only; the surface is made without them. Render
  // targets go into the default pool, so they matter to a later Reset.
  return MakeSoftSurface(width, height, format, POOL_DEFAULT, USAGE_RENDERTARGET, lockable, link_, surface);
}

Result RecordingDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultisampleType ms,
                                                  uint32_t quality, bool discard, Surface** surface) {
  RECORD("CreateDepthStencilSurface",
         PrintText("%u, %u, ", width, height) + FormatName(format) + PrintText(", %u, %u, %d", ms, quality, discard),
         {width, height, format, ms, quality, discard});
  // Like a render target this lives in the default pool, but it can never be locked. The
  // multisample settings and the discard flag are only logged.
  return MakeSoftSurface(width, height, format, POOL_DEFAULT, USAGE_DEPTHSTENCIL, false, link_, surface);
}

Result RecordingDevice::CreateQuery(QueryType type, Query** query) {
  RECORD("CreateQuery", PrintText("%u", type), {type});
  if (type != QUERYTYPE_EVENT && type != QUERYTYPE_OCCLUSION) return D3DERR_NOTAVAILABLE;
  // A null output is allowed and turns the call into a question whether the query type is
  // supported, without creating anything.
  if (query) *query = new SoftQuery(type);
  return D3D_OK;
}

Result RecordingDevice::GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, Surface** surface) {
  RECORD("GetBackBuffer", PrintText("%u, %u, %u", swapChain, index, type), {swapChain, index, type});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // There is one swap chain with one back buffer, so any number other than 0 is refused.
  if (!surface || swapChain || index) return D3DERR_INVALIDCALL;
  *surface = Ref<Surface>(backBuffer_).Detach();
  return D3D_OK;
}

Result RecordingDevice::GetRenderTarget(uint32_t index, Surface** surface) {
  RECORD("GetRenderTarget", PrintText("%u", index), {index});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!surface) return D3DERR_INVALIDCALL;
  // Only target 0 exists. Asking for another one is answered as not found, while setting one is an
  // invalid call.
  if (index) return D3DERR_NOTFOUND;
  *surface = Ref<Surface>(target_).Detach();
  return D3D_OK;
}

Result RecordingDevice::SetRenderTarget(uint32_t index, Surface* surface) {
  RECORD("SetRenderTarget", PrintText("%u, ", index) + Ptr(surface), {index, PtrValue(surface)});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // The cast gives null for a null surface and for one of a foreign class, so both are refused by
  // the check below, as is a surface that was not made as a render target.
  auto* s = dynamic_cast<SoftSurface*>(surface);
  if (index || !s || !s->IsRenderTarget()) return D3DERR_INVALIDCALL;
  target_ = Ref<Surface>::Share(surface);
  const SurfaceDesc& d = s->Level().desc;
  // A new target resets viewport and scissor to its full size, so a caller that wants a smaller
  // area must set it after the target, not before. The depth surface is left as it is.
  st_.viewport = Viewport{0, 0, d.Width, d.Height, 0.0f, 1.0f};
  st_.scissor = Rect{0, 0, int32_t(d.Width), int32_t(d.Height)};
  return D3D_OK;
}

Result RecordingDevice::GetDepthStencilSurface(Surface** surface) {
  RECORD("GetDepthStencilSurface", "");
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = Ref<Surface>(depth_).Detach();
  // Without a depth surface the output has already been set to null when this reports not found.
  return *surface ? D3D_OK : D3DERR_NOTFOUND;
}

Result RecordingDevice::SetDepthStencilSurface(Surface* surface) {
  RECORD("SetDepthStencilSurface", Ptr(surface), {PtrValue(surface)});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // Stored without the type and usage checks that SetRenderTarget makes.
  depth_ = Ref<Surface>::Share(surface);
  return D3D_OK;
}

// Copies between surfaces that match exactly: the destination must be in system memory and have
// the source's width, height and format, since nothing is scaled or converted. Draws and clears on
// this device write no pixels, so their effect cannot be seen in the result.
Result RecordingDevice::GetRenderTargetData(Surface* renderTarget, Surface* dest) {
  RECORD("GetRenderTargetData", Ptr(renderTarget) + ", " + Ptr(dest), {PtrValue(renderTarget), PtrValue(dest)});
  auto* src = dynamic_cast<SoftSurface*>(renderTarget);
  auto* dst = dynamic_cast<SoftSurface*>(dest);
  if (!src || !dst || !src->IsRenderTarget()) return D3DERR_INVALIDCALL;
  const SurfaceDesc &sd = src->Level().desc, &dd = dst->Level().desc;
  if (dd.Pool != POOL_SYSTEMMEM || sd.Width != dd.Width || sd.Height != dd.Height || sd.Format != dd.Format)
    return D3DERR_INVALIDCALL;
  // Tells the destination level that its contents are about to be replaced; the pixel storage is
  // then taken over whole, which works because both surfaces have the same layout.
  dst->Level().TexelsChanged();
  dst->Level().plane.pixels = src->Level().plane.pixels;
  return D3D_OK;
}

// Logs the request and moves no pixels. Only missing surfaces are refused; rectangles, formats and
// filter are not checked.
Result RecordingDevice::StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                                    TextureFilterType filter) {
  RECORD("StretchRect", Ptr(source) + ", " + RectText(sourceRect) + ", " + Ptr(dest) + ", " + RectText(destRect) +
                            ", " + LOOKUP(kFilters, filter),
         {PtrValue(source), PtrValue(dest), filter});
  return source && dest ? D3D_OK : D3DERR_INVALIDCALL;
}

Result RecordingDevice::ColorFill(Surface* surface, const Rect* rect, uint32_t color) {
  RECORD("ColorFill", Ptr(surface) + ", " + RectText(rect) + PrintText(", 0x%08X", color), {PtrValue(surface), color});
  // The surface keeps its old contents; the colour exists only in the log entry.
  return surface ? D3D_OK : D3DERR_INVALIDCALL;
}

Result RecordingDevice::SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) {
  RECORD("SetCursorProperties", PrintText("%u, %u, ", hotX, hotY) + Ptr(image), {hotX, hotY, PtrValue(image)});
  return image ? D3D_OK : D3DERR_INVALIDCALL;
}

// Has no return value, so a failure registered for it shows in the log entry and nowhere else.
void RecordingDevice::SetCursorPosition(int x, int y, uint32_t flags) {
  Begin("SetCursorPosition", PrintText("%d, %d, %u", x, y, flags), {x, y, flags});
}

bool RecordingDevice::ShowCursor(bool show) {
  Begin("ShowCursor", PrintText("%d", show), {show});
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // Stores the new setting and returns the one before it, so a caller can put it back later. An
  // injected failure does not stop the change.
  return std::exchange(cursorShown_, show);
}

}  // namespace Gfx
