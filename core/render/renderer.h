// The one object through which everything draws: the frame, render-target, 2D and 3D blocks, the clip and
// viewport stacks, the current effect and texture binding, frame statistics and the debug overlay. All
// device work goes to the back end (TRendererImpl) and the vertex batch (TDrawCache).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/render/draw_cache.h"
#include "core/render/effect.h"
#include "core/render/render_state.h"
#include "core/render/texture.h"
#include "core/runtime/maths.h"
#include "core/runtime/str.h"
#include "core/runtime/thread.h"
#include "platform/gfx_types.h"

namespace QB50 {

class TRendererImpl;
class TRenderer;
class TTextGraphic;

struct TRendererData {
  TRendererData();
  ~TRendererData();
  TRendererData(const TRendererData&) = delete;
  TRendererData& operator=(const TRendererData&) = delete;

  // Binds a texture for the next pass and returns the texture actually used (see the renderer's rules:
  // loads first, never binds system-memory textures, resolves proxies and animated textures).
  TTexturePtr SetTexture(TTexturePtr texture);

  uint32_t thrashRing[60] = {};
  uint32_t ringIndex = 0;
  float fps = 0;
  float averageThrash = 0;
  uint32_t maximumThrash = 0;
  uint32_t frameTime = 0;
  uint32_t timeRing[60] = {};
  bool overlayOn = false;
  std::unique_ptr<TTextGraphic> overlayText;
  TTexturePtr requestedTexture;
  TTexturePtr pixelTexture;
  TTexturePtr captureTexture;
  std::vector<TRect> clipStack;
  std::vector<TRect> viewportStack;
  int screenWidth = 0, screenHeight = 0;
  bool in2d = false;
  bool in3d = false;
  bool drawing = false;
  bool renderTarget = false;
  bool viewIdentity = false;
  bool worldIdentity = false;
  bool projection2dValid = false;
  bool deviceStates2dSet = false;
  TRenderStateCache stateCache;
  std::unique_ptr<TDrawCache> drawCache;
  TMutex lock;
  TEffectPtr currentEffect;
  std::shared_ptr<T2dEffect> default2dEffect;
};

// Calls Begin2d when made and End2d (once) when ended or destroyed.
class Begin2dGuard {
 public:
  Begin2dGuard();
  ~Begin2dGuard() { End(); }
  Begin2dGuard(const Begin2dGuard&) = delete;
  Begin2dGuard& operator=(const Begin2dGuard&) = delete;
  void End();
  bool IsBegun() const { return began_; }

 private:
  bool began_ = false;
};

// The 2D block already open, or one of its own (ended with it) when none is: for drawers called both inside
// another drawer's block and on their own. A 3D block open refuses it, as Begin2d does.
class Join2dGuard {
 public:
  Join2dGuard();
  Join2dGuard(const Join2dGuard&) = delete;
  Join2dGuard& operator=(const Join2dGuard&) = delete;
  bool IsIn2d() const { return in2d_; }

 private:
  std::optional<Begin2dGuard> own_;
  bool in2d_ = false;
};

class TRenderer {
 public:
  static TRenderer* GetInstance();
  // The renderer when one exists, else null; never makes one (for callers that may run on the loader
  // thread or after shutdown, where a new renderer would have no device and no owner).
  static TRenderer* FindInstance();
  static void DestroyInstance();
  // The renderer lock, reachable without making the renderer (null while none exists).
  static TMutex* GetRendererMutex();

  // ---- Frame and target blocks
  bool BeginDraw();
  void EndDraw(int present = 0);
  bool BeginRenderTarget(TTexturePtr texture);
  void EndRenderTarget();
  bool Begin2d();
  void End2d();
  bool Begin3d();
  void End3d();
  bool IsIn2d() const { return data_->in2d; }
  bool IsIn3d() const { return data_->in3d; }
  bool IsDrawing() const { return data_->drawing; }
  bool IsDrawingToScreen() const { return !data_->renderTarget; }

  // ---- Drawing
  void DrawVertices(int primitiveType, const TVertexSet& set);
  void DrawIndexedVertices(int primitiveType, const TVertexSet& set, const uint16_t* indices, unsigned indexCount);
  // Quads of one texture in the 2D block (outside it nothing is drawn), four kind-2 vertices each in fan order,
  // with a blend mode (-1 keeps the 2D effect's): the picture of drawing each as a fan with DrawVertices, with
  // the states set once and the quads written straight into the batch.
  void DrawQuads(const TTexturePtr& texture, int blendMode, const T2dVertex* quads, unsigned count);
  // Text coverage drawn as the line spans it stands for would be (the vector text's fast path): whether the
  // device and the current effect allow it at all, and the drawing, which answers false (nothing drawn) when
  // they cannot; the caller then draws the spans.
  bool CanDrawCoverage() const;
  bool DrawCoverage(const Gfx::CoverageImage* images, unsigned count);
  void FillRect(const TRect& rect, const TColor& color, const TTexturePtr& texture = TTexturePtr());
  void ClearZBuffer(float depth);
  // Makes sure the current target has a depth buffer (the 2D pass has none until something masks with depth);
  // false when the device cannot give one.
  bool EnsureDepthBuffer();

  // ---- Effects
  void SetEffect(const TEffectPtr& effect);
  TEffectPtr GetEffect() const { return data_->currentEffect; }
  std::shared_ptr<T2dEffect> GetDefault2dEffect() const { return data_->default2dEffect; }

  // ---- Clip rectangles and viewports (pixels)
  void PushClipRect(const TRect& r);
  void PopClipRect();
  TRect GetClipRect() const;
  void SetViewport(const TRect& r);
  void PushViewport(const TRect& r);
  void PopViewport();
  TRect GetViewport() const;

  // ---- Transforms
  void SetWorldMatrix(const TMat4& m);
  void SetViewMatrix(const TMat4& m);
  void SetProjectionMatrix(const TMat4& m);
  void Set2dProjection(float zNear, float zFar);
  void GetWorldMatrix(TMat4& m) const;
  void GetViewMatrix(TMat4& m) const;
  void GetProjectionMatrix(TMat4& m) const;
  TMat4 WorldMatrix() const;
  TMat4 ViewMatrix() const;
  TMat4 ProjectionMatrix() const;

  TColor GetAmbientColor() const { return data_->stateCache.ambientColor; }

  // ---- Options: "initcache", "width", "height"; everything but "initcache" also reaches the back end.
  void SetOption(const str& key, const str& value);
  str GetOption(const str& key) const;

  void ToggleDebugOverlay() { data_->overlayOn = !data_->overlayOn; }
  void SetCaptureTexture(const TTexturePtr& texture);
  TTexturePtr GetCaptureTexture() const { return data_->captureTexture; }

  TRendererData& GetData() { return *data_; }
  TRendererImpl& GetImpl() { return *impl_; }
  TDrawCache& GetDrawCache() { return *data_->drawCache; }

 private:
  TRenderer();
  ~TRenderer();
  void Flush();
  // Hands a draw to the current effect and to each pass after it: batch() adds it to the batch for a pass that
  // batches, custom(effect) draws it for one that draws its own.
  template <class Batch, class Custom>
  void DrawThroughEffects(Batch batch, Custom custom);
  void UpdateFrameStatistics();
  void DrawOverlay();

  std::unique_ptr<TRendererData> data_;
  std::unique_ptr<TRendererImpl> impl_;
};

}  // namespace QB50
