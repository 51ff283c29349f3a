// The vector shape rasteriser: coverage of small shapes counted in samples, strokes, the span cache, pixel
// writes into a texture in each mode, and the calibration on the software device and on one that draws nothing.
#include "core/render/mini_vec_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/runtime/settings.h"
#include "tests/core/render/render_fixture.h"
#include "tests/core/render/soft_fixture.h"

namespace QB50 {
namespace {

using test::MemoryTexture;

// A shape from (command, x, y) steps; coordinates in shape units.
std::vector<uint8_t> Shape(std::initializer_list<std::array<int, 3>> steps, int fill = 1) {
  std::vector<uint8_t> s = {2, uint8_t(fill)};
  for (const auto& st : steps) {
    s.push_back(uint8_t(st[0]));
    for (int k = 1; k <= 2; ++k) {
      const int16_t v = int16_t(st[k] * 128);
      s.push_back(uint8_t(v & 0xFF));
      s.push_back(uint8_t((v >> 8) & 0xFF));
    }
  }
  s.push_back(8);
  return s;
}

std::vector<uint8_t> Box(int x0, int y0, int x1, int y1) {
  return Shape({{4, x0, y0}, {5, x1, y0}, {5, x1, y1}, {5, x0, y1}, {5, x0, y0}});
}

class MiniVecDrawTest : public test::SoftRenderTest {
 protected:
  void SetUp() override {
    SoftRenderTest::SetUp();
    drawer_ = TZnMiniVecDraw::GetInstance();
    drawer_->ClearSpanCache();
    target_ = std::make_shared<MemoryTexture>(16, 16);
    drawer_->replaceAlpha = true;
    drawer_->SetStyle(1, TColor(1, 1, 1, 1), 1);
  }
  // Samples covered in a pixel, read back from the alpha that replace mode wrote (full coverage is 255).
  int Coverage(int x, int y) {
    const uint32_t a = target_->At(x, y) >> 24;
    for (int c = 0; c <= 16; ++c)
      if ((c == 0 ? 0u : uint32_t((16 * c * 255) >> 8)) == a) return c;
    return -1;
  }
  void Draw(const std::vector<uint8_t>& shape, int x, int y) {
    drawer_->SetOrigin(0, 0, target_);
    drawer_->DrawShape(shape.data(), x, y);
    drawer_->Flush();
  }
  TZnMiniVecDraw* drawer_ = nullptr;
  std::shared_ptr<MemoryTexture> target_;
};

TEST_F(MiniVecDrawTest, CalibrationSucceedsOnTheSoftwareDevice) {
  EXPECT_NE(drawer_->GetFirstXOffset(), -0.75f);
  EXPECT_EQ(drawer_->GetBatchSize(), 256);
  // A calibrated span lights exactly its own pixels on the screen.
  ASSERT_TRUE(renderer_->BeginDraw());
  renderer_->FillRect(TRect(0, 0, kWidth, kHeight), TColor(0, 0, 0, 1));
  ASSERT_TRUE(renderer_->Begin2d());
  drawer_->SetOrigin(10, 20, TTexturePtr());
  const std::vector<uint8_t> box = Box(0, -1, 11, 3);  // three full pixels of row 0
  drawer_->DrawShape(box.data(), 0, 0);
  drawer_->Flush();
  renderer_->End2d();
  renderer_->EndDraw(0);
  EXPECT_EQ(Screen(9, 20) & 0xFFFFFFu, 0u);
  EXPECT_EQ(Screen(10, 20) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(Screen(12, 20) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(Screen(13, 20) & 0xFFFFFFu, 0u);
  EXPECT_EQ(Screen(11, 19) & 0xFFFFFFu, 0u);
  EXPECT_EQ(Screen(11, 21) & 0xFFFFFFu, 0u);
}

TEST_F(MiniVecDrawTest, CalibrationGivesTheScreenViewportBack) {
  // As at start-up, before anything pushed a viewport.
  renderer_->GetData().viewportStack.clear();
  drawer_->CalibrateText();
  const TRect v = renderer_->GetViewport();
  EXPECT_EQ(v.right, kWidth);
  EXPECT_EQ(v.bottom, kHeight);
}

TEST_F(MiniVecDrawTest, CoverageOfAOnePixelSquareCountsSamples) {
  // Sample rows y0 < r <= y1 take part; a span covers both its rounded ends.
  const std::vector<uint8_t> box = Box(0, 0, 4, 4);
  Draw(box, 0, 0);
  EXPECT_EQ(Coverage(0, 0), 12);
  EXPECT_EQ(Coverage(1, 0), 3);
  EXPECT_EQ(Coverage(0, 1), 4);
  EXPECT_EQ(Coverage(1, 1), 1);
  EXPECT_EQ(Coverage(2, 0), 0);
  EXPECT_EQ(Coverage(0, 2), 0);
  target_ = std::make_shared<MemoryTexture>(16, 16);
  Draw(box, 2, 0);  // half a pixel to the right
  EXPECT_EQ(Coverage(0, 0), 6);
  EXPECT_EQ(Coverage(1, 0), 9);
  // Full coverage takes the style's own alpha.
  target_ = std::make_shared<MemoryTexture>(16, 16);
  drawer_->SetStyle(1, TColor(1, 0, 0, 1), 0.5f);
  Draw(Box(0, -1, 7, 3), 0, 0);
  EXPECT_EQ(target_->At(0, 0), 0x7FFF0000u);
  EXPECT_EQ(target_->At(1, 0), 0x7FFF0000u);
}

TEST_F(MiniVecDrawTest, EmptyShapeDrawsNothing) {
  const uint8_t end[] = {8};
  drawer_->SetOrigin(0, 0, target_);
  drawer_->DrawShape(end, 0, 0);
  drawer_->DrawShape(end, 0, 0);
  drawer_->Flush();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(target_->At(x, y), 0u);
  EXPECT_EQ(drawer_->GetReplays(), 1);
}

TEST_F(MiniVecDrawTest, RepeatedShapesReplayUntilMovedAQuarterPixel) {
  const std::vector<uint8_t> box = Box(1, 1, 9, 7);
  const int scans = drawer_->GetScanConversions(), replays = drawer_->GetReplays();
  Draw(box, 1, 2);
  std::vector<uint32_t> first;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) first.push_back(target_->At(x, y));
  target_ = std::make_shared<MemoryTexture>(16, 16);
  Draw(box, 1, 2);
  EXPECT_EQ(drawer_->GetScanConversions(), scans + 1);
  EXPECT_EQ(drawer_->GetReplays(), replays + 1);
  std::vector<uint32_t> second;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) second.push_back(target_->At(x, y));
  EXPECT_EQ(first, second);  // the replay writes the same pixels
  // Whole pixels away: still the same remainders, replayed at the new place.
  target_ = std::make_shared<MemoryTexture>(16, 16);
  Draw(box, 1 + 8, 2);
  EXPECT_EQ(drawer_->GetReplays(), replays + 2);
  EXPECT_EQ(target_->At(2, 0), first[0]);
  // A quarter pixel further scan-converts again.
  Draw(box, 2, 2);
  EXPECT_EQ(drawer_->GetScanConversions(), scans + 2);
}

TEST_F(MiniVecDrawTest, RowsOutsideTheTargetAreNotWalked) {
  // A box some 40,000 pixels high over a target of 16 rows: only the target's 64 sample rows are walked, and
  // every pixel of it is fully covered.
  const std::vector<uint8_t> box = Box(-8, -100, 40, 100);
  drawer_->shapeScaleX = 1, drawer_->shapeScaleY = 800;
  const int64_t rows = drawer_->GetScannedRows();
  Draw(box, 0, 0);
  EXPECT_EQ(drawer_->GetScannedRows() - rows, 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(Coverage(x, y), 16) << x << "," << y;
  drawer_->shapeScaleY = 1;

  // A shape cut by the target's edge is not remembered: drawn again where all of it shows, it is whole.
  const std::vector<uint8_t> bar = Box(0, -1, 8, 11);  // two pixels wide, three rows high
  target_ = std::make_shared<MemoryTexture>(16, 16);
  const int scans = drawer_->GetScanConversions();
  Draw(bar, 0, -8);  // its first two rows above the target
  EXPECT_EQ(Coverage(0, 0), 16);
  EXPECT_EQ(Coverage(0, 1), 0);
  Draw(bar, 0, 4 * 4);
  EXPECT_EQ(drawer_->GetScanConversions(), scans + 2);
  for (int y = 4; y < 7; ++y) EXPECT_EQ(Coverage(0, y), 16) << y;
}

TEST_F(MiniVecDrawTest, StrokeMakesACapsuleAroundTheEdge) {
  target_ = std::make_shared<MemoryTexture>(32, 32);
  drawer_->SetStyle(255, TColor(1, 1, 1, 1), 1);
  drawer_->strokeWidth[0] = 3;
  // A horizontal line at pixel row 10 from column 10 to 20, no fill.
  Draw(Shape({{4, 40, 40}, {5, 80, 40}}, 0), 0, 0);
  drawer_->strokeWidth[0] = 0;
  auto alpha = [&](int x, int y) { return target_->At(x, y) >> 24; };
  EXPECT_EQ(alpha(15, 6), 0u);
  EXPECT_GT(alpha(15, 7), 0u);
  EXPECT_EQ(alpha(15, 10), 255u);
  EXPECT_EQ(alpha(15, 14), 0u);
  EXPECT_EQ(alpha(15, 12), 255u);
  // The round caps reach three pixels past the ends, not further.
  EXPECT_GT(alpha(22, 10), 0u);
  EXPECT_EQ(alpha(5, 10), 0u);
  EXPECT_EQ(alpha(25, 10), 0u);
  EXPECT_GT(alpha(8, 10), 0u);
}

TEST_F(MiniVecDrawTest, PixelModesWriteIntoTheTexture) {
  const TColor color(0, 1, 0, 0.5f);
  const uint32_t a = TColor32(color).GetAlpha();
  const std::vector<uint8_t> box = Box(0, -1, 7, 3);
  struct Case {
    bool replace, blend;
    uint32_t before, after;
  } cases[] = {
      {false, true, 0x00000000u, a << 24 | 0x00FF00u},                    // onto nothing: the span itself
      {false, true, 0xFFFF0000u, 0xFF000000u | ((255 * 255 / (a + 255)) << 16) | ((255 * a / (a + 255)) << 8)},
      {true, false, 0xFF0000FFu, a << 24 | 0x00FF00u},                    // replaced
      {false, false, 0x400000FFu, 0x40000000u | ((255 * a / 255) << 8) | (255 * (255 - a) / 255)},  // alpha kept
  };
  for (const Case& c : cases) {
    target_ = std::make_shared<MemoryTexture>(4, 4, c.before);
    drawer_->replaceAlpha = c.replace;
    drawer_->blendAlpha = c.blend;
    drawer_->SetStyle(1, color, 1);
    drawer_->ClearSpanCache();
    Draw(box, 0, 0);
    EXPECT_EQ(target_->At(1, 0), c.after) << std::hex << c.before;
    EXPECT_EQ(target_->At(1, 1), c.before);
    EXPECT_EQ(target_->locks, 1);
    EXPECT_EQ(target_->unlocks, 1);
  }
}

int g_targetChanges = 0;

TEST_F(MiniVecDrawTest, FinishingATextureTargetReportsTheChange) {
  SetVectorTargetChangedHook([] { ++g_targetChanges; });
  g_targetChanges = 0;
  Draw(Box(0, 0, 4, 4), 0, 0);
  EXPECT_EQ(g_targetChanges, 1);
  EXPECT_EQ(target_->unlocks, 1);
  drawer_->Flush();  // nothing locked any more
  EXPECT_EQ(g_targetChanges, 1);
  SetVectorTargetChangedHook(nullptr);
}

TEST_F(MiniVecDrawTest, RectangleHelperDrawsAFilledBar) {
  drawer_->SetOrigin(0, 0, target_);
  drawer_->shapeScaleX = drawer_->shapeScaleY = 4;  // one unit per pixel
  DrawShapeRect(2, 0, 1, 3, 0, 0);
  drawer_->Flush();
  drawer_->shapeScaleX = drawer_->shapeScaleY = 1;
  // Pixels 1 and 2 of rows 0 and 1, with the sample rule's extra sample column and row beyond.
  EXPECT_EQ(target_->At(0, 1) >> 24, 0u);
  EXPECT_EQ(target_->At(1, 1) >> 24, 255u);
  EXPECT_EQ(target_->At(2, 1) >> 24, 255u);
  EXPECT_EQ(target_->At(3, 1) >> 24, 63u);  // one sample column: 4 of 16
  EXPECT_EQ(target_->At(4, 1) >> 24, 0u);
  EXPECT_EQ(target_->At(1, 3) >> 24, 0u);
}

// On the screen of the software device remembered shapes are drawn as coverage images: the same pixels as their
// lines, in the same order among other lines (the cursor bar), from a first drawing and from the cache, with
// two classes meeting (an outline under its fill). Where the device turns images down (a depth test) they go
// out as lines after all; an effect of two passes keeps the drawer on lines from the start.
TEST_F(MiniVecDrawTest, ScreenShapesDrawTheSamePixelsAsImagesAndAsLines) {
  const std::vector<uint8_t> box = Box(0, -1, 11, 3), slant = Shape({{4, 0, 0}, {5, 30, 8}, {5, 4, 30}, {5, 0, 0}});
  auto scene = [&](bool depthTest) {
    drawer_->ClearSpanCache();
    drawer_->replaceAlpha = false;
    EXPECT_TRUE(renderer_->BeginDraw());
    renderer_->FillRect(TRect(0, 0, kWidth, kHeight), TColor(0.2f, 0.3f, 0.4f, 1));
    if (depthTest) EXPECT_TRUE(renderer_->EnsureDepthBuffer());
    EXPECT_TRUE(renderer_->Begin2d());
    renderer_->GetDefault2dEffect()->SetDepthTest(depthTest);
    for (int pass = 0; pass < 2; ++pass) {  // scan-converted, then replayed
      drawer_->SetOrigin(10.5f + 40 * pass, 20.25f, TTexturePtr());
      drawer_->SetStyle(1, TColor(1, 0.9f, 0.5f, 0.7f), 1);
      drawer_->SetStyle(255, TColor(0.1f, 0.2f, 0.9f, 1), 1);
      drawer_->DrawShape(box.data(), 1, 2);
      drawer_->strokeWidth[0] = 2;
      drawer_->DrawShape(slant.data(), 3, 0);
      drawer_->strokeWidth[0] = 0;
      DrawShapeRect(-4, 2, 0, 3, 9, 0);
      drawer_->italic = true;
      drawer_->DrawShape(slant.data(), 50, 1);
      drawer_->italic = false;
    }
    drawer_->Flush();
    renderer_->End2d();
    renderer_->EndDraw(0);
    Gfx::SoftFrame f = soft_->BackBuffer();
    return std::vector<uint32_t>(f.pixels, f.pixels + size_t(f.pitch) * f.height);
  };
  const std::vector<uint32_t> images = scene(false), imagesRefused = scene(true);
  EXPECT_TRUE(drawer_->DrawsImages());
  // Offsets set by hand leave the screen to lines.
  drawer_->SetSpanOffsets(drawer_->GetFirstXOffset(), drawer_->GetLastXOffset(), drawer_->GetYOffset());
  const std::vector<uint32_t> lines = scene(false), linesDepthTested = scene(true);
  EXPECT_FALSE(drawer_->DrawsImages());
  EXPECT_EQ(images, lines);
  EXPECT_EQ(imagesRefused, linesDepthTested);
  EXPECT_NE(std::count(images.begin(), images.end(), images[0]), int(images.size()));

  drawer_->CalibrateText();
  ASSERT_TRUE(renderer_->BeginDraw());
  ASSERT_TRUE(renderer_->Begin2d());
  drawer_->SetOrigin(0, 0, TTexturePtr());
  EXPECT_TRUE(drawer_->DrawsImages());
  renderer_->GetDefault2dEffect()->SetNextEffect(T2dEffect::Create());
  drawer_->SetOrigin(0, 0, TTexturePtr());
  EXPECT_FALSE(drawer_->DrawsImages());
  renderer_->GetDefault2dEffect()->SetNextEffect(TEffectPtr());
}

// On the recording device nothing is drawn: every combination is blank, so the fallback offsets and the
// small batch stay.
class CalibrationFallbackTest : public test::RenderTest {};

TEST_F(CalibrationFallbackTest, AdapterThatDrawsNothingGetsTheFallback) {
  TDxTextureData::SelectTextureFormats(device_->Driver().Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
  SetSetting("debugtextcalibration", "1");
  TZnMiniVecDraw* drawer = TZnMiniVecDraw::GetInstance();
  EXPECT_FLOAT_EQ(drawer->GetFirstXOffset(), -0.75f);
  EXPECT_FLOAT_EQ(drawer->GetLastXOffset(), -0.75f);
  EXPECT_FLOAT_EQ(drawer->GetYOffset(), 0.25f);
  EXPECT_EQ(drawer->GetBatchSize(), 64);
  // A device without coverage images, and offsets not found: shapes on the screen stay lines.
  EXPECT_FALSE(TRenderer::GetInstance()->CanDrawCoverage());
  drawer->SetOrigin(0, 0, TTexturePtr());
  EXPECT_FALSE(drawer->DrawsImages());
  TZnMiniVecDraw::DestroyInstance();
  SetSetting("debugtextcalibration", "0");
  EXPECT_EQ(LogCount("TEXT CALIBRATION pass 1"), 2u);
  EXPECT_EQ(LogCount("TEXT CALIBRATION SUCCESS"), 0u);
}

}  // namespace
}  // namespace QB50
