// The Lua script host.
#include "core/ui/script.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/resources/file.h"
#include "core/runtime/log.h"
#include "core/runtime/lua_sandbox.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/ui/builtin_lua.h"
#include "core/ui/script_code.h"

namespace QB50 {

namespace {

const char* Source(const unsigned char* bytes) { return reinterpret_cast<const char*>(bytes); }

// The error handler of every protected call the host makes. It hands the message on, so that the failure
// lines after the call have it too (a handler that returned nothing would leave nil as the error value).
int LuaAlert(lua_State* L) {
  str message = LuaErrorText(L, 1);
  LogContentError(StrPrintf("Lua error: %s", message.CStr()));
  LuaPushStr(L, message);
  return 1;
}

void DiscardDebugText(str text) { (void)text; }

// toparams(t): t[1] .. t[#t] as separate values.
int ToParams(lua_State* L) {
  if (!lua_istable(L, 1)) return 0;
  int n = static_cast<int>(lua_objlen(L, 1));
  if (n <= 0) return 0;
  if (!lua_checkstack(L, n)) return luaL_error(L, "too many values to unpack");
  for (int i = 1; i <= n; ++i) lua_rawgeti(L, 1, i);
  return n;
}

// Compiles a built-in chunk and calls it in protected mode; errors are logged by the handler and skipped.
void RunBuiltIn(lua_State* L, const unsigned char* source, const char* chunkName) {
  int top = lua_gettop(L);
  TScript::PushErrorHandler(L);
  if (luaL_loadbuffer(L, Source(source), std::char_traits<char>::length(Source(source)), chunkName) != 0) {
    LogWrite(StrPrintf("Lua error: %s\n\twhen parsing", LuaErrorText(L, -1).CStr()));
  } else {
    TLuaCall call;
    lua_pcall(L, 0, 0, top + 1);
  }
  lua_settop(L, top);
}

void DisableJit(lua_State* L) {
  lua_getglobal(L, "jit");
  bool haveJit = lua_istable(L, -1);
  lua_pop(L, 1);
  if (haveJit) {
    int top = lua_gettop(L);
    TScript::PushErrorHandler(L);
    if (luaL_loadstring(L, "jit.off()") == 0) {
      TLuaCall call;
      lua_pcall(L, 0, 0, top + 1);
    }
    lua_settop(L, top);
  } else {
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  }
}

// require's searcher over the file layer: each package.path template with "?" replaced by the module name
// (dots become folders) is tried inside the asset tree.
int FileLayerSearcher(lua_State* L) {
  str module(luaL_checkstring(L, 1));
  module.Replace(str("."), str("/"), StrFlags::All);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "path");
  std::string path = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 2);

  std::string tried;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string pattern = path.substr(start, end - start);
    start = end + 1;
    if (pattern.empty()) continue;
    std::string candidate;
    for (char c : pattern) {
      if (c == '?') candidate += module.CStr(); else candidate += c;
    }
    str name(candidate.c_str());
    if (!IsScriptNameInsideAssets(name) || !FileExists(name)) {
      tried += "\n\tno file '" + candidate + "'";
      continue;
    }
    str error;
    TScriptCodePtr code = TScriptCode::Load(name, str(), &error);
    str chunkName = str("@") + name;
    if (!code || luaL_loadbuffer(L, code->GetCode().data(), code->GetCode().size(), chunkName.CStr()) != 0) {
      str message = code ? LuaErrorText(L, -1) : error;
      return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), candidate.c_str(),
                        message.CStr());
    }
    return 1;
  }
  lua_pushstring(L, tried.c_str());
  return 1;
}

// No native code and no file outside the asset tree: package keeps only its preload searcher and gains the
// file layer's; loadfile (and dofile, built on it in Lua) reads through the file layer.
void Sandbox(lua_State* L) {
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_pushstring(L, "");
    lua_setfield(L, -2, "cpath");
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
      lua_pushcfunction(L, FileLayerSearcher);
      lua_rawseti(L, -2, 2);
      for (int i = static_cast<int>(lua_objlen(L, -1)); i > 2; --i) {
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
      }
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  lua_pushcfunction(L, LuaLoadFile);
  lua_setglobal(L, "loadfile");
  lua_pushnil(L);
  lua_setglobal(L, "dofile");
}

}  // namespace

