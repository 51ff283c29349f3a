#include "game/content/task_engine.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <vector>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/content/inventory.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

namespace {
TaskConditionIndex gIndex;
int gDepth = 0;
// The execute tasks whose actions are running: their own events do not run them again.
std::set<const TGameTask*> gRunning;

// Splits at ':' with empty pieces dropped; missing parts are empty.
std::vector<str> Parts(const str& item, size_t count) {
  std::vector<str> parts;
  std::string piece;
  for (const char* p = item.CStr();; ++p) {
    if (*p == ':' || *p == 0) {
      if (!piece.empty()) parts.push_back(str(piece.c_str()));
      piece.clear();
      if (*p == 0) break;
    } else {
      piece += *p;
    }
  }
  parts.resize(std::max(parts.size(), count));
  return parts;
}

// Leading sign and digits, as atoi reads them; saturated at the int32 range.
int32_t Amount(const str& text) {
  long long value = std::strtoll(text.CStr(), nullptr, 10);
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) value = std::numeric_limits<int32_t>::min();
  return int32_t(value);
}

void AddMoney(int32_t n) {
  GameObject& game = GameObject::Instance();
  game.money = int32_t(std::clamp<int64_t>(int64_t(game.money) + n, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()));
  if (n > 0) {
    Inventory().PlayPanelNotice(kNoticeMoneyAdded);
    game.ShowAddMoneyMessage(MoneyChangeText(n, "money_add_font"));
  } else {
    Inventory().PlayPanelNotice(kNoticeMoneyTaken);
    const int32_t taken = n == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -n;
    game.ShowAddMoneyMessage(MoneyChangeText(taken, "money_sub_font"));
  }
}

bool IsNoted(const TGameTask* task) {
  for (const TGameTask* noted : GameObject::Instance().ActiveTasks())
    if (noted == task) return true;
  return false;
}
}  // namespace

TaskConditionIndex& ConditionIndex() { return gIndex; }

void ReadTaskFiles() {
  GameObject& game = GameObject::Instance();
  game.Tasks().clear();
  game.ActiveTasks().clear();
  game.Recipes().clear();
  game.Prescription() = nullptr;
  gIndex.Clear();
  for (int n = 0;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "config/tasks_%02d.xml", n);
    TiXmlDocument doc;
    if (!LoadXmlContent(doc, str(name), TIXML_DEFAULT_ENCODING, TContentFile::kOptional)) break;
    ReadTaskDocument(doc);
  }
}

void ReadTaskDocument(const TiXmlDocument& doc) {
  const TiXmlElement* tasks = doc.FirstChildElement("tasks");
  if (!tasks) return;
  for (const TiXmlElement* e = tasks->FirstChildElement("task"); e; e = e->NextSiblingElement()) {
    const str id = ReadXmlString(e, "id");
    GameObject::Instance().Tasks()[id].LoadXml(e, gIndex);
  }
}

void RebuildConditionIndex() {
  gIndex.Clear();
  for (auto& [id, task] : GameObject::Instance().Tasks())
    for (auto& condition : task.conditions) {
      condition = gIndex.Insert(condition);
      condition->owner = &task;
    }
}

bool FireTaskEvent(int32_t kind, const str& item) {
  if (gDepth >= kTaskEventDepth) {
    LogWrite(StrPrintf("ERROR: Task event %d '%s' nests deeper than %d events; it is dropped", kind, item.CStr(),
                       kTaskEventDepth));
    return false;
  }
  ++gDepth;
  TTaskCondition* record = gIndex.Find(kind, item);
  if (record) {
    record->satisfied = true;
    if (record->owner) record->owner->Check();
  }
  if (kind == kTaskComplete) {
    TGameTask& task = GameObject::Instance().Tasks()[item];
    if (task.id.IsEmpty()) task.id = item;
    if (IsNoted(&task) && !task.to_do.IsEmpty()) Inventory().PlayPanelNotice(kNoticeTaskDone);
  }
  --gDepth;
  return record != nullptr;
}

