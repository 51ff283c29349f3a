// Text edits made by dialog scripts: typing within the length, ignored and refused characters, the password
// display, Backspace and Delete at the ends, paste with control characters, Tab through the edit group, Enter
// reaching the default button, and the caret blink.
#include "core/ui/text_edit.h"

#include <gtest/gtest.h>

#include "core/render/text_graphic.h"
#include "core/ui/modal_window.h"
#include "tests/core/ui/widget_fixture.h"

namespace QB50::test {
namespace {

// Notes the refused edits it is told of.
class NoteEdit : public TTextEdit {
 public:
  static void* ClassId() { return static_cast<TWindow*>(new NoteEdit()); }
  bool IsKindOf(TWindowClassId id) const override { return id == &NoteEdit::ClassId || TTextEdit::IsKindOf(id); }
  bool AllowEdit(int kind, int character) override {
    if (kind == kRefused) refused.push_back(character);
    return TTextEdit::AllowEdit(kind, character);
  }
  std::vector<int> refused;
};

class TextEditTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    wm_->RegisterWindowType(str("NoteEdit"), reinterpret_cast<TWindowClassId>(&NoteEdit::ClassId));
  }
  static bool Type(TTextEdit* e, const std::string& text) {
    bool handled = true;
    for (unsigned char c : text) handled = e->OnChar(str(unsigned(c)));
    return handled;
  }
  NoteEdit* Edit(const char* name) { return static_cast<NoteEdit*>(Find<TTextEdit>(name)); }
  std::string Shown(TTextEdit* e) { return e->TText::GetLabel().CStr(); }
};

TEST_F(TextEditTest, TypingKeepsToTheLengthAndDropsIgnoredCharacters) {
  Dialog("NoteEdit{ name = 'e', w = 200, h = 20, length = 3, ignore = '-' },\n"
         "NoteEdit{ name = 'ascii', w = 200, h = 20, utf8 = false, label = 'HELLO' }");
  NoteEdit* e = Edit("e");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(Type(e, "ab"));
  EXPECT_TRUE(Type(e, "-"));
  EXPECT_TRUE(Type(e, "c"));
  EXPECT_FALSE(Type(e, "d"));
  EXPECT_EQ(e->GetLabel(), str("abc"));
  EXPECT_EQ(e->refused, (std::vector<int>{'d'}));
  EXPECT_EQ(Notes(), (NoteList{"7:e", "7:e", "7:e", "7:e"}));  // the dropped "-" counts as a change

  // The label is the text, never translated; a character above 127 is refused without "utf8".
  NoteEdit* ascii = Edit("ascii");
  EXPECT_EQ(ascii->GetLabel(), str("HELLO"));
  EXPECT_FALSE(ascii->OnChar(str(0xE9u)));
  EXPECT_TRUE(e->OnChar(str(unsigned('\x01'))));  // control characters post a change and change nothing
  EXPECT_EQ(e->GetLabel(), str("abc"));
}

// Typed characters that the text markup would read as a tag or an escape are shown as typed.
TEST_F(TextEditTest, TypedMarkupIsShownAsTyped) {
  Dialog("NoteEdit{ name = 'e', w = 400, h = 20, length = 20 }");
  NoteEdit* e = Edit("e");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(Type(e, "a<center>b\\<br>c"));
  EXPECT_EQ(e->GetLabel(), str("a<center>b\\<br>c"));
  ASSERT_NE(e->GetTextGraphic(), nullptr);
  EXPECT_EQ(Shown(e), "a\\<center>b\\\\\\<br>c");
  EXPECT_EQ(e->GetTextGraphic()->GetLineCount(), 1);
}

TEST_F(TextEditTest, PasswordShowsAsterisksAndCaretKeysEditInPlace) {
  Dialog("NoteEdit{ name = 'p', w = 200, h = 20, password = true, label = 'abc' }");
  NoteEdit* p = Edit("p");
  EXPECT_EQ(Shown(p), "***");
  EXPECT_EQ(p->GetLabel(), str("abc"));
  Notes();
  // Delete at the end changes nothing; Left twice, Delete removes the "b".
  EXPECT_TRUE(p->OnKeyDown(kKeyDelete, 0));
  EXPECT_EQ(p->GetLabel(), str("abc"));
  EXPECT_TRUE(p->OnKeyDown(kKeyLeft, 0));
  EXPECT_TRUE(p->OnKeyDown(kKeyLeft, 0));
  EXPECT_TRUE(p->OnKeyDown(kKeyDelete, 0));
  EXPECT_EQ(p->GetLabel(), str("ac"));
  EXPECT_TRUE(Notes().empty());  // Delete posts no change
  // Backspace removes the "a"; at the start it posts nothing.
  EXPECT_TRUE(p->OnChar(str(unsigned(kKeyBackspace))));
  EXPECT_EQ(p->GetLabel(), str("c"));
  EXPECT_EQ(p->GetCaret(), 0);
  EXPECT_FALSE(p->OnChar(str(unsigned(kKeyBackspace))));
  EXPECT_EQ(Notes(), (NoteList{"7:p"}));
  EXPECT_EQ(p->refused, (std::vector<int>{kKeyDelete, kKeyBackspace}));
  // Plain letter keys stay with the edit; with control held they go on.
  EXPECT_TRUE(p->OnKeyDown('Q', 0));
  EXPECT_FALSE(p->OnKeyDown('Q', kModControl));
  EXPECT_FALSE(p->OnKeyDown('z', 0));
}

