/*
 * Loads XML documents through the file layer and prints them back to text, covering loose files,
 * archive members and compressed ZXML containers. A test writes its files under assets, builds the
 * index where it loads by bare name, and then checks the TiXmlDocument or its error state. The
 * string table and the settings store are also tried on the container, since they read it too.
 */
#include "core/resources/xml.h"
#include "core/resources/string_table.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"

#include <zlib.h>

#include "tests/core/resources/file_tree.h"

namespace QB50 {
namespace {

// The container has a 12-byte header: the four letters, the packed size at offset 4 and the text
// size at offset 8. The zlib stream follows. The tests below damage it by these offsets.
std::string Zxml(const std::string& text) {
  uLongf packedSize = compressBound(text.size());
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
           text.size());
  packed.resize(packedSize);
  std::string out = "ZXML";
  PutU32(out, static_cast<uint32_t>(packed.size()));
  PutU32(out, static_cast<uint32_t>(text.size()));
  return out + packed;
}

using XmlFiles = FileTree;

TEST_F(XmlFiles, ErrorsOfMissingEmptyAndDamagedFiles) {
  const std::string doc = "<a><b/></a>";
  std::string damaged = Zxml(doc);
  // The checksum fills the last four bytes, so the compressed data stays intact and only the final
  // check can notice.
  damaged[damaged.size() - 2] ^= 0x55;  // breaks the Adler-32 trailer
  std::string lyingSize = Zxml(doc);
  // Offset 8 is the first byte of the text size. The document has 11 bytes, so 0x7f there makes
  // the number too large in either byte order.
  lyingSize[8] = '\x7f';  // announces more text than the stream holds
  Write("assets/empty.xml", "");
  Write("assets/damaged.xml", damaged);
  Write("assets/lying.xml", lyingSize);
  // Five bytes: the file ends inside the packed size.
  Write("assets/short.xml", "ZXML\x05");
  Write("assets/tiny.xml", "<a>");
  Write("assets/lf.xml", doc);
  BuildAssetIndex();

  TiXmlDocument d;
  EXPECT_FALSE(XmlLoadFile(d, str("missing.xml")));
  EXPECT_EQ(d.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
  EXPECT_STREQ(d.ErrorDesc(), "Failed to open file");
  EXPECT_STREQ(d.Value(), "missing.xml");
  EXPECT_FALSE(XmlLoadFile(d, str("empty.xml")));
  EXPECT_STREQ(d.ErrorDesc(), "Error document empty.");
  // The same document object is used throughout. This load must succeed after earlier errors.
  ASSERT_TRUE(XmlLoadFile(d, str("lf.xml")));
  for (const char* name : {"damaged.xml", "lying.xml", "short.xml", "tiny.xml"}) {
    EXPECT_FALSE(XmlLoadFile(d, str(name))) << name;
    EXPECT_TRUE(d.Error()) << name;
  }
  // A damaged container gives nothing at all, not the front part of the document.
  EXPECT_FALSE(XmlLoadFile(d, str("damaged.xml")));
  EXPECT_EQ(d.FirstChild(), nullptr);
  EXPECT_FALSE(XmlLoadFileHandle(d, nullptr));
  EXPECT_EQ(d.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
}

TEST_F(XmlFiles, LineEndsAndCompressedDocumentsInArchives) {
  // The b element stands on the third line. CR LF has to count as one line end and a lone CR as
  // one too, or Row() would differ between the three forms.
  const std::string lf = "<root>\n<a/>\n<b x=\"1\"/>\n</root>\n";
  std::string crlf, cr;
  for (char c : lf) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    cr += c == '\n' ? '\r' : c;
  }
  Write("assets/lf.xml", lf);
  Write("assets/crlf.xml", crlf);
  Write("assets/cr.xml", cr);
  // The first name is stored with capitals and asked for in lower case below, so the lookup must
  // ignore case.
  Write("assets/pack.znp", MakeArchive({{"Config/Packed.xml", Zxml(crlf)}, {"config/plain.xml", lf}}));
  BuildAssetIndex();

  for (const char* name : {"lf.xml", "crlf.xml", "cr.xml", "config/packed.xml", "config/plain.xml"}) {
    TiXmlDocument d;
    ASSERT_TRUE(XmlLoadFile(d, str(name))) << name << ": " << d.ErrorDesc();
    const TiXmlElement* b = d.RootElement()->FirstChildElement("b");
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->Row(), 3) << name;
    EXPECT_STREQ(b->Attribute("x"), "1");
  }
}

TEST_F(XmlFiles, PrintsIntoAStringWithTheByteOrderMark) {
  Write("assets/bom.xml", "\xEF\xBB\xBF<r><c>t</c></r>");
  Write("assets/nobom.xml", "<?xml version=\"1.0\"?><r/>");
  BuildAssetIndex();
  TiXmlDocument d;
  ASSERT_TRUE(XmlLoadFile(d, str("bom.xml")));
  // The mark is printed because the loaded text had one; the second document has none and prints
  // none.
  EXPECT_STREQ(XmlPrintToString(d).CStr(), "\xEF\xBB\xBF<r>\n    <c>t</c>\n</r>\n");
  ASSERT_TRUE(XmlLoadFile(d, str("nobom.xml")));
  EXPECT_STREQ(XmlPrintToString(d).CStr(), "<?xml version=\"1.0\" ?>\n<r />\n");
}

// A few kilobytes may announce gigabytes: both readers of the container stop at 64 MB and say so.
TEST_F(XmlFiles, ContainersUnpackingBeyond64MbFailWithALogLine) {
  // The spaces alone are one byte over 64 MB. Label A stands before them, so a reader that kept
  // the front part of the text would still know the label, and the ##### check below would fail.
  const std::string big = "<Row><Data>A</Data><Data>" + std::string((64 << 20) + 1, ' ') + "</Data></Row>";
  Write("assets/big.xml", Zxml(big));
  Write("assets/bigstrings.xml", Zxml(big));
  BuildAssetIndex();
  LogInit(Path("user"));
  TiXmlDocument d;
  EXPECT_FALSE(XmlLoadFile(d, str("big.xml")));
  EXPECT_TRUE(d.Error());
  TStringTable table;
  // Silences the missing label only; the size message must still reach the log.
  table.quiet = true;
  table.Load(str("bigstrings.xml"));
  EXPECT_STREQ(table.GetString(str("A"), str(), str(), str(), str(), str()).CStr(), "#####");
  std::string log = ReadAll((std::string("::") + Path("user/logfile.txt").CStr()).c_str());
  LogInit(nullptr);
  const std::string line = " bytes, more than the 67108864 allowed";
  EXPECT_NE(log.find("Compressed file big.xml unpacks to " + std::to_string(big.size()) + line), std::string::npos)
      << log;
  EXPECT_NE(log.find("Compressed file bigstrings.xml unpacks to"), std::string::npos) << log;
}

// The settings store reads through the file layer once it is installed: a packed settings file loads.
TEST_F(XmlFiles, SettingsDocumentsLoadThroughTheFileLayer) {
  Write("assets/settings.xml", Zxml("<settings><gamename>Packed</gamename></settings>"));
  UseFileLayerForSettings();
  EXPECT_TRUE(LoadSettingsFrom("::assets/settings.xml"));
  // Removes the loader again, so the last check goes through the plain reader. The values already
  // loaded stay.
  SetSettingsDocumentLoader(nullptr);
  EXPECT_EQ(GetSetting(str("gamename")), str("Packed"));
  EXPECT_FALSE(LoadSettingsFrom("assets/settings.xml"));  // plain TinyXML cannot read the packed form
}

}  // namespace
}  // namespace QB50
