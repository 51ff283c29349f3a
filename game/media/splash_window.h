// The splash window: a publisher or studio picture shown for a while (a click after the minimum time closes it
// early), or a movie played through the movie controller with the game's step limit raised while it runs. It
// closes its dialog through the script's "CloseDisplaySplashWindow". Also the lookup of the engine's main
// window.
#pragma once

#include <cstdint>

#include "core/render/sprite.h"
#include "core/render/texture.h"
#include "core/runtime/str.h"
#include "core/ui/window.h"
#include "game/media/movie_window.h"
#include "platform/window.h"

namespace QB50 {

class GDisplaySplashWindow : public TWindow, public TFlashManagerListener {
 public:
  enum Mode : int { kMovie = 0, kImage = 1, kNothing = 2 };
  // The frame-step limit while a splash movie plays.
  static constexpr float kMovieStepLimit = 10.0f;

  ~GDisplaySplashWindow() override;
  static void* ClassId();
  const char* GetClassName() const override { return "GDisplaySplashWindow"; }
  bool IsKindOf(TWindowClassId id) const override {
    return id == &GDisplaySplashWindow::ClassId || TWindow::IsKindOf(id);
  }

  void Init(TWindowStyle& style) override;
  void PostChildrenInit(TWindowStyle& style) override;
  void Draw() override;
  bool Animate() override;
  bool OnMouseDown(const TPoint& p) override;
  void OnMovieEnd() override;
  void OnMovieStart() override {}

  int GetMode() const { return mode_; }
  int32_t GetElapsed() const { return elapsed_; }
  bool IsMovieStarted() const { return movieStarted_; }

 private:
  int mode_ = kNothing;
  bool movieStarted_ = false;
  str movieName_;
  int32_t minimumTime_ = 0;
  int32_t time_ = 0;
  str imageName_;
  int32_t elapsed_ = 0;
  TTexturePtr image_;
  TSpritePtr sprite_;
  bool closed_ = false;
};

// The engine's main window, or 0 without one.
Platform::WindowHandle FindEngineMainWindow();

}  // namespace QB50
