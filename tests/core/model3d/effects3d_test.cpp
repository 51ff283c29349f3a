// The lit, toon-shading and inking effects on the recording device, and their messages.
#include "core/model3d/effects3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/model3d/mesh_vertex.h"
#include "core/model3d/model_assets.h"
#include "tests/core/render/render_fixture.h"

namespace QB50::test {
namespace {

// Draws with the lit, toon-shading and inking effects on a device that records its calls, then
// compares those calls with what the effect should have sent. Lights are told apart by the red of
// their diffuse colour, which Tagged sets; the values are sums of powers of two, so they print
// exactly. Drawing goes through BeginDraw, Begin3d and SetEffect in that order, and the call list
// is cleared where an earlier draw would blur the count. The last tests turn effects into messages
// and back, without drawing.
TLight Tagged(float tag, bool enabled = true) {
  TLight light;
  light.diffuse = TColor(tag, 0, 0, 1);
  light.enabled = enabled;
  return light;
}

class EffectsTest : public RenderTest {
 protected:
  // Draws one lit triangle facing the eye with effect inside a 3D block and ends the frame.
  void DrawTriangle(const TEffectPtr& effect) {
    // A failed ASSERT leaves only this helper; the calling test goes on and then fails on its own
    // counts.
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin3d());
    renderer_->SetEffect(effect);
    DrawMesh();
    renderer_->End3d();
    renderer_->EndDraw(0);
  }
  void DrawMesh() {
    const uint16_t indices[3] = {0, 1, 2};
    renderer_->DrawIndexedVertices(4, TVertexSet::FromNormalVertices(triangle_, 3), indices, 3);
  }
  // The diffuse red of every light the device received, in index order.
  std::vector<std::string> LightsSent() {
    // The arguments are one string that starts with the light's index, as in "0, type 3, diffuse
    // 0.125", so order and identity are checked together.
    std::vector<std::string> out;
    for (const auto& call : device_->CallsNamed("SetLight")) out.push_back(call.args);
    return out;
  }
  TNormalVertex triangle_[3] = {
      {TVec3(-0.5f, -0.5f, 0.5f), TVec3(0, 0, -1), 0, 0},
      {TVec3(0, 0.5f, 0.5f), TVec3(0, 0, -1), 0, 0},
      {TVec3(0.5f, -0.5f, 0.5f), TVec3(0, 0, -1), 0, 0},
  };
};

TEST_F(EffectsTest, OwnLightsComeFirstThenTheRenderersUpToTheLimit) {
  auto& rendererLights = renderer_->GetData().stateCache.lights;
  // Taken by reference above, so this replaces the renderer's real light list that the next draw
  // reads.
  rendererLights = {Tagged(0.25f, false), Tagged(0.5f), Tagged(0.625f), Tagged(0.75f), Tagged(0.875f)};
  auto lit = T3dEffect::CreateShared();
  lit->Light(0) = Tagged(0.125f);
  lit->Light(1) = Tagged(0.0625f, false);
  lit->Light(2) = Tagged(0.1875f);
  // Own enabled lights are 0.125 and 0.1875; the disabled 0.0625 is skipped and leaves no gap, so
  // own light 2 lands at device index 1. Two places remain of four, and the renderer's first
  // enabled lights, 0.5 and 0.625, take them. 0.75 and 0.875 no longer fit.
  DrawTriangle(lit);
  const std::vector<std::string> sent = LightsSent();
  ASSERT_EQ(sent.size(), 4u);
  const char* expected[4] = {"0, type 3, diffuse 0.125", "1, type 3, diffuse 0.1875", "2, type 3, diffuse 0.5",
                             "3, type 3, diffuse 0.625"};
  // Only the start of the text is compared; whatever the device records after the red value does
  // not matter here.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sent[i].substr(0, std::string(expected[i]).size()), expected[i]) << sent[i];

  // Without this the four lights of the first draw would be counted with the toon effect's three.
  device_->ClearCalls();
  DrawTriangle(TToonShadingEffect::CreateShared());
  // Toon shading takes three: the renderer's first three enabled lights (index 3 keeps what it had).
  const std::vector<std::string> toon = LightsSent();
  ASSERT_EQ(toon.size(), 3u);
  const char* toonExpected[3] = {"0, type 3, diffuse 0.5", "1, type 3, diffuse 0.625", "2, type 3, diffuse 0.75"};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(toon[i].substr(0, std::string(toonExpected[i]).size()), toonExpected[i]) << toon[i];
}

TEST_F(EffectsTest, DefaultInkingDrawsABlackOutlineThreePixelsWideAndRestoresTheMatrices) {
  auto ink = TInkingEffect::CreateShared();
  EXPECT_EQ(ink->GetThickness(), 3.0f);
  // The eye sits 2 units before the mesh, looking down +z, with a perspective projection.
  const TMat4 view(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1);
  // The third row copies z into w, so a point at view depth 2 is divided by 2: vertex (1, 0, 0)
  // lands at x 0.5. The outline's width must hold in pixels in spite of this division.
  const TMat4 projection(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0);
  ASSERT_TRUE(renderer_->BeginDraw());
  ASSERT_TRUE(renderer_->Begin3d());
  renderer_->SetViewMatrix(view);
  renderer_->SetProjectionMatrix(projection);
  renderer_->SetEffect(ink);
  // One triangle with a corner facing the eye and two facing away.
  TNormalVertex v[3] = {{TVec3(0, 0, 0), TVec3(0, 0, -1), 0, 0},
                        {TVec3(1, 0, 0), TVec3(0, 0, 1), 0, 0},
                        {TVec3(0, 1, 0), TVec3(0, 0, 1), 0, 0}};
  // Everything sent by the set-up above is dropped, so the single draw found below is the outline.
  device_->ClearCalls();
  renderer_->DrawVertices(4, TVertexSet::FromNormalVertices(v, 3));
  // The outline is drawn as 2D vertices; the view and projection set above must be back in place
  // afterwards.
  EXPECT_EQ(renderer_->ViewMatrix()[3].z, 2.0f);
  EXPECT_EQ(renderer_->ProjectionMatrix()[2].w, 1.0f);
  const auto draws = device_->CallsNamed("DrawPrimitiveUP");
  ASSERT_EQ(draws.size(), 1u);
  // The outline crosses the triangle once, between corner 0 and the two others. That one line,
  // widened, is a quad of two triangles, hence 6 vertices. The size is checked before the bytes
  // are read as T2dVertex.
  ASSERT_EQ(draws[0].data.size(), 6 * sizeof(T2dVertex));
  const T2dVertex* quad = reinterpret_cast<const T2dVertex*>(draws[0].data.data());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(quad[i].color, 0xFF000000u);
  // Corners 0 and 1 straddle the first end: 3 pixels apart.
  EXPECT_NEAR(std::hypot(quad[1].x - quad[0].x, quad[1].y - quad[0].y), 3.0f, 1e-3f);
  renderer_->End3d();
  renderer_->EndDraw(0);
}

TEST_F(EffectsTest, InkingMarksItselfChangedOnlyWhenItsValuesMove) {
  auto ink = TInkingEffect::CreateShared();
  // Reading the mark also clears it, so this call throws away whatever a new effect starts with.
  ink->TakeChanged();
  TRendererData& data = renderer_->GetData();
  EXPECT_FALSE(ink->Apply(*impl_, data));
  // The first Apply brings the ink's values into the effect and marks it; the second finds the
  // same values and leaves the mark clear. The mark, not Apply's return value, tells of the
  // change.
  EXPECT_TRUE(ink->TakeChanged());
  EXPECT_FALSE(ink->Apply(*impl_, data));
  EXPECT_FALSE(ink->TakeChanged());
  ink->SetInk(TColor(1, 0, 0, 1), 2);
  ink->Apply(*impl_, data);
  EXPECT_TRUE(ink->TakeChanged());
  EXPECT_EQ(ink->GetMaterial().diffuse, TColor(1, 0, 0, 1));
}

TEST_F(EffectsTest, MessagesPickTheClassAndRoundTrip) {
  InstallModelAssets();
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*fill)(QbProtoBuf::Effect&);
    const char* className;
  } cases[] = {
      {"lit", [](QbProtoBuf::Effect& m) { m.mutable_effect3d(); }, "T3dEffect"},
      {"toon", [](QbProtoBuf::Effect& m) { m.mutable_toon_shading_effect(); m.mutable_effect3d(); }, "TToonShadingEffect"},
      {"ink", [](QbProtoBuf::Effect& m) { m.mutable_inking_effect(); m.mutable_toon_shading_effect(); }, "TInkingEffect"},
  };
  // Some messages hold two parts at once, and the more special one decides the class: inking wins
  // over toon shading, and toon shading over the plain lit effect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QbProtoBuf::Effect message;
    c.fill(message);
    TEffectPtr effect = TEffect::CreateFromMessage("models/hero.q3d", message);
    ASSERT_TRUE(effect);
    EXPECT_STREQ(effect->GetClassName(), c.className);
  }
  // No shade mode reads as -1 and writes back as unspecified; flat and Gouraud map both ways.
  QbProtoBuf::Effect message;
  message.mutable_effect3d()->set_use_ambient(true);
  auto lit = std::dynamic_pointer_cast<T3dEffect>(TEffect::CreateFromMessage("m.q3d", message));
  ASSERT_TRUE(lit);
  EXPECT_EQ(lit->GetShadeMode(), -1);
  EXPECT_TRUE(lit->GetOwnAmbient());
  QbProtoBuf::Effect saved;
  lit->SaveToMessage(saved);
  // The value 1 in the message means unspecified, the counterpart of -1 in the effect; it is not
  // shade mode 1.
  EXPECT_EQ(saved.effect3d().shade_mode(), 1);
  for (int mode : {1, 2}) EXPECT_EQ(ShadeModeFromMessage(ShadeModeToMessage(mode)), mode);

  QbProtoBuf::Effect inkMessage;
  inkMessage.mutable_inking_effect()->set_thickness(4);
  auto ink = std::dynamic_pointer_cast<TInkingEffect>(TEffect::CreateFromMessage("m.q3d", inkMessage));
  ASSERT_TRUE(ink);
  EXPECT_EQ(ink->GetThickness(), 4);
  QbProtoBuf::Effect inkSaved;
  ink->SaveToMessage(inkSaved);
  EXPECT_EQ(inkSaved.inking_effect().thickness(), 4);
  // The lit values are saved in the message's own effect3d, beside the inking part and not nested
  // inside it.
  EXPECT_FALSE(inkSaved.inking_effect().has_effect3d());
  EXPECT_TRUE(inkSaved.has_effect3d());
  // This fixture has no TearDown that resets the maker, so the test does it.
  SetEffectMaker(nullptr);
}

