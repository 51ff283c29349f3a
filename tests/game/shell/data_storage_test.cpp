/*
 * Checks the small stores that go into a save record: named groups of values, a sorted set of
 * special items and an ordered list of summoned objects. Each test fills a store, saves it and
 * compares the bytes with a record written by hand, which fixes the format. It then loads the
 * record into a store that already holds something, to show that loading merges rather than
 * replaces.
 */
#include "game/shell/data_storage.h"

#include <gtest/gtest.h>

#include "game/scene/save_buffer.h"
#include "game/shell/scene_store.h"

namespace QB50 {
namespace {

TEST(DataStorage, ValuesAreCreatedOnDemandAndTheRecordRoundTrips) {
  TDataStorage storage;
  TDataStorage::TDataStorageMap* group = nullptr;
  ASSERT_TRUE(storage.GetMap(str("loc"), &group));
  int32_t* timer = nullptr;
  // The pointer leads into the store itself, so the 1500 written through it below ends up in the
  // record.
  ASSERT_TRUE(group->GetValue(str("hint_timer"), &timer));
  EXPECT_EQ(*timer, 0);
  *timer = 1500;
  storage.GetMap(str("empty"), &group);

  TStructSaveBuffer buffer;
  storage.SaveState(buffer);
  // Two groups; "empty" is its name and two zero counts.
  TStructSaveBuffer expected;
  // Groups are written in name order, so "empty" comes before "loc" although it was created later.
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
  // The record says 1500, but the 7 already held wins.
  EXPECT_EQ(loaded.Maps().at(str("loc")).values.at(str("hint_timer")), 7);
  EXPECT_FALSE(buffer.ReadShort());
}

std::vector<uint8_t> Bytes(const TStructSaveBuffer& buffer) {
  return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size());
}

TEST(DataStorage, TheNameListsWriteTheirOrderAndLoadOnTopOfWhatIsThere) {
  // Special items are written in name order, summoned objects in order of summoning, repeats kept.
  TSpecialObjects special;
  special.Add(str("Pen"));
  special.Add(str("Map"));
  special.Add(str("Pen"));
  TMagicPotObjects pot{str("toad"), str("imp"), str("toad")};
  TStructSaveBuffer buffer;
  special.SaveState(buffer);
  pot.SaveState(buffer);
  TStructSaveBuffer expected;
  // Pen was added twice but is stored once, so the count is 2.
  expected.WriteInt(2);
  expected.WriteString(str("Map"));
  expected.WriteString(str("Pen"));
  expected.WriteInt(3);
  for (const char* name : {"toad", "imp", "toad"}) expected.WriteString(str(name));
  EXPECT_EQ(Bytes(buffer), Bytes(expected));

  TSpecialObjects heldSpecial{str("Note")};
  TMagicPotObjects heldPot{str("frog")};
  buffer.Seek(0);
  heldSpecial.LoadState(buffer);
  heldPot.LoadState(buffer);
  // Both lists were read back to back from one buffer, in the order they were saved, without
  // running past its end.
  EXPECT_FALSE(buffer.ReadShort());
  EXPECT_EQ(heldSpecial, (std::set<str>{str("Map"), str("Note"), str("Pen")}));
  EXPECT_EQ(heldPot, (std::vector<str>{str("frog"), str("toad"), str("imp"), str("toad")}));

  // A count that lies about what follows reads what is there and marks the record short.
  TStructSaveBuffer cut;
  cut.WriteInt(1000000);
  cut.WriteString(str("imp"));
  TMagicPotObjects partial;
  cut.Seek(0);
  partial.LoadState(cut);
  EXPECT_TRUE(cut.ReadShort());
  // Only the first entry is checked; how many follow it is left open.
  ASSERT_FALSE(partial.empty());
  EXPECT_EQ(partial.front(), str("imp"));
}

}  // namespace
}  // namespace QB50
