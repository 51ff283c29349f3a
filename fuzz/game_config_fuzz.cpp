// Fuzz target: the game's configuration set as a new game reads it: the game states and mode of
// "config/config.xml", the scenes map with its locations, the panels and screens lists, the items and
// "auto_save.xml". The input holds the files' texts in that order, separated by NUL bytes; a file without
// text is missing.
#include <cstring>
#include <string>
#include <vector>

#include "core/resources/file_map.h"
#include "fuzz/fuzz_target.h"
#include "game/scene/object_model.h"
#include "game/scene/scene.h"
#include "game/scene/template_store.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_control.h"
#include "game/shell/scene_store.h"
#include "game/shell/title_screen.h"

using namespace QB50;

namespace {

// Cuts an input into texts, registers them as memory files and has a fresh GameObject load and
// release what they describe. The order of this list decides which piece becomes which file, so
// the parts in FuzzSeeds must follow it. Setup adds, once per process, the classes and two fixed
// files that the seeds refer to. The scene and template stores are reached through their own
// instances and are emptied after the game object is gone, so that one input does not affect the
// next.
const char* const kFiles[] = {"config/config.xml", "config/scenes_map.xml", "config/locations.xml",
                              "config/panels.xml", "config/screens.xml",    "config/items.xml",
                              "auto_save.xml"};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

// The seeds name this scene as "scenes/hall.sxm"; their other scene, "scenes/none.sxm", is not
// registered here, which covers a map entry without its file.
const char kScene[] =
    "<scene id=\"hall\"><resources/><objects><object type=\"TSimpleImage\" id=\"a\" x=\"3\"/></objects></scene>";
const char kScreen[] = "<screen id=\"locscreen\"><scenes><s><sxm file=\"scenes/hall.sxm\"/></s></scenes></screen>";

void Setup() {
  // The static initializer runs on the first call only, so the classes are not registered again
  // for each input.
  static const bool done = [] {
    RegisterSceneFrameworkClasses();
    RegisterShellSceneClasses();
    RegisterScreenKinds();
    // sizeof counts the closing NUL of the literal, which is not part of the text, hence the minus
    // one.
    RegisterMemoryFile(str("scenes/hall.sxm"), kScene, sizeof kScene - 1);
    RegisterMemoryFile(str("screens/loc.xml"), kScreen, sizeof kScreen - 1);
    return true;
  }();
  (void)done;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Empty parts still get their separator, so a text keeps its position: "", "x", "" becomes
    // NUL, x, NUL.
    if (i) out += '\0';
    out += parts[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  const std::vector<std::string> good = {
      "<config><mode walktest=\"0\" hint_time=\"30\" hidden_hint_time=\"12\" replic_count=\"3\"/>"
      "<game_states init_state=\"app_run\"><state id=\"app_run\">"
      "<change_state action=\"start_new_game\" to=\"playing\"/></state><state id=\"playing\">"
      "<change_state action=\"save\" to=\"saving\"/></state><state id=\"saving\">"
      "<change_state action=\"play\" to=\"playing\"/></state></game_states></config>",
      "<map><scenes_map init_scene=\"begin\"><scene id=\"begin\"><walk to=\"hall\" action=\"begin_game\"/></scene>"
      "<scene id=\"hall\"><walk to=\"attic\" action=\"step_up\"/></scene><scene id=\"attic\">"
      "<walk to=\"hall\" action=\"step_down\"/></scene></scenes_map><gamescenes>"
      "<scene id=\"hall\" file=\"scenes/hall.sxm\" location=\"house\" nav=\"1\" map_cross=\"10,20\"/>"
      "<scene id=\"attic\" file=\"scenes/none.sxm\" location=\"nowhere\" map_cross=\"bad\" enabled=\"0\"/>"
      "</gamescenes></map>",
      "<locations><location id=\"house\" type=\"locscreen\" tutorial=\"t1\"/></locations>",
      "<panels><p id=\"main\" file=\"scenes/hall.sxm\"/></panels>",
      "<screens><common type=\"TSceneScreen\" file=\"screens/loc.xml\"/><minigame type=\"TBaseScreen\" file=\"x\"/>"
      "<common type=\"TUnknownScreen\"/><other type=\"TSceneScreen\"/></screens>",
      "<items><item f=\"coin\" group=\"money\" price=\"5\"/><item frameroot=\"key\" inv_type=\"special\"/></items>",
      "<config><mode do_switching=\"1\" time_sec=\"60\" def_enable=\"1\"/></config>",
  };
  std::vector<std::string> seeds = {Join(good)};
  // One seed per file, with the others left empty: for i = 2 that is two NULs, the locations text
  // and four NULs.
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<std::string> one(good.size());
    one[i] = good[i];
    seeds.push_back(Join(one));
  }
  seeds.push_back("<config><game_states><state/><state id=\"\"><change_state/></state></game_states></config>");
  seeds.push_back("");
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  const char* text = reinterpret_cast<const char*>(data);
  size_t at = 0;
  for (size_t i = 0; i < kFileCount; ++i) {
    // The last text may end without a NUL, which moves at past size, so the comparison must come
    // before size - at can wrap around. For the five bytes a, b, NUL, NUL, c the first file gets
    // "ab", the second is missing, the third gets "c" and at becomes 6, leaving the rest missing.
    const size_t length = at < size ? strnlen(text + at, size - at) : 0;
    RegisterMemoryFile(str(kFiles[i]), length ? text + at : nullptr, static_cast<unsigned long>(length));
    at += length + 1;
  }
  {
    GameObject game;  // a new one each time: the autosave settings are read once per game object
    game.LoadGameStates();
    game.LoadConfig();
    game.LoadScenesMap();
    game.LoadScreens();
    game.DeleteScreens();
    game.ClearGameStates();
  }
  // No scene store need exist at this point, so the instance is checked first.
  if (SceneStore::Instance()) SceneStore::Instance()->Clear();
  TTemplateStore::Destroy(TTemplateStore::Instance());
  // The input buffer belongs to the fuzzer and is valid only during this call, so no entry
  // registered with a pointer into it may remain.
  for (const char* file : kFiles) RegisterMemoryFile(str(file), nullptr, 0);
  return 0;
}
