// Windows that show a scene made by the game's artists in place of engine widgets: every menu and dialog of the
// game. The window embeds a scene screen, loads the scene its style names, runs it in 15 ms steps, takes all
// input and closes when the scene's closing animation says so.
#pragma once

#include "core/ui/window.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

class TScene;

class TSceneWindow : public TWindow {
 public:
  static void* ClassId();
  const char* GetClassName() const override { return "TSceneWindow"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TSceneWindow::ClassId || TWindow::IsKindOf(id); }

  ~TSceneWindow() override;

  // Loads the scene described by the style's "scene" file (a "screen"/"scenes"/"scene" or a "scene" root with
  // its "resources" and "sxm"); a second call replaces the scene.
  void Init(TWindowStyle& style) override;
  // Binds the scene's "Disappeared" to CloseWindow and starts the opening animation.
  void PostChildrenInit(TWindowStyle& style) override;
  void Draw() override;
  void PostDraw() override {}
  bool Animate() override;
  // Input never passes through a scene window to the windows below.
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnChar(const str& character) override;
  bool OnKeyDown(int key, int modifiers) override;
  bool OnKeyUp(int key) override;

  // Starts the closing animation; the scene's script closes the window at its end.
  virtual void Disappear();
  // Pops the modal window that holds this window.
  virtual void CloseWindow();

  // Scene 0 of the embedded screen, or null.
  TScene* GetFirstScene() const { return screen_.GetScene(0); }
  TSceneScreen& Screen() { return screen_; }
  // The object of the window's scene with that id, or null.
  TSceneObject* FindObject(const char* id) const;
  // Enters the object's state when both exist.
  void SetObjectState(const char* id, const char* state) const;
  // Whether the scene has ended (closed by its animation) or never loaded.
  bool SceneEnded() const;
  // The Lua host of the window's scene, where the menus bind their functions; null without a scene.
  class TScript* SceneScript() const;

 protected:
  TSceneScreen screen_;

 private:
  bool empty_ = false;  // no scene loaded
  bool closing_ = false;
};

}  // namespace QB50
