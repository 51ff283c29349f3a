// A hidden-object frame on the software device: a 1024 x 768 picture, 30 translucent objects, the panel and the
// hint spotlight with an axis-aligned opening (the game's own spotlight drawing: the opening written into the depth
// buffer, the cover masked by it), in milliseconds per frame, beside pixman composing the same layers from
// premultiplied pixels with its fastest fair operators (OVER; the cover as a solid OVER of the four bands around
// the opening). Both pictures are compared first and the check is printed beside the ratio.
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/soft_renderer.h"
#include "core/render/surface_texture.h"
#include "game/content/hidden_objects.h"

namespace {

using namespace QB50;

constexpr int kW = Bench::kSoftWidth, kH = Bench::kSoftHeight;
constexpr int kObjects = 30, kObjectSize = 64;
// The opening: the hint's frame at a whole-pixel place.
constexpr int kOpenX = 400, kOpenY = 260, kOpenW = 160, kOpenH = 120;
constexpr float kCoverAlpha = 0.6f;

struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;  // straight alpha, as image files load
};

Picture Background() {
  Picture p{kW, kH, std::vector<uint32_t>(size_t(kW) * kH)};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      p.pixels[size_t(y) * kW + x] = 0xFF000000u | uint32_t((x * 255 / kW) << 16) | uint32_t((y * 255 / kH) << 8) |
                                     uint32_t(((x ^ y) & 0x3F) + 100);
  return p;
}

// A round thing with soft edges.
Picture Thing() {
  Picture p{kObjectSize, kObjectSize, std::vector<uint32_t>(size_t(kObjectSize) * kObjectSize)};
  for (int y = 0; y < kObjectSize; ++y)
    for (int x = 0; x < kObjectSize; ++x) {
      const float d = std::hypot(x - 31.5f, y - 31.5f);
      const uint32_t a = d < 24 ? 255 : d < 31 ? uint32_t(255 * (31 - d) / 7) : 0;
      p.pixels[size_t(y) * kObjectSize + x] = (a << 24) | 0x00E0A040u;
    }
  return p;
}

Picture Panel() {
  Picture p{kW, 96, std::vector<uint32_t>(size_t(kW) * 96)};
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < kW; ++x) p.pixels[size_t(y) * kW + x] = 0xC8000000u | uint32_t(60 + y) << 16 | 0x3020u;
  return p;
}

// The opening's frame: black, so that drawn adding its colour it leaves the picture as it is.
Picture Opening() { return Picture{kOpenW, kOpenH, std::vector<uint32_t>(size_t(kOpenW) * kOpenH, 0xFF000000u)}; }

TTexturePtr MakeTexture(const Picture& p) {
  std::shared_ptr<TSurfaceTexture> t = TSurfaceTexture::CreateEmpty(p.w, p.h, true, 0, true, false);
  int pitch = 0;
  uint32_t* pixels = t ? t->Lock(true, &pitch) : nullptr;
  if (!pixels) {
    std::fprintf(stderr, "bench_hidden: no texture storage\n");
    std::exit(1);
  }
  for (int y = 0; y < p.h; ++y) std::memcpy(pixels + size_t(y) * pitch, &p.pixels[size_t(y) * p.w], size_t(p.w) * 4);
  t->Unlock();
  return t;
}

void ThingPlace(int i, int* x, int* y) {
  *x = 20 + (i % 10) * 98;
  *y = 40 + (i / 10) * 200 + (i % 3) * 17;
}

// A sprite's draw settings, whose corners run from the place over the picture's size.
TDrawSpec At(int x, int y) {
  TDrawSpec spec(TVec2(float(x), float(y)), 1.0f, 1.0f, 8);
  return spec;
}

pixman_image_t* Premultiplied(const Picture& p) {
  pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8r8g8b8, p.w, p.h, nullptr, p.w * 4);
  uint32_t* bits = pixman_image_get_data(image);
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    const uint32_t c = p.pixels[i], a = c >> 24;
    auto m = [a](uint32_t v) { return (v * a + 127) / 255; };
    bits[i] = (a << 24) | (m((c >> 16) & 0xFF) << 16) | (m((c >> 8) & 0xFF) << 8) | m(c & 0xFF);
  }
  return image;
}

}  // namespace

