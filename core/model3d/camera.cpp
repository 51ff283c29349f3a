// Cameras.
#include "core/model3d/camera.h"

#include "core/model3d/message_conversions.h"

namespace QB50 {

// Cameras are named matrices that convert to and from protobuf messages. The address of each
// class's static GetClassId serves as its type id, and IsKindOf compares it and then asks the base
// class. The constructor marks the camera as loaded, so Load has nothing to fetch and just reports
// that state.
TCamera::TCamera(const str& name) : name_(name) { loadState = Loaded; }
TCamera::~TCamera() = default;
void TCamera::GetClassId() {}
const char* TCamera::GetClassName() const { return "TCamera"; }
bool TCamera::IsKindOf(TClassId classId) const {
  return classId == &TCamera::GetClassId || TAsset::IsKindOf(classId);
}
bool TCamera::IsA(TClassId classId) const { return IsKindOf(classId); }

TCameraImpl::TCameraImpl(const str& name) : TCamera(name) {}
void TCameraImpl::GetClassId() {}
const char* TCameraImpl::GetClassName() const { return "TCameraImpl"; }
bool TCameraImpl::IsKindOf(TClassId classId) const {
  return classId == &TCameraImpl::GetClassId || TCamera::IsKindOf(classId);
}
bool TCameraImpl::IsA(TClassId classId) const { return IsKindOf(classId); }
bool TCameraImpl::Load() { return loadState == Loaded; }

std::shared_ptr<TCameraImpl> TCameraImpl::Create(const QbProtoBuf::Camera& message) {
  // The name is taken with its explicit length, as SaveToMessage writes it, so neither direction
  // depends on a terminating zero.
  auto camera = std::make_shared<TCameraImpl>(str(message.name().data(), int(message.name().size())));
  TMat4 matrix;
  Mat4FromMessage(message.transform(), matrix);
  camera->SetMatrix(matrix);
  return camera;
}

void TCameraImpl::SaveToMessage(QbProtoBuf::Camera& message) const {
  message.set_name(GetName().CStr(), size_t(GetName().ByteLength()));
  Mat4ToMessage(matrix_, *message.mutable_transform());
}

}  // namespace QB50
