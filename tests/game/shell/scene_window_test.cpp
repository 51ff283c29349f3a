// Scene windows: the scene description in both forms, the opening and closing animations through the scene's
// own script, input that never passes through, and a window without a scene.
#include "game/shell/scene_window.h"

#include <gtest/gtest.h>

#include "core/ui/modal_window.h"
#include "core/ui/window_script.h"
#include "game/scene/image_object.h"
#include "game/scene/scene.h"
#include "tests/game/shell/shell_fixture.h"

namespace QB50::test {
namespace {

// The tests go through a real Lua dialog instead of building the window directly, so they see both
// the window on the modal stack and the script that waits for it to close. The clock is held, so
// time moves only in Update().
class SceneWindowTest : public ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    HoldClock();
    screen_ = InstallPlainScreen();
    app_.wm->RegisterWindowType(str("TSceneWindow"), &TSceneWindow::ClassId);
  }

  // Entering "appear" counts in a Lua global. Entering "disappear" calls Disappeared, without
  // which the window would stay open after Disappear().
  static std::string RootWithStates() {
    return R"(<object type="TImageObject" id="SCENE_ROOT"><states>
        <st id="appear"><script>appeared = (appeared or 0) + 1</script></st>
        <st id="disappear"><script>Disappeared()</script></st></states></object>)";
  }
  // A dialog script opening a scene window on the description, then noting that its modal call returned.
  void OpenWindow(const std::string& description) {
    // The counter gives each call its own pair of files: the first writes scripts/dialog1.lua and
    // scripts/open1.lua, the second dialog2 and open2.
    const std::string name = "scripts/open" + std::to_string(++opened_) + ".lua";
    WriteAsset("scripts/dialog" + std::to_string(opened_) + ".lua",
               "MakeDialog{ TSceneWindow{ name = 'menu', w = kMax, h = kMax, scene = '" + description + "' } }\n");
    // "closed" is set on the line after DoModal, so it stays unset for as long as the modal call
    // has not returned.
    WriteAsset(name, "return function()\n  DoModal('scripts/dialog" + std::to_string(opened_) +
                         ".lua')\n  closed = true\nend\n");
    // Plain asset names resolve only after indexing, so this has to follow both writes and precede
    // RunFile.
    IndexAssets();
    ASSERT_TRUE(app_.wm->GetScript()->RunFile(str(name.c_str())));
  }
  // Looks in the top modal only. Null means no modal, no child called "menu", or a child of
  // another class, which is how the tests see that the window has gone.
  TSceneWindow* Window() {
    TWindow* top = app_.wm->GetTopModal();
    TWindow* found = top ? top->FindChild(str("menu"), -1) : nullptr;
    return found && found->IsKindOf(&TSceneWindow::ClassId) ? static_cast<TSceneWindow*>(found) : nullptr;
  }
  void Update(int passes = 1) {
    for (int i = 0; i < passes; ++i) {
      gTestNow += 15;
      app_.wm->Update();
    }
  }
  bool Closed() {
    TWindowScript* script = app_.wm->GetScript();
    // Comparing with true yields a boolean even while "closed" is nil. If the chunk fails, nothing
    // is popped.
    return script->DoLuaString(str("return closed == true"), -1, 1) && script->PopBool();
  }

  TScreen* screen_ = nullptr;
  int opened_ = 0;
};

TEST_F(SceneWindowTest, BothDescriptionFormsLoadTheSceneWithTheirResourcesInOrder) {
  WriteScene("menu.sxm", RootWithStates() + Box("ok", 100, 100));
  Write("other.xml", "<resources/>");
  // The second entry's tag is deliberately odd: both entries must count as resources whatever
  // their element name.
  Write("plain.xml", Expand(R"(<scene><resources><image file="$other.xml"/><anything file="$res.xml"/></resources>
                               <sxm file="$menu.sxm"/></scene>)"));
  Write("screen.xml", Expand(R"(<screen><scenes><scene><resources><r file="$res.xml"/></resources>
                                <sxm file="$menu.sxm"/></scene></scenes></screen>)"));
  for (const char* description : {"plain.xml", "screen.xml"}) {
    OpenWindow(Name(description));
    TSceneWindow* window = Window();
    ASSERT_NE(window, nullptr) << description;
    TScene* scene = window->GetFirstScene();
    ASSERT_NE(scene, nullptr) << description;
    EXPECT_EQ(std::string(window->FindObject("SCENE_ROOT")->CurrentStateName().CStr()), "appear");
    if (std::string(description) == "plain.xml") {
      // other.xml defines no images, so finding "box" shows that the lookup goes on past the first
      // list.
      ASSERT_EQ(scene->Resources().size(), 2u);
      EXPECT_NE(scene->FindImageResource(str("box")).Get(), nullptr);  // the second entry's
    }
    // Closing: the closing state's script calls Disappeared, which pops the window's modal.
    window->Disappear();
    Update(2);
    EXPECT_EQ(Window(), nullptr) << description;
    EXPECT_TRUE(Closed()) << description;
    // The Lua state is shared by both rounds. A leftover true would let the second round pass
    // Closed() without its window having closed.
    app_.wm->GetScript()->DoLuaString(str("closed = false"));
  }
}

TEST_F(SceneWindowTest, InputGoesToTheSceneAndNeverPassesThrough) {
  WriteScene("menu.sxm", RootWithStates() + Box("ok", 100, 100));
  Write("plain.xml", Expand(R"(<scene><sxm file="$menu.sxm"/></scene>)"));
  OpenWindow(Name("plain.xml"));
  TSceneWindow* window = Window();
  ASSERT_NE(window, nullptr);
  // Hit tests walk the draw lists, so one frame must be drawn before the press at (110, 110) can
  // find "ok", which covers 100 to 200 on both axes.
  ASSERT_TRUE(renderer_->BeginDraw());
  window->Draw();
  renderer_->EndDraw(0);
  TakeCalls();
  EXPECT_TRUE(window->OnMouseDown(TPoint(110, 110)));
  // The press above gave "ok" the focus, so the key and the character go there; 'A' is 65, hence
  // "key65".
  EXPECT_TRUE(window->OnKeyDown('A', 0));
  EXPECT_TRUE(window->OnChar(str("a")));
  EXPECT_EQ(TakeCalls(), (Calls{"ok:focus", "ok:down", "ok:move", "ok:key65", "ok:chara"}));
  // Nobody under the point: still taken.
  EXPECT_TRUE(window->OnMouseDown(TPoint(900, 700)));
  EXPECT_TRUE(window->OnMouseUp(TPoint(900, 700)));
  EXPECT_TRUE(window->OnKeyUp('A'));
}

TEST_F(SceneWindowTest, AWindowWithoutASceneClosesItself) {
  Write("broken.xml", "<scene><resources/></scene>");
  OpenWindow(Name("broken.xml"));
  ASSERT_NE(Window(), nullptr);
  // The window opens even though its description names no scene file; it goes away only in the
  // updates that follow.
  EXPECT_EQ(Window()->GetFirstScene(), nullptr);
  Update(2);
  EXPECT_EQ(Window(), nullptr);
  EXPECT_TRUE(Closed());
  EXPECT_NE(ReadLog().find("has no scene file"), std::string::npos);
}

}  // namespace
}  // namespace QB50::test
