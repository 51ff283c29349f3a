#include "core/runtime/task.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace QB50 {
namespace {

// Application time under the tests' control.
int32_t g_fakeNow = 0;
int32_t FakeTimer() { return g_fakeNow; }

class FakeTime : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fakeNow = 0;
    previous_ = SetAppTimerSource(&FakeTimer);
  }
  void TearDown() override { SetAppTimerSource(previous_); }

 private:
  TTimerSource previous_ = nullptr;
};

// Records the clock time of every animation step.
class RecordingAnim : public TAnimTask {
 public:
  explicit RecordingAnim(std::shared_ptr<TClock> clock = nullptr) : TAnimTask(std::move(clock)) {}
  bool Animate() override {
    steps.push_back(GetTime());
    return keepGoing;
  }
  std::vector<int32_t> steps;
  bool keepGoing = true;
};

// Runs the list in update passes every `step` ms until `until`, returning the times at which the task stepped.
std::vector<int32_t> Drive(TTaskList& list, RecordingAnim& task, int32_t step, int32_t until) {
  task.steps.clear();
  while (g_fakeNow + step <= until) {
    g_fakeNow += step;
    list.Run(kTaskPassUpdate);
  }
  return task.steps;
}

using AnimTask = FakeTime;

TEST_F(AnimTask, FixedRateRunsAtEachBoundaryAndRestartsAfterALongStall) {
  TTaskList list;
  auto* task = new RecordingAnim();
  list.Add(task);
  task->Schedule(100, kAnimTaskFixedRate);
  EXPECT_EQ(Drive(list, *task, 40, 440), (std::vector<int32_t>{120, 200, 320, 400}));

  g_fakeNow += 2500;  // a stall: the task runs once, then continues from the stall's end
  task->steps.clear();
  list.Run(kTaskPassUpdate);
  EXPECT_EQ(task->steps, (std::vector<int32_t>{2940}));
  EXPECT_EQ(task->GetDue(), 3040);
  EXPECT_EQ(Drive(list, *task, 50, 3150), (std::vector<int32_t>{3040, 3140}));
}

TEST_F(AnimTask, CatchUpRepeatsTheStepUnlessMoreThanASecondBehind) {
  struct Case {
    int32_t stall;
    size_t steps;
  };
  for (Case c : {Case{500, 5}, Case{1000, 10}, Case{1500, 1}}) {
    g_fakeNow = 0;
    RecordingAnim task;
    task.Schedule(100, kAnimTaskCatchUp);  // due 100
    g_fakeNow = 100;
    ASSERT_TRUE(task.IsReady(kTaskPassUpdate));
    task.Run();  // on time: one step
    ASSERT_EQ(task.steps.size(), 1u);
    task.steps.clear();
    g_fakeNow = task.GetDue() + c.stall;
    task.Run();
    EXPECT_EQ(task.steps.size(), c.steps) << "stall " << c.stall;
    EXPECT_GE(task.GetDue(), g_fakeNow);
  }
}

TEST_F(AnimTask, FromRunModeCarriesLatenessForward) {
  TTaskList list;
  auto* task = new RecordingAnim();
  list.Add(task);
  task->Schedule(100, kAnimTaskFromRun);  // due 100
  g_fakeNow = 130;                         // 30 ms late
  list.Run(kTaskPassUpdate);
  EXPECT_EQ(task->GetDue(), 230);
  EXPECT_EQ(Drive(list, *task, 10, 440), (std::vector<int32_t>{230, 330, 430}));
}

TEST_F(AnimTask, ModeZeroWaitsTheDelayThenRunsEveryPass) {
  TTaskList list;
  auto* task = new RecordingAnim();
  list.Add(task);
  task->Schedule(200, kAnimTaskOnceThenEveryPass);
  EXPECT_EQ(task->GetPeriod(), 0);
  EXPECT_EQ(Drive(list, *task, 50, 350), (std::vector<int32_t>{200, 250, 300, 350}));
}

TEST_F(AnimTask, ZeroPeriodWithCatchUpDoesNotSpin) {
  RecordingAnim task;
  task.Schedule(0, kAnimTaskCatchUp);
  g_fakeNow = 500;
  task.Run();
  EXPECT_EQ(task.steps.size(), 1u);
}

