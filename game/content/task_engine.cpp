/*
 * Turns task events into finished tasks, and finished tasks into changes of the game.
 * FireTaskEvent finds the waiting condition in gIndex, marks it satisfied and has its owner
 * checked; CheckTask decides, and RunTaskActions leads to ExecuteTaskAction, which may fire the
 * next event while the first is still on the stack. gDepth and gRunning bound that recursion. The
 * index has to be filled first, by ReadTaskFiles or, after a saved game, by RebuildConditionIndex.
 * The noted list and the prescription point into the task map, so whoever empties the map has to
 * drop them too.
 */
#include "game/content/task_engine.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "core/resources/xml.h"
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
// The file each task was first read from, for the lines about its actions.
std::map<str, str> gTaskFiles;

// Splits at ':' with empty pieces dropped; missing parts are empty.
std::vector<str> Parts(const str& item, size_t count) {
  // With count 3, "a:b" gives "a", "b" and an empty third part. Because empty pieces are dropped,
  // "a::c" gives "a", "c" and an empty part: a missing middle part moves the later ones forward.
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
  // Only pads the list and never shortens it, so a caller may index up to count - 1 without a
  // test.
  parts.resize(std::max(parts.size(), count));
  return parts;
}

// Leading sign and digits, as atoi reads them; saturated at the int32 range.
int32_t Amount(const str& text) {
  // Text without a number gives 0, "-50x" gives -50 and "3000000000" gives 2147483647. strtoll
  // itself saturates at the long long range, so still longer numbers reach the right limit below.
  long long value = std::strtoll(text.CStr(), nullptr, 10);
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) value = std::numeric_limits<int32_t>::min();
  return int32_t(value);
}

void AddMoney(int32_t n) {
  GameObject& game = GameObject::Instance();
  // The sum is made in 64 bits because two int32 values can overflow: 2147483600 plus 100 is held
  // at 2147483647.
  game.money = int32_t(std::clamp<int64_t>(int64_t(game.money) + n, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()));
  if (n > 0) {
    Inventory().PlayPanelNotice(kNoticeMoneyAdded);
    game.ShowAddMoneyMessage(MoneyChangeText(n, "money_add_font"));
  } else {
    Inventory().PlayPanelNotice(kNoticeMoneyTaken);
    // The message takes a loss as a positive number, -50 as 50. The lowest int32 has no positive
    // counterpart and negating it would overflow, so the highest one is shown.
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
  gTaskFiles.clear();
  // A gap ends the series: with files 00, 01 and 03 present, 03 is not read.
  for (int n = 0;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "config/tasks_%02d.xml", n);
    TiXmlDocument doc;
    if (!LoadXmlContent(doc, str(name), TIXML_DEFAULT_ENCODING, TContentFile::kOptional)) break;
    ReadTaskDocument(doc);
  }
  // Comes after the last file because an action may name a task from a later one.
  CheckTaskReferences();
}

void ReadTaskDocument(const TiXmlDocument& doc) {
  const TiXmlElement* tasks = doc.FirstChildElement("tasks");
  if (!tasks) return;
  std::map<str, TGameTask>& map = GameObject::Instance().Tasks();
  for (const TiXmlElement* e = tasks->FirstChildElement("task"); e; e = e->NextSiblingElement()) {
    const str id = ReadXmlString(e, "id");
    // Asked before map[id] below, which creates the task and would make a new id look used.
    // gTaskFiles keeps only the first file of an id.
    if (map.count(id))
      LogWrite(StrPrintf("ERROR: Task file '%s': the task id '%s' is used again; the element adds to the task read "
                         "before", XmlFileName(e), id.CStr()));
    else
      gTaskFiles[id] = str(XmlFileName(e));
    map[id].LoadXml(e, gIndex);
  }
}

