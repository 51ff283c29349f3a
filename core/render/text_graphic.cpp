// Markup parsing and line layout of text graphics, and their drawing through the vector drawer.
#include "core/render/text_graphic.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/render/d3d_renderer_impl.h"
#include "core/render/mini_vec_draw.h"
#include "core/render/renderer.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

const char kFallbackFont[] = "fonts/default.mvec";

// The clamp keeps the later cast inside the range of int, since converting a larger float would be
// undefined. Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAway(float v) {
  v = std::clamp(v, -1.0e9f, 1.0e9f);
  return int(v < 0 ? v - 0.5f : v + 0.5f);
}

// Quarter pixels to pixels: rounded half away from zero, then divided with truncation.
int Px(float quarter) { return RoundHalfAway(quarter) / 4; }

// Zero characters are left out. LayoutLine stores a zero for each non-ASCII character outside an
// attribute value, and those vanish here.
str ToStr(const std::u32string& s) {
  str out;
  for (char32_t c : s)
    if (c) out += unsigned(c);
  return out;
}

// The value of an attribute: the text between the first quote pair after the first occurrence of its name
// (double quotes win over single ones); false without a usable pair.
bool Attribute(const std::u32string& tag, const char* name, std::u32string& value) {
  std::u32string key;
  for (const char* p = name; *p; ++p) key += char32_t(*p);
  size_t at = tag.find(key);
  if (at == std::u32string::npos) return false;
  at += key.size();
  size_t open = tag.find(U'"', at);
  if (open == std::u32string::npos) open = tag.find(U'\'', at);
  if (open == std::u32string::npos) return false;
  size_t close = tag.find(U'"', open + 1);
  if (close == std::u32string::npos) close = tag.find(U'\'', open + 1);
  if (close == std::u32string::npos) return false;
  value = tag.substr(open + 1, close - open - 1);
  return true;
}

int AttributeInt(const std::u32string& value) { return ToStr(value).ToInt(); }

// A font size of the text, held to 0..kMaxFontSize.
int BoundedFontSize(int size, const str& text) {
  const int bounded = std::clamp(size, 0, TTextGraphic::kMaxFontSize);
  if (bounded != size)
    LogWrite(StrPrintf("ERROR: Font size %d is outside 0..%d in text \"%s\"; %d is used", size,
                       TTextGraphic::kMaxFontSize, text.CStr(), bounded));
  return bounded;
}

// "#rrggbb" or "rrggbb"; with allowAlpha also eight digits whose last two are the alpha.
TColor ParseColor(const std::u32string& value, bool allowAlpha) {
  std::u32string digits = !value.empty() && value[0] == U'#' ? value.substr(1) : value;
  const unsigned long v = ToStr(digits).ToULong(0, 16);
  // Counts the leading hex digits. Characters from 128 up are tested as 0, because isxdigit
  // accepts only values that fit an unsigned char.
  size_t hex = 0;
  while (hex < digits.size() && std::isxdigit(int(digits[hex] < 128 ? digits[hex] : 0))) ++hex;
  TColor c;
  // The alpha form needs exactly eight digits, all of them hex. Anything else uses the low 24 bits
  // and is opaque: "#ff8000" gives bytes 255, 128, 0 and 255, and without allowAlpha "11223344" is
  // read as 22, 33, 44.
  if (allowAlpha && hex == 8 && digits.size() == 8)
    c.SetBytes(unsigned(v >> 24) & 255, unsigned(v >> 16) & 255, unsigned(v >> 8) & 255, unsigned(v) & 255);
  else
    c.SetBytes(unsigned(v >> 16) & 255, unsigned(v >> 8) & 255, unsigned(v) & 255, 255);
  return c;
}

// The order must match kNames in Recognise, which casts an index of that table straight to this
// type. kUnknown stays last, outside the table.
enum Tag {
  kBr, kEndP, kA, kEndA, kB, kEndB, kI, kEndI, kU, kEndU, kCursor, kCenterTag, kEndCenter, kLeft, kEndLeft,
  kRightTag, kEndRight, kFont, kEndFont, kOutline, kEndOutline, kTab, kUnknown
};

// Prefix test in this order: the first name the tag's text starts with wins.
Tag Recognise(const std::u32string& tag) {
  // A name that is a prefix of another has to come after it: with "b" ahead of "br", every <br>
  // would switch on bold. The comparison starts at tag[1] because tag[0] is the opening bracket.
  static const char* const kNames[] = {"br",     "/p",    "a",      "/a",     "b",     "/b",      "i",       "/i",
                                       "u",      "/u",    "cursor", "center", "/center", "left", "/left",   "right",
                                       "/right", "font",  "/font",  "outline", "/outline", "tab"};
  for (int i = 0; i < int(sizeof kNames / sizeof kNames[0]); ++i) {
    const char* name = kNames[i];
    size_t k = 0;
    while (name[k] && k + 1 < tag.size() && tag[k + 1] == char32_t(name[k])) ++k;
    if (!name[k]) return Tag(i);
  }
  return kUnknown;
}

}  // namespace

