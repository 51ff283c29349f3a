/*
 * Drives the game window and the cursor overlay with made-up frames, buttons and pointer events,
 * and checks what arrives behind them. The first fixture makes a counting screen current in the
 * shared game object, sets the frame time through the shared step timer and then animates the
 * window. Screens and scene objects write to one call log, which TakeCalls returns and empties, so
 * each check covers only what happened since the last one. The second fixture builds the overlay
 * from a small cursor scene on a real screen. The last test puts a game window on that screen too
 * and sends events through the window manager.
 */
#include "game/shell/game_window.h"

#include <gtest/gtest.h>

#include "game/scene/scene.h"
#include "game/shell/frame_step_timer.h"
#include "tests/game/shell/shell_fixture.h"

namespace QB50::test {
namespace {

class GameWindowTest : public ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    screen_ = new CountingScreen();
    // The list takes over the screen. The fixture keeps a plain pointer to read the step count and
    // does not delete it.
    game.CommonScreens().emplace_back(screen_);
    game.SetCurrentScreen(screen_);
  }

  // The frame-step timer sees a frame of that many milliseconds.
  static void Frame(float ms) {
    static float now = 0;
    TFrameStepTimer::Instance().Update(now);
    now += ms;
    TFrameStepTimer::Instance().Update(now);
  }

  GameObject& game = GameObject::Instance();
  CountingScreen* screen_ = nullptr;
  TGameWindow window_;
};

TEST_F(GameWindowTest, FirstAnimateResetsAndOpensTheMenuBeforeAnyStep) {
  GameStates("playing");
  RecordDialogs();
  // A value other than zero, so that the reset can be seen.
  game.money = 5;
  Frame(15);
  EXPECT_TRUE(window_.Animate());
  EXPECT_EQ(game.money, 0);
  EXPECT_EQ(TakeCalls(), (Calls{"screen:pause:0", "screen:pauseSounds:0"}));
  EXPECT_EQ(Dialogs(), "scripts/pause_scene.lua");
  // Steps are counted apart from the call log. The first frame still makes its one step after the
  // reset and the opening of the menu.
  EXPECT_EQ(screen_->steps, 1);

  // The counter is halved before it could wrap, so the first frame never comes back.
  game.ReturnToGame();
  TakeCalls();
  // From 1999999 the counter comes out at 1000000, far from the zero that starts the reset. An
  // empty call log and a game still running show that neither the pause nor the menu came again.
  window_.SetFrameCounter(1999999);
  window_.Animate();
  EXPECT_EQ(window_.FrameCounter(), 1000000);
  EXPECT_EQ(TakeCalls(), (Calls{}));
  EXPECT_TRUE(game.inGame);
}

TEST_F(GameWindowTest, StepsPerFrameFollowTheFrameTime) {
  struct Case {
    float frameMs;
    // The table fits whole steps of 15 ms held between 1 and 3: 31 ms gives 2, 45 gives 3, and 100
    // would give 6 but is cut to 3. Frames that are too short, or even negative, still make one
    // step, so the game never stands still.
    int steps;
  } cases[] = {{1, 1}, {14, 1}, {15, 1}, {31, 2}, {45, 3}, {100, 3}, {-50, 1}};
  for (const Case& c : cases) {
    const int before = screen_->steps;
    Frame(c.frameMs);
    window_.Animate();
    EXPECT_EQ(screen_->steps - before, c.steps) << c.frameMs;
  }
}

