// The scene objects that every minigame's scenes may use: the hint spotlight, which darkens the screen around a
// hint's target, and the interface image that shows the interface cursor while the mouse is on it and the
// minigame cursor when it leaves.
#pragma once

#include "game/scene/image_object.h"
#include "game/scene/interface_image.h"

namespace QB50 {

class TMinigameHintObject : public TImageObject {
 public:
  VEXO_CLASS(TMinigameHintObject, TImageObject)

  void Draw() override;
};

class TInterfaceImageWithStdCursor : public TInterfaceImage {
 public:
  VEXO_CLASS(TInterfaceImageWithStdCursor, TInterfaceImage)

  bool OnMouseDown(const TPoint& point) override;
  void OnMouseOut() override;
  void OnMouseIn() override;
};

// Registers the minigames' scene-object classes.
void InstallMinigames();

}  // namespace QB50
