// The minigame tests play the content's small game with room3 made a minigame: a screen of the class under
// test (five scene positions, the panel "main" with the hint button, its countdown text and the automatic
// exit), entered from room1 by "step_left" and left by "exit_minigame" or "exit_puzzle".
#pragma once

#include <string>

#include "game/minigames/register_minigames.h"
#include "game/scene/scene.h"
#include "game/shell/location_screen.h"
#include "game/shell/minigame_screen.h"
#include "tests/game/content/content_fixture.h"

namespace QB50::test {

inline std::string Point(const TVec2& p) {
  auto text = [](float v) {
    std::string s = std::to_string(v + 0.0f);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  };
  return text(p.x) + "," + text(p.y);
}

class MinigameTest : public ContentTest {
 public:
  void SetUp() override {
    ContentTest::SetUp();
    RegisterMinigameClasses();
  }

  // `config` are the attributes of the screen file's "config" element beside the panel; `scene` the objects of
  // the minigame's scene; `panel` more objects of the panel.
  void WriteMinigame(const std::string& type, const std::string& config, const std::string& scene,
                     const std::string& tasks = "<tasks/>", const std::string& panel = "",
                     const std::string& items = "") {
    WriteGame("replic_count=\"3\"");
    const std::string five = R"(<scenes><s><sxm file="empty"/></s><s><sxm file="empty"/></s>
      <s><sxm file="empty"/></s><s><sxm file="empty"/></s><s><sxm file="empty"/></s></scenes>)";
    WriteAsset("loc.xml", "<screen id=\"locscreen\">" + five + "<config panel=\"main\"/></screen>");
    WriteAsset("mg.xml", "<screen id=\"mgscreen\">" + five + "<config panel=\"main\" " + config + "/></screen>");
    WriteAsset("config/screens.xml", R"(<screens><common type="TSceneScreen" file="nothing.xml"/>
      <common type="TCommonScreen" file="loc.xml"/><minigame type=")" + type + R"(" file="mg.xml"/></screens>)");
    WriteAsset("panel.sxm", "<scene id=\"panel\"><resources/><objects>" + Stated("hint_btn", {"disabled", "normal"}) +
                                Stated("hint_timer", {"invisible", "visible"}, "TTextObject") +
                                Stated("custom_auto_exit_minigame", {"hidden", "appear_done", "appear_8", "appear_1"},
                                       "TAutoWalkSceneControl") +
                                panel + "</objects></scene>");
    WriteAsset("config/panels.xml", R"(<panels><p id="main" file="panel.sxm"/></panels>)");
    WriteAsset("config/tasks_00.xml", tasks);
    WriteAsset("config/inventory.xml", "<inventory/>");
    if (!items.empty()) WriteAsset("config/items.xml", items);
    IndexAssets();
    WriteScene("room3.sxm", Root() + scene);
    NewGame();
    SceneStore& store = *SceneStore::Instance();
    store.Scenes()[str("room3")].location = str("mg");
    LocationInfo mg;
    mg.id = str("mg");
    mg.type = str("mgscreen");
    store.AddLocation(mg.id, mg);
    for (const char* exit : {"exit_minigame", "exit_puzzle"})
      game.Scenes().StateEntry(str("room3")).transitions[str(exit)] = str("room1");
  }

  // Walks into the minigame; null when its screen did not become current.
  template <class Screen>
  Screen* Enter() {
    if (!Walk("step_left")) return nullptr;
    return dynamic_cast<Screen*>(game.CurrentScreen());
  }

  TSceneScreen* Current() { return game.CurrentSceneScreen(); }
  TSceneObject* Object(const char* id, int position = 0) {
    TScene* scene = Current() ? Current()->GetScene(position) : nullptr;
    return scene ? scene->FindById(str(id)) : nullptr;
  }
  template <class T>
  T* As(const char* id, int position = 0) {
    return dynamic_cast<T*>(Object(id, position));
  }
  std::string StateOf(const char* id, int position = 0) {
    TSceneObject* object = Object(id, position);
    if (!object) return "<none>";
    return object->CurrentStateIndex() >= 0 ? object->CurrentStateName().CStr() : "";
  }
  int32_t HintValue(const char* key) {
    TDataStorage::TDataStorageMap* map = nullptr;
    int32_t* value = nullptr;
    game.DataStorage().GetMap(str("mg"), &map);
    map->GetValue(str(key), &value);
    return *value;
  }
};

}  // namespace QB50::test
