// Registration of the minigames' classes.
#include "game/minigames/register_minigames.h"

#include "game/minigames/colour_mixing.h"
#include "game/minigames/puzzle_objects.h"
#include "game/minigames/puzzle_screens.h"
#include "game/minigames/roulette_objects.h"
#include "game/minigames/roulette_screen.h"
#include "game/minigames/safe.h"
#include "game/minigames/saper_objects.h"
#include "game/minigames/saper_screen.h"
#include "game/minigames/thimble.h"

namespace QB50 {

void RegisterMinigameClasses() {
  RegisterPuzzleObjectClasses();
  RegisterPuzzleScreens();
  RegisterThimbleClasses();
  RegisterColourMixingClasses();
  RegisterSafeClasses();
  RegisterSaperObjectClasses();
  RegisterSaperScreen();
  RegisterRouletteObjectClasses();
  RegisterRouletteScreen();
}

}  // namespace QB50
