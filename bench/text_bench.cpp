// Speed of the text layer on a 1024 x 768 page of markup (two sizes, outlined headings, about 3,000 glyphs):
// layout, drawing with a cold and a warm span cache on the software device, next to FreeType rendering the
// same glyphs to coverage and pixman compositing them (rendered each time, and from a glyph cache).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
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
    page += "<outline color=\"#203040\" size=\"2\"><font size=\"30\">Chapter " + std::to_string(section) +
            ": the quay and the bridge</font></outline><br>";
    page += "<font size=\"15\">";
    page += kBody;
    page += " ";
    page += kBody;
    page += "</font><br pad=\"8\">";
  }
  return page;
}

// One glyph as the peer draws it: the character, its pixel size, whether it is outlined, where it goes.
struct PeerGlyph {
  unsigned code;
  int size;
  bool outline;
  int x, y;  // baseline pen in pixels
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
  }
  ~Peer() {
    for (auto& entry : cache_) pixman_image_unref(entry.second.image);
    FT_Stroker_Done(stroker_);
    FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  // Renders a glyph's coverage (its outline ring under it for outlined glyphs is a second image).
  Coverage Render(unsigned code, int size, bool stroke) {
    Coverage c;
    FT_Set_Pixel_Sizes(face_, 0, FT_UInt(size * 0.8));
    if (FT_Load_Char(face_, code, FT_LOAD_NO_BITMAP)) return c;
    FT_Glyph glyph;
    FT_Get_Glyph(face_->glyph, &glyph);
    if (stroke) {
      FT_Stroker_Set(stroker_, 2 * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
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
  const Coverage& Cached(unsigned code, int size, bool stroke) {
    auto key = std::make_tuple(code, size, stroke);
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    return cache_.emplace(key, Render(code, size, stroke)).first->second;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  FT_Stroker stroker_ = nullptr;
  std::map<std::tuple<unsigned, int, bool>, Coverage> cache_;
};

void Composite(pixman_image_t* dst, pixman_image_t* colour, const Coverage& c, int x, int y) {
  if (!c.image) return;
  pixman_image_composite32(PIXMAN_OP_OVER, colour, c.image, dst, 0, 0, 0, 0, x + c.left, y - c.top, c.w, c.h);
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

  // The peer draws the same characters at the same sizes on the same lines.
  std::vector<PeerGlyph> glyphs;
  {
    Peer metrics(DEJAVU_SANS_TTF);
    (void)metrics;
    float y = 0;
    for (const TTextLinePtr& line : page->GetLines()) {
      float x = 12 + line->startX + float(line->anchorX);
      for (const TTextRun& run : line->runs) {
        for (int i = run.start; i <= run.end; ++i) {
          const unsigned c = page->GetText().CharAt(i);
          const int g = run.font->FindGlyph(c);
          if (g < 0) continue;
          const float advance = run.font->GetAdvance(g) * run.scale / 4;
          if (c != ' ') glyphs.push_back({c, run.size, run.outlineSize > 0, int(x), int(y + float(line->baseline) / 4)});
          x += advance;
        }
      }
      y += float(line->height);
    }
  }

  const TVec2 at(12, 0);
  auto drawPage = [&] {
    renderer->BeginDraw();
    renderer->FillRect(TRect(0, 0, kW, kH), TColor(0.1f, 0.12f, 0.16f, 1));
    renderer->Begin2d();
    page->Draw(&at, kH, 1, 1, TTexturePtr());
    renderer->End2d();
    renderer->EndDraw(0);
  };

  std::vector<uint32_t> pixels(size_t(kW) * kH);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, pixels.data(), kW * 4);
  pixman_color_t whiteColour = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, darkColour = {0x2020, 0x3030, 0x4040, 0xFFFF};
  pixman_image_t* whiteSource = pixman_image_create_solid_fill(&whiteColour);
  pixman_image_t* darkSource = pixman_image_create_solid_fill(&darkColour);
  auto peerClear = [&] { std::fill(pixels.begin(), pixels.end(), 0xFF1A1F29u); };
  Peer peer(DEJAVU_SANS_TTF);
  auto peerDraw = [&](bool cached) {
    peerClear();
    for (const PeerGlyph& g : glyphs) {
      if (g.outline) {
        if (cached) {
          Composite(dst, darkSource, peer.Cached(g.code, g.size, true), g.x, g.y);
        } else {
          Coverage c = peer.Render(g.code, g.size, true);
          Composite(dst, darkSource, c, g.x, g.y);
          if (c.image) pixman_image_unref(c.image);
        }
      }
      if (cached) {
        Composite(dst, whiteSource, peer.Cached(g.code, g.size, false), g.x, g.y);
      } else {
        Coverage c = peer.Render(g.code, g.size, false);
        Composite(dst, whiteSource, c, g.x, g.y);
        if (c.image) pixman_image_unref(c.image);
      }
    }
  };

  const double layout = Bench::TimeMs([&] { page.reset(TTextGraphic::Create(markup, 1000, kH, 0, str("__DEFAULT"), 15, white)); });
  const double cold = Bench::TimeMs([&] {
    drawer->ClearSpanCache();
    drawPage();
  });
  const double warm = Bench::TimeMs(drawPage);
  const double peerCold = Bench::TimeMs([&] { peerDraw(false); });
  const double peerWarm = Bench::TimeMs([&] { peerDraw(true); });

  std::printf("text page, 1024 x 768, %zu glyphs in %d lines, two sizes, outlined headings\n", glyphs.size(),
              page->GetLineCount());
  std::printf("workload text_layout: ours %.3f ms\n", layout);
  std::printf("workload text_draw_uncached: ours %.3f ms, FreeType + pixman %.3f ms, speedup %.2f\n", cold, peerCold,
              peerCold / cold);
  std::printf("workload text_draw_cached: ours %.3f ms, FreeType cache + pixman %.3f ms, speedup %.2f\n", warm, peerWarm,
              peerWarm / warm);

  pixman_image_unref(whiteSource);
  pixman_image_unref(darkSource);
  pixman_image_unref(dst);
  page.reset();
  TZnMiniVecDraw::DestroyInstance();
  TFontCache::DestroyInstance();
  TRenderer::DestroyInstance();
  TRendererImpl::SetPlatform(TRendererPlatform());
  soft.Reset();
  return 0;
}
