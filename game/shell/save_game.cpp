// Save games: the autosave slot and the numbered slots of the current player in the preferences database, and
// the save block of the game object.
#include <cstdio>
#include <vector>

#include "core/resources/prefs_db.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/scene/scene.h"
#include "game/shell/game_object.h"
#include "game/shell/game_services.h"
#include "game/shell/scene_store.h"

namespace QB50 {

namespace {
// Borrowed, not owned: the profiles set it when they open their database and clear it before they
// delete it. It can be null, so users go through Player or test it themselves.
TPrefsDB* gSavePrefs = nullptr;
// Reserved: FindSaveSlot and AddSaveSlot refuse this name, because the autosave has keys of its
// own outside the numbered slots.
const str kAutosave("Autosave");

// Slot 7 gives "save_00007", to which callers add "_name", "_size" or "_data". Changing the format
// would cut off the saves already stored.
str SlotBase(int n) {
  char base[32];
  std::snprintf(base, sizeof base, "save_%05d", n);
  return str(base);
}

// The first -1 is the default and the second selects the global values. The result is -1 both
// without a database and without a current player, so one test covers the two.
int Player(TPrefsDB* prefs) { return prefs ? prefs->GetInt(str("curuser"), -1, -1) : -1; }

// Where one block is read into: the game's own objects, or fresh ones while a block is checked.
struct SaveTargets {
  int32_t* ints[14];  // rows 1 and 3-15
  str* navigator;
  ScenesMap* map;
  // False during the check. It is handed to both the map and the inventory, so that reading the
  // block does not act on the running game.
  bool enterMap;
  SceneStore* store;
  std::map<str, TGameTask>* tasks;
  std::vector<TGameTask*>* active;
  TGameTask** prescription;
  TSpecialObjects* special;
  TDataStorage* storage;
  std::vector<TGameRecipe>* recipes;
  TMagicPotObjects* magicPot;
};

// Reads the fields in exactly the order in which WriteSave and WriteSaveLists write them. The
// block carries no field names, so a field added, removed or moved on one side must change on the
// other too, or everything after it is misread.
void ReadBlock(TSaveBuffer& buffer, SaveTargets& t) {
  buffer.ReadInt(*t.ints[0]);
  buffer.ReadString(*t.navigator);
  for (int i = 1; i < 14; ++i) buffer.ReadInt(*t.ints[i]);
  t.map->Load(buffer, t.enterMap);
  t.store->Load(buffer);
  t.special->clear();
  t.storage->Clear();
  // The active list and the prescription point into this map, so they are emptied along with it
  // and filled again only once the tasks are back.
  t.tasks->clear();
  t.active->clear();
  t.recipes->clear();
  *t.prescription = nullptr;
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    str id;
    buffer.ReadString(id);
    // Creates the task under its id. Map nodes do not move when others are added, so the pointers
    // taken below stay valid.
    TGameTask& task = (*t.tasks)[id];
    task.LoadState(buffer);
  }
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    str id;
    buffer.ReadString(id);
    auto it = t.tasks->find(id);
    // The block names active tasks by id; an id without a task is dropped instead of leaving a
    // null pointer in the list.
    if (it != t.tasks->end()) t.active->push_back(&it->second);
  }
  // An empty string is what WriteSaveLists stores when there is no prescription, and the pointer
  // then stays null.
  str prescription;
  buffer.ReadString(prescription);
  if (auto it = t.tasks->find(prescription); !prescription.IsEmpty() && it != t.tasks->end())
    *t.prescription = &it->second;
  t.special->LoadState(buffer);
  // The inventory is the content's: the check only walks over its record.
  GameContent().LoadInventory(buffer, t.enterMap);
  t.storage->LoadState(buffer);
  t.magicPot->clear();
  t.magicPot->LoadState(buffer);
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    TGameRecipe recipe;
    buffer.ReadString(recipe.name);
    // Read as a byte and compared with 0, so that a damaged value never lands directly in a bool.
    uint8_t done = 0;
    buffer.Read(1, &done);
    recipe.done = done != 0;
    t.recipes->push_back(recipe);
  }
}
}  // namespace

