// The asset manager: the one place where assets are found by name. It caches weak references by exact
// name, completes names without extension, creates assets by extension, queues their loads on the loader
// thread and tells every asset when the graphics device goes away and comes back.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/resources/asset.h"
#include "core/runtime/str.h"

namespace QB50 {

class TLoader;

// The part of the manager that lower layers see.
class TAssetManagerBase {
 public:
  virtual void RestoreAll() = 0;
  virtual void ReleaseAll() = 0;
  virtual void RequestLoad(const TAssetPtr& asset, bool wait) = 0;
  virtual void DeferRelease(const TAssetPtr& asset) = 0;
  virtual ~TAssetManagerBase();
};

// The asset kinds live in higher modules (textures, animated textures, sounds, scripts, 3D containers), so
// each registers its creator for its file extensions at start-up. create gets the completed file name
// followed by the options tail of the request. itemOf, given only by container kinds, finds the item that
// a part tail ("<name>") names inside a container made by create.
struct TAssetCreator {
  std::function<TAssetPtr(const str& fileName)> create;
  std::function<TAssetPtr(const TAssetPtr& container, const str& part)> itemOf;
};

// extension is the text after the last "." of a file name, without the dot ("png"). A creator with an
// empty create function removes the registration.
void RegisterAssetCreator(const str& extension, const TAssetCreator& creator);

class TAssetManager : public TAssetManagerBase {
 public:
  // Makes this manager the one GetAssetManager returns, until it is destroyed.
  TAssetManager();
  ~TAssetManager() override;
  TAssetManager(const TAssetManager&) = delete;
  TAssetManager& operator=(const TAssetManager&) = delete;

  // The live asset cached under exactly name, or empty.
  TAssetPtr FindAsset(const str& name);
  // Caches asset under name; with alias also under the name without its "?" tail and under that name cut
  // before its last "." (except frame names ending in "]").
  void AddAsset(const str& name, const TAssetPtr& asset, bool alias);
  // Makes an asset with make(unique) and caches it under unique: name, or, while a live asset holds that
  // name, the name with suffix appended once more. The look-ups, the making and the entry happen under one
  // hold of the cache's lock, so two loads never pick the same name. Returns what make returned.
  TAssetPtr AddAssetUnique(const str& name, const str& suffix, const std::function<TAssetPtr(const str&)>& make);
  void RemoveAsset(const str& name);
  // Finds or makes the asset for name; with loadNow an unloaded asset is loaded before it is returned.
  TAssetPtr LoadAsset(const str& name, bool loadNow);

  void RestoreAll() override;
  void ReleaseAll() override;
  void RequestLoad(const TAssetPtr& asset, bool wait) override;
  void DeferRelease(const TAssetPtr& asset) override;

  // Holds an asset whose load failed until the manager goes, so that asking for its name again finds the
  // failed asset instead of loading the file again (on every frame, for an image drawn every frame).
  void KeepFailed(const TAssetPtr& asset);

  // Starts the loader on the first call; then drops the loads it finished. Main thread.
  void FlushLoader();
  // Null until the first FlushLoader.
  TLoader* GetLoader() const { return loader_.get(); }

 private:
  std::map<str, std::weak_ptr<TAsset>> cache_;
  std::unique_ptr<TLoader> loader_;
  std::vector<TAssetPtr> failed_;
};

// The application's asset manager, or null while none exists.
TAssetManager* GetAssetManager();

}  // namespace QB50
