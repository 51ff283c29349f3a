// Turns the time between frames into whole 15 ms game steps, so that a slow frame slows the game down rather
// than running a burst of steps.
#pragma once

namespace QB50 {

class TFrameStepTimer {
 public:
  static constexpr float kStepMs = 15.0f;

  static TFrameStepTimer& Instance();
  explicit TFrameStepTimer(float limit = 3.0f) : limit_(limit) {}

  // Once per frame with the application's time; the first call only takes the time.
  void Update(float nowMs);
  // The elapsed time as whole steps, at least one and at most the limit, in milliseconds; what is below one
  // step is dropped.
  float GetStep();

 private:
  float limit_;
  float elapsed_ = 0;
  float last_ = 0;
  bool started_ = false;
};

}  // namespace QB50
