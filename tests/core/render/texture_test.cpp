// Texture assets: the geometry of a drawn quad (sizes, origins, flips, rotated sources), proxies of atlas
// regions and the null texture.
#include "core/render/texture.h"

#include <gtest/gtest.h>

#include "core/render/surface_texture.h"

namespace QB50 {
namespace {

// A texture of a fixed size that records what it is asked to draw.
class FixedTexture : public TTexture {
 public:
  // The storage size stays 0 x 0 unless a test passes one. The proxy tests pass 256 x 256, equal
  // to the drawn size.
  FixedTexture(int w, int h, uint32_t storageW = 0, uint32_t storageH = 0)
      : w_(w), h_(h), sw_(storageW), sh_(storageH) {}
  int GetWidth() const override { return w_; }
  int GetHeight() const override { return h_; }
  void GetStorageSize(uint32_t* w, uint32_t* h) const override { *w = sw_, *h = sh_; }
  void Draw(const TDrawSpec& spec) override { drawn.push_back(spec); }
  std::vector<TDrawSpec> drawn;

 private:
  int w_, h_;
  uint32_t sw_, sh_;
};

// Corners are compared in array order, which for an unturned, unflipped quad is top-left,
// top-right, bottom-right, bottom-left. A flip or turn therefore shows as the same points in
// another order. List at most four points, as c holds no more.
void ExpectCorners(const TVec2 c[4], std::initializer_list<TVec2> expected) {
  int i = 0;
  for (const TVec2& e : expected) {
    EXPECT_FLOAT_EQ(c[i].x, e.x) << "corner " << i;
    EXPECT_FLOAT_EQ(c[i].y, e.y) << "corner " << i;
    ++i;
  }
}

TEST(TextureGeometryTest, WholeTextureIsCentredOnThePosition) {
  FixedTexture t(100, 50);
  TVec2 c[4], uv[2];
  t.GetQuadCorners(TDrawSpec(), c, uv);
  ExpectCorners(c, {{-50, -25}, {50, -25}, {50, 25}, {-50, 25}});
  EXPECT_FLOAT_EQ(uv[0].x, 0);
  EXPECT_FLOAT_EQ(uv[1].x, 1);
  EXPECT_FLOAT_EQ(uv[1].y, 1);

  // Placed, scaled and with a source rectangle.
  TDrawSpec spec(TVec2(200, 100), 1, 2);
  // Flag 4 makes the source rectangle count. The 50 x 25 region doubles to 100 x 50 around (200,
  // 100), so x runs from 150 to 250 and y from 75 to 125. The texture coordinates are fractions of
  // the whole texture: 50 / 100 and 25 / 50.
  spec.flags = 4;
  spec.sourceRect = TRect(50, 0, 100, 25);
  t.GetQuadCorners(spec, c, uv);
  ExpectCorners(c, {{150, 75}, {250, 75}, {250, 125}, {150, 125}});
  EXPECT_FLOAT_EQ(uv[0].x, 0.5f);
  EXPECT_FLOAT_EQ(uv[1].y, 0.5f);
}

TEST(TextureGeometryTest, RotatedSourceTurnsTheQuad) {
  FixedTexture t(100, 100);
  TDrawSpec spec;
  // 0x20 marks the source as stored turned, and 8 takes the origin from the spec, here (0, 0),
  // instead of the centre.
  spec.flags = 4 | 0x20 | 8;
  spec.sourceRect = TRect(10, 20, 30, 60);
  TVec2 c[4];
  // The texture coordinates are optional; null skips them.
  t.GetQuadCorners(spec, c, nullptr);
  // 40 wide and 20 high; the region's top-left lands on the quad's top-right corner.
  ExpectCorners(c, {{40, 0}, {40, 20}, {0, 20}, {0, 0}});
}

TEST(TextureGeometryTest, FlipsMirrorAboutTheOriginOrSwapInPlace) {
  FixedTexture t(10, 4);
  TDrawSpec spec;
  spec.flags = 1 | 8;  // flip horizontally, origin (0, 0)
  TVec2 c[4];
  t.GetQuadCorners(spec, c, nullptr);
  ExpectCorners(c, {{0, 0}, {-10, 0}, {-10, 4}, {0, 4}});

  // With 0x10 the quad keeps its place, x from 0 to 10, and only the left and right corners trade
  // positions. Without it the quad moved to -10 to 0.
  spec.flags = 1 | 8 | 0x10;
  t.GetQuadCorners(spec, c, nullptr);
  ExpectCorners(c, {{10, 0}, {0, 0}, {0, 4}, {10, 4}});

  spec.flags = 2 | 8 | 0x10;
  t.GetQuadCorners(spec, c, nullptr);
  ExpectCorners(c, {{0, 4}, {10, 4}, {10, 0}, {0, 0}});
}

TEST(ProxyTextureTest, MapsItsRegionOfTheBase) {
  auto page = std::make_shared<FixedTexture>(256, 256, 256, 256);
  auto proxy = TProxyTexture::Create(str("atlas[0]?norotate"), TRect(64, 0, 96, 128), page, false);
  ASSERT_TRUE(proxy);
  float uv[4];
  // Starts as true so that the false expected below can only come from the call.
  bool rotated = true;
  ASSERT_TRUE(proxy->GetUVTransform(uv, &rotated));
  // The transform is offset, then size, as fractions of the 256 x 256 page: 64 / 256, 0 / 256, 32
  // / 256 and 128 / 256.
  EXPECT_FLOAT_EQ(uv[0], 0.25f);
  EXPECT_FLOAT_EQ(uv[1], 0.0f);
  EXPECT_FLOAT_EQ(uv[2], 0.125f);
  EXPECT_FLOAT_EQ(uv[3], 0.5f);
  EXPECT_FALSE(rotated);
  EXPECT_TRUE(proxy->IsNoRotate());
  EXPECT_EQ(proxy->GetWidth(), 32);
  EXPECT_EQ(proxy->loadState.load(), TAsset::Loaded);

  // The same 32 x 128 region reports its sides swapped when turned, so callers see the upright
  // image's size.
  auto turned = TProxyTexture::Create(str("atlas[1]"), TRect(64, 0, 96, 128), page, true);
  EXPECT_EQ(turned->GetWidth(), 128);
  EXPECT_EQ(turned->GetHeight(), 32);
  // Without a base texture no proxy is made.
  EXPECT_FALSE(TProxyTexture::Create(str("x"), TRect(), nullptr, false));
}

TEST(ProxyTextureTest, DrawsThePageWithItsRectangle) {
  auto page = std::make_shared<FixedTexture>(256, 256, 256, 256);
  auto plain = TProxyTexture::Create(str("p"), TRect(64, 32, 96, 160), page, false);
  // The spec has no flags, so the proxy itself must add flag 4 and its own rectangle; otherwise
  // the whole page would be drawn.
  plain->Draw(TDrawSpec());
  ASSERT_EQ(page->drawn.size(), 1u);
  EXPECT_EQ(page->drawn[0].flags, 4u);
  EXPECT_EQ(page->drawn[0].sourceRect.left, 64);
  EXPECT_EQ(page->drawn[0].sourceRect.bottom, 160);

  // A rotated proxy turns the caller's rectangle into the page's, as stored.
  auto turned = TProxyTexture::Create(str("r"), TRect(64, 32, 96, 160), page, true);
  TDrawSpec spec;
  spec.flags = 4;
  spec.sourceRect = TRect(1, 2, 3, 4);
  turned->Draw(spec);
  ASSERT_EQ(page->drawn.size(), 2u);
  const TRect& r = page->drawn[1].sourceRect;
  EXPECT_EQ(page->drawn[1].flags, 4u | 0x20u);
  // The caller's y range 2 to 4 becomes the page's x range 66 to 68, and its x range 1 to 3
  // becomes the page's y range 33 to 35.
  EXPECT_EQ(r.left, 64 + 2);
  EXPECT_EQ(r.top, 32 + 1);
  EXPECT_EQ(r.right, 64 + 4);
  EXPECT_EQ(r.bottom, 32 + 3);

  TVec2 c[4];
  turned->GetQuadCorners(TDrawSpec(), c, nullptr);  // 128 x 32 on screen
  ExpectCorners(c, {{64, -16}, {64, 16}, {-64, 16}, {-64, -16}});
}

TEST(NullTextureTest, IsANeutralTexture) {
  const TTexturePtr& null = TNullTexture::GetInstance();
  EXPECT_EQ(null, TNullTexture::GetInstance());
  // A class is identified by the address of its GetClassId. The test holds for the class itself
  // and its bases, but not for sibling textures.
  EXPECT_TRUE(null->IsKindOf(&TNullTexture::GetClassId));
  EXPECT_TRUE(null->IsKindOf(&TTexture::GetClassId));
  EXPECT_TRUE(null->IsKindOf(&TAsset::GetClassId));
  EXPECT_FALSE(null->IsKindOf(&TProxyTexture::GetClassId));
  EXPECT_FALSE(null->IsKindOf(&TSurfaceTexture::GetClassId));
  EXPECT_STREQ(null->GetClassName(), "TNullTexture");
  void* pixels = nullptr;
  int pitch = 0;
  EXPECT_FALSE(null->Lock(&pixels, &pitch, 0));
  EXPECT_EQ(null->GetWidth(), 0);
  EXPECT_TRUE(null->IsNoRotate());
  EXPECT_FALSE(null->Save(str("x.png"), 1));
}

}  // namespace
}  // namespace QB50
