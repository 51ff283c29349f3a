// Speed of the text layer on a 1024 x 768 page of markup (two sizes, outlined headings, bold and italic words,
// about 3,000 glyphs): layout, drawing with a cold and a warm span cache on the software device (the page in one
// place, as a game's text mostly stays, and moving a pixel every other frame, which takes each glyph from the
// span cache anew), next to FreeType rendering the same glyphs (same font, sizes, sub-pixel places, slant, weight
// and outline) to coverage and pixman compositing them: rendered each time, or kept in pixman's glyph cache and
// drawn through its glyph API (pixman_composite_glyphs_no_mask, a call for each run of glyphs of one colour), as a
// program drawing its text with pixman would. Before the timing both draw the page once and the pictures are
// compared: the rasterisers place edges differently (ours samples 4 x 4 per pixel, FreeType measures areas), so
// the check is the share of inked pixels that differ by more than a quarter of the range, with a limit that a page
// with misplaced, missing or unoutlined glyphs exceeds. The glyph API's page is checked against the same glyphs
// composited one by one: not a pixel may differ. A failed check fails the program.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_timing.h"
#include "core/render/d3d_renderer_impl.h"
#include "core/render/dx_texture_data.h"
#include "core/render/mini_vec_draw.h"
#include "core/render/mini_vec_font.h"
#include "core/render/renderer.h"
#include "core/render/text_graphic.h"
#include "platform/soft_device.h"

using namespace QB50;

