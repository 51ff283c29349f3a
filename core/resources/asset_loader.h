// The script-driven preloader: a Lua list of folder and file masks, exclusions, option prefixes and atlas
// groups selects assets, which are then loaded in the background while the caller polls a progress fraction
// weighted by file size.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/resources/asset.h"
#include "core/runtime/str.h"

struct lua_State;

namespace QB50 {

// What the preloader needs of a texture atlas, which lives in the renderer above this module.
class TPreloadAtlas {
 public:
  virtual ~TPreloadAtlas() = default;
  virtual void AddTexture(const str& name) = 0;
  virtual void Build(bool wait) = 0;
  virtual float GetProgress() const = 0;
};
using TPreloadAtlasFactory = std::shared_ptr<TPreloadAtlas> (*)(const str& name);
// Installed by the renderer at start-up; without it atlas groups build nothing.
void SetPreloadAtlasFactory(TPreloadAtlasFactory factory);

struct TAssetLoaderState {
  std::map<str, str> flags;  // name prefix -> option text
  std::set<str> queuedNames;
  std::set<str> atlasNames;
  std::vector<std::shared_ptr<TPreloadAtlas>> atlases;
  std::vector<int32_t> atlasWeights;
  size_t atlasesCounted = 0;  // atlases whose weight is in totalWeight
  std::vector<TAssetPtr> pendingAssets;
  std::map<const TAsset*, int32_t> assetWeights;
  int32_t atlasDepth = 0;
  str atlasName;
  int32_t totalWeight = 0;
};

class TAssetLoader {
 public:
  TAssetLoader();
  virtual ~TAssetLoader();
  TAssetLoader(const TAssetLoader&) = delete;
  TAssetLoader& operator=(const TAssetLoader&) = delete;

  // Runs the list script in a private Lua state and loads the list held in its global `table`.
  bool RunScript(const str& script, const str& table);
  // Closes an open atlas group and starts loading what was selected.
  void Start();
  // The loaded fraction, 0 to 1 (1 when nothing was selected); sleeps "assetloaderdelay" ms while not done.
  float GetProgress();
  // The next mapped file name after previous under folder (lower case), or empty.
  virtual str FindNextFile(const str& folder, const str& previous, bool recursive);

  // ---- The list script's functions.
  int AddFiles(const str& name, bool remove, bool recursive);
  void SetFlags(const str& prefix, const str& options);
  str GetNextFile(const str& folder, const str& previous, bool recursive) {
    return FindNextFile(folder, previous, recursive);
  }
  void StartAtlas(const str& name);
  void EndAtlas();

  const TAssetLoaderState& GetState() const { return *state_; }

 private:
  void StartLoading();
  str ApplyFlags(const str& name) const;

  std::unique_ptr<TAssetLoaderState> state_;
};

// The built-in Lua support chunk of the list format ("assetloadersupport.lua"); the UI library loads the same
// text into its own scripts.
const char* GetAssetLoaderSupportChunk();
extern const char* const kAssetLoaderSupportChunkName;

}  // namespace QB50
