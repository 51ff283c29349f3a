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

bool SandboxEval(TScript& s, const std::string& expression) {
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

int gKeptBytes = 0;
void Keep(str text) { gKeptBytes = text.ByteLength(); }

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class ScriptSandboxTest : public ScriptTest {
 protected:
  void TearDown() override {
    LuaSetLimits(TLuaLimits{});
    ScriptTest::TearDown();
  }
  // The host still runs scripts after what the test did.
  static void ExpectGoesOn(TScript& script) {
    EXPECT_TRUE(SandboxEval(script, "(function() local n = 0 for i = 1, 10 do n = n + i end return n end)() == 55"));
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
    EXPECT_TRUE(SandboxEval(script, "load(" + bytes + ") == nil")) << chunk.size();
    EXPECT_TRUE(SandboxEval(script, "loadstring(" + bytes + ") == nil"));
    EXPECT_TRUE(SandboxEval(script, "load(" + bytes + ", 'x', 'b') == nil"));
    EXPECT_TRUE(SandboxEval(script, "select(2, load(" + bytes + ")):find('binary') ~= nil"));
    // A reader function hands the same bytes over in pieces.
    EXPECT_TRUE(SandboxEval(script, "load(coroutine.wrap(function() local s = " + bytes +
                                 " for i = 1, #s, 7 do coroutine.yield(s:sub(i, i + 6)) end end)) == nil"));
  }
  EXPECT_TRUE(SandboxEval(script, "string.dump == nil and ('').dump == nil"));
  // The file loaders: a .lua file holding bytecode.
  for (const char* name : {"scripts/compiled.lua", "scripts/forged.lua"}) {
    EXPECT_FALSE(script.RunFile(str(name))) << name;
    EXPECT_TRUE(SandboxEval(script, std::string("loadfile('") + name + "') == nil")) << name;
    EXPECT_TRUE(SandboxEval(script, std::string("not pcall(dofile, '") + name + "')")) << name;
  }
  EXPECT_TRUE(SandboxEval(script, "not pcall(require, 'compiled') and not pcall(require, 'forged')"));
  EXPECT_NE(Log().find("Lua error: scripts/compiled.lua: binary chunk refused"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Lua error: scripts/forged.lua: binary chunk refused"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Lua error: binary chunk refused"), std::string::npos) << Log();
  // Source text still loads everywhere.
  WriteAsset("scripts/plain.lua", "return 7\n");
  EXPECT_TRUE(SandboxEval(script, "load('return 1')() == 1 and loadstring('return 2')() == 2"));
  EXPECT_TRUE(SandboxEval(script, "loadfile('scripts/plain.lua')() == 7 and require('plain') == 7"));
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
  for (const char* check : refused) EXPECT_TRUE(SandboxEval(script, check)) << check;
  EXPECT_FALSE(script.DoLuaString(str("require('jit.util')")));
  EXPECT_NE(Log().find("module 'jit.util' not found"), std::string::npos) << Log();
  // A compiled file with a 64-bit constant takes the same road through bytecode.
  EXPECT_TRUE(SandboxEval(script, "require('wide') == false"));

  const char* kept[] = {
      "require('string.buffer').new():put('a', 1):tostring() == 'a1'",
      "require('string.buffer').decode(require('string.buffer').encode({x = 2})).x == 2",
      "#require('table.new')(8, 0) == 0 and type(require('table.clear')) == 'function'",
      "type(jit.version) == 'string' and type(jit.off) == 'function' and jit.status() == false",
      "1LL + 2 == 3LL",
  };
  for (const char* check : kept) EXPECT_TRUE(SandboxEval(script, check)) << check;
}

TEST_F(ScriptSandboxTest, TheStringMetatableCannotBeChanged) {
  TScript script;
  EXPECT_TRUE(SandboxEval(script, "getmetatable('') == 'string'"));
  EXPECT_FALSE(script.DoLuaString(str("getmetatable('').__index = { upper = function() return 'owned' end }")));
  EXPECT_FALSE(script.DoLuaString(str("setmetatable('', {})")));
  EXPECT_NE(Log().find("DoLuaString getmetatable('').__index"), std::string::npos) << Log();
  // Methods on strings mean what they meant.
  EXPECT_TRUE(SandboxEval(script, "('abc'):upper() == 'ABC' and ('abc'):len() == 3"));
  ExpectGoesOn(script);
}

TEST_F(ScriptSandboxTest, NestedCoroutinesEndWithAnErrorNotACrash) {
  TScript script;
  // Each resume nests the C stack; unbounded, this overflows it.
  EXPECT_TRUE(script.DoLuaString(
      str("local function f() return coroutine.resume(coroutine.create(f)) end\n"
          "local r = { pcall(f) }\n"
          "last = r[#r]")));
  EXPECT_TRUE(SandboxEval(script, "last == 'C stack overflow'"));
  EXPECT_FALSE(script.DoLuaString(str("local function g() return coroutine.wrap(g)() end g()")));
  EXPECT_NE(Log().find("Lua error: C stack overflow"), std::string::npos) << Log();
  EXPECT_NE(Log().find("DoLuaString local function g()"), std::string::npos) << Log();
  // The bound is far beyond what content nests, and it is released as the coroutines end.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(SandboxEval(script,
                     "(function() local function f(n) if n == 0 then return 'deep' end "
                     "return select(2, coroutine.resume(coroutine.create(f), n - 1)) end return f(100) end)() "
                     "== 'deep'"));
  }
  EXPECT_TRUE(SandboxEval(script, "coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)(1) == 2"));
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
  EXPECT_TRUE(SandboxEval(script,
                   "(function() local co = coroutine.wrap(function() return xpcall(function(a) "
                   "error(coroutine.yield(a), 0) end, function(m) return 'handled ' .. m end, 5) end) "
                   "local first = co() local ok, m = co('boom') return first == 5 and not ok and m == 'handled boom' "
                   "end)()"));
  EXPECT_TRUE(SandboxEval(script, "newproxy == nil"));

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

