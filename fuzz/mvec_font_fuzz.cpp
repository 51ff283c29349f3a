// Fuzz target: loading a ".mvec" font through the font cache, laying text out with it and scan-converting its
// glyphs into a texture at two sizes, turned and bold.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/render/mini_vec_draw.h"
#include "core/render/mini_vec_font.h"
#include "core/render/text_graphic.h"
#include "core/resources/file_map.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/memory_texture.h"

using namespace QB50;

namespace {

void Put16(std::string& out, int v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}

// A font of n glyphs from code 65 on, each a box outline (or a curve for odd glyphs).
std::string SeedFont(int n, bool curve) {
  std::string out = "MVC4";
  Put16(out, n);
  out.append(6, '\0');
  std::string outlines;
  const uint32_t base = uint32_t(12 + 18 * n);
  for (int i = 0; i < n; ++i) {
    FuzzPutU32(out, uint32_t(65 + i));
    for (int v : {0, 40, -70, 10, 45}) Put16(out, v * 128);
    FuzzPutU32(out, base + uint32_t(outlines.size()));
    outlines += "\x02\x01\x04";
    Put16(outlines, 0), Put16(outlines, -70 * 128);
    outlines += curve && (i & 1) ? '\x06' : '\x05';
    if (curve && (i & 1)) Put16(outlines, 60 * 128), Put16(outlines, -30 * 128);
    Put16(outlines, 40 * 128), Put16(outlines, 10 * 128);
    outlines += '\x05';
    Put16(outlines, 0), Put16(outlines, -70 * 128);
    outlines += "\x07\xff\x00\x00\x01\x03\x02\x08";
  }
  return out + outlines;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  std::string good = SeedFont(4, true);
  std::string lying = good;
  lying[12 + 14 + 2] = '\x7f';
  return {good, SeedFont(1, false), good.substr(0, good.size() - 3), lying, "MVC4\xff\xff", "MVC3", ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kEmpty = 0;
  // Fuzzing never opens an adapter: the drawer keeps its first span offsets.
  static TZnMiniVecDraw* drawer = TZnMiniVecDraw::GetInstance();
  static TTexturePtr target = std::make_shared<FuzzMemoryTexture>(64, 64);
  RegisterMemoryFile(str("fuzz.mvec"), size ? data : &kEmpty, size);
  TFontCache::GetInstance().Clear();
  // The glyphs of the input itself: through the cache a damaged font is replaced by the built-in one, whose
  // hundreds of glyphs would be drawn again for every input.
  auto image = std::make_unique<uint8_t[]>(size + 1);
  if (size) std::memcpy(image.get(), data, size);
  TMiniVecFont font(std::move(image), size);
  if (font.IsValid()) {
    // The scales text of 12 and 48 points gets (as the text layout works them out), at most one that keeps a
    // glyph of the largest coordinates within a few hundred pixels: drawing far past the 64 x 64 target
    // spends its time on rows that are cut away.
    const float height = font.GetAscent() + font.GetDescent();
    for (int g = 0; g < font.GetCount() && g < 64; ++g) {
      for (float points : {12.0f, 48.0f}) {
        const float scale = std::min(height > 0 ? 0.8f * points * 4 / height : 0.01f, 0.03f);
        drawer->shapeScaleX = scale;
        drawer->shapeScaleY = scale * font.GetFitScale(g);
        drawer->rotationSin = points > 12 ? 0.5f : 0;
        drawer->rotationCos = points > 12 ? 0.866f : 1;
        drawer->strokeWidth[0] = points > 12 ? 3 : 0;
        drawer->SetOrigin(20.25f, 30.5f, target);
        drawer->DrawShape(font.GetOutline(g), 1, 2);
      }
    }
    drawer->Flush();
    drawer->rotationSin = 0, drawer->rotationCos = 1, drawer->strokeWidth[0] = 0;
    drawer->shapeScaleX = drawer->shapeScaleY = 1;
    // The spans were kept by outline address, and this font's outlines go with it.
    drawer->ClearSpanCache();
    // Text laid out with it, as the cache loads it.
    TTextGraphic text(str("AB<b>CD</b> <i>BA</i>\xC2\xAD" "DC"), 50, 50, 0, str("fuzz.mvec"), 12, TColor(1, 1, 1, 1));
    const TVec2 at(0, 0);
    text.Draw(&at, -1, 1, 1, target);
  }
  TFontCache::GetInstance().Clear();
  RegisterMemoryFile(str("fuzz.mvec"), nullptr, 0);
  return 0;
}
