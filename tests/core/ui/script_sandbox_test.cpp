// Hostile scripts against the script host: bytecode, the compiler's modules and the FFI, the shared string
// metatable, nested coroutines, endless loops and runaway allocations. Each ends with a logged error and the
// host goes on running scripts.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <chrono>
#include <string>
#include <thread>

#include "core/runtime/lua_sandbox.h"
#include "core/ui/script.h"
#include "tests/core/ui/script_fixture.h"

namespace QB50 {
namespace {

bool Eval(TScript& s, const std::string& expression) {
  if (!s.DoLuaString(str(("result = " + expression).c_str()))) return false;
  lua_getglobal(s.GetLuaState(), "result");
  return s.PopBool();
}

// Real LuaJIT bytecode, made by a plain state outside the sandbox.
std::string Bytecode(const char* source) {
  lua_State* L = luaL_newstate();
  std::string out;
  luaL_loadstring(L, source);
  lua_dump(
      L,
      [](lua_State*, const void* p, size_t size, void* ud) {
        static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
        return 0;
      },
      &out);
  lua_close(L);
  return out;
}

// A Lua long-string literal of any bytes.
std::string LuaBytes(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) out += "\\" + std::to_string(c);
  return out + "\"";
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class ScriptSandboxTest : public ScriptTest {
 protected:
  void TearDown() override {
    LuaSetLimits(TLuaLimits{});
    ScriptTest::TearDown();
  }
  // The host still runs scripts after what the test did.
  static void ExpectGoesOn(TScript& script) {
    EXPECT_TRUE(Eval(script, "(function() local n = 0 for i = 1, 10 do n = n + i end return n end)() == 55"));
  }
};

TEST_F(ScriptSandboxTest, BinaryChunksAreRefusedWhereverCodeIsLoaded) {
  const std::string code = Bytecode("return 42");
  // A hand-made chunk: LuaJIT would run it unverified.
  const std::string forged = std::string("\x1bLJ\x02\x00\x10", 6) + std::string(40, '\xff');
  WriteAsset("scripts/compiled.lua", code);
  WriteAsset("scripts/forged.lua", forged);
  TScript script;
  for (const std::string& chunk : {code, forged}) {
    const std::string bytes = LuaBytes(chunk);
    EXPECT_TRUE(Eval(script, "load(" + bytes + ") == nil")) << chunk.size();
    EXPECT_TRUE(Eval(script, "loadstring(" + bytes + ") == nil"));
    EXPECT_TRUE(Eval(script, "load(" + bytes + ", 'x', 'b') == nil"));
    EXPECT_TRUE(Eval(script, "select(2, load(" + bytes + ")):find('binary') ~= nil"));
    // A reader function hands the same bytes over in pieces.
    EXPECT_TRUE(Eval(script, "load(coroutine.wrap(function() local s = " + bytes +
                                 " for i = 1, #s, 7 do coroutine.yield(s:sub(i, i + 6)) end end)) == nil"));
  }
  EXPECT_TRUE(Eval(script, "string.dump == nil and ('').dump == nil"));
  // The file loaders: a .lua file holding bytecode.
  for (const char* name : {"scripts/compiled.lua", "scripts/forged.lua"}) {
    EXPECT_FALSE(script.RunFile(str(name))) << name;
    EXPECT_TRUE(Eval(script, std::string("loadfile('") + name + "') == nil")) << name;
    EXPECT_TRUE(Eval(script, std::string("not pcall(dofile, '") + name + "')")) << name;
  }
  EXPECT_TRUE(Eval(script, "not pcall(require, 'compiled') and not pcall(require, 'forged')"));
  EXPECT_NE(Log().find("Lua error: scripts/compiled.lua: binary chunk refused"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Lua error: scripts/forged.lua: binary chunk refused"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Lua error: binary chunk refused"), std::string::npos) << Log();
  // Source text still loads everywhere.
  WriteAsset("scripts/plain.lua", "return 7\n");
  EXPECT_TRUE(Eval(script, "load('return 1')() == 1 and loadstring('return 2')() == 2"));
  EXPECT_TRUE(Eval(script, "loadfile('scripts/plain.lua')() == 7 and require('plain') == 7"));
  ExpectGoesOn(script);
}

TEST_F(ScriptSandboxTest, CompilerModulesAndTheFfiAreOutOfReachWhatContentUsesStays) {
  WriteAsset("scripts/wide.lua", "local big = 0x7fffffffffLL\nreturn pcall(require, 'ffi')\n");
  TScript script;
  const char* refused[] = {
      "not pcall(require, 'jit.util') and not pcall(require, 'jit.profile') and not pcall(require, 'jit.opt')",
      "jit.util == nil and jit.attach == nil and jit.on == nil and jit.opt == nil",
      "require('jit') == jit and package.loaded['jit.util'] == nil",
      // A 64-bit literal makes LuaJIT load its FFI on demand; require must still not find it.
      "(function() local x = 1LL return not pcall(require, 'ffi') and package.loaded.ffi == nil end)()",
      "(function() local b = require('string.buffer').new() return b.ref == nil and b.reserve == nil end)()",
  };
  for (const char* check : refused) EXPECT_TRUE(Eval(script, check)) << check;
  EXPECT_FALSE(script.DoLuaString(str("require('jit.util')")));
  EXPECT_NE(Log().find("module 'jit.util' not found"), std::string::npos) << Log();
  // A compiled file with a 64-bit constant takes the same road through bytecode.
  EXPECT_TRUE(Eval(script, "require('wide') == false"));

  const char* kept[] = {
      "require('string.buffer').new():put('a', 1):tostring() == 'a1'",
      "require('string.buffer').decode(require('string.buffer').encode({x = 2})).x == 2",
      "#require('table.new')(8, 0) == 0 and type(require('table.clear')) == 'function'",
      "type(jit.version) == 'string' and type(jit.off) == 'function' and jit.status() == false",
      "1LL + 2 == 3LL",
  };
  for (const char* check : kept) EXPECT_TRUE(Eval(script, check)) << check;
}

TEST_F(ScriptSandboxTest, TheStringMetatableCannotBeChanged) {
  TScript script;
  EXPECT_TRUE(Eval(script, "getmetatable('') == 'string'"));
  EXPECT_FALSE(script.DoLuaString(str("getmetatable('').__index = { upper = function() return 'owned' end }")));
  EXPECT_FALSE(script.DoLuaString(str("setmetatable('', {})")));
  EXPECT_NE(Log().find("DoLuaString getmetatable('').__index"), std::string::npos) << Log();
  // Methods on strings mean what they meant.
  EXPECT_TRUE(Eval(script, "('abc'):upper() == 'ABC' and ('abc'):len() == 3"));
  ExpectGoesOn(script);
}

TEST_F(ScriptSandboxTest, NestedCoroutinesEndWithAnErrorNotACrash) {
  TScript script;
  // Each resume nests the C stack; unbounded, this overflows it.
  EXPECT_TRUE(script.DoLuaString(
      str("local function f() return coroutine.resume(coroutine.create(f)) end\n"
          "local r = { pcall(f) }\n"
          "last = r[#r]")));
  EXPECT_TRUE(Eval(script, "last == 'C stack overflow'"));
  EXPECT_FALSE(script.DoLuaString(str("local function g() return coroutine.wrap(g)() end g()")));
  EXPECT_NE(Log().find("Lua error: C stack overflow"), std::string::npos) << Log();
  EXPECT_NE(Log().find("DoLuaString local function g()"), std::string::npos) << Log();
  // The bound is far beyond what content nests, and it is released as the coroutines end.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(Eval(script,
                     "(function() local function f(n) if n == 0 then return 'deep' end "
                     "return select(2, coroutine.resume(coroutine.create(f), n - 1)) end return f(100) end)() "
                     "== 'deep'"));
  }
  EXPECT_TRUE(Eval(script, "coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)(1) == 2"));
  ExpectGoesOn(script);
}

