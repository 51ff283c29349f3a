// The game's part of the state report.
#include "game/shell/game_report.h"

#include "core/app/state_report.h"
#include "core/runtime/json_writer.h"
#include "core/ui/window.h"
#include "core/ui/window_manager.h"
#include "game/scene/scene.h"
#include "game/scene/scene_object.h"
#include "game/scene/text_object.h"
#include "game/shell/game_object.h"
#include "game/shell/game_services.h"
#include "game/shell/profiles.h"
#include "game/shell/scene_screen.h"
#include "game/shell/scene_window.h"

#include <set>

namespace QB50 {

namespace {

void WriteObjects(TJsonWriter& json, const TSceneObjects& objects) {
  for (int i = 0; i < objects.Count(); ++i) {
    const TSceneObject* object = objects.At(i);
    if (!object) continue;
    json.BeginObject();
    json.Key("id").String(object->Id().CStr());
    // The class as scene files name it; an object without named states reports an empty state.
    json.Key("class").String(object->TypeName());
    json.Key("state").String(object->CurrentStateIndex() >= 0 ? object->CurrentStateName().CStr() : "");
    json.Key("visible").Bool(object->IsVisible());
    json.Key("x").Number(object->Position().x).Key("y").Number(object->Position().y);
    if (const auto* text = dynamic_cast<const TTextObject*>(object)) json.Key("text").String(text->Text().CStr());
    if (object->Children().Count() > 0) {
      json.Key("children").BeginArray();
      WriteObjects(json, object->Children());
      json.EndArray();
    }
    json.EndObject();
  }
}

void WriteScene(TJsonWriter& json, TScene* scene, const char* owner) {
  json.BeginObject().Key("id").String(scene->Id().CStr()).Key("on").String(owner).Key("objects").BeginArray();
  WriteObjects(json, scene->Roots());
  json.EndArray().EndObject();
}

void WriteScreenScenes(TJsonWriter& json, const TSceneScreen& screen, const char* owner) {
  for (int i = 0; i < screen.SceneCount(); ++i)
    if (TScene* scene = screen.GetScene(i)) WriteScene(json, scene, owner);
}

// The scene windows anywhere under a window, as the tree lists them; modal windows nest, so each window is
// reported once.
void WriteWindowScenes(TJsonWriter& json, TWindow* window, std::set<TWindow*>& seen) {
  if (!window || !seen.insert(window).second) return;
  if (window->IsKindOf(&TSceneWindow::ClassId)) {
    auto* sceneWindow = static_cast<TSceneWindow*>(window);
    WriteScreenScenes(json, sceneWindow->Screen(), window->GetName().CStr());
  }
  for (TWindow* child : window->GetChildren()) WriteWindowScenes(json, child, seen);
}

}  // namespace

void WriteGameStateReport(TJsonWriter& json) {
  GameObject& game = GameObject::Instance();
  GameEvents& events = game.Events();
  json.Key("game_state").String(events.HasCurrentState() ? events.CurrentStateName().CStr() : "");
  TSceneScreen* screen = game.CurrentSceneScreen();
  json.Key("screen").String(screen ? screen->GetId().CStr() : "");
  ScenesMap& map = game.Scenes();
  json.Key("location").String(map.HasCurrentState() ? map.CurrentStateName().CStr() : "");
  json.Key("money").Number(game.money);
  json.Key("special").BeginArray();
  for (const str& name : game.SpecialObjects()) json.String(name.CStr());
  json.EndArray();
  GameContent().WriteReport(json);
  json.Key("tasks").BeginObject().Key("noted").BeginArray();
  for (const TGameTask* task : game.ActiveTasks()) json.String(task->id.CStr());
  json.EndArray().Key("complete").BeginArray();
  for (const auto& [id, task] : game.Tasks())
    if (task.complete) json.String(id.CStr());
  json.EndArray().EndObject();
  json.Key("scenes").BeginArray();
  if (screen) WriteScreenScenes(json, *screen, "screen");
  std::set<TWindow*> seen;
  if (TWindowManager* wm = TWindowManager::Instance())
    for (TWindow* modal : wm->GetModalStack()) WriteWindowScenes(json, modal, seen);
  json.EndArray();
  UserProfiles* profiles = UserProfiles::Instance();
  json.Key("profile").String(profiles ? profiles->GetCurrentUserName().CStr() : "");
}

void InstallGameStateReport() { SetStateReportHook(&WriteGameStateReport); }

}  // namespace QB50
