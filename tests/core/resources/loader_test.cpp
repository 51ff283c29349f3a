// The loader thread: queue order and the priority slot, synchronous waits that give up the renderer lock,
// release of finished assets on the main thread, and loads handed back while a device reset is pending.
//
// Ordering is forced without timing: a test asset's Load takes the renderer lock the way texture creation
// does, so a test that holds that lock keeps the loader inside a known Load until it lets go.
#include "core/resources/loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/resources/asset_manager.h"
#include "core/runtime/thread_index.h"

namespace QB50 {
namespace {

// The main thread takes its index before any engine thread starts, as the settings loader does at start-up.
[[maybe_unused]] const int kLoaderTestThreadIndex = AssignThreadIndex();

// A counting signal with a time-out, so a broken loader fails the test instead of hanging it.
class Signal {
 public:
  void Post() {
    std::lock_guard<std::mutex> lock(m_);
    ++count_;
    cv_.notify_all();
  }
  bool Wait(int n = 1) {
    std::unique_lock<std::mutex> lock(m_);
    if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= n; })) return false;
    count_ -= n;
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int count_ = 0;
};

TMutex* gRendererMutex = nullptr;
std::atomic<bool> gGraphicsNull{false};

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gRendererMutex = &renderer;
    gGraphicsNull = false;
    SetLoaderRendererHooks([] { return gRendererMutex; }, [] { return gGraphicsNull.load(); });
    manager.FlushLoader();
    loader = TLoader::GetInstance();
    ASSERT_NE(loader, nullptr);
  }

  void TearDown() override { SetLoaderRendererHooks(nullptr, nullptr); }

  struct TGateAsset : public TAsset {
    TGateAsset(LoaderTest* test, std::string name) : test(test), name(std::move(name)) {}
    ~TGateAsset() override { test->destroyedOn.push_back({name, std::this_thread::get_id()}); }
    bool Load() override {
      ++loadCount;
      loadThreadIndex = GetThreadIndex();
      test->entered.Post();
      if (gate && !gate->Wait()) return false;
      {
        TMutexLock lock(test->renderer);  // as texture creation does
        inResetSeen.push_back(TLoader::IsLoaderThreadInReset());
      }
      if (onLoad) onLoad();
      {
        std::lock_guard<std::mutex> lock(test->orderMutex);
        test->order.push_back(name);
      }
      test->loaded.Post();
      return true;
    }

    LoaderTest* test;
    std::string name;
    std::atomic<int> loadCount{0};
    int loadThreadIndex = -1;
    std::vector<bool> inResetSeen;
    std::function<void()> onLoad;
    Signal* gate = nullptr;  // when set, Load waits for it before anything else
  };

  std::shared_ptr<TGateAsset> Make(const std::string& name) { return std::make_shared<TGateAsset>(this, name); }

  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(orderMutex);
    return order;
  }

  // Returns once the loader has delivered the request it is working on.
  void WaitForDelivery() { TMutexLock work(loader->GetWorkLock()); }

  TMutex renderer;
  Signal entered;
  Signal loaded;
  std::mutex orderMutex;
  std::vector<std::string> order;
  std::vector<std::pair<std::string, std::thread::id>> destroyedOn;
  // Destroyed first: its loader thread runs the assets above.
  TAssetManager manager;
  TLoader* loader = nullptr;
};

TEST_F(LoaderTest, SynchronousRequestJumpsTheQueueAndGivesUpRendererHolds) {
  for (int i = 0; i < 3; ++i) renderer.Lock();
  auto a = Make("a"), b = Make("b"), c = Make("c"), d = Make("d");
  a->RequestLoad(false);
  ASSERT_TRUE(entered.Wait());  // a is in work, held at the renderer lock
  b->RequestLoad(false);
  c->RequestLoad(false);
  d->RequestLoad(false);

  d->LoadAndWait();
  EXPECT_EQ(d->loadState, TAsset::Loaded);
  EXPECT_EQ(renderer.GetLockCount(), 3);
  EXPECT_EQ(renderer.GetOwner(), GetThreadIndex());
  for (int i = 0; i < 3; ++i) renderer.Unlock();

  ASSERT_TRUE(loaded.Wait(4));
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "d", "b", "c"}));
  EXPECT_NE(d->loadThreadIndex, GetThreadIndex());
}

