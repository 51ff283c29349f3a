// The notebook window: the modal scene window in which the notebook scene runs. It binds the scene's page,
// contents, hint and close functions, keeps the leaves' states in step while they turn, runs the hint button's
// countdown, drives the game by one step per update so its timers keep running, and closes itself when the
// scene has played its closing animation.
#pragma once

#include <cstdint>

#include "game/shell/scene_window.h"

namespace QB50 {

class TGameScreens;
class TNotebook;
class TSceneObject;

class TNoteScreen : public TSceneWindow {
 public:
  static constexpr int kStepMs = 15;

  // The creator registered as "TNoteScreen".
  static void* ClassId();
  const char* GetClassName() const override { return "TNoteScreen"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TNoteScreen::ClassId || TSceneWindow::IsKindOf(id); }

  TNoteScreen();
  ~TNoteScreen() override;

  // Binds the five Lua functions in the scene's script, disables the hint button and sets the leaves.
  void PostChildrenInit(TWindowStyle& style) override;
  // One update: the scene's steps, the jump lock, one game step, then the close, the arrows, a pending
  // refresh and the hint button.
  bool Animate() override;
  // Notes the press and hands it to the scene.
  bool OnMouseDown(const TPoint& p) override;

  // The Lua functions (none of them does anything once the window is gone).
  void OnCloseNoteButtonClick();
  void OnHintButtonClick();
  // 0 turns forward, 1 back; other values only let go of a pressed object and refresh.
  void OnRotatePageButtonClick(int dir);
  // 0 back to the contents, n >= 1 to task n.
  void OnContentsButtonClick(int n);
  void OnReinitPage(const str& name);

  void RefreshLeaves();
  void UpdateArrows();
  void UpdateHintButton();
  void RememberOpenPage();

  static void TurnLeaf(TSceneObject* leaf);
  // Sets the contents lines of the leaf's faces "on" (the face looks at the viewer and off is false) or "off".
  static void SetContentsLinesActive(TSceneObject* leaf, bool off);
  static TSceneObject* NextLeaf(TSceneObject* leaf, TNotebook* notebook);
  static TSceneObject* PreviousLeaf(TSceneObject* leaf, TNotebook* notebook);

  int ShownSeconds() const { return shownSeconds_; }
  bool Pressed() const { return pressed_; }
  int JumpLock() const { return jumpLock_; }
  bool RefreshPending() const { return refreshPending_; }

 private:
  TNotebook* Notebook() const;
  void BindScript();
  void Close();

  int shownSeconds_ = 0;
  bool pressed_ = false;
  int jumpLock_ = 0;
  bool refreshPending_ = false;
  bool closed_ = false;
  // The window's number in the table the Lua functions look it up in.
  uint64_t serial_ = 0;
};

// What the notebook gives the shell: its window class, which the shell registers as "TNoteScreen" right after the
// pause menu, and its part of the state report. The program's start-up installs it.
TGameScreens& NotebookScreens();

}  // namespace QB50
