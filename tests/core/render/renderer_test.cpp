// The front end's blocks, batching and flush points, clip and viewport stacks, and the device events,
// seen through the recording device.
#include <vector>

#include "core/render/test_pattern.h"
#include "platform/soft_device.h"
#include "core/runtime/clock.h"
#include "render_fixture.h"

namespace QB50::test {
namespace {

// The tests drive the renderer and then read back what the device was told: calls and their
// arguments, state values and vertex bytes, plus log lines and the loader's pause and resume
// counts. Quads gather in a batch until a change or the end of a block sends them, so many checks
// compare the draw count before and after one step. A frame opens with BeginDraw and then a 2D or
// 3D block, and closes in the reverse order. Recorded calls add up until ClearCalls, so a test
// that counts from the middle clears them first.
class RendererTest : public RenderTest {
 public:
  size_t Draws() const { return Count("DrawPrimitiveUP"); }
};

TEST_F(RendererTest, QuadsReachTheDeviceInOneBatch) {
  Begin2dFrame();
  auto texture = MakeSurface();
  for (int i = 0; i < 3; ++i) DrawQuad(texture, float(10 * i));
  // The three quads share one texture and one state, so nothing has forced them out yet.
  EXPECT_EQ(Draws(), 0u);
  renderer_->End2d();
  renderer_->EndDraw(0);
  auto draws = device_->CallsNamed("DrawPrimitiveUP");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].values[0], Gfx::PT_TRIANGLELIST);
  EXPECT_EQ(draws[0].values[1], 6);  // 18 vertices
  // Each quad is two triangles, and a triangle list shares no corners: 3 quads give 6 triangles,
  // 18 vertices and, at 24 bytes each, 432 bytes.
  EXPECT_EQ(draws[0].data.size(), 18u * 24u);
}

