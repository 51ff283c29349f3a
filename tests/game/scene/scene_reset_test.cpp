// A scene re-lays the texts of its whole tree after the graphics device comes back, and stops listening when
// it is destroyed.
#include <gtest/gtest.h>

#include "game/scene/scene.h"
#include "game/scene/simple_image.h"
#include "tests/core/app/engine_fixture.h"

namespace {

using namespace QB50;

class TextProbe : public TSimpleImage {
 public:
  void RebuildText() override { ++rebuilds; }
  int rebuilds = 0;
};

struct SceneDeviceReset : QB50Test::EngineFixture {};

TEST_F(SceneDeviceReset, TextsOfTheWholeTreeAreRebuiltAfterAReset) {
  app->SetVideoMode(800, 600, false, false, 0);
  const size_t before = app->GetDeviceResetTaskList().Size();
  auto scene = std::make_unique<TScene>();
  EXPECT_EQ(app->GetDeviceResetTaskList().Size(), before + 1);
  auto* root = new TextProbe;
  root->SetScene(scene.get());
  scene->Roots().PushBack(root);
  auto* child = new TextProbe;
  child->SetParent(root);
  child->SetScene(scene.get());
  root->Children().PushBack(child);

  fw.SimulateDeviceLoss();
  fw.Render3DEnvironment();
  fw.Render3DEnvironment();
  EXPECT_EQ(root->rebuilds, 1);
  EXPECT_EQ(child->rebuilds, 1);

  scene.reset();
  EXPECT_EQ(app->GetDeviceResetTaskList().Size(), before);
  fw.SimulateDeviceLoss();
  fw.Render3DEnvironment();
  fw.Render3DEnvironment();
}

}  // namespace
