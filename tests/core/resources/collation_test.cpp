#include "core/resources/collation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace QB50 {
namespace {

TEST(Collation, LoadsTheModuleByAbsolutePath) {
  auto handler = TDllCollateHandler::CreateFromFile(str(REVERSE_COLLATE_MODULE));
  ASSERT_NE(handler, nullptr);
  EXPECT_GT(handler->Collate("a", "b"), 0);
  EXPECT_LT(handler->Collate("b", "a"), 0);
  EXPECT_EQ(handler->Collate("same", "same"), 0);

  // Moving hands the module on; the emptied source unloads nothing.
  TDllCollateHandler moved(std::move(*handler));
  handler.reset();
  EXPECT_GT(moved.Collate("a", "b"), 0);

  EXPECT_EQ(TDllCollateHandler::CreateFromFile(str(NO_COLLATE_MODULE)), nullptr);
  EXPECT_EQ(TDllCollateHandler::CreateFromFile(str("relative/znlocale.so")), nullptr);
  EXPECT_EQ(TDllCollateHandler::CreateFromFile(str("/nonexistent/znlocale.so")), nullptr);
}

// The program folder is searched first, then its "assets/" folder; the first module that loads decides.
TEST(Collation, TheFirstModuleFoundDecides) {
  namespace fs = std::filesystem;
  struct Case {
    const char* top;     // module placed as "znlocale.so" in the folder, or null
    const char* assets;  // module placed in its "assets/" folder, or null
    bool handler;
  } cases[] = {
      {REVERSE_COLLATE_MODULE, nullptr, true},
      {nullptr, REVERSE_COLLATE_MODULE, true},
      {NO_COLLATE_MODULE, REVERSE_COLLATE_MODULE, false},
      {nullptr, nullptr, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Fresh copies per case: the dynamic loader hands back a module it already holds for the same file.
    fs::path dir = fs::temp_directory_path() / ("qb_locale_" + std::to_string(getpid()) + "_" + std::to_string(n++));
    fs::create_directories(dir / "assets");
    if (c.top) fs::copy_file(c.top, dir / "znlocale.so");
    if (c.assets) fs::copy_file(c.assets, dir / "assets" / "znlocale.so");
    auto handler = TDllCollateHandler::CreateInFolder(dir.string() + "/");
    EXPECT_EQ(handler != nullptr, c.handler) << n;
    if (handler) {
      EXPECT_GT(handler->Collate("a", "b"), 0);
    }
    handler.reset();
    fs::remove_all(dir);
  }
}

TEST(Collation, TheEngineStringOrderFollowsTheModule) {
  static TDllCollateHandler* module = TDllCollateHandler::CreateFromFile(str(REVERSE_COLLATE_MODULE)).release();
  ASSERT_NE(module, nullptr);
  SetCollateHandlerProvider([]() -> StrCollateHandler { return module->GetFunction(); });
  EXPECT_TRUE(str("b") < str("a"));
  SetCollateHandlerProvider(nullptr);
  EXPECT_TRUE(str("a") < str("b"));
}

}  // namespace
}  // namespace QB50