// The text of every result of the expression, or of its error, in a plain LuaJIT state.
std::string Reference(const std::string& expression) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string code = "local r = { pcall(function() return " + expression +
                     " end) } for i = 1, #r do r[i] = tostring(r[i]) end "
                     "if r[1] == 'false' then r[2] = r[2]:gsub('^.-:%d+: ', '') end return table.concat(r, '|')";
  std::string out = luaL_dostring(L, code.c_str()) == 0 ? lua_tostring(L, -1) : "<failed>";
  lua_close(L);
  return out;
}

std::string Sandboxed(TScript& script, const std::string& expression) {
  std::string code = "local r = { pcall(function() return " + expression +
                     " end) } for i = 1, #r do r[i] = tostring(r[i]) end "
                     "if r[1] == 'false' then r[2] = r[2]:gsub('^.-:%d+: ', '') end return table.concat(r, '|')";
  if (!script.DoLuaString(str(code.c_str()), -1, 1)) return "<failed>";
  return script.PopString().CStr();
}

TEST_F(ScriptSandboxTest, PatternsMatchAsTheLibraryDoesAndBacktrackingIsStopped) {
  TScript script;
  const char* cases[] = {
      "('hello world'):find('o w')", "('hello'):find('l+')", "('a.b'):find('.', 1, true)",
      "('a+b'):find('+', 1, true)", "('abc'):find('b', -1)", "('abc'):find('c', -1)", "('abc'):find('', 10)",
      "('abc'):find('', 4)", "(''):find('')", "('abc'):find('^b')", "('abc'):find('^a')",
      "('  x'):find('^%s*(x)()')", "('abc'):find('b', 0)", "('abc'):find('b', -10)", "('a\0b'):find('\0')",
      "('key = value'):match('(%w+)%s*=%s*(%w+)')", "('hello'):match('()ll()')", "('[[x]]'):match('%[(%b[])%]')",
      "('THE (quick) fox'):match('%f[%a]%a+', 4)", "('x\0y'):match('%z')", "('abc'):match('a(.-)c')",
      "('aaa'):match('a-$')", "('2024-01-02'):match('(%d+)-(%d+)-(%d+)')", "('hello'):match('.-(l+)(.*)')",
      "('_x1 y'):match('[%a_][%w_]*')", "('a]b'):match('[]]')", "('a-b'):match('[a%-]+')",
      "('hello'):match('[^aeiou]+')", "('  trim  '):match('^%s*(.-)%s*$')", "('abab'):match('(ab)%1')",
      "('0x1F'):match('^0[xX](%x+)$')", "('f(a(b)c)d'):match('%b()')", "('abc'):match('((a)(b))')",
      "('abc'):match('.-')", "('abc'):match('a?b?c?d?$')", "('THE END'):match('%f[%w]%w+$')",
      "('x'):match('[%]]')", "('a.b'):match('%.')", "(12345):match('%d%d')", "('\200\201'):match('[\200-\210]+')",
      "(function() local t = {} for w in ('one two  three'):gmatch('%a+') do t[#t + 1] = w end "
      "return table.concat(t, ',') end)()",
      "(function() local t = {} for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do t[#t + 1] = k .. v end "
      "return table.concat(t, ',') end)()",
      "(function() local n = 0 for _ in ('abc'):gmatch('x*') do n = n + 1 end return n end)()",
      "(function() local n = 0 for _ in ('^a^a'):gmatch('^a') do n = n + 1 end return n end)()",
      "(function() local t = {} for a, b in ('abc'):gmatch('()(.)') do t[#t + 1] = a .. b end "
      "return table.concat(t) end)()",
      "('hello world'):gsub('o', '0')", "('hello'):gsub('l', '%0%0')", "('abc'):gsub('%w', '%1')",
      "('abc'):gsub('', '-')", "('hello world'):gsub('(%w+)', '<%1>')", "('abc'):gsub('b', {b = 'B'})",
      "('abc'):gsub('%w', function(c) return c:upper() .. '.' end)", "('abc'):gsub('%w', function() return false end)",
      "('hello'):gsub('l', 'L', 1)", "('abc'):gsub('^a', 'x')", "('x y'):gsub('%s', '%%')",
      "('abc'):gsub('.', {a = 1})", "('abc'):gsub('(b)', '%1%1', 0)", "('a b c'):gsub(' ', '', -1)",
      "('abc'):gsub('.', 5)", "('hello'):gsub('', 'x', 2)", "('aaa'):gsub('a*', '-')", "('abc'):gsub('x*', '-')",
      "('abc'):find('%')", "('abc'):match('[a')", "('abc'):match('(a')", "('abc'):match('a)')",
      "('abc'):gsub('a', '%2')", "('abc'):match('%f')", "('abc'):match('%1')", "('abc'):gsub('a', true)",
      "('abc'):gsub('a', {a = {}})", "('abc'):match('%b')", "('abc'):match(('(a)'):rep(33))",
      "('abc'):find()", "string.match(nil, 'a')", "('abc'):gsub('(', 'x')",
  };
  for (const char* c : cases) EXPECT_EQ(Sandboxed(script, c), Reference(c)) << c;

  LuaSetLimits(TLuaLimits{300, TLuaLimits{}.stateBytes, TLuaLimits{}.coroutineDepth});
  // Backtracking that the library's own matcher would run for longer than anyone waits.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(script.DoLuaString(str("found = string.find(('a'):rep(40), ('a*'):rep(40) .. 'b')")));
  EXPECT_FALSE(script.DoLuaString(str("for w in ('a'):rep(30):gmatch(('a-'):rep(30) .. 'b') do end")));
  EXPECT_FALSE(script.DoLuaString(str("x = pcall(string.gsub, ('a'):rep(40), ('a*'):rep(40) .. 'b', '')")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_NE(Log().find("Lua error: [string \"found = string.find(('a'):rep(40), ('a*'):rep...\"]:1: script stopped"),
            std::string::npos)
      << Log();
  // A replacement function that matches again, for ever deeper, ends like deep recursion.
  EXPECT_FALSE(script.DoLuaString(str("local function f() return (('x'):gsub('.', f)) end f()")));
  EXPECT_NE(Log().find("C stack overflow"), std::string::npos) << Log();
  ExpectGoesOn(script);
}

TEST_F(ScriptSandboxTest, TimeSpentInTheEngineDoesNotCountAgainstTheScript) {
  LuaSetLimits(TLuaLimits{300, TLuaLimits{}.stateBytes, TLuaLimits{}.coroutineDepth});
  TScript script;
  script.BindFunction("Sleep", &Sleep);
  EXPECT_TRUE(script.DoLuaString(str("for i = 1, 4 do Sleep(120) end done = true")));
  EXPECT_TRUE(SandboxEval(script, "done == true"));
  EXPECT_EQ(Log().find("script stopped"), std::string::npos) << Log();
}

TEST_F(ScriptSandboxTest, ACallThatKeepsTheEngineBusyForEverIsStoppedToo) {
  LuaSetLimits(TLuaLimits{50, TLuaLimits{}.stateBytes, TLuaLimits{}.coroutineDepth});
  TScript script;
  script.BindFunction("Sleep", &Sleep);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(script.DoLuaString(str("while true do Sleep(20) end")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_NE(Log().find("script stopped"), std::string::npos) << Log();
}

TEST_F(ScriptSandboxTest, TextsHandedToTheEngineAreBounded) {
  TScript script;
  script.BindFunction("Keep", &Keep);
  EXPECT_TRUE(script.DoLuaString(str("Keep(('x'):rep(10 * 1024 * 1024))")));
  EXPECT_EQ(gKeptBytes, 64 * 1024);
  EXPECT_NE(Log().find("Warning: a text of 10485760 bytes from a script was cut to 65536 bytes"), std::string::npos)
      << Log();
  // Cut at a character boundary.
  EXPECT_TRUE(script.DoLuaString(str("Keep('x' .. ('\xc3\xa9'):rep(40000))")));
  EXPECT_EQ(gKeptBytes, 64 * 1024 - 1);
  EXPECT_TRUE(script.DoLuaString(str("Keep(('y'):rep(1000))")));
  EXPECT_EQ(gKeptBytes, 1000);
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
  // Hundreds of MB for the program; a test sees the bound hold at a smaller one. The time bound is not what
  // this test checks: it is widened so that a slow build (the thread checker's) reaches the memory bound first.
  EXPECT_GE(LuaGetLimits().stateBytes, std::size_t(128) << 20);
  LuaSetLimits(TLuaLimits{60000, std::size_t(24) << 20, TLuaLimits{}.coroutineDepth});
  TScript script;
  EXPECT_FALSE(script.DoLuaString(str("local hog = {} for i = 1, 1e9 do hog[i] = ('x'):rep(100) .. i end")));
  EXPECT_NE(Log().find("Lua error: not enough memory: a script state passed its limit of 24 MB"), std::string::npos)
      << Log();
  EXPECT_NE(Log().find("Lua Error: not enough memory\r\n\twhen running"), std::string::npos) << Log();
  EXPECT_FALSE(script.DoLuaString(str("big = ('x'):rep(64 * 1024 * 1024)")));
  // Caught by the script, the failure still leaves its line, and the memory comes back.
  EXPECT_TRUE(SandboxEval(script, "not pcall(string.rep, 'x', 1e8)"));
  EXPECT_TRUE(SandboxEval(script, "#('y'):rep(4 * 1024 * 1024) == 4 * 1024 * 1024"));
  ExpectGoesOn(script);
}

// A script that keeps all it took leaves its state full to the limit. What the engine does with the state between
// calls (compiling the next text, reading the error, calling the scripts' own error reporter) ends no program:
// each call fails with its line, and once the script lets go its calls run again.
TEST_F(ScriptSandboxTest, AStateKeptFullToItsLimitFailsItsCallsAndTheProgramGoesOn) {
  LuaSetLimits(TLuaLimits{60000, std::size_t(24) << 20, TLuaLimits{}.coroutineDepth});
  TScript script;
  // Globals the engine reads are read as stored: a script's metamethods on the globals do not run there.
  ASSERT_TRUE(script.DoLuaString(
      str("told, fill = 0, false function LuaErrorMessage(m) told = told + 1 end\n"
          "setmetatable(_G, {__index = function() error('no such global') end})")));
  // Big pieces until one is refused, then small ones until not a byte is left.
  script.DoLuaString(
      str("hog = {} pcall(function() for i = 1, 1e9 do hog[i] = ('x'):rep(100) .. i end end)\n"
          "pcall(function() while true do fill = {fill} end end)"));
  EXPECT_FALSE(script.DoLuaString(str("x = ('y'):rep(1000)")));
  script.DoLuaString(str("x = {} x[1] = 1"));
  lua_State* L = script.GetLuaState();
  lua_pushcfunction(L, [](lua_State* s) -> int {
    lua_newtable(s);
    return 1;
  });
  script.RunFunction(0, 0);
  lua_settop(L, 0);
  EXPECT_NE(Log().find("Lua Error: not enough memory"), std::string::npos) << Log();
  EXPECT_TRUE(script.DoLuaString(str("hog, fill = nil, nil setmetatable(_G, nil) collectgarbage()")));
  EXPECT_TRUE(SandboxEval(script, "told >= 1"));
  ExpectGoesOn(script);
}

}  // namespace
}  // namespace QB50
