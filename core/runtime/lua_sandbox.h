// What keeps a script state from harming the engine: text-only loading, no native-code modules, a shared string
// metatable scripts cannot change, bounded coroutine nesting, and limits on the time one call may run and on the
// memory one state may hold. Every script state the engine makes goes through here.
#pragma once

#include <cstddef>

struct lua_State;

namespace QB50 {

// The limits in force. Content never comes near them; they stop a runaway script.
struct TLuaLimits {
  int callMs = 5000;                                    // Lua time of one call from the engine
  std::size_t stateBytes = std::size_t(256) << 20;      // memory of one script state
  int coroutineDepth = 150;                             // coroutines resumed inside one another
};
const TLuaLimits& LuaGetLimits();
// Tests lower the limits to see them hold quickly.
void LuaSetLimits(const TLuaLimits& limits);

// A new script state with the memory bound and the time hook installed; null when none can be made. Close it
// with LuaCloseState.
lua_State* LuaNewState();
// Installs the memory bound and the time hook on a state made elsewhere (idempotent).
void LuaApplyLimits(lua_State* L);
// Closes a state made by LuaNewState (or one LuaApplyLimits was applied to).
void LuaCloseState(lua_State* L);

// Makes the opened standard libraries safe; call once after opening them. Binary chunks are refused by load
// and loadstring, string.dump goes, the jit library keeps only its harmless part (and the compiler stays off,
// so the time hook sees every loop), the FFI cannot be reached, the string metatable is locked and coroutine
// nesting is bounded.
void LuaSandboxLibraries(lua_State* L);

// luaL_loadbuffer for source text only: a binary chunk is refused with a Lua error message on the stack.
int LuaLoadText(lua_State* L, const char* text, std::size_t size, const char* chunkName);

// Marks an entry from the engine into Lua: the outermost one starts the call's time budget. Nested entries
// (Lua calling the engine calling Lua) count towards the same call. An entry runs Lua protected (a pcall or a
// resume, where a refused allocation is an error the call returns); the engine's work around such calls, which
// is not protected, may be marked as one budget without entering Lua (kBudgetOnly): there the state's memory
// reserve stays open to the engine.
class TLuaCall {
 public:
  enum TBudgetOnly { kBudgetOnly };
  TLuaCall();
  explicit TLuaCall(TBudgetOnly);
  ~TLuaCall();
  TLuaCall(const TLuaCall&) = delete;
  TLuaCall& operator=(const TLuaCall&) = delete;

 private:
  bool wasRunning_;
  bool entersLua_;
};

// Marks time spent in the engine on a script's behalf (a bound function): it does not count against the
// script's time budget.
class TLuaEngineCall {
 public:
  explicit TLuaEngineCall(lua_State* L);
  ~TLuaEngineCall();
  TLuaEngineCall(const TLuaEngineCall&) = delete;
  TLuaEngineCall& operator=(const TLuaEngineCall&) = delete;

 private:
  lua_State* L_;
  bool wasRunning_;
};

// For C functions that call back into Lua (pattern replacement functions, say): raises "C stack overflow" once
// such calls nest deeper than the bound, as Lua's own deep recursion ends.
class TLuaNesting {
 public:
  explicit TLuaNesting(lua_State* L);
  ~TLuaNesting();
  TLuaNesting(const TLuaNesting&) = delete;
  TLuaNesting& operator=(const TLuaNesting&) = delete;
  // False (and logged) when this level is one too deep; the caller then fails without going deeper.
  bool Allowed() const { return allowed_; }

 private:
  bool allowed_;
};

// Whether the current call has overrun its time; a long-running C function polls this and raises
// LuaRaiseTimeLimit when it has.
bool LuaCallOverdue();
// Raises the time-limit error (logged once per call).
[[noreturn]] void LuaRaiseTimeLimit(lua_State* L);

}  // namespace QB50
