// Skeletons: a flat list of bones, each with its parent's index, a bind (rest) matrix relative to the
// parent and a per-frame pose that skeletal animations blend in. Bone matrices are in the column-vector
// form (translation in column 3, row 3 = 0, 0, 0, 1); transpose one before it reaches the renderer.
#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/model3d/skeleton.pb.h"
#include "core/runtime/maths.h"
#include "core/runtime/str.h"
#include "core/runtime/zn_list.h"

namespace QB50 {

class TAnimationTrack;
class TMesh;

// Every component of an absent pose holds this (the most negative finite float).
constexpr float kAbsentPose = -3.4028235e38f;

class TBone : public std::enable_shared_from_this<TBone> {
 public:
  // Stores the four values; the world matrix is the identity until the first update, and there is no pose.
  TBone(const str& jointName, const str& nodeName, int32_t parentIndex, const TMat4& bind);
  TBone(const TBone& other) = default;
  TBone& operator=(const TBone& other) = default;
  virtual ~TBone();

  // Joint name, node name and parent index (0 when absent) as stored; the bind matrix is the rotation's
  // matrix with the translation in column 3 (an absent rotation is the identity, an absent translation 0).
  static TBone CreateFromMessage(const QbProtoBuf::Skeleton_Bone& message);
  void SaveToMessage(QbProtoBuf::Skeleton_Bone& message) const;

  // Every pose component becomes the absent marker: the bone falls back to its bind matrix.
  void ResetPose();
  void SetPose(const TVec4& rotation, const TVec3& translation, const TVec3& scale);
  bool HasPose() const { return poseTranslation_.x != kAbsentPose; }
  // The world matrix from the pose (or the bind matrix when there is none) and the parent's world matrix;
  // a root (no parent) takes no pose scale.
  void UpdateWorld(const TBone* parent);

  const TMat4& GetWorld() const { return world_; }
  const TMat4& GetBind() const { return bind_; }
  const TVec4& GetPoseRotation() const { return poseRotation_; }
  const TVec3& GetPoseTranslation() const { return poseTranslation_; }
  const TVec3& GetPoseScale() const { return poseScale_; }
  const str& GetJointName() const { return jointName_; }
  const str& GetNodeName() const { return nodeName_; }
  int32_t GetParentIndex() const { return parentIndex_; }

 private:
  TMat4 world_;
  TVec4 poseRotation_;
  TVec3 poseTranslation_;
  TVec3 poseScale_;
  TMat4 bind_;
  str jointName_;
  str nodeName_;
  int32_t parentIndex_;
};

struct TBoneNameHash {
  size_t operator()(const str& s) const {
    return std::hash<std::string_view>()(std::string_view(s.CStr(), size_t(s.ByteLength())));
  }
};

class TSkeleton;
using TSkeletonPtr = std::shared_ptr<TSkeleton>;

class TSkeleton : public std::enable_shared_from_this<TSkeleton> {
 public:
  // Copies the bones (a bone's parent must come before it) and indexes their names, the later of two
  // bones with the same name winning; then computes the bind pose's world matrices.
  TSkeleton(const str& name, const std::vector<TBone>& bones);
  TSkeleton(const TSkeleton& other);
  TSkeleton& operator=(const TSkeleton&) = delete;
  virtual ~TSkeleton();

  // The skeleton of a model file's message, or empty when a bone's parent index is neither -1 nor below the
  // bone's own index (bone 0 without a parent, whose parent index reads 0, is a root). fileName names the
  // file in the log line of a refusal.
  static TSkeletonPtr CreateFromMessage(const QbProtoBuf::Skeleton& message, const str& fileName = str());
  void SaveToMessage(QbProtoBuf::Skeleton& message) const;

  // One pass in stored order: every bone's world matrix from its parent's, computed just before.
  void UpdateWorldTransforms();
  // Blends what the tracks' animations give for every bone into its pose; a bone no track drives loses its
  // pose. Call UpdateWorldTransforms afterwards.
  void ApplyAnimations(const TZnList<std::shared_ptr<TAnimationTrack>>& tracks);

  // Draws one mesh of a skinned model: moved rigidly with the bone a node name addresses, and deformed by
  // this skeleton when it is a skinned mesh.
  void DrawMesh(const std::shared_ptr<TMesh>& mesh, const str& nodeName);

  const str& GetName() const { return name_; }
  const std::vector<TBone>& GetBones() const { return bones_; }
  // The index of the bone a skin's joint name addresses; false when none has that name.
  bool FindJointIndex(const str& jointName, unsigned* index) const;
  // The bone that animation channels and attached meshes address by node name, or null.
  TBone* FindBoneByNode(const str& nodeName);
  const TBone* FindBoneByNode(const str& nodeName) const;

 private:
  str name_;
  std::vector<TBone> bones_;
  std::unordered_map<str, unsigned, TBoneNameHash> jointIndex_;
  std::unordered_map<str, unsigned, TBoneNameHash> nodeIndex_;
};

}  // namespace QB50
