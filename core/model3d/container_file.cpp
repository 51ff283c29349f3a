// Container assets and the loading of ".q3d" model files.
#include "core/model3d/container_file.h"

#include <string>
#include <vector>

#include "core/model3d/model_file.h"
#include "core/model3d/skeletal_animation.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {
namespace {

// The search is case-sensitive and looks at the whole name: "hero.q3d?x" matches ".q3d",
// "HERO.Q3D" does not.
bool Contains(const str& text, const char* needle) { return std::string(text.CStr()).find(needle) != std::string::npos; }

// Walks the list in order and skips empty entries, so of two items sharing a name the later one
// cannot be reached this way.
template <class T>
std::shared_ptr<T> FindNamed(const TZnLinkList<std::shared_ptr<T>>& list, const str& name) {
  for (const auto& item : list)
    if (item && item->GetName() == name) return item;
  return nullptr;
}

}  // namespace

// ---- TContainerFile

void TContainerFile::GetClassId() {}
const char* TContainerFile::GetClassName() const { return "TContainerFile"; }
// A class is identified by the address of its static GetClassId, whose body never needs to run.
// The test climbs from the class itself to its base, so a container also answers to the kinds
// TAsset accepts.
bool TContainerFile::IsKindOf(TClassId classId) const {
  return classId == &TContainerFile::GetClassId || TAsset::IsKindOf(classId);
}
bool TContainerFile::IsA(TClassId classId) const { return IsKindOf(classId); }
TContainerFile::~TContainerFile() = default;

// Looks in the cache first, so that requests for one name share one container. The result may be
// empty (wrong kind, or nothing found), and a container whose load failed is still returned:
// callers that need its contents must look at loadState.
TContainerFilePtr TContainerFile::LoadByExtension(const str& name, bool wait) {
  TAssetManager* manager = GetAssetManager();
  if (manager) {
    if (TAssetPtr cached = manager->FindAsset(name)) {
      // A name already taken by another kind of asset yields nothing; the container is not loaded
      // a second time under that name.
      if (!cached->IsKindOf(&TContainerFile::GetClassId)) return nullptr;
      auto container = std::static_pointer_cast<TContainerFile>(cached);
      if (wait && container->loadState == NotLoaded) container->LoadAndWait();
      return container;
    }
  }
  TContainerFilePtr container;
  if (Contains(name, ".q3d")) {
    container = std::make_shared<TQ3dFile>(name);
  } else if (Contains(name, ".dae")) {
    container = std::make_shared<TDaeFile>(name);
  } else {
    // Names with neither ending are left to the asset manager, which may return any kind of asset,
    // hence the kind check before the cast.
    TAssetPtr asset = manager ? manager->LoadAsset(name, wait) : nullptr;
    if (!asset || !asset->IsKindOf(&TContainerFile::GetClassId)) return nullptr;
    container = std::static_pointer_cast<TContainerFile>(asset);
  }
  // Entered before loading starts, so that a request for the same name made while the file is
  // being read finds this container instead of creating another.
  if (manager) manager->AddAsset(name, container, false);
  // A container that came from the manager may have been loaded already; it is then left as it is.
  if (container->loadState == NotLoaded) {
    if (wait) {
      container->LoadAndWait();
      // Without a running loader nothing waited: load here.
      if (container->loadState == NotLoaded) container->Load();
    } else {
      container->RequestLoad(false);
    }
  }
  return container;
}

TCameraPtr TContainerFile::GetCamera(const str& name) { return FindNamed(GetCameras(), name); }
TMeshPtr TContainerFile::GetMesh(const str& name) { return FindNamed(GetMeshes(), name); }
TModelPtr TContainerFile::GetModel(const str& name) { return FindNamed(GetModels(), name); }
TAnimationPtr TContainerFile::GetAnimation(const str& name) { return FindNamed(GetAnimations(), name); }

