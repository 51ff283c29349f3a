// Registry-held Lua values.
#include "core/runtime/lua_object.h"

#include <lua.hpp>

namespace QB50 {

TLuaObjectWrapper::~TLuaObjectWrapper() { Clear(); }

void TLuaObjectWrapper::Store(lua_State* L) {
  // With nothing on the stack there is nothing to pop; moving the key below the top would reach under the
  // current frame.
  if (L == nullptr || lua_gettop(L) < 1) return;
  if (L_ != nullptr && L_ != L) Clear();
  L_ = L;
  lua_pushlightuserdata(L, this);
  lua_insert(L, -2);
  lua_settable(L, LUA_REGISTRYINDEX);
}

void TLuaObjectWrapper::Push() const {
  if (L_ == nullptr) return;
  lua_pushlightuserdata(L_, const_cast<TLuaObjectWrapper*>(this));
  lua_gettable(L_, LUA_REGISTRYINDEX);
}

void TLuaObjectWrapper::Clear() {
  if (L_ == nullptr) return;
  lua_pushlightuserdata(L_, this);
  lua_pushnil(L_);
  lua_settable(L_, LUA_REGISTRYINDEX);
}

}  // namespace QB50
