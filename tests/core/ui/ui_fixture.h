// Shared test set-up for the window layer: application services of our own holding a fresh window manager,
// a test clock, a recording window script, a log that tests can read back, and a probe window that records
// what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime/app_services.h"
#include "core/runtime/clock.h"
#include "core/runtime/log.h"
#include "core/runtime/message.h"
#include "core/ui/modal_window.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "tests/stand_in_app.h"
#include "tests/test_support.h"

namespace QB50::test {

using FakeApp = StandInApp;

// Keeps what no window handled, as the script host would receive it.
class RecordingScript : public TWindowScript {
 public:
  explicit RecordingScript(std::vector<std::string>* log) : log_(log) {}
  void DeliverMessage(TMessage* message, TLuaFunction*) override {
    log_->push_back("script:" + std::to_string(message->type) + ":" + message->text.CStr());
    delete message;
  }
  int Resume(int) override {
    log_->push_back("script:resume");
    return 0;
  }

 private:
  std::vector<std::string>* log_;
};

// A window that writes what reaches it into a shared log and handles the event kinds it is told to.
class Probe : public TWindow {
 public:
  Probe(std::vector<std::string>* log, const char* name, int x, int y, int w, int h) : log_(log) {
    SetName(name);
    SetPosition(x, y);
    SetSize(w, h);
  }
  ~Probe() override {
    if (destroyed) ++*destroyed;
  }

  bool OnMouseDown(const TPoint& p) override { return Note("down", p, kEventLeftDown); }
  bool OnMouseUp(const TPoint& p) override { return Note("up", p, kEventLeftUp); }
  bool OnMouseMove(const TPoint& p) override { return Note("move", p, kEventMove); }
  bool OnMouseButton(const TPoint& p, int) override { return Note("button", p, kEventButton); }
  bool OnMouseHover(const TPoint& p) override { return Note("hover", p, kEventHover); }
  bool OnMouseLeave() override {
    log_->push_back(Name() + ":leave");
    if (stopTrackingOnLeave) TrackMouse(false);
    return true;
  }
  bool OnKeyDown(int key, int) override {
    log_->push_back(Name() + ":key(" + std::to_string(key) + ")");
    return handles.count(kEventKeyDown) > 0;
  }
  bool OnChar(const str& c) override {
    log_->push_back(Name() + ":char(" + c.CStr() + ")");
    return handles.count(kEventChar) > 0;
  }
  bool OnMessage(TMessage* m) override {
    log_->push_back(Name() + ":msg(" + std::to_string(m->type) + ":" + m->text.CStr() + ")");
    return handlesMessages;
  }
  void OnSetFocus(TWindow*) override { log_->push_back(Name() + ":focus"); }
  bool Animate() override {
    animateTimes.push_back(GetAnim()->GetClock()->GetTime());
    return true;
  }

  std::string Name() const { return GetName().CStr(); }

  std::set<int> handles;
  bool handlesMessages = false;
  bool stopTrackingOnLeave = false;
  int* destroyed = nullptr;
  std::vector<int32_t> animateTimes;

 private:
  bool Note(const char* what, const TPoint& p, int kind) {
    log_->push_back(Name() + ":" + what + "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")");
    return handles.count(kind) > 0;
  }
  std::vector<std::string>* log_;
};

inline int32_t gTestNow = 0;
inline int32_t TestNow() { return gTestNow; }

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogInit(logDir_.Path().c_str());
    gTestNow = 1000;
    oldTimer_ = SetAppTimerSource(&TestNow);
    app_.wm = new TWindowManager();
    SetAppServices(&app_);
    wm_ = app_.wm;
  }
  void TearDown() override {
    delete app_.wm;
    app_.wm = nullptr;
    SetAppServices(nullptr);
    SetAppTimerSource(oldTimer_);
    LogInit(nullptr);
  }

  // A 1024 x 768 screen at the bottom of the modal stack.
  TScreen* InstallScreen() {
    auto* screen = new TScreen();
    wm_->SetScreen(screen);
    screen->SetSize(1024, 768);
    return screen;
  }
  // A modal window of the given rectangle (relative to the window below) pushed on the stack.
  TModalWindow* PushDialog(const char* name, int x = 0, int y = 0, int w = 0, int h = 0) {
    auto* dialog = new TModalWindow();
    dialog->SetName(name);
    dialog->SetPosition(x, y);
    dialog->SetSize(w, h);
    wm_->PushModal(dialog);
    return dialog;
  }
  Probe* AddProbe(TWindow* parent, const char* name, int x, int y, int w, int h) {
    auto* probe = new Probe(&log_, name, x, y, w, h);
    parent->AddChild(probe, true);
    return probe;
  }
  void Send(int kind, int x = 0, int y = 0, int code = 0, int modifiers = 0) {
    TInputEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.code = code;
    e.modifiers = modifiers;
    wm_->HandleEvent(&e);
  }
  RecordingScript* InstallScript() {
    auto* script = new RecordingScript(&log_);
    wm_->SetScript(script);
    return script;
  }
  std::string LogText() const {
    std::ifstream in(logDir_.Path() + "/logfile.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t LogCount(const std::string& needle) const {
    const std::string text = LogText();
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
  std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    out.swap(log_);
    return out;
  }

  TestSupport::TempFolder logDir_{"qb_ui_test"};
  TTimerSource oldTimer_ = nullptr;
  FakeApp app_;
  TWindowManager* wm_ = nullptr;
  std::vector<std::string> log_;
};

using Log = std::vector<std::string>;

}  // namespace QB50::test
