/*
 * Update stores the capped time since the last frame and GetStep rounds it down to whole steps, so
 * Update comes first in each frame.
 */
#include "game/shell/frame_step_timer.h"

#include <algorithm>

namespace QB50 {

TFrameStepTimer& TFrameStepTimer::Instance() {
  static TFrameStepTimer timer;
  return timer;
}

void TFrameStepTimer::Update(float nowMs) {
  float d = nowMs - last_;
  last_ = nowMs;
  // At the default limit of 3, a 200 ms frame counts as 45 ms.
  d = std::min(d, limit_ * kStepMs);
  elapsed_ = d < 0 ? 0.0f : d;
}

float TFrameStepTimer::GetStep() {
  // Whole milliseconds, then whole steps: 44.9 ms is two steps.
  int steps = int(elapsed_) / int(kStepMs);
  steps = std::min(steps, int(limit_));
  if (steps < 1) steps = 1;
  elapsed_ = float(steps) * kStepMs;
  return elapsed_;
}

}  // namespace QB50
