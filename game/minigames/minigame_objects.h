// The scene objects that every minigame's scenes may use: the hint spotlight, which darkens the screen around a
// hint's target, and the interface image that shows the interface cursor while the mouse is on it and the
// minigame cursor when it leaves.
#pragma once

#include "game/scene/image_object.h"
#include "game/scene/interface_image.h"

namespace QB50 {

class TMinigameHintObject : public TImageObject {
 public:
  VEXO_CLASS_ID(TMinigameHintObject)
  bool IsKindOf(int classId) const override { return classId == StaticClassId() || TImageObject::IsKindOf(classId); }
  const char* ClassName() const override { return "TMinigameHintObject"; }
  const char* TypeName() const override { return "TMinigameHintObject"; }

  void Draw() override;
};

class TInterfaceImageWithStdCursor : public TInterfaceImage {
 public:
  VEXO_CLASS_ID(TInterfaceImageWithStdCursor)
  bool IsKindOf(int classId) const override { return classId == StaticClassId() || TInterfaceImage::IsKindOf(classId); }
  const char* ClassName() const override { return "TInterfaceImageWithStdCursor"; }
  const char* TypeName() const override { return "TInterfaceImageWithStdCursor"; }

  bool OnMouseDown(const TPoint& point) override;
  void OnMouseOut() override;
  void OnMouseIn() override;
};

// Registers the minigames' scene-object classes.
void InstallMinigames();

}  // namespace QB50
