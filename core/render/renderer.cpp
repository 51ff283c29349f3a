// The renderer front end: blocks, stacks, effect chain, texture binding, statistics and overlay.
#include "core/render/renderer.h"

#include "core/render/d3d_renderer_impl.h"
#include "core/render/text_graphic.h"
#include "core/render/texture_memory.h"
#include "core/resources/loader.h"
#include "core/runtime/clock.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

TRenderer* g_renderer = nullptr;
// Follows the data object and not the renderer, because the lock lives in the data:
// GetRendererMutex can reach it without making a renderer, and gets null before the data is built
// and after it is destroyed.
TRendererData* g_rendererData = nullptr;
// When the thrash average and maximum were last worked out. It belongs to the process, so it
// carries over when one renderer is destroyed and another made.
int32_t g_statisticsTime = 0;

TMat4 Identity() { return TMat4(); }

TMutex* LoaderRendererMutex() { return TRenderer::GetRendererMutex(); }

bool LoaderGraphicsNull() {
  // Without a renderer there is nothing to wait for the device with.
  if (!g_renderer) return true;
  return g_renderer->GetOption("gfxnull") == str("1");
}

}  // namespace

// ---- TRendererData

TRendererData::TRendererData() { g_rendererData = this; }

TRendererData::~TRendererData() {
  if (g_rendererData == this) g_rendererData = nullptr;
}

// Loads the texture if needed, resolves it to what is really drawn and flushes only when the
// pixels behind it change. With two proxies A and B of page P, going from A to B changes
// requestedTexture but leaves pixelTexture at P, so both stay in one batch. A null result means
// drawing without a texture.
TTexturePtr TRendererData::SetTexture(TTexturePtr texture) {
  if (texture && texture->loadState.load() == TAsset::NotLoaded) texture->LoadAndWait();
  // Textures kept in system memory only are never bound for drawing.
  if (texture && texture->IsSlow()) texture.reset();
  // requestedTexture holds the resolved frame and not the animated texture, so an animated texture
  // gets past this test and has its current frame looked up again.
  if (texture == requestedTexture) return texture;

  if (texture && texture->IsAnimated()) {
    TTexturePtr frame = texture->GetCurrentFrame();
    texture = (frame && frame->GetProxyBase()) ? frame : TTexturePtr();
  }
  if (!texture) {
    drawCache->Flush();
    pixelTexture.reset();
  } else if (TTexturePtr base = texture->GetProxyBase()) {
    // Proxies of one atlas page keep the batch going.
    if (base != pixelTexture) {
      // The vertices batched so far belong to the old page, so they must go out before the binding
      // changes.
      drawCache->Flush();
      pixelTexture = base;
    }
  } else {
    drawCache->Flush();
    pixelTexture = texture;
  }
  requestedTexture = texture;
  return texture;
}

// ---- Begin2dGuard

Begin2dGuard::Begin2dGuard() : began_(TRenderer::GetInstance()->Begin2d()) {}

void Begin2dGuard::End() {
  // A guard whose Begin2d was refused never calls End2d, so it cannot close a block that somebody
  // else opened.
  if (began_) {
    TRenderer::GetInstance()->End2d();
    began_ = false;
  }
}

// ---- Join2dGuard

Join2dGuard::Join2dGuard() {
  if (TRenderer::GetInstance()->IsIn2d()) {
    in2d_ = true;
    return;
  }
  // own_ is filled only on this path, so a guard that joined an open block leaves that block open
  // when it is destroyed.
  own_.emplace();
  in2d_ = own_->IsBegun();
}

// ---- TRenderer

TRenderer* TRenderer::GetInstance() {
  if (!g_renderer) g_renderer = new TRenderer();
  return g_renderer;
}

TRenderer* TRenderer::FindInstance() { return g_renderer; }

void TRenderer::DestroyInstance() {
  delete g_renderer;
  g_renderer = nullptr;
}

