// The capturing driver object and device (see frame_capture.h).
#include "bench/frame_capture.h"

#include <algorithm>

namespace Bench {

using namespace Gfx;

namespace {

// The texels of level 0 of a texture as A8R8G8B8 words (empty for formats other than the 32-bit ones).
std::vector<uint32_t> Level0Texels(Texture* t, const SurfaceDesc& desc) {
  // The result is also empty when the level cannot be locked, so the caller has one test,
  // `empty()`, for every case in which the texels could not be read.
  std::vector<uint32_t> out;
  if (desc.Format != FMT_A8R8G8B8 && desc.Format != FMT_X8R8G8B8) return out;
  LockedRect lr;
  if (Failed(t->LockRect(0, &lr, nullptr, LOCK_READONLY))) return out;
  out.resize(size_t(desc.Width) * desc.Height);
  // `lr.Pitch` counts bytes and may exceed the row's own size, so rows are copied one by one and
  // come out packed. With a width of 100 and a pitch of 512, row 2 is read from byte 1024 and
  // written from word 200.
  for (uint32_t y = 0; y < desc.Height; ++y)
    std::memcpy(&out[size_t(y) * desc.Width], static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch,
                size_t(desc.Width) * 4);
  t->UnlockRect(0);
  // The top byte of an X8R8G8B8 texel carries no meaning, so it is set to opaque: 0x00336699
  // becomes 0xFF336699. Users of the texels can then treat both formats as A8R8G8B8.
  if (desc.Format == FMT_X8R8G8B8)
    for (uint32_t& p : out) p |= 0xFF000000u;
  return out;
}

// Wraps the software device: each call goes on to `inner_`, and between StartCapture and the
// Present that ends the chosen frame, the calls that set state or draw are also stored in `out_`.
// They are stored twice over: as functions in `calls` that own their arguments, for replay on a
// device, and, for what reaches the back buffer, as plain data in `drawn`.
class CapturingDevice final : public RefCounted<Device> {
 public:
  // `inner` must be a software device, as the cast to `soft_` is unchecked. `soft_` is read from
  // `inner_`, not from the moved parameter, which works because `inner_` is declared first and so
  // is initialised first.
  CapturingDevice(Ref<Device> inner, const PresentParameters& params, int frame, CapturedFrame* out)
      : inner_(std::move(inner)), soft_(static_cast<SoftDevice*>(inner_.Get())), params_(params), frame_(frame),
        out_(out) {
    FindBackBuffer();
    // No present comes before frame 1, so its capture has to begin here; later frames begin in
    // Present.
    if (frame_ == 1) StartCapture();
  }

  Result TestCooperativeLevel() override { return inner_->TestCooperativeLevel(); }
  Result BeginScene() override {
    // The call is kept before it is made, and whatever its result, so the replay makes the same
    // attempts in the same order.
    Keep([](Device* d) { d->BeginScene(); });
    return inner_->BeginScene();
  }
  Result EndScene() override {
    Keep([](Device* d) { d->EndScene(); });
    return inner_->EndScene();
  }
  Result Present() override {
    const Result r = inner_->Present();
    ++presents_;
    // The picture is read after the inner Present has returned. Once the frame is complete
    // capturing stops for good, since `presents_` only grows and the start test below matches a
    // single count.
    if (capturing_) {
      const SoftFrame f = soft_->BackBuffer();
      out_->picture.resize(size_t(f.width) * f.height);
      // This pitch counts pixels, not bytes as in a locked rectangle, so it is added to the 32-bit
      // pixel pointer without a cast.
      for (uint32_t y = 0; y < f.height; ++y)
        std::memcpy(&out_->picture[size_t(y) * f.width], f.pixels + size_t(y) * f.pitch, size_t(f.width) * 4);
      out_->calls.push_back([](Device* d) { d->Present(); });
      out_->complete = true;
      capturing_ = false;
    } else if (presents_ + 1 == frame_) {
      // The present that ends the frame before the chosen one starts the capture. With `frame_` 3,
      // the second Present makes `presents_` 2, 2 + 1 equals 3 and the capture starts; the third
      // Present finishes it.
      StartCapture();
    }
    return r;
  }
  Result Reset(PresentParameters* params) override {
    Unsupported("Reset");
    const Result r = inner_->Reset(params);
    // The parameters are read after the call, so that anything the device changed in them is
    // included. A later StartCapture makes the replay device from them.
    if (params && !Failed(r)) params_ = *params;
    FindBackBuffer();
    return r;
  }
  Result GetDeviceCaps(Caps* caps) override { return inner_->GetDeviceCaps(caps); }
  Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) override {
    return inner_->GetDisplayMode(swapChain, mode);
  }
  uint32_t GetAvailableTextureMem() override { return inner_->GetAvailableTextureMem(); }
  Result EvictManagedResources() override { return inner_->EvictManagedResources(); }
  Result SetDialogBoxMode(bool enable) override { return inner_->SetDialogBoxMode(enable); }

