#include "game/shell/dialog_script.h"

#include <string>

#include "core/ui/script.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"

namespace QB50 {

namespace {
// A Lua string literal of the text: quotes, backslashes and control bytes escaped.
std::string LuaQuoted(const std::string& text) {
  std::string out = "'";
  for (unsigned char c : text) {
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\" + std::to_string(int(c));
    } else {
      out += char(c);
    }
  }
  return out + "'";
}
}  // namespace

str DialogScriptText(const str& file, const str& params) {
  const std::string text = std::string("gDialogTable = { ") + params.CStr() + " }; DoModal(" +
                           LuaQuoted(std::string("scripts/") + file.CStr()) + ");";
  return str(text.c_str());
}

bool RunDialogScript(const str& file, const str& params) {
  TWindowManager* wm = TWindowManager::Instance();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  return script && script->DoLuaString(DialogScriptText(file, params));
}

}  // namespace QB50
