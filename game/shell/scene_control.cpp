#include "game/shell/scene_control.h"

#include "game/scene/scene.h"
#include "game/shell/game_object.h"

namespace QB50 {

void TSceneControl::EnterNamedState(const str& name) {
  if (scene_) {
    if (name == str("delete_scene"))
      scene_->SetState(TScene::kDeleted);
    else if (name == str("deactivate_scene"))
      scene_->SetState(TScene::kInactive);
    else if (name == str("activate_scene"))
      scene_->SetState(TScene::kActive);
  }
  SetObjectState(name);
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
