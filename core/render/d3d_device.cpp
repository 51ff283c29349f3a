// The back end's frame, render targets, screen and viewport, pixel projection, scissor clipping, depth
// clear, transforms, device events, cursor, options and resource statistics.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/render/d3d_renderer_impl.h"
#include "core/render/dx_texture_data.h"
#include "core/render/renderer.h"
#include "core/resources/file_map.h"
#include "core/resources/loader.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "platform/framework.h"

namespace QB50 {

namespace {

// Set by the constructor; the destructor clears it only while it still points to the object being
// destroyed, so a newer renderer stays registered.
TRendererImpl* g_instance = nullptr;

// The hooks that reach the real framework. letterboxOffset, viewportScale, multisampleLevel and
// cursorClientPosition are not set here, so their users test them first and fall back to no
// offset, a scale of 1, no multisampling and the point (0, 0).
TRendererPlatform DefaultPlatform() {
  TRendererPlatform p;
  p.device = [] { return Platform::Framework::Instance().GetD3D9Device(); };
  p.hasDriver = [] { return Platform::Framework::Instance().GetD3D9Object() != nullptr; };
  p.adapterDescription = [](str* description) {
    Platform::Framework& fw = Platform::Framework::Instance();
    Gfx::Direct3D* d3d = fw.GetD3D9Object();
    if (!d3d) return false;
    Gfx::AdapterIdentifier id;
    if (Gfx::Failed(d3d->GetAdapterIdentifier(fw.GetD3D9DeviceSettings().adapter, 0, &id))) return false;
    // Forces a terminator into the fixed-size array before it is read as a C string.
    id.Description[sizeof id.Description - 1] = 0;
    *description = str(id.Description);
    return true;
  };
  p.windowClientSize = [](int* w, int* h) { Platform::Framework::Instance().GetWindowClientRect(*w, *h); };
  // Pausing takes the work lock and resuming releases it, so the calls must come in pairs;
  // TRendererImpl uses loaderPaused_ to keep them paired.
  p.pauseLoader = [](bool pause) {
    TLoader* loader = TLoader::GetInstance();
    if (!loader) return;
    // The work lock is held from the loss until the reset starts, so no texture is made meanwhile.
    if (pause) {
      loader->SetActive(false);
      loader->GetWorkLock().Lock();
    } else {
      loader->SetActive(true);
      loader->GetWorkLock().Unlock();
    }
  };
  p.shutdownFramework = [] {
    Platform::Framework& fw = Platform::Framework::Instance();
    if (!fw.IsShutDown() && fw.GetWindow()) fw.Shutdown(fw.GetExitCode());
  };
  return p;
}

// Built on first use. The function shares its name with the namespace, but a name before :: is
// looked up only among namespaces and types, so Platform::Framework still means the namespace.
TRendererPlatform& Platform() {
  static TRendererPlatform platform = DefaultPlatform();
  return platform;
}

// Copies element for element without transposing. FromMatrix does the reverse, so a matrix that is
// set and read back keeps its layout.
Gfx::Matrix ToMatrix(const TMat4& m) {
  Gfx::Matrix out;
  for (int r = 0; r < 4; ++r) {
    out.m[r][0] = m.row[r].x;
    out.m[r][1] = m.row[r].y;
    out.m[r][2] = m.row[r].z;
    out.m[r][3] = m.row[r].w;
  }
  return out;
}

TMat4 FromMatrix(const Gfx::Matrix& m) {
  TMat4 out;
  for (int r = 0; r < 4; ++r) out.row[r] = TVec4(m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]);
  return out;
}

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2, whereas a plain cast would
// cut toward zero.
int RoundHalfUp(float v) { return int(std::floor(v + 0.5f)); }

// The toon programs look a surface normal up in this cube to get it normalised: every texel holds the
// unit vector of its own direction, each component c stored as floor(127 c + 127).
constexpr int kCubeEdge = 128;

uint32_t NormalizationTexel(int face, int x, int y) {
  // Texel 0 maps to -1 and texel 127 to 1, so the outer texels lie on the cube's edges. At face 0,
  // x = 0, y = 0 the direction is (1, 1, 1); each component is 0.577 after division by the length
  // and is stored as 200. A zero component is stored as 127.
  const double s = 2.0 * x / (kCubeEdge - 1) - 1.0, t = 2.0 * y / (kCubeEdge - 1) - 1.0;
  double d[3];
  switch (face) {
    case 0: d[0] = 1, d[1] = -t, d[2] = -s; break;
    case 1: d[0] = -1, d[1] = -t, d[2] = s; break;
    case 2: d[0] = s, d[1] = 1, d[2] = t; break;
    case 3: d[0] = s, d[1] = -1, d[2] = -t; break;
    case 4: d[0] = s, d[1] = -t, d[2] = 1; break;
    default: d[0] = -s, d[1] = -t, d[2] = -1; break;
  }
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  uint32_t c[3];
  for (int k = 0; k < 3; ++k) c[k] = uint32_t(std::floor(127.0 * d[k] / len + 127.0));
  return 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2];
}

}  // namespace