TMutex* TRenderer::GetRendererMutex() { return g_rendererData ? &g_rendererData->lock : nullptr; }

TRenderer::TRenderer() {
  // Set before the members are built, so that a GetInstance call made during construction finds
  // this object and does not start a second one.
  g_renderer = this;
  data_ = std::make_unique<TRendererData>();
  impl_ = std::make_unique<TRendererImpl>(*this);
  // The batch takes plain pointers to the data and the back end, so both must exist by now.
  data_->drawCache = std::make_unique<TDrawCache>(data_.get(), impl_.get());
  data_->default2dEffect = T2dEffect::Create();
  SetLoaderRendererHooks(&LoaderRendererMutex, &LoaderGraphicsNull);
}

TRenderer::~TRenderer() {
  // The hooks are withdrawn before anything is torn down, since the mutex they hand out is
  // destroyed with data_.
  SetLoaderRendererHooks(nullptr, nullptr);
  TTextureTracker::GetInstance().Clear();
  impl_.reset();
  data_.reset();
  if (g_renderer == this) g_renderer = nullptr;
}

void TRenderer::Flush() { data_->drawCache->Flush(); }

// ---- Blocks

bool TRenderer::BeginDraw() {
  TTextureTracker::GetInstance().NewFrame();
  // A successful BeginDraw keeps the lock until EndDraw. A failed one gives it back at once, and
  // since drawing is then false EndDraw does nothing, so locks and unlocks stay paired.
  data_->lock.Lock();
  data_->drawing = impl_->BeginDraw();
  if (!data_->drawing) data_->lock.Unlock();
  return data_->drawing;
}

void TRenderer::UpdateFrameStatistics() {
  TRendererData& d = *data_;
  const uint32_t now = uint32_t(GetAppTimer());
  // Adding 59 modulo 60 steps back to the previous frame's slot: index 5 reads slot 4, index 0
  // reads slot 59. The unsigned subtraction stays right when the timer wraps. On the very first
  // frame the slot is still 0, so frameTime is the whole timer value.
  d.frameTime = now - d.timeRing[(d.ringIndex + 59) % 60];
  d.timeRing[d.ringIndex] = now;
  d.thrashRing[d.ringIndex] = TTextureTracker::GetInstance().GetThrash();
  d.ringIndex = (d.ringIndex + 1) % 60;
  // Only every 60th frame gets past this line, when the ring has just been filled and slot 0 holds
  // its oldest time. The thrash figures also wait until more than 1000 ms have passed since they
  // were last worked out.
  if (d.ringIndex != 0) return;
  const uint32_t span = now - d.timeRing[0];
  if (span != 0) d.fps = 60000.0f / float(span);
  if (int32_t(now - uint32_t(g_statisticsTime)) > 1000) {
    uint64_t sum = 0;
    uint32_t most = 0;
    for (uint32_t t : d.thrashRing) {
      sum += t;
      if (t > most) most = t;
    }
    d.averageThrash = float(sum) / 60.0f;
    d.maximumThrash = most;
    g_statisticsTime = int32_t(now);
  }
}

void TRenderer::DrawOverlay() {
  TRendererData& d = *data_;
  str cheat = GetSettingBool("cheatmode") ? str("CHEAT") : str("");
  str head = StrPrintf("Quaybridge Version %d.%d.%d.%d %s<br>", 5, 0, 11, 0, cheat.CStr());
  str body = StrPrintf(
      "%4.1f FPS<tab pos='75'>%dms<tab pos='140'>Sprites: %d<br>Mem: %dkB<tab pos='140'>AvgTexThrash: %dkB<br>"
      "MaxMem: %dkB<tab pos='140'>MaxTexThrash: %dkB<br>",
      double(d.fps), int(d.frameTime), GetSetting("current_sprite_count").ToInt(), GetMemoryInUse() / 1024,
      int(d.averageThrash / 1024.0f), GetMaxMemoryUsed() / 1024, int(d.maximumThrash >> 10));
  // The text object is made at the first overlay and kept; later frames only replace its text.
  if (!d.overlayText)
    d.overlayText.reset(TTextGraphic::Create(str(), 512, 512, 0, str("__DEFAULT"), 16, TColor(1, 1, 1, 1)));
  // False when a 2D block is already open; End2d is then left to whoever opened it.
  bool began = Begin2d();
  FillRect(TRect(0, 0, 320, 64), TColor(0, 0, 0, 0));
  d.overlayText->SetText(head + body);
  const TVec2 origin(0, 0);
  d.overlayText->Draw(&origin, 512, 1, 1, TTexturePtr());
  if (began) End2d();
}

