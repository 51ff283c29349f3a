// Named groups of values that screens keep across leaving them and that are saved with the game, such as the
// hint buttons' countdowns of each location; and the two name lists the game object saves beside them: the
// special items the player holds and the magic-pot objects summoned.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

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

// The special items held (pen, map, notebook, purse, excrement ...), in name order.
class TSpecialObjects : public std::set<str> {
 public:
  using std::set<str>::set;
  using std::set<str>::operator=;
  // Inserts the name (nothing changes when it is held) and tells the content in every case, which refreshes
  // the panel and fires the task event.
  void Add(const str& name);
  void SaveState(TSaveBuffer& buffer) const;
  // Inserts the record's names into the set as it is.
  void LoadState(TSaveBuffer& buffer);
};

// The magic-pot objects summoned, in order (repeats allowed).
class TMagicPotObjects : public std::vector<str> {
 public:
  using std::vector<str>::vector;
  using std::vector<str>::operator=;
  void SaveState(TSaveBuffer& buffer) const;
  // Appends the record's names.
  void LoadState(TSaveBuffer& buffer);
  // Takes the oldest name out of the list; empty when there is none.
  str TakeFirst();
};

}  // namespace QB50
