// The back end's two-level state cache and draw submission: requested states are compared with what the
// device already has, and only differences are sent; the process-wide tables skip repeated sends of one
// device state from different appliers.
#include <algorithm>
#include <cstring>

#include "core/render/d3d_renderer_impl.h"
#include "core/render/renderer.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

// Holds the last value passed on for each render state, indexed by state number. States sent
// straight through dev->SetRenderState, such as RS_ZENABLE, RS_CULLMODE and RS_FILLMODE, bypass
// it. Keep each state on one route: a direct send leaves a stale entry here, and a later cached
// send could then be skipped.
uint32_t g_renderStates[256];
// Each stage owns 64 consecutive slots, so stage 3, type 4 lives at 3 * 64 + 4 = 196.
uint32_t g_stageStates[TRendererImpl::kTableStages * 64];
uint32_t g_samplerStates[TRendererImpl::kTableStages * 64];

// A stage or type without a slot in the table is dropped and never reaches the device. The new
// value is stored before the call, so a failed send is logged once and not repeated while the same
// value is asked for.
void SetCachedTextureStageState(Gfx::Device* dev, uint32_t stage, Gfx::TextureStageStateType type, uint32_t value) {
  if (stage >= uint32_t(TRendererImpl::kTableStages) || type >= 64) return;
  uint32_t& entry = g_stageStates[stage * 64 + type];
  if (entry == value) return;
  entry = value;
  Gfx::Result hr = dev->SetTextureStageState(stage, type, value);
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
}

void SetCachedSamplerState(Gfx::Device* dev, uint32_t sampler, Gfx::SamplerStateType type, uint32_t value) {
  if (sampler >= uint32_t(TRendererImpl::kTableStages) || type >= 64) return;
  uint32_t& entry = g_samplerStates[sampler * 64 + type];
  if (entry == value) return;
  entry = value;
  Gfx::Result hr = dev->SetSamplerState(sampler, type, value);
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
}

// Any mode other than 1 and 2, including a negative "not set" value, clamps.
uint32_t AddressValue(int mode) {
  if (mode == 1) return Gfx::TADDRESS_WRAP;
  if (mode == 2) return Gfx::TADDRESS_MIRROR;
  return Gfx::TADDRESS_CLAMP;
}

Gfx::ColorValue ToColorValue(const TColor& c) { return Gfx::ColorValue{c.r, c.g, c.b, c.a}; }

// Looks for storage in the texture itself first and in its proxy base second. Null means neither
// has any; ApplyRenderState then unbinds stage 0, while the toon set-up leaves the stage as it
// was.
Gfx::BaseTexture* DeviceTextureOf(const TTexturePtr& texture) {
  if (!texture) return nullptr;
  if (texture->HasStorage()) return texture->GetDeviceTexture();
  if (TTexturePtr base = texture->GetProxyBase()) return base->HasStorage() ? base->GetDeviceTexture() : nullptr;
  return nullptr;
}

// Must agree with PrepareDraw: kinds 1 to 3 carry a vertex colour and are drawn with lighting off,
// the rest carry a normal and are lit. Kind 3 holds positions that are already in screen space
// (XYZRHW), so the device does not transform them.
uint32_t FvfOfKind(int kind) {
  if (kind == 1 || kind == 2) return Gfx::FVF_XYZ | Gfx::FVF_DIFFUSE | Gfx::FVF_TEX1;
  if (kind == 3) return Gfx::FVF_XYZRHW | Gfx::FVF_DIFFUSE | Gfx::FVF_TEX1;
  return Gfx::FVF_XYZ | Gfx::FVF_NORMAL | Gfx::FVF_TEX1;
}

// Restores the requested states when a one-off draw (FillRect) is done with them.
class RenderStateSaver {
 public:
  // Copies the whole requested cache, so the draw in between may change any field without listing
  // what it touched.
  explicit RenderStateSaver(TRenderStateCache& states) : states_(states), saved_(states) {}
  // Only the requested side goes back. The device cache still describes what the one-off draw
  // sent, so the next ApplyRenderState sees the differences and sends the caller's states again.
  ~RenderStateSaver() { states_ = saved_; }

 private:
  // Held by reference, so the cache must outlive the saver.
  TRenderStateCache& states_;
  TRenderStateCache saved_;
};

}  // namespace

void SetCachedRenderState(Gfx::Device* dev, Gfx::RenderStateType state, uint32_t value) {
  if (state >= 256 || g_renderStates[state] == value) return;
  // The table keeps the new value even when the call fails: a failed state is not retried.
  g_renderStates[state] = value;
  Gfx::Result hr = dev->SetRenderState(state, value);
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
}

// Fills every entry with 0xCDCDCDCD, which no ordinary state value equals, so the next request for
// each state is sent. Needed whenever the device's states may no longer match the tables, as with
// a new or reset device. The per-renderer device_ cache is not touched here.
void ResetDeviceStateTables() {
  std::memset(g_renderStates, 0xCD, sizeof g_renderStates);
  std::memset(g_stageStates, 0xCD, sizeof g_stageStates);
  std::memset(g_samplerStates, 0xCD, sizeof g_samplerStates);
}

// Gives the platform its out-of-memory callback before logging. It only reports; whether to carry
// on is up to the caller. The line number comes from the caller's __LINE__, so it points at the
// failed call and not at this function.
void LogDxError(Gfx::Result hr, int line) {
  if (hr == Gfx::D3DERR_OUTOFVIDEOMEMORY && TRendererImpl::GetPlatform().onOutOfVideoMemory)
    TRendererImpl::GetPlatform().onOutOfVideoMemory();
  LogWrite(StrPrintf("DX Error: %s (0x%x), File %s, Line %d", DxErrorText(hr).CStr(), unsigned(hr),
                     ".\\rendererimpl", line));
}

