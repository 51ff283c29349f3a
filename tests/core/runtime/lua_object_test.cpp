// Registry-held Lua values: tables read key by key with defaults, copies, values kept across a coroutine's end,
// and the plain-function and raw shapes of the binding adapters.
#include "core/runtime/lua_object.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include "core/runtime/lua_bind.h"

namespace QB50 {
namespace {

// Gives each test its own Lua state. Wrappers local to a test body are destroyed before TearDown
// closes the state; one that lived longer would hold a reference into a closed state.
class LuaObject : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
  }
  void TearDown() override { lua_close(L); }
  // A failed ASSERT leaves only this helper, so the calling test goes on after it.
  void Run(const char* code) { ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1); }
  // A table wrapper over the global name.
  TLuaTable* Global(const char* name) {
    // The wrapper takes the value from the top of the stack and removes it, which the caller's
    // stack check confirms. The caller owns the wrapper and must delete it.
    lua_getglobal(L, name);
    return new TLuaTable(L);
  }
  lua_State* L = nullptr;
};

TEST_F(LuaObject, TableGettersFallBackToTheirDefaults) {
  Run("t = {name = 'n', num = 2.5, numtext = '7', [1] = 'one', [2] = 3, [3] = {0.5, 0.25}, [4] = {1}, "
      "sub = {x = 1}, flag = false}");
  TLuaTable* t = Global("t");
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_TRUE(t->IsTable());
  EXPECT_STREQ(t->GetString("name").CStr(), "n");
  EXPECT_STREQ(t->GetString("num").CStr(), "2.5");
  EXPECT_STREQ(t->GetString("sub", str("d")).CStr(), "d");
  EXPECT_STREQ(t->GetString("none", str("d")).CStr(), "d");
  EXPECT_STREQ(t->GetString(1.0).CStr(), "one");
  EXPECT_EQ(t->GetNumber("num"), 2.5);
  // Text that reads as a number is converted, while 'n' is not a number and gives the default.
  EXPECT_EQ(t->GetNumber("numtext"), 7);
  EXPECT_EQ(t->GetNumber("name", -1), -1);
  EXPECT_EQ(t->GetNumber(2.0), 3);
  EXPECT_EQ(t->GetNumber(9.0, 4), 4);
  // A number read as a string leaves the table's value a number.
  EXPECT_STREQ(t->GetString(2.0).CStr(), "3");
  lua_getglobal(L, "t");
  lua_rawgeti(L, -1, 2);
  // The type is checked with lua_type because lua_isnumber would also accept the string "3".
  EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
  lua_pop(L, 2);

  // A successful Lookup leaves the value on the stack for the caller to pop; a failed one leaves
  // nothing there.
  EXPECT_TRUE(t->Lookup("flag"));  // false is a value
  EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
  lua_pop(L, 1);
  EXPECT_FALSE(t->Lookup("none"));
  EXPECT_FALSE(t->Lookup(8.0));
  EXPECT_EQ(lua_gettop(L), 0);

  TLuaTable* sub = t->GetTable("sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetNumber("x"), 1);
  // GetTable returns a new wrapper that belongs to the caller, or null when the value is not a
  // table.
  delete sub;
  EXPECT_EQ(t->GetTable(1.0), nullptr);

  float f[4];
  // Missing elements take the default of their own position: the table holds two numbers, so the
  // third and fourth become 7 and 6.
  t->GetFloat4(3.0, f, 9, 8, 7, 6);
  EXPECT_EQ(f[0], 0.5f);
  EXPECT_EQ(f[1], 0.25f);
  EXPECT_EQ(f[2], 7);
  EXPECT_EQ(f[3], 6);
  t->GetFloat4(1.0, f, 9, 8, 7, 6);  // not a table
  EXPECT_EQ(f[0], 9);
  EXPECT_EQ(f[3], 6);

  // A copy holds the value on its own.
  TLuaTable copy(*t);
  // The original goes first, so the copy would fail here if the two shared one registry reference.
  delete t;
  EXPECT_STREQ(copy.GetString("name").CStr(), "n");
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaObject, ValuesThatAreNoTablesAnswerWithDefaults) {
  lua_pushnumber(L, 5);
  TLuaTable notTable(L);
  EXPECT_FALSE(notTable.IsTable());
  EXPECT_EQ(notTable.GetNumber("x", 3), 3);
  EXPECT_STREQ(notTable.GetString(1.0, str("d")).CStr(), "d");
  EXPECT_FALSE(notTable.Lookup("x"));
  EXPECT_EQ(notTable.GetTable(1.0), nullptr);
  EXPECT_EQ(lua_gettop(L), 0);
  // Without a host there is nobody to hold table arguments.
  lua_newtable(L);
  EXPECT_EQ(LuaTableArg(L, -1), nullptr);
  lua_pop(L, 1);
}

TEST_F(LuaObject, WrapperMadeOnACoroutineOutlivesIt) {
  // Must come before the wrapper is made, so that it keeps the main state and not the coroutine's.
  LuaSetMainState(L);
  lua_State* co = lua_newthread(L);
  // Takes the thread off the stack and holds it in the registry, so it cannot be collected before
  // the unref below.
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(co);
  lua_pushstring(co, "kept");
  lua_setfield(co, -2, "v");
  TLuaTable table(co);
  EXPECT_EQ(table.GetLuaState(), L);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
  lua_gc(L, LUA_GCCOLLECT, 0);  // the coroutine is gone
  EXPECT_STREQ(table.GetString("v").CStr(), "kept");

  // The userdata's first word.
  void* block = lua_newuserdata(L, sizeof(void*));
  *static_cast<void**>(block) = &table;
  TLuaObjectWrapper ud(L);
  // Store replaces the held value with the one on top of the stack and removes it from there.
  ud.Store(L);
  EXPECT_EQ(ud.GetUserdataPointer(), &table);
  lua_pushnil(L);
  ud.Store(L);
  EXPECT_EQ(ud.GetUserdataPointer(), nullptr);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaObject, ErrorTextOfEveryKindOfValue) {
  Run("v = {'msg', 12, true, nil, {}}");
  const char* expected[] = {"msg", "12", "true", "nil", "(error object is a table value)"};
  lua_getglobal(L, "v");
  // Counts to 5 by hand, since the length of a table with a nil inside is not dependable.
  for (int i = 0; i < 5; ++i) {
    lua_rawgeti(L, 1, i + 1);
    EXPECT_STREQ(LuaErrorText(L, -1).CStr(), expected[i]);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// The bound function returns nothing, so the test reads its argument from here.
str gLastText;
void TakeText(str text) { gLastText = text; }
bool IsLong(const str& text) { return text.ByteLength() > 3; }
int Twice(int n) { return 2 * n; }
// Pushes its argument count and its first argument.
int Raw(lua_State* L) {
  // A raw function reads its own arguments from the stack and returns how many results it pushed.
  int n = lua_gettop(L);
  lua_pushnumber(L, n);
  lua_pushvalue(L, 1);
  return 2;
}

struct RawMember {
  int calls = 0;
  int Count(lua_State* L) {
    ++calls;
    lua_pushnumber(L, calls);
    return 1;
  }
};

TEST_F(LuaObject, PlainAndRawFunctionsBindThroughTheSameAdapters) {
  LuaSetGlobalFunction(L, "TakeText", &TakeText);
  LuaSetGlobalFunction(L, "IsLong", &IsLong);
  LuaSetGlobalFunction(L, "Twice", &Twice);
  LuaSetGlobalFunction(L, "Raw", &Raw);
  RawMember member;
  LuaSetGlobalMember(L, "Count", &member, &RawMember::Count);
  // The adapters convert arguments: 42 arrives as text, the missing argument of IsLong as a short
  // text, and 2.9 is cut to 2, so c is 4.
  Run("TakeText(42); a = IsLong('long'); b = IsLong(); c = Twice(2.9); n, first = Raw('x', 2); "
      "d = Count(); d = Count()");
  EXPECT_STREQ(gLastText.CStr(), "42");
  lua_getglobal(L, "a");
  lua_getglobal(L, "b");
  lua_getglobal(L, "c");
  lua_getglobal(L, "n");
  lua_getglobal(L, "first");
  lua_getglobal(L, "d");
  // The stack was empty, so indexes 1 to 6 follow the order of the pushes above.
  EXPECT_TRUE(lua_toboolean(L, 1));
  EXPECT_FALSE(lua_toboolean(L, 2));
  EXPECT_EQ(lua_tonumber(L, 3), 4);
  EXPECT_EQ(lua_tonumber(L, 4), 2);
  EXPECT_STREQ(lua_tostring(L, 5), "x");
  EXPECT_EQ(lua_tonumber(L, 6), 2);
  // Shows that the binding calls this very object; a copy would leave the count at 0.
  EXPECT_EQ(member.calls, 2);
  lua_settop(L, 0);
}

}  // namespace
}  // namespace QB50
