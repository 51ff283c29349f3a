// SDL input turned into window messages: the scancode table of virtual keys and the event translator,
// which also synthesises the control characters and the hover and leave messages Windows would send.
#pragma once

#include <SDL2/SDL.h>

#include <functional>
#include <vector>

#include "platform/window.h"

namespace Platform {

// Virtual key of an SDL key (0 for keys the engine has no code for). extended is set for the keys Windows
// marks as extended (right Control and Alt, the navigation block, arrows, number-pad Enter and divide).
// Letters follow the keyboard layout when SDL reports a letter key code; everything else the scancode.
unsigned SdlKeyToVirtualKey(SDL_Scancode scancode, SDL_Keycode keycode, Uint16 mod, bool& extended);

// HELD_ bits of an SDL modifier state.
unsigned HeldFromSdlMod(Uint16 mod);

class SdlEventTranslator {
 public:
  // Appends the messages one SDL event stands for. nowMs is the event time, for the hover rule.
  void Translate(const SDL_Event& event, WindowHandle window, std::vector<WindowMessage>& out);
  // Appends the hover message once the pointer rested long enough after a hover request.
  void Poll(Uint32 nowMs, WindowHandle window, std::vector<WindowMessage>& out);

  // One hover or leave message per request, as with mouse tracking on Windows.
  bool RequestHover(Uint32 nowMs);
  bool RequestLeave();

  // Maps window pixels to back-buffer pixels; identity when unset.
  std::function<void(int&, int&)> mapPoint;
  // Current SDL modifier state for events that carry none (mouse, window); SDL_GetModState when unset.
  std::function<Uint16()> modState;
  // How long the pointer must rest before a hover message (the Windows default).
  Uint32 hoverTimeMs = 400;

 private:
  std::uintptr_t MouseKeyState(Uint32 buttons, Uint16 mod) const;
  Uint16 CurrentMod() const { return modState ? modState() : Uint16(SDL_GetModState()); }
  WindowMessage Make(WindowHandle window, unsigned message, std::uintptr_t w, std::intptr_t l, unsigned held) const;

  bool hoverRequested_ = false;
  bool leaveRequested_ = false;
  bool inside_ = true;
  Uint32 lastMotion_ = 0;
  Uint32 buttons_ = 0;
  int lastX_ = 0, lastY_ = 0;
};

}  // namespace Platform