void TRenderer::EndDraw(int present) {
  // Ending a frame that is not open is ignored; a render-target block ends only with EndRenderTarget.
  if (!data_->drawing || data_->renderTarget) return;
  Flush();
  // Comes before the overlay, so that the numbers shown include this frame.
  UpdateFrameStatistics();
  // Must run while drawing is still true, because Begin2d refuses to open a block outside a frame.
  if (data_->overlayOn) DrawOverlay();
  impl_->EndDraw(present);
  data_->drawing = false;
  data_->lock.Unlock();
  // Runs after the unlock, so the renderer lock taken by BeginDraw is no longer held during this
  // step.
  impl_->PostEndDraw(present);
}

bool TRenderer::BeginRenderTarget(TTexturePtr texture) {
  Flush();
  // Target blocks neither nest nor open inside a frame; the refusal comes before the lock is
  // touched.
  if (data_->drawing || data_->renderTarget) return false;
  data_->lock.Lock();
  // Set ahead of the back end's call, so that IsDrawingToScreen already answers false while the
  // target is being set up. The next line replaces it with the outcome.
  data_->renderTarget = true;
  data_->renderTarget = impl_->BeginRenderTarget(texture);
  data_->drawing = data_->renderTarget;
  if (!data_->drawing) data_->lock.Unlock();
  ClearZBuffer(1.0f);
  return data_->renderTarget;
}

void TRenderer::EndRenderTarget() {
  if (!data_->renderTarget) return;
  // Vertices still in the batch were meant for the target, so they go out while it is in force.
  Flush();
  // Left before the back end pops the viewport, so that the screen viewport it applies again gets the
  // letterbox offset back.
  data_->renderTarget = false;
  impl_->EndRenderTarget();
  data_->drawing = false;
  data_->lock.Unlock();
}

bool TRenderer::Begin2d() {
  TRendererData& d = *data_;
  if (d.in2d) {
    LogWrite("Begin2d called when already in Begin2d state");
    return false;
  }
  if (d.in3d) {
    LogWrite("Begin2d called when already in Begin3d state");
    return false;
  }
  if (!d.drawing) {
    LogWrite("ERROR: Calling Begin2d outside of a BeginDraw or BeginRenderTarget block!");
    return false;
  }
  // Must come before in2d is set, because SetEffect ignores calls made inside a 2D block.
  SetEffect(d.default2dEffect);
  T2dEffect& e = *d.default2dEffect;
  e.SetBlendAlpha(true);
  e.SetWriteAlpha(true);
  e.SetAddressU(0);
  e.SetAddressV(0);
  e.SetBlendMode(0);
  e.SetFilter(1);
  e.SetDepthTest(false);
  e.SetDepthWrite(false);
  e.SetCullMode(1);
  // The flag is raised after the call because SetViewMatrix itself clears it. The world matrix and
  // the projection below follow the same order.
  if (!d.viewIdentity) {
    SetViewMatrix(Identity());
    d.viewIdentity = true;
  }
  if (!d.worldIdentity) {
    SetWorldMatrix(Identity());
    d.worldIdentity = true;
  }
  // The device states outlive End2d, so consecutive 2D blocks set them up once; Begin3d clears the
  // flag. If the back end fails, the flag stays false and the next Begin2d tries again.
  if (!d.deviceStates2dSet) d.deviceStates2dSet = impl_->Begin2d();
  d.in2d = d.deviceStates2dSet;
  if (!d.projection2dValid) {
    Set2dProjection(0, 1);
    d.projection2dValid = true;
  }
  return d.in2d;
}

