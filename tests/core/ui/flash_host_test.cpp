/*
 * Runs the movie host where no player is installed: the variable string comes from the app's
 * string table, and a failed start must stop neither C++ nor Lua. The fixture puts its own app in
 * the global services, and each call of Strings swaps the table that BuildFlashVars reads through
 * it. Until the first such call the app has no table.
 */
#include "core/ui/flash_host.h"

#include <gtest/gtest.h>

#include "core/resources/string_table.h"
#include "core/ui/window_script.h"
#include "tests/core/ui/script_fixture.h"
#include "tests/core/ui/ui_fixture.h"

namespace QB50 {
namespace {

std::string Row(const std::string& label, const std::string& text) {
  return "<Row><Cell><Data ss:Type=\"String\">" + label + "</Data></Cell><Cell><Data ss:Type=\"String\">" + text +
         "</Data></Cell></Row>\r\n";
}

class StringsApp : public test::FakeApp {
 public:
  TStringTable* GetStringTable() const override { return strings; }
  TStringTable* strings = nullptr;
};

class FlashHostTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    SetAppServices(&app_);
  }
  void TearDown() override {
    // Clears the global pointer while app_ is still alive.
    SetAppServices(nullptr);
    ScriptTest::TearDown();
  }
  // A string table of the rows.
  void Strings(const std::string& rows) {
    WriteAsset("strings.xml", "<Workbook><Table>\r\n" + rows + "</Table></Workbook>");
    table_ = std::make_unique<TStringTable>();
    ASSERT_TRUE(table_->Load(str("strings.xml")));
    app_.strings = table_.get();
  }
  StringsApp app_;
  std::unique_ptr<TStringTable> table_;
};

TEST_F(FlashHostTest, FlashVarsJoinTheFlashLabelsWithTheirValuesEncoded) {
  EXPECT_EQ(TFlashHost::BuildFlashVars(), str()) << "no string table";
  // FLASH_ labels lose their prefix and come out as go, title although the rows say title, go.
  // HELLO and flash1_2 are left out.
  Strings(Row("FLASH_title", "Fish & Chips") + Row("FLASH_go", "Play now!") + Row("HELLO", "x") +
          Row("flash1_2", "unused while FLASH_ labels exist"));
  EXPECT_STREQ(TFlashHost::BuildFlashVars().CStr(), "go=Play%20now%21&title=Fish%20%26%20Chips");
  // With no FLASH_ label present, flash1_2 is used under its full name. The two UTF-8 bytes of the
  // accented letter are escaped one by one.
  Strings(Row("flash1_2", "caf\xC3\xA9") + Row("flash3_4", "a-b_c.d~e") + Row("other", "x"));
  EXPECT_STREQ(TFlashHost::BuildFlashVars().CStr(), "flash1_2=caf%C3%A9&flash3_4=a-b_c.d~e");
}

TEST_F(FlashHostTest, StartFailsWithoutAPlayerAndTheScriptsCarryOn) {
  EXPECT_FALSE(IsFlashInstalled());
  TFlashHost host(str("intro.swf"));
  EXPECT_FALSE(host.Start(false, true, true));
  EXPECT_FALSE(host.IsPlaying());
  EXPECT_STREQ(host.GetVariable(str("score"), str("0")).CStr(), "0");
  // The host counts as ready even after the failed start, while the script's IsMovieReady below
  // gives false.
  EXPECT_TRUE(host.IsReady());

  TWindowScript script;
  ASSERT_TRUE(script.DoLuaString(
      str("started = _StartMovie('intro.swf', true, false); ready = IsMovieReady(); playing = _IsMoviePlaying(); "
          "value = _GetMovieVariable('score', 'none'); set = _SetMovieVariable('score', '3'); StopMovie(); "
          "after = 'carried on'")));
  // Lua cannot join booleans with '..', hence tostring.
  ASSERT_TRUE(script.DoLuaString(
      str("return tostring(started) .. ',' .. tostring(ready) .. ',' .. tostring(playing) .. ',' .. value .. ',' "
          ".. tostring(set) .. ',' .. after"),
      -1, 1));
  EXPECT_STREQ(script.PopString().CStr(), "false,false,false,none,false,carried on");
  EXPECT_EQ(script.GetMovie(), nullptr);
  script.StopActiveMovie();
}

}  // namespace
}  // namespace QB50
