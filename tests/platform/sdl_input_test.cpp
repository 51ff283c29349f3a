// SDL events to window messages: key table, system keys, synthesised characters, surrogates, mouse, tracking.
#include "platform/sdl_input.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Platform;

namespace {

// Every byte is cleared first because SDL_Event is a union: whatever a test leaves unset, such as
// the timestamp, then reads as zero instead of stack rubbish. The direction is given by the event
// type alone; the key's state field stays zero even for a press.
SDL_Event Key(bool down, SDL_Scancode sc, SDL_Keycode sym, Uint16 mod, bool repeat = false) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

// The copy stops one byte short of the array, and the cleared event supplies the terminator. Text
// longer than that would be cut, possibly inside a UTF-8 sequence, so keep test strings short.
SDL_Event Text(const char* utf8) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}

// SDL counts quick successive presses itself, so a test makes a double click by passing 2 for
// clicks; no timing is involved.
SDL_Event Button(bool down, Uint8 button, int x, int y, Uint8 clicks = 1) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  e.button.clicks = clicks;
  return e;
}

SDL_Event WindowEvent(Uint8 which) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_WINDOWEVENT;
  e.window.event = which;
  return e;
}

// Runs one translator per test and gathers its messages in `out`, which grows over successive
// feeds until a test clears it; indexes such as out[1] count from the last clear. The 7 stands for
// the window and should come back in each message. Key events bring their own modifiers, while
// `mod` stands in for the keyboard state that mouse events lack.
struct SdlTranslator : ::testing::Test {
  SdlEventTranslator t;
  Uint16 mod = 0;
  std::vector<WindowMessage> out;
  // The lambda reads `mod` when it is called, so a test may change it at any time after set-up and
  // the real keyboard has no influence.
  void SetUp() override {
    t.modState = [this] { return mod; };
  }
  void Feed(const SDL_Event& e) { t.Translate(e, 7, out); }
};

}  // namespace

TEST(SdlKeyTable, MapsKeysToVirtualKeysWithExtendedFlag) {
  struct Case {
    SDL_Scancode sc;
    SDL_Keycode sym;
    Uint16 mod;
    unsigned vk;
    bool extended;
  } cases[] = {
      {SDL_SCANCODE_A, SDLK_a, 0, 'A', false},
      {SDL_SCANCODE_Q, SDLK_a, 0, 'A', false},  // AZERTY: the key labelled A
      {SDL_SCANCODE_0, SDLK_0, 0, '0', false},
      {SDL_SCANCODE_7, SDLK_7, 0, '7', false},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, VK_RETURN, false},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, VK_RETURN, true},
      {SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NUM, VK_NUMPAD0 + 5, false},
      {SDL_SCANCODE_KP_0, SDLK_KP_0, 0, VK_INSERT, false},  // Num Lock off: navigation, not extended
      {SDL_SCANCODE_INSERT, SDLK_INSERT, 0, VK_INSERT, true},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, 0, VK_LEFT, true},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0, VK_CONTROL, true},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, VK_SHIFT, false},
      {SDL_SCANCODE_RALT, SDLK_RALT, 0, VK_MENU, true},
      {SDL_SCANCODE_F1, SDLK_F1, 0, VK_F1, false},
      {SDL_SCANCODE_F12, SDLK_F12, 0, VK_F12, false},
      {SDL_SCANCODE_F13, SDLK_F13, 0, VK_F13, false},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0, VK_OEM_1, false},
      {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 0, VK_DIVIDE, true},
      {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, VK_ADD, false},
      {SDL_SCANCODE_MUTE, SDLK_MUTE, 0, 0, false},
  };
  // The flag is started at the opposite of the expected value, so a row passes only if the
  // function really writes it, even for a key that maps to 0. The flag is also what separates keys
  // sharing a code: keypad 0 without Num Lock and the Insert key both give VK_INSERT, but only the
  // latter is extended.
  for (const Case& c : cases) {
    bool ext = !c.extended;
    EXPECT_EQ(SdlKeyToVirtualKey(c.sc, c.sym, c.mod, ext), c.vk) << SDL_GetScancodeName(c.sc);
    EXPECT_EQ(ext, c.extended) << SDL_GetScancodeName(c.sc);
  }
}

