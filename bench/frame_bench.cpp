// The game's own frame end to end: the demo played headless from its script into room1 and into room2, one frame
// in play of each taken as the device saw it (every state, texture and vertex), then drawn again from a fresh start
// on a software device (the draw path in full: the frame is not one the device may keep from the last), in
// milliseconds per frame, beside the same draws composited by pixman (premultiplied images made once, pixman's
// operator for each blend mode, its transforms for scaled or turned sprites). Both pictures are compared before
// timing and the check is printed beside the ratio; the two are timed in turns. Each room is played in a process of
// its own. Both are also timed with the caches emptied before each frame, as a frame drawn in full finds them in
// play (the game sleeps between frames, and other programs take the caches meanwhile): a figure printed for itself,
// with no goal.
#include <fcntl.h>
#include <pixman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/demo_play.h"
#include "bench/frame_capture.h"
#include "game/program/game_main.h"
#include "platform/framework.h"
#include "platform/soft_spans.h"

namespace {

using namespace Gfx;
using Bench::CapturedCall;
using Bench::CapturedFrame;

// The frame taken: ten frames after the room is reached, the run ending ten frames later.
constexpr int kCaptureFrame = Bench::kDemoRoomReached + 10, kRunFrames = Bench::kDemoRoomReached + 20;

uint32_t Premultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  auto ch = [&](int sh) { return ((((p >> sh) & 0xFF) * a + 127) / 255) << sh; };
  return (a << 24) | ch(16) | ch(8) | ch(0);
}

// Colours as pixman takes them: premultiplied, or as a component-alpha mask (each channel times alpha).
pixman_color_t PixColor(uint32_t argb) {
  const uint32_t a = argb >> 24;
  auto ch = [&](int sh) { return uint16_t((((argb >> sh) & 0xFF) * a + 127) / 255 * 0x101); };
  return {ch(16), ch(8), ch(0), uint16_t(a * 0x101)};
}

// One composite of the replay.
struct PixDraw {
  pixman_op_t op = PIXMAN_OP_OVER;
  pixman_image_t* src = nullptr;  // owned by the replay
  pixman_image_t* mask = nullptr;
  int srcX = 0, srcY = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<pixman_triangle_t> triangles;  // a turned quad: its shape (in place of the rectangle)
  // A turned translucent quad: its shape is drawn into an 8-bit mask of the rectangle at the vertex alpha.
  pixman_image_t* shape = nullptr;
};

// The frame's clears and draws as pixman composites. What pixman cannot do as the device does is counted by
// kind (and then left out or done as near as it can).
class Replay {
 public:
  Replay(const CapturedFrame& frame, int width, int height) : width_(width), height_(height) {
    for (const Bench::CapturedTexture& t : frame.textures) {
      std::vector<uint32_t>& p = premultiplied_.emplace_back(t.texels.size());
      std::transform(t.texels.begin(), t.texels.end(), p.begin(), Premultiply);
      opaque_.push_back(std::all_of(t.texels.begin(), t.texels.end(), [](uint32_t v) { return v >> 24 == 0xFF; }));
    }
    for (const CapturedCall& c : frame.drawn) {
      if (c.kind == CapturedCall::kClear) AddClear(c);
      else if (c.kind == CapturedCall::kDraw) AddDraw(c, frame);
      else inexpressible_["coverage images"]++;
    }
  }
  ~Replay() {
    for (PixDraw& d : draws_) {
      if (d.src) pixman_image_unref(d.src);
      if (d.mask) pixman_image_unref(d.mask);
      if (d.shape) pixman_image_unref(d.shape);
    }
  }
  size_t Size() const { return draws_.size(); }
  const std::map<std::string, int>& Inexpressible() const { return inexpressible_; }

