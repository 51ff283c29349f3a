// The back end's state caching and draw submission, proved on the recording device's call log.
#include <vector>

#include "render_fixture.h"

namespace QB50::test {
namespace {

class RenderStateTest : public RenderTest {
 protected:
  // Requests the default 2D states and one draw straight through the back end.
  void DrawDirect(int primitiveType = 4, unsigned count = 6) {
    std::vector<T2dVertex> v(count, T2dVertex{0, 0, 0.1f, 0xFFFFFFFF, 0, 0});
    impl_->DrawVertices(primitiveType, TVertexSet::From2dVertices(v.data(), count));
  }
  void Request2dStates() {
    impl_->SetBlendMode(0);
    impl_->SetBlendAlpha(true);
    impl_->SetWriteAlpha(true);
    impl_->SetAlphaRef(1);
    impl_->SetCullMode(1);
    impl_->SetDepthTest(false);
    impl_->SetDepthWrite(false);
    impl_->SetFilter(1);
    impl_->SetTextureAddress(0, 0, 0);
  }
  // The render-state calls in the log as (state, value) pairs.
  std::vector<std::pair<int64_t, int64_t>> RenderStatesSent() const {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto& c : device_->CallsNamed("SetRenderState")) out.emplace_back(c.values[0], c.values[1]);
    return out;
  }
};

TEST_F(RenderStateTest, SecondIdenticalDrawSendsNoState) {
  auto texture = MakeSurface();
  Request2dStates();
  impl_->SetTexture(texture);
  DrawDirect();
  EXPECT_GT(StateCalls(), 0u);
  EXPECT_EQ(Count("SetTexture"), 1u);
  device_->ClearCalls();
  DrawDirect();
  EXPECT_EQ(StateCalls(), 0u);
  EXPECT_EQ(Count("SetTexture"), 0u);
  EXPECT_EQ(Count("DrawPrimitiveUP"), 1u);
}

TEST_F(RenderStateTest, WriteAlphaChangeResendsOnlyChangedBlendStates) {
  Request2dStates();
  DrawDirect();
  device_->ClearCalls();
  impl_->SetWriteAlpha(false);
  DrawDirect();
  // The blend set-up of mode 0 runs again; of its states only the alpha factors change.
  using P = std::pair<int64_t, int64_t>;
  EXPECT_EQ(RenderStatesSent(),
            (std::vector<P>{{Gfx::RS_SRCBLENDALPHA, Gfx::BLEND_ZERO}, {Gfx::RS_DESTBLENDALPHA, Gfx::BLEND_ONE}}));
}

TEST_F(RenderStateTest, UnknownBlendModeIsLoggedOnceUntilTheSetUpRunsAgain) {
  Request2dStates();
  impl_->SetBlendMode(10);
  DrawDirect();
  DrawDirect();
  EXPECT_EQ(LogCount("Unknown blendMode a"), 1u);
  impl_->SetWriteAlpha(false);
  DrawDirect();
  EXPECT_EQ(LogCount("Unknown blendMode a"), 2u);
}

TEST_F(RenderStateTest, AlphaReference) {
  struct Case {
    int ref;
    uint32_t enabled, value, func;
  };
  const Case cases[] = {{0, 0, 0, 0}, {1, 1, 1, Gfx::CMP_GREATEREQUAL}, {200, 1, 200, Gfx::CMP_GREATEREQUAL}};
  Request2dStates();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    impl_->SetAlphaRef(c.ref);
    DrawDirect();
    const Gfx::SoftStates& st = device_->States();
    EXPECT_EQ(st.render[Gfx::RS_ALPHATESTENABLE], c.enabled);
    if (c.enabled) {
      EXPECT_EQ(st.render[Gfx::RS_ALPHAREF], c.value);
      EXPECT_EQ(st.render[Gfx::RS_ALPHAFUNC], c.func);
    }
  }
}

TEST_F(RenderStateTest, BlendModeFactors) {
  struct Case {
    int mode;
    uint32_t separate, blending, src, dst;
  };
  using namespace Gfx;
  const Case cases[] = {
      {0, 0, 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA}, {2, 0, 1, BLEND_SRCALPHA, BLEND_ONE},
      {3, 0, 1, BLEND_ZERO, BLEND_INVSRCCOLOR},     {4, 0, 1, BLEND_ZERO, BLEND_SRCCOLOR},
      {5, 1, 1, BLEND_ONE, BLEND_ZERO},             {6, 1, 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA},
  };
  Request2dStates();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    impl_->SetBlendMode(c.mode);
    DrawDirect();
    const SoftStates& st = device_->States();
    EXPECT_EQ(st.render[RS_SEPARATEALPHABLENDENABLE], c.separate);
    EXPECT_EQ(st.render[RS_ALPHABLENDENABLE], c.blending);
    EXPECT_EQ(st.render[RS_SRCBLEND], c.src);
    EXPECT_EQ(st.render[RS_DESTBLEND], c.dst);
  }
  impl_->SetBlendMode(1);
  DrawDirect();
  EXPECT_EQ(device_->States().render[RS_ALPHABLENDENABLE], 0u);
  // Opaque modes take alpha from the texture factor.
  EXPECT_EQ(device_->States().stage[0][TSS_ALPHAARG1], uint32_t(TA_TFACTOR));
}

