// Slope texts from scene files: the slant moves the corners by half the frame times the value, along the
// parent's axes; value 0 is the plain text's quad; the hit area is the slanted one.
#include "game/mesh/slope_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "tests/game/mesh/mesh_fixture.h"

namespace QB50::test {
namespace {

class SlopeTextTest : public MeshSceneTest {
 public:
  TScene* Load(const std::string& objects) {
    return LoadScene("<scene id=\"s\"><objects>" + objects + "</objects></scene>");
  }
  TSlopeTextObject* Slope(TScene* scene, const char* id) {
    return dynamic_cast<TSlopeTextObject*>(scene->FindById(str(id)));
  }
};

TEST_F(SlopeTextTest, TheSlantMovesOppositeCornersByHalfTheFrameTimesTheValue) {
  TScene* scene = Load(R"(<object type="TSlopeTextObject" id="flat" p="200,200" sz="100,40" pv="50,20" txt="A"/>
    <object type="TSlopeTextObject" id="hor" p="200,200" sz="100,40" pv="50,20" hor="1" value="0.5" txt="A"/>
    <object type="TSlopeTextObject" id="ver" p="200,200" sz="100,40" pv="50,20" hor="0" value="0.5" txt="A"/>)");
  TSlopeTextObject* flat = Slope(scene, "flat");
  ASSERT_NE(flat, nullptr);
  flat->BuildVertices();
  const TQuadVertices base = flat->Vertices();
  ASSERT_TRUE(base.valid);
  struct Case {
    const char* id;
    float dx[4], dy[4];  // per corner: top-left, top-right, bottom-right, bottom-left
  } cases[] = {{"hor", {10, 10, -10, -10}, {0, 0, 0, 0}}, {"ver", {0, 0, 0, 0}, {-25, 25, 25, -25}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TSlopeTextObject* slope = Slope(scene, c.id);
    slope->BuildVertices();
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(slope->Vertices().v[i].x - base.v[i].x, c.dx[i]) << i;
      EXPECT_FLOAT_EQ(slope->Vertices().v[i].y - base.v[i].y, c.dy[i]) << i;
    }
    EXPECT_FLOAT_EQ(slope->Vertices().v[4].x, base.v[4].x);
  }
}

TEST_F(SlopeTextTest, ValueZeroDrawsThePlainTextsQuad) {
  TScene* scene = Load(R"(<object type="TTextObject" id="plain" p="300,120" sz="120,40" pv="20,10" r="0.3" txt="A"/>
    <object type="TSlopeTextObject" id="slope" p="300,120" sz="120,40" pv="20,10" r="0.3" txt="A"/>)");
  auto corners = [this] {
    std::set<std::pair<long, long>> out;
    for (const T2dVertex& v : Vertices()) out.insert({std::lround(v.x * 100), std::lround(v.y * 100)});
    return out;
  };
  scene->FindById(str("slope"))->SetVisible(false);
  device_->ClearCalls();
  DrawFrame(scene);
  const auto plain = corners();
  ASSERT_EQ(plain.size(), 4u);
  scene->FindById(str("slope"))->SetVisible(true);
  scene->FindById(str("plain"))->SetVisible(false);
  device_->ClearCalls();
  DrawFrame(scene);
  auto slope = corners();
  slope.erase({std::lround(Slope(scene, "slope")->Vertices().v[4].x * 100),
               std::lround(Slope(scene, "slope")->Vertices().v[4].y * 100)});
  EXPECT_EQ(slope, plain);
}

TEST_F(SlopeTextTest, HorIsReadFromItsFirstCharacterAndAnEmptyOneSlantsSideways) {
  TScene* scene = Load(R"(<object type="TSlopeTextObject" id="absent"/>
    <object type="TSlopeTextObject" id="empty" hor=""/>
    <object type="TSlopeTextObject" id="one" hor="1"/>
    <object type="TSlopeTextObject" id="zero" hor="0" dist="0" value="0.4"/>
    <object type="TSlopeTextObject" id="word" hor="x1"/>)");
  const std::pair<const char*, bool> cases[] = {
      {"absent", true}, {"empty", true}, {"one", true}, {"zero", false}, {"word", false}};
  for (const auto& [id, horizontal] : cases) EXPECT_EQ(Slope(scene, id)->Horizontal(), horizontal) << id;
  // A viewer distance of 0 changes nothing either: every corner lies in the picture plane.
  TSlopeTextObject* zero = Slope(scene, "zero");
  zero->BuildVertices();
  EXPECT_TRUE(zero->Vertices().valid);
  // A fresh object has the file's defaults.
  TSlopeTextObject fresh;
  EXPECT_TRUE(fresh.Horizontal());
  EXPECT_EQ(fresh.Slant(), 0);
  EXPECT_EQ(fresh.ViewerDistance(), 1000);
}

TEST_F(SlopeTextTest, APointJustOutsideTheSlantedEdgeMisses) {
  // The box spans x 151..249 on screen (drawn a pixel inside 150..250); the top-left corner moves 10 right and the
  // bottom-left 10 left, so near the top the left edge is at about 160.
  TScene* scene = Load(R"(<object type="TSlopeTextObject" id="s" p="200,200" sz="100,40" pv="50,20" ht="r"
    value="0.5" txt="A"/>)");
  TSlopeTextObject* slope = Slope(scene, "s");
  DrawFrame(scene);
  EXPECT_EQ(scene->HitTest(TPoint(200, 200), kHitTestOwn), slope);
  EXPECT_EQ(scene->HitTest(TPoint(155, 183), kHitTestOwn), nullptr);
  EXPECT_EQ(scene->HitTest(TPoint(165, 183), kHitTestOwn), slope);
  EXPECT_EQ(scene->HitTest(TPoint(145, 217), kHitTestOwn), slope);
  slope->SetVisible(false);
  EXPECT_EQ(slope->HitTest(TPoint(200, 200), kHitTestOwn), nullptr);
}

}  // namespace
}  // namespace QB50::test
