// The window procedure driven by synthetic messages: keys and modifiers, paste, characters, mouse buttons,
// wheel, capture, input blocking, hover and leave, and what is queued rather than delivered at once.
#include "engine_fixture.h"

#include "core/runtime/input_event.h"
#include "core/services/game_state.h"
#include "core/ui/window_manager.h"

using namespace QB50;
using namespace Platform;
using QB50Test::EngineFixture;

using WindowProc = EngineFixture;

// Sends synthetic messages to the window procedure and reads back the input events that come out.
// For keys, characters and the mouse the event is in Events() as soon as Send returns. Close,
// activation and the full-screen switch wait in the platform's eventQueue until
// DispatchQueuedEvents. Events() keeps growing, so the tests that look at index 0 in a loop clear
// it first. The pointer position comes from the window and has to be set before the message is
// sent.
TEST_F(WindowProc, KeysCarryHeldModifiersAndExtendedBit) {
  window->SetCursor(12, 34);
  Send(WM_KEYDOWN, 'A', 0, HELD_SHIFT | HELD_CONTROL);
  Send(WM_KEYUP, VK_RETURN, KF_EXTENDED_BIT, 0);  // number-pad Enter
  Send(WM_SYSKEYDOWN, 'X', KF_ALTCONTEXT_BIT, HELD_ALT | HELD_SHIFT);
  Send(WM_SYSKEYUP, 'X', KF_ALTCONTEXT_BIT, HELD_ALT);
  Send(WM_KEYDOWN, VK_F1 + 5, 0, 0);
  auto& ev = Events();
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(ev[0].kind, kEventKeyDown);
  EXPECT_EQ(ev[0].code, 'A');
  EXPECT_EQ(ev[0].modifiers, kModShift | kModControl);
  EXPECT_EQ(ev[0].x, 12);
  EXPECT_EQ(ev[0].y, 34);
  EXPECT_EQ(ev[1].kind, kEventKeyUp);
  EXPECT_EQ(ev[1].code, kKeyEnter);
  EXPECT_EQ(ev[1].modifiers, kModExtended);
  EXPECT_EQ(ev[2].modifiers, kModAlt | kModShift);
  EXPECT_EQ(ev[3].kind, kEventKeyUp);
  EXPECT_EQ(ev[3].modifiers, kModAlt);
  // VK_F1 + 5 is F6, which arrives as a negative code, not as its virtual-key value.
  EXPECT_EQ(ev[4].code, -95);
}

TEST_F(WindowProc, InsertIsOnlyThePasteKeyWithShiftAlone) {
  Send(WM_KEYDOWN, VK_INSERT, KF_EXTENDED_BIT, 0);
  Send(WM_KEYDOWN, VK_INSERT, KF_EXTENDED_BIT, HELD_SHIFT | HELD_CONTROL);
  EXPECT_TRUE(Events().empty());
  // Without the extended bit this is the number pad's Insert, so Shift is the only modifier to
  // report. The two messages above gave nothing: one lacks Shift, the other adds Control.
  Send(WM_KEYDOWN, VK_INSERT, 0, HELD_SHIFT);
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].code, kKeyPaste);
  EXPECT_EQ(Events()[0].modifiers, kModShift);
}

// The halves 0xD83D and 0xDE00 join as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The modifiers are
// those of the message that completes the pair.
TEST_F(WindowProc, SurrogatePairsMakeOneCharacter) {
  Send(WM_CHAR, 0xDC00);  // lone low surrogate: nothing
  Send(WM_CHAR, 0xD83D);  // held
  EXPECT_TRUE(Events().empty());
  Send(WM_CHAR, 0xDE00, 0, HELD_CONTROL);
  Send(WM_CHAR, 'z', KF_EXTENDED_BIT);
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[0].kind, kEventChar);
  EXPECT_EQ(Events()[0].code, 0x1F600);
  EXPECT_EQ(Events()[0].modifiers, kModControl);
  EXPECT_EQ(Events()[1].code, 'z');
  EXPECT_EQ(Events()[1].modifiers, kModExtended);
}