TPrefsDB* SavePrefs() { return gSavePrefs; }
void SetSavePrefs(TPrefsDB* prefs) { gSavePrefs = prefs; }

int GameObject::FindSaveSlot(const str& name) {
  TPrefsDB* prefs = SavePrefs();
  // An empty name must not be searched for: deleted slots keep their number with an empty name and
  // would match.
  if (!prefs || name.IsEmpty() || name == kAutosave) return -1;
  const int player = Player(prefs);
  const int count = prefs->GetInt(str("SavedGamesCounter"), 0, player);
  for (int n = 0; n < count; ++n)
    if (prefs->GetStr(SlotBase(n) + str("_name"), str(), player) == name) return n;
  return -1;
}

namespace {
// Writes the new slot's keys without committing, so that a save can put slot and block in one transaction.
int AddSaveSlot(GameObject& game, const str& name) {
  TPrefsDB* prefs = SavePrefs();
  if (!prefs || name.IsEmpty() || name == kAutosave || game.FindSaveSlot(name) >= 0) return -1;
  const int player = Player(prefs);
  // The counter is also the next free number: at 3 the slots are 0 to 2, the new one is 3 and the
  // counter becomes 4. Deleted slots are not reused.
  const int n = prefs->GetInt(str("SavedGamesCounter"), 0, player);
  prefs->SetStr(SlotBase(n) + str("_name"), name, player, false);
  // Size 0 marks a slot without a saved game, which ListSaves leaves out and LoadGame refuses.
  prefs->SetInt(SlotBase(n) + str("_size"), 0, player, false);
  prefs->SetInt(str("SavedGamesCounter"), n + 1, player, false);
  return n;
}
}  // namespace

// Reserves a slot by itself, so it commits here. SaveGame calls AddSaveSlot directly and commits
// later.
int GameObject::CreateSaveSlot(const str& name) {
  const int n = AddSaveSlot(*this, name);
  if (n >= 0 && !SavePrefs()->Commit()) return -1;
  return n;
}

// The slot is blanked, not removed, and the counter stays, so the slots after it keep their
// numbers and keys. A single zero byte takes the place of the block.
bool GameObject::DeleteSaveSlot(const str& name) {
  TPrefsDB* prefs = SavePrefs();
  // Without a database this gives -1, so prefs is not used below while null.
  const int n = FindSaveSlot(name);
  if (n < 0) return false;
  const int player = Player(prefs);
  const uint8_t zero = 0;
  prefs->SetStr(SlotBase(n) + str("_name"), str(), player, false);
  prefs->SetInt(SlotBase(n) + str("_size"), 0, player, false);
  prefs->SetBinary(SlotBase(n) + str("_data"), &zero, 1, player, false);
  return prefs->Commit();
}

bool GameObject::RenameSaveSlot(const str& name, int n) {
  TPrefsDB* prefs = SavePrefs();
  if (!prefs || name.IsEmpty() || n < 0) return false;
  const int player = Player(prefs);
  // The slot number must be below the counter. A name already in use is refused, even when it is
  // the slot's own.
  if (n >= prefs->GetInt(str("SavedGamesCounter"), 0, player) || FindSaveSlot(name) >= 0) return false;
  prefs->SetStr(SlotBase(n) + str("_name"), name, player, false);
  return prefs->Commit();
}

// The autosave comes first and the numbered slots follow in order of creation. Only entries with a
// size above 0 are listed, which skips slots that are deleted or still waiting for their first
// save.
std::vector<str> GameObject::ListSaves() {
  std::vector<str> names;
  TPrefsDB* prefs = SavePrefs();
  const int player = Player(prefs);
  if (player < 0) return names;
  if (prefs->GetInt(str("autosave_size"), 0, player) > 0)
    names.push_back(prefs->GetStr(str("autosave_name"), kAutosave, player));
  const int count = prefs->GetInt(str("SavedGamesCounter"), 0, player);
  for (int n = 0; n < count; ++n)
    if (prefs->GetInt(SlotBase(n) + str("_size"), 0, player) > 0)
      names.push_back(prefs->GetStr(SlotBase(n) + str("_name"), str(), player));
  return names;
}

