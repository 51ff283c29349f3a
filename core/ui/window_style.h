// Window styles: a reader over a Lua style table that falls back to the current default style of the window
// scripts and that style's "parent" chain. Windows made from a script read their settings through it.
#pragma once

#include "core/runtime/str.h"

struct lua_State;

namespace QB50 {

class TLuaFunction;
class TLuaTable;

class TWindowStyle {
 public:
  // The table is not owned; the caller keeps it alive for the style's lifetime.
  explicit TWindowStyle(TLuaTable* table) : table_(table) {}
  virtual ~TWindowStyle() = default;
  TWindowStyle(const TWindowStyle&) = delete;
  TWindowStyle& operator=(const TWindowStyle&) = delete;

  // Leaves the value found for key on the stack of State() and returns true, or leaves nothing and returns
  // false. The search: the style's own table, then (with useDefault) "gCurrentDefaultStyle" and its "parent"
  // chain; the own table's "parent" is not followed while useDefault holds.
  bool Lookup(const char* key, bool useDefault) const;

  // The getters leave the stack as they found it.
  double GetNumber(const char* key, double def) const;
  int GetInt(const char* key, int def) const;
  str GetString(const char* key, const str& def = str()) const;
  bool GetBool(const char* key, bool def) const;
  // New wrappers of the value found, whatever its type, owned by the caller; null when the key is absent.
  TLuaTable* GetTable(const char* key) const;
  TLuaFunction* GetFunction(const char* key) const;

  TLuaTable* GetLuaTable() const { return table_; }
  // The state lookups push onto: the window script's current one (the running coroutine inside a bound call),
  // or the table's own without a window script.
  lua_State* State() const;

 private:
  TLuaTable* table_;
};

}  // namespace QB50
