// The crane game: the joystick's steering, the hook's travel, taking and placing figures in order, the hint,
// and the game after a save and load and after leaving and coming back.
#include "game/minigames/crane.h"

#include <gtest/gtest.h>

#include "core/ui/script.h"
#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

class CraneTest : public MinigameTest {
 public:
  // The joystick at (100, 600), the hook at (300, 200), three 100 x 100 figures with their end positions and
  // order numbers (block_3 has no mask) and the hint button.
  TMinigameCraneScreen* EnterCrane() {
    auto figure = [](int n, int x, const char* end, const char* numbers, bool mask) {
      std::string text = "<object type=\"TFigureImage\" id=\"block_" + std::to_string(n) + "\" f=\"box\" ht=\"r\" p=\"" +
                         std::to_string(x) + ",400\" end_pos=\"" + end + "\" number_packing=\"" + numbers +
                         "\" st=\"normal\"><states><st id=\"normal\"/><st id=\"on_hook\"/><st id=\"on_place\"/>"
                         "<st id=\"hint\"/></states>";
      if (mask) text += R"(<objects><object type="TImageObject" id="1_mask" f="box" ht="r"/></objects>)";
      return text + "</object>";
    };
    const std::string scene =
        R"(<object type="TJoystickImage" id="joystic" f="box" ht="r" p="100,600"/>
           <object type="THookImage" id="hook" f="dot" ht="0" p="300,200"/>)" +
        figure(1, 200, "550,150", "0", true) + figure(2, 400, "350,150", "1,2,,5", true) +
        figure(3, 600, "150,150", "2", false) + Stated("hint_btn", {"disabled", "normal"});
    WriteMinigame("TMinigameCraneScreen", "", scene);
    return Enter<TMinigameCraneScreen>();
  }

  TJoystickImage* Stick() { return As<TJoystickImage>("joystic"); }
  TSceneObject* Hook() { return Object("hook"); }
  TFigureImage* Figure(int n) { return As<TFigureImage>(("block_" + std::to_string(n)).c_str()); }
  void Lua(const char* code) { Current()->GetScene(0)->Script()->DoLuaString(str(code)); }
  void HookTo(float x, float y) { Hook()->SetPosition(TVec2(x, y)); }
  // Takes the figure (the hook over its mask) and drops it with its left top corner at (x, y).
  void Carry(TMinigameCraneScreen& screen, int n, float x, float y) {
    const TVec2 at = Figure(n)->Position();
    HookTo(at.x + 10, at.y + 10);
    Lua("TakeItem()");
    ASSERT_EQ(StateOf(("block_" + std::to_string(n)).c_str()), "on_hook");
    HookTo(x, y);
    screen.Update(15);
    Lua("DropItem()");
  }
};

TEST_F(CraneTest, TheJoystickSteersOutsideItsDeadZone) {
  TMinigameCraneScreen* screen = EnterCrane();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(Point(Stick()->restPos), "100,600");
  const struct {
    TPoint drag;
    int32_t direction;
    const char* at;
  } cases[] = {
      {TPoint(110, 610), -1, "100,600"}, {TPoint(111, 611), 3, "125,600"}, {TPoint(89, 600), 2, "75,600"},
      {TPoint(105, 589), 0, "100,575"},  {TPoint(95, 620), 1, "100,625"},  {TPoint(90, 590), -1, "100,600"},
  };
  for (const auto& c : cases) {
    Stick()->DragOver(c.drag, nullptr);
    EXPECT_EQ(Stick()->direction, c.direction) << c.drag.x << "," << c.drag.y;
    EXPECT_EQ(Point(Stick()->Position()), c.at) << c.drag.x << "," << c.drag.y;
  }
  // The hook goes one unit a step, whatever the step's length; the drop puts the stick back.
  Stick()->DragOver(TPoint(100, 500), nullptr);
  screen->Update(15);
  screen->Update(100);
  EXPECT_EQ(Point(Hook()->Position()), "300,198");
  Stick()->DragOn(TPoint(100, 500), nullptr);
  EXPECT_EQ(Stick()->direction, -1);
  EXPECT_EQ(Point(Stick()->Position()), "100,600");
  screen->Update(15);
  EXPECT_EQ(Point(Hook()->Position()), "300,198");
}