// Records the request only; ApplyRenderState sends it before the next draw. A stage outside the
// cache is ignored.
void TRendererImpl::SetTextureAddress(int u, int v, int stage) {
  if (stage < 0 || stage >= TRenderStateCache::kStages) return;
  requested_.addressU[stage] = u;
  requested_.addressV[stage] = v;
}

// Grows the list to fit the index, filling any gap with default lights: setting light 3 in an
// empty list also creates lights 0 to 2. The list never shrinks here.
void TRendererImpl::SetLight(unsigned index, const TLight& light) {
  if (index >= requested_.lights.size()) requested_.lights.resize(index + 1);
  requested_.lights[index] = light;
}

// Zero stands for "no device" as well as for a failed capability query.
unsigned TRendererImpl::GetMaxPrimitiveCount() const {
  Gfx::Device* dev = GetDevice();
  if (!dev) return 0;
  Gfx::Caps caps;
  if (Gfx::Failed(dev->GetDeviceCaps(&caps))) return 0;
  return caps.MaxPrimitiveCount;
}

// The cache has three states: 2 is not yet known, 0 is a match, 1 is no match. When the
// description cannot be had, the answer is false but the cache stays at 2, so the next call asks
// again. The match is a substring search, so longer adapter names containing the text count too.
bool TRendererImpl::AdapterQuirk(int* cache, const char* name) {
  if (*cache == 2) {
    str description;
    const auto& ask = GetPlatform().adapterDescription;
    if (!ask || !ask(&description)) return false;
    *cache = description.Find(name) >= 0 ? 0 : 1;
  }
  return *cache == 0;
}

bool TRendererImpl::IsMirage3Adapter() { return AdapterQuirk(&mirageQuirk_, "Mirage 3"); }
bool TRendererImpl::IsRadeon9600XtAdapter() { return AdapterQuirk(&radeonQuirk_, "Radeon 9600 XT"); }

// Succeeds even without a device; the two states are then simply not sent.
bool TRendererImpl::Begin2d() {
  if (Gfx::Device* dev = GetDevice()) {
    SetCachedRenderState(dev, Gfx::RS_SPECULARENABLE, 0);
    SetCachedRenderState(dev, Gfx::RS_CLIPPING, 0);
  }
  return true;
}

bool TRendererImpl::Begin3d() {
  if (Gfx::Device* dev = GetDevice()) {
    SetCachedRenderState(dev, Gfx::RS_SPECULARENABLE, 1);
    SetCachedRenderState(dev, Gfx::RS_CLIPPING, 1);
  }
  return true;
}

