// Dialogs: a launcher is an invisible hotspot of a location that loads a dialog scene into the screen's dialog
// layer and walks the state chain of one control object there, a state per click, reporting every state to
// the tasks as a "dialog" event. The appliable launcher adds a small machine of its own whose state decides
// where a click or an applied item starts the dialog.
#pragma once

#include <functional>
#include <map>

#include "game/content/pick_objects.h"
#include "game/scene/finite_machine.h"
#include "game/scene/image_object.h"

namespace QB50 {

class TScene;

// The dialog walk, shared by the launchers.
class TDialogIterator {
 public:
  virtual ~TDialogIterator() = default;
  virtual void OnDialogFinished() = 0;
  virtual void OnDialogStarted() = 0;

  void StartDialog(const str& name);
  void IterateDialog();
  // The dialog layer's scene, loaded (and activated) when needed; null without a current screen.
  TScene* GetDialogScene();
  void CheckDialogEnd();
  void ResumeDialog();
  // Steps until the chain ends, at most as many steps as the control object has states; a chain that loops
  // is logged and ended.
  void FinishDialog();
  bool Running() const { return index >= 0; }

  int32_t index = -1;
  str dialog;
  str dialogControl;

 private:
  TSceneObject* ControlObject(TScene* scene) const;
  // Enters the control object's state, checks the end, takes the state's next index and tells the tasks.
  void Step(TSceneObject* control, int stateIndex);
  void EndNow();
};

class TDialogLauncher : public TImageObject, public TDialogIterator {
 public:
  VEXO_CLASS(TDialogLauncher, TImageObject)
  TDialogLauncher();
  ~TDialogLauncher() override;

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  void Draw() override;
  void RebuildText() override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseOut() override;
  void OnMouseIn() override;

  void OnDialogFinished() override;
  void OnDialogStarted() override;

  str dialogStart;
  str dialogCursor{"mouth"};
  str idleCursor{"mouth"};

 protected:
  // Whether the current screen lacks a dialog-layer scene.
  static bool DialogLayerMissing();
};

// The id of the launcher whose dialog runs on the current screen, empty when none (the state report).
str RunningDialogLauncher();

// The action of a click-action list for a machine state; check decides a condition ("existInventory(x)",
// "taskComplete(t)").
str ResolveClickAction(const str& list, const str& state, const std::function<bool(const str&)>& check);

class TAppliableDialogLauncher : public TDialogLauncher, public TAppliableObject {
 public:
  VEXO_CLASS(TAppliableDialogLauncher, TDialogLauncher)
  TAppliableDialogLauncher();

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseOut() override;
  void OnMouseIn() override;

  bool CanApply(const str& name) override;
  void OnApplied(const str& name, int32_t count) override;
  void OnApplyFailed(const str& name) override;

  str ResolveClickAction();
  // The machine's current state name.
  const str& MachineState() const { return machine_.CurrentStateName(); }
  FiniteMachine<str, str>& Machine() { return machine_; }

  int32_t count = 1;
  str clickAction{"click"};

 protected:
  // The machine's entry hook: the new state becomes the dialog start, the launcher enters "fms_" + state.
  bool OnEnterMachineState(const str& state);
  // The "FM" element: states, their transitions and the state to start in.
  void LoadMachine(const TiXmlElement* fm);
  // The hover rule: nothing while the player is dirty and the custom tag is set.
  bool IgnoresHover();

 private:
  class LauncherMachine : public FiniteMachine<str, str> {
   public:
    explicit LauncherMachine(TAppliableDialogLauncher* owner) : owner_(owner) {}

   protected:
    bool OnEnterState(const str& state) override {
      result_ = kOk;
      return owner_->OnEnterMachineState(state);
    }

   private:
    TAppliableDialogLauncher* owner_;
  };
  LauncherMachine machine_{this};
};

class TAppliableDialogLauncherFailNotify : public TAppliableDialogLauncher {
 public:
  VEXO_CLASS(TAppliableDialogLauncherFailNotify, TAppliableDialogLauncher)
  void OnApplyFailed(const str& name) override;
};

void RegisterDialogSceneClasses();

}  // namespace QB50
