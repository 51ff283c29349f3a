// The recording graphics device for tests: every call of the device interface (and of the
// resources and driver object it hands out) goes into an ordered log with decoded arguments.
// It keeps the current state values, answers with settable caps and format results, lets a test
// make any call fail, and draws nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx_device.h"
#include "platform/soft_device.h"
#include "platform/soft_resources.h"

namespace Gfx {

struct RecordedCall {
  RecordedCall() = default;
  RecordedCall(std::string name, std::string args = "", std::vector<int64_t> values = {})
      : name(std::move(name)), args(std::move(args)), values(std::move(values)) {}
  std::string name;             // "SetRenderState"
  std::string args;             // decoded: "RS_ALPHABLENDENABLE, 1"
  std::vector<int64_t> values;  // the numeric arguments in order (pointers as addresses, 0 for null)
  std::vector<uint8_t> data;    // vertex bytes of a draw (as the device would read them)
  std::vector<uint8_t> indices; // index bytes of an indexed draw
  Result result = D3D_OK;
  // "SetRenderState(RS_ALPHABLENDENABLE, 1)"
  std::string Text() const { return name + "(" + args + ")"; }
};

// Decoded names, also useful in test messages ("RS_ZENABLE", "BLEND_SRCALPHA", "FMT_A8R8G8B8").
std::string RenderStateName(uint32_t state);
std::string TextureStageStateName(uint32_t type);
std::string SamplerStateName(uint32_t type);
std::string FormatName(uint32_t format);
// A state value as text, named where the state takes an enum (blend factors, compare functions...).
std::string RenderStateValueText(uint32_t state, uint32_t value);
std::string TextureStageValueText(uint32_t type, uint32_t value);
std::string SamplerValueText(uint32_t type, uint32_t value);

class RecordingDevice final : public RefCounted<Device>, public ResourceCallHook {
 public:
  static Ref<RecordingDevice> Create(const PresentParameters& params = PresentParameters());
  ~RecordingDevice() override;

  // --- The log (safe to read from any thread)
  std::vector<RecordedCall> Calls() const;
  std::vector<std::string> CallTexts() const;
  std::vector<RecordedCall> CallsNamed(std::string_view name) const;
  size_t CountOf(std::string_view name) const;
  void ClearCalls();

  // --- Failure injection: the next `times` calls of that name (-1: every call until cleared) return
  // `result` and do nothing else. Resource calls ("LockRect", "UnlockRect", "GetSurfaceLevel"...) and
  // driver calls ("CheckDeviceFormat"...) can be failed the same way.
  void FailCall(const std::string& name, Result result, int times = 1);
  void ClearFailures();

  // --- Answers
  Caps& MutableCaps() { return caps_; }
  AdapterIdentifier& MutableIdentifier() { return identifier_; }
  // The answer of CheckDeviceFormat; default: the software device's answers.
  void SetFormatAnswers(std::function<Result(Format adapterFormat, uint32_t usage, ResourceType, Format)> answer);
  // Test hook: BeginScene and Present report the device lost until Reset succeeds.
  void SimulateDeviceLost();
  // The driver object whose calls go into this device's log and use its caps and answers.
  Ref<Direct3D> Driver();
  const SoftStates& States() const { return st_; }

  // --- Device interface
  Result TestCooperativeLevel() override;
  Result BeginScene() override;
  Result EndScene() override;
  Result Present() override;
  Result Reset(PresentParameters* params) override;
  Result GetDeviceCaps(Caps* caps) override;
  Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) override;
  uint32_t GetAvailableTextureMem() override;
  Result EvictManagedResources() override;
  Result SetDialogBoxMode(bool enable) override;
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

  // Hook of the resources this device made (and of its driver object).
  Result OnResourceCall(const char* call, const std::string& args) override;
  // Logs a call and answers with an injected failure or D3D_OK; used by the driver object too.
  Result Record(RecordedCall call);
  // Used by the driver object: the format answer, and the parameters of a "created" device.
  Result AnswerFormat(Format adapterFormat, uint32_t usage, ResourceType type, Format format);
  void AdoptParams(const PresentParameters& params);

 private:
  explicit RecordingDevice(const PresentParameters& params);
  Result Begin(const char* name, std::string args, std::vector<int64_t> values = {});
  void MakeBackBuffer();

  mutable std::mutex logMutex_;
  std::vector<RecordedCall> calls_;
  std::map<std::string, int> failures_;
  std::map<std::string, Result> failureResults_;
  std::recursive_mutex mutex_;
  std::shared_ptr<SoftDeviceLink> link_;
  PresentParameters params_;
  SoftStates st_;
  Caps caps_;
  AdapterIdentifier identifier_;
  std::function<Result(Format, uint32_t, ResourceType, Format)> formatAnswer_;
  Ref<Surface> backBuffer_;
  Ref<Surface> target_;
  Ref<Surface> depth_;
  bool lost_ = false;
  bool cursorShown_ = false;
};

}  // namespace Gfx
