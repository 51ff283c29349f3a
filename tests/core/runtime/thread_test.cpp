/*
 * Exercises the thread wrapper, the recursive mutex with its scoped lock, the semaphore and the
 * thread-local slot with really concurrent threads. Workers report progress through atomics, which
 * the tests poll with a bounded wait before they check anything. Short-lived std::thread lambdas
 * play the second thread; joining them first makes it safe to read the plain locals they wrote.
 */
#include "core/runtime/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace QB50 {
namespace {

using namespace std::chrono_literals;

// Spins (with short sleeps) until pred holds or about a second has passed.
template <class Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 1000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One last look, so that a condition that came true during the final sleep still counts.
  return pred();
}

// A worker that records its thread index and polls its stop flag every millisecond.
class PollingThread : public TThread {
 public:
  // Joins while the atomics below still exist; by the time a base destructor ran, the body could
  // be using destroyed members.
  ~PollingThread() override { Join(); }
  void Run(const std::atomic<bool>* stop) override {
    // Stored before started is raised, so whoever sees started true also sees the index.
    index = GetThreadIndex();
    started = true;
    while (!stop->load()) std::this_thread::sleep_for(1ms);
    ++runs;
  }
  std::atomic<int> index{-1};
  std::atomic<bool> started{false};
  std::atomic<int> runs{0};
};

TEST(Thread, StartedThreadsTakeConsecutiveIndexesOtherThreadsReadZero) {
  PollingThread a, b;
  a.Start();
  // b starts only after a has stored its index, so a's number is certainly the earlier one.
  ASSERT_TRUE(WaitFor([&] { return a.started.load(); }));
  b.Start(-1);
  ASSERT_TRUE(WaitFor([&] { return b.started.load(); }));
  // The process-wide counter hands out numbers in start order (the main thread takes 0 at start-up).
  EXPECT_EQ(b.index.load(), a.index.load() + 1);

  int plain = -1;
  // Starting from -1 shows that the 0 was really written by this thread, which TThread did not
  // start.
  std::thread([&] { plain = GetThreadIndex(); }).join();
  EXPECT_EQ(plain, 0);
}

TEST(Thread, JoinStopsResetsTheFlagAndAllowsARestart) {
  PollingThread t;
  t.Join();  // never started: returns at once
  EXPECT_FALSE(t.IsStopRequested());

  t.Start();
  ASSERT_TRUE(WaitFor([&] { return t.started.load(); }));
  auto before = std::chrono::steady_clock::now();
  t.Join();
  // The body polls every millisecond, so a join that raises the stop flag needs only a few; the
  // rest is slack for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
  EXPECT_EQ(t.runs.load(), 1);
  EXPECT_FALSE(t.IsStopRequested());

  // Still true from the first run; left so, the wait below would pass before the second body had
  // begun.
  t.started = false;
  t.Start();
  ASSERT_TRUE(WaitFor([&] { return t.started.load(); }));
  t.RequestStop();
  EXPECT_TRUE(t.IsStopRequested());
  t.Join();
  EXPECT_EQ(t.runs.load(), 2);
}

TEST(Thread, DestroyingAThreadObjectStopsItsBody) {
  auto t = std::make_unique<PollingThread>();
  t->Start();
  ASSERT_TRUE(WaitFor([&] { return t->started.load(); }));
  auto before = std::chrono::steady_clock::now();
  // Nobody has requested a stop, so the Join in the destructor must do it itself or this would
  // never return.
  t.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
}

