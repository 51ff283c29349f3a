// Engine messages and their Lua userdata.
#include "core/runtime/message.h"

#include <lua.hpp>

namespace QB50 {

void TMessage::GetClassId() {}
void TLuaMessageWrapper::GetClassId() {}

namespace {

// True when the value at index is a full userdata carrying the message metatable. Scripts can hand any value to
// the posting functions; reading a message pointer out of some other userdata would read foreign memory.
bool IsMessageUserdata(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*)) return false;
  if (!lua_getmetatable(L, index)) return false;
  lua_getfield(L, LUA_REGISTRYINDEX, kMessageMetatableName);
  bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

}  // namespace

TLuaMessageWrapper::TLuaMessageWrapper(lua_State* L) : TMessage(0, str(), nullptr), luaMessage_(L) {
  if (L == nullptr) return;
  luaMessage_.Store(L);
  luaMessage_.Push(L);
  TMessage* source = IsMessageUserdata(L, -1) ? static_cast<TMessage*>(LuaGetUserdataPointer(L, -1)) : nullptr;
  lua_pop(L, 1);
  if (source != nullptr) {
    type = source->type;
    text = source->text;
    window = source->window;
  }
}

void PushMessageToLua(lua_State* L, TMessage* message) {
  void* block = lua_newuserdata(L, sizeof(TMessage*));
  *static_cast<TMessage**>(block) = message;
  lua_pushstring(L, kMessageMetatableName);
  lua_gettable(L, LUA_REGISTRYINDEX);
  lua_setmetatable(L, -2);
}

void* LuaGetUserdataPointer(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*)) return nullptr;
  return *static_cast<void**>(lua_touserdata(L, index));
}

}  // namespace QB50