// Replaces the whole table, then puts the default back into each hook that DefaultPlatform sets
// and the caller left empty. The other hooks stay as given, empty ones included.
void TRendererImpl::SetPlatform(const TRendererPlatform& platform) {
  TRendererPlatform defaults = DefaultPlatform();
  TRendererPlatform& p = Platform();
  p = platform;
  if (!p.device) p.device = defaults.device;
  if (!p.hasDriver) p.hasDriver = defaults.hasDriver;
  if (!p.adapterDescription) p.adapterDescription = defaults.adapterDescription;
  if (!p.windowClientSize) p.windowClientSize = defaults.windowClientSize;
  if (!p.pauseLoader) p.pauseLoader = defaults.pauseLoader;
  if (!p.shutdownFramework) p.shutdownFramework = defaults.shutdownFramework;
}

const TRendererPlatform& TRendererImpl::GetPlatform() { return Platform(); }

// Asked of the platform on each call and not kept, so a changed device is picked up at once. Null
// is a normal answer that callers have to handle.
Gfx::Device* TRendererImpl::GetDevice() const { return Platform().device ? Platform().device() : nullptr; }

TRendererImpl* TRendererImpl::GetInstance() { return g_instance; }

TRendererImpl::TRendererImpl(TRenderer& renderer) : renderer_(renderer) {
  g_instance = this;
  ResetDeviceStateTables();
  // Alt+Enter belongs to the engine's window procedure; Escape must not quit; Pause pauses time.
  Platform::Framework::Instance().SetHotkeyHandling(false, false, true);
}

TRendererImpl::~TRendererImpl() {
  statisticsQuery_.Reset();
  // Gives the loader its work lock back if a pause is still in force; otherwise its thread could
  // wait on that lock for ever.
  if (loaderPaused_) {
    if (Platform().pauseLoader) Platform().pauseLoader(false);
    loaderPaused_ = false;
  }
  // Released here and not left to the members' own destructors, which would run after the
  // framework shutdown below.
  savedRenderTarget_.Reset();
  savedDepthSurface_.Reset();
  normalizationCubeMap_.Reset();
  if (Platform().shutdownFramework) Platform().shutdownFramework();
  if (g_instance == this) g_instance = nullptr;
}

// ---- Frames

bool TRendererImpl::BeginDraw() {
  Gfx::Device* dev = GetDevice();
  // Once a loss has been seen, deviceLost_ stops further attempts, and further log lines, until
  // HandleDeviceEvent gets code 1 or 2.
  if (!dev || deviceLost_) return false;
  Gfx::Result hr = dev->BeginScene();
  if (hr == Gfx::D3D_OK) return true;
  if (hr == Gfx::D3DERR_DEVICELOST) {
    LogWrite("TRenderer::BeginDraw: D3DERR_DEVICELOST on BeginScene");
    deviceLost_ = true;
    return false;
  }
  LogDxError(hr, __LINE__);
  return false;
}

void TRendererImpl::EndDraw(int present) {
  (void)present;
  Gfx::Device* dev = GetDevice();
  if (!dev) return;
  Gfx::Result hr = dev->EndScene();
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  // Comes after EndScene, when the drawing of this block has been handed over in full.
  if (renderer_.GetCaptureTexture()) CaptureBackBuffer();
}

