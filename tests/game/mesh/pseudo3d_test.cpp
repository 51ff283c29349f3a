// Pseudo-3D objects from scene files through the recording device: the unturned quad is the plain image's, turns
// collapse, link and project as they should, guarded distances and corners behind the viewer draw nothing, and
// rotation links never outlive their ancestor.
#include "game/mesh/pseudo3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/mesh/slope_text.h"
#include "game/mesh/update_states.h"
#include "game/scene/save_buffer.h"
#include "tests/game/mesh/mesh_fixture.h"

namespace QB50::test {
namespace {

class Pseudo3DTest : public MeshSceneTest {
 public:
  void SetUp() override {
    MeshSceneTest::SetUp();
    SolidPng("pic.png", 100, 60);
    Write("res.xml", Expand(R"(<resources><textures><texture id="pic" file="$pic.png"/></textures><images>
        <image id="pic" w="100" h="60" px="50" py="30" texture="pic"/>
        <image id="p3040" w="100" h="60" px="30" py="40" texture="pic"/>
        <image id="corner" w="100" h="60" texture="pic"/>
        <image id="strip" x="10" w="20" h="60" px="10" py="30" texture="pic"/></images></resources>)"));
  }

  TScene* Load(const std::string& objects) {
    return LoadScene("<scene id=\"p\"><resources><r file=\"$res.xml\"/></resources><objects>" + objects +
                     "</objects></scene>");
  }
  template <class T>
  T* Find(TScene* scene, const char* id) {
    return dynamic_cast<T*>(scene->FindById(str(id)));
  }
  // The corner positions drawn, rounded to a hundredth, without repeats.
  std::set<std::pair<long, long>> Corners() const {
    std::set<std::pair<long, long>> out;
    for (const T2dVertex& v : Vertices()) out.insert({std::lround(v.x * 100), std::lround(v.y * 100)});
    return out;
  }
};

TEST_F(Pseudo3DTest, AnUnturnedObjectDrawsThePlainImagesQuad) {
  TScene* scene = Load(R"(<object type="TImageObject" id="plain" f="pic" p="200,150" s="2,1.5" r="0.4"/>
    <object type="TPseudo3DImage" id="p3" f="pic" p="200,150" s="2,1.5" r="0.4" dist3d="40"/>)");
  auto* p3 = Find<TPseudo3DImage>(scene, "p3");
  ASSERT_NE(p3, nullptr);
  EXPECT_TRUE(p3->IsKindOf(TImageObject::StaticClassId()));
  p3->SetVisible(false);
  device_->ClearCalls();
  DrawFrame(scene);
  const auto plain = Corners();
  ASSERT_EQ(plain.size(), 4u);
  p3->SetVisible(true);
  scene->FindById(str("plain"))->SetVisible(false);
  device_->ClearCalls();
  DrawFrame(scene);
  const std::vector<T2dVertex> v = Vertices();
  ASSERT_EQ(v.size(), 5u);
  std::set<std::pair<long, long>> corners;
  for (int i = 0; i < 4; ++i) corners.insert({std::lround(v[size_t(i)].x * 100), std::lround(v[size_t(i)].y * 100)});
  EXPECT_EQ(corners, plain);
  EXPECT_NEAR(v[4].x, 200, 0.01);
  EXPECT_EQ(scene->HitTest(TPoint(200, 150), kHitTestOwn), p3);
}

TEST_F(Pseudo3DTest, AQuarterTurnCollapsesTheQuadAndEveryHitMisses) {
  // Perspective divides about the parent's origin, so the object stands at its parent's origin.
  TScene* scene = Load(R"(<object type="TImageObject" id="holder" p="200,150">
    <objects><object type="TPseudo3DImage" id="p3" f="pic" p="0,0"/></objects></object>)");
  auto* p3 = Find<TPseudo3DImage>(scene, "p3");
  DrawFrame(scene);  // the hit test walks the draw list
  ASSERT_EQ(scene->HitTest(TPoint(200, 150), kHitTestOwn), p3);
  p3->SetXzRotation(TVec2(0, 1));
  device_->ClearCalls();
  DrawFrame(scene);
  for (const T2dVertex& v : Vertices()) EXPECT_FLOAT_EQ(v.x, 200);
  for (int x = 150; x <= 250; x += 5) EXPECT_EQ(scene->HitTest(TPoint(x, 150), kHitTestOwn), nullptr) << x;
}

TEST_F(Pseudo3DTest, ALinkedChildAddsTheAncestorsTurnButAPlainImageStopsTheLink) {
  TScene* scene = Load(R"(<object type="TPseudo3DImage" id="page" f="pic" p="400,300" xz_rotate="0.3" dist3d="600">
      <objects>
        <object type="TPseudo3DImage" id="flat" f="pic" p="100,0" xz_rotate="-0.3"/>
        <object type="TImageObject" id="plain" f="pic" p="0,100">
          <objects><object type="TPseudo3DText" id="text" p="0,0" xz_rotate="-0.3"/></objects>
        </object>
      </objects>
    </object>)");
  auto* page = Find<TPseudo3DImage>(scene, "page");
  auto* flat = Find<TPseudo3DImage>(scene, "flat");
  auto* text = Find<TPseudo3DText>(scene, "text");
  ASSERT_TRUE(page && flat && text);
  EXPECT_TRUE(flat->Pseudo3D().IsLinked(*flat));
  EXPECT_EQ(flat->Pseudo3D().RotationLink(*flat), page->Pseudo3D().RotationBlock());
  EXPECT_FALSE(text->Pseudo3D().IsLinked(*text));

  // Before the page is rebuilt, the child projects with the distance the page holds from its file.
  flat->BuildVertices();
  EXPECT_FLOAT_EQ(flat->Pseudo3D().Distance(), 600);
  const T2dVertex* v = flat->Pseudo3D().Vertices().v;
  // The angles add to 0: the child faces the viewer flat ...
  EXPECT_NEAR(v[0].y, v[1].y, 1e-3);
  EXPECT_NEAR(v[0].x, v[3].x, 1e-3);
  EXPECT_NEAR(v[1].x - v[0].x, v[2].x - v[3].x, 1e-3);
  // ... while its position turned with the page: 100 cos 0.3 across, 100 sin 0.3 deep.
  const float f = 1 + 100 * std::sin(0.3f) / 600;
  EXPECT_NEAR(v[4].x, 400 + 100 * std::cos(0.3f) / f, 0.01);
  EXPECT_NEAR(v[1].x - v[0].x, 100 / f, 0.01);

  // The page's own rebuild sets its distance from its pivot, and the child follows it.
  page->BuildVertices();
  EXPECT_NEAR(page->Pseudo3D().Distance(), 5 * std::sqrt(50.0f * 50 + 30 * 30), 1e-3);
  flat->BuildVertices();
  EXPECT_FLOAT_EQ(flat->Pseudo3D().Distance(), page->Pseudo3D().Distance());
}

TEST_F(Pseudo3DTest, TheViewerDistanceComesFromThePivotAndZeroMeansNoPerspective) {
  TScene* scene = Load(R"(<object type="TPseudo3DImage" id="pivot" f="p3040" p="100,100" dist3d="77"/>
    <object type="TPseudo3DImage" id="zero" f="corner" p="300,100" xz_rotate="0.5"/>
    <object type="TPseudo3DImage" id="strip" f="strip" p="500,100"/>)");
  auto* pivot = Find<TPseudo3DImage>(scene, "pivot");
  auto* zero = Find<TPseudo3DImage>(scene, "zero");
  EXPECT_FLOAT_EQ(pivot->Pseudo3D().Distance(), 77);
  pivot->BuildVertices();
  EXPECT_FLOAT_EQ(pivot->Pseudo3D().Distance(), 250);

  // Pivot (0, 0): distance 0, drawn as the turned quad without a divide.
  zero->BuildVertices();
  const TQuadVertices& q = zero->Pseudo3D().Vertices();
  EXPECT_TRUE(q.valid);
  EXPECT_FLOAT_EQ(q.v[0].x, 300);
  EXPECT_NEAR(q.v[1].x, 300 + 100 * std::cos(0.5f), 1e-3);
  EXPECT_FLOAT_EQ(q.v[2].y, 160);

  // A source rectangle 10..30 of a 100-pixel texture: the centre's u is 0.2.
  auto* strip = Find<TPseudo3DImage>(scene, "strip");
  strip->BuildVertices();
  EXPECT_FLOAT_EQ(strip->Pseudo3D().Vertices().v[4].u, 0.2f);
  EXPECT_FLOAT_EQ(strip->Pseudo3D().Vertices().v[0].u, 0.1f);
}

TEST_F(Pseudo3DTest, ACornerBehindTheViewerDrawsNothingAndIsNeverHit) {
  // Distance 250; the right corners, 70 pixels out, swing about 70 pixels toward the viewer: still drawn.
  TScene* scene = Load(R"(<object type="TPseudo3DImage" id="near" f="p3040" p="300,300" xz_rotate="-1.5"/>)");
  auto* p3 = Find<TPseudo3DImage>(scene, "near");
  device_->ClearCalls();
  DrawFrame(scene);
  EXPECT_EQ(Vertices().size(), 5u);
  EXPECT_EQ(scene->HitTest(TPoint(300, 300), kHitTestOwn), p3);
  // Stretched ten times across, the right corners come about 700 pixels closer: past the viewer at 250.
  p3->SetScale(TVec2(10, 1));
  device_->ClearCalls();
  DrawFrame(scene);
  EXPECT_TRUE(Vertices().empty());
  EXPECT_FALSE(p3->Pseudo3D().Vertices().valid);
  EXPECT_EQ(scene->HitTest(TPoint(300, 300), kHitTestOwn), nullptr);
}

TEST_F(Pseudo3DTest, APointOnAnEdgeMisses) {
  TScene* scene = Load(R"(<object type="TPseudo3DImage" id="p3" f="corner" p="100,100" ht="r"/>)");
  auto* p3 = Find<TPseudo3DImage>(scene, "p3");
  DrawFrame(scene);
  struct Case {
    TPoint point;
    bool hit;
  } cases[] = {{TPoint(100, 130), false}, {TPoint(101, 130), true}, {TPoint(150, 100), false},
               {TPoint(150, 101), true},  {TPoint(200, 130), false}, {TPoint(199, 159), true},
               {TPoint(150, 160), false}};
  for (const Case& c : cases)
    EXPECT_EQ(scene->HitTest(c.point, kHitTestOwn), c.hit ? p3 : nullptr) << c.point.x << "," << c.point.y;
}

TEST_F(Pseudo3DTest, ALinkDiesWithItsAncestorOrWhenItsObjectMovesOut) {
  TScene* scene = Load(R"(<object type="TPseudo3DImage" id="page" f="pic" p="400,300" xz_rotate="0.7">
      <objects><object type="TPseudo3DImage" id="leaf" f="pic" p="50,0">
        <objects><object type="TPseudo3DText" id="deep" p="0,0"/></objects></object></objects>
    </object>
    <object type="TImageObject" id="shelf" p="0,0"/>)");
  auto* page = Find<TPseudo3DImage>(scene, "page");
  auto* leaf = Find<TPseudo3DImage>(scene, "leaf");
  auto* deep = Find<TPseudo3DText>(scene, "deep");
  TSceneObject* shelf = scene->FindById(str("shelf"));
  ASSERT_TRUE(deep->Pseudo3D().IsLinked(*deep));
  // The leaf moves to another parent, and the page is deleted: neither link may be read any more.
  page->Children().Remove(leaf);
  leaf->SetParent(shelf);
  shelf->Children().PushBack(leaf);
  scene->Roots().Remove(page);
  delete page;
  EXPECT_FALSE(leaf->Pseudo3D().IsLinked(*leaf));
  EXPECT_FALSE(deep->Pseudo3D().IsLinked(*deep));
  device_->ClearCalls();
  DrawFrame(scene);
  EXPECT_EQ(scene->HitTest(TPoint(50, 10), kHitTestOwn), leaf);
}


TEST_F(Pseudo3DTest, RecordsRoundTripByteExactAndBrokenOnesLeaveTheSceneAsItWas) {
  const char* const objects[] = {
      R"(<object type="TPseudo3DImage" id="page" f="pic" xz_rotate="0.3" yz_rotate="0.1" dist3d="300">
        <objects><object type="TPseudo3DText" id="t" xz_rotate="0.2" txt="A"/></objects></object>)",
      R"(<object type="TPseudo3DText" id="t" yz_rotate="-1" txt="B"/>)",
      R"(<object type="TSlopeTextObject" id="s" hor="0" value="0.3" dist="500" txt="C"/>)",
      R"(<object type="TUpdateStatesObject" id="u" names="a,b,a"><states><st id="on"/></states></object>)"};
  for (const char* objectText : objects) {
    SCOPED_TRACE(objectText);
    TScene copy;
    ExpectRecordRoundTrip(Load(objectText), copy, {1, 4, 7, 12});
  }
  // The loaded page links its child again; a record whose id count lies fails rather than reading on.
  TScene* scene = Load(objects[0]);
  TSaveBuffer saved;
  scene->SaveState(saved);
  TScene copy;
  saved.Seek(0);
  ASSERT_TRUE(copy.LoadState(saved));
  auto* text = dynamic_cast<TPseudo3DText*>(copy.FindById(str("t")));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Pseudo3D().RotationLink(*text),
            dynamic_cast<TPseudo3DImage*>(copy.FindById(str("page")))->Pseudo3D().RotationBlock());
  TUpdateStatesObject lying;
  TSaveBuffer record;
  lying.TImageObject::SaveState(record);
  record.WriteInt(1 << 30);
  record.WriteString(str("a"));
  record.Seek(0);
  EXPECT_FALSE(lying.LoadState(record));
}

}  // namespace
}  // namespace QB50::test