namespace {

constexpr int kW = 1024, kH = 768;

std::string PageMarkup() {
  static const char* const kBody =
      "The ferry leaves the quay at dawn, when the fog still lies on the water and the lamps of the bridge "
      "burn <b>yellow</b> against the grey. Somewhere below the arches a bell rings twice; the keeper "
      "counts the boats, writes their names in the <i>harbour book</i> and waits for the tide to turn.";
  std::string page;
  for (int section = 1; section <= 6; ++section) {
    page += "<outline color=\"#C06020\" size=\"2\"><font size=\"30\">Chapter " + std::to_string(section) +
            ": the quay and the bridge</font></outline><br>";
    page += "<font size=\"15\">";
    page += kBody;
    page += " ";
    page += kBody;
    page += "</font><br pad=\"8\">";
  }
  return page;
}

// One glyph as the peer draws it: the character, its size (26.6 pixels per em), the outline ring (in pixels; 0
// for the letter itself), weight and slant, and where it goes (pen on the baseline, in quarter pixels).
struct PeerGlyph {
  unsigned code;
  long ppem;
  int outline;
  int bold;  // 26.6 pixels added around the letter; 0 for none
  bool italic;
  int x4, y4;
};

struct Coverage {
  std::vector<uint8_t> bits;
  int w = 0, h = 0, left = 0, top = 0, pitch = 0;
  pixman_image_t* image = nullptr;
};

class Peer {
 public:
  explicit Peer(const char* ttf) {
    FT_Init_FreeType(&lib_);
    FT_New_Face(lib_, ttf, 0, &face_);
    FT_Stroker_New(lib_, &stroker_);
    glyphCache_ = pixman_glyph_cache_create();
  }
  ~Peer() {
    pixman_glyph_cache_destroy(glyphCache_);
    for (auto& entry : cache_) pixman_image_unref(entry.second.image);
    FT_Stroker_Done(stroker_);
    FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  // Renders a glyph's coverage at a quarter-pixel place (its outline ring for outlined glyphs is an image of
  // its own), unhinted as our outlines are.
  Coverage Render(const PeerGlyph& g) {
    Coverage c;
    FT_Set_Char_Size(face_, 0, g.ppem, 72, 72);
    FT_Matrix slant = {0x10000, g.italic ? 0x10000 / 3 : 0, 0, 0x10000};
    FT_Vector shift = {(g.x4 & 3) * 16, -(g.y4 & 3) * 16};
    FT_Set_Transform(face_, &slant, &shift);
    if (FT_Load_Char(face_, g.code, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) return c;
    if (g.bold) FT_Outline_Embolden(&face_->glyph->outline, 2 * g.bold);
    FT_Glyph glyph;
    FT_Get_Glyph(face_->glyph, &glyph);
    if (g.outline) {
      FT_Stroker_Set(stroker_, g.outline * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
      FT_Glyph_StrokeBorder(&glyph, stroker_, 0, 1);
    }
    FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1);
    auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph);
    c.w = int(bitmap->bitmap.width), c.h = int(bitmap->bitmap.rows);
    c.left = bitmap->left, c.top = bitmap->top;
    c.pitch = (c.w + 3) & ~3;
    c.bits.assign(size_t(c.pitch) * std::max(c.h, 1), 0);
    for (int y = 0; y < c.h; ++y)
      std::copy_n(bitmap->bitmap.buffer + y * bitmap->bitmap.pitch, c.w, c.bits.begin() + y * c.pitch);
    FT_Done_Glyph(glyph);
    if (c.w > 0 && c.h > 0)
      c.image = pixman_image_create_bits(PIXMAN_a8, c.w, c.h, reinterpret_cast<uint32_t*>(c.bits.data()), c.pitch);
    return c;
  }
  // A hash table, as a program's glyph cache would be.
  const Coverage& Cached(const PeerGlyph& g) {
    auto found = cache_.find(Key(g));
    if (found != cache_.end()) return found->second;
    return cache_.emplace(Key(g), Render(g)).first->second;
  }
  // The glyphs of a list in pixman's own glyph cache, placed for pixman_composite_glyphs_no_mask: its fonts are
  // the size, ring, weight, slant and sub-pixel place, its glyphs the characters. Looked up each time, as a
  // program drawing its text through pixman's glyph API does; what the cache lacks is rendered and inserted.
  // outlined: for each glyph placed, whether it is an outline ring.
  void Place(const std::vector<PeerGlyph>& list, int dx4, std::vector<pixman_glyph_t>& out,
             std::vector<char>& outlined) {
    out.clear();
    outlined.clear();
    pixman_glyph_cache_freeze(glyphCache_);
    for (PeerGlyph g : list) {
      g.x4 += dx4;
      void* font = reinterpret_cast<void*>(uintptr_t(Key(g) >> 21) + 1);
      void* code = reinterpret_cast<void*>(uintptr_t(g.code) + 1);
      const void* glyph = pixman_glyph_cache_lookup(glyphCache_, font, code);
      if (!glyph) {
        const Coverage c = Render(g);
        if (!c.image) continue;
        glyph = pixman_glyph_cache_insert(glyphCache_, font, code, -c.left, c.top, c.image);
        pixman_image_unref(c.image);
      }
      out.push_back({g.x4 >> 2, g.y4 >> 2, glyph});
      outlined.push_back(g.outline != 0);
    }
    pixman_glyph_cache_thaw(glyphCache_);
  }
  pixman_glyph_cache_t* GlyphCache() const { return glyphCache_; }

 private:
  static uint64_t Key(const PeerGlyph& g) {
    return uint64_t(g.code) | uint64_t(g.ppem & 0xFFFF) << 21 | uint64_t(g.outline & 15) << 37 |
           uint64_t(g.bold & 0xFF) << 41 | uint64_t(g.italic) << 49 | uint64_t(g.x4 & 3) << 50 |
           uint64_t(g.y4 & 3) << 52;
  }

  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  FT_Stroker stroker_ = nullptr;
  std::unordered_map<uint64_t, Coverage> cache_;
  pixman_glyph_cache_t* glyphCache_ = nullptr;
};

void Composite(pixman_image_t* dst, pixman_image_t* colour, const Coverage& c, const PeerGlyph& g) {
  if (!c.image) return;
  pixman_image_composite32(PIXMAN_OP_OVER, colour, c.image, dst, 0, 0, 0, 0, (g.x4 >> 2) + c.left,
                           (g.y4 >> 2) - c.top, c.w, c.h);
}

int RoundHalfAway(float v) { return int(v < 0 ? v - 0.5f : v + 0.5f); }

// The share of inked pixels (not the background in either picture) whose colour channels differ by more than
// the tolerance.
double DifferingShare(const uint32_t* ours, int pitch, const std::vector<uint32_t>& peer, uint32_t background,
                      int tolerance) {
  size_t inked = 0, differ = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t a = ours[size_t(y) * pitch + x] & 0xFFFFFF, b = peer[size_t(y) * kW + x] & 0xFFFFFF;
      if (a == (background & 0xFFFFFF) && b == (background & 0xFFFFFF)) continue;
      ++inked;
      int largest = 0;
      for (int sh = 0; sh < 24; sh += 8) largest = std::max(largest, std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)));
      differ += largest > tolerance;
    }
  return inked ? double(differ) / double(inked) : 1.0;
}

}  // namespace

