// A small game for the configuration, location-graph, navigator and save tests: three rooms of one location
// ("begin" -> room1 by "begin_game", room1 <-> room2 by "step_up"/"step_down", room3 off "step_left", room4
// locked), their scene files, a location screen and the empty screen.
#pragma once

#include <string>
#include <vector>

#include "game/shell/game_object.h"
#include "game/shell/game_services.h"
#include "game/shell/scene_store.h"
#include "tests/game/shell/shell_fixture.h"

namespace QB50::test {

// The content as the tests see it: the null one, which also notes the task events that reach it.
class RecordingContent : public TGameContent {
 public:
  bool FireTaskEvent(int kind, const str& text) override {
    events.push_back(std::to_string(kind) + ":" + text.CStr());
    return false;
  }
  std::vector<std::string> events;
};

class GameConfigTest : public ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    InstallGameContent(&content_);
  }
  void TearDown() override {
    InstallGameContent(nullptr);
    game.walkTest = false;
    ShellTest::TearDown();
  }

  // Writes the game; `mode` goes into the "mode" element of "config/config.xml".
  void WriteGame(const std::string& mode = "", const std::string& room4 = "enabled=\"0\"") {
    for (const char* room : {"room1", "room2", "room3", "room4"})
      WriteScene(std::string(room) + ".sxm", Root() + Box(std::string("obj_") + room, 0, 0));
    WriteAsset("nothing.xml", R"(<screen id="AbsolutelyNothingScreen"/>)");
    WriteAsset("loc.xml", R"(<screen id="locscreen"><scenes><s><sxm file="empty"/></s></scenes></screen>)");
    WriteAsset("config/screens.xml", R"(<screens>
      <common type="TSceneScreen" file="nothing.xml"/><common type="TSceneScreen" file="loc.xml"/></screens>)");
    WriteAsset("config/config.xml", "<config><mode " + mode + R"(/>
      <game_states init_state="app_run">
        <state id="app_run"><change_state action="start_new_game" to="playing"/>
          <change_state action="continue" to="loading"/><change_state action="load" to="loading"/></state>
        <state id="playing"><change_state action="save" to="saving"/><change_state action="options" to="playing"/>
          <change_state action="change_location" to="playing"/><change_state action="load" to="loading"/>
          <change_state action="start_dialog_mode" to="playing"/><change_state action="end_dialog_mode" to="playing"/>
        </state>
        <state id="saving"><change_state action="play" to="playing"/></state>
        <state id="loading"><change_state action="play" to="playing"/></state>
      </game_states></config>)");
    WriteAsset("config/scenes_map.xml", R"(<map>
      <scenes_map init_scene="begin">
        <scene id="begin"><walk to="room1" action="begin_game"/></scene>
        <scene id="room1"><walk to="room2" action="step_up"/><walk to="room3" action="step_left"/>
          <walk to="room4" action="step_right"/></scene>
        <scene id="room2"><walk to="room1" action="step_down"/></scene>
        <scene id="room3"><walk to="room1" action="step_right"/></scene>
        <scene id="room4"><walk to="room1" action="step_left"/></scene>
      </scenes_map>
      <gamescenes>
        <scene id="room1" file="$room1.sxm" location="loc" nav="1" map_cross="10,20" ambient_music="m1"/>
        <scene id="room2" file="$room2.sxm" location="loc" nav="1" map_cross="10.7,80.2" preferred_tasks="t1,t2"/>
        <scene id="room3" file="$room3.sxm" location="loc" nav="1" map_cross="bad"/>
        <scene id="room4" file="$room4.sxm" location="loc" nav="1" map_cross="90,90" )" + room4 + R"(/>
      </gamescenes></map>)");
    WriteAsset("config/locations.xml", R"(<locations><location id="loc" type="locscreen" tutorial="tut_loc"/>
      </locations>)");
    IndexAssets();
  }

  // A new game as the start-up and the menu run it.
  void NewGame() {
    game.LoadGameStates();
    ASSERT_TRUE(game.SendGameEvent(str("start_new_game")));
  }

  bool Walk(const char* event) { return game.SendGameEvent(str("change_location"), str(event)); }
  std::string Scene() { return game.Scenes().CurrentStateName().CStr(); }
  SceneSlot* Slot(const char* id) {
    SceneSlot* slot = nullptr;
    return SceneStore::Instance() && SceneStore::Instance()->FindScene(str(id), &slot) ? slot : nullptr;
  }

  GameObject& game = GameObject::Instance();
  RecordingContent content_;
  std::vector<std::string>& taskEvents = content_.events;
};

}  // namespace QB50::test
