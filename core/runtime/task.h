// Tasks and task lists: recurring work that the frame loop runs once per update pass and once per draw pass,
// and the timed task that runs at a fixed period on the application timer or on a pausable clock.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "core/runtime/clock.h"

namespace QB50 {

// Passes of TTaskList::Run.
constexpr int kTaskPassUpdate = 0;
constexpr int kTaskPassDraw = 1;

class TTask {
 public:
  virtual ~TTask() = default;
  // Whether the task runs in this pass; by default in every pass.
  virtual bool IsReady(int pass) { (void)pass; return true; }
  // Does the work; false removes the task from its list and deletes it.
  virtual bool Run() = 0;
};

// Modes of TAnimTask::Schedule.
enum TAnimTaskMode : int {
  kAnimTaskOnceThenEveryPass = 0,  // first run after the delay, then on every update pass
  kAnimTaskFromRun = 1,            // next run = time of this run + period
  kAnimTaskFixedRate = 2,          // next run = previous due time + period
  kAnimTaskCatchUp = 3,            // fixed rate, and a late run repeats its step until it is no longer behind
};

// A task that runs its Animate step in update passes whenever its due time on its clock has come.
class TAnimTask : public TTask {
 public:
  // An empty clock means the application timer. The new task is due at once.
  explicit TAnimTask(std::shared_ptr<TClock> clock = nullptr);

  bool IsReady(int pass) override;
  bool Run() override;
  // One animation step; false ends the task.
  virtual bool Animate() = 0;

  int32_t GetTime() const;
  void Schedule(int32_t period, int mode);
  // The task stays in its list but no longer runs until it is scheduled again.
  void Stop() { due_ = -1; }
  // -1 when not scheduled, else how long ago the task fell due (negative while it is still ahead).
  int32_t GetTimeSinceDue() const;
  // Moves the task onto another clock; a pending due time keeps its distance from the present.
  void SetClock(std::shared_ptr<TClock> clock);

  int32_t GetDue() const { return due_; }
  int32_t GetPeriod() const { return period_; }
  const std::shared_ptr<TClock>& GetClock() const { return clock_; }

 private:
  int32_t due_ = -1;
  int32_t period_ = 0;
  bool fromNow_ = false;
  bool catchUp_ = false;
  std::shared_ptr<TClock> clock_;
};

// An ordered list of tasks that owns them. Tasks may add, remove and delete tasks (themselves included) while
// the list runs; removals and deletions asked for during a run take effect at its end.
class TTaskList {
 public:
  TTaskList() = default;
  ~TTaskList();
  TTaskList(const TTaskList&) = delete;
  TTaskList& operator=(const TTaskList&) = delete;

  // Appends; the list owns the task from now on.
  void Add(TTask* task);
  // False when the task is not in the list. The task is not deleted: the caller owns it again (while the list
  // runs, from the end of the run).
  bool Remove(TTask* task);
  void Run(int pass);
  void DeleteAll();

  bool IsRunning() const { return running_; }
  bool Contains(const TTask* task) const;
  size_t Size() const { return tasks_.size(); }

 private:
  static bool In(const std::list<TTask*>& list, const TTask* task);
  static void Erase(std::list<TTask*>& list, const TTask* task);

  bool running_ = false;
  std::list<TTask*> tasks_;
  std::list<TTask*> removals_;
  std::list<TTask*> deletions_;
};

}  // namespace QB50
