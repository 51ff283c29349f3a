// The game's entry point. For now it reads the settings file and lists what the settings store holds.
#include <cstdio>

#include "core/runtime/settings.h"

int main() {
  QB50::LoadSettingsFile();
  QB50::ForEachSetting([](const QB50::str& name, const QB50::str& value) {
    std::printf("%s = %s\n", name.CStr(), value.CStr());
  });
  return 0;
}
