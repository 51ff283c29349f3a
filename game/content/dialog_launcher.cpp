// Dialog launchers, the dialog walk and the appliable launchers' machine.
#include "game/content/dialog_launcher.h"

#include <tinyxml.h>

#include <set>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/content/portals.h"
#include "game/content/task_engine.h"
#include "game/scene/interface_image.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_window.h"
#include "game/shell/machine_record.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

namespace {

// Every launcher alive, for the state report.
std::set<TDialogLauncher*>& Launchers() {
  // Built on the first call, so it is ready whenever the first launcher is constructed. The set
  // holds bare pointers that it does not own, so the destructor has to take each launcher out
  // again.
  static std::set<TDialogLauncher*> launchers;
  return launchers;
}

bool ReadStr(TSaveBuffer& buffer, str& s) { return buffer.ReadString(s) > 0; }

TSceneScreen* Screen() { return GameObject::Instance().CurrentSceneScreen(); }

TScene* DialogLayer(TSceneScreen* screen) {
  // With fewer than three scenes the screen has no dialog layer, and GetScene is not asked. A
  // scene returned here may still be inactive.
  return screen && screen->SceneCount() >= 3 ? screen->GetScene(kScenePosDialog) : nullptr;
}

bool Active(const TScene* scene) { return scene && scene->GetState() == TScene::kActive; }

int StateCount(TSceneObject* object) {
  int n = 0;
  while (object && object->StateAt(n)) ++n;
  return n;
}

int StateIndex(TSceneObject* object, const str& name) {
  for (int i = 0; object && object->StateAt(i); ++i)
    if (object->StateAt(i)->Name() == name) return i;
  return -1;
}

// The dialog scene is made live, with its voice lines bound.
void ActivateDialogScene(TSceneScreen* screen, TScene* scene) {
  // Bound before the root state is entered, so that the script is in place when activation runs. A
  // screen that is not a TBaseScreen skips this.
  if (auto* base = dynamic_cast<TBaseScreen*>(screen)) base->BindDialogSoundScript();
  EnterSceneRootState(scene, str("activate_scene"));
}

void SetCursor(const str& name) { SetGameCursor(kCursorGame, name); }

}  // namespace

// ---- the dialog walk

TSceneObject* TDialogIterator::ControlObject(TScene* scene) const {
  return scene ? scene->FindById(dialogControl) : nullptr;
}

// A missing layer is loaded from the scene named by dialog and activated, an inactive one is
// activated again, and an active one is returned as it is. A failed load gives null.
TScene* TDialogIterator::GetDialogScene() {
  TSceneScreen* screen = Screen();
  if (!screen) return nullptr;
  TScene* scene = DialogLayer(screen);
  if (!scene) {
    scene = screen->LoadScene(kScenePosDialog, dialog, {});
    if (scene) ActivateDialogScene(screen, scene);
    return scene;
  }
  if (!Active(scene)) EnterSceneRootState(scene, str("activate_scene"));
  return scene;
}

// A dialog counts as over as soon as its layer is missing or no longer active. OnDialogFinished
// runs while index still has its old value, and only then does index drop to -1.
void TDialogIterator::CheckDialogEnd() {
  if (Active(DialogLayer(Screen()))) return;
  OnDialogFinished();
  index = -1;
}

void TDialogIterator::EndNow() {
  OnDialogFinished();
  index = -1;
}

// Callers must have checked stateIndex against the control's states. The name, the next index and
// the control's id are copied first, so the code after EnterState does not depend on anything that
// entering the state sets off.
void TDialogIterator::Step(TSceneObject* control, int stateIndex) {
  TSceneObjectState* state = control->StateAt(stateIndex);
  const str name = state->Name();
  const int next = state->NextIndex();
  const str control_id = dialogControl;
  control->EnterState(state);
  // The end is checked before the index moves on: a state with a next state keeps the dialog running.
  CheckDialogEnd();
  index = next;
  // For the control "guard" and the state "hello" the tasks get "guard:hello". This goes out last,
  // when index already holds the next state.
  FireTaskEvent(kTaskDialog, StrFormat(str("%s:%s"), control_id, name));
}

