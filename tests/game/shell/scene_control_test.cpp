// The scene root: its own states switch its scene, so a closing animation can end the scene it stands in.
#include "game/shell/scene_control.h"

#include <gtest/gtest.h>

#include "game/scene/scene.h"
#include "tests/game/shell/shell_fixture.h"

namespace QB50::test {
namespace {

using SceneControlTest = ShellTest;

TEST_F(SceneControlTest, AClosingAnimationEndingInDeleteSceneEndsTheScene) {
  TScene* scene = LoadSceneText(R"(<scene><objects><object type="TSceneControl" id="SCENE_ROOT"><states>
      <st id="disappear" sc="TPauseAnimator" sn="delete_scene"><animators>
        <animator type="TPauseAnimator" delay="30"/></animators></st>
      <st id="delete_scene"/></states></object></objects></scene>)");
  ASSERT_NE(scene, nullptr);
  auto* root = static_cast<TSceneControl*>(scene->FindById(str("SCENE_ROOT")));
  root->EnterNamedState(str("activate_scene"));
  EXPECT_EQ(scene->GetState(), TScene::kActive);
  root->SetObjectState(str("disappear"));
  scene->Tick(15);
  EXPECT_EQ(scene->GetState(), TScene::kActive);
  for (int i = 0; i < 4 && scene->GetState() != TScene::kDeleted; ++i) scene->Tick(15);
  EXPECT_EQ(scene->GetState(), TScene::kDeleted);
  EXPECT_EQ(std::string(root->CurrentStateName().CStr()), "delete_scene");
}

// The scene's state is set before the root's state is entered: an activation whose set leads on to
// "deactivate_scene" leaves the scene inactive, whether the shell names the state or the object enters it.
TEST_F(SceneControlTest, AStateLeadingToAnotherSceneStateEndsInTheLaterOne) {
  TScene* scene = LoadSceneText(R"(<scene><objects><object type="TSceneControl" id="SCENE_ROOT"><states>
      <st id="activate_scene"><sets><set object="SCENE_ROOT" st="deactivate_scene"/></sets></st>
      <st id="deactivate_scene"/></states></object></objects></scene>)");
  ASSERT_NE(scene, nullptr);
  auto* root = static_cast<TSceneControl*>(scene->FindById(str("SCENE_ROOT")));
  root->EnterNamedState(str("activate_scene"));
  EXPECT_EQ(std::string(root->CurrentStateName().CStr()), "deactivate_scene");
  EXPECT_EQ(scene->GetState(), TScene::kInactive);
  scene->SetState(TScene::kDeleted);
  root->SetObjectState(str("activate_scene"));
  EXPECT_EQ(scene->GetState(), TScene::kInactive);
  // A scene state the root has no state for still switches the scene.
  root->EnterNamedState(str("delete_scene"));
  EXPECT_EQ(scene->GetState(), TScene::kDeleted);
}

}  // namespace
}  // namespace QB50::test

#include "game/scene/save_buffer.h"
#include "tests/game/shell/game_config_fixture.h"

namespace QB50::test {
namespace {

class WalkControlTest : public GameConfigTest {
 public:
  TScene* Controls() {
    return LoadSceneText(R"(<scene><objects>
      <object type="TCheckTaskSceneControl" id="check" check_task="t"><states><st id="activate_scene"/>
        <st id="activate_scene_task_complete"/><st id="activate_scene_task_incomplete"/><st id="delete_scene"/>
      </states></object>
      <object type="TWalkSceneControl" id="walk"><states><st id="change_location"/></states></object>
      <object type="TWalkSceneControl" id="empty" walk_to=""><states><st id="change_location"/></states></object>
      <object type="TAutoWalkSceneControl" id="auto" walk_to="step_up"><states><st id="visible"/></states></object>
      </objects></scene>)");
  }
  std::string StateOf(TScene* scene, const char* id) { return scene->FindById(str(id))->CurrentStateName().CStr(); }
};

TEST_F(WalkControlTest, ControlsSwitchTheirSceneChooseByTaskAndWalk) {
  WriteGame();
  NewGame();
  ASSERT_EQ(Scene(), "room1");
  TScene* scene = Controls();
  auto* check = static_cast<TSceneControl*>(scene->FindById(str("check")));
  // A missing task counts as not done; the scene's state stays.
  scene->SetState(TScene::kInactive);
  check->EnterNamedState(str("activate_scene"));
  EXPECT_EQ(StateOf(scene, "check"), "activate_scene_task_incomplete");
  EXPECT_EQ(scene->GetState(), TScene::kInactive);
  game.Tasks()[str("t")].complete = true;
  check->SetObjectState(str("activate_scene"));
  EXPECT_EQ(StateOf(scene, "check"), "activate_scene_task_complete");
  EXPECT_EQ(scene->GetState(), TScene::kInactive);
  check->SetObjectState(str("delete_scene"));
  EXPECT_EQ(scene->GetState(), TScene::kDeleted);

  // A walk control without "walk_to" walks to "next_location", which room1 does not have; an empty one sends an
  // empty walk; the auto-walk control walks on becoming visible.
  scene->FindById(str("walk"))->SetObjectState(str("change_location"));
  EXPECT_EQ(Scene(), "room1");
  EXPECT_EQ(static_cast<TWalkSceneControl*>(scene->FindById(str("walk")))->walkTarget, str("next_location"));
  EXPECT_EQ(static_cast<TWalkSceneControl*>(scene->FindById(str("empty")))->walkTarget, str());
  scene->FindById(str("auto"))->SetObjectState(str("visible"));
  EXPECT_EQ(Scene(), "room2");
  // Any control clicked walks back.
  check->OnMouseDown(TPoint(0, 0));
  EXPECT_EQ(Scene(), "room1");
}

TEST_F(WalkControlTest, AWalkTargetSetAtRunTimeIsSavedAndAWalkTheGameCannotTakeIsDropped) {
  WriteGame();
  game.LoadGameStates();  // the machine starts outside play, where "change_location" is not taken
  const std::string before = Scene();
  TScene* scene = Controls();
  auto* walk = static_cast<TWalkSceneControl*>(scene->FindById(str("auto")));
  walk->walkTarget = str("exit_minigame");
  TSaveBuffer saved;
  walk->SaveState(saved);
  TAutoWalkSceneControl copy;
  TSaveBuffer in;
  ASSERT_TRUE(in.Assign(saved.Data(), saved.Size()));
  ASSERT_TRUE(copy.LoadState(in));
  EXPECT_EQ(copy.walkTarget, str("exit_minigame"));
  TSaveBuffer cut;
  ASSERT_TRUE(cut.Assign(saved.Data(), saved.Size() - 1));
  TAutoWalkSceneControl broken;
  EXPECT_FALSE(broken.LoadState(cut));
  walk->walkTarget = str("step_up");
  walk->SetObjectState(str("visible"));
  EXPECT_EQ(Scene(), before);
  EXPECT_EQ(StateOf(scene, "auto"), "visible");
}

}  // namespace
}  // namespace QB50::test
