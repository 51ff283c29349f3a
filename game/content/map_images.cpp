/*
 * Gives the map images their reactions: a drop on the mask goes to the location screen as a
 * control message with its point, and the flag switches the game cursor while hovered.
 */
#include "game/content/map_images.h"

#include "game/content/pick_objects.h"
#include "game/scene/object_model.h"
#include "game/shell/game_object.h"
#include "game/shell/location_screen.h"

namespace QB50 {

bool TMapMaskImage::DragAt(const TPoint& p, TSceneObject* other) {
  if (auto* screen = dynamic_cast<TCommonScreen*>(GameObject::Instance().CurrentScreen()))
    screen->OnUIControlMessage(str("TMapMaskImage"), str(), p.x, p.y);
  // Calls the image base directly, past whatever drag handling TInterfaceImage adds.
  return TImageObject::DragAt(p, other);
}

void TMapFlagImage::OnMouseIn() {
  TInterfaceImage::OnMouseIn();
  SetCursorState("normal_pick");
}

void TMapFlagImage::OnMouseOut() {
  TInterfaceImage::OnMouseOut();
  SetCursorState("pick_normal");
}

void RegisterMapClasses() {
  RegisterSceneObjectClass("TMapHouseImage", &CreateSceneObjectOf<TMapHouseImage>);
  RegisterSceneObjectClass("TMapMaskImage", &CreateSceneObjectOf<TMapMaskImage>);
  RegisterSceneObjectClass("TMapFlagImage", &CreateSceneObjectOf<TMapFlagImage>);
}

}  // namespace QB50