// Brings the device in line with requested_, group by group, updating device_ as it goes. The
// order matters: the alpha switches come before the blend mode, which reads them from device_, and
// the texture stages come after it, because they read device_.blendMode.
void TRendererImpl::ApplyRenderState() {
  Gfx::Device* dev = GetDevice();
  // Leaving before anything is recorded keeps the differences, so they are sent once the device is
  // ready.
  if (!dev || !IsDeviceReady()) return;
  // Set when the texture, lighting mode or blend mode changes, so that the stage operations are
  // set up once at the end however many of them changed.
  bool stageSetup = false;

  // A change of either alpha switch changes the blend factors, so the blend mode is sent again.
  if (requested_.writeAlpha != device_.writeAlpha) {
    device_.writeAlpha = requested_.writeAlpha;
    device_.blendMode = -1;
  }
  if (requested_.ambientColor != device_.ambientColor) {
    // Recorded before the call, so a failure is logged once and not at every draw.
    device_.ambientColor = requested_.ambientColor;
    Gfx::Result hr = dev->SetRenderState(Gfx::RS_AMBIENT, TColor32(requested_.ambientColor).value);
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  }
  if (requested_.blendAlpha != device_.blendAlpha) {
    device_.blendAlpha = requested_.blendAlpha;
    device_.blendMode = -1;
  }

  if (requested_.texture != device_.texture) {
    device_.texture = requested_.texture;
    Gfx::Result hr = Gfx::D3D_OK;
    if (!requested_.texture) {
      // An empty request never equals the null texture, so this runs on every application while it lasts.
      device_.texture = TNullTexture::GetInstance();
      device_.boundTexture = TNullTexture::GetInstance();
      hr = dev->SetTexture(0, nullptr);
    } else if (TTexturePtr base = requested_.texture->GetProxyBase()) {
      // Proxies of one atlas page share the page's device texture: bind it once.
      if (base != device_.boundTexture) {
        // Example: two sprites from one page differ as textures, so this branch is reached for
        // both, but only the first one leads to a SetTexture call.
        device_.boundTexture = base;
        hr = dev->SetTexture(0, DeviceTextureOf(base));
      }
    } else {
      device_.boundTexture = requested_.texture;
      hr = dev->SetTexture(0, DeviceTextureOf(requested_.texture));
    }
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
    stageSetup = true;
  }

  if (requested_.lightingMode != device_.lightingMode) {
    // Recorded only on success, unlike the ambient colour or texture: a failed shade mode stays
    // different and is tried again at the next draw.
    if (ApplyShadeMode(requested_.lightingMode)) {
      device_.lightingMode = requested_.lightingMode;
      stageSetup = true;
    }
  }
  if (requested_.blendMode != device_.blendMode) {
    if (SetBlendModeState(requested_.blendMode)) {
      device_.blendMode = requested_.blendMode;
      stageSetup = true;
    }
  }
  if (requested_.alphaRef != device_.alphaRef) {
    if (SetAlphaTest(requested_.alphaRef)) device_.alphaRef = requested_.alphaRef;
  }
  // ApplyFilter reports no result, so the value is recorded even if it was one that ApplyFilter
  // ignores.
  if (requested_.filter != device_.filter) {
    ApplyFilter(requested_.filter);
    device_.filter = requested_.filter;
  }
  if (requested_.cullMode != device_.cullMode) {
    if (ApplyCullMode(requested_.cullMode)) device_.cullMode = requested_.cullMode;
  }
  bool addressesDiffer = false;
  for (int i = 0; i < TRenderStateCache::kStages; ++i)
    addressesDiffer |= requested_.addressU[i] != device_.addressU[i] || requested_.addressV[i] != device_.addressV[i];
  // The loop above only detects a difference; the call compares again stage by stage and updates
  // device_ itself.
  if (addressesDiffer) ApplyTextureAddresses();
  if (stageSetup) ApplyTextureStages();

  // Test and write are handled together because Direct3D writes depth only while RS_ZENABLE is on.
  // With test off and write on, this sends ZENABLE 1, ZWRITEENABLE 1 and CMP_ALWAYS: every pixel
  // passes and still stores its depth.
  if (requested_.depthTest != device_.depthTest || requested_.depthWrite != device_.depthWrite) {
    device_.depthTest = requested_.depthTest;
    device_.depthWrite = requested_.depthWrite;
    bool test = device_.depthTest == 1, write = device_.depthWrite == 1;
    Gfx::Result hr = dev->SetRenderState(Gfx::RS_ZENABLE, (test || write) ? 1 : 0);
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
    hr = dev->SetRenderState(Gfx::RS_ZWRITEENABLE, write ? 1 : 0);
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
    hr = dev->SetRenderState(Gfx::RS_ZFUNC, test ? Gfx::CMP_LESSEQUAL : Gfx::CMP_ALWAYS);
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  }

  bool stop = false;
  ApplyLights(dev, &stop);
  // The material is skipped this time, but it remains different from device_.material and is sent
  // by a later call that gets past the lights.
  if (stop) return;

  if (!TMaterial::Equals(requested_.material, device_.material)) {
    device_.material = requested_.material;
    const TMaterial& m = requested_.material;
    Gfx::Material dm;
    dm.Diffuse = ToColorValue(m.diffuse);
    dm.Ambient = ToColorValue(m.ambient);
    dm.Specular = ToColorValue(m.specular);
    dm.Emissive = ToColorValue(m.emissive);
    dm.Power = m.power;
    Gfx::Result hr = dev->SetMaterial(&dm);
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  }
}

void TRendererImpl::ApplyLights(Gfx::Device* dev, bool* stop) {
  while (device_.lights.size() < requested_.lights.size()) {
    TLight unknown;
    // An alpha of -1 lies outside the normal colour range, so the filler entry does not pass for a
    // requested light and the first comparison leads to a send.
    unknown.ambient.a = -1.0f;
    device_.lights.push_back(unknown);
  }
  for (size_t i = 0; i < requested_.lights.size(); ++i) {
    const TLight& light = requested_.lights[i];
    if (light == device_.lights[i]) continue;
    // Recorded before the device calls, so a light that fails is not retried until it changes.
    // Lights after it are still unrecorded when the function returns early, and the next call
    // picks them up.
    device_.lights[i] = light;
    // Switching off needs no parameters. When the light is enabled again, its full description is
    // sent below.
    if (!light.enabled) {
      Gfx::Result hr = dev->LightEnable(uint32_t(i), false);
      if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
      continue;
    }
    Gfx::Result hr = dev->LightEnable(uint32_t(i), true);
    if (Gfx::Failed(hr)) {
      LogDxError(hr, __LINE__);
      *stop = true;
      return;
    }
    Gfx::Light dl;
    // A type outside 0 to 2 is passed on as 0; if the device refuses it, the failure path below
    // switches the light off.
    dl.Type = light.type == 0 ? Gfx::LIGHT_DIRECTIONAL
              : light.type == 1 ? Gfx::LIGHT_POINT
              : light.type == 2 ? Gfx::LIGHT_SPOT
                                : 0u;
    dl.Diffuse = ToColorValue(light.diffuse);
    dl.Specular = ToColorValue(light.specular);
    dl.Ambient = ToColorValue(light.ambient);
    dl.Position = Gfx::Vector3{light.position.x, light.position.y, light.position.z};
    dl.Direction = Gfx::Vector3{light.direction.x, light.direction.y, light.direction.z};
    dl.Range = light.range;
    dl.Attenuation0 = light.attenuation0;
    dl.Attenuation1 = light.attenuation1;
    dl.Attenuation2 = light.attenuation2;
    dl.Theta = light.theta;
    dl.Phi = light.phi;
    // For spot lights, 1.0 makes the intensity fall evenly from the inner cone to the outer one.
    dl.Falloff = 1.0f;
    hr = dev->SetLight(uint32_t(i), &dl);
    if (Gfx::Failed(hr)) {
      LogDxError(hr, __LINE__);
      // Without this the light would stay on with whatever parameters the device held before.
      dev->LightEnable(uint32_t(i), false);
    }
  }
}

