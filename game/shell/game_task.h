// The quest's task records: a task's conditions, each waiting for one task event, its actions, its notebook
// hints and its record in saved games; and the index that holds each (kind, item) condition once, shared by
// every task that waits for it. The game object keeps the tasks; the content reads the task files and runs
// them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/runtime/str.h"

class TiXmlElement;

namespace QB50 {

class TGameTask;
class TSaveBuffer;

// Task event kinds (also the condition element names of the task files).
enum TaskEventKind : int32_t {
  kTaskToken = 0,
  kTaskInventoryAdd = 1,
  kTaskSpecialAdd = 2,
  kTaskSpecialRemoved = 3,
  kTaskApply = 4,
  kTaskHiddenFound = 5,
  kTaskPiecePlaced = 6,
  kTaskDialog = 7,
  kTaskComplete = 8,
  kTaskWalk = 9,
  kTaskReceivePrescription = 10,
  kTaskUnknown = 255,
};

// Task action kinds (the action element names).
enum TaskActionKind : int32_t {
  kActionToken = 0,
  kActionWalk,
  kActionLock,
  kActionUnlock,
  kActionAddPath,
  kActionRemovePath,
  kActionAddItem,
  kActionRemoveItem,
  kActionRemoveAll,
  kActionAddSpecial,
  kActionRemoveSpecial,
  kActionAddMoney,
  kActionNoteTask,
  kActionReceivePrescription,
  kActionClearPrescription,
  kActionAddRecipe,
  kActionSummon,
  kActionAnimate,
  kActionUnknown = 255,
};

// The kind of a condition or action element name; 255 for a name not in the table.
int32_t TaskEventKindOf(const char* name);
int32_t TaskActionKindOf(const char* name);
// The element name of an action kind ("add_item"); "" for kActionUnknown.
const char* TaskActionName(int32_t kind);

struct TaskHint {
  str text;
  bool shown = false;
};

// A task's hints in file order, with their part of the task record.
class TaskHintList : public std::vector<TaskHint> {
 public:
  void SaveState(TSaveBuffer& buffer) const;
  // Replaces the list with the record's hints.
  void LoadState(TSaveBuffer& buffer);
};

// A condition of a task, and the record of a task event.
struct TTaskCondition {
  TGameTask* owner = nullptr;
  int32_t kind = kTaskUnknown;
  bool satisfied = false;
  bool flag = false;
  str item;
  str hintText;

  void LoadXml(const TiXmlElement* e);
  void SaveState(TSaveBuffer& buffer) const;
  void LoadState(TSaveBuffer& buffer);
};

struct TTaskAction {
  int32_t kind = kActionUnknown;
  str item;

  void LoadXml(const TiXmlElement* e);
  // Performs the action (through the installed content's task engine; without it nothing happens).
  void Execute();
};

// The conditions of all tasks, one record per (kind, item).
class TaskConditionIndex {
 public:
  using Key = std::pair<int32_t, str>;
  // The record equal to the condition when there is one, else the condition itself, now held.
  std::shared_ptr<TTaskCondition> Insert(const std::shared_ptr<TTaskCondition>& condition);
  TTaskCondition* Find(int32_t kind, const str& item) const;
  void Erase(int32_t kind, const str& item) { records_.erase(Key(kind, item)); }
  void RemoveOwnerless();
  void Clear() { records_.clear(); }
  size_t Size() const { return records_.size(); }

 private:
  std::map<Key, std::shared_ptr<TTaskCondition>> records_;
};

class TGameTask {
 public:
  TGameTask() = default;
  TGameTask(const TGameTask&) = default;
  TGameTask& operator=(const TGameTask&) = default;
  // The conditions this task owns are left ownerless.
  virtual ~TGameTask();

  // Reads a "task" element into the task; its conditions go into the index (an equal record there is taken
  // instead, and this task becomes its owner).
  void LoadXml(const TiXmlElement* e, TaskConditionIndex& index);
  void SaveState(TSaveBuffer& buffer) const;
  // Reads the record into the task; its conditions are its own until the index takes them in.
  void LoadState(TSaveBuffer& buffer);

  // Re-evaluates the task: a task whose conditions hold completes, runs its actions and fires its "complete"
  // event; an execute task runs its actions every time. The result is the complete flag. The engine is the
  // installed content's; without it the flag is only read.
  bool Check();
  // The actions in list order.
  void RunActions();

  // Notebook hints: the next hint not yet shown (the hint timer restarts at `hintTime`), or empty.
  str TakeNextHint(int32_t hintTime);
  bool HasHintLeft() const;
  bool IsHintDue() const { return !complete && hintTimer <= 0; }

  str id;
  str to_do;
  TaskHintList hints;
  bool complete = false;
  bool execute = false;
  bool allRequired = true;
  int32_t hintTimer = 0;
  std::vector<TTaskAction> actions;
  std::vector<std::shared_ptr<TTaskCondition>> conditions;
};

}  // namespace QB50
