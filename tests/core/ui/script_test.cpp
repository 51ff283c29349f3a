// The script host: coroutines started by a chunk's function result and resumed once per update, waiting in
// Lua and in a raw C function, commands handed into a waiting coroutine, error reports with their phase, the
// utility globals, and the sandbox.
#include "core/ui/script.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "core/runtime/settings.h"
#include "tests/core/ui/script_fixture.h"

namespace QB50 {
namespace {

// The global is pushed and PopNumber takes it off again, so the stack is left as it was found; the
// tests that check lua_gettop for 0 rely on that. Text that is no number reads as 0.
double GlobalNumber(TScript& s, const char* name) {
  lua_State* L = s.GetLuaState();
  lua_getglobal(L, name);
  return s.PopNumber();
}

str GlobalString(TScript& s, const char* name) {
  lua_State* L = s.GetLuaState();
  lua_getglobal(L, name);
  return s.PopString();
}

// Wraps the expression in an assignment to the global "result", so "1 == 1" runs as "result = 1 ==
// 1" and has to be one expression, not a statement. A chunk that fails is recorded as a test
// failure here, and the call still goes on to read whatever "result" held before.
bool Eval(TScript& s, const std::string& expression) {
  EXPECT_TRUE(s.DoLuaString(str(("result = " + expression).c_str()))) << expression;
  lua_getglobal(s.GetLuaState(), "result");
  return s.PopBool();
}

// The clock behind FakeTimer. It moves only when a test increments it, so passes can run at the
// same time or one tick apart.
int32_t gNow = 0;
int32_t FakeTimer() { return gNow; }

TEST_F(ScriptTest, ChunkReturningAFunctionRunsAsACoroutineOncePerUpdate) {
  // The timer source outlives this test's objects, so the previous one is kept and put back at the
  // end.
  TTimerSource previous = SetAppTimerSource(&FakeTimer);
  // The loop yields three times, so the function needs four entries: RunFile makes the first
  // (steps = 1), two resumes give 2 and 3, and the last leaves the loop and adds 10, giving 13.
  WriteAsset("scripts/main.lua",
             "steps = 0\n"
             "return function()\n"
             "  for i = 1, 3 do steps = steps + 1; coroutine.yield() end\n"
             "  steps = steps + 10\n"
             "end\n");
  {
    // The inner block destroys the task list before the real timer source is restored, so the list
    // sees only the fake clock.
    TTaskList tasks;
    auto* script = new TScript();
    tasks.Add(script);
    tasks.Run(kTaskPassUpdate);  // not scheduled yet: nothing runs
    ASSERT_TRUE(script->RunFile(str("scripts/main.lua")));
    // It ran to its first yield, and the task now runs on every update pass.
    EXPECT_EQ(GlobalNumber(*script, "steps"), 1);
    EXPECT_TRUE(script->IsYielded());
    EXPECT_EQ(script->GetPeriod(), 0);
    // The chunk handed back a function, yet RunFile must leave nothing of it on the stack.
    EXPECT_EQ(lua_gettop(script->GetLuaState()), 0);

    tasks.Run(kTaskPassDraw);  // draw passes do not resume it
    EXPECT_EQ(GlobalNumber(*script, "steps"), 1);
    // The clock has not moved since RunFile; with a period of 0 the task is due on this pass all
    // the same.
    tasks.Run(kTaskPassUpdate);
    EXPECT_EQ(GlobalNumber(*script, "steps"), 2);
    ++gNow;
    tasks.Run(kTaskPassUpdate);
    EXPECT_EQ(GlobalNumber(*script, "steps"), 3);
    // The third step ends in the loop's last yield, so the coroutine is still waiting and the task
    // must stay scheduled; -1 marks a task that is not.
    EXPECT_NE(script->GetDue(), -1);
    ++gNow;
    tasks.Run(kTaskPassUpdate);  // the function ends
    EXPECT_EQ(GlobalNumber(*script, "steps"), 13);
    EXPECT_EQ(script->GetDue(), -1);
    EXPECT_EQ(script->GetChild(), nullptr);
    EXPECT_FALSE(script->IsYielded());
    // The script stays in its list, idle.
    EXPECT_TRUE(tasks.Contains(script));
    // A further pass must not start the finished function again, which would raise steps above 13.
    tasks.Run(kTaskPassUpdate);
    EXPECT_EQ(GlobalNumber(*script, "steps"), 13);
  }
  SetAppTimerSource(previous);
}

TEST_F(ScriptTest, ChunksThatReturnNoSingleFunctionStartNoCoroutine) {
  // Only the first result counts, and here it is no function.
  WriteAsset("scripts/two.lua", "return 2, function() end\n");
  WriteAsset("scripts/plain.lua", "plain = true\n");
  TScript script;
  EXPECT_TRUE(script.RunFile(str("scripts/two.lua")));
  EXPECT_TRUE(script.RunFile(str("scripts/plain.lua")));
  EXPECT_EQ(script.GetChild(), nullptr);
  EXPECT_EQ(script.GetDue(), -1);
  // A file that does not exist and an empty name both fail with false, and the check below shows
  // that neither leaves a value on the stack.
  EXPECT_FALSE(script.RunFile(str("scripts/missing.lua")));
  EXPECT_FALSE(script.RunFile(str()));
  EXPECT_EQ(lua_gettop(script.GetLuaState()), 0);
}

// A dialog file waits at its top level: dofile is Lua, so nothing in C stands between the yield and the
// coroutine's resume.
TEST_F(ScriptTest, FileReadWithDofileMayYieldAtItsTopLevel) {
  // The yield suspends the whole chain, main.lua's function and the dofile call inside it. Only
  // after the resume does the file reach its return, whose value comes out of dofile into
  // "result".
  WriteAsset("scripts/dialog.lua", "stage = 1\ncoroutine.yield()\nstage = 2\nreturn 'answer'\n");
  WriteAsset("scripts/main.lua", "return function() result = dofile('scripts/dialog.lua') end\n");
  TScript script;
  ASSERT_TRUE(script.RunFile(str("scripts/main.lua")));
  EXPECT_EQ(GlobalNumber(script, "stage"), 1);
  // Animate resumes the coroutine directly, without a task list or a clock.
  script.Animate();
  EXPECT_EQ(GlobalNumber(script, "stage"), 2);
  EXPECT_STREQ(GlobalString(script, "result").CStr(), "answer");
  EXPECT_EQ(script.GetChild(), nullptr);
}

// The way a host waits for messages: a raw C function yields, and the host resumes with values it pushes.
int Wait(lua_State* L) { return lua_yield(L, 0); }

TEST_F(ScriptTest, RawCFunctionYieldsAndTheHostResumesWithValues) {
  TScript script;
  script.BindFunction("Wait", &Wait);
  // The trailing 1 asks for one result, as opposed to the plain calls that want none. The returned
  // function is started as a coroutine at once and stops in the first Wait.
  ASSERT_TRUE(script.DoLuaString(str("return function() got = Wait(); got2 = Wait() end"), -1, 1));
  // The requested result still takes a stack slot after the coroutine has started. It is dropped
  // so that the value pushed for Resume stands alone.
  lua_pop(script.GetLuaState(), 1);
  ASSERT_TRUE(script.IsYielded());

  lua_State* L = script.GetLuaState();
  lua_pushstring(L, "hello");
  // Resume is told how many values were pushed, and they become the results of the Wait call that
  // yielded. "hello" lands in got, then the second Wait yields again, hence LUA_YIELD; the next
  // Resume runs to the end and returns 0.
  EXPECT_EQ(script.Resume(1), LUA_YIELD);
  EXPECT_STREQ(GlobalString(script, "got").CStr(), "hello");
  lua_pushnumber(script.GetLuaState(), 7);
  EXPECT_EQ(script.Resume(1), 0);
  EXPECT_EQ(GlobalNumber(script, "got2"), 7);
  EXPECT_EQ(script.GetChild(), nullptr);
  EXPECT_EQ(lua_gettop(script.GetLuaState()), 0);
}

// A host that runs offered calls inside its waiting coroutine, as the window script does with commands.
class CommandHost : public TScript {
 public:
  // The offered function is on top of the stack. Putting nil beneath it and resuming with both
  // makes the script's Wait return nil, function, which its loop reads as m = nil and cmd =
  // function. The result is true only if the coroutine waits again afterwards; one that ended or
  // failed gives false.
  bool InjectFunction() override {
    lua_State* L = GetLuaState();
    lua_pushnil(L);
    lua_insert(L, -2);
    return Resume(2) == LUA_YIELD;
  }
};

TEST_F(ScriptTest, CallWhileTheCoroutineWaitsIsInjectedAndMayWaitInTurn) {
  CommandHost host;
  host.BindFunction("Wait", &Wait);
  // The loop calls whatever arrives as cmd, and Ask itself waits, so the same coroutine can be
  // suspended either in the loop's Wait or, one level deeper, in Ask's.
  ASSERT_TRUE(host.DoLuaString(str("function Ask(x) asked = x; answer = Wait() end\n"
                                    "return function() while true do local m, cmd = Wait(); if cmd then cmd() end end end"),
                                -1, 1));
  lua_pop(host.GetLuaState(), 1);
  ASSERT_TRUE(host.IsYielded());

  // The call becomes a closure over its arguments and runs inside the coroutine, where it waits.
  lua_State* L = host.GetLuaState();
  lua_getglobal(L, "Ask");
  lua_pushnumber(L, 5);
  // RunFunction reports success although Ask has not finished: asked is already 5, but Ask is
  // suspended before it can set answer.
  EXPECT_EQ(host.RunFunction(1, 0), 0);
  EXPECT_EQ(GlobalNumber(host, "asked"), 5);
  EXPECT_TRUE(host.IsYielded());
  lua_pushstring(host.GetLuaState(), "yes");
  // "yes" goes to the innermost Wait, the one in Ask, and so becomes answer. Ask then returns, the
  // loop comes round to its own Wait, and that yield is what Resume reports.
  EXPECT_EQ(host.Resume(1), LUA_YIELD);
  EXPECT_STREQ(GlobalString(host, "answer").CStr(), "yes");
  EXPECT_EQ(lua_gettop(host.GetLuaState()), 0);

  // The base host declines the offer and makes the call itself.
  TScript plain;
  plain.BindFunction("Wait", &Wait);
  ASSERT_TRUE(plain.DoLuaString(str("function Set(x) set = x end\nreturn function() Wait() end"), -1, 1));
  lua_pop(plain.GetLuaState(), 1);
  ASSERT_TRUE(plain.IsYielded());
  lua_getglobal(plain.GetLuaState(), "Set");
  lua_pushnumber(plain.GetLuaState(), 9);
  // Set runs as an ordinary call beside the coroutine, which stays suspended in its Wait
  // throughout.
  EXPECT_EQ(plain.RunFunction(1, 0), 0);
  EXPECT_EQ(GlobalNumber(plain, "set"), 9);
  EXPECT_TRUE(plain.IsYielded());
}

// A table with holes has more than one valid length in Lua, so the count is compared with #t taken
// in the same state and not with fixed numbers.
TEST_F(ScriptTest, ToparamsReturnsAsManyValuesAsTheLengthOperatorGives) {
  TScript script;
  struct Case {
    const char* table;
  } cases[] = {{"{}"}, {"{10, 20, 30}"}, {"{10, nil, 30}"}, {"{nil, nil, 3}"}, {"{1, 2, nil}"}};
  for (const Case& c : cases) {
    // select('#') also counts nils, which #v could miss. The loop then compares each position,
    // holes included; for {} it does not run and only the count of 0 is checked.
    std::string code = std::string("local t = ") + c.table +
                       "\nlocal v = {toparams(t)}\n"
                       "ok = select('#', toparams(t)) == #t\n"
                       "for i = 1, #t do ok = ok and v[i] == t[i] end";
    ASSERT_TRUE(script.DoLuaString(str(code.c_str()))) << c.table;
    lua_getglobal(script.GetLuaState(), "ok");
    EXPECT_TRUE(script.PopBool()) << c.table;
  }
}

// Closures made by GetClosure keep their own function but share one set of arguments. Making
// second replaces the 1 with 2, so first() calls f(2). A caller that needs its arguments has to
// run the closure before the next one is made.
TEST_F(ScriptTest, GetClosureCallsWithTheArgumentsOfTheLatestCall) {
  TScript script;
  ASSERT_TRUE(script.DoLuaString(str("function f(x) fgot = x end\nfunction g(x) ggot = x end\n"
                                     "local first = GetClosure(f, 1)\nlocal second = GetClosure(g, 2)\n"
                                     "first()\nsecond()")));
  EXPECT_EQ(GlobalNumber(script, "fgot"), 2);
  EXPECT_EQ(GlobalNumber(script, "ggot"), 2);
}

TEST_F(ScriptTest, DumpTableAndDebugOutRunWithoutOutput) {
  TScript script;
  // The last argument is the indentation in spaces: 2 here, 4 for the table nested inside the next
  // one. At 12 the contents are replaced by "...", which bounds the depth of a dump.
  EXPECT_TRUE(Eval(script, "_Internal_DumpEntry('k', 5, 2) == '  k -> 5\\n'"));
  EXPECT_TRUE(Eval(script, "_Internal_DumpTable({a = {b = 1}}, 2) == '  a -> {\\n    b -> 1\\n  }\\n'"));
  EXPECT_TRUE(Eval(script, "_Internal_DumpTable({1}, 12) == string.rep(' ', 12) .. '...\\n'"));
  // The leftover 'x' shows that Dumptable empties its accumulator, so one dump does not carry text
  // into the next.
  EXPECT_TRUE(script.DoLuaString(str("_accumulated_table_data = 'x'; Dumptable({1, {2}}); DebugOut('text')")));
  EXPECT_STREQ(GlobalString(script, "_accumulated_table_data").CStr(), "");
  EXPECT_TRUE(Eval(script, "Dumptable == DumpTable"));
}

TEST_F(ScriptTest, ErrorsReachTheLogWithMessageAndPhase) {
  TScript script;
  // The host calls this global with each error it reports; keeping the message lets the test
  // compare what the script was told with what the log holds.
  ASSERT_TRUE(script.DoLuaString(str("function LuaErrorMessage(m) reported = m end")));

  EXPECT_FALSE(script.DoLuaString(str("x = = 1")));
  std::string log = Log();
  EXPECT_NE(log.find("DoLuaString x = = 1 Lua Error: [string \"x = = 1\"]:1: unexpected symbol near '='\r\n\twhen parsing"),
            std::string::npos)
      << log;
  EXPECT_NE(std::string(GlobalString(script, "reported").CStr()).find("when parsing"), std::string::npos);

  // A runtime error leaves two entries that differ in the case of one letter: "Lua error:" with
  // the bare message and "Lua Error:" with the phase added. The searches below need that exact
  // spelling to tell them apart.
  EXPECT_FALSE(script.DoLuaString(str("error('boom')")));
  log = Log();
  EXPECT_NE(log.find("Lua error: [string \"error('boom')\"]:1: boom\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Lua Error: [string \"error('boom')\"]:1: boom\r\n\twhen running"), std::string::npos) << log;
  EXPECT_NE(std::string(GlobalString(script, "reported").CStr()).find("boom"), std::string::npos);

  // More than one result wanted: the extra line.
  lua_State* L = script.GetLuaState();
  // Compiling with the Lua library directly leaves the function on the stack for RunFunction,
  // without going through DoLuaString.
  luaL_loadstring(L, "error('two')");
  EXPECT_EQ(script.RunFunction(0, 2), LUA_ERRRUN);
  EXPECT_NE(std::string(script.PopString().CStr()).find("two"), std::string::npos);  // the message, not nil
  // The first 2 is the number of results wanted, the second is the status, LUA_ERRRUN. Despite the
  // two results asked for, the failed call left a single value, the message, so the one pop above
  // empties the stack.
  EXPECT_NE(Log().find("TScript::RunFunction failure. Too many return results? (2, FAILURE CODE 2)"),
            std::string::npos);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptTest, FileErrorsAndCoroutineErrorsAreLogged) {
  // The three files fail at different stages: while parsing, while the chunk runs, and in the
  // coroutine after its first yield.
  WriteAsset("scripts/broken.lua", "x = = 1\n");
  WriteAsset("scripts/fails.lua", "error('at load')\n");
  WriteAsset("scripts/later.lua", "return function() coroutine.yield(); error('later') end\n");
  TScript script;
  EXPECT_FALSE(script.RunFile(str("scripts/broken.lua")));
  EXPECT_NE(Log().find("Lua error: scripts/broken.lua:1: unexpected symbol near '='\r\n\twhen parsing"),
            std::string::npos)
      << Log();
  EXPECT_FALSE(script.RunFile(str("scripts/fails.lua")));
  EXPECT_NE(Log().find("Lua error: scripts/fails.lua:1: at load"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Failed to run script scripts/fails.lua: 2"), std::string::npos);

  // RunFile succeeds here because the error lies beyond the yield; it comes up only when Animate
  // resumes. The coroutine is then dropped and unscheduled, just as one that ended normally.
  ASSERT_TRUE(script.RunFile(str("scripts/later.lua")));
  script.Animate();
  EXPECT_NE(Log().find("Lua error: scripts/later.lua:1: later\r\n\twhen running the script coroutine"),
            std::string::npos)
      << Log();
  EXPECT_EQ(script.GetChild(), nullptr);
  EXPECT_EQ(script.GetDue(), -1);
  EXPECT_EQ(lua_gettop(script.GetLuaState()), 0);
}

TEST_F(ScriptTest, PopConversions) {
  TScript script;
  lua_State* L = script.GetLuaState();
  struct Case {
    const char* value;
    bool expected;
    const char* logged;
  } cases[] = {
      {"nil", false, nullptr},
      {"true", true, nullptr},
      {"false", false, nullptr},
      {"0", false, nullptr},
      {"2.5", true, nullptr},
      {"'1'", false, "PopBool used on lua string 1"},
      {"{}", false, "PopBool used on a type that isn't a number, a boolean, or nil. (type: 5)"},
  };
  // Numbers count as C does, so 0 is false, unlike in Lua. A string is false even when it reads
  // '1', and is logged; type 5 in the last message is LUA_TTABLE.
  for (const Case& c : cases) {
    ASSERT_TRUE(script.DoLuaString(str((std::string("return ") + c.value).c_str()), -1, 1));
    EXPECT_EQ(script.PopBool(), c.expected) << c.value;
    EXPECT_EQ(lua_gettop(L), 0) << c.value;
    if (c.logged) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << c.value;
    }
  }
  lua_pushnumber(L, 12);
  EXPECT_STREQ(script.PopString().CStr(), "12");
  // Numbers turn into text but booleans do not: true comes back as an empty string.
  lua_pushboolean(L, 1);
  EXPECT_STREQ(script.PopString().CStr(), "");
  lua_pushstring(L, "3.5");
  EXPECT_EQ(script.PopNumber(), 3.5);
  lua_pushstring(L, "x");
  EXPECT_EQ(script.PopNumber(), 0);

  script.SetGlobalString("name", str("value"));
  EXPECT_STREQ(GlobalString(script, "name").CStr(), "value");
  // A global that exists but is no table gives null, and the final stack check shows that the
  // rejected value was removed.
  EXPECT_EQ(script.GetGlobalTable("name"), nullptr);
  ASSERT_TRUE(script.DoLuaString(str("t = {x = 4}")));
  TLuaTable* t = script.GetGlobalTable("t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetNumber("x"), 4);
  // GetGlobalTable hands over an object that the caller has to delete.
  delete t;
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptTest, ScriptsReachNeitherSystemLibrariesNorFilesOutsideTheAssetTree) {
  WriteAsset("scripts/mod.lua", "return {name = 'mod'}\n");
  WriteAsset("scripts/sub/deep.lua", "return 'deep'\n");
  WriteAsset("inside.lua", "return 'inside'\n");
  // These two files really exist, one in the user directory and one beside the asset tree, so the
  // refusals below cannot be put down to a missing file.
  Write("user/evil.lua", "return 'user'\n");
  Write("outside.lua", "return 'outside'\n");
  TScript script;
  const std::string user = (root_ / "user" / "evil.lua").string();
  const std::string outside = (root_ / "outside.lua").string();
  const std::string checks[] = {
      "io == nil and os == nil and debug == nil and math == nil",
      "package.loadlib == nil and package.cpath == ''",
      "package.path == '" + std::string(kDefaultPackagePath) + "'",
      "not pcall(require, 'ffi')",
      "not pcall(require, 'outside')",
      "require('mod').name == 'mod' and require('sub.deep') == 'deep'",
      "loadfile('inside.lua')() == 'inside' and dofile('scripts/mod.lua').name == 'mod'",
      "loadfile('user:evil.lua') == nil",
      "loadfile('::" + user + "') == nil",
      "loadfile('" + user + "') == nil",
      "loadfile('../outside.lua') == nil and loadfile('scripts/../../outside.lua') == nil",
      "loadfile('" + outside + "') == nil",
      "not pcall(dofile, '../outside.lua')",
      "select(2, loadfile('user:evil.lua')) == 'cannot open user:evil.lua (not in the asset tree)'",
      "select(2, loadfile('scripts/none.lua')) == 'cannot open scripts/none.lua'",
  };
  for (const std::string& check : checks) EXPECT_TRUE(Eval(script, check)) << check;
  // A search path that steps out is not followed either.
  script.SetPackagePath(str("../?.lua;?.lua"));
  // For 'outside' the first pattern gives ../outside.lua, a file that exists, and require must
  // still fail. For 'inside' the search has to get past that pattern to ?.lua and find the file in
  // the tree.
  EXPECT_TRUE(Eval(script, "not pcall(require, 'outside') and require('inside') == 'inside'"));
}

TEST_F(ScriptTest, NoJitLeavesTheJitLibraryOutAndCoroutinesStillRun) {
  {
    TScript script;
    EXPECT_TRUE(Eval(script, "type(jit) == 'table'"));
  }
  // The setting takes effect when a TScript is constructed, so it is set before the second script
  // is made.
  SetSetting(str("nojit"), str("1"));
  {
    TScript script;
    EXPECT_TRUE(Eval(script, "jit == nil"));
    ASSERT_TRUE(script.DoLuaString(str("return function() n = 1; coroutine.yield(); n = 2 end"), -1, 1));
    lua_pop(script.GetLuaState(), 1);
    script.Animate();
    EXPECT_EQ(GlobalNumber(script, "n"), 2);
  }
  // Settings outlive the scripts made here; left at 1, this one would also apply to scripts made
  // by later tests in the same process.
  SetSetting(str("nojit"), str(""));
}

// A member that reads a table argument, bound with the shared adapters.
struct TableReader {
  // Two fallback values keep the cases apart: -1 means a table object without a number "x", -2
  // means no table object at all.
  double x = 0;
  TLuaTable* seen = nullptr;
  void Read(TLuaTable* t) {
    // Only the pointer is kept. The script owns the object, so seen may be used until the held
    // tables are released.
    seen = t;
    x = t ? t->GetNumber("x", -1) : -2;
  }
};

TEST_F(ScriptTest, TableArgumentsAreHeldUntilTheNextEntry) {
  TScript script;
  TableReader reader;
  script.BindMember("Read", &reader, &TableReader::Read);
  ASSERT_TRUE(script.DoLuaString(str("Read({x = 3})")));
  EXPECT_EQ(reader.x, 3);
  // Still held after the call returned ...
  ASSERT_NE(reader.seen, nullptr);
  EXPECT_EQ(reader.seen->GetNumber("x"), 3);
  // ... and let go at the next entry.
  script.ReleaseHeldTables();
  ASSERT_TRUE(script.DoLuaString(str("Read(7)")));
  // The result is -1 and not -2, so the member was given a table object even for the number 7, and
  // reading "x" from it fell back to the default.
  EXPECT_EQ(reader.x, -1);  // not a table: the default
}

TEST_F(ScriptTest, ScriptNamesItselfInTheState) {
  TScript script;
  lua_getglobal(script.GetLuaState(), "_SCRIPT");
  // The value is only looked at, not popped, so it takes the explicit lua_pop below to clear the
  // stack.
  EXPECT_EQ(lua_touserdata(script.GetLuaState(), -1), &script);
  lua_pop(script.GetLuaState(), 1);
  EXPECT_TRUE(Eval(script, "type(_ALERT) == 'function' and type(DebugOut) == 'function' and "
                           "type(toparams) == 'function' and type(GetClosure) == 'function'"));
  // _ALERT writes its argument to the log as an error line and also returns it unchanged.
  EXPECT_TRUE(Eval(script, "_ALERT('note') == 'note'"));
  EXPECT_NE(Log().find("Lua error: note"), std::string::npos);
}

}  // namespace
}  // namespace QB50
