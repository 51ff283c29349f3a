// Quaternion helpers shared by skeletons, skeletal animations and the model importers. A quaternion is a
// TVec4 (x, y, z, w): x, y, z the vector part, w the scalar part. Matrices here are in the column-vector
// form of bone matrices (translation in column 3).
#pragma once

#include "core/runtime/maths.h"

namespace QB50 {

// The rotation matrix of q, which is not normalised first; (0, 0, 0, 0) gives the identity.
TMat4 QuatToMatrix(const TVec4& q);
// The rotation of the upper-left 3x3 part of m; a part whose determinant is not within 0.01 of 1 is
// re-orthonormalised first, so a scaled rotation gives the unscaled one.
TVec4 QuatFromMatrix(const TMat4& m);
// Spherical blend from q0 (t = 0) to q1 (t = 1) along the shorter arc; nearly equal or opposite
// quaternions are blended linearly and normalised.
TVec4 QuatSlerp(const TVec4& q0, const TVec4& q1, float t);
// s times every component of q.
TVec4 QuatScale(float s, const TVec4& q);

}  // namespace QB50
