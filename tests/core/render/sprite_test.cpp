// Sprite trees: composition of draw specs, the drawing order around negative layers, depth limits, bounds,
// the rectangle and pixel hit tests, child removal and the published live count.
#include "core/render/sprite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/render/surface_texture.h"
#include "core/runtime/settings.h"
#include "tests/core/render/soft_fixture.h"

namespace QB50 {
namespace {

// Records every draw with its name and the draw spec it was handed.
struct DrawRecord {
  std::string name;
  TDrawSpec spec;
};
std::vector<DrawRecord> g_draws;

class NamedTexture : public TTexture {
 public:
  NamedTexture(std::string name, int w = 10, int h = 10) : name_(std::move(name)), w_(w), h_(h) {
    loadState = TAsset::Loaded;
  }
  void Draw(const TDrawSpec& spec) override { g_draws.push_back({name_, spec}); }
  int GetWidth() const override { return w_; }
  int GetHeight() const override { return h_; }

 private:
  std::string name_;
  int w_, h_;
};

TSpritePtr Named(const std::string& name, int layer = 0, int w = 10, int h = 10) {
  TSpritePtr s = TSprite::Create(layer, std::make_shared<NamedTexture>(name, w, h));
  s->localSpec.flags = 8;  // corners from the origin (0, 0), not centred
  return s;
}

std::vector<std::string> Drawn() {
  std::vector<std::string> out;
  for (const auto& d : g_draws) out.push_back(d.name);
  g_draws.clear();
  return out;
}

class SpriteTest : public ::testing::Test {
 protected:
  void SetUp() override { g_draws.clear(); }
};

TEST_F(SpriteTest, EmptySpriteMeasuresInvertedAndNeverHits) {
  TSpritePtr s = TSprite::Create(0);
  TRect r;
  s->GetBounds(r, TDrawSpec(), -1);
  EXPECT_EQ(r.left, 10000000);
  EXPECT_EQ(r.top, 10000000);
  EXPECT_EQ(r.right, -10000000);
  EXPECT_EQ(r.bottom, -10000000);
  EXPECT_FALSE(s->HitTest(TPoint(0, 0), TDrawSpec(), -1, -1));
}

TEST_F(SpriteTest, DepthLimitsTheWalk) {
  TSpritePtr root = Named("root"), child = Named("child"), grandchild = Named("grandchild");
  root->AddChild(child);
  child->AddChild(grandchild);
  const struct {
    int depth;
    std::vector<std::string> drawn;
  } cases[] = {{0, {"root"}}, {1, {"root", "child"}}, {-1, {"root", "child", "grandchild"}}};
  for (const auto& c : cases) {
    root->Draw(TDrawSpec(), c.depth);
    EXPECT_EQ(Drawn(), c.drawn) << "depth " << c.depth;
  }
  root->visible = false;
  root->Draw(TDrawSpec(), -1);
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(SpriteTest, NegativeLayersLeadingTheListDrawUnderTheParent) {
  TSpritePtr root = Named("root");
  TSpritePtr a = Named("a", 0), b = Named("b", -1), c = Named("c", 0), d = Named("d", -1);
  for (const TSpritePtr& s : {a, b, c, d}) root->AddChild(s);
  // Unsorted: only the leading run counts, and "a" (layer 0) leads.
  root->Draw(TDrawSpec(), -1);
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"root", "a", "b", "c", "d"}));
  root->SortChildren();
  root->Draw(TDrawSpec(), -1);
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"b", "d", "root", "a", "c"}));
}

TEST_F(SpriteTest, ChildSpecsComposeWithTheParent) {
  TSpritePtr root = Named("root"), child = Named("child");
  root->AddChild(child);
  root->localSpec.transform.Scale(2);
  root->localSpec.transform[2] = TVec3(100, 50, 1);
  root->localSpec.alpha = 0.5f;
  root->localSpec.flags |= 1;
  root->localSpec.blendMode = 2;
  root->localSpec.tint = TColor(1, 0, 0, 1);
  child->localSpec.transform[2] = TVec3(10, 5, 1);
  child->localSpec.alpha = 0.5f;
  child->localSpec.flags |= 1 | 2;
  root->Draw(TDrawSpec(), -1);
  ASSERT_EQ(g_draws.size(), 2u);
  const TDrawSpec& s = g_draws[1].spec;
  // The child's offset is scaled by the parent, then moved with it.
  EXPECT_FLOAT_EQ(s.transform[2].x, 120);
  EXPECT_FLOAT_EQ(s.transform[2].y, 60);
  EXPECT_FLOAT_EQ(s.transform[0].x, 2);
  EXPECT_FLOAT_EQ(s.alpha, 0.25f);
  EXPECT_EQ(s.flags & 3u, 2u);  // horizontal flips cancel, the vertical one stays
  EXPECT_EQ(s.blendMode, 2);
  EXPECT_EQ(s.tint, TColor(1, 1, 1, 1));  // tint does not inherit
  g_draws.clear();
  child->localSpec.blendMode = 4;
  root->Draw(TDrawSpec(), -1);
  EXPECT_EQ(g_draws[1].spec.blendMode, 4);
}