void CheckTaskReferences() {
  GameObject& game = GameObject::Instance();
  const auto& states = game.Scenes().Table();
  // Paths the scenes map has, and those that actions add while the game runs.
  std::set<str> paths;
  // All path names are gathered before any task is checked, since a walk may use a path that
  // another task adds. Only the name is compared, not the scene the path leaves from.
  for (const auto& [state, entry] : states)
    for (const auto& [event, to] : entry.transitions) paths.insert(event);
  for (const auto& [id, task] : game.Tasks())
    for (const TTaskAction& action : task.actions)
      if (action.kind == kActionAddPath) paths.insert(Parts(action.item, 3)[0]);
  for (const auto& entry : game.Tasks()) {
    // A named reference, not the binding: lambdas cannot capture structured bindings before clang 16.
    const str& id = entry.first;
    const auto& task = entry.second;
    auto missing = [&](const TTaskAction& action, const char* what, const str& name) {
      auto file = gTaskFiles.find(id);
      LogWrite(StrPrintf("ERROR: Task file '%s': task '%s': the action '%s' names the %s '%s', which does not exist",
                         file == gTaskFiles.end() ? "" : file->second.CStr(), id.CStr(), TaskActionName(action.kind), what,
                         name.CStr()));
    };
    auto isTask = [&](const str& name) { return game.Tasks().count(name) != 0; };
    auto isState = [&](const str& name) { return states.count(name) != 0; };
    auto isItem = [&](const str& name) { return game.GetItemByGroup(name) != nullptr; };
    for (const TTaskAction& action : task.actions) {
      switch (action.kind) {
        case kActionWalk:
          if (!paths.count(action.item)) missing(action, "path", action.item);
          break;
        case kActionLock:
        case kActionUnlock:
          if (!isState(action.item)) missing(action, "scene", action.item);
          break;
        case kActionAddPath:
          for (size_t i = 1; i < 3; ++i)
            if (!isState(Parts(action.item, 3)[i])) missing(action, "scene", Parts(action.item, 3)[i]);
          break;
        case kActionRemovePath:
          // Here the scene comes first and the path second; when a path is added, its name is part
          // 0 and the two scenes follow.
          if (!isState(Parts(action.item, 2)[0])) missing(action, "scene", Parts(action.item, 2)[0]);
          break;
        case kActionAddItem:
          if (!isItem(Parts(action.item, 3)[1])) missing(action, "item", Parts(action.item, 3)[1]);
          break;
        case kActionRemoveItem:
          if (!isItem(action.item)) missing(action, "item", action.item);
          break;
        case kActionNoteTask:
        case kActionReceivePrescription:
          if (!isTask(action.item)) missing(action, "task", action.item);
          break;
        default: break;
      }
    }
  }
}

void RebuildConditionIndex() {
  gIndex.Clear();
  for (auto& [id, task] : GameObject::Instance().Tasks())
    for (auto& condition : task.conditions) {
      // The task takes the record that Insert returns, so that CheckTask reads the same one
      // FireTaskEvent marks. The owner is an address in the present task map and has to be set
      // anew.
      condition = gIndex.Insert(condition);
      condition->owner = &task;
    }
}

bool FireTaskEvent(int32_t kind, const str& item) {
  // Tested before the increment, so a dropped event leaves the count alone: 64 events may be open
  // at once, and the 65th is dropped.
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
    // operator[] adds an empty task when the id is unknown, hence the id filled in next. The
    // notice comes after a task waiting for this one has been checked and has run its actions.
    TGameTask& task = GameObject::Instance().Tasks()[item];
    if (task.id.IsEmpty()) task.id = item;
    if (IsNoted(&task) && !task.to_do.IsEmpty()) Inventory().PlayPanelNotice(kNoticeTaskDone);
  }
  --gDepth;
  return record != nullptr;
}

bool CheckTask(TGameTask& task) {
  // An execute task runs its actions at each check, without looking at its conditions or setting
  // complete here. The second value of insert is false when the task is already running.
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
  // Starts at true for "all" and false for "any". With one of two conditions satisfied, "all"
  // gives false and "any" gives true; without conditions, "all" completes at its first check and
  // "any" never does.
  bool complete = task.allRequired;
  for (const auto& condition : task.conditions)
    complete = task.allRequired ? complete && condition->satisfied : complete || condition->satisfied;
  if (!complete) return false;
  // Set before the actions run, so that an event of theirs that leads back to this task returns
  // early above instead of running them twice.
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
      // A walk that the scenes map does not allow now is skipped, with no log line from here.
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
      // The table is asked first, so StateEntry is called here just for a scene that is in it.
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
      // The pointer stays good while further tasks are added, as std::map does not move its
      // entries.
      game.ActiveTasks().push_back(&task);
      break;
    }
    case kActionReceivePrescription: SetCurrentPrescription(action.item); break;
    case kActionClearPrescription:
      // Changes the action itself, which is why the parameter is not const.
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
  // An empty or unknown id clears the prescription, and find keeps an unknown one from being added
  // to the map.
  game.Prescription() = id.IsEmpty() || it == game.Tasks().end() ? nullptr : &it->second;
}

void AddRecipe(const str& name) {
  std::vector<TGameRecipe>& recipes = GameObject::Instance().Recipes();
  for (const TGameRecipe& recipe : recipes)
    if (recipe.name == name) return;
  recipes.push_back({name, false});
}

}  // namespace QB50
