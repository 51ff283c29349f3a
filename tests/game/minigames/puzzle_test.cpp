// Puzzle pieces, targets and the pieces panel; the panel, tubes and photo puzzle screens.
#include "game/minigames/puzzle_screens.h"

#include <gtest/gtest.h>

#include "game/minigames/puzzle_objects.h"
#include "game/scene/save_buffer.h"
#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

const std::initializer_list<const char*> kPieceStates = {"invisible", "appear", "normal", "success_action_snd",
                                                         "success_action", "reset_action", "applied", "hint"};

// A piece of the panel with a child that takes the hint.
std::string Piece(const std::string& id, const std::string& type = "TPuzzlePickObject") {
  return Stated(id, kPieceStates, type, Stated(id + "_glow", {"idle", "hint"}));
}

// Task A opens with "openA" and places p1 and p2; task B opens with "openB" and places q1.
const char kTwoTasks[] = R"(<tasks>
  <task id="A"><condition><token item="openA"/><po_placed item="p1"/><po_placed item="p2"/></condition></task>
  <task id="B"><condition><token item="openB"/><po_placed item="q1"/></condition></task></tasks>)";

class PuzzleTest : public MinigameTest {
 public:
  void SetUp() override {
    MinigameTest::SetUp();
    // The targets take their group from their frame's name.
    Write("res.xml", Expand(R"(<resources><textures><texture id="box" file="$box.png"/></textures><images>
      <image id="box" w="100" h="100" texture="box"/><image id="p1" w="10" h="10" texture="box"/>
      <image id="p2" w="10" h="10" texture="box"/><image id="q1" w="10" h="10" texture="box"/>
      <image id="a" w="10" h="10" texture="box"/></images></resources>)"));
  }

  // The panel puzzle of the two tasks, its five pieces in the interface panel and a target per placement.
  TPuzzleScreen* EnterTwoTaskPuzzle(const std::string& type = "TPuzzleScreen") {
    std::string pieces;
    for (int i = 0; i < 5; ++i) pieces += Piece("piece" + std::to_string(i));
    std::string targets;
    for (const char* id : {"p1", "p2", "q1"})
      targets += std::string("<object type=\"TPuzzleDropObject\" id=\"") + id + "\" f=\"" + id +
                 "\" st=\"normal\"><states><st id=\"normal\"/><st id=\"success_action\"/><st id=\"hint\"/></states>"
                 "<objects>" + Stated(std::string(id) + "_mark", {"idle", "hint"}) + "</objects></object>";
    WriteMinigame(type, "task_name=\"A,B\"", targets, kTwoTasks,
                  "<object type=\"TPuzzlePanelObject\" id=\"PuzzlesBox\" inventory_row=\"1\" "
                  "inventory_delta=\"0,50\"><objects>" + pieces + "</objects></object>");
    return Enter<TPuzzleScreen>();
  }

  TPuzzlePickObject* PieceAt(int i) {
    auto* panel = As<TPuzzlePanelObject>("PuzzlesBox", kScenePosPanel);
    return panel ? panel->Pieces()[size_t(i)] : nullptr;
  }
  std::string Describe(int i) {
    TPuzzlePickObject* piece = PieceAt(i);
    return std::string(piece->Id().CStr()) + "/" + piece->CurrentStateName().CStr();
  }
  bool Satisfied(const char* task, size_t condition) { return Task(task).conditions[condition]->satisfied; }
};

TEST_F(PuzzleTest, PiecesAreBoundToTheOpenConditionsBehindEachTasksGate) {
  TPuzzleScreen* screen = EnterTwoTaskPuzzle();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->taskName, str("A,B"));
  EXPECT_EQ(Describe(0), "p1/invisible");
  EXPECT_EQ(Describe(1), "p2/invisible");
  EXPECT_EQ(Describe(2), "q1/invisible");
  EXPECT_EQ(Describe(3), "/invisible");
  EXPECT_EQ(Describe(4), "/invisible");
  EXPECT_EQ(PieceAt(0)->group, str("p1"));

