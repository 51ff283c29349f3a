// Out-of-line parts of the maths value types: normalisation, matrix products, inverse, projection, colours.
#include "core/runtime/maths.h"

#include <cmath>

namespace QB50 {

// Works in double and rounds back to float; a negative x gives NaN, which a sum of squares never
// passes in.
float SqrtF(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }

// A zero vector has no direction: leave it as it is instead of filling it with NaNs.
void TVec2::Normalize() {
  // The test is exact, so a vector so small that its squares underflow to 0 also stays unscaled;
  // callers cannot count on length 1 afterwards.
  float len = Length();
  if (len != 0) *this /= len;
}

void TVec3::Normalize() {
  float len = Length();
  if (len != 0) *this /= len;
}

void TVec4::Normalize() {
  float len = Length();
  if (len != 0) *this /= len;
}

namespace {

// Arguments run row by row; the determinant is expanded along the first row.
float Det3(float a0, float a1, float a2, float b0, float b1, float b2, float c0, float c1, float c2) {
  return a0 * (b1 * c2 - b2 * c1) - a1 * (b0 * c2 - b2 * c0) + a2 * (b0 * c1 - b1 * c0);
}

// Columns are named members, not an array, hence the selection; any c outside 0..2 reads w, and r
// is not checked.
float Element(const TMat4& m, int r, int c) {
  const TVec4& v = m.row[r];
  return c == 0 ? v.x : c == 1 ? v.y : c == 2 ? v.z : v.w;
}

void SetElement(TMat4& m, int r, int c, float value) {
  TVec4& v = m.row[r];
  (c == 0 ? v.x : c == 1 ? v.y : c == 2 ? v.z : v.w) = value;
}

float Element(const TMat3& m, int r, int c) {
  const TVec3& v = m.row[r];
  return c == 0 ? v.x : c == 1 ? v.y : v.z;
}

}  // namespace

// Signs alternate so that Dot(d, Cross(a, b, c)) is the determinant of rows d, a, b, c, which
// Determinant relies on. Swapping two arguments flips the result.
TVec4 Cross(const TVec4& a, const TVec4& b, const TVec4& c) {
  return TVec4(Det3(a.y, a.z, a.w, b.y, b.z, b.w, c.y, c.z, c.w),
               -Det3(a.x, a.z, a.w, b.x, b.z, b.w, c.x, c.z, c.w),
               Det3(a.x, a.y, a.w, b.x, b.y, b.w, c.x, c.y, c.w),
               -Det3(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z));
}

// ---- TMat3

TMat3 operator*(const TMat3& a, const TMat3& b) {
  TMat3 r;
  for (int i = 0; i < 3; ++i) {
    float e[3];
    for (int j = 0; j < 3; ++j)
      e[j] = Element(a, i, 0) * Element(b, 0, j) + Element(a, i, 1) * Element(b, 1, j) +
             Element(a, i, 2) * Element(b, 2, j);
    r.row[i] = TVec3(e[0], e[1], e[2]);
  }
  return r;
}

// The product is complete before the assignment, so m may be this same matrix.
TMat3& TMat3::operator*=(const TMat3& m) {
  *this = *this * m;
  return *this;
}

// Treats v as (x, y, 1) and ignores the third column. With scale 2 and translation (10, 5), (3, 4)
// becomes (16, 13).
TVec2 operator*(const TVec2& v, const TMat3& m) {
  return TVec2(v.x * m.row[0].x + v.y * m.row[1].x + m.row[2].x, v.x * m.row[0].y + v.y * m.row[1].y + m.row[2].y);
}

void TMat3::Scale(float s) {
  row[0].x *= s;
  row[0].y *= s;
  row[1].x *= s;
  row[1].y *= s;
}

void TMat3::Rotate(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  for (int i = 0; i < 2; ++i) {
    // Both new components need the old pair, hence the copies. A quarter turn takes row (1, 0) to
    // (0, 1).
    float x = row[i].x, y = row[i].y;
    row[i].x = x * c - y * s;
    row[i].y = x * s + y * c;
  }
}

// ---- TMat4

TMat4 operator*(const TMat4& a, const TMat4& b) {
  TMat4 r;
  for (int i = 0; i < 4; ++i) r.row[i] = a.row[i] * b;
  return r;
}

TVec4 operator*(const TVec4& v, const TMat4& m) {
  return v.x * m.row[0] + v.y * m.row[1] + v.z * m.row[2] + v.w * m.row[3];
}

// The w of 1 brings in the translation row.
TVec3 TransformCoord(const TVec3& v, const TMat4& m) { return TVec3(TVec4(v, 1) * m); }

// Reads twelve floats; for an affine TMat4 this is the layout of the first three rows of
// Transposed().
TVec3 TransformPoint3x4(const float* m, const TVec3& v) {
  return TVec3(m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
               m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]);
}

