// Vector fonts: one loaded ".mvec" font (glyph metrics sorted by code, outlines in the vector shape encoding)
// and the process-wide cache of fonts by name, with the built-in default font behind every missing one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "core/runtime/str.h"

namespace QB50 {

class TTextGraphic;

class TMiniVecFont {
 public:
  // Takes the file image. An image that is not a sound font (wrong magic, counts or offsets outside the
  // file, an outline that runs off its end) gives a font without glyphs; IsValid tells which.
  TMiniVecFont(std::unique_ptr<uint8_t[]> image, size_t size);
  ~TMiniVecFont() = default;
  TMiniVecFont(const TMiniVecFont&) = delete;
  TMiniVecFont& operator=(const TMiniVecFont&) = delete;

  // Font units in an em (metrics and outlines are stored in 1/128 of a unit).
  static constexpr int kUnitsPerEm = 100;

  bool IsValid() const { return count_ > 0; }
  int GetCount() const { return count_; }
  int FindGlyph(uint32_t code) const { return code < kDirect ? direct_[code] : SearchGlyph(code); }
  float GetAdvance(int glyph) const { return glyph >= 0 && glyph < count_ ? advances_[glyph] : 0; }
  float GetXMin(int glyph) const;
  float GetXMax(int glyph) const;
  const uint8_t* GetOutline(int glyph) const { return glyph >= 0 && glyph < count_ ? outlines_[glyph] : nullptr; }
  float GetFitScale(int glyph) const { return glyph >= 0 && glyph < count_ ? fitScales_[glyph] : 1.0f; }
  float GetAscent() const { return ascent_; }
  float GetDescent() const { return descent_; }
  // The line box: 15 % above the glyph extent, 80 % for it and 5 % below.
  float GetMargin(bool top) const { return (top ? 0.15f : 0.05f) * (ascent_ + descent_) / 0.8f; }
  static float GetGlyphFraction() { return 1.0f - 0.15f - 0.05f; }

  // Length of a shape's command string starting at p, end command included; 0 when it runs past end or
  // holds an unknown command.
  static size_t ShapeLength(const uint8_t* p, const uint8_t* end);

 private:
  // Codes below this are looked up directly (text is mostly ASCII), the others by binary search.
  static constexpr uint32_t kDirect = 128;
  int SearchGlyph(uint32_t code) const;
  int16_t Field(int glyph, int offset) const;

  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  int count_ = 0;
  std::unique_ptr<uint32_t[]> codes_;
  std::unique_ptr<float[]> fitScales_;
  // What text drawing asks of every glyph, worked out once.
  std::unique_ptr<float[]> advances_;
  std::unique_ptr<const uint8_t*[]> outlines_;
  int32_t direct_[kDirect];
  float ascent_ = 0;
  float descent_ = 0;
};

// Fonts by name, loaded once and kept until the cache goes. "__DEFAULT" is the built-in font.
class TFontCache {
 public:
  TFontCache() = default;
  ~TFontCache();
  TFontCache(const TFontCache&) = delete;
  TFontCache& operator=(const TFontCache&) = delete;

  TMiniVecFont* GetFont(const str& name);
  void Clear();

  // The program's cache, made on first use; DestroyInstance deletes every font in it.
  static TFontCache& GetInstance();
  static void DestroyInstance();

 private:
  std::map<str, std::unique_ptr<TMiniVecFont>> fonts_;
};

// Whether the text graphic's base font (or, when that is missing or alsoDefault is set, "fonts/default.mvec")
// has a glyph for the code.
bool FontHasGlyph(const TTextGraphic& graphic, uint32_t code, bool alsoDefault);

// The built-in font image (made from DejaVu Sans at build time).
const uint8_t* GetBuiltinFontImage(size_t* size);

}  // namespace QB50
