// The back end's state caching and draw submission, proved on the recording device's call log.
#include <vector>

#include "render_fixture.h"

namespace QB50::test {
namespace {

// Tests request states on the back end, draw, and then read either the logged calls, to see what
// was sent, or the device's current states, to see what is in force.
class RenderStateTest : public RenderTest {
 protected:
  // Requests the default 2D states and one draw straight through the back end.
  void DrawDirect(int primitiveType = 4, unsigned count = 6) {
    // The vertices are all alike, since these tests look at calls and states and not at pixels.
    std::vector<T2dVertex> v(count, T2dVertex{0, 0, 0.1f, 0xFFFFFFFF, 0, 0});
    impl_->DrawVertices(primitiveType, TVertexSet::From2dVertices(v.data(), count));
  }
  // A common starting point for the tests. The calls only request states; the next draw compares
  // them with what the device has and sends the differences.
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
    // Keeps the order of the calls, so a comparison with an expected list checks the order too.
    for (const auto& c : device_->CallsNamed("SetRenderState")) out.emplace_back(c.values[0], c.values[1]);
    return out;
  }
};

TEST_F(RenderStateTest, SecondIdenticalDrawSendsNoState) {
  auto texture = MakeSurface();
  Request2dStates();
  impl_->SetTexture(texture);
  DrawDirect();
  // Makes sure that the first draw did send states; otherwise the zero below would prove nothing.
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
  // The other blend states of mode 0 are set again too, but their values are unchanged and so they
  // do not reach the device.
  EXPECT_EQ(RenderStatesSent(),
            (std::vector<P>{{Gfx::RS_SRCBLENDALPHA, Gfx::BLEND_ZERO}, {Gfx::RS_DESTBLENDALPHA, Gfx::BLEND_ONE}}));
}

// The message comes from the blend set-up, not from the draw. Two draws in a row log it once, and
// a changed write-alpha request runs the set-up again and logs it a second time. The mode is
// printed in hexadecimal, so 10 appears as "a".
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
  // Reference 0 switches the alpha test off altogether. Its value and comparison then have no
  // effect, so they are not checked.
  const Case cases[] = {{0, 0, 0, 0}, {1, 1, 1, Gfx::CMP_GREATEREQUAL}, {200, 1, 200, Gfx::CMP_GREATEREQUAL}};
  Request2dStates();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    impl_->SetAlphaRef(c.ref);
    DrawDirect();
    // A reference to the device's live states, so it shows whatever the latest draw left there.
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
  // Modes 5 and 6 are the ones here that blend alpha separately from colour.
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
  // Mode 1 switches blending off, so its factors do not matter and are not checked.
  impl_->SetBlendMode(1);
  DrawDirect();
  EXPECT_EQ(device_->States().render[RS_ALPHABLENDENABLE], 0u);
  // Opaque modes take alpha from the texture factor.
  EXPECT_EQ(device_->States().stage[0][TSS_ALPHAARG1], uint32_t(TA_TFACTOR));
}

TEST_F(RenderStateTest, BlendMode6OnQuirkAdapterIsAdditiveAndAdapterAskedOnce) {
  // Has to be set before the first draw with mode 6, because the answer about the adapter is
  // remembered.
  adapter_ = "ATI Radeon 9600 XT (Omega)";
  Request2dStates();
  impl_->SetBlendMode(6);
  DrawDirect();
  // On other adapters mode 6 uses separate alpha with source alpha and its inverse. Here it falls
  // back to adding source and destination, without separate alpha.
  EXPECT_EQ(device_->States().render[Gfx::RS_SEPARATEALPHABLENDENABLE], 0u);
  EXPECT_EQ(device_->States().render[Gfx::RS_SRCBLEND], uint32_t(Gfx::BLEND_ONE));
  EXPECT_EQ(device_->States().render[Gfx::RS_DESTBLEND], uint32_t(Gfx::BLEND_ONE));
  // Leaves mode 6 and comes back, so its set-up runs a second time. Without a remembered answer
  // the query count below would grow.
  impl_->SetBlendMode(0);
  DrawDirect();
  impl_->SetBlendMode(6);
  DrawDirect();
  EXPECT_TRUE(impl_->IsRadeon9600XtAdapter());
  EXPECT_EQ(adapterQueries_, 2);  // one per quirk: Mirage, then Radeon
}

