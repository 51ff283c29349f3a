// The task engine: task events satisfy the conditions waiting for them and re-check the task that owns each;
// a completed task runs its actions, which change the game and may fire further events. Also the reading of
// the task files and the condition index that the tasks share.
#pragma once

#include <cstdint>

#include "core/runtime/str.h"
#include "game/shell/game_task.h"

class TiXmlDocument;

namespace QB50 {

// Events nest through actions at most this deep; a deeper event is dropped with a log line.
constexpr int kTaskEventDepth = 64;

TaskConditionIndex& ConditionIndex();

// Empties the task map, the noted list and the received recipes, then reads "config/tasks_00.xml",
// "config/tasks_01.xml", ... up to the first file that does not load.
void ReadTaskFiles();
// The tasks of one task file, read into the task map (tasks already there are read on into).
void ReadTaskDocument(const TiXmlDocument& doc);
// Logs each action that names a task, an item, a scene or a path the game does not have (after all task files
// are read, with the items and the scenes map loaded before them); the actions stay as they are.
void CheckTaskReferences();
// After a saved game was read: the tasks' conditions go into the emptied index, in task order.
void RebuildConditionIndex();

// True when some task waits for the event (satisfied before or not).
bool FireTaskEvent(int32_t kind, const str& item);
// The engine behind `TGameTask::Check`, `TGameTask::RunActions` and `TTaskAction::Execute`, which reach it
// through the installed content.
bool CheckTask(TGameTask& task);
void RunTaskActions(TGameTask& task);
void ExecuteTaskAction(TTaskAction& action);

// The current prescription becomes the task of that id, or none.
void SetCurrentPrescription(const str& id);
// A received recipe, unless one of that name is there.
void AddRecipe(const str& name);

}  // namespace QB50