  void Run(pixman_image_t* dst) const {
    for (const PixDraw& d : draws_) {
      const int w = d.x1 - d.x0, h = d.y1 - d.y0;
      if (d.shape) {
        pixman_fill(pixman_image_get_data(d.shape), pixman_image_get_stride(d.shape) / 4, 8, 0, 0, w, h, 0);
        pixman_composite_triangles(PIXMAN_OP_ADD, d.mask, d.shape, PIXMAN_a1, 0, 0, -d.x0, -d.y0,
                                   int(d.triangles.size()), d.triangles.data());
        pixman_image_composite32(d.op, d.src, d.shape, dst, d.x0, d.y0, 0, 0, d.x0, d.y0, w, h);
      } else if (!d.triangles.empty()) {
        pixman_composite_triangles(d.op, d.src, dst, PIXMAN_a1, 0, 0, 0, 0, int(d.triangles.size()),
                                   d.triangles.data());
      } else {
        pixman_image_composite32(d.op, d.src, d.mask, dst, d.x0 + d.srcX, d.y0 + d.srcY, d.x0, d.y0, d.x0, d.y0, w,
                                 h);
      }
    }
  }

 private:
  struct Corner {
    double x, y, u, v;  // pixman's coordinates: pixel centres at +0.5
    uint32_t color;
  };

  // The rectangle a call may change: the viewport, cut by the scissor when it is on, and the target.
  void Limit(const SoftStates& s, int* x0, int* y0, int* x1, int* y1) const {
    *x0 = std::max<int>(*x0, int(s.viewport.X)), *y0 = std::max<int>(*y0, int(s.viewport.Y));
    *x1 = std::min<int>(*x1, int(s.viewport.X + s.viewport.Width));
    *y1 = std::min<int>(*y1, int(s.viewport.Y + s.viewport.Height));
    if (s.render[RS_SCISSORTESTENABLE])
      *x0 = std::max(*x0, s.scissor.left), *y0 = std::max(*y0, s.scissor.top), *x1 = std::min(*x1, s.scissor.right),
      *y1 = std::min(*y1, s.scissor.bottom);
    *x0 = std::max(*x0, 0), *y0 = std::max(*y0, 0), *x1 = std::min(*x1, width_), *y1 = std::min(*y1, height_);
  }

  void AddClear(const CapturedCall& c) {
    const pixman_color_t colour = PixColor(c.color | 0xFF000000u);
    std::vector<Rect> rects = c.rects;
    if (rects.empty()) rects.push_back(Rect{0, 0, width_, height_});
    for (const Rect& r : rects) {
      PixDraw d;
      d.op = PIXMAN_OP_SRC;
      d.x0 = r.left, d.y0 = r.top, d.x1 = r.right, d.y1 = r.bottom;
      Limit(*c.states, &d.x0, &d.y0, &d.x1, &d.y1);
      if (d.x0 >= d.x1 || d.y0 >= d.y1) continue;
      d.src = pixman_image_create_solid_fill(&colour);
      draws_.push_back(d);
    }
  }

