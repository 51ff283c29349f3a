// The scene store: one record per scene of the location graph, holding the scene's saved state while no screen
// shows it, and one per location, with the item sets picked and bought there.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/runtime/maths.h"
#include "core/runtime/str.h"
#include "game/scene/save_buffer.h"

namespace QB50 {

class TScene;

// The buffer the game's saves and the scenes' saved states are written into.
class TStructSaveBuffer : public TSaveBuffer {};

// Reads a count of a save record: one that is missing or not above 0 reads as 0, and no count can ask for
// more elements than there are bytes left, so a lying count cannot make a reader spin.
int32_t ReadSaveCount(TSaveBuffer& buffer);
void WriteStrSet(TSaveBuffer& buffer, const std::set<str>& items);
void ReadStrSet(TSaveBuffer& buffer, std::set<str>& items);

struct SceneSlot {
  std::set<str> pickedItems;
  std::set<str> boughtItems;
  str id;
  str file;
  str location;
  TVec2 mapCross;
  str mapCrossDir;
  int32_t nav = 0;
  str ambientSounds;
  str ambientMusic;
  str preferredTasks;
  // The scene's binary state while it is not loaded.
  std::vector<uint8_t> savedState;
  // The scene while a screen shows it; the slot owns it.
  TScene* scene = nullptr;

  void LoadScene();
  void LoadSceneFromFile();
  // False when the scene's state cannot be recorded (logged): the saved state is then left as it was.
  bool StoreScene();
  // With deactivate the scene plays its leaving state and the screen showing it deletes it; else it goes now.
  void ReleaseScene(bool deactivate);
  void RunPreSave();
  void RunPostSave();

  // The save record; writing re-saves a live scene first.
  void Save(TSaveBuffer& buffer);
  void Load(TSaveBuffer& buffer);
};

struct LocationInfo {
  str id;
  str type;
  str tutorial;
  std::vector<SceneSlot*> scenes;
  std::unique_ptr<std::set<str>> pickedItems;
  std::unique_ptr<std::set<str>> boughtItems;

  LocationInfo() = default;
  LocationInfo(const LocationInfo& other) : id(other.id), type(other.type), tutorial(other.tutorial) {}
  void RebuildPickedItems();
  void RebuildBoughtItems();
};

class SceneStore {
 public:
  static void Create();
  static void Destroy();
  // Null before Create and after Destroy.
  static SceneStore* Instance();

  ~SceneStore();

  bool FindScene(const str& id, SceneSlot** slot);
  bool FindLocation(const str& id, LocationInfo** location);
  bool LocationOfScene(const str& sceneId, LocationInfo** location);
  // An id already present keeps its old record.
  void AddScene(const str& id, const SceneSlot& slot);
  void AddLocation(const str& id, const LocationInfo& location);
  void LinkScenesToLocations();
  void PrimeSceneStates();
  // Empties both maps; a loaded scene is taken off the screen that shows it before it is deleted.
  void Clear();

  void Save(TSaveBuffer& buffer);
  void Load(TSaveBuffer& buffer);

  std::map<str, SceneSlot>& Scenes() { return scenes_; }
  std::map<str, LocationInfo>& Locations() { return locations_; }

 private:
  std::map<str, SceneSlot> scenes_;
  std::map<str, LocationInfo> locations_;
};

}  // namespace QB50