void TDialogIterator::StartDialog(const str& name) {
  TSceneScreen* screen = Screen();
  TScene* layer = DialogLayer(screen);
  if (layer && !Active(layer) && !ControlObject(layer)) {
    // Another launcher's dialog scene, put away: it makes room for this one.
    TSceneObject* root = layer->FindById(str("SCENE_ROOT"));
    if (root && root->CurrentStateIndex() >= 0 && root->CurrentStateName() == str("deactivate_scene")) {
      // The layer is taken out of the screen only if delete_scene has brought it to kDeleted. The
      // location's draw list is rebuilt after that, and the new dialog scene is loaded last.
      root->SetObjectState(str("delete_scene"));
      if (layer->GetState() == TScene::kDeleted) screen->DeleteScene(layer);
      if (TScene* location = screen->GetScene(kScenePosLocation); Active(location)) location->RebuildDrawList();
      if (TScene* scene = screen->LoadScene(kScenePosDialog, dialog, {})) ActivateDialogScene(screen, scene);
    }
  }
  // Called before the scene is fetched, so the dialog mode, the cursor and the launcher's state
  // are set even if loading fails; CheckDialogEnd at the bottom then ends the dialog through
  // OnDialogFinished.
  OnDialogStarted();
  TSceneObject* control = ControlObject(GetDialogScene());
  if (control) {
    const int at = StateIndex(control, name);
    if (at >= 0) {
      Step(control, at);
      return;
    }
    // The control has no state of that name, so its closing states are entered instead. With the
    // control "guard" and the name "hello" the tasks get "guard:-:hello", which differs from the
    // "guard:hello" of a state that was played.
    const str control_id = dialogControl;
    control->SetObjectState(str("_done"));
    control->SetObjectState(str("done"));
    FireTaskEvent(kTaskDialog, StrFormat(str("%s:-:%s"), control_id, name));
  }
  CheckDialogEnd();
}

void TDialogIterator::IterateDialog() {
  TSceneObject* control = ControlObject(GetDialogScene());
  if (!control) {
    CheckDialogEnd();
    return;
  }
  // An index the control object has no state for (a save of another scene version, a control object
  // without states) ends the dialog.
  if (index < 0 || index >= StateCount(control)) {
    EndNow();
    return;
  }
  Step(control, index);
}

// Brings a running dialog back after its layer was lost. The state at index is entered without
// moving index or telling the tasks; the following click steps that same state and sends its event
// then.
void TDialogIterator::ResumeDialog() {
  OnDialogStarted();
  if (TSceneObject* control = ControlObject(GetDialogScene()))
    if (TSceneObjectState* state = control->StateAt(index)) control->EnterState(state);
  CheckDialogEnd();
}

void TDialogIterator::FinishDialog() {
  const int limit = StateCount(ControlObject(DialogLayer(Screen())));
  // Each pass takes one step. A chain through three states that does not repeat needs three; a
  // fourth pass is still allowed, in which IterateDialog can end a chain whose next index lies
  // past the last state. A dialog that runs on after that is ended by force.
  for (int steps = 0; Running(); ++steps) {
    if (steps > limit) {
      LogWrite(StrPrintf("ERROR: The dialog chain of '%s' in '%s' does not end; the dialog is ended",
                         dialogControl.CStr(), dialog.CStr()));
      EndNow();
      return;
    }
    IterateDialog();
  }
}

// ---- TDialogLauncher

TDialogLauncher::TDialogLauncher() { Launchers().insert(this); }

