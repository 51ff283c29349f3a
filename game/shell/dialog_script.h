// Opens a menu or dialog of the game: a window script of the UI library, run modally with a table of
// parameters.
#pragma once

#include "core/runtime/str.h"

namespace QB50 {

// Runs "scripts/<file>" through the window manager's script with DoModal, after setting the global
// gDialogTable to a table of the given Lua fields ("main_text = 'quit_verify_txt'; ..."; empty for none).
// False when there is no script or the text fails (logged by the script host).
bool RunDialogScript(const str& file, const str& params);

// The text RunDialogScript runs. The file name reaches Lua as a quoted string, never as code.
str DialogScriptText(const str& file, const str& params);

}  // namespace QB50
