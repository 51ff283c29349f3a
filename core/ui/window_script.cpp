// Window-script host (start-up subset).
#include "core/ui/window_script.h"

namespace QB50 {

TWindowScript::TWindowScript() = default;
TWindowScript::~TWindowScript() = default;
void TWindowScript::StopActiveMovie() {}

}  // namespace QB50
