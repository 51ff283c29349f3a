// Estimates texture upload per frame as if the card's texture memory were only "virtualvram" bytes: a
// least-recently-used simulation of that memory, touched by every batch the renderer draws. It changes
// nothing but the statistics.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>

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
    uint32_t bytes;
  };

  std::list<Entry> entries_;  // least recently used first
  std::map<Key, std::list<Entry>::iterator, std::owner_less<>> index_;
  uint32_t used_ = 0;
  int budget_ = 0;
  uint32_t thrash_ = 0;
};
