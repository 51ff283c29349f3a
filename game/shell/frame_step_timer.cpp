#include "game/shell/frame_step_timer.h"

#include <algorithm>
#include <cmath>

namespace QB50 {

TFrameStepTimer& TFrameStepTimer::Instance() {
  static TFrameStepTimer timer;
  return timer;
}

void TFrameStepTimer::Update(float nowMs) {
  const float elapsed = started_ ? nowMs - last_ : 0.0f;
  started_ = true;
  last_ = nowMs;
  elapsed_ = std::clamp(elapsed, 0.0f, limit_ * kStepMs);
}

float TFrameStepTimer::GetStep() {
  const float steps = std::clamp(std::floor(elapsed_ / kStepMs), 1.0f, limit_);
  elapsed_ = steps * kStepMs;
  return elapsed_;
}

}  // namespace QB50
