/*
 * Runs TStringTable on small spreadsheet-style XML sheets and checks the texts it hands back, what
 * it logs, and which labels it collects. The fixture writes one sheet into the asset tree, builds
 * the index and loads the sheet into table_ before a test body runs. Tests that need other content
 * load further files, either written to the tree or registered from memory. The stringtest setting
 * lives outside the table, so the fixture puts it back to 0 before loading.
 */
#include "core/resources/string_table.h"

#include <zlib.h>

#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "tests/core/resources/file_tree.h"

namespace QB50 {
namespace {

// Label and text go in unescaped, so a caller must write markup characters as entities, as the ENT
// row does.
std::string Row(const std::string& label, const std::string& text) {
  return "<Row><Cell><Data ss:Type=\"String\">" + label + "</Data></Cell><Cell><Data ss:Type=\"String\">" + text +
         "</Data></Cell></Row>\r\n";
}

std::string Sheet(const std::string& rows) { return "<Workbook><Table>\r\n" + rows + "</Table></Workbook>"; }

class StringTable : public FileTree {
 protected:
  void SetUp() override {
    FileTree::SetUp();
    SetSetting(str("stringtest"), str("0"));
    // Some rows are irregular on purpose: ONECELL has a label but no text cell, one row has no
    // Data at all with good rows after it, and the FLASH labels stand out of order.
    Write("assets/strings.xml",
          Sheet(Row("FOUND", "Found %1% of %2%") + Row("BAD6", "x %6% y") + Row("BAD0", "%0%") +
                Row("PCT", "100%% sure") + Row("TAIL", "50%") + Row("NAME", "Anna") + Row("NEST", "Hi %NAME%!") +
                Row("RAW", "%NEST% and %1%") + Row("ARG", "[%1%]") + Row("ZEROS", "%0000002%|%00000000000000000001%") +
                Row("LONG", "%1000000%") + Row("HUGE", "%99999999999999999999%") +
                Row("ENT", "a &amp; b &lt;c&gt; &#233;&#x20AC;") +
                Row("SPACED", "  two  words ") + "<Row><Cell><Data>ONECELL</Data></Cell></Row>\r\n" +
                "<Row><Cell>no data</Cell></Row>" + Row("HELLO", "hello world") + Row("FLASH_B", "fb") +
                Row("flash1_2", "f12") + Row("FLASH_A", "fa")));
    BuildAssetIndex();
    ASSERT_TRUE(table_.Load(str("strings.xml")));
  }
  std::string Get(const char* label, const char* a1 = "", const char* a2 = "") {
    return table_.GetString(str(label), str(a1), str(a2)).CStr();
  }
  TStringTable table_;
};

// A number between percent signs picks an argument, a word there names another label, and %% gives
// one percent sign. An argument is expanded once by itself before it goes in, so ARG with %NAME%
// gives [Anna]. One reference that cannot be resolved, such as %6%, turns the whole text into
// #####.
TEST_F(StringTable, ArgumentsLabelsAndPercentSigns) {
  struct Case {
    const char* label;
    const char* a1;
    const char* a2;
    const char* expected;
  } cases[] = {
      {"FOUND", "3", "10", "Found 3 of 10"},
      {"BAD6", "", "", "#####"},
      {"BAD0", "", "", "#####"},
      {"PCT", "", "", "100% sure"},
      {"TAIL", "", "", "50%"},
      {"NEST", "", "", "Hi Anna!"},
      {"RAW", "%NEST%", "", "Hi %NAME%! and Hi %NAME%!"},  // inserted texts are not expanded again
      {"ARG", "%%", "", "[%]"},
      {"ZEROS", "a", "b", "b|a"},  // leading zeros do not change the number
      {"LONG", "a", "b", "#####"},
      {"HUGE", "a", "b", "#####"},
      {"ARG", "%NAME%", "", "[Anna]"},
      {"ARG", "%x", "", "#####"},
      {"ARG", "%NOPE%", "", "#####"},
      {"ENT", "", "", "a & b <c> \xC3\xA9\xE2\x82\xAC"},
      {"SPACED", "", "", "  two  words "},
      {"ONECELL", "", "", ""},
      {"MISSING", "", "", "#####"},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.label, c.a1, c.a2), c.expected) << c.label;
}

TEST_F(StringTable, LogsMissingLabelsUnlessQuiet) {
  LogInit(Path("user"));
  Get("MISSING");
  Get("TAIL");
  Get("PCT");
  // Set only now, so the MISSING lookup above is logged and the next one is not.
  table_.quiet = true;
  Get("QUIETLY_MISSING");
  std::string log = ReadAll((std::string("::") + Path("user/logfile.txt").CStr()).c_str());
  LogInit(nullptr);
  EXPECT_NE(log.find(" ##### : Missing string for label 'MISSING'"), std::string::npos) << log;
  EXPECT_NE(log.find("Non-matched percent (%) escape found in string TAIL, '50%'"), std::string::npos) << log;
  EXPECT_EQ(log.find("PCT"), std::string::npos);
  EXPECT_EQ(log.find("QUIETLY_MISSING"), std::string::npos);
}

TEST_F(StringTable, StringTestMasksFoundTextsOnly) {
  SetSetting(str("stringtest"), str("1"));
  TStringTable masked;
  // A new table is loaded because table_ was already filled while the setting was 0.
  ASSERT_TRUE(masked.Load(str("strings.xml")));
  EXPECT_STREQ(masked.GetString(str("HELLO")).CStr(), "xxxxx xxxxx");
  // Masking works on decoded characters, not bytes: the last two take five bytes in UTF-8 but give
  // two x.
  EXPECT_STREQ(masked.GetString(str("ENT")).CStr(), "x x x xxx xx");
  EXPECT_STREQ(masked.GetString(str("MISSING")).CStr(), "#####");
  SetSetting(str("stringtest"), str("0"));
  EXPECT_STREQ(masked.GetString(str("HELLO")).CStr(), "xxxxx xxxxx");  // kept for the run
}

TEST_F(StringTable, LaterFilesReplaceAndCompressedFilesLoad) {
  std::string text = Sheet(Row("NAME", "Bert") + Row("EXTRA", "more"));
  uLongf packedSize = compressBound(text.size());
  std::string packed(packedSize, '\0');
  // packedSize goes in as the room available and comes back as the length used, hence the resize.
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
           text.size());
  packed.resize(packedSize);
  std::string zxml = "ZXML";
  PutU32(zxml, static_cast<uint32_t>(packed.size()));
  PutU32(zxml, static_cast<uint32_t>(text.size()));
  zxml += packed;
  RegisterMemoryFile(str("extra.xml"), zxml.data(), zxml.size());