TEST_F(RendererTest, BatchFlushesBeforeEveryChange) {
  struct Case {
    const char* name;
    void (*change)(RendererTest&, const TTexturePtr& other);
  };
  const Case cases[] = {
      {"texture", [](RendererTest& t, const TTexturePtr& other) { t.DrawQuad(other); }},
      {"effect state", [](RendererTest& t, const TTexturePtr&) {
         // The quad that follows uses the texture the effect already holds, so the blend mode is
         // the one difference that can cause the flush.
         t.renderer_->GetDefault2dEffect()->SetBlendMode(2);
         t.DrawQuad(t.renderer_->GetDefault2dEffect()->GetTexture());
       }},
      {"transform", [](RendererTest& t, const TTexturePtr&) { t.renderer_->SetWorldMatrix(TMat4()); }},
      {"viewport", [](RendererTest& t, const TTexturePtr&) { t.renderer_->SetViewport(TRect(0, 0, 320, 240)); }},
      {"clip", [](RendererTest& t, const TTexturePtr&) { t.renderer_->PushClipRect(TRect(0, 0, 100, 100)); }},
      {"target", [](RendererTest& t, const TTexturePtr& other) { t.renderer_->BeginRenderTarget(other); }},
      {"frame end", [](RendererTest& t, const TTexturePtr&) {
         t.renderer_->End2d();
         t.renderer_->EndDraw(0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin2dFrame();
    auto first = MakeSurface(), other = MakeSurface();
    DrawQuad(first);
    DrawQuad(first);
    // Both quads are still waiting here. The change must send them as one draw, and a quad that
    // the change itself adds must stay in the new batch, otherwise the count below would be 2.
    device_->ClearCalls();
    c.change(*this, other);
    EXPECT_EQ(Draws(), 1u);
    // The cases leave different blocks open: the frame end case has closed both, others have
    // closed none. Each end is therefore made only when its block is still open.
    if (renderer_->IsIn2d()) renderer_->End2d();
    if (renderer_->IsDrawing()) renderer_->EndDraw(0);
    // Put back what a case may have changed, so the next one starts alike. Where no clip was
    // pushed, this pop finds only the bottom entry, which stays.
    renderer_->PopClipRect();
    renderer_->SetViewport(TRect(0, 0, kWidth, kHeight));
    renderer_->GetDefault2dEffect()->SetBlendMode(0);
  }
}

TEST_F(RendererTest, ProxiesOfOnePageShareABatch) {
  Begin2dFrame();
  auto page = MakeSurface(256, 256);
  // Two separate proxy objects over one page: batching has to compare the page underneath, not the
  // texture object it is handed.
  DrawQuad(std::make_shared<FakeProxy>(page));
  DrawQuad(std::make_shared<FakeProxy>(page));
  EXPECT_EQ(Draws(), 0u);
  DrawQuad(std::make_shared<FakeProxy>(MakeSurface(256, 256)));
  // The proxy of another page pushes out the two waiting quads, which are 4 triangles. Its own
  // quad stays in the batch and is not counted.
  EXPECT_EQ(Draws(), 1u);
  EXPECT_EQ(device_->CallsNamed("DrawPrimitiveUP")[0].values[1], 4);
}

TEST_F(RendererTest, EffectChainDrawsOncePerEffect) {
  ASSERT_TRUE(renderer_->BeginDraw());
  ASSERT_TRUE(renderer_->Begin3d());
  auto first = std::make_shared<TBasicEffect>();
  // One DrawVertices call walks this chain of two and submits the same vertices once for each
  // effect.
  first->SetNextEffect(std::make_shared<TEffect>());
  renderer_->SetEffect(first);
  // Zeroed vertices will do, since only the number of draws is checked: three of 24 bytes each.
  std::vector<uint8_t> v(24 * 3, 0);
  renderer_->DrawVertices(4, TVertexSet::FromMeshColorVertices(v.data(), 3));
  EXPECT_EQ(Draws(), 1u);  // the first pass was flushed before the second
  renderer_->End3d();
  renderer_->EndDraw(0);
  // The second pass waited in the batch until the blocks were closed, which brings the count from
  // 1 to 2.
  EXPECT_EQ(Draws(), 2u);
}

TEST_F(RendererTest, DrawWithoutEffectOrBlockIsDropped) {
  T2dVertex quad[4] = {};
  // No block is open at all here. The second attempt below has a block but no effect, and each
  // refusal has its own log line.
  renderer_->DrawVertices(6, TVertexSet::From2dVertices(quad, 4));
  EXPECT_EQ(LogCount("DrawVertices called when not in Begin2d or Begin3d state"), 1u);
  ASSERT_TRUE(renderer_->BeginDraw());
  ASSERT_TRUE(renderer_->Begin3d());
  renderer_->DrawVertices(6, TVertexSet::From2dVertices(quad, 4));  // 3D block, no effect set
  renderer_->End3d();
  renderer_->EndDraw(0);
  EXPECT_EQ(Draws(), 0u);
  EXPECT_EQ(LogCount("DrawVertices called with no effect set"), 1u);
}

TEST_F(RendererTest, BlockMisuseIsLoggedAndRefused) {
  EXPECT_FALSE(renderer_->Begin2d());
  EXPECT_EQ(LogCount("ERROR: Calling Begin2d outside of a BeginDraw or BeginRenderTarget block!"), 1u);
  Begin2dFrame();
  EXPECT_FALSE(renderer_->Begin2d());
  EXPECT_EQ(LogCount("Begin2d called when already in Begin2d state"), 1u);
  EXPECT_TRUE(renderer_->IsIn2d());
  EXPECT_FALSE(renderer_->Begin3d());
  EXPECT_EQ(LogCount("Begin3d called when already in Begin2d state"), 1u);
  // SetEffect is ignored inside the 2D block.
  renderer_->SetEffect(std::make_shared<TEffect>());
  EXPECT_EQ(renderer_->GetEffect(), renderer_->GetDefault2dEffect());
  // The blocks are closed in the wrong order on purpose. End2d then logs the error but still
  // leaves the 2D state, which is why the next End2d gets the other message.
  renderer_->EndDraw(0);
  renderer_->End2d();
  EXPECT_EQ(LogCount("ERROR: Calling End2d after EndDraw or EndRenderTarget!"), 1u);
  EXPECT_FALSE(renderer_->IsIn2d());
  renderer_->End2d();
  EXPECT_EQ(LogCount("End2d called when not in Begin2d state"), 1u);
  auto texture = MakeSurface();
  ASSERT_TRUE(renderer_->BeginDraw());
  // A target block cannot be opened inside a draw block, and the refusal must leave the draw block
  // open for its own EndDraw.
  EXPECT_FALSE(renderer_->BeginRenderTarget(texture));
  EXPECT_TRUE(renderer_->IsDrawing());
  renderer_->EndDraw(0);
}

TEST_F(RendererTest, ClipAndViewportStacks) {
  renderer_->PopClipRect();  // the bottom entry stays
  EXPECT_EQ(renderer_->GetClipRect().right, kWidth);
  renderer_->PushViewport(TRect(10, 20, 110, 220));
  EXPECT_EQ(renderer_->GetViewport().left, 10);
  // The rectangle holds edges while the device viewport holds a size: 110 - 10 = 100.
  EXPECT_EQ(device_->States().viewport.Width, 100u);
  renderer_->PopViewport();
  renderer_->PopViewport();  // never empties the stack
  EXPECT_EQ(renderer_->GetViewport().right, kWidth);
  EXPECT_EQ(device_->States().viewport.Width, uint32_t(kWidth));
}

TEST_F(RendererTest, ScissorOnlyWhenTheClipIsInsideTheScreen) {
  struct Case {
    TRect clip;
    uint32_t scissor;
  };
  // The scissor is needed as soon as one edge lies inside the screen, even by a single pixel. A
  // clip equal to the screen or reaching past it on all sides cuts nothing, so the test stays off.
  const Case cases[] = {{TRect(0, 0, kWidth, kHeight), 0},
                        {TRect(0, 0, kWidth - 1, kHeight), 1},
                        {TRect(0, 1, kWidth, kHeight), 1},
                        {TRect(-5, -5, kWidth + 5, kHeight + 5), 0}};
  for (const Case& c : cases) {
    renderer_->PushClipRect(c.clip);
    EXPECT_EQ(device_->States().render[Gfx::RS_SCISSORTESTENABLE], c.scissor) << c.clip.right;
    renderer_->PopClipRect();
  }
}

TEST_F(RendererTest, FillRectIsClippedToTheScreen) {
  ASSERT_TRUE(renderer_->BeginDraw());
  // This starts beyond the right edge, so clipping leaves nothing and no draw may be sent.
  renderer_->FillRect(TRect(kWidth + 1, 0, kWidth + 50, 10), TColor(1, 0, 0, 1));
  EXPECT_EQ(Draws(), 0u);
  renderer_->FillRect(TRect(-20, -20, 10, 10), TColor(1, 0, 0, 1));
  // The fill is already at the device although the draw block is still open: it does not wait in
  // the quad batch.
  auto draws = device_->CallsNamed("DrawPrimitiveUP");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].values[0], Gfx::PT_TRIANGLEFAN);
  const T2dVertex* v = reinterpret_cast<const T2dVertex*>(draws[0].data.data());
  EXPECT_EQ(v[0].x, 0.0f);
  EXPECT_EQ(v[0].y, 0.0f);
  // Vertex 2 is the corner opposite vertex 0, so the rectangle from -20 to 10 has been cut to 0 to
  // 10.
  EXPECT_EQ(v[2].x, 10.0f);
  EXPECT_EQ(v[0].color, 0xFFFF0000u);
  // The fill copies: blending of mode 5 and no alpha test.
  EXPECT_EQ(device_->States().render[Gfx::RS_ALPHATESTENABLE], 0u);
  renderer_->EndDraw(0);
}

TEST_F(RendererTest, RenderTargetBlockRestoresTheScreen) {
  letterbox_ = TPoint(10, 20);
  // A viewport smaller than the screen shows whether the old one really comes back, rather than
  // one reset to full size.
  renderer_->SetViewport(TRect(0, 0, 320, 240));
  Gfx::Ref<Gfx::Surface> screen;
  ASSERT_TRUE(Gfx::Succeeded(device_->GetRenderTarget(0, screen.Out())));
  auto target = MakeSurface(256, 256, true);
  auto checkScreen = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(impl_->GetScreenRect().right, kWidth);
    EXPECT_EQ(impl_->GetViewport().right, 320);
    EXPECT_EQ(renderer_->GetData().viewportStack.size(), 1u);
    // Drawing to the screen again: the viewport is moved by the letterbox.
    const Gfx::Viewport& vp = device_->States().viewport;
    EXPECT_EQ(vp.X, 10u);
    EXPECT_EQ(vp.Y, 20u);
    EXPECT_EQ(vp.Width, 320u);
    Gfx::Ref<Gfx::Surface> now;
    device_->GetRenderTarget(0, now.Out());
    EXPECT_EQ(now.Get(), screen.Get());
    EXPECT_FALSE(renderer_->IsDrawing());
    // Beginning a block takes the renderer mutex, so a count of 0 proves that each begin has been
    // paired with a release, the refused one included.
    EXPECT_EQ(TRenderer::GetRendererMutex()->GetLockCount(), 0);
  };

  ASSERT_TRUE(renderer_->BeginRenderTarget(target));
  EXPECT_EQ(impl_->GetScreenRect().right, 256);
  EXPECT_EQ(impl_->GetViewport().right, 256);
  EXPECT_EQ(device_->States().viewport.X, 0u);  // no letterbox inside a texture
  EXPECT_FALSE(renderer_->IsDrawingToScreen());
  renderer_->EndRenderTarget();
  checkScreen("after the block");

  // A block the device refuses to begin leaves nothing of itself behind.
  device_->FailCall("BeginScene", Gfx::D3DERR_INVALIDCALL);
  // After a false result the caller makes no matching end call, so the refusal itself has to give
  // back the target, the viewport and the mutex.
  EXPECT_FALSE(renderer_->BeginRenderTarget(target));
  checkScreen("after a refused block");

  // Ending blocks that are not open is ignored.
  device_->ClearCalls();
  renderer_->EndRenderTarget();
  renderer_->EndDraw(0);
  EXPECT_EQ(Count("EndScene"), 0u);
  checkScreen("after stray ends");
}