int LuaLoadFile(lua_State* L) {
  str name = LuaToStr(L, 1);
  lua_settop(L, 0);
  if (!IsScriptNameInsideAssets(name)) {
    lua_pushnil(L);
    lua_pushstring(L, StrPrintf("cannot open %s (not in the asset tree)", name.CStr()).CStr());
    return 2;
  }
  str error;
  TScriptCodePtr code = TScriptCode::Load(name, str(), &error);
  if (!code) {
    lua_pushnil(L);
    LuaPushStr(L, error);
    return 2;
  }
  str chunkName = str("@") + name;
  if (luaL_loadbuffer(L, code->GetCode().data(), code->GetCode().size(), chunkName.CStr()) != 0) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  return 1;
}

// --- TScript ----------------------------------------------------------------------------------------------

void TScript::PushErrorHandler(lua_State* L) { lua_pushcfunction(L, LuaAlert); }

TScript::TScript(lua_State* L) : L_(L), ownsState_(true) {
  Stop();
  noJit_ = GetSettingBool(str("nojit"));
  if (L_ == nullptr) {
    L_ = LuaNewState();
    lua_pushlightuserdata(L_, this);
    lua_setglobal(L_, "_SCRIPT");
  } else {
    LuaApplyLimits(L_);
  }
  LuaSetMainState(L_);
  LuaSetTableHolder(L_, this);
  SetupState();
  if (noJit_) DisableJit(L_);
  SetPackagePath(str(kDefaultPackagePath));
}

TScript::TScript(lua_State* thread, TThreadTag) : L_(thread) {
  Stop();
  noJit_ = GetSettingBool(str("nojit"));
}

TScript::~TScript() {
  DeleteChild();
  // A coroutine's host has released the tables already, before letting its coroutine go.
  if (ownsState_ && L_ != nullptr) {
    ReleaseHeldTables();
    if (LuaGetTableHolder(L_) == this) LuaSetTableHolder(L_, nullptr);
    lua_gc(L_, LUA_GCCOLLECT, 0);
    LuaCloseState(L_);
  }
  L_ = nullptr;
}

void TScript::SetupState() {
  static const struct {
    const char* name;
    lua_CFunction open;
    bool jit;
  } kLibraries[] = {
      {"", luaopen_base, false},
      {LUA_LOADLIBNAME, luaopen_package, false},
      {LUA_TABLIBNAME, luaopen_table, false},
      {LUA_STRLIBNAME, luaopen_string, false},
      {LUA_JITLIBNAME, luaopen_jit, true},
  };
  for (const auto& lib : kLibraries) {
    if (lib.jit && noJit_) continue;
    lua_pushcfunction(L_, lib.open);
    lua_pushstring(L_, lib.name);
    lua_call(L_, 1, 0);
  }
  LuaSandboxLibraries(L_);
  Sandbox(L_);
  lua_pushcfunction(L_, LuaAlert);
  lua_setglobal(L_, "_ALERT");
  BindFunction("DebugOut", &DiscardDebugText);
  BindFunction("toparams", &ToParams);
  RunBuiltIn(L_, kLuaSource_sandbox, "=Sandbox");
  RunBuiltIn(L_, kLuaSource_dump_table, "=DumpTable");
  RunBuiltIn(L_, kLuaSource_get_closure, "=GetClosure");
}

lua_State* TScript::GetLuaState() const {
  const TScript* s = this;
  while (s->child_ != nullptr && s->child_->running_) s = s->child_;
  return s->L_;
}

TScript* TScript::Owner() {
  if (L_ == nullptr) return this;
  auto* owner = dynamic_cast<TScript*>(LuaGetTableHolder(L_));
  return owner ? owner : this;
}

void TScript::HoldTable(TLuaTable* table) {
  if (table != nullptr) heldTables_.push_back(table);
}

void TScript::ReleaseHeldTables() {
  TScript* owner = Owner();
  std::vector<TLuaTable*> tables;
  tables.swap(owner->heldTables_);
  for (TLuaTable* table : tables) delete table;
}

bool TScript::IsYielded() const {
  if (child_ != nullptr) return child_->IsYielded();
  return IsThread() && !running_ && lua_status(L_) == LUA_YIELD;
}

bool TScript::IsRunning() const {
  if (child_ != nullptr) return child_->IsRunning();
  return running_;
}

TLuaThread* TScript::CreateThread(int stackSize) { return new TLuaThread(L_, stackSize); }

void TScript::DeleteChild() {
  TScript* child = child_;
  child_ = nullptr;
  delete child;
}

void TScript::SetPackagePath(const str& path) {
  if (pathApplied_ && path == packagePath_) return;
  packagePath_ = path;
  lua_State* L = GetLuaState();
  LuaPushRawGlobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_pushliteral(L, "path");
    LuaPushStr(L, path);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
  if (child_ != nullptr) child_->packagePath_ = path;
  pathApplied_ = true;
}