  Result Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z,
               uint32_t stencil) override {
    if (capturing_) {
      // The rectangles belong to the caller and may be gone by the time of the replay, so they are
      // copied. A null pointer gives an empty range and an empty vector.
      std::vector<Rect> kept(rects ? rects : nullptr, rects ? rects + rectCount : nullptr);
      // Remembers that null was passed, so that the replay passes null with the original count
      // again and not the pointer of an empty vector.
      const bool whole = !rects;
      Keep([=](Device* d) {
        d->Clear(whole ? rectCount : uint32_t(kept.size()), whole ? nullptr : kept.data(), flags, color, z, stencil);
      });
      // `drawn` lists only what changes the back buffer's colours. A clear of depth or stencil
      // alone is still in `calls`, where the replay device needs it.
      if ((flags & CLEAR_TARGET) && onBackBuffer_) {
        CapturedCall c = Call(CapturedCall::kClear);
        c.flags = flags, c.color = color, c.rects = kept;
        out_->drawn.push_back(std::move(c));
      }
    }
    return inner_->Clear(rectCount, rects, flags, color, z, stencil);
  }

  Result SetRenderState(RenderStateType state, uint32_t value) override {
    Keep([=](Device* d) { d->SetRenderState(state, value); });
    return inner_->SetRenderState(state, value);
  }
  // Getters are passed on without being kept, as they change nothing that a replay would have to
  // repeat.
  Result GetRenderState(RenderStateType state, uint32_t* value) override {
    return inner_->GetRenderState(state, value);
  }
  Result SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value) override {
    Keep([=](Device* d) { d->SetTextureStageState(stage, type, value); });
    return inner_->SetTextureStageState(stage, type, value);
  }
  Result GetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t* value) override {
    return inner_->GetTextureStageState(stage, type, value);
  }
  Result SetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value) override {
    Keep([=](Device* d) { d->SetSamplerState(sampler, type, value); });
    return inner_->SetSamplerState(sampler, type, value);
  }
  Result GetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t* value) override {
    return inner_->GetSamplerState(sampler, type, value);
  }
  Result SetTexture(uint32_t stage, BaseTexture* texture) override {
    if (capturing_) {
      // The texture belongs to the game's device and cannot be bound on the replay device, so it
      // is copied at this bind, or found among the earlier copies, and the kept call refers to the
      // copy by its index.
      const int i = CopyOf(texture);
      // The local pointer keeps the function from capturing `this`, as the device may be gone when
      // the frame is drawn again. The CapturedFrame must therefore stay at the same address for as
      // long as its calls are used.
      CapturedFrame* out = out_;
      Keep([=](Device* d) { d->SetTexture(stage, i < 0 ? nullptr : out->textures[size_t(i)].copy.Get()); });
    }
    return inner_->SetTexture(stage, texture);
  }
  Result GetTexture(uint32_t stage, BaseTexture** texture) override { return inner_->GetTexture(stage, texture); }

  Result SetTransform(TransformStateType state, const Matrix* matrix) override {
    // What the pointer refers to is copied by value, since the caller may change or free it after
    // the call. A null pointer is not kept but still goes to the inner device, which decides the
    // result. The other setters taking a pointer to a structure work the same way.
    if (capturing_ && matrix) {
      const Matrix m = *matrix;
      Keep([=](Device* d) { d->SetTransform(state, &m); });
    }
    return inner_->SetTransform(state, matrix);
  }
  Result GetTransform(TransformStateType state, Matrix* matrix) override {
    return inner_->GetTransform(state, matrix);
  }
  Result SetViewport(const Viewport* viewport) override {
    if (capturing_ && viewport) {
      const Viewport v = *viewport;
      Keep([=](Device* d) { d->SetViewport(&v); });
    }
    return inner_->SetViewport(viewport);
  }
  Result GetViewport(Viewport* viewport) override { return inner_->GetViewport(viewport); }
  Result SetScissorRect(const Rect* rect) override {
    if (capturing_ && rect) {
      const Rect r = *rect;
      Keep([=](Device* d) { d->SetScissorRect(&r); });
    }
    return inner_->SetScissorRect(rect);
  }
  Result GetScissorRect(Rect* rect) override { return inner_->GetScissorRect(rect); }

  Result SetLight(uint32_t index, const Light* light) override {
    if (capturing_ && light) {
      const Light l = *light;
      Keep([=](Device* d) { d->SetLight(index, &l); });
    }
    return inner_->SetLight(index, light);
  }
  Result GetLight(uint32_t index, Light* light) override { return inner_->GetLight(index, light); }
  Result LightEnable(uint32_t index, bool enable) override {
    Keep([=](Device* d) { d->LightEnable(index, enable); });
    return inner_->LightEnable(index, enable);
  }
  Result GetLightEnable(uint32_t index, bool* enable) override { return inner_->GetLightEnable(index, enable); }
  Result SetMaterial(const Material* material) override {
    if (capturing_ && material) {
      const Material m = *material;
      Keep([=](Device* d) { d->SetMaterial(&m); });
    }
    return inner_->SetMaterial(material);
  }
  Result GetMaterial(Material* material) override { return inner_->GetMaterial(material); }

  Result SetFVF(uint32_t fvf) override {
    Keep([=](Device* d) { d->SetFVF(fvf); });
    return inner_->SetFVF(fvf);
  }
  Result GetFVF(uint32_t* fvf) override { return inner_->GetFVF(fvf); }
  Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) override {
    return inner_->CreateVertexDeclaration(elements, decl);
  }
  // Program objects of the software device hold no device state: the replay device takes them as they are.
  Result SetVertexDeclaration(VertexDeclaration* decl) override {
    // The kept function owns this reference, so the declaration can still be set at replay after
    // the game has released its own. The shaders below are held in the same way.
    Ref<VertexDeclaration> kept = Ref<VertexDeclaration>::Share(decl);
    Keep([=](Device* d) { d->SetVertexDeclaration(kept.Get()); });
    return inner_->SetVertexDeclaration(decl);
  }
  Result CreateVertexShader(const uint32_t* function, VertexShader** shader) override {
    return inner_->CreateVertexShader(function, shader);
  }
  Result SetVertexShader(VertexShader* shader) override {
    Ref<VertexShader> kept = Ref<VertexShader>::Share(shader);
    Keep([=](Device* d) { d->SetVertexShader(kept.Get()); });
    return inner_->SetVertexShader(shader);
  }
  Result CreatePixelShader(const uint32_t* function, PixelShader** shader) override {
    return inner_->CreatePixelShader(function, shader);
  }
  Result SetPixelShader(PixelShader* shader) override {
    Ref<PixelShader> kept = Ref<PixelShader>::Share(shader);
    Keep([=](Device* d) { d->SetPixelShader(kept.Get()); });
    return inner_->SetPixelShader(shader);
  }
  Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
    if (capturing_ && data) {
      // `count` is in registers of four floats: 3 registers copy 12 floats.
      std::vector<float> kept(data, data + size_t(count) * 4);
      Keep([=](Device* d) { d->SetVertexShaderConstantF(start, kept.data(), count); });
    }
    return inner_->SetVertexShaderConstantF(start, data, count);
  }
  Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
    if (capturing_ && data) {
      std::vector<float> kept(data, data + size_t(count) * 4);
      Keep([=](Device* d) { d->SetPixelShaderConstantF(start, kept.data(), count); });
    }
    return inner_->SetPixelShaderConstantF(start, data, count);
  }

  Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                         uint32_t stride) override {
    if (capturing_ && vertices) {
      // The call gives a number of primitives, not of vertices, so the bytes to copy have to be
      // worked out. A triangle list of 2 primitives has 6 vertices, which at a stride of 24 makes
      // 144 bytes.
      const uint32_t n = VerticesForPrimitives(type, primitiveCount);
      const auto* p = static_cast<const uint8_t*>(vertices);
      std::vector<uint8_t> kept(p, p + size_t(n) * stride);
      Keep([=](Device* d) { d->DrawPrimitiveUP(type, primitiveCount, kept.data(), stride); });
      Drawn(type, primitiveCount, kept, stride);
    }
    return inner_->DrawPrimitiveUP(type, primitiveCount, vertices, stride);
  }
  Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                uint32_t primitiveCount, const void* indices, Format indexFormat,
                                const void* vertices, uint32_t stride) override {
    if (capturing_ && vertices && indices) {
      const uint32_t n = VerticesForPrimitives(type, primitiveCount);
      const size_t indexBytes = indexFormat == FMT_INDEX32 ? 4 : 2;
      const auto* p = static_cast<const uint8_t*>(vertices);
      const auto* ip = static_cast<const uint8_t*>(indices);
      // Indices count from the start of the vertex pointer, not from `minVertexIndex`, so the
      // unused leading vertices are copied too and the indices stay valid unchanged. With a
      // minimum of 4, 8 vertices and a stride of 20, that is 12 * 20 = 240 bytes.
      std::vector<uint8_t> keptVertices(p, p + (size_t(minVertexIndex) + numVertices) * stride);
      std::vector<uint8_t> keptIndices(ip, ip + n * indexBytes);
      Keep([=](Device* d) {
        d->DrawIndexedPrimitiveUP(type, minVertexIndex, numVertices, primitiveCount, keptIndices.data(),
                                  indexFormat, keptVertices.data(), stride);
      });
      // The replay of the picture takes the vertices in drawing order.
      std::vector<uint8_t> expanded(size_t(n) * stride);
      // Each index is replaced by the vertex it names, so `drawn` needs no index data. The indices
      // 0, 1, 2, 2, 1, 3 turn 4 vertices into 6, with vertices 1 and 2 written twice.
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t at = 0;
        if (indexBytes == 4) std::memcpy(&at, ip + i * 4, 4);
        else {
          // A 16-bit index is read through memcpy, which puts no demand on the alignment of the
          // caller's pointer, and is then widened.
          uint16_t s = 0;
          std::memcpy(&s, ip + i * 2, 2);
          at = s;
        }
        if (size_t(at + 1) * stride <= keptVertices.size())
          std::memcpy(&expanded[size_t(i) * stride], &keptVertices[size_t(at) * stride], stride);
      }
      Drawn(type, primitiveCount, expanded, stride);
    }
    return inner_->DrawIndexedPrimitiveUP(type, minVertexIndex, numVertices, primitiveCount, indices, indexFormat,
                                          vertices, stride);
  }
  Result DrawCoverage(const CoverageImage* images, uint32_t count) override {
    // Unlike the other draws, this one is made first and kept only if it returned exactly D3D_OK,
    // so a call the device did not carry out in full leaves no trace in the frame. Any other
    // success code is left out as well.
    const Result r = inner_->DrawCoverage(images, count);
    if (capturing_ && images && count > 0 && r == D3D_OK) {
      CapturedCall c = Call(CapturedCall::kCoverage);
      for (uint32_t i = 0; i < count; ++i) {
        const CoverageImage& im = images[i];
        std::vector<uint8_t> rows(size_t(std::max(0, im.width)) * std::max(0, im.height));
        // Rows are stored without the gaps between them. With a width of 10 and a pitch of 16, row
        // 3 is read from byte 48 and written from byte 30.
        for (int32_t y = 0; y < im.height; ++y)
          std::memcpy(&rows[size_t(y) * im.width], im.coverage + ptrdiff_t(y) * im.pitch, size_t(im.width));
        c.coverage.push_back(std::move(rows));
        // The palette is copied at its full fixed size, so `palette` must point to that many
        // entries even if the image uses fewer.
        c.palettes.emplace_back(im.palette, im.palette + kCoveragePaletteSize);
        CoverageImage kept = im;
        // The pitch has to follow the packed rows. The copy's two pointers still lead to the
        // caller's memory here and are replaced once the loop is done.
        kept.pitch = im.width;
        c.images.push_back(kept);
      }
      // From here on the images refer to the rows and palettes that `c` itself owns.
      for (size_t i = 0; i < c.images.size(); ++i)
        c.images[i].coverage = c.coverage[i].data(), c.images[i].palette = c.palettes[i].data();
      auto call = std::make_shared<CapturedCall>(c);
      // Copying `c` gave `call` its own buffers, but the copied image pointers still lead into
      // those of `c`. Without this second pass the replay would depend on the entry in `drawn`.
      for (size_t i = 0; i < call->images.size(); ++i)
        call->images[i].coverage = call->coverage[i].data(), call->images[i].palette = call->palettes[i].data();
      // The function holds the call through a shared pointer, so copying the function does not
      // copy the buffers and the image pointers stay valid.
      Keep([call](Device* d) { d->DrawCoverage(call->images.data(), uint32_t(call->images.size())); });
      // Moving `c` hands over its buffers without relocating them, so its image pointers remain
      // right. A plain copy would need them set again, as above.
      if (onBackBuffer_) out_->drawn.push_back(std::move(c));
    }
    return r;
  }

  Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                       Texture** texture) override {
    // Resources are made on the inner device alone and creation is not kept. The replay device
    // gets its textures from CopyOf when they are first needed.
    return inner_->CreateTexture(width, height, levels, usage, format, pool, texture);
  }
  Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                           CubeTexture** texture) override {
    return inner_->CreateCubeTexture(edge, levels, usage, format, pool, texture);
  }
  Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                     Surface** surface) override {
    return inner_->CreateOffscreenPlainSurface(width, height, format, pool, surface);
  }
  Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultisampleType ms, uint32_t msQuality,
                            bool lockable, Surface** surface) override {
    return inner_->CreateRenderTarget(width, height, format, ms, msQuality, lockable, surface);
  }
  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultisampleType ms,
                                   uint32_t msQuality, bool discard, Surface** surface) override {
    return inner_->CreateDepthStencilSurface(width, height, format, ms, msQuality, discard, surface);
  }
  Result CreateQuery(QueryType type, Query** query) override { return inner_->CreateQuery(type, query); }

  Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, Surface** surface) override {
    // A surface handed out gives the game access to the picture by ways that do not pass through
    // this wrapper, so a replay of the kept calls may not match. Only the name is noted, and the
    // call itself works as usual.
    Unsupported("GetBackBuffer");
    return inner_->GetBackBuffer(swapChain, index, type, surface);
  }
  Result GetRenderTarget(uint32_t index, Surface** surface) override {
    Unsupported("GetRenderTarget");
    return inner_->GetRenderTarget(index, surface);
  }
  Result SetRenderTarget(uint32_t index, Surface* surface) override {
    Unsupported("SetRenderTarget");
    const Result r = inner_->SetRenderTarget(index, surface);
    // This is tracked outside the capture too, so that it is already right when the frame begins.
    // Only target 0 counts, and a failed call leaves the former target in place.
    if (index == 0 && !Failed(r)) onBackBuffer_ = surface == backBuffer_;
    return r;
  }
  Result GetDepthStencilSurface(Surface** surface) override { return inner_->GetDepthStencilSurface(surface); }
  Result SetDepthStencilSurface(Surface* surface) override {
    Unsupported("SetDepthStencilSurface");
    return inner_->SetDepthStencilSurface(surface);
  }
  Result GetRenderTargetData(Surface* renderTarget, Surface* destSurface) override {
    Unsupported("GetRenderTargetData");
    return inner_->GetRenderTargetData(renderTarget, destSurface);
  }
  Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                     TextureFilterType filter) override {
    Unsupported("StretchRect");
    return inner_->StretchRect(source, sourceRect, dest, destRect, filter);
  }
  Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) override {
    Unsupported("ColorFill");
    return inner_->ColorFill(surface, rect, color);
  }
  Result SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) override {
    return inner_->SetCursorProperties(hotX, hotY, image);
  }
  void SetCursorPosition(int x, int y, uint32_t flags) override { inner_->SetCursorPosition(x, y, flags); }
  bool ShowCursor(bool show) override { return inner_->ShowCursor(show); }

 private:
  // Does nothing outside the captured frame. Callers test `capturing_` themselves only where
  // preparing the arguments costs something or needs a pointer that is not null.
  void Keep(std::function<void(Device*)> call) {
    if (capturing_) out_->calls.push_back(std::move(call));
  }
  void Unsupported(const char* name) {
    if (capturing_) out_->unsupported.insert(name);
  }

  // The back buffer, known by its address only (a reference held would change how the device keeps frames).
  void FindBackBuffer() {
    // The inner device is asked directly, as the wrapper's own GetBackBuffer would note an
    // unsupported call. The reference ends with this function; afterwards the address is only
    // compared, never followed.
    Ref<Surface> back;
    if (!Failed(inner_->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, back.Out()))) backBuffer_ = back.Get();
    // A device that has just been made or reset draws to its back buffer, as in Direct3D 9.
    onBackBuffer_ = true;
  }

  void StartCapture() {
    capturing_ = true;
    out_->params = params_;
    // The replay device must exist before the first CopyOf, which creates its textures on it.
    out_->replayDevice = SoftDevice::Create(params_);
    out_->start = std::make_unique<SoftStates>(soft_->States());
    // Textures bound before the frame began do not pass through SetTexture during it, so they are
    // copied here. The start states then name only the replay device's textures, with null for one
    // that could not be copied.
    for (uint32_t s = 0; s < kMaxTextureStages; ++s) {
      const int i = CopyOf(out_->start->texture[s].Get());
      out_->start->texture[s] = i < 0 ? Ref<BaseTexture>() : out_->textures[size_t(i)].copy;
    }
  }

  // The frame's copy of a texture (-1: none, or one that cannot be copied).
  int CopyOf(BaseTexture* texture) {
    if (!texture) return -1;
    // Failures are remembered as -1 too, so a texture that cannot be copied is tried once, and one
    // bound many times in the frame has a single copy.
    auto found = copies_.find(texture);
    if (found != copies_.end()) return found->second;
    // The cast gives null for any other kind of texture, which is then noted as unsupported and
    // replayed as no texture.
    auto* t = dynamic_cast<Texture*>(texture);
    SurfaceDesc desc;
    if (!t || Failed(t->GetLevelDesc(0, &desc))) {
      out_->unsupported.insert("a texture other than a plain one");
      return copies_[texture] = -1;
    }
    CapturedTexture c;
    c.width = desc.Width, c.height = desc.Height, c.format = desc.Format;
    c.texels = Level0Texels(t, desc);
    const uint32_t levels = t->GetLevelCount();
    Ref<Texture> copy;
    // Empty texels mean another format or a level that could not be locked. Past this test a texel
    // is known to have four bytes, which the row copy below relies on.
    if (c.texels.empty() || Failed(out_->replayDevice->CreateTexture(desc.Width, desc.Height, levels, 0, desc.Format,
                                                                     POOL_MANAGED, copy.Out()))) {
      out_->unsupported.insert("a texture of another format");
      return copies_[texture] = -1;
    }
    // The copy has the same number of levels, so smaller mip levels are sampled as in the game.
    // Source and copy may have different pitches, hence the copy row by row. A level that cannot
    // be read is skipped and the others are still copied.
    for (uint32_t level = 0; level < levels; ++level) {
      SurfaceDesc ld;
      LockedRect from, to;
      if (Failed(t->GetLevelDesc(level, &ld)) || Failed(t->LockRect(level, &from, nullptr, LOCK_READONLY))) continue;
      if (!Failed(copy->LockRect(level, &to, nullptr, 0))) {
        for (uint32_t y = 0; y < ld.Height; ++y)
          std::memcpy(static_cast<uint8_t*>(to.pBits) + size_t(y) * to.Pitch,
                      static_cast<const uint8_t*>(from.pBits) + size_t(y) * from.Pitch, size_t(ld.Width) * 4);
        copy->UnlockRect(level);
      }
      // The source was locked by the test above, so it is unlocked even if the copy's level could
      // not be locked.
      t->UnlockRect(level);
    }
    c.copy = copy;
    out_->textures.push_back(std::move(c));
    // Entries are only ever added to the list, so an index stays valid for the kept calls and for
    // `CapturedCall::texture`.
    return copies_[texture] = int(out_->textures.size() - 1);
  }

  // Begins an entry for `drawn` with the states of the moment. It may be called only while
  // capturing, since CopyOf needs the replay device.
  CapturedCall Call(CapturedCall::Kind kind) {
    CapturedCall c;
    c.kind = kind;
    const SoftStates& now = soft_->States();
    // Successive calls with equal states share one snapshot, so a hundred sprites drawn alike
    // store the states once. Sharing is sound because a snapshot is const once stored.
    if (!lastStates_ || !SameStatesButTextures(*lastStates_, now)) {
      auto copy = std::make_shared<SoftStates>(now);
      // Dropping the references keeps the snapshot from holding the game's textures alive. The one
      // that matters, stage 0's, is recorded by index below.
      for (auto& t : copy->texture) t.Reset();
      lastStates_ = copy;
    }
    c.states = lastStates_;
    c.texture = CopyOf(now.texture[0].Get());
    return c;
  }

  // Adds a draw to `drawn`. One made to another target is left out here, though DrawPrimitiveUP
  // and DrawIndexedPrimitiveUP have already put it in `calls`.
  void Drawn(PrimitiveType type, uint32_t primitives, std::vector<uint8_t> vertices, uint32_t stride) {
    if (!onBackBuffer_) return;
    CapturedCall c = Call(CapturedCall::kDraw);
    c.type = type, c.primitives = primitives, c.stride = stride, c.vertices = std::move(vertices);
    out_->drawn.push_back(std::move(c));
  }

  Ref<Device> inner_;
  // The same object as `inner_`, which keeps it alive; used for what the Device interface does not
  // offer, the states and the pixels.
  SoftDevice* soft_;
  PresentParameters params_;
  int frame_;
  // Not owned: it must outlive this device.
  CapturedFrame* out_;
  // Counts every Present call, including those that failed.
  int presents_ = 0;
  bool capturing_ = false;
  bool onBackBuffer_ = true;
  const Surface* backBuffer_ = nullptr;
  // Index in `out_->textures` for each of the game's textures met so far, or -1 for one that
  // cannot be copied.
  std::map<BaseTexture*, int> copies_;
  std::shared_ptr<const SoftStates> lastStates_;
};

