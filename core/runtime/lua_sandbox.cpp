// The script sandbox and its limits.
#include "core/runtime/lua_sandbox.h"

#include <lua.hpp>

#include <chrono>
#include <cstring>

#include "core/runtime/log.h"
#include "core/runtime/lua_bind.h"
#include "core/runtime/lua_patterns.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

using Clock = std::chrono::steady_clock;

TLuaLimits gLimits;
const char kFfiKey = 0;

// VM instructions between two looks at the clock: often enough to stop within a few milliseconds of the limit,
// rarely enough to cost nothing measurable.
constexpr int kHookEvery = 1000;

// The time budget of the current call from the engine. Scripts run on the main thread only; the budget is per
// thread all the same, so that a state used elsewhere (a test, a tool) keeps its own.
struct TCallClock {
  int depth = 0;          // TLuaCall entries alive
  bool running = false;   // Lua (not the engine) has the time now
  bool expired = false;   // the call overran; every later instruction of it fails
  bool logged = false;    // the overrun has its log line
  Clock::time_point started;
  Clock::time_point since;
  Clock::duration used{};
};
thread_local TCallClock gClock;
thread_local int gNesting = 0;
// TLuaCall entries that run Lua (not budget-only) alive: while there is none, the engine holds its states.
thread_local int gInsideLua = 0;

void SetRunning(bool running) {
  TCallClock& c = gClock;
  if (c.running == running) return;
  if (running)
    c.since = Clock::now();
  else
    c.used += Clock::now() - c.since;
  c.running = running;
}

Clock::duration UsedNow() {
  const TCallClock& c = gClock;
  return c.used + (c.running ? Clock::now() - c.since : Clock::duration::zero());
}

// --- Memory -----------------------------------------------------------------------------------------------

// Wraps the state's own allocator and counts what the state holds. LuaJIT on x86_64 keeps its own allocator
// for states made by luaL_newstate (lua_newstate may refuse a foreign one), so the bound sits in front of it.
struct TLuaMemory {
  lua_Alloc base;
  void* baseData;
  std::size_t used;
  bool logged;
};

// How far past the limit the engine's own allocations may go while no call into Lua is under way. Between
// calls the engine works on the state outside any protected call (it pushes the error handler, reads the error,
// the collector shrinks its tables): a refusal there could not be caught and would end the process. Scripts
// never reach the reserve: inside a call the limit itself holds.
constexpr std::size_t kEngineReserve = std::size_t(4) << 20;

void* LimitedAlloc(void* ud, void* block, std::size_t oldSize, std::size_t newSize) {
  auto* m = static_cast<TLuaMemory*>(ud);
  std::size_t old = block != nullptr ? oldSize : 0;
  const std::size_t limit = gLimits.stateBytes + (gInsideLua == 0 ? kEngineReserve : 0);
  if (newSize > old && m->used - old + newSize > limit) {
    // Refused: Lua raises "not enough memory" where the allocation was asked for. One line per episode, not
    // one per refusal.
    if (!m->logged) {
      m->logged = true;
      LogWrite(StrPrintf("Lua error: not enough memory: a script state passed its limit of %d MB",
                         static_cast<int>(gLimits.stateBytes >> 20)));
    }
    return nullptr;
  }
  void* result = m->base(m->baseData, block, oldSize, newSize);
  if (newSize == 0)
    m->used -= old;
  else if (result != nullptr)
    m->used = m->used - old + newSize;
  if (m->logged && m->used < gLimits.stateBytes / 2) m->logged = false;
  return result;
}

TLuaMemory* GetMemory(lua_State* L) {
  void* ud = nullptr;
  return lua_getallocf(L, &ud) == &LimitedAlloc ? static_cast<TLuaMemory*>(ud) : nullptr;
}

// --- Time -------------------------------------------------------------------------------------------------

// Engine time does not count, but a call that keeps calling the engine for ever is stopped all the same once
// its whole time reaches this many times the limit.
constexpr int kWallFactor = 12;

bool Overdue() {
  const TCallClock& c = gClock;
  if (c.depth == 0) return false;
  if (c.expired || UsedNow() > std::chrono::milliseconds(gLimits.callMs)) return true;
  return Clock::now() - c.started > std::chrono::milliseconds(gLimits.callMs) * kWallFactor;
}

