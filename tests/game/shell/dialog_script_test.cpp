// The text a dialog script runs: the file name as a quoted Lua value, the parameters as the table's fields.
#include "game/shell/dialog_script.h"

#include <gtest/gtest.h>

namespace QB50 {
namespace {

TEST(DialogScript, FileNameIsAQuotedStringAndTheParametersFormTheTable) {
  const struct {
    const char* file;
    const char* params;
    const char* text;
  } cases[] = {
      {"credits_scene.lua", "", "gDialogTable = {  }; DoModal(\"scripts/credits_scene.lua\");"},
      {"a\"); os.exit(); (\".lua", "x = 1; ",
       "gDialogTable = { x = 1;  }; DoModal(\"scripts/a\\\"); os.exit(); (\\\".lua\");"},
      // A control byte followed by a digit stays one character: escapes always take three digits.
      {"a\x01" "2.lua", "", "gDialogTable = {  }; DoModal(\"scripts/a\\0012.lua\");"},
  };
  for (const auto& c : cases) EXPECT_STREQ(DialogScriptText(str(c.file), str(c.params)).CStr(), c.text) << c.file;
}

}  // namespace
}  // namespace QB50