// Turns a mode number into blend factors. The two alpha switches are read from device_, not
// requested_, so ApplyRenderState must copy them over first.
bool TRendererImpl::SetBlendModeState(int mode) {
  Gfx::Device* dev = GetDevice();
  if (!dev) return false;
  using namespace Gfx;
  // Only the value 1 means on; an unset -1 counts as off.
  const bool w = device_.writeAlpha == 1, b = device_.blendAlpha == 1;
  const uint32_t srcAlpha = w ? BLEND_ONE : BLEND_ZERO, dstAlpha = w ? BLEND_ZERO : BLEND_ONE;
  SetCachedRenderState(dev, RS_SRCBLENDALPHA, srcAlpha);
  SetCachedRenderState(dev, RS_DESTBLENDALPHA, dstAlpha);
  if (!b) {
    SetCachedRenderState(dev, RS_SEPARATEALPHABLENDENABLE, 1);
    SetCachedRenderState(dev, RS_SRCBLENDALPHA, srcAlpha);
    SetCachedRenderState(dev, RS_DESTBLENDALPHA, dstAlpha);
    SetCachedRenderState(dev, RS_SRCBLEND, BLEND_ZERO);
    SetCachedRenderState(dev, RS_DESTBLEND, BLEND_ONE);
    SetCachedRenderState(dev, RS_ALPHABLENDENABLE, 1);
  }
  // With separate alpha blending off, the two factors given here also apply to the alpha channel,
  // and the alpha factors set above have no effect.
  auto colour = [&](uint32_t src, uint32_t dst) {
    SetCachedRenderState(dev, RS_SEPARATEALPHABLENDENABLE, 0);
    SetCachedRenderState(dev, RS_SRCBLEND, src);
    SetCachedRenderState(dev, RS_DESTBLEND, dst);
    SetCachedRenderState(dev, RS_ALPHABLENDENABLE, 1);
  };
  switch (mode) {
    // Ordinary transparency: a source of 1.0 with alpha 0.25 over a target of 0.0 gives 0.25.
    case 0: colour(BLEND_SRCALPHA, BLEND_INVSRCALPHA); break;
    case 1:
      // Opaque drawing: with blending off the device ignores the factors, so they need not be
      // reset.
      SetCachedRenderState(dev, RS_SEPARATEALPHABLENDENABLE, 0);
      SetCachedRenderState(dev, RS_ALPHABLENDENABLE, 0);
      break;
    // Additive: the target is kept in full and the source, weighted by its alpha, is added.
    case 2: colour(BLEND_SRCALPHA, BLEND_ONE); break;
    // Darkens by the inverse source: target 0.8 and source 0.25 give 0.8 * 0.75 = 0.6. Mode 4
    // multiplies directly and gives 0.2.
    case 3: colour(BLEND_ZERO, BLEND_INVSRCCOLOR); break;
    case 4: colour(BLEND_ZERO, BLEND_SRCCOLOR); break;
    case 5:
      // Copies the source colour unblended while treating alpha on its own: with writeAlpha on the
      // source alpha replaces the target's, otherwise the target's alpha is kept. Plain opaque
      // mode 1 could not protect the target's alpha this way.
      SetCachedRenderState(dev, RS_SEPARATEALPHABLENDENABLE, 1);
      SetCachedRenderState(dev, RS_ALPHABLENDENABLE, 1);
      SetCachedRenderState(dev, RS_SRCBLENDALPHA, srcAlpha);
      SetCachedRenderState(dev, RS_DESTBLENDALPHA, dstAlpha);
      SetCachedRenderState(dev, RS_SRCBLEND, BLEND_ONE);
      SetCachedRenderState(dev, RS_DESTBLEND, BLEND_ZERO);
      break;
    case 6:
      // Some adapters cannot blend alpha separately: they get plain additive blending.
      if (IsMirage3Adapter() || IsRadeon9600XtAdapter()) {
        colour(BLEND_ONE, BLEND_ONE);
        break;
      }
      // Colour and alpha follow separate rules. Alpha is added up when writeAlpha is on (0.25 onto
      // 0.5 gives 0.75) and left alone otherwise. Colour is blended normally when blendAlpha is
      // on; when it is off, the factors zero and one leave the target's colour unchanged.
      SetCachedRenderState(dev, RS_SEPARATEALPHABLENDENABLE, 1);
      SetCachedRenderState(dev, RS_SRCBLENDALPHA, w ? BLEND_ONE : BLEND_ZERO);
      SetCachedRenderState(dev, RS_DESTBLENDALPHA, BLEND_ONE);
      SetCachedRenderState(dev, RS_ALPHABLENDENABLE, 1);
      SetCachedRenderState(dev, RS_SRCBLEND, b ? BLEND_SRCALPHA : BLEND_ZERO);
      SetCachedRenderState(dev, RS_DESTBLEND, b ? BLEND_INVSRCALPHA : BLEND_ONE);
      break;
    default:
      // Recorded as applied, so the message comes once until the blend set-up runs again.
      LogWrite(StrFormat(str("Unknown blendMode %x"), mode));
      break;
  }
  return true;
}

// A reference of 0 would let every pixel through, so the test is switched off instead. Otherwise
// pixels at or above the reference survive: with 128, alpha 127 is dropped and 128 is drawn.
bool TRendererImpl::SetAlphaTest(int ref) {
  Gfx::Device* dev = GetDevice();
  if (!dev) return false;
  if (ref == 0) {
    SetCachedRenderState(dev, Gfx::RS_ALPHATESTENABLE, 0);
  } else {
    SetCachedRenderState(dev, Gfx::RS_ALPHATESTENABLE, 1);
    SetCachedRenderState(dev, Gfx::RS_ALPHAREF, uint32_t(ref));
    SetCachedRenderState(dev, Gfx::RS_ALPHAFUNC, Gfx::CMP_GREATEREQUAL);
  }
  return true;
}