// Stage 0 is compared by the device texture behind a proxy, not by the proxy. Sprites from one
// page can thus be drawn one after another without a rebind.
TEST_F(RenderStateTest, ProxiesOfOnePageBindStageZeroOnce) {
  auto page = MakeSurface(256, 256);
  auto a = std::make_shared<FakeProxy>(page), b = std::make_shared<FakeProxy>(page);
  Request2dStates();
  impl_->SetTexture(a);
  DrawDirect();
  impl_->SetTexture(b);
  DrawDirect();
  EXPECT_EQ(Count("SetTexture"), 1u);
  // A proxy of another page has another device texture, so this one does need a second bind.
  auto other = std::make_shared<FakeProxy>(MakeSurface(256, 256));
  impl_->SetTexture(other);
  DrawDirect();
  EXPECT_EQ(Count("SetTexture"), 2u);
}

TEST_F(RenderStateTest, EmptyTextureIsUnboundOnEveryApplication) {
  Request2dStates();
  DrawDirect();  // requested and device texture are both the null texture: nothing sent
  EXPECT_EQ(Count("SetTexture"), 0u);
  // An empty pointer is not the same as the null texture requested at the start. It sends an
  // unbind of stage 0 with each draw, even if nothing has changed.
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
  // The types are Direct3D's numbers. Lists divide and drop the rest: 7 vertices make 2 triangles
  // (type 4), 5 make 2 lines (type 2). Strips and fans subtract: 5 - 2 = 3 for a triangle strip
  // (type 5), 4 - 2 = 2 for a fan (type 6), 5 - 1 = 4 for a line strip (type 3). Points (type 1)
  // count one each.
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
  // Requests address modes for eight stages, though only stages 0 to 3 are passed on to the
  // device.
  for (int stage = 0; stage < 8; ++stage) impl_->SetTextureAddress(1, 2, stage);
  DrawDirect();
  for (const auto& c : device_->CallsNamed("SetSamplerState")) EXPECT_LT(c.values[0], 4) << c.Text();
  EXPECT_EQ(device_->States().sampler[3][Gfx::SAMP_ADDRESSU], uint32_t(Gfx::TADDRESS_WRAP));
  EXPECT_EQ(device_->States().sampler[3][Gfx::SAMP_ADDRESSV], uint32_t(Gfx::TADDRESS_MIRROR));
  device_->ClearCalls();
  DrawDirect();
  // The requests for stages 4 to 7 stay unsent, but they must not count as pending changes that
  // make later draws send sampler states again.
  EXPECT_EQ(Count("SetSamplerState"), 0u);
}

TEST_F(RenderStateTest, WireframeOnlyForLightingMode4) {
  Request2dStates();
  // Room for three vertices of 32 bytes, the size of a LitVertex.
  std::vector<uint8_t> v(32 * 3, 0);
  for (int mode : {0, 4}) {
    SCOPED_TRACE(mode);
    device_->ClearCalls();
    impl_->SetShadeMode(mode);
    impl_->DrawVertices(4, TVertexSet::FromNormalVertices(v.data(), 3));
    // Fill mode is put back after the draw, so the final state cannot show wireframe; only the
    // call log can.
    bool wire = false;
    for (const auto& c : device_->CallsNamed("SetRenderState"))
      wire |= c.values[0] == Gfx::RS_FILLMODE && c.values[1] == Gfx::FILL_WIREFRAME;
    EXPECT_EQ(wire, mode == 4);
    // Fill mode is solid again after the draw.
    EXPECT_NE(device_->States().render[Gfx::RS_FILLMODE], uint32_t(Gfx::FILL_WIREFRAME));
  }
}

TEST_F(RenderStateTest, FillRectIntoTextureWritesOnlyTheRectangle) {
  // A texture in plain memory that counts its locks up and down, so a lock left open shows as a
  // count other than 0.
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
      // The right and bottom edges are exclusive: columns 2 to 4 and rows 3 to 6, 3 x 4 = 12
      // pixels.
      const bool inside = x >= 2 && x < 5 && y >= 3 && y < 7;
      // The colour (1, 0, 0, 1) becomes alpha, red, green, blue from the top byte down:
      // 0xFFFF0000.
      EXPECT_EQ(t->pixels[y * 8 + x], inside ? 0xFFFF0000u : 0u) << x << "," << y;
      written += inside;
    }
  EXPECT_EQ(written, 12);
  EXPECT_EQ(t->locks, 0);
}

// Three lit vertices (position, normal, u, v), the layout toon and lit draws read.
struct LitVertex {
  // Eight floats, 32 bytes, with the normal at byte 12 and the texture coordinates at byte 24. The
  // vertex declaration checked in the toon test uses these offsets, so the order of the fields
  // must not change.
  float x, y, z, nx, ny, nz, u, v;
};

