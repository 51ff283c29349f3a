/*
 * Runs a minigame's scene while its screen is active and hands it back afterwards. Activation
 * loads the current slot's scene, borrows it, and binds this screen's handlers into the Lua
 * scripts of the panel and the scene. Deactivation pauses the scene sounds, returns the slot's
 * scene and clears those Lua names again. The exit button's handler leaves through a game event.
 */
#include "game/shell/minigame_screen.h"

#include "core/ui/script.h"
#include "game/scene/scene.h"
#include "game/shell/game_object.h"
#include "game/shell/game_services.h"
#include "game/shell/location_screen.h"
#include "game/shell/media_services.h"
#include "game/shell/scene_store.h"

namespace QB50 {

TMinigameScreen::~TMinigameScreen() { ReleaseBorrowedScenes(*this); }

bool TMinigameScreen::Activate() {
  TBaseScreen::Activate();
  if (SceneSlot* slot = CurrentSceneSlot()) {
    PlaySlotSchemes(*slot);
    slot->LoadScene();
    // Loading and borrowing come before the binding, because the callbacks go to whatever scene
    // GetScene(0) then gives.
    BorrowSlotScene(*this, slot);
    BindLocationCallbacks(GetScene(0));
    if (slot->scene) EnterSceneRootState(slot->scene, str("activate_scene"));
    GameObject::Instance().FireTaskEvent(9, slot->id);
  }
  if (TScene* panel = GetScene(kScenePosPanel)) {
    panel->Script()->BindMember("OnExitButtonClick", this, &TMinigameScreen::ExitMinigame);
    panel->Script()->BindMember("OnHintButtonClick", this, &TMinigameScreen::Hint);
  }
  if (TScene* scene = GetScene(0)) scene->Script()->BindFunction("OnBlockButtons", &OnBlockButtons);
  MediaServices().PauseSceneSounds(false);
  MediaServices().ApplySceneSoundTransition(str("To"));
  return true;
}

bool TMinigameScreen::Deactivate() {
  MediaServices().PauseSceneSounds(true);
  MediaServices().ApplySceneSoundTransition(str("From"));
  if (SceneSlot* slot = CurrentSceneSlot()) ReturnSlotScene(*this, slot);
  if (TScene* panel = GetScene(kScenePosPanel)) {
    // The panel's names point at this screen object, so they are set to nil before the screen goes
    // inactive.
    panel->Script()->DoLuaString(str("OnExitButtonClick = nil; OnHintButtonClick = nil"));
  }
  if (TScene* scene = GetScene(0)) scene->Script()->DoLuaString(str("OnBlockButtons = nil"));
  return TBaseScreen::Deactivate();
}

void TMinigameScreen::ResumeSounds() {
  TBaseScreen::ResumeSounds();
  MediaServices().PauseDialogSounds(false);
  MediaServices().PauseSceneSounds(false);
}

void TMinigameScreen::PauseSounds() {
  TBaseScreen::PauseSounds();
  MediaServices().PauseDialogSounds(true);
  MediaServices().PauseSceneSounds(true);
}

void TMinigameScreen::ExitMinigame() {
  GameObject& game = GameObject::Instance();
  // Both sides must accept: the location graph the walk, the event machine the event. If either
  // refuses, the click does nothing.
  if (game.Scenes().CanSendEvent(str("exit_minigame")) && game.Events().CanSendEvent(str("change_location")))
    game.SendGameEvent(str("change_location"), str("exit_minigame"));
}

}  // namespace QB50
