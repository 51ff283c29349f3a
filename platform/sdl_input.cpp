// SDL events to window messages.
#include "platform/sdl_input.h"

namespace Platform {

namespace {

// Turns SDL events into window messages that are appended to a caller's vector. Translate handles
// one event at a time and keeps the last pointer position, the pressed buttons and whether the
// pointer is inside. Poll reads that state later to produce the hover message, which no SDL event
// stands for. RequestHover and RequestLeave arm one message each, and sending it disarms the
// request. Key events first pass through SdlKeyToVirtualKey, which tries contiguous scancode
// ranges before searching the table of single keys.
struct KeyEntry {
  SDL_Scancode scancode;
  unsigned vk;
  bool extended;
};

// The keys whose virtual key does not follow from a simple range.
const KeyEntry kKeys[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN, false},        {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, false},       {SDL_SCANCODE_TAB, VK_TAB, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, false},          {SDL_SCANCODE_MINUS, VK_OEM_MINUS, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, false},      {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, false},   {SDL_SCANCODE_BACKSLASH, VK_OEM_5, false},
    {SDL_SCANCODE_NONUSHASH, VK_OEM_5, false},      {SDL_SCANCODE_SEMICOLON, VK_OEM_1, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, false},     {SDL_SCANCODE_GRAVE, VK_OEM_3, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, false},      {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, false},          {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, false},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, true},  {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, false},          {SDL_SCANCODE_INSERT, VK_INSERT, true},
    {SDL_SCANCODE_HOME, VK_HOME, true},             {SDL_SCANCODE_PAGEUP, VK_PRIOR, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, true},         {SDL_SCANCODE_END, VK_END, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, true},         {SDL_SCANCODE_RIGHT, VK_RIGHT, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, true},             {SDL_SCANCODE_DOWN, VK_DOWN, true},
    {SDL_SCANCODE_UP, VK_UP, true},                 {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, true},      {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false},    {SDL_SCANCODE_KP_PLUS, VK_ADD, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, true},       {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, false},
    {SDL_SCANCODE_APPLICATION, VK_APPS, true},      {SDL_SCANCODE_LCTRL, VK_CONTROL, false},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, false},         {SDL_SCANCODE_LALT, VK_MENU, false},
    {SDL_SCANCODE_LGUI, VK_LWIN, true},             {SDL_SCANCODE_RCTRL, VK_CONTROL, true},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, false},         {SDL_SCANCODE_RALT, VK_MENU, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, true},
};

// Number-pad digits and point: digits with Num Lock on, the navigation keys (not extended) with it off.
const unsigned kPadNavigation[] = {VK_END, 0x28 /*down*/, VK_NEXT, VK_LEFT, VK_CLEAR,
                                   VK_RIGHT, VK_HOME, VK_UP, VK_PRIOR};

}  // namespace

