// The notebook window opened by the panel's note button: its Lua functions, page turns and the arrows, jumps
// through the contents and their lock, the hint button's countdown and hint, and closing after a press.
#include "game/notebook/note_screen.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/ui/modal_window.h"
#include "core/ui/window_script.h"
#include "game/scene/text_object.h"
#include "game/shell/game_report.h"
#include "game/shell/game_services.h"
#include "game/shell/shell_windows.h"
#include "tests/game/notebook/notebook_fixture.h"

namespace QB50::test {
namespace {

class NoteScreenTest : public NotebookTest {
 public:
  void SetUp() override {
    NotebookTest::SetUp();
    HoldClock();
    screen_ = InstallPlainScreen();
    InstallGameScreens(&NotebookScreens());
    RegisterShellWindowClasses();
    GameObject::Instance().difficulty = 1;
  }
  void TearDown() override {
    InstallGameScreens(nullptr);
    NotebookTest::TearDown();
  }

  static std::string Others() {
    return R"(<object type="TSceneControl" id="SCENE_ROOT"><states><st id="appear"/>
        <st id="disappear" sc="TPauseAnimator" sn="delete_scene"><animators>
          <animator type="TPauseAnimator" delay="15"/></animators></st><st id="delete_scene"/></states></object>)" +
           Button("hint_btn") + Button("arrow_left") + Button("arrow_right") +
           R"(<object type="TTextObject" id="hint_timer" fn="$font.mvec" st="invisible"><states><st id="visible"/>
        <st id="invisible"/></states></object><object type="TTextObject" id="hint_text" fn="$font.mvec">
        <states><st id="appear_timer"/></states></object>)";
  }
  // The panel's note button opens the window on the notebook scene.
  TNoteScreen* Open(const std::string& bookAttributes = "") {
    Write("note.sxm", SceneText(bookAttributes, Expand(Others())));
    Write("note.xml", Expand(R"(<scene><resources><r file="$res.xml"/></resources><sxm file="$note.sxm"/></scene>)"));
    WriteAsset("scripts/note_scene.lua", "MakeDialog{ TNoteScreen{ name = 'note', w = kMax, h = kMax, scene = '" +
                                             Name("note.xml") + "' } }\n");
    // A main loop waiting for messages, as the game's: dialogs open inside its coroutine.
    WriteAsset("scripts/mainloop.lua", "return function() while true do WaitForMessage() end end\n");
    IndexAssets();
    if (!mainLoop_) mainLoop_ = app_.wm->GetScript()->RunFile(str("scripts/mainloop.lua"));
    GameObject::Instance().OnNoteButtonClick();
    return Window();
  }
  TNoteScreen* Window() {
    TWindow* top = app_.wm->GetTopModal();
    TWindow* found = top ? top->FindChild(str("note"), -1) : nullptr;
    return found && found->IsKindOf(&TNoteScreen::ClassId) ? static_cast<TNoteScreen*>(found) : nullptr;
  }
  void Update(int passes = 1) {
    for (int i = 0; i < passes; ++i) {
      gTestNow += 15;
      app_.wm->Update();
    }
  }
  void Lua(const std::string& code) { ASSERT_TRUE(Window()->SceneScript()->DoLuaString(str(code.c_str()))); }
  TNotebook* Book() { return static_cast<TNotebook*>(Window()->FindObject("notebook")); }
  std::string State(const char* id) { return Window()->FindObject(id)->CurrentStateName().CStr(); }
  std::vector<std::string> LeafStates() {
    std::vector<std::string> out;
    for (int i = 0; i < Book()->Children().Count(); ++i) out.push_back(Book()->Children().At(i)->CurrentStateName().CStr());
    return out;
  }

  TScreen* screen_ = nullptr;
  bool mainLoop_ = false;
};

using Strings = std::vector<std::string>;

