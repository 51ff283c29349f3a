// Vector fonts: the glyph search, metrics and fit scales of small generated fonts, files that are cut short or
// whose offsets lie, and the cache's fallbacks to "fonts/default.mvec" and the built-in font.
#include "core/render/mini_vec_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime/log.h"
#include "tests/test_support.h"

namespace QB50 {
namespace {

struct GlyphSpec {
  uint32_t code;
  int16_t xMin, xMax, yMin, yMax, advance;  // font units; stored x 128
};

// A font image in the file format: header, sorted records, one outline (a filled box) per glyph.
std::vector<uint8_t> MakeFont(const std::vector<GlyphSpec>& glyphs) {
  std::vector<uint8_t> out(12 + 18 * glyphs.size(), 0);
  std::memcpy(out.data(), "MVC4", 4);
  out[4] = uint8_t(glyphs.size() & 0xFF), out[5] = uint8_t(glyphs.size() >> 8);
  auto put16 = [&](size_t at, int v) { out[at] = uint8_t(v & 0xFF), out[at + 1] = uint8_t((v >> 8) & 0xFF); };
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const GlyphSpec& g = glyphs[i];
    const size_t at = 12 + 18 * i;
    for (int k = 0; k < 4; ++k) out[at + k] = uint8_t(g.code >> (8 * k));
    put16(at + 4, g.xMin * 128), put16(at + 6, g.xMax * 128), put16(at + 8, g.yMin * 128);
    put16(at + 10, g.yMax * 128), put16(at + 12, g.advance * 128);
    const uint32_t offset = uint32_t(out.size());
    for (int k = 0; k < 4; ++k) out[at + 14 + k] = uint8_t(offset >> (8 * k));
    out.insert(out.end(), {2, 1, 8});
  }
  return out;
}

std::unique_ptr<TMiniVecFont> Parse(const std::vector<uint8_t>& image) {
  auto copy = std::make_unique<uint8_t[]>(image.size() + 1);
  if (!image.empty()) std::memcpy(copy.get(), image.data(), image.size());
  return std::make_unique<TMiniVecFont>(std::move(copy), image.size());
}

const std::vector<GlyphSpec> kSmall = {
    {32, 0, 0, 0, 0, 30}, {33, 10, 20, -70, 0, 35}, {87, 0, 90, -70, 0, 95}, {95, 0, 50, 0, 30, 50},
    {103, 5, 50, -50, 20, 55}, {8364, 0, 60, -120, 10, 60}};

TEST(MiniVecFont, FindsGlyphsAndReadsMetrics) {
  auto font = Parse(MakeFont(kSmall));
  ASSERT_TRUE(font->IsValid());
  EXPECT_EQ(font->FindGlyph(8364), 5);
  EXPECT_EQ(font->FindGlyph(34), -1);
  EXPECT_EQ(font->FindGlyph(0), -1);
  EXPECT_FLOAT_EQ(font->GetAscent(), 70);   // the top of "W"
  EXPECT_FLOAT_EQ(font->GetDescent(), 20);  // "g"; the underscore does not count
  EXPECT_FLOAT_EQ(font->GetAdvance(1), 35);
  EXPECT_FLOAT_EQ(font->GetXMin(1), 10);
  EXPECT_FLOAT_EQ(font->GetXMax(1), 20);
  EXPECT_EQ(font->GetOutline(0)[0], 2);
  // Out of range: neutral answers.
  EXPECT_FLOAT_EQ(font->GetAdvance(99), 0);
  EXPECT_EQ(font->GetOutline(-1), nullptr);
  EXPECT_FLOAT_EQ(font->GetFitScale(99), 1);
  // "W" fits the line box; the tall euro sign is shrunk into it.
  EXPECT_FLOAT_EQ(font->GetFitScale(2), 1);
  const float top = 70 + font->GetMargin(true);
  EXPECT_FLOAT_EQ(font->GetFitScale(5), top / 120);
}

TEST(MiniVecFont, DamagedImagesHaveNoGlyphs) {
  const std::vector<uint8_t> good = MakeFont(kSmall);
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 40));  // records cut short
  bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 1));     // last outline loses its end
  std::vector<uint8_t> lying = good;
  lying[12 + 18 * 2 + 17] = 0x7F;  // an outline offset far past the end
  bad.push_back(lying);
  std::vector<uint8_t> badCommand = good;
  badCommand[badCommand.size() - 1] = 9;  // not a command
  bad.push_back(badCommand);
  std::vector<uint8_t> magic = good;
  magic[3] = '3';
  bad.push_back(magic);
  bad.push_back({});
  for (size_t i = 0; i < bad.size(); ++i) {
    auto font = Parse(bad[i]);
    EXPECT_FALSE(font->IsValid()) << "case " << i;
    EXPECT_EQ(font->FindGlyph(33), -1) << "case " << i;
  }
}

class FontCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { LogInit(str(folder_.Path().c_str())); }
  void TearDown() override {
    cache_.Clear();
    LogInit(nullptr);
  }
  std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = folder_.Path() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return "::" + path;
  }
  std::string Log() const {
    std::ifstream in(GetLogPath().CStr());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TestSupport::TempFolder folder_{"qb_fonts"};
  TFontCache cache_;
};

TEST_F(FontCacheTest, LoadsOnceAndFallsBackToTheBuiltInFont) {
  const std::string small = Write("small.mvec", MakeFont(kSmall));
  TMiniVecFont* a = cache_.GetFont(str(small.c_str()));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->FindGlyph(8364), 5);
  std::remove(small.c_str() + 2);
  EXPECT_EQ(cache_.GetFont(str(small.c_str())), a);  // cached: the file is not read again

  TMiniVecFont* builtin = cache_.GetFont(str("__DEFAULT"));
  ASSERT_NE(builtin, nullptr);
  EXPECT_GE(builtin->FindGlyph('W'), 0);
  EXPECT_GE(builtin->FindGlyph(8364), 0);
  // A missing name gets a font of its own made from the fallback.
  TMiniVecFont* missing = cache_.GetFont(str("fonts/missing.mvec"));
  ASSERT_NE(missing, nullptr);
  EXPECT_NE(missing, builtin);
  EXPECT_EQ(missing->GetCount(), builtin->GetCount());
}

TEST_F(FontCacheTest, DamagedFileIsLoggedAndTheFallbackServes) {
  std::vector<uint8_t> image = MakeFont(kSmall);
  image.resize(image.size() / 2);
  const std::string cut = Write("cut.mvec", image);
  TMiniVecFont* font = cache_.GetFont(str(cut.c_str()));
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->IsValid());
  EXPECT_GE(font->FindGlyph('W'), 0);
  EXPECT_NE(Log().find("Font file damaged: " + cut), std::string::npos);
}

TEST(MiniVecFont, BuiltInFontCoversTheDefaultRanges) {
  size_t size = 0;
  const uint8_t* image = GetBuiltinFontImage(&size);
  std::vector<uint8_t> copy(image, image + size);
  auto font = Parse(copy);
  ASSERT_TRUE(font->IsValid());
  for (uint32_t c = 32; c <= 126; ++c) EXPECT_GE(font->FindGlyph(c), 0) << c;
  EXPECT_GE(font->FindGlyph(173), 0);
  EXPECT_GT(font->GetAscent(), 0);
  EXPECT_GT(font->GetDescent(), 0);
}

}  // namespace
}  // namespace QB50
