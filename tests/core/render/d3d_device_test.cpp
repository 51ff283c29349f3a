// The back end's device side: the normalisation cube map made when a reset finishes, resource statistics
// and the capture of the screen area.
#include <cmath>
#include <memory>

#include "core/render/dx_texture_data.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "platform/soft_device.h"
#include "render_fixture.h"

namespace QB50::test {
namespace {

// Adds what device textures need to the base fixture: access to its device, chosen texture formats
// and an asset manager.
class DeviceSideTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    ClearFileMap();
    TTextureDeviceAccess access;
    // Goes through the static current_ instead of capturing this, and looks the device up at each
    // call.
    access.device = [] { return static_cast<Gfx::Device*>(current_->device_.Get()); };
    SetTextureDeviceAccess(access);
    TDxTextureData::SelectTextureFormats(device_->Driver().Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
    assets_ = std::make_unique<TAssetManager>();
    assets_->FlushLoader();  // starts the loader thread
  }
  void TearDown() override {
    // Undoes SetUp backwards. The manager goes first, while its assets can still reach the device,
    // and the base fixture, which owns the device, goes last.
    assets_.reset();
    SetTextureDeviceAccess(TTextureDeviceAccess());
    ClearFileMap();
    RenderTest::TearDown();
  }
  // The texel of a cube face as engine pixels (blue, green, red, alpha bytes).
  static uint32_t CubeTexel(Gfx::CubeTexture* cube, int face, int x, int y) {
    Gfx::LockedRect locked;
    // A failed lock returns 0xDEAD, which differs from every value expected below, so it shows up
    // as a mismatch.
    if (Gfx::Failed(cube->LockRect(Gfx::CubemapFace(face), 0, &locked, nullptr, Gfx::LOCK_READONLY))) return 0xDEAD;
    // Pitch is in bytes, so it is divided by 4 to step in 32-bit texels.
    const uint32_t v = static_cast<const uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x];
    cube->UnlockRect(Gfx::CubemapFace(face), 0);
    // The top byte of an X8R8G8B8 texel has no defined meaning and is masked out.
    return v & 0xFFFFFFu;
  }

  std::unique_ptr<TAssetManager> assets_;
};

