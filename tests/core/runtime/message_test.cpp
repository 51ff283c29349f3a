/*
 * Exercises the two-way traffic between C++ and Lua: messages handed to scripts and wrapped again
 * on the way back, and C++ members called as Lua functions. Both suites share one fixture, which
 * gives every test a fresh Lua state with a message metatable already in the registry. A pushed
 * message belongs to Lua and dies in the metatable's "__gc", and a counter raised by the message
 * destructor shows when that happens. The binding tests run short scripts against a plain object
 * and then compare its fields and the script's globals.
 */
#include "core/runtime/message.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "core/runtime/lua_bind.h"

namespace QB50 {
namespace {

// Shared by all tests in the process, so SetUp sets it back to 0.
int g_messagesDeleted = 0;

class CountedMessage : public TMessage {
 public:
  CountedMessage(int type, str text) : TMessage(type, std::move(text), nullptr) {}
  ~CountedMessage() override { ++g_messagesDeleted; }
};

// The script host registers the real message metatable; this one has what the tests need: "__gc" deletes the
// message, "__index" answers "type" and "name".
int MessageGc(lua_State* L) {
  // The collector owns a pushed message, so this is where it gets deleted. Deleting through the
  // base pointer still reaches the counting destructor because that destructor is virtual.
  delete static_cast<TMessage*>(LuaGetUserdataPointer(L, 1));
  return 0;
}
int MessageIndex(lua_State* L) {
  auto* m = static_cast<TMessage*>(LuaGetUserdataPointer(L, 1));
  std::string key = lua_tostring(L, 2);
  if (m && key == "type") lua_pushnumber(L, m->type);
  else if (m && key == "name") LuaPushStr(L, m->text);
  else lua_pushnil(L);
  return 1;
}

class LuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_newtable(L);
    lua_pushcfunction(L, MessageGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, MessageIndex);
    lua_setfield(L, -2, "__index");
    // Storing the table also pops it, so each test starts with an empty stack, which some of them
    // check.
    lua_setfield(L, LUA_REGISTRYINDEX, kMessageMetatableName);
    g_messagesDeleted = 0;
  }
  void TearDown() override {
    // Closing the state also collects whatever is still alive, so messages left in globals are
    // deleted here.
    if (L) lua_close(L);
  }
  void Run(const char* code) {
    // The chunk runs protected; an error leaves its text on top of the stack for the failure
    // message. A failed ASSERT leaves this helper, not the calling test.
    ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1);
  }
  void FullGc() { lua_gc(L, LUA_GCCOLLECT, 0); }

  lua_State* L = nullptr;
};

using Message = LuaTest;

TEST_F(Message, ClassNamesAndKinds) {
  TMessage* m = TMessage::Create();
  EXPECT_STREQ(m->GetClassName(), "TMessage");
  EXPECT_EQ(m->type, 0);
  EXPECT_TRUE(m->text.IsEmpty());
  EXPECT_TRUE(m->IsKindOf(&TMessage::GetClassId));
  EXPECT_FALSE(m->IsKindOf(&TLuaMessageWrapper::GetClassId));
  delete m;

  // The wrapper takes its value from the top of the stack; nil produces an ordinary empty message.
  lua_pushnil(L);
  TLuaMessageWrapper w(L);
  EXPECT_STREQ(w.GetClassName(), "TLuaMessageWrapper");
  EXPECT_TRUE(w.IsKindOf(&TLuaMessageWrapper::GetClassId));
  EXPECT_TRUE(w.IsKindOf(&TMessage::GetClassId));
  // IsKindOf accepts the object's own class and its base, while IsA on this object accepts the
  // base alone.
  EXPECT_TRUE(w.IsA(&TMessage::GetClassId));
  EXPECT_FALSE(w.IsA(&TLuaMessageWrapper::GetClassId));
}

TEST_F(Message, PushedMessageReachesLuaAndComesBackThroughTheWrapper) {
  // No delete follows in this test: the push hands the message over to Lua.
  PushMessageToLua(L, new CountedMessage(5, "quit now"));
  lua_setglobal(L, "msg");
  Run("seenType, seenName = msg.type, msg.name");
  lua_getglobal(L, "seenType");
  EXPECT_EQ(lua_tonumber(L, -1), 5);
  lua_getglobal(L, "seenName");
  EXPECT_STREQ(lua_tostring(L, -1), "quit now");
  lua_pop(L, 2);

  const int top = lua_gettop(L);
  lua_getglobal(L, "msg");
  auto* wrapper = new TLuaMessageWrapper(L);
  EXPECT_EQ(lua_gettop(L), top);  // the value moved into the registry
  EXPECT_EQ(wrapper->type, 5);
  EXPECT_STREQ(wrapper->text.CStr(), "quit now");
  EXPECT_EQ(wrapper->window, nullptr);

  // Only the wrapper keeps the Lua message alive now.
  Run("msg = nil");
  // With the global gone, a count of 0 after a full collection proves that the wrapper holds a
  // registry reference.
  FullGc();
  EXPECT_EQ(g_messagesDeleted, 0);
  wrapper->GetLuaMessage().Push();
  EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
  // A copy left on the stack would keep the message alive and spoil the last check.
  lua_pop(L, 1);

  // Deleting the wrapper drops the last reference, but the message itself goes in the next
  // collection.
  delete wrapper;
  FullGc();
  EXPECT_EQ(g_messagesDeleted, 1);
}

