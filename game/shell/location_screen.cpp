/*
 * Runs the screen of a game location together with the map that opens over it. On activation the
 * screen loads the current slot's scene, borrows it for position 0 and binds the game's callbacks
 * into the Lua scripts of scene and panel. On deactivation it ends a running dialog, unbinds the
 * panel, moves the scene to position 1 and has the slot store its state. The slot keeps its claim
 * on the scene in between, so the screen must give it back before it is destroyed. The map's
 * controls report through OnUIControlMessage, which keeps the flag, the button and the game's
 * navigator target in step.
 */
#include "game/shell/location_screen.h"

#include <vector>

#include "core/sound/sound_manager.h"
#include "core/ui/script.h"
#include "game/scene/interface_image.h"
#include "game/scene/scene.h"
#include "game/scene/scene_object.h"
#include "game/shell/game_object.h"
#include "game/shell/game_services.h"
#include "game/shell/game_window.h"
#include "game/shell/media_services.h"
#include "game/shell/minigame_screen.h"
#include "game/shell/scene_store.h"

namespace QB50 {

namespace {
TGameScreen* NewCommonScreen() { return new TCommonScreen(); }
TGameScreen* NewMinigameScreen() { return new TMinigameScreen(); }

// A null scene gives a null object, and Enter ignores null, so the two can be chained: a scene
// without the named object just skips the step.
TSceneObject* Find(TScene* scene, const char* id) { return scene ? scene->FindById(str(id)) : nullptr; }

void Enter(TSceneObject* object, const char* state) {
  if (object) object->SetObjectState(str(state));
}

// False for a null object, so a caller that gets true may use the object without a check of its
// own.
bool InState(TSceneObject* object, const char* state) { return object && object->CurrentStateName() == str(state); }

// The panel of the game object's current screen: the lock callbacks act there, whichever screen bound them.
TScene* CurrentPanel() {
  TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen();
  return screen && screen->SceneCount() > kScenePosPanel ? screen->GetScene(kScenePosPanel) : nullptr;
}

// Any n but 0 locks: OnBlockButtons(1) puts "ButtonsBlock" into "lock_buttons", OnBlockButtons(0)
// into "unlock_buttons".
void Lock(const char* object, int n, const char* locked, const char* unlocked) {
  Enter(Find(CurrentPanel(), object), n ? locked : unlocked);
}

// The scene's own sounds go with it.
void OnDeleteScene() {
  if (TSoundManager* sound = TSoundManager::Instance()) sound->KillGroup(kSceneSoundGroup);
}

// Setting the Lua global to nil drops the bound function, so the script can no longer call into
// the object behind it.
void Unbind(TScene* scene, const char* name) {
  if (scene) scene->Script()->DoLuaString(str(name) + str(" = nil"));
}

bool HasMap() { return GameObject::Instance().SpecialObjects().count(str("Map")) != 0; }
}  // namespace

void OnBlockPortalArrows(int n) { Lock("PortalsBlock", n, "lock_portals", "unlock_portals"); }
void OnBlockSceneMask(int n) { Lock("SceneMaskBlock", n, "lock", "unlock"); }
void OnBlockButtons(int n) { Lock("ButtonsBlock", n, "lock_buttons", "unlock_buttons"); }

// The lookup before each registration lets this run more than once without registering a name
// twice.
void RegisterLocationScreens() {
  if (!FindScreenClass(str("TCommonScreen"))) RegisterScreenClass("TCommonScreen", &NewCommonScreen);
  if (!FindScreenClass(str("TMinigameScreen"))) RegisterScreenClass("TMinigameScreen", &NewMinigameScreen);
}

// Null when the game has no current location state, so callers check the result before they use
// it.
SceneSlot* CurrentSceneSlot() {
  GameObject& game = GameObject::Instance();
  return game.Scenes().HasCurrentState() ? game.FindSceneSlot(game.Scenes().CurrentStateName()) : nullptr;
}

void BorrowSlotScene(TSceneScreen& screen, SceneSlot* slot) {
  if (slot && screen.SceneCount() > 0) screen.SetScene(slot->scene, 0);
}

// The slot must not be null, unlike in BorrowSlotScene.
void ReturnSlotScene(TSceneScreen& screen, SceneSlot* slot) {
  TScene* scene = slot->scene;
  // Read before position 1 is overwritten. It can be a scene from an earlier change of location
  // that is still there; it is deleted unless it is the very scene now leaving.
  TScene* old = screen.SceneCount() >= 2 ? screen.GetScene(1) : nullptr;
  // Position 0 first: taking a scene off a position clears its owner, which position 1 then sets again.
  if (screen.GetScene(0)) screen.SetScene(nullptr, 0);
  if (screen.SceneCount() >= 2) screen.SetScene(scene, 1);
  if (old && old != scene) DeleteSceneWhenIdle(old);
  // The three save steps run in this order and before ReleaseScene, while the slot still has the
  // scene to store.
  slot->RunPreSave();
  slot->StoreScene();
  slot->RunPostSave();
  // The scene pointer is used again below, so this call has to leave the scene itself alive.
  slot->ReleaseScene(true);
  // A screen without a position for the leaving scene cannot let it finish: it goes now.
  if (scene && screen.GetScene(1) != scene) DeleteSceneWhenIdle(scene);
}

// A scene that a slot in the store still holds is taken off position 0, so the screen does not
// take it along when it goes. A scene no slot holds stays with the screen.
void ReleaseBorrowedScenes(TSceneScreen& screen) {
  SceneStore* store = SceneStore::Instance();
  TScene* scene = screen.GetScene(0);
  if (!store || !scene) return;
  for (auto& [id, slot] : store->Scenes())
    if (slot.scene == scene) screen.SetScene(nullptr, 0);
}


// The block callbacks are plain functions without a screen pointer, so these bindings do not
// depend on the screen that made them.
void BindLocationCallbacks(TScene* scene) {
  if (!scene) return;
  TScript* script = scene->Script();
  script->BindFunction("OnBlockPortalArrows", &OnBlockPortalArrows);
  script->BindFunction("OnBlockSceneMask", &OnBlockSceneMask);
  script->BindFunction("OnDeleteScene", &OnDeleteScene);
  script->BindFunction("InventoryEvent", &LuaInventoryEvent);
}

void PlaySlotSchemes(const SceneSlot& slot) {
  PlayLocationSchemes(slot.ambientSounds, slot.ambientMusic);
}

void TCommonScreen::ResumeSounds() {
  TBaseScreen::ResumeSounds();
  MediaServices().PauseDialogSounds(false);
  MediaServices().PauseSceneSounds(false);
}

// Dialog and scene sounds are paused on top of what the base class pauses; ResumeSounds has to
// release the same two groups.
void TCommonScreen::PauseSounds() {
  TBaseScreen::PauseSounds();
  MediaServices().PauseDialogSounds(true);
  MediaServices().PauseSceneSounds(true);
}

// Done in this body because the base class destructors run after it, and the scene positions are
// still intact here.
TCommonScreen::~TCommonScreen() { ReleaseBorrowedScenes(*this); }

bool TCommonScreen::Activate() {
  TBaseScreen::Activate();
  GameObject& game = GameObject::Instance();
  SceneSlot* slot = CurrentSceneSlot();
  if (!slot) {
    MediaServices().ApplySceneSoundTransition(str("To"));
    return true;
  }
  PlaySlotSchemes(*slot);
  slot->LoadScene();
  // Has to follow LoadScene, as it takes whatever scene pointer the slot holds at this moment.
  BorrowSlotScene(*this, slot);
  if (TScene* scene = GetScene(0)) {
    BindLocationCallbacks(scene);
    scene->Script()->BindMember("OnGameFinish", &game, &GameObject::OnGameFinish);
  }
  // Entered after the bindings above, so whatever this state runs in the script finds the
  // callbacks in place.
  if (slot->scene) EnterSceneRootState(slot->scene, str("activate_scene"));
  SetGameCursor(kCursorGame, str("normal"));
  // A map that is already open gets its cross moved to the new location; with no map, Find returns
  // null and nothing happens.
  if (TSceneScreen* current = game.CurrentSceneScreen())
    if (TSceneObject* cross = Find(current->GetScene(kScenePosMap), "cross")) cross->SetPosition(slot->mapCross);
  if (TScene* panel = GetScene(kScenePosPanel)) {
    panel->Script()->BindMember("OnMapButtonClick", this, &TCommonScreen::OnMapButtonClick);
    // The panel's menu button pauses the game and opens the menu, as Escape does.
    panel->Script()->BindMember("OnMenuButtonClick", &game, &GameObject::OnMenuButtonClick);
  }
  GameContent().UpdateSpecialIcons();
  // 9 is kTaskWalk: it meets the task conditions that wait for a walk to the location with this
  // id.
  game.FireTaskEvent(9, slot->id);
  MediaServices().ApplySceneSoundTransition(str("To"));
  return true;
}

bool TCommonScreen::Deactivate() {
  MediaServices().ApplySceneSoundTransition(str("From"));
  GameObject& game = GameObject::Instance();
  SceneSlot* slot = CurrentSceneSlot();
  // A running dialog ends before "end_dialog_mode" empties the redirector, so its objects still hear
  // "end_dialog"; and before the location scene is saved, so the save holds the scene after the dialog.
  TScene* dialog = GetScene(kScenePosDialog);
  if (slot && dialog && dialog->GetState() != TScene::kDeleted) EndDialog();
  // EndDialog has sent this event already; the call here covers leaving with no dialog running.
  game.SendGameEvent(str("end_dialog_mode"));
  if (slot) {
    // The panel's script was given a pointer to this screen in Activate; it must not call it once
    // the screen has been left.
    Unbind(GetScene(kScenePosPanel), "OnMapButtonClick");
    Unbind(GetScene(kScenePosPanel), "OnMenuButtonClick");
    ReturnSlotScene(*this, slot);
  }
  return TBaseScreen::Deactivate();
}

// The redirector's targets hear "end_dialog" first, then the dialog scene gets its closing state,
// and the event goes out last. A missing redirector, or an object of another type under that id,
// skips only the first step.
void TCommonScreen::EndDialog() {
  if (auto* redirector = dynamic_cast<TMouseEventsRedirector*>(Find(GetScene(kScenePosPanel), "dialog_redirector"))) {
    // Entering "end_dialog" may change the redirector's targets: walk a copy.
    const std::vector<TSceneObject*> targets(redirector->Targets().begin(), redirector->Targets().end());
    for (TSceneObject* target : targets) Enter(target, "end_dialog");
  }
  if (TScene* dialog = GetScene(kScenePosDialog)) EnterSceneRootState(dialog, str("deactivate_scene"));
  GameObject::Instance().SendGameEvent(str("end_dialog_mode"));
}

bool TCommonScreen::OnMouseDown(const TPoint& p) {
  const bool result = TSceneScreen::OnMouseDown(p);
  // A recipe of the inventory opens its review; not while the map lies over the game.
  TSceneScreen* current = GameObject::Instance().CurrentSceneScreen();
  TScene* panel = GetScene(kScenePosPanel);
  // focused_ is read after the base class has handled the press. The map is looked for on the
  // game's current screen, because OpenMap loads it there, while the panel is this screen's own.
  if (focused_ && panel && !(current && current->GetScene(kScenePosMap))) GameContent().OpenRecipeReview(*focused_, *panel);
  return result;
}

bool TCommonScreen::OnKeyDown(int key, int modifiers) {
  GameObject& game = GameObject::Instance();
  if (game.debug) {
    // Only the low byte counts, so flags above it do not matter: 0x153 gives 0x53, the letter S.
    // 13 is the Enter key and does the same as 1.
    const int code = key & 0xFF;
    const char* walk = nullptr;
    switch (code) {
      case 'M': OpenMap(true); break;
      case 'I':
        if (GetScene(0)) GameContent().SelectInventorySize(false);
        break;
      case '1': case 13: walk = "step_into_1"; break;
      case '2': walk = "step_into_2"; break;
      case '3': walk = "step_into_3"; break;
      case 'S': walk = "step_down"; break;
      case 'W': walk = "step_up"; break;
      case 'A': walk = "step_left"; break;
      case 'D': walk = "step_right"; break;
      case 'E': walk = "step_turn_r"; break;
      case 'Q': walk = "step_turn_l"; break;
      case 'T':
        if (TScene* dialog = GetScene(kScenePosDialog); dialog && dialog->GetState() != TScene::kDeleted) EndDialog();
        break;
      case 'O':
        if (GetScene(0)) game.OpenCheatMenu();
        break;
      default: break;
    }
    if (walk) game.SendGameEvent(str("change_location"), str(walk));
  }
  // The focused object gets the key as well, even when a debug command has just used it.
  if (focused_) focused_->OnKeyDown(key, modifiers);
  return true;
}

// Any n but 0 opens the map. The recipe check comes before n is looked at, so a visible recipe
// review also keeps an open map from closing.
void TCommonScreen::OnMapButtonClick(int n) {
  // The map stays shut while the recipe review or check shows; a panel without them blocks nothing.
  TScene* panel = GetScene(kScenePosPanel);
  for (const char* id : {"recipe_review", "recipe_check"})
    if (TSceneObject* object = Find(panel, id); object && !InState(object, "invisible")) return;
  OpenMap(n != 0);
  ForgetHoverAndFocus();
}

void TCommonScreen::OpenMap(bool open) {
  GameObject& game = GameObject::Instance();
  TSceneScreen* current = game.CurrentSceneScreen();
  if (!current) return;
  TScene* panel = current->GetScene(kScenePosPanel);
  if (!open) {
    TScene* map = current->GetScene(kScenePosMap);
    if (!map) return;
    EnterSceneRootState(map, str("deactivate_scene"));
    if (panel && HasMap()) Enter(Find(panel, "Map"), "appear");
    return;
  }
  // With a scene already at the map's position nothing is loaded, so a second request neither
  // stacks a map nor restarts it.
  if (current->GetScene(kScenePosMap)) return;
  TScene* map = current->LoadScene(kScenePosMap, str(kMapSceneFile), {});
  if (!map) return;
  map->Script()->BindMember("OnMapButtonClick", this, &TCommonScreen::OnMapButtonClick);
  map->Script()->BindMember("OnUIControlMessage", this, &TCommonScreen::OnUIControlMessage);
  EnterSceneRootState(map, str("activate_scene"));
  // The panel's item is hidden only from "visible"; in any other state it is left as it is.
  // Closing the map brings it back with "appear".
  if (panel && HasMap())
    if (TSceneObject* item = Find(panel, "Map"); InState(item, "visible")) Enter(item, "disappear_temporary");
  if (SceneSlot* slot = CurrentSceneSlot())
    if (TSceneObject* cross = Find(map, "cross")) {
      // The direction state comes first, or "normal" when the slot has none; the position is set
      // before "appear", so the cross appears in its place.
      cross->SetObjectState(slot->mapCrossDir.IsEmpty() ? str("normal") : slot->mapCrossDir);
      cross->SetPosition(slot->mapCross);
      cross->SetObjectState(str("appear"));
    }
  Enter(Find(map, "button_notify_object"), game.navigatorTarget.IsEmpty() ? "button_init_off" : "button_init_on");
  if (!game.navigatorTarget.IsEmpty()) {
    const TPoint p = game.Scenes().GetMapCross(game.navigatorTarget);
    // (0, 0) stands for a location without a place on the map; the flag is then not placed, though
    // the button still shows the target as on.
    if (TSceneObject* flag = Find(map, "the_flag"); flag && (p.x != 0 || p.y != 0)) {
      flag->SetPosition(TVec2(float(p.x), float(p.y)));
      flag->SetObjectState(str("visible"));
    }
  }
}

void TCommonScreen::OnUIControlMessage(const str& message, const str& argument, int x, int y) {
  GameObject& game = GameObject::Instance();
  TSceneScreen* current = game.CurrentSceneScreen();
  TScene* map = current ? current->GetScene(kScenePosMap) : nullptr;
  TSceneObject* flag = Find(map, "the_flag");
  TSceneObject* notify = Find(map, "button_notify_object");
  auto hideFlag = [&] {
    Enter(Find(map, "the_flag_bg"), "unlock");
    if (flag) {
      flag->SetPosition(TVec2());
      flag->SetObjectState(str("invisible"));
    }
  };
  auto showFlag = [&](const TPoint& p) {
    if (!map) return;
    if (flag) {
      flag->SetPosition(TVec2(float(p.x), float(p.y)));
      flag->SetObjectState(str("visible"));
    }
    Enter(notify, "button_init_on");
  };
  const std::string m = message.CStr();
  if (m == "map_flag") {
    // A map implies a current screen, so current needs no check of its own in this branch.
    if (!map || !CurrentSceneSlot()) return;
    // Nonzero x picks the flag up: the cursor carries its picture, the one on the map is hidden,
    // and the navigator target stays until the flag is dropped. Zero clears the target.
    if (x != 0) {
      current->Drag().Begin(flag);
      SetGameCursor(kCursorGame, str("take"));
      if (TGameCursorWindow* cursor = GetCursorWindow())
        if (TSceneObject* image = cursor->GetCursorObject()) {
          image->SetObjectState(str("appear"));
          image->SetFrameByName(str("the_flag_picked"));
        }
      Enter(Find(map, "the_flag_bg"), "lock");
      if (flag) {
        flag->SetPosition(TVec2());
        flag->SetObjectState(str("invisible"));
      }
    } else {
      game.SetNavigatorTarget(str());
      hideFlag();
      Enter(notify, "button_init_off");
    }
  } else if (m == "on_drag_on_map_flag") {
    if (!map || !notify) return;
    Enter(notify, "button_init_off");
    game.SetNavigatorTarget(str());
    SetGameCursor(kCursorGame, str("take_normal"));
    if (TGameCursorWindow* cursor = GetCursorWindow()) Enter(cursor->GetCursorObject(), "disappear");
    // Also unlocks "the_flag_bg", which was locked when the flag was picked up.
    hideFlag();
  } else if (m == "TMapHouseImage") {
    if (argument.IsEmpty()) return;
    const TPoint p = game.Scenes().GetMapCross(argument);
    // A house without a map position leaves the old target and flag unchanged.
    if (p.x == 0 && p.y == 0) return;
    game.SetNavigatorTarget(argument);
    showFlag(p);
  } else if (m == "TMapMaskImage") {
    TPoint p(x, y);
    // The target becomes the scene found for the point (x, y); an empty result changes nothing.
    const str found = game.Scenes().FindNearestScene(p, {});
    if (found.IsEmpty()) return;
    game.SetNavigatorTarget(found);
    showFlag(p);
  } else if (m == "map_visible") {
    SetGameCursor(kCursorGame, str("normal"));
  }
}

}  // namespace QB50
