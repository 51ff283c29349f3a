// Per-thread index storage: one thread-local slot and one process-wide counter.
#include "core/runtime/thread_index.h"

#include <atomic>

namespace QB50 {

namespace {
thread_local int t_threadIndex = 0;
std::atomic<int> g_nextThreadIndex{0};
}  // namespace

int GetThreadIndex() { return t_threadIndex; }

int AssignThreadIndex() {
  t_threadIndex = g_nextThreadIndex.fetch_add(1);
  return t_threadIndex;
}

}  // namespace QB50