// Insert types no character, so its press gives exactly one message. The fixture's `mod` is zero
// here, so the held Shift can only come from the event itself.
TEST_F(SdlTranslator, KeysBecomeKeyMessagesWithBitsAndHeldKeys) {
  Feed(Key(true, SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_LSHIFT));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].message, unsigned(WM_KEYDOWN));
  EXPECT_EQ(out[0].wparam, std::uintptr_t(VK_INSERT));
  EXPECT_TRUE(KeyIsExtended(out[0].lparam));
  EXPECT_FALSE(KeyHasAltContext(out[0].lparam));
  EXPECT_EQ(out[0].held, unsigned(HELD_SHIFT));
  EXPECT_EQ(out[0].window, 7u);
  Feed(Key(false, SDL_SCANCODE_INSERT, SDLK_INSERT, 0));
  EXPECT_EQ(out[1].message, unsigned(WM_KEYUP));
}

TEST_F(SdlTranslator, AltMakesSystemKeysAndNoCharacters) {
  Feed(Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT));
  ASSERT_EQ(out.size(), 1u);  // Alt+Enter types nothing
  EXPECT_EQ(out[0].message, unsigned(WM_SYSKEYDOWN));
  EXPECT_TRUE(KeyHasAltContext(out[0].lparam));
  Feed(Key(false, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT));
  EXPECT_EQ(out[1].message, unsigned(WM_SYSKEYUP));
  // Control+Alt (AltGr) stays an ordinary key.
  out.clear();
  // Many layouts reach extra characters through AltGr, which arrives as Control+Alt; treating it
  // as a system key would take those away from typing.
  Feed(Key(true, SDL_SCANCODE_Q, SDLK_q, KMOD_LALT | KMOD_LCTRL));
  EXPECT_EQ(out[0].message, unsigned(WM_KEYDOWN));
  // F10 alone is a system key without the Alt context.
  out.clear();
  Feed(Key(true, SDL_SCANCODE_F10, SDLK_F10, 0));
  EXPECT_EQ(out[0].message, unsigned(WM_SYSKEYDOWN));
  EXPECT_FALSE(KeyHasAltContext(out[0].lparam));
}

// A press gives its key message first and the character second. Control with a letter gives the
// letter's place in the alphabet: A is 1, Z is 26.
TEST_F(SdlTranslator, ControlCharactersAreSynthesised) {
  struct Case {
    SDL_Scancode sc;
    SDL_Keycode sym;
    Uint16 mod;
    unsigned ch;
  } cases[] = {
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 13}, {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 27},
      {SDL_SCANCODE_TAB, SDLK_TAB, 0, 9},        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 8},
      {SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, 1},   {SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL, 26},
      {SDL_SCANCODE_A, SDLK_a, 0, 0},  // plain letters come as text input
  };
  for (const Case& c : cases) {
    out.clear();
    Feed(Key(true, c.sc, c.sym, c.mod));
    // A zero in the table means that no character may follow: only the key message is there. Were
    // one made for a plain letter too, it would be typed twice, once here and once by SDL's text
    // event.
    if (c.ch == 0) {
      EXPECT_EQ(out.size(), 1u);
      continue;
    }
    ASSERT_EQ(out.size(), 2u) << c.ch;
    EXPECT_EQ(out[1].message, unsigned(WM_CHAR));
    EXPECT_EQ(out[1].wparam, c.ch);
  }
}

// Each code point makes one message, with no surrogate pairs. The bytes C3 A9 give 3 * 64 + 0x29 =
// 0xE9, and the four-byte sequence arrives whole as 0x1F600.
TEST_F(SdlTranslator, TextBecomesWholeCodePoints) {
  Feed(Text("a\xC3\xA9\xF0\x9F\x98\x80"));  // a, e-acute, U+1F600
  ASSERT_EQ(out.size(), 3u);
  for (const WindowMessage& m : out) EXPECT_EQ(m.message, unsigned(WM_UNICHAR));
  EXPECT_EQ(out[0].wparam, 'a');
  EXPECT_EQ(out[1].wparam, 0xE9u);
  EXPECT_EQ(out[2].wparam, 0x1F600u);
  out.clear();
  // A stray byte is skipped, over-long forms ("/" in two bytes) and a truncated sequence are dropped.
  Feed(Text("\xFF" "b\xC0\xAF\xE0\x80\xAF\xE2\x82"));
  // Decoded carelessly, C0 AF and E0 80 AF would both give 0x2F, the slash. Only the b survives,
  // which also shows that decoding resumes after a bad byte.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].wparam, 'b');
}

