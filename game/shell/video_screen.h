// A location that plays its video ("movies/<location id>.ogv") over the game and then moves on: a click after
// the first second ends it, a change of the display mode starts it again, and a video that cannot play ends
// at once like a finished one.
#pragma once

#include <cstdint>

#include "core/runtime/str.h"
#include "game/shell/location_screen.h"

namespace QB50 {

// What plays the screen's movie; the game's movie player installs one. Without one a video cannot play.
class TVideoPlayer {
 public:
  virtual ~TVideoPlayer() = default;
  // Starts the movie at the volume gain (0..1) in the current display mode; false when it cannot play.
  virtual bool Start(const str& path, float gain) = 0;
  // Whether the movie has played to its end (asked once per game step, which also brings its picture on).
  virtual bool IsFinished() = 0;
  virtual void Stop() = 0;
  // Draws the movie's current picture over (0, 0, width, height) of the screen.
  virtual void Draw(int width, int height) { (void)width, (void)height; }
};
void SetVideoPlayer(TVideoPlayer* player);
TVideoPlayer* GetVideoPlayer();

class TDirectShowScreen : public TCommonScreen {
 public:
  enum PlayState : int { kIdle = 0, kStartRequested = 1, kFailed = 2, kPlaying = 3, kFinished = 4 };
  // A click ends the video only after this long.
  static constexpr int kClickEndsAfterMs = 1000;
  // The size of the video's picture on the screen.
  static constexpr int kVideoWidth = 1024;
  static constexpr int kVideoHeight = 768;

  ~TDirectShowScreen() override;
  const char* GetClassName() const override { return "TDirectShowScreen"; }
  bool OnMouseDown(const TPoint& p) override;
  void Update(double ms) override;
  // The location's scene, with the movie over it while it plays.
  void Draw() override;
  bool Activate() override;
  bool Deactivate() override { return TCommonScreen::Deactivate(); }

  void StartPlayback();
  bool IsPlaying();
  void StopPlayback();

  int State() const { return state_; }
  int32_t Elapsed() const { return elapsed_; }
  // The movie of the current scene's location ("" without one).
  static str MoviePath();
  // A "soundlevel" (1/1000 at full volume) in hundredths of a decibel: 0 gives -10000, 1000 gives 0.
  static int VolumeMillibels(int level);
  // The amplitude factor of that attenuation, at most 1.
  static float VolumeGain(int millibels);

 private:
  int state_ = kIdle;
  int32_t elapsed_ = 0;
  bool fullscreen_ = false;
  bool started_ = false;  // the player holds a movie
};

}  // namespace QB50
