// Skeletons, bones, cameras and the quaternion helpers.
#include "core/model3d/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/model3d/camera.h"
#include "core/model3d/quaternion.h"
#include "model3d_fixture.h"

namespace QB50::test {
namespace {

// Checks the bone matrices of skeletons made from messages or from bones, the quaternion helpers
// that such poses rest on, and a camera's way through its message and back. Matrices are written
// row by row with a bone's translation in the w of the first three rows, and quaternions run x, y,
// z, w. A bone's world matrix is its parent's world matrix times its own, which is why parents
// must come before their children. The constant is the sine and cosine of 45 degrees, the half
// angle of the 90 degree turns used throughout.
constexpr float kHalfRoot2 = 0.70710677f;

// The members are copied into arrays so that a failure can name its row and column. A tolerance of
// 0 asks for exact equality.
void ExpectMatrix(const TMat4& m, const TMat4& expected, float tolerance = 1e-5f) {
  for (int r = 0; r < 4; ++r) {
    const float got[4] = {m[r].x, m[r].y, m[r].z, m[r].w};
    const float want[4] = {expected[r].x, expected[r].y, expected[r].z, expected[r].w};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << "m[" << r << "][" << c << "]";
  }
}

// Compares component by component, so q and -q count as different although they are the same
// rotation; a caller that accepts both must settle the sign first.
void ExpectQuat(const TVec4& q, const TVec4& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(q.x, expected.x, tolerance);
  EXPECT_NEAR(q.y, expected.y, tolerance);
  EXPECT_NEAR(q.z, expected.z, tolerance);
  EXPECT_NEAR(q.w, expected.w, tolerance);
}

TMat4 SkeletonTranslation(float x, float y, float z) { return TMat4(1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1); }

// With writeParent false the parent argument is ignored and the field stays unset, which a message
// keeps apart from a parent index written as 0.
QbProtoBuf::Skeleton_Bone BoneMessage(const char* name, int parent, bool writeParent = true) {
  QbProtoBuf::Skeleton_Bone bone;
  bone.set_joint_name(name);
  bone.set_node_name(name);
  if (writeParent) bone.set_parent_index(parent);
  return bone;
}

using Skeleton = LoggedTest;

TEST_F(Skeleton, BindPoseOfTheFixturesChain) {
  QbProtoBuf::Q3dFile file = Fixture("complete");
  TSkeletonPtr rig = TSkeleton::CreateFromMessage(file.models(0).skeleton(), "complete.q3d");
  ASSERT_TRUE(rig);
  EXPECT_EQ(rig->GetName(), str("rig"));
  const auto& bones = rig->GetBones();
  ASSERT_EQ(bones.size(), 3u);
  // hip: 90 degrees about z, at (1, 2, 3); knee: (0, 4, 0) below it; foot: 90 degrees about x, (0, 0, 5) below.
  ExpectMatrix(bones[0].GetBind(), TMat4(0, 1, 0, 1, -1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1));
  ExpectMatrix(bones[0].GetWorld(), bones[0].GetBind());
  // The hip's turn carries the knee's offset (0, 4, 0) onto x: 4 + 1 = 5, while y and z stay at
  // the hip's 2 and 3.
  ExpectMatrix(bones[1].GetWorld(), TMat4(0, 1, 0, 5, -1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1));
  ExpectMatrix(bones[2].GetWorld(), TMat4(0, 0, 1, 5, -1, 0, 0, 2, 0, -1, 0, 8, 0, 0, 0, 1));
  EXPECT_EQ(bones[1].GetParentIndex(), 0);
  EXPECT_FALSE(bones[2].HasPose());
  EXPECT_EQ(bones[2].GetPoseScale().y, kAbsentPose);
  // Starts at a value that is no index of the three bones, so the 1 below must have been written
  // by the lookup. Joint names and node names are separate keys: "j_knee" is a joint, "foot" a
  // node, and neither lookup accepts the other's kind.
  unsigned index = 9;
  EXPECT_TRUE(rig->FindJointIndex("j_knee", &index));
  EXPECT_EQ(index, 1u);
  EXPECT_FALSE(rig->FindJointIndex("knee", &index));
  EXPECT_EQ(rig->FindBoneByNode("foot"), &rig->GetBones()[2]);
  EXPECT_EQ(rig->FindBoneByNode("j_foot"), nullptr);

  // Written back and read again: the same bones; a parent index of 0 is not written.
  QbProtoBuf::Skeleton saved;
  rig->SaveToMessage(saved);
  EXPECT_TRUE(saved.IsInitialized());
  // An unset index reads as 0, so the knee still finds its parent after the round trip; the root's
  // -1 has to be written.
  EXPECT_FALSE(saved.bones(1).has_parent_index());
  EXPECT_EQ(saved.bones(0).parent_index(), -1);
  TSkeletonPtr again = TSkeleton::CreateFromMessage(saved);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetBones()[1].GetParentIndex(), 0);
  for (int i = 0; i < 3; ++i) ExpectMatrix(again->GetBones()[i].GetWorld(), bones[i].GetWorld());
  EXPECT_EQ(LogLines(), 0);
}

TEST_F(Skeleton, BadParentsRejectTheSkeleton) {
  struct Case {
    int bone;    // the bone with the bad parent
    int parent;  // its parent index
  };
  // In turn: the bone itself, a later bone, an index past the end, a first bone with a later
  // parent, a negative other than -1, and the largest int, which would overflow if anything were
  // added to it. The other bones form a plain chain, i - 1.
  const Case cases[] = {{1, 1}, {1, 2}, {2, 5}, {0, 1}, {1, -2}, {2, 2147483647}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bone " << c.bone << " parent " << c.parent);
    QbProtoBuf::Skeleton message;
    message.set_name("rig");
    for (int i = 0; i < 3; ++i)
      *message.add_bones() = BoneMessage(("b" + std::to_string(i)).c_str(), i == c.bone ? c.parent : i - 1);
    EXPECT_FALSE(TSkeleton::CreateFromMessage(message, "models/bad.q3d"));
    const std::string line = "ERROR: Model file models/bad.q3d: skeleton \"rig\": bone " + std::to_string(c.bone) +
                             " (\"b" + std::to_string(c.bone) + "\") has the parent index " +
                             std::to_string(c.parent) + ", which is neither -1 nor below its own; the skeleton is "
                             "not made";
    EXPECT_NE(Log().find(line), std::string::npos);
  }
  EXPECT_EQ(LogLines(), int(std::size(cases)));
}

TEST_F(Skeleton, FirstBoneWithoutAParentIsARootThatStaysPut) {
  QbProtoBuf::Skeleton message;
  message.set_name("rig");
  *message.add_bones() = BoneMessage("root", 0, false);
  message.mutable_bones(0)->mutable_translation()->set_x(1);
  message.mutable_bones(0)->mutable_translation()->set_y(0);
  message.mutable_bones(0)->mutable_translation()->set_z(0);
  *message.add_bones() = BoneMessage("child", 0, false);
  TSkeletonPtr rig = TSkeleton::CreateFromMessage(message);
  ASSERT_TRUE(rig);
  // The unset index reads as 0, which would make the first bone its own parent. If its world
  // matrix were multiplied into itself, x would grow with each update instead of staying at 1.
  for (int i = 0; i < 100; ++i) rig->UpdateWorldTransforms();
  ExpectMatrix(rig->GetBones()[0].GetWorld(), SkeletonTranslation(1, 0, 0), 0);
  ExpectMatrix(rig->GetBones()[1].GetWorld(), SkeletonTranslation(1, 0, 0), 0);
  EXPECT_EQ(LogLines(), 0);
}

TEST(SkeletonPose, RootScaleIsIgnoredAndTheLaterNameWins) {
  // Both bones share one joint name but differ in node name, so each can still be posed through
  // its node.
  std::vector<TBone> bones = {TBone("same", "root", -1, SkeletonTranslation(1, 0, 0)),
                              TBone("same", "child", 0, SkeletonTranslation(0, 1, 0))};
  TSkeleton rig("rig", bones);
  unsigned index = 0;
  ASSERT_TRUE(rig.FindJointIndex("same", &index));
  EXPECT_EQ(index, 1u);

  TSkeleton posed(rig);  // a copy: posing it leaves the original alone
  const TVec4 identity(0, 0, 0, 1);
  for (const char* node : {"root", "child"}) posed.FindBoneByNode(node)->SetPose(identity, TVec3(0, 0, 1), TVec3(2, 2, 2));
  posed.UpdateWorldTransforms();
  ExpectMatrix(posed.GetBones()[0].GetWorld(), SkeletonTranslation(0, 0, 1));
  // The child keeps its own scale of 2 and sits at z = 1 + 1 = 2. Had the root's scale come
  // through, the diagonal would be 4 and z would be 1 + 2 * 1 = 3.
  ExpectMatrix(posed.GetBones()[1].GetWorld(), TMat4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 1));
  // No update was ever called on the original, so its world matrices date from its construction:
  // (1, 0, 0) plus (0, 1, 0).
  ExpectMatrix(rig.GetBones()[1].GetWorld(), SkeletonTranslation(1, 1, 0));
  EXPECT_FALSE(rig.GetBones()[0].HasPose());
}