bool CheckTask(TGameTask& task) {
  if (task.execute) {
    if (!gRunning.insert(&task).second) {
      LogWrite(StrPrintf("ERROR: Task '%s' fires an event of its own while its actions run; it does not run again",
                         task.id.CStr()));
      return task.complete;
    }
    task.RunActions();
    gRunning.erase(&task);
    return task.complete;
  }
  if (task.complete) return true;
  bool complete = task.allRequired;
  for (const auto& condition : task.conditions)
    complete = task.allRequired ? complete && condition->satisfied : complete || condition->satisfied;
  if (!complete) return false;
  task.complete = true;
  const str id = task.id;
  task.RunActions();
  FireTaskEvent(kTaskComplete, id);
  return true;
}

void RunTaskActions(TGameTask& task) {
  // No action changes a task's action list ("clear_prescription" changes only its own text).
  for (size_t i = 0; i < task.actions.size(); ++i) task.actions[i].Execute();
}

void ExecuteTaskAction(TTaskAction& action) {
  GameObject& game = GameObject::Instance();
  ScenesMap& map = game.Scenes();
  switch (action.kind) {
    case kActionToken: FireTaskEvent(kTaskToken, action.item); break;
    case kActionWalk:
      if (map.CanSendEvent(action.item)) game.SendGameEvent(str("change_location"), action.item);
      break;
    case kActionLock: map.StateEntry(action.item).enabled = false; break;
    case kActionUnlock: map.StateEntry(action.item).enabled = true; break;
    case kActionAddPath: {
      const std::vector<str> p = Parts(action.item, 3);
      map.StateEntry(p[1]).transitions[p[0]] = p[2];
      break;
    }
    case kActionRemovePath: {
      const std::vector<str> p = Parts(action.item, 2);
      if (map.Table().count(p[0])) map.StateEntry(p[0]).transitions.erase(p[1]);
      break;
    }
    case kActionAddItem: {
      const std::vector<str> p = Parts(action.item, 3);
      game.AddPickedItem(str(), p[0]);
      Inventory().RunEvent(str("drop_on_inventory"), p[1], p[2], 1);
      break;
    }
    case kActionRemoveItem: Inventory().AddMultiple(action.item, -1, str()); break;
    case kActionRemoveAll: Inventory().RemoveAll(); break;
    case kActionAddSpecial: game.SpecialObjects().Add(action.item); break;
    case kActionRemoveSpecial: RemoveSpecialItem(action.item); break;
    case kActionAddMoney: AddMoney(Amount(action.item)); break;
    case kActionNoteTask: {
      TGameTask& task = game.Tasks()[action.item];
      if (task.id.IsEmpty()) task.id = action.item;
      if (IsNoted(&task)) break;
      Inventory().PlayPanelNotice(kNoticeTaskNoted);
      game.ActiveTasks().push_back(&task);
      break;
    }
    case kActionReceivePrescription: SetCurrentPrescription(action.item); break;
    case kActionClearPrescription:
      action.item = str();
      SetCurrentPrescription(str());
      break;
    case kActionAddRecipe: AddRecipe(action.item); break;
    case kActionSummon: game.MagicPotObjects().push_back(action.item); break;
    case kActionAnimate: {
      const std::vector<str> p = Parts(action.item, 2);
      if (TSceneScreen* screen = game.CurrentSceneScreen()) screen->SetObjectsState(p[0], p[1]);
      break;
    }
    default: break;
  }
}

void SetCurrentPrescription(const str& id) {
  GameObject& game = GameObject::Instance();
  auto it = game.Tasks().find(id);
  game.Prescription() = id.IsEmpty() || it == game.Tasks().end() ? nullptr : &it->second;
}

void AddRecipe(const str& name) {
  std::vector<TGameRecipe>& recipes = GameObject::Instance().Recipes();
  for (const TGameRecipe& recipe : recipes)
    if (recipe.name == name) return;
  recipes.push_back({name, false});
}

}  // namespace QB50
