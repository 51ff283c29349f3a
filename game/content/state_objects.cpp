// State gates, task-state objects and the scene-task store.
#include "game/content/state_objects.h"

#include <tinyxml.h>

#include "game/content/pick_objects.h"
#include "game/content/task_engine.h"
#include "game/scene/init_param.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"

namespace QB50 {

namespace {

// The loaders below chain this with &&, so the first field that fails ends the load and the fields
// after it keep their old values.
bool ReadStr(TSaveBuffer& buffer, str& s) { return buffer.ReadString(s) > 0; }

// An integer attribute that is 0 when absent or empty.
int32_t IntAttribute(const TiXmlElement* element, const char* name, int32_t def) {
  // A null element, a missing attribute and an empty one all give def; ReadXmlInt is reached only
  // when there is text to read. The default is not always 0: TDirtyStateCheckObject passes 1.
  const char* text = element ? element->Attribute(name) : nullptr;
  if (!text || !*text) return def;
  return ReadXmlInt(element, name, def);
}

bool Named(const TSceneObjectState* state, const char* name) { return state && state->Name() == str(name); }

// "activate" asked for while the object is not in it.
bool FreshActivate(const TImageObject& object, const TSceneObjectState* state) {
  // A null state gives false. The index is looked at before the name because a negative one means
  // the object is in no state, and then "activate" counts as fresh. The overrides below ask this
  // before they call the base EnterState, which may change the answer.
  return Named(state, "activate") && !(object.CurrentStateIndex() >= 0 && object.CurrentStateName() == str("activate"));
}

// Looks up with find, since operator[] would add an empty task for an unknown name. The pointer
// leads into the game's task map and is good only until that map is cleared, as ReadTaskFiles
// does, so use it at once and do not store it.
TGameTask* FindTask(const str& name) {
  auto& tasks = GameObject::Instance().Tasks();
  auto it = tasks.find(name);
  return it == tasks.end() ? nullptr : &it->second;
}

}  // namespace

// ---- gates

void TStateTaskCheckObject::SaveState(TSaveBuffer& buffer) const {
  // The base part goes first, then the own fields. LoadState has to read them back in the same
  // order and with the same types, so a new field goes into both at the same place.
  TImageObject::SaveState(buffer);
  buffer.WriteString(taskName);
  buffer.WriteInt(invert);
}

bool TStateTaskCheckObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && ReadStr(buffer, taskName) && buffer.ReadInt(invert);
}

void TStateTaskCheckObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("task_name", taskName.CStr());
}

bool TStateTaskCheckObject::LoadXml(TiXmlElement* element, bool withChildren) {
  // The own attributes are read even when the base fails; the base's result is what the caller
  // gets.
  const bool result = TImageObject::LoadXml(element, withChildren);
  taskName = ReadXmlString(element, "task_name");
  invert = IntAttribute(element, "invert", 0);
  return result;
}

// Filters "activate" alone; another state, or a null one, goes straight to the base. Asked for
// while the object is already in it, "activate" ends here and is not entered again.
void TStateTaskCheckObject::EnterState(TSceneObjectState* state) {
  if (Named(state, "activate")) {
    if (!FreshActivate(*this, state)) return;
    const TGameTask* task = FindTask(taskName);
    // An unknown task keeps the gate shut whatever invert says. With invert 0 an unfinished task
    // gives false == false and returns, while a finished one goes on to the base; with invert 1 a
    // finished task gives true == true and returns.
    if (!task || task->complete == (invert > 0)) return;
  }
  TImageObject::EnterState(state);
}

void TStateMoneyCheckObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteInt(money);
  buffer.WriteInt(invert);
}

bool TStateMoneyCheckObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && buffer.ReadInt(money) && buffer.ReadInt(invert);
}

bool TStateMoneyCheckObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  money = IntAttribute(element, "money", 0);
  invert = IntAttribute(element, "invert", 0);
  return result;
}

void TStateMoneyCheckObject::EnterState(TSceneObjectState* state) {
  if (Named(state, "activate")) {
    if (!FreshActivate(*this, state)) return;
    // Holding exactly the asked amount is enough. With money 50 and invert 0, a player with 49
    // gives false == false and is refused, and one with 50 enters; invert 1 swaps the two.
    if ((GameObject::Instance().money >= money) == (invert > 0)) return;
  }
  TImageObject::EnterState(state);
}

void TDirtyStateCheckObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteInt(block);
}

bool TDirtyStateCheckObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && buffer.ReadInt(block);
}

bool TDirtyStateCheckObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  // The default of 1 refuses a dirty player. A block of 0 turns the gate round: a clean player
  // then gives false == false in EnterState and is refused.
  block = IntAttribute(element, "block", 1);
  return result;
}

