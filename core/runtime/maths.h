// The engine's geometry and colour value types: float vectors and matrices, integer rectangles and points,
// float and packed colours, and the parameter record of one 2-D quad draw.
//
// Row-vector convention throughout: v' = v x M, so A x B applies A first, and translation is the last row.
#pragma once

#include <cstdint>

namespace QB50 {

// Float square root; cheap enough for static initialisers of header constants.
float SqrtF(float x);

struct TVec4;

struct TVec2 {
  float x = 0, y = 0;

  TVec2() = default;
  TVec2(float x_, float y_) : x(x_), y(y_) {}

  TVec2& operator+=(const TVec2& v) { x += v.x; y += v.y; return *this; }
  TVec2& operator-=(const TVec2& v) { x -= v.x; y -= v.y; return *this; }
  TVec2& operator*=(float s) { x *= s; y *= s; return *this; }
  TVec2& operator/=(float s) { x /= s; y /= s; return *this; }

  float LengthSquared() const { return x * x + y * y; }
  float Length() const { return SqrtF(LengthSquared()); }
  void Normalize();
};

inline TVec2 operator-(const TVec2& v) { return TVec2(-v.x, -v.y); }
inline TVec2 operator+(TVec2 a, const TVec2& b) { return a += b; }
inline TVec2 operator-(TVec2 a, const TVec2& b) { return a -= b; }
inline TVec2 operator*(TVec2 v, float s) { return v *= s; }
inline TVec2 operator*(float s, TVec2 v) { return v *= s; }
inline TVec2 operator/(TVec2 v, float s) { return v /= s; }
inline float Dot(const TVec2& a, const TVec2& b) { return a.x * b.x + a.y * b.y; }

struct TVec3 {
  float x = 0, y = 0, z = 0;

  TVec3() = default;
  TVec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  TVec3(const TVec2& v, float z_) : x(v.x), y(v.y), z(z_) {}
  explicit TVec3(const TVec4& v);  // drops w

  TVec3& operator+=(const TVec3& v) { x += v.x; y += v.y; z += v.z; return *this; }
  TVec3& operator-=(const TVec3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  TVec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  TVec3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }

  bool operator==(const TVec3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const TVec3& v) const { return !(*this == v); }