TDialogLauncher::~TDialogLauncher() {
  // A launcher that goes mid-dialog plays its chain to the end, with its task events.
  if (Running() && Screen()) FinishDialog();
  index = -1;
  Launchers().erase(this);
  // The redirectors hold launchers as targets, so this one has to leave the dialog_redirector of
  // each panel before its memory goes.
  for (auto& [id, panel] : GameObject::Instance().PanelScenes())
    if (auto* redirector = dynamic_cast<TMouseEventsRedirector*>(panel ? panel->FindById(str("dialog_redirector")) : nullptr))
      redirector->RemoveTarget(this);
}

void TDialogLauncher::SaveState(TSaveBuffer& buffer) const {
  // The order of the fields is the format: LoadState reads them back in the same order, so a field
  // added here has to be added at the same place there.
  TImageObject::SaveState(buffer);
  buffer.WriteInt(index);
  buffer.WriteString(dialog);
  buffer.WriteString(dialogControl);
  buffer.WriteString(dialogStart);
  buffer.WriteString(dialogCursor);
  buffer.WriteString(idleCursor);
}

bool TDialogLauncher::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && buffer.ReadInt(index) && ReadStr(buffer, dialog) &&
         ReadStr(buffer, dialogControl) && ReadStr(buffer, dialogStart) && ReadStr(buffer, dialogCursor) &&
         ReadStr(buffer, idleCursor);
}

void TDialogLauncher::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("dialog", dialog.CStr());
  element->SetAttribute("dialog_control", dialogControl.CStr());
  element->SetAttribute("dialog_start", dialogStart.CStr());
  element->SetAttribute("dialog_cursor", dialogCursor.CStr());
  element->SetAttribute("cursor", idleCursor.CStr());
}

bool TDialogLauncher::LoadXml(TiXmlElement* element, bool withChildren) {
  index = -1;
  const bool result = TImageObject::LoadXml(element, withChildren);
  index = -1;
  dialog = ReadXmlString(element, "dialog");
  dialogControl = ReadXmlString(element, "dialog_control");
  dialogStart = ReadXmlString(element, "dialog_start");
  idleCursor = ReadXmlString(element, "idle_cursor");
  if (idleCursor.IsEmpty()) idleCursor = str("mouth");
  dialogCursor = ReadXmlString(element, "dialog_cursor");
  if (dialogCursor.IsEmpty()) dialogCursor = str("mouth");
  return result;
}

// Some state names work as commands. start_dialog counts only while idle and iterate_dialog only
// while running; end_dialog plays the rest of the chain, and does nothing when no dialog runs. The
// base then enters the state in every case, null included.
void TDialogLauncher::EnterState(TSceneObjectState* state) {
  if (state) {
    const str name = state->Name();
    if (name == str("start_dialog") && !Running())
      StartDialog(dialogStart);
    else if (name == str("iterate_dialog") && Running())
      IterateDialog();
    else if (name == str("end_dialog"))
      FinishDialog();
  }
  TImageObject::EnterState(state);
}

bool TDialogLauncher::DialogLayerMissing() { return !DialogLayer(Screen()); }

void TDialogLauncher::Draw() {
  // An invisible hotspot: nothing of its own is drawn. A dialog that runs without its layer (a loaded game,
  // a location entered again) comes back at the next tick.
  if (Running() && DialogLayerMissing() && scene_) scene_->QueueTextRefresh(this);
}

void TDialogLauncher::RebuildText() {
  // Both conditions are tested again, because the layer may have come back or the dialog may have
  // ended since Draw queued the refresh.
  if (Running() && DialogLayerMissing()) ResumeDialog();
}

bool TDialogLauncher::OnMouseDown(const TPoint& point) {
  (void)point;
  if (!Running())
    StartDialog(dialogStart);
  else
    IterateDialog();
  return true;
}

void TDialogLauncher::OnMouseIn() { SetCursor(Running() ? dialogCursor : idleCursor); }
void TDialogLauncher::OnMouseOut() { SetCursor(str("normal")); }