bool TRendererImpl::ApplyShadeMode(int mode) {
  Gfx::Device* dev = GetDevice();
  if (!dev) return false;
  // Modes such as 3 and 4 are no device shade mode. Returning true still lets the caller record
  // them in device_.lightingMode, which PrepareDraw reads to choose toon or wireframe drawing.
  if (mode != 1 && mode != 2) return true;
  Gfx::Result hr = dev->SetRenderState(Gfx::RS_SHADEMODE, mode == 1 ? Gfx::SHADE_FLAT : Gfx::SHADE_GOURAUD);
  if (Gfx::Failed(hr)) {
    LogDxError(hr, __LINE__);
    return false;
  }
  return true;
}

// Affects sampler 0 only. Any value but 0 and 1 leaves the sampler as it is.
void TRendererImpl::ApplyFilter(int filter) {
  Gfx::Device* dev = GetDevice();
  if (!dev || (filter != 0 && filter != 1)) return;
  uint32_t f = filter == 0 ? Gfx::TEXF_POINT : Gfx::TEXF_LINEAR;
  SetCachedSamplerState(dev, 0, Gfx::SAMP_MINFILTER, f);
  SetCachedSamplerState(dev, 0, Gfx::SAMP_MAGFILTER, f);
  SetCachedSamplerState(dev, 0, Gfx::SAMP_MIPFILTER, f);
}

bool TRendererImpl::ApplyCullMode(int mode) {
  Gfx::Device* dev = GetDevice();
  if (!dev) return false;
  // Modes other than 2 and 3 turn culling off, so both faces are drawn.
  uint32_t c = mode == 2 ? Gfx::CULL_CW : mode == 3 ? Gfx::CULL_CCW : Gfx::CULL_NONE;
  Gfx::Result hr = dev->SetRenderState(Gfx::RS_CULLMODE, c);
  if (Gfx::Failed(hr)) {
    LogDxError(hr, __LINE__);
    return false;
  }
  return true;
}

void TRendererImpl::ApplyTextureAddresses() {
  Gfx::Device* dev = GetDevice();
  if (!dev) return;
  for (int stage = 0; stage < TRenderStateCache::kStages; ++stage) {
    // The device tables hold four samplers; later stages are recorded but never sent.
    const bool send = stage < kTableStages;
    if (requested_.addressU[stage] != device_.addressU[stage]) {
      if (send) SetCachedSamplerState(dev, uint32_t(stage), Gfx::SAMP_ADDRESSU, AddressValue(requested_.addressU[stage]));
      // Updated even for stages that are not sent; otherwise they would count as different at
      // every draw.
      device_.addressU[stage] = requested_.addressU[stage];
    }
    if (requested_.addressV[stage] != device_.addressV[stage]) {
      if (send) SetCachedSamplerState(dev, uint32_t(stage), Gfx::SAMP_ADDRESSV, AddressValue(requested_.addressV[stage]));
      device_.addressV[stage] = requested_.addressV[stage];
    }
  }
}

// Sets up stage 0 from device_.blendMode, so it has to run after the blend mode was recorded.
void TRendererImpl::ApplyTextureStages() {
  Gfx::Device* dev = GetDevice();
  if (!dev) return;
  using namespace Gfx;
  // Opaque white, so an alpha taken from TA_TFACTOR is a constant 1.
  SetCachedRenderState(dev, RS_TEXTUREFACTOR, TColor32(255, 255, 255, 255).value);
  SetCachedTextureStageState(dev, 0, TSS_COLORARG1, TA_TEXTURE);
  // At stage 0 TA_CURRENT means the vertex or lit colour, so the modulate below tints the texture
  // with it.
  SetCachedTextureStageState(dev, 0, TSS_COLORARG2, TA_CURRENT);
  SetCachedTextureStageState(dev, 0, TSS_COLOROP, TOP_MODULATE);
  int mode = device_.blendMode;
  if (mode == 1 || mode == 3) {
    // Opaque modes ignore texture alpha.
    SetCachedTextureStageState(dev, 0, TSS_ALPHAARG1, TA_TFACTOR);
    SetCachedTextureStageState(dev, 0, TSS_ALPHAOP, TOP_SELECTARG1);
  } else if (mode == 5) {
    // Texture alpha alone, without the vertex alpha that the branch below multiplies in.
    SetCachedTextureStageState(dev, 0, TSS_ALPHAARG1, TA_TEXTURE);
    SetCachedTextureStageState(dev, 0, TSS_ALPHAOP, TOP_SELECTARG1);
  } else {
    SetCachedTextureStageState(dev, 0, TSS_ALPHAARG1, TA_TEXTURE);
    // The second operand is not set here; Direct3D's default for it is TA_CURRENT, which gives
    // texture alpha times vertex alpha.
    SetCachedTextureStageState(dev, 0, TSS_ALPHAOP, TOP_MODULATE);
  }
}

