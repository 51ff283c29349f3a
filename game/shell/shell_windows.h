// The game's window classes, registered by name with the window manager so that window scripts can create them.
#pragma once

namespace QB50 {

// In the order the scripts rely on: the menus and dialogs first, the main game window last (a script that
// creates it earlier finds no such class).
void RegisterShellWindowClasses();

}  // namespace QB50
