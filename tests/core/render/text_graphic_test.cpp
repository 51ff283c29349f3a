// Markup text: line breaks, padding, alignment, links, font and colour changes, outlines, tabs, word wrap,
// soft hyphens, stack limits and the two drawing passes, with the built-in font.
#include "core/render/text_graphic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/render/mini_vec_draw.h"
#include "core/render/mini_vec_font.h"
#include "tests/core/render/soft_fixture.h"

namespace QB50 {
namespace {

using test::MemoryTexture;

// Lays out short markup strings and checks the lines, runs and pixels that come out. Make returns
// a graphic whose layout is already done, so a test can read its lines at once through Height,
// LastRun and LineText. A line starts at anchorX plus startX, and the positions of its runs count
// from there. A style tag closes the current run even if that run is empty, so the text after a
// leading tag sits in run 1, not run 0. Tests that draw read pixels back from a MemoryTexture, or
// from the screen after EndDraw.
class TextGraphicTest : public test::SoftRenderTest {
 protected:
  // The defaults give a 400 by 300 box with white text of size 20, so a plain line is 20 high in
  // the expectations below. The caller owns the graphic.
  std::unique_ptr<TTextGraphic> Make(const char* text, int width = 400, int height = 300, int alignment = 0,
                                     int size = 20) {
    return std::unique_ptr<TTextGraphic>(
        TTextGraphic::Create(str(text), width, height, alignment, str(), size, TColor(1, 1, 1, 1)));
  }
  static int Height(const TTextGraphic& t, int line) { return t.GetLines()[size_t(line)]->height; }
  // Needs a valid line index and at least one run. The reference points into the graphic, which
  // must outlive it.
  static const TTextRun& LastRun(const TTextGraphic& t, int line) { return t.GetLines()[size_t(line)]->runs.back(); }
  // The characters a line draws, tags left out.
  static std::string LineText(const TTextGraphic& t, int line) {
    std::string out;
    // A run's range includes its end, so an empty run has end below start and adds nothing here.
    for (const TTextRun& r : t.GetLines()[size_t(line)]->runs)
      for (int i = r.start; i <= r.end; ++i) {
        const unsigned c = t.GetText().CharAt(i);
        // Codes from 128 up become '#', which lets a test see a soft hyphen (code 173) in plain
        // ASCII.
        out += c < 128 ? char(c) : '#';
      }
    return out;
  }
};

TEST_F(TextGraphicTest, BreaksPadsAndAlignmentTags) {
  const struct {
    const char* text;
    // Expected heights from the top line down; the number of entries is also the expected line
    // count. A doubled break leaves an empty line of full height 20, but the empty line ahead of
    // an alignment tag is 0 high. A pad adds to the line it ends, 20 + 4 = 24, and the largest
    // font on a line sets its height, here 40.
    std::vector<int> heights;
  } cases[] = {
      {"a<br>b", {20, 20}},
      {"a<br><br>b", {20, 20, 20}},
      {"a<br pad='4'>b", {24, 20}},
      {"<center>a</center>", {0, 20}},
      {"a</p>b", {20, 20}},
      {"a\nb", {20, 20}},
      {"a<font size=\"40\">b</font>c", {40}},
  };
  for (const auto& c : cases) {
    auto t = Make(c.text);
    // Stops the test on a wrong count, because the loop below indexes the lines by the size of the
    // expected list.
    ASSERT_EQ(t->GetLineCount(), int(c.heights.size())) << c.text;
    int total = 0;
    for (size_t i = 0; i < c.heights.size(); ++i) {
      EXPECT_EQ(Height(*t, int(i)), c.heights[i]) << c.text << " line " << i;
      total += c.heights[i];
    }
    EXPECT_EQ(t->GetTextHeight(), total) << c.text;
  }
  auto centred = Make("<center>a</center>", 400);
  EXPECT_EQ(centred->GetLines()[1]->anchorX, 200);
  EXPECT_EQ(LineText(*centred, 1), "a");
}

TEST_F(TextGraphicTest, AlignmentPlacesTheLine) {
  auto left = Make("abc", 400, 300, 0);
  auto right = Make("abc", 400, 300, TTextGraphic::kRight);
  auto middle = Make("abc", 400, 300, TTextGraphic::kCenter | TTextGraphic::kCenterVertically);
  const TTextLine& l = *left->GetLines()[0];
  const TTextRun& run = l.runs.back();
  const float width = float(run.endX);
  EXPECT_EQ(l.anchorX, 0);
  // The right anchor is the last pixel column, 400 - 1, while the bottom anchor further down is
  // the full box height, 300.
  EXPECT_EQ(right->GetLines()[0]->anchorX, 399);
  // The left-aligned line may have a small startX of its own; right alignment keeps it and moves
  // the line back by its whole width, centring by half the width.
  EXPECT_FLOAT_EQ(right->GetLines()[0]->startX, -width + (l.startX));
  EXPECT_EQ(middle->GetLines()[0]->anchorX, 200);
  EXPECT_FLOAT_EQ(middle->GetLines()[0]->startX, -width * 0.5f + l.startX);
  EXPECT_EQ(middle->GetAnchorY(), 150);
  // Half of the 20 pixel text height, so the text runs from 150 - 10 = 140 to 160 in the 300 pixel
  // box.
  EXPECT_FLOAT_EQ(middle->GetYOffset(), -10);
  auto bottom = Make("abc", 400, 300, TTextGraphic::kBottom);
  EXPECT_EQ(bottom->GetAnchorY(), 300);
  EXPECT_FLOAT_EQ(bottom->GetYOffset(), -20);
  // An alignment tag aligns the lines after it until it is popped.
  auto tagged = Make("<right>a<br>b</right>c");
  // Both the opening and the closing tag start a new line: an empty line, "a", "b", then "c".
  ASSERT_EQ(tagged->GetLineCount(), 4);
  EXPECT_EQ(tagged->GetLines()[1]->anchorX, 399);
  EXPECT_EQ(tagged->GetLines()[2]->anchorX, 399);
  EXPECT_EQ(tagged->GetLines()[3]->anchorX, 0);
}

TEST_F(TextGraphicTest, LinksAnswerAndGlowWhenHot) {
  auto t = Make("x<a id='one'>y</a>z");
  const TTextLine& line = *t->GetLines()[0];
  ASSERT_EQ(line.runs.size(), 3u);
  // Run positions are relative to the line, so this offset turns them into the box coordinates
  // that GetLinkIdAt takes.
  const float base = float(line.anchorX) + line.startX;
  const int yMid = int(base) + (line.runs[1].startX + line.runs[1].endX) / 2;
  EXPECT_STREQ(t->GetLinkIdAt(TPoint(yMid, 5)).CStr(), "one");
  EXPECT_STREQ(t->GetLinkIdAt(TPoint(int(base) + line.runs[0].startX, 5)).CStr(), "");
  EXPECT_STREQ(t->GetLinkIdAt(TPoint(yMid, 25)).CStr(), "");  // below the line
  EXPECT_EQ(line.runs[1].linkColor, TColor(1, 1, 1, 1));       // defaults to the font colour
  TPoint over(yMid, 5);
  // The result tells whether the hot link changed: true on entering the link, false for the same
  // point again, true when a null point clears it.
  EXPECT_TRUE(t->UpdateHotLink(&over));
  EXPECT_FALSE(t->UpdateHotLink(&over));
  EXPECT_STREQ(t->GetHotLinkId().CStr(), "one");
  EXPECT_TRUE(t->UpdateHotLink(nullptr));

  // Single-quoted id followed by a double-quoted colour: the id takes the colour's digits.
  auto odd = Make("<a id='one' color=\"00ff00\">y</a>");
  EXPECT_STREQ(odd->GetLines()[0]->runs[1].linkId.CStr(), "00ff00");

  // A hot link draws in its link colour.
  auto green = Make("<a id=\"go\" color=\"#00ff00\">HH</a>", 200, 40);
  const TTextRun& link = green->GetLines()[0]->runs[1];
  // Two pixels inside the link's left edge and 5 down, within the 20 pixel line.
  const TPoint at(int(float(green->GetLines()[0]->anchorX) + green->GetLines()[0]->startX) + link.startX + 2, 5);
  green->UpdateHotLink(&at);
  auto target = std::make_shared<MemoryTexture>(200, 40);
  green->SetReplaceAlpha();
  const TVec2 origin(0, 0);
  green->Draw(&origin, 1000, 1, 1, target);
  int greenPixels = 0, whitePixels = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint32_t p = target->At(x, y);
      // Counts only fully opaque green, so soft glyph edges don't help to reach the limit. The
      // white count ignores alpha, so even a faint pixel in the font colour fails the test.
      if ((p >> 24) == 255 && (p & 0xFFFFFFu) == 0x00FF00u) ++greenPixels;
      if ((p & 0xFFFFFFu) == 0xFFFFFFu) ++whitePixels;
    }
  EXPECT_GT(greenPixels, 10);
  EXPECT_EQ(whitePixels, 0);
}

TEST_F(TextGraphicTest, FontColoursAndTagNames) {
  auto alpha = Make("<font color=\"00ff0080\">a</font><font color=\"#00ff00\">b</font><font color=\"#00ff0080\">c");
  const auto& runs = alpha->GetLines()[0]->runs;
  TColor half;
  half.SetBytes(0, 255, 0, 128);
  // Digits are red, green, blue, then alpha: 80 is 128 of 255, and six digits mean opaque. The
  // runs tested are 1, 3 and 5 because each closing tag followed by an opening one leaves an empty
  // run between them.
  EXPECT_EQ(runs[1].fontColor, half);
  EXPECT_EQ(runs[3].fontColor, TColor(0, 1, 0, 1));
  EXPECT_EQ(runs[5].fontColor, half);  // eight digits after the "#"
  // Prefix matching: "img" is italic, "p" and unknown names are consumed without effect.
  auto names = Make("<img>a</i><p>b<zzz>c<BR>d");
  // Only the upper-case BR breaks the line, so tag names ignore case. Unlike "</p>", an opening
  // "<p>" starts no new line.
  ASSERT_EQ(names->GetLineCount(), 2);
  EXPECT_TRUE(names->GetLines()[0]->runs[1].italic);
  EXPECT_FALSE(names->GetLines()[0]->runs[2].italic);
  EXPECT_EQ(LineText(*names, 0), "abc");
  EXPECT_EQ(LineText(*names, 1), "d");
  // A "<" without a closing ">" is text; a backslash escapes the next character; a trailing one is drawn.
  EXPECT_EQ(LineText(*Make("1 < 2"), 0), "1 < 2");
  // The escaping backslash stays inside the run's range, so LineText returns it along with the
  // "<b>" it keeps from being a tag.
  EXPECT_EQ(LineText(*Make("\\<b>x"), 0), "\\<b>x");
  EXPECT_FALSE(Make("\\<b>x")->GetLines()[0]->runs.back().bold);
  auto trailing = Make("a\\");
  auto plain = Make("a");
  EXPECT_GT(LastRun(*trailing, 0).endX, LastRun(*plain, 0).endX);
}

TEST_F(TextGraphicTest, OutlinesBoldAndTabs) {
  auto t = Make("a<outline color=\"ff0000\" size=\"3\" track=\"wide\">b</outline><b>c</b><tab pos='150'>d");
  const TTextLine& line = *t->GetLines()[0];
  EXPECT_FLOAT_EQ(line.outline, 3);
  // A wide outline of size 3 adds its size above and below the text, 2 * 3 = 6.
  EXPECT_EQ(line.height, 20 + 6);
  const TTextRun& outlined = line.runs[1];
  EXPECT_EQ(outlined.track, 1);
  EXPECT_EQ(outlined.outlineColor, TColor(1, 0, 0, 1));
  EXPECT_TRUE(line.runs[3].bold);
  ASSERT_GE(line.runs.size(), 6u);
  // The tab is kept in quarter pixels, 150 * 4 = 600, while the startX of the run after it is in
  // whole pixels.
  EXPECT_EQ(line.runs[4].tab, 600);
  EXPECT_EQ(line.runs[5].startX, 150);
  // Outline attributes: absent size is 2, absent track is narrow.
  auto plain = Make("<outline>a");
  EXPECT_FLOAT_EQ(plain->GetLines()[0]->runs.back().outlineSize, 2);
  EXPECT_EQ(plain->GetLines()[0]->runs.back().track, 0);
  EXPECT_FLOAT_EQ(plain->GetLines()[0]->outline, 0);  // narrow outlines do not grow the line
}

TEST_F(TextGraphicTest, WordWrapAndHyphens) {
  auto wrapped = Make("hello world again", 80);
  ASSERT_EQ(wrapped->GetLineCount(), 3);
  // The space at the break belongs to neither line, so no line ends or begins with one.
  EXPECT_EQ(LineText(*wrapped, 0), "hello");
  EXPECT_EQ(LineText(*wrapped, 1), "world");
  EXPECT_EQ(LineText(*wrapped, 2), "again");
  // No break point: the word is cut; a box narrower than a glyph still takes one glyph per line.
  auto cut = Make("abcdefghijklmnop", 60);
  // The exact count depends on the glyph widths, so the test asks only for a cut and then joins
  // the lines to show that no character was lost or doubled.
  EXPECT_GT(cut->GetLineCount(), 1);
  std::string joined;
  for (int i = 0; i < cut->GetLineCount(); ++i) joined += LineText(*cut, i);
  EXPECT_EQ(joined, "abcdefghijklmnop");
  auto narrow = Make("abc", 2);
  ASSERT_EQ(narrow->GetLineCount(), 3);
  EXPECT_EQ(LineText(*narrow, 2), "c");
  // Bit 16 keeps each paragraph on one line.
  auto nowrap = Make("hello world again\nnext", 80, 300, TTextGraphic::kNoWrap);
  EXPECT_EQ(nowrap->GetLineCount(), 2);
  // A soft hyphen shows only where the line breaks.
  const char* hyphenated = "abc\xC2\xAD" "defgh";
  // The literal is written in two pieces because a hex escape takes in every hex digit that
  // follows; joined, "\xAD" would swallow "def".
  auto wide = Make(hyphenated, 400);
  ASSERT_EQ(wide->GetLineCount(), 1);
  EXPECT_EQ(LineText(*wide, 0), "abcdefgh");
  auto broken = Make(hyphenated, 60);
  ASSERT_EQ(broken->GetLineCount(), 2);
  // The '#' is the soft hyphen: it is in the run's range where the line breaks, and in no run's
  // range on the unbroken line above.
  EXPECT_EQ(LineText(*broken, 0), "abc#");
  EXPECT_EQ(LineText(*broken, 1), "defgh");
}

TEST_F(TextGraphicTest, DeepNestingStaysOnTheLastEntry) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "<font size=\"" + std::to_string(10 + i) + "\"><center>";
  text += "x";
  for (int i = 0; i < 40; ++i) text += "</center></font>";
  text += "y";
  auto t = Make(text.c_str());
  const TTextLine& x = *t->GetLines()[40];
  EXPECT_EQ(LineText(*t, 40), "x");
  // The base font holds entry 0 and tag i goes to entry i + 1, so the last one stored is i = 30
  // with size 40.
  EXPECT_EQ(x.height, 10 + 30);  // the entry at depth 31; deeper tags add no entry
  EXPECT_EQ(LineText(*t, t->GetLineCount() - 1), "y");
  // There are more closing tags than stored entries; the surplus must not remove the base font, so
  // "y" is 20 high again.
  EXPECT_EQ(t->GetLines().back()->height, 20);
}