void TRenderer::End2d() {
  TRendererData& d = *data_;
  if (!d.in2d) {
    LogWrite("End2d called when not in Begin2d state");
    return;
  }
  // Only logged: the block is still closed below, since an in2d left true would make every later
  // Begin2d and Begin3d refuse.
  if (!d.drawing) LogWrite("ERROR: Calling End2d after EndDraw or EndRenderTarget!");
  impl_->End2d();
  // Undoes a matrix the caller set inside the block. The setter leaves the flag false, so the next
  // Begin2d sends the identity once more before it marks it.
  if (!d.viewIdentity) SetViewMatrix(Identity());
  if (!d.worldIdentity) SetWorldMatrix(Identity());
  d.in2d = false;
}

bool TRenderer::Begin3d() {
  TRendererData& d = *data_;
  if (d.in2d) {
    LogWrite("Begin3d called when already in Begin2d state");
    return false;
  }
  if (d.in3d) {
    LogWrite("Begin3d called when already in Begin3d state");
    return false;
  }
  if (!d.drawing) {
    LogWrite("ERROR: Calling Begin3d outside of a BeginDraw or BeginRenderTarget block!");
    return false;
  }
  // The 3D block changes the device states, so the next Begin2d has to set them up again.
  d.deviceStates2dSet = false;
  SetViewMatrix(Identity());
  SetWorldMatrix(Identity());
  SetProjectionMatrix(Identity());
  d.in3d = impl_->Begin3d();
  return d.in3d;
}

void TRenderer::End3d() {
  TRendererData& d = *data_;
  if (!d.in3d) {
    LogWrite("End3d called when not in Begin3d state");
    return;
  }
  if (!d.drawing) LogWrite("Calling End3d after EndDraw or EndRenderTarget!");
  impl_->End3d();
  SetWorldMatrix(Identity());
  SetViewMatrix(Identity());
  d.in3d = false;
}

// ---- Drawing

template <class Batch, class Custom>
void TRenderer::DrawThroughEffects(Batch batch, Custom custom) {
  // Needs a current effect: DrawIndexedVertices tests for one, and DrawQuads comes here only when
  // the current effect is the default 2D one.
  TRendererData& d = *data_;
  // Vertices batched under the effect's earlier settings must be drawn before the new settings are
  // applied.
  if (d.currentEffect->TakeChanged()) Flush();
  TEffectPtr effect = d.currentEffect;
  while (effect) {
    impl_->SetTexture(d.SetTexture(effect->GetTexture()));
    if (effect->Apply(*impl_, d))
      batch();
    else
      custom(*effect);
    effect = effect->GetNextEffect();
    // Each pass but the last is drawn before the next one applies its states, so three passes
    // flush twice here. A single pass skips this and can go on collecting vertices over many
    // draws.
    if (effect) Flush();
  }
}

void TRenderer::DrawVertices(int primitiveType, const TVertexSet& set) {
  // Null indices stand for plain vertices further down, both in the choice of batch call and in
  // the log text.
  DrawIndexedVertices(primitiveType, set, nullptr, 0);
}

