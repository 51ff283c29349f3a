// The game window's procedure: window messages become input events, delivered to the game at once or
// through the platform's queue, which is drained before every look at the message queue.
#include <algorithm>
#include <cstring>

#include "core/app/application.h"
#include "core/app/frame_loop.h"
#include "core/app/platform.h"
#include "core/runtime/log.h"
#include "core/services/game_state.h"
#include "core/sound/sound_manager.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "platform/framework.h"

namespace QB50 {

using namespace Platform;

namespace {

// Shift and Control held when the message being handled was made (the keyboard state Windows would report).
unsigned gHeld = 0;

int HeldModifiers() {
  int m = 0;
  if (gHeld & HELD_SHIFT) m |= kModShift;
  if (gHeld & HELD_CONTROL) m |= kModControl;
  return m;
}

Window* GameWindow() { return Framework::Instance().GetWindow(); }

bool HostedWithoutPage(const TPlatform& p) {
  return p.hosted && !(gCommandLine && std::strstr(gCommandLine, "-pq="));
}

}  // namespace

bool CallEventCallback(TGameEventFn callback, TInputEvent* event) {
  if (!callback) {
    LogWrite("No event function registered! ERROR! Abort!");
    return false;
  }
  TApplication* app = TApplication::Instance();
  if (!app || !app->GetWindowManager()) return false;
  return callback(event);
}

TPoint TPlatform::GetCursorPosition() const {
  int x = 0, y = 0;
  if (Window* w = GameWindow()) w->GetCursorPosition(x, y);
  if (GetRendererLink().IsDrawingToScreen()) {
    const TPoint off = GetLetterboxOffset();
    x -= off.x;
    y -= off.y;
  }
  return TPoint(x, y);
}

bool TPlatform::PostInputEvent(int kind, int code, int modifiers, int x, int y, bool queue) {
  TInputEvent e;
  e.kind = kind;
  e.code = code;
  e.modifiers = modifiers == -1 ? HeldModifiers() : modifiers;
  if (x == kCurrentPointer && y == kCurrentPointer) {
    const TPoint p = GetCursorPosition();
    x = p.x;
    y = p.y;
  }
  e.x = x;
  e.y = y;
  if (queue) {
    eventQueue.push_back(e);
    return true;
  }
  const bool ok = CallEventCallback(eventCallback, &e);
  if (!ok) Framework::Instance().PostQuit(0);
  e.ReleaseData();
  return ok;
}

void TPlatform::PostKeyEvent(unsigned virtualKey, bool down, int modifiers, bool queue) {
  PostInputEvent(down ? kEventKeyDown : kEventKeyUp, TranslateVirtualKey(virtualKey), modifiers, kCurrentPointer,
                 kCurrentPointer, queue);
}

void TPlatform::DispatchQueuedEvents() {
  bool activated = false;
  while (!eventQueue.empty()) {
    // References into a deque survive appends at the back, which the callback may make; the kind is read
    // first all the same, as a callback that drains the queue itself would take the event away.
    TInputEvent& front = eventQueue.front();
    if (front.kind == kEventActivate && front.code == 1) activated = true;
    CallEventCallback(eventCallback, &front);
    if (!eventQueue.empty()) {
      eventQueue.front().ReleaseData();
      eventQueue.pop_front();
    }
  }
  // In dialog-box mode child windows would be redrawn here; the game window has none on this platform.
  (void)activated;
}

void TPlatform::SetActive(bool isActive) {
  if (!TApplication::Instance() || isActive == active) return;
  PostInputEvent(kEventActivate, isActive ? 1 : 0, -1, kCurrentPointer, kCurrentPointer, true);
  active = isActive;
  UpdateSoundPause();
}

bool TPlatform::TrackHover() {
  Window* w = GameWindow();
  return w && w->TrackHover();
}

std::intptr_t TPlatform::WndProc(const WindowMessage& msg, bool* noFurther) {
  TApplication* app = TApplication::Instance();
  if (!app) return 0;
  gHeld = msg.held;
  TWindowManager* wm = app->GetWindowManager();
  const bool blocked = wm && wm->inputBlocked;
  const int ext = KeyIsExtended(msg.lparam) ? kModExtended : 0;
  Window* window = GameWindow();
  auto consume = [&](std::intptr_t result) {
    *noFurther = true;
    return result;
  };
  auto press = [&]() {
    if (hosted && window) window->SetFocus();
    if (window) window->SetCapture(true);
  };
  // A button let go over the letterbox bars (or, while captured, outside the window) is let go at the nearest
  // edge of the game's picture: a drag that started inside always ends there, as it would on a display whose
  // mode is the game's size, where the pointer cannot leave the picture.
  auto release = [&]() {
    if (window) window->SetCapture(false);
    TPoint p = GetCursorPosition();
    if (gameWidth > 0 && gameHeight > 0) {
      p.x = std::clamp(p.x, 0, gameWidth - 1);
      p.y = std::clamp(p.y, 0, gameHeight - 1);
    }
    return p;
  };
  const int mouseMods = MouseModifiers(LowWord(msg.wparam));
  // While a movie window covers the game the window manager wants no mouse input at all.
  if (wm && wm->IsMouseSuspended()) {
    switch (msg.message) {
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_LBUTTONUP:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
      case WM_RBUTTONUP:
      case WM_MBUTTONDOWN:
      case WM_MBUTTONUP:
      case WM_MOUSEWHEEL:
      case WM_XBUTTONDOWN:
      case WM_MOUSEHOVER:
      case WM_MOUSELEAVE: return 0;
      default: break;
    }
  }

  switch (msg.message) {
    case WM_ACTIVATE: {
      const unsigned how = LowWord(msg.wparam);
      const bool minimised = HighWord(msg.wparam) != 0;
      SetActive((how == WA_ACTIVE || how == WA_CLICKACTIVE) && !minimised);
      return 0;
    }
    case WM_CLOSE:
      if (wm && wm->GetScript()) wm->GetScript()->StopActiveMovie();
      PostInputEvent(kEventClose, 0, -1, kCurrentPointer, kCurrentPointer, true);
      return consume(0);
    case WM_SETCURSOR:
      if (int(LowWord(std::uintptr_t(msg.lparam))) == HTCLIENT) {
        ApplyCursorVisibility();
        return consume(1);
      }
      return 0;
    case WM_ERASEBKGND: return consume(1);
    case WM_DISPLAYCHANGE:
      if (!app->IsFullscreen() && !app->IsWindowedAllowed()) app->SetFullscreen(true);
      return 0;
    case WM_NCHITTEST: {
      // The size box, the maximise button and the sizing borders do nothing: the game decides its size.
      const int hit = int(msg.lparam);
      if (hit == HTGROWBOX || hit == HTMAXBUTTON || (hit >= HTLEFT && hit <= HTBORDER)) return consume(HTNOWHERE);
      return hit;
    }
    case WM_CHAR: {
      unsigned unit = unsigned(msg.wparam & 0xFFFF);
      unsigned cp = unit;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        highSurrogate_ = unit;
        return 0;
      }
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (!highSurrogate_) return 0;
        cp = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
      }
      highSurrogate_ = 0;
      PostInputEvent(kEventChar, int(cp), HeldModifiers() | ext, kCurrentPointer, kCurrentPointer, false);
      return 0;
    }
    case WM_UNICHAR: {
      // Typed text arrives whole: the code point goes to the game as it is.
      const unsigned cp = unsigned(msg.wparam);
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return consume(0);
      PostInputEvent(kEventChar, int(cp), HeldModifiers() | ext, kCurrentPointer, kCurrentPointer, false);
      return consume(0);
    }
    case WM_SYSKEYDOWN:
      if (KeyHasAltContext(msg.lparam)) {
        if (msg.wparam == VK_RETURN) {
          if (HostedWithoutPage(*this)) return 0;
          app->SetFullscreen(!app->IsFullscreen());
          PostInputEvent(kEventFullscreen, app->IsFullscreen() ? 1 : 0, -1, kCurrentPointer, kCurrentPointer, true);
          return 0;
        }
        if (msg.wparam == VK_F1) {
          GetRendererLink().ToggleDebugOverlay();
          return 0;
        }
        PostKeyEvent(unsigned(msg.wparam), true, kModAlt | HeldModifiers() | ext, false);
        return 0;
      }
      [[fallthrough]];
    case WM_KEYDOWN: {
      const int mods = HeldModifiers();
      // Insert alone is no key here; Shift+Insert is the paste key.
      if (msg.wparam == VK_INSERT && mods != kModShift) return 0;
      PostKeyEvent(unsigned(msg.wparam), true, mods | ext, false);
      return 0;
    }
    case WM_SYSKEYUP:
      if (KeyHasAltContext(msg.lparam)) {
        if (msg.wparam == VK_RETURN || msg.wparam == VK_F1) return 0;
        PostKeyEvent(unsigned(msg.wparam), false, kModAlt | HeldModifiers() | ext, false);
        return 0;
      }
      [[fallthrough]];
    case WM_KEYUP: PostKeyEvent(unsigned(msg.wparam), false, HeldModifiers() | ext, false); return 0;
    case WM_INITMENUPOPUP:
      // The window has no system menu with Size and Maximize entries on this platform.
      return 0;
    case WM_MOUSEMOVE:
      PostInputEvent(kEventMove, 0, mouseMods, kCurrentPointer, kCurrentPointer, false);
      if (!hoverTracking) hoverTracking = TrackHover();
      if (!leaveTracking) leaveTracking = window && window->TrackLeave();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (blocked) return 0;
      press();
      PostInputEvent(kEventLeftDown, 0, mouseMods, kCurrentPointer, kCurrentPointer, false);
      return 0;
    case WM_LBUTTONUP:
      if (blocked) return 0;
      {
        const TPoint at = release();
        PostInputEvent(kEventLeftUp, 0, mouseMods, at.x, at.y, false);
      }
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      if (blocked) return 0;
      press();
      PostInputEvent(kEventButton, kButtonRightDown, mouseMods, kCurrentPointer, kCurrentPointer, false);
      return 0;
    case WM_RBUTTONUP:
      if (blocked) return 0;
      {
        const TPoint at = release();
        PostInputEvent(kEventButton, kButtonRightUp, mouseMods, at.x, at.y, false);
      }
      return 0;
    case WM_MBUTTONDOWN:
      if (blocked) return 0;
      press();
      PostInputEvent(kEventButton, kButtonMiddleDown, mouseMods, kCurrentPointer, kCurrentPointer, false);
      return 0;
    case WM_MBUTTONUP:
      if (blocked) return 0;
      {
        const TPoint at = release();
        PostInputEvent(kEventButton, kButtonMiddleUp, mouseMods, at.x, at.y, false);
      }
      return 0;
    case WM_MOUSEWHEEL:
      if (blocked) return 0;
      PostInputEvent(kEventButton, WheelDelta(msg.wparam) > 0 ? kWheelAway : kWheelTowards, mouseMods,
                     kCurrentPointer, kCurrentPointer, false);
      return 0;
    case WM_XBUTTONDOWN:
      if (blocked) return 0;
      press();
      PostInputEvent(kEventButton, HighWord(msg.wparam) == XBUTTON1 ? kButtonExtra1Down : kButtonExtra2Down, -1,
                     kCurrentPointer, kCurrentPointer, false);
      return 0;
    case WM_MOUSEHOVER:
      hoverTracking = TrackHover();
      PostInputEvent(kEventHover, 0, -1, kCurrentPointer, kCurrentPointer, false);
      return 0;
    case WM_MOUSELEAVE:
      PostInputEvent(kEventLeave, 0, mouseMods, kCurrentPointer, kCurrentPointer, false);
      hoverTracking = false;
      leaveTracking = false;
      return 0;
    case WM_USER:
      if (TGameState* state = TGameState::GetInstance()) state->SetStateInt("windowmessage", int(msg.wparam));
      return consume(0);
    case WM_USER + 2:
    case WM_USER + 100: return consume(0);
    default: return 0;
  }
}

}  // namespace QB50
