// Registration of the minigames' classes.
#include "game/minigames/register_minigames.h"

#include "game/minigames/colour_mixing.h"
#include "game/minigames/crane.h"
#include "game/minigames/melody.h"
#include "game/minigames/puzzle_objects.h"
#include "game/minigames/puzzle_screens.h"
#include "game/minigames/safe.h"
#include "game/minigames/shooting_gallery.h"
#include "game/minigames/thimble.h"

namespace QB50 {

void RegisterMinigameClasses() {
  RegisterPuzzleObjectClasses();
  RegisterPuzzleScreens();
  RegisterThimbleClasses();
  RegisterColourMixingClasses();
  RegisterSafeClasses();
  RegisterMelodyClasses();
  RegisterShootingGalleryClasses();
  RegisterCraneClasses();
}

}  // namespace QB50
