// Skeletons and bones: construction from model-file messages, the bind pose and world-matrix updates.
#include "core/model3d/skeleton.h"

#include "core/model3d/message_conversions.h"
#include "core/model3d/quaternion.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

str FromProto(const std::string& s) { return str(s.data(), int(s.size())); }

// The bind matrix of a rotation and a translation, column-vector form.
TMat4 RotationTranslation(const TVec4& rotation, const TVec3& translation) {
  // The translation goes into the w of rows 0 to 2, which is column 3: (1, 2, 3) puts 1 in m[0].w,
  // 2 in m[1].w and 3 in m[2].w.
  TMat4 m = QuatToMatrix(rotation);
  m[0].w = translation.x;
  m[1].w = translation.y;
  m[2].w = translation.z;
  return m;
}

}  // namespace

// ---- TBone

TBone::TBone(const str& jointName, const str& nodeName, int32_t parentIndex, const TMat4& bind)
    : bind_(bind), jointName_(jointName), nodeName_(nodeName), parentIndex_(parentIndex) {
  // Puts the marker into the pose fields, so that HasPose is false until a pose is set.
  ResetPose();
}

TBone::~TBone() = default;

TBone TBone::CreateFromMessage(const QbProtoBuf::Skeleton_Bone& message) {
  TVec3 translation;
  TVec4 rotation;
  Vec3FromMessage(message.translation(), translation);
  Vec4FromMessage(message.rotation().xyzw(), rotation);
  return TBone(FromProto(message.joint_name()), FromProto(message.node_name()), message.parent_index(),
               RotationTranslation(rotation, translation));
}

void TBone::SaveToMessage(QbProtoBuf::Skeleton_Bone& message) const {
  message.set_joint_name(jointName_.CStr(), size_t(jointName_.ByteLength()));
  message.set_node_name(nodeName_.CStr(), size_t(nodeName_.ByteLength()));
  // Parent 0 is left out because an absent field reads back as 0; -1, the mark of a root, is
  // written.
  if (parentIndex_ != 0) message.set_parent_index(parentIndex_);
  Vec3ToMessage(TVec3(bind_[0].w, bind_[1].w, bind_[2].w), *message.mutable_translation());
  // The quaternion is recovered from the matrix, so it may come back with all four signs flipped,
  // which is the same rotation.
  Vec4ToMessage(QuatFromMatrix(bind_), *message.mutable_rotation()->mutable_xyzw());
}

void TBone::ResetPose() {
  poseRotation_ = TVec4(kAbsentPose, kAbsentPose, kAbsentPose, kAbsentPose);
  poseTranslation_ = TVec3(kAbsentPose, kAbsentPose, kAbsentPose);
  poseScale_ = TVec3(kAbsentPose, kAbsentPose, kAbsentPose);
}

// HasPose looks at translation.x alone, so a pose whose translation.x equals kAbsentPose counts as
// none.
void TBone::SetPose(const TVec4& rotation, const TVec3& translation, const TVec3& scale) {
  poseRotation_ = rotation;
  poseTranslation_ = translation;
  poseScale_ = scale;
}

void TBone::UpdateWorld(const TBone* parent) {
  if (HasPose()) {
    TMat4 local = RotationTranslation(poseRotation_, poseTranslation_);
    if (!parent) {
      world_ = local;  // a root takes no pose scale
      return;
    }
    // Scaling x, y and z of each row scales the first three columns, so the scale acts before the
    // rotation. Column 3 is left alone: a pose scale of 2 doubles the bone's own axes but not its
    // distance from the parent.
    for (int r = 0; r < 3; ++r) {
      local[r].x *= poseScale_.x;
      local[r].y *= poseScale_.y;
      local[r].z *= poseScale_.z;
    }
    // Column vectors put the parent on the left. Its world matrix must already be updated in this
    // pass, and it carries the parent's scale down to this bone.
    world_ = parent->world_ * local;
  } else {
    world_ = parent ? parent->world_ * bind_ : bind_;
  }
}

// ---- TSkeleton

TSkeleton::TSkeleton(const str& name, const std::vector<TBone>& bones) : name_(name), bones_(bones) {
  for (unsigned i = 0; i < bones_.size(); ++i) {
    jointIndex_[bones_[i].GetJointName()] = i;
    nodeIndex_[bones_[i].GetNodeName()] = i;
  }
  UpdateWorldTransforms();
}

// The name maps hold indices, not pointers, so they fit the copied bones unchanged. Poses and
// world matrices come along with the bones, so no update pass is run.
TSkeleton::TSkeleton(const TSkeleton& other)
    : std::enable_shared_from_this<TSkeleton>(),
      name_(other.name_),
      bones_(other.bones_),
      jointIndex_(other.jointIndex_),
      nodeIndex_(other.nodeIndex_) {}

TSkeleton::~TSkeleton() = default;

TSkeletonPtr TSkeleton::CreateFromMessage(const QbProtoBuf::Skeleton& message, const str& fileName) {
  const str name = FromProto(message.name());
  std::vector<TBone> bones;
  bones.reserve(size_t(message.bones_size()));
  for (int i = 0; i < message.bones_size(); ++i) {
    bones.push_back(TBone::CreateFromMessage(message.bones(i)));
    // Parents come first, so a bone's world matrix is built on its parent's of the same pass. Bone 0's
    // parent index reads 0 when the field is left out: it is a root.
    const int32_t parent = bones.back().GetParentIndex();
    // Bone 3 may name -1, 0, 1 or 2 as its parent; 3 or more is refused.
    if (parent == -1 || (parent >= 0 && parent < i) || (i == 0 && parent == 0)) continue;
    LogWrite(StrPrintf("ERROR: Model file %s: skeleton \"%s\": bone %d (\"%s\") has the parent index %d, which "
                       "is neither -1 nor below its own; the skeleton is not made",
                       fileName.CStr(), name.CStr(), i, bones.back().GetNodeName().CStr(), int(parent)));
    return nullptr;
  }
  return std::make_shared<TSkeleton>(name, bones);
}

void TSkeleton::SaveToMessage(QbProtoBuf::Skeleton& message) const {
  message.set_name(name_.CStr(), size_t(name_.ByteLength()));
  for (const TBone& bone : bones_) bone.SaveToMessage(*message.add_bones());
}

void TSkeleton::UpdateWorldTransforms() {
  for (size_t i = 0; i < bones_.size(); ++i) {
    // Only a bone before this one can be its parent; anything else (bone 0 naming itself) is a root.
    const int32_t parent = bones_[i].GetParentIndex();
    // The constructor takes bones without checking their parents, so the test is made again here.
    // A later bone would still hold its matrix from before this pass.
    bones_[i].UpdateWorld(parent >= 0 && size_t(parent) < i ? &bones_[size_t(parent)] : nullptr);
  }
}

bool TSkeleton::FindJointIndex(const str& jointName, unsigned* index) const {
  auto it = jointIndex_.find(jointName);
  if (it == jointIndex_.end()) return false;
  // index may be null when just the existence matters; it is left untouched when the name is
  // unknown.
  if (index) *index = it->second;
  return true;
}

TBone* TSkeleton::FindBoneByNode(const str& nodeName) {
  // Using find rather than [] keeps an unknown name from being entered with index 0.
  auto it = nodeIndex_.find(nodeName);
  return it == nodeIndex_.end() ? nullptr : &bones_[it->second];
}

const TBone* TSkeleton::FindBoneByNode(const str& nodeName) const {
  return const_cast<TSkeleton*>(this)->FindBoneByNode(nodeName);
}

}  // namespace QB50
