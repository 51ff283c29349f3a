// A scene object that runs one inventory action when it enters its state "activate" (not when it is in that
// state already): scene files give items, special items, recipes and walks through it.
#pragma once

#include "game/scene/image_object.h"

namespace QB50 {

class TInventoryEventActionObject : public TImageObject {
 public:
  VEXO_CLASS(TInventoryEventActionObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  // Writes only the image object's attributes.
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  str actionName;
  str actionItem;
  str actionFrame;
  int32_t actionCount = 0;
};

void RegisterContentSceneClasses();

}  // namespace QB50