void TDirtyStateCheckObject::EnterState(TSceneObjectState* state) {
  // Only a fresh "activate" is tested; asked again while in it, it is entered as it stands.
  if (FreshActivate(*this, state) && PlayerIsDirty() == (block > 0)) return;
  TImageObject::EnterState(state);
}

// ---- switchable image

void TSwitchableImageObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteString(switchState);
}

bool TSwitchableImageObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && ReadStr(buffer, switchState);
}

void TSwitchableImageObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  if (!switchState.IsEmpty()) element->SetAttribute("init_state_name", switchState.CStr());
}

bool TSwitchableImageObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  const str name = ReadXmlString(element, "init_state_name");
  // Without a name in the attribute, switchState stays as the base load left it, which is
  // "switch_off" if that was the initial state entered there.
  if (!name.IsEmpty()) switchState = name;
  return result;
}

// switchState remembers the switch apart from the object's current state, and any value other than
// "switch_off" counts as on. It is set before the base call, so a further request made during that
// call is judged by the new value.
void TSwitchableImageObject::EnterState(TSceneObjectState* state) {
  if (!state) return;
  if (switchState == str("switch_off")) {
    if (!Named(state, "switch_on")) return;
    switchState = str("switch_on");
  } else if (Named(state, "switch_off")) {
    switchState = str("switch_off");
  }
  TImageObject::EnterState(state);
}

void TSwitchableImageObject::ApplyParams(const TInitParam& params) {
  // A set naming a state the object does not have is dropped whole, its other parameters included.
  // A set without a state goes through even while the object is off.
  if (params.Has(TInitParam::kState)) {
    if (!FindState(params.state)) return;
    if (switchState == str("switch_off") && !(params.state == str("switch_on"))) return;
  }
  TImageObject::ApplyParams(params);
}

// ---- counter image

void TSetStateCounterImageObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteInt(counter);
  buffer.WriteString(addState);
  buffer.WriteString(subState);
}

bool TSetStateCounterImageObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && buffer.ReadInt(counter) && ReadStr(buffer, addState) &&
         ReadStr(buffer, subState);
}

bool TSetStateCounterImageObject::LoadXml(TiXmlElement* element, bool withChildren) {
  // Read first, so that the initial state the base enters is already counted.
  addState = ReadXmlString(element, "add");
  subState = ReadXmlString(element, "sub");
  return TImageObject::LoadXml(element, withChildren);
}

// Worked through from 0: an add gives 1 and enters its state, a second add only gives 2, the first
// sub only gives 1, and the second sub gives 0 and enters the sub state. Other states pass to the
// base without touching the count.
void TSetStateCounterImageObject::EnterState(TSceneObjectState* state) {
  if (state && state->Name() == addState) {
    if (counter > 0) {
      ++counter;
      return;
    }
    if (counter == 0) counter = 1;
  } else if (state && state->Name() == subState) {
    // A sub at 0 falls past both tests: the count does not go below 0, and the state is entered
    // all the same.
    if (counter > 1) {
      --counter;
      return;
    }
    if (counter == 1) counter = 0;
  }
  TImageObject::EnterState(state);
}

// ---- task-state objects

void TStateExecuteTaskActionsObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteString(taskName);
}

bool TStateExecuteTaskActionsObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && ReadStr(buffer, taskName);
}

void TStateExecuteTaskActionsObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("task_name", taskName.CStr());
}

bool TStateExecuteTaskActionsObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  taskName = ReadXmlString(element, "task_name");
  return result;
}

// The actions run before the base call, while the object is still in its previous state. They run
// on each fresh "activate", complete task or not, since RunTaskActions looks at neither conditions
// nor flag. An unknown task runs nothing, yet the state is entered.
void TStateExecuteTaskActionsObject::EnterState(TSceneObjectState* state) {
  if (FreshActivate(*this, state))
    if (TGameTask* task = FindTask(taskName)) RunTaskActions(*task);
  TImageObject::EnterState(state);
}

void TStateTaskActionObject::SaveState(TSaveBuffer& buffer) const {
  TTextObject::SaveState(buffer);
  buffer.WriteString(actionName);
  buffer.WriteString(actionItem);
}

bool TStateTaskActionObject::LoadState(TSaveBuffer& buffer) {
  return TTextObject::LoadState(buffer) && ReadStr(buffer, actionName) && ReadStr(buffer, actionItem);
}

void TStateTaskActionObject::SaveXml(TiXmlElement* element) const {
  TTextObject::SaveXml(element);
  element->SetAttribute("action_name", actionName.CStr());
  element->SetAttribute("action_item", actionItem.CStr());
}

bool TStateTaskActionObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TTextObject::LoadXml(element, withChildren);
  actionName = ReadXmlString(element, "action_name");
  actionItem = ReadXmlString(element, "action_item");
  return result;
}

