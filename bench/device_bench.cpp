// Speed of the software graphics device on standard 1024 x 768 workloads, next to pixman doing the same
// composites in its fastest fair form (premultiplied sources, its exact operator for each blend mode). Before a
// workload is timed, both draw it once over the same picture and their outputs are compared; the check is
// printed beside the ratio and a failed check fails the program. Ours and the peer are timed in turns (see
// bench_timing.h). Prints, per workload, milliseconds per frame, megapixels per second, the check and the ratio.
#include <immintrin.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/soft_device.h"
#include "platform/soft_spans.h"
#include "tests/platform/renderer_states.h"

namespace {

using namespace Gfx;

constexpr int kW = 1024, kH = 768;

struct Vertex2d {
  float x, y, z;
  uint32_t color;
  float u, v;
};

// An image with its pixels both in a device texture and in a pixman image.
struct Image {
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  std::vector<uint32_t> premultiplied;  // what pixman blends with (its a8r8g8b8 is premultiplied)
  std::vector<uint32_t> alphaOnly;      // the alpha of each pixel with a black colour (premultiplied)
  Ref<Texture> texture;
  pixman_image_t* pix = nullptr;        // the stored pixels as they are: for copies and component-alpha masks
  pixman_image_t* pixP = nullptr;       // premultiplied: for blends
  pixman_image_t* pixAlpha = nullptr;   // alpha alone: for sums of alpha
};

uint32_t Premultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  auto ch = [&](int sh) { return ((((p >> sh) & 0xFF) * a + 127) / 255) << sh; };
  return (a << 24) | ch(16) | ch(8) | ch(0);
}

Image MakeImage(Device* d, int w, int h, int kind, uint32_t seed) {
  Image im;
  im.w = w, im.h = h;
  im.pixels.resize(size_t(w) * h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = (rng() & 0x00FFFFFF);
      uint32_t a = 255;
      if (kind == 1) {  // a sprite: clear outside a disc, opaque inside, a soft rim
        double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
        double r = std::sqrt(dx * dx + dy * dy) * 2;
        a = r >= 1 ? 0 : (r < 0.8 ? 255 : uint32_t((1 - r) / 0.2 * 255));
      } else if (kind == 2) {  // a translucent layer
        a = 96 + (x + y) % 64;
      }
      im.pixels[size_t(y) * w + x] = (a << 24) | c;
    }
  d->CreateTexture(w, h, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, im.texture.Out());
  LockedRect lr;
  im.texture->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < h; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &im.pixels[size_t(y) * w], w * 4);
  im.texture->UnlockRect(0);
  im.pix = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, im.pixels.data(), w * 4);
  im.premultiplied.resize(im.pixels.size());
  im.alphaOnly.resize(im.pixels.size());
  for (size_t i = 0; i < im.pixels.size(); ++i) {
    im.premultiplied[i] = Premultiply(im.pixels[i]);
    im.alphaOnly[i] = im.pixels[i] & 0xFF000000u;
  }
  im.pixP = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, im.premultiplied.data(), w * 4);
  im.pixAlpha = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, im.alphaOnly.data(), w * 4);
  return im;
}

// --- Our side: the states and vertices the 2D renderer sends

void SetupDevice(Device* d) {
  soft_test::PixelProjection(d, float(kW), float(kH));
  d->SetRenderState(RS_CULLMODE, CULL_NONE);
  d->SetRenderState(RS_LIGHTING, 0);
  d->SetFVF(0x142);
  d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
  d->SetTextureStageState(0, TSS_COLORARG2, TA_CURRENT);
  d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
  d->SetTextureStageState(0, TSS_ALPHAARG2, TA_CURRENT);
}

void Mode(Device* d, bool blend, uint32_t filter) {
  d->SetRenderState(RS_ALPHABLENDENABLE, blend);
  d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
  d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
  d->SetTextureStageState(0, TSS_ALPHAARG1, blend ? TA_TEXTURE : TA_TFACTOR);
  d->SetTextureStageState(0, TSS_ALPHAOP, blend ? TOP_MODULATE : TOP_SELECTARG1);
  d->SetSamplerState(0, SAMP_MAGFILTER, filter);
  d->SetSamplerState(0, SAMP_MINFILTER, filter);
}