// Answers every question about adapters and formats from the software driver, so the game picks
// the same settings as without the capture. Only CreateDevice differs, putting the wrapper around
// the device made.
class CapturingDirect3D final : public RefCounted<Direct3D> {
 public:
  CapturingDirect3D(int frame, CapturedFrame* out) : inner_(CreateSoftDirect3D()), frame_(frame), out_(out) {}

  uint32_t GetAdapterCount() override { return inner_->GetAdapterCount(); }
  Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* id) override {
    return inner_->GetAdapterIdentifier(adapter, flags, id);
  }
  Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override {
    return inner_->GetAdapterDisplayMode(adapter, mode);
  }
  Result CheckDeviceType(uint32_t adapter, DevType type, Format adapterFormat, Format backBufferFormat,
                         bool windowed) override {
    return inner_->CheckDeviceType(adapter, type, adapterFormat, backBufferFormat, windowed);
  }
  Result CheckDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat, uint32_t usage,
                           ResourceType resourceType, Format checkFormat) override {
    return inner_->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, checkFormat);
  }
  Result CheckDeviceMultiSampleType(uint32_t adapter, DevType type, Format surfaceFormat, bool windowed,
                                    MultisampleType ms, uint32_t* qualityLevels) override {
    return inner_->CheckDeviceMultiSampleType(adapter, type, surfaceFormat, windowed, ms, qualityLevels);
  }
  Result CheckDepthStencilMatch(uint32_t adapter, DevType type, Format adapterFormat, Format renderTargetFormat,
                                Format depthStencilFormat) override {
    return inner_->CheckDepthStencilMatch(adapter, type, adapterFormat, renderTargetFormat, depthStencilFormat);
  }
  Result GetDeviceCaps(uint32_t adapter, DevType type, Caps* caps) override {
    return inner_->GetDeviceCaps(adapter, type, caps);
  }
  Result CreateDevice(uint32_t adapter, DevType type, void* focusWindow, uint32_t behaviorFlags,
                      PresentParameters* params, Device** device) override {
    Device* made = nullptr;
    const Result r = inner_->CreateDevice(adapter, type, focusWindow, behaviorFlags, params, &made);
    // Without a place to return the device, it is released here so that it does not leak. On
    // success the wrapper takes over the reference in `made`, and `params` is read, so it must not
    // be null.
    if (Failed(r) || !made || !device) {
      if (made) made->Release();
      return r;
    }
    *device = new CapturingDevice(Ref<Device>::Adopt(made), *params, frame_, out_);
    return r;
  }

 private:
  Ref<Direct3D> inner_;
  int frame_;
  CapturedFrame* out_;
};

}  // namespace

