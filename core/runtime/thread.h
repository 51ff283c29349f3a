// Engine threads and synchronisation: a recursive mutex with a time-out and a scoped lock, a counting
// semaphore, thread-local slots and the stoppable worker-thread base class.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/runtime/str.h"
#include "core/runtime/thread_index.h"

namespace QB50 {

// The "wait forever" time-out of TMutex::Lock.
constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// Wait results kept in TMutex's lastWait, with the values of the Windows waits callers know.
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 0x102;

// One thread-local slot: every thread sees its own value, null until that thread sets one. A slot made
// after another was destroyed never sees the old slot's values.
class TZnTLS {
 public:
  TZnTLS();
  virtual ~TZnTLS();
  TZnTLS(const TZnTLS&) = delete;
  TZnTLS& operator=(const TZnTLS&) = delete;

  void Set(void* value);
  void* Get() const;

 private:
  uint64_t slot_;
};

// Counting semaphore starting at 0; the count never exceeds kMaxCount (a release beyond it is refused).
class TZnSemaphore {
 public:
  static constexpr int kMaxCount = 10000000;

  TZnSemaphore() = default;
  virtual ~TZnSemaphore() = default;
  TZnSemaphore(const TZnSemaphore&) = delete;
  TZnSemaphore& operator=(const TZnSemaphore&) = delete;

  void Release();
  // Waits until a count is there and takes it.
  void Acquire();
  // The current count; for diagnostics and tests.
  int GetCount() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  int count_ = 0;
};

// Recursive mutex. lockCount and owner are public because the hold-release guard of the loader reads them to
// learn how many holds the calling thread has: while a thread holds the mutex, lockCount is its recursion
// depth and owner its thread index.
class TMutex {
 public:
  TMutex();
  virtual ~TMutex();
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  // Time-out in milliseconds, INFINITE to wait for good. True when the calling thread now holds the mutex.
  bool Lock(uint32_t timeout = INFINITE);
  // Gives back one hold. A thread that does not hold the mutex changes nothing (the underlying mutex would
  // otherwise be released by a stranger).
  void Unlock();

  const str& GetName() const { return name_; }
  uint32_t GetLastWait() const { return lastWait_.load(); }
  int GetLockCount() const { return lockCount.load(); }
  int GetOwner() const { return owner.load(); }

  std::atomic<int32_t> lockCount{0};
  std::atomic<int32_t> owner{0};

 private:
  str name_;
  // The holder and its depth live under a plain mutex, and waiters sleep on a condition: a timed wait made of
  // these is seen by the thread checker, where the timed lock of a timed mutex is not (it then reports every
  // release as the unlock of an unlocked mutex and stops checking).
  std::mutex state_;
  std::condition_variable released_;
  int depth_ = 0;
  // The holding thread, kept apart from the thread index, which is 0 for every thread that is not a TThread.
  std::thread::id holder_{};
  std::atomic<uint32_t> lastWait_{WAIT_OBJECT_0};
};

// Scoped lock: Lock on construction, one Unlock on destruction when the lock was taken.
class TMutexLock {
 public:
  explicit TMutexLock(TMutex& mutex, uint32_t timeout = INFINITE) : mutex_(mutex), locked_(mutex.Lock(timeout)) {}
  ~TMutexLock() {
    if (locked_) mutex_.Unlock();
    locked_ = false;
  }
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

  bool IsLocked() const { return locked_; }

 private:
  TMutex& mutex_;
  bool locked_;
};

// A worker thread. Subclasses put the body in Run, which returns when the stop flag turns true.
// A subclass whose Run uses its own members must Join in its own destructor: by the time the base destructor
// joins, the subclass part is gone while the body may still be running.
class TThread {
 public:
  TThread();
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // The thread body; stop points at the flag shared with this object (it outlives the object).
  virtual void Run(const std::atomic<bool>* stop) = 0;
  // Sets the stop flag; subclasses that sleep on something override it to wake the thread as well.
  virtual void RequestStop();

  // Starts the body on a new thread. priority: 1 above normal, -1 below normal, -2 idle, else normal.
  void Start(int priority = 0);
  bool IsStopRequested() const;
  // Asks the thread to stop, waits for its end and clears the stop flag so the object can start again.
  // Returns at once for an object that was never started; a call from the thread itself does not wait.
  void Join();
  bool IsStarted() const { return thread_.joinable(); }

 private:
  static void Entry(TThread* self, std::shared_ptr<std::atomic<bool>> stop);

  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace QB50
