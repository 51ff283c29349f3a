// The window the game is played in, which drives the game object in fixed 15 ms steps, draws it and hands
// input to the current screen; and the overlay window that draws the game's own cursor from a cursor scene.
#pragma once

#include <memory>

#include "core/runtime/maths.h"
#include "core/runtime/str.h"
#include "core/runtime/task.h"
#include "core/ui/window.h"

namespace QB50 {

class TScene;
class TSceneObject;

// Cursor kinds: one set of cursor shapes each.
enum : int {
  kCursorInterface = 0,
  kCursorGame = 1,
  kCursorMinigame = 2,
};

class TGameWindow : public TWindow {
 public:
  static void* ClassId();
  const char* GetClassName() const override { return "TGameWindow"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TGameWindow::ClassId || TWindow::IsKindOf(id); }

  void Init(TWindowStyle& style) override;
  void PostChildrenInit(TWindowStyle& style) override;
  void Draw() override;
  void PostDraw() override;
  bool OnMessage(TMessage* message) override { (void)message; return false; }
  bool Animate() override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseButton(const TPoint& p, int button) override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseLeave() override;
  bool OnKeyDown(int key, int modifiers) override;
  bool OnKeyUp(int key) override { (void)key; return true; }
  void OnSetFocus(TWindow* previous) override { (void)previous; }

  int32_t FrameCounter() const { return frames_; }
  void SetFrameCounter(int32_t frames) { frames_ = frames; }

 private:
  int32_t frames_ = 0;
};

class TGameCursorWindow : public TWindow, public TAnimTask {
 public:
  TGameCursorWindow();
  ~TGameCursorWindow() override;

  const char* GetClassName() const override { return "TGameCursorWindow"; }
  bool OnAttach() override;
  void Draw() override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseLeave() override;
  // The cursor scene's tick (the task's step).
  bool Animate() override;

  void SetCursor(const str& name, int kind);
  static str GameCursorStateName(const str& name);
  // The picture carried under the current set (its first child), or null.
  TSceneObject* GetCursorObject() const;

  TScene* GetScene() const { return scene_.get(); }
  TSceneObject* CurrentSet() const { return current_; }
  bool IsPointerOutside() const { return outside_; }
  // The last mouse position the window saw.
  const TVec2& Pointer() const { return pointer_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

 private:
  // Whether Draw has something to show; the system cursor is hidden exactly while it has.
  bool WillDraw() const;

  TVec2 pointer_;
  bool outside_ = true;
  bool enabled_ = true;
  bool systemCursorHidden_ = false;
  std::unique_ptr<TScene> scene_;
  TSceneObject* interface_ = nullptr;
  TSceneObject* game_ = nullptr;
  TSceneObject* minigame_ = nullptr;
  TSceneObject* current_ = nullptr;
};

void CreateCursorWindow();
void DestroyCursorWindow();
TGameCursorWindow* GetCursorWindow();
// The rest of the game's way to change the cursor; the name is remembered even without a cursor window.
void SetGameCursor(int kind, const str& name);
const str& CurrentCursorName();
void SetCurrentCursorName(const str& name);
// Registers the game's window classes with the window manager.
void RegisterGameWindowClasses();

}  // namespace QB50