TEST_F(SdlTranslator, MouseButtonsWheelAndDoubleClicks) {
  // Button events carry no modifiers, so Shift has to come through modState.
  mod = KMOD_LSHIFT;
  Feed(Button(true, SDL_BUTTON_LEFT, 10, 20));
  Feed(Button(true, SDL_BUTTON_LEFT, 10, 20, 2));
  Feed(Button(false, SDL_BUTTON_LEFT, 10, 20, 2));
  Feed(Button(true, SDL_BUTTON_X2, 3, 4));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].message, unsigned(WM_LBUTTONDOWN));
  EXPECT_EQ(out[0].wparam, std::uintptr_t(MK_LBUTTON | MK_SHIFT));
  EXPECT_EQ(PointParamX(out[0].lparam), 10);
  EXPECT_EQ(PointParamY(out[0].lparam), 20);
  // Only the second press turns into a double click; its release is an ordinary button-up although
  // it also has a click count of 2.
  EXPECT_EQ(out[1].message, unsigned(WM_LBUTTONDBLCLK));
  EXPECT_EQ(out[2].message, unsigned(WM_LBUTTONUP));
  EXPECT_EQ(out[3].message, unsigned(WM_XBUTTONDOWN));
  EXPECT_EQ(HighWord(out[3].wparam), unsigned(XBUTTON2));

  out.clear();
  SDL_Event w;
  std::memset(&w, 0, sizeof w);
  w.type = SDL_MOUSEWHEEL;
  // One notch is 120 units. The cleared direction is SDL's normal one, so -1 gives -120; flipped,
  // the sign is reversed and 2 gives -240.
  w.wheel.y = -1;
  Feed(w);
  w.wheel.y = 2;
  w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  Feed(w);
  w.wheel.y = 0;
  Feed(w);  // sideways only: nothing
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(WheelDelta(out[0].wparam), -120);
  EXPECT_EQ(WheelDelta(out[1].wparam), -240);
}

TEST_F(SdlTranslator, PositionsAreMappedToTheBackBuffer) {
  // The hook changes the coordinates in place before they are packed into the message: (100, 60)
  // becomes (50, 30).
  t.mapPoint = [](int& x, int& y) {
    x /= 2;
    y /= 2;
  };
  SDL_Event m;
  std::memset(&m, 0, sizeof m);
  m.type = SDL_MOUSEMOTION;
  m.motion.x = 100;
  m.motion.y = 60;
  Feed(m);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].message, unsigned(WM_MOUSEMOVE));
  EXPECT_EQ(PointParamX(out[0].lparam), 50);
  EXPECT_EQ(PointParamY(out[0].lparam), 30);
}

// Hover and leave must each be asked for, and one request yields one message. The last motion and
// the request are both at 1000, so with a rest of 400 ms nothing comes at 1399 and the hover comes
// at 1400; the poll at 5000 finds the request used up.
TEST_F(SdlTranslator, HoverAndLeaveComeOncePerRequest) {
  SDL_Event m;
  std::memset(&m, 0, sizeof m);
  m.type = SDL_MOUSEMOTION;
  m.motion.timestamp = 1000;
  Feed(m);
  out.clear();
  t.Poll(2000, 7, out);
  EXPECT_TRUE(out.empty());  // no request yet
  t.RequestHover(1000);
  t.Poll(1399, 7, out);
  EXPECT_TRUE(out.empty());  // not rested long enough
  t.Poll(1400, 7, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].message, unsigned(WM_MOUSEHOVER));
  t.Poll(5000, 7, out);
  EXPECT_EQ(out.size(), 1u);

  out.clear();
  // A leave without a request is dropped, not kept for later: the request that follows stays
  // silent until the next leave event, and the one after that gives nothing more.
  Feed(WindowEvent(SDL_WINDOWEVENT_LEAVE));
  EXPECT_TRUE(out.empty());
  t.RequestLeave();
  Feed(WindowEvent(SDL_WINDOWEVENT_LEAVE));
  Feed(WindowEvent(SDL_WINDOWEVENT_LEAVE));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].message, unsigned(WM_MOUSELEAVE));
}

// Five events give five messages in order. Activation is in the low word of wparam and the
// minimised flag in the high word. Closing the window and SDL's application-wide quit both end as
// WM_CLOSE, so a receiver needs to handle only one of them.
TEST_F(SdlTranslator, WindowEventsBecomeActivationAndClose) {
  Feed(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  Feed(WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
  Feed(WindowEvent(SDL_WINDOWEVENT_MINIMIZED));
  Feed(WindowEvent(SDL_WINDOWEVENT_CLOSE));
  SDL_Event q;
  std::memset(&q, 0, sizeof q);
  q.type = SDL_QUIT;
  Feed(q);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].message, unsigned(WM_ACTIVATE));
  EXPECT_EQ(LowWord(out[0].wparam), unsigned(WA_INACTIVE));
  EXPECT_EQ(LowWord(out[1].wparam), unsigned(WA_ACTIVE));
  EXPECT_EQ(HighWord(out[2].wparam), 1u);
  EXPECT_EQ(out[3].message, unsigned(WM_CLOSE));
  EXPECT_EQ(out[4].message, unsigned(WM_CLOSE));
}