// Copies the back buffer to a system-memory surface, unpacks the wanted area to 32-bit pixels and
// packs those into level 0 of the capture texture. It relies on EndDraw having checked that the
// device and the capture texture are not null. If the texture has no surface, it returns early and
// the request stays pending.
void TRendererImpl::CaptureBackBuffer() {
  Gfx::Device* dev = GetDevice();
  TTexturePtr capture = renderer_.GetCaptureTexture();
  Gfx::Texture* deviceTexture = capture->GetDeviceTexture();
  Gfx::Ref<Gfx::Surface> target;
  if (!deviceTexture || Gfx::Failed(deviceTexture->GetSurfaceLevel(0, target.Out())) || !target) {
    LogWrite("Error getting the DX surface for a capture texture!");
    return;
  }
  Gfx::Ref<Gfx::Surface> back;
  Gfx::Result hr = dev->GetBackBuffer(0, 0, Gfx::BACKBUFFER_TYPE_MONO, back.Out());
  if (Gfx::Succeeded(hr) && back) {
    const int w = capture->GetWidth(), h = capture->GetHeight();
    Gfx::SurfaceDesc desc;
    back->GetDesc(&desc);
    Gfx::Ref<Gfx::Surface> system;
    // GetRenderTargetData needs a system-memory surface with the size and format of its source.
    // The copy can be locked, which an ordinary back buffer does not allow.
    hr = dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, Gfx::POOL_SYSTEMMEM, system.Out());
    if (Gfx::Failed(hr) || !system) {
      // The capture stays pending and is tried again at the next frame end.
      LogDxError(hr, __LINE__);
      return;
    }
    hr = dev->GetRenderTargetData(back.Get(), system.Get());
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
    back.Reset();
    // The game's screen, as engine pixels (never more than the back buffer holds), then written in the
    // capture surface's own format: the formats may differ, in layout or in alpha. With letterboxing the
    // screen sits inside bars in the back buffer: its corner is the letterbox offset, not the buffer's.
    const TPoint offset = Platform().letterboxOffset ? Platform().letterboxOffset() : TPoint(0, 0);
    // With a 1920 x 1080 back buffer and an offset of (240, 0), a 1440 x 1080 capture reads the
    // columns from 240 to 1680. A capture 1800 wide would be cut to the 1680 columns right of the
    // offset.
    const int left = std::clamp(offset.x, 0, int(desc.Width)), top = std::clamp(offset.y, 0, int(desc.Height));
    const unsigned cols = unsigned(std::max(std::min(w, int(desc.Width) - left), 0));
    const unsigned rows = unsigned(std::max(std::min(h, int(desc.Height) - top), 0));
    std::vector<uint32_t> pixels(size_t(cols) * rows, 0);
    bool extracted = false;
    Gfx::LockedRect from;
    const Gfx::Rect area{left, top, left + int(cols), top + int(rows)};
    hr = system->LockRect(&from, &area, Gfx::LOCK_READONLY);
    if (Gfx::Succeeded(hr)) {
      // The locked pointer is valid only until UnlockRect, so the pixels are taken out before it.
      extracted = ExtractSurface(desc, cols, rows, false, pixels.data(), from);
      hr = system->UnlockRect();
    }
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
    system.Reset();
    Gfx::SurfaceDesc targetDesc;
    hr = target->GetDesc(&targetDesc);
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
    Gfx::LockedRect to;
    Gfx::Result hr2 = target->LockRect(&to, nullptr, 0);
    if (Gfx::Succeeded(hr2)) {
      // Written only if the source was read and the target's format is known. The unlock follows
      // either way, because the lock succeeded.
      if (extracted && Gfx::Succeeded(hr)) InsertSurface(to, targetDesc, cols, rows, true, pixels.data());
      hr2 = target->UnlockRect();
    }
    if (Gfx::Failed(hr2)) LogDxError(hr2, __LINE__);
  } else {
    LogDxError(hr, __LINE__);
    LogWrite("Failed to get a back buffer surface from DirectX");
  }
  target.Reset();
  // Ends the request, also when the back buffer could not be fetched; otherwise EndDraw would
  // capture again the next time.
  renderer_.SetCaptureTexture(TTexturePtr());
}

// ---- Render targets