// Where kinds share a name the earlier kind wins: with a mesh and a model both called "body", the
// mesh is returned and the model needs GetModel.
TAssetPtr TContainerFile::GetAsset(const str& name) {
  if (TAssetPtr a = GetCamera(name)) return a;
  if (TAssetPtr a = GetMesh(name)) return a;
  if (TAssetPtr a = GetModel(name)) return a;
  return GetAnimation(name);
}

// ---- TContainerFileImpl

void TContainerFileImpl::GetClassId() {}
const char* TContainerFileImpl::GetClassName() const { return "TContainerFileImpl"; }
bool TContainerFileImpl::IsKindOf(TClassId classId) const {
  return classId == &TContainerFileImpl::GetClassId || TContainerFile::IsKindOf(classId);
}
bool TContainerFileImpl::IsA(TClassId classId) const { return IsKindOf(classId); }

TContainerFileImpl::~TContainerFileImpl() {
  animations_.clear();
  models_.clear();
  meshes_.clear();
  cameras_.clear();
}

void TContainerFileImpl::ReleaseResources() {}
void TContainerFileImpl::RestoreResources() {}

// Safe to call before each access: once a load has succeeded or failed the state is no longer
// NotLoaded, so a broken file is tried once and the getters then return their empty lists.
void TContainerFileImpl::EnsureLoaded() {
  if (loadState != NotLoaded) return;
  // LoadAndWait is used when a shared pointer owns this container and a loader exists. In the
  // other cases, or if the wait left the state unchanged, the next line loads on the calling
  // thread.
  if (weak_from_this().lock() && GetAssetManager() && GetAssetManager()->GetLoader()) LoadAndWait();
  if (loadState == NotLoaded) Load();
}

const TZnLinkList<TCameraPtr>& TContainerFileImpl::GetCameras() {
  // The list is returned by reference into the container, so the caller must keep the container
  // alive while reading it. The three getters below follow the same pattern.
  EnsureLoaded();
  return cameras_;
}
const TZnLinkList<TMeshPtr>& TContainerFileImpl::GetMeshes() {
  EnsureLoaded();
  return meshes_;
}
const TZnLinkList<TModelPtr>& TContainerFileImpl::GetModels() {
  EnsureLoaded();
  return models_;
}
const TZnLinkList<TAnimationPtr>& TContainerFileImpl::GetAnimations() {
  EnsureLoaded();
  return animations_;
}

// Cuts the tails before the endings, since an ending is recognised at the very end only:
// "models/hero.q3d?x<body>" becomes "models/hero.q3d", then "models/hero".
str TContainerFileImpl::GetBaseName() const {
  std::string name(GetFileName().CStr());
  size_t cut = name.find('?');
  if (cut != std::string::npos) name.resize(cut);
  cut = name.find('<');
  if (cut != std::string::npos) name.resize(cut);
  // The size test keeps size() - 4 from wrapping on names shorter than an ending.
  auto dropEnding = [&name](const char* ending) {
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ending) == 0) name.resize(name.size() - 4);
  };
  // The order matters for doubled endings: "a.q3d.dae" loses both and becomes "a", while
  // "a.dae.q3d" loses the last one and becomes "a.dae".
  dropEnding(".dae");
  dropEnding(".q3d");
  return str(name.c_str());
}

void TContainerFileImpl::RegisterContents() {
  TAssetManager* manager = GetAssetManager();
  if (!manager) return;
  const str base = GetBaseName();
  for (const auto& item : cameras_) manager->AddAsset(base + "<" + item->GetName() + ">", item, false);
  for (const auto& item : meshes_) manager->AddAsset(base + "<" + item->GetName() + ">", item, false);
  for (const auto& item : models_) manager->AddAsset(base + "<" + item->GetName() + ">", item, false);
  for (const auto& item : animations_) manager->AddAsset(base + "<" + item->GetName() + ">", item, false);
}

// ---- TQ3dFile

void TQ3dFile::GetClassId() {}
const char* TQ3dFile::GetClassName() const { return "TQ3dFile"; }
bool TQ3dFile::IsKindOf(TClassId classId) const {
  return classId == &TQ3dFile::GetClassId || TContainerFileImpl::IsKindOf(classId);
}
bool TQ3dFile::IsA(TClassId classId) const { return IsKindOf(classId); }
TQ3dFile::~TQ3dFile() { TContainerFileImpl::ReleaseResources(); }

