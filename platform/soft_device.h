// The software graphics device: a Direct3D-9-style device that rasterises on the CPU into a 32-bit
// back buffer in memory, and the driver object that makes it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/gfx_device.h"
#include "platform/soft_device_frames.h"
#include "platform/soft_fills.h"
#include "platform/soft_resources.h"

namespace Gfx {

namespace Soft {
struct DrawSetup;
}

// The driver object of the software device: one adapter, described as "Quaybridge Software
// Rasterizer". Its capability and format answers are what the device really does. `desktop` is
// what GetAdapterDisplayMode reports (the window layer passes the real desktop size).
Ref<Direct3D> CreateSoftDirect3D(const DisplayMode& desktop = DisplayMode{1920, 1080, 60, FMT_X8R8G8B8});

// Caps of the software device (also the recording device's defaults).
Caps SoftDeviceCaps();
// The format answer of the software device for CheckDeviceFormat.
Result SoftCheckDeviceFormat(Format adapterFormat, uint32_t usage, ResourceType type, Format format);

// The lights and the shader constants: 4.6 KB that 2D drawing never changes, shared by copies of the states
// until one of them changes it (the frame log copies and compares the states at every change of them).
struct SoftLighting {
  std::map<uint32_t, Light> lights;
  std::map<uint32_t, bool> lightOn;
  float vsConst[256][4] = {};
  float psConst[32][4] = {};

  bool operator==(const SoftLighting& o) const;
};

// Every state the software device keeps; the pixel pipeline reads it at each draw.
struct SoftStates {
  uint32_t render[kRenderStateCount] = {};
  uint32_t stage[kMaxTextureStages][kTextureStageStateCount] = {};
  uint32_t sampler[kMaxSamplers][kSamplerStateCount] = {};
  Ref<BaseTexture> texture[kMaxTextureStages];
  Matrix world, view, projection;
  Viewport viewport;
  Rect scissor;
  Material material;
  uint32_t fvf = 0;
  Ref<VertexDeclaration> declaration;
  Ref<VertexShader> vertexShader;
  Ref<PixelShader> pixelShader;
  void SetDefaults();

  const SoftLighting& Lighting() const;
  // The lighting to be changed: this copy's own from then on.
  SoftLighting& EditLighting();
  // Both copies have the same lights and constants.
  bool SameLighting(const SoftStates& o) const { return lighting_ == o.lighting_ || Lighting() == o.Lighting(); }

  // The light queries and switch both devices answer the same way: INVALIDCALL for a light never set.
  Result GetLight(uint32_t index, Light* light) const;
  Result EnableLight(uint32_t index, bool enable);
  Result GetLightEnable(uint32_t index, bool* enable) const;

 private:
  std::shared_ptr<SoftLighting> lighting_;  // none: no light, every constant 0
};

// Read access to the back buffer: 32-bit words, bytes blue, green, red, alpha in memory.
struct SoftFrame {
  const uint32_t* pixels = nullptr;
  uint32_t width = 0, height = 0;
  uint32_t pitch = 0;  // in pixels
};

class SoftDevice final : public RefCounted<Device> {
 public:
  // A device with the given presentation parameters (back buffer X8R8G8B8 or A8R8G8B8).
  static Ref<SoftDevice> Create(const PresentParameters& params);
  ~SoftDevice() override;

  // --- Extras of the software device (not part of the device interface)
  // The back buffer as it is now (valid until the next Reset).
  SoftFrame BackBuffer();
  // Called by Present with the finished frame (the window layer uploads it, a headless run saves it).
  void SetPresentCallback(std::function<void(const SoftFrame&)> callback);
  uint64_t PresentCount() const { return presents_; }
  // Test hook: the device behaves as lost until Reset succeeds.
  void SimulateDeviceLost();
  // Test hook: the depth buffer's words as they are now (one per pixel at the format's precision; empty
  // without a depth buffer). Depth surfaces cannot be locked.
  SoftFrame DepthBuffer();
  // Sends every draw through the general triangle rasteriser (tests compare it with the fast paths).
  void SetForceGeneralPath(bool on) { forceGeneral_ = on; }
  // Hardware cursor image (A8R8G8B8, empty when none), hot spot, position and visibility.
  const SoftPlane& CursorImage() const { return cursor_; }
  void CursorHotSpot(uint32_t* x, uint32_t* y) const { *x = cursorHotX_, *y = cursorHotY_; }
  void CursorPosition(int* x, int* y) const { *x = cursorX_, *y = cursorY_; }
  bool CursorVisible() const { return cursorShown_; }
  const SoftStates& States() const { return st_; }
  // Frames presented without drawing, for they drew what the last one drew.
  uint64_t FramesRepeated() const { return repeated_; }
  // Frames drawn only where they differ from the last one.
  uint64_t FramesPatched() const { return patched_; }
  // The pixels those frames were drawn in.
  uint64_t PixelsPatched() const { return pixelsPatched_; }
  // Draws every frame in full, as if each differed everywhere from the last one: no frame is repeated or patched.
  // On from the start when the environment variable QUAYBRIDGE_DRAW_EVERY_FRAME is set (to anything but "" or "0").
  void SetDrawEveryFrame(bool on) { drawEveryFrame_ = on; }