void TRenderer::DrawIndexedVertices(int primitiveType, const TVertexSet& set, const uint16_t* indices,
                                    unsigned indexCount) {
  TRendererData& d = *data_;
  if (!d.in2d && !d.in3d) {
    LogWrite(indices ? "DrawIndexedVertices called when not in Begin2d or Begin3d state"
                     : "DrawVertices called when not in Begin2d or Begin3d state");
    return;
  }
  if (!d.currentEffect) {
    // A 3D block whose caller set no effect: nothing says how to draw.
    LogWrite(indices ? "DrawIndexedVertices called with no effect set" : "DrawVertices called with no effect set");
    return;
  }
  DrawThroughEffects(
      [&] {
        if (indices)
          d.drawCache->AddIndexedVertices(primitiveType, set, indices, indexCount);
        else
          d.drawCache->AddVertices(primitiveType, set);
      },
      [&](TEffect& effect) { effect.DrawCustom(d, primitiveType, set, indices, indexCount); });
}

void TRenderer::DrawQuads(const TTexturePtr& texture, int blendMode, const T2dVertex* quads, unsigned count) {
  TRendererData& d = *data_;
  if (!d.in2d || count == 0) return;
  const std::shared_ptr<T2dEffect> effect = d.default2dEffect;
  effect->SetTexture(texture);
  // The default effect is shared by the whole 2D block, so its blend mode is put back at the end.
  // The texture set above is not restored.
  const int saved = effect->GetBlendMode();
  if (blendMode != -1) effect->SetBlendMode(blendMode);
  if (d.currentEffect != effect || effect->GetNextEffect()) {
    // An effect the batch does not stand for draws quad by quad.
    for (unsigned i = 0; i < count; ++i) DrawVertices(6, TVertexSet::From2dVertices(quads + 4 * i, 4));
  } else {
    DrawThroughEffects([&] { d.drawCache->AddQuads(quads, count); },
                       [&](TEffect& pass) {
                         for (unsigned i = 0; i < count; ++i)
                           pass.DrawCustom(d, 6, TVertexSet::From2dVertices(quads + 4 * i, 4), nullptr, 0);
                       });
  }
  if (blendMode != -1) effect->SetBlendMode(saved);
}

bool TRenderer::CanDrawCoverage() const {
  // An effect of several passes draws each batch once per pass: which spans share a batch shows in the picture.
  const TRendererData& d = *data_;
  if (d.currentEffect && d.currentEffect->GetNextEffect()) return false;
  Gfx::Device* dev = impl_->GetDevice();
  // A call without images draws nothing and serves as a question: D3D_OK says the device can draw
  // coverage.
  return dev && dev->DrawCoverage(nullptr, 0) == Gfx::D3D_OK;
}

bool TRenderer::DrawCoverage(const Gfx::CoverageImage* images, unsigned count) {
  TRendererData& d = *data_;
  if (count == 0) return true;
  // Whatever the vertex path would say or do differently (no block, no effect, several passes, an effect that
  // draws by itself) it does.
  if ((!d.in2d && !d.in3d) || !d.currentEffect || d.currentEffect->GetNextEffect()) return false;
  // From here to Apply these are the steps of DrawThroughEffects for one pass, so coverage is
  // drawn with the same texture and states as spans would be.
  if (d.currentEffect->TakeChanged()) Flush();
  const TEffectPtr effect = d.currentEffect;
  impl_->SetTexture(d.SetTexture(effect->GetTexture()));
  if (!effect->Apply(*impl_, d)) return false;
  // Coverage does not go through the batch, so what was batched earlier is drawn first to keep the
  // painting order.
  d.drawCache->Flush();
  return impl_->DrawCoverage(images, count);
}

