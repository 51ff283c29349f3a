// The demo's pages: the opaque boards of the menus and dialogs, the shade laid over the screen behind them, the
// notebook's desk and paper, the box of a text field and the backdrop of the ending.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/png_writer.h"

namespace {

struct Colour {
  float r, g, b, a;
};

Colour Mix(const Colour& x, const Colour& y, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

uint32_t Pixel(const Colour& c) {
  auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// A picture of w x h whose every pixel the function gives.
template <class F>
bool Page(const std::string& path, int w, int h, F colour) {
  std::vector<uint32_t> pixels(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = Pixel(colour(float(x) + 0.5f, float(y) + 0.5f));
  return Platform::WritePng(path, pixels.data(), w, h, w * 4, true);
}

// How far inside a rounded rectangle of w x h a point lies (negative outside), in pixels.
float Inside(float x, float y, float w, float h, float radius) {
  const float cx = std::clamp(x, radius, w - radius), cy = std::clamp(y, radius, h - radius);
  const float edge = std::min(std::min(x, w - x), std::min(y, h - y));
  if (x >= radius && x <= w - radius) return edge;
  if (y >= radius && y <= h - radius) return edge;
  return radius - std::hypot(x - cx, y - cy);
}

// A board: an opaque rounded panel with a light rim, its face shaded from top to bottom.
auto Board(float w, float h, Colour top, Colour bottom, Colour rim) {
  return [=](float x, float y) {
    const float d = Inside(x, y, w, h, 22);
    if (d <= 0) return Colour{0, 0, 0, 0};
    Colour c = Mix(top, bottom, y / h);
    if (d < 6) c = Mix(rim, c, (d - 3) / 3);
    c.a = std::min(1.0f, d);
    return c;
  };
}

// A notebook page of 400 x 480 whose spine is on the right (spineRight) or on the left: cream paper ruled in
// faint blue, darkening into the fold, with a leather edge round its outer sides.
auto Paper(bool spineRight) {
  return [=](float x, float y) {
    const float fromSpine = spineRight ? 400 - x : x;
    const float outer = std::min(std::min(400 - fromSpine, y), 480 - y);
    if (outer < 10) return Colour{0.36f, 0.2f, 0.12f, 1};
    Colour c{0.97f, 0.93f, 0.82f, 1};
    if (y > 70 && y < 450 && std::fmod(y - 70, 28.0f) < 1.2f) c = Mix(c, {0.62f, 0.72f, 0.9f, 1}, 0.6f);
    return Mix({0.8f, 0.72f, 0.58f, 1}, c, fromSpine / 36);
  };
}

// A text field's box: a light face in a dark frame.
auto Field(float w, float h) {
  return [=](float x, float y) {
    const float d = Inside(x, y, w, h, 6);
    if (d <= 0) return Colour{0, 0, 0, 0};
    Colour c = d < 2.5f ? Colour{0.25f, 0.2f, 0.32f, 1} : Colour{0.98f, 0.96f, 0.9f, 1};
    c.a = std::min(1.0f, d);
    return c;
  };
}

// The ending's backdrop: dawn over the hills beyond the open gate, the sun rising between its posts.
Colour Dawn(float x, float y) {
  const float horizon = 470 + 40 * std::sin(x / 170.0f) + 25 * std::sin(x / 61.0f + 1);
  Colour c = Mix({0.16f, 0.14f, 0.36f, 1}, {0.98f, 0.68f, 0.42f, 1}, y / 470);
  const float sun = std::hypot(x - 512, y - 450);
  if (sun < 90) c = Mix({1, 0.93f, 0.62f, 1}, c, (sun - 80) / 10);
  else c = Mix(c, {1, 0.85f, 0.55f, 1}, 0.25f * (1 - std::min(1.0f, (sun - 90) / 260)));
  if (y > horizon) c = Mix({0.26f, 0.42f, 0.28f, 1}, {0.12f, 0.22f, 0.16f, 1}, (y - horizon) / 300);
  const bool post = (std::fabs(x - 330) < 22 || std::fabs(x - 694) < 22) && y > 320;
  const bool cap = (std::fabs(x - 330) < 34 || std::fabs(x - 694) < 34) && y > 302 && y < 326;
  const float pathHalf = 30 + (y - 560) * 0.9f;
  if (y > 560 && std::fabs(x - 512) < pathHalf) c = Mix({0.78f, 0.66f, 0.48f, 1}, {0.6f, 0.5f, 0.36f, 1}, (y - 560) / 208);
  if (post || cap) c = Colour{0.24f, 0.2f, 0.22f, 1};
  return c;
}

}  // namespace

bool WriteDemoPages(const std::string& dir) {
  const Colour top{0.25f, 0.2f, 0.4f, 1}, bottom{0.15f, 0.12f, 0.26f, 1}, rim{0.85f, 0.72f, 0.42f, 1};
  return Page(dir + "/board.png", 480, 400, Board(480, 400, top, bottom, rim)) &&
         Page(dir + "/board_tall.png", 480, 560, Board(480, 560, top, bottom, rim)) &&
         Page(dir + "/shade.png", 16, 16, [](float, float) { return Colour{0.02f, 0.02f, 0.05f, 0.7f}; }) &&
         Page(dir + "/desk.png", 16, 16, [](float, float) { return Colour{0.2f, 0.13f, 0.1f, 1}; }) &&
         Page(dir + "/note_left.png", 400, 480, Paper(true)) && Page(dir + "/note_right.png", 400, 480, Paper(false)) &&
         Page(dir + "/field.png", 388, 38, Field(388, 38)) && Page(dir + "/ending.png", 1024, 768, Dawn);
}
