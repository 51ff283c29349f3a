// Compiled script files: compiled once and shared through the asset manager while referenced, options after
// "?" ignored for the file, compile errors handed back, and ".lua" assets made by the manager.
#include "core/ui/script_code.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include "core/resources/asset_manager.h"
#include "core/runtime/thread_index.h"
#include "tests/core/ui/script_fixture.h"

namespace QB50 {
namespace {

[[maybe_unused]] const int kMainThreadIndex = AssignThreadIndex();

// Runs compiled code in a fresh state and returns the global "v" as text.
std::string RunCode(const TScriptCodePtr& code) {
  lua_State* L = luaL_newstate();
  std::string out = "<failed>";
  if (luaL_loadbuffer(L, code->GetCode().data(), code->GetCode().size(), "test") == 0 && lua_pcall(L, 0, 0, 0) == 0) {
    lua_getglobal(L, "v");
    out = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<nil>";
  }
  lua_close(L);
  return out;
}

TEST_F(ScriptTest, CompiledOnceWhileReferencedAndOptionsAreNotPartOfTheFile) {
  WriteAsset("scripts/a.lua", "v = 'a'\n");
  TAssetManager manager;
  TScriptCodePtr code = TScriptCode::Load(str("scripts/a.lua"));
  ASSERT_TRUE(code);
  EXPECT_EQ(code->loadState, TAsset::Loaded);
  EXPECT_STREQ(code->GetClassName(), "TScriptCode");
  EXPECT_TRUE(code->IsKindOf(&TAsset::GetClassId));
  EXPECT_EQ(RunCode(code), "a");
  // The file changes, but the compiled chunk is still held: the cache answers.
  WriteAsset("scripts/a.lua", "v = 'changed'\n");
  EXPECT_EQ(TScriptCode::Load(str("scripts/a.lua")), code);
  code.reset();
  EXPECT_EQ(RunCode(TScriptCode::Load(str("scripts/a.lua"))), "changed");

  TScriptCodePtr withOptions = TScriptCode::Load(str("scripts/a.lua?inmemory"));
  ASSERT_TRUE(withOptions);
  EXPECT_EQ(RunCode(withOptions), "changed");
  EXPECT_EQ(TScriptCode::FromAsset(manager.FindAsset(str("scripts/a.lua?inmemory"))), withOptions);
}

TEST_F(ScriptTest, FailuresComeBackWithTheirMessage) {
  WriteAsset("scripts/bad.lua", "v = \n");
  str error;
  EXPECT_FALSE(TScriptCode::Load(str("scripts/bad.lua"), str(), &error));
  EXPECT_STREQ(error.CStr(), "scripts/bad.lua:2: unexpected symbol near '<eof>'");
  EXPECT_FALSE(TScriptCode::Load(str("scripts/none.lua"), str(), &error));
  EXPECT_STREQ(error.CStr(), "cannot open scripts/none.lua");
  EXPECT_FALSE(TScriptCode::Load(str()));
  EXPECT_FALSE(TScriptCode::FromAsset(std::make_shared<TAsset>()));
}

TEST_F(ScriptTest, AssetManagerMakesLuaAssetsAsScriptCode) {
  WriteAsset("scripts/m.lua", "v = 'm'\n");
  TAssetManager manager;
  RegisterScriptCodeAssets();
  TAssetPtr asset = manager.LoadAsset(str("scripts/m.lua"), true);
  TScriptCodePtr code = TScriptCode::FromAsset(asset);
  ASSERT_TRUE(code);
  EXPECT_EQ(RunCode(code), "m");
  // Found again under its name and under the name without extension.
  EXPECT_EQ(manager.LoadAsset(str("scripts/m"), true), asset);
  RegisterAssetCreator(str("lua"), TAssetCreator());
}

TEST(ScriptNameTest, OnlyRelativeNamesInsideTheAssetTree) {
  struct Case {
    const char* name;
    bool inside;
  } cases[] = {
      {"scripts/a.lua", true},  {"a.lua", true},          {"scripts/..a.lua", true},
      {"", false},              {"/etc/passwd", false},   {"\\x.lua", false},
      {"../a.lua", false},      {"scripts/../../a.lua", false}, {"scripts\\..\\a.lua", false},
      {"..", false},            {"user:a.lua", false},    {"::a.lua", false},
      {"common:a.lua", false},  {"buffer:", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsScriptNameInsideAssets(str(c.name)), c.inside) << c.name;
}

}  // namespace
}  // namespace QB50
