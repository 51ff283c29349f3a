// Portals: the arrows and doorways that walk to another location. The location graph decides whether the way
// is open; the portal's second child shows it ("allowed_", "forbidden_" plus the cursor name, or "invisible"),
// its first child is the area that takes clicks.
#pragma once

#include "game/scene/image_object.h"

namespace QB50 {

class TPortalImage : public TImageObject {
 public:
  VEXO_CLASS(TPortalImage, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  void Draw() override;
  TSceneObject* HitTest(const TPoint& point, int mode) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseOut() override;
  void OnMouseIn() override;

  // Whether the location graph lets the player walk the direction from here; *locked tells a locked target.
  bool CanWalk(bool* locked = nullptr) const;
  bool Walk();
  // The sign's state for the way as it stands.
  str SignState() const;

  str direction;
  str cursor;

 protected:
  // Child 1 hit at the point with its alpha mask.
  bool AreaHit(const TPoint& point);
};

// A portal that takes clicks also while the way is closed: then another object shows why.
class TConditionPortalImage : public TPortalImage {
 public:
  VEXO_CLASS(TConditionPortalImage, TPortalImage)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  TSceneObject* HitTest(const TPoint& point, int mode) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;

  str closedObject;
  str closedState;
};

void RegisterPortalSceneClasses();

}  // namespace QB50
