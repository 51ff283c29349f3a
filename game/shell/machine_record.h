// The saved record of a named-state machine, shared by the location graph and the machines of scene objects:
// the current state's name, the number of states, then per state in table order its name, its enabled byte,
// the number of its transitions and each transition's event and target.
#pragma once

#include "core/runtime/str.h"
#include "game/scene/finite_machine.h"

namespace QB50 {

class TSaveBuffer;

void SaveMachineRecord(TSaveBuffer& buffer, const FiniteMachine<str, str>& machine);

}  // namespace QB50