bool TQ3dFile::Load() {
  std::lock_guard<std::mutex> guard(loadMutex_);
  // A second thread that waited for the mutex arrives here after the first has finished and takes
  // over its result; going on would append all items to the lists again.
  if (loadState != NotLoaded) return loadState == Loaded;
  // An empty name fails without a log line and leaves the state at NotLoaded.
  if (fileName_.IsEmpty()) return false;
  // Sets LoadFailed as well as logging, which keeps EnsureLoaded from reading the same file again.
  auto fail = [this](const char* reason) {
    LogWrite(StrPrintf("ERROR: Model file %s cannot be read: %s", fileName_.CStr(), reason));
    loadState = LoadFailed;
    return false;
  };
  QbProtoBuf::Q3dFile file;
  {
    TFileHandle handle;
    if (!handle.Open(fileName_, 0)) return fail("the file does not open");
    const int size = handle.GetSize();
    if (size < 0) return fail("the file has no size");
    // The limit itself is still accepted: 64 * 1024 * 1024 = 67108864 bytes pass, one more is
    // refused before any buffer is allocated.
    if (size > kMaxFileBytes) return fail("the file is larger than 64 MB");
    // The spare byte keeps the buffer non-empty for a file of size 0, which skips Read and goes to
    // the parser with length 0.
    std::vector<char> buffer(size_t(size) + 1);
    const int got = size > 0 ? handle.Read(buffer.data(), size) : 0;
    handle.Close();
    if (got != size) return fail("the file ends early");
    // ParseModelFile writes its own log line.
    if (!ParseModelFile(fileName_, buffer.data(), size, &file)) {
      loadState = LoadFailed;
      return false;
    }
  }
  // Such values are kept as they stand; the maker learns of them here rather than from a model that vanishes.
  if (const str where = FindNonFiniteValue(file); where.HasText())
    LogWrite(StrPrintf("ERROR: Model file %s holds a value that is not a finite number: %s", fileName_.CStr(),
                       where.CStr()));
  const str base = GetBaseName();
  // A Create that returns empty drops that one item; the rest of the file still loads.
  for (const auto& message : file.skeletal_animations())
    if (auto item = TSkeletalAnimation::Create(base, message)) animations_.push_back(item);
  for (const auto& message : file.cameras())
    if (auto item = TCameraImpl::Create(message)) cameras_.push_back(item);
  for (const auto& message : file.meshes())
    if (auto item = TMeshImpl::Create(base, message)) meshes_.push_back(item);
  // Skins join the plain meshes in meshes_, so GetMesh finds both, and plain meshes come first
  // when names collide.
  for (const auto& message : file.skins())
    if (auto item = TSkinMesh::Create(base, message)) meshes_.push_back(item);
  // Models are built last, when the meshes and skins created above have already entered the asset
  // cache.
  for (const auto& message : file.models()) {
    TModelPtr item = message.has_skeleton() ? TSkinnedModel::Create(base, message) : TModelImpl::Create(base, message);
    if (item) models_.push_back(item);
  }
  // Set after the lists are complete: until then other callers still see NotLoaded and end up
  // waiting on loadMutex_.
  loadState = Loaded;
  return true;
}

// ---- TDaeFile

void TDaeFile::GetClassId() {}
const char* TDaeFile::GetClassName() const { return "TDaeFile"; }
bool TDaeFile::IsKindOf(TClassId classId) const {
  return classId == &TDaeFile::GetClassId || TContainerFileImpl::IsKindOf(classId);
}
bool TDaeFile::IsA(TClassId classId) const { return IsKindOf(classId); }
TDaeFile::~TDaeFile() { TContainerFileImpl::ReleaseResources(); }

// TDaeFile::Load, the Collada import, lives in collada.cpp.

}  // namespace QB50
