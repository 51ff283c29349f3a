// Meshes: a vertex array of one of the two mesh layouts, 16-bit indices and a primitive type, drawn in one
// indexed draw; and skinned meshes, which deform a private copy of a base mesh's vertices on the CPU with
// the bone world matrices of a skeleton, right before each draw.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/model3d/mesh.pb.h"
#include "core/model3d/mesh_vertex.h"
#include "core/model3d/skin.pb.h"
#include "core/model3d/vertex.pb.h"
#include "core/resources/asset.h"
#include "core/runtime/maths.h"
#include "core/runtime/str.h"

namespace QB50 {

class TSkeleton;

// Up to four weighted bones of one vertex; a vertex uses its slots in order up to the first zero weight.
struct TVertexInfluence {
  uint16_t boneSlots[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  float weights[4] = {1, 0, 0, 0};
};

// One bone of a skin, in the column-vector form of bone matrices.
struct TSkinBone {
  TMat4 inverseBind;
  TMat4 skinMatrix;
  TMat4 normalMatrix;
};

class TMesh : public TAsset {
 public:
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  ~TMesh() override;
  bool Load() override { return false; }
  virtual TAssetPtr GetSource() const { return TAssetPtr(); }

  // Draws with the renderer's current effect and world matrix, inside a 2D or 3D block.
  virtual void Draw() = 0;
  virtual const uint16_t* GetIndices() const = 0;
  virtual int GetIndexCount() const = 0;
  virtual const TNormalVertex* GetNormalVertices() = 0;
  virtual const TMeshColorVertex* GetColorVertices() = 0;
  virtual int GetVertexCount() const = 0;
  virtual void SaveToMessage(QbProtoBuf::Mesh&) const {}

  const str& GetName() const { return name_; }

 protected:
  explicit TMesh(const str& name) : name_(name) {}
  str name_;
};

using TMeshPtr = std::shared_ptr<TMesh>;

class TMeshImpl : public TMesh {
 public:
  // Ownership of the vertices passes to the mesh; lit meshes get normals where all of theirs are not given.
  TMeshImpl(const str& name, TNormalVertex* vertices, int vertexCount, const std::vector<uint16_t>& indices,
            int primitiveType);
  TMeshImpl(const str& name, TMeshColorVertex* vertices, int vertexCount, const std::vector<uint16_t>& indices,
            int primitiveType);
  ~TMeshImpl() override;

  // The mesh of a model file's message, entered in the asset cache under base<name>; empty when the message
  // makes none (no vertices, an unknown vertex type, an index past the vertices).
  static TMeshPtr Create(const str& baseName, const QbProtoBuf::Mesh& message);

  bool Load() override { return loadState == Loaded; }
  void Draw() override;
  const uint16_t* GetIndices() const override { return indices_.data(); }
  int GetIndexCount() const override { return int(indices_.size()); }
  const TNormalVertex* GetNormalVertices() override { return normalVertices_.get(); }
  const TMeshColorVertex* GetColorVertices() override { return colorVertices_.get(); }
  int GetVertexCount() const override { return vertexCount_; }
  int GetPrimitiveType() const { return primitiveType_; }
  void SaveToMessage(QbProtoBuf::Mesh& message) const override;

 private:
  void GenerateNormals();

  int primitiveType_;
  std::unique_ptr<TNormalVertex[]> normalVertices_;
  std::unique_ptr<TMeshColorVertex[]> colorVertices_;
  std::vector<uint16_t> indices_;
  int vertexCount_;
};

class TSkinMesh : public TMesh {
 public:
  TSkinMesh(const str& name, const std::shared_ptr<TMeshImpl>& baseMesh, const std::vector<TVertexInfluence>& influences,
            const std::vector<TMat4>& inverseBinds, const std::vector<str>& jointNames);
  ~TSkinMesh() override;

  // The skinned mesh of a model file's message (its base mesh is entered in the asset cache too); empty,
  // with a log line naming the file, when the skin breaks its rules (no base mesh, too few influences or
  // joint names, a slot past its bones, fewer weights than bone indices).
  static TMeshPtr Create(const str& baseName, const QbProtoBuf::Skin& message);

  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  bool Load() override { return loadState == Loaded; }
  void Draw() override;
  const uint16_t* GetIndices() const override { return baseMesh_->GetIndices(); }
  int GetIndexCount() const override { return baseMesh_->GetIndexCount(); }
  const TNormalVertex* GetNormalVertices() override;
  const TMeshColorVertex* GetColorVertices() override;
  int GetVertexCount() const override { return baseMesh_->GetVertexCount(); }
  virtual void SaveToMessage(QbProtoBuf::Skin& message) const;
  using TMesh::SaveToMessage;

  // Deforms the copy to the skeleton's current bone world matrices. A skeleton that lacks one of the joints
  // leaves the skin undeformed (logged once per skeleton name).
  void ApplySkeleton(const std::shared_ptr<TSkeleton>& skeleton);

  const std::shared_ptr<TMeshImpl>& GetBaseMesh() const { return baseMesh_; }
  const std::vector<TSkinBone>& GetSkinBones() const { return skinBones_; }
  const std::vector<TVertexInfluence>& GetInfluences() const { return influences_; }

 private:
  void EnsureSkinnedVertices();
  bool UpdateBoneMatrices(const TSkeleton& skeleton);
  void SkinNormalVertex(int v);
  void SkinColorVertex(int v);

  std::shared_ptr<TMeshImpl> baseMesh_;
  std::vector<TVertexInfluence> influences_;
  std::unique_ptr<TNormalVertex[]> skinnedNormalVertices_;
  std::unique_ptr<TMeshColorVertex[]> skinnedColorVertices_;
  std::vector<TSkinBone> skinBones_;
  // Per bone, the columns of its skin and normal matrices (four floats each, the last 0), as the skinning
  // loop reads them; one more set past the bones for slots outside them (the bone that holds a vertex still).
  std::vector<std::array<float, 32>> boneColumns_;
  // The skin matrices the skinned vertices were made with (empty: none yet).
  std::vector<TMat4> skinnedWith_;
  // Per skeleton name: the bone index of every joint, or empty when the skeleton lacks a joint.
  std::map<str, std::vector<unsigned>> jointMappingCache_;
  std::vector<str> jointNames_;
  bool deformed_ = false;
};

void NormalVertexFromMessage(const QbProtoBuf::Vertex& in, TNormalVertex& out);
void ColorVertexFromMessage(const QbProtoBuf::Vertex& in, TMeshColorVertex& out);
void NormalVertexToMessage(const TNormalVertex& in, QbProtoBuf::Vertex& out);
void ColorVertexToMessage(const TMeshColorVertex& in, QbProtoBuf::Vertex& out);
// With more than four bones, the four heaviest stay (in their given order).
// stored, when given, takes the bone index of each slot filled as the message holds it (before it is narrowed
// to the slot's 16 bits).
void InfluenceFromMessage(const QbProtoBuf::Skin_VertexSkinData& in, TVertexInfluence& out, uint32_t* stored = nullptr);
void InfluenceToMessage(const TVertexInfluence& in, QbProtoBuf::Skin_VertexSkinData& out);

}  // namespace QB50
