// The ball that turns a press on it into an aim, the image whose top edge can be pushed sideways (a net that
// shakes), and the animator that drives that push through key values. Made for the penalty kicks, usable in any
// scene.
#pragma once

#include <vector>

#include "game/scene/animator.h"
#include "game/scene/image_object.h"
#include "game/scene/interface_image.h"

namespace QB50 {

class TBallImage : public TInterfaceImage {
 public:
  VEXO_CLASS(TBallImage, TInterfaceImage)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;

  // The square on which presses are read: centred on the ball, its side the frame's width over the square root
  // of two.
  void UpdateArea();

  // The press mirrored through the area's centre, measured from the area's top-left corner.
  TVec2 aim;
  int32_t areaLeft = 0, areaTop = 0, areaRight = 0, areaBottom = 0;
};

class TShakeImage : public TImageObject {
 public:
  VEXO_CLASS(TShakeImage, TImageObject)

  void Draw() override;

  // The frame's corners about its pivot (top-left, top-right, bottom-right, bottom-left) with the top edge pushed
  // by shake: both top corners move along x, and the leading one drops by a third of the push.
  static void ShakenCorners(const VexoImage& frame, float shake, TVec2 out[4]);

  // The sideways push of the top edge in pixels.
  float shake = 0;
};

class TShakeAnimator : public TAnimator {
 public:
  const char* TypeName() const override { return "TShakeAnimator"; }
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(const TiXmlElement* element) override;
  int KeyCount() const override { return int(keys.size()) - 1; }
  void Start(TSceneObject* object) override;
  // The end of each run leaves the shake where its last key put it; only the final end snaps the position.
  void OnEnd() override {}
  void OnFinish() override;
  TAnimator* Clone() const override { return new TShakeAnimator(*this); }
  void ApplyKey(int index, uint32_t t) override;

  std::vector<float> keys;

 private:
  TShakeImage* Image() const;
};

void RegisterBallImageClasses();

}  // namespace QB50