TEST_F(GameWindowTest, InputGoesToTheCurrentScreenAndOtherButtonsAreConsumed) {
  const TPoint p(5, 5);
  // These buttons count as handled although the screen hears nothing of them.
  for (int button : {2, 3, 4, 5, 8}) EXPECT_TRUE(window_.OnMouseButton(p, button)) << button;
  EXPECT_TRUE(TakeCalls().empty());
  // In this order the four buttons arrive as right up, right down, wheel forward and wheel back.
  for (int button : {0, 1, 6, 7}) EXPECT_TRUE(window_.OnMouseButton(p, button));
  EXPECT_TRUE(window_.OnMouseDown(p));
  EXPECT_EQ(TakeCalls(), (Calls{"screen:rightUp:0", "screen:rightDown:0", "screen:wheelForward:0",
                                "screen:wheelBack:0", "screen:mouseDown:0"}));
  EXPECT_TRUE(window_.OnKeyUp(65));
  EXPECT_TRUE(TakeCalls().empty());

  // Without a screen the mouse goes on to the window's parent.
  game.SetCurrentScreen(nullptr);
  EXPECT_FALSE(window_.OnMouseDown(p));
  EXPECT_FALSE(window_.OnMouseUp(p));
  EXPECT_FALSE(window_.OnMouseMove(p));
  EXPECT_FALSE(window_.OnMouseButton(p, 1));
  // Button 3 is consumed even without a screen, unlike button 1 above, which needs one to be
  // handled.
  EXPECT_TRUE(window_.OnMouseButton(p, 3));
}

// Three cursor sets; the game set carries a picture.
class CursorWindowTest : public ShellTest {
 public:
  // The cursor scene must be written and indexed before the window that loads it is created. The
  // screen gets its size first as well, because the cursor window is expected to be 1024 wide from
  // the start.
  void SetUp() override {
    ShellTest::SetUp();
    WriteAsset("scenes/cursor/cursor.sxm", R"(<scene id="cursor"><resources><r file="$res.xml"/></resources>
      <objects>
        <object type="TSimpleImage" id="interface_cursor" f="dot"/>
        <object type="TSimpleImage" id="game_cursor" f="dot"><objects>
          <object type="TSimpleImage" id="carried" f="dot"/></objects></object>
        <object type="TSimpleImage" id="minigame_cursor" f="dot"/>
      </objects></scene>)");
    IndexAssets();
    screen_ = new TScreen();
    app_.wm->SetScreen(screen_);
    screen_->SetSize(1024, 768);
    CreateCursorWindow();
    cursor_ = GetCursorWindow();
  }

  TSceneObject* Set(const char* id) { return cursor_->GetScene()->FindById(str(id)); }

  TScreen* screen_ = nullptr;
  // Owned elsewhere: after DestroyCursorWindow this pointer must not be followed any more.
  TGameCursorWindow* cursor_ = nullptr;
};

TEST_F(CursorWindowTest, EachKindShowsItsOwnSet) {
  ASSERT_NE(cursor_, nullptr);
  EXPECT_EQ(cursor_->GetWidth(), 1024);
  SetGameCursor(kCursorGame, str("take"));
  EXPECT_EQ(CurrentCursorName(), str("take"));
  EXPECT_EQ(cursor_->CurrentSet(), Set("game_cursor"));
  EXPECT_TRUE(Set("game_cursor")->IsVisible());
  // The cursor object is the picture inside the current set, not the set itself. The interface set
  // has no child, so the same question gives null further down.
  EXPECT_EQ(cursor_->GetCursorObject(), Set("carried"));

  SetGameCursor(kCursorInterface, str("normal"));
  EXPECT_FALSE(Set("game_cursor")->IsVisible());
  EXPECT_TRUE(Set("interface_cursor")->IsVisible());
  EXPECT_EQ(cursor_->GetCursorObject(), nullptr);

  // An unknown kind hides every set and leaves none current; the next call finds the sets again.
  SetGameCursor(3, str("normal"));
  EXPECT_EQ(cursor_->CurrentSet(), nullptr);
  for (const char* id : {"interface_cursor", "game_cursor", "minigame_cursor"}) EXPECT_FALSE(Set(id)->IsVisible());
  SetGameCursor(kCursorMinigame, str());
  EXPECT_EQ(cursor_->CurrentSet(), Set("minigame_cursor"));

  // Holding "Excrement" prefixes the game cursor's names only.
  EXPECT_EQ(TGameCursorWindow::GameCursorStateName(str("take")), str("take"));
  GameObject::Instance().SpecialObjects().insert(str("Excrement"));
  EXPECT_EQ(TGameCursorWindow::GameCursorStateName(str("take")), str("govno_take"));
}

