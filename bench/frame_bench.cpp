// The demo's frame end to end: drawn through the renderer on the software device (no present), in
// milliseconds per frame, beside the same draw list replayed with pixman composites (premultiplied, with
// pixman's exact operator for each blend mode). The draw list is what the renderer sends a recording device for
// the same frame; both pictures are compared before timing and the check is printed beside the ratio.
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "core/render/d3d_renderer_impl.h"
#include "core/render/dx_texture_data.h"
#include "core/render/renderer.h"
#include "core/render/surface_texture.h"
#include "core/render/test_pattern.h"
#include "core/render/texture.h"
#include "platform/recording_device.h"
#include "platform/soft_device.h"
#include "platform/soft_spans.h"

namespace {

using namespace QB50;

constexpr int kW = 1024, kH = 768;

// The demo game's images (as its asset tool writes them): an opaque checker tile, a round badge
// with soft transparent edges and a translucent banner.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
};

Picture DemoPicture(int which) {
  Picture p;
  p.w = which == 0 ? 64 : (which == 1 ? 96 : 200);
  p.h = which == 0 ? 64 : (which == 1 ? 96 : 60);
  p.pixels.resize(size_t(p.w) * p.h);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      uint32_t r, g, b, a;
      if (which == 0) {
        bool dark = ((x / 8) + (y / 8)) % 2 != 0;
        r = dark ? 40 : 220, g = dark ? 70 : 200, b = dark ? 120 : 90, a = 255;
      } else if (which == 1) {
        float d = std::hypot(x - 47.5f, y - 47.5f);
        r = 250, g = unsigned(120 + d * 2) & 0xFF, b = 30;
        a = d < 40 ? 255 : d < 46 ? uint32_t(255 * (46 - d) / 6) : 0;
      } else {
        r = uint32_t(x * 255 / 199), g = uint32_t(y * 255 / 59), b = 160, a = 200;
      }
      p.pixels[size_t(y) * p.w + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  return p;
}

// A texture of the renderer's own kind (as image files load into) holding a picture.
TTexturePtr MakeTexture(const Picture& p) {
  std::shared_ptr<TSurfaceTexture> t = TSurfaceTexture::CreateEmpty(p.w, p.h, true, 0, true, false);
  int pitch = 0;
  uint32_t* pixels = t ? t->Lock(true, &pitch) : nullptr;
  if (!pixels) {
    std::fprintf(stderr, "bench_frame: no texture storage\n");
    std::exit(1);
  }
  for (int y = 0; y < p.h; ++y) std::memcpy(pixels + size_t(y) * pitch, &p.pixels[size_t(y) * p.w], size_t(p.w) * 4);
  t->Unlock();
  return t;
}

// The renderer on a device, with the demo's images made on it.
struct Scene {
  static inline Gfx::Device* device = nullptr;
  std::vector<TTexturePtr> images;
  TRenderer* renderer = nullptr;

  Scene(Gfx::Device* d, Gfx::Direct3D* driver, const std::vector<Picture>& pictures) {
    device = d;
    TDxTextureData::SelectTextureFormats(driver, 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
    TRendererPlatform p;
    p.device = [] { return device; };
    p.hasDriver = [] { return true; };
    p.shutdownFramework = [] {};
    p.rootScreenRect = [] { return TRect(0, 0, kW, kH); };
    TRendererImpl::SetPlatform(p);
    renderer = TRenderer::GetInstance();
    renderer->SetOption("initcache", "1");
    renderer->SetOption("width", "1024");
    renderer->SetOption("height", "768");
    renderer->GetImpl().SetScreenSize(kW, kH);
    renderer->PushClipRect(TRect(0, 0, kW, kH));
    renderer->SetViewport(TRect(0, 0, kW, kH));
    for (const Picture& pic : pictures) images.push_back(MakeTexture(pic));
  }
  ~Scene() {
    images.clear();
    TRenderer::DestroyInstance();
    TRendererImpl::SetPlatform(TRendererPlatform());
  }

  // The demo's frame: the renderer's test pattern with the demo images over it.
  void Frame() {
    if (!renderer->BeginDraw()) return;
    DrawTestPattern();
    {
      Begin2dGuard guard;
      const struct {
        float x, y, alpha, scale, angle;
      } kPlaces[] = {{160, 560, 1.0f, 1.0f, 0.0f}, {360, 560, 1.0f, 1.5f, 0.3f}, {640, 560, 0.8f, 1.0f, 0.0f}};
      if (guard.IsBegun())
        for (size_t i = 0; i < images.size(); ++i)
          images[i]->DrawAt(kPlaces[i].x, kPlaces[i].y, kPlaces[i].alpha, kPlaces[i].scale, kPlaces[i].angle, 0);
    }
    renderer->EndDraw(0);
  }
};

// One draw of the list as pixman composites.
struct PixDraw {
  pixman_op_t op = PIXMAN_OP_OVER;
  pixman_image_t* src = nullptr;  // owned by the replay
  pixman_image_t* mask = nullptr;
  bool transformed = false;
  pixman_transform_t transform;
  pixman_filter_t filter = PIXMAN_FILTER_NEAREST;
  int srcX = 0, srcY = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

pixman_op_t OpOf(const uint32_t* rs) {
  if (!rs[Gfx::RS_ALPHABLENDENABLE]) return PIXMAN_OP_SRC;
  const uint32_t s = rs[Gfx::RS_SRCBLEND], d = rs[Gfx::RS_DESTBLEND];
  if (d == Gfx::BLEND_ONE) return s == Gfx::BLEND_ZERO ? PIXMAN_OP_DST : PIXMAN_OP_ADD;
  // The colour products: d s and d (1 - s), pixman's IN_REVERSE and OUT_REVERSE with s as a component-alpha mask.
  if (d == Gfx::BLEND_SRCCOLOR) return PIXMAN_OP_IN_REVERSE;
  if (d == Gfx::BLEND_INVSRCCOLOR) return PIXMAN_OP_OUT_REVERSE;
  if (s == Gfx::BLEND_ONE && d == Gfx::BLEND_ZERO) return PIXMAN_OP_SRC;
  return PIXMAN_OP_OVER;
}

// A colour as pixman takes it: premultiplied.
pixman_color_t PixColor(uint32_t argb) {
  const uint32_t a = argb >> 24;
  auto ch = [&](int sh) { return uint16_t((((argb >> sh) & 0xFF) * a + 127) / 255 * 0x101); };
  return {ch(16), ch(8), ch(0), uint16_t(a * 0x101)};
}

// A colour as a component-alpha mask: each channel is its own weight.
pixman_color_t PixWeights(uint32_t argb) {
  auto ch = [&](int sh) { return uint16_t(((argb >> sh) & 0xFF) * 0x101); };
  return {ch(16), ch(8), ch(0), 0xFFFF};
}

uint32_t Premultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  auto ch = [&](int sh) { return ((((p >> sh) & 0xFF) * a + 127) / 255) << sh; };
  return (a << 24) | ch(16) | ch(8) | ch(0);
}

// The draw list of a recorded frame as pixman composites: each quad with the blend mode's pixman
// operator, its texture (nearest or bilinear, through the quad's mapping) or its colour, and the
// vertex alpha as a mask.
class Replay {
 public:
  // start: the device's states when the frame began (the renderer sends only what changes).
  Replay(const Gfx::SoftStates& start, const std::vector<Gfx::RecordedCall>& calls,
         const std::map<int64_t, const Picture*>& textures) {
    uint32_t rs[Gfx::kRenderStateCount];
    std::memcpy(rs, start.render, sizeof rs);
    int64_t texture = int64_t(reinterpret_cast<intptr_t>(start.texture[0].Get()));
    uint32_t fvf = start.fvf, magFilter = start.sampler[0][Gfx::SAMP_MAGFILTER];
    for (const Gfx::RecordedCall& c : calls) {
      if (c.name == "SetRenderState" && c.values.size() == 2 && c.values[0] < Gfx::kRenderStateCount)
        rs[c.values[0]] = uint32_t(c.values[1]);
      else if (c.name == "SetTexture" && c.values.size() == 2 && c.values[0] == 0)
        texture = c.values[1];
      else if (c.name == "SetFVF" && !c.values.empty())
        fvf = uint32_t(c.values[0]);
      else if (c.name == "SetSamplerState" && c.values.size() == 3 && c.values[0] == 0 && c.values[1] == Gfx::SAMP_MAGFILTER)
        magFilter = uint32_t(c.values[2]);
      else if (c.name == "DrawPrimitiveUP" && c.values.size() == 3) {
        auto found = textures.find(texture);
        AddDraw(c, fvf, OpOf(rs), found == textures.end() ? nullptr : found->second, magFilter);
      }
    }
  }
  ~Replay() {
    for (PixDraw& d : draws_) {
      if (d.src) pixman_image_unref(d.src);
      if (d.mask) pixman_image_unref(d.mask);
    }
    for (auto& [picture, image] : images_) pixman_image_unref(image);
  }
  size_t Size() const { return draws_.size(); }

  void Run(pixman_image_t* dst) const {
    for (const PixDraw& d : draws_) {
      if (d.transformed) {
        pixman_image_set_transform(d.src, &d.transform);
        pixman_image_set_filter(d.src, d.filter, nullptr, 0);
      }
      pixman_image_composite32(d.op, d.src, d.mask, dst, d.x0 + d.srcX, d.y0 + d.srcY, 0, 0, d.x0, d.y0, d.x1 - d.x0,
                               d.y1 - d.y0);
      if (d.transformed) pixman_image_set_transform(d.src, nullptr);
    }
  }

 private:
  struct Corner {
    double x, y, u, v;
    uint32_t color;
  };

  void AddDraw(const Gfx::RecordedCall& c, uint32_t fvf, pixman_op_t op, const Picture* picture, uint32_t filter) {
    if (op == PIXMAN_OP_DST) return;
    const uint32_t type = uint32_t(c.values[0]), count = uint32_t(c.values[1]), stride = uint32_t(c.values[2]);
    const bool rhw = (fvf & Gfx::FVF_POSITION_MASK) == Gfx::FVF_XYZRHW;
    const uint32_t colourAt = rhw ? 16 : 12, uvAt = colourAt + ((fvf & Gfx::FVF_DIFFUSE) ? 4 : 0);
    auto corner = [&](uint32_t i) {
      const uint8_t* p = c.data.data() + size_t(i) * stride;
      float f[2], uv[2] = {0, 0};
      uint32_t colour = 0xFFFFFFFFu;
      std::memcpy(f, p, 8);
      if (fvf & Gfx::FVF_DIFFUSE) std::memcpy(&colour, p + colourAt, 4);
      if (fvf & Gfx::FVF_TEXCOUNT_MASK) std::memcpy(uv, p + uvAt, 8);
      return Corner{f[0], f[1], uv[0], uv[1], colour};
    };
    // Quads: triangle lists as 0 1 2 0 2 3, or fans of four.
    const uint32_t quads = type == Gfx::PT_TRIANGLELIST ? count / 2 : (type == Gfx::PT_TRIANGLEFAN ? count / 2 : 0);
    const uint32_t step = type == Gfx::PT_TRIANGLELIST ? 6 : 4;
    for (uint32_t q = 0; q < quads; ++q) {
      const uint32_t b = q * step;
      const Corner k[4] = {corner(b), corner(b + 1), corner(b + 2), corner(step == 6 ? b + 5 : b + 3)};
      AddQuad(k, op, picture, filter);
    }
  }

  void AddQuad(const Corner k[4], pixman_op_t op, const Picture* picture, uint32_t filter) {
    PixDraw d;
    d.op = op;
    double minX = k[0].x, maxX = k[0].x, minY = k[0].y, maxY = k[0].y;
    for (int i = 1; i < 4; ++i)
      minX = std::min(minX, k[i].x), maxX = std::max(maxX, k[i].x), minY = std::min(minY, k[i].y),
      maxY = std::max(maxY, k[i].y);
    d.x0 = std::max(0, int(std::lround(minX))), d.y0 = std::max(0, int(std::lround(minY)));
    d.x1 = std::min(kW, int(std::lround(maxX))), d.y1 = std::min(kH, int(std::lround(maxY)));
    if (d.x0 >= d.x1 || d.y0 >= d.y1) return;
    const uint32_t alpha = k[0].color >> 24;
    if (!picture) {
      if (op == PIXMAN_OP_IN_REVERSE || op == PIXMAN_OP_OUT_REVERSE) {
        const pixman_color_t white = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, weights = PixWeights(k[0].color);
        d.src = pixman_image_create_solid_fill(&white);
        d.mask = pixman_image_create_solid_fill(&weights);
        pixman_image_set_component_alpha(d.mask, 1);
      } else {
        const pixman_color_t colour = PixColor(k[0].color);
        d.src = pixman_image_create_solid_fill(&colour);
      }
      draws_.push_back(d);
      return;
    }
    auto found = images_.find(picture);
    if (found == images_.end()) {
      std::vector<uint32_t>& premultiplied = premultiplied_[picture];
      premultiplied.resize(picture->pixels.size());
      std::transform(picture->pixels.begin(), picture->pixels.end(), premultiplied.begin(), Premultiply);
      found = images_
                  .emplace(picture, pixman_image_create_bits(PIXMAN_a8r8g8b8, picture->w, picture->h,
                                                             premultiplied.data(), picture->w * 4))
                  .first;
    }
    d.src = pixman_image_ref(found->second);
    if (alpha < 255) {
      const pixman_color_t a = PixColor(alpha << 24);
      d.mask = pixman_image_create_solid_fill(&a);
    }
    // Screen to texels through corners 0, 1 and 3: texel = M * screen.
    const double sx[3] = {k[0].x, k[1].x, k[3].x}, sy[3] = {k[0].y, k[1].y, k[3].y};
    const double tu[3] = {k[0].u * picture->w, k[1].u * picture->w, k[3].u * picture->w};
    const double tv[3] = {k[0].v * picture->h, k[1].v * picture->h, k[3].v * picture->h};
    const double ax = sx[1] - sx[0], ay = sy[1] - sy[0], bx = sx[2] - sx[0], by = sy[2] - sy[0];
    const double det = ax * by - ay * bx;
    if (det == 0) return;
    // Solve [du dv] = [dx dy] * inverse of the corner basis.
    auto row = [&](const double t[3], double* m) {
      const double da = t[1] - t[0], db = t[2] - t[0];
      m[0] = (da * by - db * ay) / det;
      m[1] = (db * ax - da * bx) / det;
      m[2] = t[0] - m[0] * sx[0] - m[1] * sy[0];
    };
    double mu[3], mv[3];
    row(tu, mu), row(tv, mv);
    const bool plain = mu[0] == 1 && mu[1] == 0 && mv[0] == 0 && mv[1] == 1 && mu[2] == std::floor(mu[2]) &&
                       mv[2] == std::floor(mv[2]);
    if (plain) {
      d.srcX = int(mu[2]), d.srcY = int(mv[2]);
    } else {
      pixman_f_transform_t f;
      pixman_f_transform_init_identity(&f);
      f.m[0][0] = mu[0], f.m[0][1] = mu[1], f.m[0][2] = mu[2];
      f.m[1][0] = mv[0], f.m[1][1] = mv[1], f.m[1][2] = mv[2];
      pixman_transform_from_pixman_f_transform(&d.transform, &f);
      d.transformed = true;
      d.filter = filter >= Gfx::TEXF_LINEAR ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST;
    }
    draws_.push_back(d);
  }

  std::vector<PixDraw> draws_;
  std::map<const Picture*, pixman_image_t*> images_;
  std::map<const Picture*, std::vector<uint32_t>> premultiplied_;
};

}  // namespace

int main() {
  std::vector<Picture> pictures = {DemoPicture(0), DemoPicture(1), DemoPicture(2)};
  Gfx::PresentParameters pp;
  pp.BackBufferWidth = kW;
  pp.BackBufferHeight = kH;

  // The frame's draw list, as the renderer sends it to a device.
  std::vector<Gfx::RecordedCall> calls;
  std::map<int64_t, const Picture*> textures;
  auto start = std::make_unique<Gfx::SoftStates>();
  {
    Gfx::Ref<Gfx::RecordingDevice> rec = Gfx::RecordingDevice::Create(pp);
    rec->MutableCaps().MaxPrimitiveCount = 1000000;
    Scene scene(rec.Get(), rec->Driver().Get(), pictures);
    for (size_t i = 0; i < pictures.size(); ++i)
      textures[int64_t(reinterpret_cast<intptr_t>(scene.images[i]->GetDeviceTexture()))] = &pictures[i];
    scene.Frame();  // the first frame also sets up what stays
    rec->ClearCalls();
    *start = rec->States();
    scene.Frame();
    calls = rec->Calls();
  }
  const Replay replay(*start, calls, textures);
  start.reset();
  std::vector<uint32_t> pixDst(size_t(kW) * kH, 0xFF000000u);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, pixDst.data(), kW * 4);
  replay.Run(dst);
  const std::vector<uint32_t> theirPicture = pixDst;
  const double theirs = Bench::TimeMs([&] { replay.Run(dst); }, 400);
  pixman_image_unref(dst);

  Gfx::Ref<Gfx::SoftDevice> soft = Gfx::SoftDevice::Create(pp);
  Gfx::Ref<Gfx::Direct3D> driver = Gfx::CreateSoftDirect3D();
  Scene scene(soft.Get(), driver.Get(), pictures);
  scene.Frame();
  // The check: the colour of every pixel; the turned and scaled badge's edges fall on other pixels and pixman's
  // bilinear weights have 7 bits where ours have 8, so differences over 8 levels are counted, 1% allowed.
  size_t differing = 0;
  int largest = 0;
  {
    const Gfx::SoftFrame frame = soft->BackBuffer();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t a = frame.pixels[size_t(y) * frame.pitch + x], b = theirPicture[size_t(y) * kW + x];
        int worst = 0;
        for (int sh = 0; sh < 24; sh += 8) worst = std::max(worst, std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)));
        largest = std::max(largest, worst);
        if (worst > 8) ++differing;
      }
  }
  const double share = double(differing) / (double(kW) * kH);
  const bool same = share <= 0.01;
  const double ours = Bench::TimeMs([&] { scene.Frame(); }, 400);

  std::printf("demo frame through the renderer, 1024 x 768, one core, kernels: %s\n",
              Gfx::Soft::BestIsaName());
  std::printf("workload demo_frame: ours %.3f ms, pixman replay of its %zu composites %.3f ms, output check: %.2f%% "
              "of pixels differ by more than 8 levels (largest %d, limit 1.00%%): %s, speedup %.2f "
              "(goal 1.5x: %s; goal under 1 ms: %s)\n",
              ours, replay.Size(), theirs, share * 100, largest, same ? "same" : "DIFFERENT", theirs / ours,
              theirs / ours >= 1.5 ? "met" : "missed", ours < 1.0 ? "met" : "missed");
  return same ? 0 : 1;
}
