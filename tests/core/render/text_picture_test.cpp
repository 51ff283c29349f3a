// The pictures text makes on the software device, pinned by a checksum of the pixels: a page of markup (sizes,
// outlines, bold, italic, underline, colours with alpha, a cursor) over a striped background, scaled and turned,
// cut by the screen's edges and by a clip rectangle, and drawn into a render target with alpha. Each is drawn
// with a cold span cache and again from the cache, and both must give the pinned picture; a page drawn again
// after a change gives the picture of a page drawn afresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/render/effect.h"
#include "core/render/mini_vec_draw.h"
#include "core/render/text_graphic.h"
#include "tests/core/render/soft_fixture.h"

namespace QB50 {
namespace {

const char kPage[] =
    "<outline color=\"#203040\" size=\"2\"><font size=\"30\">Chapter 1: the quay</font></outline><br>"
    "<font size=\"15\">The ferry leaves the quay at dawn, when the <b>fog</b> still lies on the <i>water</i> and "
    "the lamps of the <u>bridge</u> burn <font color=\"#FFD040\">yellow</font> against the grey.</font><br>"
    "<outline color=\"#A02020\" size=\"1\" track=\"wide\"><font size=\"22\" color=\"#80FFFFFF\">Wide "
    "<b>bold</b> and <i>leaning</i></font></outline><br>"
    "<font size=\"12\">small print at the foot of the page, 0123456789 (&%$#@!?)<cursor></font>";

uint64_t Checksum(const uint32_t* pixels, int width, int height, int pitch) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      h ^= pixels[size_t(y) * size_t(pitch) + size_t(x)];
      h *= 1099511628211ull;
    }
  return h;
}

class TextPictureTest : public test::SoftRenderTest {
 protected:
  // Stripes of four colours under everything, so that blending shows.
  void Background() {
    static const TColor kStripes[4] = {TColor(0.1f, 0.12f, 0.16f, 1), TColor(0.8f, 0.75f, 0.6f, 1),
                                       TColor(0.2f, 0.5f, 0.3f, 1), TColor(0.5f, 0.1f, 0.4f, 0.5f)};
    for (int i = 0; i * 37 < kWidth; ++i) renderer_->FillRect(TRect(i * 37, 0, i * 37 + 37, kHeight), kStripes[i % 4]);
  }
  uint64_t ScreenChecksum() {
    Gfx::SoftFrame f = soft_->BackBuffer();
    return Checksum(f.pixels, int(f.width), int(f.height), int(f.pitch));
  }
  // Draws the page on the screen once with a cold cache and once from the cache; answers both checksums.
  std::vector<uint64_t> DrawTwice(TTextGraphic& page, float x, float y, float scale, float alpha,
                                  const TRect* clip = nullptr) {
    std::vector<uint64_t> sums;
    TZnMiniVecDraw::GetInstance()->ClearSpanCache();
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_TRUE(renderer_->BeginDraw());
      Background();
      EXPECT_TRUE(renderer_->Begin2d());
      if (clip) renderer_->PushClipRect(*clip);
      const TVec2 at(x, y);
      page.Draw(&at, kHeight * 4, scale, alpha, TTexturePtr());
      if (clip) renderer_->PopClipRect();
      renderer_->End2d();
      renderer_->EndDraw(0);
      sums.push_back(ScreenChecksum());
    }
    return sums;
  }
  std::unique_ptr<TTextGraphic> Page(int width = 600, int alignment = 0) {
    return std::unique_ptr<TTextGraphic>(
        TTextGraphic::Create(str(kPage), width, kHeight, alignment, str("__DEFAULT"), 15, TColor(1, 1, 1, 1)));
  }
};

TEST_F(TextPictureTest, PagesDrawThePinnedPictures) {
  auto page = Page();
  auto wide = Page(2000, TTextGraphic::kNoWrap);
  auto turned = Page();
  turned->SetRotation(15, 200, 100);
  const TRect clip(100, 40, 330, 150);
  const struct {
    const char* name;
    TTextGraphic* page;
    float x, y, scale, alpha;
    const TRect* clip;
    uint64_t pinned;
  } cases[] = {
      {"plain", page.get(), 12, 4, 1, 1, nullptr, 0x8002c6c16236f314},
      {"scaled and faded", page.get(), 30.25f, 10.5f, 1.5f, 0.6f, nullptr, 0x116e6c49d4ad0f51},
      {"turned", turned.get(), 40, 30, 1, 1, nullptr, 0x608deb8016715ad5},
      {"cut by the screen's edges", wide.get(), -23.75f, -9, 1.25f, 1, nullptr, 0x19e197ab8734695a},
      {"cut by the screen's right and bottom edges", page.get(), 420, 440, 1, 1, nullptr, 0xaeb32fb2927c67a2},
      {"cut by a clip rectangle", page.get(), 60, 20, 1, 0.9f, &clip, 0x56a5375419741278},
  };
  for (const auto& c : cases) {
    const std::vector<uint64_t> sums = DrawTwice(*c.page, c.x, c.y, c.scale, c.alpha, c.clip);
    EXPECT_EQ(sums[0], sums[1]) << c.name << ": the cache replays another picture";
    EXPECT_EQ(sums[1], c.pinned) << c.name << " " << std::hex << sums[1];
  }
}

