// Static and skinned models.
#include "core/model3d/model.h"

#include "core/model3d/message_conversions.h"
#include "core/model3d/skeletal_animation.h"
#include "core/render/renderer.h"
#include "core/resources/asset_manager.h"

namespace QB50 {
namespace {

str FromProto(const std::string& s) { return str(s.data(), int(s.size())); }

// The key joins container and asset name, so base "a" and name "body" give "a<body>".
// FindContainerMesh builds its key the same way, and the two must stay in step. Without an asset
// manager nothing is entered, and the caller still keeps its asset.
void EnterInCache(const str& baseName, const str& name, const TAssetPtr& asset) {
  if (TAssetManager* manager = GetAssetManager()) manager->AddAsset(baseName + "<" + name + ">", asset, false);
}

}  // namespace

// ---- TModel

void TModel::GetClassId() {}
const char* TModel::GetClassName() const { return "TModel"; }
// Class ids are the addresses of the GetClassId functions, which is why their bodies can be empty.
// When neither id matches, the question passes to the source asset, if there is one.
bool TModel::IsKindOf(TClassId classId) const {
  if (classId == &TModel::GetClassId || classId == &TAsset::GetClassId) return true;
  TAssetPtr source = GetSource();
  return source && source->IsKindOf(classId);
}
// Leaves the source asset out, unlike IsKindOf.
bool TModel::IsA(TClassId classId) const {
  return classId == &TModel::GetClassId || classId == &TAsset::GetClassId;
}
TModel::~TModel() = default;

// The result is empty when there is no manager, no asset under the key, or an asset that is not a
// mesh. The class test has to come before the cast, because static_pointer_cast checks nothing
// itself.
TMeshPtr FindContainerMesh(const str& baseName, const str& meshName) {
  TAssetManager* manager = GetAssetManager();
  if (!manager) return TMeshPtr();
  TAssetPtr asset = manager->FindAsset(baseName + "<" + meshName + ">");
  if (!asset || !asset->IsKindOf(&TMesh::GetClassId)) return TMeshPtr();
  return std::static_pointer_cast<TMesh>(asset);
}

// Meshes are looked up in the asset cache, so they must be entered there before the model is
// built. An entry whose mesh is not found is dropped and later ones move up: if the second of
// three is missing, the third ends at index 1.
TModel::TMeshList BuildModelMeshList(const str& baseName, const QbProtoBuf::Model& message) {
  TModel::TMeshList entries;
  for (const auto& data : message.meshes()) {
    TMeshPtr mesh = FindContainerMesh(baseName, FromProto(data.mesh_name()));
    if (!mesh) continue;
    TModel::TModelMeshData entry(mesh);
    if (data.has_effect()) entry.effect = TEffect::CreateFromMessage(baseName, data.effect());
    entry.flag = data.flag();
    entries.push_back(entry);
  }
  return entries;
}

// ---- TModelImpl

TModelImpl::TModelImpl(const str& name, const TModel::TMeshList& entries, const TMat4& transform)
    : TModel(name), transform_(transform) {
  for (const TModelMeshData& entry : entries) meshEntries_.push_back(entry);
}

TModelPtr TModelImpl::Create(const str& baseName, const QbProtoBuf::Model& message) {
  TMat4 transform;
  Mat4FromMessage(message.transform(), transform);
  const str name = FromProto(message.name());
  auto model = std::make_shared<TModelImpl>(name, BuildModelMeshList(baseName, message), transform);
  // Marked before the model is entered in the cache, so whoever finds it there gets a loaded model
  // and EnsureLoaded leaves it alone.
  model->loadState = Loaded;
  EnterInCache(baseName, name, model);
  return model;
}

void TModelImpl::GetClassId() {}
const char* TModelImpl::GetClassName() const { return "TModelImpl"; }
bool TModelImpl::IsKindOf(TClassId classId) const {
  return classId == &TModelImpl::GetClassId || TModel::IsKindOf(classId);
}
// Same answer as IsKindOf, so here the source asset counts too, unlike in TModel::IsA.
bool TModelImpl::IsA(TClassId classId) const { return IsKindOf(classId); }
TModelImpl::~TModelImpl() = default;

// The qualified call bypasses virtual dispatch and runs the TAsset version whatever the derived
// class. States other than NotLoaded are left as they are.
void TModelImpl::EnsureLoaded() {
  if (loadState == NotLoaded) TAsset::Load();
}

TMat4 TModelImpl::GetTransform() {
  EnsureLoaded();
  return transform_;
}

// Hands out the model's own list, so a caller's changes show up in FindMeshData and SaveToMessage.
TModel::TMeshList& TModelImpl::GetMeshList() {
  EnsureLoaded();
  return meshEntries_;
}

// With duplicate names the first entry wins. The pointer refers into the model's own list and is
// good only while that entry stays in place.
TModel::TModelMeshData* TModelImpl::FindMeshData(const str& name) {
  EnsureLoaded();
  for (TModelMeshData& entry : meshEntries_)
    if (entry.mesh && entry.mesh->GetName() == name) return &entry;
  return nullptr;
}

// Draws the entries passed in, not meshEntries_, and ignores the animation tracks. transform_ is
// not applied here; world is used exactly as given.
void TModelImpl::Draw(const TMeshList& entries, const TAnimationTrackList&, const TMat4& world) {
  EnsureLoaded();
  TRenderer* renderer = TRenderer::GetInstance();
  TMat4 saved;
  renderer->GetWorldMatrix(saved);
  renderer->SetWorldMatrix(world);
  for (const TModelMeshData& entry : entries) {
    // Has to precede the mesh's Draw, which uses the renderer's current effect and world matrix.
    // Only the world matrix is put back after the loop, not the effect.
    renderer->SetEffect(entry.effect);
    if (entry.mesh) entry.mesh->Draw();
  }
  renderer->SetWorldMatrix(saved);
}

// add_meshes appends, so saving twice into one message would list the entries twice.
void TModelImpl::SaveToMessage(QbProtoBuf::Model& message) {
  message.set_name(name_.CStr());
  Mat4ToMessage(transform_, *message.mutable_transform());
  for (const TModelMeshData& entry : meshEntries_) {
    auto* data = message.add_meshes();
    data->set_mesh_name(entry.mesh ? entry.mesh->GetName().CStr() : "");
    data->set_flag(entry.flag);
    data->set_node_name(entry.nodeName.CStr());
    // Calling mutable_effect would mark the field as present, so it is touched only for a real
    // effect; BuildModelMeshList tests has_effect when reading.
    if (entry.effect) entry.effect->SaveToMessage(*data->mutable_effect());
  }
}

// ---- TSkinnedModel

TSkinnedModel::TSkinnedModel(const str& name, const TSkeletonPtr& skeleton, const TModel::TMeshList& entries,
                             const TMat4& transform)
    : TModelImpl(name, entries, transform), skeleton_(skeleton ? std::make_shared<TSkeleton>(*skeleton) : nullptr) {
  // Set in the constructor, so a skinned model counts as loaded however it is made, while
  // TModelImpl leaves this to its Create.
  loadState = Loaded;
}

TModelPtr TSkinnedModel::Create(const str& baseName, const QbProtoBuf::Model& message) {
  // A message without a skeleton yields a plain TModelImpl, so callers cannot assume the result is
  // a TSkinnedModel.
  if (!message.has_skeleton()) return TModelImpl::Create(baseName, message);
  TSkeletonPtr skeleton = TSkeleton::CreateFromMessage(message.skeleton(), baseName);
  TModel::TMeshList entries = BuildModelMeshList(baseName, message);
  TMat4 transform;
  Mat4FromMessage(message.transform(), transform);
  const str name = FromProto(message.name());
  auto model = std::make_shared<TSkinnedModel>(name, skeleton, entries, transform);
  EnterInCache(baseName, name, model);
  return model;
}

void TSkinnedModel::GetClassId() {}
const char* TSkinnedModel::GetClassName() const { return "TSkinnedModel"; }
// Names the TModelImpl id directly and then goes on to TModel, which covers its own id, TAsset and
// the source asset.
bool TSkinnedModel::IsKindOf(TClassId classId) const {
  return classId == &TSkinnedModel::GetClassId || classId == &TModelImpl::GetClassId || TModel::IsKindOf(classId);
}
bool TSkinnedModel::IsA(TClassId classId) const { return IsKindOf(classId); }
TSkinnedModel::~TSkinnedModel() = default;

// Both arguments are ignored; the result is a default-constructed TMat4.
TMat4 TSkinnedModel::GetIdentityTransform(int, int) {
  EnsureLoaded();
  return TMat4();
}

void TSkinnedModel::Draw(const TMeshList& entries, const TAnimationTrackList& tracks, const TMat4& world) {
  EnsureLoaded();
  // Without a skeleton the model draws as a static one, and the tracks have no effect.
  if (!skeleton_) {
    TModelImpl::Draw(entries, tracks, world);
    return;
  }
  // Order matters: the tracks pose the bones, then the world transforms are worked out from that
  // pose. Skinned meshes deform by the bone world matrices right before they draw, so both steps
  // must precede the loop.
  skeleton_->ApplyAnimations(tracks);
  skeleton_->UpdateWorldTransforms();
  TRenderer* renderer = TRenderer::GetInstance();
  TMat4 saved;
  renderer->GetWorldMatrix(saved);
  renderer->SetWorldMatrix(world);
  for (const TModelMeshData& entry : entries) {
    renderer->SetEffect(entry.effect);
    skeleton_->DrawMesh(entry.mesh, entry.nodeName);
  }
  renderer->SetWorldMatrix(saved);
}

void TSkinnedModel::SaveToMessage(QbProtoBuf::Model& message) {
  // Written only when there is one, because Create picks the class by has_skeleton: a model saved
  // without a skeleton comes back as a TModelImpl.
  if (skeleton_) skeleton_->SaveToMessage(*message.mutable_skeleton());
  TModelImpl::SaveToMessage(message);
}

}  // namespace QB50
