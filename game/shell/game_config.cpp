// The game object's readers of the configuration files under "config/" and of "auto_save.xml".
#include <cstdio>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/scene/texture_cache.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_services.h"
#include "game/shell/scene_store.h"

namespace QB50 {

namespace {
// The root element when the file reads and its root has that name.
TiXmlElement* ReadRoot(TiXmlDocument& doc, const char* file, const char* root) {
  // A missing file, an unreadable one and one with another root all give null, and the callers
  // then skip that file's settings. The element belongs to doc, so doc must outlive every use of
  // it.
  if (!LoadXmlContent(doc, str(file), TIXML_DEFAULT_ENCODING, TContentFile::kOptional)) return nullptr;
  TiXmlElement* element = doc.RootElement();
  return element && std::string(element->Value()) == root ? element : nullptr;
}

void ReadMs(const TiXmlElement* e, const char* name, int32_t& target) {
  bool present = false;
  const int seconds = ReadXmlInt(e, name, 0, &present);
  // An absent attribute leaves the target as it was, which lets a caller lay specific settings
  // over general ones. A value of 20 is stored as 20000.
  if (present) target = seconds * 1000;
}

const TItemDesc* FindItem(const std::vector<TItemDesc>& items, const std::map<str, size_t>& index, const str& key) {
  auto it = index.find(key);
  // The maps hold positions in the item list rather than pointers, because the list may move its
  // elements as it grows. The range check turns a position past the end into "not found".
  return it == index.end() || it->second >= items.size() ? nullptr : &items[it->second];
}
}  // namespace

void GameObject::LoadGameStates() {
  // The old states go first, so a missing or broken file leaves none behind.
  events_.ClearStates();
  TiXmlDocument doc;
  if (TiXmlElement* root = ReadRoot(doc, "config/config.xml", "config"))
    LoadStateMachine(events_, root->FirstChildElement("game_states"));
}

void GameObject::LoadConfig() {
  // This comes before any reading, since an attribute missing from the file leaves its field as
  // the reset left it.
  ResetState();
  TiXmlDocument config;
  if (TiXmlElement* root = ReadRoot(config, "config/config.xml", "config"))
    if (TiXmlElement* mode = root->FirstChildElement("mode")) {
      bool present = false;
      int value = ReadXmlInt(mode, "walktest", 0, &present);
      if (present) walkTest = value != 0;
      value = ReadXmlInt(mode, "debug", 0, &present);
      if (present) debug = value != 0;
      int32_t all = 0;
      ReadMs(mode, "hint_time", all);
      // ReadMs does not report whether the attribute was there, so it is read again just for the
      // flag; the comma operator makes that flag the condition. With hint_time 60, all six fields
      // become 60000, and an explicit 0 sets them to 0 as well.
      if (ReadXmlInt(mode, "hint_time", 0, &present), present)
        hintTime = hintCountdown = notebookHintTime = hiddenHintTime = puzzleHintTime = minigameHintTime = all;
      // These must follow the general time, which would otherwise overwrite them. With hint_time
      // 60 and puzzle_hint_time 90, puzzles get 90000 and the others stay at 60000.
      ReadMs(mode, "notebook_hint_time", notebookHintTime);
      ReadMs(mode, "hidden_hint_time", hiddenHintTime);
      ReadMs(mode, "puzzle_hint_time", puzzleHintTime);
      ReadMs(mode, "minig_hint_time", minigameHintTime);
      value = ReadXmlInt(mode, "replic_count", 0, &present);
      if (present) remarkCount = value;
    }
  TiXmlDocument items;
  if (TiXmlElement* root = ReadRoot(items, "config/items.xml", "items"))
    for (TiXmlElement* e = root->FirstChildElement("item"); e; e = e->NextSiblingElement()) {
      TItemDesc item;
      const str f = ReadXmlString(e, "f");
      item.frameroot = ReadXmlString(e, "frameroot");
      // Each empty name falls back to the one settled just before it: frameroot to f, group to
      // frameroot, hint to group. An item with only f "key" gets "key" for all three, while one
      // that also has group "tools" gets "tools" as its hint. The order of these steps therefore
      // matters.
      if (item.frameroot.IsEmpty()) item.frameroot = f;
      item.group = ReadXmlString(e, "group");
      if (item.group.IsEmpty()) item.group = item.frameroot;
      item.hint = ReadXmlString(e, "hint");
      if (item.hint.IsEmpty()) item.hint = item.group;
      item.price = float(ReadXmlInt(e, "price", 0));
      // An absent or empty price is accepted silently as 0; only text without a leading number is
      // logged. "12abc" passes, as it begins with a number.
      if (const char* price = e->Attribute("price"); price && *price && !BeginsWithNumber(price))
        LogWrite(StrPrintf("ERROR: 'config/items.xml': item '%s' has the price '%s', which is not a number; it is 0",
                           f.CStr(), price));
      // The test must precede the map assignment below, after which the name would be found every
      // time. The earlier entry stays in the list, and only the lookup moves to the new one.
      if (itemsByFrame_.count(f))
        LogWrite(StrPrintf("ERROR: 'config/items.xml': item '%s' is listed again; the later entry is the one found",
                           f.CStr()));
      item.inv_type = ReadXmlString(e, "inv_type");
      if (item.inv_type.IsEmpty()) item.inv_type = str("common");
      items_.push_back(item);
      const size_t index = items_.size() - 1;
      itemsByFrame_[f] = index;
      itemsByFrameroot_[item.frameroot] = index;
      // Items may share a group or a frameroot; the last one listed is the one a lookup returns.
      itemsByGroup_[item.group] = index;
    }
  GameContent().LoadConfig();
  LoadAutosaveConfig();
}

void GameObject::LoadAutosaveConfig() {
  if (autosaveConfigRead_) return;
  // Set before the file is opened, so that a missing or broken file is not tried again on the next
  // call.
  autosaveConfigRead_ = true;
  TiXmlDocument doc;
  TiXmlElement* root = ReadRoot(doc, "auto_save.xml", "config");
  TiXmlElement* mode = root ? root->FirstChildElement("mode") : nullptr;
  if (!mode) return;
  bool present = false;
  int value = ReadXmlInt(mode, "do_switching", 0, &present);
  if (present) autosaveSwitching = value != 0;
  ReadMs(mode, "time_sec", autosaveInterval);
  value = ReadXmlInt(mode, "def_enable", 0, &present);
  if (present) autosaveEnabled = value != 0;
}

void GameObject::LoadScenesMap() {
  scenesMap_.ClearStates();
  SceneStore::Create();
  SceneStore& store = *SceneStore::Instance();
  store.Clear();
  TiXmlDocument map;
  if (TiXmlElement* root = ReadRoot(map, "config/scenes_map.xml", "map")) {
    LoadScenesGraph(scenesMap_, root->FirstChildElement("scenes_map"));
    TVec2 cross;  // a scene without a usable cross keeps the one read before it
    if (TiXmlElement* scenes = root->FirstChildElement("gamescenes"))
      for (TiXmlElement* e = scenes->FirstChildElement("scene"); e; e = e->NextSiblingElement()) {
        SceneSlot slot;
        slot.id = ReadXmlString(e, "id");
        slot.file = ReadXmlString(e, "file");
        slot.location = ReadXmlString(e, "location");
        float x = 0, y = 0;
        // Both numbers must parse: "120,45" moves the cross, while "120" yields one conversion and
        // leaves it alone.
        if (std::sscanf(ReadXmlString(e, "map_cross").CStr(), "%f,%f", &x, &y) == 2) cross = TVec2(x, y);
        slot.mapCross = cross;
        slot.mapCrossDir = ReadXmlString(e, "map_cross_dir");
        slot.nav = ReadXmlInt(e, "nav", 0);
        slot.ambientSounds = ReadXmlString(e, "ambient_sounds");
        slot.ambientMusic = ReadXmlString(e, "ambient_music");
        slot.preferredTasks = ReadXmlString(e, "preferred_tasks");
        store.AddScene(slot.id, slot);
        bool present = false;
        const int enabled = ReadXmlInt(e, "enabled", 0, &present);
        // A scene without the attribute is enabled. An explicit 0 disables it unless walkTest is
        // on, so LoadConfig has to run before this for the walk test to open every listed scene.
        scenesMap_.StateEntry(slot.id).enabled = present ? (enabled != 0 || walkTest) : true;
      }
  }
  TiXmlDocument locations;
  if (TiXmlElement* root = ReadRoot(locations, "config/locations.xml", "locations"))
    for (TiXmlElement* e = root->FirstChildElement("location"); e; e = e->NextSiblingElement()) {
      LocationInfo location;
      location.id = ReadXmlString(e, "id");
      location.type = ReadXmlString(e, "type");
      location.tutorial = ReadXmlString(e, "tutorial");
      store.AddLocation(location.id, location);
    }
  // Priming loads every scene once for its initial state; no picture is needed for that. Nor does it draw from
  // the game's random numbers: objects that place themselves at random when read (a row of moving targets) would
  // otherwise shift every later draw of a seeded game with each scene added to the game.
  TTextureCache* cache = TTextureCache::Instance();
  // The earlier state is remembered so that a cache already suspended by the caller stays
  // suspended afterwards.
  const bool wasSuspended = cache && cache->IsSuspended();
  if (cache) cache->SetSuspended(true);
  const MersenneTwister random = random_;
  // Linking and priming wait until both files are read, so that they work on the complete lists of
  // scenes and locations.
  store.LinkScenesToLocations();
  store.PrimeSceneStates();
  random_ = random;
  if (cache) cache->SetSuspended(wasSuspended);

  GameContent().ReadTaskFiles();
}

SceneSlot* GameObject::FindSceneSlot(const str& sceneId) const {
  SceneSlot* slot = nullptr;
  SceneStore* store = SceneStore::Instance();
  // The store's answer decides, not the pointer, and having no store yet counts as not found.
  return store && store->FindScene(sceneId, &slot) ? slot : nullptr;
}

LocationInfo* GameObject::FindLocationOfScene(const str& sceneId) const {
  LocationInfo* location = nullptr;
  SceneStore* store = SceneStore::Instance();
  return store && store->LocationOfScene(sceneId, &location) ? location : nullptr;
}

// The result points into the item list and may be null. It must not be kept across LoadConfig,
// which can move the items when it adds to the list.
const TItemDesc* GameObject::GetItemByFrame(const str& frame) const { return FindItem(items_, itemsByFrame_, frame); }
const TItemDesc* GameObject::GetItemByFrameroot(const str& frameroot) const {
  return FindItem(items_, itemsByFrameroot_, frameroot);
}
const TItemDesc* GameObject::GetItemByGroup(const str& group) const { return FindItem(items_, itemsByGroup_, group); }

}  // namespace QB50
