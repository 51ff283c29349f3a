// Threads, mutexes, semaphores and thread-local slots on the C++ standard library.
#include "core/runtime/thread.h"

#include <chrono>
#include <cstdint>
#include <unordered_map>

#include "core/runtime/str_format.h"

namespace QB50 {

// --- TZnTLS -----------------------------------------------------------------------------------------------

namespace {
// Slot numbers are never reused, so a value set through a destroyed slot cannot show through a new one.
std::atomic<uint64_t> g_nextTlsSlot{1};

std::unordered_map<uint64_t, void*>& ThreadSlots() {
  thread_local std::unordered_map<uint64_t, void*> slots;
  return slots;
}
}  // namespace

TZnTLS::TZnTLS() : slot_(g_nextTlsSlot.fetch_add(1)) {}

TZnTLS::~TZnTLS() {
  // Other threads' values die with those threads; the destroying thread's entry is dropped now.
  ThreadSlots().erase(slot_);
}

void TZnTLS::Set(void* value) {
  if (value == nullptr)
    ThreadSlots().erase(slot_);
  else
    ThreadSlots()[slot_] = value;
}

void* TZnTLS::Get() const {
  auto& slots = ThreadSlots();
  auto it = slots.find(slot_);
  return it == slots.end() ? nullptr : it->second;
}

// --- TZnSemaphore -----------------------------------------------------------------------------------------

void TZnSemaphore::Release() {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (count_ >= kMaxCount) return;
    ++count_;
  }
  cv_.notify_one();
}

// A condition-variable wait cannot fail the way a Windows wait can, so the "Acquire error" path has nothing
// to report here.
void TZnSemaphore::Acquire() {
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

int TZnSemaphore::GetCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return count_;
}

// --- TMutex -----------------------------------------------------------------------------------------------

TMutex::TMutex() {
  // The object's address makes the name unique among live mutexes; all of its bits are kept.
  name_ = StrPrintf("QuaybridgeMutex.%08llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
}

TMutex::~TMutex() = default;

bool TMutex::Lock(uint32_t timeout) {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(state_);
  bool got = true;
  if (holder_ != me) {
    auto isFree = [this] { return holder_ == std::thread::id(); };
    if (timeout == INFINITE) {
      released_.wait(lock, isFree);
    } else {
      got = released_.wait_for(lock, std::chrono::milliseconds(timeout), isFree);
    }
    if (got) holder_ = me;
  }
  lastWait_.store(got ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
  if (!got) return false;
  ++depth_;
  owner.exchange(GetThreadIndex());
  lockCount.fetch_add(1);
  return true;
}

void TMutex::Unlock() {
  std::unique_lock<std::mutex> lock(state_);
  if (holder_ != std::this_thread::get_id()) return;
  // The count drops before the release so that, while a thread holds the mutex, it describes that thread.
  lockCount.fetch_sub(1);
  if (--depth_ > 0) return;
  holder_ = std::thread::id();
  // Told under the lock: the thread woken may destroy the mutex as soon as it has it.
  released_.notify_one();
}

// --- TThread ----------------------------------------------------------------------------------------------

TThread::TThread() : stop_(std::make_shared<std::atomic<bool>>(false)) {}

TThread::~TThread() { Join(); }

void TThread::RequestStop() { stop_->store(true); }

bool TThread::IsStopRequested() const { return !stop_ || stop_->load(); }

void TThread::Entry(TThread* self, std::shared_ptr<std::atomic<bool>> stop) {
  AssignThreadIndex();
  // `stop` keeps the flag alive even when the object goes away before the body returns.
  self->Run(stop.get());
}

void TThread::Start(int priority) {
  // A thread of an earlier start that was never joined keeps running on its own, as a closed handle would.
  if (thread_.joinable()) thread_.detach();
  thread_ = std::thread(&TThread::Entry, this, stop_);
  // Priorities are left to the system scheduler: the engine's values (1, -1, -2) only ever order the loader
  // below the main thread, which a desktop scheduler handles well enough without privileges.
  (void)priority;
}

void TThread::Join() {
  if (!thread_.joinable()) {
    stop_->store(false);
    return;
  }
  RequestStop();
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Waiting for ourselves would never end; let the body finish on its own.
    thread_.detach();
    return;
  }
  thread_.join();
  stop_->store(false);
}

}  // namespace QB50