// The states of one of the renderer's blend modes (W: write alpha, B: blend alpha), as it sets them.
void RendererBlendMode(Device* d, int mode, bool W, bool B) {
  soft_test::SetRendererBlendStates(d, mode, W, B);
  d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
  d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
  d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
  d->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
}

// Quads batched as the renderer's draw cache sends them: one triangle list (0 1 2, 0 2 3 per quad)
// for every run of quads with the same texture and states.
std::vector<Vertex2d> batch;

void Sprite(Device*, float cx, float cy, float w, float h, float angle, uint32_t color) {
  float c = std::cos(angle), s = std::sin(angle);
  float hx[4] = {-w / 2, w / 2, w / 2, -w / 2}, hy[4] = {-h / 2, -h / 2, h / 2, h / 2};
  float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  Vertex2d q[4];
  for (int i = 0; i < 4; ++i) q[i] = {cx + hx[i] * c - hy[i] * s, cy + hx[i] * s + hy[i] * c, 0.1f, color, us[i], vs[i]};
  for (int i : {0, 1, 2, 0, 2, 3}) batch.push_back(q[i]);
}

void Flush(Device* d) {
  if (!batch.empty()) d->DrawPrimitiveUP(PT_TRIANGLELIST, uint32_t(batch.size() / 3), batch.data(), sizeof(Vertex2d));
  batch.clear();
}

// --- pixman side

void PixCopy(pixman_image_t* dst, const Image& im, int x, int y) {
  pixman_image_composite32(PIXMAN_OP_SRC, im.pix, nullptr, dst, 0, 0, 0, 0, x, y, im.w, im.h);
}
void PixOver(pixman_image_t* dst, const Image& im, int x, int y) {
  pixman_image_composite32(PIXMAN_OP_OVER, im.pixP, nullptr, dst, 0, 0, 0, 0, x, y, im.w, im.h);
}
// A sprite scaled and rotated about its centre, bilinear, composited over the box it covers.
void PixTransformed(pixman_image_t* dst, const Image& im, float cx, float cy, float w, float h, float angle,
                    pixman_op_t op) {
  pixman_image_t* src = op == PIXMAN_OP_SRC ? im.pix : im.pixP;
  pixman_f_transform_t f;
  pixman_f_transform_init_identity(&f);
  // Built as the image-to-screen mapping; pixman wants the screen-to-image one, the reverse.
  pixman_f_transform_t rev;
  pixman_f_transform_init_identity(&rev);
  pixman_f_transform_translate(&f, &rev, -im.w / 2.0, -im.h / 2.0);
  pixman_f_transform_scale(&f, &rev, w / im.w, h / im.h);
  pixman_f_transform_rotate(&f, &rev, std::cos(angle), std::sin(angle));
  pixman_f_transform_translate(&f, &rev, cx, cy);
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &rev);
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  float r = std::sqrt(w * w + h * h) / 2;
  int x0 = std::max(0, int(cx - r)), y0 = std::max(0, int(cy - r));
  int x1 = std::min(kW, int(cx + r) + 1), y1 = std::min(kH, int(cy + r) + 1);
  if (x0 < x1 && y0 < y1) pixman_image_composite32(op, src, nullptr, dst, x0, y0, 0, 0, x0, y0, x1 - x0, y1 - y0);
  pixman_image_set_transform(src, nullptr);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
}

// The memory's floor for a layer of 64 x 64 tiles drawn tile by tile (the order its batch comes in): the least work
// that reads and writes what the layer's blends read and write, in that order. Every row of every tile is read from
// the tile and from the target, one instruction between, and written back; no kernel that keeps the order can go
// under its time, whatever its arithmetic.
__attribute__((target("avx2"))) void TileLayerFloor(uint32_t* target, const uint32_t* tile) {
  for (int y = 0; y < kH; y += 64)
    for (int x = 0; x < kW; x += 64)
      for (int row = 0; row < 64; ++row) {
        uint32_t* out = target + size_t(y + row) * kW + x;
        const uint32_t* in = tile + size_t(row) * 64;
        for (int i = 0; i < 64; i += 8) {
          const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
          const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i));
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_adds_epu8(s, d));
        }
      }
}

