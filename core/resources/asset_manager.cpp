// The asset manager: cache by name, creators by extension, device release and restore.
#include "core/resources/asset_manager.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/resources/loader.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/runtime/thread.h"

namespace QB50 {

namespace {

// One mutex guards every manager's cache. The main thread and the loader thread both use the cache, and a
// Load on the loader thread may look assets up or add new ones. Never destroyed, so assets that outlive
// the manager can still unregister themselves at exit.
TMutex& CacheMutex() {
  static TMutex* mutex = new TMutex;
  return *mutex;
}

struct CreatorTable {
  TMutex mutex;
  std::map<str, TAssetCreator> byExtension;
};

CreatorTable& Creators() {
  static CreatorTable* table = new CreatorTable;
  return *table;
}

bool FindCreator(const str& extension, TAssetCreator& out) {
  CreatorTable& table = Creators();
  TMutexLock lock(table.mutex);
  auto it = table.byExtension.find(extension);
  if (it == table.byExtension.end()) return false;
  out = it->second;
  return true;
}

std::atomic<TAssetManager*> gAssetManager{nullptr};

bool EndsWith(const str& text, char c) {
  int n = text.ByteLength();
  return n > 0 && text.CStr()[n - 1] == c;
}

}  // namespace

TAssetManagerBase::~TAssetManagerBase() = default;

void RegisterAssetCreator(const str& extension, const TAssetCreator& creator) {
  CreatorTable& table = Creators();
  TMutexLock lock(table.mutex);
  if (creator.create)
    table.byExtension[extension] = creator;
  else
    table.byExtension.erase(extension);
}

TAssetManager* GetAssetManager() { return gAssetManager.load(); }

TAssetManager::TAssetManager() {
  CacheMutex();
  gAssetManager.store(this);
}

TAssetManager::~TAssetManager() {
  // The loader stops its thread first and drops what it still holds: a load it is running writes the very
  // device objects that releasing the assets frees, so nothing is released while the thread may still be in
  // one. Assets that die then may unregister themselves, so the cache and this manager stay reachable.
  loader_.reset();
  ReleaseAll();
  std::vector<TAssetPtr> failed;
  {
    TMutexLock lock(CacheMutex());
    failed.swap(failed_);
  }
  failed.clear();  // outside the lock: their destructors may unregister themselves
  {
    TMutexLock lock(CacheMutex());
    cache_.clear();
  }
  TAssetManager* self = this;
  gAssetManager.compare_exchange_strong(self, nullptr);
}

TAssetPtr TAssetManager::FindAsset(const str& name) {
  TMutexLock lock(CacheMutex());
  auto it = cache_.find(name);
  if (it == cache_.end()) return nullptr;
  return it->second.lock();
}

void TAssetManager::AddAsset(const str& name, const TAssetPtr& asset, bool alias) {
  TMutexLock lock(CacheMutex());
  cache_[name] = asset;
  if (!alias) return;
  str shorter = name;
  int q = name.FindChar('?');
  if (q >= 0) {
    shorter = name.Substr(0, q);
    cache_[shorter] = asset;
  }
  // Frame names of animations ("anim.xml[3]") keep their "." as part of the file name.
  if (EndsWith(shorter, ']')) return;
  int dot = shorter.FindChar('.', StrFlags::Backwards);
  cache_[dot >= 0 ? shorter.Substr(0, dot) : shorter] = asset;
}

TAssetPtr TAssetManager::AddAssetUnique(const str& name, const str& suffix,
                                        const std::function<TAssetPtr(const str&)>& make) {
  TMutexLock lock(CacheMutex());
  str unique = name;
  for (;;) {
    auto it = cache_.find(unique);
    if (it == cache_.end() || it->second.expired() || suffix.IsEmpty()) break;
    unique += suffix;
  }
  TAssetPtr asset = make(unique);
  if (asset) cache_[unique] = asset;
  return asset;
}

void TAssetManager::KeepFailed(const TAssetPtr& asset) {
  if (!asset) return;
  TMutexLock lock(CacheMutex());
  if (std::find(failed_.begin(), failed_.end(), asset) == failed_.end()) failed_.push_back(asset);
}

void TAssetManager::RemoveAsset(const str& name) {
  TMutexLock lock(CacheMutex());
  cache_.erase(name);
}

TAssetPtr TAssetManager::LoadAsset(const str& name, bool loadNow) {
  if (TAssetPtr cached = FindAsset(name)) {
    if (loadNow && cached->loadState == TAsset::NotLoaded) cached->LoadAndWait();
    return cached;
  }

  TAssetNameParts parts = SplitAssetName(name);
  str fileName = FindAssetFile(parts.base);
  if (fileName.IsEmpty()) {
    LogWrite(StrPrintf(
        "TAssetManager::LoadAsset: Failed to find assetName %s with any standard extension "
        "(jpg/jp2/png/anm/xml/ogg/mod/q3d/dae)",
        name.CStr()));
    return nullptr;
  }

  int dot = fileName.FindChar('.', StrFlags::Backwards);
  str extension = dot >= 0 ? fileName.Substr(dot + 1) : str();
  TAssetCreator creator;
  if (!FindCreator(extension, creator)) return nullptr;
  TAssetPtr asset = creator.create(fileName + parts.options);
  if (!asset) return nullptr;
  if (loadNow && asset->loadState == TAsset::NotLoaded) asset->LoadAndWait();

  if (parts.part.IsEmpty()) {
    AddAsset(name, asset, true);
    return asset;
  }

  // A part tail names an item of a container file. The container is cached under the name without the
  // part, and the name as requested stands for the item, so that asking for it again gives the item and
  // not its container. An item that is not there yet (the container still loading) is not cached, so a
  // later request looks again.
  AddAsset(parts.base + parts.options, asset, true);
  if (!creator.itemOf) return nullptr;
  TAssetPtr item = creator.itemOf(asset, parts.part);
  if (!item) return nullptr;
  AddAsset(name, item, false);
  if (parts.options.HasText()) AddAsset(parts.base + parts.part, item, false);
  return item;
}

void TAssetManager::ReleaseAll() {
  TMutexLock lock(CacheMutex());
  // The live assets are held in a list while they unload: an asset that died during the walk would
  // unregister itself from the map being walked.
  std::vector<TAssetPtr> live;
  live.reserve(cache_.size());
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (TAssetPtr asset = it->second.lock()) {
      live.push_back(std::move(asset));
      ++it;
    } else {
      it = cache_.erase(it);
    }
  }
  for (const TAssetPtr& asset : live) asset->ReleaseResources();
}

void TAssetManager::RestoreAll() {
  std::vector<std::weak_ptr<TAsset>> copy;
  {
    TMutexLock lock(CacheMutex());
    copy.reserve(cache_.size());
    for (const auto& entry : cache_) copy.push_back(entry.second);
  }
  // RestoreResources queues loads, and a load may add to the cache, so it runs without the cache mutex.
  for (const auto& weak : copy) {
    if (TAssetPtr asset = weak.lock()) asset->RestoreResources();
  }
}

void TAssetManager::RequestLoad(const TAssetPtr& asset, bool wait) {
  if (loader_ && asset) loader_->RequestLoad(asset, wait);
}

void TAssetManager::DeferRelease(const TAssetPtr& asset) {
  if (loader_ && asset) loader_->DeferRelease(asset);
}

void TAssetManager::FlushLoader() {
  if (!loader_) loader_ = std::make_unique<TLoader>();
  loader_->ReleaseFinished();
}

}  // namespace QB50
