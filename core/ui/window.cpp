// Window base and screen window.
#include "core/ui/window.h"

#include <atomic>

#include "core/runtime/str_format.h"

namespace QB50 {

namespace {
std::atomic<uint32_t> gNextWindowId{1};
}

TWindow::TWindow() : id_(gNextWindowId++) {}
TWindow::~TWindow() = default;

void TWindow::SetSize(int width, int height) {
  rect_.right = rect_.left + width;
  rect_.bottom = rect_.top + height;
}

str TWindow::GetIdString() const { return StrPrintf("%8x", unsigned(id_)); }

TScreen::TScreen() { name_ = "_screen_"; }

}  // namespace QB50
