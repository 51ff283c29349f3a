// A game for the talking tests: the taking-and-using game whose panel also holds the dialog redirector, the
// portals' layer, the hero's remarks and the random-talk container, with a dialog scene whose control object
// "talk" walks a chain of states, and a 100 x 100 opaque picture so that hit tests by alpha mask find it.
#pragma once

#include <string>

#include "game/content/dialog_launcher.h"
#include "game/content/personage.h"
#include "game/content/portals.h"
#include "game/content/random_talk.h"
#include "game/content/state_objects.h"
#include "game/scene/interface_image.h"
#include "game/scene/object_state.h"
#include "game/shell/title_screen.h"
#include "tests/game/content/take_fixture.h"

namespace QB50::test {

class TalkTest : public TakeTest {
 public:
  void SetUp() override {
    TakeTest::SetUp();
    RegisterScreenKinds();
    SolidPng("box.png", 100, 100);
  }

  static std::string PanelExtra() {
    return R"(<object type="TMouseEventsRedirector" id="dialog_redirector" ht="0" f="box"/>)" +
           Stated("Portals", {"fade_in", "fade_out"}) + Stated("DirtySelfDialog", {"normal", "start_cite"});
  }

  // The game with room1's objects; `panel` adds to the panel.
  void WriteTalkGame(const std::string& room1, const std::string& tasks = "<tasks/>", const std::string& items = "",
                     const std::string& panel = "") {
    WriteTakeGame(room1, items, tasks, kInventory, PanelExtra() + panel);
    WriteDialog();
  }

  // The dialog scene "dlg.sxm": "talk" runs hello -> ask -> bye, whose set puts the scene away; "other" is a
  // lone state; "loop" and "loop2" lead to each other.
  void WriteDialog(const std::string& name = "dlg.sxm", const std::string& control = "talk") {
    WriteScene(name, R"(<object type="TSceneControl" id="SCENE_ROOT"><states><st id="activate_scene"/>
        <st id="deactivate_scene"/><st id="delete_scene"/></states></object>
      <object type="TImageObject" id=")" + control + R"("><states><st id="hello" sn="ask"/><st id="ask" sn="bye"/>
        <st id="bye"><sets><set object="SCENE_ROOT" st="deactivate_scene"/></sets></st>
        <st id="other"/><st id="loop" sn="loop2"/><st id="loop2" sn="loop"/>
        <st id="idle_apply_talk_success"><sets><set object="SCENE_ROOT" st="deactivate_scene"/></sets></st>
        <st id="told_apply_key_success"><sets><set object="SCENE_ROOT" st="deactivate_scene"/></sets></st>
        <st id="told_apply_oil_fail"><sets><set object="SCENE_ROOT" st="deactivate_scene"/></sets></st>
        <st id="told_apply_fail"><sets><set object="SCENE_ROOT" st="deactivate_scene"/></sets></st>
        <st id="done"/></states></object>)");
  }

  TScene* DialogLayer() { return Screen() ? Screen()->GetScene(kScenePosDialog) : nullptr; }
  bool DialogOn() { return DialogLayer() && DialogLayer()->GetState() == TScene::kActive; }
  std::string DialogState(const char* id = "talk") {
    return DialogLayer() ? StateOf(DialogLayer()->FindById(str(id))) : "";
  }
  void Enter(TSceneObject* object, const char* state) {
    ASSERT_NE(object, nullptr);
    object->SetObjectState(str(state));
  }
  // A task file with one task per "dialog" event, named after it, to see which events the tasks heard.
  static std::string DialogTasks(std::initializer_list<const char*> events, const std::string& more = "") {
    std::string text = "<tasks>";
    for (const char* e : events)
      text += std::string("<task id=\"") + e + "\"><condition><dialog item=\"" + e + "\"/></condition></task>";
    return text + more + "</tasks>";
  }
  bool Done(const char* task) { return game.Tasks().count(str(task)) && game.Tasks()[str(task)].complete; }
};

}  // namespace QB50::test