  Content().FireTaskEvent(0, str("openA"));
  screen->UpdatePieces();
  EXPECT_EQ(Describe(0), "p1/appear");
  EXPECT_EQ(Describe(1), "p2/appear");
  EXPECT_EQ(Describe(2), "q1/invisible");
  EXPECT_EQ(StateOf("p1"), "normal");

  // A correct drop solves piece and target and reports the placement to the tasks.
  EXPECT_TRUE(PieceAt(0)->DragOn(TPoint(0, 0), Object("p1")));
  EXPECT_EQ(Describe(0), "p1/success_action");
  EXPECT_EQ(StateOf("p1"), "success_action");
  EXPECT_TRUE(Satisfied("A", 1));
  EXPECT_TRUE(screen->refresh);
  screen->Update(15);
  EXPECT_FALSE(screen->refresh);
  // The solved piece is left as it is by later bindings; the open one is still offered.
  EXPECT_EQ(Describe(0), "p1/success_action");
  EXPECT_EQ(Describe(1), "p2/appear");
  EXPECT_EQ(PieceAt(0)->pieceState, kPieceSolved);

  // The scene shows a finished placement once.
  Object("p1")->SetObjectState(str("normal"));
  screen->UpdatePieces();
  EXPECT_EQ(StateOf("p1"), "success_action");
}

TEST_F(PuzzleTest, OnlyATargetOfTheSameClassAndGroupTakesAPiece) {
  WriteMinigame("TPuzzlePhotoScreen", "task_name=\"A\"",
                Piece("plain", "TPuzzlePickObject") + Piece("photo", "TPuzzlePhotoPickObject") +
                    R"(<object type="TPuzzleDropObject" id="upper" f="a" st="n"><states><st id="n"/>
                       <st id="success_action"/></states></object>
                       <object type="TPuzzlePhotoDropObject" id="photo_target" group="a" f="box" st="n">
                       <states><st id="n"/><st id="success_action"/></states></object>)",
                kTwoTasks);
  ASSERT_NE(Enter<TPuzzlePhotoScreen>(), nullptr);
  auto* plain = As<TPuzzlePickObject>("plain");
  auto* photo = As<TPuzzlePickObject>("photo");
  auto* upper = As<TPuzzleDropObject>("upper");
  ASSERT_TRUE(plain && photo && upper);
  EXPECT_EQ(upper->group, str("a"));
  EXPECT_EQ(As<TPuzzlePhotoDropObject>("photo_target")->group, str("a"));

  struct Case {
    TPuzzlePickObject* piece;
    const char* group;
    const char* target;
  } cases[] = {{plain, "A", "upper"}, {plain, "a", "photo_target"}, {photo, "a", "upper"}};
  for (const Case& c : cases) {
    c.piece->group = str(c.group);
    c.piece->frameroot = str("p1");
    c.piece->SetObjectState(str("normal"));
    EXPECT_FALSE(c.piece->DragOn(TPoint(0, 0), Object(c.target))) << c.piece->Id().CStr() << " on " << c.target;
    EXPECT_EQ(c.piece->CurrentStateName(), str("reset_action"));
    EXPECT_EQ(StateOf(c.target), "n");
  }
  EXPECT_FALSE(Satisfied("A", 1));

  // The photo piece fits its own target: the placement is reported, then the piece shows solved.
  photo->group = str("a");
  EXPECT_TRUE(photo->DragOn(TPoint(0, 0), Object("photo_target")));
  EXPECT_EQ(photo->CurrentStateName(), str("success_action"));
  EXPECT_EQ(StateOf("photo_target"), "success_action");
  EXPECT_TRUE(Satisfied("A", 1));
}