TEST_F(RenderStateTest, LightSlotsGrowWithDefaultLights) {
  Request2dStates();
  TLight spot;
  spot.type = 2;
  spot.theta = 0.5f;
  spot.phi = 1.0f;
  spot.attenuation1 = 0.25f;
  // Setting slot 2 of an empty list creates slots 0 and 1 as well, filled with default lights.
  // They are enabled, so they light the scene too.
  impl_->SetLight(2, spot);
  const std::vector<TLight>& requested = impl_->GetRequestedStates().lights;
  ASSERT_EQ(requested.size(), 3u);
  EXPECT_EQ(requested[0], TLight());
  EXPECT_EQ(requested[1], TLight());
  EXPECT_EQ(requested[2], spot);
  DrawDirect();
  // Default lights are enabled white directional lights; every one reaches the device with falloff 1.
  ASSERT_EQ(Count("SetLight"), 3u);
  const Gfx::SoftStates& st = device_->States();
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(st.Lighting().lightOn.count(i) && st.Lighting().lightOn.at(i));
    const Gfx::Light& l = st.Lighting().lights.at(i);
    // Type 2 reaches the device as a spot light; the default lights are directional.
    EXPECT_EQ(l.Type, i == 2 ? uint32_t(Gfx::LIGHT_SPOT) : uint32_t(Gfx::LIGHT_DIRECTIONAL));
    EXPECT_EQ(l.Diffuse.r, 1.0f);
    EXPECT_EQ(l.Diffuse.a, 0.0f);
    EXPECT_EQ(l.Direction.z, 1.0f);
    EXPECT_EQ(l.Falloff, 1.0f);
  }
  EXPECT_EQ(st.Lighting().lights.at(2).Theta, 0.5f);
  EXPECT_EQ(st.Lighting().lights.at(2).Phi, 1.0f);
  EXPECT_EQ(st.Lighting().lights.at(2).Attenuation1, 0.25f);
  // Unchanged lights are not sent again; a disabled one is only switched off.
  device_->ClearCalls();
  TLight off;
  off.enabled = false;
  impl_->SetLight(1, off);
  DrawDirect();
  EXPECT_EQ(Count("SetLight"), 0u);
  ASSERT_EQ(Count("LightEnable"), 1u);
  // Index 1, state off. The data of a disabled light is not sent, since the device does not use
  // it.
  EXPECT_EQ(device_->CallsNamed("LightEnable")[0].args, "1, 0");
  EXPECT_FALSE(st.Lighting().lightOn.at(1));
}

// A light takes two device calls, and their failures are handled differently. If its data is
// refused, that light is switched off and the rest goes on; if the switch itself fails, applying
// stops at that point.
TEST_F(RenderStateTest, FailedLightCallsDisableTheLightOrStopTheApplication) {
  Request2dStates();
  TMaterial material;
  material.diffuse = TColor(0.5f, 0.5f, 0.5f, 1);
  impl_->SetMaterial(material);
  impl_->SetLight(0, TLight());
  device_->FailCall("SetLight", Gfx::D3DERR_INVALIDCALL);
  DrawDirect();
  EXPECT_FALSE(device_->States().Lighting().lightOn.at(0));
  EXPECT_EQ(LogCount("DX Error: "), 1u);
  // The material is applied after the lights, so its call shows that the refused light did not end
  // the application.
  EXPECT_EQ(Count("SetMaterial"), 1u);
  // The light counts as applied: the same request sends nothing more.
  device_->ClearCalls();
  DrawDirect();
  EXPECT_EQ(Count("LightEnable") + Count("SetLight"), 0u);

  // A light that cannot be switched on ends the application there: later lights and the material wait.
  device_->ClearCalls();
  TLight red;
  red.diffuse = TColor(1, 0, 0, 1);
  // Two changed lights and a changed material are now waiting. The switch of light 0 comes first,
  // and its failure keeps all that follows from being sent.
  impl_->SetLight(0, red);
  impl_->SetLight(1, red);
  material.diffuse = TColor(1, 1, 1, 1);
  impl_->SetMaterial(material);
  device_->FailCall("LightEnable", Gfx::D3DERR_INVALIDCALL);
  DrawDirect();
  EXPECT_EQ(Count("SetLight"), 0u);
  EXPECT_EQ(Count("SetMaterial"), 0u);
  device_->ClearCalls();
  DrawDirect();
  // What was skipped is still pending, so the next draw sends it without a new request.
  EXPECT_EQ(Count("SetLight"), 1u);  // light 1; light 0 was copied before its switch failed
  EXPECT_EQ(Count("SetMaterial"), 1u);
}