// What a drawing on the screen depends on beyond the layout and the hot link (whose changes drop it), and what
// it sent out.
struct TTextGraphic::Drawn {
  // The comparison is by bytes, so useK is a 32-bit integer instead of a bool, which would bring
  // padding with undefined content. Rotation, alpha modes and text are not in the key.
  struct Key {
    float x, y, scale, e, k, alpha, scroll;
    int32_t clipHeight, lineSpacing, useK;
    bool operator==(const Key& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
  };
  static_assert(sizeof(Key) == 10 * 4, "compared byte for byte: no padding");
  Key key;
  TZnMiniVecDraw::TCapture capture;
};

void TTextMarkupState::Reset(const str& face, int size, const TColor& color) {
  for (auto& f : fonts) f = TTextFontState();
  fonts[0].face = face;
  fonts[0].size = size;
  fonts[0].color = color;
  fontDepth = 0;
  bold = italic = underline = false;
  // -1 means that no alignment tag is in force; LayoutLine then uses the alignment given to the
  // constructor.
  for (int& a : alignments) a = -1;
  alignmentDepth = 0;
  linkId = str();
  linkColor = TColor(0, 0, 0, 0);
  outlineSize = 0;
  outlineColor = TColor(0, 0, 0, 0);
  track = 0;
}

// The size check gets the text parameter for its log line, as text_ is still empty while the
// initialisers run. Layout comes last because it reads nearly all the members set here.
TTextGraphic::TTextGraphic(const str& text, int width, int height, int alignment, const str& fontName, int fontSize,
                           const TColor& color)
    : markup_(std::make_unique<TTextMarkupState>()),
      width_(width),
      height_(height),
      fontName_(fontName.IsEmpty() ? str("__DEFAULT") : fontName),
      fontSize_(BoundedFontSize(fontSize, text)),
      color_(color),
      alignment_(alignment) {
  text_ = text;
  Layout();
}

// The object comes from new and is handed over as a raw pointer, so the caller has to delete it.
TTextGraphic* TTextGraphic::Create(const str& text, int width, int height, int alignment, const str& fontName,
                                   int fontSize, const TColor& color) {
  return new TTextGraphic(text, width, height, alignment, fontName, fontSize, color);
}

// Defined here and not in the header because drawn_ is a unique_ptr to Drawn, a type that is
// complete only in this file.
TTextGraphic::~TTextGraphic() = default;

// An unchanged text keeps both the layout and the captured drawing, so setting the same text every
// frame costs only a comparison.
void TTextGraphic::SetText(const str& text) {
  if (text == text_) return;
  text_ = text;
  Layout();
}

// An angle very close to a full turn, such as 0.001 degrees, snaps to exactly cosine 1 and sine 0,
// so DrawLine skips its rotation step. The line breaks do not depend on the angle, but Layout also
// drops drawn_, whose key does not hold the rotation.
void TTextGraphic::SetRotation(float degrees, int centerX, int centerY) {
  float c = std::cos(degrees * 3.141592653589793f / 180.0f), s = std::sin(degrees * 3.141592653589793f / 180.0f);
  if (std::fabs(c - 1) < 0.0001f && std::fabs(s) < 0.0001f) c = 1, s = 0;
  if (c == rotationCos_ && s == rotationSin_ && centerX == rotationCenterX_ && centerY == rotationCenterY_) return;
  rotationCos_ = c, rotationSin_ = s;
  rotationCenterX_ = centerX, rotationCenterY_ = centerY;
  Layout();
}

// A character at i with the backslash rule; i moves past it.
unsigned TTextGraphic::CharAt(int& i) const {
  // Layout and drawing both step through chars_ with this method, so an escaped pair counts as one
  // character in each. A backslash at the very end of the text stands for itself. The index must
  // be below the size of chars_ on entry.
  unsigned c = chars_[size_t(i++)];
  if (c == '\\' && i < int(chars_.size())) c = chars_[size_t(i++)];
  return c;
}

// Rebuilds everything derived from the text, fonts and box. LayoutLine is called with the start of
// each line and returns the start of the next; the markup state and lineAlignment live across
// those calls, so a tag left open goes on styling later lines. The old capture has to go first,
// since it shows the previous layout.
void TTextGraphic::Layout() {
  drawn_.reset();
  lines_.clear();
  textHeight_ = 0;
  chars_.clear();
  for (int i = 0, n = text_.Length(); i < n; ++i) chars_.push_back(text_.CharAt(i));
  markup_->Reset(fontName_, fontSize_, color_);
  fallback_ = TFontCache::GetInstance().GetFont(str(kFallbackFont));
  useFallback_ = false;
  glyphClampLogged_ = false;
  int lineAlignment = -1;
  for (int pos = 0; pos < int(chars_.size());) pos = LayoutLine(pos, lineAlignment);
  // The anchor and the offset stay separate because a draw scale applies only to the offset. With
  // a box height of 100 and a text height of 40, centring gives anchor 50 and offset -20: the text
  // starts at 30 at scale 1 and at 40 at scale 0.5.
  if (alignment_ & kCenterVertically) {
    anchorY_ = height_ / 2;
    yOffset_ = -float(textHeight_) * 0.5f;
  } else if (alignment_ & kBottom) {
    anchorY_ = height_;
    yOffset_ = -float(textHeight_);
  } else {
    anchorY_ = 0;
    yOffset_ = 0;
  }
}

// Lays out one line from pos and returns the index where the next begins. x is the pen in quarter
// pixels, while the runs keep whole pixels. A run copies the markup state when it starts, so every
// tag closes the current run and its effect shows in the next one. An overflow goes back to the
// last soft hyphen or space, or else breaks before the glyph that did not fit.
int TTextGraphic::LayoutLine(int pos, int& lineAlignment) {
  TTextMarkupState& ms = *markup_;
  TFontCache& cache = TFontCache::GetInstance();
  const int n = int(chars_.size());
  float x = 0, carry = 0, lead = 0, lastSpaceX = 0, hyphenX = 0;
  int breakPos = pos, softPos = -1, hyphenRun = -1, pad = 0;
  bool lastItalic = false, firstGlyph = true, lineDone = false, alignmentEnded = false;
  auto line = std::make_shared<TTextLine>();
  std::vector<TTextRun>& runs = line->runs;
  TTextRun run;
  bool runOpen = false, counted = false;
  int itemsInRun = 0, rereads = 0, rereadAt = -1;
  float italicAdvance = 0;
  int next = pos;

  auto startRun = [&](int at) {
    const TTextFontState& fs = ms.Font();
    TMiniVecFont* wanted = cache.GetFont(fs.face);
    run = TTextRun();
    // While the fallback font is in use, the wanted font is remembered so that the loop can return
    // to it at the first character it has.
    run.font = useFallback_ ? fallback_ : wanted;
    run.wantedFont = useFallback_ ? wanted : nullptr;
    if (!run.font) return false;
    const float a = run.font->GetAscent(), d = run.font->GetDescent();
    run.size = fs.size;
    run.fontColor = fs.color;
    run.bold = ms.bold, run.italic = ms.italic, run.underline = ms.underline;
    run.linkId = ms.linkId;
    run.linkColor = ms.linkColor;
    run.outlineSize = ms.outlineSize;
    run.outlineColor = ms.outlineColor;
    run.track = ms.track;
    run.fontDepth = ms.fontDepth;
    // Ascent plus descent fill 80 percent of the font size, in quarter pixels. With size 20 and a
    // + d of 1000 units the scale is 0.064, so the span is 64 quarter pixels, or 16 pixels.
    run.scale = a + d > 0 ? 0.8f * float(fs.size) * 4 / (a + d) : 0;
    // Quarter pixels per font unit: an em of kMaxFontSize pixels at most.
    constexpr float kMaxScale = 4.0f * float(kMaxFontSize) / float(TMiniVecFont::kUnitsPerEm);
    if (run.scale > kMaxScale) {
      if (!glyphClampLogged_)
        LogWrite(StrPrintf("ERROR: Font %s would draw an em of %.0f pixels at size %d in text \"%s\"; its glyphs "
                           "are drawn with an em of %d pixels",
                           fs.face.CStr(), double(run.scale) * TMiniVecFont::kUnitsPerEm / 4, fs.size, text_.CStr(),
                           kMaxFontSize));
      glyphClampLogged_ = true;
      run.scale = kMaxScale;
    }
    run.baseline = int((a + run.font->GetMargin(true)) * run.scale);
    run.start = at;
    run.startX = Px(x);
    italicAdvance = 0;
    if (run.italic != lastItalic) {
      // Italic glyphs lean by a third of their height.
      italicAdvance = run.scale / 3 * (lastItalic ? a : d);
      x += italicAdvance;
      lastItalic = run.italic;
    }
    counted = false;
    itemsInRun = 0;
    return true;
  };
  auto closeRun = [&](int end) {
    run.end = end;
    run.endX = Px(x);
    // A run without a counted item gets size and baseline 0, so the empty runs that arise between
    // adjacent tags do not raise the line height.
    if (!counted) run.size = 0, run.baseline = 0;
    runs.push_back(run);
    runOpen = false;
  };

  while (!lineDone && next < n) {
    if (!runOpen) {
      if (!startRun(next)) {
        LogWrite(StrPrintf("ERROR: FONT missing in text when attempting to render string %s.", text_.CStr()));
        int skip = next;
        CharAt(skip);
        next = skip;
        continue;
      }
      runOpen = true;
    }
    const int at = next;
    // The raw character is tested before the backslash rule, so an escaped bracket is never taken
    // for a tag. If the text ends before the tag closes, the bracket falls through and is laid out
    // as an ordinary character.
    if (chars_[size_t(at)] == '<') {
      // Collect the tag: lower-cased outside attribute values, spaces dropped outside quotes.
      std::u32string tag;
      bool inQuote = false, keepCase = false, closed = false;
      int i = at;
      for (; i < n; ++i) {
        // A tag stops after 128 collected characters even without a closing bracket; what follows
        // is then read as text.
        if (tag.size() == 128) {
          closed = true;
          break;
        }
        char32_t c = chars_[size_t(i)];
        // A closing bracket ends the tag even inside quotes, so an attribute value cannot contain
        // one.
        if (c == U'>') {
          tag += c;
          ++i;
          closed = true;
          break;
        }
        if (c == U'"' || c == U'\'') {
          inQuote = !inQuote;
        } else if (c == U' ') {
          if (!inQuote) {
            keepCase = false;
            continue;
          }
        } else if (c == U'=') {
          keepCase = true;
        } else if (!keepCase) {
          c = c < 128 ? char32_t(std::tolower(int(c))) : 0;
        }
        tag += c;
      }
      if (closed) {
        const Tag kind = Recognise(tag);
        std::u32string value;
        if (itemsInRun == 0 && kind == kCursor) x -= italicAdvance;
        // These tags count as items, so a line holding nothing but a break or a cursor still gets
        // the height of the current font.
        if (kind == kBr || kind == kEndP || kind == kCursor) counted = true;
        if (kind == kCursor) run.cursor = true;
        // The position is given in pixels and kept in quarter pixels: pos="50" becomes 200. It is
        // measured from the line start, and the pen jumps there after this run is closed.
        if (kind == kTab && Attribute(tag, "pos", value)) run.tab = AttributeInt(value) * 4;
        closeRun(at - 1);
        next = i;
        const TColor& fontColor = ms.Font().color;
        switch (kind) {
          case kBr:
            if (Attribute(tag, "pad", value)) pad += AttributeInt(value);
            lineDone = true;
            break;
          case kEndP:
            lineDone = true;
            break;
          case kA:
            if (Attribute(tag, "id", value)) ms.linkId = ToStr(value);
            ms.linkColor = Attribute(tag, "color", value) ? ParseColor(value, false) : fontColor;
            break;
          case kEndA:
            ms.linkId = str();
            ms.linkColor = fontColor;
            break;
          case kB: ms.bold = true; break;
          case kEndB: ms.bold = false; break;
          case kI: ms.italic = true; break;
          case kEndI: ms.italic = false; break;
          case kU: ms.underline = true; break;
          case kEndU: ms.underline = false; break;
          case kCenterTag:
          case kLeft:
          case kRightTag:
            // The tag ends the line it stands in, and that line keeps the old alignment; the new
            // one applies from the next line. The depth is counted even past the last entry, so
            // that the end tags still pair up.
            ++ms.alignmentDepth;
            if (ms.alignmentDepth < TTextMarkupState::kDepth)
              ms.alignments[ms.alignmentDepth] = kind == kCenterTag ? 1 : kind == kLeft ? 0 : 2;
            lineDone = alignmentEnded = true;
            break;
          case kEndCenter:
          case kEndLeft:
          case kEndRight:
            ms.alignmentDepth = std::max(ms.alignmentDepth - 1, 0);
            lineDone = alignmentEnded = true;
            break;
          case kFont:
            // The new entry starts as a copy of the enclosing font, and the attributes replace
            // only what they name. Past the last entry the attributes are ignored, but the depth
            // still grows so that each end tag returns to the right level.
            ++ms.fontDepth;
            if (ms.fontDepth < TTextMarkupState::kDepth) {
              TTextFontState& f = ms.fonts[ms.fontDepth];
              f.Assign(ms.fonts[ms.fontDepth - 1]);
              if (Attribute(tag, "size", value)) f.size = BoundedFontSize(AttributeInt(value), text_);
              if (Attribute(tag, "color", value)) f.color = ParseColor(value, true);
              if (Attribute(tag, "face", value)) f.face = ToStr(value);
            }
            break;
          case kEndFont:
            ms.fontDepth = std::max(ms.fontDepth - 1, 0);
            break;
          case kOutline:
            if (Attribute(tag, "color", value)) ms.outlineColor = ParseColor(value, false);
            if (Attribute(tag, "track", value)) {
              const str t = ToStr(value);
              if (t == str("wide")) ms.track = 1;
              if (t == str("narrow")) ms.track = 0;
            } else {
              ms.track = 0;
            }
            ms.outlineSize = Attribute(tag, "size", value) ? float(AttributeInt(value)) : 2.0f;
            break;
          case kEndOutline:
            ms.outlineSize = 0;
            ms.track = 0;
            ms.outlineColor = TColor(0, 0, 0, 0);
            break;
          default:
            break;
        }
        if (runs.back().tab) x = float(runs.back().tab);
        continue;
      }
    }

    // A character.
    int after = at;
    const unsigned c = CharAt(after);
    ++itemsInRun;
    if (c == 10) {
      counted = true;
      closeRun(at - 1);
      next = after;
      lineDone = true;
      break;
    }
    if (c == ' ') {
      // The pen before the space is saved, so a break here leaves the space out of the line width.
      // A space also cancels an earlier soft hyphen, being the later place to break.
      lastSpaceX = x;
      breakPos = at;
      softPos = -1;
    }
    // Reading a character again in a new run happens at most twice; a font pair that keeps handing it back
    // and forth gets it skipped.
    const bool mayReread = !(rereadAt == at && rereads >= 2);
    if (rereadAt != at) rereadAt = at, rereads = 0;
    if (mayReread && useFallback_ && run.wantedFont && run.wantedFont->FindGlyph(c) >= 0) {
      closeRun(at - 1);
      useFallback_ = false;
      ++rereads;
      continue;
    }
    const int g = run.font->FindGlyph(c);
    // The fallback is tried by closing the run and reading the same character again in a new one.
    // A character found in neither font takes no room, and DrawLine skips it too.
    if (g < 0) {
      if (mayReread && fallback_ && fallback_ != run.font && fallback_->FindGlyph(c) >= 0) {
        closeRun(at - 1);
        useFallback_ = true;
        ++rereads;
        continue;
      }
      next = after;
      if (next >= n) closeRun(n - 1), lineDone = true;
      continue;
    }
    const float xBefore = x, carryBefore = carry;
    const bool wasFirst = firstGlyph;
    x += carry;
    float advance = run.font->GetAdvance(g);
    if (run.track == 1 && run.scale > 0) advance += 2 * 4 * run.outlineSize / run.scale;
    const float xMax = run.font->GetXMax(g);
    // For ink that reaches past the advance, x includes the overhang so that the wrap test sees
    // it, and carry takes it back before the next glyph. With advance 500, xMax 520 and scale
    // 0.05, x grows by 26 and carry is -1, so the next glyph starts at 25.
    if (advance < xMax) {
      x += run.scale * xMax;
      carry = (advance - xMax) * run.scale;
    } else {
      x += run.scale * advance;
      carry = 0;
    }
    const float hyphenWidth = c == 173 ? run.scale * std::max(advance, xMax) : 0;
    if (firstGlyph) {
      // Places the ink of the line's first glyph one pixel, four quarter pixels, to the right of
      // the line start, whatever its left bearing.
      lead = 4 - run.font->GetXMin(g) * run.scale;
      x += lead;
      firstGlyph = false;
    }
    counted = true;
    next = after;
    // One pixel is kept free at the right. For a width of 100 the limit is 400 quarter pixels: x
    // at 396 still fits, 397 wraps.
    if (!(alignment_ & kNoWrap) && RoundHalfAway(x + 4) > width_ * 4) {
      if (softPos >= 0 && hyphenRun >= 0) {
        // Break at the soft hyphen, which now shows.
        x = hyphenX;
        // Later runs are dropped and the run before the hyphen is extended to include it. Only
        // here does a soft hyphen fall inside a run's range, so it is drawn only when the line
        // breaks at it.
        runs.resize(size_t(hyphenRun) + 1);
        run = runs.back();
        runs.pop_back();
        run.end = softPos;
        run.endX = Px(x);
        runs.push_back(run);
        runOpen = false;
        ms.fontDepth = run.fontDepth;
        next = softPos + 1;
        lineDone = true;
        break;
      }
      // Zero means no usable space, which also covers a space at the very start of the line. In
      // "one two" with the overflow at index 5, the run ends at index 2 and the next line starts
      // at 4, dropping the space.
      if (lastSpaceX != 0) {
        x = lastSpaceX;
        if (breakPos >= run.start) {
          closeRun(breakPos - 1);
        } else {
          // The space lies in an earlier run, so look backwards for the run holding it, cut that
          // one short and drop those after it. The font depth returns to that run's value because
          // the dropped text is read again.
          size_t j = runs.size();
          while (j > 0 && runs[j - 1].start > breakPos) --j;
          if (j == 0) j = 1;
          runs.resize(j);
          runs.back().end = breakPos - 1;
          runs.back().endX = Px(x);
          ms.fontDepth = runs.back().fontDepth;
          runOpen = false;
        }
        next = breakPos + 1;
        lineDone = true;
        break;
      }
      // A word wider than the box is split before this glyph. The first glyph of a line is kept
      // even when too wide; otherwise the same position would be handed back forever.
      if (!wasFirst) {
        x = xBefore;
        carry = carryBefore;
        closeRun(at - 1);
        next = at;
        lineDone = true;
        break;
      }
    }
    if (c == 173) {
      closeRun(at - 1);
      softPos = at;
      // The saved pen includes the hyphen's width, as it must be shown if the line breaks here.
      // The width is then taken off again, since an unused soft hyphen takes no room.
      hyphenX = x;
      hyphenRun = int(runs.size()) - 1;
      x -= hyphenWidth;
    }
    if (next >= n && runOpen) {
      closeRun(n - 1);
      lineDone = true;
    }
  }
  if (runOpen) closeRun(n - 1);

  for (const TTextRun& r : runs) {
    if (r.track == 1 && r.outlineSize > line->outline) line->outline = r.outlineSize;
    line->baseline = std::max(line->baseline, r.baseline);
    line->height = std::max(line->height, r.size);
  }
  // Only wide-tracked outlines add height, their size once above and once below the text.
  line->height += pad + int(2 * line->outline);
  const int width = Px(x);
  const int alignment = lineAlignment != -1 ? lineAlignment : alignment_;
  // As with the vertical anchor, only startX is scaled when drawing. In a box of 200 a centred
  // line of 80 has anchor 100 and startX -40, which puts its left edge at 60 at scale 1 and at 80
  // at scale 0.5, before the lead is added.
  if (alignment & kCenter) {
    line->anchorX = width_ / 2;
    line->startX = -float(width) * 0.5f;
  } else if (alignment & kRight) {
    line->anchorX = width_ - 1;
    line->startX = -float(width);
  } else {
    line->anchorX = 0;
    line->startX = 0;
  }
  line->startX += lead * 0.25f + 0.5f;
  if (alignmentEnded) lineAlignment = ms.Alignment();
  textHeight_ += line->height;
  lines_.push_back(line);
  return next;
}

// Returns the index of the first line from which the rest fits the box, not a number of lines.
// With height 50 and four lines of 20, the sums from the end are 20, 40 and 60, so the result is
// 2. It is 0 when everything fits or there are no lines.
int TTextGraphic::CountLinesFittingFromEnd(float scale) const {
  if (lines_.empty()) return 0;
  float sum = 0;
  for (int i = int(lines_.size()) - 1; i >= 0; --i) {
    sum += scale * float(lines_[size_t(i)]->height + lineSpacing_);
    if (float(height_) < sum) return i + 1;
  }
  return 0;
}

// The horizontal extent covers only lines from the scroll position on, while the height is that of
// the whole text. right starts at 0 and so is never negative. Rotation is not taken into account.
void TTextGraphic::GetBounds(TRect& out, float scale) const {
  int left = INT_MAX, right = 0;
  bool any = false;
  for (size_t i = size_t(std::max(0, int(scrollPosition))); i < lines_.size(); ++i) {
    const TTextLine& line = *lines_[i];
    if (line.runs.empty()) continue;
    any = true;
    const float base = float(line.anchorX) + line.startX * scale;
    left = std::min(left, int(float(line.runs.front().startX) * scale + base));
    right = std::max(right, int(float(line.runs.back().endX) * scale + base));
  }
  if (!any) left = 0;
  const int top = int(scale * yOffset_) + anchorY_;
  out.Set(left, top, right, int(scale * float(textHeight_) + float(top)));
}

// The point is relative to the text's own position, at scale 1 and without rotation. The spacing
// above a line belongs to that line, so there are no dead gaps between them. A run outside a link
// gives an empty id, as does a miss.
str TTextGraphic::GetLinkIdAt(const TPoint& point) const {
  float y0 = float(anchorY_) + yOffset_;
  for (size_t i = size_t(std::max(0, int(scrollPosition))); i < lines_.size(); ++i) {
    const TTextLine& line = *lines_[i];
    if (y0 - float(lineSpacing_) <= float(point.y) && float(point.y) < y0 + float(line.height)) {
      const float base = float(line.anchorX) + line.startX;
      for (const TTextRun& run : line.runs)
        if (base + float(run.startX) <= float(point.x) && float(point.x) < base + float(run.endX)) return run.linkId;
    }
    y0 += float(lineSpacing_ + line.height);
  }
  return str();
}

// A null point clears the hot link. The capture is dropped on a change because the link colour is
// part of what was drawn and the key does not hold the id. The result says whether a redraw is
// needed.
bool TTextGraphic::UpdateHotLink(const TPoint* point) {
  str id = point ? GetLinkIdAt(*point) : str();
  if (id.Compare(hotLinkId_) == 0) return false;
  hotLinkId_ = id;
  drawn_.reset();
  return true;
}

void TTextGraphic::Draw(const TVec2* position, int clipHeight, float scale, float alpha, const TTexturePtr& target) {
  if (scale <= 0 || !position) return;
  TVec2 p = *position;
  float e = scale, k = 1;
  bool useK = false;
  if (!target) {
    TRenderer* renderer = TRenderer::GetInstance();
    const TRect viewport = renderer->GetViewport();
    p.x += float(viewport.left), p.y += float(viewport.top);
    const TRendererPlatform& platform = TRendererImpl::GetPlatform();
    if (renderer->IsDrawingToScreen() && platform.letterboxOffset) {
      const TPoint offset = platform.letterboxOffset();
      p.x += float(offset.x), p.y += float(offset.y);
    }
    if (platform.viewportScale && platform.viewportScale(&k)) {
      e = scale * k;
      useK = true;
    }
  }
  TZnMiniVecDraw* drawer = TZnMiniVecDraw::GetInstance();
  // The drawer is shared, so every call sets these again instead of relying on what an earlier
  // graphic left.
  drawer->replaceAlpha = replaceAlpha_;
  drawer->blendAlpha = blendAlpha_;
  drawer->rotationCos = rotationCos_;
  drawer->rotationSin = rotationSin_;
  // Bit for bit the same inputs give the same output: the drawer sends what it sent last time.
  const Drawn::Key key{p.x, p.y, scale, e, k, alpha, scrollPosition, clipHeight, lineSpacing_, useK ? 1 : 0};
  // A page drawn the same way a second time is captured, and sent again from the third on; a page that moves
  // or fades every frame is never captured.
  bool capturing = false;
  if (!target) {
    if (drawn_ && drawn_->key == key) {
      if (drawer->Replay(drawn_->capture)) {
        drawer->Flush();
        return;
      }
      drawer->BeginCapture(&drawn_->capture);
      capturing = true;
    } else {
      if (!drawn_) drawn_ = std::make_unique<Drawn>();
      drawn_->key = key;
      drawn_->capture.Reset();
    }
  }
  // DrawLine multiplies y by the scale, so the anchor is divided by it here and ends up unscaled.
  float y = float(anchorY_) / scale + yOffset_;
  const int first = std::max(0, int(scrollPosition));
  p.y -= scale * float(fontSize_) * (scrollPosition - float(int(scrollPosition)));
  for (size_t i = size_t(first); i < lines_.size(); ++i) {
    const TTextLine& line = *lines_[i];
    DrawLine(line, y, p, scale, e, k, useK, alpha, target, clipHeight);
    y += float(lineSpacing_ + line.height);
  }
  drawer->Flush();
  if (capturing) drawer->EndCapture();
}

void TTextGraphic::DrawLine(const TTextLine& line, float y, const TVec2& p, float s, float e, float k, bool useK,
                            float alpha, const TTexturePtr& target, int clipHeight) {
  // The clip height is read as unsigned, so a negative one never clips.
  const double bottom = double(s) * double(y + float(fontSize_));
  if (bottom < 0 || bottom > double(uint32_t(clipHeight))) return;
  TZnMiniVecDraw* drawer = TZnMiniVecDraw::GetInstance();
  TVec2 pen(0, 0);
  bool lastItalic = false;
  const TVec2 dir(rotationCos_, rotationSin_);
  for (const TTextRun& run : line.runs) {
    // The outline is drawn first and the text over it. Both passes start from the same pen, and
    // only the second one stores the advanced pen for the next run.
    for (int pass = 0; pass < 2; ++pass) {
      const bool outlinePass = pass == 0;
      if (outlinePass && run.outlineSize == 0) continue;
      TVec2 localPen = pen;
      bool localItalic = lastItalic;
      const TColor textColor = run.linkId.HasText() && run.linkId == hotLinkId_ ? run.linkColor : run.fontColor;
      const float textAlpha = outlinePass ? 0 : alpha;
      drawer->SetStyle(255, run.outlineColor, outlinePass ? alpha : 0);
      drawer->SetStyle(254, textColor, textAlpha);
      drawer->italic = run.italic;
      const int baseline = line.baseline + (run.track == 1 ? int(line.outline) * 4 : 0);
      drawer->strokeWidth[0] = drawer->strokeWidth[1] = 0;
      int strokes = 0;
      const float outlineWidth = outlinePass ? run.outlineSize : 0;
      if (outlineWidth != 0) {
        drawer->strokeWidth[0] = outlineWidth;
        strokes = 1;
      }
      // Bold is a stroke of 1.25 percent of the font size: 0.5 for size 40 at scale 1. Beside an
      // outline it takes the second stroke, and the outline grows by the same width so that it
      // still shows around the thicker glyph.
      if (run.bold) {
        drawer->strokeWidth[strokes] = float(run.size) * s * 0.0125f;
        drawer->SetStyle(255 - strokes, textColor, textAlpha);
        if (outlineWidth != 0) drawer->strokeWidth[0] += drawer->strokeWidth[1];
      }
      if (useK) drawer->strokeWidth[0] *= k, drawer->strokeWidth[1] *= k;

      float lx = line.startX * s + float(line.anchorX), ly = (float(baseline) * 0.25f + y) * s;
      // Only the line's origin is turned about the centre here; the glyphs then advance along dir,
      // which carries the same angle.
      if (rotationSin_ != 0) {
        const float dx = lx - float(rotationCenterX_), dy = ly - float(rotationCenterY_);
        lx = float(rotationCenterX_) + dx * rotationCos_ - dy * rotationSin_;
        ly = float(rotationCenterY_) + dx * rotationSin_ + dy * rotationCos_;
      }
      float ox, oy;
      if (useK) {
        // The scaled position is rounded to a whole pixel before the line offset is added: k of
        // 1.5 and x of 11 give 17.
        ox = float(int(k * p.x + 0.5f)) + k * lx;
        oy = float(int(k * p.y + 0.5f)) + k * ly;
      } else {
        ox = p.x + lx;
        oy = p.y + ly;
      }
      if (!drawer->SetOrigin(ox, oy, target)) continue;
      drawer->SetStyle(1, textColor, textAlpha);
      const float a = run.font ? run.font->GetAscent() : 0, d = run.font ? run.font->GetDescent() : 0;
      if (run.italic != localItalic) {
        localPen += dir * (run.scale * e / 3 * (localItalic ? a : d));
        localItalic = run.italic;
      }
      const TVec2 runStart = localPen;
      float underline = 0;
      const bool wide = run.track == 1 && run.outlineSize > 0;
      if (run.font) {
        for (int i = run.start; i <= run.end && i < int(chars_.size());) {
          const unsigned c = CharAt(i);
          const int g = run.font->FindGlyph(c);
          if (g < 0) continue;
          drawer->shapeScaleX = run.scale * e;
          drawer->shapeScaleY = run.font->GetFitScale(g) * drawer->shapeScaleX;
          if (wide) localPen += dir * (run.outlineSize * 4 * e);
          drawer->DrawShape(run.font->GetOutline(g), RoundHalfAway(localPen.x), int(localPen.y));
          localPen += dir * (run.font->GetAdvance(g) * run.scale * e + (wide ? run.outlineSize * 4 * e : 0));
          // Summed in font units, with the wide tracking divided by the scale to match. The
          // underline multiplies it by the scale again: 2000 units at 0.05 make 100 quarter
          // pixels, or 25 pixels.
          underline += run.font->GetAdvance(g) + (wide && run.scale > 0 ? 2 * 4 * run.outlineSize / run.scale : 0);
        }
      }
      // The tab replaces the pen instead of adding to it, as in LayoutLine.
      if (run.tab) localPen = dir * (float(run.tab) * e);
      if (run.cursor) {
        drawer->shapeScaleX = 1;
        drawer->shapeScaleY = run.scale * e;
        DrawShapeRect(-RoundHalfAway(a), RoundHalfAway(d), 0, 3, RoundHalfAway(localPen.x), int(localPen.y));
      }
      if (run.underline) {
        drawer->shapeScaleX = run.scale * e * underline;
        drawer->shapeScaleY = 1;
        // Strokes and slant are switched off so that the bar stays plain; the next pass sets both
        // again.
        drawer->strokeWidth[0] = drawer->strokeWidth[1] = 0;
        drawer->italic = false;
        DrawShapeRect(11, 8, 0, 1, RoundHalfAway(runStart.x), int(runStart.y));
      }
      if (!outlinePass) {
        pen = localPen;
        lastItalic = localItalic;
      }
    }
  }
}

}  // namespace QB50
