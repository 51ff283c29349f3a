// Screens made of a stack of scenes: drawn first to last, hit-tested last to first, with hover, focus, drag and
// drop and keys passed to the objects of their live scenes; loaded from screen files. TBaseScreen adds the
// game's interface panel at position 4 of the in-game screens.
#pragma once

#include <vector>

#include "core/runtime/str.h"
#include "game/shell/game_screen.h"
#include "game/shell/scene_files.h"

class TiXmlDocument;

namespace QB50 {

class TScene;
class TSceneObject;

// Scene positions of the in-game screens.
enum : int {
  kScenePosLocation = 0,
  kScenePosOutgoing = 1,
  kScenePosDialog = 2,
  kScenePosMap = 3,
  kScenePosPanel = 4,
};

// What is being dragged on a screen and the object it is over.
struct SceneDrag {
  bool active = false;
  TSceneObject* dragged = nullptr;
  TSceneObject* target = nullptr;

  // Starts dragging the object (null is ignored); a target that still holds a previous object is told that it
  // left. The target itself stays.
  void Begin(TSceneObject* object);
  // The same on the given record, as objects that start drags call it.
  static void Begin(SceneDrag& drag, TSceneObject* object) { drag.Begin(object); }
};

class TSceneScreen : public TGameScreen {
 public:
  TSceneScreen() = default;
  ~TSceneScreen() override;

  void Draw() override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnKeyDown(int key, int modifiers) override;
  bool OnKeyUp(int key) override;
  void Update(double ms) override;

  virtual const char* GetClassName() const { return "TSceneScreen"; }
  virtual void RebuildTexts();
  virtual void OnMouseLeave() {}
  virtual bool OnChar(const str& character);
  virtual bool Activate() { return true; }
  virtual bool Deactivate() { return true; }
  virtual void LoadScreenFile(const str& path);
  virtual void ReadConfig(TiXmlDocument& document) { (void)document; }

  // Null outside the vector.
  TScene* GetScene(int position) const;
  // Puts a scene owned elsewhere at the position; the scene there leaves the screen without being deleted. That
  // scene must still exist: the screen's pointers into its objects are dropped here.
  void SetScene(TScene* scene, int position);
  // Replaces (and deletes) the scene at the position by one loaded from the file; null outside the vector.
  TScene* LoadScene(int position, const str& file, const std::vector<str>& resources);
  // The new scene's id, empty when none loaded (the position is appended all the same).
  str AppendScene(const ScreenSceneEntry& entry);
  void AppendScenes(const std::vector<ScreenSceneEntry>& entries);
  void DeleteScene(TScene* scene);
  void DeleteAllScenes();
  void SetObjectsState(const str& objectId, const str& state);
  void CancelInteraction();
  void StopDrag(bool notify);
  // Ends the drag with the dragged object put down on target (none: on empty ground), which hears of it.
  void DropDragged(const TPoint& p, TSceneObject* target);

  const str& GetId() const { return id_; }
  int SceneCount() const { return int(scenes_.size()); }
  SceneDrag& Drag() { return drag_; }
  TSceneObject* Hovered() const { return hovered_; }
  TSceneObject* Focused() const { return focused_; }
  // The object that takes the keys from now on (a menu's edit field).
  void SetFocusObject(TSceneObject* object) { focused_ = object; }
  // Drops every reference to the object (hovered, focused, dragged, drag target): it is about to go away.
  virtual void ForgetObject(const TSceneObject* object);
  // Forgets the hovered and focused objects without telling them (the screen has just become current).
  void ForgetHoverAndFocus() {
    hovered_ = nullptr;
    focused_ = nullptr;
  }

 protected:
  // The topmost object under the point in the live scenes.
  TSceneObject* FindObjectAt(const TPoint& p) const;
  void Attach(TScene* scene);
  // Takes the scene out of the screen (its position stays, empty) without deleting it.
  void Detach(TScene* scene);
  // Drops every pointer into the scene's objects: the scene is leaving the screen or going away.
  virtual void ForgetObjectsOf(const TScene* scene);
  void DestroyScene(TScene* scene);

  SceneDrag drag_;
  TSceneObject* hovered_ = nullptr;
  TSceneObject* focused_ = nullptr;
  str id_;
  std::vector<TScene*> scenes_;
};

// The in-game screens: locations, minigames and hidden-object searches, with the game's shared panel.
class TBaseScreen : public TSceneScreen {
 public:
  ~TBaseScreen() override;

  const char* GetClassName() const override { return "TBaseScreen"; }
  bool OnWheelBack(const TPoint& p) override;
  bool OnWheelForward(const TPoint& p) override;
  void OnResumeGame() override {}
  void OnPauseGame() override;
  void ResumeSounds() override {}
  void PauseSounds() override {}
  bool Activate() override;
  bool Deactivate() override;
  void ReadConfig(TiXmlDocument& document) override;

  // The pointer moved from the scene area onto the panel: a drag is put aside until it comes back.
  virtual void MouseSceneLeft();
  virtual void MouseSceneEnter();
  // Voice lines of the dialog layer and of the panel ("action_sound_dialog"); an empty name stops the line.
  virtual void PlayDialogLayerSound(const str& name);
  virtual void PlayPanelDialogSound(const str& name);
  // Binds "OnStartDialogSound" of the dialog layer's scene, when there is one, to PlayDialogLayerSound.
  void BindDialogSoundScript();

  static TScene* FindPanelScene(const str& panelId);
  const str& GetPanelId() const { return panelId_; }

 protected:
  void ForgetObjectsOf(const TScene* scene) override;
  void ForgetObject(const TSceneObject* object) override;
  // The panel's Lua globals that call this screen and the game object, and their removal.
  void BindPanelScript(TScene* panel);
  static void UnbindPanelScript(TScene* panel);

  str panelId_;
  bool suspendedActive_ = false;
  TSceneObject* suspendedDragged_ = nullptr;
};

// Puts the scene's "SCENE_ROOT" into the state; a scene without one is logged and left alone.
void EnterSceneRootState(TScene* scene, const str& state);

}  // namespace QB50
