/*
 * Saves and restores named groups of integers and texts, a set of names and an ordered list of
 * names through a TSaveBuffer. Each loader reads in exactly the order its saver writes, so the two
 * must change together. Loading adds to what a container already holds, so a caller that wants
 * only the record's contents empties it first.
 */
#include "game/shell/data_storage.h"

#include "game/scene/save_buffer.h"
#include "game/shell/game_services.h"
#include "game/shell/scene_store.h"

namespace QB50 {

void TDataStorage::TDataStorageMap::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteInt(int32_t(values.size()));
  for (const auto& [key, value] : values) {
    buffer.WriteString(key);
    buffer.WriteInt(value);
  }
  buffer.WriteInt(int32_t(texts.size()));
  for (const auto& [key, value] : texts) {
    buffer.WriteString(key);
    buffer.WriteString(value);
  }
}

void TDataStorage::TDataStorageMap::LoadState(TSaveBuffer& buffer) {
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    str key;
    int32_t value = 0;
    buffer.ReadString(key);
    buffer.ReadInt(value);
    // Both fields have been read by now, so a key that is already held still uses up its value and
    // the next entry starts in the right place.
    values.emplace(key, value);
  }
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    str key, value;
    buffer.ReadString(key);
    buffer.ReadString(value);
    texts.emplace(key, value);
  }
}

bool TDataStorage::TDataStorageMap::GetValue(const str& key, int32_t** value) {
  // Map nodes do not move, so the address handed out survives later insertions into the group.
  int32_t& held = values.try_emplace(key, 0).first->second;
  if (value) *value = &held;
  return true;
}

bool TDataStorage::GetMap(const str& name, TDataStorageMap** map) {
  TDataStorageMap& group = maps_[name];
  if (map) *map = &group;
  return true;
}

void TDataStorage::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteInt(int32_t(maps_.size()));
  for (const auto& [name, group] : maps_) {
    buffer.WriteString(name);
    group.SaveState(buffer);
  }
}

void TDataStorage::LoadState(TSaveBuffer& buffer) {
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    str name;
    buffer.ReadString(name);
    TDataStorageMap* group = nullptr;
    GetMap(name, &group);
    group->LoadState(buffer);
  }
}

void TSpecialObjects::Add(const str& name) {
  insert(name);
  GameContent().SpecialItemNotice(name, true);
}

void TSpecialObjects::SaveState(TSaveBuffer& buffer) const { WriteStrSet(buffer, *this); }
void TSpecialObjects::LoadState(TSaveBuffer& buffer) { ReadStrSet(buffer, *this); }

str TMagicPotObjects::TakeFirst() {
  if (empty()) return str();
  // The copy must come before the erase, which destroys or overwrites the front element.
  str first = front();
  erase(begin());
  return first;
}

void TMagicPotObjects::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteInt(int32_t(size()));
  for (const str& name : *this) buffer.WriteString(name);
}

void TMagicPotObjects::LoadState(TSaveBuffer& buffer) {
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    str name;
    buffer.ReadString(name);
    push_back(name);
  }
}

}  // namespace QB50
