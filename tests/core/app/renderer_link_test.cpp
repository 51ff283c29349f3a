// The renderer's link as the program installs it: the back end reads the window manager's root screen.
#include "core/app/renderer_link.h"

#include "core/render/d3d_renderer_impl.h"
#include "core/render/renderer.h"
#include "core/runtime/thread_index.h"
#include "core/ui/modal_window.h"
#include "core/ui/window_manager.h"
#include "tests/core/app/engine_fixture.h"

namespace QB50Test {
namespace {

// The main thread takes its index before the loader thread starts, as the settings loader does at start-up;
// a synchronous load then waits for the loader thread instead of taking itself for it.
[[maybe_unused]] const int kMainThreadIndex = QB50::AssignThreadIndex();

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

// The program's device creation runs a reset, whose end makes the toon programs' normalisation cube.
TEST_F(RendererLink, NewDeviceGetsTheNormalisationCubeMap) {
  QB50::InstallRendererLink();
  QB50::GetRendererLink().Create();
  app->SetVideoMode(640, 480, false, false, 0);
  QB50::TRendererImpl* impl = QB50::TRendererImpl::GetInstance();
  ASSERT_TRUE(impl);
  Gfx::CubeTexture* cube = impl->GetNormalizationCubeMap();
  ASSERT_TRUE(cube);
  Gfx::LockedRect locked;
  ASSERT_EQ(cube->LockRect(Gfx::CUBEMAP_FACE_POSITIVE_X, 0, &locked, nullptr, Gfx::LOCK_READONLY), Gfx::D3D_OK);
  EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[64 * (locked.Pitch / 4) + 64] & 0xFFFFFFu, 0xFD7E7Eu);
  cube->UnlockRect(Gfx::CUBEMAP_FACE_POSITIVE_X, 0);
  QB50::GetRendererLink().Destroy();
  QB50::SetRendererLink(nullptr);
  QB50::TRendererImpl::SetPlatform(QB50::TRendererPlatform());
}

// Until the new mode's device exists, the screen is placed on the back buffer the device still has: no viewport
// set on the way from a window to a letterboxed full screen (1365 x 768) reaches past the window's 1024 x 768,
// and once the device is made the picture sits 170 pixels in.
TEST_F(RendererLink, AModeChangeSetsNoViewportPastTheBackBufferItsDeviceHas) {
  QB50::InstallRendererLink();
  QB50::GetRendererLink().Create();
  app->SetVideoMode(1024, 768, false, true, 0);
  device->ClearCalls();
  ASSERT_TRUE(app->SetFullscreen(true));
  const std::vector<Gfx::RecordedCall> calls = device->Calls();
  size_t reset = calls.size();
  for (size_t i = 0; i < calls.size() && reset == calls.size(); ++i)
    if (calls[i].name == "Reset") reset = i;
  ASSERT_LT(reset, calls.size());
  for (size_t i = 0; i < reset; ++i)
    if (calls[i].name == "SetViewport") EXPECT_LE(calls[i].values[0] + calls[i].values[2], 1024) << calls[i].args;
  const std::vector<Gfx::RecordedCall> viewports = device->CallsNamed("SetViewport");
  ASSERT_FALSE(viewports.empty());
  EXPECT_EQ(viewports.back().values[0], 170);
  EXPECT_EQ(platform->backBufferWidth, 1365);
  QB50::GetRendererLink().Destroy();
  QB50::SetRendererLink(nullptr);
  QB50::TRendererImpl::SetPlatform(QB50::TRendererPlatform());
}

}  // namespace
}  // namespace QB50Test
