// The window manager: owner of the root screen and the window-script host, router of input events and the
// update and draw passes. This is the start-up subset; the window tree, modal stack and routing come with
// the window system.
#pragma once

#include <memory>

#include "core/runtime/input_event.h"

namespace QB50 {

class TScreen;
class TWindowScript;

class TWindowManager {
 public:
  TWindowManager();
  virtual ~TWindowManager();
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;

  // The manager of the application's platform; null without an application.
  static TWindowManager* Instance();

  // Deletes what the manager owns: the root screen and, later, modal, overlay and pending windows and messages.
  void DestroyAll();

  // Keeps the host (owned from now on).
  void SetScript(TWindowScript* script);
  TWindowScript* GetScript() const { return script_.get(); }
  // Sets the label-translation flag of the window script; the previous value.
  bool SetTranslateLabels(bool on);

  // Installs the root screen (owned) sized to the display.
  void SetScreen(TScreen* screen);
  TScreen* GetScreen() const { return screen_.get(); }

  // Routes one event; finished loads are collected first, once per event.
  bool HandleEvent(TInputEvent* event);
  // The update pass (frame tasks, pass 0) and the draw pass (frame tasks, pass 1).
  void Update(float seconds);
  void Draw();
  void Invalidate() { invalid_ = true; }
  bool IsInvalid() const { return invalid_; }

  // True while a Flash movie window is open: the window procedure drops mouse buttons and the wheel.
  bool inputBlocked = false;

 private:
  std::unique_ptr<TWindowScript> script_;
  std::unique_ptr<TScreen> screen_;
  bool invalid_ = true;
};

}  // namespace QB50