TEST_F(RendererTest, CaptureConvertsTheBackBufferIntoTheTexturesFormat) {
  auto capture = MakeSurface(kWidth, kHeight);
  renderer_->SetCaptureTexture(MakeSurface(8, 8));  // not the screen's size: refused
  EXPECT_FALSE(renderer_->GetCaptureTexture());
  renderer_->SetCaptureTexture(capture);
  ASSERT_EQ(renderer_->GetCaptureTexture(), capture);
  ASSERT_TRUE(renderer_->BeginDraw());
  renderer_->EndDraw(0);
  // A capture serves one frame: EndDraw fills the texture and lets go of it.
  EXPECT_FALSE(renderer_->GetCaptureTexture());
  // The back buffer has no alpha channel: the copy is opaque whatever its unused byte holds.
  Gfx::LockedRect locked;
  ASSERT_TRUE(Gfx::Succeeded(capture->GetDeviceTexture()->LockRect(0, &locked, nullptr, Gfx::LOCK_READONLY)));
  EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[0], 0xFF000000u);
  capture->GetDeviceTexture()->UnlockRect(0);
}

TEST_F(RendererTest, LostEventTwicePausesTheLoaderOnce) {
  // Event 4 pauses the loader and event 1 resumes it. A repeat of either is ignored, so pauses and
  // resumes stay in pairs.
  impl_->HandleDeviceEvent(4);
  impl_->HandleDeviceEvent(4);
  EXPECT_EQ(pauses_, 1);
  EXPECT_TRUE(impl_->IsLoaderPaused());
  impl_->HandleDeviceEvent(1);
  EXPECT_EQ(resumes_, 1);
  EXPECT_FALSE(impl_->IsLoaderPaused());
  impl_->HandleDeviceEvent(1);
  EXPECT_EQ(resumes_, 1);
}