TEST_F(TextGraphicTest, FontSizesAndGlyphSizesAreBoundedAndLogged) {
  auto huge = Make("a<font size=\"600000\">W</font>", 400, 300, 0, 5000);
  // Both the base size 5000 and the tag's 600000 are cut to the limit, and each leaves its own
  // message in the log.
  EXPECT_EQ(huge->GetLines()[0]->height, TTextGraphic::kMaxFontSize);
  EXPECT_NE(LogText().find("Font size 5000 is outside 0..1024 in text"), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("Font size 600000 is outside 0..1024 in text \"a<font size=\"600000\">W</font>\"; "
                           "1024 is used"),
            std::string::npos);
  auto negative = Make("<font size=\"-7\">W</font>");
  // A negative size is raised to 0, which gives a line of no height.
  EXPECT_EQ(negative->GetLines()[0]->height, 0);
  EXPECT_NE(LogText().find("Font size -7 is outside 0..1024"), std::string::npos);

  // A damaged font whose "W" is 1/128 of a unit high would scale its glyphs 8192 quarter pixels to the unit.
  std::vector<uint8_t> font = {'M', 'V', 'C', '4', 1, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t record[18] = {87, 0, 0, 0, 0, 0, 0, 45, 0xFF, 0xFF, 0, 0, 0, 47, 30, 0, 0, 0};
  font.insert(font.end(), record, record + 18);
  font.insert(font.end(), {2, 1, 8});
  const std::string path = log_.Path() + "/damaged.mvec";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the markup names it as a font.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(font.data()), std::streamsize(font.size()));
  const std::string text = "<font face=\"::" + path + "\">WW</font>";
  auto damaged = Make(text.c_str());
  const TTextRun& run = LastRun(*damaged, 0);
  // Scales are quarter pixels per font unit, hence the 4. The limit lets an em grow to
  // kMaxFontSize pixels and no further, whatever the glyph data asks for.
  EXPECT_FLOAT_EQ(run.scale, 4.0f * TTextGraphic::kMaxFontSize / TMiniVecFont::kUnitsPerEm);
  EXPECT_NE(LogText().find("would draw an em of 204800 pixels at size 20"), std::string::npos) << LogText();
  // The cache is shared by the whole process, so the damaged font would otherwise stay in it for
  // later tests.
  TFontCache::GetInstance().Clear();
}

