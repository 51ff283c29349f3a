// Maths value types: the cases where a convention slip (row order, sign, truncation, exclusivity) would show.
#include "core/runtime/maths.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace QB50;

namespace {

// Each row index goes into the trace, so a failure names the row as well as the component. With
// eps 0 the comparison demands exact equality.
void ExpectMatNear(const TMat4& a, const TMat4& b, float eps = 1e-5f) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(a[i].x, b[i].x, eps);
    EXPECT_NEAR(a[i].y, b[i].y, eps);
    EXPECT_NEAR(a[i].z, b[i].z, eps);
    EXPECT_NEAR(a[i].w, b[i].w, eps);
  }
}

// The offset sits in the fourth row because points are row vectors: (px, py, pz, 1) times this
// matrix adds x, y and z.
TMat4 Translation(float x, float y, float z) { return TMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1); }

// A zero vector has no direction, and dividing by its length would give NaN. Normalize must leave
// it at exactly zero.
TEST(MathsTest, VectorsDefaultToZeroAndNormalizeSafely) {
  TVec3 zero;
  zero.Normalize();
  EXPECT_EQ(zero, TVec3(0, 0, 0));
  TVec2 z2;
  z2.Normalize();
  EXPECT_EQ(z2.x, 0);
  EXPECT_EQ(z2.y, 0);

  // A 3-4-5 triangle: the length is 5, so the parts become 3/5 = 0.6 and 4/5 = 0.8.
  TVec3 v(3, 0, 4);
  EXPECT_FLOAT_EQ(v.Length(), 5);
  v.Normalize();
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
  EXPECT_EQ(Cross(TVec3(1, 0, 0), TVec3(0, 1, 0)), TVec3(0, 0, 1));
  EXPECT_EQ(TVec3(TVec4(1, 2, 3, 4)), TVec3(1, 2, 3));
}

// The three-argument Cross yields a vector perpendicular to all three inputs, so each dot product
// must vanish. That alone would also accept a result with the wrong sign.
TEST(MathsTest, Cross4IsOrthogonalToItsInputs) {
  TVec4 a(1, 2, 3, 4), b(-2, 0, 5, 1), c(0, 3, -1, 2);
  TVec4 n = Cross(a, b, c);
  EXPECT_NEAR(Dot(n, a), 0, 1e-4f);
  EXPECT_NEAR(Dot(n, b), 0, 1e-4f);
  EXPECT_NEAR(Dot(n, c), 0, 1e-4f);
  // Orientation: e1, e2, e3 give +e4 ... and the identity has determinant 1.
  TVec4 e = Cross(TVec4(0, 1, 0, 0), TVec4(0, 0, 1, 0), TVec4(0, 0, 0, 1));
  // The inputs are the y, z and w axes, so the result lies on x. A flipped sign would give -1 here
  // while the dot products above still passed.
  EXPECT_EQ(e.x, 1);
  EXPECT_FLOAT_EQ(TMat4().Determinant(), 1);
}

TEST(MathsTest, InverseOfTranslationAndSingularMatrix) {
  ExpectMatNear(Translation(3, 4, 5).Inverse(), Translation(-3, -4, -5));

  // The second row is twice the first, which makes the determinant exactly 0.
  TMat4 singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 5, 5, 5);
  EXPECT_EQ(singular.Determinant(), 0);
  // A matrix without an inverse yields the identity, compared here with no tolerance.
  ExpectMatNear(singular.Inverse(), TMat4(), 0);

  // An affine matrix with determinant 25 and a translation row. Multiplying in both orders shows
  // that the result is a left and a right inverse.
  TMat4 general(2, 0, 1, 0, 1, 3, 0, 0, 0, 1, 4, 0, 7, -2, 5, 1);
  ExpectMatNear(general * general.Inverse(), TMat4());
  ExpectMatNear(general.Inverse() * general, TMat4());
}

