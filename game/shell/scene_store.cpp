/*
 * Holds the game's scene slots and locations by id, each slot with its scene's recorded state as
 * bytes and, while loaded, the live scene. PrimeSceneStates fills the bytes from the scene files,
 * LoadScene builds a live scene from them, and StoreScene records it back. Save and Load pass the
 * whole store through one buffer, field by field in the same order. Locations keep pointers to
 * their slots, set by LinkScenesToLocations once both maps are filled.
 */
#include "game/shell/scene_store.h"

#include <algorithm>

#include "game/scene/scene.h"
#include "game/scene/scene_object.h"
#include "game/shell/scene_control.h"
#include "game/shell/scene_files.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

namespace {
// Null before Create and after Destroy, and Instance then returns null.
SceneStore* gStore = nullptr;

// Null when the scene, its root or the save object is missing. EnterUnlessCurrent ignores null, so
// such scenes are saved without the two save states.
TSceneObject* SaveRoot(TScene* scene) {
  TSceneObject* root = scene ? scene->FindById(str("SCENE_ROOT")) : nullptr;
  return root ? root->Children().FindById(str("SCENE_ROOT_SAVE")) : nullptr;
}

void EnterUnlessCurrent(TSceneObject* object, const char* state) {
  // Entering a state again could restart it, so an object already in the state is left alone.
  if (!object || object->CurrentStateName() == str(state)) return;
  // The scene root's states also switch its scene on, off or out.
  if (object->IsKindOf(TSceneControl::StaticClassId()))
    static_cast<TSceneControl*>(object)->EnterNamedState(str(state));
  else
    object->SetObjectState(str(state));
}

// A scene that a screen still shows leaves it first, so the screen keeps no pointer into a freed scene.
void DeleteLoadedScene(TScene*& scene) {
  // Takes the slot's pointer by reference and sets it to null, so the slot does not keep the
  // address of a deleted scene.
  if (!scene) return;
  if (auto* screen = static_cast<TSceneScreen*>(scene->OwnerScreen()))
    for (int i = 0; i < screen->SceneCount(); ++i)
      if (screen->GetScene(i) == scene) screen->SetScene(nullptr, i);
  DeleteSceneWhenIdle(scene);
  scene = nullptr;
}
}  // namespace

// Reads a count that a loop can rely on: zero for a failed read or a count below one. A count of
// 1000 with 12 bytes left is not believed, which keeps the loop bounded by the buffer.
int32_t ReadSaveCount(TSaveBuffer& buffer) {
  int32_t count = 0;
  if (!buffer.ReadInt(count) || count <= 0) return 0;
  if (count > buffer.Remaining()) {
    // Every element takes at least a byte: the count lies, and the failed read marks the record as cut short.
    uint8_t none = 0;
    buffer.Read(count, &none);
    return buffer.Remaining();
  }
  return count;
}

void WriteStrSet(TSaveBuffer& buffer, const std::set<str>& items) {
  buffer.WriteInt(int32_t(items.size()));
  for (const str& item : items) buffer.WriteString(item);
}

// Adds to the set without clearing it, so items already there remain.
void ReadStrSet(TSaveBuffer& buffer, std::set<str>& items) {
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    str item;
    buffer.ReadString(item);
    items.insert(item);
  }
}

// Builds the scene from the recorded bytes, not from its file, which LoadSceneFromFile reads. A
// scene already loaded is kept.
void SceneSlot::LoadScene() {
  if (scene) return;
  scene = new TScene();
  scene->SetFile(file);
  // A slot whose scene never loaded from its file has nothing stored: the scene stays empty, and its file's
  // own error is already in the log.
  if (savedState.empty()) return;
  TStructSaveBuffer buffer;
  buffer.Assign(savedState.data(), int(savedState.size()));
  scene->LoadState(buffer);
}

void SceneSlot::LoadSceneFromFile() {
  if (!scene) scene = LoadSceneFile(file);
}