  ASSERT_TRUE(table_.LoadFile(str("extra.xml")));
  // LoadFile adds to the table: NAME changes from Anna to Bert, seen here through NEST, while PCT
  // from the first sheet stays.
  EXPECT_EQ(Get("NEST"), "Hi Bert!");
  EXPECT_EQ(Get("EXTRA"), "more");
  EXPECT_EQ(Get("PCT"), "100% sure");

  std::string broken = zxml;
  // Twelve container bytes and two zlib header bytes come first, so index 14 is the first byte of
  // the compressed data.
  broken[14] ^= 0x40;
  RegisterMemoryFile(str("broken.xml"), broken.data(), broken.size());
  EXPECT_FALSE(table_.LoadFile(str("broken.xml")));
  EXPECT_FALSE(table_.LoadFile(str("absent.xml")));
  // Load starts afresh where LoadFile adds, so PCT is gone afterwards.
  EXPECT_TRUE(table_.Load(str("extra.xml")));
  EXPECT_EQ(Get("PCT"), "#####");
  RegisterMemoryFile(str("extra.xml"), nullptr, 0);
  RegisterMemoryFile(str("broken.xml"), nullptr, 0);
}

TEST_F(StringTable, FlashStrings) {
  std::vector<str> out;
  table_.CollectFlashStrings(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_STREQ(out[0].CStr(), "FLASH_A");
  EXPECT_STREQ(out[1].CStr(), "FLASH_B");

  TStringTable other;
  Write("assets/f.xml", Sheet(Row("flash1_2", "a") + Row("flash12", "b") + Row("flashy", "c")));
  // The index was built in SetUp, before f.xml existed, so it has to be rebuilt.
  ClearFileMap();
  BuildAssetIndex();
  ASSERT_TRUE(other.Load(str("f.xml")));
  out.clear();
  other.CollectFlashStrings(out);
  ASSERT_EQ(out.size(), 2u);
  // The order is by label, not by row: '2' sorts before '_'.
  EXPECT_STREQ(out[0].CStr(), "flash12");
  EXPECT_STREQ(out[1].CStr(), "flash1_2");
}

}  // namespace
}  // namespace QB50