TEST_F(SpriteTest, BoundsJoinTheTransformedTree) {
  TSpritePtr root = Named("root"), child = Named("child"), hidden = Named("hidden");
  root->AddChild(child);
  child->AddChild(hidden);
  root->localSpec.transform.Scale(2);
  root->localSpec.transform[2] = TVec3(100, 50, 1);
  child->localSpec.transform[2] = TVec3(10, 5, 1);
  hidden->localSpec.transform[2] = TVec3(-60, 0, 1);
  hidden->visible = false;  // measured all the same
  TRect r;
  root->GetBounds(r, TDrawSpec(), 1);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.right, 140);
  EXPECT_EQ(r.bottom, 80);
  root->GetBounds(r, TDrawSpec(), -1);
  EXPECT_EQ(r.left, 0);  // (-60 + 10) x 2 + 100
  EXPECT_EQ(r.right, 140);
}

TEST_F(SpriteTest, RectangleHitTestExcludesRightAndBottomEdges) {
  TSpritePtr s = Named("s", 0, 10, 10);
  s->localSpec.transform[2] = TVec3(20, 30, 1);
  const struct {
    TPoint p;
    bool hit;
  } cases[] = {{{20, 30}, true}, {{29, 39}, true}, {{30, 35}, false}, {{25, 40}, false}, {{19, 35}, false}};
  for (const auto& c : cases)
    EXPECT_EQ(s->HitTest(c.p, TDrawSpec(), -1, -1), c.hit) << c.p.x << "," << c.p.y;
}

TEST_F(SpriteTest, RemoveChildClearsTheParentAndRefusesStrangers) {
  TSpritePtr root = Named("root"), child = Named("child"), stranger = Named("stranger");
  root->AddChild(child);
  EXPECT_EQ(child->GetParent(), root.get());
  EXPECT_FALSE(root->RemoveChild(stranger));
  EXPECT_EQ(root->GetChildren().Count(), 1);
  EXPECT_TRUE(root->RemoveChild(child));
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(root->GetChildren().Count(), 0);
  // A child that outlives its parent loses the parent pointer.
  root->AddChild(child);
  root.reset();
  EXPECT_EQ(child->GetParent(), nullptr);
}

TEST_F(SpriteTest, LiveCountIsPublished) {
  const int before = TSprite::GetLiveCount();
  {
    TSpritePtr a = TSprite::Create(0), b = TSprite::Create(0), c = TSprite::Create(0);
    c.reset();
    EXPECT_EQ(GetSetting("current_sprite_count").ToInt(), before + 2);
  }
  EXPECT_EQ(GetSetting("current_sprite_count").ToInt(), before);
}

// The pixel test on the software device: alpha 127 and 128 either side of a threshold of 128.
class SpritePixelTest : public test::SoftRenderTest {};

TEST_F(SpritePixelTest, AlphaThresholdDecidesTheHit) {
  ASSERT_EQ(TSprite::GetLiveCount(), 0);
  auto texture = TSurfaceTexture::CreateEmpty(16, 8, true, 2, true, true);
  ASSERT_TRUE(texture);
  int pitch = 0;
  uint32_t* px = texture->Lock(true, &pitch);
  ASSERT_NE(px, nullptr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) px[y * pitch + x] = (x < 8 ? 127u : 128u) << 24 | 0x00FFFFFFu;
  texture->Unlock();
  TSpritePtr s = TSprite::Create(0, texture);
  s->localSpec.flags = 8;
  // Copied, alpha included (mode 5): the alpha blend of mode 0 would also scale the alpha by itself.
  s->localSpec.blendMode = 5;
  s->localSpec.transform[2] = TVec3(100, 100, 1);
  EXPECT_FALSE(s->HitTest(TPoint(103, 104), TDrawSpec(), 128, -1));
  EXPECT_TRUE(s->HitTest(TPoint(103, 104), TDrawSpec(), 127, -1));
  EXPECT_TRUE(s->HitTest(TPoint(111, 104), TDrawSpec(), 128, -1));
  EXPECT_FALSE(s->HitTest(TPoint(111, 104), TDrawSpec(), 129, -1));
  EXPECT_FALSE(s->HitTest(TPoint(116, 104), TDrawSpec(), 0, -1));  // outside the rectangle
  EXPECT_TRUE(TSprite::GetHitTestTarget());
  s.reset();
  EXPECT_FALSE(TSprite::GetHitTestTarget());  // the last sprite takes the target with it
}

}  // namespace
}  // namespace QB50
