// The graphics-device half of the renderer: it records the states the front end and the effects ask
// for, sends the device only what differs from what it already has, draws, and owns the frame, render
// targets, viewport, clipping, transforms and the reaction to device events.
#pragma once

#include <cstdint>
#include <functional>

#include "core/render/draw_cache.h"
#include "core/render/render_state.h"
#include "core/runtime/maths.h"
#include "core/runtime/str.h"
#include "platform/gfx_device.h"

namespace QB50 {

class TRenderer;

// What the back end needs from the platform and application layers above the device. Each has a
// default that asks the platform framework (or answers "nothing"); the application and tests replace them
// before the renderer is made.
struct TRendererPlatform {
  std::function<Gfx::Device*()> device;
  // The adapter's description; false when there is no adapter information.
  std::function<bool(str* description)> adapterDescription;
  // Whether a driver object exists at all (no driver: the graphics layer counts as null).
  std::function<bool()> hasDriver;
  // The viewport scale: true when it is on, with its factor.
  std::function<bool(float* scale)> viewportScale;
  // Replaces the platform's scale factor for a while; restoreScaleFactor puts the configured one back.
  std::function<void(float scale)> setScaleFactor;
  std::function<void()> restoreScaleFactor;
  std::function<TPoint()> letterboxOffset;
  std::function<void(int* width, int* height)> windowClientSize;
  // The window manager's root screen rectangle.
  std::function<TRect()> rootScreenRect;
  // The multisample level of the current video mode.
  std::function<int()> multisampleLevel;
  std::function<void()> onOutOfVideoMemory;
  // Pauses (true) or resumes (false) the loader thread around a device loss.
  std::function<void(bool pause)> pauseLoader;
  std::function<void()> shutdownFramework;
  // The cursor position in window client coordinates.
  std::function<TPoint()> cursorClientPosition;
};

// Last value sent to the device per state; every byte 0xCD means unknown.
void ResetDeviceStateTables();
// Sends a render state unless the table says the device already has that value.
void SetCachedRenderState(Gfx::Device* dev, Gfx::RenderStateType state, uint32_t value);

class TRendererImpl {
 public:
  static constexpr int kTableStages = 4;

  explicit TRendererImpl(TRenderer& renderer);
  ~TRendererImpl();
  TRendererImpl(const TRendererImpl&) = delete;
  TRendererImpl& operator=(const TRendererImpl&) = delete;

  static TRendererImpl* GetInstance();
  // Installed before the renderer is made; missing entries keep their defaults.
  static void SetPlatform(const TRendererPlatform& platform);
  static const TRendererPlatform& GetPlatform();
  Gfx::Device* GetDevice() const;

  // ---- Requested states: stored only, sent by ApplyRenderState.
  void SetBlendMode(int mode) { requested_.blendMode = mode; }
  void SetBlendAlpha(bool on) { requested_.blendAlpha = on ? 1 : 0; }
  void SetWriteAlpha(bool on) { requested_.writeAlpha = on ? 1 : 0; }
  void SetAlphaRef(int ref) { requested_.alphaRef = ref & 0xFF; }
  void SetCullMode(int mode) { requested_.cullMode = mode; }
  void SetDepthTest(bool on) { requested_.depthTest = on ? 1 : 0; }
  void SetDepthWrite(bool on) { requested_.depthWrite = on ? 1 : 0; }
  void SetFilter(int filter) { requested_.filter = filter; }
  void SetTextureAddress(int u, int v, int stage);
  void SetShadeMode(int lightingMode) { requested_.lightingMode = lightingMode; }
  void SetTexture(const TTexturePtr& texture) { requested_.texture = texture; }
  TTexturePtr GetTexture() const { return requested_.texture; }
  void SetToonRampTexture(const TTexturePtr& texture) { requested_.toonRampTexture = texture; }
  // The name the 3D effects use for the same ramp.
  void SetToonTexture(const TTexturePtr& texture) { SetToonRampTexture(texture); }
  void SetMaterial(const TMaterial& material) { requested_.material = material; }
  void SetAmbientColor(const TColor& color) { requested_.ambientColor = color; }
  void SetLight(unsigned index, const TLight& light);

  // ---- Application and drawing
  void ApplyRenderState();
  int PrepareDraw(int kind, int primitiveType, unsigned count);
  void DrawVertices(int primitiveType, const TVertexSet& set);
  void DrawIndexedVertices(int primitiveType, const TVertexSet& set, const uint16_t* indices, unsigned indexCount);
  // Coverage images in the states a line list of screen vertices gets; false when the device cannot draw them.
  bool DrawCoverage(const Gfx::CoverageImage* images, unsigned count);
  void FillRect(const TRect& rect, const TColor& color, const TTexturePtr& texture);
  bool Begin2d();
  bool Begin3d();
  void End2d() {}
  void End3d() {}
  bool IsDeviceReady() const { return !deviceLost_; }
  unsigned GetMaxPrimitiveCount() const;
  bool IsMirage3Adapter();
  bool IsRadeon9600XtAdapter();