bool TScript::InjectFunction() {
  lua_pop(GetLuaState(), 1);
  return false;
}

// The whole run is one time budget; each call into Lua in it is marked on its own: between them the engine holds
// the state, and may use the memory reserve for what it does there outside any protected call.
int TScript::RunFunction(int args, int results) {
  TLuaCall budget(TLuaCall::kBudgetOnly);
  ReleaseHeldTables();
  lua_State* L = GetLuaState();

  if (IsYielded() && results <= 1) {
    // The coroutine waits: the call is wrapped into a closure on this (not suspended) state, so that a host
    // can run it inside the coroutine, where it may wait in turn.
    int handler = lua_gettop(L) - args;
    PushErrorHandler(L);
    lua_insert(L, handler);
    LuaPushRawGlobal(L, "GetClosure");
    lua_insert(L, handler + 1);
    int status;
    {
      TLuaCall call;
      status = lua_pcall(L, args + 1, 1, handler);
    }
    lua_remove(L, handler);
    if (status != 0) return status;
    TLuaFunction closure(L);
    closure.Push(L);
    if (InjectFunction()) {
      // The call is queued; a caller that asked for a result finds nil.
      if (results == 1) lua_pushnil(L);
      return 0;
    }
    closure.Push(L);
    args = 0;
  }

  int handler = lua_gettop(L) - args;
  PushErrorHandler(L);
  lua_insert(L, handler);
  int status;
  {
    TLuaCall call;
    status = lua_pcall(L, args, results, handler);
  }
  lua_remove(L, handler);
  // A state that ran into its memory limit gets its garbage back at once, so the next call can run.
  if (status == LUA_ERRMEM) lua_gc(L, LUA_GCCOLLECT, 0);
  if (status != 0) {
    if (results > 1)
      LogWrite(StrPrintf("TScript::RunFunction failure. Too many return results? (%d, FAILURE CODE %d)", results,
                         status));
    return status;
  }

  // A single function result becomes the script's coroutine. Not while a coroutine runs: it is the one
  // calling, and cannot be replaced under its own feet.
  if (results == 1 && lua_isfunction(L, -1) && !IsThread() && !IsYielded() && !IsRunning()) {
    if (GetDue() == -1) Schedule(0, kAnimTaskFromRun);
    DeleteChild();
    child_ = CreateThread(noJit_ ? -1 : 50000);
    child_->packagePath_ = packagePath_;
    // A copy moves, so the caller still finds its one result.
    lua_pushvalue(L, -1);
    lua_xmove(L, child_->L_, 1);
    Resume(0);
  }
  return 0;
}

int TScript::Resume(int args) {
  ReleaseHeldTables();
  lua_State* from = GetLuaState();
  if (child_ != nullptr) {
    if (child_->running_) {
      lua_pop(from, args);
      LogWrite(str("Lua error: cannot resume the script coroutine\n\twhen it is running"));
      return LUA_ERRRUN;
    }
    if (args > 0) lua_xmove(from, child_->L_, args);
    int status = child_->Resume(args);
    if (status == LUA_YIELD) return status;
    DeleteChild();
    return status;
  }
  // A main state has nothing to resume.
  if (!IsThread()) {
    lua_pop(from, args);
    return 0;
  }
  running_ = true;
  int status;
  {
    TLuaCall call;
    status = lua_resume(L_, args);
  }
  running_ = false;
  if (status == LUA_YIELD) {
    // The yielded values are not used by the host; the next resume brings its own.
    lua_settop(L_, 0);
  } else if (status != 0) {
    LogContentError(StrPrintf("Lua error: %s\n\twhen running the script coroutine", LuaErrorText(L_, -1).CStr()));
    lua_pop(L_, 1);
    if (status == LUA_ERRMEM) lua_gc(L_, LUA_GCCOLLECT, 0);
  }
  return status;
}

bool TScript::Animate() {
  int status = Resume(0);
  if (status != LUA_YIELD || !IsYielded()) {
    Stop();
    DeleteChild();
  }
  return true;
}

str TScript::PopString() {
  lua_State* L = GetLuaState();
  str out;
  int type = lua_type(L, -1);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) out = LuaToStr(L, -1);
  lua_pop(L, 1);
  return out;
}

double TScript::PopNumber() {
  lua_State* L = GetLuaState();
  double out = lua_isnumber(L, -1) ? static_cast<double>(lua_tonumber(L, -1)) : 0.0;
  lua_pop(L, 1);
  return out;
}

