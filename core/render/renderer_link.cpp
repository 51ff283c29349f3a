// The renderer's side of the frame loop's link, and the stand-in test picture.
#include "core/render/renderer_link.h"

#include "core/render/d3d_renderer_impl.h"
#include "core/render/dx_texture_data.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/runtime/application.h"
#include "core/runtime/frame_loop.h"
#include "core/runtime/platform.h"
#include "core/runtime/settings.h"

namespace QB50 {

namespace {

// Passes calls both ways between the frame loop and the renderer. InstallRendererLink registers
// one link object with the frame loop. Its Create hands the back end a table of platform callbacks
// and then brings the renderer up, and the other methods forward to whichever renderer instance
// exists at that moment. Calls that need an instance do nothing, or give a fixed answer, when
// there is none. DrawTestPattern stands apart from the link and draws straight through the
// renderer, inside the caller's frame or one of its own.
TPlatform* AppPlatform() {
  TApplication* app = TApplication::Instance();
  return app ? app->GetPlatform() : nullptr;
}

// The lambdas capture nothing and look the application up on every call, so they hold no pointer
// that could outlive it, and each copes with a missing application.
void InstallPlatformHooks() {
  TRendererPlatform p;
  p.viewportScale = [](float* scale) {
    TPlatform* platform = AppPlatform();
    return platform ? platform->GetViewportScale(*scale) : false;
  };
  p.setScaleFactor = [](float scale) {
    if (TPlatform* platform = AppPlatform()) platform->viewportScale = scale;
  };
  p.restoreScaleFactor = [] {
    if (TPlatform* platform = AppPlatform()) {
      // The setting is read again on each restore, so a value changed since start-up takes effect
      // here. Without text it means a scale of 1.
      str configured = GetSetting("viewportscale");
      platform->viewportScale = configured.HasText() ? configured.ToFloat() : 1.0f;
    }
  };
  p.letterboxOffset = [] {
    TPlatform* platform = AppPlatform();
    return platform ? platform->GetLetterboxOffset() : TPoint(0, 0);
  };
  p.multisampleLevel = [] {
    int w = 0, h = 0, ms = 0;
    bool fs = false, lb = false;
    // The call fills in the whole video mode, but just the multisample level is kept. With no
    // application it stays 0.
    if (TApplication* app = TApplication::Instance()) app->GetVideoMode(&w, &h, &fs, &lb, &ms);
    return ms;
  };
  p.onOutOfVideoMemory = [] {
    if (TApplication* app = TApplication::Instance()) app->OnOutOfVideoMemory();
  };
  p.cursorClientPosition = [] {
    TPlatform* platform = AppPlatform();
    if (!platform) return TPoint(0, 0);
    // The platform answers without the letterbox offset; the back end takes it off itself.
    TPoint p = platform->GetCursorPosition();
    // With a cursor at (50, 30) and a letterbox offset of (100, 0) this returns (150, 30), from
    // which the back end gets back to (50, 30).
    TPoint offset = platform->GetLetterboxOffset();
    return TPoint(p.x + offset.x, p.y + offset.y);
  };
  TRendererImpl::SetPlatform(p);
}

class TRendererLinkImpl : public TRendererLink {
 public:
  void Create() override {
    // The hooks go in before the renderer is asked for, so that its back end finds them from its
    // first use on. GetInstance is called for its effect alone, as its result is dropped.
    InstallPlatformHooks();
    TRenderer::GetInstance();
  }
  void Destroy() override { TRenderer::DestroyInstance(); }
  void EnableTextureFlipFlags() override { TTexture::EnableFlipFlags(); }
  void HandleDeviceEvent(int code) override {
    if (TRendererImpl* impl = TRendererImpl::GetInstance()) impl->HandleDeviceEvent(code);
  }
  bool SelectTextureFormats(Gfx::Direct3D* d3d, uint32_t adapter, Gfx::DevType type, Gfx::Format format) override {
    return TDxTextureData::SelectTextureFormats(d3d, adapter, type, format);
  }
  void SetScreenSize(int width, int height) override {
    if (TRendererImpl* impl = TRendererImpl::GetInstance()) impl->SetScreenSize(width, height);
  }
  void ResetDeviceStates() override {
    if (TRendererImpl* impl = TRendererImpl::GetInstance()) impl->ResetDeviceStates();
  }
  void SetOption(const str& key, const str& value) override {
    // The back end instance is tested before TRenderer::GetInstance is called, here and in the
    // methods below, so a call outside the renderer's lifetime has no effect.
    if (TRendererImpl::GetInstance()) TRenderer::GetInstance()->SetOption(key, value);
  }
  void ReplaceClipRect(const TRect& rect) override {
    if (!TRendererImpl::GetInstance()) return;
    TRenderer* r = TRenderer::GetInstance();
    // Popping before pushing swaps the top rectangle and leaves the stack depth as it was, so the
    // caller's own later pop still matches. It needs a rectangle on the stack already.
    r->PopClipRect();
    r->PushClipRect(rect);
  }
  void PushCurrentViewport() override {
    if (!TRendererImpl::GetInstance()) return;
    TRenderer* r = TRenderer::GetInstance();
    // Pushes a copy of the current viewport, so the drawing area stays the same while the stack
    // grows by one entry for a later pop.
    r->PushViewport(r->GetViewport());
  }
  void SetCursorTexture(const std::shared_ptr<TTexture>& texture, int x, int y) override {
    if (TRendererImpl* impl = TRendererImpl::GetInstance()) impl->SetCursorTexture(texture, x, y);
  }
  void ToggleDebugOverlay() override {
    if (TRendererImpl::GetInstance()) TRenderer::GetInstance()->ToggleDebugOverlay();
  }
  bool IsDrawingToScreen() override {
    // With no renderer the answer is true here and false in IsInDraw: no render target can be
    // active and no frame can be open.
    return TRendererImpl::GetInstance() ? TRenderer::GetInstance()->IsDrawingToScreen() : true;
  }
  bool IsInDraw() override { return TRendererImpl::GetInstance() ? TRenderer::GetInstance()->IsDrawing() : false; }
  void EndFrame() override {
    if (TRendererImpl::GetInstance()) TRenderer::GetInstance()->EndDraw(0);
  }
  void BeginFrame() override {
    if (TRendererImpl::GetInstance()) TRenderer::GetInstance()->BeginDraw();
  }
  void EnableResourceStats(bool on) override {
    if (TRendererImpl* impl = TRendererImpl::GetInstance()) impl->EnableResourceStats(on);
  }
  void PrintResourceStats() override {
    if (TRendererImpl* impl = TRendererImpl::GetInstance()) impl->PrintResourceStats();
  }
  // Goes through a static method without the instance test, so the mutex can be asked for whether
  // or not a renderer exists.
  TMutex* GetRendererMutex() override { return TRenderer::GetRendererMutex(); }
};

}  // namespace

void InstallRendererLink() {
  // A function-local static lives until the program ends, so the registered pointer stays valid. A
  // second call registers the same object again.
  static TRendererLinkImpl link;
  SetRendererLink(&link);
}

void DrawTestPattern() {
  TRenderer* r = TRenderer::GetInstance();
  // Remembers who opened the frame: one that was already open is left open for its owner to end.
  const bool ownFrame = !r->IsDrawing();
  if (ownFrame && !r->BeginDraw()) return;
  const TRect screen = r->GetViewport();
  const int w = screen.right - screen.left, h = screen.bottom - screen.top;

  // Opaque fills: a dark background and four colour bars.
  r->FillRect(TRect(0, 0, w, h), TColor(0.08f, 0.09f, 0.12f, 1));
  const TColor bars[4] = {TColor(0.85f, 0.2f, 0.2f, 1), TColor(0.2f, 0.75f, 0.3f, 1), TColor(0.2f, 0.35f, 0.9f, 1),
                          TColor(0.95f, 0.85f, 0.25f, 1)};
  // For a width of 800 the bars run from 40 to 210, 220 to 390, 400 to 570 and 580 to 750, with
  // gaps of 10 between them.
  for (int i = 0; i < 4; ++i) r->FillRect(TRect(40 + i * (w - 80) / 4, 40, 40 + (i + 1) * (w - 80) / 4 - 10, h / 2), bars[i]);

  // Quads across the bars, one per blend mode: alpha, additive, inverse multiply, multiply.
  if (Begin2dGuard guard; guard.IsBegun()) {
    std::shared_ptr<T2dEffect> effect = r->GetDefault2dEffect();
    // An empty texture leaves the tint as the source of each quad's colour.
    effect->SetTexture(TTexturePtr());
    const int modes[4] = {0, 2, 3, 4};
    const TColor tint[4] = {TColor(1, 1, 1, 0.5f), TColor(0.4f, 0.4f, 0.4f, 1), TColor(0.3f, 0.6f, 0.9f, 1),
                            TColor(0.5f, 0.5f, 0.5f, 1)};
    for (int i = 0; i < 4; ++i) {
      effect->SetBlendMode(modes[i]);
      // For a height of 600 the bands start at 100, 150, 200 and 250. The last ends at 280, still
      // inside the bars, which end at 300.
      const float top = float(h / 6 + i * (h / 12));  // every band crosses all four bars
      TVec2 corners[4] = {TVec2(20, top), TVec2(float(w - 20), top), TVec2(float(w - 20), top + 30),
                          TVec2(20, top + 30)};
      const TVec2 uv[2] = {TVec2(0, 0), TVec2(1, 1)};
      T2dVertex quad[4];
      MakeQuadVertices(TVec2(0, 0), quad, corners, uv, TMat3(), tint[i].a, tint[i]);
      r->DrawVertices(6, TVertexSet::From2dVertices(quad, 4));
    }
    // The default effect is shared with other 2D drawing, so the blend mode goes back to 0 before
    // the guard leaves scope.
    effect->SetBlendMode(0);
  }
  if (ownFrame) r->EndDraw(0);
}

}  // namespace QB50
