// The town map's images: the houses, the drop area that reports where the navigator flag was put, and the flag
// itself. The map's logic is the location screen's; these add only what plain interface images lack.
#pragma once

#include "game/scene/interface_image.h"

namespace QB50 {

// A location on the map; the map scene tells houses by their class.
class TMapHouseImage : public TInterfaceImage {
 public:
  VEXO_CLASS(TMapHouseImage, TInterfaceImage)
  bool DragAt(const TPoint& p, TSceneObject* other) override { return TImageObject::DragAt(p, other); }
};

// The map's drop area: the point where the flag is put goes to the location screen.
class TMapMaskImage : public TInterfaceImage {
 public:
  VEXO_CLASS(TMapMaskImage, TInterfaceImage)
  bool DragAt(const TPoint& p, TSceneObject* other) override;
};

// The navigator flag: the pick cursor while hovered.
class TMapFlagImage : public TInterfaceImage {
 public:
  VEXO_CLASS(TMapFlagImage, TInterfaceImage)
  void OnMouseIn() override;
  void OnMouseOut() override;
  bool DragOn(const TPoint& p, TSceneObject* other) override { return TImageObject::DragOn(p, other); }
};

void RegisterMapClasses();

}  // namespace QB50
