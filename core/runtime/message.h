// Engine messages: the small typed notes that windows and Lua scripts send each other, and their passage
// to and from Lua as userdata under the "znMessageMetatable" metatable.
#pragma once

#include "core/runtime/lua_object.h"
#include "core/runtime/str.h"

struct lua_State;

namespace QB50 {

class TWindow;

// Class identity for the kind tests: the address of a class's static GetClassId function.
using TClassId = void (*)();

// The registry name of the metatable that the script host registers for message userdata.
constexpr const char* kMessageMetatableName = "znMessageMetatable";

class TMessage {
 public:
  TMessage(int type, str text, TWindow* window) : type(type), text(std::move(text)), window(window) {}
  static TMessage* Create() { return new TMessage(0, str(), nullptr); }
  static void GetClassId();

  virtual const char* GetClassName() const { return "TMessage"; }
  virtual bool IsKindOf(TClassId id) const { return id == &TMessage::GetClassId; }
  virtual bool IsA(TClassId id) const { return id == &TMessage::GetClassId; }
  virtual ~TMessage() = default;

  int type;         // kinds are the window system's (1 close window, 5 quit now, ...)
  str text;
  TWindow* window;  // target window, or null
};

// A message built from the message userdata on top of a Lua stack. It copies that message's fields and keeps the
// Lua value (and so the message it owns) alive in the registry for as long as the wrapper exists.
class TLuaMessageWrapper : public TMessage {
 public:
  // Pops the value. A value that is not a message userdata leaves the wrapper as an empty message (type 0).
  explicit TLuaMessageWrapper(lua_State* L);
  static void GetClassId();

  const char* GetClassName() const override { return "TLuaMessageWrapper"; }
  bool IsKindOf(TClassId id) const override {
    return id == &TLuaMessageWrapper::GetClassId || TMessage::IsKindOf(id);
  }

  const TLuaMessage& GetLuaMessage() const { return luaMessage_; }

 private:
  TLuaMessage luaMessage_;
};

// Pushes a userdata holding the message pointer with the "znMessageMetatable" metatable attached; from then on
// the userdata owns the message (the metatable's "__gc" deletes it).
void PushMessageToLua(lua_State* L, TMessage* message);

// The pointer in the first word of the full userdata at index; null for nil and for anything that is not a full
// userdata.
void* LuaGetUserdataPointer(lua_State* L, int index);

}  // namespace QB50
