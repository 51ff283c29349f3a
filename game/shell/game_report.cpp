// The game's part of the state report.
#include "game/shell/game_report.h"

#include <nlohmann/json.hpp>

#include "core/app/state_report.h"
#include "core/services/game_state.h"
#include "core/sound/sound_manager.h"
#include "core/ui/window.h"
#include "core/ui/window_manager.h"
#include "game/scene/scene.h"
#include "game/scene/scene_object.h"
#include "game/scene/text_object.h"
#include "game/shell/game_object.h"
#include "game/shell/game_services.h"
#include "game/shell/game_window.h"
#include "game/shell/media_services.h"
#include "game/shell/profiles.h"
#include "game/shell/scene_screen.h"
#include "game/shell/scene_window.h"

#include <set>
#include <string>

namespace QB50 {

namespace {

using Json = nlohmann::ordered_json;

std::string Text(const char* text) { return text ? text : ""; }

Json ObjectsOf(const TSceneObjects& objects) {
  Json list = Json::array();
  for (int i = 0; i < objects.Count(); ++i) {
    const TSceneObject* object = objects.At(i);
    if (!object) continue;
    Json o = Json::object();
    o["id"] = Text(object->Id().CStr());
    // The class as scene files name it; an object without named states reports an empty state.
    o["class"] = Text(object->TypeName());
    o["state"] = object->CurrentStateIndex() >= 0 ? Text(object->CurrentStateName().CStr()) : std::string();
    o["visible"] = object->IsVisible();
    o["x"] = ReportNumber(object->Position().x);
    o["y"] = ReportNumber(object->Position().y);
    if (const auto* text = dynamic_cast<const TTextObject*>(object)) o["text"] = Text(text->Text().CStr());
    if (object->Children().Count() > 0) o["children"] = ObjectsOf(object->Children());
    list.push_back(std::move(o));
  }
  return list;
}

void AddScene(Json& scenes, TScene* scene, const char* owner) {
  Json s = Json::object();
  s["id"] = Text(scene->Id().CStr());
  s["on"] = Text(owner);
  s["objects"] = ObjectsOf(scene->Roots());
  scenes.push_back(std::move(s));
}

void AddScreenScenes(Json& scenes, const TSceneScreen& screen, const char* owner) {
  for (int i = 0; i < screen.SceneCount(); ++i)
    if (TScene* scene = screen.GetScene(i)) AddScene(scenes, scene, owner);
}

// The scene windows anywhere under a window, as the tree lists them; modal windows nest, so each window is
// reported once.
void AddWindowScenes(Json& scenes, TWindow* window, std::set<TWindow*>& seen) {
  if (!window || !seen.insert(window).second) return;
  if (window->IsKindOf(&TSceneWindow::ClassId)) {
    auto* sceneWindow = static_cast<TSceneWindow*>(window);
    AddScreenScenes(scenes, sceneWindow->Screen(), window->GetName().CStr());
  }
  for (TWindow* child : window->GetChildren()) AddWindowScenes(scenes, child, seen);
}

}  // namespace

void WriteGameStateReport(Json& snapshot) {
  GameObject& game = GameObject::Instance();
  GameEvents& events = game.Events();
  snapshot["game_state"] = events.HasCurrentState() ? Text(events.CurrentStateName().CStr()) : std::string();
  TSceneScreen* screen = game.CurrentSceneScreen();
  snapshot["screen"] = screen ? Text(screen->GetId().CStr()) : std::string();
  ScenesMap& map = game.Scenes();
  snapshot["location"] = map.HasCurrentState() ? Text(map.CurrentStateName().CStr()) : std::string();
  snapshot["money"] = game.money;
  Json special = Json::array();
  for (const str& name : game.SpecialObjects()) special.push_back(Text(name.CStr()));
  snapshot["special"] = std::move(special);
  GameContent().WriteReport(snapshot);
  // The running dialog is reported after the tasks, so the members of the quest stay together.
  Json dialog = snapshot.contains("dialog") ? snapshot["dialog"] : Json(std::string());
  snapshot.erase("dialog");
  Json noted = Json::array(), complete = Json::array();
  for (const TGameTask* task : game.ActiveTasks()) noted.push_back(Text(task->id.CStr()));
  for (const auto& [id, task] : game.Tasks())
    if (task.complete) complete.push_back(Text(id.CStr()));
  snapshot["tasks"] = {{"noted", std::move(noted)}, {"complete", std::move(complete)}};
  snapshot["dialog"] = std::move(dialog);
  Json recipes = Json::array();
  for (const TGameRecipe& recipe : game.Recipes()) recipes.push_back({{"name", Text(recipe.name.CStr())}, {"done", recipe.done}});
  snapshot["recipes"] = std::move(recipes);
  snapshot["prescription"] = game.Prescription() ? Text(game.Prescription()->id.CStr()) : std::string();
  Json pot = Json::array();
  for (const str& name : game.MagicPotObjects()) pot.push_back(Text(name.CStr()));
  snapshot["pot"] = std::move(pot);
  MediaServices().WriteReport(snapshot);
  // The sound the player hears: the master volume, and whether the game state says the game is muted.
  TSoundManager* sound = TSoundManager::Instance();
  snapshot["master_volume"] = ReportNumber(sound ? sound->GetGroupVolume(-1) : 0.0);
  TGameState* state = TGameState::GetInstance();
  snapshot["mute"] = state && state->QueryMuteGame();
  GameScreens().WriteReport(snapshot);
  Json scenes = Json::array();
  if (screen) AddScreenScenes(scenes, *screen, "screen");
  std::set<TWindow*> seen;
  if (TWindowManager* wm = TWindowManager::Instance())
    for (TWindow* modal : wm->GetModalStack()) AddWindowScenes(scenes, modal, seen);
  snapshot["scenes"] = std::move(scenes);
  UserProfiles* profiles = UserProfiles::Instance();
  snapshot["profile"] = profiles ? Text(profiles->GetCurrentUserName().CStr()) : std::string();
  // Another screen drawn in the current one's place while that comes in (the one walked out of), empty when none.
  TGameScreen* transition = game.TransitionScreen();
  const auto* outgoing = transition != game.CurrentScreen() ? dynamic_cast<const TSceneScreen*>(transition) : nullptr;
  snapshot["outgoing_screen"] = outgoing ? Text(outgoing->GetId().CStr()) : std::string();
  // The game's pointer: the set on show (its kind: "interface_cursor", "game_cursor" or "minigame_cursor"), the
  // shape that set is in (its state), and the name last asked for; the set and shape are empty without a pointer.
  const TGameCursorWindow* pointer = GetCursorWindow();
  const TSceneObject* set = pointer ? pointer->CurrentSet() : nullptr;
  snapshot["cursor"] = {
      {"set", set ? Text(set->Id().CStr()) : std::string()},
      {"state", set && set->CurrentStateIndex() >= 0 ? Text(set->CurrentStateName().CStr()) : std::string()},
      {"name", Text(CurrentCursorName().CStr())}};
}

void InstallGameStateReport() { SetStateReportHook(&WriteGameStateReport); }

}  // namespace QB50