TEST_F(NoteScreenTest, TheNoteButtonOpensTheBookAtTheOpenTaskWithThePileTopsShowing) {
  AddTasks(3);
  TNoteScreen* window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(GameObject::Instance().inGame);
  // Leaves 1-4 lie left (t3's left page on leaf 4), leaf 5 on the right.
  EXPECT_EQ(LeafStates(), (Strings{"notebook_idle", "notebook_idle", "notebook_idle", "notebook_normal", "notebook_normal"}));
  EXPECT_EQ(NotebookCurrentLeaf, Book()->Children().At(3));
  Update();
  // The last leaf has nothing to turn to; the left pile can turn back.
  EXPECT_EQ(State("arrow_left"), "disabled");
  EXPECT_EQ(State("arrow_right"), "normal");
}

TEST_F(NoteScreenTest, PageTurnsMoveTheCurrentLeafAndLockTheArrowsWhileTurning) {
  AddTasks(3);
  Open();
  Lua("OnRotatePageButtonClick(1)");
  EXPECT_EQ(NotebookCurrentLeaf, Book()->Children().At(2));
  EXPECT_EQ(LeafStates()[3], "rotate_right");
  Update();
  EXPECT_EQ(State("arrow_left"), "disabled");
  EXPECT_EQ(State("arrow_right"), "disabled");
  Update(4);
  // The turn ended (its script refreshed the leaves): leaf 4 now tops the right pile.
  EXPECT_EQ(LeafStates(), (Strings{"notebook_idle", "notebook_idle", "notebook_normal", "notebook_normal", "notebook_idle"}));
  EXPECT_EQ(Cos(Book()->Children().At(3)), 1.0f);
  EXPECT_EQ(State("arrow_left"), "normal");
  // Forward again: the first right-lying leaf turns and the next leaf becomes current.
  Lua("OnRotatePageButtonClick(0)");
  EXPECT_EQ(LeafStates()[3], "rotate_left");
  EXPECT_EQ(NotebookCurrentLeaf, Book()->Children().At(3));
  // Another direction only lets go of the pressed object.
  Lua("OnRotatePageButtonClick(2)");
  EXPECT_EQ(NotebookCurrentLeaf, Book()->Children().At(3));
}

TEST_F(NoteScreenTest, ForwardFromNoCurrentLeafMakesTheFirstLeafCurrent) {
  for (TGameTask* task : AddTasks(2)) task->complete = true;
  Open();
  ASSERT_EQ(NotebookCurrentLeaf, nullptr);
  Lua("OnRotatePageButtonClick(0)");
  EXPECT_EQ(NotebookCurrentLeaf, Book()->Children().At(0));
}

TEST_F(NoteScreenTest, AJumpToTheContentsFlipsTheLeavesBetweenAndLocksFurtherJumpsForThirtyUpdates) {
  AddTasks(3);
  Open();
  Lua("OnContentsButtonClick(0)");
  EXPECT_EQ(LeafStates(), (Strings{"notebook_normal", "rotate_right", "hidden_idle", "rotate_right", "notebook_normal"}));
  EXPECT_EQ(NotebookCurrentLeaf, Book()->Children().At(0));
  EXPECT_EQ(Window()->JumpLock(), 450);
  Update(29);
  EXPECT_EQ(Window()->JumpLock(), 15);
  Lua("OnContentsButtonClick(3)");  // refused: the lock runs
  EXPECT_EQ(NotebookCurrentLeaf, Book()->Children().At(0));
  Update();
  EXPECT_EQ(Window()->JumpLock(), 0);
  // To task 2 (the third leaf): the turns of the contents jump have ended; leaf 2 turns, leaf 3 is the target.
  Book()->Children().At(2)->SetObjectState(str("notebook_idle"));
  Lua("OnContentsButtonClick(2)");
  EXPECT_EQ(NotebookCurrentLeaf, Book()->Children().At(2));
  EXPECT_EQ(LeafStates()[1], "rotate_left");
  EXPECT_EQ(LeafStates()[2], "rotate_left");
  // A task the book has no spread for is no target.
  Update(30);
  TSceneObject* before = NotebookCurrentLeaf;
  Lua("OnContentsButtonClick(9)");
  EXPECT_EQ(NotebookCurrentLeaf, before);
  EXPECT_EQ(Window()->JumpLock(), 0);
}

