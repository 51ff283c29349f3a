#include "game/shell/dialog_script.h"

#include <gtest/gtest.h>

namespace QB50 {
namespace {

TEST(DialogScript, FileNameIsAQuotedStringAndTheParametersFormTheTable) {
  EXPECT_STREQ(DialogScriptText(str("credits_scene.lua"), str()).CStr(),
               "gDialogTable = {  }; DoModal('scripts/credits_scene.lua');");
  EXPECT_STREQ(DialogScriptText(str("a'); os.exit(); ('.lua"), str("x = 1; ")).CStr(),
               "gDialogTable = { x = 1;  }; DoModal('scripts/a\\'); os.exit(); (\\'.lua');");
}

}  // namespace
}  // namespace QB50
