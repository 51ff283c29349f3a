// Space-mesh objects from scene files through the recording device: the bend angle re-spaces the grid's columns
// (or rows) and shifts the far part across the bend in whole pixels; counts from the file are bounded; the
// objects are never hit.
#include "game/mesh/space_mesh.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/scene/save_buffer.h"
#include "tests/game/mesh/mesh_fixture.h"

namespace QB50::test {
namespace {

class SpaceMeshTest : public MeshSceneTest {
 public:
  void SetUp() override {
    MeshSceneTest::SetUp();
    SolidPng("sheet.png", 128, 64);
    Write("res.xml", Expand(R"(<resources><textures><texture id="sheet" file="$sheet.png"/></textures>
      <images><image id="sheet" w="80" h="40" texture="sheet"/>
        <image id="narrow" w="54" h="40" texture="sheet"/></images></resources>)"));
  }

  TScene* Load(const std::string& objects) {
    return LoadScene("<scene id=\"m\"><resources><r file=\"$res.xml\"/></resources><objects>" + objects +
                     "</objects></scene>");
  }

  // The grid as the device drew it: cell (r, c) is the fan [r][c], [r][c+1], [r+1][c+1], [r+1][c]. Empty when
  // the device did not get exactly rows x columns fans.
  std::vector<std::vector<T2dVertex>> DrawnGrid(TScene* scene, int columns, int rows) {
    device_->ClearCalls();
    DrawFrame(scene);
    const std::vector<T2dVertex> v = QuadCorners();
    std::vector<std::vector<T2dVertex>> grid(size_t(rows) + 1, std::vector<T2dVertex>(size_t(columns) + 1));
    if (v.size() != size_t(4 * rows * columns)) {
      ADD_FAILURE() << v.size() << " vertices drawn";
      return {};
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const T2dVertex* cell = &v[size_t(4 * (r * columns + c))];
        grid[size_t(r)][size_t(c)] = cell[0];
        grid[size_t(r)][size_t(c) + 1] = cell[1];
        grid[size_t(r) + 1][size_t(c) + 1] = cell[2];
        grid[size_t(r) + 1][size_t(c)] = cell[3];
      }
    }
    return grid;
  }
};

TEST_F(SpaceMeshTest, TheAngleRespacesTheColumnsAboutTheLeftEdge) {
  // A sheet of 4 x 2 cells of 20 x 20 pixels, its top-left corner at (100, 100).
  struct Case {
    const char* angle;
    float dx[4];  // the widths of the four columns as drawn
  } cases[] = {
      {"0", {20, 20, 20, 20}},                // flat
      {"1.5707964", {0, 0, 0, 0}},            // edge-on: every column on column 0
      {"3.1415927", {-20, -20, -20, -20}},    // turned over: mirrored about the left edge
      // Negative: case 1 stops after the first portion, so the last segment turns by q + q/n, the others by q/n.
      {"-0.2", {20 * std::cos(0.05f), 20 * std::cos(0.05f), 20 * std::cos(0.05f), 20 * std::cos(0.25f)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    TScene* scene = Load(std::string(R"(<object type="TSpaceMeshImageObject" id="s" f="sheet" p="100,100" mh="4"
      mv="2" x_rotate=")") + c.angle + "\"/>");
    const auto grid = DrawnGrid(scene, 4, 2);
    ASSERT_FALSE(grid.empty());
    for (const auto& row : grid) {
      EXPECT_FLOAT_EQ(row[0].x, 100);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(row[size_t(k) + 1].x - row[size_t(k)].x, c.dx[k], 1e-4) << k;
    }
  }
  // Flat, the grid is the plain picture: rows 20 apart, texture coordinates over the frame's part of the texture.
  TScene* flat = Load(R"(<object type="TSpaceMeshImageObject" id="s" f="sheet" p="100,100" mh="4" mv="2"/>)");
  const auto grid = DrawnGrid(flat, 4, 2);
  ASSERT_FALSE(grid.empty());
  for (int r = 0; r <= 2; ++r)
    for (int k = 0; k <= 4; ++k) {
      EXPECT_FLOAT_EQ(grid[size_t(r)][size_t(k)].y, 100 + 20 * r);
      EXPECT_FLOAT_EQ(grid[size_t(r)][size_t(k)].u, 80.0f / 128 * float(k) / 4);
      EXPECT_FLOAT_EQ(grid[size_t(r)][size_t(k)].v, 40.0f / 64 * float(r) / 2);
    }
}

TEST_F(SpaceMeshTest, TheFarPartShiftsAcrossTheBendInWholePixels) {
  // One column of 54 pixels bent by pi/12 turns by pi/6: the shift is -54 x 0.5 x (1 - row) / 10 = -2.7, 0 and
  // 2.7 for the three rows, added truncated: -2, 0 and 2 (the far edge grows away from the middle row).
  TScene* scene = Load(R"(<object type="TSpaceMeshImageObject" id="s" f="narrow" p="100,100" mh="1" mv="2"
    x_rotate="0.2617994"/>)");
  auto grid = DrawnGrid(scene, 1, 2);
  ASSERT_FALSE(grid.empty());
  const float shifts[3] = {-2, 0, 2};
  for (int r = 0; r < 3; ++r) {
    EXPECT_FLOAT_EQ(grid[size_t(r)][0].y, 100 + 20 * r) << r;
    EXPECT_FLOAT_EQ(grid[size_t(r)][1].y, 100 + 20 * r + shifts[r]) << r;
  }
  // A depth of 0 shifts nothing.
  scene = Load(R"(<object type="TSpaceMeshImageObject" id="s" f="narrow" p="100,100" mh="1" mv="2" depth="0"
    x_rotate="0.2617994"/>)");
  grid = DrawnGrid(scene, 1, 2);
  ASSERT_FALSE(grid.empty());
  for (int r = 0; r < 3; ++r) EXPECT_FLOAT_EQ(grid[size_t(r)][1].y, 100 + 20 * r) << r;
}

TEST_F(SpaceMeshTest, YRotateBendsAlongTheRowsAndWinsOverXRotate) {
  TScene* scene = Load(R"(<object type="TSpaceMeshImageObject" id="s" f="sheet" p="100,100" mh="4" mv="2"
    x_rotate="0.3" y_rotate="1.5707964"/>)");
  auto* sheet = dynamic_cast<TSpaceMeshImageObject*>(scene->FindById(str("s")));
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->Mesh().XRotate());
  EXPECT_FLOAT_EQ(sheet->Mesh().Angle(), 1.5707964f);
  const auto grid = DrawnGrid(scene, 4, 2);
  ASSERT_FALSE(grid.empty());
  // Edge-on about the top edge: every row on row 0; the columns keep their x but for the whole-pixel shift away
  // from the middle column (2 per row of 20 at a column's distance 1 from it, 4 at distance 2).
  const float shifts[5] = {-8, -4, 0, 4, 8};
  for (int c = 0; c <= 4; ++c) {
    for (int r = 0; r <= 2; ++r) EXPECT_NEAR(grid[size_t(r)][size_t(c)].y, 100, 1e-4) << r << "," << c;
    EXPECT_FLOAT_EQ(grid[2][size_t(c)].x, 100 + 20 * c + shifts[c]) << c;
  }
}

TEST_F(SpaceMeshTest, EachElementReadsItsDepthAfreshAndTheCountsAreBounded) {
  TSpaceMeshImageObject sheet;
  TiXmlDocument doc;
  doc.Parse(R"(<o><object depth="4" mh="3" mv="2"/><object x_rotate="0.5"/></o>)");
  TiXmlElement* first = doc.RootElement()->FirstChildElement();
  sheet.LoadXml(first, false);
  EXPECT_FLOAT_EQ(sheet.Mesh().Depth(), 4);
  sheet.LoadXml(first->NextSiblingElement(), false);
  EXPECT_FLOAT_EQ(sheet.Mesh().Depth(), 10);
  // Absent counts stay; the grid is made anew for them.
  EXPECT_EQ(sheet.Mesh().MeshH(), 3);
  EXPECT_EQ(sheet.Mesh().Vertices().size(), 3u);
  EXPECT_EQ(sheet.Mesh().Vertices()[0].size(), 4u);

  // 0 draws nothing quietly; -1 and 5,000 are refused with a log line and count as 0.
  TScene* scene = Load(R"(<object type="TSpaceMeshImageObject" id="zero" f="sheet" mh="0" mv="2" x_rotate="1"/>
    <object type="TSpaceMeshImageObject" id="negative" f="sheet" mh="-1" mv="2"/>
    <object type="TSpaceMeshTextObject" id="huge" f="sheet" mh="3" mv="5000" txt="A"/>)");
  EXPECT_EQ(LogCount("is outside 0..1024"), 2u);
  EXPECT_NE(LogText().find("'negative': \"mh\" -1 is outside 0..1024"), std::string::npos);
  EXPECT_NE(LogText().find("'huge': \"mv\" 5000 is outside 0..1024"), std::string::npos);
  for (const char* id : {"zero", "negative"})
    EXPECT_EQ(dynamic_cast<TSpaceMeshImageObject*>(scene->FindById(str(id)))->Mesh().MeshH(), 0) << id;
  EXPECT_EQ(dynamic_cast<TSpaceMeshTextObject*>(scene->FindById(str("huge")))->Mesh().MeshV(), 0);
  device_->ClearCalls();
  DrawFrame(scene);
  EXPECT_TRUE(Vertices().empty());
}

TEST_F(SpaceMeshTest, NeverHitAndTheTextDrawsOnlyWithAFrame) {
  TScene* scene = Load(R"(<object type="TSpaceMeshImageObject" id="s" f="sheet" p="100,100" mh="2" mv="2" ht="r"/>
    <object type="TSpaceMeshTextObject" id="framed" f="sheet" p="300,100" mh="2" mv="1" ht="r" txt="A"/>
    <object type="TSpaceMeshTextObject" id="boxed" p="500,100" mh="2" mv="1" ht="r" txt="A"/>)");
  for (int mode : {kHitTestOwn, kHitTestRect, kHitTestMask})
    for (const char* id : {"s", "framed", "boxed"})
      EXPECT_EQ(scene->FindById(str(id))->HitTest(TPoint(110, 110), mode), nullptr) << id << " " << mode;
  EXPECT_EQ(scene->HitTest(TPoint(110, 110), kHitTestOwn), nullptr);
  EXPECT_EQ(scene->HitTest(TPoint(310, 110), kHitTestOwn), nullptr);
  device_->ClearCalls();
  DrawFrame(scene);
  // Four cells of the image and two of the framed text; the text without a frame draws nothing.
  const std::vector<T2dVertex> v = QuadCorners();
  ASSERT_EQ(v.size(), 24u);
  for (size_t i = 16; i < 24; ++i) EXPECT_GE(v[i].x, 300 - 1e-3) << i;
}

TEST_F(SpaceMeshTest, RecordsRoundTripByteExactAndBrokenOnesLeaveTheSceneAsItWas) {
  TScene* scene = Load(R"(<object type="TSpaceMeshImageObject" id="s" f="sheet" p="100,100" mh="4" mv="2" depth="7"
      x_rotate="0.7"/>
    <object type="TSpaceMeshTextObject" id="t" f="sheet" mh="2" mv="3" y_rotate="-0.4" txt="A"/>
    <object type="TSpaceMeshImageObject" id="fresh"/>)");
  DrawFrame(scene);  // the records carry the grids of the last draw
  TScene copy;
  ExpectRecordRoundTrip(scene, copy, {1, 4, 24, 60});
  auto* sheet = dynamic_cast<TSpaceMeshImageObject*>(copy.FindById(str("s")));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->Mesh().MeshH(), 4);
  EXPECT_FLOAT_EQ(sheet->Mesh().Depth(), 7);
  // The bent grid of the last draw came along: its far corner is where the draw left it, left of the flat 180.
  const auto& drawn = dynamic_cast<TSpaceMeshImageObject*>(scene->FindById(str("s")))->Mesh().Vertices();
  ASSERT_EQ(sheet->Mesh().Vertices().size(), 3u);
  EXPECT_EQ(sheet->Mesh().Vertices()[2][4].x, drawn[2][4].x);
  EXPECT_LT(drawn[2][4].x, 179);
  auto* text = dynamic_cast<TSpaceMeshTextObject*>(copy.FindById(str("t")));
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->Mesh().XRotate());
  // Counts that lie (beyond the bytes left, or negative) fail rather than size a grid.
  for (int32_t columns : {1 << 20, 1000, -1}) {
    SCOPED_TRACE(columns);
    TSaveBuffer lying;
    TSpaceMeshImageObject().TImageObject::SaveState(lying);
    lying.WriteFloat(10);
    lying.WriteBool(true);
    lying.WriteFloat(0);
    lying.WriteInt(columns);
    lying.WriteInt(1000);
    lying.Seek(0);
    TSpaceMeshImageObject fresh;
    EXPECT_FALSE(fresh.LoadState(lying));
  }
}

}  // namespace
}  // namespace QB50::test
