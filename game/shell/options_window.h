// The options window made of engine widgets: display-mode and mute buttons and the two volume sliders, which
// play at the new volume while they move and are stored when the script asks (Lua "SaveVolumes").
#pragma once

#include "core/ui/window.h"

namespace QB50 {

class TOptions : public TWindow {
 public:
  static void* ClassId();
  const char* GetClassName() const override { return "TOptions"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TOptions::ClassId || TWindow::IsKindOf(id); }

  TOptions();
  void PostChildrenInit(TWindowStyle& style) override;
  bool OnMessage(TMessage* message) override;
  // Stores both slider levels for the current player (in units of 1/1000 here).
  void SaveVolumes();
};

}  // namespace QB50
