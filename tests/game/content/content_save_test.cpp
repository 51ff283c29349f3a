// The saved game's task records, inventory and magic-pot list: byte-exact round trips, the condition index
// rebuilt after a load, and damaged records refused with the game as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "game/shell/scene_store.h"
#include "tests/game/content/content_fixture.h"

namespace QB50::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

class ContentSaveTest : public ContentTest {
 public:
  Bytes Save() {
    TStructSaveBuffer buffer;
    game.WriteSave(buffer);
    return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
  }
  bool Load(const Bytes& bytes) {
    TStructSaveBuffer buffer;
    if (!buffer.Assign(bytes.data(), int(bytes.size()))) return false;
    return game.ReadSave(buffer);
  }
  // The position of the first byte of a saved str with that text.
  static size_t Find(const Bytes& bytes, const char* text) {
    const size_t n = std::strlen(text);
    for (size_t i = 4; i + n <= bytes.size(); ++i)
      if (std::memcmp(&bytes[i], text, n) == 0 && bytes[i - 4] == n) return i - 4;
    return std::string::npos;
  }
  void PlaySome() {
    WritePanelGame(R"(<tasks>
      <task id="a" to_do="todo_a" hint_texts="h1,h2"><condition><inventory_add item="zzkey"/><token item="b"/>
        </condition><action><add_recipe item="soup"/></action></task>
      <task id="b"><condition sequence="one"><inventory_add item="zzkey"/></condition>
        <action><note_task item="a"/><summon item="zzpot"/></action></task>
      <task id="c"><condition><complete item="a"/></condition><action><add_money item="7"/></action></task>
    </tasks>)");
    NewGame();
    Inventory().AddMultiple(str("zzkey"), 3, str("key_pic"));
    Inventory().AddItem(str("zzrope"), str("rope_pic"), 1);
    game.MagicPotObjects().push_back(str("zzimp"));
    Task("a").TakeNextHint(900);
  }
};

TEST_F(ContentSaveTest, TasksInventoryAndPotRoundTripByteExact) {
  PlaySome();
  ASSERT_TRUE(Task("b").complete);
  ASSERT_FALSE(Task("a").complete);
  const Bytes saved = Save();

  Inventory().AddItem(str("zzrope"), str(), -1);
  FireTaskEvent(kTaskToken, str("b"));
  ASSERT_TRUE(Task("c").complete);
  ASSERT_TRUE(Load(saved));
  EXPECT_EQ(Save(), saved);
  EXPECT_EQ(Items(), (Strings{"zzkey/key_pic/3/3", "zzrope/rope_pic/1/1"}));
  EXPECT_EQ(game.MagicPotObjects(), (std::vector<str>{str("zzpot"), str("zzimp")}));
  EXPECT_TRUE(Task("a").hints[0].shown);
  EXPECT_EQ(Task("a").to_do, str("todo_a"));
  EXPECT_FALSE(Task("c").complete);
  EXPECT_EQ(game.ActiveTasks().size(), 1u);

  // The index is whole again: the shared record is one, its satisfied flag kept, and the cascade runs.
  EXPECT_EQ(ConditionIndex().Size(), 3u);
  EXPECT_EQ(Task("a").conditions[0], Task("b").conditions[0]);
  EXPECT_TRUE(Task("a").conditions[0]->satisfied);
  const int32_t money = game.money;
  EXPECT_TRUE(FireTaskEvent(kTaskToken, str("b")));
  EXPECT_TRUE(Task("a").complete);
  EXPECT_EQ(game.money, money + 7);
}

TEST_F(ContentSaveTest, CutRecordsAndHugeCountsFailTheLoadWithTheGameAsItWas) {
  PlaySome();
  const Bytes saved = Save();
  const size_t tasks = Find(saved, "todo_a");
  // The inventory's first entry: its tag "zzkey" (which the task records name too) before the frame.
  const size_t inventory = Find(saved, "key_pic") - 9;
  // The pot list's first name, "zzpot" (which a task's action names too), before "zzimp".
  const size_t pot = Find(saved, "zzimp") - 9;
  ASSERT_NE(tasks, std::string::npos);
  ASSERT_NE(inventory, std::string::npos);
  ASSERT_NE(pot, std::string::npos);

  Inventory().AddItem(str("zzrope"), str(), -1);
  game.money = 4242;
  const Bytes before = Save();
  // Cut inside the task records, the inventory and the pot list.
  for (size_t cut : {tasks + 2, tasks + 20, inventory - 2, inventory + 12, pot + 3}) {
    EXPECT_FALSE(Load(Bytes(saved.begin(), saved.begin() + std::ptrdiff_t(cut)))) << cut;
    EXPECT_EQ(Save(), before) << cut;
  }
  // Counts far beyond the bytes left: the inventory's entries and the pot list's names.
  for (size_t count : {inventory - 4, pot - 4}) {
    Bytes lying = saved;
    const int32_t huge = 0x7fffffff;
    std::memcpy(&lying[count], &huge, 4);
    EXPECT_FALSE(Load(lying)) << count;
    EXPECT_EQ(Save(), before) << count;
  }
  EXPECT_NE(ReadLog().find("the saved game is damaged"), std::string::npos);
}

}  // namespace
}  // namespace QB50::test