TEST_F(PuzzleTest, HintsAndTheTubesScreensEnd) {
  // A list of tasks never enables the panel puzzle's hint; the tubes screen looks at every listed task.
  for (const char* type : {"TPuzzleScreen", "TPuzzleTubesScreen"}) {
    TearDown();
    SetUp();
    TPuzzleScreen* screen = EnterTwoTaskPuzzle(type);
    ASSERT_NE(screen, nullptr) << type;
    Content().FireTaskEvent(0, str("openA"));
    screen->UpdatePieces();
    screen->Update(15);
    const bool tubes = std::string(type) == "TPuzzleTubesScreen";
    EXPECT_EQ(StateOf("hint_btn", kScenePosPanel), tubes ? "normal" : "disabled") << type;
    if (!tubes) continue;

    // The hint points at the piece of the panel's first cell: the last shown child.
    screen->Hint();
    EXPECT_EQ(StateOf("p2"), "hint");
    EXPECT_EQ(StateOf("p2_mark"), "hint");
    EXPECT_EQ(PieceAt(1)->Children().At(0)->CurrentStateName(), str("hint"));
    EXPECT_EQ(HintValue("hint_timer"), game.puzzleHintTime);

    auto* tubes_screen = static_cast<TPuzzleTubesScreen*>(screen);
    // Open conditions with a piece still shown: nothing.
    ASSERT_TRUE(screen->GetScene(0)->Script()->DoLuaString(str("OnDoneFixTubes(1)")));
    EXPECT_EQ(StateOf("custom_auto_exit_minigame", kScenePosPanel), "hidden");
    for (const char* id : {"openB", "p1", "p2", "q1"}) Content().FireTaskEvent(id[0] == 'o' ? 0 : 6, str(id));
    tubes_screen->OnDoneFixTubes(1);
    EXPECT_EQ(StateOf("custom_auto_exit_minigame", kScenePosPanel), "appear_done");
    EXPECT_EQ(As<TAutoWalkSceneControl>("custom_auto_exit_minigame", kScenePosPanel)->walkTarget, str("exit_puzzle"));
  }
}

TEST_F(PuzzleTest, PhotoHintWithEverythingPlacedOnlyGivesTheButtonBack) {
  WriteMinigame("TPuzzlePhotoScreen", "", Stated("p1", {"n", "hint"}) + Stated("p1_hint", {"n", "hint_to"}),
                R"(<tasks><task id="Puzzle_mgscreen"><condition><po_placed item="p1"/></condition></task></tasks>)");
  auto* screen = Enter<TPuzzlePhotoScreen>();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->taskName, str("Puzzle_mgscreen"));
  screen->Hint();
  EXPECT_EQ(StateOf("p1"), "hint");
  EXPECT_EQ(StateOf("p1_hint"), "hint_to");
  EXPECT_EQ(HintValue("hint_timer"), game.puzzleHintTime);

  Content().FireTaskEvent(6, str("p1"));
  Object("hint_btn", kScenePosPanel)->SetObjectState(str("disabled"));
  screen->Hint();
  EXPECT_EQ(StateOf("hint_btn", kScenePosPanel), "normal");
  EXPECT_EQ(HintValue("hint_timer"), game.puzzleHintTime);

  // The exit goes through "exit_puzzle".
  screen->ExitMinigame();
  EXPECT_EQ(Scene(), "room1");
}

// ---- the pieces panel on its own

class PuzzlePanelTest : public MinigameTest {
 public:
  TPuzzlePanelObject* LoadPanel(const std::string& attributes, const std::string& children) {
    scene_ = LoadScene("<scene id=\"s\"><resources/><objects><object type=\"TPuzzlePanelObject\" id=\"box\" " +
                       attributes + "><states><st id=\"small\"/><st id=\"full\"/><st id=\"shift_down\"/>"
                       "<st id=\"shift_up\"/></states><objects>" + children + "</objects></object></objects></scene>");
    auto* panel = dynamic_cast<TPuzzlePanelObject*>(scene_->FindById(str("box")));
    for (TPuzzlePickObject* piece : panel->Pieces()) {
      piece->frameroot = piece->Id();
      piece->SetObjectState(str("normal"));
    }
    return panel;
  }
  std::string At(const char* id) { return Point(scene_->FindById(str(id))->Position()); }

  TScene* scene_ = nullptr;
};