void TDialogLauncher::OnDialogStarted() {
  GameObject::Instance().SendGameEventWithObject(str("start_dialog_mode"), this);
  SetCursor(dialogCursor);
  SetObjectState(str("dialog_started"));
}

void TDialogLauncher::OnDialogFinished() {
  SetObjectState(str("dialog_finished"));
  // The normal cursor is set first, so that a portal found under the pointer further down can
  // replace it through its OnMouseIn.
  SetCursor(str("normal"));
  GameObject::Instance().SendGameEvent(str("end_dialog_mode"));
  TSceneScreen* screen = Screen();
  TScene* location = screen ? screen->GetScene(kScenePosLocation) : nullptr;
  if (!Active(location)) return;
  // The portal under the resting pointer shows its cursor again without a move.
  location->RebuildDrawList();
  TGameCursorWindow* cursor = GetCursorWindow();
  if (!cursor) return;
  const TRect& r = cursor->GetWindowRect();
  TSceneObject* hit = location->HitTest(TPoint(int(r.left), int(r.top)), kHitTestOwn);
  if (hit && hit->IsKindOf(TPortalImage::StaticClassId())) static_cast<TPortalImage*>(hit)->OnMouseIn();
}

str RunningDialogLauncher() {
  TSceneScreen* screen = Screen();
  if (!screen) return str();
  // A launcher counts only if its scene belongs to the current screen. The set is ordered by
  // address, so with several running the one returned is not a fixed choice.
  for (TDialogLauncher* launcher : Launchers()) {
    if (!launcher->Running() || !launcher->Scene()) continue;
    for (int i = 0; i < screen->SceneCount(); ++i)
      if (screen->GetScene(i) == launcher->Scene()) return launcher->Id();
  }
  return str();
}

// ---- click actions