// A page drawn again unchanged sends what it sent before; after any change to what the picture depends on it
// must give the picture a page drawn afresh under that change gives.
TEST_F(TextPictureTest, PageDrawnAgainAfterAChangeGetsTheChangedPicture) {
  struct Inputs {
    float x = 12, y = 4, scale = 1, alpha = 1;
  };
  const TRect screen(0, 0, kWidth, kHeight);
  const struct {
    const char* name;
    bool differs;  // whether the picture changes
    std::function<void(TTextGraphic&, Inputs&)> change;
  } cases[] = {
      {"moved by a quarter pixel", true, [](TTextGraphic&, Inputs& in) { in.x += 0.25f; }},
      {"moved by a whole pixel", true, [](TTextGraphic&, Inputs& in) { in.y += 1; }},
      {"scaled", true, [](TTextGraphic&, Inputs& in) { in.scale = 1.25f; }},
      {"faded", true, [](TTextGraphic&, Inputs& in) { in.alpha = 0.5f; }},
      {"scrolled", true, [](TTextGraphic& t, Inputs&) { t.scrollPosition = 1.5f; }},
      {"line spacing", true, [](TTextGraphic& t, Inputs&) { t.SetLineSpacing(6); }},
      {"hot link", true, [](TTextGraphic& t, Inputs&) {
         const TPoint over(20, 8);
         EXPECT_TRUE(t.UpdateHotLink(&over));
       }},
      {"new text", true, [](TTextGraphic& t, Inputs&) { t.SetText(str("<b>Other</b> words")); }},
      {"turned", true, [](TTextGraphic& t, Inputs&) { t.SetRotation(10, 50, 50); }},
      {"span cache cleared", false, [](TTextGraphic&, Inputs&) { TZnMiniVecDraw::GetInstance()->ClearSpanCache(); }},
      {"viewport moved", true, [this](TTextGraphic&, Inputs&) { renderer_->SetViewport(TRect(7, 5, kWidth, kHeight)); }},
      {"effect of two passes", true, [this](TTextGraphic&, Inputs&) {
         renderer_->GetDefault2dEffect()->SetNextEffect(T2dEffect::Create());
       }},
  };
  const str markup = str("<a id=\"one\" color=\"#00FF00\">Linked</a> ") + str(kPage);
  auto make = [&] {
    return std::unique_ptr<TTextGraphic>(
        TTextGraphic::Create(markup, 600, kHeight, 0, str("__DEFAULT"), 15, TColor(1, 1, 1, 1)));
  };
  auto draw = [&](TTextGraphic& page, const Inputs& in) {
    EXPECT_TRUE(renderer_->BeginDraw());
    Background();
    EXPECT_TRUE(renderer_->Begin2d());
    const TVec2 at(in.x, in.y);
    page.Draw(&at, kHeight * 4, in.scale, in.alpha, TTexturePtr());
    renderer_->End2d();
    renderer_->EndDraw(0);
    return ScreenChecksum();
  };
  TZnMiniVecDraw* drawer = TZnMiniVecDraw::GetInstance();
  for (const auto& c : cases) {
    auto page = make();
    Inputs in;
    // Drawn, drawn and captured, sent again.
    const uint64_t before = draw(*page, in);
    EXPECT_EQ(draw(*page, in), before) << c.name;
    // The underline and the cursor are scan-converted whenever the page is really drawn.
    const int scans = drawer->GetScanConversions();
    EXPECT_EQ(draw(*page, in), before) << c.name;
    EXPECT_EQ(drawer->GetScanConversions(), scans) << c.name << ": drawn again instead of sent again";
    c.change(*page, in);
    const uint64_t changed = draw(*page, in);
    EXPECT_EQ(changed != before, c.differs) << c.name;
    EXPECT_EQ(draw(*page, in), changed) << c.name;
    EXPECT_EQ(draw(*page, in), changed) << c.name;
    auto fresh = make();
    Inputs freshIn;
    c.change(*fresh, freshIn);
    EXPECT_EQ(draw(*fresh, freshIn), changed) << c.name;
    renderer_->GetDefault2dEffect()->SetNextEffect(TEffectPtr());
    renderer_->SetViewport(screen);
  }
}

TEST_F(TextPictureTest, RenderTargetWithAlphaGetsThePinnedPicture) {
  auto page = Page(500);
  TTexturePtr target = CreateSurfaceTexture(512, 256, true, 1);
  ASSERT_TRUE(target);
  std::vector<uint64_t> sums;
  TZnMiniVecDraw::GetInstance()->ClearSpanCache();
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(renderer_->BeginRenderTarget(target));
    renderer_->FillRect(TRect(0, 0, 256, 256), TColor(0, 0, 0, 0));
    renderer_->FillRect(TRect(256, 0, 512, 256), TColor(0.3f, 0.6f, 0.9f, 0.5f));
    ASSERT_TRUE(renderer_->Begin2d());
    const TVec2 at(5.5f, 3);
    page->Draw(&at, 1000, 1, 0.8f, TTexturePtr());
    renderer_->End2d();
    renderer_->EndRenderTarget();
    int pitch = 0;
    const uint32_t* pixels = target->Lock(false, &pitch);
    ASSERT_NE(pixels, nullptr);
    sums.push_back(Checksum(pixels, 512, 256, pitch));
    target->Unlock();
  }
  EXPECT_EQ(sums[0], sums[1]);
  EXPECT_EQ(sums[1], 0xde02d8ba939fa921u) << std::hex << sums[1];
}

}  // namespace
}  // namespace QB50