// Threads that are not engine threads all have index 0, so the index alone cannot say whose holds
// the mutex counts: the guard must take no holds of a mutex another such thread owns.
TEST(MutexReleaseTest, TakesNoHoldsOfAMutexAnotherThreadOwns) {
  TMutex mutex;
  Signal held, letGo;
  std::thread owner([&] {
    mutex.Lock();
    held.Post();
    letGo.Wait();
    mutex.Unlock();
  });
  ASSERT_TRUE(held.Wait());
  std::thread waiter([&] {
    ASSERT_EQ(GetThreadIndex(), mutex.GetOwner());
    {
      TMutexRelease release(&mutex);
      letGo.Post();
      owner.join();
    }
    EXPECT_EQ(mutex.GetLockCount(), 0);
  });
  waiter.join();
  if (owner.joinable()) owner.join();
  EXPECT_TRUE(mutex.Lock(0));
  mutex.Unlock();
}

TEST_F(LoaderTest, SynchronousRequestForTheAssetInWorkWaitsForIt) {
  renderer.Lock();
  auto a = Make("a"), b = Make("b");
  a->RequestLoad(false);
  ASSERT_TRUE(entered.Wait());
  b->RequestLoad(false);
  a->LoadAndWait();  // gives up the renderer lock, so a can finish
  EXPECT_EQ(a->loadState, TAsset::Loaded);
  renderer.Unlock();

  ASSERT_TRUE(loaded.Wait(2));
  WaitForDelivery();
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a->loadCount, 1);
}

TEST_F(LoaderTest, SynchronousRequestWithoutGraphicsReturnsAtOnce) {
  renderer.Lock();
  renderer.Lock();
  Signal gateA;
  auto a = Make("a"), b = Make("b");
  a->gate = &gateA;
  a->RequestLoad(false);
  ASSERT_TRUE(entered.Wait());  // the loader is held inside a's Load, so b cannot be loaded meanwhile
  gGraphicsNull = true;
  b->LoadAndWait();
  EXPECT_EQ(b->loadState, TAsset::NotLoaded);
  EXPECT_EQ(renderer.GetLockCount(), 2);
  EXPECT_EQ(renderer.GetOwner(), GetThreadIndex());
  renderer.Unlock();
  renderer.Unlock();
  gateA.Post();
  // The request still stands: b is loaded after a.
  ASSERT_TRUE(loaded.Wait(2));
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(LoaderTest, AQueuedAssetAlreadyLoadedIsNotLoadedAgain) {
  renderer.Lock();
  auto gate = Make("gate"), a = Make("a"), z = Make("z");
  gate->RequestLoad(false);
  ASSERT_TRUE(entered.Wait());
  a->RequestLoad(false);
  a->RequestLoad(false);
  z->RequestLoad(false);
  renderer.Unlock();
  ASSERT_TRUE(loaded.Wait(3));
  EXPECT_EQ(Order(), (std::vector<std::string>{"gate", "a", "z"}));
  EXPECT_EQ(a->loadCount, 1);
  EXPECT_EQ(a->loadState, TAsset::Loaded);
}

TEST_F(LoaderTest, FinishedAssetsAreReleasedOnTheMainThreadOnly) {
  const std::thread::id mainThread = std::this_thread::get_id();
  auto deferred = Make("deferred");
  std::weak_ptr<TAsset> deferredWeak = deferred;
  manager.DeferRelease(deferred);
  deferred.reset();

  auto a = Make("a"), y = Make("y");
  bool deferredAliveAfterLoaderFlush = false;
  int yStateAfterWait = -1;
  a->onLoad = [&] {
    // Neither a flush nor a synchronous request does anything on the loader thread.
    manager.FlushLoader();
    deferredAliveAfterLoaderFlush = !deferredWeak.expired();
    y->LoadAndWait();
    yStateAfterWait = y->loadState;
  };
  std::weak_ptr<TAsset> aWeak = a;
  a->RequestLoad(false);
  ASSERT_TRUE(loaded.Wait());
  WaitForDelivery();
  a.reset();
  EXPECT_FALSE(aWeak.expired());  // the loader keeps it until the main thread collects it
  EXPECT_TRUE(deferredAliveAfterLoaderFlush);
  EXPECT_EQ(yStateAfterWait, TAsset::NotLoaded);
  EXPECT_EQ(y->loadCount, 0);

  manager.FlushLoader();
  EXPECT_TRUE(aWeak.expired());
  EXPECT_TRUE(deferredWeak.expired());
  ASSERT_EQ(destroyedOn.size(), 2u);
  for (const auto& [name, thread] : destroyedOn) EXPECT_EQ(thread, mainThread) << name;
}

TEST_F(LoaderTest, LoadsFinishedDuringAResetGoBackToTheQueue) {
  renderer.Lock();
  auto a = Make("a"), b = Make("b");
  a->RequestLoad(false);
  ASSERT_TRUE(entered.Wait());
  loader->SetResetPending(true);
  renderer.Unlock();
  ASSERT_TRUE(loaded.Wait());
  WaitForDelivery();
  EXPECT_EQ(a->loadState, TAsset::NotLoaded);
  EXPECT_EQ(a->loadCount, 1);
  EXPECT_FALSE(TLoader::IsLoaderThreadInReset());  // not the loader thread

  // The next request ends the reset; the handed-back asset is at the front of the queue.
  b->RequestLoad(false);
  ASSERT_TRUE(loaded.Wait());
  WaitForDelivery();
  EXPECT_EQ(a->loadState, TAsset::Loaded);
  EXPECT_EQ(a->loadCount, 2);
  EXPECT_EQ(a->inResetSeen, (std::vector<bool>{true, false}));
  b->LoadAndWait();
  EXPECT_EQ(b->loadState, TAsset::Loaded);
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "a", "b"}));
}

