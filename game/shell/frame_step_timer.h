// Turns the time between frames into whole 15 ms game steps, so that a slow frame slows the game down rather
// than running a burst of steps.
#pragma once

namespace QB50 {

class TFrameStepTimer {
 public:
  static constexpr float kStepMs = 15.0f;
  static constexpr float kDefaultLimit = 3.0f;

  static TFrameStepTimer& Instance();
  explicit TFrameStepTimer(float limit = kDefaultLimit) : defaultLimit_(limit), limit_(limit) {}

  // Once per frame with the application's time. The clock starts at 0, so the first frame gets the cap; a
  // clock that went back gives no time at all.
  void Update(float nowMs);
  // The elapsed time as whole steps, at least one and at most the limit, in milliseconds; what is below one
  // step is dropped. Asking again before the next update gives the same answer.
  float GetStep();

  // The most steps one frame may run (a splash movie raises it while it plays).
  void SetLimit(float limit) { limit_ = limit; }
  float GetLimit() const { return limit_; }
  void RestoreDefaultLimit() { limit_ = defaultLimit_; }
  float GetDefaultLimit() const { return defaultLimit_; }

 private:
  float defaultLimit_;
  float limit_;
  float last_ = 0;
  float elapsed_ = 0;
};

}  // namespace QB50
