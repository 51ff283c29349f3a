/*
 * Carries out the hooks of two state machines: one turns named game events into calls on the game
 * object, the other turns walks between scene ids into a change of screen. Both are filled from
 * XML by one shared loader. On a walk, the location graph's OnEvent shuts down the screen being
 * left and keeps the old scene id in leaving_, and its OnEnterState uses that id once while it
 * brings up the new screen. Event arguments travel in members of the event machine, set just
 * before sending and taken out at the start of OnEvent. The location graph can also be written to
 * a save buffer and rebuilt from it.
 */
#include "game/shell/game_events.h"

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

#include <cmath>

#include "core/resources/xml.h"
#include "game/scene/scene.h"
#include "game/scene/interface_image.h"
#include "game/scene/scene_object.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_services.h"
#include "game/shell/game_window.h"
#include "game/shell/machine_record.h"
#include "game/shell/scene_screen.h"
#include "game/shell/scene_store.h"

namespace QB50 {

namespace {
const std::set<std::string> kKnownEvents = {
    "start_new_game", "debug_minigame", "change_location", "start_dialog_mode", "end_dialog_mode", "quit",
    "play", "profile", "continue", "save", "load", "resume_game", "break_game", "pause_game", "video", "options",
    "credits"};

TSceneObject* PanelObject(const char* id) {
  TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen();
  TScene* panel = screen ? screen->GetScene(kScenePosPanel) : nullptr;
  return panel ? panel->FindById(str(id)) : nullptr;
}

// Each panel object is looked up by id at the moment of the change and skipped when the current
// screen has no panel or the panel lacks it.
void SetDialogMode(bool on, TSceneObject* dialog) {
  // While a dialog runs the redirector spans the whole frame and hands the clicks to the dialog's objects.
  if (auto* redirector = dynamic_cast<TMouseEventsRedirector*>(PanelObject("dialog_redirector"))) {
    redirector->SetHitTestMode(on ? 2 : 0);
    if (!on)
      redirector->ClearTargets();
    else if (dialog)
      redirector->AddTarget(dialog);
  }
  if (TSceneObject* portals = PanelObject("Portals")) portals->SetObjectState(str(on ? "fade_out" : "fade_in"));
  if (on) GameContent().SelectInventorySize(true);
}

// Adds to whatever the machine already holds; nothing is cleared first. When a state lists the
// same action twice, the later target replaces the earlier one.
void LoadMachine(FiniteMachine<str, str>& machine, TiXmlElement* element, const char* stateName,
                 const char* transitionName, const char* initName) {
  if (!element) return;
  // Only the first element is found by its tag; the siblings after it are read whatever their tag
  // is. The same holds for the transitions below.
  for (TiXmlElement* state = element->FirstChildElement(stateName); state; state = state->NextSiblingElement()) {
    const str id = ReadXmlString(state, "id");
    TiXmlElement* first = state->FirstChildElement(transitionName);
    for (TiXmlElement* t = first; t; t = t->NextSiblingElement()) {
      const str to = ReadXmlString(t, "to");
      machine.StateEntry(id).transitions[ReadXmlString(t, "action")] = to;
      // Being a target is what enables a state here: a transition from "a" to "b" enables "b" and
      // says nothing about "a".
      machine.StateEntry(to).enabled = true;
    }
  }
  const str init = ReadXmlString(element, initName);
  if (init.IsEmpty()) return;
  // The table also holds states that appear only as targets, so one of those can be the initial
  // state too.
  if (machine.Table().count(init)) {
    machine.SetState(init);
  } else {
    LogWrite(StrPrintf("ERROR: '%s': %s '%s' names no state; the machine stays where it was",
                       XmlFileName(element), initName, init.CStr()));
  }
}

// The order of the tests matters: the slot is filled by FindScene, so its nav may be read only
// after that call has succeeded.
bool MapScene(ScenesMap& map, const str& id, SceneSlot** slot) {
  SceneStore* store = SceneStore::Instance();
  auto it = map.Table().find(id);
  return store && it != map.Table().end() && it->second.enabled && store->FindScene(id, slot) && (*slot)->nav != 0;
}
}  // namespace

void LoadStateMachine(FiniteMachine<str, str>& machine, TiXmlElement* element) {
  LoadMachine(machine, element, "state", "change_state", "init_state");
}

void LoadScenesGraph(FiniteMachine<str, str>& machine, TiXmlElement* element) {
  LoadMachine(machine, element, "scene", "walk", "init_scene");
}

// Events outside the known set are refused. "continue" needs the autosave at the head of the list,
// while "load" takes any save: with only a slot named "x", "load" passes and "continue" does not.
bool GameEvents::OnCheckEvent(const str& event) {
  if (!kKnownEvents.count(event.CStr())) return false;
  if (event == str("continue")) {
    const std::vector<str> saves = GameObject::Instance().ListSaves();
    return !saves.empty() && saves.front() == str("Autosave");
  }
  if (event == str("load")) return !GameObject::Instance().ListSaves().empty();
  return true;
}

bool GameEvents::OnEvent(const str& event) {
  GameObject& game = GameObject::Instance();
  // The argument is copied and cleared before the dispatch, because a branch can send another
  // event on this same machine: "quit" may send "save" from OnQuitRequest. Each argument thus
  // serves one event only.
  const str arg = argument;
  const bool hasArg = hasArgument;
  argument = str();
  hasArgument = false;
  const std::string e = event.CStr();
  bool result = false;
  if (e == "start_new_game") {
    result = game.StartNewGame();
  } else if (e == "debug_minigame") {
    game.StartDebugGame(arg);
    result = true;
  } else if (e == "change_location") {
    // A null pointer, not an empty string, stands for "no argument", so an empty name that was
    // really passed stays distinct from none.
    result = game.ChangeLocation(hasArg ? &arg : nullptr);
  } else if (e == "start_dialog_mode" || e == "end_dialog_mode") {
    SetDialogMode(e == "start_dialog_mode", objectArgument);
    objectArgument = nullptr;
    result = true;
  } else if (e == "quit") {
    game.OnQuitRequest();
    result = true;
  } else if (e == "play" || e == "video") {
    // Nothing is done for these two beyond accepting them.
    result = true;
  } else if (e == "continue" || e == "load") {
    result = game.LoadGame(hasArg ? &arg : nullptr);
  } else if (e == "save") {
    result = game.SaveGame(hasArg ? &arg : nullptr);
  } else if (e == "break_game") {
    // The game is over: the location is not kept as the screen being left, which the menu that follows would
    // show behind itself (the menu holds the game's steps, so no leaving animation would ever end it).
    game.ChangeLocation(nullptr);
    game.SetTransitionScreen(nullptr);
    result = true;
  }
  // Known events without a branch above, such as "options" or "pause_game", arrive here with the
  // result still false.
  return result;
}

// Some states are only passed through: entering them sends "play" from inside the hook, so a save
// or load moves on without the caller sending anything more.
bool GameEvents::OnEnterState(const str& state) {
  const std::string s = state.CStr();
  if (s == "starting" || s == "standby") {
    if (CanSendEvent(str("play"))) {
      // SendEvent is called directly here, so the argument is cleared by hand, as SendGameEvent
      // does for its callers.
      argument = str();
      hasArgument = false;
      SendEvent(str("play"));
    }
  } else if (s == "saving" || s == "loading") {
    GameObject::Instance().SendGameEvent(str("play"));
  } else if (s == "app_run") {
    GameObject::Instance().ResetState();
  }
  return true;
}

bool ScenesMap::OnEvent(const str&) {
  GameObject& game = GameObject::Instance();
  TGameScreen* screen = game.CurrentScreen();
  if (!screen) return true;
  auto* sceneScreen = dynamic_cast<TSceneScreen*>(screen);
  if (sceneScreen) sceneScreen->CancelInteraction();
  SetGameCursor(kCursorGame, str("normal"));
  leaving_ = str();
  SceneStore* store = SceneStore::Instance();
  // Only a state the store knows as a scene is remembered. After any other state leaving_ stays
  // empty, and OnEnterState then fires no walk events.
  if (store && HasCurrentState() && store->FindScene(CurrentStateName(), nullptr)) leaving_ = CurrentStateName();
  const bool result = sceneScreen ? sceneScreen->Deactivate() : true;
  game.UpdateNavigator();
  return result;
}

bool ScenesMap::OnEnterState(const str& state) {
  GameObject& game = GameObject::Instance();
  SceneStore* store = SceneStore::Instance();
  LocationInfo* location = nullptr;
  // A state that belongs to no location leaves the screens alone; ChangeLocation without an event
  // sets them itself.
  if (!store || !store->LocationOfScene(state, &location)) return true;
  TGameScreen* screen = game.FindScreen(location->type);
  // The old screen is handed to the transition before current_ is overwritten, so it can play out
  // its leaving animation.
  game.SetTransitionScreen(game.CurrentScreen());
  game.SetCurrentScreen(screen);
  if (!screen) return true;
  str walk;
  const bool known = store->FindScene(state, nullptr);
  if (!leaving_.IsEmpty() && known) {
    // The new scene comes first: a walk from "hall" to "yard" gives "yard:hall". The "walk_pre:"
    // event fires before the screen is activated, "walk_post:" after it.
    walk = state + str(":") + leaving_;
    game.FireTaskEvent(9, str("walk_pre:") + walk);
  }
  leaving_ = str();
  auto* sceneScreen = dynamic_cast<TSceneScreen*>(screen);
  const bool result = sceneScreen ? sceneScreen->Activate() : true;
  if (!walk.IsEmpty() && known) {
    game.FireTaskEvent(9, str("walk_post:") + walk);
    game.UpdateNavigator();
  }
  SetGameCursor(kCursorGame, str("normal"));
  if (sceneScreen) {
    sceneScreen->ForgetHoverAndFocus();
    // The mouse has not moved but the scene under it has, so the cursor's present position is
    // replayed to let the new screen work out its hover.
    if (TGameCursorWindow* cursor = GetCursorWindow()) {
      const TRect& r = cursor->GetWindowRect();
      sceneScreen->OnMouseMove(TPoint(int(r.left), int(r.top)));
    }
  }
  return result;
}

TPoint ScenesMap::GetMapCross(const str& sceneId) {
  SceneSlot* slot = nullptr;
  if (!MapScene(*this, sceneId, &slot)) return TPoint(0, 0);
  return TPoint(int(slot->mapCross.x), int(slot->mapCross.y));
}

// Distances are straight lines: from (100, 100) to a cross at (130, 140) the offsets 30 and 40
// give 50. The comparison is strict, so on a tie the scene earlier in the table wins. When nothing
// qualifies the result is empty and the point is unchanged.
str ScenesMap::FindNearestScene(TPoint& point, const std::set<str>& excluded) {
  str best;
  float bestDistance = 10000.0f;
  TPoint bestPoint = point;
  for (const auto& [id, entry] : Table()) {
    SceneSlot* slot = nullptr;
    if (!MapScene(*this, id, &slot) || excluded.count(id)) continue;
    const int cx = int(slot->mapCross.x), cy = int(slot->mapCross.y);
    const float dx = float(cx - point.x), dy = float(cy - point.y);
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (distance < bestDistance) {
      best = id;
      bestDistance = distance;
      bestPoint = TPoint(cx, cy);
    }
  }
  if (!best.IsEmpty()) point = bestPoint;
  return best;
}

// Layout: current state, number of states, then for each its name, enabled flag, number of
// transitions and event/target pairs. ScenesMap::Load reads exactly this order, so the two must
// change together.
void SaveMachineRecord(TSaveBuffer& buffer, const FiniteMachine<str, str>& machine) {
  buffer.WriteString(machine.CurrentStateName());
  buffer.WriteInt(int32_t(machine.Table().size()));
  for (const auto& [name, entry] : machine.Table()) {
    buffer.WriteString(name);
    buffer.WriteBool(entry.enabled);
    buffer.WriteInt(int32_t(entry.transitions.size()));
    for (const auto& [event, target] : entry.transitions) {
      buffer.WriteString(event);
      buffer.WriteString(target);
    }
  }
}

void ScenesMap::Save(TSaveBuffer& buffer) const { SaveMachineRecord(buffer, *this); }

void ScenesMap::Load(TSaveBuffer& buffer, bool enter) {
  ClearStates();
  str current;
  buffer.ReadString(current);
  // A count of zero or less reads no entries.
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    str name;
    buffer.ReadString(name);
    Entry& entry = StateEntry(name);
    bool enabled = true;
    if (buffer.ReadBool(enabled)) entry.enabled = enabled;
    for (int32_t t = ReadSaveCount(buffer); t > 0; --t) {
      str event, target;
      buffer.ReadString(event);
      buffer.ReadString(target);
      entry.transitions[event] = target;
    }
  }
  // The current state is set last, once the table it refers to has been rebuilt.
  if (enter)
    SetState(current);
  else
    SelectState(current, false);
}

}  // namespace QB50