// Sends pending states, chooses the vertex format or shaders for the kind, and converts a vertex
// or index count into a primitive count. The states go first because the lighting mode is then
// read from device_.
int TRendererImpl::PrepareDraw(int kind, int primitiveType, unsigned count) {
  ApplyRenderState();
  Gfx::Device* dev = GetDevice();
  if (dev) {
    if (kind >= 1 && kind <= 3) {
      SetCachedRenderState(dev, Gfx::RS_LIGHTING, 0);
      SetVertexKind(kind);
    } else {
      SetCachedRenderState(dev, Gfx::RS_LIGHTING, 1);
      int mode = device_.lightingMode;
      if (mode == -1 || mode == 1 || mode == 2) {
        SetVertexKind(kind);
      } else if (mode == 3) {
        // Binds its own shaders and vertex declaration, so SetVertexKind must not follow: it would
        // remove them again.
        SetupToonShading();
      } else if (mode == 4) {
        // The fill mode is not part of the cached states, so the draw methods switch wireframe off
        // again after their draw call.
        SetWireframe(true);
        SetVertexKind(kind);
      } else {
        // Only mode 4 asks for wireframe; any other unknown mode draws solid.
        SetVertexKind(kind);
      }
    }
  }
  // Signed on purpose: a strip of one vertex gives 1 - 2 = -1, which the draw methods turn into 0.
  // An unsigned count would wrap to a huge number.
  int n = int(count);
  switch (primitiveType) {
    // Twelve vertices make 4 triangles as a list, 10 as a strip or fan, 6 separate lines, 11
    // joined lines, or 12 points.
    case 4: return n / 3;
    case 5:
    case 6: return n - 2;
    case 2: return n / 2;
    case 3: return n - 1;
    default: return n;
  }
}

void TRendererImpl::SetVertexKind(int kind) {
  Gfx::Device* dev = GetDevice();
  if (!dev) return;
  // Both shaders are removed for every ordinary draw, since an earlier toon draw may have left its
  // own bound.
  Gfx::Result hr = dev->SetPixelShader(nullptr);
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  hr = dev->SetVertexShader(nullptr);
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  // Setting the format code also replaces the vertex declaration that toon drawing installs.
  dev->SetFVF(FvfOfKind(kind));
}

void TRendererImpl::SetWireframe(bool on) {
  Gfx::Device* dev = GetDevice();
  if (!dev) return;
  if (on) {
    dev->SetRenderState(Gfx::RS_FILLMODE, Gfx::FILL_WIREFRAME);
  } else {
    dev->SetRenderState(Gfx::RS_FILLMODE, Gfx::FILL_SOLID);
    dev->SetRenderState(Gfx::RS_ANTIALIASEDLINEENABLE, 0);
  }
}

void TRendererImpl::BindShaders(const uint32_t* pixelProgram, const uint32_t* vertexProgram) {
  Gfx::Device* dev = GetDevice();
  if (!dev) return;
  // Made anew for every draw; the device keeps its own references once they are bound.
  Gfx::Ref<Gfx::PixelShader> pixel;
  Gfx::Ref<Gfx::VertexShader> vertex;
  Gfx::Result hr = dev->CreatePixelShader(pixelProgram, pixel.Out());
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  hr = dev->CreateVertexShader(vertexProgram, vertex.Out());
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  hr = dev->SetPixelShader(pixel.Get());
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  hr = dev->SetVertexShader(vertex.Get());
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  // Read from the request, with every value other than 1 treated as point filtering.
  const uint32_t f = requested_.filter == 1 ? Gfx::TEXF_LINEAR : Gfx::TEXF_POINT;
  SetCachedSamplerState(dev, 0, Gfx::SAMP_MAGFILTER, f);
  SetCachedSamplerState(dev, 0, Gfx::SAMP_MINFILTER, f);
  SetCachedSamplerState(dev, 0, Gfx::SAMP_MIPFILTER, f);
}

