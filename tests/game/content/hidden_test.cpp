// Hidden-object screens: finding objects reports them to the hidden task and the panel follows on the next
// update; the picture and word panels lay their entries out; the hint button's countdown and the hint; the
// default task name, the cursor image, loading and the exit.
#include <gtest/gtest.h>

#include "game/scene/save_buffer.h"
#include "tests/game/content/hidden_fixture.h"

namespace QB50::test {
namespace {

using Strings = std::vector<std::string>;

TEST_F(HiddenTest, AClickReportsTheFindAndTheNextUpdateShowsIt) {
  WriteHiddenGame(Hidden("cup", 100, "THiddenObject", "group=\"cups,things\"") + Hidden("pen", 300) +
                  Hidden("jar", 500, "TCursorHiddenObject", "cursor=\"look\""));
  EnterHidden();
  ASSERT_NE(Hidden(), nullptr);
  // The activation filled the panel: one picture entry per condition, the fourth left out.
  EXPECT_EQ(StateOf(Entry("e0")), "normal");
  EXPECT_EQ(Entry<THiddenPanelObject>("e1")->frameroot, str("pen"));
  EXPECT_EQ(StateOf(Entry("e3")), "invisible");
  EXPECT_EQ(Entry<THiddenPanelObject>("e3")->hidden, kEntryInvisible);
  ASSERT_NE(Entry("e0")->CurrentFrame(), nullptr);
  EXPECT_EQ(Entry("e0")->CurrentFrame()->id, str("cup_contour"));

  Click(Picture("cup"));
  // The inventory event ran for the first group name, the task event satisfied the condition, and every
  // hidden-object screen waits for its refresh; the picture itself has not changed yet.
  EXPECT_EQ(Items(), Strings{"cups/cup/1/1"});
  EXPECT_TRUE(Satisfied("cup"));
  EXPECT_TRUE(Hidden()->refresh);
  EXPECT_EQ(StateOf(Picture("cup")), "normal");
  EXPECT_EQ(StateOf(Picture("cup")->Children().FindById(str("particle"))), "start");
  Hidden()->Update(15);
  EXPECT_FALSE(Hidden()->refresh);
  EXPECT_EQ(StateOf(Picture("cup")), "find_success");
  EXPECT_EQ(StateOf(Entry("e0")), "find_success");
  EXPECT_EQ(StateOf(Entry("e0")->Children().FindById(str("particle"))), "start");
  // The word entry crosses its word out.
  EXPECT_EQ(StateOf(Entry("w0")->Children().FindById(str("line"))), "line");

  // A second click on a found object reports it again; the condition stays satisfied.
  Click(Picture("cup"));
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(Items()[0].substr(0, 10), "cups/cup/2");
  // An object with an empty group reports an empty item name (which the inventory does not take); then one that
  // keeps the action-click cursor.
  Click(Picture("pen"));
  EXPECT_EQ(Items().size(), 1u);
  EXPECT_TRUE(Satisfied("pen"));
  Click(Picture("jar"));
  // The last find completed the task: its herb is in the inventory.
  EXPECT_TRUE(Task("Hidden_hid").complete);
  EXPECT_EQ(Items().back(), "herb/herb/1/1");
  Hidden()->Update(15);
  for (const char* id : {"cup", "pen", "jar"}) EXPECT_EQ(StateOf(Picture(id)), "find_success") << id;
}

TEST_F(HiddenTest, PicturesAndWordsAreLaidOutAndScroll) {
  WriteHiddenGame(Hidden("cup", 100) + Hidden("pen", 300) + Hidden("jar", 500), "", R"(hidden type="THiddenScreen")",
                  700, R"(<tasks><task id="Hidden_hid"><condition><ho_found item="cup"/><ho_found item="wide"/>
                  <ho_found item="jar"/></condition></task></tasks>)");
  EnterHidden();
  auto* box = dynamic_cast<THiddensBoxObject*>(Panel("HiddensBox"));
  ASSERT_NE(box, nullptr);
  // Entries are placed last to first in rows 652 wide: the jar (40 wide) opens the first row after a gap of 10,
  // the wide entry (700) does not fit and starts a new row, without gap, as does the cup after it.
  EXPECT_EQ(box->rows, 3);
  EXPECT_EQ(Entry("e2")->Position().y, 700);
  EXPECT_EQ(Entry("e1")->Position().y, 730);
  // Its row was stretched when the next one began: S = 652 - 10 - 710, K = 652 / 710.
  EXPECT_FLOAT_EQ(Entry("e1")->Position().x, (350 - 68.0f / 2) * (652.0f / 710));
  EXPECT_EQ(Entry("e0")->Position().y, 760);
  // A one-entry row is stretched: S = 652 - 10 - 60 = 582, K = 652 / 60; the jar was at 30.
  EXPECT_FLOAT_EQ(Entry("e2")->Position().x, (30 + 582.0f / 2) * (652.0f / 60));
  // The unused entry keeps its place.
  EXPECT_EQ(Entry("e3")->Position().x, 0);

  // Words: the string table's label in the panel's format, on a grid of one per row ("inventory_row" 0 counts
  // as 1), last to first.
  auto* cup = Entry<THiddenPanelText>("w0");
  ASSERT_NE(cup, nullptr);
  EXPECT_EQ(cup->Text(), str("~Teacup~"));
  EXPECT_EQ(Entry("w2")->Position().y, 20);
  EXPECT_EQ(Entry("w0")->Position().y, 80);
  // The strike line (10 wide) is stretched to the word's width.
  TSceneObject* line = cup->Children().At(0);
  const float word = float(cup->TextBounds().right - cup->TextBounds().left);
  ASSERT_GT(word, 10);
  EXPECT_FLOAT_EQ(line->Scale().x, word / 10);
  EXPECT_EQ(line->Scale().y, 1);

  // Scrolling: up at the top does nothing; down moves a row while the rows counted (never reset by a layout)
  // show fewer than the four entries; "small" goes back to the top.
  const struct {
    const char* state;
    int startLine;
    float y;
  } steps[] = {{"shift_up", 0, 0}, {"shift_down", 1, -30}, {"shift_up", 0, 0}, {"small", 0, 0}};
  for (const auto& s : steps) {
    box->SetObjectState(str(s.state));
    EXPECT_EQ(box->startLine, s.startLine) << s.state;
    EXPECT_EQ(box->Position().y, s.y) << s.state;
  }
  EXPECT_EQ(box->rows, 1);
  EXPECT_EQ(box->clipRect.top, 688);
  box->SetObjectState(str("full"));
  EXPECT_EQ(box->rows, 11);
  EXPECT_EQ(box->clipRect.top, 38);
  // The clip rectangle is the box's own field, shared by every entry.
  EXPECT_EQ(Entry("e0")->ClipRect(), &box->clipRect);
}

TEST_F(HiddenTest, TheHintCountdownShowsWholeSecondsAndEnablesTheButton) {
  WriteHiddenGame(Hidden("cup", 100) + Hidden("pen", 300) + Hidden("jar", 500));
  EnterHidden();
  game.hiddenHintTime = 5000;
  THiddenScreen* screen = Hidden();
  auto* text = Entry<TTextObject>("hint_timer");
  ASSERT_NE(text, nullptr);
  Storage("hint_timer") = 2000;
  const struct {
    double step;
    int left;
    const char* text;  // null: unchanged
    const char* timer;
    const char* button;
  } easy[] = {
      {15, 1985, "[00:01]", "visible", "disabled"},
      {900, 1085, nullptr, "visible", "disabled"},  // still one whole second: no new text
      {1000, 85, "[00:00]", "invisible", "disabled"},
      {5, 80, nullptr, "invisible", "normal"},  // 80 ms or less already enables
      {100, 0, nullptr, "invisible", "normal"},  // at 0 nothing new is written
  };
  for (const auto& c : easy) {
    text->SetText(str("unchanged"));
    screen->Update(c.step);
    EXPECT_EQ(Storage("hint_timer"), c.left) << c.step;
    EXPECT_EQ(text->Text(), str(c.text ? c.text : "unchanged")) << c.left;
    EXPECT_EQ(StateOf(Entry("hint_timer")), c.timer) << c.left;
    EXPECT_EQ(StateOf(Entry("hint_btn")), c.button) << c.left;
  }
  // The hint lights the first unfound object and adds the hint time to what is left, twice in a row too.
  screen->Hint();
  EXPECT_EQ(StateOf(Picture("cup")->Children().FindById(str("hint"))), "start");
  EXPECT_EQ(Storage("hint_timer"), 5000);
  screen->Hint();
  EXPECT_EQ(Storage("hint_timer"), 10000);
  screen->Update(15);
  EXPECT_EQ(StateOf(Entry("hint_btn")), "disabled");

  // Hard mode: no hints, no text, but the time still runs.
  game.difficulty = 0;
  screen->Update(1000);
  EXPECT_EQ(Storage("hint_timer"), 8985);
  EXPECT_EQ(Storage("last_time"), -1);
  EXPECT_EQ(StateOf(Entry("hint_timer")), "invisible");
  screen->Hint();
  EXPECT_EQ(Storage("hint_timer"), 8985);

  // All found: the button stays off even at 0 ms.
  game.difficulty = 1;
  for (const char* id : {"cup", "pen", "jar"}) Click(Picture(id));
  screen->Update(20000);
  EXPECT_EQ(Storage("hint_timer"), 0);
  EXPECT_EQ(Storage("last_time"), -1);
  EXPECT_EQ(StateOf(Entry("hint_btn")), "disabled");
  EXPECT_EQ(StateOf(Entry("hint_timer")), "invisible");
}

TEST_F(HiddenTest, TheHintedLastConditionLeavesTheButtonUsable) {
  WriteHiddenGame(Hidden("cup", 100) + Hidden("pen", 300) + Hidden("jar", 500));
  EnterHidden();
  Click(Picture("cup"));
  Click(Picture("pen"));
  Entry("hint_btn")->SetObjectState(str("disabled"));
  Hidden()->Hint();
  EXPECT_EQ(StateOf(Picture("jar")->Children().FindById(str("hint"))), "start");
  EXPECT_EQ(StateOf(Entry("hint_btn")), "normal");
}

TEST_F(HiddenTest, TheTaskNameComesFromTheScreenFileOrTheScreenId) {
  const struct {
    std::string config;
    const char* name;
  } cases[] = {{"", "Hidden_hid"}, {"hidden_task=\"other\"", "other"}, {"hidden_task=\"\"", ""}};
  for (const auto& c : cases) {
    WriteHiddenGame(Hidden("cup", 100), c.config);
    EnterHidden();
    ASSERT_NE(Hidden(), nullptr);
    EXPECT_EQ(Hidden()->HiddenTaskName(), str(c.name)) << c.config;
    // The screen's own record holds the name; a cut record reads nothing.
    TSaveBuffer buffer;
    Hidden()->SaveState(buffer);
    TSaveBuffer cut;
    cut.Write(2, buffer.Data());
    EXPECT_FALSE(Hidden()->LoadRecord(cut));
    EXPECT_EQ(Hidden()->HiddenTaskName(), str(c.name));
  }
  // Without its task the panel is never filled and the button stays off.
  EXPECT_EQ(StateOf(Entry("e0")), "");
  Hidden()->Update(15);
  EXPECT_EQ(StateOf(Entry("hint_btn")), "disabled");
}

TEST_F(HiddenTest, TheCursorImageFollowsTheMouseInsideTheScreen) {
  WriteHiddenGame(Hidden("cup", 100) + Stated("glass", {"shown"}), "cursor_image_name=\"glass\"",
                  R"(hidden type="TCursorHiddenScreen")");
  EnterHidden();
  auto* screen = dynamic_cast<TCursorHiddenScreen*>(game.CurrentScreen());
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->CursorImage(), Picture("glass"));
  const struct {
    TPoint mouse;
    TVec2 at;
  } moves[] = {{TPoint(300, 200), TVec2(300, 200)}, {TPoint(-50, 900), TVec2(0, 768)}, {TPoint(2000, -1), TVec2(1024, 0)}};
  for (const auto& m : moves) {
    screen->OnMouseMove(m.mouse);
    EXPECT_EQ(screen->CursorImage()->Position().x, m.at.x);
    EXPECT_EQ(screen->CursorImage()->Position().y, m.at.y);
  }
}

TEST_F(HiddenTest, ALoadedGameShowsItsFindsWithoutReplayingThemAndTheExitLeads) {
  WriteHiddenGame(Hidden("cup", 100) + Hidden("pen", 300, "THiddenObject", "group=\"pens\"") + Hidden("jar", 500));
  OpenPrefs();
  EnterHidden();
  Click(Picture("pen"));
  Hidden()->Update(15);
  Storage("hint_timer") = 4321;
  ASSERT_TRUE(game.SaveGame(nullptr));
  ASSERT_TRUE(game.LoadGame(nullptr));
  ASSERT_NE(Hidden(), nullptr);
  // The found pen shows its found state and its entry, with no second inventory event.
  EXPECT_EQ(StateOf(Picture("pen")), "find_success");
  EXPECT_EQ(StateOf(Picture("cup")), "normal");
  EXPECT_EQ(StateOf(Entry("e1")), "find_success");
  EXPECT_EQ(Items(), Strings{"pens/pen/1/1"});
  EXPECT_EQ(Storage("hint_timer"), 4321);

  Hidden()->ExitMinigame();
  EXPECT_EQ(Scene(), "room1");
}

}  // namespace
}  // namespace QB50::test
