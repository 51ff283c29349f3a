// The invisible object through which a scene's own states drive the scene: "activate_scene",
// "deactivate_scene" and "delete_scene" set the state of the scene it stands in, whether the shell enters them
// or the object's own states lead there (a closing animation followed by "delete_scene" ends its scene). The
// shell addresses it as "SCENE_ROOT".
#pragma once

#include "game/scene/image_object.h"

namespace QB50 {

class TSceneControl : public TImageObject {
 public:
  // Saved scenes must come back with their root able to switch the scene.
  VEXO_CLASS(TSceneControl, TImageObject)

  // Sets the scene's state for the three scene states, then enters the object's own state of that name.
  virtual void EnterNamedState(const str& name);
  void EnterState(TSceneObjectState* state) override;
  // A click walks back.
  bool OnMouseDown(const TPoint& point) override;
};

// Chooses its activation by a task: "activate_scene" enters "activate_scene_task_complete" when the task is
// done, else "activate_scene_task_incomplete" (each when it has it), and leaves the scene's state alone.
class TCheckTaskSceneControl : public TSceneControl {
 public:
  VEXO_CLASS(TCheckTaskSceneControl, TSceneControl)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterNamedState(const str& name) override;
  void EnterState(TSceneObjectState* state) override;

  str checkTask;

 private:
  // True when it took the activation.
  bool CheckActivation(const str& name);
};

// Walks to its target ("next_location" unless "walk_to" says otherwise) when it enters "change_location".
class TWalkSceneControl : public TSceneControl {
 public:
  VEXO_CLASS(TWalkSceneControl, TSceneControl)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  str walkTarget{"next_location"};

 protected:
  virtual const char* WalkState() const { return "change_location"; }
};

// The same, when it becomes "visible" (minigames set the target before they show it).
class TAutoWalkSceneControl : public TWalkSceneControl {
 public:
  VEXO_CLASS_BUILT_ON(TAutoWalkSceneControl, TWalkSceneControl, TSceneControl)

 protected:
  const char* WalkState() const override { return "visible"; }
};

// Walks with the target when the game-state machine can take "change_location"; otherwise nothing happens.
void WalkTo(const str& target);

// Registers the shell's scene-object classes; the game's start-up calls it with the framework's own.
void RegisterShellSceneClasses();

}  // namespace QB50