// Nothing is held between these messages: the surrogate is dropped and 0xE9 still arrives whole.
// 0x110000 is one past the last Unicode code point, 0x10FFFF.
TEST_F(WindowProc, TypedTextArrivesAsWholeCodePoints) {
  Send(WM_UNICHAR, 0x1F600, 1, HELD_SHIFT);
  Send(WM_UNICHAR, 0xD83D, 1);  // a lone surrogate is no character
  Send(WM_UNICHAR, 0x110000, 1);
  Send(WM_UNICHAR, 0xE9, 1);
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[0].kind, kEventChar);
  EXPECT_EQ(Events()[0].code, 0x1F600);
  EXPECT_EQ(Events()[0].modifiers, kModShift);
  EXPECT_EQ(Events()[1].code, 0xE9);
}

TEST_F(WindowProc, MouseButtonsWheelAndCapture) {
  // The order of the rows matters for captured: a press takes the capture, a release gives it back
  // and the wheel leaves it as it is. The wheel rows expect true because the XBUTTON2 press before
  // them is not released. The wheel delta is the signed high word of w; going through uint16_t
  // turns -120 into 0xFF88, so w is 0xFF880000 with no sign bits above.
  struct Case {
    unsigned message;
    std::uintptr_t w;
    int kind, code, mods;
    bool captured;
  } const cases[] = {
      {WM_LBUTTONDOWN, MK_SHIFT, kEventLeftDown, 0, kModShift, true},
      {WM_LBUTTONUP, 0, kEventLeftUp, 0, 0, false},
      {WM_LBUTTONDBLCLK, 0, kEventLeftDown, 0, 0, true},
      {WM_RBUTTONDOWN, MK_CONTROL, kEventButton, kButtonRightDown, kModControl, true},
      {WM_RBUTTONUP, 0, kEventButton, kButtonRightUp, 0, false},
      {WM_MBUTTONDOWN, 0, kEventButton, kButtonMiddleDown, 0, true},
      {WM_MBUTTONUP, 0, kEventButton, kButtonMiddleUp, 0, false},
      {WM_XBUTTONDOWN, std::uintptr_t(XBUTTON2) << 16, kEventButton, kButtonExtra2Down, 0, true},
      {WM_MOUSEWHEEL, std::uintptr_t(std::uint16_t(120)) << 16, kEventButton, kWheelAway, 0, true},
      {WM_MOUSEWHEEL, std::uintptr_t(std::uint16_t(-120)) << 16, kEventButton, kWheelTowards, 0, true},
      {WM_MOUSEWHEEL, 0, kEventButton, kWheelTowards, 0, true},  // a zero delta counts as towards
  };
  for (const Case& c : cases) {
    Events().clear();
    Send(c.message, c.w);
    ASSERT_EQ(Events().size(), 1u) << c.message;
    EXPECT_EQ(Events()[0].kind, c.kind) << c.message;
    EXPECT_EQ(Events()[0].code, c.code) << c.message;
    EXPECT_EQ(Events()[0].modifiers, c.mods) << c.message;
    EXPECT_EQ(window->HasCapture(), c.captured) << c.message;
  }
}

// Full screen with letterbox: a press over the bars lies outside the game's picture, but a button let go there
// is let go at the picture's nearest edge, so a drag that began inside ends (the ball no longer stuck to the
// pointer after a release over the bars).
TEST_F(WindowProc, ReleasesOutsideThePictureComeAtItsNearestEdge) {
  app->SetVideoMode(1024, 768, true, true, 0);
  ASSERT_EQ(platform->GetLetterboxOffset().x, 170);
  // The picture starts 170 pixels in, so a press at 50 comes as 50 - 170 = -120, while a release
  // there is moved to 0. A release at (1360, 900) would be (1190, 900) and is held to the last
  // pixel of 1024x768, (1023, 767).
  struct Case {
    unsigned message;
    int cursorX, cursorY, x, y;
  } const cases[] = {
      {WM_LBUTTONDOWN, 50, 300, -120, 300},  // presses keep their place
      {WM_LBUTTONUP, 50, 300, 0, 300},
      {WM_LBUTTONUP, 1360, 900, 1023, 767},
      {WM_RBUTTONUP, 1300, -5, 1023, 0},
      {WM_MBUTTONUP, 690, 400, 520, 400},  // inside: as it is
  };
  for (const Case& c : cases) {
    Events().clear();
    window->SetCursor(c.cursorX, c.cursorY);
    Send(c.message);
    ASSERT_EQ(Events().size(), 1u) << c.message;
    EXPECT_EQ(Events()[0].x, c.x) << c.message << " at " << c.cursorX;
    EXPECT_EQ(Events()[0].y, c.y) << c.message << " at " << c.cursorX;
  }
}

