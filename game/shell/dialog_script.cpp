// Dialogs run from a script file with a table of parameters.
#include "game/shell/dialog_script.h"

#include <string>

#include "core/ui/script.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "game/scene/action.h"

namespace QB50 {

str DialogScriptText(const str& file, const str& params) {
  // The file name is a Lua value; the parameters are Lua text by the format's design.
  return str("gDialogTable = { ") + params + str(" }; DoModal(") + QuoteLuaString(str("scripts/") + file) +
         str(");");
}

bool RunDialogScript(const str& file, const str& params) {
  TWindowManager* wm = TWindowManager::Instance();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  return script && script->DoLuaString(DialogScriptText(file, params));
}

}  // namespace QB50
