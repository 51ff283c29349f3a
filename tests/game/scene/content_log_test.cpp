// Content that loads but is wrong leaves one line in the log naming its file and the object or entry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/scene/xml_attributes.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {

namespace {

// Runs each row of a table of wrong scenes through one parameterized test. The row's texts are
// written to files, the scene is loaded through TScene, and the log is searched for the line about
// the fault. Loading has to succeed in every row, because these faults are reported and do not
// stop the scene. A new kind of fault needs only a new row, as the test body knows nothing about
// the separate cases.
struct WrongContent {
  // Names the case twice over: CaseName turns it into the test's name, so two rows should not
  // share the same text.
  const char* what;
  // The image-resource file the scene names ("" for none) and the scene file.
  const char* resources;
  const char* scene;
  // Parts of the expected line besides the file name: the object or entry, the fault.
  std::vector<std::string> expected;
};

// A row with resource text expects the fault under the resource file's name, and a row without it
// under the scene file's name. The strings in the last member must all occur in the same log line,
// in whatever order. In the duplicate id row, 'knob' also occurs once under 'lid', which shows
// that ids are compared among siblings only.
const WrongContent kWrongContent[] = {
    {"frame size past 2^31", R"(<resources><images><image id="huge" w="3e9" h="4"/></images></resources>)",
     R"(<scene id="s"><resources><r file="$res.xml"/></resources></scene>)",
     {"Image resource", "image 'huge'", "past 2^31"}},
    {"negative frame size", R"(<resources><images><image id="flat" w="4" h="-1"/></images></resources>)",
     R"(<scene id="s"><resources><r file="$res.xml"/></resources></scene>)",
     {"Image resource", "image 'flat'", "negative"}},
    {"duplicate object id", "",
     R"(<scene id="s"><objects><object type="TSimpleImage" id="door"><objects><object type="TSimpleImage"
        id="knob"/><object type="TSimpleImage" id="knob"/></objects></object><object type="TSimpleImage" id="lid">
        <objects><object type="TSimpleImage" id="knob"/></objects></object></objects></scene>)",
     {"Scene file", "object id 'knob' is used more than once under 'door'"}},
    {"int past its range", "",
     R"(<scene id="s"><objects><object type="TImageObject" id="tag" custom_tag="99999999999"/></objects></scene>)",
     {"<object id=\"tag\"> custom_tag=\"99999999999\" is past the int range; 2147483647 is used"}},
    {"float past its range", "",
     R"(<scene id="s"><objects><object type="TSimpleImage" id="far" x="1e60"/></objects></scene>)",
     {"<object id=\"far\"> x=\"1e60\" is past the float range"}},
    {"template used inside itself", "",
     R"(<scene id="s"><templates><internal><t name="loop"><objects><object type="TSimpleImage" id="inner"
        template="loop"/></objects></t></internal></templates>
        <objects><object type="TSimpleImage" id="top" template="loop"/></objects></scene>)",
     {"template 'loop' is used inside itself (object 'inner')"}},
    {"states entering each other", "",
     R"(<scene id="s"><objects><object type="TImageObject" id="loop" st="a"><states><st id="a" st="b"/>
        <st id="b" st="a"/></states></object></objects></scene>)",
     {"States enter each other without end (", ", loop, state "}},
};

}  // namespace

class ContentLogTest : public SceneTest, public ::testing::WithParamInterface<WrongContent> {};

TEST_P(ContentLogTest, WrongContentIsLoggedWithItsFileAndObject) {
  const WrongContent& c = GetParam();
  // Tests the first character, so "" means that no resource file is written.
  if (*c.resources) Write("res.xml", c.resources);
  Write("scene.sxm", Expand(c.scene));
  TiXmlDocument doc;
  ASSERT_TRUE(LoadXmlContent(doc, str(Name("scene.sxm").c_str())));
  auto scene = std::make_unique<TScene>();
  scene->SetFile(str(Name("scene.sxm").c_str()));
  ASSERT_TRUE(scene->LoadXml(doc.RootElement(), {}));
  const std::string file = *c.resources ? Name("res.xml") : Name("scene.sxm");
  const std::string log = LogText();
  // One line, naming the file that holds the fault.
  size_t at = log.find(file);
  ASSERT_NE(at, std::string::npos) << file << "\n" << log;
  // Cuts out the whole line around the match. If the match is in the first line, rfind gives npos,
  // and npos + 1 wraps to 0, so the cut starts at the beginning of the log. If no newline follows,
  // the length becomes too large and substr stops at the end.
  const std::string line = log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at) - 1);
  for (const std::string& part : c.expected) EXPECT_NE(line.find(part), std::string::npos) << part << "\n" << line;
  // The file name may be counted once only, so a second message about the same file fails the case
  // even when the expected line is there.
  EXPECT_EQ(LogCount(file), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentLogTest, ::testing::ValuesIn(kWrongContent),
                         [](const ::testing::TestParamInfo<WrongContent>& info) {
                           return TestSupport::CaseName(info.param.what);
                         });

}  // namespace QB50::test
