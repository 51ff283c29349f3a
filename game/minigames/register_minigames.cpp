// Registration of the minigames' classes.
#include "game/minigames/register_minigames.h"

#include "game/minigames/ball_image.h"
#include "game/minigames/colour_mixing.h"
#include "game/minigames/conveyer.h"
#include "game/minigames/crane.h"
#include "game/minigames/football.h"
#include "game/minigames/melody.h"
#include "game/minigames/mine_finder.h"
#include "game/minigames/puzzle_objects.h"
#include "game/minigames/puzzle_screens.h"
#include "game/minigames/roulette_objects.h"
#include "game/minigames/roulette_screen.h"
#include "game/minigames/safe.h"
#include "game/minigames/saper_objects.h"
#include "game/minigames/saper_screen.h"
#include "game/minigames/shooting_gallery.h"
#include "game/minigames/thimble.h"

namespace QB50 {

// Runs through the registration functions of the minigames one after another, so that their scene
// objects and screens can be created from a class name read as text. No state is kept here and no
// result is passed back. A game may split the work, as the roulette does with one call for its
// objects and one for its screen, and both calls are then needed.
void RegisterMinigameClasses() {
  RegisterPuzzleObjectClasses();
  RegisterPuzzleScreens();
  RegisterThimbleClasses();
  RegisterColourMixingClasses();
  RegisterSafeClasses();
  RegisterMineFinderClasses();
  RegisterBallImageClasses();
  RegisterFootballClasses();
  RegisterConveyerClasses();
  RegisterSaperObjectClasses();
  RegisterSaperScreen();
  RegisterRouletteObjectClasses();
  RegisterRouletteScreen();
  RegisterMelodyClasses();
  RegisterShootingGalleryClasses();
  RegisterCraneClasses();
}

}  // namespace QB50