bool SceneSlot::StoreScene() {
  if (!scene) return true;
  TStructSaveBuffer buffer;
  // The bytes are replaced only after a successful save, so a failure leaves the earlier state in
  // place.
  if (!scene->SaveState(buffer)) return false;
  savedState.assign(buffer.Data(), buffer.Data() + buffer.Size());
  return true;
}

void SceneSlot::ReleaseScene(bool deactivate) {
  if (!scene) return;
  // With deactivate the scene is told to leave and the slot merely lets go of it. The screen
  // showing it deletes it later, in Update, when its state is kDeleted. Otherwise it is deleted
  // here.
  if (deactivate) {
    EnterUnlessCurrent(scene->FindById(str("SCENE_ROOT")), "deactivate_scene");
    scene = nullptr;
  } else {
    DeleteLoadedScene(scene);
  }
}

void SceneSlot::RunPreSave() { EnterUnlessCurrent(SaveRoot(scene), "pre_save_scene"); }
void SceneSlot::RunPostSave() { EnterUnlessCurrent(SaveRoot(scene), "post_save_scene"); }

// Load reads these fields in exactly this order with no tags between them, so a field added or
// moved here must change there too.
void SceneSlot::Save(TSaveBuffer& buffer) {
  buffer.WriteString(id);
  buffer.WriteString(file);
  buffer.WriteString(location);
  WriteStrSet(buffer, pickedItems);
  WriteStrSet(buffer, boughtItems);
  buffer.WriteFloat(mapCross.x);
  buffer.WriteFloat(mapCross.y);
  buffer.WriteString(mapCrossDir);
  buffer.WriteInt(nav);
  // Only an active scene is recorded afresh. For others the bytes from the last StoreScene are
  // written.
  if (scene && scene->GetState() == TScene::kActive) {
    RunPreSave();
    // A live state that cannot be recorded fails the whole save rather than saving the scene as it was.
    const bool stored = StoreScene();
    // Runs even if storing failed, so the scene does not stay in its pre-save state.
    RunPostSave();
    if (!stored) buffer.MarkFailed();
  }
  buffer.WriteInt(int32_t(savedState.size()));
  buffer.Write(int(savedState.size()), savedState.data());
  buffer.WriteString(ambientSounds);
  buffer.WriteString(ambientMusic);
  buffer.WriteString(preferredTasks);
}

void SceneSlot::Load(TSaveBuffer& buffer) {
  buffer.ReadString(id);
  buffer.ReadString(file);
  buffer.ReadString(location);
  ReadStrSet(buffer, pickedItems);
  ReadStrSet(buffer, boughtItems);
  buffer.ReadFloat(mapCross.x);
  buffer.ReadFloat(mapCross.y);
  buffer.ReadString(mapCrossDir);
  buffer.ReadInt(nav);
  int32_t size = 0;
  if (buffer.ReadInt(size) && size > 0) {
    if (size > buffer.Remaining()) {
      // A block longer than what is left adds nothing; the failed read marks the record as cut short.
      uint8_t none = 0;
      buffer.Read(size, &none);
    } else {
      // Copies straight from the buffer's memory and then steps over it: at position 40 with size
      // 100, bytes 40 to 139 are taken and reading goes on at 140.
      savedState.assign(buffer.Data() + buffer.Position(), buffer.Data() + buffer.Position() + size);
      buffer.Seek(buffer.Position() + size);
    }
  }
  buffer.ReadString(ambientSounds);
  buffer.ReadString(ambientMusic);
  buffer.ReadString(preferredTasks);
}

// Builds the union anew from the linked slots, so items gone from a slot disappear here too. The
// old set is freed, and pointers to it must not be kept.
void LocationInfo::RebuildPickedItems() {
  auto items = std::make_unique<std::set<str>>();
  for (const SceneSlot* slot : scenes) items->insert(slot->pickedItems.begin(), slot->pickedItems.end());
  pickedItems = std::move(items);
}

