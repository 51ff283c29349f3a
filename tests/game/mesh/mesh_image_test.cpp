// The grid-mesh objects from scene files through the recording device: weighted columns and rows place their
// cells and the hit test follows them, alpha meshes shade their corners, and the records round-trip.
#include "game/mesh/mesh_image.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/scene/save_buffer.h"
#include "tests/game/mesh/mesh_fixture.h"

namespace QB50::test {
namespace {

// The fixture adds one 300 by 60 texture and two frames over it that differ in pivot. The frame
// wide is held at (150, 0), the middle of its top edge, while corner sets no pivot and hangs from
// its top left corner. The coordinates expected in the tests rest on these sizes.
class MeshTest : public MeshSceneTest {
 public:
  void SetUp() override {
    MeshSceneTest::SetUp();
    SolidPng("wide.png", 300, 60);
    Write("res.xml", Expand(R"(<resources><textures><texture id="wide" file="$wide.png"/></textures>
      <images><image id="wide" w="300" h="60" px="150" py="0" texture="wide"/>
        <image id="corner" w="300" h="60" texture="wide"/></images></resources>)"));
  }

  TScene* Load(const std::string& objects) {
    return LoadScene("<scene id=\"m\"><resources><r file=\"$res.xml\"/></resources><objects>" + objects +
                     "</objects></scene>");
  }
};

// An unweighted column would be 300 / 3 = 100 wide. Weights are multiples of that width, so 1, 2,
// 1 sum to 400, and the pivot scales by the mean weight 4/3 to 200. With the position at x = 300
// the grid spans 100 to 500.
TEST_F(MeshTest, WeightedColumnsStretchTheirBandsAroundTheScaledPivot) {
  TScene* scene = Load(R"(<object type="TMeshDistortedImage" id="m" f="wide" p="300,100" mesh_x="1,2,1"/>)");
  auto* mesh = dynamic_cast<TMeshDistortedImage*>(scene->FindById(str("m")));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->ColumnWeights(), (std::vector<float>{1, 2, 1}));
  // Without mesh_y there is a single row of weight 1, so the height stays 60.
  EXPECT_EQ(mesh->RowWeights(), (std::vector<float>{1}));
  device_->ClearCalls();
  DrawFrame(scene);
  // Columns 100, 200 and 100 wide; the grid is 400 wide and its left edge -150 x 4/3 from the position.
  const std::set<float> xs = Xs();
  // Three columns give four distinct x values only if neighbours share an edge to the last bit,
  // since the set compares floats exactly. The assertion also guards the indexing below.
  ASSERT_EQ(xs.size(), 4u);
  std::vector<float> edges(xs.begin(), xs.end());
  EXPECT_FLOAT_EQ(edges[1] - edges[0], 100);
  EXPECT_FLOAT_EQ(edges[2] - edges[1], 200);
  EXPECT_FLOAT_EQ(edges[3] - edges[2], 100);
  EXPECT_NEAR(edges[0], 100, 1);
  // Each column shows a third of the texture.
  std::set<float> us;
  for (const T2dVertex& v : Vertices()) us.insert(v.u);
  EXPECT_EQ(us.size(), 4u);
  // The first inner edge lies a quarter of the way across the drawn grid but a third of the way
  // across the texture: weights move positions and leave the texture coordinates evenly spaced.
  EXPECT_NEAR(*std::next(us.begin()), 1.0f / 3, 1e-5);
  // The hit area is the drawn grid.
  EXPECT_EQ(scene->HitTest(TPoint(105, 110), kHitTestOwn), mesh);
  // The probes stand 5 pixels inside and outside the edges at 100 and 500. The plain 300-wide
  // frame would end at 450, so a hit at 495 shows that the stretched width is tested.
  EXPECT_EQ(scene->HitTest(TPoint(495, 110), kHitTestOwn), mesh);
  EXPECT_EQ(scene->HitTest(TPoint(95, 110), kHitTestOwn), nullptr);
  EXPECT_EQ(scene->HitTest(TPoint(505, 110), kHitTestOwn), nullptr);
}

TEST_F(MeshTest, AChangedRowWeightMovesTheQuadsAndTheHitArea) {
  TScene* scene = Load(R"(<object type="TMeshDistortedImage" id="m" f="corner" p="0,0" mv="3" ht="r"/>)");
  auto* mesh = dynamic_cast<TMeshDistortedImage*>(scene->FindById(str("m")));
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->RowWeights().size(), 3u);
  device_->ClearCalls();
  DrawFrame(scene);
  EXPECT_EQ(Ys().size(), 4u);
  const std::set<float> first = Ys();
  EXPECT_NEAR(*first.rbegin() - *first.begin(), 60, 0.01);
  // With equal weights the grid ends at y = 60, so this point misses. The same point is probed
  // again once the grid has grown.
  EXPECT_EQ(scene->HitTest(TPoint(10, 80), kHitTestOwn), nullptr);

