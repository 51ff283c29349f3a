// Laid-out markup text: the engine's text markup (fonts, sizes, colours, styles, alignment, links, outlines,
// breaks and tab stops) broken into lines of style runs that fit a box, drawn as vector glyphs on the screen
// or into a texture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/render/mini_vec_font.h"
#include "core/render/texture.h"
#include "core/runtime/maths.h"
#include "core/runtime/str.h"

namespace QB50 {

struct TTextFontState {
  str face;
  int size = 0;
  TColor color;
  void Assign(const TTextFontState& other) { *this = other; }
};

// The parser state of one layout. Both stacks hold 32 entries; nesting deeper keeps using the last entry.
struct TTextMarkupState {
  static constexpr int kDepth = 32;
  TTextFontState fonts[kDepth];
  int fontDepth = 0;
  bool bold = false, italic = false, underline = false;
  int alignments[kDepth] = {};
  int alignmentDepth = 0;
  str linkId;
  TColor linkColor;
  float outlineSize = 0;
  TColor outlineColor;
  int track = 0;

  void Reset(const str& face, int size, const TColor& color);
  const TTextFontState& Font() const { return fonts[fontDepth < kDepth ? fontDepth : kDepth - 1]; }
  int Alignment() const { return alignments[alignmentDepth < kDepth ? alignmentDepth : kDepth - 1]; }
};

struct TTextRun {
  TMiniVecFont* font = nullptr;
  float scale = 0;      // design units to quarter pixels
  int size = 0;         // pixels; 0 when the run holds no counted item
  int baseline = 0;     // quarter pixels from the line top
  TMiniVecFont* wantedFont = nullptr;
  TColor fontColor;
  bool bold = false, italic = false, underline = false, cursor = false;
  int start = 0, end = -2;  // character indices, both included
  int startX = 0, endX = 0;  // pixels
  str linkId;
  TColor linkColor;
  float outlineSize = 0;
  TColor outlineColor;
  int track = 0;  // 1 wide, 0 narrow
  int tab = 0;    // quarter pixels
  int fontDepth = 0;
};

struct TTextLine {
  int height = 0;
  float outline = 0;
  int baseline = 0;
  int anchorX = 0;
  float startX = 0;
  std::vector<TTextRun> runs;
};
using TTextLinePtr = std::shared_ptr<TTextLine>;

class TTextGraphic {
 public:
  // Alignment bits.
  enum : int { kCenter = 1, kRight = 2, kCenterVertically = 4, kBottom = 8, kNoWrap = 16 };
  // Font sizes (line heights in pixels) outside 0..kMaxFontSize are held to it, and no glyph is drawn with an em
  // larger than kMaxFontSize pixels (a damaged font's metrics could ask for any size); both are logged.
  static constexpr int kMaxFontSize = 1024;

  TTextGraphic(const str& text, int width, int height, int alignment, const str& fontName, int fontSize,
               const TColor& color);
  static TTextGraphic* Create(const str& text, int width, int height, int alignment, const str& fontName,
                              int fontSize, const TColor& color);
  virtual ~TTextGraphic();
  TTextGraphic(const TTextGraphic&) = delete;
  TTextGraphic& operator=(const TTextGraphic&) = delete;

  // position in pixels; an empty target draws on the screen inside the caller's 2D block.
  virtual void Draw(const TVec2* position, int clipHeight, float scale, float alpha, const TTexturePtr& target);

  void SetText(const str& text);
  void SetRotation(float degrees, int centerX, int centerY);
  void SetLineSpacing(int spacing) { lineSpacing_ = spacing; }
  void SetReplaceAlpha() { replaceAlpha_ = true, blendAlpha_ = false; }
  void SetBlendAlpha() { blendAlpha_ = true, replaceAlpha_ = false; }
  int GetLineCount() const { return int(lines_.size()); }
  int CountLinesFittingFromEnd(float scale) const;
  void GetBounds(TRect& out, float scale) const;
  str GetLinkIdAt(const TPoint& point) const;
  bool UpdateHotLink(const TPoint* point);

  const str& GetText() const { return text_; }
  const str& GetFontName() const { return fontName_; }
  const std::vector<TTextLinePtr>& GetLines() const { return lines_; }
  int GetTextHeight() const { return textHeight_; }
  int GetAnchorY() const { return anchorY_; }
  float GetYOffset() const { return yOffset_; }
  const str& GetHotLinkId() const { return hotLinkId_; }

  // Owners (the text window) write it directly: the first line shown, with a fraction.
  float scrollPosition = 0;

 private:
  struct LineBuilder;
  struct Drawn;
  void Layout();
  int LayoutLine(int pos, int& lineAlignment);
  unsigned CharAt(int& i) const;
  void DrawLine(const TTextLine& line, float y, const TVec2& p, float scale, float e, float k, bool useK,
                float alpha, const TTexturePtr& target, int clipHeight);

  str text_;
  std::vector<uint32_t> chars_;
  std::unique_ptr<TTextMarkupState> markup_;
  int anchorY_ = 0;
  int textHeight_ = 0;
  int width_, height_;
  float rotationCos_ = 1, rotationSin_ = 0;
  int rotationCenterX_ = 0, rotationCenterY_ = 0;
  bool replaceAlpha_ = false, blendAlpha_ = false;
  int lineSpacing_ = 0;
  std::vector<TTextLinePtr> lines_;
  str fontName_;
  int fontSize_;
  TColor color_;
  float yOffset_ = 0;
  str hotLinkId_;
  int alignment_;
  bool useFallback_ = false;
  bool glyphClampLogged_ = false;  // in this layout
  TMiniVecFont* fallback_ = nullptr;
  // The last drawing on the screen, sent again while it is drawn the same way.
  std::unique_ptr<Drawn> drawn_;
};

}  // namespace QB50
