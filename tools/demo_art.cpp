// The demo game's drawn pictures: a backdrop for each place (walls, floor, window, furniture), and a sheet of the
// things in them (items, the keeper, doors, switches and game pieces), each in a cell of its own, once at full size
// and once at half size for the inventory and the carried cursor. Everything is drawn with simple shapes given by
// their signed distances, filled with gradients and outlined, so that the shapes come out smooth at any size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/png_writer.h"

namespace {

// Channels run from 0 to 1 and the alpha is straight, that is, not multiplied into the others. An
// empty Colour{} is opaque black, not transparent, because the alpha defaults to 1.
struct Colour {
  float r, g, b, a = 1.0f;
};

// The number is read as 0xRRGGBB: 0x2a1e16 has red 0x2a = 42, or 42 / 255 = 0.165. The alpha is
// given apart from it.
Colour Rgb(int hex, float a = 1.0f) {
  return {float((hex >> 16) & 0xFF) / 255.0f, float((hex >> 8) & 0xFF) / 255.0f, float(hex & 0xFF) / 255.0f, a};
}
// The clamp makes every gradient built on this hold its end colours beyond its two ends, so a
// paint may be asked about points outside its range.
Colour Mix(Colour x, Colour y, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
// Below 1 darkens and above 1 lightens, leaving the alpha alone. Each channel stops at 1 by
// itself, so a strongly lightened colour also drifts towards white: 0xf0 times 1.45 is cut at 1
// while a smaller channel still grows.
Colour Shade(Colour c, float k) { return {std::min(1.0f, c.r * k), std::min(1.0f, c.g * k), std::min(1.0f, c.b * k), c.a}; }
// Multiplies the alpha the colour already has rather than replacing it.
Colour Alpha(Colour c, float a) { return {c.r, c.g, c.b, c.a * a}; }

// A distance: negative inside the shape, in the shape's own units.
using Distance = std::function<float(float, float)>;
using Paint = std::function<Colour(float, float)>;

Distance Circle(float cx, float cy, float r) {
  return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}
// Measures in units of the radii and scales back by the smaller one. The edge is exact but
// distances away from it are not: with radii 40 and 10, a point 4 beyond the long end gives (44/40
// - 1) * 10 = 1. Rims and soft edges therefore come out wider at the long ends of a flat ellipse
// than along its sides.
Distance Ellipse(float cx, float cy, float rx, float ry) {
  return [=](float x, float y) { return (std::hypot((x - cx) / rx, (y - cy) / ry) - 1.0f) * std::min(rx, ry); };
}
// A box of half sizes hw, hh with rounded corners, turned by angle (radians) about its centre.
Distance Box(float cx, float cy, float hw, float hh, float radius = 0, float angle = 0) {
  // Worked out once, when the shape is made, since the returned function runs for each pixel
  // looked at.
  const float c = std::cos(angle), s = std::sin(angle);
  return [=](float x, float y) {
    // Turns the point back into the box's own axes instead of turning the box. With y pointing
    // down, a positive angle turns the box clockwise on the picture.
    const float u = (x - cx) * c + (y - cy) * s, v = -(x - cx) * s + (y - cy) * c;
    const float qx = std::abs(u) - hw + radius, qy = std::abs(v) - hh + radius;
    // The first term is the distance outside an inner box smaller by the radius, the second the
    // depth inside it; taking the radius off rounds the corners. For half sizes 34 and 6 with
    // radius 3, a point 40 along the long axis has qx = 9 and qy = -3, which gives 9 + 0 - 3 = 6,
    // the true distance.
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
  };
}
// A stroke from (ax, ay) to (bx, by) with round ends.
Distance Line(float ax, float ay, float bx, float by, float r) {
  return [=](float x, float y) {
    const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    // The nearest point on the segment, as a fraction of its length held between the ends, which
    // makes the round caps. The small minimum keeps a stroke of no length from dividing by zero;
    // it becomes a dot. r is half the stroke's width.
    const float t = std::clamp((px * dx + py * dy) / std::max(1e-6f, dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - dx * t, py - dy * t) - r;
  };
}
// Takes x and y alternately, and joins the last point to the first. The winding may go either way,
// but neighbouring points must differ, because the squared length of each edge is a divisor.
Distance Polygon(std::vector<float> xy) {
  return [xy = std::move(xy)](float x, float y) {
    const size_t n = xy.size() / 2;
    float d = 1e9f, sign = 1;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      const float ex = xy[j * 2] - xy[i * 2], ey = xy[j * 2 + 1] - xy[i * 2 + 1];
      const float wx = x - xy[i * 2], wy = y - xy[i * 2 + 1];
      const float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
      // The smallest distance to any edge gives the size of the result; its sign is found
      // separately below.
      d = std::min(d, std::hypot(wx - ex * t, wy - ey * t));
      const bool a = y >= xy[i * 2 + 1], b = y < xy[j * 2 + 1], c = ex * wy > ey * wx;
      // Flips the sign for each edge that spans the point's height on one side of it. An odd
      // number of flips means inside and leaves it negative. The height test includes one end of
      // an edge and not the other, so a corner level with the point is not counted twice.
      if ((a && b && c) || (!a && !b && !c)) sign = -sign;
    }
    return sign * d;
  };
}
// The smaller distance wins, so edges of one part that lie inside the other disappear. An outline
// of a union is one rim around the whole, which is why things made of several parts are joined
// before they are drawn.
Distance Union(Distance a, Distance b) {
  return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}
// What is in a and not in b: negating a distance turns the shape inside out, and the larger of two
// distances is their common part.
Distance Cut(Distance a, Distance b) {
  return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}
// A band from r - half to r + half, made by folding the distance to the circle about its edge.
Distance Ring(float cx, float cy, float r, float half) {
  return [=](float x, float y) { return std::abs(std::hypot(x - cx, y - cy) - r) - half; };
}

Paint Solid(Colour c) {
  return [=](float, float) { return c; };
}
// From c0 at y0 to c1 at y1.
Paint Down(float y0, Colour c0, float y1, Colour c1) {
  // y0 and y1 must differ, since their difference is a divisor, but either may be the larger.
  return [=](float, float y) { return Mix(c0, c1, (y - y0) / (y1 - y0)); };
}
Paint Across(float x0, Colour c0, float x1, Colour c1) {
  return [=](float x, float) { return Mix(c0, c1, (x - x0) / (x1 - x0)); };
}
// A round body lit from the upper left: the light spot, the colour, the shadow side.
Paint Lit(float cx, float cy, float r, Colour c) {
  return [=](float x, float y) {
    // The light spot sits up and left of the centre, and distances from it are measured in 1.6
    // radii. At half of that, 0.8 radii away, both branches give the plain colour, so the two
    // gradients meet without a seam. For r = 42 the plain colour lies 33.6 units from the spot and
    // the darkest 67.2.
    const float d = std::hypot(x - (cx - r * 0.35f), y - (cy - r * 0.4f)) / (r * 1.6f);
    return d < 0.5f ? Mix(Shade(c, 1.45f), c, d * 2) : Mix(c, Shade(c, 0.55f), (d - 0.5f) * 2);
  };
}

// RGBA floats with straight alpha; shapes are painted over what is there.
class Canvas {
 public:
  // Starts fully transparent, with the clip open to the whole picture and shape units equal to
  // pixels until Place is called.
  Canvas(int w, int h) : w_(w), h_(h), pixels_(size_t(w) * h * 4, 0.0f) { Clip(0, 0, w, h); }

  // Where later shapes go: a shape's point (x, y) lands on pixel (ox + x * scale, oy + y * scale); pixels
  // outside the clip rectangle are left alone.
  void Place(float ox, float oy, float scale) { ox_ = ox, oy_ = oy, scale_ = scale; }
  // Paints every later shape in one flat colour (keeping its coverage and opacity): a thing's silhouette.
  void Silhouette(const Colour* colour) { silhouette_ = colour ? *colour : Colour{}, flat_ = colour != nullptr; }
  // In pixels, with x1 and y1 outside, and not moved by Place. Cutting the rectangle to the canvas
  // here is what keeps Over inside the pixel array, as it does no check of its own. Each call
  // replaces the last rectangle instead of narrowing it.
  void Clip(int x0, int y0, int x1, int y1) {
    cx0_ = std::max(0, x0), cy0_ = std::max(0, y0), cx1_ = std::min(w_, x1), cy1_ = std::min(h_, y1);
  }

  // Paints the inside of the shape; soft widens its edge (in pixels) for shadows and glows. The optional box (shape
  // units) bounds the pixels looked at.
  void Fill(const Distance& d, const Paint& paint, float soft = 1.0f, float bx0 = -1e6f, float by0 = -1e6f,
            float bx1 = 1e6f, float by1 = 1e6f) {
    // Turns the optional box into pixels and adds two on each side for the smoothed edge, which
    // reaches half a pixel out at the default softness. A wide soft edge goes further, by half of
    // soft, so a tight box would cut it off.
    const int x0 = std::max(cx0_, int(std::floor(ox_ + bx0 * scale_)) - 2);
    const int y0 = std::max(cy0_, int(std::floor(oy_ + by0 * scale_)) - 2);
    const int x1 = std::min(cx1_, int(std::ceil(ox_ + bx1 * scale_)) + 2);
    const int y1 = std::min(cy1_, int(std::ceil(oy_ + by1 * scale_)) + 2);
    for (int py = y0; py < y1; ++py)
      for (int px = x0; px < x1; ++px) {
        // Samples the middle of the pixel, taken back through Place into the units the shape is
        // written in.
        const float x = (float(px) + 0.5f - ox_) / scale_, y = (float(py) + 0.5f - oy_) / scale_;
        // The distance times the scale is in pixels. On the edge itself the cover is 0.5, and it
        // runs from 1 to 0 over soft pixels: with soft = 10, from 5 inside to 5 outside.
        const float cover = std::clamp(0.5f - d(x, y) * scale_ / soft, 0.0f, 1.0f);
        // Skips the paint where nothing would show; most of the pixels looked at for a small shape
        // end here.
        if (cover <= 0) continue;
        Over(px, py, paint(x, y), cover);
      }
  }
  void Fill(const Distance& d, Colour c) { Fill(d, Solid(c)); }
  // The shape's rim, width shape units wide, centred on its edge.
  void Outline(const Distance& d, Colour c, float width) {
    // The absolute distance is smallest on the edge itself, so half the width falls inside the
    // shape and half outside. A rim thus reaches width / 2 beyond the shape and needs that much
    // room in its cell.
    Fill([=](float x, float y) { return std::abs(d(x, y)) - width / 2; }, Solid(c));
  }
  // A filled shape with a darker rim: the look of every thing in the sheet.
  void Body(const Distance& d, const Paint& paint, Colour rim, float width = 2.5f) {
    // The fill goes first, so the rim covers its smoothed edge.
    Fill(d, paint);
    Outline(d, rim, width);
  }
  // A soft shadow on the ground under a thing.
  void Shadow(float cx, float cy, float rx, float ry, float strength = 0.35f) {
    // The softness follows the scale, 10 pixels at full size and 5 at half, so a shadow looks
    // alike in both sheets.
    Fill(Ellipse(cx, cy, rx, ry), Solid(Colour{0, 0, 0, strength}), 10.0f * scale_);
  }

  // Darkens the picture towards its edges.
  void Vignette(float strength) {
    // Works on the whole canvas, past any clip or placement, and on what has been drawn so far, so
    // it belongs last, just before Write.
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const float dx = (float(x) / float(w_) - 0.5f) * 2, dy = (float(y) / float(h_) - 0.5f) * 2;
        // Positions run from -1 to 1 on both axes. Darkening begins where dx² + dy² passes 0.45
        // and is complete in the corners, where the sum is 2: with a strength of 0.5 a corner
        // keeps half its light and the middle of a side about 0.82.
        const float k = 1.0f - strength * std::clamp((dx * dx + dy * dy - 0.45f) / 1.5f, 0.0f, 1.0f);
        float* p = &pixels_[(size_t(y) * w_ + x) * 4];
        p[0] *= k, p[1] *= k, p[2] *= k;
      }
  }

  bool Write(const std::string& path) const {
    std::vector<uint32_t> out(size_t(w_) * h_);
    // Rounds to the nearest step instead of cutting off, so that a colour given in hex comes back
    // as the same byte.
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (size_t i = 0; i < out.size(); ++i) {
      const float* p = &pixels_[i * 4];
      // One 32-bit number a pixel, with the alpha in the top byte, then red, green and blue. Rows
      // follow each other without a gap, hence the stride of four times the width.
      out[i] = byte(p[3]) << 24 | byte(p[0]) << 16 | byte(p[1]) << 8 | byte(p[2]);
    }
    return Platform::WritePng(path, out.data(), w_, h_, w_ * 4, true);
  }

 private:
  void Over(int x, int y, Colour c, float cover) {
    // The shape's own alpha still counts, so glass and shadows stay fainter than solid parts in a
    // silhouette; the paint's colour is dropped.
    if (flat_) c = Colour{silhouette_.r, silhouette_.g, silhouette_.b, c.a * silhouette_.a};
    float* p = &pixels_[(size_t(y) * w_ + x) * 4];
    // The new layer over the old one, with straight alpha. Half-opaque white over half-opaque
    // black gives a = 0.5, keep = 0.25 and out = 0.75.
    const float a = std::clamp(c.a * cover, 0.0f, 1.0f), keep = p[3] * (1 - a), out = a + keep;
    // Nothing painted over nothing would divide by zero below.
    if (out <= 0) return;
    // The sums are weighted by alpha, so dividing by the new alpha makes the colours straight
    // again; in the example above white over black becomes 0.5 / 0.75 = 0.67.
    p[0] = (c.r * a + p[0] * keep) / out, p[1] = (c.g * a + p[1] * keep) / out, p[2] = (c.b * a + p[2] * keep) / out;
    p[3] = out;
  }

  int w_, h_;
  // Row by row from the top, four floats a pixel in the order red, green, blue, alpha.
  std::vector<float> pixels_;
  // The placement now in force; it lasts until the next Place, as the clip below does until the
  // next Clip.
  float ox_ = 0, oy_ = 0, scale_ = 1;
  int cx0_ = 0, cy0_ = 0, cx1_ = 0, cy1_ = 0;
  Colour silhouette_{};
  bool flat_ = false;
};

constexpr float kPi = 3.14159265f;
const Colour kInk = Rgb(0x2a1e16);

// ---- the things: each drawn in a 128 x 128 box (tall ones 128 x 256, wide ones 256 x 128), centred

void Key(Canvas& c, Colour metal) {
  // The rim comes from the metal's own colour, so the same drawing serves both keys of the sheet.
  const Colour rim = Shade(metal, 0.4f);
  const Distance bow = Cut(Circle(36, 64, 22), Circle(36, 64, 10));
  const Distance shaft = Box(80, 64, 34, 6, 3);
  const Distance bit = Union(Box(100, 78, 4, 12, 1), Box(112, 76, 3, 10, 1));
  // All the parts are joined first, so that the rim runs around the key as a whole and not across
  // the joints.
  const Distance key = Union(Union(bow, shaft), bit);
  // A shadow is painted before its thing, since whatever comes later lies on top.
  c.Shadow(66, 96, 46, 6);
  c.Body(key, Down(40, Shade(metal, 1.35f), 90, Shade(metal, 0.75f)), rim);
  c.Fill(Line(22, 54, 34, 46, 2.5f), Alpha(Rgb(0xffffff), 0.6f));
}

void Oil(Canvas& c) {
  const Distance can = Union(Box(58, 80, 30, 28, 8), Box(58, 46, 10, 10, 3));
  const Distance spout = Line(80, 62, 112, 30, 4);
  c.Shadow(60, 110, 36, 6);
  // The spout goes before the can, which then hides the end where they join.
  c.Body(spout, Solid(Rgb(0x9aa0a8)), Rgb(0x3a3e44));
  c.Body(can, Across(28, Rgb(0xe0b040), 88, Rgb(0x9a6a10)), Rgb(0x4a3206));
  c.Fill(Box(58, 84, 18, 10, 3), Rgb(0x3a2a10));
  c.Fill(Circle(58, 84, 5), Rgb(0xffd860));  // the drop on the label
  c.Body(Ring(36, 70, 14, 3), Solid(Rgb(0x9a6a10)), Rgb(0x4a3206), 1.5f);
}

void Spyglass(Canvas& c) {
  c.Shadow(64, 100, 50, 6);
  // The three tubes share the tilt of -0.35, about 20 degrees up to the right, and their centres
  // lie along it: 27 or so across for each 10 up. A changed angle needs the centres moved with it.
  c.Body(Box(64, 64, 50, 12, 4, -0.35f), Down(50, Rgb(0xd8a848), 78, Rgb(0x7a5418)), Rgb(0x3a2808));
  c.Body(Box(38, 74, 14, 15, 3, -0.35f), Down(58, Rgb(0x6a4a2a), 90, Rgb(0x3a2414)), Rgb(0x20140a));
  c.Body(Box(92, 54, 8, 16, 3, -0.35f), Solid(Rgb(0xc8ccd4)), Rgb(0x40444a));
  c.Fill(Ellipse(102, 50, 4, 14), Rgb(0x9ad0ff));
}

void Cup(Canvas& c) {
  const Distance body = Polygon({30, 40, 98, 40, 90, 100, 38, 100});
  c.Shadow(64, 104, 40, 6);
  // A whole ring painted before the cup; the cup covers its left part and leaves a handle.
  c.Body(Ring(98, 68, 16, 5), Solid(Rgb(0xf4f0e8)), Rgb(0x6a6a7a));
  c.Body(body, Across(30, Rgb(0xffffff), 98, Rgb(0xb8bccc)), Rgb(0x5a5a6a));
  c.Fill(Ellipse(64, 40, 34, 6), Rgb(0x7a4a2a));
  c.Fill(Box(64, 70, 26, 4), Rgb(0x4a80c8));
}

void Herb(Canvas& c) {
  c.Shadow(64, 112, 30, 5);
  for (int i = 0; i < 5; ++i) {
    // Five stems fan out around straight up, -90 degrees, in steps of 0.38, so the outer two lean
    // by about 44 degrees. With y pointing down, a negative sine goes up.
    const float a = -kPi / 2 + (float(i) - 2) * 0.38f;
    const float ex = 64 + std::cos(a) * 60, ey = 108 + std::sin(a) * 70;
    c.Fill(Line(64, 108, ex, ey, 2), Rgb(0x3a6a20));
    // Each leaf sits near the middle of its stem.
    c.Body(Ellipse((64 + ex) / 2 + 2, (108 + ey) / 2, 11, 18), Lit((64 + ex) / 2, (108 + ey) / 2, 18, Rgb(0x58b030)),
           Rgb(0x244a14), 2);
  }
  // The band comes last, over the point (64, 108) where the stems meet.
  c.Body(Box(64, 108, 10, 5, 2), Solid(Rgb(0xc05040)), Rgb(0x602018), 2);
}

void Pebble(Canvas& c) {
  c.Shadow(64, 92, 40, 8);
  const Distance stone = Ellipse(64, 70, 40, 26);
  c.Body(stone, Lit(64, 70, 40, Rgb(0x8a8a96)), Rgb(0x3a3a44));
  // A thin crack, partly transparent so that the stone's shading shows through.
  c.Fill(Line(46, 72, 70, 80, 1.2f), Alpha(Rgb(0x4a4a54), 0.7f));
}

void Coin(Canvas& c) {
  c.Shadow(64, 104, 40, 6);
  c.Body(Circle(64, 62, 42), Lit(64, 62, 42, Rgb(0xf0c030)), Rgb(0x6a4a08), 3);
  c.Outline(Circle(64, 62, 32), Rgb(0xa07010), 2.5f);
  // A cross of two bars, joined so that it is filled as one shape.
  c.Fill(Union(Box(64, 62, 4, 18, 2), Box(64, 62, 12, 4, 2)), Rgb(0xa07010));
}

void Mushroom(Canvas& c) {
  c.Shadow(64, 112, 36, 6);
  c.Body(Polygon({50, 110, 78, 110, 74, 60, 54, 60}), Down(60, Rgb(0xfff4e0), 110, Rgb(0xd8c8a8)), Rgb(0x6a5a40));
  // The box takes away all below y = 62, the middle of the ellipse, and leaves a dome with a flat
  // underside that overlaps the top of the stem.
  const Distance cap = Cut(Ellipse(64, 62, 52, 40), Box(64, 92, 60, 30));
  c.Body(cap, Lit(64, 50, 52, Rgb(0xd83020)), Rgb(0x5a0c08), 3);
  // The spots at 52 and 78 sit higher than the other three. Comparing floats for equality holds
  // here because these small whole numbers are exact.
  for (float x : {40.0f, 64.0f, 88.0f, 52.0f, 78.0f})
    c.Fill(Circle(x, x == 52 || x == 78 ? 34 : 48, 6), Rgb(0xfff8f0));
}

void Recipe(Canvas& c) {
  c.Shadow(64, 112, 44, 6);
  c.Body(Box(64, 64, 36, 44, 2), Down(20, Rgb(0xfaf0d0), 108, Rgb(0xe0c890)), Rgb(0x7a5a2a));
  c.Body(Box(64, 20, 42, 7, 6), Solid(Rgb(0xd8b878)), Rgb(0x7a5a2a));
  c.Body(Box(64, 108, 42, 7, 6), Solid(Rgb(0xd8b878)), Rgb(0x7a5a2a));
  // The first line is shorter, a heading. Its centre moves left by the 6 units its half width
  // loses, so all five lines start at x = 38.
  for (int i = 0; i < 5; ++i) c.Fill(Box(float(i == 0 ? 58 : 64), float(38 + i * 13), float(i == 0 ? 20 : 26), 2), Rgb(0x6a4a2a));
  c.Fill(Circle(90, 92, 7), Rgb(0xc02020));
}

void Potion(Canvas& c) {
  c.Shadow(64, 114, 34, 6);
  const Distance flask = Union(Circle(64, 80, 32), Box(64, 36, 10, 20, 2));
  c.Body(flask, Solid(Rgb(0xe8f4ff, 0.9f)), Rgb(0x40506a));
  // The box removes the circle above y = 68, which gives the liquid a level surface inside the
  // flask. The circle is 3 smaller than the flask, so a margin of glass remains around it.
  c.Fill(Cut(Circle(64, 80, 29), Box(64, 56, 40, 12)), Lit(64, 84, 28, Rgb(0x40d080)));
  c.Body(Box(64, 16, 11, 7, 2), Solid(Rgb(0xa0703a)), Rgb(0x4a2a10), 2);
  c.Fill(Ellipse(52, 74, 5, 10), Alpha(Rgb(0xffffff), 0.7f));
}

void Flag(Canvas& c) {
  c.Shadow(40, 116, 20, 4);
  c.Body(Box(36, 66, 4, 52, 2), Solid(Rgb(0x8a6a4a)), Rgb(0x3a2a1a), 2);
  // Painted after the pole, with its straight side on the pole's edge.
  c.Body(Polygon({40, 18, 108, 36, 40, 58}), Down(18, Rgb(0xff5040), 58, Rgb(0xb01810)), Rgb(0x500808));
}

void Ball(Canvas& c) {
  c.Shadow(64, 110, 38, 7);
  c.Body(Circle(64, 64, 42), Lit(64, 64, 42, Rgb(0x3a7ad8)), Rgb(0x10204a), 3);
  c.Fill(Cut(Circle(64, 64, 41), Union(Box(64, 30, 60, 22), Box(64, 98, 60, 22))), Alpha(Rgb(0xffffff), 0.85f));
  // The two boxes leave a strip from y 52 to 76 of a circle one unit smaller than the ball, so the
  // ball's rim is hardly covered.
  c.Fill(Cut(Circle(64, 64, 41), Union(Box(64, 20, 60, 32), Box(64, 108, 60, 32))), Rgb(0xe04040));
}

void Basin(Canvas& c) {
  c.Shadow(64, 112, 50, 6);
  c.Body(Box(64, 96, 10, 18, 3), Solid(Rgb(0xd8dce4)), Rgb(0x5a5e6a));
  // Cut level at y = 58; the water's ellipse, painted next, lies across the cut and makes it look
  // like an opening seen from a little above.
  c.Body(Cut(Ellipse(64, 62, 56, 30), Box(64, 40, 60, 18)), Across(8, Rgb(0xffffff), 120, Rgb(0xaab0c0)), Rgb(0x4a4e5a));
  c.Fill(Ellipse(64, 60, 46, 10), Rgb(0x8ac8f0));
  c.Body(Line(96, 30, 96, 52, 4), Solid(Rgb(0xc0c4cc)), Rgb(0x4a4e5a), 2);
  c.Body(Line(96, 30, 78, 30, 4), Solid(Rgb(0xc0c4cc)), Rgb(0x4a4e5a), 2);
}

void Puddle(Canvas& c) {
  // Three overlapping ellipses joined, so that the puddle has one uneven outline and no lines
  // within it.
  const Distance mud = Union(Union(Ellipse(56, 70, 46, 22), Ellipse(84, 62, 30, 16)), Ellipse(40, 60, 20, 12));
  c.Body(mud, Down(44, Rgb(0x7a5a34), 92, Rgb(0x4a3218)), Rgb(0x2a1a0a), 2);
  c.Fill(Ellipse(70, 60, 16, 4), Alpha(Rgb(0xd8c090), 0.6f));
}

void GardenBed(Canvas& c) {
  c.Shadow(64, 112, 58, 8);
  c.Body(Box(64, 92, 56, 20, 4), Down(72, Rgb(0xa8683a), 112, Rgb(0x6a3a1a)), Rgb(0x3a1a08));
  c.Fill(Ellipse(64, 74, 52, 8), Rgb(0x4a2c14));
  const Colour petals[] = {Rgb(0xff6080), Rgb(0xffd040), Rgb(0xa070ff), Rgb(0xff8030)};
  for (int i = 0; i < 4; ++i) {
    // Four flowers 24 apart, every other one 12 lower, all on stems that start from the earth at y
    // = 74.
    const float x = 28 + float(i) * 24, y = 38 + float(i % 2) * 12;
    c.Fill(Line(x, 74, x, y, 2), Rgb(0x3a7a20));
    c.Fill(Ellipse(x + 8, (74 + y) / 2 + 6, 7, 4), Rgb(0x4a9a28));
    // Five petals 72 degrees apart around the head; the yellow middle is painted after them and
    // covers where they meet.
    for (int k = 0; k < 5; ++k) {
      const float a = float(k) * 2 * kPi / 5;
      c.Fill(Circle(x + std::cos(a) * 8, y + std::sin(a) * 8, 6), petals[i]);
    }
    c.Fill(Circle(x, y, 4), Rgb(0xfff0a0));
  }
}

// A toothed wheel turned by angle.
void Cog(Canvas& c, float angle, Colour metal) {
  std::vector<float> xy;
  const int teeth = 8;
  // Four points a tooth, 32 in all and 11.25 degrees apart: the first and last stand on the inner
  // radius, 42, and the middle two on the outer, 54.
  for (int i = 0; i < teeth * 4; ++i) {
    const float a = angle + float(i) * 2 * kPi / float(teeth * 4);
    const float r = (i % 4 == 1 || i % 4 == 2) ? 54.0f : 42.0f;
    xy.push_back(64 + std::cos(a) * r), xy.push_back(64 + std::sin(a) * r);
  }
  // The hole in the middle is really cut out, so the background shows through it and the rim runs
  // around it too. The four round marks below are painted on.
  c.Body(Cut(Polygon(std::move(xy)), Circle(64, 64, 12)), Lit(64, 64, 54, metal), Shade(metal, 0.35f));
  // These four marks look the same again after 90 degrees, though the teeth already do after 45,
  // so a full cycle of the turning cog is a quarter turn.
  for (int i = 0; i < 4; ++i) {
    const float a = angle + float(i) * kPi / 2 + kPi / 4;
    c.Fill(Circle(64 + std::cos(a) * 27, 64 + std::sin(a) * 27, 7), Shade(metal, 0.45f));
  }
}

void Spring(Canvas& c) {
  for (int i = 0; i < 7; ++i) {
    // Each stroke falls by 6.5, half of the 13 between strokes, which makes seven separate lines
    // read as one coil. The plates come last, above and below it.
    const float y = 22 + float(i) * 13;
    c.Body(Line(30, y, 98, y + 6.5f, 4), Solid(Rgb(0xd8dce8)), Rgb(0x404858), 2);
  }
  c.Body(Box(64, 16, 40, 5, 2), Solid(Rgb(0x8890a0)), Rgb(0x303848), 2);
  c.Body(Box(64, 112, 40, 5, 2), Solid(Rgb(0x8890a0)), Rgb(0x303848), 2);
}

void Wheel(Canvas& c) {
  c.Body(Ring(64, 64, 44, 8), Solid(Rgb(0x6a4a2a)), Rgb(0x2a1a0a));
  for (int i = 0; i < 6; ++i) {
    const float a = float(i) * kPi / 3;
    // The spokes end 40 from the middle, inside the rim's band of 36 to 52, so no gap shows; the
    // hub covers their inner ends.
    c.Body(Line(64, 64, 64 + std::cos(a) * 40, 64 + std::sin(a) * 40, 3.5f), Solid(Rgb(0xa07a4a)), Rgb(0x3a2a1a), 1.5f);
  }
  c.Body(Circle(64, 64, 10), Lit(64, 64, 10, Rgb(0xc0c4cc)), Rgb(0x303438));
}

// The thimble's cup, upside down.
void ThimbleCup(Canvas& c) {
  c.Shadow(64, 114, 46, 6);
  // Narrow at the top, 34 to 94, and wide at the bottom, 16 to 112, as a cup stands on its mouth.
  c.Body(Polygon({34, 22, 94, 22, 112, 110, 16, 110}), Across(16, Rgb(0xe05a3a), 112, Rgb(0x8a2a18)), Rgb(0x4a1208), 3);
  c.Fill(Box(64, 96, 46, 5), Rgb(0xffd060));
  c.Fill(Box(64, 40, 30, 4), Rgb(0xffd060));
}

void PaintBottle(Canvas& c, Colour paint) {
  c.Shadow(64, 114, 32, 5);
  // The glass is slightly transparent and the paint lies over it, 3 units in from its sides. The
  // highlight comes last, over both.
  c.Body(Union(Box(64, 78, 30, 34, 8), Box(64, 34, 10, 14, 2)), Solid(Rgb(0xeef4ff, 0.85f)), Rgb(0x404a5a));
  c.Fill(Box(64, 86, 27, 24, 6), Lit(64, 80, 30, paint));
  c.Body(Box(64, 18, 13, 6, 2), Solid(Rgb(0x3a3a3a)), Rgb(0x101010), 2);
  c.Fill(Box(50, 72, 4, 18, 2), Alpha(Rgb(0xffffff), 0.6f));
}

void Glass(Canvas& c) {
  c.Shadow(64, 114, 34, 5);
  // An alpha of 0.45 stays in the picture written, so whatever the sheet is drawn over shows
  // through the glass.
  c.Body(Polygon({30, 20, 98, 20, 88, 110, 40, 110}), Solid(Rgb(0xdff0ff, 0.45f)), Rgb(0x5a6a80), 3);
  c.Fill(Box(40, 62, 3, 34, 2, -0.1f), Alpha(Rgb(0xffffff), 0.7f));
}

void Shell(Canvas& c) {
  std::vector<float> xy;
  for (int i = 0; i <= 16; ++i) {
    // From 180 to 360 degrees in 16 steps, which with y pointing down goes from the left over the
    // top to the right. The two points added after the loop close the outline with a narrow foot.
    const float a = kPi + float(i) * kPi / 16;
    xy.push_back(64 + std::cos(a) * 48), xy.push_back(82 + std::sin(a) * 52);
  }
  xy.insert(xy.end(), {88, 100, 40, 100});
  c.Body(Polygon(std::move(xy)), Lit(64, 60, 50, Rgb(0xffc0a0)), Rgb(0x7a3a2a));
  for (int i = 1; i < 6; ++i) {
    // Five ribs from the foot's middle, at the inner sixths of the same half circle, ending short
    // of the edge.
    const float a = kPi + float(i) * kPi / 6;
    c.Fill(Line(64, 100, 64 + std::cos(a) * 44, 82 + std::sin(a) * 48, 1.5f), Rgb(0xb06a50));
  }
}

void Feather(Canvas& c) {
  c.Body(Union(Ellipse(70, 56, 18, 46), Ellipse(62, 62, 16, 40)), Down(10, Rgb(0x80d0ff), 110, Rgb(0x2a60c0)),
         Rgb(0x102a5a), 2);
  // The shaft is painted over the vane and runs out below it.
  c.Fill(Line(40, 118, 72, 16, 2), Rgb(0xf0f0f0));
}

void GoldRing(Canvas& c) {
  // Cutting an ellipse 10 smaller each way leaves the band; its middle stays transparent.
  c.Body(Cut(Ellipse(64, 74, 40, 30), Ellipse(64, 74, 30, 20)), Lit(64, 74, 40, Rgb(0xf0c030)), Rgb(0x6a4a08));
  c.Body(Polygon({64, 20, 82, 40, 64, 52, 46, 40}), Lit(64, 34, 18, Rgb(0x70e0ff)), Rgb(0x1a4a6a), 2);
}

void Leaf(Canvas& c) {
  const Distance leaf = [](float x, float y) {
    // The part two circles of radius 62 have in common: a lens about 39 wide, with its points near
    // (32, 96) and (96, 32). The vein below follows that diagonal and sticks out a little as the
    // stalk.
    return std::max(std::hypot(x - 34, y - 34) - 62, std::hypot(x - 94, y - 94) - 62);
  };
  c.Body(leaf, Down(20, Rgb(0xf0a030), 110, Rgb(0xb04010)), Rgb(0x5a1a04));
  c.Fill(Line(28, 100, 98, 30, 1.8f), Rgb(0x7a2a08));
}

void Star(Canvas& c) {
  std::vector<float> xy;
  for (int i = 0; i < 10; ++i) {
    // Ten points 36 degrees apart from straight up, alternately 52 and 22 out; the centre is at y
    // = 68, 4 below the middle of the cell.
    const float a = -kPi / 2 + float(i) * kPi / 5, r = i % 2 ? 22.0f : 52.0f;
    xy.push_back(64 + std::cos(a) * r), xy.push_back(68 + std::sin(a) * r);
  }
  c.Body(Polygon(std::move(xy)), Lit(64, 64, 52, Rgb(0xffd840)), Rgb(0x7a5a00));
}

void Lamp(Canvas& c, bool on) {
  // The glow goes under everything else, so it shows around the lamp and not over it.
  if (on) c.Fill(Circle(64, 58, 50), Solid(Rgb(0xfff0a0, 0.5f)), 30.0f);
  c.Body(Line(64, 0, 64, 24, 2), Solid(Rgb(0x303030)), Rgb(0x101010), 1);
  c.Body(Circle(64, 66, 20), Lit(64, 66, 20, on ? Rgb(0xfff4b0) : Rgb(0x8a8a80)), on ? Rgb(0xb09020) : Rgb(0x3a3a34));
  // The shade comes last and hides the upper part of the bulb, which reaches from 46 to 86 against
  // the shade's lower edge at 58.
  c.Body(Polygon({40, 24, 88, 24, 108, 58, 20, 58}), Down(24, Rgb(0x2a8a5a), 58, Rgb(0x1a5a3a)), Rgb(0x0a2a1a));
}

// A dial's knob; the pointer turned by angle.
void Dial(Canvas& c, float angle, Colour face) {
  // Shifted down and right from the knob's centre, away from the light that Lit puts at the upper
  // left.
  c.Shadow(66, 70, 48, 48, 0.3f);
  c.Body(Circle(64, 64, 46), Lit(64, 64, 46, face), Shade(face, 0.35f), 3);
  c.Fill(Ring(64, 64, 36, 1.5f), Shade(face, 0.6f));
  // Angle 0 points straight up and larger angles go clockwise: the sine moves the tip right and
  // the negative cosine moves it up.
  c.Body(Line(64, 64, 64 + std::sin(angle) * 34, 64 - std::cos(angle) * 34, 5), Solid(Rgb(0xf04030)), Rgb(0x501008), 2);
  c.Fill(Circle(64, 64, 7), Rgb(0x303030));
}

void Tin(Canvas& c) {
  c.Shadow(64, 114, 34, 5);
  c.Body(Box(64, 66, 32, 44, 4), Across(32, Rgb(0xe8ecf0), 96, Rgb(0x8890a0)), Rgb(0x3a4048));
  // The label is as wide as the tin, and the badge on it is a white disc under a red one.
  c.Fill(Box(64, 66, 32, 16), Rgb(0xd03030));
  c.Fill(Circle(64, 66, 10), Rgb(0xffffff));
  c.Fill(Circle(64, 66, 5), Rgb(0xd03030));
}

void Duck(Canvas& c) {
  // Body and head are joined before the rim is drawn, so no line crosses the neck.
  c.Body(Union(Ellipse(58, 80, 42, 24), Circle(88, 46, 18)), Lit(64, 60, 44, Rgb(0xffd030)), Rgb(0x6a4a00));
  c.Body(Polygon({102, 42, 122, 48, 102, 54}), Solid(Rgb(0xff8020)), Rgb(0x7a3000), 2);
  c.Fill(Circle(92, 42, 4), Rgb(0x101010));
  c.Fill(Ellipse(50, 78, 18, 9), Rgb(0xe8b010));
}

// A person: feet, body, arms, head; arm says where the arms point (-1 down left, 0 down, 1 up).
void Person(Canvas& c, Colour coat, Colour hair, float arm, bool beard) {
  c.Shadow(64, 244, 48, 8);
  const Colour skin = Rgb(0xf0c8a0), rim = kInk;
  c.Body(Box(50, 228, 10, 18, 4), Solid(Rgb(0x3a3030)), rim);
  c.Body(Box(78, 228, 10, 18, 4), Solid(Rgb(0x3a3030)), rim);
  // Raises the hands by up to 60: they are at y = 172 for arm 0, at 112 for 1 and at 232 for -1.
  // Raised hands also move 6 outwards. Values between give poses between, as the sheet uses 0.6
  // and -0.2.
  const float lift = arm * 60;
  c.Body(Line(36, 120, 16 - arm * 6, 170 - lift, 9), Solid(Shade(coat, 0.85f)), rim);
  c.Body(Line(92, 120, 112 + arm * 6, 170 - lift, 9), Solid(Shade(coat, 0.85f)), rim);
  c.Fill(Circle(16 - arm * 6, 172 - lift, 8), skin);
  c.Fill(Circle(112 + arm * 6, 172 - lift, 8), skin);
  // The coat comes after legs and arms, so it covers the hips and the inner side of the shoulders.
  c.Body(Polygon({40, 104, 88, 104, 100, 214, 28, 214}), Across(28, Shade(coat, 1.25f), 100, Shade(coat, 0.7f)), rim);
  c.Fill(Line(64, 110, 64, 210, 1.5f), Shade(coat, 0.5f));
  for (int i = 0; i < 3; ++i) c.Fill(Circle(70, 130 + float(i) * 24, 3), Rgb(0xe0c060));
  c.Body(Box(64, 100, 8, 8, 2), Solid(skin), rim, 2);
  c.Body(Circle(64, 70, 30), Lit(64, 70, 30, skin), rim);
  // The box removes the hair's circle below y = 60 and leaves a cap over the forehead; being one
  // unit larger than the head's, it hides the rim there.
  c.Fill(Cut(Circle(64, 62, 31), Box(64, 84, 40, 24)), hair);
  if (beard) c.Body(Polygon({42, 80, 86, 80, 64, 124}), Solid(Rgb(0xe8e8e8)), Rgb(0x6a6a6a), 2);
  c.Fill(Circle(53, 70, 3.5f), kInk);
  c.Fill(Circle(75, 70, 3.5f), kInk);
  c.Fill(Ellipse(64, 80, 4, 3), Rgb(0xd89070));
  // Without a beard there is a mouth: the box leaves the lowest part of a small circle, from y 86
  // to 94, which reads as a smile.
  if (!beard) c.Fill(Cut(Circle(64, 84, 10), Box(64, 78, 12, 8)), Rgb(0x8a3a2a));
}

// A door in its frame; open shows the dark way through with the leaf swung aside.
void Door(Canvas& c, Colour wood, bool open, bool arched) {
  // The arched frame is a box with a circle of the same half width, 56, on top, so the sides run
  // smoothly into the arch.
  const Distance frame = arched ? Union(Box(64, 150, 56, 100, 2), Circle(64, 60, 56)) : Box(64, 130, 56, 120, 3);
  const Distance leaf = arched ? Union(Box(64, 154, 46, 94, 2), Circle(64, 62, 46)) : Box(64, 134, 46, 110, 3);
  c.Body(frame, Solid(Shade(wood, 0.6f)), kInk, 3);
  // An open door ends here: the dark opening fills the leaf's place, and the leaf is seen from its
  // edge as a narrow strip at the left, so it has no panels or handle.
  if (open) {
    c.Fill(leaf, Down(20, Rgb(0x101018), 250, Rgb(0x302a38)));
    c.Body(Polygon({18, 24, 34, 34, 34, 246, 18, 250}), Across(18, Shade(wood, 1.2f), 34, wood), kInk, 2);
    return;
  }
  c.Body(leaf, Across(18, Shade(wood, 1.25f), 110, Shade(wood, 0.8f)), kInk, 2);
  // Two sunken panels, 8 lower in an arched door.
  for (float y : {70.0f, 170.0f}) c.Outline(Box(64, y + (arched ? 8 : 0), 32, 36, 4), Shade(wood, 0.6f), 3);
  c.Body(Circle(96, 144, 6), Lit(96, 144, 6, Rgb(0xf0c040)), Rgb(0x5a4000), 2);
}

void Cupboard(Canvas& c) {
  c.Shadow(64, 248, 60, 8);
  const Colour wood = Rgb(0x8a5a30);
  c.Body(Box(64, 132, 58, 114, 4), Across(6, Shade(wood, 1.2f), 122, Shade(wood, 0.75f)), kInk, 3);
  c.Body(Box(64, 22, 62, 8, 2), Solid(Shade(wood, 0.8f)), kInk, 2);
  // Two doors with a gap between them at the middle; the knobs below sit beside that gap, one on
  // each door.
  for (float x : {36.0f, 92.0f}) {
    c.Body(Box(x, 120, 24, 86, 3), Across(x - 24, Shade(wood, 1.1f), x + 24, Shade(wood, 0.85f)), kInk, 2);
    c.Outline(Box(x, 120, 16, 74, 3), Shade(wood, 0.6f), 2);
  }
  c.Body(Circle(58, 124, 5), Lit(58, 124, 5, Rgb(0xf0c040)), Rgb(0x5a4000), 1.5f);
  c.Body(Circle(70, 124, 5), Lit(70, 124, 5, Rgb(0xf0c040)), Rgb(0x5a4000), 1.5f);
  c.Body(Box(64, 228, 58, 14, 3), Solid(Shade(wood, 0.7f)), kInk, 2);
}

void Locker(Canvas& c) {
  c.Body(Box(64, 64, 52, 52, 4), Down(12, Rgb(0x8aa0b8), 116, Rgb(0x4a5a70)), Rgb(0x1a2230), 3);
  // Three slits one above the other, as air holes.
  for (int i = 0; i < 3; ++i) c.Fill(Box(64, 30 + float(i) * 8, 30, 2), Rgb(0x2a3440));
  c.Body(Box(92, 80, 5, 14, 2), Solid(Rgb(0xd0d4dc)), Rgb(0x30343c), 1.5f);
}

void Cauldron(Canvas& c) {
  c.Shadow(128, 116, 100, 10);
  c.Body(Line(70, 110, 56, 124, 6), Solid(Rgb(0x303030)), Rgb(0x101010), 2);
  c.Body(Line(186, 110, 200, 124, 6), Solid(Rgb(0x303030)), Rgb(0x101010), 2);
  // The box cuts the belly level at y = 34, where the dark ellipse of the mouth is painted next
  // and covers the cut. The brew goes inside the mouth, and the bubbles over the brew.
  c.Body(Cut(Ellipse(128, 64, 92, 58), Box(128, 10, 100, 24)), Lit(128, 60, 92, Rgb(0x4a4a52)), Rgb(0x101014), 3);
  c.Body(Ellipse(128, 34, 94, 14), Solid(Rgb(0x2a2a30)), Rgb(0x101014), 3);
  c.Fill(Ellipse(128, 36, 84, 9), Down(28, Rgb(0x70e0a0), 44, Rgb(0x30a060)));
  for (float x : {96.0f, 140.0f, 168.0f}) c.Body(Circle(x, 30, 6), Solid(Rgb(0xa0ffc8)), Rgb(0x308050), 1.5f);
}

// A painted sign board (wide).
void Board(Canvas& c, Colour wood) {
  // The sign, the safe and the poster share this outline, 236 by 52 about the middle of a wide
  // cell.
  c.Body(Box(128, 64, 118, 26, 6), Down(38, Shade(wood, 1.25f), 90, Shade(wood, 0.8f)), kInk, 3);
  c.Outline(Box(128, 64, 110, 19, 4), Shade(wood, 0.65f), 2);
}

void Safe(Canvas& c) {
  c.Body(Box(128, 64, 118, 26, 4), Down(38, Rgb(0x6a7480), 90, Rgb(0x30363e)), Rgb(0x101418), 3);
  // A bolt near each end of the plate.
  for (float x : {24.0f, 232.0f}) c.Body(Circle(x, 64, 6), Lit(x, 64, 6, Rgb(0xc0c4cc)), Rgb(0x202428), 1.5f);
}

void Poster(Canvas& c) {
  c.Body(Box(128, 64, 118, 26, 1), Down(38, Rgb(0xfaf4e4), 90, Rgb(0xe8dcc0)), Rgb(0x8a7a5a), 2);
  c.Fill(Polygon({30, 84, 70, 48, 100, 72, 140, 40, 190, 84}), Rgb(0x5a9a5a));
  c.Fill(Circle(210, 50, 10), Rgb(0xf0b030));
}

// A goalkeeper (a person in green gloves) diving: lean -1 left, 0 in the middle, 1 right.
void Goalkeeper(Canvas& c, float lean) {
  const float a = lean * 0.5f;
  // Turns a point of the upright figure about (64, 120), by at most 0.5, or 29 degrees. For lean 1
  // the head goes from (64, 22) to about (111, 34).
  auto at = [&](float x, float y) {  // turned about the feet
    const float dx = x - 64, dy = y - 120;
    return std::pair<float, float>{64 + dx * std::cos(a) - dy * std::sin(a), 120 + dx * std::sin(a) + dy * std::cos(a)};
  };
  const auto [hx, hy] = at(64, 22);
  const auto [bx, by] = at(64, 64);
  const auto [lx, ly] = at(20, 30);
  const auto [rx, ry] = at(108, 30);
  c.Shadow(64, 122, 40, 5);
  // The feet are not turned: the legs run from the turned hips to fixed places on the ground, so
  // the figure leans instead of sliding.
  c.Body(Line(bx, by, 50, 120, 7), Solid(Rgb(0x202020)), kInk, 2);
  c.Body(Line(bx, by, 78, 120, 7), Solid(Rgb(0x202020)), kInk, 2);
  c.Body(Line(bx, by - 20, lx, ly, 6), Solid(Rgb(0x30a050)), kInk, 2);
  c.Body(Line(bx, by - 20, rx, ry, 6), Solid(Rgb(0x30a050)), kInk, 2);
  c.Body(Circle(lx, ly, 8), Solid(Rgb(0xf0f040)), kInk, 2);
  c.Body(Circle(rx, ry, 8), Solid(Rgb(0xf0f040)), kInk, 2);
  // The body covers the inner ends of the legs and arms, and the head then covers its top.
  c.Body(Ellipse(bx, by - 12, 20, 30), Lit(bx, by - 12, 30, Rgb(0x30a050)), kInk);
  c.Body(Circle(hx, hy, 15), Lit(hx, hy, 15, Rgb(0xf0c8a0)), kInk);
}

void Cell(Canvas& c, Colour face) {
  c.Body(Box(64, 64, 50, 50, 8), Down(14, Shade(face, 1.3f), 114, Shade(face, 0.75f)), kInk, 3);
  // A half-transparent white line inside the edge, which suits whatever face colour is passed.
  c.Outline(Box(64, 64, 40, 40, 5), Alpha(Rgb(0xffffff), 0.5f), 2);
}

// A musical instrument of the melody game: a drum, a horn, a bell and such, told apart by shape and colour.
void Instrument(Canvas& c, int which) {
  // Takes 0 to 6; a value without a case of its own draws the triangle.
  switch (which) {
    case 0:  // drum
      c.Body(Box(64, 76, 40, 26, 4), Down(50, Rgb(0xe04040), 102, Rgb(0x902020)), kInk);
      c.Body(Ellipse(64, 50, 40, 12), Solid(Rgb(0xf8f0e0)), kInk);
      c.Body(Line(40, 20, 58, 46, 3), Solid(Rgb(0xa07040)), kInk, 1.5f);
      break;
    case 1:  // bell
      c.Body(Polygon({44, 30, 84, 30, 104, 96, 24, 96}), Lit(64, 60, 50, Rgb(0xf0c030)), kInk);
      c.Body(Circle(64, 104, 9), Solid(Rgb(0xd0a020)), kInk, 2);
      break;
    case 2:  // horn
      c.Body(Polygon({20, 58, 70, 52, 110, 24, 110, 104, 70, 76, 20, 70}), Lit(64, 60, 50, Rgb(0xe8b040)), kInk);
      break;
    case 3:  // guitar
      c.Body(Union(Circle(54, 84, 28), Circle(70, 58, 20)), Lit(60, 72, 34, Rgb(0xc07030)), kInk);
      c.Body(Box(90, 36, 6, 30, 2, 0.7f), Solid(Rgb(0x5a3010)), kInk, 2);
      c.Fill(Circle(58, 78, 8), kInk);
      break;
    case 4:  // flute
      c.Body(Box(64, 64, 54, 7, 6, -0.5f), Solid(Rgb(0xd8dce4)), kInk);
      // The holes climb 6.6 for each 12 across, which follows the flute's tilt of 0.5.
      for (int i = 0; i < 4; ++i) c.Fill(Circle(50 + float(i) * 12, 72 - float(i) * 6.6f, 2.5f), kInk);
      break;
    case 5:  // xylophone
      // The bars' half heights go down by 5 each, from 36 to 16, about the same middle line.
      for (int i = 0; i < 5; ++i)
        c.Body(Box(28 + float(i) * 18, 64, 7, 36 - float(i) * 5, 2),
               Solid(Rgb(i % 2 ? 0x40a0e0 : 0xe070c0)), kInk, 2);
      break;
    default:  // triangle
      // An outline without a fill, so the middle stays open. The thin dark line runs along the
      // centre of the wide grey one.
      c.Outline(Polygon({64, 22, 104, 100, 24, 100}), Rgb(0xc0c4cc), 6);
      c.Outline(Polygon({64, 22, 104, 100, 24, 100}), Rgb(0x505860), 1.5f);
      break;
  }
}

// ---- the sheet of things: one name a cell, 128 pixels a cell, eight cells a row; a tall thing takes the cell
// below its own too, a wide one the cell right of it.

struct Thing {
  const char* name;
  // Counted along the rows: column cell % 8, row cell / 8. A thing two cells wide can't start in
  // the last column, and one two cells tall can't start in the last row.
  int cell;
  int w, h;  // in cells
  std::function<void(Canvas&)> draw;
};

std::vector<Thing> Things() {
  // The lambdas below copy these colours, since they run after this function has returned and
  // references to its locals would then be dead.
  const Colour iron = Rgb(0xa08860), brass = Rgb(0xd8b048), oak = Rgb(0xa06a38), teal = Rgb(0x3a7a8a);
  std::vector<Thing> t = {
      {"key", 0, 1, 1, [=](Canvas& c) { Key(c, iron); }},
      {"oiled_key", 1, 1, 1, [=](Canvas& c) { Key(c, brass); c.Fill(Circle(96, 98, 6), Rgb(0xffd860)); }},
      {"oil", 2, 1, 1, Oil},
      {"spyglass", 3, 1, 1, Spyglass},
      {"cup", 4, 1, 1, Cup},
      {"herb", 5, 1, 1, Herb},
      {"pebble", 6, 1, 1, Pebble},
      {"coin", 7, 1, 1, Coin},
      {"mushroom", 8, 1, 1, Mushroom},
      {"recipe_brew", 9, 1, 1, Recipe},
      {"waking_potion", 10, 1, 1, Potion},
      {"the_flag", 11, 1, 1, Flag},
      {"ball", 12, 1, 1, Ball},
      {"basin", 13, 1, 1, Basin},
      {"puddle", 14, 1, 1, Puddle},
      {"garden_bed", 15, 1, 1, GardenBed},
      {"gear", 16, 1, 1, [](Canvas& c) { Cog(c, 0, Rgb(0xd0a040)); }},
      {"spring", 17, 1, 1, Spring},
      {"wheel", 18, 1, 1, Wheel},
      {"cup_thimble", 19, 1, 1, ThimbleCup},
      {"paint_blue", 20, 1, 1, [](Canvas& c) { PaintBottle(c, Rgb(0x3060e0)); }},
      {"paint_red", 21, 1, 1, [](Canvas& c) { PaintBottle(c, Rgb(0xe03030)); }},
      {"glass", 22, 1, 1, Glass},
      {"tin", 23, 1, 1, Tin},
      {"shell", 24, 1, 1, Shell},
      {"feather", 25, 1, 1, Feather},
      {"ring", 26, 1, 1, GoldRing},
      {"leaf", 27, 1, 1, Leaf},
      {"star", 28, 1, 1, Star},
      {"lamp_off", 29, 1, 1, [](Canvas& c) { Lamp(c, false); }},
      {"lamp_on", 30, 1, 1, [](Canvas& c) { Lamp(c, true); }},
      {"duck", 31, 1, 1, Duck},
      {"keeper", 32, 1, 2, [](Canvas& c) { Person(c, Rgb(0x6a3a8a), Rgb(0xc8c8c8), 0, true); }},
      {"keeper_talk", 33, 1, 2, [](Canvas& c) { Person(c, Rgb(0x6a3a8a), Rgb(0xc8c8c8), 0.6f, true); }},
      {"door", 34, 1, 2, [=](Canvas& c) { Door(c, oak, false, false); }},
      {"door_open", 35, 1, 2, [=](Canvas& c) { Door(c, oak, true, false); }},
      {"arch_door", 36, 1, 2, [=](Canvas& c) { Door(c, teal, false, true); }},
      {"cupboard", 37, 1, 2, Cupboard},
      {"bystander", 38, 1, 2, [](Canvas& c) { Person(c, Rgb(0x3a6ab0), Rgb(0x5a3a1a), -0.2f, false); }},
      {"locker", 39, 1, 1, Locker},
      {"dial", 47, 1, 1, [](Canvas& c) { Dial(c, 0, Rgb(0xc0c8d0)); }},
      {"goalkeeper_1", 48, 1, 1, [](Canvas& c) { Goalkeeper(c, -1); }},
      {"goalkeeper_2", 49, 1, 1, [](Canvas& c) { Goalkeeper(c, 0); }},
      {"goalkeeper_3", 50, 1, 1, [](Canvas& c) { Goalkeeper(c, 1); }},
      {"cell", 51, 1, 1, [](Canvas& c) { Cell(c, Rgb(0x2a8a4a)); }},
      {"cauldron", 52, 2, 1, Cauldron},
      {"board", 54, 2, 1, [=](Canvas& c) { Board(c, oak); }},
      {"safe", 56, 2, 1, Safe},
      {"poster", 58, 2, 1, Poster},
      {"glow", 60, 1, 1, [](Canvas& c) { c.Fill(Circle(64, 64, 40), Solid(Rgb(0xfff4c0, 0.75f)), 40.0f); }},
  };
  return t;
}

bool WriteThings(const std::string& dir) {
  const std::vector<Thing> things = Things();
  // The sheet at full size, at half size (the inventory's and the cursor's pictures) and its half-size
  // silhouettes (the outlines of what is still to find).
  const Colour outline = Rgb(0x1a1a24, 0.7f);
  // 0 is the full-size sheet, 1 the half-size one and 2 the half-size silhouettes. Every pass
  // draws the same shapes again at its own scale rather than shrinking a picture, so the edges
  // stay sharp.
  for (int half = 0; half < 3; ++half) {
    const int cell = half ? 64 : 128;
    Canvas c(cell * 8, cell * 8);
    c.Silhouette(half == 2 ? &outline : nullptr);
    for (const Thing& t : things) {
      // Cell 33 is column 1 of row 4: at full size its corner is (128, 512), at half size (64,
      // 256).
      const int x = (t.cell % 8) * cell, y = (t.cell / 8) * cell;
      // Stops glows and shadows from running into the next cell. Both calls are needed before each
      // thing, as the canvas keeps the settings of the last one.
      c.Clip(x, y, x + cell * t.w, y + cell * t.h);
      c.Place(float(x), float(y), float(cell) / 128.0f);
      t.draw(c);
    }
    if (!c.Write(dir + (half == 2 ? "/things_outline.png" : half ? "/things_small.png" : "/things.png"))) return false;
  }
  // The turning cog of the front room, the twelve positions of the bomb's regulator and the melody's seven
  // instruments, a row each, the instruments also at half size.
  Canvas cogs(128 * 12, 448);
  for (int i = 0; i < 12; ++i) {
    cogs.Clip(i * 128, 0, i * 128 + 128, 128);
    cogs.Place(float(i * 128), 0, 1);
    // Eight steps of 11.25 degrees make 90. Columns 8 to 11 of this row stay empty.
    if (i < 8) Cog(cogs, float(i) * kPi / 16.0f, Rgb(0xb8bcc4));  // a quarter turn: the wheel looks the same again
    cogs.Clip(i * 128, 128, i * 128 + 128, 256);
    cogs.Place(float(i * 128), 128, 1);
    // Twelve steps of 30 degrees, clockwise from straight up.
    Dial(cogs, float(i) * 2 * kPi / 12.0f, Rgb(0xe0d8c0));
    cogs.Clip(i * 128, 256, i * 128 + 128, 384);
    cogs.Place(float(i * 128), 256, 1);
    if (i < 7) Instrument(cogs, i);
    // The small instruments stand 64 apart, so this row fills less than a third of the width.
    cogs.Clip(i * 64, 384, i * 64 + 64, 448);
    cogs.Place(float(i * 64), 384, 0.5f);
    if (i < 7) Instrument(cogs, i);
  }
  return cogs.Write(dir + "/turns.png");
}

// ---- the pointer's shapes: 64 x 64 each, drawn in 128 x 128

const Colour kGlove = Rgb(0xfff4e8);

void PointerArrow(Canvas& c) {
  // The rims here are 6 wide because these shapes are written at half size, which leaves 3 pixels.
  // The arrow's tip at (8, 8) lands on pixel (4, 4) of its cell.
  c.Body(Polygon({8, 8, 8, 100, 34, 78, 52, 118, 70, 110, 52, 70, 86, 70}), Down(8, Rgb(0xffffff), 118, Rgb(0xd8d8e0)),
         kInk, 6);
}

void PointingHand(Canvas& c) {
  // A long finger, the palm, two bent fingers and a tilted thumb joined into one shape, so that a
  // single rim runs around the hand. Where the radius equals the half width the end is a full half
  // circle.
  const Distance hand = Union(Union(Box(52, 40, 11, 34, 11), Box(64, 92, 34, 30, 14)),
                              Union(Box(78, 66, 10, 14, 9), Union(Box(96, 70, 9, 12, 8), Box(28, 80, 9, 18, 8, -0.5f))));
  c.Body(hand, Down(8, kGlove, 122, Rgb(0xd8c8b4)), kInk, 6);
  c.Fill(Box(52, 28, 6, 5, 3), Rgb(0xf0d8d0));
}

void GrabbingHand(Canvas& c) {
  const Distance fist = Union(Box(64, 76, 40, 34, 18), Union(Box(40, 44, 10, 14, 9), Union(Box(62, 40, 10, 14, 9),
                              Box(84, 44, 10, 14, 9))));
  c.Body(fist, Down(24, kGlove, 112, Rgb(0xd8c8b4)), kInk, 6);
  // The gaps between the three knuckles, half way between their centres at 40, 62 and 84.
  for (float x : {51.0f, 73.0f}) c.Fill(Line(x, 56, x, 72, 2), Shade(kInk, 2));
}

void SpeechBubble(Canvas& c) {
  // The tail's tip is at (8, 8), the same point as the arrow's.
  const Distance bubble = Union(Ellipse(72, 66, 50, 38), Polygon({8, 8, 40, 44, 56, 34}));
  c.Body(bubble, Down(28, Rgb(0xffffff), 104, Rgb(0xe0e8f8)), kInk, 6);
  for (float x : {52.0f, 72.0f, 92.0f}) c.Fill(Circle(x, 66, 7), Rgb(0x3a4a7a));
}

void WalkArrow(Canvas& c) {
  c.Body(Polygon({14, 48, 70, 48, 70, 18, 120, 64, 70, 110, 70, 80, 14, 80}), Down(18, Rgb(0x90f090), 110, Rgb(0x30a040)),
         kInk, 6);
}

void Hourglass(Canvas& c) {
  // The outline narrows to 12 units at the waist, y = 64. The sand is a heap in the lower half,
  // and the two bars cover the ends of the glass.
  c.Body(Polygon({30, 14, 98, 14, 70, 64, 98, 114, 30, 114, 58, 64}), Solid(Rgb(0xe8f0ff, 0.9f)), kInk, 6);
  c.Fill(Polygon({44, 100, 84, 100, 64, 76}), Rgb(0xe0b050));
  c.Fill(Box(64, 12, 40, 6, 3), Rgb(0x8a5a2a));
  c.Fill(Box(64, 116, 40, 6, 3), Rgb(0x8a5a2a));
}

bool WritePointers(const std::string& dir) {
  // The order here is the order of the columns in the picture, so a new shape belongs at the end,
  // and the counts of 6 below must grow with it.
  const std::function<void(Canvas&)> shapes[] = {PointerArrow, PointingHand, GrabbingHand, SpeechBubble, WalkArrow,
                                                 Hourglass};
  Canvas c(64 * 6, 64);
  for (int i = 0; i < 6; ++i) {
    c.Clip(i * 64, 0, i * 64 + 64, 64);
    c.Place(float(i * 64), 0, 0.5f);
    shapes[i](c);
  }
  return c.Write(dir + "/pointers.png");
}

// ---- the places: 1024 x 768 each

struct Place {
  Colour wallTop, wallBottom, floorNear, floorFar;
  // The height where the wall ends and the floor begins, in pixels from the top; the furniture's
  // feet are placed to suit it.
  float floorY;
  bool tiles;  // else boards
};

void Walls(Canvas& c, const Place& p) {
  // Wall and floor together cover the whole picture, so this has to be drawn before anything else
  // in a room.
  c.Fill(Box(512, p.floorY / 2, 512, p.floorY / 2), Down(0, p.wallTop, p.floorY, p.wallBottom));
  // Wallpaper stripes and the moulding under the ceiling.
  for (int x = 0; x < 1024; x += 64)
    c.Fill(Box(float(x) + 16, p.floorY / 2, 10, p.floorY / 2), Solid(Alpha(Shade(p.wallTop, 1.2f), 0.18f)));
  c.Fill(Box(512, 12, 512, 12), Down(0, Shade(p.wallTop, 0.6f), 24, Shade(p.wallTop, 0.9f)));
  c.Fill(Box(512, 26, 512, 2), Shade(p.wallTop, 0.5f));
  // The floor.
  const float depth = 768 - p.floorY;
  c.Fill(Box(512, p.floorY + depth / 2, 512, depth / 2), Down(p.floorY, p.floorFar, 768, p.floorNear));
  if (p.tiles) {
    // Rows of tiles, with columns from far left to far right because the near rows are wider. The
    // loop paints half of them, as the others are the bare floor.
    for (int row = 0; row < 8; ++row)
      for (int col = -8; col < 24; ++col) {
        if ((row + col) % 2) continue;
        const float t0 = float(row) / 8, t1 = float(row + 1) / 8;
        // Squaring makes the rows deeper towards the viewer: with a floor 268 high, the first
        // takes 268 / 64, about 4 pixels, and the last about 63.
        const float y0 = p.floorY + depth * t0 * t0, y1 = p.floorY + depth * t1 * t1;
        // Tiles are 40 wide at the wall and 100 at the front. Columns are counted from the middle,
        // 512, so the lines spread out from there, and a row's lower corners are the next row's
        // upper ones.
        const float w0 = 40 + 60 * t0, w1 = 40 + 60 * t1;
        const float x0 = 512 + (float(col) - 8) * w0, x1 = 512 + (float(col) - 8) * w1;
        // The bounds keep each tile from visiting all the pixels of the canvas, of which there are
        // nearly 800,000.
        c.Fill(Polygon({x0, y0, x0 + w0, y0, x1 + w1, y1, x1, y1}), Solid(Alpha(Rgb(0x000000), 0.12f)), 1.0f, x0 - w1,
               y0, x1 + 2 * w1, y1);
      }
  } else {
    for (int i = 1; i < 12; ++i) {
      // The same squaring as for the tiles sets the seams between boards closer together near the
      // wall.
      const float t = float(i) / 12, y = p.floorY + depth * t * t;
      c.Fill(Box(512, y, 512, 1), Solid(Alpha(Rgb(0x000000), 0.25f)), 1.0f, 0, y - 2, 1024, y + 2);
    }
    // The long seams fan out, 60 apart at the wall and 150 at the front.
    for (int i = -10; i <= 10; ++i)
      c.Fill(Line(512 + float(i) * 60, p.floorY, 512 + float(i) * 150, 768, 0.8f), Solid(Alpha(Rgb(0x000000), 0.2f)));
  }
  // The skirting board comes last and reaches 2 pixels below the wall, covering the line where
  // wall and floor meet.
  c.Fill(Box(512, p.floorY - 8, 512, 10), Down(p.floorY - 18, Shade(p.wallBottom, 0.7f), p.floorY, Shade(p.wallBottom, 0.45f)));
}

void Window(Canvas& c, float cx, float cy, float hw, float hh, Colour sky, Colour curtain) {
  // Frame first, then the view painted inside it; the bars, the sill and the curtains follow in
  // front.
  c.Body(Box(cx, cy, hw + 12, hh + 12, 4), Solid(Rgb(0xe8e0d0)), kInk, 3);
  c.Fill(Box(cx, cy, hw, hh), Down(cy - hh, sky, cy + hh, Mix(sky, Rgb(0xffffff), 0.6f)));
  c.Fill(Ellipse(cx - hw * 0.4f, cy + hh * 0.1f, hw * 0.35f, hh * 0.12f), Alpha(Rgb(0xffffff), 0.8f));
  c.Fill(Polygon({cx - hw, cy + hh, cx - hw * 0.3f, cy + hh * 0.5f, cx + hw * 0.2f, cy + hh * 0.75f, cx + hw, cy + hh * 0.4f,
                  cx + hw, cy + hh}),
         Rgb(0x5a8a5a));
  c.Fill(Box(cx, cy, 4, hh), Rgb(0xe8e0d0));
  c.Fill(Box(cx, cy, hw, 4), Rgb(0xe8e0d0));
  c.Fill(Box(cx, cy + hh + 16, hw + 24, 6, 2), Rgb(0xd8d0c0));
  // One pass for each side: side is -1 for the left curtain and 1 for the right. Each is 52 wide
  // at the top and 32 at the foot, where it is also drawn 10 outwards.
  for (int side = -1; side <= 1; side += 2) {
    const float x = cx + float(side) * (hw + 8);
    c.Body(Polygon({x - 26, cy - hh - 26, x + 26, cy - hh - 26, x + 16 + float(side) * 10, cy + hh + 30,
                    x - 16 + float(side) * 10, cy + hh + 30}),
           Across(x - 26, Shade(curtain, 1.2f), x + 26, Shade(curtain, 0.7f)), Shade(curtain, 0.4f), 2);
  }
  // The rod is painted last so that it covers the upper edge of the curtains.
  c.Fill(Box(cx, cy - hh - 28, hw + 48, 5, 2), Rgb(0x6a4a2a));
}

void Picture(Canvas& c, float cx, float cy, float hw, float hh, Colour frame, Colour art) {
  c.Body(Box(cx, cy, hw, hh, 2), Solid(frame), kInk, 2);
  // The picture is 8 smaller on each side, which leaves the frame's width; hw and hh must be
  // larger than that.
  c.Fill(Box(cx, cy, hw - 8, hh - 8), Down(cy - hh, Shade(art, 1.3f), cy + hh, Shade(art, 0.7f)));
  c.Fill(Circle(cx + hw * 0.3f, cy - hh * 0.3f, hh * 0.22f), Rgb(0xf8e8a0));
}

void Rug(Canvas& c, float cx, float cy, float rx, float ry, Colour a, Colour b) {
  c.Fill(Ellipse(cx, cy, rx, ry), Solid(a));
  // The inner border is taken in by more across than down, to suit a round rug seen at a slant.
  c.Outline(Ellipse(cx, cy, rx - 14, ry - 8), b, 6);
  c.Outline(Ellipse(cx, cy, rx * 0.5f, ry * 0.5f), b, 4);
}

void Shelf(Canvas& c, float cx, float cy, float hw) {
  // The shelf's shadow on the wall, 8 lower than the board and soft over 6 pixels. cy is the
  // middle of the board, so things standing on it end at cy - 6.
  c.Fill(Box(cx, cy + 8, hw - 4, 8), Solid(Alpha(Rgb(0x000000), 0.25f)), 6.0f);
  c.Body(Box(cx, cy, hw, 6, 2), Down(cy - 6, Rgb(0xb07a48), cy + 6, Rgb(0x6a4420)), kInk, 2);
  c.Body(Polygon({cx - hw + 12, cy + 6, cx - hw + 22, cy + 6, cx - hw + 22, cy + 30}), Solid(Rgb(0x6a4420)), kInk, 1.5f);
  c.Body(Polygon({cx + hw - 22, cy + 6, cx + hw - 12, cy + 6, cx + hw - 22, cy + 30}), Solid(Rgb(0x6a4420)), kInk, 1.5f);
}

// A cast-iron stove whose open door shows the fire, its pipe going up into the wall.
void Stove(Canvas& c, float cx, float fireY, float floorY) {
  const Colour iron = Rgb(0x3a3a40);
  c.Fill(Ellipse(cx, floorY, 64, 10), Solid(Alpha(Rgb(0x000000), 0.35f)), 10.0f);
  // Centre and half height are chosen so that the pipe runs from y = 200 down to fireY wherever
  // the fire is: for 500 the centre is 350 and the half height 150. The stove's body is painted
  // later and hides its lower end.
  c.Body(Box(cx, 250 + (fireY - 300) / 2, 9, (fireY - 300) / 2 + 50), Across(cx - 9, Rgb(0x6a6a72), cx + 9, Rgb(0x2a2a30)), kInk, 2);
  c.Body(Box(cx, 205, 14, 6, 2), Solid(Rgb(0x5a5a62)), kInk, 2);
  for (float x : {cx - 40, cx + 40}) c.Body(Box(x, floorY - 10, 6, 12, 2), Solid(iron), kInk, 2);
  c.Body(Box(cx, fireY, 52, 48, 8), Lit(cx, fireY, 52, iron), kInk, 3);
  c.Body(Box(cx, fireY - 52, 58, 7, 3), Solid(Rgb(0x4a4a52)), kInk, 2);
  c.Fill(Box(cx, fireY + 4, 30, 22, 10), Down(fireY - 18, Rgb(0x401008), fireY + 26, Rgb(0xff9030)));
  c.Outline(Box(cx, fireY + 4, 30, 22, 10), Rgb(0x1a1a1e), 4);
  // The firelight comes last, spilling over the stove and the wall around it.
  c.Fill(Ellipse(cx, fireY + 10, 70, 50), Solid(Rgb(0xff9030, 0.25f)), 30.0f);
}

void Table(Canvas& c, float cx, float topY, float hw, float floorY, Colour wood) {
  c.Fill(Ellipse(cx, floorY, hw + 10, 10), Solid(Alpha(Rgb(0x000000), 0.3f)), 10.0f);
  // The legs run from the middle of the table top to the floor, 14 in from its ends; the top is
  // painted after them.
  for (float x : {cx - hw + 14, cx + hw - 14}) c.Body(Box(x, (topY + floorY) / 2, 7, (floorY - topY) / 2), Solid(Shade(wood, 0.7f)), kInk, 2);
  c.Body(Box(cx, topY, hw, 9, 3), Down(topY - 9, Shade(wood, 1.2f), topY + 9, Shade(wood, 0.75f)), kInk, 2);
}

void Bookcase(Canvas& c, float cx, float bottom, float hw, float h) {
  const Colour wood = Rgb(0x6a4226);
  c.Body(Box(cx, bottom - h / 2, hw, h / 2, 3), Solid(Shade(wood, 0.8f)), kInk, 3);
  const Colour books[] = {Rgb(0xb03030), Rgb(0x3050a0), Rgb(0x308050), Rgb(0xc09030), Rgb(0x704090)};
  // Whole shelves of 70; what is left over stays as plain wood at the bottom. A height of 300
  // gives four.
  const int rows = int(h / 70);
  for (int r = 0; r < rows; ++r) {
    const float y = bottom - h + 12 + float(r) * 70;
    // The dark opening from y + 26 to y + 78, which the books then stand in.
    c.Fill(Box(cx, y + 52, hw - 8, 56 / 2 - 2), Rgb(0x2a1a10));
    float x = cx - hw + 12;
    // Books are set side by side until less than 20 is left, so the widest, 13, still ends inside
    // the case.
    for (int i = 0; x < cx + hw - 20; ++i) {
      // Widths of 8 to 13 and heights of 40 to 51 from plain arithmetic on the two counters: it
      // looks irregular but comes out the same on each run. The tallest just fits the opening.
      const float bw = 8 + float((i * 7 + r * 3) % 6), bh = 40 + float((i * 5 + r) % 12);
      // All books stand on the same line, y + 78, whatever their height.
      c.Body(Box(x + bw / 2, y + 78 - bh / 2, bw / 2, bh / 2, 1), Solid(books[(i + r) % 5]), kInk, 1.2f);
      x += bw + 2;
    }
    c.Body(Box(cx, y + 80, hw - 4, 4), Solid(wood), kInk, 1.5f);
  }
}

bool WritePlaces(const std::string& dir) {
  // The front room: a fireplace, a shelf for the key, a window, a painting.
  {
    // Each room has a canvas inside its own block, so its floats, about 12 megabytes, are freed
    // before the next room is drawn. The order in a room is walls, things from back to front,
    // vignette, file.
    Canvas c(1024, 768);
    Walls(c, {Rgb(0xc89a6a), Rgb(0x9a6a42), Rgb(0x6a4424), Rgb(0x9a6a3e), 470, false});
    Window(c, 560, 205, 80, 75, Rgb(0x7ab8f0), Rgb(0x8a2a3a));
    Picture(c, 850, 120, 64, 44, Rgb(0xc8a040), Rgb(0x4a7ab0));
    Stove(c, 220, 500, 548);
    Shelf(c, 300, 352, 54);
    Rug(c, 560, 640, 220, 60, Rgb(0x8a3a2a), Rgb(0xd8a050));
    c.Vignette(0.5f);
    if (!c.Write(dir + "/room1.png")) return false;
  }
  // The garden room: green walls, a wide window on the garden, a counter for the wares.
  {
    Canvas c(1024, 768);
    Walls(c, {Rgb(0x8ac0a0), Rgb(0x5a8a6a), Rgb(0x7a7a72), Rgb(0xa8a89c), 500, true});
    Window(c, 440, 205, 90, 80, Rgb(0x6ac0ff), Rgb(0xe0c060));
    // Two tables, the second lower and further forward, so it is painted over the first.
    Table(c, 560, 340, 110, 500, Rgb(0x9a6a3a));
    Table(c, 520, 468, 60, 520, Rgb(0x9a6a3a));
    for (float x : {44.0f}) {
      // The pot comes before its leaves, whose lower ends then hang over its edge; every other
      // leaf stands 20 higher.
      c.Body(Box(x, 470, 30, 34, 6), Down(440, Rgb(0xc06a3a), 504, Rgb(0x7a3a1a)), kInk, 2);
      for (int i = 0; i < 5; ++i)
        c.Body(Ellipse(x - 24 + float(i) * 12, 420 - float(i % 2) * 20, 10, 30), Solid(Rgb(0x3a8a3a)), Rgb(0x1a4a1a), 2);
    }
    c.Vignette(0.5f);
    if (!c.Write(dir + "/room2.png")) return false;
  }
  // The study: bookcases, a high window over the keeper's place, a rug.
  {
    Canvas c(1024, 768);
    Walls(c, {Rgb(0x7a86b8), Rgb(0x4a5280), Rgb(0x4a3020), Rgb(0x7a5434), 500, false});
    // The two bookcases leave a gap around x = 512, and the window is centred above it.
    Bookcase(c, 420, 500, 60, 300);
    Bookcase(c, 604, 500, 60, 300);
    Window(c, 512, 172, 50, 44, Rgb(0x2a3a7a), Rgb(0x5a2a6a));
    c.Body(Box(760, 226, 130, 96, 6), Down(130, Rgb(0x8a5a34), 322, Rgb(0x5a3a20)), kInk, 3);
    c.Body(Box(880, 170, 34, 34, 4), Solid(Rgb(0x2a1a10)), kInk, 2);
    Rug(c, 512, 620, 260, 70, Rgb(0x2a4a6a), Rgb(0xc0a060));
    c.Vignette(0.5f);
    if (!c.Write(dir + "/room3.png")) return false;
  }
  // The kitchen: tiles, a hearth for the pot, shelves of jars.
  {
    Canvas c(1024, 768);
    Walls(c, {Rgb(0xe8dcc0), Rgb(0xc0a880), Rgb(0x8a5a3a), Rgb(0xb08060), 520, true});
    // Rows of tiles 48 by 24. The whole-number division y / 24 tells odd rows from even: 300 gives
    // 12 and no shift, 324 gives 13 and a shift of half a tile. They go before the hearth, which
    // covers those behind it.
    for (int y = 300; y < 520; y += 24)
      for (int x = 0; x < 1024; x += 48) c.Outline(Box(float(x + (y / 24 % 2) * 24), float(y), 24, 12), Alpha(Rgb(0x8a7a5a), 0.5f), 1.5f);
    c.Body(Polygon({352, 520, 672, 520, 640, 300, 384, 300}), Down(300, Rgb(0x7a7068), 520, Rgb(0x4a4038)), kInk, 3);
    c.Fill(Ellipse(512, 500, 120, 30), Solid(Rgb(0xff8020, 0.5f)), 24.0f);
    Shelf(c, 820, 260, 110);
    const Colour jars[] = {Rgb(0xc04040), Rgb(0x40a060), Rgb(0xd0a030), Rgb(0x5060c0)};
    // The jars end at y = 252, just above the top of the shelf at 254. Glass, contents and lid are
    // painted in that order.
    for (int i = 0; i < 4; ++i) {
      const float x = 740 + float(i) * 52;
      c.Body(Box(x, 230, 16, 22, 5), Solid(Rgb(0xe8f0ff, 0.8f)), kInk, 2);
      c.Fill(Box(x, 238, 13, 12, 3), jars[i]);
      c.Body(Box(x, 206, 12, 4, 1), Solid(Rgb(0x8a5a2a)), kInk, 1.5f);
    }
    Window(c, 180, 420, 60, 50, Rgb(0x8ad0f0), Rgb(0x4a8a4a));
    c.Vignette(0.5f);
    if (!c.Write(dir + "/kitchen.png")) return false;
  }
  // The games room: a hall of little doors under a striped wall.
  {
    Canvas c(1024, 768);
    Walls(c, {Rgb(0xd05a5a), Rgb(0x8a2a3a), Rgb(0x2a2a4a), Rgb(0x4a4a6a), 640, true});
    for (int i = 0; i < 10; ++i) {
      const float x = 60 + float(i) * 100;
      c.Fill(Circle(x, 30, 6), Rgb(0xffe080));
      // The glow is laid over the bulb and the wall, soft over 10 pixels.
      c.Fill(Circle(x, 30, 16), Solid(Rgb(0xffe080, 0.3f)), 10.0f);
    }
    c.Vignette(0.55f);
    if (!c.Write(dir + "/games_room.png")) return false;
  }
  // The garden bed seen from above: earth, grass at its edges, stones.
  {
    Canvas c(1024, 768);
    c.Fill(Box(512, 384, 512, 384), Down(0, Rgb(0x5aa040), 768, Rgb(0x3a7a2a)));
    c.Body(Box(512, 400, 420, 260, 40), Down(140, Rgb(0x7a5030), 660, Rgb(0x5a3820)), Rgb(0x3a2010), 6);
    for (int i = 0; i < 24; ++i) {
      // Multiplying by a number that shares no factor with the range scatters the marks without
      // repeating an x or a y, and the same on every run.
      const float x = 130 + float((i * 137) % 760), y = 170 + float((i * 89) % 460);
      c.Fill(Line(x, y, x + 22, y + 4, 1.5f), Alpha(Rgb(0x3a2010), 0.6f));
    }
    for (int i = 0; i < 30; ++i) {
      // The stones lie in five heights from 104 to 128, along the bed's upper edge at 140.
      const float x = float((i * 211) % 1024), y = 104 + float(i % 5) * 6;
      c.Body(Ellipse(x, y, 16, 11), Lit(x, y, 16, Rgb(0x9a9a94)), Rgb(0x3a3a38), 2);
    }
    c.Vignette(0.4f);
    if (!c.Write(dir + "/garden.png")) return false;
  }
  // The cinema: dark seats before a screen.
  {
    Canvas c(1024, 768);
    c.Fill(Box(512, 384, 512, 384), Down(0, Rgb(0x2a1020), 768, Rgb(0x100408)));
    c.Fill(Box(512, 300, 420, 230, 4), Rgb(0x1a1a20));
    for (int side = -1; side <= 1; side += 2)
      c.Fill(Box(512 + float(side) * 470, 300, 60, 260), Across(512 + float(side) * 410, Rgb(0x9a1a2a),
             512 + float(side) * 530, Rgb(0x4a0810)));
    for (int row = 0; row < 3; ++row)
      for (int i = 0; i < 12; ++i) {
        // Rows are 50 apart and seats 60 high, so each row, painted after the one behind, covers
        // its feet. Every second row is shifted by 40, nearly half a seat's spacing.
        const float x = 40 + float(i) * 86 + float(row % 2) * 40, y = 640 + float(row) * 50;
        c.Body(Box(x, y, 34, 30, 10), Down(y - 30, Rgb(0x8a1a2a), y + 30, Rgb(0x3a0810)), Rgb(0x100408), 2);
      }
    if (!c.Write(dir + "/cinema_hall.png")) return false;
  }
  return true;
}

// The menu's backdrop: a night sky over a house with lit windows, the game's place.
bool WriteMenuBackdrop(const std::string& dir) {
  Canvas c(1024, 768);
  c.Fill(Box(512, 384, 512, 384), Down(0, Rgb(0x0a1030), 768, Rgb(0x3a2a5a)));
  for (int i = 0; i < 90; ++i) {
    // The stars' places come from the same multiply-and-wrap as the garden's marks, in three sizes
    // and two strengths. They go first, so the moon and the hills cover those behind them.
    const float x = float((i * 379) % 1024), y = float((i * 157) % 520);
    c.Fill(Circle(x, y, 1 + float(i % 3) * 0.6f), Rgb(0xfff8e0, 0.5f + 0.5f * float(i % 2)));
  }
  c.Fill(Circle(860, 120, 50), Lit(860, 120, 50, Rgb(0xf0e8c0)));
  // A disc in the colour of the night sky, set off up and to the right, covers most of the moon
  // and leaves a crescent at the lower left. It has to match the sky behind it if the gradient
  // changes.
  c.Fill(Circle(880, 108, 46), Rgb(0x0e1434));
  // The hills go down to the lower corners, and the house is painted in front of them.
  c.Fill(Polygon({0, 640, 200, 560, 420, 610, 700, 540, 1024, 600, 1024, 768, 0, 768}), Rgb(0x141a2a));
  // The house.
  c.Body(Box(140, 560, 100, 110, 2), Down(450, Rgb(0x4a3a5a), 670, Rgb(0x2a2038)), Rgb(0x0a0810), 3);
  c.Body(Polygon({20, 460, 140, 350, 260, 460}), Down(350, Rgb(0x5a2a2a), 460, Rgb(0x3a1414)), Rgb(0x0a0810), 3);
  for (float x : {92.0f, 188.0f}) {
    // The light around each window comes first, then the pane with its rim, then the bar that
    // divides it.
    c.Fill(Box(x, 520, 30, 36), Solid(Rgb(0xffd060, 0.5f)), 30.0f);
    c.Body(Box(x, 520, 24, 30, 2), Down(490, Rgb(0xfff0a0), 550, Rgb(0xe0a040)), Rgb(0x0a0810), 3);
    c.Fill(Box(x, 520, 2, 30), Rgb(0x2a2038));
  }
  c.Body(Box(140, 630, 24, 40, 2), Solid(Rgb(0x3a2414)), Rgb(0x0a0810), 3);
  c.Vignette(0.6f);
  return c.Write(dir + "/menu_backdrop.png");
}

// A recipe's paper as the kitchen and the panel show it: a sheet between two rolls, its heading inked at the top,
// room below for the list of what goes into the brew (its frame's pivot sits above the middle, so the list,
// written below the pivot, stays on the sheet and the pointer's hint above it stays clear).
bool WritePaper(const std::string& dir) {
  Canvas c(256, 160);
  // The sheet's shadow, 4 right and 4 down from the paper itself; the rolls are painted later over
  // both ends.
  c.Fill(Box(132, 84, 104, 66, 4), Solid(Colour{0, 0, 0, 0.3f}), 8.0f);
  c.Body(Box(128, 80, 100, 66, 2), Down(14, Rgb(0xfbf3d8), 146, Rgb(0xe6d2a0)), Rgb(0x7a5a2a));
  for (float y : {12.0f, 148.0f}) c.Body(Box(128, y, 112, 9, 8), Down(y - 9, Rgb(0xe0c488), y + 9, Rgb(0xa88448)), Rgb(0x6a4a1a));
  c.Fill(Box(128, 32, 56, 3, 2), Rgb(0x5a3a1a));
  // Two lines under the heading, the second shorter and moved left so that they begin at nearly
  // the same x, 50 and 52.
  for (int i = 0; i < 2; ++i) c.Fill(Box(float(i ? 112 : 128), float(44 + i * 10), float(i ? 60 : 78), 1.5f), Rgb(0x8a6a3a));
  c.Fill(Circle(210, 124, 10), Lit(210, 124, 10, Rgb(0xc02020)));
  return c.Write(dir + "/paper.png");
}

// ---- the panel's and the options' icons: 96 x 96 each, drawn in 128 x 128, in one row; a button's look under
// the pointer is the same picture over a warm glow.

void Quill(Canvas& c) {
  // The angle of the feather, about -52 degrees, is that of the shaft drawn next from (30, 104) to
  // (102, 10), so the vane lies along it.
  const float a = std::atan2(-78.0f, 60.0f);
  c.Body(Box(74, 48, 40, 15, 15, a), Down(10, Rgb(0xfffaf0), 90, Rgb(0xc8c0b0)), Rgb(0x4a4450));
  c.Fill(Line(30, 104, 102, 10, 1.8f), Rgb(0x7a7080));
  // Barbs that start on the shaft, at 45, 60 and 75 hundredths of its length, and run off to the
  // right and down.
  for (float t : {0.45f, 0.6f, 0.75f})
    c.Fill(Line(30 + 72 * t, 104 - 94 * t, 30 + 72 * t + 12, 104 - 94 * t + 10, 1.0f), Alpha(Rgb(0x7a7080), 0.7f));
  c.Body(Polygon({22, 118, 28, 94, 42, 104}), Down(94, Rgb(0xe8e0c8), 118, Rgb(0x8a7a50)), Rgb(0x2a2418), 2);
  c.Fill(Circle(24, 116, 3), kInk);
}

void Book(Canvas& c) {
  c.Fill(Box(68, 70, 38, 48, 5), Solid(Colour{0, 0, 0, 0.35f}), 8.0f);
  // The block of pages is 8 further right than the cover painted over it, so a strip of page edges
  // stays visible at the right, where the short lines are drawn.
  c.Body(Box(70, 64, 36, 46, 3), Across(34, Rgb(0xfffaf0), 106, Rgb(0xd8ccb0)), Rgb(0x5a4a30), 2);
  for (int i = 0; i < 4; ++i) c.Fill(Box(104, float(30 + i * 18), 2, 0.8f), Rgb(0xb0a080));
  c.Body(Box(62, 64, 36, 46, 4), Down(18, Rgb(0x4a8ad0), 110, Rgb(0x1a4a8a)), Rgb(0x0a1a3a));
  c.Fill(Box(32, 64, 6, 46, 2), Rgb(0x143a70));
  c.Body(Box(66, 44, 20, 10, 2), Solid(Rgb(0xf8f0d8)), Rgb(0x5a4a30), 1.5f);
  c.Fill(Box(66, 44, 12, 1.5f), Rgb(0x6a5a40));
  c.Body(Polygon({80, 106, 90, 106, 90, 124, 85, 118, 80, 124}), Solid(Rgb(0xd83030)), Rgb(0x500808), 1.5f);
}

void Pouch(Canvas& c) {
  c.Shadow(64, 114, 40, 6);
  const Distance bag = Union(Ellipse(64, 82, 42, 32), Polygon({46, 44, 82, 44, 90, 64, 38, 64}));
  c.Body(bag, Lit(64, 80, 44, Rgb(0xa86a30)), Rgb(0x3a2008), 3);
  // A zigzag top for the gathered cloth; the cord is painted afterwards, over the line where it
  // meets the bag.
  c.Body(Polygon({42, 44, 50, 26, 58, 40, 64, 24, 70, 40, 78, 26, 86, 44}), Down(24, Rgb(0xc88a48), 44, Rgb(0x8a5420)),
         Rgb(0x3a2008), 2);
  c.Body(Box(64, 46, 26, 4, 3), Solid(Rgb(0xe8c060)), Rgb(0x5a3a08), 1.5f);
  c.Body(Line(88, 46, 100, 60, 2.5f), Solid(Rgb(0xe8c060)), Rgb(0x5a3a08), 1.5f);
  c.Body(Circle(64, 86, 14), Lit(64, 86, 14, Rgb(0xf0c030)), Rgb(0x6a4a08), 2);
  c.Fill(Box(64, 86, 2, 7, 1), Rgb(0xa07010));
}

void FoldedMap(Canvas& c) {
  c.Fill(Box(66, 70, 50, 44, 4), Solid(Colour{0, 0, 0, 0.35f}), 8.0f);
  const Colour light = Rgb(0xf4e4b8), dark = Rgb(0xd4bc88), rim = Rgb(0x5a4020);
  // Three panels, whose shading starts dark where the one before ended dark and light where it
  // ended light, with edges that go up and down in turn: that makes the folds.
  c.Body(Polygon({12, 30, 44, 20, 44, 104, 12, 114}), Across(12, light, 44, dark), rim, 2);
  c.Body(Polygon({44, 20, 84, 30, 84, 114, 44, 104}), Across(44, dark, 84, light), rim, 2);
  c.Body(Polygon({84, 30, 116, 20, 116, 104, 84, 114}), Across(84, light, 116, dark), rim, 2);
  c.Fill(Ellipse(66, 52, 12, 8), Alpha(Rgb(0x4a8ad0), 0.7f));  // a lake
  c.Fill(Union(Circle(26, 86, 5), Circle(32, 80, 4)), Alpha(Rgb(0x3a8a3a), 0.8f));  // a wood
  for (int i = 0; i < 6; ++i) {
    // Dashes start a sixth of the way apart and last 0.09 of it, so a little over half is drawn
    // and the rest is gap. The sine bends the path by up to 10 units, and the cross below marks
    // its end.
    const float t0 = float(i) / 6, t1 = t0 + 0.09f;
    c.Fill(Line(22 + 74 * t0, 96 - 58 * t0 + 10 * std::sin(t0 * 6), 22 + 74 * t1, 96 - 58 * t1 + 10 * std::sin(t1 * 6), 2),
           Rgb(0xc02020));
  }
  c.Fill(Union(Line(92, 32, 104, 44, 2.5f), Line(104, 32, 92, 44, 2.5f)), Rgb(0xc02020));
}

void Speaker(Canvas& c) {
  const Colour rim = Rgb(0x1a1a22);
  c.Body(Box(34, 64, 12, 17, 3), Down(46, Rgb(0x9aa0ac), 82, Rgb(0x4a4e5a)), rim);
  c.Body(Polygon({44, 48, 72, 22, 72, 106, 44, 80}), Across(44, Rgb(0xc0c6d0), 72, Rgb(0x5a5e6a)), rim);
  for (float r : {18.0f, 32.0f, 46.0f}) {
    const Distance ring = Ring(66, 64, r, 3.5f);
    // Keeps the part of the ring where the height off the middle is less than the way to the
    // right: a quarter circle opening to the right. The factor 0.7, nearly 1 / √2, turns that
    // difference into a true distance from the slanting cut, so the rim is as wide there as along
    // the arc.
    const Distance wave = [=](float x, float y) { return std::max(ring(x, y), (std::abs(y - 64) - (x - 66)) * 0.7f); };
    c.Body(wave, Solid(Rgb(0xffe08a)), Rgb(0x5a3a08), 1.5f);
  }
}

bool WriteIcons(const std::string& dir) {
  // The flag says whether the glow goes behind the picture. The position in this list is the
  // icon's place in the row, and the width of the canvas follows from the count: eight icons make
  // 768 pixels.
  const std::vector<std::pair<std::function<void(Canvas&)>, bool>> icons = {
      {Quill, false}, {Book, false}, {Book, true}, {Pouch, false}, {FoldedMap, false}, {FoldedMap, true},
      {Speaker, false}, {Speaker, true}};
  Canvas c(96 * int(icons.size()), 96);
  for (size_t i = 0; i < icons.size(); ++i) {
    c.Clip(int(i) * 96, 0, int(i) * 96 + 96, 96);
    // 96 pixels for 128 units, hence 0.75.
    c.Place(float(i) * 96, 0, 0.75f);
    // Painted before the icon, so the glow shows around it; the clip ends it at the cell's border.
    if (icons[i].second) c.Fill(Circle(64, 64, 46), Solid(Rgb(0xfff0a0, 0.6f)), 24.0f);
    icons[i].first(c);
  }
  return c.Write(dir + "/icons.png");
}

// The kitchen's recipe corner, in one sheet: the paper pinned on the wall under the list of the recipes received
// (280 x 160 at 0,0), the groove its scroll knob runs in (24 x 240 at 296,0) and the knob itself, a wooden grip
// (24 x 24 at 336,0).
bool WriteKitchenParts(const std::string& dir) {
  // No Clip or Place here: the shapes are written in the sheet's own pixels, so each one has to
  // stay within its part, rim and shadow included.
  Canvas c(384, 256);
  c.Fill(Box(144, 84, 128, 70, 3), Solid(Colour{0, 0, 0, 0.3f}), 8.0f);
  c.Body(Box(140, 80, 128, 70, 3), Down(10, Rgb(0xfbf3d8), 150, Rgb(0xe6d2a0)), Rgb(0x7a5a2a), 2);
  // A triangle in the lower right corner, with its own darker shading, as paper that curls up.
  c.Fill(Polygon({236, 150, 268, 150, 268, 122}), Down(122, Rgb(0xe0cc98), 150, Rgb(0xc8ac70)));
  // The two pins, each with a small shadow one right and two down.
  for (float x : {28.0f, 252.0f}) {
    c.Fill(Circle(x + 1, 22, 6), Solid(Colour{0, 0, 0, 0.3f}), 3.0f);
    c.Body(Circle(x, 20, 5), Lit(x, 20, 5, Rgb(0xc89a30)), kInk, 1.5f);
  }
  c.Fill(Box(310, 121, 8, 115, 7), Solid(Colour{0, 0, 0, 0.25f}), 4.0f);
  // The groove spans 300 to 316 across and 5 to 235 down, inside its 24 by 240 part; the dark slot
  // is painted along its middle.
  c.Body(Box(308, 120, 8, 115, 7), Down(5, Rgb(0x5a3a20), 235, Rgb(0x3a2414)), kInk, 2);
  c.Fill(Box(308, 120, 2.5f, 108, 2), Rgb(0x1a100a));
  c.Fill(Box(349, 13, 10, 10, 4), Solid(Colour{0, 0, 0, 0.3f}), 3.0f);
  c.Body(Box(348, 12, 10, 10, 4), Lit(348, 12, 12, Rgb(0xb07a48)), kInk, 2);
  // Three fine lines across the knob as a grip.
  for (float y : {8.0f, 12.0f, 16.0f}) c.Fill(Box(348, y, 6, 0.8f), Rgb(0x5a3a1a));
  return c.Write(dir + "/kitchen_parts.png");
}

}  // namespace

// Writes all the pictures into an existing folder, given without a slash at the end. The first one
// that can't be written stops the rest and gives false; pictures written before it stay where they
// are.
bool WriteArt(const std::string& dir) {
  return WriteThings(dir) && WritePlaces(dir) && WriteMenuBackdrop(dir) && WritePointers(dir) && WritePaper(dir) &&
         WriteIcons(dir) && WriteKitchenParts(dir);
}