TEST_F(TextGraphicTest, ScrollQueries) {
  auto t = Make("a<br>b<br>c", 100, 45);
  EXPECT_EQ(t->CountLinesFittingFromEnd(1), 1);  // 60 pixels of text in a 45 pixel box: skip one
  EXPECT_EQ(Make("a", 100, 45)->CountLinesFittingFromEnd(1), 0);
  // A single line of 20 pixels doesn't fit a box of 10, so even the only line is counted as
  // skipped.
  EXPECT_EQ(Make("a", 100, 10)->CountLinesFittingFromEnd(1), 1);
  TRect r;
  t->GetBounds(r, 1);
  EXPECT_EQ(r.top, 0);
  // Three lines of 20: the bounds cover the whole text and are not cut at the box height of 45.
  EXPECT_EQ(r.bottom, 60);
  EXPECT_GT(r.right, r.left);
}

TEST_F(TextGraphicTest, OutlinePassLiesUnderTheFill) {
  auto t = Make("<outline color=\"#ff0000\" size=\"2\">H</outline>", 100, 40, 0, 30);
  auto target = std::make_shared<MemoryTexture>(100, 40);
  t->SetBlendAlpha();
  const TVec2 origin(0, 0);
  t->Draw(&origin, -1, 1, 1, target);
  int red = 0, white = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      const uint32_t p = target->At(x, y);
      // Exact opaque values only, so blended edge pixels count as neither red nor white.
      if (p == 0xFFFF0000u) ++red;
      if (p == 0xFFFFFFFFu) ++white;
    }
  EXPECT_GT(red, 10);    // the outline around the glyph
  EXPECT_GT(white, 10);  // the glyph body over it
  // Drawing must release the texture as often as it locks it.
  EXPECT_EQ(target->locks, target->unlocks);
}

