#include "game/program/start_up.h"

#include "game/content/content.h"
#include "game/media/media_install.h"
#include "game/media/movie_install.h"
#include "game/mesh/mesh_image.h"
#include "game/minigames/minigame_objects.h"
#include "game/minigames/register_minigames.h"
#include "game/scene/object_model.h"
#include "game/shell/menus.h"
#include "game/shell/scene_control.h"
#include "game/shell/title_screen.h"

namespace QB50 {

namespace {
// The game folders above the shell that have no versions of their own yet: the shell's null ones stand in.
TGameScreens gScreens;
}  // namespace

TGameContent& ProgramContent() { return Content(); }
TGameScreens& ProgramScreens() { return gScreens; }

void RegisterGameClasses() {
  RegisterSceneFrameworkClasses();
  RegisterShellSceneClasses();
  RegisterMeshSceneClasses();
  RegisterMenuSceneClasses();
  RegisterScreenKinds();
  RegisterMinigameClasses();
}

void InstallGameServices() {
  InstallContent();
  InstallMedia();
  InstallMovies();
  InstallMinigames();
  InstallGameScreens(&gScreens);
}

}  // namespace QB50
