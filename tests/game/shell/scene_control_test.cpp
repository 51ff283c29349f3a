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

}  // namespace
}  // namespace QB50::test
