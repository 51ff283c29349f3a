// Lua values kept alive from C++: the value sits in the Lua registry under a light-userdata key made from the
// wrapper's own address, and leaves the registry when the wrapper is destroyed. Tables and functions have their
// own wrappers; table arguments of bound calls are kept by the script host until its next entry.
#pragma once

#include "core/runtime/str.h"

struct lua_State;

namespace QB50 {

// The state a wrapper works on: the main thread of L's Lua universe when the host has named it, else L itself.
// Wrappers keep the main thread because a coroutine's own state dies with the coroutine while the registry that
// holds the values is shared by all of them.
lua_State* LuaGetMainState(lua_State* L);
void LuaSetMainState(lua_State* L);

class TLuaObjectWrapper {
 public:
  explicit TLuaObjectWrapper(lua_State* L = nullptr) : L_(L ? LuaGetMainState(L) : nullptr) {}
  virtual ~TLuaObjectWrapper();
  // The key is the object's address, so a copy would share (and then remove) another object's entry.
  TLuaObjectWrapper(const TLuaObjectWrapper&) = delete;
  TLuaObjectWrapper& operator=(const TLuaObjectWrapper&) = delete;

  // Pops the value on top of L's stack into the registry under this object's key, replacing what was kept.
  // An empty stack stores nothing.
  void Store(lua_State* L);
  // Pushes the kept value (nil when nothing is kept) onto the wrapper's state. Does nothing without a state.
  void Push() const;
  // Pushes the kept value onto L, which must belong to the same Lua universe (a coroutine of it, say).
  void Push(lua_State* L) const;
  // Drops the kept value from the registry.
  void Clear();
  // The pointer in the first word of the kept value when it is a full userdata, else null.
  void* GetUserdataPointer() const;

  lua_State* GetLuaState() const { return L_; }
  const void* GetKey() const { return this; }

 private:
  lua_State* L_;
};

// The member of TLuaMessageWrapper that holds the Lua message value.
using TLuaMessage = TLuaObjectWrapper;

// A Lua table held from C++. Keys are strings or numbers; every getter leaves the stack as it found it, and a
// kept value that is not a table answers every lookup with the default.
class TLuaTable : public TLuaObjectWrapper {
 public:
  // Pops the top of L's stack into the new wrapper.
  explicit TLuaTable(lua_State* L);
  // A second hold on the value other keeps.
  explicit TLuaTable(const TLuaTable& other);
  TLuaTable& operator=(const TLuaTable&) = delete;

  bool IsTable() const;
  // Pushes t[key] and returns true, or returns false with nothing pushed when it is nil.
  bool Lookup(const char* key) const;
  bool Lookup(double key) const;
  str GetString(const char* key, const str& def = str()) const;
  str GetString(double key, const str& def = str()) const;
  double GetNumber(const char* key, double def = 0) const;
  double GetNumber(double key, double def = 0) const;
  // A new table for t[key] when that is a table, else null. The caller owns it.
  TLuaTable* GetTable(double key) const;
  TLuaTable* GetTable(const char* key) const;
  // Entries 1 to 4 of the table t[key], each defaulting to its own default; all four defaults when t[key]
  // is not a table.
  void GetFloat4(double key, float out[4], float d0, float d1, float d2, float d3) const;

 private:
  // Pushes the table and t[key] (key pushed by pushKey) and returns the stack top before; 0 when not a table.
  template <class K>
  int PushField(K key) const;
};

// A Lua function held from C++.
class TLuaFunction : public TLuaObjectWrapper {
 public:
  // Pops the top of L's stack into the new wrapper.
  explicit TLuaFunction(lua_State* L) : TLuaObjectWrapper(L) { Store(L); }
};

// Keeps the argument tables of bound calls until the host's next entry, when it deletes them.
class TLuaTableHolder {
 public:
  virtual void HoldTable(TLuaTable* table) = 0;

 protected:
  ~TLuaTableHolder() = default;
};

// Names the holder of the tables of L's Lua universe (null: none).
void LuaSetTableHolder(lua_State* L, TLuaTableHolder* holder);
TLuaTableHolder* LuaGetTableHolder(lua_State* L);

// The table argument of a bound call: a copy of the value at index in a new TLuaTable given to the universe's
// holder, which owns it from then on. Null when no script host holds tables for that state.
TLuaTable* LuaTableArg(lua_State* L, int index);

// The text of an error value for the log: strings and numbers as they are, booleans and nil by name, other
// values by their type ("(error object is a table value)").
str LuaErrorText(lua_State* L, int index);

// Pushes the global name as stored, without the metamethods a script may have put on the globals table: the
// engine reads its globals where no script code may run (outside a call's limits and protection).
void LuaPushRawGlobal(lua_State* L, const char* name);
// Sets the global name to the value on top (popped), as stored.
void LuaSetRawGlobal(lua_State* L, const char* name);

}  // namespace QB50