void TRenderer::FillRect(const TRect& rect, const TColor& color, const TTexturePtr& texture) {
  Flush();
  TRendererData& d = *data_;
  if (texture && texture->IsRenderTarget()) {
    const int w = texture->GetWidth(), h = texture->GetHeight();
    // The inner FillRect moves and cuts its rectangle by the current viewport. With the target's
    // full size starting at 0, 0, the rectangle is not shifted and is cut only at the target's
    // edges.
    PushViewport(TRect(0, 0, w, h));
    PushClipRect(TRect(0, 0, w, h));
    // BeginRenderTarget refuses while a frame is open, so filling a target between BeginDraw and
    // EndDraw ends in the log line below.
    if (BeginRenderTarget(texture)) {
      FillRect(rect, color, TTexturePtr());
      EndRenderTarget();
    } else {
      LogWrite("Attempt to draw to a render target texture with FillRect, and BeginRenderTarget() failed");
    }
    PopClipRect();
    PopViewport();
    return;
  }
  TRect r = rect;
  if (texture) {
    const int w = texture->GetWidth(), h = texture->GetHeight();
    // Here the rectangle is in the texture's own pixels and the viewport plays no part. On a 64 by
    // 64 texture, -10, -10, 100, 20 becomes 0, 0, 64, 20.
    if (!(r.left <= w && r.top <= h)) return;
    if (r.top < 0) r.top = 0;
    if (r.right < 0 || r.bottom < 0) return;
    if (r.right > w) r.right = w;
    if (r.bottom > h) r.bottom = h;
    if (r.left < 0) r.left = 0;
    impl_->FillRect(r, color, texture);
    d.projection2dValid = false;
    return;
  }
  const TRect viewport = GetViewport();
  // The rectangle is relative to the viewport. With a viewport of 100, 50, 300, 250, the rectangle
  // 10, 10, 250, 60 moves to 110, 60, 350, 110 and is cut to 110, 60, 300, 110.
  TRect moved(r.left + viewport.left, r.top + viewport.top, r.right + viewport.left, r.bottom + viewport.top);
  r.Intersect(moved, viewport);
  // The screen size comes from the "width" and "height" options, so these must be set before a
  // fill can cover anything.
  if (r.left > d.screenWidth || r.top > d.screenHeight) return;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right < 0 || r.bottom < 0) return;
  if (r.right > d.screenWidth) r.right = d.screenWidth;
  if (r.bottom > d.screenHeight) r.bottom = d.screenHeight;
  impl_->FillRect(r, color, TTexturePtr());
  // Makes the next Begin2d send the 2D projection again after the fill.
  d.projection2dValid = false;
}

void TRenderer::ClearZBuffer(float depth) {
  // Batched vertices have to be tested against the depth values from before the clear.
  Flush();
  impl_->ClearZBuffer(depth);
}

bool TRenderer::EnsureDepthBuffer() {
  Flush();
  return impl_->EnsureDepthSurface();
}

void TRenderer::SetEffect(const TEffectPtr& effect) {
  // The 2D block always draws with the default 2D effect.
  if (data_->in2d) return;
  if (effect != data_->currentEffect) {
    Flush();
    data_->currentEffect = effect;
  }
}

// ---- Clip rectangles and viewports

void TRenderer::PushClipRect(const TRect& r) {
  Flush();
  // The new rectangle replaces the one below it and is not cut to it, so a nested clip may reach
  // outside the outer one.
  data_->clipStack.push_back(r);
  impl_->SetClipRect(r);
}

void TRenderer::PopClipRect() {
  // The bottom entry is never popped, as there would be no rectangle left to go back to.
  if (data_->clipStack.size() < 2) return;
  Flush();
  data_->clipStack.pop_back();
  TRect top = data_->clipStack.back();
  top.Validate();
  impl_->SetClipRect(top);
}

TRect TRenderer::GetClipRect() const {
  return data_->clipStack.empty() ? TRect(0, 0, 0, 0) : data_->clipStack.back();
}

// Replaces the top of the stack, or starts the stack when it is empty. Setting an equal viewport
// again keeps the batch and the 2D projection but still reaches the back end.
void TRenderer::SetViewport(const TRect& r) {
  auto& stack = data_->viewportStack;
  const auto differs = [](const TRect& a, const TRect& b) {
    return a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom;
  };
  if (stack.empty()) {
    stack.push_back(r);
    data_->projection2dValid = false;
    Flush();
  } else if (differs(stack.back(), r)) {
    stack.back() = r;
    data_->projection2dValid = false;
    Flush();
  }
  impl_->SetViewport(r.left, r.top, r.right, r.bottom);
}

