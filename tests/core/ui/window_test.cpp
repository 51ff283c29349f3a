// The window tree: flags, search, hit testing, event bubbling, focus on click, message delivery and leaving
// tracked windows.
#include "core/ui/window.h"

#include <lua.hpp>

#include "core/runtime/str_format.h"
#include "tests/core/ui/ui_fixture.h"

namespace QB50::test {
namespace {

// These cases check the window tree through the UiTest fixture. Most of them install a screen,
// hang Probe windows below it, feed in events, messages or flag changes, and compare the ordered
// log that the probes write. TakeLog hands over that log and empties it, so each comparison covers
// just what happened since the last one. FlagCounter serves the flag case, where it counts the
// notifications that SetFlags sends. Positions given to AddProbe are relative to the parent, while
// Send and HitTest take screen positions.
class FlagCounter : public TWindow {
 public:
  void OnFlagsChanged() override { ++changes; }
  int changes = 0;
};

using WindowTree = UiTest;

TEST_F(WindowTree, NewWindowFlagsAndTheFixedFlagWarning) {
  // Serials count up; make sure one of the two windows has a non-zero low byte.
  FlagCounter a;
  FlagCounter b;
  // With a zero low byte SetFlags(0) would touch no serial bit, and the warning expected below
  // would have nothing to report.
  FlagCounter& w = (a.GetSerial() & 0xFF) ? a : b;
  // The serial's low byte fills the top eight bits of the flags: a serial of 0x105 gives
  // 0x05000000.
  const uint32_t serialBits = uint32_t(w.GetSerial() & 0xFF) << 24;
  EXPECT_EQ(w.GetFlags(), 0x300u | serialBits);
  EXPECT_EQ(std::string(w.GetIdString().CStr()), std::string(StrPrintf("%8x", unsigned(w.GetSerial())).CStr()));

  // This asks for two things at once: the changeable 0x300 bits are cleared, which makes one
  // notification, while the serial bits stay and are named in the warning.
  w.SetFlags(0);
  EXPECT_EQ(w.GetFlags(), serialBits);
  EXPECT_EQ(w.changes, 1);
  EXPECT_EQ(LogCount(StrPrintf("will ignore your attempt to change these unchangeable flags: %08x", serialBits).CStr()),
            1u);

  // Only the modal bit differs: warned, nothing changes, no notification.
  w.SetFlags(w.GetFlags() | kWindowModal);
  EXPECT_EQ(w.GetFlags(), serialBits);
  EXPECT_EQ(w.changes, 1);
  // The warning lists just the fixed bits that the call tried to alter, so the serial bits, passed
  // in unchanged, are missing from this mask.
  EXPECT_EQ(LogCount("unchangeable flags: 00000001"), 1u);

  // Changeable bits go through; fixed ones stay.
  w.SetFlags(serialBits | kWindowVisible | kWindowOpaque | kButtonDefault);
  EXPECT_EQ(w.GetFlags(), serialBits | kWindowVisible | kWindowOpaque | kButtonDefault);
  // Several bits changed by one call make one notification, so the count goes from 1 to 2.
  EXPECT_EQ(w.changes, 2);
}

TEST_F(WindowTree, FindChildDepthsFitToChildrenAndHitTestOverInactiveChildren) {
  TScreen* screen = InstallScreen();
  Probe* outer = AddProbe(screen, "outer", 10, 10, 200, 200);
  Probe* inner = AddProbe(outer, "inner", 5, 5, 20, 20);
  Probe* deep = AddProbe(inner, "deep", 1, 1, 5, 5);

  // The second argument is the search depth: 0 looks at the window itself, 1 adds its children,
  // and -1 sets no limit.
  EXPECT_EQ(outer->FindChild(str("outer"), 0), outer);
  EXPECT_EQ(outer->FindChild(str("inner"), 0), nullptr);
  EXPECT_EQ(outer->FindChild(str("inner"), 1), inner);
  EXPECT_EQ(outer->FindChild(str("deep"), 1), nullptr);
  EXPECT_EQ(outer->FindChild(str("deep"), -1), deep);

  // Fitting grows to the children's extent, never shrinks.
  inner->FitToChildren();
  // The child ends at 1 + 5 = 6, well inside the width of 20, so the size stays.
  EXPECT_EQ(inner->GetWidth(), 20);
  deep->SetSize(40, 3);
  inner->FitToChildren();
  // The child now ends at 1 + 40 = 41 across, which widens the parent, but at 1 + 3 = 4 down,
  // which leaves the height at 20.
  EXPECT_EQ(inner->GetWidth(), 41);
  EXPECT_EQ(inner->GetHeight(), 20);

  // The innermost window starts at 10 + 5 + 1 = 16 on the screen, so (17, 17) falls one pixel
  // inside it.
  EXPECT_EQ(screen->HitTest(TPoint(17, 17), -1), deep);
  EXPECT_EQ(screen->HitTest(TPoint(500, 500), -1), screen);
  // Disabling a window takes its whole subtree out of the hit test, although the flags of the
  // child inside are untouched.
  inner->SetFlags(inner->GetFlags() & ~kWindowEnabled);
  EXPECT_EQ(screen->HitTest(TPoint(17, 17), -1), outer);
  outer->SetFlags(outer->GetFlags() & ~kWindowVisible);
  EXPECT_EQ(screen->HitTest(TPoint(17, 17), -1), screen);
}

TEST_F(WindowTree, UnhandledClickGoesToTheLowerSiblingUnderThePointThenToTheParent) {
  TScreen* screen = InstallScreen();
  Probe* parent = AddProbe(screen, "parent", 100, 100, 300, 300);
  Probe* lower = AddProbe(parent, "lower", 0, 0, 100, 100);
  Probe* inLower = AddProbe(lower, "inLower", 10, 10, 50, 50);
  // On the screen this window covers 120 to 220 and the lower sibling 100 to 200, so the two
  // overlap from 120 to 200.
  Probe* upper = AddProbe(parent, "upper", 20, 20, 100, 100);  // added last: topmost
  (void)inLower;
  wm_->SetFocus(nullptr);

  // (130, 130) is in upper at (10, 10), in lower's child at (20, 20).
  Send(kEventLeftDown, 130, 130);
  // The sibling beneath is searched down to its deepest child first, then the event climbs from
  // there. The parent sees it once, not once for each sibling.
  EXPECT_EQ(TakeLog(), (Log{"upper:down(10,10)", "inLower:down(20,20)", "lower:down(30,30)", "parent:down(30,30)"}));

  // A handler stops the climb: neither the sibling around it nor the parent is offered the click.
  inLower->handles = {kEventLeftDown};
  Send(kEventLeftDown, 130, 130);
  EXPECT_EQ(TakeLog(), (Log{"upper:down(10,10)", "inLower:down(20,20)"}));

  // Outside the lower sibling the event climbs straight to the parent.
  Send(kEventLeftDown, 210, 210);
  EXPECT_EQ(TakeLog(), (Log{"upper:down(90,90)", "parent:down(110,110)"}));
  (void)upper;
}

TEST_F(WindowTree, EventsNeverBubbleOutOfAModalWindow) {
  TScreen* screen = InstallScreen();
  // This probe covers the area behind the dialog and would log any click that got through, so its
  // absence from the log is the actual check.
  AddProbe(screen, "under", 0, 0, 1024, 768);
  TModalWindow* dialog = PushDialog("dialog", 100, 100, 200, 200);
  AddProbe(dialog, "button", 10, 10, 50, 50);
  Send(kEventLeftDown, 120, 120);
  Send(kEventLeftUp, 500, 500);  // outside the dialog: the dialog itself, then nobody
  EXPECT_EQ(TakeLog(), (Log{"button:down(10,10)"}));
}

TEST_F(WindowTree, ClickFocusesTheNearestFocusableActiveWindowAndCountsAsHandled) {
  TScreen* screen = InstallScreen();
  class Focusable : public Probe {
   public:
    using Probe::Probe;
    // SetFlags ignores fixed bits, so the test sets this flag through AddFixedFlags, which the
    // subclass calls on itself.
    void MakeFocusable() { AddFixedFlags(kWindowFocusable); }
  };
  auto* panel = new Focusable(&log_, "panel", 0, 0, 400, 400);
  panel->MakeFocusable();
  screen->AddChild(panel, true);
  Probe* label = AddProbe(panel, "label", 10, 10, 50, 50);
  // Drops whatever the setup logged, so that the next comparison starts from an empty log.
  TakeLog();

  TInputEvent down;
  down.kind = kEventLeftDown;
  down.x = down.y = 20;
  // No probe handles the click, yet the result is true because the focus moved. The label cannot
  // take the focus itself, so it goes to the panel above it.
  EXPECT_TRUE(wm_->HandleEvent(&down));
  EXPECT_EQ(wm_->GetFocus(), panel);
  // The focus changed on the label's click, so the click ends there.
  EXPECT_EQ(TakeLog(), (Log{"label:down(10,10)", "panel:focus"}));

  // The focus stays: the click bubbles on as usual.
  EXPECT_FALSE(wm_->HandleEvent(&down));
  EXPECT_EQ(TakeLog(), (Log{"label:down(10,10)", "panel:down(20,20)"}));

  // A disabled focusable window takes no focus.
  wm_->SetFocus(nullptr);
  panel->SetFlags(panel->GetFlags() & ~kWindowEnabled);
  EXPECT_FALSE(label->IsActive());
  // The event is given to the label directly, since a hit test would pass over a window inside a
  // disabled parent.
  label->DispatchEvent(down, false);
  EXPECT_EQ(wm_->GetFocus(), nullptr);
}

TEST_F(WindowTree, MessagesClimbToTheModalWindowThenItsFocusChildThenTheScript) {
  TScreen* screen = InstallScreen();
  InstallScript();
  Probe* panel = AddProbe(screen, "panel", 0, 0, 100, 100);
  Probe* button = AddProbe(panel, "button", 0, 0, 10, 10);
  Probe* edit = AddProbe(screen, "edit", 200, 200, 10, 10);

  button->SendMessage(new TMessage(kButtonPress, str("ok"), nullptr));
  // Log entries read kind, then text, so 3 is kButtonPress. The screen has no focus child yet, and
  // the message goes from the top of the tree straight to the script.
  EXPECT_EQ(TakeLog(), (Log{"button:msg(3:ok)", "panel:msg(3:ok)", "script:3:ok"}));

  screen->SetFocusChild(edit);
  TakeLog();
  button->SendMessage(new TMessage(kGeneric, str("x"), nullptr));
  EXPECT_EQ(TakeLog(), (Log{"button:msg(0:x)", "panel:msg(0:x)", "edit:msg(0:x)", "script:0:x"}));

  // Once the focus child handles the message, the script no longer gets it. A posted message waits
  // in the queue until DispatchMessages runs, then takes the same path as a sent one.
  edit->handlesMessages = true;
  wm_->PostMessage(new TMessage(kGeneric, str("y"), button));
  wm_->DispatchMessages();
  EXPECT_EQ(TakeLog(), (Log{"button:msg(0:y)", "panel:msg(0:y)", "edit:msg(0:y)"}));
}

// A script's message reaches the focus child as the engine message inside its Lua value.
TEST_F(WindowTree, FocusChildIsOfferedTheMessageInsideAScriptMessage) {
  struct Keeper : TWindow {
    bool OnMessage(TMessage* m) override {
      seen = m;
      return true;
    }
    TMessage* seen = nullptr;
  };
  lua_State* L = luaL_newstate();
  lua_newtable(L);
  // Lua owns the message once it is wrapped in a userdata: the finalizer deletes it, so the test
  // must not.
  lua_pushcfunction(L, [](lua_State* s) {
    delete static_cast<TMessage*>(LuaGetUserdataPointer(s, 1));
    return 0;
  });
  lua_setfield(L, -2, "__gc");
  lua_setfield(L, LUA_REGISTRYINDEX, kMessageMetatableName);

  TScreen* screen = InstallScreen();
  auto* keeper = new Keeper();
  screen->AddChild(keeper, true);
  screen->SetFocusChild(keeper);
  auto* inner = new TMessage(kUserMessageBase + 1, str("from lua"), nullptr);
  PushMessageToLua(L, inner);
  // The wrapper is given just the Lua state, so the message has to be pushed right before it is
  // made.
  auto* wrapper = new TLuaMessageWrapper(L);
  screen->SendMessage(wrapper);
  // Comparing addresses shows that the window got the inner message and not the wrapper around it.
  // This has to come before lua_close, which runs the finalizers.
  EXPECT_EQ(keeper->seen, inner);
  lua_close(L);
}

TEST_F(WindowTree, HidingAWindowSendsLeaveToTheTrackedWindowsInside) {
  TScreen* screen = InstallScreen();
  Probe* panel = AddProbe(screen, "panel", 0, 0, 100, 100);
  Probe* slider = AddProbe(panel, "slider", 0, 0, 10, 10);
  Probe* knob = AddProbe(slider, "knob", 0, 0, 5, 5);
  // The slider between these two is left untracked, which is why it has no entry in the log below.
  knob->TrackMouse(true);
  panel->TrackMouse(true);
  EXPECT_TRUE(screen->IsTracked(knob));

  panel->SetFlags(panel->GetFlags() & ~kWindowVisible);
  EXPECT_EQ(TakeLog(), (Log{"knob:leave", "panel:leave"}));
  // Hiding what is already hidden is no change of activity.
  panel->SetFlags(panel->GetFlags() & ~kWindowVisible);
  EXPECT_TRUE(TakeLog().empty());
  (void)slider;
}

TEST_F(WindowTree, WindowsUsedBeforeTheirBaseInitAreReportedOnce) {
  TScreen* screen = InstallScreen();
  Probe* w = AddProbe(screen, "early", 0, 0, 10, 10);
  // Putting the pending bits back imitates a window that is used before its initialisation has
  // run.
  w->SetFlags(w->GetFlags() | kWindowInitPending | kWindowPostInitPending);
  EXPECT_EQ(screen->HitTest(TPoint(5, 5), -1), w);
  // The first hit test reported and cleared both pending bits, so this one adds nothing. The two
  // errors counted below are one for each bit.
  EXPECT_EQ(screen->HitTest(TPoint(5, 5), -1), w);
  EXPECT_EQ(LogCount("ERROR: TWindow[early]"), 2u);
  EXPECT_EQ(LogCount("being used before TWindow::Init() was called in the base class"), 1u);
  EXPECT_EQ(LogCount("being used before TWindow::PostChildrenInit() was called in the base class"), 1u);
  EXPECT_FALSE(w->GetFlags() & (kWindowInitPending | kWindowPostInitPending));
}

TEST_F(WindowTree, ClassIdsMakeWindowsOrNothing) {
  TWindow* made = CreateWindowFromClassId(&TWindow::ClassId);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetClassName(), "TWindow");
  delete made;
  // Not every window class can be made from its id: for these two the factory returns null.
  EXPECT_EQ(CreateWindowFromClassId(&TModalWindow::ClassId), nullptr);
  EXPECT_EQ(CreateWindowFromClassId(&TScreen::ClassId), nullptr);
  TScreen screen;
  // The kind check follows the base classes upwards: a screen is also a modal window and a window,
  // but a modal window is not a screen.
  EXPECT_TRUE(screen.IsKindOf(&TModalWindow::ClassId));
  EXPECT_TRUE(screen.IsKindOf(&TWindow::ClassId));
  EXPECT_FALSE(TModalWindow().IsKindOf(&TScreen::ClassId));
}

}  // namespace
}  // namespace QB50::test
