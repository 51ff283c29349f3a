// Key translation and key names.
#include "core/runtime/input_event.h"

#include "platform/window.h"

namespace QB50 {

// Maps the window layer's virtual keys to engine key codes, mouse key states to modifier bits, and
// engine codes to readable names. Special keys get the negative or control codes of the header,
// while keys that stand for a character return that character. The name look-up takes the engine
// code, so a virtual key has to be translated first. The functions keep no state.
int TranslateVirtualKey(unsigned vk) {
  using namespace Platform;
  switch (vk) {
    case VK_SHIFT: return kKeyShift;
    case VK_CONTROL: return kKeyControl;
    case VK_MENU: return kKeyAlt;
    case VK_PRIOR: return kKeyPageUp;
    case VK_NEXT: return kKeyPageDown;
    case VK_LEFT: return kKeyLeft;
    case VK_UP: return kKeyUp;
    case VK_RIGHT: return kKeyRight;
    case VK_DOWN: return kKeyDown;
    case VK_INSERT: return kKeyPaste;
    case VK_DELETE: return kKeyDelete;
    case VK_MULTIPLY: return '*';
    case VK_ADD:
    case VK_OEM_PLUS: return '+';
    case VK_SEPARATOR: return 10;
    case VK_SUBTRACT:
    case VK_OEM_MINUS: return '-';
    case VK_DECIMAL:
    case VK_OEM_PERIOD: return '.';
    case VK_DIVIDE:
    case VK_OEM_2: return '/';
    case VK_OEM_1: return ';';
    case VK_OEM_COMMA: return ',';
    case VK_OEM_3: return '`';
    case VK_OEM_4: return '[';
    case VK_OEM_5: return '\\';
    case VK_OEM_6: return ']';
    case VK_OEM_7: return '\'';
    default: break;
  }
  // Keypad digits give the same codes as the digits of the main row.
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return int('0' + (vk - VK_NUMPAD0));
  // The offset carries over: F5 is 4 past F1, giving -100 + 4 = -96.
  if (vk >= VK_F1 && vk <= VK_F12) return kKeyF1 + int(vk - VK_F1);
  // Without this the raw virtual key would be returned below and pass for a character.
  if (vk >= VK_F13 && vk <= VK_F24) return 0;
  return int(vk);
}

// Sets only the Shift and Control bits; kModAlt and kModExtended are not derived here.
int MouseModifiers(unsigned keyState) {
  int m = 0;
  if (keyState & Platform::MK_SHIFT) m |= kModShift;
  if (keyState & Platform::MK_CONTROL) m |= kModControl;
  return m;
}

// The Insert key arrives as kKeyPaste, so its name is "Paste".
str GetKeyName(int code) {
  switch (code) {
    case kKeyEnter: return "Enter";
    case kKeyEscape: return "Escape";
    case kKeyTab: return "Tab";
    case kKeyBackspace: return "Backspace";
    case kKeyUp: return "Up";
    case kKeyDown: return "Down";
    case kKeyLeft: return "Left";
    case kKeyRight: return "Right";
    case kKeyPaste: return "Paste";
    case kKeyPageUp: return "PageUp";
    case kKeyPageDown: return "PageDown";
    case kKeyShift: return "ShiftKey";
    case kKeyControl: return "ControlKey";
    case kKeyAlt: return "AltKey";
    case kKeyDelete: return "Delete";
    default: break;
  }
  if (code >= kKeyF1 && code <= kKeyF12) {
    // The zeroed rest of the buffer ends the string.
    char buf[8] = {'F', 0};
    const int n = code - kKeyF1 + 1;
    if (n >= 10) {
      // A fixed '1' suffices as n stops at 12: code -89 gives n = 12 and "F12".
      buf[1] = '1';
      buf[2] = char('0' + n - 10);
    } else {
      buf[1] = char('0' + n);
    }
    return str(buf);
  }
  // Appends the code as a character, not as a number: 65 gives "A".
  str name("");
  // Negative codes read as values above U+10FFFF, which the encoder refuses.
  name += unsigned(code);
  return name;
}

}  // namespace QB50
