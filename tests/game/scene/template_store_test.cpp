// The template store: placeholders and defaults, the first definition wins, external files read once, and
// expansion of object elements in place.
#include "game/scene/template_store.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {
namespace {

// Parses snippets of template XML into the one store that Instance() returns, then checks what
// comes back out. Definitions go in through Load, either inline or by way of a listed external
// file. They come out through Instantiate, which fills placeholders from a parameter map, or
// through ExpandObjectTemplate, which rewrites a scene element where it stands. Successive Load
// calls in a test add to the same store, so their order decides which definition or file content
// counts.
class TemplateStoreTest : public SceneTest {
 public:
  void Load(const std::string& text) {
    // The document dies when this function returns, so the store must hold its own copy of
    // whatever later lookups need.
    TiXmlDocument doc;
    doc.Parse(Expand(text).c_str());
    ASSERT_FALSE(doc.Error());
    TTemplateStore::Load(TTemplateStore::Instance(), doc.RootElement());
  }
};

TEST_F(TemplateStoreTest, ValuesBeatDefaultsAndTheFirstDefinitionWins) {
  // The template's own v="closed" doubles as the default for %v%. The name none has neither a
  // parameter nor a default, so %none% must come through literally.
  Load(R"(<templates><internal>
      <door name="door" k="%v%" label="%v%-%v%" v="closed" keep="%none%"><child n="%v%"/></door>
    </internal></templates>)");
  Load(R"(<templates><internal><door name="door" k="other"/></internal></templates>)");
  std::map<str, str> params{{str("v"), str("open")}};
  std::shared_ptr<TiXmlElement> e = TTemplateStore::Instantiate(&params, TTemplateStore::Instance(), str("door"));
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->Value(), "door");
  EXPECT_STREQ(e->Attribute("k"), "open");
  EXPECT_STREQ(e->Attribute("label"), "open-open");
  EXPECT_STREQ(e->FirstChildElement("child")->Attribute("n"), "open");
  EXPECT_STREQ(e->Attribute("keep"), "%none%");
  e = TTemplateStore::Instantiate(nullptr, TTemplateStore::Instance(), str("door"));
  EXPECT_STREQ(e->Attribute("k"), "closed");
  EXPECT_FALSE(TTemplateStore::Instantiate(nullptr, TTemplateStore::Instance(), str("window")));

  // A value that breaks the XML gives no element.
  params[str("v")] = str("\"<");
  // The value is a quote and a less-than sign, so k would read k=""<" and the attribute would end
  // too early.
  EXPECT_FALSE(TTemplateStore::Instantiate(&params, TTemplateStore::Instance(), str("door")));
}

TEST_F(TemplateStoreTest, ExternalFilesAreReadOnce) {
  Write("ext.xml", R"(<templates><a name="fromFile" x="1"/></templates>)");
  Load(R"(<templates><external><f name="$ext.xml"/></external></templates>)");
  EXPECT_TRUE(TTemplateStore::Instance()->Has(str("fromFile")));
  // Changed on disk: a second scene listing the file does not read it again.
  Write("ext.xml", R"(<templates><a name="second" x="1"/></templates>)");
  // The path is the same as before, so the new content must stay unseen.
  Load(R"(<templates><external><f name="$ext.xml"/></external></templates>)");
  EXPECT_FALSE(TTemplateStore::Instance()->Has(str("second")));
  // A file that fails stays unrecorded and is tried again.
  Write("bad.xml", "<templates><a name=");
  Load(R"(<templates><external><f name="$bad.xml"/></external></templates>)");
  EXPECT_FALSE(TTemplateStore::Instance()->HasLoadedFile(str(Name("bad.xml").c_str())));
  Write("bad.xml", R"(<templates><a name="mended"/></templates>)");
  Load(R"(<templates><external><f name="$bad.xml"/></external></templates>)");
  EXPECT_TRUE(TTemplateStore::Instance()->Has(str("mended")));
}

TEST_F(TemplateStoreTest, ObjectElementsAreReplacedWithTheirOwnAttributesOnTop) {
  // With y=3, y2 becomes 333: adjacent placeholders must pair their percent signs from left to
  // right. The object's x="10" beats the template's 0.
  Load(R"(<templates><internal><t name="btn" x="0" y="%y%" y2="%y%%y%%y%"><objects/></t>
    </internal></templates>)");
  TiXmlDocument doc;
  doc.Parse(R"(<object type="T" template="btn" x="10"><params y="3"/><mine/></object>)");
  TiXmlElement* e = doc.RootElement();
  ExpandObjectTemplate(e);
  EXPECT_STREQ(e->Value(), "t");
  EXPECT_STREQ(e->Attribute("x"), "10");
  EXPECT_STREQ(e->Attribute("y"), "3");
  EXPECT_STREQ(e->Attribute("y2"), "333");
  EXPECT_STREQ(e->Attribute("type"), "T");
  EXPECT_EQ(e->Attribute("template"), nullptr);
  EXPECT_EQ(e->FirstChildElement("params"), nullptr);
  // The children come from the template alone: the object's own are dropped, params included once
  // its values are used.
  EXPECT_EQ(e->FirstChildElement("mine"), nullptr);
  EXPECT_NE(e->FirstChildElement("objects"), nullptr);

  TiXmlDocument unknown;
  unknown.Parse(R"(<object template="nobody" x="1"><params y="3"/></object>)");
  ExpandObjectTemplate(unknown.RootElement());
  EXPECT_STREQ(unknown.RootElement()->Value(), "object");
  EXPECT_NE(unknown.RootElement()->FirstChildElement("params"), nullptr);
}

}  // namespace
}  // namespace QB50::test
