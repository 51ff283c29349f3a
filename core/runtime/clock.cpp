// Application timer source and the pausable clock.
#include "core/runtime/clock.h"

#include <atomic>

#include "platform/system.h"

namespace QB50 {

namespace {
// A plain pointer that is constant-initialised, so the timer works during static initialisation too.
std::atomic<TTimerSource> g_timerSource{nullptr};

// Differences of 32-bit times wrap: compute them in unsigned arithmetic.
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
}  // namespace

int32_t GetAppTimer() {
  TTimerSource source = g_timerSource.load();
  if (source != nullptr) return source();
  return static_cast<int32_t>(Platform::TimeGetTime());
}

TTimerSource SetAppTimerSource(TTimerSource source) { return g_timerSource.exchange(source); }

std::shared_ptr<TClock> TClock::Create() { return std::shared_ptr<TClock>(new TClock()); }

void TClock::GetClassId() {}

int32_t TClock::GetTime() const {
  if (paused_) return pausedAt_;
  return Sub(Add(offset_, Sub(GetAppTimer(), start_)), pausedTotal_);
}

void TClock::SetTime(int32_t t) {
  start_ = GetAppTimer();
  offset_ = t;
  pausedAt_ = t;
  pausedTotal_ = 0;
}

bool TClock::Pause() {
  if (paused_) return true;
  pausedAt_ = GetTime();
  paused_ = true;
  return false;
}

void TClock::Resume() {
  if (!paused_) return;
  paused_ = false;
  if (started_) {
    // GetTime now gives the unpaused reading; the gap to pausedAt is the time spent paused.
    pausedTotal_ = Add(pausedTotal_, Sub(GetTime(), pausedAt_));
  } else {
    started_ = true;
    SetTime(0);
  }
}

void TClock::Reset() {
  SetTime(0);
  paused_ = true;
}

}  // namespace QB50
