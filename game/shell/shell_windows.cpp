/*
 * Gives the window manager a name and a creating function for each window class of the game.
 * Classes from game folders are collected by AddGameWindowClass in a list of their own, which
 * RegisterShellWindowClasses reads once it has a manager. An addition made after that call
 * therefore waits for another registration.
 */
#include "game/shell/shell_windows.h"

#include <utility>
#include <vector>

#include "core/ui/window_manager.h"
#include "game/shell/game_services.h"
#include "game/shell/game_window.h"
#include "game/shell/menus.h"
#include "game/shell/options_window.h"

namespace QB50 {

namespace {
// A function-local static is built at its first use, so an addition made during start-up finds the
// list ready.
std::vector<std::pair<str, TWindowClassId>>& GameWindowClasses() {
  static std::vector<std::pair<str, TWindowClassId>> classes;
  return classes;
}
}  // namespace

void AddGameWindowClass(const char* name, TWindowClassId id) {
  for (auto& entry : GameWindowClasses())
    if (entry.first == str(name)) {
      // A repeated name takes the new id but keeps its place in the list.
      entry.second = id;
      return;
    }
  GameWindowClasses().emplace_back(str(name), id);
}

void RegisterShellWindowClasses() {
  TWindowManager* wm = TWindowManager::Instance();
  if (!wm) return;
  wm->RegisterWindowType(str("TPauseMenu"), &TPauseMenu::ClassId);
  // The notebook's class comes from the game's screens and may be null; its name is then not
  // registered here.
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
  for (const auto& [name, id] : GameWindowClasses()) wm->RegisterWindowType(name, id);
  RegisterGameWindowClasses();
}

}  // namespace QB50
