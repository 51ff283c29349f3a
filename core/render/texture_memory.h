// Estimates texture upload per frame as if the card's texture memory were only "virtualvram" bytes: a
// least-recently-used simulation of that memory, touched by every batch the renderer draws. It changes
// nothing but the statistics.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/render/texture.h"

class TTextureTracker {
 public:
  static TTextureTracker& GetInstance();

  TTextureTracker() = default;
  TTextureTracker(const TTextureTracker&) = delete;
  TTextureTracker& operator=(const TTextureTracker&) = delete;

  virtual void NewFrame();
  virtual void Touch(const QB50::TTexturePtr& texture);
  virtual uint32_t GetThrash() const { return thrash_; }
  virtual void Clear();
  virtual ~TTextureTracker() = default;

  uint32_t GetUsed() const { return used_; }

 private:
  using Key = std::weak_ptr<QB50::TTexture>;
  struct Entry {
    Key texture;
    const void* id = nullptr;  // the texture's address (null for a texture that resolves to nothing)
    bool indexed = false;      // whether index_ finds this entry under id
    uint32_t bytes = 0;
    int older = -1, newer = -1;  // neighbours in the order of use; -1 past either end
  };

  void Unlink(int slot);
  void LinkNewest(int slot);
  void DropOldest();

  // The memory's textures in one array, linked from the least recently used (oldest_) to the most recently
  // used (newest_); the slots of dropped entries are reused.
  std::vector<Entry> entries_;
  std::vector<int> freeSlots_;
  int oldest_ = -1, newest_ = -1;
  std::unordered_map<const void*, int> index_;
  uint32_t used_ = 0;
  int budget_ = 0;
  uint64_t settingsSeen_ = 0;  // the settings' generation the budget was read in
  uint32_t thrash_ = 0;
};
