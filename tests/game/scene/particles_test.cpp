// Particle objects: emission rate, cap, phases and loops, state names, save records and the kinds' registry.
#include "game/scene/particles.h"

#include <cmath>
#include <cstring>

#include "core/render/d3d_renderer_impl.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "tests/game/scene/soft_scene_fixture.h"

namespace QB50::test {
namespace {

// The particle scene: one emitter per case, each showing the spark frame of its resource.
constexpr const char* kParticleScene = R"(<scene id="sparks">
  <resources><r file="$res.xml"/></resources>
  <objects>
    <object type="TParticleObject" id="rate" f="spark" pr="HiddenHint" create="20" life="1000" idle="1000" active="1"/>
    <object type="TParticleObject" id="capped" f="spark" pr="Ghost" create="100" life="100" max="5" loop="-1" active="1"/>
    <object type="TParticleObject" id="looped" f="spark" pr="Flame" create="10" life="500" idle="1000" loop="2" active="1">
      <states><st id="on_start"/><st id="on_stop" a="0.5"/><st id="pause"/><st id="resume"/></states>
    </object>
    <object type="TParticleObject" id="lifeless" f="spark" pr="Dirt" create="10" active="1"/>
    <object type="TParticleObject" id="wrongcase" f="spark" pr="ghost" create="100" life="100" active="1"/>
    <object type="TParticleObject" id="spiral" f="spark" pr="Dust" create="30" life="15" max="0"/>
    <object type="TParticleObject" id="idle" f="spark" pr="Flies" create="10" life="100" custom_param="40"/>
  </objects>
</scene>)";

class ParticleTest : public SceneTest {
 public:
  void SetUp() override {
    SceneTest::SetUp();
    SolidPng("spark.png", 8, 8);
    Write("res.xml", Expand(R"(<resources><textures><texture id="t" file="$spark.png"/></textures>
      <images><image id="spark" texture="t" w="8" h="8" px="4" py="4"/></images></resources>)"));
    scene_ = LoadScene(kParticleScene);
  }
  TParticleObject* Emitter(const char* id) {
    TSceneObject* object = scene_->FindById(str(id));
    EXPECT_NE(object, nullptr) << id;
    return static_cast<TParticleObject*>(object);
  }
  TScene* scene_ = nullptr;
};

TEST_F(ParticleTest, KindsHaveFixedIdsAndExactTags) {
  const CreatorById<TBaseParticle>& registry = CreatorById<TBaseParticle>::Instance();
  const char* tags[] = {"Dirt", "Dust", "Flame", "Ghost", "HiddenHint", "Flies"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(registry.IdByTag(str(tags[i])), i + 1) << tags[i];
  EXPECT_EQ(CreatorById<TBaseParticle>::Instance().Register(str("Dirt"), nullptr), 0);
  EXPECT_EQ(registry.Create(99), nullptr);
  // A tag in other letter case is unknown, and an unknown kind emits nothing.
  TParticleObject* wrong = Emitter("wrongcase");
  EXPECT_EQ(wrong->Kind(), -1);
  for (int i = 0; i < 10; ++i) wrong->Tick(15, false);
  EXPECT_EQ(wrong->LiveCount(), 0);
}

TEST_F(ParticleTest, EmissionFollowsTheRateOverThePhase) {
  TParticleObject* rate = Emitter("rate");
  ASSERT_TRUE(rate->IsEmitting());
  for (int tick = 1; tick <= 3; ++tick) rate->Tick(15, false);
  EXPECT_EQ(rate->LiveCount(), 0);  // 0.9 owed
  rate->Tick(15, false);
  EXPECT_EQ(rate->LiveCount(), 1);  // the fourth tick owes 1.2
  EXPECT_NEAR(rate->Carried(), 0.2f, 1e-4);
  for (int tick = 5; tick <= 66; ++tick) rate->Tick(15, false);
  // 20 per second of phase, none old enough to die yet.
  EXPECT_NEAR(rate->LiveCount(), 20, 1);
  EXPECT_FALSE(rate->IsIdlePhase());
  for (int tick = 67; tick <= 68; ++tick) rate->Tick(15, false);
  EXPECT_TRUE(rate->IsIdlePhase());
  const int before = rate->LiveCount();
  rate->Tick(15, false);  // no new ones in the pause
  EXPECT_LE(rate->LiveCount(), before);

  // A phase of 0 ms owes nothing rather than dividing by zero.
  TParticleObject* lifeless = Emitter("lifeless");
  for (int i = 0; i < 20; ++i) lifeless->Tick(15, false);
  EXPECT_EQ(lifeless->LiveCount(), 0);
}

TEST_F(ParticleTest, TheCapHoldsAndTheOwedCountWaits) {
  TParticleObject* capped = Emitter("capped");
  int most = 0;
  bool refilled = false;
  for (int tick = 0; tick < 60; ++tick) {
    const int before = capped->LiveCount();
    capped->Tick(15, false);
    most = std::max(most, capped->LiveCount());
    if (tick > 20 && before < 5 && capped->LiveCount() == 5) refilled = true;
  }
  EXPECT_EQ(most, 5);
  EXPECT_EQ(capped->Particles().HighWater(), 5);
  EXPECT_GT(capped->Carried(), 1);
  // Ghosts die after a quarter second and the owed ones take their places.
  EXPECT_TRUE(refilled);
}

TEST_F(ParticleTest, LoopsRunThreePhasesThenStop) {
  TParticleObject* looped = Emitter("looped");
  EXPECT_STREQ(looped->CurrentStateName().CStr(), "on_start");
  int ms = 0;
  auto runTo = [&](int until) {
    for (; ms < until; ms += 100) looped->Tick(100, false);
  };
  runTo(600);
  EXPECT_TRUE(looped->IsIdlePhase());
  runTo(1600);
  EXPECT_FALSE(looped->IsIdlePhase());
  EXPECT_EQ(looped->LoopsLeft(), 1);
  runTo(4500);
  EXPECT_TRUE(looped->IsEmitting());
  EXPECT_EQ(looped->LoopsLeft(), 0);
  runTo(4600);
  EXPECT_FALSE(looped->IsEmitting());
  EXPECT_EQ(looped->LiveCount(), 0);
  EXPECT_STREQ(looped->CurrentStateName().CStr(), "on_stop");
  EXPECT_FLOAT_EQ(looped->Alpha(), 0.5f);
}

TEST_F(ParticleTest, PauseFreezesAndResumeContinues) {
  TParticleObject* looped = Emitter("looped");
  for (int i = 0; i < 5; ++i) looped->Tick(15, false);
  ASSERT_GT(looped->LiveCount(), 0);
  looped->SetObjectState(str("pause"));
  const TMat3 before = looped->Particles().At(0)->Spec().transform;
  const int count = looped->LiveCount();
  const float age = looped->Particles().At(0)->age;
  scene_->Tick(15);
  looped->Tick(15, false);
  EXPECT_EQ(looped->LiveCount(), count);
  EXPECT_EQ(looped->Particles().At(0)->age, age);
  EXPECT_EQ(looped->Particles().At(0)->Spec().transform[2], before[2]);
  DrawFrame(scene_);  // paused particles are still drawn
  looped->SetObjectState(str("resume"));
  looped->Tick(15, false);
  EXPECT_GT(looped->Particles().At(0)->age, age);
}

TEST_F(ParticleTest, SavedEmitterComesBackWithAsManyNewParticles) {
  TParticleObject* rate = Emitter("rate");
  for (int i = 0; i < 30; ++i) rate->Tick(15, false);
  const int live = rate->LiveCount();
  ASSERT_GT(live, 0);
  TSaveBuffer buffer;
  rate->SaveState(buffer);
  TParticleObject copy;
  copy.SetScene(scene_);
  buffer.Seek(0);
  ASSERT_TRUE(copy.LoadState(buffer));
  EXPECT_TRUE(copy.IsEmitting());
  EXPECT_EQ(copy.LiveCount(), live);
  EXPECT_EQ(copy.Particles().At(0)->age, 0);  // new ones, not the saved ones
  // A cut record keeps what it did not reach.
  TSaveBuffer cut;
  cut.Assign(buffer.Data(), buffer.Size() - 6);
  TParticleObject partial;
  EXPECT_FALSE(partial.LoadState(cut));
}

// Loading an emitter and saving it again gives the same bytes, also for the spiral, some of whose spawns find no
// place, for a saved count above the cap, and for a carried fraction that does not survive adding and taking
// away the live count.
TEST_F(ParticleTest, LoadedEmitterSavesTheRecordItWasReadFrom) {
  TParticleObject* spiral = Emitter("spiral");
  spiral->Start();
  spiral->Tick(15, false);
  TSaveBuffer saved;
  spiral->SaveState(saved);
  const std::string base(reinterpret_cast<const char*>(saved.Data()), size_t(saved.Size()));
  struct Case {
    float carried;
    int32_t max;
    int32_t live;
    int expectedLive;
  };
  for (const Case& c : {Case{0.3f, 0, 7, 7}, Case{2.5f, 40, 1000, 40}}) {
    SCOPED_TRACE(c.live);
    // The record ends with carried, create, life, idle, max and the live count.
    std::string record = base;
    memcpy(&record[record.size() - 24], &c.carried, 4);
    memcpy(&record[record.size() - 8], &c.max, 4);
    memcpy(&record[record.size() - 4], &c.live, 4);
    std::string written[2];
    for (std::string& out : written) {
      TSaveBuffer in;
      in.Assign(record.data(), int(record.size()));
      TParticleObject copy;
      copy.SetScene(scene_);
      ASSERT_TRUE(copy.LoadState(in));
      EXPECT_EQ(copy.LiveCount(), c.expectedLive);
      EXPECT_EQ(copy.Carried(), c.carried);
      TSaveBuffer again;
      copy.SaveState(again);
      out.assign(reinterpret_cast<const char*>(again.Data()), size_t(again.Size()));
      record = out;
    }
    EXPECT_EQ(written[0], written[1]);
  }
}

TEST_F(ParticleTest, SpiralParticlesWithoutAPlaceAreDropped) {
  TParticleObject* spiral = Emitter("spiral");
  spiral->Start();
  spiral->Tick(15, false);  // 30 owed: one full turn of the spiral's indices
  EXPECT_LT(spiral->LiveCount(), 30);
  EXPECT_GE(spiral->LiveCount(), 25);
  for (int i = 0; i < spiral->LiveCount(); ++i) EXPECT_TRUE(spiral->Particles().At(i)->HasValidPosition());

  // The flies take their radius from the custom parameter and start within it.
  TParticleObject* flies = Emitter("idle");
  EXPECT_FALSE(flies->IsEmitting());
  flies->SetObjectState(str("start"));  // no such state: nothing happens
  EXPECT_FALSE(flies->IsEmitting());
  flies->Start();
  for (int i = 0; i < 3; ++i) flies->Tick(15, false);
  ASSERT_GT(flies->LiveCount(), 0);
  const TVec2 p = flies->Particles().At(0)->position;
  EXPECT_LE(std::sqrt(p.x * p.x + p.y * p.y), 40 + 5);
}

// A kind whose particles depend on nothing but their number: a grid of sparks of many sizes, most of them turned,
// every fourth one added, in changing colours.
class TPinwheelParticle : public TBaseParticle, public Creature<TPinwheelParticle, TBaseParticle>,
                          public CreateMethod<TPinwheelParticle> {
 public:
  static inline int made = 0;
  void InitParams() override {
    n = made++;
    if (n % 4 == 3) spec.blendMode = 2;
  }
  void InitColor() override {
    tint = TColor(1, 0.3f + float(n % 3) * 0.35f, 0.2f + float(n % 5) * 0.2f, 0.35f + float(n % 4) * 0.2f);
    changes |= kAlpha | kTint;
  }
  void InitPosition() override {
    position = TVec2(float(n % 12) * 47.3f - 260, float(n / 12) * 41.7f - 190);
    changes |= kTransform;
  }
  void InitScale() override {
    scale.x = 0.1f + float(n % 7) * 0.31f;
    scale.y = n % 6 == 1 ? scale.x * 0.6f : scale.x;
    changes |= kTransform;
  }
  void InitRotation() override { Turn(n % 5 == 0 ? 0 : float(n) * 0.37f); }
  void UpdateRotation(float dt) override {
    if (n % 5 != 0) Turn(std::atan2(orientation.y, orientation.x) + dt);
  }
  void Turn(float angle) {
    orientation = TVec2(std::cos(angle), std::sin(angle));
    changes |= kTransform;
  }
  int n = 0;
};

// Particles drawn for real: the scene tests' set-up with the renderer on the software device.
class ParticlePictureTest : public SoftSceneTest {
 public:
  void SetUp() override {
    SoftSceneTest::SetUp();
    if (HasFatalFailure()) return;
    CreatorById<TBaseParticle>::Instance().Register(str("Pinwheel"), &TPinwheelParticle::Create);
    TPinwheelParticle::made = 0;
    // A 16 x 16 spark whose every texel differs, with soft edges.
    std::vector<uint32_t> texels;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint32_t a = uint32_t(std::max(0, 255 - ((x - 8) * (x - 8) + (y - 8) * (y - 8)) * 4));
        texels.push_back(a << 24 | uint32_t(x * 16 + 8) << 16 | uint32_t(y * 16 + 8) << 8 | uint32_t(x * y));
      }
    ASSERT_TRUE(WriteRgbaPng(folder_.Path() + "/" + prefix_ + "spark.png", 16, 16, texels));
    Write("res.xml", Expand(R"(<resources><textures><texture id="t" file="$spark.png"/></textures>
      <images><image id="spark" texture="t" w="16" h="16" px="8" py="8"/></images></resources>)"));
  }
  // The back buffer's colours (its alpha means nothing) after a grey ground and the scene are drawn.
  std::vector<uint32_t> Picture(TScene* scene) {
    EXPECT_TRUE(renderer_->BeginDraw());
    EXPECT_TRUE(renderer_->Begin2d());
    renderer_->FillRect(TRect(0, 0, kWidth, kHeight), TColor(0.25f, 0.25f, 0.25f, 1));
    scene->Draw();
    renderer_->End2d();
    renderer_->EndDraw(0);
    return test::BackBufferColors(*soft_.Get());
  }
};

uint64_t Fnv(const std::vector<uint32_t>& pixels) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t p : pixels)
    for (int k = 0; k < 4; ++k) h = (h ^ ((p >> (8 * k)) & 0xFF)) * 1099511628211ull;
  return h;
}

TEST_F(ParticlePictureTest, TurnedAndUnturnedSparksKeepTheirPicture) {
  TScene* scene = LoadScene(R"(<scene id="s"><resources><r file="$res.xml"/></resources><objects>
    <object type="TParticleObject" id="wheel" f="spark" p="330,250" pr="Pinwheel" create="120" life="100" max="120"
      active="1"/></objects></scene>)");
  auto* wheel = static_cast<TParticleObject*>(scene->FindById(str("wheel")));
  ASSERT_NE(wheel, nullptr);
  wheel->Tick(100, false);
  ASSERT_EQ(wheel->LiveCount(), 120);
  const std::vector<uint32_t> emitted = Picture(scene);

  // The same particles drawn one by one through their texture.
  const TTexturePtr texture = wheel->TextureEntry()->GetTexture();
  ASSERT_TRUE(renderer_->BeginDraw());
  ASSERT_TRUE(renderer_->Begin2d());
  renderer_->FillRect(TRect(0, 0, kWidth, kHeight), TColor(0.25f, 0.25f, 0.25f, 1));
  for (int i = 0; i < wheel->LiveCount(); ++i) texture->Draw(wheel->Particles().At(i)->Spec());
  renderer_->End2d();
  renderer_->EndDraw(0);
  const Gfx::SoftFrame f = soft_->BackBuffer();
  int differing = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) differing += (f.pixels[size_t(y) * f.pitch + x] & 0xFFFFFFu) != emitted[size_t(y) * kWidth + x];
  EXPECT_EQ(differing, 0);

  // The picture as it was first drawn, turned quads through the triangle rasteriser.
  EXPECT_EQ(Fnv(emitted), 0x8bc07a2372c2e093ull);
}

}  // namespace
}  // namespace QB50::test
