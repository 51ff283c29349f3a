// Movies in a modal dialog: the controller starts a movie by running the dialog "scripts/theorawnd.lua", whose
// GTheoraVideoWindow opens the movie, starts its soundtrack, shows the frames and keeps the game stepping; a
// click after the minimum time ends it, and the controller closes the dialog through Lua and tells its listener.
// The end of the stream ends nothing: the last frame stays and the soundtrack plays to its own end, until a click
// or the dialog's script ends the movie.
#pragma once

#include <cstdint>

#include "core/runtime/str.h"
#include "core/sound/sound.h"
#include "core/ui/window.h"
#include "game/media/movie_surface.h"

namespace QB50 {

class GTheoraVideoWindow;

// Told when a movie starts and when it has ended (the splash window listens).
class TFlashManagerListener {
 public:
  virtual ~TFlashManagerListener() = default;
  virtual void OnMovieEnd() = 0;
  virtual void OnMovieStart() = 0;
};

class GTheoraVideoController {
 public:
  static GTheoraVideoController& Instance();

  // Starts the movie "movies/<name>.ogv" (soundtrack "movies/<name>.ogg" when that exists) through the movie
  // dialog; false while a movie window is open.
  bool Play(const str& name, int minimumTime);
  // Closes the dialog through its script and tells the listener; the open window is forgotten only when it is
  // that window.
  void Close(GTheoraVideoWindow* window);
  // The end of a movie: Close, then its soundtrack stops at once.
  void OnVideoEnd(GTheoraVideoWindow* window);

  void SetListener(TFlashManagerListener* listener) { listener_ = listener; }
  TFlashManagerListener* GetListener() const { return listener_; }
  const str& GetMoviePath() const { return moviePath_; }
  const str& GetSoundtrackPath() const { return soundtrackPath_; }
  int32_t GetMinimumTime() const { return minimumTime_; }
  GTheoraVideoWindow* GetOpenWindow() const { return window_; }
  void SetOpenWindow(GTheoraVideoWindow* window) { window_ = window; }

 private:
  str moviePath_;
  str soundtrackPath_;
  int32_t minimumTime_ = 0;
  GTheoraVideoWindow* window_ = nullptr;
  TFlashManagerListener* listener_ = nullptr;
};

class GTheoraVideoWindow : public TWindow {
 public:
  GTheoraVideoWindow();
  ~GTheoraVideoWindow() override;
  static void* ClassId();
  const char* GetClassName() const override { return "GTheoraVideoWindow"; }
  bool IsKindOf(TWindowClassId id) const override {
    return id == &GTheoraVideoWindow::ClassId || TWindow::IsKindOf(id);
  }

  void Init(TWindowStyle& style) override;
  void PostChildrenInit(TWindowStyle& style) override;
  void Draw() override;
  bool Animate() override;
  bool OnMouseDown(const TPoint& p) override;

  void StartSoundtrack();

  int32_t GetElapsed() const { return elapsed_; }
  int32_t GetMinimumTime() const { return minimumTime_; }
  const str& GetMoviePath() const { return moviePath_; }
  const TSoundInstanceRef& GetSoundtrackInstance() const { return soundtrackInstance_; }
  TMovieSurface& GetSurface() { return surface_; }

 private:
  TMovieSurface surface_;
  int32_t width_ = 1024;
  int32_t height_ = 768;
  TSoundRef soundtrack_;
  TSoundInstanceRef soundtrackInstance_;
  int32_t soundtrackState_ = 0;
  str moviePath_;
  int32_t minimumTime_ = 0;
  int32_t elapsed_ = 0;
  uint32_t startTime_ = 0;
  bool ended_ = false;
};

}  // namespace QB50