TEST_F(RendererTest, DrawingResumesAfterALostDeviceIsReset) {
  device_->FailCall("BeginScene", Gfx::D3DERR_DEVICELOST);
  EXPECT_FALSE(renderer_->BeginDraw());
  EXPECT_EQ(LogCount("TRenderer::BeginDraw: D3DERR_DEVICELOST on BeginScene"), 1u);
  EXPECT_FALSE(renderer_->BeginDraw());  // lost: BeginScene is not even tried
  EXPECT_EQ(Count("BeginScene"), 1u);
  // Neither failed begin may keep the mutex, because no EndDraw follows them.
  EXPECT_EQ(TRenderer::GetRendererMutex()->GetLockCount(), 0);
  impl_->HandleDeviceEvent(4);
  impl_->HandleDeviceEvent(1);
  EXPECT_TRUE(renderer_->BeginDraw());
  renderer_->EndDraw(0);
}

TEST_F(RendererTest, ResetStartMakesEveryStateUnknown) {
  Begin2dFrame();
  // This first frame makes the states known to the renderer. Without the two events below, the
  // same quad in a second frame could skip settings the device already has.
  DrawQuad(MakeSurface());
  renderer_->End2d();
  renderer_->EndDraw(0);
  impl_->HandleDeviceEvent(4);
  impl_->HandleDeviceEvent(1);
  device_->ClearCalls();
  Begin2dFrame();
  DrawQuad(renderer_->GetDefault2dEffect()->GetTexture());
  renderer_->End2d();
  renderer_->EndDraw(0);
  EXPECT_EQ(Count("SetTexture"), 1u);
  EXPECT_GT(Count("SetRenderState"), 5u);
  EXPECT_GT(Count("SetSamplerState"), 0u);
}

TEST_F(RendererTest, FrameStatisticsEvery60Frames) {
  // Static, so that the timer function can read it without a capture.
  static int32_t now = 1000;
  TTimerSource old = SetAppTimerSource([] { return now; });
  for (int frame = 1; frame <= 60; ++frame) {
    now += 20;
    ASSERT_TRUE(renderer_->BeginDraw());
    renderer_->EndDraw(0);
    if (frame < 60) {
      EXPECT_EQ(renderer_->GetData().fps, 0.0f);
    }
  }
  // The first frame only starts the measurement, so 60 frames span 59 steps of 20 ms: 60000 / 1180
  // is about 50.8 frames per second. Until then the figure stays 0.
  EXPECT_NEAR(renderer_->GetData().fps, 60000.0f / (59 * 20), 0.01);
  EXPECT_EQ(renderer_->GetData().frameTime, 20u);
  SetAppTimerSource(old);
}