TEST_F(Message, ValuesThatAreNotMessagesGiveAnEmptyMessage) {
  struct Case {
    const char* name;
    void (*push)(lua_State*);
  };
  // The two full userdata lack the message metatable: one holds a pointer to something else, the
  // other is smaller than a pointer. Reading either as a message would touch the wrong memory.
  const Case cases[] = {
      {"number", [](lua_State* L) { lua_pushnumber(L, 42); }},
      {"string", [](lua_State* L) { lua_pushstring(L, "hello"); }},
      {"light userdata", [](lua_State* L) { lua_pushlightuserdata(L, L); }},
      {"foreign userdata", [](lua_State* L) { *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = L; }},
      {"tiny userdata", [](lua_State* L) { lua_newuserdata(L, 1); }},
      {"empty stack", [](lua_State*) {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(lua_gettop(L), 0);
    c.push(L);
    // With nothing on the stack the constructor must not pop anything either.
    TLuaMessageWrapper w(L);
    EXPECT_EQ(w.type, 0) << c.name;
    EXPECT_TRUE(w.text.IsEmpty()) << c.name;
    EXPECT_EQ(lua_gettop(L), 0) << c.name;  // the value was taken, nothing below it
  }
  lua_pushnil(L);
  EXPECT_EQ(LuaGetUserdataPointer(L, -1), nullptr);
  lua_pop(L, 1);
}

// Every member shape the engine binds, plus a const member.
class Bound {
 public:
  bool IsOn() { return on; }
  void Toggle() { on = !on; }
  void SetValue(int v) { value = v; }
  int GetValue() { return value; }
  void SetName(str s) { name = s; }
  bool HasName(str s) { return name == s; }
  str Repeat(int n) {
    str out;
    for (int i = 0; i < n; ++i) out += name;
    return out;
  }
  int Sum(int a, int b) const { return a + b; }
  void Mixed(str s, int n, bool b) {
    name = s;
    value = n;
    on = b;
  }

  bool on = false;
  int value = 0;
  str name;
};

using LuaBind = LuaTest;

TEST_F(LuaBind, EveryShapeConvertsArgumentsAndResultsByType) {
  Bound obj;
  // The closures work on this very object and not on a copy, so it has to outlive the scripts that
  // call them.
  LuaSetGlobalMember(L, "IsOn", &obj, &Bound::IsOn);
  LuaSetGlobalMember(L, "Toggle", &obj, &Bound::Toggle);
  LuaSetGlobalMember(L, "SetValue", &obj, &Bound::SetValue);
  LuaSetGlobalMember(L, "GetValue", &obj, &Bound::GetValue);
  LuaSetGlobalMember(L, "SetName", &obj, &Bound::SetName);
  LuaSetGlobalMember(L, "HasName", &obj, &Bound::HasName);
  LuaSetGlobalMember(L, "Repeat", &obj, &Bound::Repeat);
  LuaSetGlobalMember(L, "Sum", &obj, &Bound::Sum);
  LuaSetGlobalMember(L, "Mixed", &obj, &Bound::Mixed);

  Run("a = IsOn(); Toggle(); b = IsOn()");
  // Numbers are cut towards zero, -2.7 to -2 and 3.9 to 3, and 1e300 is held at the largest int.
  Run("SetValue(-2.7); v1 = GetValue(); SetValue(3.9); v2 = GetValue(); SetValue(1e300); v3 = GetValue()");
  // select('#', ...) counts results, so n = 0 shows that a void member returns nothing, not even
  // nil.
  Run("SetName('ab'); h1 = HasName('ab'); h2 = HasName('x'); r = Repeat(3); n = select('#', SetName('ab'))");
  Run("s = Sum(2, 40)");
  // A missing string argument arrives as an empty string.
  Run("SetName(); empty = HasName('')");
  // 12 becomes the text "12", 7.5 becomes 7 and nil becomes false. The flag was true after Toggle,
  // so its change comes from this call.
  Run("Mixed(12, 7.5, nil); mixedName = HasName('12')");
  EXPECT_TRUE(obj.on == false);
  EXPECT_EQ(obj.value, 7);

  struct Expect {
    const char* global;
    const char* value;  // tostring() of the Lua value
  };
  const Expect expects[] = {
      {"a", "false"}, {"b", "true"},  {"v1", "-2"},  {"v2", "3"},     {"v3", "2147483647"},
      {"h1", "true"}, {"h2", "false"}, {"r", "ababab"}, {"n", "0"}, {"s", "42"},
      {"empty", "true"}, {"mixedName", "true"},
  };
  for (const Expect& e : expects) {
    // Lua's own tostring turns booleans, numbers and strings into text, so one table can hold all
    // the expected values.
    lua_getglobal(L, "tostring");
    lua_getglobal(L, e.global);
    lua_call(L, 1, 1);
    EXPECT_STREQ(lua_tostring(L, -1), e.value) << e.global;
    lua_pop(L, 1);
  }
}

TEST_F(LuaBind, PushedClosureCanBeCalledFromTheStack) {
  Bound obj;
  LuaPushBoundMember(L, &obj, &Bound::SetValue);
  lua_pushnumber(L, 99);
  // The call consumes the closure and its argument, without any global being involved.
  lua_call(L, 1, 0);
  EXPECT_EQ(obj.value, 99);
  // NaN and out-of-range doubles have no defined conversion to int in C++, so the helper must
  // settle them before casting.
  EXPECT_EQ(LuaNumberToInt(0.0 / 0.0), 0);
  EXPECT_EQ(LuaNumberToInt(-1e300), INT32_MIN);
}

}  // namespace
}  // namespace QB50
