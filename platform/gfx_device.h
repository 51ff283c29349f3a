// The graphics-device interface: the Direct3D-9-style device, its driver object and its
// reference-counted resources. Implemented by the software device and the recording device.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/gfx_types.h"

namespace Gfx {

// Base of every reference-counted object of the interface. A new object starts with one
// reference owned by whoever created it; Release deletes it when the count reaches zero.
class Unknown {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~Unknown() = default;
};

// Owning pointer that holds one reference (the role of a COM smart pointer).
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Takes over a reference the caller already owns (as a Create call hands out).
  static Ref Adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static Ref Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  Ref(const Ref<U>& o) : p_(o.Get()) {
    if (p_) p_->AddRef();
  }
  ~Ref() { Reset(); }
  Ref& operator=(const Ref& o) {
    Ref(o).Swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    Ref(std::move(o)).Swap(*this);
    return *this;
  }
  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  void Swap(Ref& o) noexcept { std::swap(p_, o.p_); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held and hands out the slot.
  T** Out() {
    Reset();
    return &p_;
  }
  // Gives the reference to the caller.
  T* Detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const Ref<T>& a, const Ref<U>& b) {
  return a.Get() == b.Get();
}

// A shared implementation of the reference count for concrete classes.
template <class Base>
class RefCounted : public Base {
 public:
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  uint32_t RefCount() const { return refs_.load(); }

 private:
  std::atomic<uint32_t> refs_{1};
};

class Resource : public Unknown {
 public:
  virtual ResourceType GetType() = 0;
  virtual void PreLoad() = 0;
};

class Surface : public Resource {
 public:
  virtual Result GetDesc(SurfaceDesc* desc) = 0;
  // rect null: the whole surface. Pitch is in bytes.
  virtual Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
  virtual Result UnlockRect() = 0;
};

class BaseTexture : public Resource {
 public:
  virtual uint32_t GetLevelCount() = 0;
  virtual void GenerateMipSubLevels() = 0;
};

class Texture : public BaseTexture {
 public:
  virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
  virtual Result GetSurfaceLevel(uint32_t level, Surface** surface) = 0;
  virtual Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
  virtual Result UnlockRect(uint32_t level) = 0;
};

class CubeTexture : public BaseTexture {
 public:
  virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
  virtual Result GetCubeMapSurface(CubemapFace face, uint32_t level, Surface** surface) = 0;
  virtual Result LockRect(CubemapFace face, uint32_t level, LockedRect* locked, const Rect* rect,
                          uint32_t flags) = 0;
  virtual Result UnlockRect(CubemapFace face, uint32_t level) = 0;
};

class Query : public Unknown {
 public:
  virtual QueryType GetType() = 0;
  virtual uint32_t GetDataSize() = 0;
  virtual Result Issue(uint32_t flags) = 0;
  // S_FALSE while the data is not ready yet.
  virtual Result GetData(void* data, uint32_t size, uint32_t flags) = 0;
};

class VertexShader : public Unknown {};
class PixelShader : public Unknown {};
class VertexDeclaration : public Unknown {};

class Device : public Unknown {
 public:
  // Frames and presentation
  virtual Result TestCooperativeLevel() = 0;
  virtual Result BeginScene() = 0;
  virtual Result EndScene() = 0;
  virtual Result Present() = 0;
  virtual Result Reset(PresentParameters* params) = 0;
  virtual Result GetDeviceCaps(Caps* caps) = 0;
  virtual Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) = 0;
  virtual uint32_t GetAvailableTextureMem() = 0;
  virtual Result EvictManagedResources() = 0;
  virtual Result SetDialogBoxMode(bool enable) = 0;

