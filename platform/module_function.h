// Functions of a module loaded at run time (LoadModule), looked up into typed pointers.
#pragma once

#include "platform/system.h"

namespace Platform {

// Sets fn to the module's function of that name; false (fn null) when the module has none.
template <class Fn>
bool FindModuleFunction(void* module, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(GetModuleSymbol(module, name));
  return fn != nullptr;
}

}  // namespace Platform
