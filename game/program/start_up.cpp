#include "game/program/start_up.h"

#include "game/scene/object_model.h"
#include "game/shell/menus.h"
#include "game/shell/scene_control.h"
#include "game/shell/title_screen.h"

namespace QB50 {

namespace {
// No game folder above the shell has versions of its own yet: the shell's null ones stand in.
TGameContent gContent;
TGameMedia gMedia;
TGameScreens gScreens;
}  // namespace

TGameContent& ProgramContent() { return gContent; }
TGameMedia& ProgramMedia() { return gMedia; }
TGameScreens& ProgramScreens() { return gScreens; }

void RegisterGameClasses() {
  RegisterSceneFrameworkClasses();
  RegisterShellSceneClasses();
  RegisterMenuSceneClasses();
  RegisterScreenKinds();
}

void InstallGameServices() {
  InstallGameContent(&gContent);
  InstallGameMedia(&gMedia);
  InstallGameScreens(&gScreens);
}

}  // namespace QB50