void TimeHook(lua_State* L, lua_Debug*) {
  if (!Overdue()) {
    // Back to the normal pace once an overrun call has ended.
    if (lua_gethookcount(L) != kHookEvery) lua_sethook(L, &TimeHook, LUA_MASKCOUNT, kHookEvery);
    return;
  }
  LuaRaiseTimeLimit(L);
}

// --- Library wrappers -------------------------------------------------------------------------------------

// Calls upvalue 1 with every argument and returns all its results.
int CallUpvalue(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

const char kBinaryRefused[] = "binary chunk refused: scripts load from source text only";

bool IsBinary(const char* text, std::size_t size) { return size > 0 && text[0] == LUA_SIGNATURE[0]; }

// load and loadstring (one function in LuaJIT: chunk, name, mode, env) with the mode forced to text. LuaJIT
// does not verify bytecode, so a hand-made binary chunk could do anything.
int TextOnlyLoad(lua_State* L) {
  lua_settop(L, 4);
  std::size_t size = 0;
  const char* text = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &size) : nullptr;
  bool refused = text != nullptr && IsBinary(text, size);
  if (!refused) {
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    CallUpvalue(L);
    // A reader function's pieces reach the mode check only inside the loader.
    refused = lua_isnil(L, 1) && lua_isstring(L, 2) && std::strstr(lua_tostring(L, 2), "wrong mode") != nullptr;
  }
  if (!refused) return lua_gettop(L);
  LogWrite(StrPrintf("Lua error: %s", kBinaryRefused));
  lua_pushnil(L);
  lua_pushstring(L, kBinaryRefused);
  return 2;
}

// coroutine.resume: each resume nests the C stack, so nesting is bounded.
int GuardedResume(lua_State* L) {
  TLuaNesting nesting(L);
  if (!nesting.Allowed()) {
    lua_pushboolean(L, 0);
    lua_pushliteral(L, "C stack overflow");
    return 2;
  }
  return CallUpvalue(L);
}

// The function coroutine.wrap returns, bounded like resume.
int GuardedWrapped(lua_State* L) {
  {
    TLuaNesting nesting(L);
    if (nesting.Allowed()) return CallUpvalue(L);
  }
  return luaL_error(L, "C stack overflow");
}

int GuardedWrap(lua_State* L) {
  lua_settop(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 1, 1);
  lua_pushcclosure(L, &GuardedWrapped, 1);
  return 1;
}

// xpcall with the handler run once the error has unwound, as an ordinary call. LuaJIT runs a handler inside
// the error machinery, where the time hook cannot fire: a handler that loops for ever after the time limit
// raised its error would hang the engine. Written in Lua, so that a coroutine may still yield inside.
const char kXpcall[] =
    "local pcall = pcall\n"
    "local function finish(handler, ok, ...)\n"
    "  if ok then return true, ... end\n"
    "  local handled, value = pcall(handler, (...))\n"
    "  if handled then return false, value end\n"
    "  return false, 'error in error handling'\n"
    "end\n"
    "return function(f, handler, ...)\n"
    "  return finish(handler, pcall(f, ...))\n"
    "end\n";

// Replaces t[name] (t on top of the stack) with a C closure holding the old value.
void WrapField(lua_State* L, const char* name, lua_CFunction wrapper) {
  lua_getfield(L, -1, name);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushcclosure(L, wrapper, 1);
  lua_setfield(L, -2, name);
}

void SetFieldNil(lua_State* L, int table, const char* name) {
  if (!lua_istable(L, table)) return;
  lua_pushnil(L);
  lua_setfield(L, table < 0 ? table - 1 : table, name);
}

