// The rotation animators' keys, targets and records.
#include "game/mesh/rotate_animators.h"

#include <tinyxml.h>

#include <cmath>

#include "game/mesh/pseudo3d.h"
#include "game/mesh/space_mesh.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {

int& XzTurnableClass() {
  // Stays at -1, which turns no page, until SetXzTurnableClass is called. Being local to the
  // function, it is initialised on first use, whatever the start-up order.
  static int id = -1;
  return id;
}

TPseudo3DImage* TurnablePage(TSceneObject* object) {
  const int id = XzTurnableClass();
  // The second class check is what makes the cast below valid, since the registered id could
  // belong to any class.
  if (!object || id < 0 || !object->IsKindOf(id) || !object->IsKindOf(TPseudo3DImage::StaticClassId()))
    return nullptr;
  return static_cast<TPseudo3DImage*>(object);
}

TSpaceMeshImageObject* BendableSheet(TSceneObject* object) {
  return object && object->IsKindOf(TSpaceMeshImageObject::StaticClassId())
             ? static_cast<TSpaceMeshImageObject*>(object)
             : nullptr;
}

void TurnPage(TPseudo3DImage* page, float angle) {
  // SetXz changes the pair alone, so the links are renewed separately to make the descendants turn
  // with the page. The angle is in radians.
  page->Pseudo3D().SetXz(TVec2(std::cos(angle), std::sin(angle)));
  page->LinkDescendants();
}

}  // namespace

void SetXzTurnableClass(int classId) { XzTurnableClass() = classId; }

// ---- Page turn

void TRotateXZAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  // With fewer than two keys the page keeps its angle; otherwise it takes the first key at once,
  // before any ApplyKey.
  if (keys_.size() < 2) return;
  if (TPseudo3DImage* page = TurnablePage(object)) TurnPage(page, keys_[0]);
}

void TRotateXZAnimator::ApplyKey(int index, uint32_t t) {
  float angle = 0;
  if (!Lerp(index, t, &angle)) return;
  // The target's class is checked again at each step, and a target of another kind is left alone.
  if (TPseudo3DImage* page = TurnablePage(target_)) TurnPage(page, angle);
}

// ---- Sheet bend

void TRotateSpaceMeshAnimator::SaveState(TSaveBuffer& buffer) const {
  TKeyListAnimator::SaveState(buffer);
  buffer.WriteBool(horizontal_);
}

bool TRotateSpaceMeshAnimator::LoadState(TSaveBuffer& buffer) {
  // The base record must be read first, matching the order in SaveState.
  if (!TKeyListAnimator::LoadState(buffer)) return false;
  return buffer.ReadBool(horizontal_);
}

bool TRotateSpaceMeshAnimator::LoadXml(const TiXmlElement* element) {
  TKeyListAnimator::LoadXml(element);
  bool present = false;
  const int hor = ReadXmlInt(element, "hor", 1, &present);
  // Without the attribute the direction stays as it was, so the fallback of 1 is never applied;
  // "0" clears it and any other number sets it.
  if (present) horizontal_ = hor != 0;
  return true;
}

void TRotateSpaceMeshAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (keys_.size() < 2) return;
  if (TSpaceMeshImageObject* sheet = BendableSheet(object)) sheet->Mesh().SetBend(horizontal_, keys_[0]);
}

void TRotateSpaceMeshAnimator::ApplyKey(int index, uint32_t t) {
  float angle = 0;
  // When no angle can be had for this key and time, the sheet keeps its last bend.
  if (!Lerp(index, t, &angle)) return;
  if (TSpaceMeshImageObject* sheet = BendableSheet(target_)) sheet->Mesh().SetBend(horizontal_, angle);
}

void RegisterRotationAnimators() {
  // The static initialiser runs once, so later calls register nothing again.
  static const bool done = [] {
    TAnimFactory& f = TAnimFactory::Instance();
    f.Register("TRotateXZAnimator", &CreateAnimatorOf<TRotateXZAnimator>);
    f.Register("TRotateSpaceMeshAnimator", &CreateAnimatorOf<TRotateSpaceMeshAnimator>);
    return true;
  }();
  (void)done;
}

}  // namespace QB50
