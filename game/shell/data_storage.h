// Named groups of values that screens keep across leaving them and that are saved with the game, such as the
// hint buttons' countdowns of each location.
#pragma once

#include <cstdint>
#include <map>

#include "core/runtime/str.h"

namespace QB50 {

class TSaveBuffer;

class TDataStorage {
 public:
  class TDataStorageMap {
   public:
    virtual ~TDataStorageMap() = default;
    virtual void SaveState(TSaveBuffer& buffer) const;
    // A key already held keeps its value.
    virtual void LoadState(TSaveBuffer& buffer);

    // The value of the key, inserted as 0 when absent; the pointer holds until the group is emptied.
    bool GetValue(const str& key, int32_t** value);

    std::map<str, int32_t> values;
    std::map<str, str> texts;
  };

  virtual ~TDataStorage() = default;

  // The group of that name, created empty when absent.
  bool GetMap(const str& name, TDataStorageMap** map);
  void SaveState(TSaveBuffer& buffer) const;
  void LoadState(TSaveBuffer& buffer);
  void Clear() { maps_.clear(); }
  const std::map<str, TDataStorageMap>& Maps() const { return maps_; }

 private:
  std::map<str, TDataStorageMap> maps_;
};

}  // namespace QB50