TEST_F(RenderStateTest, DepthTestWithoutDepthWriteComparesLessEqual) {
  Request2dStates();
  impl_->SetDepthTest(true);
  impl_->SetDepthWrite(false);
  DrawDirect();
  const Gfx::SoftStates& st = device_->States();
  EXPECT_EQ(st.render[Gfx::RS_ZENABLE], 1u);
  EXPECT_EQ(st.render[Gfx::RS_ZWRITEENABLE], 0u);
  // Depth is compared although it is not written, so hidden pixels are still rejected.
  EXPECT_EQ(st.render[Gfx::RS_ZFUNC], uint32_t(Gfx::CMP_LESSEQUAL));
  impl_->SetDepthTest(false);
  DrawDirect();
  EXPECT_EQ(st.render[Gfx::RS_ZENABLE], 0u);
  // With the test off the comparison is also set to pass everything.
  EXPECT_EQ(st.render[Gfx::RS_ZFUNC], uint32_t(Gfx::CMP_ALWAYS));
}

TEST_F(RenderStateTest, ToonDrawLoadsItsProgramsRegistersAndStages) {
  Request2dStates();
  // Scaling x by 2 makes the world matrix differ from its inverse, so the normal registers can
  // tell which of them was loaded.
  TMat4 world;
  world.row[0] = TVec4(2, 0, 0, 0);
  world.row[3] = TVec4(1, 2, 3, 1);
  TMat4 view;
  view.row[3] = TVec4(0, 0, 5, 1);
  TMat4 projection;
  // With these rows w becomes the view depth, so the product is a true perspective matrix, and a
  // wrong order or a missing transposition changes the registers.
  projection.row[2] = TVec4(0, 0, 1, 1);
  projection.row[3] = TVec4(0, 0, -1, 0);
  impl_->SetWorldMatrix(world);
  impl_->SetViewMatrix(view);
  impl_->SetProjectionMatrix(projection);
  // The lights differ in direction and colour, so the registers show which one they were filled
  // from.
  TLight first, second;
  first.direction = TVec3(0, -1, 0.5f);
  first.diffuse = TColor(0.5f, 0.6f, 0.7f, 1);
  second.direction = TVec3(1, 0, 0);
  second.diffuse = TColor(0.1f, 0.1f, 0.1f, 1);
  impl_->SetLight(0, first);
  impl_->SetLight(1, second);
  TMaterial material;
  material.diffuse = TColor(0.25f, 0.5f, 0.75f, 1);
  impl_->SetMaterial(material);
  auto texture = MakeSurface(), ramp = MakeSurface(16, 16);
  impl_->SetTexture(texture);
  impl_->SetToonRampTexture(ramp);
  impl_->SetShadeMode(3);
  const LitVertex v[3] = {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1}};
  impl_->DrawVertices(4, TVertexSet::FromNormalVertices(v, 3));

  ASSERT_EQ(device_->CallsNamed("CreatePixelShader").size(), 1u);
  EXPECT_EQ(device_->CallsNamed("CreatePixelShader")[0].values[0], Gfx::SHADER_TOON_PIXEL);
  EXPECT_EQ(device_->CallsNamed("CreateVertexShader")[0].values[0], Gfx::SHADER_TOON_VERTEX);
  const Gfx::SoftStates& st = device_->States();
  ASSERT_TRUE(st.vertexShader && st.pixelShader);
  // Position, normal and texture coordinates at bytes 0, 12 and 24, matching LitVertex.
  EXPECT_EQ(device_->CallsNamed("CreateVertexDeclaration")[0].args, "{0,0,2,0,0,0} {0,12,2,0,3,0} {0,24,1,0,5,0}");
  EXPECT_TRUE(st.declaration);

  // The engine multiplies row vectors, so each register holds a column of the product: the shader
  // then gets a coordinate from one dot product. Registers 0 to 3 carry it.
  const TMat4 position = (world * view * projection).Transposed();
  // Normals need the inverse transpose of the world matrix. Loading columns into registers would
  // transpose it once more, so the plain inverse is what goes into registers 4 to 6.
  const TMat4 normal = world.Inverse();
  for (int r = 0; r < 4; ++r) {
    EXPECT_FLOAT_EQ(st.Lighting().vsConst[r][0], position.row[r].x) << r;
    EXPECT_FLOAT_EQ(st.Lighting().vsConst[r][1], position.row[r].y) << r;
    EXPECT_FLOAT_EQ(st.Lighting().vsConst[r][2], position.row[r].z) << r;
    EXPECT_FLOAT_EQ(st.Lighting().vsConst[r][3], position.row[r].w) << r;
  }
  for (int r = 0; r < 3; ++r) {
    EXPECT_FLOAT_EQ(st.Lighting().vsConst[4 + r][0], normal.row[r].x) << r;
    EXPECT_FLOAT_EQ(st.Lighting().vsConst[4 + r][3], normal.row[r].w) << r;
  }
  // Half, because the world matrix doubles x.
  EXPECT_FLOAT_EQ(st.Lighting().vsConst[4][0], 0.5f);
  // Both light registers carry the first light's reversed direction.
  for (int r : {7, 8}) {
    EXPECT_EQ(st.Lighting().vsConst[r][0], 0.0f);
    EXPECT_EQ(st.Lighting().vsConst[r][1], 1.0f);
    EXPECT_EQ(st.Lighting().vsConst[r][2], -0.5f);
    EXPECT_EQ(st.Lighting().vsConst[r][3], 1.0f);
  }
  const float(*ps)[4] = st.Lighting().psConst;
  // Pixel register 2 holds the material's diffuse colour with 0.4 in the place of its alpha;
  // register 3 holds the first light's diffuse colour.
  EXPECT_EQ(std::vector<float>(ps[2], ps[2] + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 0.4f}));
  EXPECT_EQ(std::vector<float>(ps[3], ps[3] + 4), (std::vector<float>{0.5f, 0.6f, 0.7f, 1.0f}));

  using namespace Gfx;
  EXPECT_EQ(st.stage[3][TSS_COLORARG1], uint32_t(TA_CURRENT));
  EXPECT_EQ(st.stage[3][TSS_COLOROP], uint32_t(TOP_MODULATE));
  EXPECT_EQ(st.stage[3][TSS_COLORARG2], uint32_t(TA_TEXTURE));
  EXPECT_EQ(st.stage[3][TSS_ALPHAARG1], uint32_t(TA_TEXTURE));
  EXPECT_EQ(st.stage[3][TSS_ALPHAOP], uint32_t(TOP_SELECTARG1));
  EXPECT_EQ(st.sampler[3][SAMP_ADDRESSU], uint32_t(TADDRESS_WRAP));
  EXPECT_EQ(st.sampler[3][SAMP_ADDRESSV], uint32_t(TADDRESS_WRAP));
  for (auto f : {SAMP_MINFILTER, SAMP_MAGFILTER, SAMP_MIPFILTER}) {
    EXPECT_EQ(st.sampler[3][f], uint32_t(TEXF_LINEAR));
    EXPECT_EQ(st.sampler[0][f], uint32_t(TEXF_LINEAR));  // the requested filter is linear
  }
  // The toon draw puts the drawn texture on stage 3 and the ramp on stage 2, because stage 0 is
  // taken by the normalisation cube map.
  EXPECT_EQ(st.texture[3].Get(), texture->GetDeviceTexture());
  EXPECT_EQ(st.texture[2].Get(), ramp->GetDeviceTexture());
  EXPECT_EQ(st.texture[0].Get(), impl_->GetNormalizationCubeMap());

  // An ordinary draw of the same texture afterwards binds it to stage 0 again.
  device_->ClearCalls();
  impl_->SetShadeMode(2);
  impl_->DrawVertices(4, TVertexSet::FromNormalVertices(v, 3));
  // The requested texture is the same as before, so the rebind happens only if the cache knows
  // that the toon draw changed stage 0.
  EXPECT_EQ(st.texture[0].Get(), texture->GetDeviceTexture());
  // The fixed pipeline takes over only once both programs are unbound.
  EXPECT_FALSE(st.vertexShader || st.pixelShader);
}

TEST_F(RenderStateTest, ToonDrawWithoutLightsLoadsZeroRegisters) {
  Request2dStates();
  impl_->SetFilter(0);
  impl_->SetShadeMode(3);
  const LitVertex v[3] = {};
  impl_->DrawVertices(4, TVertexSet::FromNormalVertices(v, 3));
  const Gfx::SoftStates& st = device_->States();
  // Without a light the whole register is zero, including w, which is 1 when there is one.
  for (int r : {7, 8})
    for (int c = 0; c < 4; ++c) EXPECT_EQ(st.Lighting().vsConst[r][c], 0.0f);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(st.Lighting().psConst[3][c], 0.0f);
  // Stage 0 follows the requested filter: 0 gives point sampling here, while the test above gets
  // linear from 1.
  EXPECT_EQ(st.sampler[0][Gfx::SAMP_MAGFILTER], uint32_t(Gfx::TEXF_POINT));
}

}  // namespace
}  // namespace QB50::test