bool TRendererImpl::BeginRenderTarget(const TTexturePtr& texture) {
  if (!texture || !texture->HasStorage() || !texture->HasRenderTargetStorage()) return false;
  Gfx::Device* dev = GetDevice();
  if (!dev) {
    LogWrite("BeginRenderTarget called with no D3D device active.");
    return false;
  }
  // Keeps a reference to the current target for RestoreScreenTarget. Up to the change of the
  // screen rectangle below, a failure has nothing but this reference to undo.
  Gfx::Result hr = dev->GetRenderTarget(0, savedRenderTarget_.Out());
  if (Gfx::Failed(hr)) {
    LogDxError(hr, __LINE__);
    return false;
  }
  Gfx::Texture* deviceTexture = texture->GetDeviceTexture();
  Gfx::Ref<Gfx::Surface> surface;
  hr = deviceTexture ? deviceTexture->GetSurfaceLevel(0, surface.Out()) : Gfx::D3DERR_INVALIDCALL;
  if (Gfx::Failed(hr)) {
    LogDxError(hr, __LINE__);
    savedRenderTarget_.Reset();
    return false;
  }
  const int width = texture->GetWidth(), height = texture->GetHeight();
  // The rectangle, target and depth surface are each saved in a single member, so these blocks
  // cannot nest: a second begin would overwrite what belongs to the screen.
  savedScreenRect_ = screenRect_;
  screenRect_.right = width;
  screenRect_.bottom = height;
  renderer_.PushViewport(TRect(0, 0, width, height));

  const int multisample = Platform().multisampleLevel ? Platform().multisampleLevel() : 0;
  uint32_t storageW = 0, storageH = 0;
  texture->GetStorageSize(&storageW, &storageH);
  const int screenW = screenRect_.right - screenRect_.left, screenH = screenRect_.bottom - screenRect_.top;
  if (screenW < int(storageW) || screenH < int(storageH) || multisample != 0) {
    // The back buffer's depth surface may be smaller than the target or multisampled: use one of its own.
    hr = dev->GetDepthStencilSurface(savedDepthSurface_.Out());
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
    Gfx::Ref<Gfx::Surface> depth;
    // The 16-bit format is tried first and the 32-bit one only if that gives no surface. If
    // neither can be made, the depth surface already bound stays and the block goes on.
    hr = dev->CreateDepthStencilSurface(storageW, storageH, Gfx::FMT_D16, Gfx::MULTISAMPLE_NONE, 0, true, depth.Out());
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
    if (!depth) {
      hr = dev->CreateDepthStencilSurface(storageW, storageH, Gfx::FMT_D32, Gfx::MULTISAMPLE_NONE, 0, true,
                                          depth.Out());
      if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
    }
    if (depth) {
      // The device takes its own reference to the surface, so the local one may end with this
      // block.
      hr = dev->SetDepthStencilSurface(depth.Get());
      if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
    }
  }
  hr = dev->SetRenderTarget(0, surface.Get());
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  // The device resets its viewport when the target changes.
  renderer_.SetViewport(TRect(0, 0, width, height));
  surface.Reset();
  if (BeginDraw()) return true;
  // The front end opens no block after a refusal and so never ends it: put the screen back now, as the
  // screen's own block (for the letterbox offset of the viewport).
  renderer_.GetData().renderTarget = false;
  RestoreScreenTarget(dev);
  return false;
}

// Counterpart of a BeginRenderTarget that returned true. A refused one has already restored the
// screen itself, and restoring twice would pop one viewport too many.
void TRendererImpl::EndRenderTarget() {
  Gfx::Device* dev = GetDevice();
  if (!dev) {
    LogWrite("EndRenderTarget called with no D3D device active.");
    return;
  }
  EndDraw(0);
  RestoreScreenTarget(dev);
}

void TRendererImpl::RestoreScreenTarget(Gfx::Device* dev) {
  if (savedDepthSurface_) {
    Gfx::Result hr = dev->SetDepthStencilSurface(savedDepthSurface_.Get());
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
    savedDepthSurface_.Reset();
  }
  if (savedRenderTarget_) {
    Gfx::Result hr = dev->SetRenderTarget(0, savedRenderTarget_.Get());
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
    savedRenderTarget_.Reset();
  }
  // The rectangle comes back before the viewport is popped, because ApplyDeviceViewport clips
  // against it.
  screenRect_ = savedScreenRect_;
  renderer_.PopViewport();
}

// ---- Screen and views

void TRendererImpl::SetScreenSize(int width, int height) {
  // Set before the viewport, which is clipped against this rectangle.
  screenRect_ = TRect(0, 0, width, height);
  SetViewport(0, 0, width, height);
}

// The letterbox bars exist only on the screen. A texture target is drawn from its own corner and
// gets no offset.
TPoint TRendererImpl::DrawOffset() const {
  if (renderer_.IsDrawingToScreen() && Platform().letterboxOffset) return Platform().letterboxOffset();
  return TPoint(0, 0);
}

void TRendererImpl::SetViewport(int left, int top, int right, int bottom) {
  if (!GetDevice()) return;
  TRect old = viewport_;
  // Stored first and rolled back if the device refuses it, so viewport_ keeps matching what the
  // device accepted. Without a device nothing changes.
  viewport_ = TRect(left, top, right, bottom);
  if (!ApplyDeviceViewport(viewport_)) viewport_ = old;
}

