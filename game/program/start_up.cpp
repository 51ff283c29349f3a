/*
 * Gathers the calls that make the game's own folders usable by the engine: one function registers
 * their classes, the other installs their services. GameMain calls both, registration first,
 * before it hands control to EngineMain.
 */
#include "game/program/start_up.h"

#include "game/content/content.h"
#include "game/media/media_install.h"
#include "game/media/movie_install.h"
#include "game/mesh/mesh_image.h"
#include "game/minigames/minigame_objects.h"
#include "game/minigames/register_minigames.h"
#include "game/notebook/note_screen.h"
#include "game/notebook/notebook.h"
#include "game/scene/object_model.h"
#include "game/shell/menus.h"
#include "game/shell/scene_control.h"
#include "game/shell/title_screen.h"

namespace QB50 {

TGameContent& ProgramContent() { return Content(); }
TGameScreens& ProgramScreens() { return NotebookScreens(); }

void RegisterGameClasses() {
  RegisterSceneFrameworkClasses();
  RegisterShellSceneClasses();
  RegisterMeshSceneClasses();
  RegisterMenuSceneClasses();
  RegisterScreenKinds();
  RegisterMinigameClasses();
  RegisterNotebookSceneClasses();
}

void InstallGameServices() {
  InstallContent();
  InstallMedia();
  InstallMovies();
  InstallMinigames();
  // The same object that ProgramScreens returns, so both routes reach one set of screens.
  InstallGameScreens(&NotebookScreens());
}

}  // namespace QB50
