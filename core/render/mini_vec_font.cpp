// Parsing of ".mvec" fonts, bounded by the file's size, and the font cache with its fallbacks.
#include "core/render/mini_vec_font.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/render/mini_vec_draw.h"
#include "core/render/text_graphic.h"
#include "core/resources/file.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

// Parses a glyph font from a byte image into lookup tables and hands out fonts by name from a
// shared cache. GetFont returns the cached font or loads one, falling back from the named file to
// the default file and then to the built-in image. The TMiniVecFont constructor checks the record
// table and every outline before it fills the tables. Outline pointers lead into the image the
// font owns, so they last only as long as the font, and Clear empties the drawer's span cache
// before the fonts go.
extern const unsigned char kBuiltinFontImage[];
extern const size_t kBuiltinFontImageSize;

namespace {

constexpr size_t kHeader = 12;
// Little-endian and packed: code at 0, x range at 4 and 6, top at 8, bottom at 10, advance at 12,
// outline offset at 14.
constexpr size_t kRecord = 18;

uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
int16_t Read16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

const char kDefaultFontName[] = "fonts/default.mvec";

std::unique_ptr<TMiniVecFont> BuiltinFont() {
  size_t size = 0;
  const uint8_t* image = GetBuiltinFontImage(&size);
  auto copy = std::make_unique<uint8_t[]>(size);
  // The font owns and frees its image, so it gets a heap copy rather than the static array.
  std::memcpy(copy.get(), image, size);
  return std::make_unique<TMiniVecFont>(std::move(copy), size);
}

// Reads a whole file through the file layer and parses it; null when it does not open, and a logged null
// when it is not a sound font.
std::unique_ptr<TMiniVecFont> LoadFont(const str& name) {
  TFileHandle* file = FileOpen(name, FileModeRead);
  if (!file) return nullptr;
  FileSeek(file, 0, FileSeekEnd);
  const int size = FileTell(file);
  FileSeek(file, 0, FileSeekStart);
  auto image = std::make_unique<uint8_t[]>(size_t(size > 0 ? size : 0) + 1);
  const int got = size > 0 ? FileRead(file, image.get(), size) : 0;
  FileClose(file);
  // Only the bytes really read are passed on, so a short or failed read is judged by the same size
  // checks as a damaged file.
  auto font = std::make_unique<TMiniVecFont>(std::move(image), size_t(got > 0 ? got : 0));
  if (!font->IsValid()) {
    LogWrite(StrPrintf("Font file damaged: %s", name.CStr()));
    return nullptr;
  }
  return font;
}

TFontCache* g_fontCache = nullptr;

}  // namespace

const uint8_t* GetBuiltinFontImage(size_t* size) {
  *size = kBuiltinFontImageSize;
  return kBuiltinFontImage;
}

size_t TMiniVecFont::ShapeLength(const uint8_t* p, const uint8_t* end) {
  // Bytes per command, command byte included, indexed by command 1 to 8; command 8 ends the
  // outline. The bytes 2, 10, 8 thus give a length of 3, while an unknown command or running past
  // the end gives 0.
  static const uint8_t kLength[9] = {0, 1, 2, 2, 5, 5, 9, 4, 1};
  const uint8_t* at = p;
  while (at < end) {
    const uint8_t cmd = *at;
    if (cmd == 0 || cmd > 8 || size_t(end - at) < kLength[cmd]) return 0;
    at += kLength[cmd];
    if (cmd == 8) return size_t(at - p);
  }
  return 0;
}