TEST_F(AnimTask, DrawPassStopAndTimeSinceDue) {
  RecordingAnim task;
  EXPECT_TRUE(task.IsReady(kTaskPassUpdate));  // a new task is due at once
  EXPECT_FALSE(task.IsReady(kTaskPassDraw));
  g_fakeNow = 40;
  EXPECT_EQ(task.GetTimeSinceDue(), 40);
  task.Stop();
  EXPECT_FALSE(task.IsReady(kTaskPassUpdate));
  EXPECT_EQ(task.GetTimeSinceDue(), -1);
  task.Schedule(100, kAnimTaskFixedRate);  // from a stopped task the delay counts from now
  EXPECT_EQ(task.GetDue(), 140);
}

TEST_F(AnimTask, PausedClockFreezesTheTaskAndSetClockKeepsTheDelay) {
  auto clock = TClock::Create();
  clock->Resume();
  RecordingAnim task(clock);
  task.Schedule(100, kAnimTaskFixedRate);  // due 100 on the clock
  g_fakeNow = 60;
  clock->Pause();
  g_fakeNow = 5000;
  EXPECT_FALSE(task.IsReady(kTaskPassUpdate));
  clock->Resume();
  g_fakeNow = 5039;
  EXPECT_FALSE(task.IsReady(kTaskPassUpdate));
  g_fakeNow = 5040;
  EXPECT_TRUE(task.IsReady(kTaskPassUpdate));

  g_fakeNow = 5010;  // 30 ms ahead of due; moving to the application timer keeps those 30 ms
  task.SetClock(nullptr);
  EXPECT_EQ(task.GetDue(), 5040);
}

using TaskList = FakeTime;

// A task whose run is given by the test; counts its deletions.
class ScriptedTask : public TTask {
 public:
  ScriptedTask(std::function<bool()> body, int* deleted) : body_(std::move(body)), deleted_(deleted) {}
  ~ScriptedTask() override { ++*deleted_; }
  bool Run() override {
    ++runs;
    return body_();
  }
  int runs = 0;

 private:
  std::function<bool()> body_;
  int* deleted_;
};

TEST_F(TaskList, FalseFromRunDeletesTheTaskInThatPass) {
  int deleted = 0;
  TTaskList list;
  auto* keep = new ScriptedTask([] { return true; }, &deleted);
  int countdown = 2;
  auto* finite = new ScriptedTask([&] { return --countdown > 0; }, &deleted);
  list.Add(keep);
  list.Add(finite);
  list.Run(kTaskPassUpdate);
  EXPECT_EQ(deleted, 0);
  list.Run(kTaskPassDraw);
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(list.Contains(finite));
  EXPECT_EQ(list.Size(), 1u);
  EXPECT_EQ(keep->runs, 2);
}

TEST_F(TaskList, RemoveDuringARunSkipsTheTaskAndHandsItBack) {
  int deleted = 0;
  TTaskList list;
  ScriptedTask* second = nullptr;
  auto* first = new ScriptedTask([&] { return list.Remove(second); }, &deleted);
  second = new ScriptedTask([] { return true; }, &deleted);
  list.Add(first);
  list.Add(second);
  list.Run(kTaskPassUpdate);
  EXPECT_EQ(second->runs, 0);
  EXPECT_FALSE(list.Contains(second));
  EXPECT_TRUE(list.Contains(first));
  EXPECT_EQ(deleted, 0);
  EXPECT_FALSE(list.Remove(second));
  delete second;  // ours again
  EXPECT_EQ(deleted, 1);
}

TEST_F(TaskList, TaskRemovedAndAddedBackInOneRunStaysInTheList) {
  int deleted = 0;
  TTaskList list;
  ScriptedTask* moved = nullptr;
  bool done = false;
  auto* mover = new ScriptedTask(
      [&] {
        if (!done) {
          done = true;
          EXPECT_TRUE(list.Remove(moved));
          EXPECT_TRUE(list.Remove(moved));  // asked twice: still one removal
          list.Add(moved);                  // handed back to the list before the run ends
        }
        return true;
      },
      &deleted);
  moved = new ScriptedTask([] { return true; }, &deleted);
  list.Add(mover);
  list.Add(moved);
  list.Run(kTaskPassUpdate);
  EXPECT_EQ(moved->runs, 0);  // skipped for the rest of the run that removed it
  EXPECT_TRUE(list.Contains(moved));
  EXPECT_EQ(list.Size(), 2u);
  list.Run(kTaskPassUpdate);
  EXPECT_EQ(moved->runs, 1);
  list.DeleteAll();
  EXPECT_EQ(deleted, 2);
}

