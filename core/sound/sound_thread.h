// The sound thread: wakes every 30 ms and runs one service pass of the sound manager.
#pragma once

#include "core/runtime/thread.h"

namespace QB50 {

class TSoundThread : public TThread {
 public:
  ~TSoundThread() override;
  void Run(const std::atomic<bool>* stop) override;
};

constexpr unsigned kSoundServiceMs = 30;

}  // namespace QB50
