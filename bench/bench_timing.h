// How the benchmarks time a frame: the best of many short batches, since other programs on the machine only
// ever make a batch slower (taking the processor's caches or its time).
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace Bench {

// CPU time of this thread: time the program spends waiting for a core does not count.
inline double ThreadMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The middle value (the upper of the two middle ones of an even count); 0 for none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Wall-clock time, for work spread over several threads.
inline double WallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The frames of a batch of about batchMs, the frame run twice first (the first a warm-up).
inline int FramesPerBatch(const std::function<void()>& frame, double (*now)(), double batchMs = 2.0) {
  frame();
  const double start = now();
  frame();
  return std::max(1, int(batchMs / std::max(now() - start, 1e-4)));
}

// The time of a batch of `frames` frames, per frame.
inline double BatchMs(const std::function<void()>& frame, int frames, double (*now)()) {
  const double start = now();
  for (int i = 0; i < frames; ++i) frame();
  return (now() - start) / frames;
}

// Milliseconds per frame on the given clock: batches of about 2 ms for budgetMs, at least five of them.
inline double TimeMs(const std::function<void()>& frame, double budgetMs = 300, double (*now)() = ThreadMs) {
  const int perBatch = FramesPerBatch(frame, now);
  double best = 1e30;
  const double end = now() + budgetMs;
  for (int batch = 0; batch < 5 || (now() < end && batch < 400); ++batch)
    best = std::min(best, BatchMs(frame, perBatch, now));
  return best;
}

// Two frames timed in turns, a batch of one then a batch of the other, for budgetMs: what the rest of the machine
// does moves a loop bound by memory from one moment to the next, and in turns both meet the same moments. Each
// figure is its own best batch, as TimeMs gives it. Each batch's first frame finds the caches as the other left
// them: batches of batchMs make that one frame of many (a room drawn in full filled a batch of 2 ms with one or two).
// The second frame may be drawn elsewhere (in another process): `secondBatch` runs one batch of it and answers its
// time per frame, or a value below 0 when it cannot (the turns end there, and the second figure stays as far as it
// got).
struct TwoTimes {
  double first = 0, second = 0;
};
inline TwoTimes TimeInTurnsWithMs(const std::function<void()>& first, const std::function<double()>& secondBatch,
                                  double budgetMs = 300, double (*now)() = ThreadMs, double batchMs = 2.0) {
  const int firstBatch = FramesPerBatch(first, now, batchMs);
  TwoTimes best{1e30, 1e30};
  const double end = now() + budgetMs;
  for (int batch = 0; batch < 5 || (now() < end && batch < 400); ++batch) {
    best.first = std::min(best.first, BatchMs(first, firstBatch, now));
    const double second = secondBatch();
    if (second < 0) break;
    best.second = std::min(best.second, second);
  }
  return best;
}
inline TwoTimes TimeInTurnsMs(const std::function<void()>& first, const std::function<void()>& second,
                              double budgetMs = 600, double (*now)() = ThreadMs, double batchMs = 10.0) {
  const int secondFrames = FramesPerBatch(second, now, batchMs);
  return TimeInTurnsWithMs(first, [&] { return BatchMs(second, secondFrames, now); }, budgetMs, now, batchMs);
}

// A goal's result, as one line that scripts/run-benchmarks collects into the table it ends with:
//
//   GOAL name|measure|ours|peer|ratio|limit|met
//
// name: the goal's workload (no spaces); measure: what is compared, in words (no "|"); ours: our figure; peer:
// the peer's or floor's figure in the same unit, "-" for a goal on our figure alone; ratio: the figure the limit
// is taken against (ours over the peer, the peer over ours, or our share of a floor, as the measure says), "-"
// when the limit is on ours itself; limit: a comparison and a number ("<=1.1", ">=1.5", "<4"); met: "met",
// "missed", or "unchecked" for a goal whose output check failed, whatever its figure: no ratio counts without its
// check.
constexpr double kNoPeer = -1;

// Prints the line and returns whether the goal is met. With peer kNoPeer the limit is taken against ours.
inline bool Goal(const char* name, const char* measure, double ours, double peer, double ratio, const char* limit,
                 bool checked = true) {
  const double figure = peer == kNoPeer ? ours : ratio;
  const size_t opLength = std::strspn(limit, "<>=");
  const double bound = std::atof(limit + opLength);
  bool met = false;
  if (opLength == 2 && limit[0] == '<') met = figure <= bound;
  else if (opLength == 2 && limit[0] == '>') met = figure >= bound;
  else if (opLength == 1 && limit[0] == '<') met = figure < bound;
  else if (opLength == 1 && limit[0] == '>') met = figure > bound;
  met = met && checked && std::isfinite(figure);
  char peerText[32] = "-", ratioText[32] = "-";
  if (peer != kNoPeer) {
    std::snprintf(peerText, sizeof peerText, "%.4g", peer);
    std::snprintf(ratioText, sizeof ratioText, "%.4g", ratio);
  }
  std::printf("GOAL %s|%s|%.4g|%s|%s|%s|%s\n", name, measure, ours, peerText, ratioText, limit,
              met ? "met" : checked ? "missed" : "unchecked");
  return met;
}

}  // namespace Bench