// Clips the rectangle to the screen, moves it by the letterbox offset, scales it and trims it to
// the window. On an 800 x 600 screen with the offset (0, 60) and a scale of 1.5, the rectangle
// (-50, 0, 400, 300) becomes x = 0, y = 90, 600 wide and 450 high, provided the window is large
// enough.
bool TRendererImpl::ApplyDeviceViewport(const TRect& r) {
  Gfx::Device* dev = GetDevice();
  if (!dev) return false;
  const TPoint offset = DrawOffset();
  const int W = screenRect_.right - screenRect_.left, H = screenRect_.bottom - screenRect_.top;
  int x = std::max(r.left, 0), y = std::max(r.top, 0);
  x = std::min(x, W - 1);
  y = std::min(y, H - 1);
  // Matters for an empty screen, where W - 1 is -1 and the step before has made the corner
  // negative.
  x = std::max(x, 0);
  y = std::max(y, 0);
  const int right = std::min(r.right, W), bottom = std::min(r.bottom, H);
  int vx = x + offset.x, vy = y + offset.y;
  // A rectangle wholly off the screen would give a negative size; taking at least x and y makes it
  // zero.
  int vw = std::max(right, x) - x, vh = std::max(bottom, y) - y;
  float s = 1.0f;
  if (Platform().viewportScale && Platform().viewportScale(&s)) {
    vx = RoundHalfUp(float(vx) * s);
    vy = RoundHalfUp(float(vy) * s);
    vw = RoundHalfUp(float(vw) * s);
    vh = RoundHalfUp(float(vh) * s);
    if (s != 0 && Platform().windowClientSize) {
      int cw = 0, ch = 0;
      Platform().windowClientSize(&cw, &ch);
      // The right edge is divided by the scale before it is compared with the client width. With s
      // = 1.5, cw = 500, vx = 0 and vw = 900 the edge lies at 600, so vw is cut to 750. The height
      // is treated the same way.
      if (float(cw) < float(vx + vw) / s) vw = RoundHalfUp(s * float(cw)) - vx;
      if (float(ch) < float(vy + vh) / s) vh = RoundHalfUp(s * float(ch)) - vy;
    }
  }
  Gfx::Viewport vp;
  // These fields are unsigned, and a negative value would wrap round to a huge one.
  vp.X = uint32_t(std::max(vx, 0));
  vp.Y = uint32_t(std::max(vy, 0));
  vp.Width = uint32_t(std::max(vw, 0));
  vp.Height = uint32_t(std::max(vh, 0));
  vp.MinZ = 0.0f;
  vp.MaxZ = 1.0f;
  Gfx::Result hr = dev->SetViewport(&vp);
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  return Gfx::Succeeded(hr);
}

void TRendererImpl::Set2dProjection(float zNear, float zFar) {
  const TRect& v = viewport_;
  const TRect& s = screenRect_;
  // Works from viewport_, so the viewport has to be set first. What lies off the screen is cut
  // from the range just as ApplyDeviceViewport cuts it from the device's viewport: for (-50, 0,
  // 400, 300) on an 800 x 600 screen, x runs from 50 to 450 across 400 unscaled pixels, which
  // keeps one unit to one pixel.
  float left = v.left < s.left ? float(s.left - v.left) : 0.0f;
  float top = v.top < s.top ? float(s.top - v.top) : 0.0f;
  float right = float(v.right - v.left) - float(std::max(v.right - s.right, 0));
  float bottom = float(v.bottom - v.top) - float(std::max(v.bottom - s.bottom, 0));
  TMat4 m;
  // Direct3D 9 puts pixel centres at whole coordinates; the shift by half a unit lines texels up
  // with pixels.
  m.SetOrthoOffCenter(left + 0.5f, right + 0.5f, bottom + 0.5f, top + 0.5f, zNear, zFar);
  SetProjectionMatrix(m);
}

void TRendererImpl::SetClipRect(const TRect& r) {
  // Kept without the offset, and even when there is no device; only the device's scissor rectangle
  // is shifted.
  clipRect_ = r;
  Gfx::Device* dev = GetDevice();
  if (!dev) return;
  const TPoint offset = DrawOffset();
  Gfx::Rect scissor{r.left + offset.x, r.top + offset.y, r.right + offset.x, r.bottom + offset.y};
  Gfx::Result hr = dev->SetScissorRect(&scissor);
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  const TRect& s = screenRect_;
  // True as soon as one edge cuts into the screen. A rectangle that covers the whole screen clips
  // nothing, so the test is switched off for it.
  const bool inside = s.left < r.left || r.right < s.right || s.top < r.top || r.bottom < s.bottom;
  // Through the render-state table, shared with the state appliers.
  SetCachedRenderState(dev, Gfx::RS_SCISSORTESTENABLE, inside ? 1 : 0);
}

