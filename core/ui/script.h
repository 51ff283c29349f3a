// The Lua script host: a task that owns a sandboxed Lua state, runs files, strings and functions with one way
// of reporting errors, and runs a script's main function as a coroutine resumed once per update pass.
//
// Coroutines are plain LuaJIT coroutines. The host never calls into a suspended coroutine: code for it is
// compiled and called on the script's own state, and values reach the coroutine with lua_xmove just before it is
// resumed. So GetLuaState is the coroutine's state only while the coroutine runs (inside a C function it
// called); at any other time it is the script's own state.
#pragma once

#include <vector>

#include "core/runtime/lua_bind.h"
#include "core/runtime/lua_object.h"
#include "core/runtime/str.h"
#include "core/runtime/task.h"

struct lua_State;

namespace QB50 {

class TLuaThread;

// Where require looks for modules, inside the asset tree.
constexpr const char* kDefaultPackagePath = "?.lua;scripts/?.lua";

class TScript : public TAnimTask, public TLuaTableHolder {
 public:
  // Without a state the script makes its own and names itself in the global "_SCRIPT". A state handed in is
  // owned from then on (closed by the destructor) and set up the same way.
  explicit TScript(lua_State* L = nullptr);
  ~TScript() override;
  TScript(const TScript&) = delete;
  TScript& operator=(const TScript&) = delete;

  // The task run: resumes the coroutine; once it has ended (or failed) the task stops. The task always stays
  // in its list.
  bool Animate() override;
  // Offered a function (on top of GetLuaState) to run inside the waiting coroutine. The base pops it and
  // declines; a host whose scripts wait for commands queues it and returns true.
  virtual bool InjectFunction();
  // Resumes the coroutine with the top args values of GetLuaState: 0 finished, LUA_YIELD (1) suspended again,
  // other values a Lua error, which is logged (the coroutine is then gone).
  virtual int Resume(int args);
  virtual bool IsThread() const { return false; }

  // The state to push onto and call on now (see the file comment).
  lua_State* GetLuaState() const;
  lua_State* GetOwnState() const { return L_; }
  // The running coroutine's host, or null.
  TScript* GetChild() const { return child_; }

  // Runs a script file of the asset tree. A chunk that returns a function starts it as the script's coroutine,
  // which runs to its first yield before RunFile returns. False (logged) when the file is missing or fails;
  // why, when given, then names the file and what went wrong ("scripts/x.lua:3: ...").
  bool RunFile(const str& name, str* why = nullptr);
  // Compiles and runs text (length bytes, -1 = all of it), keeping results values on the stack (0 = none).
  // Errors are logged with their phase ("parsing" or "running") and handed to the Lua function
  // "LuaErrorMessage" when the scripts define one; the stack is then as it was before the call.
  // A text from a file is named by where: where it is in the file, which its error messages begin with in place
  // of the text.
  bool DoLuaString(const str& text, int length = -1, int results = 0, const str& where = str());
  // Calls the function lying under its args arguments on top of GetLuaState, in protected mode. Returns the Lua
  // error code, with the error message on top in place of the results. While the coroutine waits, the call is
  // first offered to InjectFunction as a closure. A single function result starts a new coroutine.
  int RunFunction(int args, int results);

  // Pop the top value of GetLuaState with Lua's conversions (see the .cpp for the rules).
  str PopString();
  double PopNumber();
  bool PopBool();
  void SetGlobalString(const char* name, const str& value);
  // A new table wrapper for the global when it is a table, else null; the caller owns it.
  TLuaTable* GetGlobalTable(const char* name);
  // Whether the coroutine is suspended, waiting to be resumed.
  bool IsYielded() const;
  // Whether the coroutine is executing now (a C function it called is calling the host).
  bool IsRunning() const;

  // A new coroutine host on this script's state. The stack size is kept for the callers: LuaJIT coroutines
  // share the C stack.
  TLuaThread* CreateThread(int stackSize);
  // Sets package.path (as a Lua value, never spliced into code).
  void SetPackagePath(const str& path);
  const str& GetPackagePath() const { return packagePath_; }

  // Argument tables of bound calls, kept until the host is entered again.
  void HoldTable(TLuaTable* table) override;
  void ReleaseHeldTables();

  // Binds a member of object, or a plain function, to a Lua global of this script's state.
  template <class M>
  void BindMember(const char* name, typename TLuaMemberTraits<M>::Class* object, M method) {
    LuaSetGlobalMember(L_, name, object, method);
  }
  template <class F>
  void BindFunction(const char* name, F function) {
    LuaSetGlobalFunction(L_, name, function);
  }

  // Pushes the host's error handler: it logs "Lua error: %s" and hands the message on as the error value.
  static void PushErrorHandler(lua_State* L);

 protected:
  struct TThreadTag {};
  // A coroutine's host: the state is the coroutine's and is neither set up nor closed here.
  TScript(lua_State* thread, TThreadTag);
  void DeleteChild();

 private:
  void SetupState();
  // The script named by the state's holder: the one whose state this is.
  TScript* Owner();

  lua_State* L_ = nullptr;
  TScript* child_ = nullptr;
  std::vector<TLuaTable*> heldTables_;
  str packagePath_;
  bool pathApplied_ = false;
  bool ownsState_ = false;
  bool noJit_ = false;

 protected:
  bool running_ = false;  // inside lua_resume of this state
};

// The coroutine a TScript runs. It keeps the coroutine object alive in the parent state's registry.
class TLuaThread : public TScript {
 public:
  TLuaThread(lua_State* parent, int stackSize);
  ~TLuaThread() override;

  bool IsThread() const override { return true; }

 private:
  TLuaObjectWrapper* thread_;
};

// Lua's loadfile over the engine's file layer, limited to the asset tree: (name) -> function, or nil and the
// message. Every script state has it as "loadfile".
int LuaLoadFile(lua_State* L);

}  // namespace QB50