// Prepares a shader-based draw. Vertex registers 0 to 3 take the transform, 4 to 6 the normal
// matrix and 7 to 8 the light direction; pixel registers 2 and 3 take the colours. Stage 0 holds
// the cube map, stage 2 the ramp and stage 3 the model's texture, so the usual stage 0 binding is
// displaced and must be forgotten at the end.
void TRendererImpl::SetupToonShading() {
  Gfx::Device* dev = GetDevice();
  if (!dev) return;
  using namespace Gfx;
  BindShaders(kToonPixelProgram, kToonVertexProgram);

  TMat4 world, view, projection;
  GetWorldMatrix(world);
  GetViewMatrix(view);
  GetProjectionMatrix(projection);
  // The vertex program transforms by rows (dot products), hence the transposed product; the normal goes
  // through the inverse world matrix's rows, which is the inverse transpose applied to a row vector.
  const TMat4 position = (world * view * projection).Transposed();
  const TMat4 normal = world.Inverse();
  float vsConst[7][4];
  for (int r = 0; r < 4; ++r) {
    const TVec4& row = position.row[r];
    vsConst[r][0] = row.x, vsConst[r][1] = row.y, vsConst[r][2] = row.z, vsConst[r][3] = row.w;
  }
  // Three rows are enough, because a normal is a direction with three components.
  for (int r = 0; r < 3; ++r) {
    const TVec4& row = normal.row[r];
    vsConst[4 + r][0] = row.x, vsConst[4 + r][1] = row.y, vsConst[4 + r][2] = row.z, vsConst[4 + r][3] = row.w;
  }
  Result hr = dev->SetVertexShaderConstantF(0, &vsConst[0][0], 7);
  if (Failed(hr)) LogDxError(hr, __LINE__);

  // Both light registers carry the first light (models are made for that look).
  float toLight[4][4] = {};
  // Zeroed, so without any requested light the shaders receive a black light with no direction.
  float lightColor[4][4] = {};
  const size_t lights = std::min<size_t>(requested_.lights.size(), 3);
  for (size_t i = 0; i < lights; ++i) {
    const TLight& l = requested_.lights[i];
    // Light directions point away from the light, and negating them gives the way back to it: a
    // light shining down, (0, -1, 0), becomes (0, 1, 0).
    toLight[i][0] = -l.direction.x, toLight[i][1] = -l.direction.y, toLight[i][2] = -l.direction.z;
    toLight[i][3] = 1.0f;
    lightColor[i][0] = l.diffuse.r, lightColor[i][1] = l.diffuse.g, lightColor[i][2] = l.diffuse.b;
    lightColor[i][3] = l.diffuse.a;
  }
  float dirConst[2][4];
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 4; ++c) dirConst[k][c] = toLight[0][c];
  hr = dev->SetVertexShaderConstantF(7, &dirConst[0][0], 2);
  if (Failed(hr)) LogDxError(hr, __LINE__);

  const TColor& diffuse = requested_.material.diffuse;
  const float psConst[2][4] = {{diffuse.r, diffuse.g, diffuse.b, 0.4f},
                               {lightColor[0][0], lightColor[0][1], lightColor[0][2], lightColor[0][3]}};
  hr = dev->SetPixelShaderConstantF(2, &psConst[0][0], 2);
  if (Failed(hr)) LogDxError(hr, __LINE__);

  // Describes 12 bytes of position, 12 of normal and 8 of texture coordinates, 32 in all. This is
  // the same layout as the lit format in FvfOfKind and must change together with it.
  const VertexElement elements[4] = {
      {0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0},
      {0, 12, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_NORMAL, 0},
      {0, 24, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 0},
      DECL_END};
  Ref<VertexDeclaration> declaration;
  hr = dev->CreateVertexDeclaration(elements, declaration.Out());
  if (Failed(hr)) LogDxError(hr, __LINE__);
  hr = dev->SetVertexDeclaration(declaration.Get());
  if (Failed(hr)) LogDxError(hr, __LINE__);
  // The device holds its own reference to the bound declaration, so this one can go.
  declaration.Reset();

  SetCachedTextureStageState(dev, 3, TSS_COLORARG1, TA_CURRENT);
  SetCachedTextureStageState(dev, 3, TSS_COLOROP, TOP_MODULATE);
  SetCachedTextureStageState(dev, 3, TSS_COLORARG2, TA_TEXTURE);
  SetCachedTextureStageState(dev, 3, TSS_ALPHAARG1, TA_TEXTURE);
  SetCachedTextureStageState(dev, 3, TSS_ALPHAOP, TOP_SELECTARG1);
  SetCachedSamplerState(dev, 3, SAMP_ADDRESSU, TADDRESS_WRAP);
  SetCachedSamplerState(dev, 3, SAMP_ADDRESSV, TADDRESS_WRAP);
  SetCachedSamplerState(dev, 3, SAMP_MINFILTER, TEXF_LINEAR);
  SetCachedSamplerState(dev, 3, SAMP_MAGFILTER, TEXF_LINEAR);
  SetCachedSamplerState(dev, 3, SAMP_MIPFILTER, TEXF_LINEAR);

  // The model's texture goes to stage 3 because stage 0 is taken by the cube map.
  if (BaseTexture* texture = DeviceTextureOf(requested_.texture)) {
    hr = dev->SetTexture(3, texture);
    if (Failed(hr)) LogDxError(hr, __LINE__);
  }
  if (BaseTexture* ramp = DeviceTextureOf(requested_.toonRampTexture)) {
    hr = dev->SetTexture(2, ramp);
    if (Failed(hr)) LogDxError(hr, __LINE__);
  }
  hr = dev->SetTexture(0, normalizationCubeMap_.Get());
  if (Failed(hr)) LogDxError(hr, __LINE__);

  // Stage 0 now holds the cube map. The texture pointer is forgotten too (not only the bound one), or an
  // ordinary draw of the same texture right after would keep drawing with the cube map.
  device_.texture = TNullTexture::GetInstance();
  device_.boundTexture = TNullTexture::GetInstance();
}

void TRendererImpl::DrawVertices(int primitiveType, const TVertexSet& set) {
  Gfx::Device* dev = GetDevice();
  if (!dev || !IsDeviceReady()) return;
  int n = PrepareDraw(set.GetKind(), primitiveType, set.GetCount());
  // The UP call reads the vertices from memory before it returns, so the set may be a temporary,
  // as in FillRect.
  Gfx::Result hr = dev->DrawPrimitiveUP(Gfx::PrimitiveType(primitiveType), uint32_t(n < 0 ? 0 : n), set.GetData(),
                                        VertexSizeOfKind(set.GetKind()));
  if (hr == Gfx::D3DERR_OUTOFVIDEOMEMORY)
    LogWrite("DrawVertices out of video memory");
  else if (Gfx::Failed(hr))
    LogDxError(hr, __LINE__);
  // Otherwise the next draw, whatever its lighting mode, would come out as wireframe too.
  if (device_.lightingMode == 4) SetWireframe(false);
}