  float LengthSquared() const { return x * x + y * y + z * z; }
  float Length() const { return SqrtF(LengthSquared()); }
  void Normalize();
};

inline TVec3 operator-(const TVec3& v) { return TVec3(-v.x, -v.y, -v.z); }
inline TVec3 operator+(TVec3 a, const TVec3& b) { return a += b; }
inline TVec3 operator-(TVec3 a, const TVec3& b) { return a -= b; }
inline TVec3 operator*(TVec3 v, float s) { return v *= s; }
inline TVec3 operator*(float s, TVec3 v) { return v *= s; }
inline TVec3 operator/(TVec3 v, float s) { return v /= s; }
inline float Dot(const TVec3& a, const TVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline TVec3 Cross(const TVec3& a, const TVec3& b) {
  return TVec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

struct TVec4 {
  float x = 0, y = 0, z = 0, w = 0;

  TVec4() = default;
  TVec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  TVec4(const TVec3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

  TVec4& operator+=(const TVec4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
  TVec4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
  TVec4& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }

  float LengthSquared() const { return x * x + y * y + z * z + w * w; }
  float Length() const { return SqrtF(LengthSquared()); }
  void Normalize();
};

inline TVec3::TVec3(const TVec4& v) : x(v.x), y(v.y), z(v.z) {}

inline TVec4 operator-(const TVec4& v) { return TVec4(-v.x, -v.y, -v.z, -v.w); }
inline TVec4 operator+(TVec4 a, const TVec4& b) { return a += b; }
inline TVec4 operator*(TVec4 v, float s) { return v *= s; }
inline TVec4 operator*(float s, TVec4 v) { return v *= s; }
inline TVec4 operator/(TVec4 v, float s) { return v /= s; }
inline float Dot(const TVec4& a, const TVec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// The vector orthogonal to a, b and c: its components are the signed 3x3 minors.
TVec4 Cross(const TVec4& a, const TVec4& b, const TVec4& c);

// 2-D affine transform: rows 0 and 1 are the linear part, row 2 = (tx, ty, 1).
struct TMat3 {
  TVec3 row[3] = {TVec3(1, 0, 0), TVec3(0, 1, 0), TVec3(0, 0, 1)};

  TMat3() = default;
  TMat3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
      : row{TVec3(m00, m01, m02), TVec3(m10, m11, m12), TVec3(m20, m21, m22)} {}
  TMat3(const TVec3& r0, const TVec3& r1, const TVec3& r2) : row{r0, r1, r2} {}

  TVec3& operator[](int i) { return row[i]; }
  const TVec3& operator[](int i) const { return row[i]; }

  TMat3& operator*=(const TMat3& m);
  // Both keep the translation row: scaling and turning happen about the placed position.
  void Scale(float s);
  void Rotate(float angle);  // radians; with y pointing down the screen a positive angle turns clockwise
};

TMat3 operator*(const TMat3& a, const TMat3& b);
TVec2 operator*(const TVec2& v, const TMat3& m);

struct TMat4 {
  TVec4 row[4] = {TVec4(1, 0, 0, 0), TVec4(0, 1, 0, 0), TVec4(0, 0, 1, 0), TVec4(0, 0, 0, 1)};

  TMat4() = default;
  TMat4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
        float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
      : row{TVec4(m00, m01, m02, m03), TVec4(m10, m11, m12, m13), TVec4(m20, m21, m22, m23),
            TVec4(m30, m31, m32, m33)} {}
  TMat4(const TVec4& r0, const TVec4& r1, const TVec4& r2, const TVec4& r3) : row{r0, r1, r2, r3} {}

  TVec4& operator[](int i) { return row[i]; }
  const TVec4& operator[](int i) const { return row[i]; }

  TMat4& operator/=(float s);
  TMat4 Transposed() const;
  float Determinant() const;
  // The identity when the determinant is exactly 0, so callers never see infinities.
  TMat4 Inverse() const;
  // Left-handed orthographic projection with depth mapped to 0..1.
  void SetOrthoOffCenter(float l, float r, float b, float t, float n, float f);
};

TMat4 operator*(const TMat4& a, const TMat4& b);
TVec4 operator*(const TVec4& v, const TMat4& m);
// (x, y, z, 1) x m, first three components; no division by w.
TVec3 TransformCoord(const TVec3& v, const TMat4& m);
// m: a 3x4 matrix stored row by row in column-vector form (translation in the fourth column).
TVec3 TransformPoint3x4(const float* m, const TVec3& v);

struct TPoint {
  int32_t x = 0, y = 0;

  TPoint() = default;
  TPoint(int32_t x_, int32_t y_) : x(x_), y(y_) {}
};

// Integer rectangle; right and bottom are exclusive. Nothing normalises it: an inverted rectangle stays so.
struct TRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;

  TRect() = default;
  TRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) { Validate(); }
  TRect(const TRect& o) : left(o.left), top(o.top), right(o.right), bottom(o.bottom) { Validate(); }
  TRect& operator=(const TRect& o) = default;

  void Set(int32_t l, int32_t t, int32_t r, int32_t b) { left = l; top = t; right = r; bottom = b; Validate(); }
  // A place for debug checks; deliberately no normalisation.
  void Validate() {}

  bool ContainsPoint(const TPoint& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
  bool Contains(const TRect& o) const {
    return o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom;
  }
  // Bounding box of a and b, without special cases for empty or inverted rectangles.
  void Union(const TRect& a, const TRect& b);
  // Overlap of a and b; the result is empty or inverted when they do not overlap.
  void Intersect(const TRect& a, const TRect& b);
};

struct TColor32;

struct TColor {
  float r = 0, g = 0, b = 0, a = 0;

  TColor() = default;
  TColor(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
  explicit TColor(const TColor32& c);

  bool operator==(const TColor& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(const TColor& c) const { return !(*this == c); }

  void SetBytes(unsigned r_, unsigned g_, unsigned b_, unsigned a_);
};

// Packed ARGB as Direct3D colours take it: alpha << 24 | red << 16 | green << 8 | blue.
struct TColor32 {
  uint32_t value = 0;

  TColor32() = default;
  explicit TColor32(uint32_t raw) : value(raw) {}
  TColor32(int red, int green, int blue, int alpha)
      : value((uint32_t(alpha) & 0xFF) << 24 | (uint32_t(red) & 0xFF) << 16 | (uint32_t(green) & 0xFF) << 8 |
              (uint32_t(blue) & 0xFF)) {}
  // Components are expected in 0..1; each is scaled by 255 and truncated, not rounded or clamped.
  explicit TColor32(const TColor& c);

  uint32_t GetAlpha() const { return value >> 24; }
  uint32_t GetRed() const { return (value >> 16) & 0xFF; }
  uint32_t GetGreen() const { return (value >> 8) & 0xFF; }
  uint32_t GetBlue() const { return value & 0xFF; }
  void SetAlpha(uint32_t a) { value = (value & 0x00FFFFFFu) | (a & 0xFF) << 24; }
};

// Parameters of one 2-D quad draw.
struct TDrawSpec {
  TMat3 transform;
  TVec2 origin;
  TColor tint{1, 1, 1, 1};  // only red, green and blue reach the vertices
  float alpha = 1;
  TRect sourceRect;
  uint32_t flags = 0;
  int32_t blendMode = -1;  // -1 keeps the effect's blend mode

  // Scales first, then places at position; callers rotate afterwards with transform.Rotate.
  TDrawSpec(const TVec2& position = TVec2(), float alpha_ = 1, float scale = 1, uint32_t flags_ = 0);
};

}  // namespace QB50
