// The scene-object base: cached transforms and inherited colours, the base attributes of scene files and
// their write-back, frame ranges and the screen rectangle.
#include "game/scene/scene_object.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "game/scene/simple_image.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {
namespace {

// Checks how a scene object combines its transform and colours with its parent's, how its XML
// attributes are read and written back, and how a frame name turns into a texture, source
// rectangle and pivot. The first tests use bare objects without a scene. The frame tests need the
// fixture, as frame names are looked up in the resource file the scene lists, so pictures and
// resource file are written before the scene loads. This helper compares exactly, so a transform
// must come back without rounding drift.
void ExpectMatrix(const TMat3& m, const TMat3& e) {
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(m[r].x, e[r].x) << "row " << r;
    EXPECT_EQ(m[r].y, e[r].y) << "row " << r;
    EXPECT_EQ(m[r].z, e[r].z) << "row " << r;
  }
}

TEST(SceneObjectTest, ColoursAndTransformsReachTheChildren) {
  TSimpleImage parent;
  auto* child = new TSimpleImage;
  child->SetParent(&parent);
  parent.Children().PushBack(child);

  parent.SetAlpha(0.5f);
  child->SetAlpha(0.5f);
  EXPECT_FLOAT_EQ(child->EffectiveAlpha(), 0.25f);
  // The child's value was read just above, so a stale 0.25 would show here if the parent's change
  // did not reach it: 1 x 0.5 = 0.5.
  parent.SetAlpha(1);
  EXPECT_FLOAT_EQ(child->EffectiveAlpha(), 0.5f);
  parent.SetTint(TColor(0.5f, 1, 1, 1));
  child->SetTint(TColor(0.5f, 0.5f, 1, 1));
  EXPECT_FLOAT_EQ(child->EffectiveTint().r, 0.25f);
  EXPECT_FLOAT_EQ(child->EffectiveTint().g, 0.5f);

  parent.SetPosition(TVec2(100, 50));
  child->SetPosition(TVec2(10, 0));
  parent.SetScale(TVec2(2, 2));
  // The last row holds the translation: 100 + 2 x 10 = 120, and 50 + 2 x 0 = 50.
  EXPECT_FLOAT_EQ(child->WorldTransform()[2].x, 120);
  EXPECT_FLOAT_EQ(child->WorldTransform()[2].y, 50);
  parent.SetRotation(1.5707964f);
  // A quarter turn swings the scaled offset (20, 0) to (0, 20), giving (100, 70); the angle is a
  // rounded pi/2, hence the tolerance.
  EXPECT_NEAR(child->WorldTransform()[2].x, 100, 1e-4);
  EXPECT_NEAR(child->WorldTransform()[2].y, 70, 1e-4);
}

TEST(SceneObjectTest, ScaleRoundTripsAndSurvivesZero) {
  TSimpleImage o;
  o.SetPosition(TVec2(3, 4));
  const TMat3 start = o.LocalTransform();
  o.SetScale(TVec2(2, 2));
  o.SetScale(TVec2(1, 1));
  ExpectMatrix(o.LocalTransform(), start);

  // Zero scale wipes the matrix's x and y rows, so the next scale cannot be had by multiplying
  // with new over old; it has to come from stored values.
  o.SetScale(TVec2(0, 0));
  o.SetScale(TVec2(2, 0.5f));
  ExpectMatrix(o.LocalTransform(), TMat3(2, 0, 0, 0, 0.5f, 0, 3, 4, 1));
  o.SetRotation(0.5f);
  o.SetScale(TVec2(0, 1));
  o.SetScale(TVec2(1, 1));
  o.SetRotation(0);
  ExpectMatrix(o.LocalTransform(), start);
}

