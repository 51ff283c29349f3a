// The minigames' scene-object classes and screens, registered by their class names.
#pragma once

namespace QB50 {

// Registers every minigame scene-object class and screen class (again is harmless).
void RegisterMinigameClasses();

}  // namespace QB50