int main() {
  Gfx::PresentParameters pp;
  pp.BackBufferWidth = kW;
  pp.BackBufferHeight = kH;
  static Gfx::Ref<Gfx::SoftDevice> soft = Gfx::SoftDevice::Create(pp);
  TRendererPlatform platform;
  platform.device = [] { return static_cast<Gfx::Device*>(soft.Get()); };
  platform.hasDriver = [] { return true; };
  platform.shutdownFramework = [] {};
  TRendererImpl::SetPlatform(platform);
  Gfx::Ref<Gfx::Direct3D> d3d = Gfx::CreateSoftDirect3D();
  TDxTextureData::SelectTextureFormats(d3d.Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
  TRenderer* renderer = TRenderer::GetInstance();
  renderer->SetOption("initcache", "1");
  renderer->SetOption("width", "1024");
  renderer->SetOption("height", "768");
  renderer->GetImpl().SetScreenSize(kW, kH);
  renderer->PushClipRect(TRect(0, 0, kW, kH));
  renderer->SetViewport(TRect(0, 0, kW, kH));
  TZnMiniVecDraw* drawer = TZnMiniVecDraw::GetInstance();

  const str markup(PageMarkup().c_str());
  const TColor white(1, 1, 1, 1);
  std::unique_ptr<TTextGraphic> page(TTextGraphic::Create(markup, 1000, kH, 0, str("__DEFAULT"), 15, white));
  const TVec2 at(12, 0);

  // The peer draws the same characters at the same sizes and places: the pen walks each line as our drawing
  // does (outline pass, then the letters; the lean of italic runs), in quarter pixels from the line's origin.
  std::vector<PeerGlyph> glyphs;
  {
    float y = float(page->GetAnchorY()) + page->GetYOffset();
    for (const TTextLinePtr& line : page->GetLines()) {
      float pen = 0;
      bool lastItalic = false;
      for (const TTextRun& run : line->runs) {
        if (!run.font) continue;
        const float ascent = run.font->GetAscent(), descent = run.font->GetDescent();
        for (int pass = 0; pass < 2; ++pass) {
          const bool outlinePass = pass == 0;
          if (outlinePass && run.outlineSize == 0) continue;
          const int ox4 = int(4 * (at.x + line->startX + float(line->anchorX)));
          const int oy4 = int(4 * (at.y + float(line->baseline) * 0.25f + y));
          float local = pen;
          bool italic = lastItalic;
          if (run.italic != italic) {
            local += run.scale / 3 * (italic ? ascent : descent);
            italic = run.italic;
          }
          for (int i = run.start; i <= run.end; ++i) {
            const unsigned c = page->GetText().CharAt(i);
            const int g = run.font->FindGlyph(c);
            if (g < 0) continue;
            if (c != ' ') {
              PeerGlyph pg{c, std::lround(double(run.scale) * 25 * 64), outlinePass ? int(run.outlineSize) : 0,
                           run.bold ? int(std::lround(run.size * 0.0125 * 64)) : 0, run.italic,
                           ox4 + RoundHalfAway(local), oy4};
              glyphs.push_back(pg);
            }
            local += run.font->GetAdvance(g) * run.scale;
          }
          if (!outlinePass) pen = local, lastItalic = italic;
        }
      }
      y += float(line->height);
    }
  }

  auto drawPageAt = [&](const TVec2& where) {
    renderer->BeginDraw();
    renderer->FillRect(TRect(0, 0, kW, kH), TColor(0.1f, 0.12f, 0.16f, 1));
    renderer->Begin2d();
    page->Draw(&where, kH, 1, 1, TTexturePtr());
    renderer->End2d();
    renderer->EndDraw(0);
  };
  auto drawPage = [&] { drawPageAt(at); };
  // The page a pixel to the right every other frame: a page that moves is laid out glyph by glyph each time.
  int frames = 0;
  auto drawMovingPage = [&] { drawPageAt(TVec2(at.x + float(++frames & 1), at.y)); };

  std::vector<uint32_t> pixels(size_t(kW) * kH);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, pixels.data(), kW * 4);
  pixman_color_t whiteColour = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, outlineColour = {0xC0C0, 0x6060, 0x2020, 0xFFFF};
  pixman_image_t* whiteSource = pixman_image_create_solid_fill(&whiteColour);
  pixman_image_t* outlineSource = pixman_image_create_solid_fill(&outlineColour);
  // Our page once: its background is the peer's.
  drawPage();
  const Gfx::SoftFrame frame = soft->BackBuffer();
  const uint32_t background = frame.pixels[size_t(kH - 1) * frame.pitch + kW - 1] | 0xFF000000u;
  auto peerClear = [&] { std::fill(pixels.begin(), pixels.end(), background); };
  Peer peer(DEJAVU_SANS_TTF);
  auto peerDraw = [&](bool cached) {
    peerClear();
    for (const PeerGlyph& g : glyphs) {
      pixman_image_t* source = g.outline ? outlineSource : whiteSource;
      if (cached) {
        Composite(dst, source, peer.Cached(g), g);
      } else {
        Coverage c = peer.Render(g);
        Composite(dst, source, c, g);
        if (c.image) pixman_image_unref(c.image);
      }
    }
  };

  // The page moved by whole pixels, from the cache.
  auto peerDrawMoved = [&](int dx4) {
    peerClear();
    for (const PeerGlyph& placed : glyphs) {
      PeerGlyph g = placed;
      g.x4 += dx4;
      Composite(dst, g.outline ? outlineSource : whiteSource, peer.Cached(g), g);
    }
  };

  // The same glyphs through pixman's glyph API: one composite for each run of glyphs of one colour, in order.
  std::vector<pixman_glyph_t> placed;
  std::vector<char> outlined;
  auto peerGlyphsDraw = [&](int dx4) {
    peerClear();
    peer.Place(glyphs, dx4, placed, outlined);
    for (size_t start = 0, end; start < placed.size(); start = end) {
      for (end = start + 1; end < placed.size() && outlined[end] == outlined[start];) ++end;
      pixman_composite_glyphs_no_mask(PIXMAN_OP_OVER, outlined[start] ? outlineSource : whiteSource, dst, 0, 0, 0,
                                      0, peer.GlyphCache(), int(end - start), placed.data() + start);
    }
  };
  // The glyph API draws the picture of the glyph-by-glyph composites, pixel for pixel.
  auto pixelsDiffering = [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  };
  peerDraw(true);
  const std::vector<uint32_t> oneByOne = pixels;
  peerGlyphsDraw(0);
  const size_t apiDiffer = pixelsDiffering(oneByOne, pixels);
  peerDrawMoved(4);
  const std::vector<uint32_t> movedOneByOne = pixels;
  peerGlyphsDraw(4);
  const size_t apiMovedDiffer = pixelsDiffering(movedOneByOne, pixels);
  const bool apiSame = apiDiffer == 0 && apiMovedDiffer == 0;

  // The output check, on the page both drew once.
  constexpr int kTolerance = 64;
  constexpr double kAllowedShare = 0.10;
  peerDraw(true);
  const double share = DifferingShare(frame.pixels, int(frame.pitch), pixels, background, kTolerance);
  // The moved page, checked the same way.
  drawMovingPage();
  peerDrawMoved(4);
  const double movedShare = DifferingShare(frame.pixels, int(frame.pitch), pixels, background, kTolerance);
  const bool same = share <= kAllowedShare, movedSame = movedShare <= kAllowedShare;
  char check[160], movedCheck[160];
  std::snprintf(check, sizeof check, "%.2f%% of inked pixels differ by more than %d levels (limit %.0f%%): %s",
                share * 100, kTolerance, kAllowedShare * 100, same ? "same" : "DIFFERENT");
  std::snprintf(movedCheck, sizeof movedCheck,
                "%.2f%% of inked pixels differ by more than %d levels (limit %.0f%%): %s", movedShare * 100,
                kTolerance, kAllowedShare * 100, movedSame ? "same" : "DIFFERENT");

  const double layout = Bench::TimeMs([&] { page.reset(TTextGraphic::Create(markup, 1000, kH, 0, str("__DEFAULT"), 15, white)); });
  const double cold = Bench::TimeMs([&] {
    drawer->ClearSpanCache();
    drawPage();
  });
  const double peerCold = Bench::TimeMs([&] { peerDraw(false); });
  const double peerWarm = Bench::TimeMs([&] { peerDraw(true); });
  // Ours and the glyph API's peer in turns.
  const Bench::TwoTimes cached = Bench::TimeInTurnsMs(drawPage, [&] { peerGlyphsDraw(0); });
  const double warm = cached.first, apiWarm = cached.second;
  int peerFrames = 0;
  const Bench::TwoTimes moved =
      Bench::TimeInTurnsMs(drawMovingPage, [&] { peerGlyphsDraw(4 * (++peerFrames & 1)); });
  const double moving = moved.first, apiMoving = moved.second;

  char apiCheck[120];
  std::snprintf(apiCheck, sizeof apiCheck, "pixman's glyph API against glyph-by-glyph composites: %zu + %zu pixels differ: %s",
                apiDiffer, apiMovedDiffer, apiSame ? "same" : "DIFFERENT");
  std::printf("text page, 1024 x 768, %zu glyph images in %d lines, two sizes, outlined headings\n", glyphs.size(),
              page->GetLineCount());
  std::printf("peer check: %s\n", apiCheck);
  std::printf("workload text_layout: ours %.3f ms\n", layout);
  std::printf("workload text_draw_uncached: ours %.3f ms, FreeType + pixman %.3f ms, output check: %s, speedup %.2f\n",
              cold, peerCold, check, peerCold / cold);
  std::printf("workload text_draw_cached: ours %.3f ms, pixman glyph cache + pixman_composite_glyphs_no_mask %.3f ms "
              "(a hash map and a composite per glyph: %.3f ms), output check: %s, speedup %.2f\n",
              warm, apiWarm, peerWarm, check, apiWarm / warm);
  std::printf("workload text_draw_moving: ours %.3f ms, pixman glyph cache + pixman_composite_glyphs_no_mask %.3f ms, "
              "output check: %s, speedup %.2f\n",
              moving, apiMoving, movedCheck, apiMoving / moving);
  Bench::Goal("text_draw_cached", "speed-up over FreeType glyphs in pixman's glyph cache (ms a page)", warm, apiWarm,
              apiWarm / warm, ">=1.5", same && apiSame);

  pixman_image_unref(whiteSource);
  pixman_image_unref(outlineSource);
  pixman_image_unref(dst);
  page.reset();
  TZnMiniVecDraw::DestroyInstance();
  TFontCache::DestroyInstance();
  TRenderer::DestroyInstance();
  TRendererImpl::SetPlatform(TRendererPlatform());
  soft.Reset();
  if (!same || !movedSame) std::printf("text bench: the peer's page differs from ours\n");
  if (!apiSame) std::printf("text bench: pixman's glyph API draws another page than its glyph-by-glyph composites\n");
  return same && movedSame && apiSame ? 0 : 1;
}
