// The scene tests' set-up with the renderer moved onto the software device, for scenes whose pictures must
// really be drawn; textures are made on that device too.
#pragma once

#include "core/render/d3d_renderer_impl.h"
#include "platform/soft_device.h"
#include "tests/core/render/soft_renderer_setup.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {

class SoftSceneTest : public SceneTest {
 public:
  void SetUp() override {
    SceneTest::SetUp();
    TRenderer::DestroyInstance();
    renderer_ = StartRendererOnNewSoftDevice(&soft_, kWidth, kHeight, true);
    ASSERT_TRUE(renderer_);
  }
  void TearDown() override {
    SceneTest::TearDown();
    soft_.Reset();
  }

 protected:
  Gfx::Ref<Gfx::SoftDevice> soft_;
};

}  // namespace QB50::test
