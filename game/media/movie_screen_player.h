// The player of the video screen's location movies: the movie through the shared video texture, drawn over the
// screen while it plays, and its soundtrack ("<movie>.ogg" beside it) at the screen's volume.
#pragma once

#include <cstdint>

#include "core/sound/sound.h"
#include "game/media/movie_surface.h"
#include "game/shell/video_screen.h"

namespace QB50 {

class TMovieScreenPlayer : public TVideoPlayer {
 public:
  bool Start(const str& path, float gain) override;
  bool IsFinished() override;
  void Stop() override;
  void Draw(int width, int height) override;

  bool IsPlaying() const { return playing_; }
  const TSoundInstanceRef& GetSoundtrackInstance() const { return soundtrackInstance_; }
  TMovieSurface& GetSurface() { return surface_; }

 private:
  TMovieSurface surface_;
  TSoundInstanceRef soundtrackInstance_;
  uint32_t startTime_ = 0;
  bool playing_ = false;
};

}  // namespace QB50
