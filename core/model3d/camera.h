// Cameras of a model file: a named matrix.
#pragma once

#include <memory>

#include "core/model3d/camera.pb.h"
#include "core/resources/asset.h"
#include "core/runtime/maths.h"
#include "core/runtime/str.h"

namespace QB50 {

class TCamera : public TAsset {
 public:
  // A camera is built complete: it is loaded from the start.
  explicit TCamera(const str& name);
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  ~TCamera() override;

  virtual const TMat4& GetMatrix() const = 0;
  virtual void SetMatrix(const TMat4& matrix) = 0;
  virtual void SaveToMessage(QbProtoBuf::Camera& message) const = 0;

  const str& GetName() const { return name_; }

 private:
  str name_;
};

class TCameraImpl : public TCamera {
 public:
  explicit TCameraImpl(const str& name);
  static void GetClassId();
  // The camera a model file's message describes; an absent matrix is all zeros.
  static std::shared_ptr<TCameraImpl> Create(const QbProtoBuf::Camera& message);

  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  bool Load() override;
  const TMat4& GetMatrix() const override { return matrix_; }
  void SetMatrix(const TMat4& matrix) override { matrix_ = matrix; }
  void SaveToMessage(QbProtoBuf::Camera& message) const override;

 private:
  TMat4 matrix_;
};

}  // namespace QB50
