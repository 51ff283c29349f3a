// A Lua value kept alive from C++: the value sits in the Lua registry under a light-userdata key made from the
// wrapper's own address, and leaves the registry when the wrapper is destroyed.
#pragma once

struct lua_State;

namespace QB50 {

class TLuaObjectWrapper {
 public:
  explicit TLuaObjectWrapper(lua_State* L = nullptr) : L_(L) {}
  virtual ~TLuaObjectWrapper();
  // The key is the object's address, so a copy would share (and then remove) another object's entry.
  TLuaObjectWrapper(const TLuaObjectWrapper&) = delete;
  TLuaObjectWrapper& operator=(const TLuaObjectWrapper&) = delete;

  // Pops the value on top of L's stack into the registry under this object's key, replacing what was kept.
  // An empty stack stores nothing.
  void Store(lua_State* L);
  // Pushes the kept value (nil when nothing is kept). Does nothing without a Lua state.
  void Push() const;
  // Drops the kept value from the registry.
  void Clear();

  lua_State* GetLuaState() const { return L_; }
  const void* GetKey() const { return this; }

 private:
  lua_State* L_;
};

// The member of TLuaMessageWrapper that holds the Lua message value.
using TLuaMessage = TLuaObjectWrapper;

}  // namespace QB50