TEST(Mutex, RecursiveHoldsBlockOtherThreadsUntilFullyReleased) {
  TMutex m;
  ASSERT_TRUE(m.Lock());
  ASSERT_TRUE(m.Lock());
  EXPECT_EQ(m.lockCount.load(), 2);
  EXPECT_EQ(m.GetOwner(), GetThreadIndex());

  // Tries from a fresh thread, because the owner's own attempt would succeed recursively. A lock
  // that is won is released in that same thread, which leaves the count as it was.
  auto tryFromOther = [&](uint32_t timeout) {
    bool got = false;
    uint32_t wait = 0;
    std::thread([&] {
      got = m.Lock(timeout);
      wait = m.GetLastWait();
      if (got) m.Unlock();
    }).join();
    EXPECT_EQ(wait, got ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    return got;
  };

  EXPECT_FALSE(tryFromOther(0));
  EXPECT_EQ(m.lockCount.load(), 2);  // a failed lock changes nothing
  m.Unlock();
  EXPECT_FALSE(tryFromOther(3));     // a timed wait gives up as well
  EXPECT_EQ(m.lockCount.load(), 1);

  // An unlock by a thread that holds nothing must not release the holder's lock.
  std::thread([&] { m.Unlock(); }).join();
  EXPECT_EQ(m.lockCount.load(), 1);
  EXPECT_FALSE(tryFromOther(0));

  m.Unlock();
  EXPECT_EQ(m.lockCount.load(), 0);
  // The count is 0, so the endless wait returns at once; were the mutex still held, the test would
  // hang here.
  EXPECT_TRUE(tryFromOther(INFINITE));
}

TEST(Mutex, ExcludesConcurrentThreadsAndNamesAreDistinct) {
  TMutex m;
  // Deliberately not atomic: only the mutex protects it, and a lost update would leave it below 4
  // * 2000 = 8000.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        TMutexLock outer(m);
        TMutexLock inner(m);
        ASSERT_TRUE(inner.IsLocked());
        EXPECT_EQ(m.lockCount.load(), 2);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
  EXPECT_EQ(m.lockCount.load(), 0);

  TMutex other;
  // With start position 0, rfind can match only at the very beginning, which makes this a prefix
  // check.
  EXPECT_EQ(std::string(m.GetName().CStr()).rfind("QuaybridgeMutex.", 0), 0u);
  EXPECT_NE(std::string(m.GetName().CStr()), std::string(other.GetName().CStr()));
}

TEST(Mutex, ScopedLockThatTimesOutDoesNotUnlock) {
  TMutex m;
  ASSERT_TRUE(m.Lock());
  std::thread([&] {
    TMutexLock lock(m, 0);
    EXPECT_FALSE(lock.IsLocked());
  }).join();
  EXPECT_EQ(m.lockCount.load(), 1);
  m.Unlock();
}

TEST(Semaphore, CountsReleasesAndBlocksWhenEmpty) {
  TZnSemaphore sem;
  for (int i = 0; i < 3; ++i) sem.Release();
  EXPECT_EQ(sem.GetCount(), 3);
  for (int i = 0; i < 3; ++i) sem.Acquire();
  EXPECT_EQ(sem.GetCount(), 0);

  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    sem.Acquire();
    acquired = true;
  });
  // Gives the waiter time to block in Acquire. A waiter that is late leaves the flag false too, so
  // slow scheduling cannot fail the check.
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(acquired.load());
  sem.Release();
  waiter.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(sem.GetCount(), 0);
}

TEST(ThreadLocal, EachThreadSeesItsOwnValueAndNewSlotsStartEmpty) {
  int mine = 1, theirs = 2;
  // Starts non-null, so the null expected later must have come from Get in the other thread.
  void* seenByOther = &mine;
  void* otherAfterSet = nullptr;
  {
    TZnTLS slot;
    EXPECT_EQ(slot.Get(), nullptr);
    slot.Set(&mine);
    std::thread([&] {
      seenByOther = slot.Get();
      slot.Set(&theirs);
      otherAfterSet = slot.Get();
    }).join();
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(otherAfterSet, &theirs);
    EXPECT_EQ(slot.Get(), &mine);
  }
  // Created after the first slot is gone: even if the system hands out the same underlying slot
  // again, the old &mine must not show through.
  TZnTLS fresh;
  EXPECT_EQ(fresh.Get(), nullptr);
}

}  // namespace
}  // namespace QB50