TEST_F(NoteScreenTest, TheHintButtonCountsDownInEasyModeAndTakesTheNextHint) {
  WriteStrings(Row("hint_a", "A") + Row("hint_b", "B"));
  std::vector<TGameTask*> tasks = AddTasks(1);
  tasks[0]->hints.push_back({str("hint_a"), true});
  tasks[0]->hints.push_back({str("hint_b"), false});
  TNoteScreen* window = Open();
  auto timerText = [&] { return std::string(static_cast<TTextObject*>(window->FindObject("hint_timer"))->Text().CStr()); };
  struct Case {
    int32_t timer;
    const char* text;
    const char* timerState;
    const char* button;
  };
  for (const Case& c : {Case{61000, "<01:01>", "visible", "disabled"}, Case{999, "<00:00>", "invisible", "disabled"},
                        Case{50, "<00:00>", "invisible", "normal"}}) {
    SCOPED_TRACE(c.timer);
    tasks[0]->hintTimer = c.timer;
    window->UpdateHintButton();
    EXPECT_EQ(timerText(), c.text);
    EXPECT_EQ(State("hint_timer"), c.timerState);
    EXPECT_EQ(State("hint_btn"), c.button);
  }
  // Ready at 50 ms, but a click takes nothing until the timer has run out.
  Lua("OnHintButtonClick()");
  EXPECT_FALSE(tasks[0]->hints[1].shown);
  tasks[0]->hintTimer = 0;
  Lua("OnHintButtonClick()");
  EXPECT_TRUE(tasks[0]->hints[1].shown);
  EXPECT_EQ(tasks[0]->hintTimer, GameObject::Instance().notebookHintTime);
  TSceneObject* right = Book()->Children().At(2)->Children().At(0);
  EXPECT_EQ(Texts(right), (Strings{"1) A;2) B;", "1) A;", "[Hints]"}));
  EXPECT_EQ(right->Children().At(0)->CurrentStateName(), str("appear"));
  EXPECT_EQ(State("hint_btn"), "disabled");
  EXPECT_STREQ(static_cast<TTextObject*>(window->FindObject("hint_text"))->Text().CStr(), "Hint: B");
  // Hard mode: disabled and hidden whatever the timer.
  GameObject::Instance().difficulty = 0;
  tasks[0]->hintTimer = 61000;
  window->UpdateHintButton();
  EXPECT_EQ(State("hint_btn"), "disabled");
  EXPECT_EQ(State("hint_timer"), "invisible");
  EXPECT_EQ(window->ShownSeconds(), -1);
}

TEST_F(NoteScreenTest, CloseWorksOnlyAfterAPressRemembersThePageAndReturnsToTheGame) {
  AddTasks(3);
  Open();
  Lua("OnCloseNoteButtonClick()");
  EXPECT_EQ(State("SCENE_ROOT"), "appear");
  Window()->OnMouseDown(TPoint(5, 5));
  Lua("OnCloseNoteButtonClick()");
  EXPECT_STREQ(NotebookLastPage().CStr(), "t3");
  // The state report shows the current leaf and the remembered page, and whether the game state mutes.
  TGameState::GetInstance()->SetState(str("mute"), str("1"));
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  WriteGameStateReport(report);
  EXPECT_EQ(report["notebook"].dump(), R"({"leaf":"4","last_page":"t3"})");
  EXPECT_EQ(report["mute"], true);
  EXPECT_TRUE(report.contains("master_volume"));
  Update(4);
  EXPECT_EQ(Window(), nullptr);
  EXPECT_TRUE(GameObject::Instance().inGame);
  // Reopened, the book opens at the remembered page; closed on the contents, the remembered page stays.
  NotebookLastPage() = str("t2");
  Open();
  EXPECT_EQ(NotebookCurrentLeaf, Book()->Children().At(2));
  Window()->OnMouseDown(TPoint(5, 5));
  Lua("OnContentsButtonClick(0)");
  Update(4);
  Lua("OnCloseNoteButtonClick()");
  EXPECT_STREQ(NotebookLastPage().CStr(), "t2");
}

}  // namespace
}  // namespace QB50::test
