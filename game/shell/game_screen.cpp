/*
 * Keeps a process-wide list of screen classes, each a name with a creator function, and makes
 * screens from it by name through a linear search.
 */
#include "game/shell/game_screen.h"

namespace QB50 {

namespace {
// Built on first use, so a registration from any static initialiser finds it in place.
std::vector<std::unique_ptr<ScreenClassEntry>>& Registry() {
  static std::vector<std::unique_ptr<ScreenClassEntry>> registry;
  return registry;
}
}  // namespace

bool RegisterScreenClass(const char* name, ScreenCreator create) {
  auto entry = std::make_unique<ScreenClassEntry>();
  entry->name = str(name ? name : "");
  entry->create = create;
  // Each entry has its own allocation, so a pointer from FindScreenClass stays valid while the
  // list grows, until ClearScreenClasses.
  Registry().push_back(std::move(entry));
  return true;
}

const ScreenClassEntry* FindScreenClass(const str& name) {
  for (const auto& entry : Registry())
    if (entry->name == name) return entry.get();
  return nullptr;
}

TGameScreen* CreateScreenByName(const str& name) {
  const ScreenClassEntry* entry = FindScreenClass(name);
  return entry && entry->create ? entry->create() : nullptr;
}

const std::vector<std::unique_ptr<ScreenClassEntry>>& ScreenClasses() { return Registry(); }

void ClearScreenClasses() {
  Registry().clear();
  Registry().shrink_to_fit();
}

}  // namespace QB50
