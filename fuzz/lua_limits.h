// The script limits of the fuzz targets that run Lua: a runaway script is stopped well before the fuzzer would
// call the input a hang, and a state may hold less memory than the game allows.
#pragma once

#include <cstddef>

#include "core/runtime/lua_sandbox.h"

inline void SetFuzzLuaLimits() {
  QB50::TLuaLimits limits = QB50::LuaGetLimits();
  limits.callMs = 200;
  limits.stateBytes = std::size_t(64) << 20;
  QB50::LuaSetLimits(limits);
}