TEST_F(WindowProc, BlockedInputDropsButtonsButNotMoves) {
  app->GetWindowManager()->inputBlocked = true;
  for (unsigned m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_XBUTTONDOWN, WM_MOUSEWHEEL}) {
    Send(m);
  }
  EXPECT_TRUE(Events().empty());
  // A dropped press must not take the capture either, or the window would hold the mouse with no
  // event to tell the game.
  EXPECT_FALSE(window->HasCapture());
  Send(WM_MOUSEMOVE);
  Send(WM_MOUSEHOVER);
  Send(WM_MOUSELEAVE);
  ASSERT_EQ(Events().size(), 3u);
  EXPECT_EQ(Events()[0].kind, kEventMove);
  EXPECT_EQ(Events()[1].kind, kEventHover);
  EXPECT_EQ(Events()[2].kind, kEventLeave);
}

TEST_F(WindowProc, SuspendedMouseDropsEveryMouseMessageButNotKeys) {
  app->GetWindowManager()->SetMouseSuspended(true);
  for (unsigned m : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_XBUTTONDOWN,
                     WM_MOUSEWHEEL, WM_MOUSEHOVER, WM_MOUSELEAVE}) {
    Send(m);
  }
  EXPECT_TRUE(Events().empty());
  EXPECT_FALSE(window->HasCapture());
  Send(WM_KEYDOWN, 'A');
  EXPECT_EQ(Events().size(), 1u);
  app->GetWindowManager()->SetMouseSuspended(false);
  Send(WM_MOUSEMOVE);
  // One key and one move: the mouse messages dropped during the suspension are not delivered
  // later.
  EXPECT_EQ(Events().size(), 2u);
}

// A request stands until its message arrives. The first move asks for hover and leave, the second
// for neither. A hover renews only the hover request, and the first move after a leave asks for
// both again, giving 3 and 2.
TEST_F(WindowProc, HoverAndLeaveRequestsFollowThePointer) {
  Send(WM_MOUSEMOVE);
  Send(WM_MOUSEMOVE);
  EXPECT_EQ(window->GetHoverRequests(), 1);
  EXPECT_EQ(window->GetLeaveRequests(), 1);
  Send(WM_MOUSEHOVER);
  EXPECT_EQ(window->GetHoverRequests(), 2);  // asked again after each hover
  Send(WM_MOUSELEAVE);
  Send(WM_MOUSEMOVE);
  EXPECT_EQ(window->GetHoverRequests(), 3);
  EXPECT_EQ(window->GetLeaveRequests(), 2);
}

TEST_F(WindowProc, CloseActivationAndAltEnterAreQueued) {
  app->SetVideoMode(1024, 768, false, false, 0);
  EXPECT_EQ(Send(WM_CLOSE), 0);
  Send(WM_ACTIVATE, WA_INACTIVE);
  Send(WM_ACTIVATE, WA_CLICKACTIVE | (1u << 16));  // minimised: still inactive, no second event
  Send(WM_SYSKEYDOWN, VK_RETURN, KF_ALTCONTEXT_BIT, HELD_ALT);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(app->IsFullscreen());  // the mode changed before the event was queued
  platform->DispatchQueuedEvents();
  auto& ev = Events();
  // The mode change resets the device, which makes the window active again (queued as well).
  ASSERT_EQ(ev.size(), 4u);
  // The mode changes while the Alt+Enter message is being handled, so the activation it causes
  // stands in the queue ahead of kEventFullscreen.
  EXPECT_EQ(ev[0].kind, kEventClose);
  EXPECT_EQ(ev[1].kind, kEventActivate);
  EXPECT_EQ(ev[1].code, 0);
  EXPECT_EQ(ev[2].kind, kEventActivate);
  EXPECT_EQ(ev[2].code, 1);
  EXPECT_EQ(ev[3].kind, kEventFullscreen);
  EXPECT_EQ(ev[3].code, 1);
  EXPECT_TRUE(platform->eventQueue.empty());
}

