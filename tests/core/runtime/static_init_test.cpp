/*
 * Checks the constants that exist before any test runs, and tries the default module search path
 * in real Lua states. The path's entries are relative to the current folder, so the second test
 * builds a small folder tree, moves the process into it and returns before deleting it.
 */
#include "core/runtime/static_init.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <lua.hpp>

#include <fstream>
#include <string>

#include "platform/paths.h"

namespace QB50 {
namespace {

TEST(StaticInit, ConstantsHoldTheirValues) {
  EXPECT_STREQ(DefaultPackagePath.CStr(), "?.lua;scripts/?.lua;../?.lua;../../?.lua");
  for (int r = 0; r < 4; ++r) {
    const TVec4& row = IdentityMat4[r];
    // The row is copied into an array so that its columns can be compared by index.
    const float v[4] = {row.x, row.y, row.z, row.w};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(v[c], r == c ? 1.0f : 0.0f);
  }
  EXPECT_EQ(ZeroVec3, TVec3(0, 0, 0));
  EXPECT_EQ(ZeroVec4.LengthSquared(), 0.0f);
  // The most negative finite float, not the smallest positive one.
  EXPECT_EQ(LowestVec4.x, -3.4028235e38f);
  EXPECT_EQ(LowestVec4.w, -3.4028235e38f);
  ASSERT_NE(SoundScratchBuffer, nullptr);
  SoundScratchBuffer[kSoundScratchBufferSize - 1] = 1;  // the whole block is ours (ASan checks the bound)
  EXPECT_EQ(kSoundScratchBufferSize, 524288u);
}

// A module is looked up as m.lua, scripts/m.lua, ../m.lua, ../../m.lua, in that order.
TEST(StaticInit, DefaultPackagePathFindsModulesInOrder) {
  char tmpl[] = "/tmp/qb_pkg_XXXXXX";
  const std::string root = mkdtemp(tmpl);
  // Two levels deep, so that "../../" still ends inside the temporary root.
  const std::string work = root + "/a/b";
  ASSERT_TRUE(Platform::MakeFolder((root + "/a").c_str()));
  ASSERT_TRUE(Platform::MakeFolder(work.c_str()));
  ASSERT_TRUE(Platform::MakeFolder((work + "/scripts").c_str()));
  const std::string cwd = Platform::GetCurrentFolder();
  ASSERT_TRUE(Platform::SetCurrentFolder(work.c_str()));

  auto requireM = [] {
    // require caches loaded modules in its state. A reused state would keep returning the first
    // tag found.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_getglobal(L, "package");
    lua_pushstring(L, DefaultPackagePath.CStr());
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
    // A failed require makes luaL_dostring return non-zero, which is reported as text instead of
    // ending the test.
    std::string got = luaL_dostring(L, "return require('m')") == 0 ? lua_tostring(L, -1) : "<not found>";
    lua_close(L);
    return got;
  };
  // Files are added from the last place to the first; each new one must win.
  const std::pair<std::string, std::string> places[] = {
      {root + "/m.lua", "../../"}, {root + "/a/m.lua", "../"}, {work + "/scripts/m.lua", "scripts/"},
      {work + "/m.lua", "here"}};
  EXPECT_EQ(requireM(), "<not found>");
  for (const auto& [file, tag] : places) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // lookup.
    std::ofstream(file) << "return '" << tag << "'";
    EXPECT_EQ(requireM(), tag);
  }

  ASSERT_TRUE(Platform::SetCurrentFolder(cwd.c_str()));
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
}  // namespace QB50
