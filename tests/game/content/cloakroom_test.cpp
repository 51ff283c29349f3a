// The cloakroom: its digit texts, choosing a cell, turning digits with their knobs, opening a cell, and its
// dials kept through the scene's record.
#include <gtest/gtest.h>

#include "core/ui/script.h"
#include "game/content/cloakroom.h"
#include "game/scene/save_buffer.h"
#include "game/scene/text_object.h"
#include "tests/game/content/take_fixture.h"

namespace QB50::test {
namespace {

// These cases play the cloakroom's locks the way the scene does, through script calls that choose
// a cell and turn a digit. SetUp writes a room with codes and starting dials, and the tests then
// read back the dials, the digit texts on show and the state of luggage_control. That state is
// "password" while the chosen cell is locked and "opened_cell" once its dial equals its code. The
// last case leaves the room and comes back to show that the dials are kept in the record while the
// choice of cell is not.
std::string Digit(int n) { return "<object type=\"TTextObject\" id=\"pass_txt" + std::to_string(n) + "\"/>"; }

class CloakroomTest : public TakeTest {
 public:
  // The markup holds the special cases on purpose: "gapped" has no pass_txt1, cell 3 has two
  // codes, cell 5 starts on its code, and cell 7 has a dial but no code. The files must be written
  // before NewGame starts the game on them.
  void SetUp() override {
    TakeTest::SetUp();
    WriteTakeGame(R"(
      <object type="TCloakRoom" id="gapped"><objects>)" + Digit(0) + Digit(2) + R"(</objects></object>
      <object type="TCloakRoom" id="room"><objects>)" + Digit(0) + Digit(1) + Digit(2) + Digit(3) + R"(
        <object type="TTextObject" id="number_txt"/>
        <object type="TImageObject" id="knob0"><states><st id="normal"/><st id="visible"/></states></object></objects>
        <passes><password num="3" pass="4000"/><password num="5" pass="1234"/><password num="3" pass="9999"/></passes>
        <start_passes><password num="3" pass="0000"/><password num="5" pass="1234"/><password num="7" pass="0090"/>
        </start_passes></object>
      <object type="TImageObject" id="luggage_control" st="none"><states><st id="none"/><st id="password"/><st id="opened_cell"/>
        </states></object>)",
                  "");
    NewGame();
  }
  TCloakRoom* Cloakroom() { return dynamic_cast<TCloakRoom*>(Room("room")); }
  void Lua(const std::string& code) { Screen()->GetScene(0)->Script()->DoLuaString(str(code.c_str())); }
  // Joins the digits on show, which can differ from the stored dial, as when no cell is chosen.
  std::string Digits() {
    std::string out;
    for (TTextObject* text : Cloakroom()->digitTexts) out += text->Text().CStr();
    return out;
  }
  std::string Control() { return StateOf(Room("luggage_control")); }
};

TEST_F(CloakroomTest, CellsOpenWhenTheirDialsMatchTheirCodes) {
  ASSERT_NE(Cloakroom(), nullptr);
  EXPECT_EQ(Cloakroom()->digitTexts.size(), 4u);
  // Digit texts are collected from 0 up to the first missing number, so pass_txt2 behind the gap
  // is not counted.
  EXPECT_EQ(dynamic_cast<TCloakRoom*>(Room("gapped"))->digitTexts.size(), 1u);
  EXPECT_EQ(Cloakroom()->codes.at(3), str("4000"));  // the first entry of a number stays

  // Turning before a cell is chosen changes the digits only.
  Lua("OnKnobMouseDown(1)");
  EXPECT_EQ(Cloakroom()->dials.at(3), str("0000"));
  EXPECT_EQ(Control(), "none");

  Lua("ChooseCloakroom(5)");
  // The dial already equals the code, so choosing the cell opens it without a turn.
  EXPECT_EQ(Control(), "opened_cell");
  EXPECT_EQ(Digits(), "1234");
  EXPECT_EQ(dynamic_cast<TTextObject*>(Room("number_txt"))->Text(), str("5"));

  // Cell 3 opens on the fourth turn of its first digit; the knob alternates.
  Lua("ChooseCloakroom(3)");
  EXPECT_EQ(Control(), "password");
  EXPECT_EQ(Digits(), "0000");
  const char* knob[] = {"visible", "normal", "visible", "normal"};
  for (int turn = 1; turn <= 4; ++turn) {
    // Checked before each turn: the dial reads 0000, 1000, 2000 and 3000 here, and the turn to
    // 4000 opens the cell.
    EXPECT_EQ(Control(), "password") << turn;
    Lua("OnKnobMouseDown(0)");
    EXPECT_EQ(StateOf(Room("knob0")), knob[turn - 1]);
  }
  EXPECT_EQ(Cloakroom()->dials.at(3), str("4000"));
  EXPECT_EQ(Control(), "opened_cell");
  // An index outside the digits turns nothing.
  Lua("OnKnobMouseDown(4)");
  // With four digits the valid indexes are 0 to 3, so 4 is the first one outside.
  EXPECT_EQ(Digits(), "4000");

  // 9 turns to 0, then to 1; a cell without a dial shows the default digits.
  Lua("ChooseCloakroom(7)");
  // Index 2 of 0090 is the 9. It wraps to 0 without a carry into its neighbour.
  Lua("OnKnobMouseDown(2)");
  EXPECT_EQ(Digits(), "0000");
  Lua("OnKnobMouseDown(2)");
  EXPECT_EQ(Cloakroom()->dials.at(7), str("0010"));
  Lua("ChooseCloakroom(8)");
  EXPECT_EQ(Digits(), "6285");
}

TEST_F(CloakroomTest, TheDialsComeBackWithTheSceneAndACutRecordFails) {
  Lua("ChooseCloakroom(3)");
  Lua("OnKnobMouseDown(0)");
  // Walking away and back rebuilds the room, so what is checked next comes from the saved record.
  ASSERT_TRUE(Walk("step_up"));
  ASSERT_TRUE(Walk("step_down"));
  ASSERT_NE(Cloakroom(), nullptr);
  EXPECT_EQ(Cloakroom()->dials.at(3), str("1000"));
  EXPECT_EQ(Cloakroom()->selected, -1);
  EXPECT_EQ(Cloakroom()->digitTexts.size(), 4u);
  Lua("ChooseCloakroom(3)");
  EXPECT_EQ(Digits(), "1000");
  // One turn was made before leaving, so three more bring 1000 to 4000.
  for (int i = 0; i < 3; ++i) Lua("OnKnobMouseDown(0)");
  EXPECT_EQ(Control(), "opened_cell");

  TSaveBuffer buffer;
  Cloakroom()->SaveState(buffer);
  TSaveBuffer cut;
  // Dropping the last two bytes leaves a record that ends too early, which LoadState must report
  // by returning false.
  cut.Assign(buffer.Data(), buffer.Size() - 2);
  TCloakRoom fresh;
  EXPECT_FALSE(fresh.LoadState(cut));
  TSaveBuffer whole;
  whole.Assign(buffer.Data(), buffer.Size());
  // The object whose load just failed can still take a full record.
  EXPECT_TRUE(fresh.LoadState(whole));
  EXPECT_EQ(fresh.dials.at(3), str("4000"));
}

}  // namespace
}  // namespace QB50::test