void TRenderer::PushViewport(const TRect& r) {
  // With nothing pushed yet the viewport in force is not on the stack: keep it there to pop back to.
  if (data_->viewportStack.empty()) data_->viewportStack.push_back(GetViewport());
  // Pushes a copy for SetViewport to overwrite. Starting from an empty stack with V in force,
  // pushing R gives V, V and then V, R.
  data_->viewportStack.push_back(GetViewport());
  SetViewport(r);
}

void TRenderer::PopViewport() {
  auto& stack = data_->viewportStack;
  if (stack.size() < 2) return;
  TRect below = stack[stack.size() - 2];
  // Applied while the old top is still on the stack: SetViewport compares with the top, so after
  // an earlier pop it would see no difference and skip the flush and the projection reset.
  SetViewport(below);
  stack.pop_back();
}

TRect TRenderer::GetViewport() const { return impl_->GetViewport(); }

// ---- Transforms

void TRenderer::SetWorldMatrix(const TMat4& m) {
  // Cleared even when m is the identity; only Begin2d raises the flag again, after sending the
  // identity itself.
  data_->worldIdentity = false;
  Flush();
  impl_->SetWorldMatrix(m);
}

void TRenderer::SetViewMatrix(const TMat4& m) {
  data_->viewIdentity = false;
  Flush();
  impl_->SetViewMatrix(m);
}

void TRenderer::SetProjectionMatrix(const TMat4& m) {
  data_->projection2dValid = false;
  Flush();
  impl_->SetProjectionMatrix(m);
}

void TRenderer::Set2dProjection(float zNear, float zFar) {
  // A caller's own depth range must not pass for the 0 to 1 range of Begin2d, so only Begin2d
  // marks the projection valid.
  data_->projection2dValid = false;
  Flush();
  impl_->Set2dProjection(zNear, zFar);
}

void TRenderer::GetWorldMatrix(TMat4& m) const { impl_->GetWorldMatrix(m); }
void TRenderer::GetViewMatrix(TMat4& m) const { impl_->GetViewMatrix(m); }
void TRenderer::GetProjectionMatrix(TMat4& m) const { impl_->GetProjectionMatrix(m); }

TMat4 TRenderer::WorldMatrix() const {
  TMat4 m;
  impl_->GetWorldMatrix(m);
  return m;
}
TMat4 TRenderer::ViewMatrix() const {
  TMat4 m;
  impl_->GetViewMatrix(m);
  return m;
}
TMat4 TRenderer::ProjectionMatrix() const {
  TMat4 m;
  impl_->GetProjectionMatrix(m);
  return m;
}

// ---- Options and capture

void TRenderer::SetOption(const str& key, const str& value) {
  if (key == str("initcache")) {
    data_->drawCache->Init();
    return;
  }
  if (key == str("width")) data_->screenWidth = value.ToInt();
  if (key == str("height")) data_->screenHeight = value.ToInt();
  impl_->SetOption(key, value);
}

str TRenderer::GetOption(const str& key) const { return impl_->GetOption(key); }

void TRenderer::SetCaptureTexture(const TTexturePtr& texture) {
  if (!texture) {
    data_->captureTexture.reset();
    return;
  }
  // If the platform cannot give the screen rectangle, the size differs from it or the texture has
  // no storage, the call returns silently and the earlier capture texture stays. Only a null
  // texture clears it.
  const auto& root = TRendererImpl::GetPlatform().rootScreenRect;
  if (!root) return;
  const TRect r = root();
  if (texture->GetWidth() != r.right - r.left || texture->GetHeight() != r.bottom - r.top) return;
  if (!texture->HasStorage()) return;
  data_->captureTexture = texture;
}

}  // namespace QB50