  // Clears the target and/or depth; rects null: the viewport (cut by the scissor when enabled).
  virtual Result Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z,
                       uint32_t stencil) = 0;

  // States
  virtual Result SetRenderState(RenderStateType state, uint32_t value) = 0;
  virtual Result GetRenderState(RenderStateType state, uint32_t* value) = 0;
  virtual Result SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value) = 0;
  virtual Result GetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t* value) = 0;
  virtual Result SetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value) = 0;
  virtual Result GetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t* value) = 0;
  virtual Result SetTexture(uint32_t stage, BaseTexture* texture) = 0;
  virtual Result GetTexture(uint32_t stage, BaseTexture** texture) = 0;

  // Transforms, viewport, scissor
  virtual Result SetTransform(TransformStateType state, const Matrix* matrix) = 0;
  virtual Result GetTransform(TransformStateType state, Matrix* matrix) = 0;
  virtual Result SetViewport(const Viewport* viewport) = 0;
  virtual Result GetViewport(Viewport* viewport) = 0;
  virtual Result SetScissorRect(const Rect* rect) = 0;
  virtual Result GetScissorRect(Rect* rect) = 0;

  // Fixed-function lighting
  virtual Result SetLight(uint32_t index, const Light* light) = 0;
  virtual Result GetLight(uint32_t index, Light* light) = 0;
  virtual Result LightEnable(uint32_t index, bool enable) = 0;
  virtual Result GetLightEnable(uint32_t index, bool* enable) = 0;
  virtual Result SetMaterial(const Material* material) = 0;
  virtual Result GetMaterial(Material* material) = 0;

  // Vertex formats and programs
  virtual Result SetFVF(uint32_t fvf) = 0;
  virtual Result GetFVF(uint32_t* fvf) = 0;
  virtual Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) = 0;
  virtual Result SetVertexDeclaration(VertexDeclaration* decl) = 0;
  virtual Result CreateVertexShader(const uint32_t* function, VertexShader** shader) = 0;
  virtual Result SetVertexShader(VertexShader* shader) = 0;
  virtual Result CreatePixelShader(const uint32_t* function, PixelShader** shader) = 0;
  virtual Result SetPixelShader(PixelShader* shader) = 0;
  virtual Result SetVertexShaderConstantF(uint32_t startRegister, const float* data, uint32_t vector4fCount) = 0;
  virtual Result SetPixelShaderConstantF(uint32_t startRegister, const float* data, uint32_t vector4fCount) = 0;

  // Drawing from the caller's memory
  virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                 uint32_t stride) = 0;
  virtual Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                        uint32_t primitiveCount, const void* indices, Format indexFormat,
                                        const void* vertices, uint32_t stride) = 0;

  // Not a Direct3D 9 operation; the text renderer is its only caller. Draws coverage images as if every pixel
  // were a pretransformed one-pixel span of its palette colour drawn with the current states, one image after
  // the other in order, pixels outside the viewport and scissor left alone. A count of 0 only asks whether the
  // device has the operation (D3D_OK). D3DERR_NOTAVAILABLE: the device, or the current states, cannot; nothing
  // was drawn, and the caller draws the spans as lines instead.
  virtual Result DrawCoverage(const CoverageImage* images, uint32_t count) {
    (void)images, (void)count;
    return D3DERR_NOTAVAILABLE;
  }

  // Resources
  virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                               Pool pool, Texture** texture) = 0;
  virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                   CubeTexture** texture) = 0;
  virtual Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                             Surface** surface) = 0;
  virtual Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultisampleType ms,
                                    uint32_t msQuality, bool lockable, Surface** surface) = 0;
  virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultisampleType ms,
                                           uint32_t msQuality, bool discard, Surface** surface) = 0;
  virtual Result CreateQuery(QueryType type, Query** query) = 0;

  // Targets and copies
  virtual Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, Surface** surface) = 0;
  virtual Result GetRenderTarget(uint32_t index, Surface** surface) = 0;
  virtual Result SetRenderTarget(uint32_t index, Surface* surface) = 0;
  virtual Result GetDepthStencilSurface(Surface** surface) = 0;
  virtual Result SetDepthStencilSurface(Surface* surface) = 0;
  // Copies a render target (default pool) into a system-memory surface of the same size and format.
  virtual Result GetRenderTargetData(Surface* renderTarget, Surface* destSurface) = 0;
  virtual Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                             TextureFilterType filter) = 0;
  virtual Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) = 0;

  // Hardware cursor
  virtual Result SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) = 0;
  virtual void SetCursorPosition(int x, int y, uint32_t flags) = 0;
  virtual bool ShowCursor(bool show) = 0;
};

// The driver object (the role of the Direct3D object): adapters, capabilities, format answers
// and device creation.
class Direct3D : public Unknown {
 public:
  virtual uint32_t GetAdapterCount() = 0;
  virtual Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* id) = 0;
  virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) = 0;
  virtual Result CheckDeviceType(uint32_t adapter, DevType type, Format adapterFormat, Format backBufferFormat,
                                 bool windowed) = 0;
  virtual Result CheckDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat, uint32_t usage,
                                   ResourceType resourceType, Format checkFormat) = 0;
  virtual Result CheckDeviceMultiSampleType(uint32_t adapter, DevType type, Format surfaceFormat, bool windowed,
                                            MultisampleType ms, uint32_t* qualityLevels) = 0;
  virtual Result CheckDepthStencilMatch(uint32_t adapter, DevType type, Format adapterFormat,
                                        Format renderTargetFormat, Format depthStencilFormat) = 0;
  virtual Result GetDeviceCaps(uint32_t adapter, DevType type, Caps* caps) = 0;
  virtual Result CreateDevice(uint32_t adapter, DevType type, void* focusWindow, uint32_t behaviorFlags,
                              PresentParameters* params, Device** device) = 0;
};

}  // namespace Gfx
