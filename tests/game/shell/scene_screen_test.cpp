#include "game/shell/scene_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/scene/scene.h"
#include "game/shell/scene_store.h"
#include "tests/game/shell/shell_fixture.h"

namespace QB50::test {
namespace {

// A location (a at 0..100, b at 200..300), an empty position, an upper scene (u at 50..150, over a's right
// half, and two draggable objects far right), and an entry without its scene file.
class SceneScreenTest : public ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    WriteScene("loc1.sxm", Root() + Box("a", 0, 0) + Box("b", 200, 0));
    WriteScene("loc2.sxm", Root() + Box("u", 50, 0) + Box("d", 600, 0, "drag=\"dnd\"") +
                               Box("t", 600, 200, "drag=\"tnp\""));
    Write("screen.xml", Expand(R"(<screen id="loc">
      <scenes>
        <s><sxm file="$loc1.sxm"/></s><s><sxm file="empty"/></s><s><sxm file="$loc2.sxm"/></s><s/>
      </scenes>
      <config panel="panel1"/>
    </screen>)"));
    screen_.LoadScreenFile(str(Name("screen.xml").c_str()));
    DrawScreen(screen_);
  }

  TSceneObject* Object(int position, const char* id) { return screen_.GetScene(position)->FindById(str(id)); }

