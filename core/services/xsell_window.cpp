// The cross-sell window class.
#include "core/services/xsell_window.h"

namespace QB50 {

void* TXSellWindow::ClassId() { return static_cast<TWindow*>(new TXSellWindow()); }

}  // namespace QB50
