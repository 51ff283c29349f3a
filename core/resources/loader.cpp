// The loader thread and the synchronous wait for a load.
#include "core/resources/loader.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/resources/asset_manager.h"
#include "core/runtime/thread_index.h"

namespace QB50 {

namespace {

std::atomic<TLoader*> gLoader{nullptr};
std::atomic<TRendererMutexHook> gRendererMutexHook{nullptr};
std::atomic<TGraphicsNullHook> gGraphicsNullHook{nullptr};

// A synchronous wait polls at this period at most, dropping finished loads on every pass; a load that ends
// sooner ends the pause.
constexpr uint32_t kWaitPollMs = 5;

}  // namespace

void SetLoaderRendererHooks(TRendererMutexHook rendererMutex, TGraphicsNullHook graphicsNull) {
  gRendererMutexHook.store(rendererMutex);
  gGraphicsNullHook.store(graphicsNull);
}

// --- TMutexRelease ----------------------------------------------------------------------------------------

TMutexRelease::TMutexRelease(TMutex* mutex) : mutex_(mutex) {
  if (!mutex_) return;
  // The recorded owner is a thread index, and every thread that is not an engine thread shares index 0
  // with the main thread, so it cannot tell whose holds lockCount counts. A try-lock can: it succeeds
  // only when this thread holds the mutex already (or nobody does), and then lockCount is this thread's
  // depth, one of which is the probe's own.
  if (!mutex_->Lock(0)) return;
  holds_ = mutex_->lockCount.load() - 1;
  for (int i = 0; i <= holds_; ++i) mutex_->Unlock();
}

TMutexRelease::~TMutexRelease() {
  for (int i = 0; i < holds_; ++i) mutex_->Lock(INFINITE);
}

// --- TLoader ----------------------------------------------------------------------------------------------

TLoader::TLoader() {
  gLoader.store(this);
  Start(-1);
}

TLoader::~TLoader() {
  TLoader* self = this;
  gLoader.compare_exchange_strong(self, nullptr);
  // The body uses the members below, which die before the thread base would join it.
  Join();
}

TLoader* TLoader::GetInstance() { return gLoader.load(); }

bool TLoader::IsLoaderThread() const { return GetThreadIndex() == loaderThreadIndex_.load(); }

bool TLoader::IsLoaderThreadInReset() {
  TLoader* loader = gLoader.load();
  return loader && loader->resetPending_.load() && loader->IsLoaderThread();
}

void TLoader::SetActive(bool active) {
  TMutexLock lock(flagLock_);
  active_ = active;
}

void TLoader::SetResetPending(bool pending) {
  TMutexLock lock(flagLock_);
  resetPending_ = pending;
}

void TLoader::RequestStop() {
  TThread::RequestStop();
  wake_.Release();
}

void TLoader::Run(const std::atomic<bool>* stop) {
  loaderThreadIndex_ = GetThreadIndex();
  while (!stop->load()) {
    wake_.Acquire();
    if (stop->load()) break;
    // The main thread holds the work lock while the device is lost; a stop (at shutdown, perhaps with the
    // device still lost) ends that wait too.
    TMutexLock work(workLock_, kWaitPollMs);
    if (!work.IsLocked()) {
      wake_.Release();  // the request is still there: look again
      continue;
    }
    ProcessOneRequest();
  }
}

void TLoader::ProcessOneRequest() {
  {
    TMutexLock lock(flagLock_);
    if (priority_) {
      inWork_ = std::move(priority_);
      priority_.reset();
    } else if (!queue_.empty()) {
      inWork_ = std::move(queue_.front());
      queue_.pop_front();
    } else {
      return;
    }
  }

  // No shared pointer of this thread may hold the asset past delivery: the main thread may drop the
  // finished list at any moment after it, and the last reference must go there.
  TAsset* asset = inWork_.get();
  if (asset->loadState == TAsset::NotLoaded && asset->Load())
    asset->loadState = TAsset::Loaded;
  else if (asset->loadState != TAsset::Loaded)
    asset->loadState = TAsset::LoadFailed;

  TMutexLock lock(flagLock_);
  if (!resetPending_ && active_) {
    finished_.push_back(std::move(inWork_));
  } else {
    // The device changed under the load: hand it back to be done again once the device is back. The
    // semaphore is not released; the request that ends the reset wakes the thread.
    asset->loadState = TAsset::NotLoaded;
    queue_.push_back(std::move(inWork_));
  }
  inWork_.reset();
  // The load state was written before: a waiter that saw it unchanged under the lock is waiting by now.
  { std::lock_guard<std::mutex> ended(loadEndMutex_); }
  loadEnd_.notify_all();
}

void TLoader::PauseForLoadOf(const TAsset& asset, uint32_t ms) {
  std::unique_lock<std::mutex> lock(loadEndMutex_);
  loadEnd_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return asset.loadState.load() != TAsset::NotLoaded; });
}

void TLoader::RequestLoad(const TAssetPtr& asset, bool wait) {
  if (!asset) return;
  if (!wait) {
    TMutexLock lock(flagLock_);
    resetPending_ = false;
    queue_.push_back(asset);
    wake_.Release();
    return;
  }

  // The loader cannot wait for itself.
  if (IsLoaderThread()) return;

  {
    TMutexLock lock(flagLock_);
    resetPending_ = false;
    if (asset != inWork_) {
      priority_ = asset;
      auto it = std::find(queue_.begin(), queue_.end(), asset);
      if (it != queue_.end()) queue_.erase(it);
    }
    wake_.Release();
  }

  // Texture creation on the loader thread takes the renderer lock, which this thread may hold.
  TRendererMutexHook rendererMutex = gRendererMutexHook.load();
  TMutexRelease release(rendererMutex ? rendererMutex() : nullptr);
  for (;;) {
    if (asset->loadState != TAsset::NotLoaded) break;
    {
      // A lost device holds the loader until its reset, which only this thread's frames bring: the request
      // stays queued for then.
      TMutexLock lock(flagLock_);
      if (!active_) break;
    }
    TGraphicsNullHook graphicsNull = gGraphicsNullHook.load();
    if (graphicsNull && graphicsNull()) break;
    if (TAssetManager* manager = GetAssetManager()) manager->FlushLoader();
    if (asset->loadState == TAsset::NotLoaded) PauseForLoadOf(*asset, kWaitPollMs);
  }
}

void TLoader::DeferRelease(const TAssetPtr& asset) {
  TMutexLock lock(flagLock_);
  finished_.push_back(asset);
}

void TLoader::ReleaseFinished() {
  if (IsLoaderThread()) return;
  std::vector<TAssetPtr> dropped;
  {
    TMutexLock lock(flagLock_);
    dropped.swap(finished_);
  }
  // Destructors run after the flag lock is given back: an asset's destructor may unregister itself from
  // the cache or request other loads.
}

}  // namespace QB50