TEST_F(RendererTest, TestPatternDrawsAFrameOfItsOwn) {
  DrawTestPattern();
  EXPECT_FALSE(renderer_->IsDrawing());
  EXPECT_EQ(Count("BeginScene"), 1u);
  EXPECT_EQ(Count("EndScene"), 1u);
  EXPECT_EQ(Count("DrawPrimitiveUP"), 9u);  // five fills, then one batch per blend mode
  EXPECT_EQ(LogText().find("ERROR"), std::string::npos) << LogText();
}

TEST_F(RendererTest, GfxNullOption) {
  EXPECT_EQ(renderer_->GetOption("gfxnull"), str("0"));
  EXPECT_EQ(renderer_->GetOption("other"), str(""));
}

}  // namespace
}  // namespace QB50::test

namespace QB50::test {
namespace {

// The same picture on the software device: the fills and blends land where they should.
TEST(RendererSoftDevice, TestPatternPixels) {
  Gfx::PresentParameters pp;
  pp.BackBufferWidth = 640;
  pp.BackBufferHeight = 480;
  // Static, so the device function below can name it without a capture and hands out whatever it
  // holds when called.
  static Gfx::Ref<Gfx::SoftDevice> soft;
  soft = Gfx::SoftDevice::Create(pp);
  ASSERT_TRUE(soft);
  TRendererPlatform p;
  p.device = [] { return static_cast<Gfx::Device*>(soft.Get()); };
  p.hasDriver = [] { return true; };
  p.shutdownFramework = [] {};
  TRendererImpl::SetPlatform(p);
  TRenderer* r = TRenderer::GetInstance();
  r->SetOption("initcache", "1");
  r->SetOption("width", "640");
  r->SetOption("height", "480");
  r->GetImpl().SetScreenSize(640, 480);
  r->PushClipRect(TRect(0, 0, 640, 480));
  r->SetViewport(TRect(0, 0, 640, 480));
  DrawTestPattern();
  Gfx::SoftFrame f = soft->BackBuffer();
  ASSERT_EQ(f.width, 640u);
  // The pitch counts pixels, not bytes, and the mask drops the alpha before colours are compared.
  auto pixel = [&](int x, int y) { return f.pixels[y * f.pitch + x] & 0x00FFFFFFu; };
  EXPECT_EQ(pixel(5, 5), TColor32(TColor(0.08f, 0.09f, 0.12f, 1)).value & 0x00FFFFFFu);
  EXPECT_EQ(pixel(60, 60), TColor32(TColor(0.85f, 0.2f, 0.2f, 1)).value & 0x00FFFFFFu);
  // Half-transparent white over the red bar.
  TColor32 blended(pixel(60, 85));
  // Red 0.85 is 216 of 255, and half white over it gives about 235. The tolerance of 2 allows for
  // rounding.
  EXPECT_NEAR(int(blended.GetRed()), (216 + 255) / 2, 2);
  // The renderer goes first, while its platform and device still exist; the device is released
  // last.
  TRenderer::DestroyInstance();
  TRendererImpl::SetPlatform(TRendererPlatform());
  soft.Reset();
}

// The screen is made without a depth buffer: clearing depth then asks the device for nothing (and logs nothing);
// with a depth buffer the clear reaches the device.
TEST_F(RendererTest, DepthClearNeedsADepthBuffer) {
  ASSERT_TRUE(renderer_->BeginDraw());
  renderer_->ClearZBuffer(1.0f);
  EXPECT_EQ(device_->CountOf("Clear"), 0u);
  EXPECT_EQ(LogText().find("DX Error"), std::string::npos) << LogText();
  renderer_->EndDraw(0);

  Gfx::PresentParameters pp;
  pp.EnableAutoDepthStencil = true;
  pp.AutoDepthStencilFormat = Gfx::FMT_D16;
  // The renderer stays while the device beneath it is replaced. The new recorder starts with no
  // calls, so the one Clear counted below comes from this frame.
  device_ = Gfx::RecordingDevice::Create(pp);
  ASSERT_TRUE(renderer_->BeginDraw());
  renderer_->ClearZBuffer(1.0f);
  EXPECT_EQ(device_->CountOf("Clear"), 1u);
  renderer_->EndDraw(0);
}

}  // namespace
}  // namespace QB50::test