  void AddDraw(const CapturedCall& c, const CapturedFrame& frame) {
    const SoftStates& s = *c.states;
    if (s.vertexShader || s.pixelShader || s.declaration || (s.fvf & FVF_POSITION_MASK) == 0) {
      inexpressible_["programmed or declared vertices"]++;
      return;
    }
    if (s.stage[1][TSS_COLOROP] != TOP_DISABLE || s.stage[0][TSS_COLOROP] != TOP_MODULATE) {
      inexpressible_["texture stages other than one modulation"]++;
      return;
    }
    pixman_op_t op = PIXMAN_OP_OVER;
    const uint32_t sb = s.render[RS_SRCBLEND], db = s.render[RS_DESTBLEND];
    if (!s.render[RS_ALPHABLENDENABLE] || (sb == BLEND_ONE && db == BLEND_ZERO)) op = PIXMAN_OP_SRC;
    else if (sb == BLEND_SRCALPHA && db == BLEND_INVSRCALPHA) op = PIXMAN_OP_OVER;
    else if (sb == BLEND_SRCALPHA && db == BLEND_ONE) op = PIXMAN_OP_ADD;
    else {
      inexpressible_["other blend factors"]++;
      return;
    }
    // Clip space by world, view and projection, then the viewport; the device's pixel centres are at whole
    // numbers, pixman's half a pixel on.
    Matrix m = Multiply(Multiply(s.world, s.view), s.projection);
    const bool rhw = (s.fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
    const uint32_t colourAt = rhw ? 16 : 12, uvAt = colourAt + ((s.fvf & FVF_DIFFUSE) ? 4 : 0);
    auto corner = [&](uint32_t i) {
      const uint8_t* p = c.vertices.data() + size_t(i) * c.stride;
      float f[3], uv[2] = {0, 0};
      uint32_t colour = 0xFFFFFFFFu;
      std::memcpy(f, p, 12);
      if (s.fvf & FVF_DIFFUSE) std::memcpy(&colour, p + colourAt, 4);
      if (s.fvf & FVF_TEXCOUNT_MASK) std::memcpy(uv, p + uvAt, 8);
      double x = f[0], y = f[1];
      if (!rhw) {
        const double cx = f[0] * m.m[0][0] + f[1] * m.m[1][0] + f[2] * m.m[2][0] + m.m[3][0];
        const double cy = f[0] * m.m[0][1] + f[1] * m.m[1][1] + f[2] * m.m[2][1] + m.m[3][1];
        const double cw = f[0] * m.m[0][3] + f[1] * m.m[1][3] + f[2] * m.m[2][3] + m.m[3][3];
        x = s.viewport.X + (1 + cx / cw) * s.viewport.Width / 2;
        y = s.viewport.Y + (1 - cy / cw) * s.viewport.Height / 2;
      }
      return Corner{x + 0.5, y + 0.5, uv[0], uv[1], colour};
    };
    // Quads: triangle lists as 0 1 2 0 2 3, fans of four.
    const uint32_t n = VerticesForPrimitives(c.type, c.primitives);
    if (c.type == PT_TRIANGLEFAN && c.primitives == 2) {
      const Corner k[4] = {corner(0), corner(1), corner(2), corner(3)};
      AddQuad(k, op, s, c.texture, frame);
    } else if (c.type == PT_TRIANGLELIST) {
      // Six vertices 0 1 2 0 2 3 are a quad; other triangles go one by one.
      auto same = [&](uint32_t i, uint32_t j) {
        return std::memcmp(&c.vertices[size_t(i) * c.stride], &c.vertices[size_t(j) * c.stride], c.stride) == 0;
      };
      for (uint32_t b = 0; b + 3 <= n;) {
        if (b + 6 <= n && same(b, b + 3) && same(b + 2, b + 4)) {
          const Corner k[4] = {corner(b), corner(b + 1), corner(b + 2), corner(b + 5)};
          AddQuad(k, op, s, c.texture, frame);
          b += 6;
        } else {
          const Corner k[3] = {corner(b), corner(b + 1), corner(b + 2)};
          if (k[0].color != k[1].color || k[0].color != k[2].color)
            inexpressible_["colours that vary over a triangle"]++;
          else
            AddPiece(k, 3, k[0], k[1], k[2], true, op, s, c.texture, frame);
          b += 3;
        }
      }
    } else {
      inexpressible_["primitives other than quads"]++;
    }
  }

  static Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float v = 0;
        for (int k = 0; k < 4; ++k) v += a.m[i][k] * b.m[k][j];
        r.m[i][j] = v;
      }
    return r;
  }

  void AddQuad(const Corner k[4], pixman_op_t op, const SoftStates& s, int texture, const CapturedFrame& frame) {
    const uint32_t colour = k[0].color;
    if (colour != k[1].color || colour != k[2].color || colour != k[3].color) {
      inexpressible_["colours that vary over a quad"]++;
      return;
    }
    // Axis-aligned quads are rectangles (to a thousandth of a pixel, the rounding of the transform); others are
    // two of pixman's triangles, each with its own mapping as the device's, rasterised without antialiasing at
    // pixel centres as the device does.
    auto near = [](double a, double b) { return std::abs(a - b) < 1e-3; };
    const bool aligned =
        (near(k[0].x, k[3].x) && near(k[1].x, k[2].x) && near(k[0].y, k[1].y) && near(k[2].y, k[3].y)) ||
        (near(k[0].y, k[3].y) && near(k[1].y, k[2].y) && near(k[0].x, k[1].x) && near(k[2].x, k[3].x));
    if (aligned || texture >= 0) {
      // A turned textured quad is its image (the part of the texture its corners map) turned over the box it
      // covers, transparent around it.
      AddPiece(k, 4, k[0], k[1], k[3], false, op, s, texture, frame, !aligned);
    } else {
      const Corner first[3] = {k[0], k[1], k[2]}, second[3] = {k[0], k[2], k[3]};
      AddPiece(first, 3, k[0], k[1], k[2], true, op, s, texture, frame);
      AddPiece(second, 3, k[0], k[2], k[3], true, op, s, texture, frame);
    }
  }

  // A rectangle (the bounds of its corners) or a triangle; texels are mapped through corners a, b and c. A turned
  // quad is drawn over its bounds from the sub-image of the texels its corners map.
  void AddPiece(const Corner* k, int corners, const Corner& a, const Corner& b, const Corner& c, bool triangle,
                pixman_op_t op, const SoftStates& s, int texture, const CapturedFrame& frame, bool turned = false) {
    double minX = k[0].x, maxX = k[0].x, minY = k[0].y, maxY = k[0].y;
    for (int i = 1; i < corners; ++i)
      minX = std::min(minX, k[i].x), maxX = std::max(maxX, k[i].x), minY = std::min(minY, k[i].y),
      maxY = std::max(maxY, k[i].y);
    // The pixels whose centres are inside (left and top edges in, right and bottom out).
    PixDraw d;
    d.op = op;
    d.x0 = int(std::ceil(minX - 0.5)), d.y0 = int(std::ceil(minY - 0.5));
    d.x1 = int(std::ceil(maxX - 0.5)), d.y1 = int(std::ceil(maxY - 0.5));
    Limit(s, &d.x0, &d.y0, &d.x1, &d.y1);
    if (d.x0 >= d.x1 || d.y0 >= d.y1) return;
    if (triangle) {
      auto point = [](const Corner& c) {
        return pixman_point_fixed_t{pixman_double_to_fixed(c.x), pixman_double_to_fixed(c.y)};
      };
      d.triangles = {{point(k[0]), point(k[1]), point(k[2])}};
    }
    const uint32_t colour = k[0].color, alpha = colour >> 24;
    const bool tinted = (colour & 0xFFFFFF) != 0xFFFFFF;
    // The stage's alpha: the texture's times the vertex's, or the vertex's alone when the stage selects it.
    const bool textured = texture >= 0 && s.stage[0][TSS_ALPHAOP] == TOP_MODULATE;
    if (texture < 0 || op == PIXMAN_OP_SRC) {
      if (texture >= 0) {
        inexpressible_["copied textures"]++;
        return;
      }
      const pixman_color_t c = PixColor(colour);
      d.src = pixman_image_create_solid_fill(&c);
      draws_.push_back(d);
      return;
    }
    if (!textured) {
      inexpressible_["texture stages other than one modulation"]++;
      return;
    }
    if (alpha == 0 && s.render[RS_ALPHATESTENABLE]) return;  // every pixel fails the alpha test
    if (tinted && op == PIXMAN_OP_OVER) inexpressible_["tinted blended sprites (drawn untinted)"]++;
    if (tinted && op == PIXMAN_OP_ADD && !triangle) {
      // Each channel's weight is the vertex colour's times its alpha: the sum takes it per channel.
      const pixman_color_t w = {uint16_t(((colour >> 16) & 0xFF) * alpha / 255 * 0x101),
                                uint16_t(((colour >> 8) & 0xFF) * alpha / 255 * 0x101),
                                uint16_t((colour & 0xFF) * alpha / 255 * 0x101), uint16_t(alpha * 0x101)};
      d.mask = pixman_image_create_solid_fill(&w);
      pixman_image_set_component_alpha(d.mask, 1);
    } else if (alpha < 255) {
      if (tinted && op == PIXMAN_OP_ADD) inexpressible_["turned tinted glows (drawn untinted)"]++;
      const pixman_color_t w = PixColor(alpha << 24);
      d.mask = pixman_image_create_solid_fill(&w);
      // A triangle's shape and the alpha meet in a mask of its own.
      if (triangle) d.shape = pixman_image_create_bits(PIXMAN_a8, d.x1 - d.x0, d.y1 - d.y0, nullptr, 0);
    }
    const Bench::CapturedTexture& t = frame.textures[size_t(texture)];
    std::vector<uint32_t>& texels = premultiplied_[size_t(texture)];
    // Screen to texels: texel = M * screen.
    const double sx[3] = {a.x, b.x, c.x}, sy[3] = {a.y, b.y, c.y};
    const double tu[3] = {a.u * t.width, b.u * t.width, c.u * t.width};
    const double tv[3] = {a.v * t.height, b.v * t.height, c.v * t.height};
    const double ax = sx[1] - sx[0], ay = sy[1] - sy[0], bx = sx[2] - sx[0], by = sy[2] - sy[0];
    const double det = ax * by - ay * bx;
    if (det == 0) return;
    auto row = [&](const double v[3], double* out) {
      const double da = v[1] - v[0], db = v[2] - v[0];
      out[0] = (da * by - db * ay) / det;
      out[1] = (db * ax - da * bx) / det;
      out[2] = v[0] - out[0] * sx[0] - out[1] * sy[0];
    };
    double mu[3], mv[3];
    row(tu, mu), row(tv, mv);
    // A new image of the texels for each draw, its mapping set once (as a program keeps its images). A turned
    // sprite's image is the part of the texture (an atlas, often) its corners map.
    int subX = 0, subY = 0, subW = int(t.width), subH = int(t.height);
    if (turned) {
      double u0 = k[0].u, u1 = k[0].u, v0 = k[0].v, v1 = k[0].v;
      for (int i = 1; i < corners; ++i)
        u0 = std::min(u0, k[i].u), u1 = std::max(u1, k[i].u), v0 = std::min(v0, k[i].v), v1 = std::max(v1, k[i].v);
      subX = std::clamp(int(std::floor(u0 * t.width + 1e-3)), 0, int(t.width) - 1);
      subY = std::clamp(int(std::floor(v0 * t.height + 1e-3)), 0, int(t.height) - 1);
      subW = std::clamp(int(std::ceil(u1 * t.width - 1e-3)), subX + 1, int(t.width)) - subX;
      subH = std::clamp(int(std::ceil(v1 * t.height - 1e-3)), subY + 1, int(t.height)) - subY;
      mu[2] -= subX, mv[2] -= subY;
    }
    // An opaque image drawn unblended in effect is a copy of x8r8g8b8 pixels.
    const bool copy = !turned && op == PIXMAN_OP_OVER && alpha == 255 && !tinted && opaque_[size_t(texture)];
    if (copy) d.op = PIXMAN_OP_SRC;
    d.src = pixman_image_create_bits(copy ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, subW, subH,
                                     texels.data() + size_t(subY) * t.width + subX, int(t.width) * 4);
    // Draws at the texels' own size go through pixman's untransformed path: the mapping's rounding (a few
    // hundred-thousandths of a texel) moves no sample.
    const bool plain = !triangle && !turned && std::abs(mu[0] - 1) < 1e-5 && std::abs(mu[1]) < 1e-5 &&
                       std::abs(mv[0]) < 1e-5 && std::abs(mv[1] - 1) < 1e-5 &&
                       std::abs(mu[2] - std::round(mu[2])) < 1e-4 && std::abs(mv[2] - std::round(mv[2])) < 1e-4;
    if (plain) {
      d.srcX = int(std::lround(mu[2])), d.srcY = int(std::lround(mv[2]));
    } else {
      pixman_f_transform_t f;
      pixman_f_transform_init_identity(&f);
      f.m[0][0] = mu[0], f.m[0][1] = mu[1], f.m[0][2] = mu[2];
      f.m[1][0] = mv[0], f.m[1][1] = mv[1], f.m[1][2] = mv[2];
      pixman_transform_t transform;
      pixman_transform_from_pixman_f_transform(&transform, &f);
      pixman_image_set_transform(d.src, &transform);
      const bool linear = s.sampler[0][SAMP_MAGFILTER] >= TEXF_LINEAR || s.sampler[0][SAMP_MINFILTER] >= TEXF_LINEAR;
      pixman_image_set_filter(d.src, linear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
      const uint32_t address = s.sampler[0][SAMP_ADDRESSU];
      pixman_image_set_repeat(d.src, turned                       ? PIXMAN_REPEAT_NONE
                                     : address == TADDRESS_WRAP   ? PIXMAN_REPEAT_NORMAL
                                     : address == TADDRESS_MIRROR ? PIXMAN_REPEAT_REFLECT
                                                                  : PIXMAN_REPEAT_PAD);
    }
    draws_.push_back(d);
  }

  int width_, height_;
  std::vector<PixDraw> draws_;
  std::vector<std::vector<uint32_t>> premultiplied_;
  std::vector<bool> opaque_;  // for each texture: every texel opaque
  std::map<std::string, int> inexpressible_;
};