TEST_F(TextGraphicTest, DrawsOnTheScreen) {
  auto t = Make("<b>Quay</b>bridge", 300, 40, 0, 24);
  ASSERT_TRUE(renderer_->BeginDraw());
  // On a black screen any pixel with colour in it must come from the text.
  renderer_->FillRect(TRect(0, 0, kWidth, kHeight), TColor(0, 0, 0, 1));
  ASSERT_TRUE(renderer_->Begin2d());
  const TVec2 at(50, 100);
  t->Draw(&at, 480, 1, 1, TTexturePtr());
  renderer_->End2d();
  renderer_->EndDraw(0);
  int lit = 0, outside = 0;
  for (int y = 90; y < 150; ++y)
    for (int x = 0; x < 400; ++x) {
      const bool on = (Screen(x, y) & 0xFFFFFFu) != 0;
      // The text may light 30 rows from its origin, 6 more than its size of 24. Light to the left,
      // above or below counts as outside; the right side is not checked.
      if (on && x >= 50 && y >= 100 && y < 130) ++lit;
      if (on && (x < 50 || y < 100 || y >= 130)) ++outside;
    }
  EXPECT_GT(lit, 100);
  EXPECT_EQ(outside, 0);
}

TEST_F(TextGraphicTest, ScreenTextIsTheSameOnTheFastAndTheGeneralPath) {
  // Outlined, bold, italic and translucent text over a picture, drawn twice (the second time from the span
  // cache) by the device's fast paths and by its general rasteriser: the same pixels.
  auto t = Make("<outline color=\"#203040\" size=\"2\"><font size=\"30\">Quay 1</font></outline><br>"
                "<b>bold</b> <i>italic</i> <font color=\"#80ff8040\">soft</font> plain",
                300, 120, 0, 16);
  std::vector<uint32_t> pictures[2];
  for (int general = 0; general < 2; ++general) {
    soft_->SetForceGeneralPath(general == 1);
    // Each round starts with an empty cache, so neither path replays spans that the other one
    // stored.
    TZnMiniVecDraw::GetInstance()->ClearSpanCache();
    ASSERT_TRUE(renderer_->BeginDraw());
    renderer_->FillRect(TRect(0, 0, kWidth, kHeight), TColor(0.2f, 0.3f, 0.4f, 1));
    renderer_->FillRect(TRect(0, 60, kWidth, 90), TColor(0.9f, 0.8f, 0.1f, 1));
    ASSERT_TRUE(renderer_->Begin2d());
    // The first position falls between pixels and the second on whole ones, so both kinds of
    // placement are compared.
    const TVec2 at(20.25f, 30.5f), again(23, 140);
    t->Draw(&at, 480, 1, 0.75f, TTexturePtr());
    t->Draw(&again, 480, 1, 1, TTexturePtr());
    renderer_->End2d();
    renderer_->EndDraw(0);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pictures[general].push_back(Screen(x, y));
  }
  soft_->SetForceGeneralPath(false);
  int lit = 0;
  for (uint32_t p : pictures[0]) lit += (p & 0xFFFFFFu) == 0xFFFFFFu;
  // Neither background band is white, so this shows that text was drawn; two pictures without text
  // would also compare equal.
  EXPECT_GT(lit, 100);
  EXPECT_TRUE(pictures[0] == pictures[1]);
}