void ApplyStates(Device* device, const SoftStates& s) {
  for (uint32_t i = 0; i < kRenderStateCount; ++i) {
    uint32_t now = 0;
    // The loop runs over every number below the count, and one the device refuses to read is
    // skipped. Comparing first saves the call where the device already has the value.
    if (!Failed(device->GetRenderState(RenderStateType(i), &now)) && now != s.render[i])
      device->SetRenderState(RenderStateType(i), s.render[i]);
  }
  for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage) {
    for (uint32_t i = 0; i < kTextureStageStateCount; ++i) {
      uint32_t now = 0;
      if (!Failed(device->GetTextureStageState(stage, TextureStageStateType(i), &now)) && now != s.stage[stage][i])
        device->SetTextureStageState(stage, TextureStageStateType(i), s.stage[stage][i]);
    }
    // Set without comparing. The textures in `s` must belong to `device`, as those of a captured
    // frame's `start` belong to its replay device.
    device->SetTexture(stage, s.texture[stage].Get());
  }
  for (uint32_t sampler = 0; sampler < kMaxSamplers; ++sampler)
    for (uint32_t i = 0; i < kSamplerStateCount; ++i) {
      uint32_t now = 0;
      if (!Failed(device->GetSamplerState(sampler, SamplerStateType(i), &now)) && now != s.sampler[sampler][i])
        device->SetSamplerState(sampler, SamplerStateType(i), s.sampler[sampler][i]);
    }
  device->SetTransform(TS_WORLD, &s.world);
  device->SetTransform(TS_VIEW, &s.view);
  device->SetTransform(TS_PROJECTION, &s.projection);
  device->SetViewport(&s.viewport);
  device->SetScissorRect(&s.scissor);
  const SoftLighting& lighting = s.Lighting();
  // Only lights listed in `s` are touched; others the device may have stay as they are.
  for (const auto& [index, light] : lighting.lights) device->SetLight(index, &light);
  for (const auto& [index, on] : lighting.lightOn) device->LightEnable(index, on);
  device->SetMaterial(&s.material);
  device->SetFVF(s.fvf);
  // Has to follow SetFVF: in Direct3D 9 the later of the two decides the vertex layout. Without a
  // declaration the FVF just set stays in force.
  if (s.declaration) device->SetVertexDeclaration(s.declaration.Get());
  device->SetVertexShader(s.vertexShader.Get());
  device->SetPixelShader(s.pixelShader.Get());
  // Passes 256 vertex and 32 pixel registers of four floats, 1024 and 128 floats, read in one run
  // from the first element, so both arrays must be contiguous and at least that long.
  device->SetVertexShaderConstantF(0, &lighting.vsConst[0][0], 256);
  device->SetPixelShaderConstantF(0, &lighting.psConst[0][0], 32);
}

// `out` is only pointed to, by the driver, its devices and the kept texture calls, so the caller
// must keep it alive and in place as long as any of them is in use.
Ref<Direct3D> CreateCapturingDirect3D(int frame, CapturedFrame* out) {
  return Ref<Direct3D>::Adopt(new CapturingDirect3D(frame, out));
}

}  // namespace Bench