int main() {
  TRenderer* renderer = Bench::StartSoftRenderer("qb_bench_hidden");
  const Picture background = Background(), thing = Thing(), panel = Panel(), opening = Opening();
  TTexturePtr backgroundTexture = MakeTexture(background), thingTexture = MakeTexture(thing),
              panelTexture = MakeTexture(panel), openingTexture = MakeTexture(opening);
  auto softFrame = [&] {
    if (!renderer->BeginDraw()) return;
    {
      Begin2dGuard guard;
      backgroundTexture->Draw(At(0, 0));
      for (int i = 0; i < kObjects; ++i) {
        int x, y;
        ThingPlace(i, &x, &y);
        thingTexture->Draw(At(x, y));
      }
      panelTexture->Draw(At(0, kH - 96));
      TDrawSpec spec = At(kOpenX, kOpenY);
      spec.tint = TColor(0, 0, 0, 1);
      spec.alpha = kCoverAlpha;
      spec.blendMode = 2;
      DrawSpotlightLayers(openingTexture, spec, TColor(0, 0, 0, 1), kCoverAlpha);
    }
    renderer->EndDraw(0);
  };

  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, nullptr, kW * 4);
  pixman_image_t* backgroundImage = Premultiplied(background);
  pixman_image_t* thingImage = Premultiplied(thing);
  pixman_image_t* panelImage = Premultiplied(panel);
  // The cover's colour as the device gets it: black at the alpha's byte.
  const uint16_t coverAlpha = uint16_t(int(kCoverAlpha * 255.0f) * 257);
  pixman_color_t black = {0, 0, 0, coverAlpha};
  pixman_image_t* cover = pixman_image_create_solid_fill(&black);
  const pixman_rectangle16_t bands[4] = {{0, 0, uint16_t(kW), uint16_t(kOpenY)},
                                         {0, int16_t(kOpenY), uint16_t(kOpenX), uint16_t(kOpenH)},
                                         {int16_t(kOpenX + kOpenW), int16_t(kOpenY), uint16_t(kW - kOpenX - kOpenW), uint16_t(kOpenH)},
                                         {0, int16_t(kOpenY + kOpenH), uint16_t(kW), uint16_t(kH - kOpenY - kOpenH)}};
  auto pixmanFrame = [&] {
    pixman_image_composite32(PIXMAN_OP_SRC, backgroundImage, nullptr, dest, 0, 0, 0, 0, 0, 0, kW, kH);
    for (int i = 0; i < kObjects; ++i) {
      int x, y;
      ThingPlace(i, &x, &y);
      pixman_image_composite32(PIXMAN_OP_OVER, thingImage, nullptr, dest, 0, 0, 0, 0, x, y, kObjectSize, kObjectSize);
    }
    pixman_image_composite32(PIXMAN_OP_OVER, panelImage, nullptr, dest, 0, 0, 0, 0, 0, kH - 96, kW, 96);
    for (const auto& b : bands)
      pixman_image_composite32(PIXMAN_OP_OVER, cover, nullptr, dest, 0, 0, 0, 0, b.x, b.y, b.width, b.height);
  };

  softFrame();
  pixmanFrame();
  const TRendererPlatform& platform = TRendererImpl::GetPlatform();
  auto* soft = static_cast<Gfx::SoftDevice*>(platform.device());
  const Gfx::SoftFrame f = soft->BackBuffer();
  const uint32_t* peer = pixman_image_get_data(dest);
  int worst = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t a = f.pixels[size_t(y) * f.pitch + x], b = peer[size_t(y) * kW + x];
      for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
  const bool same = worst <= 1;
  std::printf("check: software device and pixman pictures %s (largest difference %d levels per channel)\n",
              same ? "agree within 1 level" : "DIFFER", worst);
  // In turns: both meet the same moments of the rest of the machine.
  const Bench::TwoTimes t = Bench::TimeInTurnsMs(softFrame, pixmanFrame);
  const double softMs = t.first, pixmanMs = t.second;
  std::printf("hidden-object frame: software device %.3f ms, pixman %.3f ms, ratio %.2fx\n", softMs, pixmanMs,
              pixmanMs / softMs);
  Bench::Goal("hidden_frame", "speed-up over pixman composing the same layers (ms a frame)", softMs, pixmanMs,
              pixmanMs / softMs, ">=1.5", same);

  pixman_image_unref(cover);
  pixman_image_unref(panelImage);
  pixman_image_unref(thingImage);
  pixman_image_unref(backgroundImage);
  pixman_image_unref(dest);
  backgroundTexture.reset();
  thingTexture.reset();
  panelTexture.reset();
  openingTexture.reset();
  Bench::StopSoftRenderer("qb_bench_hidden");
  return same ? 0 : 1;
}