// Lit pixels of a text drawn alone into a fresh texture, and their bounding box.
struct Ink {
  // The box starts inside out, so the first lit pixel sets all four sides. With nothing drawn the
  // extents are negative and the size checks fail.
  int count = 0, left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};
// Leaves the graphic in replace-alpha mode. Any alpha above 0 counts as ink, faint edges included.
Ink DrawInk(TTextGraphic& t, int w, int h, TVec2 at) {
  auto target = std::make_shared<MemoryTexture>(w, h);
  t.SetReplaceAlpha();
  t.Draw(&at, -1, 1, 1, target);
  Ink ink;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (target->At(x, y) >> 24) {
        ++ink.count;
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}

TEST_F(TextGraphicTest, CursorAndRotation) {
  auto cursor = Make("<cursor>");
  ASSERT_EQ(cursor->GetLineCount(), 1);
  EXPECT_TRUE(cursor->GetLines()[0]->runs[0].cursor);
  EXPECT_EQ(cursor->GetLines()[0]->height, 20);  // a cursor counts as an item of its run
  const Ink bar = DrawInk(*cursor, 64, 64, TVec2(10, 10));
  EXPECT_GT(bar.count, 10);
  // A bar narrower than a pixel can still touch two columns; the limit allows three.
  EXPECT_LE(bar.right - bar.left, 2);  // three quarter pixels wide
  EXPECT_GT(bar.bottom - bar.top, 10);

  auto flat = Make("Wide words");
  auto turned = Make("Wide words");
  turned->SetRotation(90, 0, 0);
  const Ink across = DrawInk(*flat, 200, 200, TVec2(60, 60));
  const Ink down = DrawInk(*turned, 200, 200, TVec2(60, 60));
  EXPECT_GT(across.right - across.left, 2 * (across.bottom - across.top));
  EXPECT_GT(down.bottom - down.top, 2 * (down.right - down.left));
  // The text turns about its own origin and runs down from y = 60, with 5 pixels of slack. A turn
  // the other way would run upwards and fail here.
  EXPECT_GE(down.top, 55);
}

TEST_F(TextGraphicTest, FontHasGlyphAsksTheBaseFontThenTheDefault) {
  auto t = Make("x");
  EXPECT_TRUE(FontHasGlyph(*t, 'A', false));
  // 8364 is the euro sign, U+20AC, a character outside Latin-1.
  EXPECT_TRUE(FontHasGlyph(*t, 8364, false));
  EXPECT_FALSE(FontHasGlyph(*t, 0x4E00, false));  // no CJK in the default font
  EXPECT_FALSE(FontHasGlyph(*t, 0x4E00, true));
}

// The renderer's debug overlay draws its statistics text at the frame's end while it is switched on.
TEST_F(TextGraphicTest, DebugOverlayShowsItsText) {
  auto litInCorner = [&] {
    int lit = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 320; ++x) lit += (Screen(x, y) & 0xFFFFFFu) != 0;
    return lit;
  };
  // The first round, with the overlay off, must leave the corner black, so light in the second can
  // only be the overlay. The order matters because the switch is a toggle.
  for (bool on : {false, true}) {
    if (on) renderer_->ToggleDebugOverlay();
    ASSERT_TRUE(renderer_->BeginDraw());
    renderer_->FillRect(TRect(0, 0, kWidth, kHeight), TColor(0, 0, 0, 1));
    renderer_->EndDraw(0);
    if (on)
      EXPECT_GT(litInCorner(), 200);
    else
      EXPECT_EQ(litInCorner(), 0);
  }
  // The renderer owns this text; the test only borrows the pointer.
  const TTextGraphic* overlay = renderer_->GetData().overlayText.get();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->GetLineCount(), 4);
  EXPECT_NE(std::string(overlay->GetText().CStr()).find("Quaybridge Version 5.0.11.0"), std::string::npos);
}

}  // namespace
}  // namespace QB50