TEST(SceneObjectTest, BaseAttributesReadAndWriteBack) {
  struct Case {
    const char* attributes;
    float x, y;
    // The letter in bl picks it: a is 2, s 3, m 4, and an unknown q falls back to 0.
    int blend;
    bool visible;
  } cases[] = {
      {R"(x="5" y="7")", 5, 7, 0, true},
      {R"(p="3" x="5" y="7")", 5, 7, 0, true},  // a single number falls back to x and y
      {R"(p="1,2" x="5" bl="q")", 1, 2, 0, true},
      {R"(bl="a" v="0")", 0, 0, 2, false},
      {R"(bl="m" v="no")", 0, 0, 4, false},     // atoi("no") is 0
      {R"(bl="s" v="2")", 0, 0, 3, true},
  };
  for (const Case& c : cases) {
    TiXmlDocument doc;
    doc.Parse((std::string("<object ") + c.attributes + "/>").c_str());
    TSimpleImage o;
    o.LoadXml(doc.RootElement(), true);
    EXPECT_EQ(o.Position().x, c.x) << c.attributes;
    EXPECT_EQ(o.Position().y, c.y) << c.attributes;
    EXPECT_EQ(o.Blend(), c.blend) << c.attributes;
    // The blend mode is kept in the draw spec as well, and the two have to agree.
    EXPECT_EQ(o.DrawSpec().blendMode, c.blend) << c.attributes;
    EXPECT_EQ(o.IsVisible(), c.visible) << c.attributes;
  }

  TiXmlDocument doc;
  doc.Parse(R"(<object id="o" s="2,3" p="1.5,2" z="4" bl="x" wr="0.25,1" hr="0,0.5" r="0.5" a="0.75" v="0"
                       tint="0.5,0.5,0.5,1" ht="r"/>)");
  TSimpleImage o;
  o.LoadXml(doc.RootElement(), true);
  TiXmlElement out("object");
  o.SaveXml(&out);
  // The unknown x was read as blend 0 and is written as n, so saving normalises it.
  EXPECT_STREQ(out.Attribute("bl"), "n");
  EXPECT_STREQ(out.Attribute("s"), "2.000000,3.000000");
  EXPECT_STREQ(out.Attribute("ht"), "r");
  EXPECT_EQ(out.Attribute("tint"), nullptr);
  TSimpleImage back;
  back.LoadXml(&out, true);
  EXPECT_EQ(back.Id(), str("o"));
  EXPECT_EQ(back.Scale().y, 3);
  EXPECT_EQ(back.Position().x, 1.5f);
  EXPECT_EQ(back.Depth(), 4);
  EXPECT_EQ(back.WidthRange().x, 0.25f);
  EXPECT_EQ(back.HeightRange().y, 0.5f);
  EXPECT_FLOAT_EQ(back.Rotation(), 0.5f);
  EXPECT_FLOAT_EQ(back.Alpha(), 0.75f);
  EXPECT_FALSE(back.IsVisible());
  EXPECT_EQ(back.Tint().r, 1);  // tint is not written
  EXPECT_EQ(back.HitTestMode(), kHitTestRect);

  // The defaults checked here are left out of the element, except the position, which is written
  // even at zero.
  TiXmlElement plain("object");
  TSimpleImage fresh;
  fresh.SaveXml(&plain);
  EXPECT_EQ(plain.Attribute("s"), nullptr);
  EXPECT_EQ(plain.Attribute("wr"), nullptr);
  EXPECT_EQ(plain.Attribute("a"), nullptr);
  EXPECT_EQ(plain.Attribute("v"), nullptr);
  EXPECT_EQ(plain.Attribute("f"), nullptr);
  EXPECT_STREQ(plain.Attribute("p"), "0.000000,0.000000");
}

class FrameTest : public SceneTest {};