// A null name and "Autosave" both mean the autosave. Other names overwrite the slot that has the
// name, or get a new one.
bool GameObject::SaveGame(const str* name) {
  TPrefsDB* prefs = SavePrefs();
  const int player = Player(prefs);
  if (player < 0) return false;
  // An empty name would make a slot no list shows; the save window stays open instead.
  if (name && name->IsEmpty()) return false;
  str base("autosave");
  if (name && !(*name == kAutosave)) {
    int n = FindSaveSlot(*name);
    if (n < 0) n = AddSaveSlot(*this, *name);
    if (n < 0) return false;
    base = SlotBase(n);
  }
  TStructSaveBuffer buffer;
  // The block is built in memory and checked before its size and data replace the ones stored.
  WriteSave(buffer);
  if (buffer.Failed()) {
    LogWrite("ERROR: SaveGame: the save block could not be built");
    return false;
  }
  // Name, size and block go to the database in one transaction: a crash leaves the previous save whole.
  prefs->SetStr(base + str("_name"), name ? *name : kAutosave, player, false);
  prefs->SetInt(base + str("_size"), buffer.Size(), player, false);
  prefs->SetBinary(base + str("_data"), buffer.Data(), buffer.Size(), player, false);
  if (!prefs->Commit()) {
    LogWrite("ERROR: SaveGame: the save could not be written; the slot keeps what it held");
    return false;
  }
  return true;
}

bool GameObject::LoadGame(const str* name) {
  TPrefsDB* prefs = SavePrefs();
  const int player = Player(prefs);
  if (player < 0) return false;
  str base("autosave");
  if (name && !(*name == kAutosave)) {
    const int n = FindSaveSlot(*name);
    if (n < 0) return false;
    base = SlotBase(n);
  }
  const int size = prefs->GetInt(base + str("_size"), 0, player);
  if (size <= 0) return false;
  const str key = base + str("_data");
  // Called without a buffer, GetBinary gives the stored length; with one, 0 means success. A block
  // longer than its size is accepted, and only the first size bytes are used.
  const int stored = prefs->GetBinary(key, nullptr, 0, player);
  if (stored < size) {
    LogWrite("ERROR: LoadGame: the saved game is shorter than its size");
    return false;
  }
  std::vector<uint8_t> bytes(size_t(stored) + 1);
  if (prefs->GetBinary(key, bytes.data(), stored, player) != 0) return false;
  TStructSaveBuffer buffer;
  if (!buffer.Assign(bytes.data(), size)) return false;
  return ReadSave(buffer);
}

// Writes 14 integers in all: money, then after the navigator's string the nine values listed and
// the four of randomTalk. ReadBlock relies on that count and on the string's place after the
// first.
void GameObject::WriteSave(TSaveBuffer& buffer) {
  buffer.WriteInt(money);
  buffer.WriteString(navigatorTarget);
  for (int32_t value : {hintCountdown, notebookHintTime, hiddenHintTime, puzzleHintTime, minigameHintTime,
                        difficulty, autosaveEnabled, autosaveInterval, autosaveElapsed})
    buffer.WriteInt(value);
  for (int32_t value : randomTalk) buffer.WriteInt(value);
  WriteSaveLists(buffer);
}

