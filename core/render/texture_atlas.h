// The run-time texture atlas: many small images and sprite-sheet frames copied into a few large page
// textures on the loader thread, each member then drawn through a proxy onto its page rectangle.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "core/render/atlas_packer.h"
#include "core/render/texture.h"
#include "core/resources/asset_loader.h"
#include "core/runtime/thread.h"

namespace QB50 {

class TAnimatedTexture;
class TSurfaceTexture;

// One image to place, with the pixels it comes from and the proxy name it gets.
class TTextureImageInfo : public TImageInfo {
 public:
  TTexturePtr source;
  TRect sourceRect;  // right 0: the whole image from (0, 0)
  str name;

  // Logs a source rectangle that leaves its texture and clamps it.
  void Validate();
};

struct TTextureAtlasData {
  std::deque<TTexturePtr> plainMembers;
  std::deque<std::shared_ptr<TAnimatedTexture>> animatedMembers;
  std::vector<std::shared_ptr<TAnimatedTexture>> keptAnimations;
  std::vector<TTexturePtr> proxies;
  std::vector<TImageInfo*> images;  // owned TTextureImageInfo records; null once placed
  std::vector<std::pair<TTextureImageInfo*, TTextureImageInfo*>> duplicates;  // (owned duplicate, first)
  std::vector<std::shared_ptr<TSurfaceTexture>> pages;
  std::vector<std::vector<uint32_t>> pagePixels;
  TMutex mutex;
  std::atomic<int32_t> totalUnits{0}, doneUnits{0};
  bool started = false;

  ~TTextureAtlasData();
  bool Process();
  void BuildTextures();
  void PackPage();
  void CopyPixelsRotated(TPoint position, const TTexturePtr& page, const TRect& rect, const TTexturePtr& source);

 private:
  void AddUnits(int n, int cap);
};

class TTextureAtlas : public TAsset, public TPreloadAtlas {
 public:
  TTextureAtlas();
  ~TTextureAtlas() override;
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override { return IsKindOf(classId); }
  void ReleaseResources() override;
  void RestoreResources() override;
  bool Load() override { return data_->Process(); }

  // An empty atlas registered under name, or under "atlas:%x" of its address when name is empty.
  static std::shared_ptr<TTextureAtlas> Create(const str& name);
  void AddTexture(const str& name) override;
  void Build(bool wait) override;
  float GetProgress() const override;

  TTextureAtlasData& GetData() const { return *data_; }

 private:
  std::unique_ptr<TTextureAtlasData> data_;
};

// True when the loader thread has been asked to stop: a build in progress ends at its next check.
bool LoaderStopRequested();

// Lets the preloader make atlases.
void RegisterAtlasFactory();

}  // namespace QB50
