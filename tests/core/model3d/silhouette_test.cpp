// Silhouette outlines: facing values, crossing points, quad widths and the shared buffers' growth.
#include "core/model3d/silhouette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/core/render/render_fixture.h"

namespace QB50::test {
namespace {

// A vertex whose facing value is exactly +1 (away) or -1 (toward the eye at the origin), or 0 with no normal.
TNormalVertex Facing(const TVec3& p, float sign) {
  TNormalVertex v;
  v.position = p;
  TVec3 n = p;
  n.Normalize();
  v.normal = n * sign;
  return v;
}

// One triangle whose first corner faces the eye and the others face away, so that the contour crosses
// its edges at their midpoints: the outline segment runs from m0 to m1 (world points at z = 1).
void AddCrossedTriangle(std::vector<TNormalVertex>& out, const TVec3& m0, const TVec3& m1) {
  const TVec3 a(0, 0, 1);
  out.push_back(Facing(a, -1));
  out.push_back(Facing(m0 * 2 - a, 1));
  out.push_back(Facing(m1 * 2 - a, 1));
}

class SilhouetteTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    renderer_->SetWorldMatrix(TMat4());
    renderer_->SetViewMatrix(TMat4());
    renderer_->SetProjectionMatrix(TMat4());
    TSilhouette::FreeSharedEdgeBuffers();
  }
  // Screen position of a world point under the identity matrices on 640 x 480.
  static TVec3 Screen(const TVec3& p) { return TVec3((p.x + 1) * 320, (1 - p.y) * 240, p.z); }
};

