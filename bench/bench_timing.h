// How the benchmarks time a frame: the best of many short batches, since other programs on the machine only
// ever make a batch slower (taking the processor's caches or its time).
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace Bench {

// CPU time of this thread: time the program spends waiting for a core does not count.
inline double ThreadMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall-clock time, for work spread over several threads.
inline double WallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Milliseconds per frame on the given clock: batches of about 2 ms for budgetMs, at least five of them.
inline double TimeMs(const std::function<void()>& frame, double budgetMs = 300, double (*now)() = ThreadMs) {
  frame();  // warm-up
  double start = now();
  frame();
  const int perBatch = std::max(1, int(2.0 / std::max(now() - start, 1e-4)));
  double best = 1e30;
  const double end = now() + budgetMs;
  for (int batch = 0; batch < 5 || (now() < end && batch < 400); ++batch) {
    start = now();
    for (int i = 0; i < perBatch; ++i) frame();
    best = std::min(best, (now() - start) / perBatch);
  }
  return best;
}

}  // namespace Bench