  TBaseScreen screen_;
};

TEST_F(SceneScreenTest, ScreenFileGivesPositionsInOrder) {
  EXPECT_EQ(screen_.GetId(), str("loc"));
  ASSERT_EQ(screen_.SceneCount(), 4);
  EXPECT_NE(screen_.GetScene(0), nullptr);
  EXPECT_EQ(screen_.GetScene(1), nullptr);
  EXPECT_NE(screen_.GetScene(2), nullptr);
  EXPECT_EQ(screen_.GetScene(3), nullptr);
  EXPECT_EQ(screen_.GetScene(2)->OwnerScreen(), &screen_);
  EXPECT_EQ(screen_.GetPanelId(), str("panel1"));
  EXPECT_NE(ReadLog().find("scene entry 3 has no 'sxm'"), std::string::npos);
  // Four positions: no panel position, and a position past the end loads nothing.
  EXPECT_EQ(screen_.LoadScene(4, str(Name("loc1.sxm").c_str()), {}), nullptr);
  EXPECT_TRUE(screen_.Activate());
  EXPECT_EQ(screen_.SceneCount(), 4);
}

TEST_F(SceneScreenTest, BrokenScreenFilesGiveNoScenes) {
  Write("other.xml", R"(<other id="x"><scenes><s><sxm file="empty"/></s></scenes></other>)");
  Write("broken.xml", "<screen id=");
  TSceneScreen other, broken, missing;
  other.LoadScreenFile(str(Name("other.xml").c_str()));
  broken.LoadScreenFile(str(Name("broken.xml").c_str()));
  missing.LoadScreenFile(str(Name("missing.xml").c_str()));
  for (TSceneScreen* screen : {&other, &broken, &missing}) {
    EXPECT_EQ(screen->SceneCount(), 0);
    EXPECT_TRUE(screen->GetId().IsEmpty());
  }
  EXPECT_NE(ReadLog().find("has no 'screen' root"), std::string::npos);
  // A scene file without its resource list is no scene.
  Write("nores.sxm", R"(<scene id="n"><objects/></scene>)");
  EXPECT_EQ(LoadSceneFile(str(Name("nores.sxm").c_str())), nullptr);
  EXPECT_EQ(LoadSceneFile(str("empty")), nullptr);
}

// A script of a scene file that fails names where it is: the file, the object and the handler that holds it.
TEST_F(SceneScreenTest, ScriptErrorsNameTheSceneFileTheObjectAndTheHandler) {
  WriteScene("hall.sxm", R"(<object type="TInterfaceImage" id="door" f="box" ht="r">
      <states><st id="shut"/><st id="open"><script>OpenTheDoor()</script></st></states>
      <on_mouse_up><script>Knock(</script></on_mouse_up>
      <on_mouse_down><script>local n = nil; return n.handle</script></on_mouse_down></object>)");
  std::unique_ptr<TScene> scene(LoadSceneFile(str(Name("hall.sxm").c_str())));
  ASSERT_NE(scene, nullptr);
  TSceneObject* door = scene->FindById(str("door"));
  ASSERT_NE(door, nullptr);
  door->SetObjectState(str("open"));
  door->OnMouseDown(TPoint(1, 1));
  door->OnMouseUp(TPoint(1, 1));
  const std::string log = ReadLog();
  const std::string file = Name("hall.sxm");
  for (const std::string& line :
       {"Lua error: " + file + ", door, state open:1: attempt to call global 'OpenTheDoor' (a nil value)",
        "Lua error: " + file + ", door, on_mouse_down:1: attempt to index local 'n' (a nil value)",
        "Lua Error: " + file + ", door, on_mouse_up:1: unexpected symbol near '<eof>'",
        "\twhen parsing " + file + ", door, on_mouse_up"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
}

TEST_F(SceneScreenTest, BrokenOrMissingContentIsLoggedByName) {
  Write("cut.xml", "<screen id=\"x\">\n<scenes><s><sxm file=");
  Write("cut.sxm", "<scene id=\"c\">\n<resources><r file=\"res.xml\"/></resources><objects><object");
  TSceneScreen cut, absent;
  cut.LoadScreenFile(str(Name("cut.xml").c_str()));
  absent.LoadScreenFile(str(Name("absent.xml").c_str()));
  EXPECT_EQ(LoadSceneFile(str(Name("cut.sxm").c_str())), nullptr);
  EXPECT_EQ(LoadSceneFile(str(Name("absent.sxm").c_str())), nullptr);
  const std::string log = ReadLog();
  const std::vector<std::string> lines = {"'" + Name("cut.xml") + "' does not read: ",
                                          "'" + Name("cut.sxm") + "' does not read: ", "(line 2, column",
                                          "'" + Name("absent.xml") + "' cannot be opened",
                                          "'" + Name("absent.sxm") + "' cannot be opened"};
  for (const std::string& line : lines)
    EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
  // A slot whose scene never loaded has no saved state to take: it gets an empty scene, with no word of damage.
  SceneSlot slot;
  slot.LoadScene();
  EXPECT_NE(slot.scene, nullptr);
  EXPECT_EQ(ReadLog().find("Saved state of scene"), std::string::npos) << ReadLog();
  delete slot.scene;
  slot.scene = nullptr;

  // A picture that is not there is told once, however often its frame is set.
  TSceneObject* a = Object(0, "a");
  for (int i = 0; i < 3; ++i) a->SetFrameByName(str("dot"));
  const std::string after = ReadLog();
  const std::string picture = "Picture '" + Name("box.png") + "' is not found";
  const size_t first = after.find(picture);
  EXPECT_NE(first, std::string::npos) << after;
  EXPECT_EQ(after.find(picture, first + 1), std::string::npos) << after;
}

TEST_F(SceneScreenTest, UpperLiveSceneTakesTheClickAndFocusFollowsPresses) {
  EXPECT_TRUE(screen_.OnMouseDown(TPoint(60, 10)));  // a and u overlap there: u is above
  EXPECT_EQ(screen_.Focused(), Object(2, "u"));
  EXPECT_TRUE(screen_.OnMouseDown(TPoint(10, 10)));  // nothing of the upper scene: a below gets it
  // A press makes its object the hovered one without in and out calls.
  EXPECT_EQ(TakeCalls(), (Calls{"u:focus", "u:down", "u:move", "u:kill", "a:focus", "a:down", "a:move"}));
  EXPECT_TRUE(screen_.OnKeyDown(65, 0));
  EXPECT_TRUE(screen_.OnChar(str("x")));
  EXPECT_EQ(TakeCalls(), (Calls{"a:key65", "a:charx"}));

  // Empty space: focus goes, keys reach nobody but are still taken.
  EXPECT_FALSE(screen_.OnMouseDown(TPoint(500, 500)));
  EXPECT_EQ(TakeCalls(), (Calls{"a:kill", "a:out"}));
  EXPECT_TRUE(screen_.OnKeyDown(65, 0));
  EXPECT_TRUE(TakeCalls().empty());

  // Scenes that are not live never get input, even on top.
  for (int32_t state : {TScene::kInactive, TScene::kDeleted}) {
    screen_.GetScene(2)->SetState(state);
    EXPECT_TRUE(screen_.OnMouseMove(TPoint(60, 10)));
    EXPECT_EQ(screen_.Hovered(), Object(0, "a"));
  }
}

TEST_F(SceneScreenTest, ObjectsStartDragsOnTheScreenThatShowsTheirScene) {
  TSceneObject* d = Object(2, "d");
  EXPECT_TRUE(screen_.GetScene(2)->BeginDrag(d));
  EXPECT_TRUE(screen_.Drag().active);
  EXPECT_EQ(screen_.Drag().dragged, d);
  screen_.StopDrag(false);
  // A scene no screen shows starts nothing.
  TScene loose;
  EXPECT_TRUE(loose.BeginDrag(d));
  EXPECT_FALSE(screen_.Drag().active);
}

TEST_F(SceneScreenTest, HoverMovesBetweenObjects) {
  EXPECT_TRUE(screen_.OnMouseMove(TPoint(10, 10)));
  EXPECT_TRUE(screen_.OnMouseMove(TPoint(20, 10)));
  EXPECT_TRUE(screen_.OnMouseMove(TPoint(210, 10)));
  EXPECT_FALSE(screen_.OnMouseMove(TPoint(500, 500)));
  EXPECT_EQ(TakeCalls(), (Calls{"a:in", "a:move", "a:move", "a:out", "b:in", "b:move", "b:out"}));
  EXPECT_EQ(screen_.Hovered(), nullptr);
}

TEST_F(SceneScreenTest, DragAndDropDropsOnReleaseTakeAndPutOnTheNextPress) {
  TSceneObject* d = Object(2, "d");
  TSceneObject* t = Object(2, "t");
  screen_.OnMouseMove(TPoint(10, 10));
  TakeCalls();
  screen_.Drag().Begin(d);
  // During a drag only drag-over calls are made; the hovered object stays.
  screen_.OnMouseMove(TPoint(210, 10));
  EXPECT_EQ(screen_.Hovered(), Object(0, "a"));
  EXPECT_TRUE(screen_.OnMouseUp(TPoint(220, 10)));
  EXPECT_EQ(TakeCalls(), (Calls{"b:overBegin(d)", "d:dragOver(b)", "b:overEnd(d)", "d:dragOn(b)", "b:dragAt(d)",
                                "a:out", "b:in", "b:move"}));
  EXPECT_FALSE(screen_.Drag().active);

  screen_.Drag().Begin(t);
  EXPECT_TRUE(screen_.OnMouseUp(TPoint(220, 10)));  // not dropped by the release
  EXPECT_EQ(TakeCalls(), (Calls{"b:up", "b:overBegin(t)", "t:dragOver(b)"}));
  EXPECT_TRUE(screen_.Drag().active);
  EXPECT_TRUE(screen_.OnMouseDown(TPoint(220, 10)));  // but by the next press
  EXPECT_EQ(TakeCalls(), (Calls{"b:overEnd(t)", "t:dragOn(b)", "b:dragAt(t)", "b:move"}));

  // A new drag tells the target that the previous object left it.
  screen_.Drag().Begin(d);
  screen_.OnMouseMove(TPoint(220, 10));
  SceneDrag::Begin(screen_.Drag(), t);
  EXPECT_EQ(TakeCalls(), (Calls{"b:overBegin(d)", "d:dragOver(b)", "b:overEnd(d)"}));
  EXPECT_EQ(screen_.Drag().dragged, t);
  EXPECT_EQ(screen_.Drag().target, Object(0, "b"));
  screen_.StopDrag(false);
  EXPECT_TRUE(TakeCalls().empty());

  // A drag-and-drop released over nothing is dropped on no object.
  screen_.Drag().Begin(d);
  EXPECT_FALSE(screen_.OnMouseUp(TPoint(500, 500)));
  EXPECT_EQ(TakeCalls(), (Calls{"d:dragOn", "b:out"}));
  EXPECT_FALSE(screen_.Drag().active);
}

TEST_F(SceneScreenTest, DeletingASceneUnderThePointerWhileDraggingLeavesNoStalePointer) {
  // Dragging u of the upper scene over a of the location, which is also focused and hovered.
  screen_.OnMouseDown(TPoint(10, 10));
  screen_.Drag().Begin(Object(2, "u"));
  screen_.OnMouseMove(TPoint(20, 10));
  ASSERT_EQ(screen_.Drag().target, Object(0, "a"));
  TakeCalls();

  // The dragged object's scene deletes itself through its root: gone at the next step, drag and all.
  EnterSceneRootState(screen_.GetScene(2), str("delete_scene"));
  screen_.Update(15);
  EXPECT_EQ(screen_.GetScene(2), nullptr);
  EXPECT_FALSE(screen_.Drag().active);
  EXPECT_EQ(screen_.Drag().dragged, nullptr);
  EXPECT_EQ(screen_.Focused(), Object(0, "a"));
  EXPECT_TRUE(screen_.OnMouseUp(TPoint(20, 10)));
  EXPECT_EQ(TakeCalls(), (Calls{"a:up", "a:move"}));

  // The location under the pointer goes while focused, hovered and a drag target; the pointers go with it.
  screen_.LoadScene(1, str(Name("loc2.sxm").c_str()), {});
  DrawScreen(screen_);
  screen_.Drag().Begin(screen_.GetScene(1)->FindById(str("d")));
  screen_.OnMouseMove(TPoint(20, 10));
  ASSERT_EQ(screen_.Drag().target, Object(0, "a"));
  screen_.DeleteScene(screen_.GetScene(0));
  EXPECT_EQ(screen_.Focused(), nullptr);
  EXPECT_EQ(screen_.Hovered(), nullptr);
  EXPECT_EQ(screen_.Drag().target, nullptr);
  TakeCalls();
  EXPECT_FALSE(screen_.OnMouseMove(TPoint(20, 10)));
  EXPECT_FALSE(screen_.OnMouseDown(TPoint(20, 10)));
  EXPECT_EQ(TakeCalls(), (Calls{"d:dragOn"}));
  screen_.CancelInteraction();

  // A scene without its root is left alone with a log line.
  WriteScene("noroot.sxm", Box("x", 0, 0));
  TScene* noRoot = screen_.LoadScene(0, str(Name("noroot.sxm").c_str()), {});
  EnterSceneRootState(noRoot, str("delete_scene"));
  EXPECT_EQ(noRoot->GetState(), TScene::kActive);
  EXPECT_NE(ReadLog().find("has no SCENE_ROOT"), std::string::npos);
}

TEST_F(SceneScreenTest, LastSceneFinishingClearsFocusAndHover) {
  screen_.DeleteScene(screen_.GetScene(2));
  screen_.OnMouseDown(TPoint(10, 10));
  EXPECT_EQ(screen_.Focused(), Object(0, "a"));
  EnterSceneRootState(screen_.GetScene(0), str("delete_scene"));
  screen_.Update(15);
  EXPECT_EQ(screen_.SceneCount(), 4);
  EXPECT_EQ(screen_.Focused(), nullptr);
  EXPECT_EQ(screen_.Hovered(), nullptr);
}

TEST_F(SceneScreenTest, PanelGoesToPositionFiveAndStaysTheGameObjects) {
  Write("screen5.xml", Expand(R"(<screen id="five"><scenes>
      <s><sxm file="$loc1.sxm"/></s><s><sxm file="empty"/></s><s><sxm file="empty"/></s>
      <s><sxm file="empty"/></s><s><sxm file="empty"/></s></scenes><config panel="main"/></screen>)"));
  WriteScene("panel.sxm", Box("p", 0, 600));
  auto* panel = LoadSceneFile(str(Name("panel.sxm").c_str()));
  ASSERT_NE(panel, nullptr);
  GameObject::Instance().PanelScenes()[str("main")].reset(panel);
  {
    TBaseScreen screen;
    screen.LoadScreenFile(str(Name("screen5.xml").c_str()));
    ASSERT_EQ(screen.SceneCount(), 5);
    EXPECT_TRUE(screen.Activate());
    EXPECT_EQ(screen.GetScene(kScenePosPanel), panel);
    EXPECT_EQ(panel->OwnerScreen(), &screen);
    DrawScreen(screen);
    EXPECT_TRUE(screen.OnMouseDown(TPoint(10, 610)));
    EXPECT_EQ(TakeCalls(), (Calls{"p:focus", "p:down", "p:move"}));
  }
  // The screen went without deleting the panel.
  EXPECT_EQ(panel->OwnerScreen(), nullptr);
  EXPECT_NE(panel->FindById(str("p")), nullptr);
}

TEST(ScreenRegistry, ClassesByExactName) {
  ASSERT_GE(ScreenClasses().size(), 2u);
  EXPECT_EQ(ScreenClasses()[0]->name, str("TBaseScreen"));
  EXPECT_EQ(ScreenClasses()[1]->name, str("TSceneScreen"));
  std::unique_ptr<TGameScreen> screen(CreateScreenByName(str("TSceneScreen")));
  ASSERT_NE(screen, nullptr);
  EXPECT_STREQ(static_cast<TSceneScreen*>(screen.get())->GetClassName(), "TSceneScreen");
  const size_t count = ScreenClasses().size();
  EXPECT_EQ(CreateScreenByName(str("tscenescreen")), nullptr);
  EXPECT_EQ(CreateScreenByName(str("")), nullptr);
  EXPECT_EQ(ScreenClasses().size(), count);

  // A screen that overrides nothing takes every button, wheel and key but not a move.
  TGameScreen plain;
  const TPoint p(1, 1);
  EXPECT_FALSE(plain.OnMouseMove(p));
  EXPECT_TRUE(plain.OnMouseDown(p) && plain.OnMouseUp(p) && plain.OnRightDown(p) && plain.OnRightUp(p) &&
              plain.OnWheelBack(p) && plain.OnWheelForward(p) && plain.OnKeyDown(1, 0) && plain.OnKeyUp(1));
}

}  // namespace
}  // namespace QB50::test