TEST_F(DeviceSideTest, ResetFinishedMakesTheNormalisationCubeMap) {
  // Only a finished reset makes it, and only after a reset start.
  impl_->HandleDeviceEvent(0);
  EXPECT_EQ(impl_->GetNormalizationCubeMap(), nullptr);
  impl_->HandleDeviceEvent(1);
  impl_->HandleDeviceEvent(0);
  Gfx::CubeTexture* cube = impl_->GetNormalizationCubeMap();
  ASSERT_NE(cube, nullptr);
  ASSERT_EQ(Count("CreateCubeTexture"), 1u);
  EXPECT_EQ(device_->CallsNamed("CreateCubeTexture")[0].args, "128, 1, 0x0, FMT_X8R8G8B8, POOL_MANAGED");
  // Texel 64 lies at 2 * 64 / 127 - 1, about 0.0079, just beside the centre. Along x this gives
  // 127 * 0.99994 + 127 = 253.99, cut to 253; the other two give -0.99994 + 127, cut to 126.
  EXPECT_EQ(CubeTexel(cube, Gfx::CUBEMAP_FACE_POSITIVE_X, 64, 64), 0xFD7E7Eu);  // (253, 126, 126)

  // Every face holds the unit vector of its texel's direction, as floor(127 c + 127) per component.
  struct Case {
    int face, x, y;
    double d[3];
  };
  // Maps texel 0 to -1 and texel 127 to +1, so the edge texels lie exactly on the edges of the
  // cube.
  auto st = [](int i) { return 2.0 * i / 127.0 - 1.0; };
  // One texel per face with its direction before normalising. The face's own axis is +1 or -1 and
  // the other two follow the face's orientation, so a swapped or mirrored axis changes the result.
  const Case cases[] = {
      {0, 0, 0, {1, -st(0), -st(0)}},       {1, 127, 5, {-1, -st(5), st(127)}}, {2, 10, 100, {st(10), 1, st(100)}},
      {3, 100, 10, {st(100), -1, -st(10)}}, {4, 30, 90, {st(30), -st(90), 1}},  {5, 127, 127, {-st(127), -st(127), -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    const double len = std::sqrt(c.d[0] * c.d[0] + c.d[1] * c.d[1] + c.d[2] * c.d[2]);
    uint32_t expected = 0;
    // Shifts x, y and z into the red, green and blue bytes. Components from -1 to 1 give 0 to 254,
    // so none spills into its neighbour.
    for (int k = 0; k < 3; ++k) expected = (expected << 8) | uint32_t(std::floor(127.0 * c.d[k] / len + 127.0));
    EXPECT_EQ(CubeTexel(cube, c.face, c.x, c.y), expected);
  }

  // A second finished reset keeps the cube; a lost device drops it.
  impl_->HandleDeviceEvent(1);
  impl_->HandleDeviceEvent(0);
  EXPECT_EQ(impl_->GetNormalizationCubeMap(), cube);
  EXPECT_EQ(Count("CreateCubeTexture"), 1u);
  impl_->HandleDeviceEvent(4);
  EXPECT_EQ(impl_->GetNormalizationCubeMap(), nullptr);
}

TEST_F(DeviceSideTest, ResourceStatisticsWithoutAQueryLogTheirLine) {
  device_->FailCall("CreateQuery", Gfx::D3DERR_NOTAVAILABLE);
  impl_->EnableResourceStats(true);
  EXPECT_EQ(LogCount("Error creating D3DQUERYTYPE_RESOURCEMANAGER query: This requires that you're running the debug "
                     "DX libs."),
            1u);
  // With no query to read, printing must return without output.
  impl_->PrintResourceStats();
  EXPECT_EQ(LogCount("This frame:"), 0u);
}

// Here the refusal comes from the software device itself, not from a failure set up by the test.
TEST(SoftDeviceStatistics, ResourceManagerQueryCannotBeMade) {
  Gfx::PresentParameters params;
  params.BackBufferWidth = 8;
  params.BackBufferHeight = 8;
  params.BackBufferFormat = Gfx::FMT_X8R8G8B8;
  Gfx::Ref<Gfx::Direct3D> d3d = Gfx::CreateSoftDirect3D();
  Gfx::Ref<Gfx::Device> dev;
  ASSERT_EQ(d3d->CreateDevice(0, Gfx::DEVTYPE_HAL, nullptr, 0, &params, dev.Out()), Gfx::D3D_OK);
  Gfx::Ref<Gfx::Query> query;
  EXPECT_TRUE(Gfx::Failed(dev->CreateQuery(Gfx::QUERYTYPE_RESOURCEMANAGER, query.Out())));
  EXPECT_FALSE(query);
}

// A letterboxed frame: the 32 x 24 screen sits at (4, 3) inside a 40 x 30 back buffer with black bars.
TEST(CaptureSoftDevice, CaptureHoldsTheScreenAreaInsideTheLetterbox) {
  Gfx::PresentParameters pp;
  pp.BackBufferWidth = 40;
  pp.BackBufferHeight = 30;
  // Static so that the capture-free lambda below can use it. It would outlive the test, hence the
  // Reset() at the end.
  static Gfx::Ref<Gfx::SoftDevice> soft;
  soft = Gfx::SoftDevice::Create(pp);
  ASSERT_TRUE(soft);
  TRendererPlatform p;
  p.device = [] { return static_cast<Gfx::Device*>(soft.Get()); };
  p.hasDriver = [] { return true; };
  p.shutdownFramework = [] {};
  p.letterboxOffset = [] { return TPoint(4, 3); };
  p.rootScreenRect = [] { return TRect(0, 0, 32, 24); };
  TRendererImpl::SetPlatform(p);
  TRenderer* r = TRenderer::GetInstance();
  r->GetImpl().SetScreenSize(32, 24);
  auto capture = std::make_shared<FakeSurface>(soft.Get(), 32, 24);
  r->SetCaptureTexture(capture);
  ASSERT_EQ(r->GetCaptureTexture(), capture);

  ASSERT_TRUE(r->BeginDraw());
  soft->Clear(0, nullptr, Gfx::CLEAR_TARGET, 0xFF000000u, 1, 0);
  // Right and bottom are exclusive: 4 + 32 = 36 and 3 + 24 = 27. The two single-pixel rectangles
  // mark the first and the last pixel of the screen area.
  const Gfx::Rect screen{4, 3, 36, 27}, corner{4, 3, 5, 4}, last{35, 26, 36, 27};
  soft->Clear(1, &screen, Gfx::CLEAR_TARGET, 0xFFFF0000u, 1, 0);
  soft->Clear(1, &corner, Gfx::CLEAR_TARGET, 0xFF00FF00u, 1, 0);
  soft->Clear(1, &last, Gfx::CLEAR_TARGET, 0xFF0000FFu, 1, 0);
  r->EndDraw(0);
  // The capture texture serves one frame only; EndDraw() lets go of it.
  EXPECT_FALSE(r->GetCaptureTexture());

  Gfx::LockedRect locked;
  ASSERT_TRUE(Gfx::Succeeded(capture->GetDeviceTexture()->LockRect(0, &locked, nullptr, Gfx::LOCK_READONLY)));
  auto at = [&](int x, int y) { return static_cast<const uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x]; };
  // Back buffer pixel (4, 3) arrives at (0, 0). A copy that ignored the letterbox would show the
  // black bar here.
  EXPECT_EQ(at(0, 0), 0xFF00FF00u);
  EXPECT_EQ(at(1, 1), 0xFFFF0000u);
  // Back buffer pixel (35, 26) arrives at (31, 23), so the area is copied at its full size without
  // scaling.
  EXPECT_EQ(at(31, 23), 0xFF0000FFu);
  capture->GetDeviceTexture()->UnlockRect(0);
  // The renderer goes before the platform callbacks and the device it uses.
  TRenderer::DestroyInstance();
  TRendererImpl::SetPlatform(TRendererPlatform());
  soft.Reset();
}

}  // namespace
}  // namespace QB50::test
