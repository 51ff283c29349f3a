// Container assets: one 3D file holding the cameras, meshes, models and skeletal animations exported
// together. Items are entered in the asset cache as base<name> (models/hero<body>), base being the file
// name without its "?" and "<" tails and its ".dae" or ".q3d" ending.
#pragma once

#include <memory>
#include <mutex>

#include "core/model3d/camera.h"
#include "core/model3d/mesh.h"
#include "core/model3d/model.h"
#include "core/render/key_frame_animation.h"
#include "core/resources/asset.h"
#include "core/runtime/str.h"
#include "core/runtime/zn_list.h"

namespace QB50 {

using TCameraPtr = std::shared_ptr<TCamera>;
using TAnimationPtr = std::shared_ptr<TAnimation>;

class TContainerFile;
using TContainerFilePtr = std::shared_ptr<TContainerFile>;

class TContainerFile : public TAsset {
 public:
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  ~TContainerFile() override;

  // The cached container of name, or a new one (".q3d" or ".dae" anywhere in the name) entered in the
  // cache and loaded at once (wait) or queued on the loader.
  static TContainerFilePtr LoadByExtension(const str& name, bool wait);

  virtual str GetFileName() const = 0;
  // Each list getter loads the container first while it is not loaded.
  virtual const TZnLinkList<TCameraPtr>& GetCameras() = 0;
  virtual const TZnLinkList<TMeshPtr>& GetMeshes() = 0;
  virtual const TZnLinkList<TModelPtr>& GetModels() = 0;
  virtual const TZnLinkList<TAnimationPtr>& GetAnimations() = 0;

  // The first item of that name, or empty.
  TCameraPtr GetCamera(const str& name);
  TMeshPtr GetMesh(const str& name);
  TModelPtr GetModel(const str& name);
  TAnimationPtr GetAnimation(const str& name);
  // Camera, mesh, model, then animation.
  TAssetPtr GetAsset(const str& name);
};

class TContainerFileImpl : public TContainerFile {
 public:
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  ~TContainerFileImpl() override;
  // A device change leaves a container alone: it holds no device objects of its own, and its items stay
  // as they are (they are not built a second time when the device returns).
  void ReleaseResources() override;
  void RestoreResources() override;

  const TZnLinkList<TCameraPtr>& GetCameras() override;
  const TZnLinkList<TMeshPtr>& GetMeshes() override;
  const TZnLinkList<TModelPtr>& GetModels() override;
  const TZnLinkList<TAnimationPtr>& GetAnimations() override;

  str GetBaseName() const;
  // Enters every item in the asset cache under the naming rule.
  void RegisterContents();

 protected:
  // Loads now while not loaded (on the loader thread when one runs, else on this one).
  void EnsureLoaded();
  // Serialises loads of one container between the loader thread and a caller loading it directly.
  std::mutex loadMutex_;
  TZnLinkList<TCameraPtr> cameras_;
  TZnLinkList<TMeshPtr> meshes_;
  TZnLinkList<TModelPtr> models_;
  TZnLinkList<TAnimationPtr> animations_;
};

class TQ3dFile : public TContainerFileImpl {
 public:
  // Files over this size are refused before they are read.
  static constexpr int kMaxFileBytes = 64 * 1024 * 1024;

  explicit TQ3dFile(const str& fileName) : fileName_(fileName) {}
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  ~TQ3dFile() override;
  // Reads and parses the file and builds its items; a file that cannot be opened, read or parsed (or is
  // too large) fails with one log line naming it and the reason.
  bool Load() override;
  str GetFileName() const override { return fileName_; }

 private:
  str fileName_;
};

class TDaeFile : public TContainerFileImpl {
 public:
  explicit TDaeFile(const str& fileName) : fileName_(fileName) {}
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  ~TDaeFile() override;
  bool Load() override;
  str GetFileName() const override { return fileName_; }

 private:
  str fileName_;
};

}  // namespace QB50