  // The accessor hands out the live list, so the next frame is laid out from the new weight
  // without a reload. Weights 1, 1, 4 give bands of 20, 20 and 80, with edges at 0, 20, 40 and
  // 120.
  mesh->RowWeights()[2] = 4;  // mean 2: the grid is twice as high, the third band four times its height
  device_->ClearCalls();
  DrawFrame(scene);
  // Ys() returns a new set at each call, so both iterators must come from one named copy.
  const std::set<float> yset = Ys();
  std::vector<float> ys(yset.begin(), yset.end());
  ASSERT_EQ(ys.size(), 4u);
  EXPECT_NEAR(ys[1] - ys[0], 20, 0.01);
  EXPECT_NEAR(ys[3] - ys[2], 80, 0.01);
  EXPECT_EQ(scene->HitTest(TPoint(10, 80), kHitTestOwn), mesh);
  EXPECT_EQ(scene->HitTest(TPoint(10, 125), kHitTestOwn), nullptr);
}

// Three ways to have no cell: a count of zero, a count over the limit, which is logged and leaves
// the weights empty, and an alpha mesh one point wide. For alpha meshes mh and mv count points, so
// a cell needs at least two each way.
TEST_F(MeshTest, EmptyGridsDrawNothingAndAreNeverHit) {
  TScene* scene = Load(R"(<object type="TMeshDistortedImage" id="zero" f="corner" mh="0"/>
    <object type="TMeshDistortedImage" id="huge" f="corner" mv="5000"/>
    <object type="TAlphaMeshImage" id="flat" f="corner" mh="1" mv="4"/>)");
  auto* huge = dynamic_cast<TMeshDistortedImage*>(scene->FindById(str("huge")));
  ASSERT_NE(huge, nullptr);
  EXPECT_TRUE(huge->RowWeights().empty());
  EXPECT_NE(LogText().find("\"mv\" 5000 is outside 0..1024"), std::string::npos);
  device_->ClearCalls();
  DrawFrame(scene);
  EXPECT_TRUE(Vertices().empty());
  // The flat alpha mesh is still hit as a plain image; the empty grids are not.
  EXPECT_EQ(scene->HitTest(TPoint(10, 10), kHitTestOwn), scene->FindById(str("flat")));
  // While it is visible, the flat mesh could mask a wrong hit on the grids at the same place. With
  // it hidden, a null result speaks for both of them.
  scene->FindById(str("flat"))->SetVisible(false);
  EXPECT_EQ(scene->HitTest(TPoint(10, 10), kHitTestOwn), nullptr);
}

// The two list formats treat an empty field differently. Weights end there, so 1,,2 leaves one
// column, while mesh values pass over it, so the same text fills both points of a 2 by 1 mesh.
TEST_F(MeshTest, ListReadersStopAtAnEmptyWeightButSkipAnEmptyMeshValue) {
  TScene* scene = Load(R"(<object type="TMeshDistortedImage" id="m" f="corner" mesh_x="1,,2"/>
    <object type="TAlphaMeshImage" id="a" f="corner" mh="2" mv="1" mesh="1,,2"/>
    <object type="TAlphaMeshImage" id="short" f="corner" mh="2" mv="2" fill_mesh_value="300" mesh="1,2,3"/>)");
  EXPECT_EQ(dynamic_cast<TMeshDistortedImage*>(scene->FindById(str("m")))->ColumnWeights(), (std::vector<float>{1}));
  TDiscreteMesh& a = dynamic_cast<TAlphaMeshImage*>(scene->FindById(str("a")))->Mesh();
  EXPECT_FLOAT_EQ(a.At(0, 0), 1.0f / 255);
  EXPECT_FLOAT_EQ(a.At(0, 1), 2.0f / 255);
  // A list one short leaves the fill in place.
  TDiscreteMesh& s = dynamic_cast<TAlphaMeshImage*>(scene->FindById(str("short")))->Mesh();
  // This is the fourth point, which the three listed values do not reach. The fill of 300 is
  // stored as about 1.18, so values are not clamped to 1 on loading.
  EXPECT_FLOAT_EQ(s.At(1, 1), 300.0f / 255);
}

// The list runs row by row, but the vertices go round the cell, so the fourth value, 255, appears
// at v[2] and the third, 0, at v[3]. The centre comes last: quarters cut to whole numbers give 63
// + 0 + 63 + 0 = 126, where the exact mean is 127.5.
TEST_F(MeshTest, AnAlphaCellShadesItsCornersAndItsCentre) {
  TScene* scene = Load(R"(<object type="TAlphaMeshImage" id="a" f="corner" mh="2" mv="2" mesh="255,0,0,255"/>)");
  device_->ClearCalls();
  DrawFrame(scene);
  const std::vector<T2dVertex> v = Vertices();
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].color >> 24, 255u);
  EXPECT_EQ(v[1].color >> 24, 0u);
  EXPECT_EQ(v[2].color >> 24, 255u);
  EXPECT_EQ(v[3].color >> 24, 0u);
  EXPECT_EQ(v[4].color >> 24, 126u);
}