TEST_F(SilhouetteTest, OnlyTrianglesWithFacingAndAwayCornersMakeQuads) {
  const TVec3 p0(-0.2f, 0, 1), p1(0.2f, 0, 1), p2(0, 0.3f, 1);
  struct Case {
    const char* name;
    float s0, s1, s2;  // facing signs; 0 gives a zero normal (facing value 0)
    unsigned quads;
  } cases[] = {
      {"all away", 1, 1, 1, 0},
      {"all toward", -1, -1, -1, 0},
      {"zero counts as away", 0, 0, 0, 0},
      {"zero beside two toward", 0, -1, -1, 1},
      {"zero beside two away", 0, 1, 1, 0},
      {"one toward", -1, 1, 1, 1},
      {"one away", -1, -1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TNormalVertex> v = {Facing(p0, c.s0), Facing(p1, c.s1), Facing(p2, c.s2)};
    unsigned count = 99;
    TSilhouette silhouette(2, TColor(0, 0, 0, 1));
    silhouette.Build(v.data(), 3, nullptr, 0, &count);
    EXPECT_EQ(count, 6 * c.quads);
  }
  unsigned count = 99;
  TSilhouette silhouette(2, TColor(0, 0, 0, 1));
  EXPECT_NE(silhouette.Build(nullptr, 0, nullptr, 0, &count), nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(SilhouetteTest, QuadsAreAsWideAsTheThicknessInAnyDirection) {
  struct Case {
    const char* name;
    TVec3 m0, m1;
  } cases[] = {
      {"horizontal", TVec3(-0.5f, 0.2f, 1), TVec3(0.5f, 0.2f, 1)},
      {"vertical", TVec3(0.2f, -0.5f, 1), TVec3(0.2f, 0.5f, 1)},
      {"diagonal", TVec3(-0.3f, -0.4f, 1), TVec3(0.3f, 0.4f, 1)},
  };
  const float thickness = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TNormalVertex> v;
    AddCrossedTriangle(v, c.m0, c.m1);
    const uint16_t indices[3] = {0, 1, 2};
    unsigned count = 0;
    TSilhouette silhouette(thickness, TColor(1, 0, 0, 1));
    const T2dVertex* out = silhouette.Build(v.data(), 3, indices, 3, &count);
    ASSERT_EQ(count, 6u);
    const TVec3 s0 = Screen(c.m0), s1 = Screen(c.m1);
    TVec3 along = s1 - s0;
    along.z = 0;
    along.Normalize();
    const TVec3 across(-along.y, along.x, 0);
    // Corners 0, 1 and 5 sit at the first end, 2, 3 and 4 at the second; odd sides alternate.
    const float side[6] = {-1, 1, 1, 1, -1, -1};
    const float at[6] = {0, 0, 1, 1, 1, 0};
    const float length = TVec3(s1.x - s0.x, s1.y - s0.y, 0).Length();
    for (int i = 0; i < 6; ++i) {
      const TVec3 d(out[i].x - s0.x, out[i].y - s0.y, 0);
      EXPECT_NEAR(Dot(d, across), side[i] * thickness / 2, 1e-3f) << i;
      EXPECT_NEAR(Dot(d, along), at[i] * length, 1e-3f) << i;
      EXPECT_NEAR(out[i].z, 1, 1e-6f);
      EXPECT_EQ(out[i].color, 0xFFFF0000u);
      EXPECT_EQ(out[i].u, 0);
      EXPECT_EQ(out[i].v, 0);
    }
  }
}

TEST_F(SilhouetteTest, InkColourAndCrossingsBehindTheEye) {
  std::vector<TNormalVertex> v;
  AddCrossedTriangle(v, TVec3(-0.5f, 0.2f, 1), TVec3(0.5f, 0.2f, 1));
  unsigned count = 0;
  TSilhouette blue(2, TColor(0, 0, 1, 1));
  EXPECT_EQ(blue.Build(v.data(), 3, nullptr, 3, &count)[0].color, 0xFF0000FFu);
  TSilhouette green(2, TColor(0, 1, 0, 0.5f));
  EXPECT_EQ(green.Build(v.data(), 3, nullptr, 3, &count)[0].color, 0x7F00FF00u);

  // A perspective projection (w = z): the same triangle in front of the eye draws, behind it does not.
  renderer_->SetProjectionMatrix(TMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0));
  TSilhouette front(2, TColor(0, 0, 0, 1));
  front.Build(v.data(), 3, nullptr, 3, &count);
  EXPECT_EQ(count, 6u);
  for (TNormalVertex& vertex : v) vertex.position.z = -vertex.position.z, vertex.normal.z = -vertex.normal.z;
  TSilhouette behind(2, TColor(0, 0, 0, 1));
  behind.Build(v.data(), 3, nullptr, 3, &count);
  EXPECT_EQ(count, 0u);
}

TEST_F(SilhouetteTest, SharedBuffersGrowByHalfOverTheRequest) {
  // Outline: 50 entries at first; the ninth quad (request 54) grows it to 81, the fourteenth (84) to 126.
  struct Step {
    unsigned quads, capacity;
  } steps[] = {{1, 50}, {8, 50}, {9, 81}, {13, 81}, {14, 126}, {2, 126}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.quads);
    std::vector<TNormalVertex> v;
    for (unsigned q = 0; q < step.quads; ++q) AddCrossedTriangle(v, TVec3(-0.5f, 0.2f, 1), TVec3(0.5f, 0.2f, 1));
    unsigned count = 0;
    TSilhouette silhouette(2, TColor(0, 0, 0, 1));
    const T2dVertex* out = silhouette.Build(v.data(), unsigned(v.size()), nullptr, 0, &count);
    EXPECT_EQ(count, 6 * step.quads);
    EXPECT_EQ(TSilhouette::OutlineCapacity(), step.capacity);
    // Quads written before a growth are kept.
    EXPECT_EQ(out[0].color, 0xFF000000u);
  }
  // Facing values: one per vertex, replaced by 1.5 times the count when too small.
  struct Facing {
    unsigned vertices, capacity;
  } facing[] = {{100, 150}, {120, 150}, {150, 150}, {151, 226}};
  for (const Facing& f : facing) {
    std::vector<TNormalVertex> v(f.vertices);
    for (TNormalVertex& vertex : v) vertex.position = TVec3(0, 0, 1);
    unsigned count = 0;
    TSilhouette silhouette(2, TColor(0, 0, 0, 1));
    silhouette.Build(v.data(), f.vertices, nullptr, 0, &count);
    EXPECT_EQ(TSilhouette::FacingCapacity(), f.capacity) << f.vertices;
  }
  TSilhouette::FreeSharedEdgeBuffers();
  EXPECT_EQ(TSilhouette::FacingCapacity(), 0u);
  EXPECT_EQ(TSilhouette::OutlineCapacity(), 0u);
}

}  // namespace
}  // namespace QB50::test
