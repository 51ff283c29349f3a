#include "game/media/movie_surface.h"

#include <memory>

#include "core/render/draw_cache.h"
#include "core/render/renderer.h"

namespace QB50 {

TTexturePtr GetVideoTexture() {
  // Held weakly: the texture goes with the last movie, so none outlives the renderer at exit.
  static std::weak_ptr<TTexture> shared;
  TTexturePtr texture = shared.lock();
  if (!texture && TRenderer::FindInstance()) {
    texture = CreateSurfaceTexture(kVideoTextureWidth, kVideoTextureHeight, true, 2);
    shared = texture;
  }
  return texture;
}

bool TMovieSurface::Open(const str& path) {
  Close();
  texture_ = GetVideoTexture();
  return reader_.Open(path);
}

void TMovieSurface::Close() {
  reader_.Close();
  texture_.reset();
  frameReady_ = false;
  shownWidth_ = shownHeight_ = 0;
  drawnFrame_ = 0;
}

bool TMovieSurface::Advance(uint32_t playedMs) {
  if (!reader_.IsOpen()) return false;
  const double duration = reader_.GetFrameDuration();
  // Frame n is shown from n x duration on; the first at once.
  const double due = double(playedMs) / 1000.0 / duration + 1.0;
  bool decoded = false;
  while (reader_.GetFrameCount() < due && !reader_.AtEnd())
    if (reader_.DecodeFrame()) decoded = true;
  if (decoded && texture_) {
    void* pixels = nullptr;
    int pitch = 0;
    if (texture_->Lock(&pixels, &pitch, 2)) {
      if (reader_.ConvertFrame(static_cast<uint32_t*>(pixels), pitch, kVideoTextureWidth, kVideoTextureHeight, &shownWidth_,
                               &shownHeight_))
        frameReady_ = true;
      texture_->Unlock();
    }
  }
  return !reader_.AtEnd();
}

void TMovieSurface::Draw(int width, int height) {
  if (!frameReady_ || !texture_) return;
  TRenderer* renderer = TRenderer::FindInstance();
  if (!renderer) return;
  // The video screen draws its film inside the block the game window opened; the movie window has none.
  Join2dGuard guard;
  if (!guard.IsIn2d()) return;
  std::shared_ptr<T2dEffect> effect = renderer->GetDefault2dEffect();
  if (!effect) return;
  effect->SetTexture(texture_);
  TVec2 corners[4] = {TVec2(0, 0), TVec2(float(width), 0), TVec2(float(width), float(height)),
                      TVec2(0, float(height))};
  // A smaller picture fills only part of the texture: its texture coordinates stop where it does.
  const TVec2 uv[2] = {TVec2(0, 0), TVec2(float(shownWidth_) / kVideoTextureWidth,
                                          float(shownHeight_) / kVideoTextureHeight)};
  T2dVertex quad[4];
  MakeQuadVertices(TVec2(0, 0), quad, corners, uv, TMat3(), 1.0f, TColor(1, 1, 1, 1));
  renderer->DrawVertices(6, TVertexSet::From2dVertices(quad, 4));
  effect->SetTexture(TTexturePtr());
  drawnFrame_ = reader_.GetFrameCount();
}

}  // namespace QB50