TEST_F(FrameTest, WidthRangeCutsTheSourceAndKeepsThePivot) {
  SolidPng("wide.png", 100, 40);
  // Write stores its text as given, so "$" is expanded here; LoadScene does that for its own text.
  Write("res.xml", Expand(R"(<resources><textures><texture id="t" file="$wide.png"/></textures>
    <images><image id="w" x="0" y="0" w="100" h="40" px="50" py="20" texture="t"/>
            <image id="bare" w="10" h="10"/></images></resources>)"));
  TScene* scene = LoadScene(R"(<scene><resources><r file="$res.xml"/></resources><objects>
    <object type="TSimpleImage" id="o" f="w" wr="0.5,1" p="200,100"/>
    <object type="TSimpleImage" id="bare" f="bare"/>
    <object type="TSimpleImage" id="none" f="missing"/></objects></scene>)");
  TSceneObject* o = scene->FindById(str("o"));
  EXPECT_EQ(o->DrawSpec().sourceRect.left, 50);
  EXPECT_EQ(o->DrawSpec().sourceRect.right, 100);
  EXPECT_EQ(o->DrawSpec().sourceRect.bottom, 40);
  EXPECT_EQ(o->DrawSpec().origin.x, 0);   // the cut starts at the pivot
  EXPECT_EQ(o->DrawSpec().origin.y, 20);
  EXPECT_EQ(o->DrawSpec().flags, 0xCu);
  TRect r = o->GetScreenRect();
  // The rectangle ignores the cut: 200 - 50 = 150 is the whole frame's left edge, and 100 - 20 +
  // 40 = 120 its bottom.
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.bottom, 120);
  EXPECT_EQ(o->FramePivot().x, 50);
  EXPECT_EQ(o->FrameSize().y, 40);
  EXPECT_TRUE(o->HasFrame(str("bare")));
  EXPECT_FALSE(o->HasFrame(str("missing")));

  TSceneObject* bare = scene->FindById(str("bare"));
  EXPECT_EQ(bare->FrameIndex(), 1);
  EXPECT_FALSE(bare->TextureEntry());
  // A name that no listed resource knows gives index -1, no image resource, and a rectangle
  // starting at -1.
  TSceneObject* none = scene->FindById(str("none"));
  EXPECT_EQ(none->FrameIndex(), -1);
  EXPECT_FALSE(none->ImageResource());
  EXPECT_EQ(none->GetScreenRect().left, -1);

  o->SetFrameByName(str("bare"));
  EXPECT_EQ(o->FrameIndex(), 1);
  EXPECT_FALSE(o->TextureEntry());
  // An index as low as -7 is stored as -1, the value for no frame.
  o->SetFrameIndex(-7);
  EXPECT_EQ(o->FrameIndex(), -1);
  DrawFrame(scene);  // objects without frame or texture draw nothing and do not fail
}

// Switching frames (as animators do at every tick) shows each frame's own picture: frames of one picture share
// it, a frame of another picture or of none changes it, and coming back finds the first again.
TEST_F(FrameTest, SwitchedFramesShowTheirOwnPictures) {
  SolidPng("one.png", 20, 10);
  SolidPng("two.png", 20, 10);
  Write("res.xml", Expand(R"(<resources><textures><texture id="a" file="$one.png"/><texture id="b" file="$two.png"/>
    </textures><images><image id="a0" w="10" h="10" texture="a"/><image id="a1" x="10" w="10" h="10" texture="a"/>
      <image id="b0" w="20" h="10" texture="b"/><image id="none" w="10" h="10"/></images></resources>)"));
  TScene* scene = LoadScene(R"(<scene><resources><r file="$res.xml"/></resources><objects>
    <object type="TSimpleImage" id="o" f="a0"/></objects></scene>)");
  TSceneObject* o = scene->FindById(str("o"));
  ASSERT_TRUE(o->TextureEntry());
  const TTextureWrapperRef first = o->TextureEntry();  // kept, so that the cache keeps its entry
  TTextureWrapper* one = first.Get();
  o->SetFrameByName(str("a1"));
  EXPECT_EQ(o->TextureEntry().Get(), one);
  // Same entry, new rectangle: a1 starts at column 10 of the shared picture.
  EXPECT_EQ(o->DrawSpec().sourceRect.left, 10);
  o->SetFrameByName(str("b0"));
  // Asserted first, since a null entry would also differ from one.
  ASSERT_TRUE(o->TextureEntry());
  EXPECT_NE(o->TextureEntry().Get(), one);
  EXPECT_EQ(o->DrawSpec().sourceRect.right, 20);
  o->SetFrameByName(str("none"));
  EXPECT_FALSE(o->TextureEntry());
  // Coming from a frame without a texture, the object has to find the entry again.
  o->SetFrameByName(str("a0"));
  EXPECT_EQ(o->TextureEntry().Get(), one);
  DrawFrame(scene);
}

}  // namespace
}  // namespace QB50::test
