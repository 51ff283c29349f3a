// Models drawn on the software device: the demo's hero deformed by its animation, a Collada skin beside its
// model-file twin, and toon shading with inking on a small target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "core/model3d/container_file.h"
#include "core/model3d/effects3d.h"
#include "core/model3d/mesh.h"
#include "core/model3d/model_assets.h"
#include "core/model3d/skeletal_animation.h"
#include "core/render/surface_texture.h"
#include "core/resources/asset_manager.h"
#include "tests/core/render/anim_fixture.h"
#include "tests/core/render/soft_fixture.h"
#if defined(COLLADA_FIXTURE_DIR) && defined(MODEL_FIXTURE_DIR)
#include "model3d_fixture.h"
#endif

namespace QB50::test {
namespace {

constexpr uint32_t kClear = 0xFF204060u;

class SoftModelTrack : public TAnimationTrack {
 public:
  void Update() override {}
  float GetTime() const override { return time; }
  float time = 0;
};

class SoftModelTest : public SoftRenderTest {
 protected:
  void SetUp() override {
    SoftRenderTest::SetUp();
    InstallModelAssets();
  }
  void TearDown() override {
    SetEffectMaker(nullptr);
    RegisterAssetCreator(str("q3d"), TAssetCreator());
    RegisterAssetCreator(str("dae"), TAssetCreator());
    SoftRenderTest::TearDown();
  }
  // Clears the target and draws inside one 3D block.
  template <class Draw>
  void Frame(const TMat4& view, const TMat4& projection, Draw draw) {
    ASSERT_TRUE(renderer_->BeginDraw());
    soft_->Clear(0, nullptr, Gfx::CLEAR_TARGET, kClear, 1.0f, 0);
    ASSERT_TRUE(renderer_->Begin3d());
    renderer_->SetViewMatrix(view);
    renderer_->SetProjectionMatrix(projection);
    draw();
    renderer_->SetEffect(TEffectPtr());
    renderer_->End3d();
    renderer_->EndDraw(0);
  }
  std::vector<uint32_t> Pixels(int width, int height) {
    std::vector<uint32_t> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out.push_back(Screen(x, y) | 0xFF000000u);
    return out;
  }
  TAssetManager manager_;
};

// Left-handed perspective looking down +z, 45 degrees high, for the fixture's 640 x 480.
TMat4 Perspective(float zNear, float zFar) {
  const float ys = 1 / std::tan(0.3927f), xs = ys * 480.0f / 640.0f;
  return TMat4(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zFar / (zFar - zNear), 1, 0, 0, -zNear * zFar / (zFar - zNear), 0);
}

#ifdef DEMO_MODEL_DIR
// "models/hero<body>", posed by a track of "walk", leaves the pixels of its bind pose: its head moves aside.
TEST_F(SoftModelTest, TheHerosBodyPosedByATrackIsDrawnDeformed) {
  DataFolder folder;
  std::ifstream in(std::string(DEMO_MODEL_DIR) + "/hero.q3d", std::ios::binary);
  folder.Write("models/hero.q3d", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  TContainerFilePtr file = TContainerFile::LoadByExtension(DataFolder::Str("models/hero.q3d"), true);
  ASSERT_TRUE(file);
  auto body = std::dynamic_pointer_cast<TSkinMesh>(manager_.FindAsset("user:models/hero<body>"));
  auto hero = std::dynamic_pointer_cast<TSkinnedModel>(file->GetModel("hero"));
  ASSERT_TRUE(body && hero);
  auto lit = T3dEffect::CreateShared();
  TLight light;
  light.direction = TVec3(0, 0, 1);
  lit->Light(0) = light;
  TMaterial material;
  material.diffuse = TColor(1, 1, 1, 1);
  lit->SetMaterial(material);

  // The eye 5 units before the middle of the 2.9 unit tall body.
  const TMat4 view(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1.45f, 5, 1);
  auto draw = [&](float time, bool posed) {
    TZnLinkList<std::shared_ptr<TAnimationTrack>> tracks;
    if (posed) {
      auto track = std::make_shared<SoftModelTrack>();
      track->animation = file->GetAnimation("walk");
      track->time = time;
      tracks.PushBack(track);
    }
    hero->GetSkeleton()->ApplyAnimations(tracks);
    hero->GetSkeleton()->UpdateWorldTransforms();
    body->ApplySkeleton(hero->GetSkeleton());
    Frame(view, Perspective(1, 20), [&] {
      renderer_->SetEffect(lit);
      body->Draw();
    });
    return Pixels(kWidth, kHeight);
  };
  // The middle of the covered pixels of row y (-1 when none), and of the top covered row.
  auto middle = [](const std::vector<uint32_t>& p, int y) {
    int first = -1, last = -1;
    for (int x = 0; x < kWidth; ++x)
      if (p[size_t(y) * kWidth + x] != kClear) last = x, first = first < 0 ? x : first;
    return first < 0 ? -1 : (first + last) / 2;
  };
  auto head = [&](const std::vector<uint32_t>& p) {
    for (int y = 0; y < kHeight; ++y)
      if (middle(p, y) >= 0) return middle(p, y);
    return -1;
  };
  const std::vector<uint32_t> bind = draw(0, false);
  EXPECT_NEAR(head(bind), kWidth / 2, 2);
  const std::vector<uint32_t> swayed = draw(0.25f, true), back = draw(0.75f, true);
  int changed = 0, covered = 0;
  for (size_t i = 0; i < bind.size(); ++i) {
    changed += (bind[i] == kClear) != (swayed[i] == kClear);
    covered += bind[i] != kClear;
  }
  // A third of the body's pixels move; at a quarter of the walk its middle bows aside, at three quarters
  // its head leans the other way.
  EXPECT_GT(changed, covered / 5);
  EXPECT_GE(middle(swayed, 240) - middle(bind, 240), 10);
  EXPECT_GE(head(back) - head(bind), 10);
}
#endif

#if defined(COLLADA_FIXTURE_DIR) && defined(MODEL_FIXTURE_DIR)
// The skinned quad of collada/skin.dae and its model-file twin, posed by the same animation ("bend", which
// leaves the root at rest: the twin hangs on the root the vertex that the document keeps still) through their
// models and drawn with one effect, give the same pixels.
TEST_F(SoftModelTest, TheSkinDocumentAndItsModelFileTwinDrawAlike) {
  DataFolder folder;
  std::ifstream in(std::string(COLLADA_FIXTURE_DIR) + "/skin.dae", std::ios::binary);
  folder.Write("skin.dae", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  folder.Write("twin.q3d", FixtureBytes("skin_twin"));
  TContainerFilePtr dae = TContainerFile::LoadByExtension(DataFolder::Str("skin.dae"), true);
  TContainerFilePtr q3d = TContainerFile::LoadByExtension(DataFolder::Str("twin.q3d"), true);
  ASSERT_TRUE(dae && q3d);
  ASSERT_EQ(dae->loadState.load(), TAsset::Loaded) << folder.Log();
  ASSERT_EQ(q3d->loadState.load(), TAsset::Loaded) << folder.Log();
  TModelPtr daeModel = dae->GetModel("scene"), q3dModel = q3d->GetModel("scene");
  ASSERT_TRUE(daeModel && q3dModel && dae->GetAnimations().size() == 2u);
  const TAnimationPtr daeBend = *std::next(dae->GetAnimations().begin()), q3dBend = q3d->GetAnimation("bend");
  ASSERT_TRUE(q3dBend);
  // The quad has no normals: it shows its emissive colour, from both sides.
  auto flat = T3dEffect::CreateShared();
  TMaterial material;
  material.diffuse = TColor(0, 0, 0, 1);
  material.emissive = TColor(0.8f, 0.6f, 0.4f, 1);
  flat->SetMaterial(material);
  flat->SetCullMode(1);

  // The eye 6 units before the middle of where the quad goes.
  const TMat4 view(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, -1, 6, 1);
  auto draw = [&](const TModelPtr& model, const TAnimationPtr& animation, float time) {
    TModel::TMeshList entries = model->GetMeshList();
    for (auto& entry : entries) entry.effect = flat;
    TZnLinkList<std::shared_ptr<TAnimationTrack>> tracks;
    auto track = std::make_shared<SoftModelTrack>();
    track->animation = animation;
    track->time = time;
    tracks.PushBack(track);
    Frame(view, Perspective(1, 20), [&] { model->Draw(entries, tracks, TMat4()); });
    return Pixels(kWidth, kHeight);
  };
  std::vector<uint32_t> first;
  for (float time : {0.0f, 1.0f, 2.0f}) {
    SCOPED_TRACE(time);
    const std::vector<uint32_t> a = draw(daeModel, daeBend, time);
    const std::vector<uint32_t> b = draw(q3dModel, q3dBend, time);
    int covered = 0, worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      covered += a[i] != kClear;
      for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)));
    }
    EXPECT_GT(covered, 2000);
    EXPECT_LE(worst, 1);
    if (first.empty())
      first = a;
    else
      EXPECT_NE(a, first);  // the animation moves the quad
  }
}
#endif