namespace {
// The text from `from` up to the next ';' or the end.
std::string Entry(const std::string& text, size_t from) {
  const size_t end = text.find(';', from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The default entry has neither state nor condition: "::look" at the start of the list or
// ";::look" further on gives "look". Without such an entry the action is "click".
std::string DefaultAction(const std::string& list) {
  if (list.compare(0, 2, "::") == 0) return Entry(list, 2);
  const size_t at = list.find(";::");
  if (at != std::string::npos) return Entry(list, at + 3);
  return "click";
}
}  // namespace

// Take the list "open:hasKey:unlock;closed:knock;::look". The state "open" gives "unlock" when
// check accepts "hasKey" and "look" when it does not; "closed" has no condition and gives "knock";
// a state that is not listed gives "look". An empty condition passes without a call to check, so
// "open::use" gives "use".
str ResolveClickAction(const str& list, const str& state, const std::function<bool(const str&)>& check) {
  const std::string text = list.CStr();
  const std::string key = std::string(state.CStr()) + ":";
  // An entry starts the list or follows a ';': "open:" is not found inside "reopen:" or a condition.
  size_t at = text.compare(0, key.size(), key) == 0 ? 0 : std::string::npos;
  if (at == std::string::npos) {
    const size_t found = text.find(";" + key);
    if (found != std::string::npos) at = found + 1;
  }
  if (at == std::string::npos) return str(DefaultAction(text).c_str());
  const std::string entry = Entry(text, at + key.size());
  const size_t colon = entry.find(':');
  if (colon == std::string::npos) return str(entry.c_str());
  const std::string condition = entry.substr(0, colon);
  if (!condition.empty() && !check(str(condition.c_str()))) return str(DefaultAction(text).c_str());
  return str(entry.substr(colon + 1).c_str());
}

// ---- TAppliableDialogLauncher

TAppliableDialogLauncher::TAppliableDialogLauncher() = default;

str TAppliableDialogLauncher::ResolveClickAction() {
  return QB50::ResolveClickAction(clickAction, MachineState(),
                                  [](const str& condition) { return GameObject::Instance().CheckClickCondition(condition); });
}

// Entering "closed" makes the next plain click start the dialog at "closed" and puts the launcher
// into its state "fms_closed".
bool TAppliableDialogLauncher::OnEnterMachineState(const str& state) {
  dialogStart = state;
  SetObjectState(str("fms_") + state);
  return true;
}

void TAppliableDialogLauncher::SaveState(TSaveBuffer& buffer) const {
  TDialogLauncher::SaveState(buffer);
  buffer.WriteString(clickAction);
  buffer.WriteString(group);
  SaveMachineRecord(buffer, machine_);
}

bool TAppliableDialogLauncher::LoadState(TSaveBuffer& buffer) {
  machine_.ClearStates();
  str current;
  int32_t states = 0;
  if (!TDialogLauncher::LoadState(buffer) || !ReadStr(buffer, clickAction) || !ReadStr(buffer, group) ||
      !ReadStr(buffer, current) || !buffer.ReadInt(states))
    return false;
  // A state takes at least nine bytes, a transition eight: a larger count lies.
  if (states < 0 || states > buffer.Remaining() / 9) return false;
  for (int32_t i = 0; i < states; ++i) {
    str name;
    bool enabled = true;
    int32_t transitions = 0;
    if (!ReadStr(buffer, name) || !buffer.ReadBool(enabled) || !buffer.ReadInt(transitions)) return false;
    if (transitions < 0 || transitions > buffer.Remaining() / 8) return false;
    auto& entry = machine_.StateEntry(name);
    entry.enabled = enabled;
    for (int32_t t = 0; t < transitions; ++t) {
      str event, target;
      if (!ReadStr(buffer, event) || !ReadStr(buffer, target)) return false;
      entry.transitions[event] = target;
    }
  }
  // Set only after the table is filled, because the current state has to be one of its entries.
  machine_.SetState(current);
  return true;
}

void TAppliableDialogLauncher::SaveXml(TiXmlElement* element) const {
  TDialogLauncher::SaveXml(element);
  element->SetAttribute("group", group.CStr());
  element->SetAttribute("click_action", clickAction.CStr());
}

bool TAppliableDialogLauncher::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TDialogLauncher::LoadXml(element, withChildren);
  const char* list = element ? element->Attribute("click_action") : nullptr;
  clickAction = str(list ? list : "click");
  group = str();
  // The item that the current frame shows decides the group, so the base load must come first; the
  // group attribute counts only when no item gives one.
  if (const VexoImage* frame = CurrentFrame())
    if (const TItemDesc* item = GameObject::Instance().GetItemByFrame(frame->id)) group = item->group;
  if (group.IsEmpty()) group = ReadXmlString(element, "group");
  // Runs last, since entering a machine state overwrites the dialogStart that the base load has
  // read.
  LoadMachine(element ? element->FirstChildElement("FM") : nullptr);
  return result;
}

void TAppliableDialogLauncher::LoadMachine(const TiXmlElement* fm) {
  machine_.ClearStates();
  if (!fm) return;
  // Only the targets of transitions may be entered by an event; a state that only has transitions may not.
  auto entry = [this](const str& name) -> FiniteMachine<str, str>::Entry& {
    // Looked up before StateEntry creates the entry. A state already enabled as a target keeps
    // that when it later turns up as a source.
    const bool known = machine_.Table().count(name) != 0;
    auto& e = machine_.StateEntry(name);
    if (!known) e.enabled = false;
    return e;
  };
  for (const TiXmlElement* state = fm->FirstChildElement("state"); state; state = state->NextSiblingElement()) {
    const str id = ReadXmlString(state, "id");
    for (const TiXmlElement* change = state->FirstChildElement("change_state"); change;
         change = change->NextSiblingElement()) {
      // Under the state "closed", a change_state with the action "open" and the target "opened"
      // adds the transition and enables "opened"; "closed" stays disabled unless another
      // transition leads to it.
      const str to = ReadXmlString(change, "to");
      entry(id).transitions[ReadXmlString(change, "action")] = to;
      entry(to).enabled = true;
    }
  }
  const str init = ReadXmlString(fm, "init_state");
  if (!init.IsEmpty() && !machine_.SetState(init))
    LogWrite(StrPrintf("ERROR: Launcher '%s': its machine has no state '%s' to start in", Id().CStr(), init.CStr()));
}

void TAppliableDialogLauncher::EnterState(TSceneObjectState* state) {
  TDialogLauncher::EnterState(state);
  if (!state) return;
  // Entering the state "knock" is tried as the machine event "vs_knock". From "closed" the dialog
  // then starts at "closed_apply_vs_knock_success", a name that has to be built before SendEvent
  // moves the machine on.
  const str event = str("vs_") + state->Name();
  if (!machine_.CanSendEvent(event)) return;
  StartDialog(StrFormat(str("%s_apply_%s_success"), MachineState(), event));
  machine_.SendEvent(event);
}

bool TAppliableDialogLauncher::OnMouseDown(const TPoint& point) {
  (void)point;
  if (Running()) {
    IterateDialog();
    return true;
  }
  const str action = ResolveClickAction();
  if (machine_.CanSendEvent(action)) {
    // Kept in a variable because SendEvent changes MachineState(): going from "closed" to "opened"
    // with the action "open", the launcher still ends in "closed_apply_open_success".
    const str success = StrFormat(str("%s_apply_%s_success"), MachineState(), action);
    StartDialog(success);
    machine_.SendEvent(action);
    SetObjectState(success);
  } else {
    StartDialog(dialogStart);
  }
  return true;
}

bool TAppliableDialogLauncher::IgnoresHover() { return PlayerIsDirty() && CustomTag() != 0; }

void TAppliableDialogLauncher::OnMouseIn() {
  if (!IgnoresHover()) TDialogLauncher::OnMouseIn();
}

void TAppliableDialogLauncher::OnMouseOut() {
  if (!IgnoresHover()) TDialogLauncher::OnMouseOut();
}

bool TAppliableDialogLauncher::CanApply(const str& name) { return machine_.CanSendEvent(name); }

// A running dialog is not replaced, but the machine moves on all the same. Unlike a click, the
// success state is entered before the event is sent, so the "fms_" state of the new machine state
// comes after it.
void TAppliableDialogLauncher::OnApplied(const str& name, int32_t applied) {
  (void)applied;
  const str success = StrFormat(str("%s_apply_%s_success"), MachineState(), name);
  if (!Running()) StartDialog(success);
  SetObjectState(success);
  machine_.SendEvent(name);
}

// The machine stays where it is. In "closed" the name "key" gives "closed_apply_key_fail", and an
// empty name gives "closed_apply_fail".
void TAppliableDialogLauncher::OnApplyFailed(const str& name) {
  const str fail = name.IsEmpty() ? StrFormat(str("%s_apply_fail"), MachineState())
                                  : StrFormat(str("%s_apply_%s_fail"), MachineState(), name);
  if (!Running()) StartDialog(fail);
  SetObjectState(fail);
}

// After the usual failure a named item also brings the launcher to "fms_closed_wrong" when the
// machine is in "closed"; an empty name does not.
void TAppliableDialogLauncherFailNotify::OnApplyFailed(const str& name) {
  TAppliableDialogLauncher::OnApplyFailed(name);
  if (!name.IsEmpty()) SetObjectState(StrFormat(str("fms_%s_wrong"), MachineState()));
}

void RegisterDialogSceneClasses() {
  RegisterSceneObjectClass("TDialogLauncher", &CreateSceneObjectOf<TDialogLauncher>);
  RegisterSceneObjectClass("TAppliableDialogLauncher", &CreateSceneObjectOf<TAppliableDialogLauncher>);
  RegisterSceneObjectClass("TAppliableDialogLauncherFailNotify", &CreateSceneObjectOf<TAppliableDialogLauncherFailNotify>);
}

}  // namespace QB50
