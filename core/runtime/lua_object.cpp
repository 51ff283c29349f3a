// Registry-held Lua values.
#include "core/runtime/lua_object.h"

#include <lua.hpp>

#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

// Registry keys: the addresses of these objects.
const char kMainStateKey = 0;
const char kTableHolderKey = 0;

// An entry that was never set reads as nil, for which lua_touserdata gives null, so callers see
// unset and cleared alike. The stack is left as it was.
void* RegistryPointer(lua_State* L, const void* key) {
  lua_pushlightuserdata(L, const_cast<void*>(key));
  lua_rawget(L, LUA_REGISTRYINDEX);
  void* p = lua_touserdata(L, -1);
  lua_pop(L, 1);
  return p;
}

void SetRegistryPointer(lua_State* L, const void* key, void* value) {
  lua_pushlightuserdata(L, const_cast<void*>(key));
  // Assigning nil removes the entry from the registry.
  if (value) lua_pushlightuserdata(L, value); else lua_pushnil(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

// Until LuaSetMainState has run in this universe the answer is L itself, so a wrapper made from a
// coroutine before then works on that coroutine's state.
lua_State* LuaGetMainState(lua_State* L) {
  if (L == nullptr) return nullptr;
  auto* main = static_cast<lua_State*>(RegistryPointer(L, &kMainStateKey));
  return main ? main : L;
}

void LuaSetMainState(lua_State* L) { SetRegistryPointer(L, &kMainStateKey, L); }

// --- TLuaObjectWrapper ------------------------------------------------------------------------------------

TLuaObjectWrapper::~TLuaObjectWrapper() { Clear(); }

void TLuaObjectWrapper::Store(lua_State* L) {
  // With nothing on the stack there is nothing to pop; moving the key below the top would reach under the
  // current frame.
  if (L == nullptr || lua_gettop(L) < 1) return;
  lua_State* main = LuaGetMainState(L);
  // The old entry lives in another state's registry, where the write below would not replace it.
  if (L_ != nullptr && L_ != main) Clear();
  L_ = main;
  lua_pushlightuserdata(L, this);
  // lua_rawset expects the key below the value, so value, key is turned into key, value; the call
  // then pops both.
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

void TLuaObjectWrapper::Push() const { Push(L_); }

void TLuaObjectWrapper::Push(lua_State* L) const {
  if (L == nullptr) return;
  if (L_ == nullptr) {
    lua_pushnil(L);
    return;
  }
  lua_pushlightuserdata(L, const_cast<TLuaObjectWrapper*>(this));
  lua_rawget(L, LUA_REGISTRYINDEX);
}

// L_ stays set, so a later Push gives nil and clearing twice does no harm. The destructor comes
// through here too, so the Lua state must still be open when a wrapper that has one is destroyed.
void TLuaObjectWrapper::Clear() {
  if (L_ == nullptr) return;
  lua_pushlightuserdata(L_, this);
  lua_pushnil(L_);
  lua_rawset(L_, LUA_REGISTRYINDEX);
}

void* TLuaObjectWrapper::GetUserdataPointer() const {
  if (L_ == nullptr) return nullptr;
  Push();
  void* p = nullptr;
  // Light userdata has a type of its own and is turned away, and the size check keeps the read of
  // the first word inside the block.
  if (lua_type(L_, -1) == LUA_TUSERDATA && lua_objlen(L_, -1) >= sizeof(void*))
    p = *static_cast<void**>(lua_touserdata(L_, -1));
  lua_pop(L_, 1);
  return p;
}

// --- TLuaTable --------------------------------------------------------------------------------------------

TLuaTable::TLuaTable(lua_State* L) : TLuaObjectWrapper(L) { Store(L); }

// Both wrappers end up referring to the same Lua table, each through its own registry entry, so
// either can be destroyed first. The table's contents are not copied.
TLuaTable::TLuaTable(const TLuaTable& other) : TLuaObjectWrapper(other.GetLuaState()) {
  lua_State* L = GetLuaState();
  if (L == nullptr) return;
  other.Push();
  Store(L);
}

bool TLuaTable::IsTable() const {
  lua_State* L = GetLuaState();
  if (L == nullptr) return false;
  Push();
  bool table = lua_istable(L, -1);
  lua_pop(L, 1);
  return table;
}

namespace {
void PushKey(lua_State* L, const char* key) { lua_pushstring(L, key); }
void PushKey(lua_State* L, double key) { lua_pushnumber(L, key); }
}  // namespace

// Leaves only the field on the stack and returns its index, which is at least 1, so 0 is free to
// mean no state or no table, with nothing pushed. With three values on the stack, the table goes
// to 4 and the key to 5; the lookup replaces the key with the field, and removing the table moves
// it down to 4, the result. A missing key still succeeds, with nil pushed.
template <class K>
int TLuaTable::PushField(K key) const {
  lua_State* L = GetLuaState();
  if (L == nullptr) return 0;
  int top = lua_gettop(L);
  Push();
  if (!lua_istable(L, -1)) {
    lua_settop(L, top);
    return 0;
  }
  PushKey(L, key);
  // Raw access: a metatable's __index could raise an error with no protected call around it.
  lua_rawget(L, -2);
  lua_remove(L, -2);
  return top + 1;
}

// On true the value stays on the wrapper's own state, and the caller has to pop it.
bool TLuaTable::Lookup(const char* key) const {
  int top = PushField(key);
  if (top == 0) return false;
  if (lua_isnil(GetLuaState(), -1)) {
    // PushField returned the index of the nil, so one less is the height before the call.
    lua_settop(GetLuaState(), top - 1);
    return false;
  }
  return true;
}

bool TLuaTable::Lookup(double key) const {
  int top = PushField(key);
  if (top == 0) return false;
  if (lua_isnil(GetLuaState(), -1)) {
    lua_settop(GetLuaState(), top - 1);
    return false;
  }
  return true;
}

namespace {

// The value on top as text (a number converted on a copy, so a table key is never changed), else def; pops it.
str PopStringOr(lua_State* L, const str& def) {
  str out = def;
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
    lua_pushvalue(L, -1);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    out = str(s, static_cast<int>(len));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return out;
}

double PopNumberOr(lua_State* L, double def) {
  // lua_isnumber also accepts strings that convert: "12" reads as 12, while "abc" gives the
  // default.
  double out = lua_isnumber(L, -1) ? static_cast<double>(lua_tonumber(L, -1)) : def;
  lua_pop(L, 1);
  return out;
}

}  // namespace

str TLuaTable::GetString(const char* key, const str& def) const {
  return PushField(key) ? PopStringOr(GetLuaState(), def) : def;
}
str TLuaTable::GetString(double key, const str& def) const {
  return PushField(key) ? PopStringOr(GetLuaState(), def) : def;
}
double TLuaTable::GetNumber(const char* key, double def) const {
  return PushField(key) ? PopNumberOr(GetLuaState(), def) : def;
}
double TLuaTable::GetNumber(double key, double def) const {
  return PushField(key) ? PopNumberOr(GetLuaState(), def) : def;
}

TLuaTable* TLuaTable::GetTable(double key) const {
  if (!PushField(key)) return nullptr;
  lua_State* L = GetLuaState();
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return nullptr;
  }
  // The constructor pops the field into the registry, which restores the stack height.
  return new TLuaTable(L);
}

TLuaTable* TLuaTable::GetTable(const char* key) const {
  if (!PushField(key)) return nullptr;
  lua_State* L = GetLuaState();
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return nullptr;
  }
  return new TLuaTable(L);
}

void TLuaTable::GetFloat4(double key, float out[4], float d0, float d1, float d2, float d3) const {
  const float defaults[4] = {d0, d1, d2, d3};
  // Filled in first, so the early return below still leaves all four set. With defaults of 1, an
  // inner table {0.5, nil, 2} gives 0.5, 1, 2, 1.
  for (int i = 0; i < 4; ++i) out[i] = defaults[i];
  TLuaTable* inner = GetTable(key);
  if (inner == nullptr) return;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(inner->GetNumber(double(i + 1), defaults[i]));
  delete inner;
}

// --- Held argument tables ---------------------------------------------------------------------------------

void LuaSetTableHolder(lua_State* L, TLuaTableHolder* holder) { SetRegistryPointer(L, &kTableHolderKey, holder); }

TLuaTableHolder* LuaGetTableHolder(lua_State* L) {
  return static_cast<TLuaTableHolder*>(RegistryPointer(L, &kTableHolderKey));
}

TLuaTable* LuaTableArg(lua_State* L, int index) {
  TLuaTableHolder* holder = LuaGetTableHolder(L);
  // Checked before anything is created, since without a holder the new table would have no owner.
  if (holder == nullptr) return nullptr;
  // The constructor pops what it stores, so it gets a copy and the call's arguments keep their
  // positions.
  lua_pushvalue(L, index);
  auto* table = new TLuaTable(L);
  holder->HoldTable(table);
  return table;
}

void LuaPushRawGlobal(lua_State* L, const char* name) {
  lua_pushstring(L, name);
  lua_rawget(L, LUA_GLOBALSINDEX);
}

void LuaSetRawGlobal(lua_State* L, const char* name) {
  lua_pushstring(L, name);
  // The name has to lie below the value for lua_rawset, which pops both.
  lua_insert(L, -2);
  lua_rawset(L, LUA_GLOBALSINDEX);
}

str LuaErrorText(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TSTRING:
    case LUA_TNUMBER: {
      // lua_tolstring turns a number into a string in place; working on a copy leaves the caller's
      // value a number.
      lua_pushvalue(L, index);
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      str out(s, static_cast<int>(len));
      lua_pop(L, 1);
      return out;
    }
    case LUA_TNIL:
    case LUA_TNONE:
      return str("nil");
    case LUA_TBOOLEAN:
      return str(lua_toboolean(L, index) ? "true" : "false");
    default:
      return StrPrintf("(error object is a %s value)", lua_typename(L, lua_type(L, index)));
  }
}

}  // namespace QB50
