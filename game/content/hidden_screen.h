// The hidden-object screens: a picture in which the player finds the objects of the screen's hidden task, the
// panel that lists them, the hint button with its countdown, and the exit. Also the hint countdown itself,
// which every screen with a hint button runs in its update.
#pragma once

#include "core/runtime/str.h"
#include "game/shell/minigame_screen.h"

namespace QB50 {

class TGameTask;
class THiddensBoxObject;
class THiddenTextsBoxObject;

// One step of the hint countdown of the screen's panel: "hint_timer" of the current location's data storage
// counts down by the step; in easy mode the button "hint_btn" becomes usable at 80 ms or less while
// `unfinished`, and the panel's text "hint_timer" shows the whole seconds left. Nothing without the button or
// without a slot for the current scene.
void StepHintCountdown(TSceneScreen& screen, double stepMs, bool unfinished);
// The panel's countdown text is written afresh by the next step (a screen that shows it does this on every
// activation, after a load too, as the text is made anew with the panel).
void RefreshHintCountdownText();
// A hint was given: ms more until the next one. False (nothing added) when the current scene has no slot.
bool AddHintTime(int32_t ms);

class THiddenScreen : public TMinigameScreen {
 public:
  ~THiddenScreen() override;

  const char* GetClassName() const override { return "THiddenScreen"; }
  bool OnKeyDown(int key, int modifiers) override;
  void Update(double ms) override;
  // The screen's own record: the hidden task name (the game's saves do not use it).
  void SaveState(TSaveBuffer& buffer) override;
  void LoadState(TSaveBuffer& buffer) override { LoadRecord(buffer); }
  // False, with the name unchanged, when the record is cut short.
  bool LoadRecord(TSaveBuffer& buffer);
  bool Activate() override;
  bool Deactivate() override;
  void ReadConfig(TiXmlDocument& document) override;
  void ExitMinigame() override;
  void Hint() override;
  // Debug: every object still to find is found as if clicked.
  virtual void FindAll();

  void RefreshPanels();
  // The hidden task in the game's task map, or null.
  TGameTask* HiddenTask() const;
  // The task exists and some condition of it is not yet satisfied.
  bool Unfinished() const;

  const str& HiddenTaskName() const { return hiddenTask_; }

 protected:
  void ForgetObjectsOf(const TScene* scene) override;

  str hiddenTask_;
  THiddensBoxObject* objectsBox_ = nullptr;
  THiddenTextsBoxObject* textsBox_ = nullptr;
};

// A hidden-object screen whose picture holds an image that follows the mouse.
class TCursorHiddenScreen : public THiddenScreen {
 public:
  ~TCursorHiddenScreen() override;

  const char* GetClassName() const override { return "TCursorHiddenScreen"; }
  bool OnMouseMove(const TPoint& p) override;
  bool Activate() override;
  bool Deactivate() override;
  void ReadConfig(TiXmlDocument& document) override;

  TSceneObject* CursorImage() const { return cursorImage_; }

 protected:
  void ForgetObjectsOf(const TScene* scene) override;

  str cursorImageName_;
  TSceneObject* cursorImage_ = nullptr;
};

// Registers both screen classes by name.
void RegisterHiddenScreens();

}  // namespace QB50
