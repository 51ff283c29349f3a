// Quaternion helpers.
#include "core/model3d/quaternion.h"

#include <algorithm>
#include <cmath>

namespace QB50 {

// Converts between quaternions and rotation matrices and blends quaternions. QuatToMatrix and
// QuatFromMatrix share one layout and sign convention, so a sign changed in one must change in the
// other. For example z = w = 0.7071 gives m01 = 1 and m10 = -1, from which the trace branch
// recovers the same z and w.
TMat4 QuatToMatrix(const TVec4& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  return TMat4(1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0,  //
               2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x, 0,  //
               2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y, 0,  //
               0, 0, 0, 1);
}

TVec4 QuatFromMatrix(const TMat4& matrix) {
  TVec3 r0(matrix[0]), r1(matrix[1]), r2(matrix[2]);
  const float det = Dot(r0, Cross(r1, r2));
  // A uniform scale by 2 has determinant 8 and comes here. The first row keeps its direction and
  // the other two are rebuilt around it by cross products, which also removes a mirroring.
  if (std::fabs(det - 1) > 0.01f) {
    r0.Normalize();
    r2 = Cross(r0, r1);
    r2.Normalize();
    r1 = Cross(r2, r0);
  }
  const float m00 = r0.x, m01 = r0.y, m02 = r0.z;
  const float m10 = r1.x, m11 = r1.y, m12 = r1.z;
  const float m20 = r2.x, m21 = r2.y, m22 = r2.z;
  const float trace = m00 + m11 + m22;
  TVec4 q;
  // The branches pick a component that is well away from zero, because s is four times that
  // component and divides the others.
  if (trace > 0) {
    const float s = 2 * std::sqrt(trace + 1);
    q.w = s / 4;
    q.x = (m12 - m21) / s;
    q.y = (m20 - m02) / s;
    q.z = (m01 - m10) / s;
  } else if (m00 > m11 && m00 > m22) {
    const float s = 2 * std::sqrt(1 + m00 - m11 - m22);
    q.x = s / 4;
    q.w = (m12 - m21) / s;
    q.y = (m10 + m01) / s;
    q.z = (m20 + m02) / s;
  } else if (m11 > m22) {
    const float s = 2 * std::sqrt(1 + m11 - m00 - m22);
    q.y = s / 4;
    q.w = (m20 - m02) / s;
    q.x = (m10 + m01) / s;
    q.z = (m21 + m12) / s;
  } else {
    const float s = 2 * std::sqrt(1 + m22 - m00 - m11);
    q.z = s / 4;
    q.w = (m01 - m10) / s;
    q.x = (m20 + m02) / s;
    q.y = (m21 + m12) / s;
  }
  return q;
}

TVec4 QuatSlerp(const TVec4& q0, const TVec4& q1, float t) {
  float c = Dot(q0, q1);
  if (c < -1) c = -1;
  if (c > 1) c = 1;
  // q and -q are the same rotation, so negating q1 when the dot product is negative takes the
  // shorter arc.
  const float sign = c < 0 ? -1.0f : 1.0f;
  const float a = std::fabs(c);
  if (a < 0.99f) {
    const float theta = std::acos(a);
    const float sinTheta = std::sin(theta);
    return (std::sin((1 - t) * theta) / sinTheta) * q0 + (sign * std::sin(t * theta) / sinTheta) * q1;
  }
  TVec4 q = (1 - t) * q0 + (sign * t) * q1;
  q.Normalize();
  return q;
}

TVec4 QuatScale(float s, const TVec4& q) { return s * q; }

}  // namespace QB50
