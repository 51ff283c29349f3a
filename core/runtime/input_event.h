// One input event as the engine hands it to the game (kind, code, pointer, modifiers, payload), the engine's
// key codes and names, and the translation of the window layer's virtual keys into them.
#pragma once

#include <memory>

#include "core/runtime/str.h"

namespace QB50 {

// Event kinds.
enum : int {
  kEventClose = 0,
  kEventLeftDown = 1,
  kEventButton = 2,  // other buttons and the wheel: the code says which (kButton...)
  kEventLeftUp = 3,
  kEventMove = 4,
  kEventLeave = 5,
  kEventHover = 6,
  kEventKeyDown = 7,
  kEventKeyUp = 8,
  kEventChar = 9,
  kEventActivate = 12,
  kEventFullscreen = 13,
};

// Codes of kEventButton.
enum : int {
  kButtonRightUp = 0,
  kButtonRightDown = 1,
  kButtonMiddleUp = 2,
  kButtonMiddleDown = 3,
  kButtonExtra1Down = 4,
  kButtonExtra2Down = 5,
  kWheelAway = 6,
  kWheelTowards = 7,
};

// Modifier bits.
enum : int { kModShift = 1, kModControl = 2, kModAlt = 4, kModExtended = 8 };

// Engine key codes of the special keys; a key that stands for a character has that character's code.
enum : int {
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyEnter = 13,
  kKeyEscape = 27,
  kKeyUp = -128,
  kKeyDown = -127,
  kKeyLeft = -126,
  kKeyRight = -125,
  kKeyPaste = -124,
  kKeyPageUp = -123,
  kKeyPageDown = -122,
  kKeyShift = -121,
  kKeyControl = -120,
  kKeyAlt = -119,
  kKeyDelete = -1,
  kKeyF1 = -100,
  kKeyF12 = -89,
};

struct TInputEvent {
  int kind = 0;
  int code = 0;
  int x = 0;
  int y = 0;
  int modifiers = 0;
  std::shared_ptr<void> data;  // payload of events made by other subsystems; null for window input

  // Drops the payload; nothing happens when there is none.
  void ReleaseData() { data.reset(); }
};

// Engine key code of a window-layer virtual key.
int TranslateVirtualKey(unsigned virtualKey);

// Shift and Control of a mouse message's key state (MK_ bits) as modifier bits.
int MouseModifiers(unsigned keyState);

// The key's name from the key table, else the code's character (empty for 0, negative and unencodable codes).
str GetKeyName(int code);

}  // namespace QB50
