// What the minigame screens and their objects share: lookups in a screen's scenes, the hint button, and the log
// line of a saved record that does not read. The hint countdown itself is the one of the hidden-object screens.
#pragma once

#include <cstdint>
#include <string>

#include "core/runtime/str.h"
#include "game/scene/scene_object.h"

class TiXmlDocument;
class TiXmlElement;

namespace QB50 {

class TMinigameScreen;
class TSaveBuffer;
class TSceneObject;
class TSceneObjectState;
class TSceneScreen;
class TScene;
class TTextObject;

// The object of that id in the screen's scene at the position (depth-first), or null.
TSceneObject* FindInScene(const TSceneScreen& screen, int position, const str& id);
// The panel's "hint_btn", or null without a panel scene or button.
TSceneObject* HintButton(const TSceneScreen& screen);
// Whether the player plays with hints (the easy mode).
bool HintsAllowed();
// The hint button of a game without a countdown: "normal" while hints are allowed, else "disabled".
void FollowHintsAllowed(TSceneObject& button);

// The leading integer of the text as atoi reads it, held to the int32 range (the text is outside input).
int32_t ReadInt32Saturated(const std::string& text);

// The "config" element of a screen file, or null.
TiXmlElement* ScreenConfigElement(TiXmlDocument& document);
// The money as the purse texts show it ("purse_money_font" and "purse_money_font2"); null texts are skipped.
void ShowPurseMoney(TTextObject* text, TTextObject* text2);
// The Lua globals of a minigame scene's own buttons ("OnExitButtonClick" leaves through the screen, the menu and
// tutorial buttons go to the game), and their removal.
void BindMinigameButtons(TMinigameScreen& screen, TScene* scene);
void UnbindMinigameButtons(TScene* scene);

// Logs that the saved record of the object's class is cut short or lies, and gives false.
bool RecordDamaged(const TSceneObject& object);
// Reads a string field of the object's record; the field changes only when it reads (else RecordDamaged).
bool ReadRecordString(TSaveBuffer& buffer, str& field, const TSceneObject& object);

// Shows "not enough money" on the scene's "message_text", when it has one.
void ShowNoMoneyMessage(TScene* scene);

// The name of the state (empty for none), and of the object's current frame (empty without one).
const str& StateName(TSceneObjectState* state);
str CurrentFrameName(const TSceneObject& object);

// The integer attribute into the field when it is present and not empty; the field stays otherwise.
void ReadPresentInt(const TiXmlElement* element, const char* name, int32_t* field);
// A random choice among n: floor(r * n) with r from the game's generator.
int RandomChoice(int n);
// The object (null: none) enters the state of that name when it has one.
void EnterObjectState(TSceneObject* object, const char* state);

}  // namespace QB50