void TStateTaskActionObject::EnterState(TSceneObjectState* state) {
  if (FreshActivate(*this, state)) {
    // Built anew for each request because ExecuteTaskAction may change the action it is given:
    // clearing the prescription empties its item. The stored actionItem thus stays as loaded.
    TTaskAction action;
    action.kind = TaskActionKindOf(actionName.CStr());
    action.item = actionItem;
    ExecuteTaskAction(action);
  }
  TTextObject::EnterState(state);
}

void TStateTaskConditionObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteString(conditionName);
  buffer.WriteString(conditionItem);
}

bool TStateTaskConditionObject::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && ReadStr(buffer, conditionName) && ReadStr(buffer, conditionItem);
}

void TStateTaskConditionObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("condition_name", conditionName.CStr());
  element->SetAttribute("condition_item", conditionItem.CStr());
}

bool TStateTaskConditionObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  conditionName = ReadXmlString(element, "condition_name");
  conditionItem = ReadXmlString(element, "condition_item");
  return result;
}

void TStateTaskConditionObject::EnterState(TSceneObjectState* state) {
  // The result is not used: the state is entered whether or not a task was waiting. By then a task
  // completed by the event has already run its actions.
  if (FreshActivate(*this, state)) FireTaskEvent(TaskEventKindOf(conditionName.CStr()), conditionItem);
  TImageObject::EnterState(state);
}

// ---- scene-task store

void TStoreSceneTasksObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteInt(int32_t(texts.size()));
  for (const auto& [key, text] : texts) {
    buffer.WriteString(key);
    buffer.WriteString(text);
  }
}

bool TStoreSceneTasksObject::LoadState(TSaveBuffer& buffer) {
  // The old texts go first, so a failed load leaves the map empty or with just the pairs read so
  // far.
  texts.clear();
  int32_t count = 0;
  if (!TImageObject::LoadState(buffer) || !buffer.ReadInt(count)) return false;
  // Every entry takes at least two counts of four bytes: a larger count lies.
  if (count < 0 || count > buffer.Remaining() / 8) return false;
  for (int32_t i = 0; i < count; ++i) {
    str key, text;
    if (!ReadStr(buffer, key) || !ReadStr(buffer, text)) return false;
    texts.emplace(key, text);
  }
  return true;
}

bool TStoreSceneTasksObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  texts.clear();
  const TiXmlElement* tasks = element ? element->FirstChildElement("tasks") : nullptr;
  for (const TiXmlElement* task = tasks ? tasks->FirstChildElement("task") : nullptr; task;
       task = task->NextSiblingElement("task")) {
    // GetText gives null for an element without text; the entry is then stored with an empty one.
    // When an id comes twice, emplace keeps the first text.
    const char* text = task->GetText();
    texts.emplace(ReadXmlString(task, "id"), str(text ? text : ""));
  }
  return result;
}

str TStoreSceneTasksObject::CurrentText() {
  if (CurrentStateIndex() < 0) return str();
  auto it = texts.find(CurrentStateName());
  return it == texts.end() ? str() : it->second;
}

str SceneTasksText(TScene* scene) {
  TSceneObject* object = scene ? scene->FindById(str("SceneTasksObject")) : nullptr;
  // The id alone does not prove the class, and the static_cast below does no check of its own, so
  // IsKindOf has to come first.
  if (!object || !object->IsKindOf(TStoreSceneTasksObject::StaticClassId())) return str();
  return static_cast<TStoreSceneTasksObject*>(object)->CurrentText();
}

// Pairs each class name with the function that makes its objects; a class added to this group
// needs its own line here.
void RegisterStateSceneClasses() {
  RegisterSceneObjectClass("TStateTaskCheckObject", &CreateSceneObjectOf<TStateTaskCheckObject>);
  RegisterSceneObjectClass("TStateMoneyCheckObject", &CreateSceneObjectOf<TStateMoneyCheckObject>);
  RegisterSceneObjectClass("TDirtyStateCheckObject", &CreateSceneObjectOf<TDirtyStateCheckObject>);
  RegisterSceneObjectClass("TSwitchableImageObject", &CreateSceneObjectOf<TSwitchableImageObject>);
  RegisterSceneObjectClass("TSetStateCounterImageObject", &CreateSceneObjectOf<TSetStateCounterImageObject>);
  RegisterSceneObjectClass("TStateExecuteTaskActionsObject", &CreateSceneObjectOf<TStateExecuteTaskActionsObject>);
  RegisterSceneObjectClass("TStateTaskActionObject", &CreateSceneObjectOf<TStateTaskActionObject>);
  RegisterSceneObjectClass("TStateTaskConditionObject", &CreateSceneObjectOf<TStateTaskConditionObject>);
  RegisterSceneObjectClass("TStoreSceneTasksObject", &CreateSceneObjectOf<TStoreSceneTasksObject>);
}

}  // namespace QB50
