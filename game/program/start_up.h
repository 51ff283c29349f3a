// The program's start-up for the game folders: every class they make by name (scene objects, menus, screens)
// is registered, and each folder's services are installed in the shell, before the engine starts the game.
#pragma once

#include "game/shell/game_services.h"

namespace QB50 {

// Scene-object, menu and screen classes of every game folder.
void RegisterGameClasses();
// The inventory and tasks, music and scene sounds, and minigame and notebook screens the shell calls.
void InstallGameServices();

// What InstallGameServices installs.
TGameContent& ProgramContent();
TGameScreens& ProgramScreens();

}  // namespace QB50