void TRendererImpl::ClearZBuffer(float depth) {
  Gfx::Device* dev = GetDevice();
  if (!dev) return;
  // The screen has no depth buffer of its own (the device is made without one): then there is nothing to clear,
  // and the device would refuse the call every frame.
  Gfx::Ref<Gfx::Surface> depthSurface;
  if (Gfx::Failed(dev->GetDepthStencilSurface(depthSurface.Out())) || !depthSurface) return;
  Gfx::Viewport saved;
  dev->GetViewport(&saved);
  Gfx::Viewport full;
  full.X = 0;
  full.Y = 0;
  full.Width = uint32_t(std::max(screenRect_.right - screenRect_.left, 0));
  full.Height = uint32_t(std::max(screenRect_.bottom - screenRect_.top, 0));
  full.MinZ = saved.MinZ;
  full.MaxZ = saved.MaxZ;
  // Clear without a list of rectangles works only inside the viewport. The viewport is therefore
  // widened to the whole screen rectangle for the call, with its depth range unchanged, and put
  // back afterwards.
  dev->SetViewport(&full);
  Gfx::Result hr = dev->Clear(0, nullptr, Gfx::CLEAR_ZBUFFER, 0, depth, 0);
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  dev->SetViewport(&saved);
}

// Leaves a depth surface that is already bound alone. A new one takes the size of the current
// render target, because Direct3D 9 wants the depth surface to be at least as large as the target.
bool TRendererImpl::EnsureDepthSurface() {
  Gfx::Device* dev = GetDevice();
  if (!dev) return false;
  Gfx::Ref<Gfx::Surface> present;
  if (Gfx::Succeeded(dev->GetDepthStencilSurface(present.Out())) && present) return true;
  Gfx::Ref<Gfx::Surface> target;
  Gfx::SurfaceDesc desc;
  if (Gfx::Failed(dev->GetRenderTarget(0, target.Out())) || !target || Gfx::Failed(target->GetDesc(&desc))) return false;
  Gfx::Ref<Gfx::Surface> depth;
  Gfx::Result hr = dev->CreateDepthStencilSurface(desc.Width, desc.Height, Gfx::FMT_D16, Gfx::MULTISAMPLE_NONE, 0, true,
                                                  depth.Out());
  if (Gfx::Failed(hr) || !depth)
    hr = dev->CreateDepthStencilSurface(desc.Width, desc.Height, Gfx::FMT_D32, Gfx::MULTISAMPLE_NONE, 0, true,
                                        depth.Out());
  if (Gfx::Failed(hr) || !depth) {
    LogDxError(hr, __LINE__);
    return false;
  }
  hr = dev->SetDepthStencilSurface(depth.Get());
  if (Gfx::Failed(hr)) {
    LogDxError(hr, __LINE__);
    return false;
  }
  // Remembered only after the device has accepted it. HandleDeviceEvent needs it to recognise this
  // surface among others and to unbind it.
  ownDepthSurface_ = depth;
  return true;
}

// ---- Transforms

void TRendererImpl::SetWorldMatrix(const TMat4& m) {
  if (Gfx::Device* dev = GetDevice()) {
    Gfx::Matrix d = ToMatrix(m);
    dev->SetTransform(Gfx::TS_WORLD, &d);
  }
}
void TRendererImpl::SetViewMatrix(const TMat4& m) {
  if (Gfx::Device* dev = GetDevice()) {
    Gfx::Matrix d = ToMatrix(m);
    dev->SetTransform(Gfx::TS_VIEW, &d);
  }
}
void TRendererImpl::SetProjectionMatrix(const TMat4& m) {
  if (Gfx::Device* dev = GetDevice()) {
    Gfx::Matrix d = ToMatrix(m);
    dev->SetTransform(Gfx::TS_PROJECTION, &d);
  }
}
// Leaves m untouched when there is no device or the query fails, so m should hold a usable value
// before the call. The two getters below do the same.
void TRendererImpl::GetWorldMatrix(TMat4& m) const {
  Gfx::Matrix d;
  if (Gfx::Device* dev = GetDevice(); dev && Gfx::Succeeded(dev->GetTransform(Gfx::TS_WORLD, &d))) m = FromMatrix(d);
}
void TRendererImpl::GetViewMatrix(TMat4& m) const {
  Gfx::Matrix d;
  if (Gfx::Device* dev = GetDevice(); dev && Gfx::Succeeded(dev->GetTransform(Gfx::TS_VIEW, &d))) m = FromMatrix(d);
}
void TRendererImpl::GetProjectionMatrix(TMat4& m) const {
  Gfx::Matrix d;
  if (Gfx::Device* dev = GetDevice(); dev && Gfx::Succeeded(dev->GetTransform(Gfx::TS_PROJECTION, &d)))
    m = FromMatrix(d);
}

// ---- Device events