// Only version facts and switching the compiler off remain of the jit library: jit.on would let loops run as
// machine code that the time hook never sees, jit.attach and jit.util hand out the compiler's internals and
// native addresses.
void TrimJit(lua_State* L) {
  static const char* const kKept[] = {"version", "version_num", "os", "arch", "status", "off", "flush"};
  lua_getglobal(L, "jit");
  if (lua_istable(L, -1)) {
    lua_newtable(L);
    for (const char* name : kKept) {
      lua_getfield(L, -2, name);
      lua_setfield(L, -2, name);
    }
    // Empty the shared table in place (package.loaded.jit is the same one), then refill it.
    lua_pushnil(L);
    while (lua_next(L, -3) != 0) {
      lua_pop(L, 1);
      lua_pushvalue(L, -1);
      lua_pushnil(L);
      lua_rawset(L, -5);
    }
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, -5);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// Strips the raw-pointer methods from string.buffer: with them a script could read any address.
void TrimBuffer(lua_State* L, int loaded) {
  lua_getglobal(L, "package");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, "preload");
  lua_getfield(L, -1, "string.buffer");
  if (lua_isfunction(L, -1)) {
    lua_pushliteral(L, "string.buffer");
    if (lua_pcall(L, 1, 1, 0) == 0 && lua_istable(L, -1)) {
      lua_getfield(L, -1, "new");
      if (lua_pcall(L, 0, 1, 0) == 0 && lua_getmetatable(L, -1)) {
        SetFieldNil(L, -1, "ref");
        SetFieldNil(L, -1, "reserve");
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
      lua_setfield(L, loaded, "string.buffer");
    } else {
      lua_pop(L, 1);
    }
    SetFieldNil(L, -1, "string.buffer");
  } else {
    lua_pop(L, 1);
  }
  lua_pop(L, 2);
}

}  // namespace

str LuaBoundedText(lua_State* L, int index) {
  std::size_t size = 0;
  const char* text = lua_tolstring(L, index, &size);
  std::size_t cut = kLuaTextArgBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  LogWrite(StrPrintf("Warning: a text of %d bytes from a script was cut to %d bytes", static_cast<int>(size),
                     static_cast<int>(cut)));
  return str(text, static_cast<int>(cut));
}

const TLuaLimits& LuaGetLimits() { return gLimits; }
void LuaSetLimits(const TLuaLimits& limits) { gLimits = limits; }

lua_State* LuaNewState() {
  lua_State* L = luaL_newstate();
  if (L != nullptr) LuaApplyLimits(L);
  return L;
}

// The last resort when a Lua error finds no protected call: LuaJIT ends the process after this returns. The
// engine keeps its own calls protected or within the reserve, so this is a fault of the engine; it leaves a line.
int LuaPanic(lua_State* L) {
  const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(no message)";
  LogWriteAndTell(StrPrintf("ERROR: Lua error outside a protected call, the program ends: %s", message));
  return 0;
}

void LuaApplyLimits(lua_State* L) {
  lua_atpanic(L, &LuaPanic);
  if (GetMemory(L) == nullptr) {
    auto* m = new TLuaMemory{nullptr, nullptr, 0, false};
    m->base = lua_getallocf(L, &m->baseData);
    // What the state holds already is counted from its collector's total.
    m->used = static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
    lua_setallocf(L, &LimitedAlloc, m);
  }
  lua_sethook(L, &TimeHook, LUA_MASKCOUNT, kHookEvery);
}

void LuaCloseState(lua_State* L) {
  if (L == nullptr) return;
  TLuaMemory* m = GetMemory(L);
  // LuaJIT releases its own allocator's arena at close only when it finds that allocator in place.
  if (m != nullptr) lua_setallocf(L, m->base, m->baseData);
  lua_close(L);
  delete m;
}

int LuaLoadText(lua_State* L, const char* text, std::size_t size, const char* chunkName) {
  if (IsBinary(text, size)) {
    const char* name = chunkName[0] == '@' || chunkName[0] == '=' ? chunkName + 1 : chunkName;
    lua_pushfstring(L, "%s: %s", name, kBinaryRefused);
    return LUA_ERRSYNTAX;
  }
  return luaL_loadbufferx(L, text, size, chunkName, "t");
}

