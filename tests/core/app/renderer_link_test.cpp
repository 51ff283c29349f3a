// The renderer's link as the program installs it: the back end reads the window manager's root screen.
#include "core/app/renderer_link.h"

#include "core/render/d3d_renderer_impl.h"
#include "core/render/renderer.h"
#include "core/ui/window.h"
#include "core/ui/window_manager.h"
#include "tests/core/app/engine_fixture.h"

namespace QB50Test {
namespace {

using RendererLink = EngineFixture;

TEST_F(RendererLink, BackEndReadsTheRootScreenRectangle) {
  QB50::InstallRendererLink();
  QB50::GetRendererLink().Create();
  const auto& root = QB50::TRendererImpl::GetPlatform().rootScreenRect;
  ASSERT_TRUE(root);
  EXPECT_EQ(root().right, 0);  // no screen yet
  auto* screen = new QB50::TScreen();
  app->GetWindowManager()->SetScreen(screen);
  screen->SetSize(1024, 768);
  const QB50::TRect r = root();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 1024);
  EXPECT_EQ(r.bottom, 768);
  QB50::GetRendererLink().Destroy();
  QB50::SetRendererLink(nullptr);
  QB50::TRendererImpl::SetPlatform(QB50::TRendererPlatform());
}

}  // namespace
}  // namespace QB50Test
