// The invisible object through which a scene's own states drive the scene: "activate_scene",
// "deactivate_scene" and "delete_scene" set the state of the scene it stands in, whether the shell enters them
// or the object's own states lead there (a closing animation followed by "delete_scene" ends its scene). The
// shell addresses it as "SCENE_ROOT".
#pragma once

#include "game/scene/image_object.h"

namespace QB50 {

class TSceneControl : public TImageObject {
 public:
  VEXO_CLASS_ID(TSceneControl)

  bool IsKindOf(int classId) const override {
    return classId == StaticClassId() || TImageObject::IsKindOf(classId);
  }
  const char* ClassName() const override { return "TSceneControl"; }
  // Saved scenes must come back with their root able to switch the scene.
  const char* TypeName() const override { return "TSceneControl"; }

  // Sets the scene's state for the three scene states, then enters the object's own state of that name.
  void EnterNamedState(const str& name);
  void EnterState(TSceneObjectState* state) override;
  // A click walks back.
  bool OnMouseDown(const TPoint& point) override;
};

// Registers the shell's scene-object classes; the game's start-up calls it with the framework's own.
void RegisterShellSceneClasses();

}  // namespace QB50
