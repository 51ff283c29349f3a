#include "core/resources/collation.h"

#include <gtest/gtest.h>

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
