// The knob that scrolls a target, the text kept on screen, the edit that takes only allowed characters and the
// area that gives the screen its cursor back.
#include <gtest/gtest.h>

#include <fstream>

#include "core/runtime/input_event.h"
#include "game/content/interface_objects.h"
#include "tests/game/content/take_fixture.h"

namespace QB50::test {
namespace {

class InterfaceObjectsTest : public TakeTest {
 public:
  void SetUp() override {
    TakeTest::SetUp();
    std::ifstream font(TEST_FONT_FILE, std::ios::binary);
    Write("font.mvec", std::string(std::istreambuf_iterator<char>(font), {}));
    WriteTakeGame(R"(<object type="TImageObject" id="scrolled" p="7,300"/><object type="TImageObject" id="still" p="1,1"/>
      <object type="TDragMoveKnobImage" id="k1" f="box" p="100,100" range="200,0"/>
      <object type="TDragMoveKnobImage" id="k2" f="box" p="50,50" range="0,200" target="scrolled" target_range="0,400"
        scroll_step="40" state_up="up" state_down="down"><states><st id="up"/><st id="down"/></states></object>
      <object type="TDragMoveKnobImage" id="k3" f="box" p="10,10" range="0,100" target="still" target_start="5,5"
        state_up="up"><states><st id="up"/></states></object>
      <object type="TInScreenTextObject" id="tip" fn="$font.mvec" sz="400,60" padding="10"/>
      <object type="TAllowTextEditObject" id="label" fn="$font.mvec" sz="400,30" edit_length="12" allow_chars="xyz">
        <states><st id="idle"/><st id="OnChar"/><st id="Enter"/></states></object>
      <object type="CursorDragRestoreObject" id="restore" f="box" ht="r"/>)",
                  "", "<tasks/>", kInventory,
                  R"(<object type="TImageObject" id="hide_button_layer"><states><st id="lock"/><st id="unlock"/>
                     </states></object>)");
    Write("strings.xml", "<Workbook><Table>" + Row("allow_print_chars_array", "abcdefghijklmnopqrstuvwxyz\xC3\xA9") +
                             "</Table></Workbook>");
    ASSERT_TRUE(strings_.Load(str(Name("strings.xml").c_str())));
    IndexAssets();
    NewGame();
  }
  TDragMoveKnobImage* Knob(const char* id) { return dynamic_cast<TDragMoveKnobImage*>(Room(id)); }
  static TVec2 World(TSceneObject* object) { return TVec2(object->WorldTransform()[2].x, object->WorldTransform()[2].y); }
  // A key as the window delivers it to the focused object.
  static str Key(int code) { return code == kKeyPaste ? str(std::string(1, char(kKeyPaste)).c_str()) : str(std::string(1, char(code)).c_str()); }
};

TEST_F(InterfaceObjectsTest, TheKnobFollowsItsTrackAndScrollsItsTarget) {
  TDragMoveKnobImage* k1 = Knob("k1");
  ASSERT_NE(k1, nullptr);
  EXPECT_FLOAT_EQ(k1->origin.x, 100);
  k1->DragOver(TPoint(150, 130), nullptr);
  EXPECT_FLOAT_EQ(k1->value.x, 0.25f);
  EXPECT_FLOAT_EQ(k1->value.y, 0);
  EXPECT_FLOAT_EQ(World(k1).y, 100);
  k1->DragOn(TPoint(400, 100), nullptr);
  EXPECT_FLOAT_EQ(World(k1).x, 300);
  EXPECT_FLOAT_EQ(k1->value.x, 1);
  k1->DragOver(TPoint(20, 20), nullptr);
  EXPECT_FLOAT_EQ(k1->value.x, 0);

  // A target range of 0, 400 with step 40: each step up is a tenth, 20 pixels of knob and 40 of target.
  TDragMoveKnobImage* k2 = Knob("k2");
  TSceneObject* scrolled = Room("scrolled");
  EXPECT_FLOAT_EQ(World(scrolled).y, 0);  // placed at its start by the load
  k2->SetObjectState(str("up"));
  EXPECT_FLOAT_EQ(k2->value.y, 0.1f);
  EXPECT_FLOAT_EQ(World(k2).y, 70);
  EXPECT_FLOAT_EQ(World(scrolled).y, 40);
  EXPECT_FLOAT_EQ(k2->value.x, 0);  // no range across
  EXPECT_EQ(StateOf(k2), "up");
  for (int i = 0; i < 12; ++i) k2->SetObjectState(str("up"));
  EXPECT_FLOAT_EQ(k2->value.y, 1);
  EXPECT_FLOAT_EQ(World(scrolled).y, 400);
  k2->SetObjectState(str("down"));
  EXPECT_NEAR(k2->value.y, 0.9f, 1e-5);

  // "p:" scrolls until the target's own position reaches the point on the knob's axis.
  k2->OnMessage(str("p:0,200"));
  EXPECT_NEAR(World(scrolled).y, 200, 1e-3);
  for (const char* ignored : {"p:12", "q:0,100", "p:"}) {
    k2->OnMessage(str(ignored));
    EXPECT_NEAR(World(scrolled).y, 200, 1e-3) << ignored;
  }
  k2->OnMessage(str("p:nothing"));  // no two numbers: the point 0, 0
  EXPECT_NEAR(World(scrolled).y, 0, 1e-3);

  // Without a target range the knob ignores its step states (still entered) and the messages.
  TDragMoveKnobImage* k3 = Knob("k3");
  EXPECT_FLOAT_EQ(World(Room("still")).x, 5);
  k3->SetObjectState(str("up"));
  k3->OnMessage(str("p:100,100"));
  EXPECT_EQ(StateOf(k3), "up");
  EXPECT_FLOAT_EQ(k3->value.y, 0);
}

TEST_F(InterfaceObjectsTest, TheKnobMessageAndPairsNeedTwoFiniteNumbers) {
  struct Case {
    const char* text;
    bool message;
    float x, y;
  };
  for (const Case& c : {Case{"p:1,2", true, 1, 2}, Case{"p:1.5, -3", true, 1.5f, -3}, Case{"p:1e999,2", true, 0, 0},
                        Case{"p:nan,1", true, 0, 0}, Case{"p:1,2,3", true, 0, 0}, Case{"p:1,x", true, 0, 0},
                        Case{"p:12", false, 0, 0}, Case{"P:1,2", false, 0, 0}}) {
    TVec2 p(9, 9);
    EXPECT_EQ(ParseKnobMessage(str(c.text), &p), c.message) << c.text;
    EXPECT_FLOAT_EQ(p.x, c.x) << c.text;
    EXPECT_FLOAT_EQ(p.y, c.y) << c.text;
  }
}

TEST_F(InterfaceObjectsTest, TheTextStaysOnScreenWithItsPadding) {
  auto* tip = dynamic_cast<TInScreenTextObject*>(Room("tip"));
  ASSERT_NE(tip, nullptr);
  tip->SetText(str("A hint of some length"));
  tip->SetPosition(TVec2(0, 0));
  const TRect& b = tip->TextBounds();
  const int hw = (b.right - b.left) / 2, hh = (b.bottom - b.top) / 2;
  ASSERT_GT(hw, 0);
  EXPECT_FLOAT_EQ(tip->Position().x, float(10 + hw));
  EXPECT_FLOAT_EQ(tip->Position().y, float(10 + hh));
  EXPECT_FLOAT_EQ(World(tip).x, float(10 + hw));
  tip->SetPosition(TVec2(2000, 2000));
  EXPECT_FLOAT_EQ(tip->Position().x, float(1024 - hw - 10));
  EXPECT_FLOAT_EQ(tip->Position().y, float(768 - hh - 10));
  tip->SetPosition(TVec2(500, 300));
  EXPECT_FLOAT_EQ(tip->Position().x, 500);
}

TEST_F(InterfaceObjectsTest, TheEditTakesAllowedCharactersUpToItsLength) {
  auto* edit = dynamic_cast<TAllowTextEditObject*>(Room("label"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->allowChars, str("xyz"));  // kept, but the string table decides
  edit->OnKeyChar(Key('a'));
  EXPECT_TRUE(edit->EditedText().IsEmpty());  // not being edited
  edit->SetFocus();
  for (int i = 0; i < 11; ++i) edit->OnKeyChar(Key('a'));
  edit->SetObjectState(str("idle"));
  edit->OnKeyChar(Key('1'));
  EXPECT_EQ(StateOf(edit), "OnChar");
  edit->OnKeyChar(Key('b'));
  edit->OnKeyChar(Key('c'));
  EXPECT_EQ(edit->EditedText(), str("aaaaaaaaaaab"));
  edit->OnKeyChar(Key(kKeyBackspace));
  EXPECT_EQ(edit->Text(), str("aaaaaaaaaaa"));

  // A paste is filtered and replaces the whole text, longer than the edit's length too; characters stay whole
  // (a lone lead byte or continuation byte is no allowed character).
  app_.clipboard = "x-\xC3\xA9t\xC3\xA9 1234 \xA9" "abcdefghijklmnopqrstuvwxyz\xC3";
  edit->OnKeyChar(Key(kKeyPaste));
  EXPECT_EQ(edit->EditedText(), str("x\xC3\xA9t\xC3\xA9" "abcdefghijklmnopqrstuvwxyz"));
  EXPECT_EQ(edit->Text(), edit->EditedText());
  // Typing still stops at the edit's length.
  edit->OnKeyChar(Key('q'));
  EXPECT_EQ(edit->EditedText().Length(), 30);
  app_.clipboard.clear();
  edit->OnKeyChar(Key(kKeyPaste));
  EXPECT_EQ(edit->EditedText().Length(), 30);

  // Escape puts back what was there when editing began; Enter keeps the new text.
  edit->OnKeyChar(Key(kKeyEscape));
  EXPECT_FALSE(edit->IsFocused());
  EXPECT_TRUE(edit->Text().IsEmpty());
  edit->SetFocus();
  edit->OnKeyChar(Key('z'));
  edit->OnKeyChar(Key(kKeyEnter));
  EXPECT_EQ(StateOf(edit), "Enter");
  EXPECT_EQ(edit->Text(), str("z"));
  EXPECT_FALSE(edit->IsFocused());
}

TEST_F(InterfaceObjectsTest, TheRestoreAreaGivesTheScreenItsButtonsBack) {
  Panel("hide_button_layer")->SetObjectState(str("lock"));
  Room("restore")->OnMouseMove(TPoint(0, 0));
  EXPECT_EQ(State("hide_button_layer"), "unlock");
}

}  // namespace
}  // namespace QB50::test