  // ---- Frames and targets
  bool BeginDraw();
  void EndDraw(int present);
  void PostEndDraw(int present) { (void)present; }
  bool BeginRenderTarget(const TTexturePtr& texture);
  void EndRenderTarget();

  // ---- Screen and views
  void SetScreenSize(int width, int height);
  void SetViewport(int left, int top, int right, int bottom);
  const TRect& GetViewport() const { return viewport_; }
  const TRect& GetScreenRect() const { return screenRect_; }
  const TRect& GetClipRect() const { return clipRect_; }
  void Set2dProjection(float zNear, float zFar);
  void SetClipRect(const TRect& r);
  void ClearZBuffer(float depth);
  // Gives the current target a depth surface of its size when the device has none set (the screen is made
  // without one); false when none could be made. The surface is let go of when the device is reset or lost.
  bool EnsureDepthSurface();

  // ---- Transforms: sent at once, no cache
  void SetWorldMatrix(const TMat4& m);
  void SetViewMatrix(const TMat4& m);
  void SetProjectionMatrix(const TMat4& m);
  void GetWorldMatrix(TMat4& m) const;
  void GetViewMatrix(TMat4& m) const;
  void GetProjectionMatrix(TMat4& m) const;

  // ---- Device events: 0 reset finished, 1 reset starting, 2 created, 3 destroyed, 4 lost
  void HandleDeviceEvent(int code);
  // Every sent state becomes unknown (video-mode changes); the device-state tables stay.
  void ResetDeviceStates() { device_.Reset(); }

  // ---- Cursor
  void SetCursorTexture(const TTexturePtr& texture, int hotX, int hotY);
  TPoint GetCursorPosition() const;
  TPoint SetCursorPosition(int x, int y);

  // ---- Options and statistics
  void SetOption(const str& key, const str& value);
  str GetOption(const str& key) const;
  void EnableResourceStats(bool on);
  void PrintResourceStats();

  // For tests and diagnostics.
  const TRenderStateCache& GetRequestedStates() const { return requested_; }
  const TRenderStateCache& GetDeviceStates() const { return device_; }
  bool IsLoaderPaused() const { return loaderPaused_; }
  Gfx::CubeTexture* GetNormalizationCubeMap() const { return normalizationCubeMap_.Get(); }

 private:
  bool SetBlendModeState(int mode);
  bool SetAlphaTest(int ref);
  bool ApplyShadeMode(int mode);
  void ApplyFilter(int filter);
  bool ApplyCullMode(int mode);
  void ApplyTextureAddresses();
  void ApplyTextureStages();
  void ApplyLights(Gfx::Device* dev, bool* stop);
  void SetVertexKind(int kind);
  void SetWireframe(bool on);
  void BindShaders(const uint32_t* pixelProgram, const uint32_t* vertexProgram);
  void SetupToonShading();
  // Made when a device reset has finished (the managed pool keeps it until the device goes away).
  void MakeNormalizationCubeMap();
  bool AdapterQuirk(int* cache, const char* name);
  bool ApplyDeviceViewport(const TRect& r);
  TPoint DrawOffset() const;
  void CaptureBackBuffer();
  // Puts back the depth surface, render target, screen rectangle and viewport that BeginRenderTarget saved.
  void RestoreScreenTarget(Gfx::Device* dev);

  TRenderer& renderer_;
  int mirageQuirk_ = 2;
  int radeonQuirk_ = 2;
  bool deviceLost_ = false;
  TRenderStateCache requested_;
  TRenderStateCache device_;
  TRect screenRect_;
  TRect savedScreenRect_;
  TRect viewport_;
  TRect clipRect_;
  bool loaderPaused_ = false;
  int lastDeviceEvent_ = 0;
  Gfx::Ref<Gfx::Surface> savedRenderTarget_;
  Gfx::Ref<Gfx::CubeTexture> normalizationCubeMap_;
  Gfx::Ref<Gfx::Query> statisticsQuery_;
  Gfx::Ref<Gfx::Surface> savedDepthSurface_;
  Gfx::Ref<Gfx::Surface> ownDepthSurface_;
};

// Logs a failed device call in the engine's "DX Error" form (and tells the application about
// video-memory exhaustion first).
void LogDxError(Gfx::Result hr, int line);

}  // namespace QB50