TEST_F(ScriptSandboxTest, EndlessLoopsAreStoppedWithALineNamingTheScript) {
  // The program's limit is seconds of one call, far beyond what content takes.
  EXPECT_GE(LuaGetLimits().callMs, 2000);
  EXPECT_LE(LuaGetLimits().callMs, 10000);
  LuaSetLimits(TLuaLimits{300, TLuaLimits{}.stateBytes, TLuaLimits{}.coroutineDepth});
  WriteAsset("scripts/spin.lua", "return function()\n  coroutine.yield()\n  while true do end\nend\n");
  TScript script;
  const char* loops[] = {
      "while true do end",
      // Catching the error does not buy more time.
      "while true do pcall(function() while true do end end) end",
      "while true do xpcall(function() while true do end end, function() while true do end end) end",
      "local n = 0 while true do n = n + #tostring(n) end",
      "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
      "local t = {} for i = 1, 100 do t[i] = i end while true do table.sort(t, function(a, b) return a > b end) end",
      // Handlers a script supplies run where the limit still holds.
      "_ALERT = function() while true do end end while true do end",
  };
  for (const char* loop : loops) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(script.DoLuaString(str(loop))) << loop;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << loop;
  }
  EXPECT_NE(Log().find("Lua error: [string \"while true do end\"]:1: script stopped: one call ran longer than 300 ms"),
            std::string::npos)
      << Log();
  ExpectGoesOn(script);
  // xpcall still hands errors to its handler, with arguments, and may yield inside a coroutine; finalizers,
  // which run with no limit, cannot be made.
  EXPECT_TRUE(Eval(script,
                   "(function() local co = coroutine.wrap(function() return xpcall(function(a) "
                   "error(coroutine.yield(a), 0) end, function(m) return 'handled ' .. m end, 5) end) "
                   "local first = co() local ok, m = co('boom') return first == 5 and not ok and m == 'handled boom' "
                   "end)()"));
  EXPECT_TRUE(Eval(script, "newproxy == nil"));

  // The script coroutine, resumed by the host's task.
  TTaskList tasks;
  auto* main = new TScript();
  tasks.Add(main);
  ASSERT_TRUE(main->RunFile(str("scripts/spin.lua")));
  tasks.Run(kTaskPassUpdate);
  EXPECT_EQ(main->GetChild(), nullptr);
  EXPECT_EQ(main->GetDue(), -1);
  EXPECT_NE(Log().find("Lua error: scripts/spin.lua:3: script stopped"), std::string::npos) << Log();
  ExpectGoesOn(*main);
}

