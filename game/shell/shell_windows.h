// The game's window classes, registered by name with the window manager so that window scripts can create them.
#pragma once

#include "core/ui/window.h"

namespace QB50 {

// In the order the scripts rely on: the menus and dialogs first, the main game window last (a script that
// creates it earlier finds no such class).
void RegisterShellWindowClasses();

// A window class of a game folder above the shell, registered with the shell's own (the folder's installer
// adds it at start-up, before the window manager exists).
void AddGameWindowClass(const char* name, TWindowClassId id);

}  // namespace QB50