// False means only that the device does not offer this operation, so the caller can draw another
// way. Other failures are logged and still return true.
bool TRendererImpl::DrawCoverage(const Gfx::CoverageImage* images, unsigned count) {
  Gfx::Device* dev = GetDevice();
  if (!dev || !IsDeviceReady()) return true;  // nothing is drawn, as with vertices
  // Called for its state set-up alone, with the unlit screen-space format; the count of 0 and the
  // result do not matter.
  PrepareDraw(3, 2, 0);
  const Gfx::Result hr = dev->DrawCoverage(images, count);
  if (hr == Gfx::D3DERR_NOTAVAILABLE) return false;
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  return true;
}

void TRendererImpl::DrawIndexedVertices(int primitiveType, const TVertexSet& set, const uint16_t* indices,
                                        unsigned indexCount) {
  Gfx::Device* dev = GetDevice();
  if (!dev || !IsDeviceReady()) return;
  // The primitive count comes from the number of indices, not vertices: 4 vertices with 6 indices
  // make 2 triangles in a list.
  int n = PrepareDraw(set.GetKind(), primitiveType, indexCount);
  Gfx::Result hr = dev->DrawIndexedPrimitiveUP(Gfx::PrimitiveType(primitiveType), 0, set.GetCount(),
                                               uint32_t(n < 0 ? 0 : n), indices, Gfx::FMT_INDEX16, set.GetData(),
                                               VertexSizeOfKind(set.GetKind()));
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  if (device_.lightingMode == 4) SetWireframe(false);
}

// Has two routes: with a texture, pixels are written directly into its locked memory; without one,
// a quad is drawn to the current target. The second route leaves requested states, 2D or 3D mode,
// matrices and frame as it found them.
void TRendererImpl::FillRect(const TRect& rect, const TColor& color, const TTexturePtr& texture) {
  // Right and bottom are exclusive, so left 2 and right 5 cover columns 2, 3 and 4. Empty or
  // inverted rectangles end here.
  if (!(rect.left < rect.right && rect.top < rect.bottom)) return;
  if (texture) {
    int pitch = 0;
    uint32_t* pixels = texture->Lock(true, &pitch);
    if (!pixels) return;
    const uint32_t value = TColor32(color).value;
    // The pitch counts pixels, not bytes: with a pitch of 256, x 3 and y 2 is element 515. Nothing
    // is clipped, so the rectangle must lie within the texture.
    for (int y = rect.top; y < rect.bottom; ++y)
      for (int x = rect.left; x < rect.right; ++x) pixels[y * pitch + x] = value;
    texture->Unlock();
    return;
  }

  TRect r = rect;
  float scale = 1.0f;
  const TRendererPlatform& platform = GetPlatform();
  if (renderer_.IsDrawingToScreen() && platform.viewportScale && platform.viewportScale(&scale)) {
    // Conversion to int truncates: at scale 1.5 an edge at 3 becomes 4, not 4.5.
    r.left = int(float(r.left) * scale);
    r.top = int(float(r.top) * scale);
    r.right = int(float(r.right) * scale);
    r.bottom = int(float(r.bottom) * scale);
  }
  // Must exist before the first state setter below. It restores the states on every way out,
  // including the early return when no frame can be started.
  RenderStateSaver saver(requested_);
  bool beganFrame = false;
  // A frame is opened only if none is running, and only a frame opened here is closed at the end.
  if (!renderer_.IsDrawing()) {
    if (!renderer_.BeginDraw()) return;
    beganFrame = true;
  }
  const bool was2d = renderer_.IsIn2d(), was3d = renderer_.IsIn3d();
  TMat4 view, world, projection;
  if (was3d) {
    // Saved before End3d, because the matrices are set again after the later Begin3d.
    view = renderer_.ViewMatrix();
    world = renderer_.WorldMatrix();
    projection = renderer_.ProjectionMatrix();
    renderer_.End3d();
  }
  const bool unitScale = !renderer_.IsDrawingToScreen();
  if (unitScale && platform.setScaleFactor) platform.setScaleFactor(1.0f);
  bool began2d = false;
  if (!was2d) began2d = renderer_.Begin2d();

  T2dVertex quad[4];
  TVec2 corners[4] = {TVec2(float(r.left), float(r.top)), TVec2(float(r.right), float(r.top)),
                      TVec2(float(r.right), float(r.bottom)), TVec2(float(r.left), float(r.bottom))};
  const TVec2 uv[2] = {TVec2(0, 0), TVec2(1, 1)};
  MakeQuadVertices(TVec2(-float(viewport_.left), -float(viewport_.top)), quad, corners, uv, TMat3(), color.a,
                   color);
  SetTexture(TTexturePtr());
  // The fill replaces the target's colour instead of blending with it, so a translucent colour is
  // stored as given.
  SetBlendMode(5);
  // With alpha and depth tests off no pixel of the rectangle is rejected, and with depth writes
  // off the depth buffer stays as it was.
  SetAlphaRef(0);
  SetDepthWrite(false);
  SetDepthTest(false);
  // Type 6 is a fan: the four corners, listed in order around the edge, give 4 - 2 = 2 triangles.
  // The states are sent inside this call, so it must come before the saver puts the old ones back.
  DrawVertices(6, TVertexSet::From2dVertices(quad, 4));

  // From here on the changes are undone in reverse order: 2D mode, scale factor, 3D mode with its
  // matrices, then the frame.
  if (began2d) renderer_.End2d();
  if (unitScale && platform.restoreScaleFactor) platform.restoreScaleFactor();
  if (was3d) {
    renderer_.Begin3d();
    renderer_.SetViewMatrix(view);
    renderer_.SetWorldMatrix(world);
    renderer_.SetProjectionMatrix(projection);
  }
  if (beganFrame) renderer_.EndDraw(0);
}

}  // namespace QB50