// The same reads and writes in row order: each target row once, from left to right, every tile's row in turn.
// What a layer drawn row by row across its quads can reach.
__attribute__((target("avx2"))) void RowLayerFloor(uint32_t* target, const uint32_t* tile) {
  for (int y = 0; y < kH; ++y) {
    const uint32_t* in = tile + size_t(y % 64) * 64;
    uint32_t* row = target + size_t(y) * kW;
    for (int x = 0; x < kW; x += 64)
      for (int i = 0; i < 64; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x + i), _mm256_adds_epu8(s, d));
      }
  }
}

// The floor of the copy modes, a layer of 64 x 64 tiles copied: the same reads and writes in row order, each tile's
// row copied over the target's row. Keeping the target's alpha (mode 5) also reads the target, as the mode must.
__attribute__((target("avx2"))) void RowCopyFloor(uint32_t* target, const uint32_t* tile, bool keepAlpha) {
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  for (int y = 0; y < kH; ++y) {
    const uint32_t* in = tile + size_t(y % 64) * 64;
    uint32_t* row = target + size_t(y) * kW;
    for (int x = 0; x < kW; x += 64)
      for (int i = 0; i < 64; i += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        if (keepAlpha)
          s = _mm256_blendv_epi8(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + i)), alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x + i), s);
      }
  }
}

// The floor of a layer the size of the screen blended over it: each pixel of the source and of the target read,
// one instruction between, and the target written, row by row.
__attribute__((target("avx2"))) void ScreenLayerFloor(uint32_t* target, const uint32_t* layer) {
  for (size_t i = 0; i < size_t(kW) * kH; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + i));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(target + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i), _mm256_adds_epu8(s, d));
  }
}

struct Workload {
  const char* name;
  double pixels;  // pixels composited per frame
  std::function<void()> ours, pixman;
  double goal = 0;  // the speed-up over pixman it should reach (0: keep what it has)
  bool copies = false;  // a copy: bounded by memory, its goal is memcpy's time
  // The check: the channels compared, and the share of pixels allowed to differ by more than one level (0 for
  // draws both place the same way; rotated and scaled edges are placed differently by the two rasterisers).
  uint32_t channels = 0x00FFFFFFu;
  double allowedShare = 0;
  int tolerance = 1;  // with a share: the levels a pixel may differ by before it counts as different
  bool tileLayer = false;  // a layer of 64 x 64 tiles: its memory floor is printed beside it
  bool keepsAlpha = false;  // a copy that keeps the target's alpha
};

// Where two pictures differ: the largest difference of a compared channel, and the share of pixels with a
// difference over `tolerance` levels.
struct Difference {
  int largest = 0;
  double share = 0;
};

