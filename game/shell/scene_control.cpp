/*
 * Lets named object states control the scene that holds the object, and lets some of them move the
 * player or depend on a task. A name arrives through EnterNamedState or a state through
 * EnterState, and the scene is switched before the base class enters the object's state. The
 * derived controls hook into the same two paths: one diverts "activate_scene" according to a task,
 * the others send a "change_location" event after a certain state is entered. Their extra strings
 * are saved right after the base data and must be read back in that order.
 */
#include "game/shell/scene_control.h"

#include <tinyxml.h>

#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"
#include "game/scene/scene.h"
#include "game/shell/game_object.h"

namespace QB50 {

namespace {
// Names other than these three, or a null scene, change nothing, so it can be called for every
// state entered.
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

// The scene's state is set before the object's state is entered, so a state whose sets or scripts lead on to
// another scene state leaves the scene in that later one.
void TSceneControl::EnterNamedState(const str& name) {
  // EnterState switches the scene itself, so it is done here only when the object has no state of
  // that name.
  if (TSceneObjectState* state = FindState(name))
    EnterState(state);
  else
    SwitchScene(scene_, name);
}

void TSceneControl::EnterState(TSceneObjectState* state) {
  if (state) SwitchScene(scene_, state->Name());
  TImageObject::EnterState(state);
}

void WalkTo(const str& target) {
  GameObject& game = GameObject::Instance();
  if (game.Events().CanSendEvent(str("change_location"))) game.SendGameEvent(str("change_location"), target);
}

bool TSceneControl::OnMouseDown(const TPoint& point) {
  (void)point;
  WalkTo(str("step_down"));
  return true;
}

// ---- TCheckTaskSceneControl

void TCheckTaskSceneControl::SaveState(TSaveBuffer& buffer) const {
  TSceneControl::SaveState(buffer);
  buffer.WriteString(checkTask);
}

bool TCheckTaskSceneControl::LoadState(TSaveBuffer& buffer) {
  // The base part is read first, as it was written. The load fails if either part does, or if the
  // string read does not return a positive result.
  return TSceneControl::LoadState(buffer) && buffer.ReadString(checkTask) > 0;
}

bool TCheckTaskSceneControl::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TSceneControl::LoadXml(element, withChildren);
  checkTask = ReadXmlString(element, "check_task");
  return result;
}

// False hands the name back to the normal path; true means it was dealt with here. An unknown task
// counts as incomplete. The two replacement names differ from "activate_scene", so entering them
// is not diverted again.
bool TCheckTaskSceneControl::CheckActivation(const str& name) {
  if (name != str("activate_scene") || !scene_) return false;
  const auto& tasks = GameObject::Instance().Tasks();
  const auto task = tasks.find(checkTask);
  const bool done = task != tasks.end() && task->second.complete;
  SetObjectState(str(done ? "activate_scene_task_complete" : "activate_scene_task_incomplete"));
  return true;
}

void TCheckTaskSceneControl::EnterNamedState(const str& name) {
  if (!CheckActivation(name)) TSceneControl::EnterNamedState(name);
}

// Checked here as well as by name, so a state that leads on to "activate_scene" is diverted too.
void TCheckTaskSceneControl::EnterState(TSceneObjectState* state) {
  if (!state || !CheckActivation(state->Name())) TSceneControl::EnterState(state);
}

// ---- TWalkSceneControl

void TWalkSceneControl::SaveState(TSaveBuffer& buffer) const {
  TSceneControl::SaveState(buffer);
  buffer.WriteString(walkTarget);
}

bool TWalkSceneControl::LoadState(TSaveBuffer& buffer) {
  return TSceneControl::LoadState(buffer) && buffer.ReadString(walkTarget) > 0;
}

bool TWalkSceneControl::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TSceneControl::LoadXml(element, withChildren);
  // Without the attribute the target keeps its earlier value, "next_location" by default.
  if (const char* target = element->Attribute("walk_to")) walkTarget = str(target);
  return result;
}

void TWalkSceneControl::EnterState(TSceneObjectState* state) {
  // The state is entered first, so the scene's own switch is done before the walk is requested.
  // WalkState is virtual, which lets a derived class choose another trigger.
  TSceneControl::EnterState(state);
  if (state && scene_ && state->Name() == str(WalkState())) WalkTo(walkTarget);
}

void RegisterShellSceneClasses() {
  TSceneControl::StaticClassId();
  RegisterSceneObjectClass("TSceneControl", &CreateSceneObjectOf<TSceneControl>);
  RegisterSceneObjectClass("TCheckTaskSceneControl", &CreateSceneObjectOf<TCheckTaskSceneControl>);
  RegisterSceneObjectClass("TWalkSceneControl", &CreateSceneObjectOf<TWalkSceneControl>);
  RegisterSceneObjectClass("TAutoWalkSceneControl", &CreateSceneObjectOf<TAutoWalkSceneControl>);
}

}  // namespace QB50