TMiniVecFont::TMiniVecFont(std::unique_ptr<uint8_t[]> image, size_t size) : data_(std::move(image)), size_(size) {
  std::fill(std::begin(direct_), std::end(direct_), -1);
  const uint8_t* d = data_.get();
  if (!d || size_ < kHeader || std::memcmp(d, "MVC4", 4) != 0) return;
  const int n = uint16_t(d[4] | d[5] << 8);
  // Two glyphs, for example, need 12 + 2 * 18 = 48 bytes; this must hold before any record is
  // read.
  if (kHeader + kRecord * size_t(n) > size_) return;
  // Every outline must lie inside the file and end with its end command before the glyph is trusted.
  for (int i = 0; i < n; ++i) {
    const uint32_t at = Read32(d + kHeader + kRecord * i + 14);
    if (at >= size_ || ShapeLength(d + at, d + size_) == 0) return;
  }
  codes_ = std::make_unique<uint32_t[]>(size_t(n) + 1);
  fitScales_ = std::make_unique<float[]>(size_t(n) + 1);
  for (int i = 0; i < n; ++i) codes_[i] = Read32(d + kHeader + kRecord * i);
  count_ = n;
  advances_ = std::make_unique<float[]>(size_t(n) + 1);
  outlines_ = std::make_unique<const uint8_t*[]>(size_t(n) + 1);
  for (int i = 0; i < n; ++i) {
    advances_[i] = Field(i, 12) / 128.0f;
    outlines_[i] = d + Read32(d + kHeader + kRecord * size_t(i) + 14);
  }
  // SearchGlyph reads codes_ and count_, so both must be set before this.
  for (uint32_t c = 0; c < kDirect; ++c) direct_[c] = SearchGlyph(c);

  int w = FindGlyph(87);
  if (w >= 0) {
    // Tops are negative above the baseline, in 1/128 units: -96 gives an ascent of 0.75.
    ascent_ = -Field(w, 8) / 128.0f;
  } else {
    for (int i = 0; i < n; ++i)
      if (codes_[i] >= 32 && codes_[i] < 127 && -Field(i, 8) / 128.0f > ascent_) ascent_ = -Field(i, 8) / 128.0f;
  }
  // The underscore (95) is left out, so that it does not deepen the descent.
  for (int i = 0; i < n; ++i)
    if (codes_[i] < 128 && codes_[i] != 95 && Field(i, 10) / 128.0f > descent_) descent_ = Field(i, 10) / 128.0f;
  const float top = ascent_ + GetMargin(true), bottom = descent_ + GetMargin(false);
  for (int i = 0; i < n; ++i) {
    const float t = top > 0 ? -Field(i, 8) / 128.0f / top : 0;
    const float b = bottom > 0 ? Field(i, 10) / 128.0f / bottom : 0;
    // Shrinks a glyph that overshoots: with top at 1.0, one reaching 1.25 gets 0.8, and one that
    // fits keeps 1.
    fitScales_[i] = (t <= 1 && b <= 1) ? 1.0f : 1.0f / (t > b ? t : b);
  }
}

int16_t TMiniVecFont::Field(int glyph, int offset) const {
  return Read16(data_.get() + kHeader + kRecord * size_t(glyph) + offset);
}

// Binary search, so records must be stored in ascending code order; -1 when the code is absent.
int TMiniVecFont::SearchGlyph(uint32_t code) const {
  int lo = 0, hi = count_ - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (codes_[mid] == code) return mid;
    if (code < codes_[mid])
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

float TMiniVecFont::GetXMin(int glyph) const { return glyph >= 0 && glyph < count_ ? Field(glyph, 4) / 128.0f : 0; }
float TMiniVecFont::GetXMax(int glyph) const { return glyph >= 0 && glyph < count_ ? Field(glyph, 6) / 128.0f : 0; }

TMiniVecFont* TFontCache::GetFont(const str& name) {
  auto found = fonts_.find(name);
  if (found != fonts_.end()) return found->second.get();
  std::unique_ptr<TMiniVecFont> font;
  if (name == str("__DEFAULT")) {
    font = BuiltinFont();
  } else {
    font = LoadFont(name);
    if (!font) font = LoadFont(str(kDefaultFontName));
    if (!font) font = BuiltinFont();
  }
  TMiniVecFont* result = font.get();
  // A fallback is stored under the requested name too, so a missing file is not tried again until
  // Clear. The cache keeps ownership of the returned font.
  fonts_[name] = std::move(font);
  if (!result) LogWrite(StrPrintf("Font not found: %s", name.CStr()));
  return result;
}

TFontCache& TFontCache::GetInstance() {
  if (!g_fontCache) g_fontCache = new TFontCache();
  return *g_fontCache;
}

void TFontCache::Clear() {
  // The drawer remembers spans by outline address; those addresses may come back in other fonts.
  if (TZnMiniVecDraw* drawer = TZnMiniVecDraw::PeekInstance()) drawer->ClearSpanCache();
  fonts_.clear();
}

TFontCache::~TFontCache() { Clear(); }

void TFontCache::DestroyInstance() {
  delete g_fontCache;
  g_fontCache = nullptr;
}

bool FontHasGlyph(const TTextGraphic& graphic, uint32_t code, bool alsoDefault) {
  TFontCache& cache = TFontCache::GetInstance();
  TMiniVecFont* f = cache.GetFont(graphic.GetFontName());
  // This lookup may add to fonts_, but f stays valid because each font is held by its own
  // unique_ptr.
  TMiniVecFont* d = cache.GetFont(str(kDefaultFontName));
  if (f) {
    if (f->FindGlyph(code) >= 0) return true;
    if (!alsoDefault) return false;
  }
  return d && d->FindGlyph(code) >= 0;
}

}  // namespace QB50
