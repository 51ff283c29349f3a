#include "game/shell/shell_windows.h"

#include "core/ui/window_manager.h"
#include "game/shell/game_window.h"

namespace QB50 {

void RegisterShellWindowClasses() {
  TWindowManager* wm = TWindowManager::Instance();
  if (!wm) return;
  RegisterGameWindowClasses();
}

}  // namespace QB50
