// Models: named lists of mesh entries (a mesh, the effect it is drawn with and, for skinned models, the
// bone it may hang on) with the file's transform; a skinned model owns a copy of its skeleton, posed by
// the caller's animation tracks at every draw.
#pragma once

#include <memory>

#include "core/model3d/mesh.h"
#include "core/model3d/model.pb.h"
#include "core/model3d/skeleton.h"
#include "core/render/effect.h"
#include "core/resources/asset.h"
#include "core/runtime/maths.h"
#include "core/runtime/str.h"
#include "core/runtime/zn_list.h"

namespace QB50 {

class TAnimationTrack;
using TAnimationTrackList = TZnList<std::shared_ptr<TAnimationTrack>>;

class TModel : public TAsset {
 public:
  struct TModelMeshData {
    explicit TModelMeshData(const TMeshPtr& m) : mesh(m) {}
    TMeshPtr mesh;
    str nodeName;
    TEffectPtr effect;
    bool flag = true;
    // Lists of entries sort by mesh name.
    bool operator<(const TModelMeshData& o) const {
      return mesh && o.mesh ? mesh->GetName() < o.mesh->GetName() : bool(o.mesh);
    }
  };
  using TMeshList = TZnLinkList<TModelMeshData>;

  explicit TModel(const str& name) : name_(name) {}
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  ~TModel() override;
  virtual TAssetPtr GetSource() const { return TAssetPtr(); }

  virtual TMat4 GetTransform() = 0;
  // Draws the entries under world (the model's own transform is the caller's to apply), inside a 3D block.
  virtual void Draw(const TMeshList& entries, const TAnimationTrackList& tracks, const TMat4& world) = 0;
  virtual TMat4 GetIdentityTransform(int, int) { return TMat4(); }
  virtual TMeshList& GetMeshList() = 0;
  // The first entry whose mesh has this name, or null.
  virtual TModelMeshData* FindMeshData(const str& name) = 0;
  virtual void SaveToMessage(QbProtoBuf::Model& message) = 0;

  const str& GetName() const { return name_; }

 protected:
  str name_;
};

using TModelPtr = std::shared_ptr<TModel>;

class TModelImpl : public TModel {
 public:
  TModelImpl(const str& name, const TModel::TMeshList& entries, const TMat4& transform);
  // A model without a skeleton: its entries and transform, loaded and entered in the asset cache.
  static TModelPtr Create(const str& baseName, const QbProtoBuf::Model& message);

  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  ~TModelImpl() override;
  bool Load() override { return loadState == Loaded; }
  TMat4 GetTransform() override;
  void Draw(const TMeshList& entries, const TAnimationTrackList& tracks, const TMat4& world) override;
  TMeshList& GetMeshList() override;
  TModelMeshData* FindMeshData(const str& name) override;
  void SaveToMessage(QbProtoBuf::Model& message) override;

 protected:
  void EnsureLoaded();
  TMeshList meshEntries_;
  TMat4 transform_;
};

class TSkinnedModel : public TModelImpl {
 public:
  // Keeps a copy of skeleton (when given), so that no two models share a pose.
  TSkinnedModel(const str& name, const TSkeletonPtr& skeleton, const TModel::TMeshList& entries,
                const TMat4& transform);
  static TModelPtr Create(const str& baseName, const QbProtoBuf::Model& message);

  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  ~TSkinnedModel() override;
  void Draw(const TMeshList& entries, const TAnimationTrackList& tracks, const TMat4& world) override;
  TMat4 GetIdentityTransform(int, int) override;
  void SaveToMessage(QbProtoBuf::Model& message) override;

  const TSkeletonPtr& GetSkeleton() const { return skeleton_; }

 private:
  TSkeletonPtr skeleton_;
};

// The mesh cached as baseName<meshName>, or empty.
TMeshPtr FindContainerMesh(const str& baseName, const str& meshName);
// The entries of a model message whose meshes exist; the others are skipped.
TModel::TMeshList BuildModelMeshList(const str& baseName, const QbProtoBuf::Model& message);

}  // namespace QB50