TEST_F(RenderStateTest, BlendMode6OnQuirkAdapterIsAdditiveAndAdapterAskedOnce) {
  adapter_ = "ATI Radeon 9600 XT (Omega)";
  Request2dStates();
  impl_->SetBlendMode(6);
  DrawDirect();
  EXPECT_EQ(device_->States().render[Gfx::RS_SEPARATEALPHABLENDENABLE], 0u);
  EXPECT_EQ(device_->States().render[Gfx::RS_SRCBLEND], uint32_t(Gfx::BLEND_ONE));
  EXPECT_EQ(device_->States().render[Gfx::RS_DESTBLEND], uint32_t(Gfx::BLEND_ONE));
  impl_->SetBlendMode(0);
  DrawDirect();
  impl_->SetBlendMode(6);
  DrawDirect();
  EXPECT_TRUE(impl_->IsRadeon9600XtAdapter());
  EXPECT_EQ(adapterQueries_, 2);  // one per quirk: Mirage, then Radeon
}

TEST_F(RenderStateTest, ProxiesOfOnePageBindStageZeroOnce) {
  auto page = MakeSurface(256, 256);
  auto a = std::make_shared<FakeProxy>(page), b = std::make_shared<FakeProxy>(page);
  Request2dStates();
  impl_->SetTexture(a);
  DrawDirect();
  impl_->SetTexture(b);
  DrawDirect();
  EXPECT_EQ(Count("SetTexture"), 1u);
  auto other = std::make_shared<FakeProxy>(MakeSurface(256, 256));
  impl_->SetTexture(other);
  DrawDirect();
  EXPECT_EQ(Count("SetTexture"), 2u);
}

TEST_F(RenderStateTest, EmptyTextureIsUnboundOnEveryApplication) {
  Request2dStates();
  DrawDirect();  // requested and device texture are both the null texture: nothing sent
  EXPECT_EQ(Count("SetTexture"), 0u);
  impl_->SetTexture(TTexturePtr());
  for (int i = 1; i <= 3; ++i) {
    DrawDirect();
    ASSERT_EQ(Count("SetTexture"), size_t(i));
    EXPECT_EQ(device_->CallsNamed("SetTexture").back().values, (std::vector<int64_t>{0, 0}));
  }
}

TEST_F(RenderStateTest, PrimitiveCounts) {
  struct Case {
    int type;
    unsigned vertices;
    int64_t primitives;
  };
  const Case cases[] = {{6, 4, 2}, {4, 7, 2}, {5, 5, 3}, {2, 5, 2}, {3, 5, 4}, {1, 5, 5}};
  Request2dStates();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    device_->ClearCalls();
    DrawDirect(c.type, c.vertices);
    auto draws = device_->CallsNamed("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].values[0], c.type);
    EXPECT_EQ(draws[0].values[1], c.primitives);
  }
}

TEST_F(RenderStateTest, OnlyTableStagesGetAddressModes) {
  Request2dStates();
  for (int stage = 0; stage < 8; ++stage) impl_->SetTextureAddress(1, 2, stage);
  DrawDirect();
  for (const auto& c : device_->CallsNamed("SetSamplerState")) EXPECT_LT(c.values[0], 4) << c.Text();
  EXPECT_EQ(device_->States().sampler[3][Gfx::SAMP_ADDRESSU], uint32_t(Gfx::TADDRESS_WRAP));
  EXPECT_EQ(device_->States().sampler[3][Gfx::SAMP_ADDRESSV], uint32_t(Gfx::TADDRESS_MIRROR));
  device_->ClearCalls();
  DrawDirect();
  EXPECT_EQ(Count("SetSamplerState"), 0u);
}

TEST_F(RenderStateTest, WireframeOnlyForLightingMode4) {
  Request2dStates();
  std::vector<uint8_t> v(32 * 3, 0);
  for (int mode : {0, 4}) {
    SCOPED_TRACE(mode);
    device_->ClearCalls();
    impl_->SetShadeMode(mode);
    impl_->DrawVertices(4, TVertexSet::FromNormalVertices(v.data(), 3));
    bool wire = false;
    for (const auto& c : device_->CallsNamed("SetRenderState"))
      wire |= c.values[0] == Gfx::RS_FILLMODE && c.values[1] == Gfx::FILL_WIREFRAME;
    EXPECT_EQ(wire, mode == 4);
    // Fill mode is solid again after the draw.
    EXPECT_NE(device_->States().render[Gfx::RS_FILLMODE], uint32_t(Gfx::FILL_WIREFRAME));
  }
}

TEST_F(RenderStateTest, FillRectIntoTextureWritesOnlyTheRectangle) {
  struct PixelTexture : TTexture {
    uint32_t pixels[8 * 8] = {};
    int locks = 0;
    PixelTexture() { loadState = TAsset::Loaded; }
    int GetWidth() const override { return 8; }
    int GetHeight() const override { return 8; }
    bool Lock(void** p, int* pitch, int) override {
      ++locks;
      *p = pixels;
      *pitch = 8;
      return true;
    }
    void Unlock() override { --locks; }
  };
  auto t = std::make_shared<PixelTexture>();
  impl_->FillRect(TRect(2, 3, 5, 7), TColor(1, 0, 0, 1), t);
  int written = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 3 && y < 7;
      EXPECT_EQ(t->pixels[y * 8 + x], inside ? 0xFFFF0000u : 0u) << x << "," << y;
      written += inside;
    }
  EXPECT_EQ(written, 12);
  EXPECT_EQ(t->locks, 0);
}

}  // namespace
}  // namespace QB50::test