TEST(MathsTest, RowVectorConventionOfProductsAndTranspose) {
  // A x B applies A first: scale by 2, then move by (10, 0, 0).
  TMat4 scale(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
  // (1, 1, 1) is scaled to (2, 2, 2) and then moved to (12, 2, 2). The opposite order would give
  // (22, 2, 2).
  TVec3 p = TransformCoord(TVec3(1, 1, 1), scale * Translation(10, 0, 0));
  EXPECT_EQ(p, TVec3(12, 2, 2));

  // No division by w, even when the last column is not (0, 0, 0, 1).
  TMat4 projective(1, 0, 0, 2, 0, 1, 0, 3, 0, 0, 1, 4, 0, 0, 0, 5);
  // The w of this point would be 1*2 + 2*3 + 3*4 + 5 = 25, so a division would shrink the result
  // to (0.04, 0.08, 0.12).
  EXPECT_EQ(TransformCoord(TVec3(1, 2, 3), projective), TVec3(1, 2, 3));

  // The 2 at row 0, column 3 must move to row 3, column 0, and the 0 there must take its place.
  TMat4 t = projective.Transposed();
  EXPECT_EQ(t[3].x, 2);
  EXPECT_EQ(t[0].w, 0);

  // Unlike TMat4, this layout keeps the offset at the end of each of its three rows: 1 + 10, 2 +
  // 20 and 3 + 30.
  const float m34[12] = {1, 0, 0, 10, 0, 2, 0, 20, 0, 0, 3, 30};
  EXPECT_EQ(TransformPoint3x4(m34, TVec3(1, 1, 1)), TVec3(11, 22, 33));
}

TEST(MathsTest, OrthoProjectionMapsScreenCorners) {
  TMat4 m;
  // Passing 768 before 0 puts the bottom edge at y = 768, so y runs downwards: the top left corner
  // maps to (-1, 1) and the bottom right one to (1, -1). Depth keeps the range 0 to 1.
  m.SetOrthoOffCenter(0, 1024, 768, 0, 0, 1);
  TVec3 a = TransformCoord(TVec3(0, 0, 0), m);
  TVec3 b = TransformCoord(TVec3(1024, 768, 1), m);
  EXPECT_FLOAT_EQ(a.x, -1);
  EXPECT_FLOAT_EQ(a.y, 1);
  EXPECT_FLOAT_EQ(a.z, 0);
  EXPECT_FLOAT_EQ(b.x, 1);
  EXPECT_FLOAT_EQ(b.y, -1);
  EXPECT_FLOAT_EQ(b.z, 1);
}

TEST(MathsTest, Mat3ScaleThenRotateKeepsPosition) {
  TMat3 m;
  m.Scale(2);
  m.Rotate(static_cast<float>(M_PI / 2));
  // The position is written after scaling and rotating, so neither changes it. (1, 0) becomes (2,
  // 0), turns to (0, 2) and lands on (100, 52).
  m[2] = TVec3(100, 50, 1);
  TVec2 p = TVec2(1, 0) * m;
  EXPECT_NEAR(p.x, 100, 1e-4f);
  EXPECT_NEAR(p.y, 52, 1e-4f);

  // Product order: translate first, then scale doubles the translation too.
  TMat3 move(1, 0, 0, 0, 1, 0, 5, 0, 1), twice(2, 0, 0, 0, 2, 0, 0, 0, 1);
  // (1, 1) moves to (6, 1) and doubles to (12, 2). Scaling first would give (7, 2).
  TVec2 q = TVec2(1, 1) * (move * twice);
  EXPECT_EQ(q.x, 12);
  EXPECT_EQ(q.y, 2);
  // The compound form must keep the same order, with the right-hand matrix applied last.
  move *= twice;
  EXPECT_EQ((TVec2(1, 1) * move).x, 12);
}

TEST(MathsTest, DrawSpecScaleAndPlacement) {
  TDrawSpec one(TVec2(7, 8), 0.5f, 1.0f, 4);
  EXPECT_EQ(one.transform[0], TVec3(1, 0, 0));
  EXPECT_EQ(one.transform[1], TVec3(0, 1, 0));
  EXPECT_EQ(one.transform[2], TVec3(7, 8, 1));
  EXPECT_EQ(one.tint, TColor(1, 1, 1, 1));
  EXPECT_EQ(one.blendMode, -1);
  EXPECT_EQ(one.flags, 4u);
  EXPECT_EQ(one.sourceRect.right, 0);

  // The third argument scales the two axis rows and leaves the position row alone. The second
  // argument does not show up in the transform.
  TDrawSpec half(TVec2(7, 8), 1, 0.5f, 0);
  EXPECT_EQ(half.transform[0], TVec3(0.5f, 0, 0));
  EXPECT_EQ(half.transform[1], TVec3(0, 0.5f, 0));
  EXPECT_EQ(half.transform[2], TVec3(7, 8, 1));
}

TEST(MathsTest, ColourPackingTruncatesAndRoundTrips) {
  // 0.5 * 255 = 127.5 is cut to 127 (0x7F); rounding would give 0x80.
  EXPECT_EQ(TColor32(TColor(1, 0.5f, 0, 1)).value, 0xFFFF7F00u);
  EXPECT_EQ(TColor(TColor32(0x80FF0000u)), TColor(1, 0, 0, 128 / 255.0f));

  // Arguments come as red, green, blue, alpha, but alpha is stored in the top byte.
  TColor32 c(0x12, 0x34, 0x56, 0x78);
  EXPECT_EQ(c.value, 0x78123456u);
  EXPECT_EQ(TColor32(0x1FF, 0, 0, 0x100).value, 0x00FF0000u);  // only the low 8 bits count
  EXPECT_EQ(c.GetAlpha(), 0x78u);
  EXPECT_EQ(c.GetRed(), 0x12u);
  EXPECT_EQ(c.GetGreen(), 0x34u);
  EXPECT_EQ(c.GetBlue(), 0x56u);
  c.SetAlpha(0xAB);
  EXPECT_EQ(c.value, 0xAB123456u);
  EXPECT_NE(TColor(0, 0, 0, 1), TColor(0, 0, 0, 0));
}

TEST(MathsTest, RectContainsUnionIntersect) {
  // Left and top belong to the rectangle, right and bottom do not: (9, 9) is inside, x = 10 is
  // outside.
  TRect r(0, 0, 10, 10);
  struct PointCase { int x, y; bool inside; };
  const PointCase points[] = {{0, 0, true}, {9, 9, true}, {10, 5, false}, {5, 10, false}, {-1, 5, false}};
  for (const PointCase& p : points) EXPECT_EQ(r.ContainsPoint(TPoint(p.x, p.y)), p.inside) << p.x << "," << p.y;

  struct RectCase { TRect other; bool inside; };
  // Shared edges count as contained, so a rectangle contains itself; one unit beyond any side
  // fails.
  const RectCase rects[] = {{TRect(0, 0, 10, 10), true},   {TRect(-1, 0, 10, 10), false},
                            {TRect(0, -1, 10, 10), false}, {TRect(0, 0, 11, 10), false},
                            {TRect(0, 0, 10, 11), false},  {TRect(2, 3, 4, 5), true}};
  for (const RectCase& c : rects) EXPECT_EQ(r.Contains(c.other), c.inside) << c.other.left << "," << c.other.right;

  TRect u;
  u.Union(TRect(-5, 2, 3, 4), TRect(0, -1, 8, 3));
  EXPECT_EQ(u.left, -5);
  EXPECT_EQ(u.top, -1);
  EXPECT_EQ(u.right, 8);
  EXPECT_EQ(u.bottom, 4);
  // An empty rectangle still stretches the union: no special case.
  u.Union(TRect(0, 0, 1, 1), TRect(20, 20, 20, 20));
  EXPECT_EQ(u.right, 20);
  // Left is 0 and not the earlier -5: the target's old content plays no part in the union.
  EXPECT_EQ(u.left, 0);

  TRect i;
  // Takes the larger left and top and the smaller right and bottom: max(0, 5), max(0, -3), min(10,
  // 20), min(10, 7).
  i.Intersect(TRect(0, 0, 10, 10), TRect(5, -3, 20, 7));
  EXPECT_EQ(i.left, 5);
  EXPECT_EQ(i.top, 0);
  EXPECT_EQ(i.right, 10);
  EXPECT_EQ(i.bottom, 7);
  // Disjoint rectangles give an inverted result that contains no point.
  i.Intersect(TRect(0, 0, 2, 2), TRect(5, 5, 8, 8));
  EXPECT_EQ(i.left, 5);
  EXPECT_EQ(i.right, 2);
  EXPECT_FALSE(i.ContainsPoint(TPoint(5, 5)));
}

}  // namespace
