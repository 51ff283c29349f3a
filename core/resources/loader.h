// The loader thread: loads queued assets in the background, so the main thread keeps drawing while files
// are read and decoded, and hands finished assets back to the main thread to be released there.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "core/resources/asset.h"
#include "core/runtime/thread.h"

namespace QB50 {

// The renderer lives above this module; it installs these at start-up. The first returns the renderer
// lock (null while there is none), which a synchronous wait gives up so that the loader can create
// textures; the second says that there is no graphics device (or the program is shutting down), in which
// case a synchronous wait gives up at once.
using TRendererMutexHook = TMutex* (*)();
using TGraphicsNullHook = bool (*)();
void SetLoaderRendererHooks(TRendererMutexHook rendererMutex, TGraphicsNullHook graphicsNull);

// Gives up every hold the calling thread has on a mutex for the guard's lifetime and takes them back
// afterwards.
class TMutexRelease {
 public:
  explicit TMutexRelease(TMutex* mutex);
  ~TMutexRelease();
  TMutexRelease(const TMutexRelease&) = delete;
  TMutexRelease& operator=(const TMutexRelease&) = delete;

 private:
  TMutex* mutex_;
  int holds_ = 0;
};

class TLoader : public TThread {
 public:
  // Starts the thread below normal priority and registers the one instance.
  TLoader();
  ~TLoader() override;

  static TLoader* GetInstance();

  // Queues the asset; with wait, makes it the next to load and returns once it left the NotLoaded state
  // (at once on the loader thread itself, when the graphics device is gone, or while the loader is held for a
  // lost device, with the request left queued).
  void RequestLoad(const TAssetPtr& asset, bool wait);
  // Keeps a reference until the next ReleaseFinished, so the last one drops on the main thread.
  void DeferRelease(const TAssetPtr& asset);
  // Drops the finished loads; does nothing on the loader thread.
  void ReleaseFinished();
  // True on the loader thread while a device reset is pending: device work must not be done then.
  static bool IsLoaderThreadInReset();

  // Device handling. The renderer takes the work lock on the main thread from the loss of the device to
  // the start of its reset, with the active flag cleared; the reset (and a video-mode change) sets reset
  // pending, which the next request clears. While either holds, finished loads go back to the queue.
  TMutex& GetWorkLock() { return workLock_; }
  void SetActive(bool active);
  void SetResetPending(bool pending);

  void Run(const std::atomic<bool>* stop) override;
  void RequestStop() override;

 private:
  void ProcessOneRequest();
  bool IsLoaderThread() const;
  // A synchronous wait's pause between two polls: it ends early when the loader is done with the asset.
  void PauseForLoadOf(const TAsset& asset, uint32_t ms);

  TMutex workLock_;  // taken before flagLock_
  TMutex flagLock_;  // guards everything below
  TZnSemaphore wake_;
  std::atomic<int> loaderThreadIndex_{-1};
  bool active_ = true;
  std::atomic<bool> resetPending_{false};
  TAssetPtr inWork_;  // written by the loader thread only
  TAssetPtr priority_;
  std::deque<TAssetPtr> queue_;
  std::vector<TAssetPtr> finished_;
  std::mutex loadEndMutex_;
  std::condition_variable loadEnd_;
};

}  // namespace QB50