TEST_F(ScriptSandboxTest, TimeSpentInTheEngineDoesNotCountAgainstTheScript) {
  LuaSetLimits(TLuaLimits{300, TLuaLimits{}.stateBytes, TLuaLimits{}.coroutineDepth});
  TScript script;
  script.BindFunction("Sleep", &Sleep);
  EXPECT_TRUE(script.DoLuaString(str("for i = 1, 4 do Sleep(120) end done = true")));
  EXPECT_TRUE(Eval(script, "done == true"));
  EXPECT_EQ(Log().find("script stopped"), std::string::npos) << Log();
}

TEST_F(ScriptSandboxTest, TheDefaultTimeLimitHolds) {
  TScript script;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(script.DoLuaString(str("local i = 0 while true do i = i + 1 end")));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(LuaGetLimits().callMs));
  EXPECT_LT(took, std::chrono::milliseconds(LuaGetLimits().callMs + 3000));
  EXPECT_NE(Log().find("script stopped"), std::string::npos) << Log();
  ExpectGoesOn(script);
}

TEST_F(ScriptSandboxTest, ARunawayAllocationFailsWithAnErrorAndTheStateRecovers) {
  // Hundreds of MB for the program; a test sees the bound hold at a smaller one.
  EXPECT_GE(LuaGetLimits().stateBytes, std::size_t(128) << 20);
  LuaSetLimits(TLuaLimits{TLuaLimits{}.callMs, std::size_t(24) << 20, TLuaLimits{}.coroutineDepth});
  TScript script;
  EXPECT_FALSE(script.DoLuaString(str("local hog = {} for i = 1, 1e9 do hog[i] = ('x'):rep(100) .. i end")));
  EXPECT_NE(Log().find("Lua error: not enough memory: a script state passed its limit of 24 MB"), std::string::npos)
      << Log();
  EXPECT_NE(Log().find("Lua Error: not enough memory\r\n\twhen running"), std::string::npos) << Log();
  EXPECT_FALSE(script.DoLuaString(str("big = ('x'):rep(64 * 1024 * 1024)")));
  // Caught by the script, the failure still leaves its line, and the memory comes back.
  EXPECT_TRUE(Eval(script, "not pcall(string.rep, 'x', 1e8)"));
  EXPECT_TRUE(Eval(script, "#('y'):rep(4 * 1024 * 1024) == 4 * 1024 * 1024"));
  ExpectGoesOn(script);
}

}  // namespace
}  // namespace QB50