void TRendererImpl::HandleDeviceEvent(int code) {
  // Up to the assignment of lastDeviceEvent_ the tests still see the previous event. In the
  // sequence 4, 1, 0 the first code pauses the loader, the second lets it go and resets the state
  // tables, and the third makes the cube map.
  if (code == 1 && loaderPaused_) {
    loaderPaused_ = false;
    if (Platform().pauseLoader) Platform().pauseLoader(false);
  }
  if (code == 0 && lastDeviceEvent_ == 1) MakeNormalizationCubeMap();
  if (code == 3) statisticsQuery_.Reset();
  // A repeated 4 does nothing here, and loaderPaused_ guards the pause as well, so the work lock
  // is taken only once before it is released.
  if (code == 4 && lastDeviceEvent_ != 4) {
    statisticsQuery_.Reset();
    if (!loaderPaused_) {
      if (Platform().pauseLoader) Platform().pauseLoader(true);
      loaderPaused_ = true;
    }
  }
  lastDeviceEvent_ = code;
  if (code == 1) {
    SetViewport(0, 0, screenRect_.right, screenRect_.bottom);
    if (Gfx::Device* dev = GetDevice())
      for (size_t i = 0; i < requested_.lights.size(); ++i) dev->LightEnable(uint32_t(i), false);
    device_.Reset();
    // A reset device is back at its default states, so the values remembered in the tables no
    // longer hold for it.
    ResetDeviceStateTables();
  }
  // A fresh or reset device draws again: the loss that BeginScene reported is over.
  if (code == 1 || code == 2) deviceLost_ = false;
  // Direct3D 9 refuses to reset a device while a reference to its back buffer is held.
  if (code == 2 || code == 3 || code == 4) savedRenderTarget_.Reset();
  if (code == 3 || code == 4) normalizationCubeMap_.Reset();
  // A depth surface made for the 2D pass is a default-pool resource: it must be gone before the device resets.
  if ((code == 1 || code == 3 || code == 4) && ownDepthSurface_) {
    // While the surface is bound the device holds it too, so it is unbound before the reference
    // here goes. If another surface is bound by now, that one stays.
    Gfx::Device* dev = GetDevice();
    Gfx::Ref<Gfx::Surface> current;
    if (dev && Gfx::Succeeded(dev->GetDepthStencilSurface(current.Out())) && current.Get() == ownDepthSurface_.Get())
      dev->SetDepthStencilSurface(nullptr);
    ownDepthSurface_.Reset();
  }
}

void TRendererImpl::MakeNormalizationCubeMap() {
  Gfx::Device* dev = GetDevice();
  // An existing cube is kept, so this makes a new one only on first use or after code 3 or 4 has
  // released it.
  if (!dev || normalizationCubeMap_) return;
  // In the managed pool the runtime keeps its own copy, so the cube does not stand in the way of a
  // device reset.
  Gfx::Result hr = dev->CreateCubeTexture(kCubeEdge, 1, 0, TDxTextureData::GetOpaqueFormat(), Gfx::POOL_MANAGED,
                                          normalizationCubeMap_.Out());
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  if (!normalizationCubeMap_) return;
  Gfx::SurfaceDesc desc;
  hr = normalizationCubeMap_->GetLevelDesc(0, &desc);
  if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  // Each face is computed straight into the cube; a face that cannot be locked stays unwritten and the cube is
  // used all the same.
  std::vector<uint32_t> pixels(size_t(kCubeEdge) * kCubeEdge);
  for (int face = 0; face < 6; ++face) {
    for (int y = 0; y < kCubeEdge; ++y)
      for (int x = 0; x < kCubeEdge; ++x) pixels[size_t(y) * kCubeEdge + x] = NormalizationTexel(face, x, y);
    Gfx::LockedRect locked;
    hr = normalizationCubeMap_->LockRect(Gfx::CubemapFace(face), 0, &locked, nullptr, 0);
    if (Gfx::Succeeded(hr)) {
      InsertSurface(locked, desc, kCubeEdge, kCubeEdge, false, pixels.data());
      hr = normalizationCubeMap_->UnlockRect(Gfx::CubemapFace(face), 0);
    }
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  }
}

// ---- Cursor