TEST_F(MeshTest, RecordsRoundTripByteExactAndCutOnesFail) {
  // The two directions have different counts and the listed values differ, so swapped dimensions
  // or reordered values would change the bytes.
  TScene* scene = Load(R"(<object type="TMeshDistortedImage" id="m" f="wide" mesh_x="1,2,1" mesh_y="0.5,1.5"/>
    <object type="TAlphaMeshImage" id="a" f="corner" mh="3" mv="2" mesh="1,2,3,4,5,6"/>
    <object type="TAlphaMeshText" id="t" mh="2" mv="2" fill_mesh_value="7"/>)");
  for (const char* id : {"m", "a", "t"}) {
    SCOPED_TRACE(id);
    TSceneObject* object = scene->FindById(str(id));
    TSaveBuffer saved;
    object->SaveState(saved);
    TSceneObject* copy = CreateSceneObject(object->TypeName());
    ASSERT_NE(copy, nullptr);
    // Loading reads from a second buffer, which leaves saved whole for the comparison and for the
    // cut record.
    TSaveBuffer in;
    ASSERT_TRUE(in.Assign(saved.Data(), saved.Size()));
    EXPECT_TRUE(copy->LoadState(in));
    TSaveBuffer again;
    copy->SaveState(again);
    // The strings are built with explicit lengths, so zero bytes inside a record are compared too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.Data()), size_t(again.Size())),
              std::string(reinterpret_cast<const char*>(saved.Data()), size_t(saved.Size())));
    TSaveBuffer cut;
    ASSERT_TRUE(cut.Assign(saved.Data(), saved.Size() - 3));
    TSceneObject* broken = CreateSceneObject(object->TypeName());
    EXPECT_FALSE(broken->LoadState(cut));
    // Neither object was put into the scene, so the test has to delete both.
    delete broken;
    delete copy;
  }
  // A lying weight count fails rather than sizing a list by it.
  TSaveBuffer lying;
  // The qualified call bypasses the override and writes just the base part, so the next integer
  // lands where the weight count is read. A count of 1 << 30 would ask for 4 GiB of floats.
  static_cast<TImageObject*>(scene->FindById(str("m")))->TImageObject::SaveState(lying);
  lying.WriteInt(1 << 30);
  TSaveBuffer in;
  ASSERT_TRUE(in.Assign(lying.Data(), lying.Size()));
  TMeshDistortedImage fresh;
  EXPECT_FALSE(fresh.LoadState(in));
}

}  // namespace
}  // namespace QB50::test