void LocationInfo::RebuildBoughtItems() {
  auto items = std::make_unique<std::set<str>>();
  for (const SceneSlot* slot : scenes) items->insert(slot->boughtItems.begin(), slot->boughtItems.end());
  boughtItems = std::move(items);
}

void SceneStore::Create() {
  if (!gStore) gStore = new SceneStore();
}

void SceneStore::Destroy() {
  delete gStore;
  gStore = nullptr;
}

SceneStore* SceneStore::Instance() { return gStore; }

SceneStore::~SceneStore() { Clear(); }

bool SceneStore::FindScene(const str& id, SceneSlot** slot) {
  auto it = scenes_.find(id);
  if (it == scenes_.end()) return false;
  if (slot) *slot = &it->second;
  return true;
}

bool SceneStore::FindLocation(const str& id, LocationInfo** location) {
  auto it = locations_.find(id);
  if (it == locations_.end()) return false;
  if (location) *location = &it->second;
  return true;
}

bool SceneStore::LocationOfScene(const str& sceneId, LocationInfo** location) {
  SceneSlot* slot = nullptr;
  return FindScene(sceneId, &slot) && FindLocation(slot->location, location);
}

void SceneStore::AddScene(const str& id, const SceneSlot& slot) {
  // The first slot added under an id stays; later ones are ignored.
  if (scenes_.count(id)) return;
  SceneSlot& added = scenes_[id];
  added = slot;
  // A copy never shares the live scene: only one slot may own it.
  if (&added != &slot) added.scene = nullptr;
}

void SceneStore::AddLocation(const str& id, const LocationInfo& location) { locations_.try_emplace(id, location); }

void SceneStore::LinkScenesToLocations() {
  for (auto& [id, slot] : scenes_) {
    LocationInfo* location = nullptr;
    // Appends without clearing, so it should run once per fill: a second run would list each slot
    // twice.
    if (FindLocation(slot.location, &location)) location->scenes.push_back(&slot);
  }
}

// Gives each slot a first state to load from. Scenes are loaded, stored and deleted one at a time,
// so they are not all in memory together.
void SceneStore::PrimeSceneStates() {
  for (auto& [id, slot] : scenes_) {
    slot.LoadSceneFromFile();
    if (slot.scene) slot.StoreScene();
    DeleteLoadedScene(slot.scene);
  }
}

void SceneStore::Clear() {
  // The slots hold plain pointers, so the scenes are deleted before the map goes. Locations are
  // cleared as well because they point into it.
  for (auto& [id, slot] : scenes_) DeleteLoadedScene(slot.scene);
  scenes_.clear();
  locations_.clear();
}

void SceneStore::Save(TSaveBuffer& buffer) {
  buffer.WriteInt(int32_t(scenes_.size()));
  for (auto& [key, slot] : scenes_) {
    buffer.WriteString(key);
    slot.Save(buffer);
  }
  buffer.WriteInt(int32_t(locations_.size()));
  // The links to slots and the item unions are not written, since both can be rebuilt from the
  // slots.
  for (auto& [key, location] : locations_) {
    buffer.WriteString(key);
    buffer.WriteString(location.id);
    buffer.WriteString(location.type);
    buffer.WriteString(location.tutorial);
  }
}

void SceneStore::Load(TSaveBuffer& buffer) {
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    str key;
    buffer.ReadString(key);
    // Creates the slot if the key is new, otherwise reads into the existing one.
    scenes_[key].Load(buffer);
  }
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    str key;
    buffer.ReadString(key);
    LocationInfo& location = locations_[key];
    buffer.ReadString(location.id);
    buffer.ReadString(location.type);
    buffer.ReadString(location.tutorial);
  }
  // Must follow both loops, as it matches slots to locations that have to exist already.
  LinkScenesToLocations();
}

}  // namespace QB50