Difference Compare(const uint32_t* a, const uint32_t* b, size_t n, uint32_t channels, int tolerance) {
  Difference d;
  size_t over = 0;
  for (size_t i = 0; i < n; ++i) {
    int worst = 0;
    for (int sh = 0; sh < 32; sh += 8) {
      if (!((channels >> sh) & 0xFF)) continue;
      worst = std::max(worst, std::abs(int((a[i] >> sh) & 0xFF) - int((b[i] >> sh) & 0xFF)));
    }
    d.largest = std::max(d.largest, worst);
    if (worst > tolerance) ++over;
  }
  d.share = n ? double(over) / double(n) : 0;
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  // An optional argument runs only the workloads whose names contain it.
  const char* only = argc > 1 ? argv[1] : nullptr;
  PresentParameters pp;
  pp.BackBufferWidth = kW;
  pp.BackBufferHeight = kH;
  pp.BackBufferFormat = FMT_A8R8G8B8;  // the alpha modes write it
  Ref<SoftDevice> dev = SoftDevice::Create(pp);
  Device* d = dev.Get();
  SetupDevice(d);
  std::vector<uint32_t> pixDst(size_t(kW) * kH, 0xFF202020u);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, pixDst.data(), kW * 4);
  // The picture both draw over for the check: noise with partly transparent pixels (the alpha modes change it).
  std::vector<uint32_t> ground(size_t(kW) * kH);
  {
    std::mt19937 noise(99);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        ground[size_t(y) * kW + x] = (uint32_t(64 + (x * 7 + y * 3) % 192) << 24) | (noise() & 0x00FFFFFFu);
  }
  const SoftFrame frame = dev->BackBuffer();
  auto setGround = [&] {
    // The back buffer is the device's memory; the check writes its picture there directly.
    uint32_t* back = const_cast<uint32_t*>(frame.pixels);
    for (int y = 0; y < kH; ++y) std::memcpy(back + size_t(y) * frame.pitch, &ground[size_t(y) * kW], kW * 4);
    pixDst = ground;
  };
  auto ourPicture = [&] {
    std::vector<uint32_t> out(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y) std::memcpy(&out[size_t(y) * kW], frame.pixels + size_t(y) * frame.pitch, kW * 4);
    return out;
  };

  Image background = MakeImage(d, kW, kH, 0, 1);
  Image layer = MakeImage(d, kW, kH, 2, 2);
  Image small = MakeImage(d, 640, 480, 0, 3);
  Image sprite64 = MakeImage(d, 64, 64, 1, 4);
  std::vector<Image> sprites;
  for (int s : {32, 48, 64, 96, 128, 192, 256}) sprites.push_back(MakeImage(d, s, s, 1, 10 + s));

  std::mt19937 rng(42);
  struct Pos {
    int x, y;
  };
  std::vector<Pos> pos64(1000);
  for (Pos& p : pos64) p = {int(rng() % (kW - 64)), int(rng() % (kH - 64))};
  struct Span {
    int x, y, w;
  };
  std::vector<Span> spans(5000);
  for (Span& s : spans) s = {int(rng() % (kW - 40)), int(rng() % kH), int(2 + rng() % 38)};
  double spanPixels = 0;
  for (const Span& s : spans) spanPixels += s.w;
  const uint32_t textColor = 0xC0FFF0E0u;
  pixman_color_t pixText = {0xFFFF * 0xC0 / 0xFF, 0xF0F0 * 0xC0 / 0xFF, 0xE0E0 * 0xC0 / 0xFF, 0xC0C0};

  // The typical scene: 180 sprites at their own size, 10 scaled, 10 rotated, 500 text spans.
  struct SceneSprite {
    int image;
    float cx, cy, w, h, angle;
  };
  std::vector<SceneSprite> scene;
  double scenePixels = double(kW) * kH + 500 * 20;
  for (int i = 0; i < 200; ++i) {
    int im = int(rng() % 5);  // 32 .. 128
    float w = float(sprites[im].w), h = float(sprites[im].h), angle = 0;
    if (i >= 180 && i < 190) w *= 1.5f, h *= 1.25f;
    if (i >= 190) angle = 0.3f + 0.1f * (i - 190);
    float cx = float(int(w / 2 + rng() % int(kW - w))), cy = float(int(h / 2 + rng() % int(kH - h)));
    scene.push_back({im, cx, cy, w, h, angle});
    scenePixels += double(w) * h;
  }

  auto drawSprites = [&](const std::vector<SceneSprite>& list) {
    for (const SceneSprite& s : list) {
      d->SetTexture(0, sprites[s.image].texture.Get());
      d->SetSamplerState(0, SAMP_MAGFILTER, (s.angle != 0 || s.w != sprites[s.image].w) ? TEXF_LINEAR : TEXF_POINT);
      Sprite(d, s.cx, s.cy, s.w, s.h, s.angle, 0xFFFFFFFFu);
      Flush(d);  // each sprite of the scene has its own texture
    }
  };
  auto drawSpans = [&](size_t n) {
    d->SetTexture(0, nullptr);
    for (size_t i = 0; i < n; ++i) {
      const Span& s = spans[i];
      Sprite(d, s.x + s.w / 2.0f, s.y + 0.5f, float(s.w), 1, 0, textColor);
    }
    Flush(d);
  };
  auto pixSpans = [&](size_t n) {
    std::vector<pixman_rectangle16_t> rects(n);
    for (size_t i = 0; i < n; ++i)
      rects[i] = {int16_t(spans[i].x), int16_t(spans[i].y), uint16_t(spans[i].w), 1};
    pixman_image_fill_rectangles(PIXMAN_OP_OVER, dst, &pixText, int(n), rects.data());
  };

  // A 1024 x 768 layer of 64 x 64 alpha sprites in each of the renderer's blend modes, beside pixman's exact
  // equivalent of it: OVER and ADD of the premultiplied sprite, the colour products as component-alpha
  // OUT_REVERSE (d (1 - s)) and IN_REVERSE (d s) with the sprite as the mask, the plain copy as SRC, the alpha
  // sum as ADD of the sprite's alpha alone, colour over with alpha summed as that ADD followed by OVER through a
  // mask that spares alpha. Copying the colour while keeping alpha has no pixman operator: its peer is a plain
  // loop. Modes that keep the destination's alpha are compared on colour alone.
  enum class Peer { Op, ColourMask, AlphaSum, OverAlphaSum, KeepAlphaLoop };
  struct BlendWorkload {
    const char* name;
    int mode;
    bool W, B;
    pixman_op_t op;
    Peer peer;
    uint32_t channels;
  } blendWork[] = {{"mode0_alpha", 0, false, false, PIXMAN_OP_OVER, Peer::Op, 0x00FFFFFFu},
                   {"mode1_opaque", 1, false, false, PIXMAN_OP_SRC, Peer::Op, 0xFFFFFFFFu},
                   {"mode2_additive", 2, false, false, PIXMAN_OP_ADD, Peer::Op, 0x00FFFFFFu},
                   {"mode3_darken", 3, false, false, PIXMAN_OP_OUT_REVERSE, Peer::ColourMask, 0x00FFFFFFu},
                   {"mode4_multiply", 4, false, false, PIXMAN_OP_IN_REVERSE, Peer::ColourMask, 0x00FFFFFFu},
                   {"mode5_copy_keep_alpha", 5, false, false, PIXMAN_OP_SRC, Peer::KeepAlphaLoop, 0xFFFFFFFFu},
                   {"mode6_alpha_only", 6, true, false, PIXMAN_OP_ADD, Peer::AlphaSum, 0xFFFFFFFFu},
                   {"mode6_blend_add_alpha", 6, true, true, PIXMAN_OP_OVER, Peer::OverAlphaSum, 0xFFFFFFFFu}};
  const pixman_color_t opaqueWhite = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, colourOnly = {0xFFFF, 0xFFFF, 0xFFFF, 0};
  pixman_image_t* whiteSource = pixman_image_create_solid_fill(&opaqueWhite);
  pixman_image_t* spareAlpha = pixman_image_create_solid_fill(&colourOnly);
  pixman_image_set_component_alpha(spareAlpha, 1);
  pixman_image_t* spriteMask = pixman_image_create_bits(PIXMAN_a8r8g8b8, 64, 64, sprite64.pixels.data(), 64 * 4);
  pixman_image_set_component_alpha(spriteMask, 1);

  std::vector<Workload> work = {
      {"opaque_copy", double(kW) * kH,
       [&] {
         Mode(d, false, TEXF_POINT);
         d->SetTexture(0, background.texture.Get());
         Sprite(d, kW / 2.0f, kH / 2.0f, kW, kH, 0, 0xFFFFFFFFu);
         Flush(d);
       },
       [&] { PixCopy(dst, background, 0, 0); }, 0, true, 0xFFFFFFFFu},
      {"sprites_64x64_alpha", 1000.0 * 64 * 64,
       [&] {
         Mode(d, true, TEXF_POINT);
         d->SetTexture(0, sprite64.texture.Get());
         for (const Pos& p : pos64) Sprite(d, p.x + 32.0f, p.y + 32.0f, 64, 64, 0, 0xFFFFFFFFu);
         Flush(d);
       },
       [&] {
         for (const Pos& p : pos64) PixOver(dst, sprite64, p.x, p.y);
       },
       // Overlapping sprites add up the one-level roundings of the two.
       1.5, false, 0x00FFFFFFu, 0.01},
      {"alpha_layer", double(kW) * kH,
       [&] {
         Mode(d, true, TEXF_POINT);
         d->SetTexture(0, layer.texture.Get());
         Sprite(d, kW / 2.0f, kH / 2.0f, kW, kH, 0, 0xFFFFFFFFu);
         Flush(d);
       },
       [&] { PixOver(dst, layer, 0, 0); }, 1.5},
      {"bilinear_scaled", double(kW) * kH,
       [&] {
         Mode(d, false, TEXF_LINEAR);
         d->SetTexture(0, small.texture.Get());
         Sprite(d, kW / 2.0f, kH / 2.0f, kW, kH, 0, 0xFFFFFFFFu);
         Flush(d);
       },
       [&] { PixTransformed(dst, small, kW / 2.0f, kH / 2.0f, kW, kH, 0, PIXMAN_OP_SRC); }, 1.5, false,
       0x00FFFFFFu, 0.01},
      {"text_spans_5000", spanPixels,
       [&] {
         Mode(d, true, TEXF_POINT);
         drawSpans(spans.size());
       },
       [&] { pixSpans(spans.size()); }, 1.5},
      {"typical_scene", scenePixels,
       [&] {
         Mode(d, false, TEXF_POINT);
         d->SetTexture(0, background.texture.Get());
         Sprite(d, kW / 2.0f, kH / 2.0f, kW, kH, 0, 0xFFFFFFFFu);
         Flush(d);
         Mode(d, true, TEXF_POINT);
         drawSprites(scene);
         drawSpans(500);
       },
       [&] {
         PixCopy(dst, background, 0, 0);
         for (const SceneSprite& s : scene) {
           const Image& im = sprites[s.image];
           if (s.angle == 0 && s.w == im.w)
             PixOver(dst, im, int(s.cx - s.w / 2), int(s.cy - s.h / 2));
           else
             PixTransformed(dst, im, s.cx, s.cy, s.w, s.h, s.angle, PIXMAN_OP_OVER);
         }
         pixSpans(500);
       },
       // The rotated and scaled sprites: their edges fall on other pixels, and pixman's bilinear weights have
       // 7 bits where ours have 8, so the check counts differences over 8 levels.
       1.5, false, 0x00FFFFFFu, 0.01, 8},
  };
  // The layer's batch, made once as the renderer's draw cache hands it over.
  for (int y = 0; y < kH; y += 64)
    for (int x = 0; x < kW; x += 64) Sprite(d, x + 32.0f, y + 32.0f, 64, 64, 0, 0xFFFFFFFFu);
  const std::vector<Vertex2d> layerBatch = batch;
  batch.clear();
  for (const BlendWorkload& b : blendWork)
    work.push_back({b.name, double(kW) * kH,
                    [&d, &sprite64, &layerBatch, b] {
                      RendererBlendMode(d, b.mode, b.W, b.B);
                      d->SetTexture(0, sprite64.texture.Get());
                      d->DrawPrimitiveUP(PT_TRIANGLELIST, uint32_t(layerBatch.size() / 3), layerBatch.data(),
                                         sizeof(Vertex2d));
                    },
                    [&, b] {
                      for (int y = 0; y < kH; y += 64)
                        for (int x = 0; x < kW; x += 64) {
                          switch (b.peer) {
                            case Peer::Op:
                              pixman_image_composite32(b.op, b.op == PIXMAN_OP_SRC ? sprite64.pix : sprite64.pixP,
                                                       nullptr, dst, 0, 0, 0, 0, x, y, 64, 64);
                              break;
                            case Peer::ColourMask:
                              pixman_image_composite32(b.op, whiteSource, spriteMask, dst, 0, 0, 0, 0, x, y, 64, 64);
                              break;
                            case Peer::AlphaSum:
                              pixman_image_composite32(PIXMAN_OP_ADD, sprite64.pixAlpha, nullptr, dst, 0, 0, 0, 0, x,
                                                       y, 64, 64);
                              break;
                            case Peer::OverAlphaSum:
                              pixman_image_composite32(PIXMAN_OP_OVER, sprite64.pixP, spareAlpha, dst, 0, 0, 0, 0, x,
                                                       y, 64, 64);
                              pixman_image_composite32(PIXMAN_OP_ADD, sprite64.pixAlpha, nullptr, dst, 0, 0, 0, 0, x,
                                                       y, 64, 64);
                              break;
                            case Peer::KeepAlphaLoop:
                              for (int row = 0; row < 64; ++row) {
                                uint32_t* out = &pixDst[size_t(y + row) * kW + x];
                                const uint32_t* in = &sprite64.pixels[size_t(row) * 64];
                                for (int i = 0; i < 64; ++i) out[i] = (in[i] & 0x00FFFFFFu) | (out[i] & 0xFF000000u);
                              }
                              break;
                          }
                        }
                    },
                    1.5, b.op == PIXMAN_OP_SRC, b.channels, 0, 1, true, b.peer == Peer::KeepAlphaLoop});

  std::printf("software device, 1024 x 768, one core, kernels: %s\n", Soft::BestIsaName());
  // The floor's target lies on cache lines, as the device's back buffer does.
  std::vector<uint32_t> floorPixels(size_t(kW) * kH + 16, 0xFF202020u);
  uint32_t* floorTarget = floorPixels.data() + (16 - (reinterpret_cast<uintptr_t>(floorPixels.data()) & 63) / 4) % 16;
  bool allChecked = true;
  for (const Workload& w : work) {
    if (only && !std::strstr(w.name, only)) continue;
    // Both draw the workload once over the same picture, then the pictures are compared.
    setGround();
    d->BeginScene();
    w.ours();
    d->EndScene();
    w.pixman();
    const Difference diff = Compare(ourPicture().data(), pixDst.data(), pixDst.size(), w.channels, w.tolerance);
    const bool same = w.allowedShare > 0 ? diff.share <= w.allowedShare : diff.largest <= 1;
    allChecked = allChecked && same;
    char check[160];
    if (w.allowedShare > 0)
      std::snprintf(check, sizeof check, "%.2f%% of pixels differ by more than %d level%s (limit %.2f%%): %s",
                    diff.share * 100, w.tolerance, w.tolerance == 1 ? "" : "s", w.allowedShare * 100,
                    same ? "same" : "DIFFERENT");
    else
      std::snprintf(check, sizeof check, "largest difference %d level%s (limit 1): %s", diff.largest,
                    diff.largest == 1 ? "" : "s", same ? "same" : "DIFFERENT");

    const std::function<void()> oursFrame = [&] {
      d->BeginScene();
      w.ours();
      d->EndScene();
    };
    const Bench::TwoTimes pair = Bench::TimeInTurnsMs(oursFrame, w.pixman);
    const double ours = pair.first, theirs = pair.second;
    double mpix = w.pixels / (ours * 1000.0);
    std::printf("workload %s: ours %.3f ms (%.1f Mpix/s), peer %.3f ms, output check: %s, speedup %.2f\n", w.name,
                ours, mpix, theirs, check, theirs / ours);
    char limit[16];
    std::snprintf(limit, sizeof limit, ">=%.1f", w.goal);
    if (w.goal > 0 && !w.copies)
      Bench::Goal(w.name, "speed-up over pixman (ms a frame)", ours, theirs, theirs / ours, limit, same);
    // Memory's bounds for a layer of tiles: the same reads and writes as plain loops in the order the batch
    // comes (tile by tile) and in row order (how the device draws a batch), and memcpy of the same bytes.
    const bool floorKnown = w.tileLayer && Soft::HasAvx2();
    const double tileFloor =
        floorKnown ? Bench::TimeMs([&] { TileLayerFloor(floorTarget, sprite64.premultiplied.data()); }) : 0;
    const double rowFloor =
        floorKnown ? Bench::TimeMs([&] { RowLayerFloor(floorTarget, sprite64.premultiplied.data()); }) : 0;
    std::vector<uint32_t> copyTarget(w.copies || floorKnown ? size_t(kW) * kH : 0);
    const std::function<void()> screenCopy = [&] {
      std::memcpy(copyTarget.data(), background.pixels.data(), copyTarget.size() * 4);
    };
    const double copy = floorKnown ? Bench::TimeMs(screenCopy) : 0;
    if (floorKnown && !w.copies) {
      std::printf("workload %s: memory floors of its reads and writes (plain loops): tiles in batch order %.3f ms, "
                  "rows in order %.3f ms; memcpy of the same bytes %.3f ms; ours / row floor %.2f\n",
                  w.name, tileFloor, rowFloor, copy, ours / rowFloor);
      if (w.goal > 0) {
        const double needed = theirs / w.goal;
        std::printf("workload %s: %.1fx the peer needs %.3f ms: %s\n", w.name, w.goal, needed,
                    needed >= rowFloor ? "above the row-order floor, within reach"
                    : needed >= copy   ? "under the row-order floor, above memcpy of the same bytes"
                                       : "under memcpy of the same bytes, physically out of reach");
      }
    }
    if (w.copies && (!w.tileLayer || floorKnown)) {
      // Copies are bounded by memory: a copy of the whole screen beside memcpy of it; a layer of tiles beside
      // its tiles' rows copied over the screen in row order. Ours and the floor are timed in turns.
      const std::function<void()> floorFrame =
          w.tileLayer ? std::function<void()>([&] { RowCopyFloor(floorTarget, sprite64.pixels.data(), w.keepsAlpha); })
                      : screenCopy;
      // The floor is checked as a peer is: drawn over the same ground, it leaves our picture, bit for bit.
      setGround();
      oursFrame();
      const std::vector<uint32_t> oursDrawn = ourPicture();
      uint32_t* const floorOut = w.tileLayer ? floorTarget : copyTarget.data();
      std::memcpy(floorOut, ground.data(), ground.size() * 4);
      floorFrame();
      const bool floorSame = Compare(oursDrawn.data(), floorOut, oursDrawn.size(), 0xFFFFFFFFu, 1).largest == 0;
      allChecked = allChecked && floorSame;
      const Bench::TwoTimes t = Bench::TimeInTurnsMs(oursFrame, floorFrame);
      const char* what = !w.tileLayer  ? "memcpy of the screen"
                         : w.keepsAlpha ? "the tile's rows over the screen's keeping its alpha, in row order"
                                        : "the tile's rows copied over the screen in row order";
      std::printf("workload %s: in turns with its floor: ours %.3f ms, floor (%s) %.3f ms, floor's output check: "
                  "%s, ours / floor %.2f\n",
                  w.name, t.first, what, t.second, floorSame ? "our picture to the bit" : "DIFFERENT",
                  t.first / t.second);
      char measure[160];
      std::snprintf(measure, sizeof measure, "ours over the floor: %s (ms a frame)", what);
      Bench::Goal(w.name, measure, t.first, t.second, t.first / t.second, "<=1.1", same && floorSame);
    }
    if (std::strcmp(w.name, "alpha_layer") == 0 && Soft::HasAvx2()) {
      // A blended layer reads the source and the destination and writes the destination: its floor is a plain
      // loop doing that over the same screen, in this run, timed in turns with ours.
      const Bench::TwoTimes t =
          Bench::TimeInTurnsMs(oursFrame, [&] { ScreenLayerFloor(floorTarget, layer.premultiplied.data()); });
      std::printf("workload %s: in turns with its floor: ours %.3f ms, floor (read source, read and write the "
                  "screen, plain loop) %.3f ms, %.0f%% of its speed\n", w.name, t.first, t.second,
                  t.second / t.first * 100);
      Bench::Goal("alpha_layer_floor", "share of the floor's speed: read layer, read and write screen (ms a frame)",
                  t.first, t.second, t.second / t.first, ">=0.9", same);
    }
  }
  pixman_image_unref(whiteSource);
  pixman_image_unref(spareAlpha);
  pixman_image_unref(spriteMask);
  pixman_image_unref(dst);
  auto release = [](Image& im) {
    for (pixman_image_t* p : {im.pix, im.pixP, im.pixAlpha}) pixman_image_unref(p);
  };
  for (Image* im : {&background, &layer, &small, &sprite64}) release(*im);
  for (Image& im : sprites) release(im);
  if (!allChecked) std::printf("device bench: a peer's output differs from ours\n");
  return allChecked ? 0 : 1;
}
