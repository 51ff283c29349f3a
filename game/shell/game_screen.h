// The game's screens: the interface through which the game object, the main game window and the scene windows
// draw, step and feed input to whatever the player sees, and the registry that makes screens by class name.
#pragma once

#include <memory>
#include <vector>

#include "core/runtime/maths.h"
#include "core/runtime/str.h"

namespace QB50 {

class TSaveBuffer;

// Every operation has a body: a screen overrides only what it uses. Mouse points are in screen pixels; key codes
// and modifier flags are those of the input event.
class TGameScreen {
 public:
  // Set when something the screen shows was solved elsewhere: the screen checks again after its next draw.
  bool refresh = false;
  TGameScreen() = default;
  virtual ~TGameScreen() = default;
  TGameScreen(const TGameScreen&) = delete;
  TGameScreen& operator=(const TGameScreen&) = delete;

  virtual void Draw() {}
  // Called by the game window after its children are drawn.
  virtual void PostDraw() {}
  // A move nobody handles may still reach the windows below, so the default answers false; every other input
  // is taken.
  virtual bool OnMouseMove(const TPoint& p) { (void)p; return false; }
  virtual bool OnMouseDown(const TPoint& p) { (void)p; return true; }
  virtual bool OnMouseUp(const TPoint& p) { (void)p; return true; }
  virtual bool OnRightDown(const TPoint& p) { (void)p; return true; }
  virtual bool OnRightUp(const TPoint& p) { (void)p; return true; }
  virtual bool OnWheelBack(const TPoint& p) { (void)p; return true; }
  virtual bool OnWheelForward(const TPoint& p) { (void)p; return true; }
  virtual bool OnKeyDown(int key, int modifiers) { (void)key, (void)modifiers; return true; }
  virtual bool OnKeyUp(int key) { (void)key; return true; }
  // One game step.
  virtual void Update(double ms) { (void)ms; }
  virtual void OnResumeGame() {}
  virtual void OnPauseGame() {}
  virtual void ResumeSounds() {}
  virtual void PauseSounds() {}
  // Saved games hold no screen state; a screen that keeps some of its own overrides these.
  virtual void SaveState(TSaveBuffer& buffer) { (void)buffer; }
  virtual void LoadState(TSaveBuffer& buffer) { (void)buffer; }
};

// A new screen of one class, owned by the caller; null when it cannot be made.
using ScreenCreator = TGameScreen* (*)();

struct ScreenClassEntry {
  str name;
  ScreenCreator create = nullptr;
};

// Appends the class; a name already present keeps its first entry for lookups. Always true, so that a class can
// register itself from the initialiser of a static flag.
bool RegisterScreenClass(const char* name, ScreenCreator create);
// Case-sensitive; the first entry of that name, or null.
const ScreenClassEntry* FindScreenClass(const str& name);
TGameScreen* CreateScreenByName(const str& name);
// The registered classes in registration order.
const std::vector<std::unique_ptr<ScreenClassEntry>>& ScreenClasses();
// Frees the registry; also done at exit.
void ClearScreenClasses();

}  // namespace QB50
