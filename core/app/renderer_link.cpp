// The renderer's side of the frame loop's link, and the stand-in test picture.
#include "core/app/renderer_link.h"

#include "core/app/application.h"
#include "core/app/frame_loop.h"
#include "core/app/platform.h"
#include "core/render/d3d_renderer_impl.h"
#include "core/render/dx_texture_data.h"
#include "core/render/mini_vec_draw.h"
#include "core/render/mini_vec_font.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/runtime/settings.h"
#include "core/ui/window.h"
#include "core/ui/window_manager.h"

namespace QB50 {

namespace {

// Null until an application exists. The hooks below call this each time they run instead of
// keeping a pointer, so they can be installed early and each falls back to a neutral answer.
TPlatform* AppPlatform() {
  TApplication* app = TApplication::Instance();
  return app ? app->GetPlatform() : nullptr;
}

void InstallPlatformHooks() {
  TRendererPlatform p;
  // Without a platform the result is false and *scale is left as the caller set it.
  p.viewportScale = [](float* scale) {
    TPlatform* platform = AppPlatform();
    return platform ? platform->GetViewportScale(*scale) : false;
  };
  p.setScaleFactor = [](float scale) {
    if (TPlatform* platform = AppPlatform()) platform->viewportScale = scale;
  };
  // Undoes setScaleFactor by reading the setting again rather than a saved value; a setting
  // without text gives 1.0.
  p.restoreScaleFactor = [] {
    if (TPlatform* platform = AppPlatform()) {
      str configured = GetSetting("viewportscale");
      platform->viewportScale = configured.HasText() ? configured.ToFloat() : 1.0f;
    }
  };
  p.letterboxOffset = [] {
    TPlatform* platform = AppPlatform();
    return platform ? platform->GetLetterboxOffset() : TPoint(0, 0);
  };
  // Only the multisample level is wanted; the other four values just fill GetVideoMode's
  // parameters. Without an application the level stays 0.
  p.multisampleLevel = [] {
    int w = 0, h = 0, ms = 0;
    bool fs = false, lb = false;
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
    // While drawing to the screen, with an offset of (112, 84), client position (500, 300) comes
    // back from GetCursorPosition as (388, 216); adding the offset restores (500, 300).
    TPoint offset = platform->GetLetterboxOffset();
    return TPoint(p.x + offset.x, p.y + offset.y);
  };
  p.rootScreenRect = [] {
    TWindowManager* wm = TWindowManager::Instance();
    return wm && wm->GetScreen() ? wm->GetScreen()->GetWindowRect() : TRect();
  };
  TRendererImpl::SetPlatform(p);
  // A change of vector target invalidates the window manager, if there is one.
  SetVectorTargetChangedHook([] {
    if (TWindowManager* wm = TWindowManager::Instance()) wm->Invalidate();
  });
}

// Most calls test TRendererImpl::GetInstance() for null first and do nothing, or return a fixed
// answer, when there is no renderer. Keep that test ahead of TRenderer::GetInstance(), which
// Create uses to make the renderer.
class TRendererLinkImpl : public TRendererLink {
 public:
  void Create() override {
    // The hooks go in first, so they are already set while the renderer is being made.
    InstallPlatformHooks();
    TRenderer::GetInstance();
  }
  void Destroy() override {
    // The drawer and the font cache go while the renderer still exists; the renderer goes last.
    TZnMiniVecDraw::DestroyInstance();
    TFontCache::DestroyInstance();
    TRenderer::DestroyInstance();
  }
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
    if (TRendererImpl::GetInstance()) TRenderer::GetInstance()->SetOption(key, value);
  }
  void ReplaceClipRect(const TRect& rect) override {
    if (!TRendererImpl::GetInstance()) return;
    TRenderer* r = TRenderer::GetInstance();
    // Pop then push swaps the top clip rectangle and leaves the stack's depth as it was, so a
    // rectangle must already be on the stack.
    r->PopClipRect();
    r->PushClipRect(rect);
  }
  void PushCurrentViewport() override {
    if (!TRendererImpl::GetInstance()) return;
    TRenderer* r = TRenderer::GetInstance();
    // Pushes a duplicate of the current viewport, so the visible area stays the same while the
    // stack grows by one.
    r->PushViewport(r->GetViewport());
  }
  void EnsureVectorDrawing() override {
    // Called only for its effect of making the drawer; CalibrateText peeks instead, and so does
    // nothing until a drawer exists.
    if (TRendererImpl::GetInstance()) TZnMiniVecDraw::GetInstance();
  }
  void CalibrateText() override {
    if (TZnMiniVecDraw* drawer = TZnMiniVecDraw::PeekInstance()) drawer->CalibrateText();
  }
  void SetCursorTexture(const std::shared_ptr<TTexture>& texture, int x, int y) override {
    if (TRendererImpl* impl = TRendererImpl::GetInstance()) impl->SetCursorTexture(texture, x, y);
  }
  void ToggleDebugOverlay() override {
    if (TRendererImpl::GetInstance()) TRenderer::GetInstance()->ToggleDebugOverlay();
  }
  bool IsDrawingToScreen() override {
    // True without a renderer, so TPlatform::GetCursorPosition still takes off the letterbox
    // offset then.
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
  // Unlike the calls above, this needs no renderer instance.
  TMutex* GetRendererMutex() override { return TRenderer::GetRendererMutex(); }
};

}  // namespace

void InstallRendererLink() {
  // Static because SetRendererLink is given its address: the object outlives this call, and a
  // repeated call passes the same one.
  static TRendererLinkImpl link;
  SetRendererLink(&link);
}

}  // namespace QB50
