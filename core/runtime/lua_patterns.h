// Lua 5.1 pattern matching (string.find, string.match, string.gmatch, string.gsub) that a script's time limit
// can stop. The library's own matcher runs in C without a look at the clock, and a pattern such as
// ("a*"):rep(30) .. "b" backtracks for longer than the machine will last.
#pragma once

struct lua_State;

namespace QB50 {

// Replaces the four functions of the string table (on top of the stack) with the bounded ones.
void LuaInstallBoundedPatterns(lua_State* L);

}  // namespace QB50