TEST_F(TaskList, DeleteAllInsideARunDeletesEveryTaskOnceAtTheEnd) {
  struct Case {
    bool callerReturns;  // what the task that calls DeleteAll returns itself
  };
  for (Case c : {Case{true}, Case{false}}) {
    int deleted = 0;
    {
      TTaskList list;
      auto* before = new ScriptedTask([] { return true; }, &deleted);
      auto* caller = new ScriptedTask(
          [&] {
            list.DeleteAll();
            list.DeleteAll();  // asking twice must not delete twice
            EXPECT_EQ(deleted, 0);
            return c.callerReturns;
          },
          &deleted);
      bool afterRan = false;
      auto* after = new ScriptedTask([&] { return afterRan = true; }, &deleted);
      list.Add(before);
      list.Add(caller);
      list.Add(after);
      list.Run(kTaskPassUpdate);
      EXPECT_FALSE(afterRan);  // the rest of the run skips the doomed tasks
      EXPECT_EQ(deleted, 3);
      EXPECT_EQ(list.Size(), 0u);
    }
    EXPECT_EQ(deleted, 3);  // the destructor finds nothing left
  }
}

TEST_F(TaskList, TasksAddedDuringARunAreReachedUnlessAddedByTheLast) {
  int deleted = 0;
  TTaskList list;
  ScriptedTask* addedEarly = nullptr;
  ScriptedTask* addedLate = nullptr;
  list.Add(new ScriptedTask(
      [&] {
        if (!addedEarly) list.Add(addedEarly = new ScriptedTask([] { return true; }, &deleted));
        return true;
      },
      &deleted));
  list.Run(kTaskPassUpdate);
  ASSERT_NE(addedEarly, nullptr);
  // The first task was the last one when it appended, so the new task waits for the next pass.
  EXPECT_EQ(addedEarly->runs, 0);

  list.Add(new ScriptedTask(
      [&] {
        if (!addedLate) list.Add(addedLate = new ScriptedTask([] { return true; }, &deleted));
        return true;
      },
      &deleted));
  // Order now: first, addedEarly, appender; make the appender not last by running it ahead of another.
  list.Add(new ScriptedTask([] { return true; }, &deleted));
  list.Run(kTaskPassUpdate);
  ASSERT_NE(addedLate, nullptr);
  EXPECT_EQ(addedLate->runs, 1);
  EXPECT_EQ(addedEarly->runs, 1);
  list.DeleteAll();
  EXPECT_EQ(deleted, 5);
}

using Clock = FakeTime;

TEST_F(Clock, StartsAtZeroOnFirstResumeAndPausesInPlace) {
  g_fakeNow = 7000;
  auto clock = TClock::Create();
  EXPECT_STREQ(clock->GetClassName(), "TClock");
  EXPECT_TRUE(clock->IsKindOf(&TClock::GetClassId));
  EXPECT_TRUE(clock->IsPaused());
  g_fakeNow = 8000;
  EXPECT_EQ(clock->GetTime(), 0);

  clock->Resume();
  g_fakeNow = 9000;
  EXPECT_EQ(clock->GetTime(), 1000);
  EXPECT_FALSE(clock->Pause());
  EXPECT_TRUE(clock->Pause());  // already paused: nothing changes
  g_fakeNow = 14000;
  EXPECT_EQ(clock->GetTime(), 1000);
  clock->Resume();
  g_fakeNow = 14005;
  EXPECT_EQ(clock->GetTime(), 1005);

  clock->SetTime(300);  // keeps running
  g_fakeNow = 14105;
  EXPECT_EQ(clock->GetTime(), 400);

  clock->Reset();
  EXPECT_TRUE(clock->IsPaused());
  g_fakeNow = 20000;
  EXPECT_EQ(clock->GetTime(), 0);
  clock->Resume();
  g_fakeNow = 20050;
  EXPECT_EQ(clock->GetTime(), 50);
}

TEST_F(Clock, TimeDifferencesSurviveTimerWrap) {
  g_fakeNow = INT32_MAX - 10;
  auto clock = TClock::Create();
  clock->Resume();
  g_fakeNow = INT32_MIN + 10;  // the 32-bit timer wrapped 21 ms later
  EXPECT_EQ(clock->GetTime(), 21);
}

}  // namespace
}  // namespace QB50