TEST_F(LoaderTest, LoadsFinishedWhileInactiveGoBackToTheQueue) {
  renderer.Lock();
  auto a = Make("a");
  a->RequestLoad(false);
  ASSERT_TRUE(entered.Wait());
  loader->SetActive(false);
  renderer.Unlock();
  ASSERT_TRUE(loaded.Wait());
  {
    // As on device loss: the main thread holds the work lock until the reset starts.
    TMutexLock work(loader->GetWorkLock());
    EXPECT_EQ(a->loadState, TAsset::NotLoaded);
    loader->SetActive(true);
  }
  a->LoadAndWait();
  EXPECT_EQ(a->loadState, TAsset::Loaded);
  EXPECT_EQ(a->loadCount, 2);
}

// While the device is lost the loader is held (its work lock taken by the main thread) until the reset: a
// synchronous request then returns at once, still queued, instead of waiting for a reset that never comes.
TEST_F(LoaderTest, SynchronousRequestWhileTheLoaderIsHeldReturnsAndLoadsAfterwards) {
  auto a = Make("a");
  {
    TMutexLock work(loader->GetWorkLock());
    loader->SetActive(false);
    a->LoadAndWait();
    EXPECT_EQ(a->loadState, TAsset::NotLoaded);
    loader->SetActive(true);
  }
  ASSERT_TRUE(loaded.Wait());
  WaitForDelivery();
  EXPECT_EQ(a->loadState, TAsset::Loaded);
  EXPECT_EQ(a->loadCount, 1);
}

// The program can end while the device is still lost: the loader stops although the work lock stays held.
TEST_F(LoaderTest, StopsWhileTheWorkLockIsHeld) {
  auto a = Make("a");
  TMutexLock work(loader->GetWorkLock());
  a->RequestLoad(false);
  loader->Join();
  EXPECT_EQ(a->loadCount, 0);
}


// The manager goes away while the loader thread is inside a load: the thread ends first, so no asset is
// released under a load still writing it, and the asset it loaded is released after.
TEST(AssetManagerShutdownTest, ReleasesNoAssetWhileTheLoaderIsInItsLoad) {
  struct TSlowAsset : public TAsset {
    bool Load() override {
      inLoad = true;
      entered.Post();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      inLoad = false;
      return true;
    }
    void ReleaseResources() override {
      if (inLoad) unloadedInLoad = true;
      ++unloads;
    }
    std::atomic<bool> inLoad{false}, unloadedInLoad{false};
    std::atomic<int> unloads{0};
    Signal entered;
  };
  auto manager = std::make_unique<TAssetManager>();
  manager->FlushLoader();  // starts the loader thread, as the first frame does
  auto slow = std::make_shared<TSlowAsset>();
  manager->AddAsset(str("slow"), slow, false);
  slow->RequestLoad(false);
  ASSERT_TRUE(slow->entered.Wait());
  manager.reset();
  EXPECT_FALSE(slow->unloadedInLoad);
  EXPECT_EQ(slow->unloads, 1);
  EXPECT_EQ(slow->loadState, TAsset::Loaded);
}

}  // namespace
}  // namespace QB50