// The share of pixels whose colour differs by more than `levels` in some channel, and the largest difference.
struct Difference {
  double share = 0;
  int largest = 0;
};

// Milliseconds of a frame drawn with the caches emptied just before it (a buffer larger than the processor's caches
// written over first), the median of `frames` such frames.
double ColdMs(const std::function<void()>& frame, int frames = 60) {
  static std::vector<uint8_t> sweep(size_t(128) << 20, 1);
  std::vector<double> times;
  for (int i = 0; i < frames; ++i) {
    for (size_t k = 0; k < sweep.size(); k += 64) ++sweep[k];
    const double start = Bench::ThreadMs();
    frame();
    times.push_back(Bench::ThreadMs() - start);
  }
  return Bench::Median(std::move(times));
}

Difference Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int levels) {
  Difference out;
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int worst = 0;
    for (int sh = 0; sh < 24; sh += 8)
      worst = std::max(worst, std::abs(int((a[i] >> sh) & 0xFF) - int((b[i] >> sh) & 0xFF)));
    out.largest = std::max(out.largest, worst);
    if (worst > levels) ++differing;
  }
  out.share = a.empty() ? 0 : double(differing) / double(a.size());
  return out;
}

std::vector<uint32_t> Picture(SoftDevice* device) {
  const SoftFrame f = device->BackBuffer();
  std::vector<uint32_t> out(size_t(f.width) * f.height);
  for (uint32_t y = 0; y < f.height; ++y)
    std::memcpy(&out[size_t(y) * f.width], f.pixels + size_t(y) * f.pitch, size_t(f.width) * 4);
  return out;
}