TEST_F(CursorWindowTest, FollowsThePointerOverEveryWindowAndHidesTheSystemCursorWhileItDraws) {
  SetGameCursor(kCursorGame, str("normal"));
  // A failed assertion in here leaves only the lambda, and the test goes on after it.
  auto draw = [this] {
    ASSERT_TRUE(renderer_->BeginDraw());
    app_.wm->Draw();
    renderer_->EndDraw(0);
  };
  // Until the first move the pointer counts as outside: the system cursor stays.
  draw();
  // The list holds each request to show or hide the system cursor, in order. Empty means that
  // nothing was asked for yet.
  EXPECT_TRUE(app_.cursorShown.empty());

  TInputEvent move;
  move.kind = kEventMove;
  move.x = 300;
  move.y = 200;
  // The move goes in through the window manager, so this also shows that the overlay gets moves
  // without being called directly.
  app_.wm->HandleEvent(&move);
  EXPECT_FALSE(cursor_->IsPointerOutside());
  EXPECT_EQ(Set("game_cursor")->Position().x, 300);
  EXPECT_EQ(Set("game_cursor")->Position().y, 200);
  draw();
  EXPECT_EQ(app_.cursorShown, (std::vector<bool>{false}));

  // The overlay does not claim the event as handled. The request to show the system cursor again
  // is checked after the next draw.
  EXPECT_FALSE(cursor_->OnMouseLeave());
  draw();
  EXPECT_EQ(app_.cursorShown, (std::vector<bool>{false, true}));
  DestroyCursorWindow();
  EXPECT_EQ(GetCursorWindow(), nullptr);
  EXPECT_EQ(app_.cursorShown.back(), true);
}

TEST_F(CursorWindowTest, ItsTaskTicksTheCursorScene) {
  ASSERT_TRUE(app_.frameTasks.Contains(cursor_));
  SetGameCursor(kCursorInterface, str("loading"));
  EXPECT_TRUE(cursor_->Animate());
  DestroyCursorWindow();
  // The window has to leave the frame tasks when it is destroyed, or the next tick would run on a
  // window that is gone.
  EXPECT_FALSE(app_.frameTasks.Contains(cursor_));
}

}  // namespace
}  // namespace QB50::test

namespace QB50::test {
namespace {

// The whole way in: events through the window manager, past the cursor overlay (which watches every move),
// into the game window and on to the objects of the current screen.
TEST_F(CursorWindowTest, InputReachesTheScreensObjectsPastTheCursorOverlay) {
  WriteScene("loc.sxm", Root() + Box("a", 100, 100));
  Write("loc.xml", Expand(R"(<screen id="loc"><scenes><s><sxm file="$loc.sxm"/></s></scenes></screen>)"));
  auto* screen = new TSceneScreen();
  screen->LoadScreenFile(str(Name("loc.xml").c_str()));
  GameObject& game = GameObject::Instance();
  game.CommonScreens().emplace_back(screen);
  game.SetCurrentScreen(screen);
  DrawScreen(*screen);
  auto* window = new TGameWindow();
  window->SetSize(1024, 768);
  // The game window joins the screen that was set up for the cursor, so both windows share one way
  // in for events.
  screen_->AddChild(window, true);

  auto send = [this](int kind, int x, int y) {
    TInputEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    app_.wm->HandleEvent(&e);
  };
  send(kEventMove, 150, 150);
  send(kEventLeftDown, 150, 150);
  send(kEventLeftUp, 150, 150);
  send(kEventMove, 500, 500);
  // The point 150,150 lies in the box and 500,500 outside it, hence "in" at the start and "out" at
  // the end. No move is sent between press and release, so the "a:move" between "a:down" and
  // "a:up" comes from the button events themselves.
  EXPECT_EQ(TakeCalls(), (Calls{"a:in", "a:move", "a:focus", "a:down", "a:move", "a:up", "a:move", "a:out"}));
  EXPECT_FALSE(cursor_->IsPointerOutside());
}

}  // namespace
}  // namespace QB50::test