TEST_F(EffectsTest, ToonTextureNamesOutsideTheAssetsAreRefused) {
  // A name is refused when it starts at the root, carries a prefix with a colon, uses a backslash
  // or has ".." as a whole path step, even in the middle. Two dots that merely begin a longer
  // name, as in "..ramp.png", are fine.
  struct Case {
    const char* name;
    bool inside;
  } cases[] = {{"models/ramp.png", true}, {"/etc/passwd", false}, {"user:ramp.png", false},
               {"models\\ramp.png", false}, {"../ramp.png", false}, {"models/../../ramp.png", false},
               {"models/..ramp.png", true}};
  for (const Case& c : cases) EXPECT_EQ(IsAssetTreeName(c.name), c.inside) << c.name;
  auto toon = TToonShadingEffect::CreateShared();
  QbProtoBuf::Effect message;
  message.mutable_toon_shading_effect()->set_shading_texture("../../secret.png");
  toon->LoadFromMessage("m.q3d", message);
  // The refusal is not fatal: loading goes on, the effect has no shading texture, and one log line
  // quotes the name as it was given.
  EXPECT_FALSE(toon->GetShadingTexture());
  EXPECT_EQ(LogCount("TToonShadingEffect: the texture name \"../../secret.png\" lies outside the game's assets"), 1u);
}

}  // namespace
}  // namespace QB50::test