// Works from ranges to exceptions: letters, digits, function keys, the number pad, then the table.
// The ranges rely on SDL numbering these scancodes consecutively, in the same order as the virtual
// keys.
unsigned SdlKeyToVirtualKey(SDL_Scancode sc, SDL_Keycode keycode, Uint16 mod, bool& extended) {
  // Cleared first because the range returns below never touch it; only a table match can set it.
  extended = false;
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
    // The layout decides here: on a French keyboard the key in the US Q position reports 'a' and
    // gives 'A'. A Cyrillic layout reports a code outside a to z, so the key's position decides
    // instead.
    if (keycode >= 'a' && keycode <= 'z') return unsigned(keycode - 'a' + 'A');
    return unsigned('A' + (sc - SDL_SCANCODE_A));
  }
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return unsigned('1' + (sc - SDL_SCANCODE_1));
  // SDL places 0 after 9, so it cannot share the offset from '1'.
  if (sc == SDL_SCANCODE_0) return '0';
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + unsigned(sc - SDL_SCANCODE_F1);
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return VK_F13 + unsigned(sc - SDL_SCANCODE_F13);
  const bool numLock = (mod & KMOD_NUM) != 0;
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) {
    // Pad 7 gives i = 6: VK_NUMPAD0 + 7 with Num Lock on, kPadNavigation[6] = VK_HOME with it off.
    // The order of that table must therefore follow pad keys 1 to 9.
    const int i = sc - SDL_SCANCODE_KP_1;
    return numLock ? VK_NUMPAD0 + 1 + unsigned(i) : kPadNavigation[i];
  }
  // SDL numbers pad 0 after pad 9, so it stands outside the range above. With Num Lock off,
  // extended stays false, which tells this Insert from the one in the navigation block.
  if (sc == SDL_SCANCODE_KP_0) return numLock ? unsigned(VK_NUMPAD0) : unsigned(VK_INSERT);
  if (sc == SDL_SCANCODE_KP_PERIOD) return numLock ? unsigned(VK_DECIMAL) : unsigned(VK_DELETE);
  for (const KeyEntry& k : kKeys) {
    if (k.scancode == sc) {
      extended = k.extended;
      return k.vk;
    }
  }
  // Zero makes Translate drop the key event without a message.
  return 0;
}

// The KMOD_ masks cover the left and right key together, so the result does not tell the sides
// apart.
unsigned HeldFromSdlMod(Uint16 mod) {
  unsigned held = 0;
  if (mod & KMOD_SHIFT) held |= HELD_SHIFT;
  if (mod & KMOD_CTRL) held |= HELD_CONTROL;
  if (mod & KMOD_ALT) held |= HELD_ALT;
  return held;
}

// Builds the low word of a mouse message's wparam. There is no bit for Alt here; Alt reaches the
// receiver through the message's held field.
std::uintptr_t SdlEventTranslator::MouseKeyState(Uint32 buttons, Uint16 mod) const {
  std::uintptr_t w = 0;
  if (buttons & SDL_BUTTON_LMASK) w |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) w |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) w |= MK_MBUTTON;
  if (buttons & SDL_BUTTON_X1MASK) w |= MK_XBUTTON1;
  if (buttons & SDL_BUTTON_X2MASK) w |= MK_XBUTTON2;
  if (mod & KMOD_SHIFT) w |= MK_SHIFT;
  if (mod & KMOD_CTRL) w |= MK_CONTROL;
  return w;
}

WindowMessage SdlEventTranslator::Make(WindowHandle window, unsigned message, std::uintptr_t w, std::intptr_t l,
                                       unsigned held) const {
  WindowMessage m;
  m.window = window;
  m.message = message;
  m.wparam = w;
  m.lparam = l;
  m.held = held;
  return m;
}

// The rest period starts at the request, so a pointer that is already still must wait the full
// hoverTimeMs. Each later motion event starts the period again.
bool SdlEventTranslator::RequestHover(Uint32 nowMs) {
  hoverRequested_ = true;
  lastMotion_ = nowMs;
  return true;
}

bool SdlEventTranslator::RequestLeave() {
  leaveRequested_ = true;
  return true;
}

void SdlEventTranslator::Poll(Uint32 nowMs, WindowHandle window, std::vector<WindowMessage>& out) {
  if (!hoverRequested_ || !inside_) return;
  // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFF00 to
  // 0x100 is 512 ms, past the default 400. Read as signed, a motion stamped slightly later than
  // nowMs gives a negative number and keeps waiting.
  if (Sint32(nowMs - lastMotion_) < Sint32(hoverTimeMs)) return;
  hoverRequested_ = false;
  const Uint16 mod = CurrentMod();
  out.push_back(Make(window, WM_MOUSEHOVER, MouseKeyState(buttons_, mod), MakePointParam(lastX_, lastY_),
                     HeldFromSdlMod(mod)));
}