TEST(Quaternion, ToMatrix) {
  // A quaternion of length 0 cannot be normalised; it must give the identity, not NaN.
  ExpectMatrix(QuatToMatrix(TVec4(0, 0, 0, 0)), TMat4(), 0);
  ExpectMatrix(QuatToMatrix(TVec4(0, 0, 0, 1)), TMat4(), 0);
  ExpectMatrix(QuatToMatrix(TVec4(0, 0, kHalfRoot2, kHalfRoot2)), TMat4(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
}

TEST(Quaternion, FromMatrix) {
  // Each branch of the trace test: a unit quaternion comes back as itself or its negation.
  const TVec4 samples[] = {TVec4(0, 0, kHalfRoot2, kHalfRoot2), TVec4(1, 0, 0, 0), TVec4(0, 1, 0, 0),
                           TVec4(0, 0, 1, 0), TVec4(0.5f, 0.5f, 0.5f, 0.5f)};
  // The half turns about x, y and z have w = 0 and a trace of -1 (for x the diagonal is 1, -1,
  // -1), so their other components cannot be had by dividing by w.
  for (const TVec4& q : samples) {
    TVec4 back = QuatFromMatrix(QuatToMatrix(q));
    if (Dot(back, q) < 0) back = -back;
    ExpectQuat(back, q);
  }
  // Scaled uniformly by 2 (determinant 8): re-orthonormalised first, so the unscaled rotation comes back.
  TMat4 scaled = QuatToMatrix(TVec4(0, 0, kHalfRoot2, kHalfRoot2));
  for (int r = 0; r < 3; ++r) scaled[r] = 2 * scaled[r];
  scaled[0].w = 7;  // the translation plays no part
  ExpectQuat(QuatFromMatrix(scaled), TVec4(0, 0, kHalfRoot2, kHalfRoot2));
  // Determinant 1.005 is within the tolerance: used as it stands (w = sqrt(trace + 1) / 2).
  const float s = std::cbrt(1.005f);
  // The cube root on each diagonal entry makes the determinant s * s * s = 1.005.
  const TMat4 nearly(s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1);
  const TVec4 q = QuatFromMatrix(nearly);
  EXPECT_FLOAT_EQ(q.w, std::sqrt(3 * s + 1) / 2);
  // About 1.0006, which no unit quaternion can reach: this shows that the matrix was not
  // re-orthonormalised.
  EXPECT_GT(q.w, 1.0f);
}

TEST(Quaternion, Slerp) {
  const TVec4 a(0, 0, 0, 1), b(0, 0, kHalfRoot2, kHalfRoot2);
  ExpectQuat(QuatSlerp(a, b, 0), a);
  ExpectQuat(QuatSlerp(a, b, 1), b);
  // Spherical: halfway is 45 degrees about z.
  ExpectQuat(QuatSlerp(a, b, 0.5f), TVec4(0, 0, std::sin(0.3926991f), std::cos(0.3926991f)));
  // The shorter arc: -b is the same rotation as b.
  ExpectQuat(QuatSlerp(a, -b, 1), b);
  // Opposite unit quaternions: q0 for every t.
  for (float t : {0.0f, 0.3f, 1.0f}) ExpectQuat(QuatSlerp(b, -b, t), b);
  // A dot product of exactly 0.99 takes the normalised linear branch.
  const TVec4 c(0, 0, std::sqrt(1 - 0.99f * 0.99f), 0.99f);
  // Only the w components meet, 1 * 0.99f, so no rounding enters. Were the product off by one bit,
  // the check below would no longer sit on the threshold.
  ASSERT_EQ(Dot(a, c), 0.99f);
  TVec4 linear = 0.5f * a + 0.5f * c;
  linear.Normalize();
  // Halfway, the linear and the spherical result are equal on paper, so only an exact match can
  // tell the branches apart.
  ExpectQuat(QuatSlerp(a, c, 0.5f), linear, 0);
  ExpectQuat(QuatScale(2, TVec4(1, 2, 3, 4)), TVec4(2, 4, 6, 8), 0);
}

TEST(Camera, FromMessageAndBack) {
  QbProtoBuf::Q3dFile file = Fixture("complete");
  std::shared_ptr<TCameraImpl> camera = TCameraImpl::Create(file.cameras(0));
  EXPECT_EQ(camera->GetName(), str("main"));
  EXPECT_EQ(camera->GetMatrix()[3].y, 6);
  EXPECT_TRUE(camera->Load());
  EXPECT_TRUE(camera->IsKindOf(&TCamera::GetClassId));
  EXPECT_TRUE(camera->IsKindOf(&TAsset::GetClassId));
  EXPECT_STREQ(camera->GetClassName(), "TCameraImpl");
  QbProtoBuf::Camera saved;
  camera->SaveToMessage(saved);
  // Comparing the bytes also catches a field that is written back although the source left it
  // unset.
  EXPECT_EQ(saved.SerializeAsString(), file.cameras(0).SerializeAsString());

  QbProtoBuf::Camera bare;
  bare.set_name("bare");
  // A camera message without a matrix gives all zeros, not the identity that TMat4() stands for.
  ExpectMatrix(TCameraImpl::Create(bare)->GetMatrix(), TMat4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
}

}  // namespace
}  // namespace QB50::test
