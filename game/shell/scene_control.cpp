#include "game/shell/scene_control.h"

#include "game/scene/object_state.h"
#include "game/scene/scene.h"
#include "game/shell/game_object.h"

namespace QB50 {

namespace {
void SwitchScene(TScene* scene, const str& name) {
  if (scene) {
    if (name == str("delete_scene"))
      scene->SetState(TScene::kDeleted);
    else if (name == str("deactivate_scene"))
      scene->SetState(TScene::kInactive);
    else if (name == str("activate_scene"))
      scene->SetState(TScene::kActive);
  }
}
}  // namespace

void TSceneControl::EnterNamedState(const str& name) {
  SwitchScene(scene_, name);
  SetObjectState(name);
}

void TSceneControl::EnterState(TSceneObjectState* state) {
  TImageObject::EnterState(state);
  if (state) SwitchScene(scene_, state->Name());
}

bool TSceneControl::OnMouseDown(const TPoint& point) {
  (void)point;
  GameObject& game = GameObject::Instance();
  if (game.Events().CanSendEvent(str("change_location")))
    game.SendGameEvent(str("change_location"), str("step_down"));
  return true;
}

void RegisterShellSceneClasses() {
  TSceneControl::StaticClassId();
  RegisterSceneObjectClass("TSceneControl", &CreateSceneObjectOf<TSceneControl>);
}

}  // namespace QB50