void GameObject::WriteSaveLists(TSaveBuffer& buffer) {
  scenesMap_.Save(buffer);
  if (SceneStore* store = SceneStore::Instance())
    store->Save(buffer);
  else
    SceneStore().Save(buffer);
  buffer.WriteInt(int32_t(tasks_.size()));
  for (const auto& [id, task] : tasks_) {
    buffer.WriteString(id);
    task.SaveState(buffer);
  }
  buffer.WriteInt(int32_t(activeTasks_.size()));
  // Pointers mean nothing in a later run, so the tasks are stored by id and looked up again on
  // loading.
  for (const TGameTask* task : activeTasks_) buffer.WriteString(task->id);
  buffer.WriteString(prescription_ ? prescription_->id : str());
  specialObjects_.SaveState(buffer);
  GameContent().SaveInventory(buffer);
  dataStorage_.SaveState(buffer);
  magicPot_.SaveState(buffer);
  buffer.WriteInt(int32_t(recipes_.size()));
  for (const TGameRecipe& recipe : recipes_) {
    buffer.WriteString(recipe.name);
    buffer.WriteBool(recipe.done);
  }
}

bool GameObject::ReadSave(TSaveBuffer& buffer) {
  // The block is read once into fresh objects: a truncated or lying block leaves the running game untouched.
  {
    int32_t ints[14] = {};
    str navigator;
    ScenesMap map;
    SceneStore store;
    std::map<str, TGameTask> tasks;
    std::vector<TGameTask*> active;
    TGameTask* prescription = nullptr;
    TSpecialObjects special;
    TDataStorage storage;
    std::vector<TGameRecipe> recipes;
    TMagicPotObjects magicPot;
    SaveTargets check{{}, &navigator, &map, false, &store, &tasks, &active, &prescription, &special, &storage,
                      &recipes, &magicPot};
    // The pointers can follow plain array order because the check discards these values; the
    // second pass needs each in its proper place.
    for (int i = 0; i < 14; ++i) check.ints[i] = &ints[i];
    buffer.Seek(0);
    ReadBlock(buffer, check);
    // Asked once, after the whole walk, so no single read in ReadBlock has to be tested.
    if (buffer.ReadShort()) {
      LogWrite("ERROR: LoadGame: the saved game is damaged");
      return false;
    }
    // Every scene state the block carries must read back whole, or the game would go on in an empty room.
    for (auto& [id, slot] : store.Scenes()) {
      // A scene without saved state has nothing to verify. The others are loaded into a throwaway
      // scene.
      if (slot.savedState.empty()) continue;
      TStructSaveBuffer state;
      TScene probe;
      if (!state.Assign(slot.savedState.data(), int(slot.savedState.size())) || !probe.LoadState(state)) {
        LogWrite(StrPrintf("ERROR: LoadGame: the saved state of scene '%s' is damaged; the game is not loaded",
                           id.CStr()));
        return false;
      }
    }
  }
  // From here on the running game is replaced. The configuration comes before the second read, so
  // values from the save win over it.
  LoadConfig();
  SceneStore::Create();
  SceneStore::Instance()->Clear();
  // The order must match WriteSave: ints[0] is money, ints[1] to ints[9] are its nine values, and
  // ints[10] to ints[13] are randomTalk.
  SaveTargets game{{&money, &hintCountdown, &notebookHintTime, &hiddenHintTime, &puzzleHintTime, &minigameHintTime,
                    &difficulty, &autosaveEnabled, &autosaveInterval, &autosaveElapsed, &randomTalk[0],
                    &randomTalk[1], &randomTalk[2], &randomTalk[3]},
                   &navigatorTarget, &scenesMap_, true, SceneStore::Instance(), &tasks_, &activeTasks_,
                   &prescription_, &specialObjects_, &dataStorage_, &recipes_, &magicPot_};
  buffer.Seek(0);
  ReadBlock(buffer, game);
  GameContent().OnGameLoaded();
  // The screens are rebuilt only after the saved data is in place, and the map's current state is
  // then set again on top of them.
  DeleteScreens();
  LoadScreens();
  if (scenesMap_.HasCurrentState()) scenesMap_.SetState(scenesMap_.CurrentStateName());
  return true;
}

}  // namespace QB50