TEST_F(CraneTest, TheHookStopsAtItsLimits) {
  TMinigameCraneScreen* screen = EnterCrane();
  ASSERT_NE(screen, nullptr);
  Stick()->direction = TJoystickImage::kLeft;
  HookTo(30.5f, 200);
  screen->Update(15);
  EXPECT_EQ(Point(Hook()->Position()), "29.5,200");
  screen->Update(15);
  EXPECT_EQ(Point(Hook()->Position()), "29.5,200");
  Stick()->direction = TJoystickImage::kDown;
  HookTo(300, 520);
  screen->Update(15);
  EXPECT_EQ(Point(Hook()->Position()), "300,520");
  Stick()->direction = TJoystickImage::kUp;
  HookTo(300, 71);
  for (int i = 0; i < 3; ++i) screen->Update(15);
  EXPECT_EQ(Point(Hook()->Position()), "300,70");
}

TEST_F(CraneTest, FiguresArePlacedInOrderInsideTheWidenedEndRectangle) {
  TMinigameCraneScreen* screen = EnterCrane();
  ASSERT_NE(screen, nullptr);
  // The figure without a mask cannot be taken, and the others keep their own masks.
  HookTo(610, 410);
  Lua("TakeItem()");
  EXPECT_EQ(StateOf("block_3"), "normal");
  EXPECT_EQ(screen->carried, nullptr);

  // Out of order: block_2 (number 1) on its exact end position goes back.
  Carry(*screen, 2, 300, 100);
  EXPECT_EQ(StateOf("block_2"), "normal");
  EXPECT_EQ(screen->nextNumber, 0);
  EXPECT_EQ(Figure(2)->numbers, (std::vector<int32_t>{1, 2}));

  // block_1 ends at (550, 150): its end rectangle reaches from 490 to 610 across and 90 to 210 down.
  const struct {
    float x, y;
    bool placed;
  } drops[] = {{489, 100, false}, {511, 100, false}, {500, 89, false}, {500, 111, false}, {490, 90, true}};
  for (const auto& d : drops) {
    Carry(*screen, 1, d.x, d.y);
    EXPECT_EQ(StateOf("block_1"), d.placed ? "on_place" : "normal") << d.x << "," << d.y;
    EXPECT_EQ(Point(Figure(1)->Position()), Point(TVec2(d.x, d.y)));
  }
  EXPECT_EQ(screen->nextNumber, 1);
  // A placed figure stays where it is.
  HookTo(500, 100);
  Lua("TakeItem()");
  EXPECT_EQ(StateOf("block_1"), "on_place");
  EXPECT_EQ(screen->carried, nullptr);
  Lua("DropItem()");

  Carry(*screen, 2, 300, 100);
  EXPECT_EQ(StateOf("block_2"), "on_place");
  EXPECT_EQ(screen->nextNumber, 2);
}

TEST_F(CraneTest, TheHintShowsTheNextFigureUnlessTheCountdownRuns) {
  TMinigameCraneScreen* screen = EnterCrane();
  ASSERT_NE(screen, nullptr);
  game.hintTime = 5000;
  game.hintCountdown = 100;
  screen->Update(15);
  EXPECT_EQ(StateOf("hint_btn"), "disabled");
  Lua("OnHintButtonClick()");
  EXPECT_EQ(StateOf("block_1"), "normal");
  EXPECT_EQ(game.hintCountdown, 100);

  game.hintCountdown = 0;
  screen->Update(15);
  EXPECT_EQ(StateOf("hint_btn"), "normal");
  Lua("OnHintButtonClick()");
  EXPECT_EQ(StateOf("block_1"), "hint");
  EXPECT_EQ(StateOf("hint_btn"), "disabled");
  EXPECT_EQ(game.hintCountdown, 5000);
}

TEST_F(CraneTest, TheGameGoesOnAfterLeavingAndAfterASaveAndLoad) {
  TMinigameCraneScreen* screen = EnterCrane();
  ASSERT_NE(screen, nullptr);
  Carry(*screen, 1, 500, 100);
  ASSERT_EQ(StateOf("block_1"), "on_place");

  ASSERT_TRUE(Walk("exit_minigame"));
  screen = Enter<TMinigameCraneScreen>();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->nextNumber, 1);
  Carry(*screen, 2, 300, 100);
  EXPECT_EQ(StateOf("block_2"), "on_place");

  OpenPrefs();
  ASSERT_TRUE(game.SaveGame(nullptr));
  ASSERT_TRUE(game.LoadGame(nullptr));
  screen = dynamic_cast<TMinigameCraneScreen*>(game.CurrentScreen());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->nextNumber, 2);
  EXPECT_EQ(StateOf("block_2"), "on_place");
  EXPECT_EQ(Figure(2)->numbers, (std::vector<int32_t>{1, 2}));
  HookTo(610, 410);
  Lua("TakeItem()");
  EXPECT_EQ(screen->carried, nullptr);
}

}  // namespace
}  // namespace QB50::test
