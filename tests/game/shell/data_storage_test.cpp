#include "game/shell/data_storage.h"

#include <gtest/gtest.h>

#include "game/shell/scene_store.h"

namespace QB50 {
namespace {

TEST(DataStorage, ValuesAreCreatedOnDemandAndTheRecordRoundTrips) {
  TDataStorage storage;
  TDataStorage::TDataStorageMap* group = nullptr;
  ASSERT_TRUE(storage.GetMap(str("loc"), &group));
  int32_t* timer = nullptr;
  ASSERT_TRUE(group->GetValue(str("hint_timer"), &timer));
  EXPECT_EQ(*timer, 0);
  *timer = 1500;
  storage.GetMap(str("empty"), &group);

  TStructSaveBuffer buffer;
  storage.SaveState(buffer);
  // Two groups; "empty" is its name and two zero counts.
  TStructSaveBuffer expected;
  expected.WriteInt(2);
  expected.WriteString(str("empty"));
  expected.WriteInt(0);
  expected.WriteInt(0);
  expected.WriteString(str("loc"));
  expected.WriteInt(1);
  expected.WriteString(str("hint_timer"));
  expected.WriteInt(1500);
  expected.WriteInt(0);
  ASSERT_EQ(buffer.Size(), expected.Size());
  EXPECT_EQ(std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size()),
            std::vector<uint8_t>(expected.Data(), expected.Data() + expected.Size()));

  // Loading keeps a value already held.
  TDataStorage loaded;
  loaded.GetMap(str("loc"), &group);
  group->GetValue(str("hint_timer"), &timer);
  *timer = 7;
  buffer.Seek(0);
  loaded.LoadState(buffer);
  EXPECT_EQ(loaded.Maps().size(), 2u);
  EXPECT_EQ(loaded.Maps().at(str("loc")).values.at(str("hint_timer")), 7);
  EXPECT_FALSE(buffer.ReadShort());
}

}  // namespace
}  // namespace QB50