TEST_F(WindowProc, AltEnterDoesNothingWhileHostedWithoutPage) {
  app->SetVideoMode(1024, 768, false, false, 0);
  platform->hosted = true;
  Send(WM_SYSKEYDOWN, VK_RETURN, KF_ALTCONTEXT_BIT, HELD_ALT);
  EXPECT_FALSE(app->IsFullscreen());
  EXPECT_TRUE(platform->eventQueue.empty());
}

// A false result from the event callback makes the procedure post a quit, so MainLoop ends with
// exit code 0. With no callback at all, PostInputEvent returns false, the same answer as a
// refusal.
TEST_F(WindowProc, RefusedEventPostsQuitAndMissingCallbackRefuses) {
  EventResult() = false;
  Send(WM_KEYDOWN, 'Q');
  source.Push(WM_NULL);
  EXPECT_EQ(fw.MainLoop(), 0);
  EXPECT_EQ(fw.GetExitCode(), 0);
  EXPECT_EQ(fw.GetFrameCount(), 0);  // quit came before any frame
  platform->eventCallback = nullptr;
  EXPECT_FALSE(platform->PostInputEvent(kEventMove, 0, 0, 0, 0, false));
}

TEST_F(WindowProc, NonClientSizingIsRefusedAndUserMessagesConsumed) {
  struct Case {
    int hit;
    std::intptr_t result;
  } const cases[] = {{HTGROWBOX, HTNOWHERE}, {HTMAXBUTTON, HTNOWHERE}, {HTLEFT, HTNOWHERE},
                     {HTBORDER, HTNOWHERE},  {HTCLIENT, HTCLIENT},     {HTCAPTION, HTCAPTION}};
  // Border, sizing and maximise hits turn into HTNOWHERE, so the frame offers nothing to resize
  // by; client and caption come back unchanged.
  for (const Case& c : cases) EXPECT_EQ(Send(WM_NCHITTEST, 0, c.hit), c.result) << c.hit;
  Send(WM_USER, 77);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(TGameState::GetInstance()->GetState("windowmessage"), str("77"));
  // The game state is a shared instance; destroying it keeps the 77 from reaching a later test.
  TGameState::DestroyInstance();
}

// Over the client area the device cursor follows the platform's flag; elsewhere the message is not the game's.
TEST_F(WindowProc, CursorMessageShowsOrHidesTheDeviceCursor) {
  app->SetVideoMode(640, 480, false, false, 0);
  for (const bool shown : {false, true}) {
    platform->cursorShown = shown;
    // Cleared on each pass, so the single ShowCursor counted below belongs to this message alone.
    device->ClearCalls();
    EXPECT_EQ(Send(WM_SETCURSOR, 1, HTCLIENT), 1);
    const std::vector<Gfx::RecordedCall> calls = device->Calls();
    ASSERT_EQ(device->CountOf("ShowCursor"), 1u);
    for (const Gfx::RecordedCall& c : calls) {
      if (c.name == "ShowCursor") {
        EXPECT_EQ(c.args, shown ? "1" : "0");
      }
    }
    EXPECT_EQ(window->IsCursorShown(), shown);
  }
  device->ClearCalls();
  EXPECT_EQ(Send(WM_SETCURSOR, 1, 2 /* caption */), 0);
  EXPECT_EQ(device->CountOf("ShowCursor"), 0u);
}
