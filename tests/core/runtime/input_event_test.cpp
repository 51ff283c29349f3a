// Virtual keys to engine key codes, mouse modifiers and key names.
#include "core/runtime/input_event.h"

#include <gtest/gtest.h>

#include "platform/window.h"

using namespace QB50;
using namespace Platform;

// Several keys share a code: both plus keys give '+', and keypad digits give the same codes as the
// digit row. The ends of the ranges are covered, with F12 the last function key that has a code;
// F13 and F24 give 0.
TEST(InputEvent, TranslatesVirtualKeys) {
  struct Case {
    unsigned vk;
    int code;
  } const cases[] = {
      {VK_SHIFT, kKeyShift},     {VK_CONTROL, kKeyControl},  {VK_MENU, kKeyAlt},       {VK_PRIOR, kKeyPageUp},
      {VK_NEXT, kKeyPageDown},   {VK_LEFT, kKeyLeft},        {VK_UP, kKeyUp},          {VK_RIGHT, kKeyRight},
      {VK_DOWN, kKeyDown},       {VK_INSERT, kKeyPaste},     {VK_DELETE, kKeyDelete},  {VK_NUMPAD0, '0'},
      {VK_NUMPAD9, '9'},         {VK_MULTIPLY, '*'},         {VK_ADD, '+'},            {VK_OEM_PLUS, '+'},
      {VK_SEPARATOR, 10},        {VK_SUBTRACT, '-'},         {VK_OEM_MINUS, '-'},      {VK_DECIMAL, '.'},
      {VK_OEM_PERIOD, '.'},      {VK_DIVIDE, '/'},           {VK_OEM_2, '/'},          {VK_OEM_1, ';'},
      {VK_OEM_COMMA, ','},       {VK_OEM_3, '`'},            {VK_OEM_4, '['},          {VK_OEM_5, '\\'},
      {VK_OEM_6, ']'},           {VK_OEM_7, '\''},           {VK_F1, kKeyF1},          {VK_F12, kKeyF12},
      {VK_F13, 0},               {VK_F24, 0},                {'A', 'A'},               {'7', '7'},
      {VK_RETURN, kKeyEnter},    {VK_ESCAPE, kKeyEscape},    {VK_TAB, kKeyTab},        {VK_BACK, kKeyBackspace},
      {VK_SPACE, ' '},
  };
  // The key number is printed on failure because all cases share this line.
  for (const Case& c : cases) EXPECT_EQ(TranslateVirtualKey(c.vk), c.code) << c.vk;
}

// The mouse flags carry button bits beside the modifier bits. A button alone must give 0, and a
// button held with Shift must not change the Shift result.
TEST(InputEvent, MouseModifiersTakeShiftAndControlOnly) {
  EXPECT_EQ(MouseModifiers(MK_SHIFT | MK_LBUTTON), kModShift);
  EXPECT_EQ(MouseModifiers(MK_CONTROL | MK_RBUTTON), kModControl);
  EXPECT_EQ(MouseModifiers(MK_SHIFT | MK_CONTROL), kModShift | kModControl);
  EXPECT_EQ(MouseModifiers(MK_MBUTTON), 0);
}

// Codes without a name give an empty string, not null. A character code gives the character itself
// in UTF-8, so 0xE9 comes out as two bytes.
TEST(InputEvent, KeyNames) {
  struct Case {
    int code;
    const char* name;
  } const cases[] = {
      {-95, "F6"},          {kKeyF1, "F1"},           {kKeyF12, "F12"},         {65, "A"},
      {-50, ""},            {0, ""},                  {kKeyPaste, "Paste"},     {kKeyShift, "ShiftKey"},
      {kKeyEnter, "Enter"}, {kKeyDelete, "Delete"},   {0xE9, "\xC3\xA9"},       {kKeyPageDown, "PageDown"},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetKeyName(c.code).CStr(), c.name) << c.code;
}