// A unit sphere toon-shaded through a ramp of three bands and inked 3 pixels wide in black, drawn into the
// top left 64 x 64 pixels: inside the outline every pixel is one of the ramp's bands, and the outline is
// exactly 3 pixels across where it runs straight up and down or across (between the joins of its quads,
// which leave notches).
TEST_F(SoftModelTest, ToonAndInkOn64By64GiveTheRampsBandsAndABlackOutline) {
  renderer_->SetViewport(TRect(0, 0, 64, 64));
  renderer_->PushClipRect(TRect(0, 0, 64, 64));
  constexpr uint32_t kBands[3] = {0xFF505050u, 0xFFA0A0A0u, 0xFFFFFFFFu};
  auto ramp = TSurfaceTexture::CreateEmpty(256, 4, false, 0, true, true);
  ASSERT_TRUE(ramp);
  int pitch = 0;
  uint32_t* px = ramp->Lock(true, &pitch);
  ASSERT_NE(px, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 256; ++x) px[y * pitch + x] = kBands[x < 128 ? 0 : x < 218 ? 1 : 2];
  ramp->Unlock();

  QbProtoBuf::Mesh message;
  message.set_name("ball");
  message.set_vertex_type(QbProtoBuf::VERTEX_NORMAL);
  message.set_primitive_type(QbProtoBuf::Mesh::TRIANGLE_LIST);
  constexpr int kRings = 24, kAround = 48;
  for (int r = 0; r <= kRings; ++r) {
    const float polar = 3.14159265f * float(r) / kRings;
    for (int k = 0; k < kAround; ++k) {
      const float a = 2 * 3.14159265f * float(k) / kAround;
      const float x = std::sin(polar) * std::cos(a), y = std::cos(polar), z = std::sin(polar) * std::sin(a);
      auto* v = message.add_vertices();
      v->mutable_position()->set_x(x), v->mutable_position()->set_y(y), v->mutable_position()->set_z(z);
      v->mutable_normal()->set_x(x), v->mutable_normal()->set_y(y), v->mutable_normal()->set_z(z);
    }
  }
  for (int r = 0; r < kRings; ++r)
    for (int k = 0; k < kAround; ++k) {
      const uint32_t a = uint32_t(r * kAround + k), b = uint32_t(r * kAround + (k + 1) % kAround);
      for (uint32_t i : {a, b, a + kAround, b, b + kAround, a + kAround}) message.add_indices(i);
    }
  TMeshPtr ball = TMeshImpl::Create(str("test"), message);
  ASSERT_TRUE(ball);

  auto toon = TToonShadingEffect::CreateShared();
  toon->SetTextures(TTexturePtr(), ramp);
  TMaterial material;
  material.diffuse = TColor(1, 1, 1, 1);
  toon->SetMaterial(material);
  // The light comes nearly from the eye. Straight from it, the one pixel whose normal points at it would
  // read the ramp at its right edge, which the ramp's wrapping addressing takes to its left (dark) texel.
  TLight light;
  light.direction = TVec3(0.1f, -0.1f, 1);
  toon->Light(0) = light;
  auto ink = TInkingEffect::CreateShared();
  // The eye 5 units before the ball; the orthographic view is 2.5 units across, so the ball is about 51
  // pixels wide.
  const TMat4 view(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1);
  TMat4 projection;
  projection.SetOrthoOffCenter(-1.25f, 1.25f, -1.25f, 1.25f, 1, 10);
  Frame(view, projection, [&] {
    for (const TEffectPtr& effect : {TEffectPtr(toon), TEffectPtr(ink)}) {
      renderer_->SetEffect(effect);
      ball->Draw();
    }
  });

  std::set<uint32_t> inside;
  auto at = [&](int x, int y) { return Screen(x, y) | 0xFF000000u; };
  for (int y = 0; y < 64; ++y) {
    int first = -1, last = -1;
    for (int x = 0; x < 64; ++x)
      if (at(x, y) != kClear) last = x, first = first < 0 ? x : first;
    for (int x = first + 1; first >= 0 && x < last; ++x)
      if (at(x, y) != 0xFF000000u && at(x, y) != kClear) inside.insert(at(x, y));
  }
  EXPECT_EQ(inside, (std::set<uint32_t>{kBands[0], kBands[1], kBands[2]}));

  // Runs of ink across the middle row and down the middle column, from each side.
  auto run = [&](int x, int y, int dx, int dy) {
    while (at(x, y) == kClear) x += dx, y += dy;
    int n = 0;
    for (; at(x, y) == 0xFF000000u; x += dx, y += dy) ++n;
    return n;
  };
  for (int middle : {30, 34}) {
    SCOPED_TRACE(middle);
    EXPECT_EQ(run(0, middle, 1, 0), 3);
    EXPECT_EQ(run(63, middle, -1, 0), 3);
    EXPECT_EQ(run(middle, 0, 0, 1), 3);
    EXPECT_EQ(run(middle, 63, 0, -1), 3);
  }
}

}  // namespace
}  // namespace QB50::test
