// What the minigame screens and their objects share: the hint countdown of the interface panel's hint button,
// lookups in a screen's scenes, and the log line of a saved record that does not read.
#pragma once

#include <cstdint>

#include "core/runtime/str.h"

namespace QB50 {

class TSaveBuffer;
class TSceneObject;
class TSceneObjectState;
class TSceneScreen;
class TScene;

// The object of that id in the screen's scene at the position (depth-first), or null.
TSceneObject* FindInScene(const TSceneScreen& screen, int position, const str& id);
// The panel's "hint_btn", or null without a panel scene or button.
TSceneObject* HintButton(const TSceneScreen& screen);
// Whether the player plays with hints (the easy mode).
bool HintsAllowed();

// One step of the hint countdown kept for the current location ("hint_timer", "last_time"): it runs down by
// the step, the button is enabled at 80 ms or less while the game is unfinished, and the panel's "hint_timer"
// text shows the whole seconds left.
void MinigameHintStep(TSceneScreen& screen, double step, bool unfinished);
// The time until the next hint grows by ms (nothing when the current scene has no slot).
void AddMinigameHintTime(int32_t ms);
// Sets the time until the next hint (a fresh round gives the first hint at once with 0).
void SetMinigameHintTime(int32_t ms);

// Logs that the saved record of the object's class is cut short or lies, and gives false.
bool RecordDamaged(const TSceneObject& object);
// Reads a string field of the object's record; the field changes only when it reads (else RecordDamaged).
bool ReadRecordString(TSaveBuffer& buffer, str& field, const TSceneObject& object);

// Whether the object is in the named state.
bool InState(const TSceneObject* object, const char* state);
// The name of the state (empty for none), and of the object's current frame (empty without one).
const str& StateName(TSceneObjectState* state);
str CurrentFrameName(const TSceneObject& object);

}  // namespace QB50