void SdlEventTranslator::Translate(const SDL_Event& e, WindowHandle window, std::vector<WindowMessage>& out) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Key events carry their own modifier state, so CurrentMod is not asked and a later change
      // cannot alter this key's meaning.
      const Uint16 mod = e.key.keysym.mod;
      bool extended = false;
      const unsigned vk = SdlKeyToVirtualKey(e.key.keysym.scancode, e.key.keysym.sym, mod, extended);
      if (vk == 0) return;
      const unsigned held = HeldFromSdlMod(mod);
      const bool down = e.type == SDL_KEYDOWN;
      // Alt held without Control makes the "system" key messages with the Alt context bit, as on Windows
      // (Control+Alt is AltGr on many layouts and types characters). F10 alone is a system key too.
      const bool altContext = (held & HELD_ALT) && !(held & HELD_CONTROL);
      const bool system = altContext || vk == VK_F10;
      // The low word is a repeat count of 1, and the low eight bits of the SDL scancode go in bits
      // 16 to 23. Return, scancode 40, gives 0x00280001 before the flags.
      std::intptr_t l = 1 | (std::intptr_t(e.key.keysym.scancode & 0xFF) << 16);
      if (extended) l |= KF_EXTENDED_BIT;
      if (altContext) l |= KF_ALTCONTEXT_BIT;
      // The previous-state bit means the key was already down, which holds for every release and
      // for auto-repeat.
      if (!down || e.key.repeat) l |= KF_PREVIOUS_BIT;
      if (!down) l |= KF_UP_BIT;
      const unsigned msg = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
      out.push_back(Make(window, msg, vk, l, held));
      // Only presses make characters, and a press with the Alt context makes none. F10 without Alt
      // still passes on to the lookup below.
      if (!down || altContext) return;
      // SDL types no text for these.
      const unsigned ch = ControlCharForKey(vk, held);
      if (ch) out.push_back(Make(window, WM_CHAR, ch, l & ~(KF_PREVIOUS_BIT | KF_UP_BIT), held));
      return;
    }
    case SDL_TEXTINPUT: {
      const unsigned held = HeldFromSdlMod(CurrentMod());
      const auto* s = reinterpret_cast<const unsigned char*>(e.text.text);
      // One SDL text event can hold several characters; each valid code point becomes its own
      // WM_UNICHAR.
      while (*s) {
        // Decode one UTF-8 sequence; malformed bytes are skipped.
        unsigned cp = 0;
        int more = 0;
        if (*s < 0x80) cp = *s;
        else if ((*s & 0xE0) == 0xC0) { cp = *s & 0x1F; more = 1; }
        else if ((*s & 0xF0) == 0xE0) { cp = *s & 0x0F; more = 2; }
        else if ((*s & 0xF8) == 0xF0) { cp = *s & 0x07; more = 3; }
        else { ++s; continue; }
        ++s;
        bool ok = true;
        for (int i = 0; i < more; ++i) {
          // The byte that breaks a sequence is not consumed, so the outer loop reads it as a new
          // start. This also stops at the terminating zero when a sequence is cut short.
          if ((*s & 0xC0) != 0x80) { ok = false; break; }
          // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 =
          // 0xE9.
          cp = (cp << 6) | (*s & 0x3F);
          ++s;
        }
        static const unsigned kSmallest[4] = {0, 0x80, 0x800, 0x10000};  // over-long forms are malformed
        // C0 80 decodes to 0, below the two-byte minimum 0x80, and is dropped. Surrogate halves
        // and values above 0x10FFFF are dropped too.
        if (!ok || cp < kSmallest[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
        out.push_back(Make(window, WM_UNICHAR, cp, 1, held));
      }
      return;
    }
    case SDL_MOUSEMOTION: {
      int x = e.motion.x, y = e.motion.y;
      if (mapPoint) mapPoint(x, y);
      // The mapped position is kept, as the wheel and hover messages reuse it without mapping it
      // again.
      lastX_ = x;
      lastY_ = y;
      lastMotion_ = e.motion.timestamp;
      inside_ = true;
      // Motion carries the full button state, so it replaces the tracked one and corrects any
      // press or release that was missed.
      buttons_ = e.motion.state;
      const Uint16 mod = CurrentMod();
      out.push_back(Make(window, WM_MOUSEMOVE, MouseKeyState(buttons_, mod), MakePointParam(x, y),
                         HeldFromSdlMod(mod)));
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int x = e.button.x, y = e.button.y;
      if (mapPoint) mapPoint(x, y);
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      const Uint32 mask = SDL_BUTTON(e.button.button);
      // Updated before the key state is built, so a press message includes its own button and a
      // release message does not.
      buttons_ = down ? (buttons_ | mask) : (buttons_ & ~mask);
      const Uint16 mod = CurrentMod();
      std::uintptr_t w = MouseKeyState(buttons_, mod);
      // Every second press of a series is a double click, as with a double-click window class.
      const bool dbl = down && e.button.clicks >= 2 && (e.button.clicks % 2) == 0;
      unsigned msg = 0;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: msg = down ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: msg = down ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        // Both extra buttons share one message pair; the high word of wparam tells which one
        // changed.
        case SDL_BUTTON_X1: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; w |= std::uintptr_t(XBUTTON1) << 16; break;
        case SDL_BUTTON_X2: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; w |= std::uintptr_t(XBUTTON2) << 16; break;
        // Other buttons send nothing, though their bit in buttons_ has already been updated.
        default: return;
      }
      out.push_back(Make(window, msg, w, MakePointParam(x, y), HeldFromSdlMod(mod)));
      return;
    }
    case SDL_MOUSEWHEEL: {
      int steps = e.wheel.y;
      // A flipped direction reports the opposite sign, so it is negated to give one meaning to up
      // and down.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
      if (steps == 0) return;
      const Uint16 mod = CurrentMod();
      // The high word is the signed distance, 120 a step. One step down is -120, stored as 0xFF88;
      // the 16-bit cast keeps its sign bits from spreading further up wparam.
      const std::uintptr_t w =
          MouseKeyState(buttons_, mod) | (std::uintptr_t(std::uint16_t(short(steps * 120))) << 16);
      out.push_back(Make(window, WM_MOUSEWHEEL, w, MakePointParam(lastX_, lastY_), HeldFromSdlMod(mod)));
      return;
    }
    case SDL_WINDOWEVENT: {
      const unsigned held = HeldFromSdlMod(CurrentMod());
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: out.push_back(Make(window, WM_ACTIVATE, WA_ACTIVE, 0, held)); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: out.push_back(Make(window, WM_ACTIVATE, WA_INACTIVE, 0, held)); break;
        case SDL_WINDOWEVENT_MINIMIZED:
          // The high word of wparam is the minimised flag, which sets this apart from a plain loss
          // of focus.
          out.push_back(Make(window, WM_ACTIVATE, WA_INACTIVE | (1u << 16), 0, held));
          break;
        case SDL_WINDOWEVENT_CLOSE: out.push_back(Make(window, WM_CLOSE, 0, 0, held)); break;
        case SDL_WINDOWEVENT_ENTER:
          inside_ = true;
          out.push_back(Make(window, WM_SETCURSOR, window, HTCLIENT, held));
          break;
        case SDL_WINDOWEVENT_LEAVE:
          inside_ = false;
          // Leaving cancels a waiting hover request, so coming back does not revive it; a new
          // RequestHover is needed.
          hoverRequested_ = false;
          if (leaveRequested_) {
            leaveRequested_ = false;
            out.push_back(Make(window, WM_MOUSELEAVE, 0, 0, held));
          }
          break;
        default: break;
      }
      return;
    }
    case SDL_DISPLAYEVENT: out.push_back(Make(window, WM_DISPLAYCHANGE, 32, 0, 0)); return;
    // A quit request from outside (a signal, the session ending) closes the window like its close button.
    case SDL_QUIT: out.push_back(Make(window, WM_CLOSE, 0, 0, 0)); return;
    default: return;
  }
}

}  // namespace Platform