// nil is false, a boolean itself and a number true unless 0; strings and other types are reported and read as
// false.
bool TScript::PopBool() {
  lua_State* L = GetLuaState();
  bool out = false;
  int type = lua_type(L, -1);
  if (type == LUA_TBOOLEAN) {
    out = lua_toboolean(L, -1) != 0;
  } else if (type == LUA_TNUMBER) {
    out = lua_tonumber(L, -1) != 0;
  } else if (type == LUA_TSTRING) {
    LogWrite(StrPrintf("PopBool used on lua string %s", lua_tostring(L, -1)));
  } else if (type != LUA_TNIL) {
    LogWrite(StrPrintf("PopBool used on a type that isn't a number, a boolean, or nil. (type: %d)", type));
  }
  lua_pop(L, 1);
  return out;
}

void TScript::SetGlobalString(const char* name, const str& value) {
  lua_State* L = GetLuaState();
  LuaPushStr(L, value);
  LuaSetRawGlobal(L, name);
}

TLuaTable* TScript::GetGlobalTable(const char* name) {
  lua_State* L = GetLuaState();
  LuaPushRawGlobal(L, name);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return nullptr;
  }
  return new TLuaTable(L);
}

bool TScript::DoLuaString(const str& text, int length, int results, const str& where) {
  lua_State* L = GetLuaState();
  int top = lua_gettop(L);
  size_t size = static_cast<size_t>(text.ByteLength());
  if (length >= 0) size = std::min(size, static_cast<size_t>(length));
  // A named chunk's errors begin with its name as given ("=" keeps Lua from quoting the text instead).
  const str chunkName = where.HasText() ? str("=") + where : text;
  const char* phase = "running";
  if (LuaLoadText(L, text.CStr(), size, chunkName.CStr()) != 0) {
    phase = "parsing";
  } else if (RunFunction(0, results == 0 ? 1 : results) == 0) {
    if (results == 0) lua_pop(L, 1);
    return true;
  }
  // Lua shortens a long chunk name in its messages: the line names the whole place again.
  str message = StrPrintf("Lua Error: %s\n\twhen %s", LuaErrorText(L, -1).CStr(), phase);
  if (where.HasText()) message = message + str(" ") + where;
  // A run-time error was told by the error handler already; one in the text itself is told here.
  const str line = StrPrintf("DoLuaString %s %s", text.CStr(), message.CStr());
  if (std::strcmp(phase, "parsing") == 0) {
    LogContentError(line);
  } else {
    LogWrite(line);
  }
  lua_settop(L, top);
  LuaPushRawGlobal(L, "LuaErrorMessage");
  if (lua_isfunction(L, -1)) {
    PushErrorHandler(L);
    lua_insert(L, -2);
    LuaPushStr(L, message);
    // The scripts' own function: limited like any call into them.
    TLuaCall call;
    lua_pcall(L, 1, 0, top + 1);
  }
  lua_settop(L, top);
  return false;
}

bool TScript::RunFile(const str& name, str* why) {
  if (name.IsEmpty() || !FileExists(name)) {
    if (why) *why = name + str(": no such file");
    return false;
  }
  str error;
  TScriptCodePtr code = TScriptCode::Load(name, packagePath_, &error);
  lua_State* L = GetLuaState();
  int top = lua_gettop(L);
  bool loaded = false;
  if (code) {
    str chunkName = str("@") + name;
    loaded = luaL_loadbuffer(L, code->GetCode().data(), code->GetCode().size(), chunkName.CStr()) == 0;
    if (!loaded) error = LuaErrorText(L, -1);
  }
  if (!loaded) {
    LogContentError(StrPrintf("Lua error: %s\n\twhen parsing", error.CStr()));
    if (why) *why = error;
    lua_settop(L, top);
    return false;
  }
  int status = RunFunction(0, 1);
  if (status != 0 && why) *why = LuaErrorText(L, -1);
  lua_settop(L, top);
  if (status != 0) {
    LogWrite(StrPrintf("Failed to run script %s: %d", name.CStr(), status));
    return false;
  }
  return true;
}

// --- TLuaThread -------------------------------------------------------------------------------------------

TLuaThread::TLuaThread(lua_State* parent, int stackSize)
    : TScript(lua_newthread(parent), TThreadTag{}), thread_(new TLuaObjectWrapper(parent)) {
  (void)stackSize;
  // The coroutine object lies on the parent's stack; the registry keeps it from being collected.
  thread_->Store(parent);
}

TLuaThread::~TLuaThread() {
  ReleaseHeldTables();
  delete thread_;
  thread_ = nullptr;
}

}  // namespace QB50
