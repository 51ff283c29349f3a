// Window-script host (the part the window layer needs).
#include "core/ui/window_script.h"

#include "core/runtime/message.h"

namespace QB50 {

TWindowScript::TWindowScript() = default;
TWindowScript::~TWindowScript() = default;

void TWindowScript::DeliverMessage(TMessage* message, TLuaFunction* command) {
  (void)command;
  delete message;
}

TWindowClassId TWindowScript::FindWindowType(const str& name) const {
  auto it = windowTypes_.find(name);
  return it == windowTypes_.end() ? nullptr : it->second;
}

void TWindowScript::StopActiveMovie() {}

}  // namespace QB50