TMat4& TMat4::operator/=(float s) {
  for (TVec4& r : row) r /= s;
  return *this;
}

TMat4 TMat4::Transposed() const {
  TMat4 t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) SetElement(t, i, j, Element(*this, j, i));
  return t;
}

float TMat4::Determinant() const { return Dot(row[0], Cross(row[1], row[2], row[3])); }

// Adjugate divided by determinant. For the diagonal 2, 4, 5, 1 the determinant is 40 and the first
// cofactor 20, giving 0.5.
TMat4 TMat4::Inverse() const {
  float det = Determinant();
  if (det == 0) return TMat4();
  TMat4 inv;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Cofactor of element (i, j): the minor without row i and column j, signed by (i + j).
      float minor[9];
      // Skipping one row and one column leaves exactly nine elements, filled in Det3's order.
      int k = 0;
      for (int r = 0; r < 4; ++r) {
        if (r == i) continue;
        for (int c = 0; c < 4; ++c)
          if (c != j) minor[k++] = Element(*this, r, c);
      }
      float cof = Det3(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5], minor[6], minor[7], minor[8]);
      if ((i + j) & 1) cof = -cof;
      SetElement(inv, j, i, cof);  // transposed
    }
  }
  inv /= det;
  return inv;
}

// Each pair of bounds must differ. With l = 0 and r = 800, x = 0 maps to -1 and x = 800 to 1;
// passing b greater than t makes y point down.
void TMat4::SetOrthoOffCenter(float l, float r, float b, float t, float n, float f) {
  *this = TMat4(2 / (r - l), 0, 0, 0,
                0, 2 / (t - b), 0, 0,
                0, 0, 1 / (f - n), 0,
                (l + r) / (l - r), (t + b) / (b - t), n / (n - f), 1);
}

// ---- TRect

void TRect::Union(const TRect& a, const TRect& b) {
  // An all-zero rectangle still counts, stretching the box to the origin. Set takes values, so a
  // or b may be this rectangle.
  Set(a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top, a.right > b.right ? a.right : b.right,
      a.bottom > b.bottom ? a.bottom : b.bottom);
}

void TRect::Intersect(const TRect& a, const TRect& b) {
  // Spans 0..10 and 20..30 give left 20 and right 10, which ContainsPoint rejects for every point.
  Set(a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
      a.bottom < b.bottom ? a.bottom : b.bottom);
}

// ---- colours

void TColor::SetBytes(unsigned r_, unsigned g_, unsigned b_, unsigned a_) {
  r = r_ / 255.0f;
  g = g_ / 255.0f;
  b = b_ / 255.0f;
  a = a_ / 255.0f;
}

TColor::TColor(const TColor32& c) { SetBytes(c.GetRed(), c.GetGreen(), c.GetBlue(), c.GetAlpha()); }

namespace {

// Truncates towards zero like a plain cast, but a component far outside 0..1 (or NaN) must not become
// undefined behaviour; only its low 8 bits are kept so it cannot spill into the neighbouring channel.
int ColorByte(float component) {
  // 0.5 gives 127, while 1.5 gives 382 and wraps to 126.
  float v = component * 255.0f;
  // Written as a negated range test because NaN fails both comparisons and so returns 0 too.
  if (!(v > -2147483520.0f && v < 2147483520.0f)) return 0;
  return static_cast<int>(v) & 0xFF;
}

}  // namespace

TColor32::TColor32(const TColor& c) : TColor32(ColorByte(c.r), ColorByte(c.g), ColorByte(c.b), ColorByte(c.a)) {}

// ---- TDrawSpec

TDrawSpec::TDrawSpec(const TVec2& position, float alpha_, float scale, uint32_t flags_)
    : alpha(alpha_), flags(flags_) {
  // Scale leaves row 2 alone, so position is never multiplied by scale.
  if (scale != 1) transform.Scale(scale);
  transform.row[2] = TVec3(position.x, position.y, 1);
}

}  // namespace QB50