void TRendererImpl::SetCursorTexture(const TTexturePtr& texture, int hotX, int hotY) {
  if (!texture) return;
  // Blocks the caller until the texture is loaded, since its surface is needed right away.
  if (texture->loadState.load() != TAsset::Loaded) texture->LoadAndWait();
  Gfx::Texture* deviceTexture = texture->GetDeviceTexture();
  if (!deviceTexture) {
    LogWrite("ERROR setting cursor: Cursor surface null.");
    return;
  }
  Gfx::Ref<Gfx::Surface> surface;
  Gfx::Result hr = deviceTexture->GetSurfaceLevel(0, surface.Out());
  if (Gfx::Failed(hr)) {
    LogWrite("ERROR setting cursor: GetSurfaceLevel failed.");
    LogDxError(hr, __LINE__);
    return;
  }
  if (Gfx::Device* dev = GetDevice()) {
    hr = dev->SetCursorProperties(uint32_t(hotX), uint32_t(hotY), surface.Get());
    if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
  }
}

TPoint TRendererImpl::GetCursorPosition() const {
  TPoint p = Platform().cursorClientPosition ? Platform().cursorClientPosition() : TPoint(0, 0);
  TPoint offset = DrawOffset();
  // Takes off the letterbox offset that drawing adds: with an offset of (240, 0) the client point
  // (300, 50) is (60, 50) on the game's screen.
  return TPoint(p.x - offset.x, p.y - offset.y);
}

TPoint TRendererImpl::SetCursorPosition(int x, int y) {
  // An x of -1 only asks for the position and moves nothing; y is ignored then.
  if (x != -1)
    if (Gfx::Device* dev = GetDevice()) dev->SetCursorPosition(x, y, 0);
  return GetCursorPosition();
}

// ---- Options and statistics

void TRendererImpl::SetOption(const str& key, const str& value) {
  // Only the key "failure" has an effect, and that is a line in the log. No option is stored.
  if (key == str("failure")) LogWrite(StrFormat(str("DirectX Failure: %s"), value));
}

str TRendererImpl::GetOption(const str& key) const {
  if (key == str("gfxnull")) {
    // Answers "1" when there is no Direct3D object, with a missing hook counting as none, or when
    // the shutdown setting is "1". Other keys get an empty string.
    const bool noDriver = !(Platform().hasDriver && Platform().hasDriver());
    return (noDriver || GetSetting("shutdown") == str("1")) ? str("1") : str("0");
  }
  return str("");
}

void TRendererImpl::EnableResourceStats(bool on) {
  if (!on) {
    statisticsQuery_.Reset();
    return;
  }
  // Turning the statistics on twice keeps the existing query. If it cannot be created the pointer
  // stays null, and PrintResourceStats then does nothing.
  if (!statisticsQuery_) {
    if (Gfx::Device* dev = GetDevice()) {
      Gfx::Result hr = dev->CreateQuery(Gfx::QUERYTYPE_RESOURCEMANAGER, statisticsQuery_.Out());
      if (Gfx::Failed(hr)) LogDxError(hr, __LINE__);
    }
    if (!statisticsQuery_)
      LogWrite("Error creating D3DQUERYTYPE_RESOURCEMANAGER query: This requires that you're running the debug DX libs.");
  }
}

void TRendererImpl::PrintResourceStats() {
  if (!statisticsQuery_) return;
  statisticsQuery_->Issue(Gfx::ISSUE_END);
  Gfx::ResourceManagerData data;
  // S_FALSE means that the result is not ready, and the flush flag pushes queued commands out so
  // that it can become ready. The limit of 1000 tries keeps the caller from waiting for ever; the
  // text is then built from the data as it stands.
  for (int tries = 0; tries < 1000; ++tries) {
    data = Gfx::ResourceManagerData();
    if (statisticsQuery_->GetData(&data, sizeof data, Gfx::GETDATA_FLUSH) != Gfx::S_FALSE) break;
  }
  // The query returns figures for each resource type; only those for textures are printed.
  const Gfx::ResourceStats& t = data.stats[Gfx::RTYPE_TEXTURE];
  str text = StrPrintf(
      "This frame:\nThrashing                           %9s\nApprox bytes downloaded by DX       %9d\n"
      "Number of objects evicted           %9d\nNumber of objects created in VRAM   %9d\n"
      "Priority of last object evicted     %9d\nNumber of objects on device         %9d\n"
      "Number of objects on device in VRAM %9d\nPersistent data:\nNumber of objects in video memory   %9d\n"
      "Number of bytes in video memory     %9d\nTotal managed objects               %9d\n"
      "Total bytes of managed objects      %9d\n",
      t.bThrashing ? "true" : "false", int(t.ApproxBytesDownloaded), int(t.NumEvicts), int(t.NumVidCreates),
      int(t.LastPri), int(t.NumUsed), int(t.NumUsedInVidMem), int(t.WorkingSet), int(t.WorkingSetBytes),
      int(t.TotalManaged), int(t.TotalBytes));
  LogWrite(text);
}

}  // namespace QB50