// Plays the demo into the room in this process, takes its frame and times both replays; the exit code.
int MeasureRoom(const Bench::DemoRoom& room, const std::string& folder) {
  const std::string script = folder + "/" + room.name + ".txt";
  if (!Bench::WriteRoomScript(script, room.stop)) {
    std::printf("workload %s_frame: the demo's script has no line \"%s\"\n", room.name, room.stop);
    return 1;
  }
  const Bench::DemoRun run(folder);
  run.UseEnvironment();
  CapturedFrame frame;
  Ref<Direct3D> driver = Bench::CreateCapturingDirect3D(kCaptureFrame, &frame);
  Platform::Framework::Instance().SetDirect3D(driver.Get());
  const Bench::DemoRun::CommandLine command = run.Command(script, kRunFrames);
  // The game's own messages are not the benchmark's.
  std::fflush(stdout);
  const int out = dup(1), null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  const int exitCode = GameMain(command.Count(), const_cast<char**>(command.argv.data()));
  std::fflush(stdout);
  if (out >= 0) dup2(out, 1);
  const std::string where = Bench::LastLocation(run.report);
  if (exitCode != 0 || where != room.name || !frame.complete) {
    std::printf("workload %s_frame: the play did not end in %s with frame %d taken (it ended in \"%s\", exit %d)\n",
                room.name, room.name, kCaptureFrame, where.c_str(), exitCode);
    return 1;
  }
  for (const std::string& call : frame.unsupported)
    std::printf("workload %s_frame: the replay cannot make the frame's %s as the game made it\n", room.name,
                call.c_str());

  // Ours: the frame drawn on a device of its own from the states it began in. A reference to the back buffer
  // held outside makes every frame one the device draws in full.
  SoftDevice* device = frame.replayDevice.Get();
  Bench::ApplyStates(device, *frame.start);
  Ref<Surface> held;
  device->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, held.Out());
  frame.DrawOn(device);
  const std::vector<uint32_t> ourPicture = Picture(device);
  // The replay stands for the game's frame only when it draws the picture the game presented.
  const Difference game = Compare(frame.picture, ourPicture, 0);
  if (game.share != 0) {
    std::printf("workload %s_frame: the replay's picture is not the game's (%.2f%% of pixels differ, by up to %d)\n",
                room.name, game.share * 100, game.largest);
    return 1;
  }

  // Theirs: the same draws composited from the same start (a back buffer of zeros).
  const int width = int(frame.params.BackBufferWidth), height = int(frame.params.BackBufferHeight);
  const Replay replay(frame, width, height);
  std::vector<uint32_t> pixels(size_t(width) * height, 0);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, pixels.data(), width * 4);
  replay.Run(dst);
  // The check, before the timing: every pixel's colour within 1 level; bilinear weights of 7 bits (pixman's)
  // against 8 (ours) and edges placed apart at fractional positions may differ more, on at most 1% of the pixels.
  const Difference near = Compare(ourPicture, pixels, 1), far = Compare(ourPicture, pixels, 8);

  // Both timed in turns; every timed frame of ours must draw the same picture again.
  const Bench::TwoTimes pair =
      Bench::TimeInTurnsMs([&] { frame.DrawOn(device); }, [&] { replay.Run(dst); }, 800);
  const double ours = pair.first, theirs = pair.second;
  const bool steady = Compare(Picture(device), ourPicture, 0).share == 0;
  if (device->FramesRepeated() != 0) {
    pixman_image_unref(dst);
    std::printf("workload %s_frame: the device kept %llu of the timed frames from the last instead of drawing them\n",
                room.name, static_cast<unsigned long long>(device->FramesRepeated()));
    return 1;
  }

  const double oursCold = ColdMs([&] { frame.DrawOn(device); }), theirsCold = ColdMs([&] { replay.Run(dst); });
  pixman_image_unref(dst);
  const bool same = far.share <= 0.01 && steady;
  std::string left;
  for (const auto& [what, count] : replay.Inexpressible())
    left += (left.empty() ? "" : ", ") + std::to_string(count) + " " + what;
  if (!left.empty())
    std::printf("workload %s_frame: pixman cannot draw as the device does: %s\n", room.name, left.c_str());
  std::printf("workload %s_frame: ours %.3f ms (%zu calls, %zu draws and clears), pixman replay of its %zu "
              "composites %.3f ms, output check: ours is the game's picture to the bit, pixman's: %.2f%% of pixels differ by more than 1 level, %.2f%% by more than 8 "
              "(largest %d, limit 1.00%%)%s: %s, speedup %.2f\n",
              room.name, ours, frame.calls.size(), frame.drawn.size(), replay.Size(), theirs, near.share * 100,
              far.share * 100, far.largest, steady ? "" : ", repeated frames drew another picture",
              same ? "same" : "DIFFERENT", theirs / ours);
  std::printf("workload %s_frame: with the caches emptied before each frame, as a frame drawn in full finds them in "
              "play: ours %.3f ms, pixman replay %.3f ms (median of 60 frames)\n",
              room.name, oursCold, theirsCold);
  const std::string goal = std::string(room.name) + "_frame";
  Bench::Goal(goal.c_str(), "speed-up over pixman replaying its draws (ms a frame)", ours, theirs, theirs / ours,
              ">=2", same);
  return same ? 0 : 1;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/quaybridge-frame-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return 1;
  const std::string folder = made;
  std::printf("the demo's rooms played headless, frame %d taken and drawn again, %s, one core, kernels: %s\n",
              kCaptureFrame, "device and pixman", Gfx::Soft::BestIsaName());
  bool allOk = true;
  for (const Bench::DemoRoom& room : Bench::kDemoRooms) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      const int code = MeasureRoom(room, folder);
      std::fflush(stdout);
      _exit(code);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      if (child > 0 && WIFSIGNALED(status))
        std::printf("workload %s_frame: the measuring process ended by signal %d\n", room.name, WTERMSIG(status));
      allOk = false;
    }
  }
  std::filesystem::remove_all(folder);
  return allOk ? 0 : 1;
}
