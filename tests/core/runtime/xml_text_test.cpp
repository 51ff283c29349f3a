// What TinyXML's parser is handed: padded text, and no document nested deeper than it can take.
#include "core/runtime/xml_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "platform/paths.h"

using namespace QB50;

namespace {

std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

TEST(XmlText, NestingDepthCountsOnlyElements) {
  const struct {
    const char* text;
    int depth;
  } cases[] = {
      {"", 0},
      {"plain text", 0},
      {"<a/>", 1},
      {"<a><b/><c><d/></c></a>", 3},
      {"<a><b></b><b></b></a>", 2},
      {"<a><a><a>", 3},  // unclosed elements still nest
      {"<?xml version=\"1.0\"?><!DOCTYPE x><a/>", 1},
      {"<a><!-- <b><c><d> --></a>", 1},
      {"<a><![CDATA[<b><c>]]></a>", 1},
      {"<a x=\"/>\" y='<b><c>'><d/></a>", 2},
      {"<a x = \"></a>\"><b><c/></b></a>", 3},
      {"<a></x></y></z><b><c/></b></a>", 2},
      {"<\xC3\xA4><\xC3\xA4/></\xC3\xA4>", 2},
      {"<_a><1b></_a>", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlNestingDepth(c.text, strlen(c.text)), c.depth) << c.text;
  // The parser stops at the first NUL, and so does the count.
  const std::string withNul = std::string("<a>") + '\0' + "<b><c>";
  EXPECT_EQ(XmlNestingDepth(withNul.data(), withNul.size()), 1);
}

// TinyXML steps over a whole UTF-8 sequence from its lead byte: text that ends inside one must be followed
// by enough zero bytes to stop it.
TEST(XmlText, ParserTextEndsWithFourZeroBytesAndLfLineEnds) {
  for (const std::string& text : {std::string("<a>\xF0"), std::string("<a x='\xE2"), std::string()}) {
    std::string buffer = XmlParserText(text.data(), text.size());
    ASSERT_EQ(buffer.size(), text.size() + 4);
    EXPECT_EQ(buffer.substr(text.size()), std::string(4, '\0'));
    TiXmlDocument doc;
    EXPECT_FALSE(XmlParseText(doc, text.data(), text.size(), TIXML_ENCODING_UTF8));
  }
  const char crlf[] = "<a>\r\n<b/>\r<c/>\n</a>";
  EXPECT_EQ(XmlParserText(crlf, strlen(crlf)), std::string("<a>\n<b/>\n<c/>\n</a>") + std::string(4, '\0'));
}

TEST(XmlText, DeepDocumentsAreRefusedWithALogLine) {
  const std::string folder = testing::TempDir() + "qb_xml_text_log";
  Platform::MakeFolder(folder.c_str());
  LogInit(folder.c_str());
  TiXmlDocument deep("deep.xml");
  const std::string tooDeep = Nested(kXmlMaxDepth + 1);
  EXPECT_FALSE(XmlParseText(deep, tooDeep.data(), tooDeep.size(), TIXML_ENCODING_UTF8));
  EXPECT_TRUE(deep.Error());
  EXPECT_EQ(deep.FirstChild(), nullptr);
  TiXmlDocument deepest("deepest.xml");
  const std::string limit = Nested(kXmlMaxDepth);
  EXPECT_TRUE(XmlParseText(deepest, limit.data(), limit.size(), TIXML_ENCODING_UTF8));
  LogInit(nullptr);
  std::ifstream in(folder + "/logfile.txt");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("XML document deep.xml is nested deeper than 1000 elements"), std::string::npos) << log;
  EXPECT_EQ(log.find("deepest.xml"), std::string::npos) << log;
}

// A settings file is read before the crash handler exists: a very deep one must not take the stack.
TEST(XmlText, VeryDeepSettingsFileIsRefused) {
  const std::string path = testing::TempDir() + "qb_deep_settings.xml";
  std::ofstream(path) << "<settings>" << Nested(40000) << "</settings>";
  SetSettingsDocumentLoader(nullptr);
  EXPECT_FALSE(LoadSettingsFrom(path.c_str()));
  std::remove(path.c_str());
}

}  // namespace
