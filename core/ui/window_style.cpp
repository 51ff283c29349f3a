// Window styles.
#include "core/ui/window_style.h"

#include <lua.hpp>

#include "core/runtime/log.h"
#include "core/runtime/lua_bind.h"
#include "core/runtime/lua_object.h"
#include "core/runtime/str_format.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"

namespace QB50 {

namespace {

// Turns values of a Lua style table into C++ ones. A getter takes its lua_State from State(), has
// Lookup leave the value on that state's stack, converts the top and lets TStackGuard drop what
// was pushed. The window manager and its script are asked for anew on every call, and either may
// be absent.
TWindowScript* Script() {
  TWindowManager* wm = TWindowManager::Instance();
  return wm ? wm->GetScript() : nullptr;
}

// Restores the stack top on every way out of a getter.
class TStackGuard {
 public:
  // A null state is allowed: the getters build the guard before Lookup has checked for one, and
  // the destructor then does nothing.
  explicit TStackGuard(lua_State* L) : L_(L), top_(L ? lua_gettop(L) : 0) {}
  ~TStackGuard() {
    if (L_) lua_settop(L_, top_);
  }
  TStackGuard(const TStackGuard&) = delete;
  TStackGuard& operator=(const TStackGuard&) = delete;

 private:
  lua_State* L_;
  int top_;
};

}  // namespace

lua_State* TWindowStyle::State() const {
  lua_State* own = table_ ? table_->GetLuaState() : nullptr;
  // The script's state only when the table lives there: a registry key means nothing in another Lua universe.
  if (TWindowScript* script = Script())
    if (own == nullptr || LuaGetMainState(script->GetLuaState()) == own) return script->GetLuaState();
  return own;
}

bool TWindowStyle::Lookup(const char* key, bool useDefault) const {
  lua_State* L = State();
  if (L == nullptr || table_ == nullptr) return false;
  table_->Push(L);
  const int own = lua_gettop(L);
  // Each round holds the own table and, above it, the table being searched. If the own table lacks
  // "w", the default style lacks it and the default's parent has w = 5, the third round finds it.
  // Success leaves two slots, the own table and the value over it, and the getters' guard drops
  // both.
  for (;;) {
    const bool currentIsOwn = lua_gettop(L) == own;
    if (lua_istable(L, -1))
      lua_getfield(L, -1, key);
    else
      lua_getglobal(L, key);
    if (!lua_isnil(L, -1)) {
      if (!currentIsOwn) lua_remove(L, -2);
      return true;
    }
    lua_pop(L, 1);
    if (useDefault) {
      lua_getglobal(L, "gCurrentDefaultStyle");
      useDefault = false;
    } else {
      if (lua_istable(L, -1))
        lua_getfield(L, -1, "parent");
      else
        lua_pushnil(L);
      // Removing the table just searched keeps the next one directly above the own table; the own
      // table itself stays, because the depth test and the cleanup count from it.
      if (!currentIsOwn) lua_remove(L, -2);
    }
    if (!lua_istable(L, -1)) {
      // The own table below goes too: a failed lookup leaves nothing.
      lua_settop(L, own - 1);
      return false;
    }
  }
}

double TWindowStyle::GetNumber(const char* key, double def) const {
  TStackGuard guard(State());
  if (!Lookup(key, true)) return def;
  // The default covers only an absent key: the string "12" gives 12, while a table or a boolean
  // gives 0.
  return static_cast<double>(lua_tonumber(State(), -1));
}

int TWindowStyle::GetInt(const char* key, int def) const {
  return LuaNumberToInt(static_cast<lua_Number>(GetNumber(key, static_cast<double>(def))));
}

str TWindowStyle::GetString(const char* key, const str& def) const {
  TStackGuard guard(State());
  if (!Lookup(key, true)) return def;
  // The result is built before the guard's destructor runs, so the Lua string is still on the
  // stack while it is read.
  return LuaToStr(State(), -1);
}

bool TWindowStyle::GetBool(const char* key, bool def) const {
  lua_State* L = State();
  TStackGuard guard(L);
  if (!Lookup(key, true)) return def;
  TWindowScript* script = Script();
  // PopBool works on the script's own state, so it fits only when the value was pushed there.
  if (script != nullptr && script->GetLuaState() == L) return script->PopBool();
  // Without a script host: the same rules as TScript::PopBool.
  int type = lua_type(L, -1);
  if (type == LUA_TBOOLEAN) return lua_toboolean(L, -1) != 0;
  if (type == LUA_TNUMBER) return lua_tonumber(L, -1) != 0;
  if (type == LUA_TSTRING) LogWrite(StrPrintf("PopBool used on lua string %s", lua_tostring(L, -1)));
  return false;
}

TLuaTable* TWindowStyle::GetTable(const char* key) const {
  lua_State* L = State();
  TStackGuard guard(L);
  if (!Lookup(key, true)) return nullptr;
  return new TLuaTable(L);
}

TLuaFunction* TWindowStyle::GetFunction(const char* key) const {
  lua_State* L = State();
  TStackGuard guard(L);
  if (!Lookup(key, true)) return nullptr;
  return new TLuaFunction(L);
}

}  // namespace QB50
