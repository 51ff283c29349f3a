// Rotation animators of the mesh-effect objects: one turns a notebook leaf about its vertical axis through its
// pseudo-3D xz rotation, the other drives the bend angle of a space-mesh image. Keys are angles in radians,
// interpolated linearly, one key interval per delay.
#pragma once

#include "game/scene/animator_kinds.h"

namespace QB50 {

// Turns a page: the target's xz rotation becomes (cos a, sin a) and its pseudo-3D descendants follow. Only
// targets of the class set by SetXzTurnableClass (the notebook's leaves) are turned; any other is left alone.
class TRotateXZAnimator : public TKeyListAnimator<float, 2> {
 public:
  const char* TypeName() const override { return "TRotateXZAnimator"; }
  // Applies the first key at once; with fewer than two keys nothing is applied and the first tick ends it.
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TRotateXZAnimator(*this); }
};

// Bends a space-mesh image: its bend direction becomes `horizontal` and its angle the key.
class TRotateSpaceMeshAnimator : public TKeyListAnimator<float, 2> {
 public:
  const char* TypeName() const override { return "TRotateSpaceMeshAnimator"; }
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  // The keys, then "hor" when present (not 0: along the columns). "hor" is never written back.
  bool LoadXml(const TiXmlElement* element) override;
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TRotateSpaceMeshAnimator(*this); }

  bool Horizontal() const { return horizontal_; }

 private:
  bool horizontal_ = true;
};

// The page class the xz animator turns (the mesh folder cannot name it: it lives above). Until it is set no
// target is turned.
void SetXzTurnableClass(int classId);
// Registers both kinds with the animator factory once.
void RegisterRotationAnimators();

}  // namespace QB50
