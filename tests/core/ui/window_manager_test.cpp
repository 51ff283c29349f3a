// The window manager: routing of mouse and key events, the messages for unhandled input, tracked windows,
// overlays, hover and leave, the message queue, and deferred destruction.
#include "core/ui/window_manager.h"

#include "tests/core/ui/ui_fixture.h"

namespace QB50::test {
namespace {

using WindowManager = UiTest;

TEST_F(WindowManager, MouseGoesToTheDeepestActiveWindowUnderThePointInsideTheTopModalWindow) {
  TScreen* screen = InstallScreen();
  Probe* behind = AddProbe(screen, "behind", 0, 0, 1024, 768);
  TModalWindow* dialog = PushDialog("dialog", 200, 100, 400, 300);
  Probe* panel = AddProbe(dialog, "panel", 10, 10, 200, 200);
  Probe* item = AddProbe(panel, "item", 20, 20, 30, 30);
  Probe* hidden = AddProbe(panel, "hidden", 20, 20, 30, 30);  // on top of item, but hidden
  hidden->SetFlags(hidden->GetFlags() & ~kWindowVisible);
  item->handles = {kEventLeftDown, kEventMove, kEventButton, kEventHover};

  Send(kEventLeftDown, 235, 135);
  Send(kEventMove, 235, 136);
  Send(kEventButton, 235, 137, kWheelAway);
  Send(kEventHover, 235, 138);
  // A point inside the dialog but outside its children reaches the dialog only, never the window behind it.
  Send(kEventLeftDown, 590, 390);
  EXPECT_EQ(TakeLog(), (Log{"item:down(5,5)", "item:move(5,6)", "item:button(5,7)", "item:hover(5,8)"}));
  (void)behind;
}

TEST_F(WindowManager, UnhandledInputPostsPressAnyKeyMessages) {
  InstallScreen();
  InstallScript();
  TModalWindow* dialog = PushDialog("dialog");
  Probe* field = AddProbe(dialog, "field", 0, 0, 100, 100);
  struct Case {
    int kind, code;
    bool focusOnField, fieldHandles;
    const char* expected;  // the script's message, or null for none
  } cases[] = {
      {kEventLeftUp, 0, true, false, "script:4:mouse:up"},
      {kEventLeftUp, 0, true, true, nullptr},
      {kEventKeyDown, kKeyEnter, true, false, "script:4:key:Enter"},
      {kEventKeyDown, kKeyEscape, true, false, "script:4:key:Escape"},
      {kEventKeyDown, kKeyF1, true, false, "script:4:key:F1"},
      {kEventKeyDown, 'A', true, false, "script:4:raw:A"},
      {kEventKeyDown, 'A', true, true, nullptr},
      {kEventKeyDown, 'A', false, false, nullptr},  // no focus window
      {kEventKeyUp, 'A', true, false, nullptr},
  };
  for (const Case& c : cases) {
    field->handles.clear();
    if (c.fieldHandles) field->handles = {c.kind};
    wm_->SetFocus(c.focusOnField ? field : nullptr);
    TakeLog();
    Send(c.kind, 50, 50, c.code);
    Log scripts;
    for (const std::string& line : TakeLog())
      if (line.rfind("script:", 0) == 0) scripts.push_back(line);
    EXPECT_EQ(scripts, c.expected ? Log{c.expected} : Log{}) << c.kind << " " << c.code;
  }
}

TEST_F(WindowManager, KeysGoToTheFocusWindowAndBubbleToItsModalWindow) {
  TScreen* screen = InstallScreen();
  Probe* field = AddProbe(screen, "field", 0, 0, 10, 10);
  Probe* other = AddProbe(screen, "other", 500, 500, 10, 10);
  other->handles = {kEventKeyDown, kEventChar};
  wm_->SetFocus(field);
  TakeLog();
  Send(kEventKeyDown, 505, 505, 'Q');  // the pointer's position plays no part for the focus window
  Send(kEventChar, 0, 0, 'q');
  EXPECT_EQ(TakeLog(), (Log{"field:key(81)", "field:msg(4:raw:Q)", "field:char(q)"}));
  // Named keys arrive as signed bytes.
  Send(kEventKeyDown, 0, 0, kKeyLeft);
  EXPECT_EQ(TakeLog(), (Log{"field:key(-126)", "field:msg(4:key:Left)"}));
}

TEST_F(WindowManager, TrackedWindowGetsMovesOutsideItsRectangleEachAfterALeave) {
  TScreen* screen = InstallScreen();
  Probe* knob = AddProbe(screen, "knob", 100, 100, 20, 20);
  AddProbe(screen, "below", 300, 300, 50, 50);
  knob->handles = {kEventMove};
  knob->TrackMouse(true);
  TakeLog();

  Send(kEventMove, 110, 110);
  Send(kEventMove, 310, 310);
  EXPECT_EQ(TakeLog(), (Log{"knob:move(10,10)", "knob:leave", "knob:move(210,210)"}));

  // Once it stops tracking on leave, the move goes where the pointer is.
  knob->stopTrackingOnLeave = true;
  Send(kEventMove, 320, 320);
  EXPECT_EQ(TakeLog(), (Log{"knob:leave", "below:move(20,20)"}));
  EXPECT_FALSE(screen->IsTracked(knob));
}

TEST_F(WindowManager, LeaveEventAndPushingADialogSendLeaveToTrackedWindows) {
  TScreen* screen = InstallScreen();
  Probe* a = AddProbe(screen, "a", 0, 0, 10, 10);
  Probe* b = AddProbe(screen, "b", 20, 0, 10, 10);
  a->TrackMouse(true);
  b->TrackMouse(true);
  a->stopTrackingOnLeave = true;
  TakeLog();
  Send(kEventLeave);
  EXPECT_EQ(TakeLog(), (Log{"a:leave", "b:leave"}));
  PushDialog("dialog");
  EXPECT_EQ(TakeLog(), (Log{"b:leave"}));
  // Leave goes to the tracked windows of the top modal window only.
  Send(kEventLeave);
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(WindowManager, OverlaysSeeTheMouseFirstAndPassWhatTheyDoNotHandle) {
  TScreen* screen = InstallScreen();
  Probe* target = AddProbe(screen, "target", 0, 0, 100, 100);
  auto* cursor = new Probe(&log_, "cursor", 0, 0, 1024, 768);
  EXPECT_TRUE(wm_->AddOverlay(cursor));
  Send(kEventLeftDown, 5, 5);
  EXPECT_EQ(TakeLog(), (Log{"cursor:down(5,5)", "target:down(5,5)"}));
  cursor->handles = {kEventLeftDown};
  Send(kEventLeftDown, 5, 5);
  EXPECT_EQ(TakeLog(), (Log{"cursor:down(5,5)"}));
  // A hidden overlay is skipped.
  cursor->SetFlags(cursor->GetFlags() & ~kWindowVisible);
  Send(kEventLeftDown, 5, 5);
  EXPECT_EQ(TakeLog(), (Log{"target:down(5,5)"}));
  EXPECT_TRUE(wm_->RemoveOverlay(cursor));
  EXPECT_FALSE(wm_->RemoveOverlay(cursor));
  delete cursor;
  (void)target;
}

TEST_F(WindowManager, DestroyedTargetsAreReplacedNeverReached) {
  TScreen* screen = InstallScreen();
  InstallScript();
  int destroyed = 0;
  Probe* focus = AddProbe(screen, "focus", 0, 0, 10, 10);
  focus->handlesMessages = true;
  Probe* panel = AddProbe(screen, "panel", 100, 100, 50, 50);
  Probe* child = AddProbe(panel, "child", 0, 0, 10, 10);
  panel->destroyed = child->destroyed = &destroyed;
  wm_->SetFocus(focus);
  TakeLog();

  // Queued before the destruction: the message loses its target and goes to the focus window.
  wm_->PostMessage(new TMessage(kGeneric, str("before"), child));
  screen->RemoveChild(panel);
  wm_->SafeDestroyWindow(panel);
  wm_->SafeDestroyWindow(panel);
  EXPECT_EQ(LogCount("Warning:: Calling SafeDestroyWindow twice on the same window"), 1u);
  EXPECT_EQ(destroyed, 0);
  // Queued after it, for a window that goes with its parent at the flush.
  wm_->PostMessage(new TMessage(kGeneric, str("after"), child));
  wm_->FlushDestroyedWindows();
  EXPECT_EQ(destroyed, 2);
  wm_->DispatchMessages();
  EXPECT_EQ(TakeLog(), (Log{"focus:msg(0:before)", "focus:msg(0:after)"}));

  // Without a focus window the top modal window takes it; a message for nobody is dropped.
  wm_->SetFocus(nullptr);
  wm_->PostMessage(new TMessage(kUserMessageBase, str("x"), nullptr));
  wm_->DispatchMessages();
  EXPECT_EQ(TakeLog(), (Log{"script:1000:x"}));
}

TEST_F(WindowManager, DestroyedFocusAndTrackedWindowsAreForgotten) {
  TScreen* screen = InstallScreen();
  Probe* edit = AddProbe(screen, "edit", 0, 0, 10, 10);
  edit->TrackMouse(true);
  screen->SetFocusChild(edit);
  EXPECT_EQ(wm_->GetFocus(), edit);
  screen->RemoveChild(edit);
  wm_->SafeDestroyWindow(edit);
  EXPECT_FALSE(screen->IsTracked(edit));
  wm_->FlushDestroyedWindows();
  EXPECT_EQ(wm_->GetFocus(), nullptr);
  EXPECT_EQ(screen->GetFocusChild(), nullptr);
  Send(kEventMove, 5, 5);
  Send(kEventKeyDown, 0, 0, 'A');
}

TEST_F(WindowManager, QuitMessageEndsTheApplicationAndCloseResumesTheScript) {
  InstallScreen();
  InstallScript();
  wm_->PostMessage(new TMessage(kQuitNow, str(), nullptr));
  wm_->DispatchMessages();
  EXPECT_EQ(app_.quits, (std::vector<int>{0}));
  TakeLog();
  Send(kEventClose);
  EXPECT_EQ(TakeLog(), (Log{"script:resume"}));
}

TEST_F(WindowManager, MessagesWithoutScriptAreLoggedAndEventsWithoutModalWindowDropped) {
  InstallScreen();
  wm_->PostMessage(new TMessage(kGeneric, str(), nullptr));
  wm_->DispatchMessages();
  EXPECT_EQ(LogCount("without processing [no script]"), 1u);
  wm_->PopModal();
  EXPECT_EQ(wm_->GetTopModal(), nullptr);
  TInputEvent e;
  e.kind = kEventLeftUp;
  EXPECT_FALSE(wm_->HandleEvent(&e));  // flushes the popped screen, then drops the event
  EXPECT_EQ(wm_->GetScreen(), nullptr);
  EXPECT_FALSE(wm_->Draw());
  // The screen's farewell message has no window left to go to: dropped without a word.
  EXPECT_EQ(wm_->GetQueuedMessageCount(), 1u);
  wm_->DispatchMessages();
  EXPECT_EQ(wm_->GetQueuedMessageCount(), 0u);
  EXPECT_EQ(LogCount("without processing [no script]"), 1u);
}

TEST_F(WindowManager, UpdateRunsFrameTasksThenTheTopModalWindowsTasksThenFlushes) {
  struct Step : TTask {
    Step(Log* log, const char* name) : log(log), name(name) {}
    bool IsReady(int pass) override { return pass == kTaskPassUpdate; }
    bool Run() override {
      log->push_back(name);
      return true;
    }
    Log* log;
    const char* name;
  };
  TScreen* screen = InstallScreen();
  TModalWindow* dialog = PushDialog("dialog");
  app_.AddTask(new Step(&log_, "frame"));
  screen->AddTask(new Step(&log_, "screen"));
  dialog->AddTask(new Step(&log_, "dialog"));
  int destroyed = 0;
  Probe* gone = new Probe(&log_, "gone", 0, 0, 1, 1);
  gone->destroyed = &destroyed;
  wm_->SafeDestroyWindow(gone);
  EXPECT_TRUE(wm_->Update());
  EXPECT_EQ(TakeLog(), (Log{"frame", "dialog"}));
  EXPECT_EQ(destroyed, 1);
  SetAppServices(nullptr);
  EXPECT_FALSE(wm_->Update());
  SetAppServices(&app_);
}

}  // namespace
}  // namespace QB50::test
