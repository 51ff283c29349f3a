// Buttons made by dialog scripts: pictures per layer, toggle and radio states, the mask, the close flag, the
// action and its Lua command, labels and sounds.
#include "core/ui/button.h"

#include <gtest/gtest.h>

#include "core/ui/image.h"
#include "core/ui/text.h"
#include "tests/core/ui/widget_fixture.h"

namespace QB50::test {
namespace {

// The names of the visible direct children.
std::string Shown(TWindow* w) {
  std::string out;
  for (auto it = w->GetChildren().rbegin(); it != w->GetChildren().rend(); ++it)
    if ((*it)->HasFlags(kWindowVisible)) out += (out.empty() ? "" : ",") + std::string((*it)->GetName().CStr());
  return out;
}

class ButtonTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    for (const char* f : {"f0.png", "f1.png", "f2.png", "f3.png"}) SolidPng(f, 40, 20);
  }
  static TPoint Centre(TWindow* w) { return TPoint(w->GetWidth() / 2, w->GetHeight() / 2); }
  // A press and release at the button's centre, through the button's own handlers.
  static void Press(TButton* b) {
    b->OnMouseDown(Centre(b));
    b->OnMouseUp(Centre(b));
  }
};

TEST_F(ButtonTest, PushButtonShowsOnePicturePerMouseStateAndTheLabelInEvery) {
  Dialog("Button{ name = 'ok', graphics = { '$f0.png', '$f1.png', '$f2.png', '$f3.png' },\n"
         "  Text{ name = 'label', w = 40, h = 20, label = 'OK' } },\n"
         "Button{ name = 'bare', w = 10, h = 10 },\n"
         "Button{ name = 'layered', w = 10, h = 10, function() DoSelectLayer(2) end, Window{ name = 'tip', w = 1, h = 1 } }");
  TButton* ok = Find<TButton>("ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->GetWidth(), 40);
  EXPECT_EQ(ok->GetHeight(), 20);
  // A push button takes three pictures: the fourth name is not used.
  EXPECT_EQ(ok->FindChild(str("image3")), nullptr);
  EXPECT_EQ(Shown(ok), "image0,label");
  ok->OnMouseMove(Centre(ok));
  EXPECT_EQ(Shown(ok), "image2,label");
  ok->OnMouseDown(Centre(ok));
  EXPECT_EQ(Shown(ok), "image1,label");
  ok->OnMouseLeave();
  EXPECT_EQ(Shown(ok), "image0,label");
  EXPECT_TRUE(Eval("GetLabel('ok') == 'OK' and GetLabel('bare') == ''"));
  ASSERT_TRUE(Run("SetLabel('ok', 'Fine')"));
  EXPECT_EQ(ok->GetLabel(), str("Fine"));
  EXPECT_EQ(Find<TImage>("image1")->GetTexture()->GetWidth(), 40);
  // A child added after DoSelectLayer belongs to that layer only: here the hover layer.
  TButton* layered = Find<TButton>("layered");
  EXPECT_EQ(Shown(layered), "");
  layered->OnMouseMove(TPoint(1, 1));
  EXPECT_EQ(Shown(layered), "tip");
}

TEST_F(ButtonTest, ToggleButtonOnShowsItsSecondLayerAndAClickSwitchesItOff) {
  Dialog("Button{ name = 't', type = 1, on = true,\n"
         "  graphics = { '$f0.png', '$f1.png', '$f2.png', '$f3.png' } }");
  TButton* t = Find<TButton>("t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Shown(t), "image1");
  t->OnMouseDown(Centre(t));
  EXPECT_EQ(Shown(t), "image0");
  t->OnMouseUp(Centre(t));
  EXPECT_FALSE(t->GetToggleState());
  EXPECT_EQ(Shown(t), "image2");  // hover, off
  EXPECT_TRUE(Eval("GetButtonToggleState('t') == false"));
  ASSERT_TRUE(Run("SetButtonToggleState('t', true)"));
  EXPECT_EQ(Shown(t), "image3");  // hover, on
  EXPECT_EQ(Notes(), (NoteList{"3:t"}));
}

TEST_F(ButtonTest, RadioGroupsSwitchOffOnlyTheirOwnButtons) {
  Dialog("BeginGroup(),\n"
         "Button{ name = 'r1', type = 2, w = 10, h = 10, on = true },\n"
         "Button{ name = 'r2', type = 2, w = 10, h = 10, on = true },\n"
         "Button{ name = 'r3', type = 2, w = 10, h = 10 },\n"
         "BeginGroup(),\n"
         "Button{ name = 'r4', type = 2, w = 10, h = 10, on = true },\n"
         "Button{ name = 'r5', type = 2, w = 10, h = 10 }");
  TButton* r[5];
  for (int i = 0; i < 5; ++i) r[i] = Find<TButton>(("r" + std::to_string(i + 1)).c_str());
  // Switching r2 on switched r1 off; r4, first of its group, left the first group alone.
  EXPECT_FALSE(r[0]->GetToggleState());
  EXPECT_TRUE(r[1]->GetToggleState());
  EXPECT_TRUE(r[3]->GetToggleState());
  Press(r[2]);
  EXPECT_FALSE(r[0]->GetToggleState());
  EXPECT_FALSE(r[1]->GetToggleState());
  EXPECT_TRUE(r[2]->GetToggleState());
  EXPECT_TRUE(r[3]->GetToggleState());
  Press(r[4]);
  EXPECT_FALSE(r[3]->GetToggleState());
  EXPECT_TRUE(r[4]->GetToggleState());
  EXPECT_TRUE(r[2]->GetToggleState());
}

TEST_F(ButtonTest, MaskPixelsUpTo19CannotBePressed) {
  // Left half of the mask at 19 in every channel, right half blue 20.
  Png("mask.png", 2, 1, [](int x, int) { return x == 0 ? 0x131313u : 0x000014u; });
  Dialog("Button{ name = 'm', w = 20, h = 10, mask = '$mask.png' }");
  TButton* m = Find<TButton>("m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetMaskWidth(), 2);
  wm_->DispatchMessages();
  Notes();
  m->OnMouseDown(TPoint(5, 5));
  EXPECT_EQ(m->GetMouseState(), TButton::kNormal);
  m->OnMouseUp(TPoint(5, 5));
  EXPECT_TRUE(Notes().empty());
  EXPECT_TRUE(m->IsOutside(TPoint(25, 5)));
  Press(m);  // the centre (10, 5) maps to the right half
  EXPECT_EQ(Notes(), (NoteList{"3:m"}));
}

// A dialog that notes the messages offered to it before handling them as usual.
class NoteDialog : public TModalWindow {
 public:
  explicit NoteDialog(NoteList* notes) : notes_(notes) {}
  bool OnMessage(TMessage* m) override {
    notes_->push_back(std::to_string(m->type) + ":" + m->text.CStr());
    return TModalWindow::OnMessage(m);
  }

 private:
  NoteList* notes_;
};

TEST_F(ButtonTest, CloseButtonPostsTheCloseBeforeThePressAndSetsTheReturnValue) {
  NoteList seen;
  auto* dialog = new NoteDialog(&seen);
  wm_->PushModal(dialog);
  const std::string id = dialog->GetIdString().CStr();
  ASSERT_TRUE(Run("MakeDialog{ Button{ name = 'done', w = 10, h = 10, close = true, default = true } }"));
  TButton* done = Find<TButton>("done");
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->HasFlags(kButtonCloses | kButtonDefault));
  // Through the window manager: down and up over the button.
  Send(kEventLeftDown, 5, 5);
  Send(kEventLeftUp, 5, 5);
  // The close pops the dialog first; the press then reaches the script.
  EXPECT_EQ(Notes(), (NoteList{"3:done"}));
  EXPECT_EQ(seen, (NoteList{"1:" + id}));
  EXPECT_EQ(Str("gReturnValue"), "done");
  EXPECT_EQ(wm_->GetTopModal(), screen_);
}

// An action that pops the button's dialog.
class PopDialog : public TButton::Action {
 public:
  void Run(TButton*) override { TWindowManager::Instance()->PopModal(); }
};

TEST_F(ButtonTest, AnActionThatPopsItsDialogSendsThePressOnlyToTheParent) {
  Dialog("Button{ name = 'gone', w = 10, h = 10 }");
  Find<TButton>("gone")->SetAction(new PopDialog());
  EXPECT_TRUE(Find<TButton>("gone")->SendPress());
  Notes();
  wm_->FlushDestroyedWindows();
  EXPECT_EQ(wm_->GetTopModal(), screen_);

  Dialog("Button{ name = 'up', w = 10, h = 10, sendToParent = true }");
  TButton* up = Find<TButton>("up");
  up->SetAction(new PopDialog());
  EXPECT_TRUE(up->SendPress());
  bool pressed = false;
  for (const std::string& n : Notes()) pressed = pressed || n == "3:up";
  EXPECT_TRUE(pressed);
}

TEST_F(ButtonTest, LuaCommandLearnsTheButtonNameAsAValue) {
  // The name would end a long bracket if it were spliced into Lua text.
  Dialog("Button{ name = 'odd]]name', w = 10, h = 10, command = function() first = GetButtonName() end },\n"
         "Button{ name = 'later', w = 10, h = 10 },\n"
         "Window{ name = 'plain', w = 1, h = 1 }");
  ASSERT_TRUE(Run("SetCommand('later', function() second = GetButtonName() end)\n"
                  "SetCommand('plain', function() third = true end)"));
  // The script is not waiting: a command waits in its queue until the script takes it.
  const char* const kRunQueued = "for _, c in ipairs(gCommandQueue) do c() end; gCommandQueue = {}";
  Press(Find<TButton>("odd]]name"));
  EXPECT_EQ(Notes(), (NoteList{"8:LuaAction:odd]]name", "3:odd]]name"}));
  ASSERT_TRUE(Run(kRunQueued));
  EXPECT_EQ(Str("first"), "odd]]name");
  Press(Find<TButton>("later"));
  ASSERT_TRUE(Run(kRunQueued));
  EXPECT_EQ(Str("second"), "later");
  EXPECT_TRUE(Eval("third == nil"));
}

TEST_F(ButtonTest, ClickAndRolloverSoundsPlayOnlyWhenFound) {
  sounds_.missing.insert("gone.ogg?inmemory");
  Dialog("Button{ name = 's', w = 10, h = 10, sound = 'click.ogg', rolloversound = 'gone.ogg' }");
  TButton* s = Find<TButton>("s");
  EXPECT_EQ(s->GetSound(1), str("click.ogg?inmemory"));
  EXPECT_TRUE(s->GetSound(2).IsEmpty());
  EXPECT_NE(LogText().find("gone.ogg?inmemory"), std::string::npos);
  s->OnMouseMove(TPoint(1, 1));
  Press(s);
  EXPECT_EQ(sounds_.played, (std::vector<std::string>{"click.ogg?inmemory"}));
  ASSERT_TRUE(Run("PlaySound('boom.ogg')"));
  EXPECT_EQ(sounds_.played.back(), "boom.ogg");
}

}  // namespace
}  // namespace QB50::test
