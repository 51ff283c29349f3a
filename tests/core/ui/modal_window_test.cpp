// Modal windows: the stack with its clocks and tasks, closing, hot keys, Enter and Escape, and links.
#include "core/ui/modal_window.h"

#include "core/ui/button.h"
#include "tests/core/ui/ui_fixture.h"

namespace QB50::test {
namespace {

using ModalWindow = UiTest;

// A button that notes its clicks in the shared log.
class NoteButton : public TButton {
 public:
  NoteButton(Log* log, const char* name, uint32_t flags = 0) : log_(log) {
    SetName(name);
    SetSize(20, 20);
    SetFlags(GetFlags() | flags);
  }
  bool Click() override {
    log_->push_back(std::string(GetName().CStr()) + ":click");
    return TButton::Click();
  }

 private:
  Log* log_;
};

TEST_F(ModalWindow, PushPausesTheClockBelowAndDoPopModalResumesIt) {
  TScreen* screen = InstallScreen();
  Probe* spinner = AddProbe(screen, "spinner", 0, 0, 10, 10);
  spinner->StartAnimation(100, kAnimTaskFixedRate);
  gTestNow += 250;
  wm_->Update();
  EXPECT_EQ(spinner->animateTimes, (std::vector<int32_t>{250}));
  EXPECT_EQ(screen->GetClock()->GetTime(), 250);

  TModalWindow* dialog = PushDialog("dialog");
  EXPECT_EQ(dialog->GetWidth(), 1024);  // pushed with width 0: takes its parent's size
  EXPECT_EQ(dialog->GetHeight(), 768);
  EXPECT_EQ(wm_->GetFocus(), dialog);
  gTestNow += 5000;
  wm_->Update();
  EXPECT_EQ(screen->GetClock()->GetTime(), 250);
  EXPECT_EQ(spinner->animateTimes.size(), 1u);

  // A name not on the chain pops nothing but still resumes the top modal window's clock.
  const int32_t dialogTime = dialog->GetClock()->GetTime();
  dialog->GetClock()->Pause();
  wm_->DoPopModal(str("nothing"));
  EXPECT_EQ(wm_->GetTopModal(), dialog);
  EXPECT_FALSE(dialog->GetClock()->IsPaused());
  EXPECT_EQ(dialog->GetClock()->GetTime(), dialogTime);

  wm_->DoPopModal(dialog->GetIdString());
  EXPECT_EQ(wm_->GetTopModal(), screen);
  EXPECT_EQ(wm_->GetFocus(), screen);
  EXPECT_EQ(screen->GetClock()->GetTime(), 250);
  // The five seconds under the dialog never happened for the screen's animations.
  gTestNow += 100;
  wm_->Update();
  EXPECT_EQ(spinner->animateTimes, (std::vector<int32_t>{250, 350}));
}

TEST_F(ModalWindow, AnimationTasksEndWithTheirWindowOrTheirLastStep) {
  TScreen* screen = InstallScreen();
  class Once : public TWindow {
   public:
    bool Animate() override { return ++runs < 2; }
    int runs = 0;
  };
  auto* once = new Once();
  screen->AddChild(once, true);
  once->StartAnimation(0, kAnimTaskOnceThenEveryPass);
  wm_->Update();
  wm_->Update();
  EXPECT_EQ(once->runs, 2);
  EXPECT_EQ(screen->GetTaskList().Size(), 0u);
  once->StartAnimation(0, kAnimTaskOnceThenEveryPass);  // a new task
  EXPECT_EQ(screen->GetTaskList().Size(), 1u);
  once->runs = -100;

  // A window that goes while its task waits leaves a task that ends at its next run, never touching it.
  screen->RemoveChild(once);
  wm_->SafeDestroyWindow(once);
  wm_->Update();
  EXPECT_EQ(screen->GetTaskList().Size(), 1u);
  wm_->Update();
  EXPECT_EQ(screen->GetTaskList().Size(), 0u);

  // Outside a modal window's tree there is no clock to run on.
  TWindow loose;
  loose.StartAnimation(10, kAnimTaskFixedRate);
  EXPECT_EQ(loose.GetAnim(), nullptr);
  EXPECT_EQ(LogCount("cannot animate outside a modal window"), 2u);
}

TEST_F(ModalWindow, PoppedWindowGoesAtTheNextFlushAndSaysSoOnce) {
  TScreen* screen = InstallScreen();
  InstallScript();
  TModalWindow* outer = PushDialog("outer");
  TModalWindow* inner = PushDialog("inner");
  int destroyed = 0;
  Probe* item = AddProbe(inner, "item", 0, 0, 5, 5);
  item->destroyed = &destroyed;
  item->StartAnimation(10, kAnimTaskFixedRate);
  const std::string outerId = outer->GetIdString().CStr(), innerId = inner->GetIdString().CStr();
  TakeLog();

  // Popping by the lower window's name pops both.
  wm_->DoPopModal(str("outer"));
  EXPECT_EQ(wm_->GetTopModal(), screen);
  EXPECT_TRUE(wm_->IsPendingDestroy(inner));
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(inner->GetTaskList().Size(), 0u);
  wm_->Update();
  EXPECT_EQ(destroyed, 1);
  wm_->DispatchMessages();
  EXPECT_EQ(TakeLog(), (Log{"script:6:" + innerId, "script:6:" + outerId}));
}

TEST_F(ModalWindow, CloseMessagePopsTheNamedWindowAndEmptyTextBubblesOn) {
  InstallScreen();
  InstallScript();
  TModalWindow* dialog = PushDialog("dialog", 10, 10, 100, 100);
  Probe* field = AddProbe(dialog, "field", 0, 0, 10, 10);
  field->SendMessage(new TMessage(kCloseWindow, str(), nullptr));
  EXPECT_EQ(wm_->GetTopModal(), dialog);
  field->SendMessage(new TMessage(kCloseWindow, dialog->GetIdString(), nullptr));
  EXPECT_NE(wm_->GetTopModal(), dialog);
  EXPECT_EQ(TakeLog(),
            (Log{"field:msg(1:)", "script:1:", "field:msg(1:" + std::string(dialog->GetIdString().CStr()) + ")"}));
}

TEST_F(ModalWindow, LinksOpenOnlyOverTheWeb) {
  TScreen* screen = InstallScreen();
  struct Case {
    const char* text;
    bool handled;
    const char* opened;
  } cases[] = {
      {"http=https://example.org/a?b=1", true, "https://example.org/a?b=1"},
      {"http=HTTP://example.org", true, "HTTP://example.org"},
      {"http=", true, nullptr},
      {"http=file:///etc/passwd", true, nullptr},
      {"http=javascript:alert(1)", true, nullptr},
      {"https://example.org", false, nullptr},
  };
  for (const Case& c : cases) {
    app_.urls.clear();
    TMessage m(kGeneric, str(c.text), nullptr);
    EXPECT_EQ(screen->OnMessage(&m), c.handled) << c.text;
    EXPECT_EQ(app_.urls, c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{}) << c.text;
  }
  EXPECT_EQ(LogCount("only http and https links are opened"), 2u);
}

TEST_F(ModalWindow, HotKeySpecsAreNormalised) {
  const struct {
    const char* spec;
    const char* normal;
  } cases[] = {
      {"ctrl-s", "ctrl-S"},
      {"control-s", "ctrl-S"},
      {"alt-ctrl-x", "ctrl-alt-X"},
      {"shift-alt-ctrl-q", "shift-ctrl-alt-Q"},
      {"@Escape", "@Escape"},
      {"@a", "@A"},
      {"Enter", "Enter"},
      {"a", "A"},
      {"@", "@"},
      {"ctrl-Enter", "ctrl-Enter"},
  };
  for (const auto& c : cases) EXPECT_STREQ(TModalWindow::ParseHotkey(str(c.spec)).CStr(), c.normal) << c.spec;
}

TEST_F(ModalWindow, HotKeysClickTheirButtonAndSwallowTheNextChar) {
  InstallScreen();
  InstallScript();
  TModalWindow* dialog = PushDialog("dialog");
  dialog->AddChild(new NoteButton(&log_, "save"), true);
  dialog->AddChild(new NoteButton(&log_, "back"), true);
  dialog->AddChild(new NoteButton(&log_, "quit"), true);
  dialog->RegisterHotkey(str("control-s"), str("save"));
  dialog->RegisterHotkey(str("@Escape"), str("back"));
  dialog->RegisterHotkey(str("shift-Escape"), str("quit"));
  dialog->RegisterHotkey(str("x"), str("missing"));
  TakeLog();

  struct Case {
    int key, modifiers;
    Log expected;
  } cases[] = {
      {'S', kModControl, {"save:click", "script:3:save"}},
      {'S', 0, {"script:4:raw:S"}},
      {kKeyEscape, kModControl | kModAlt, {"back:click", "script:3:back"}},  // any modifiers
      {kKeyEscape, kModShift, {"quit:click", "script:3:quit"}},              // the exact binding wins
  };
  for (const Case& c : cases) {
    Send(kEventKeyDown, 0, 0, c.key, c.modifiers);
    // The char that follows a hot key is swallowed, once.
    Send(kEventChar, 0, 0, 'z');
    Send(kEventChar, 0, 0, 'z');
    EXPECT_EQ(TakeLog(), c.expected) << c.key << " " << c.modifiers;
    EXPECT_FALSE(GetSkipNextChar());
  }

  // A binding to a window that is no button: logged, and the key still counts.
  Send(kEventKeyDown, 0, 0, 'X');
  EXPECT_TRUE(GetSkipNextChar());
  EXPECT_EQ(LogCount("ERROR: Hot key button not found. Button:'missing'"), 1u);
  SetSkipNextChar(false);
  dialog->RegisterHotkey(str("x"), str());
  EXPECT_EQ(dialog->GetHotkeys().count(str("X")), 0u);
}

TEST_F(ModalWindow, EnterAndEscapePressTheDefaultAndCancelButtonsOrAskTheScript) {
  InstallScreen();
  InstallScript();
  TModalWindow* dialog = PushDialog("dialog");
  auto* ok = new NoteButton(&log_, "ok", kButtonDefault);
  auto* cancel = new NoteButton(&log_, "cancel", kButtonCancel | kButtonCloses);
  dialog->AddChild(ok, true);
  dialog->AddChild(cancel, true);
  Probe* field = AddProbe(dialog, "field", 50, 50, 10, 10);
  wm_->SetFocus(field);
  TakeLog();

  // The press stays in the dialog, so the default action follows at once and reaches the script first.
  Send(kEventChar, 0, 0, kKeyEnter);
  EXPECT_EQ(TakeLog(), (Log{"field:char(\r)", "field:msg(2:)", "script:2:", "script:3:ok"}));

  // A disabled default button is no default button.
  ok->SetFlags(ok->GetFlags() & ~kWindowEnabled);
  Send(kEventChar, 0, 0, kKeyEnter);
  EXPECT_EQ(TakeLog(), (Log{"field:char(\r)", "field:msg(2:)", "script:2:"}));

  // Escape: the cancel button closes the dialog, its close message comes before its press.
  const std::string id = dialog->GetIdString().CStr();
  Send(kEventChar, 0, 0, kKeyEscape);
  Log log = TakeLog();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(Log(log.begin(), log.begin() + 3), (Log{"field:char(\x1b)", "field:msg(2:)", "script:2:"}));
  EXPECT_EQ(wm_->GetTopModal(), wm_->GetScreen());

  // Other characters are not the modal window's business.
  EXPECT_FALSE(dialog->OnChar(str(unsigned('a'))));
  (void)cancel;
  (void)id;
}

}  // namespace
}  // namespace QB50::test