void LuaSandboxLibraries(lua_State* L) {
  int top = lua_gettop(L);
  // The FFI loads itself on demand the first time a chunk holds a 64-bit literal, and then answers
  // require("ffi"). Loading it now, and dropping it from the loaded modules, leaves no way to it.
  // The module stays referenced from the registry (out of scripts' reach): LuaJIT's type state points into it
  // and must not see it collected.
  lua_pushcfunction(L, &luaopen_ffi);
  lua_call(L, 0, 1);
  lua_pushlightuserdata(L, const_cast<char*>(&kFfiKey));
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  int loaded = lua_gettop(L);
  if (lua_istable(L, loaded)) {
    for (const char* name : {"ffi", "jit.opt", "jit.util", "jit.profile"}) SetFieldNil(L, loaded, name);
  }

  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "preload");
    for (const char* name : {"ffi", "jit.util", "jit.profile"}) SetFieldNil(L, -1, name);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  if (lua_istable(L, loaded)) TrimBuffer(L, loaded);
  TrimJit(L);
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);

  lua_pushvalue(L, LUA_GLOBALSINDEX);
  WrapField(L, "load", &TextOnlyLoad);
  WrapField(L, "loadstring", &TextOnlyLoad);
  lua_getfield(L, -1, "coroutine");
  if (lua_istable(L, -1)) {
    WrapField(L, "resume", &GuardedResume);
    WrapField(L, "wrap", &GuardedWrap);
  }
  lua_pop(L, 1);
  lua_getfield(L, -1, "string");
  if (lua_istable(L, -1)) {
    SetFieldNil(L, -1, "dump");
    LuaInstallBoundedPatterns(L);
  }
  lua_pop(L, 1);
  // A finalizer runs with the time hook off; newproxy is the only way a script makes one.
  SetFieldNil(L, -1, "newproxy");
  if (luaL_loadbuffer(L, kXpcall, sizeof kXpcall - 1, "=xpcall") == 0) {
    lua_call(L, 0, 1);
    lua_setfield(L, -2, "xpcall");
  }
  lua_pop(L, 1);

  // Every string shares one metatable; a script that replaced its __index would change what s:sub() means
  // for every other script. getmetatable("") now answers with this text instead of the table.
  lua_pushliteral(L, "");
  if (lua_getmetatable(L, -1)) {
    lua_pushliteral(L, "string");
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
  }
  lua_settop(L, top);
}

// --- Calls ------------------------------------------------------------------------------------------------

TLuaCall::TLuaCall() : TLuaCall(kBudgetOnly) {
  entersLua_ = true;
  ++gInsideLua;
  SetRunning(true);
}

TLuaCall::TLuaCall(TBudgetOnly) : wasRunning_(gClock.running), entersLua_(false) {
  TCallClock& c = gClock;
  if (c.depth++ == 0) {
    c.used = Clock::duration::zero();
    c.started = Clock::now();
    c.expired = false;
    c.logged = false;
    c.running = false;
  }
}

TLuaCall::~TLuaCall() {
  if (entersLua_) --gInsideLua;
  SetRunning(wasRunning_);
  if (--gClock.depth == 0) {
    gClock.expired = false;
    gClock.running = false;
  }
}

TLuaEngineCall::TLuaEngineCall(lua_State* L) : L_(L), wasRunning_(gClock.running) { SetRunning(false); }
TLuaEngineCall::~TLuaEngineCall() {
  SetRunning(wasRunning_);
  // A loop that mostly waits in the engine runs few instructions between two looks of the hook: when the call
  // is overdue the very next instruction stops it.
  if (Overdue()) lua_sethook(L_, &TimeHook, LUA_MASKCOUNT, 1);
}

TLuaNesting::TLuaNesting(lua_State*) : allowed_(++gNesting <= gLimits.coroutineDepth) {
  if (!allowed_) LogWrite(str("Lua error: C stack overflow (calls nested too deep)"));
}
TLuaNesting::~TLuaNesting() { --gNesting; }

bool LuaCallOverdue() { return Overdue(); }

void LuaRaiseTimeLimit(lua_State* L) {
  gClock.expired = true;
  // Name the script by the innermost Lua function that runs.
  str where;
  lua_Debug ar;
  for (int level = 0; lua_getstack(L, level, &ar) != 0; ++level) {
    if (lua_getinfo(L, "Sl", &ar) != 0 && ar.currentline > 0) {
      where = StrPrintf("%s:%d: ", ar.short_src, ar.currentline);
      break;
    }
  }
  str message = StrPrintf("%sscript stopped: one call ran longer than %d ms", where.CStr(), gLimits.callMs);
  if (!gClock.logged) {
    gClock.logged = true;
    LogWrite(StrPrintf("Lua error: %s", message.CStr()));
  }
  // From now on every instruction of this call fails, so a pcall that catches the error cannot go on.
  lua_sethook(L, &TimeHook, LUA_MASKCOUNT, 1);
  lua_pushstring(L, message.CStr());
  lua_error(L);
  // lua_error does not return.
  __builtin_unreachable();
}

}  // namespace QB50
