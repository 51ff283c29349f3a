#include "game/shell/shell_windows.h"

#include "core/ui/window_manager.h"
#include "game/shell/game_services.h"
#include "game/shell/game_window.h"
#include "game/shell/menus.h"
#include "game/shell/options_window.h"

namespace QB50 {

void RegisterShellWindowClasses() {
  TWindowManager* wm = TWindowManager::Instance();
  if (!wm) return;
  wm->RegisterWindowType(str("TPauseMenu"), &TPauseMenu::ClassId);
  if (TWindowClassId notebook = GameScreens().NotebookWindowClass())
    wm->RegisterWindowType(str("TNoteScreen"), notebook);
  wm->RegisterWindowType(str("TCheatMenu"), &TCheatMenu::ClassId);
  wm->RegisterWindowType(str("TTutorialMenu"), &TTutorialMenu::ClassId);
  wm->RegisterWindowType(str("OptionsWindow"), &TOptions::ClassId);
  wm->RegisterWindowType(str("TCreditsScreen"), &TCreditsScreen::ClassId);
  wm->RegisterWindowType(str("TSavesScreen"), &TSavesScreen::ClassId);
  wm->RegisterWindowType(str("TLoadsScreen"), &TLoadsScreen::ClassId);
  wm->RegisterWindowType(str("TOptionsScreen"), &TOptionsScreen::ClassId);
  wm->RegisterWindowType(str("TChoosePlayerScreen"), &TChoosePlayerScreen::ClassId);
  wm->RegisterWindowType(str("TYesNoDlg"), &TYesNoDlg::ClassId);
  wm->RegisterWindowType(str("TOkDlg"), &TOkDlg::ClassId);
  RegisterGameWindowClasses();
}

}  // namespace QB50
