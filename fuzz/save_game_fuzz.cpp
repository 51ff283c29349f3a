// Fuzz target: reading a saved game. A block that reads must write back to bytes that read again to the same
// bytes; one that does not must leave the running game as it was.
#include <cstdlib>
#include <string>

#include <tinyxml.h>

#include "fuzz/fuzz_target.h"
#include "fuzz/scene_record_check.h"
#include "game/content/content.h"
#include "game/content/inventory.h"
#include "game/content/task_engine.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_store.h"

using namespace QB50;

namespace {


std::string Save() {
  TStructSaveBuffer buffer;
  GameObject::Instance().WriteSave(buffer);
  return SavedBytes(buffer);
}

// A game with a little of everything a block holds.
void SampleGame() {
  static const bool installed = (InstallContent(), true);
  (void)installed;
  GameObject& game = GameObject::Instance();
  SceneStore::Create();
  game.ResetState();
  game.money = 120;
  game.navigatorTarget = str("hall");
  ScenesMap& map = game.Scenes();
  map.StateEntry(str("hall")).transitions[str("step_up")] = str("attic");
  map.StateEntry(str("attic")).enabled = false;
  map.SelectState(str("hall"), false);
  SceneSlot slot;
  slot.id = str("hall");
  slot.location = str("house");
  slot.pickedItems = {str("coin"), str("key")};
  slot.savedState = {1, 2, 3, 4, 5};
  slot.nav = 1;
  SceneStore::Instance()->AddScene(slot.id, slot);
  LocationInfo location;
  location.id = str("house");
  location.type = str("common");
  SceneStore::Instance()->AddLocation(location.id, location);
  // Tasks with hints, shared conditions (one satisfied) and actions, as the task files give them.
  TiXmlDocument tasks;
  tasks.Parse(R"(<tasks>
    <task id="t1" to_do="todo" hint_texts="h1,h2"><condition sequence="one"><inventory_add item="coin"/>
      <dialog item="hello" hint_text="ask"/></condition><action><add_money item="5"/><add_item item="o:g:f"/></action>
    </task>
    <task id="t2"><condition execute="1"><inventory_add item="coin"/><mystery item="x"/></condition></task>
  </tasks>)");
  ReadTaskDocument(tasks);
  game.Tasks()[str("t1")].hintTimer = 900;
  game.Tasks()[str("t1")].hints[0].shown = true;
  game.Tasks()[str("t1")].conditions[1]->satisfied = true;
  Inventory().AddMultiple(str("coin"), 3, str("coin_pic"));
  Inventory().AddItem(str("key"), str("key_pic"), 1);
  game.MagicPotObjects() = {str("imp"), str("imp"), str("pot:waking_potion:potion"), str("::")};
  game.ActiveTasks() = {&game.Tasks()[str("t1")]};
  game.Prescription() = &game.Tasks()[str("t1")];
  game.SpecialObjects() = {str("lamp")};
  TDataStorage::TDataStorageMap* group = nullptr;
  game.DataStorage().GetMap(str("house"), &group);
  int32_t* value = nullptr;
  group->GetValue(str("hint_timer"), &value);
  *value = 3000;
  game.Recipes() = {{str("soup"), true}, {str("t1"), false}};
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  SampleGame();
  const std::string good = Save();
  std::string lying = good;
  lying[4] = '\x7F';  // the navigator target's length
  return {good, good.substr(0, good.size() / 2), good.substr(0, good.size() - 1), lying, std::string(8, '\xFF'), ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SampleGame();
  const std::string before = Save();
  TStructSaveBuffer in;
  in.Assign(data, int(size));
  if (!GameObject::Instance().ReadSave(in)) {
    if (Save() != before) abort();
    return 0;
  }
  const std::string first = Save();
  TStructSaveBuffer again;
  again.Assign(first.data(), int(first.size()));
  if (!GameObject::Instance().ReadSave(again)) abort();
  if (Save() != first) abort();
  return 0;
}
