// Timed tasks and task lists.
#include "core/runtime/task.h"

#include <algorithm>
#include <iterator>

namespace QB50 {

namespace {
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// A task further behind than this restarts from the present instead of catching up: after a stall, a paused
// window or a clock that jumped, replaying every missed step would only freeze the game for longer.
constexpr int32_t kMaxLateness = 1000;
}  // namespace

// --- TAnimTask --------------------------------------------------------------------------------------------

TAnimTask::TAnimTask(std::shared_ptr<TClock> clock) : clock_(std::move(clock)) { due_ = GetTime(); }

int32_t TAnimTask::GetTime() const { return clock_ ? clock_->GetTime() : GetAppTimer(); }

bool TAnimTask::IsReady(int pass) {
  // Timed tasks run in update passes only.
  if (pass == kTaskPassDraw) return false;
  return due_ != -1 && Sub(GetTime(), due_) >= 0;
}

bool TAnimTask::Run() {
  const int32_t now = GetTime();
  if (Sub(now, due_) > kMaxLateness) due_ = GetTime();
  bool result;
  do {
    due_ = fromNow_ ? Add(now, period_) : Add(due_, period_);
    result = Animate();
    // A period of 0 never gets ahead, and a step that stopped its task has no due time to catch up to.
    if (period_ <= 0 || due_ == -1) break;
  } while (result && catchUp_ && static_cast<uint32_t>(due_) < static_cast<uint32_t>(now));
  return result;
}

void TAnimTask::Schedule(int32_t period, int mode) {
  period_ = period;
  fromNow_ = false;
  catchUp_ = false;
  if (mode == kAnimTaskOnceThenEveryPass) period_ = 0;
  else if (mode == kAnimTaskFromRun) fromNow_ = true;
  else if (mode == kAnimTaskCatchUp) catchUp_ = true;
  // The delay is the given period also in mode 0, where the stored period becomes 0.
  if (!fromNow_ && due_ != -1)
    due_ = Add(due_, period);
  else
    due_ = Add(GetTime(), period);
}

int32_t TAnimTask::GetTimeSinceDue() const {
  if (due_ == -1) return -1;
  return Sub(GetTime(), due_);
}

void TAnimTask::SetClock(std::shared_ptr<TClock> clock) {
  if (due_ == -1) {
    clock_ = std::move(clock);
    return;
  }
  const int32_t ahead = Sub(due_, GetTime());
  clock_ = std::move(clock);
  due_ = Add(GetTime(), ahead);
}

// --- TTaskList --------------------------------------------------------------------------------------------

TTaskList::~TTaskList() { DeleteAll(); }

bool TTaskList::In(const std::list<TTask*>& list, const TTask* task) {
  return std::find(list.begin(), list.end(), task) != list.end();
}

// One entry only: a task removed during a run and added back in the same run is in the list twice until the
// run ends, and the end of the run must take out just the earlier entry.
void TTaskList::Erase(std::list<TTask*>& list, const TTask* task) {
  auto it = std::find(list.begin(), list.end(), task);
  if (it != list.end()) list.erase(it);
}

bool TTaskList::Contains(const TTask* task) const { return In(tasks_, task); }

void TTaskList::Add(TTask* task) {
  if (task != nullptr) tasks_.push_back(task);
}

bool TTaskList::Remove(TTask* task) {
  if (!In(tasks_, task)) return false;
  if (running_) {
    if (!In(removals_, task)) removals_.push_back(task);
  } else {
    Erase(tasks_, task);
  }
  return true;
}

void TTaskList::Run(int pass) {
  running_ = true;
  // The successor is taken before a task runs: the task may then leave the list, and only the current element
  // is ever erased during the walk (removals and deletions asked for meanwhile wait for the end).
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    auto next = std::next(it);
    TTask* task = *it;
    if (!In(removals_, task) && task->IsReady(pass) && !task->Run()) {
      tasks_.erase(it);
      Erase(deletions_, task);
      // Forget a pending removal too, so a new task made at the same address later in the run is not mistaken
      // for this one.
      Erase(removals_, task);
      delete task;
    }
    it = next;
  }
  running_ = false;
  for (TTask* task : removals_) Remove(task);
  removals_.clear();
  std::list<TTask*> doomed;
  doomed.swap(deletions_);
  for (TTask* task : doomed) delete task;
}

void TTaskList::DeleteAll() {
  if (running_) {
    for (TTask* task : tasks_) {
      if (!In(removals_, task)) removals_.push_back(task);
      if (!In(deletions_, task)) deletions_.push_back(task);
    }
    return;
  }
  std::list<TTask*> tasks, deletions;
  tasks.swap(tasks_);
  deletions.swap(deletions_);
  for (TTask* task : tasks) {
    if (!In(removals_, task) && !In(deletions, task)) delete task;
  }
  removals_.clear();
  for (TTask* task : deletions) delete task;
}

}  // namespace QB50
