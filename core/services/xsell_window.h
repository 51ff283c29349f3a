// The portal's cross-sell window class, as far as window scripts need it today: a window type they can make
// by the name "XSellWindow". What it shows comes with the portal services.
#pragma once

#include "core/ui/window.h"

namespace QB50 {

class TXSellWindow : public TWindow {
 public:
  // The factory, which is also the class id (the window manager registers the type with it).
  static void* ClassId();
  static TWindowClassId GetClassId() { return &TXSellWindow::ClassId; }

  const char* GetClassName() const override { return "TXSellWindow"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TXSellWindow::ClassId || TWindow::IsKindOf(id); }
};

}  // namespace QB50
