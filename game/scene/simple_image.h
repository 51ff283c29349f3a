// The scene object that shows one frame of an image resource and is hit through its rectangle or, pixel-exactly,
// through the alpha mask of its texture.
#pragma once

#include "game/scene/scene_object.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

class TSimpleImage : public TSceneObject {
 public:
  VEXO_CLASS(TSimpleImage, TSceneObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  TVec2 FramePivot() const override;
  TVec2 FrameSize() const override;
  int HitTestMode() const override { return hitTestMode_; }
  void SetFrameIndex(int index) override;
  void SetFrameByName(const str& name) override;
  bool HasFrame(const str& name) const override;
  void SetHitTestMode(int mode) override { hitTestMode_ = mode; }
  TSceneObject* HitTest(const TPoint& point, int mode) override;
  void CollectCircleHits(const TPoint& point, unsigned radius, std::vector<TSceneObject*>& out) override;
  void ApplyParams(const TInitParam& params) override;

 protected:
  // The point in frame-local pixels (the pivot at the origin's place), or false when the world transform
  // cannot be inverted.
  bool LocalPoint(const TPoint& point, float* u, float* v) const;

  int32_t hitTestMode_ = kHitTestMask;
};

}  // namespace QB50