TEST_F(TextEditTest, PasteStripsControlsAndIgnoredCharactersAndReplacesTheText) {
  Dialog("NoteEdit{ name = 'e', w = 200, h = 20, label = 'old', ignore = 'x' },\n"
         "NoteEdit{ name = 'ascii', w = 200, h = 20, utf8 = false, label = 'keep' }");
  app_.clipboard = str("a\tbx\nc");
  EXPECT_TRUE(Edit("e")->OnKeyDown('V', kModControl));
  EXPECT_EQ(Edit("e")->GetLabel(), str("abc"));
  EXPECT_EQ(Edit("e")->GetCaret(), 3);
  EXPECT_EQ(Notes(), (NoteList{"7:e"}));
  // Cut to the length before the stripping: "0123456789" of the twelve characters.
  app_.clipboard = str("0123456789AB");
  EXPECT_TRUE(Edit("e")->OnKeyDown(kKeyPaste, 0));
  EXPECT_EQ(Edit("e")->GetLabel(), str("0123456789"));
  // Non-ASCII text does not reach an ASCII-only edit.
  app_.clipboard = str("caf\xC3\xA9");
  EXPECT_TRUE(Edit("ascii")->OnKeyDown(kKeyPaste, 0));
  EXPECT_EQ(Edit("ascii")->GetLabel(), str("keep"));
}

TEST_F(TextEditTest, TabMovesThroughTheGroupSkippingHiddenEdits) {
  Dialog("TextEdit{ name = 'e1', w = 100, h = 20 },\n"
         "Window{ name = 'box', w = 100, h = 100, TextEdit{ name = 'e2', w = 100, h = 20 } },\n"
         "TextEdit{ name = 'e3', w = 100, h = 20 }");
  TTextEdit* e[3] = {Find<TTextEdit>("e1"), Find<TTextEdit>("e2"), Find<TTextEdit>("e3")};
  ASSERT_TRUE(e[0]->GetGroup());
  EXPECT_EQ(e[0]->GetGroup(), e[2]->GetGroup());
  EXPECT_EQ(*e[0]->GetGroup(), (TTextEdit::Group{e[0], e[1], e[2]}));
  wm_->SetFocus(e[1]);
  EXPECT_FALSE(e[1]->OnChar(str(unsigned(kKeyTab))));
  EXPECT_EQ(wm_->GetFocus(), e[2]);
  e[2]->OnChar(str(unsigned(kKeyTab)));
  EXPECT_EQ(wm_->GetFocus(), e[0]);
  ASSERT_TRUE(Run("SetWindowVisible('e1', false)"));
  e[2]->OnChar(str(unsigned(kKeyTab)));
  EXPECT_EQ(wm_->GetFocus(), e[1]);
  // A deleted edit leaves the group.
  ASSERT_TRUE(Run("DestroyWindow('e3')"));
  wm_->FlushDestroyedWindows();
  EXPECT_EQ(*e[0]->GetGroup(), (TTextEdit::Group{e[0], e[1]}));
}

TEST_F(TextEditTest, EnterReachesTheDefaultButtonAndEscapeIsPassedOn) {
  Dialog("TextEdit{ name = 'e', w = 100, h = 20 },\n"
         "Button{ name = 'ok', y = 30, w = 10, h = 10, default = true }");
  TTextEdit* e = Find<TTextEdit>("e");
  EXPECT_FALSE(e->OnChar(str(unsigned(kKeyEscape))));
  wm_->SetFocus(e);
  Notes();
  Send(kEventChar, 0, 0, kKeyEnter);
  EXPECT_EQ(Notes(), (NoteList{"2:", "3:ok"}));  // the dialog's default action, then the button's press
}

TEST_F(TextEditTest, TheFocusedEditBlinksItsCaretEvery800Milliseconds) {
  Dialog("TextEdit{ name = 'e', w = 100, h = 20, label = 'ab' },\n"
         "TextEdit{ name = 'other', w = 100, h = 20, label = 'cd', y = 30 }");
  TTextEdit* e = Find<TTextEdit>("e");
  TTextEdit* other = Find<TTextEdit>("other");
  e->OnKeyDown(kKeyLeft, 0);
  wm_->SetFocus(e);
  // The edit's clock started at its creation, at application time 1000.
  for (const auto& [now, shown] : std::vector<std::pair<int32_t, std::string>>{
           {1000, "ab"}, {1400, "ab"}, {1401, "a<cursor>b"}, {1799, "a<cursor>b"}, {1800, "ab"}, {2201, "a<cursor>b"}}) {
    gTestNow = now;
    e->Animate();
    other->Animate();
    EXPECT_EQ(Shown(e), shown) << now;
    EXPECT_EQ(e->IsCaretShown(), shown != "ab") << now;
    EXPECT_EQ(Shown(other), "cd") << now;  // only the focused edit blinks
  }
  EXPECT_EQ(e->GetLabel(), str("ab"));
}

}  // namespace
}  // namespace QB50::test
