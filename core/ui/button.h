// The push button as far as the window layer needs it: its class identity, the press (close message and
// button-press message to its dialog) and the click. Pictures, layers, sounds and masks come with the widgets.
#pragma once

#include "core/ui/window.h"

namespace QB50 {

class TButton : public TWindow {
 public:
  TButton() = default;

  static void* ClassId();
  // The window itself when it is a button, else null (also for null).
  static TButton* Cast(TWindow* window);

  const char* GetClassName() const override { return "TButton"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TButton::ClassId || TWindow::IsKindOf(id); }

  // The press: with the close flag a close message for the dialog, then a button-press message naming the
  // button. True when the press took the button out of the screen's tree.
  virtual bool SendPress();
  // A click: the press; true while the button's dialog stays the top modal window.
  virtual bool Click();
};

}  // namespace QB50