  // --- Device interface
  Result TestCooperativeLevel() override;
  Result BeginScene() override;
  Result EndScene() override;
  Result Present() override;
  Result Reset(PresentParameters* params) override;
  Result GetDeviceCaps(Caps* caps) override;
  Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) override;
  uint32_t GetAvailableTextureMem() override;
  Result EvictManagedResources() override { return D3D_OK; }
  Result SetDialogBoxMode(bool) override { return D3D_OK; }
  Result Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z,
               uint32_t stencil) override;
  Result SetRenderState(RenderStateType state, uint32_t value) override;
  Result GetRenderState(RenderStateType state, uint32_t* value) override;
  Result SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value) override;
  Result GetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t* value) override;
  Result SetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value) override;
  Result GetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t* value) override;
  Result SetTexture(uint32_t stage, BaseTexture* texture) override;
  Result GetTexture(uint32_t stage, BaseTexture** texture) override;
  Result SetTransform(TransformStateType state, const Matrix* matrix) override;
  Result GetTransform(TransformStateType state, Matrix* matrix) override;
  Result SetViewport(const Viewport* viewport) override;
  Result GetViewport(Viewport* viewport) override;
  Result SetScissorRect(const Rect* rect) override;
  Result GetScissorRect(Rect* rect) override;
  Result SetLight(uint32_t index, const Light* light) override;
  Result GetLight(uint32_t index, Light* light) override;
  Result LightEnable(uint32_t index, bool enable) override;
  Result GetLightEnable(uint32_t index, bool* enable) override;
  Result SetMaterial(const Material* material) override;
  Result GetMaterial(Material* material) override;
  Result SetFVF(uint32_t fvf) override;
  Result GetFVF(uint32_t* fvf) override;
  Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) override;
  Result SetVertexDeclaration(VertexDeclaration* decl) override;
  Result CreateVertexShader(const uint32_t* function, VertexShader** shader) override;
  Result SetVertexShader(VertexShader* shader) override;
  Result CreatePixelShader(const uint32_t* function, PixelShader** shader) override;
  Result SetPixelShader(PixelShader* shader) override;
  Result SetVertexShaderConstantF(uint32_t startRegister, const float* data, uint32_t count) override;
  Result SetPixelShaderConstantF(uint32_t startRegister, const float* data, uint32_t count) override;
  Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                         uint32_t stride) override;
  Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                uint32_t primitiveCount, const void* indices, Format indexFormat,
                                const void* vertices, uint32_t stride) override;
  Result DrawCoverage(const CoverageImage* images, uint32_t count) override;
  Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                       Texture** texture) override;
  Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                           CubeTexture** texture) override;
  Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                     Surface** surface) override;
  Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultisampleType ms, uint32_t msQuality,
                            bool lockable, Surface** surface) override;
  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultisampleType ms,
                                   uint32_t msQuality, bool discard, Surface** surface) override;
  Result CreateQuery(QueryType type, Query** query) override;
  Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, Surface** surface) override;
  Result GetRenderTarget(uint32_t index, Surface** surface) override;
  Result SetRenderTarget(uint32_t index, Surface* surface) override;
  Result GetDepthStencilSurface(Surface** surface) override;
  Result SetDepthStencilSurface(Surface* surface) override;
  Result GetRenderTargetData(Surface* renderTarget, Surface* destSurface) override;
  Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                     TextureFilterType filter) override;
  Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) override;
  Result SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) override;
  void SetCursorPosition(int x, int y, uint32_t flags) override;
  bool ShowCursor(bool show) override;

 private:
  explicit SoftDevice(const PresentParameters& params);
  Result MakeSwapChain(const PresentParameters& params);
  Result Draw(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t vertexCount,
              uint32_t stride, const void* indices, bool index32);
  bool SetUpPixels(Soft::DrawSetup& ds, bool toonPs);
  Result ClearNow(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z);
  Result DrawCoverageNow(const CoverageImage* images, uint32_t count);
  // --- The back buffer's frames (see soft_device_frames.h)
  // Whether a clear or draw of the back buffer in the current states may be kept in the frame's log (clears
  // come outside scenes as well).
  bool Recordable(bool clear = false) const;
  // Whether the frame's commands are still logged, with one more that sets every pixel of the back buffer
  // (`startsFrame`) or not: a frame is logged from a first command that does.
  bool Logging(bool startsFrame);
  // Logs a command of the back buffer (copied, in the current states) and answers it. `now` makes the call (in
  // the current states); while the back buffer holds the last frame's picture the command is held back, and the
  // call only answers and measures it (see recording_).
  template <class Now>
  Result Record(SoftCommand& c, Now&& now);
  Result LoggedDraw(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t vertexCount,
                    uint32_t stride, const void* indices, bool index32);
  // The command is the last frame's command k, in the same states.
  bool SameAsLast(const SoftCommand& c, size_t k);
  // Draws the frame's commands (each in its states) into the back buffer; when `clips` is given, only inside
  // those rectangles (which share no pixels).
  void Replay(const std::vector<Rect>* clips);
  // Draws the commands held back (before anything reads or changes what they read).
  void DrawHeld();
  // Draws the held commands only where the frame differs from the last one, whose picture the back buffer holds;
  // false when that cannot be told or is not worth it (nothing drawn).
  bool DrawDamage();
  // The back buffer is read or changed by other means than the frame's commands, or a command is not logged:
  // this frame cannot stand for a later one.
  void FrameUnlogged();
  void EndFrame();
  bool BackBufferHeldOutside() const;
  // The depth buffer's pixels inside r may have been written (see SoftLevel::depthDirty).
  void DepthWritten(const Rect& r);

  std::recursive_mutex mutex_;
  std::shared_ptr<SoftDeviceLink> link_;
  PresentParameters params_;
  SoftStates st_;
  Ref<SoftSurface> backBuffer_;
  Ref<SoftSurface> autoDepth_;
  Ref<SoftSurface> target_;
  Ref<SoftSurface> depth_;
  // Clears and fills of the back buffer not done yet (see SoftFills).
  SoftFills fills_;
  bool inScene_ = false;
  bool forceGeneral_ = false;
  bool drawEveryFrame_ = false;
  uint64_t presents_ = 0;
  std::function<void(const SoftFrame&)> presentCallback_;
  // This frame's back-buffer commands and the last frame's (see soft_device_frames.h).
  SoftFrameLog lastFrame_, thisFrame_;
  // The back buffer holds what lastFrame_ draws, whatever it held before.
  bool lastKnown_ = false;
  // thisFrame_ holds every command of the frame so far, the first of them setting every pixel.
  bool thisComplete_ = true;
  // thisFrame_'s commands are not drawn yet: each is the last frame's at its place.
  bool holding_ = false;
  // The back buffer was handed out this frame.
  bool handedOut_ = false;
  uint64_t repeated_ = 0;
  uint64_t patched_ = 0;
  uint64_t pixelsPatched_ = 0;
  // A held command differs from the last frame's at its place.
  bool differs_ = false;
  // Set while a command is recorded: the call stores in its bounds the pixels it may write (a draw its pieces
  // too), and with measureOnly_ it draws nothing (answering as it would).
  SoftCommand* recording_ = nullptr;
  bool measureOnly_ = false;
  // Set while a frame is drawn in part: what draws and clears write is limited to it.
  const Rect* damageClip_ = nullptr;
  SoftDamage damage_;
  // Counts changes of the states other than the bound textures.
  uint64_t statesChanged_ = 1;
  SoftPlane cursor_;
  uint32_t cursorHotX_ = 0, cursorHotY_ = 0;
  int cursorX_ = 0, cursorY_ = 0;
  bool cursorShown_ = false;
};

}  // namespace Gfx