TEST_F(PuzzlePanelTest, LaysTheShownPiecesOutFromTheLastChild) {
  TPuzzlePanelObject* panel = LoadPanel(
      R"(inventory_row="3" inventory_pos="10,20" inventory_delta="50,60" clip_rect="1,2,3,4")",
      Stated("A", kPieceStates, "TPuzzlePickObject") + Stated("B", kPieceStates, "TPuzzlePickObject") +
          Stated("other", {"x"}) + Stated("C", kPieceStates, "TPuzzlePickObject") +
          Stated("D", kPieceStates, "TPuzzlePickObject"));
  ASSERT_NE(panel, nullptr);
  panel->Arrange();
  EXPECT_EQ(At("D"), "10,20");
  EXPECT_EQ(At("C"), "60,20");
  EXPECT_EQ(At("B"), "110,20");
  EXPECT_EQ(At("A"), "10,80");
  EXPECT_EQ(panel->FindHintPiece(), str("D"));
  EXPECT_EQ(scene_->FindById(str("C"))->ClipRect(), &panel->clipRect);

  // Hidden pieces keep their place and take no cell.
  scene_->FindById(str("D"))->SetObjectState(str("invisible"));
  panel->Arrange();
  EXPECT_EQ(At("C"), "10,20");
  EXPECT_EQ(At("D"), "10,20");
  EXPECT_EQ(panel->FindHintPiece(), str("C"));

  // Saved and read back: the layout fields return, the rows shown do not.
  panel->SetObjectState(str("full"));
  TSaveBuffer buffer;
  panel->SaveState(buffer);
  TPuzzlePanelObject copy;
  buffer.Seek(0);
  ASSERT_TRUE(copy.LoadState(buffer));
  EXPECT_EQ(copy.inventoryRow, 3);
  EXPECT_EQ(Point(copy.inventoryPos), "10,20");
  EXPECT_EQ(Point(copy.inventoryDelta), "50,60");
  EXPECT_EQ(copy.clipRect.top, 38);
  EXPECT_EQ(copy.visibleRows, 1);
}

TEST_F(PuzzlePanelTest, ScrollsWithinThePiecesItLaysOut) {
  std::string pieces;
  for (const char* id : {"a", "b", "c"}) pieces += Stated(id, kPieceStates, "TPuzzlePickObject");
  TPuzzlePanelObject* panel = LoadPanel(R"(inventory_row="1" inventory_delta="0,60" startline="5")", pieces);
  panel->Arrange();
  // The start line past the last row is held to it.
  EXPECT_EQ(panel->shift, 2);
  panel->SetObjectState(str("small"));
  EXPECT_EQ(panel->shift, 0);
  panel->SetObjectState(str("shift_up"));
  EXPECT_EQ(panel->shift, 0);
  panel->SetObjectState(str("shift_down"));
  EXPECT_EQ(panel->shift, 1);
  EXPECT_EQ(Point(panel->Position()), "0,-60");
  panel->SetObjectState(str("shift_down"));
  panel->SetObjectState(str("shift_down"));
  EXPECT_EQ(panel->shift, 2);
  EXPECT_EQ(panel->clipRect.top, 688);

  panel->SetObjectState(str("full"));
  EXPECT_EQ(panel->shift, 0);
  EXPECT_EQ(Point(panel->Position()), "0,0");
  EXPECT_EQ(panel->clipRect.top, 38);
  EXPECT_EQ(scene_->FindById(str("a"))->ClipRect()->top, 38);
  // Eleven rows show all three pieces: nothing to scroll.
  panel->SetObjectState(str("shift_down"));
  EXPECT_EQ(panel->shift, 0);

  // A row of no cells counts as one, and an empty panel stays at row 0.
  TPuzzlePanelObject* empty = LoadPanel(R"(inventory_row="0" startline="2")", "");
  empty->Arrange();
  EXPECT_EQ(empty->shift, 0);
  empty->SetObjectState(str("shift_down"));
  EXPECT_EQ(empty->shift, 0);
}

}  // namespace
}  // namespace QB50::test
