// Converts a TrueType font into the engine's ".mvec" vector font: glyph metrics sorted by character code and
// one outline per glyph in the shape encoding the vector drawer reads. With --cpp it writes the same image as a
// C++ array instead (the program's built-in font).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The codes of the engine's default font: printable ASCII and Latin-1, the two spacing accents and the
// general punctuation, currency and letterlike blocks. Codes the TrueType font lacks are left out.
const uint32_t kRanges[][2] = {{32, 126},     {161, 255},   {710, 710},   {732, 732},  {8206, 8231},
                               {8234, 8303}, {8352, 8399}, {8448, 8579}};

// A font unit of the .mvec file is 1/100 of the em; stored values are 1/128 of a font unit.
constexpr double kUnitsPerEm = 100.0;

struct Glyph {
  uint32_t code;
  int16_t xMin, xMax, yMin, yMax, advance;
  std::vector<uint8_t> outline;
};

struct OutlineWriter {
  std::vector<uint8_t>* out;
  double scale;  // FreeType units to stored values
  FT_Vector pen{0, 0};

  void Coord(long v) {
    long s = std::lround(double(v) * scale);
    if (s < -32768) s = -32768;
    if (s > 32767) s = 32767;
    out->push_back(uint8_t(s & 0xFF));
    out->push_back(uint8_t((s >> 8) & 0xFF));
  }
  // FreeType's y grows upward; the engine's downward.
  void Point(const FT_Vector& p) {
    Coord(p.x);
    Coord(-p.y);
  }
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* w = static_cast<OutlineWriter*>(user);
  w->out->push_back(4);
  w->Point(*to);
  w->pen = *to;
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto* w = static_cast<OutlineWriter*>(user);
  w->out->push_back(5);
  w->Point(*to);
  w->pen = *to;
  return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* w = static_cast<OutlineWriter*>(user);
  w->out->push_back(6);
  w->Point(*control);
  w->Point(*to);
  w->pen = *to;
  return 0;
}

// The format has quadratic curves only: a cubic is split in two halves, each replaced by the quadratic
// through its ends whose control point is the mean of the two tangent estimates.
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* w = static_cast<OutlineWriter*>(user);
  auto mid = [](FT_Vector a, FT_Vector b) { return FT_Vector{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  FT_Vector p0 = w->pen;
  FT_Vector p01 = mid(p0, *c1), p12 = mid(*c1, *c2), p23 = mid(*c2, *to);
  FT_Vector a = mid(p01, p12), b = mid(p12, p23), m = mid(a, b);
  auto control = [](FT_Vector s, FT_Vector c1_, FT_Vector c2_, FT_Vector e) {
    return FT_Vector{(3 * (c1_.x + c2_.x) - s.x - e.x) / 4, (3 * (c1_.y + c2_.y) - s.y - e.y) / 4};
  };
  FT_Vector q0 = control(p0, p01, a, m), q1 = control(m, b, p23, *to);
  ConicTo(&q0, &m, user);
  ConicTo(&q1, to, user);
  return 0;
}

void Put16(std::vector<uint8_t>& out, size_t at, int v) {
  out[at] = uint8_t(v & 0xFF);
  out[at + 1] = uint8_t((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t((v >> (8 * i)) & 0xFF);
}

int16_t Stored(long v, double scale) {
  long s = std::lround(double(v) * scale);
  return int16_t(s < -32768 ? -32768 : s > 32767 ? 32767 : s);
}

bool Convert(const char* ttf, std::vector<uint8_t>& image) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return false;
  FT_Face face;
  if (FT_New_Face(lib, ttf, 0, &face)) {
    FT_Done_FreeType(lib);
    return false;
  }
  const double scale = kUnitsPerEm * 128.0 / double(face->units_per_EM);
  std::vector<Glyph> glyphs;
  FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
  for (const auto& range : kRanges) {
    for (uint32_t code = range[0]; code <= range[1]; ++code) {
      FT_UInt index = FT_Get_Char_Index(face, code);
      if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) continue;
      Glyph g{};
      g.code = code;
      g.advance = Stored(face->glyph->metrics.horiAdvance, scale);
      FT_Outline& outline = face->glyph->outline;
      if (outline.n_points > 0) {
        FT_BBox box;
        FT_Outline_Get_BBox(&outline, &box);
        g.xMin = Stored(box.xMin, scale), g.xMax = Stored(box.xMax, scale);
        g.yMin = Stored(-box.yMax, scale), g.yMax = Stored(-box.yMin, scale);
        g.outline = {2, 1};  // fill style A = the caller's style 1
        OutlineWriter w{&g.outline, scale};
        FT_Outline_Decompose(&outline, &funcs, &w);
      }
      g.outline.push_back(8);
      glyphs.push_back(std::move(g));
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  const size_t n = glyphs.size();
  image.assign(12 + 18 * n, 0);
  std::memcpy(image.data(), "MVC4", 4);
  Put16(image, 4, int(n));
  for (size_t i = 0; i < n; ++i) {
    const Glyph& g = glyphs[i];
    const size_t at = 12 + 18 * i;
    Put32(image, at, g.code);
    Put16(image, at + 4, g.xMin);
    Put16(image, at + 6, g.xMax);
    Put16(image, at + 8, g.yMin);
    Put16(image, at + 10, g.yMax);
    Put16(image, at + 12, g.advance);
    Put32(image, at + 14, uint32_t(image.size()));
    image.insert(image.end(), g.outline.begin(), g.outline.end());
  }
  return true;
}

bool WriteBinary(const char* path, const std::vector<uint8_t>& image) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(image.data(), 1, image.size(), f) == image.size();
  return fclose(f) == 0 && ok;
}

bool WriteCpp(const char* path, const char* name, const std::vector<uint8_t>& image) {
  FILE* f = fopen(path, "w");
  if (!f) return false;
  fprintf(f, "// Generated by make_mvec_font; not edited by hand.\n#include <cstddef>\n\nnamespace QB50 {\n\n");
  fprintf(f, "extern const unsigned char %s[];\nextern const size_t %sSize;\n", name, name);
  fprintf(f, "const size_t %sSize = %zu;\nconst unsigned char %s[] = {", name, image.size(), name);
  for (size_t i = 0; i < image.size(); ++i) fprintf(f, "%s%u,", i % 24 == 0 ? "\n" : "", image[i]);
  fprintf(f, "\n};\n\n}  // namespace QB50\n");
  return fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* cppName = nullptr;
  int arg = 1;
  if (argc == 5 && std::strcmp(argv[1], "--cpp") == 0) {
    cppName = argv[2];
    arg = 3;
  } else if (argc != 3) {
    fprintf(stderr, "usage: make_mvec_font [--cpp <array name>] <font.ttf> <output>\n");
    return 2;
  }
  std::vector<uint8_t> image;
  if (!Convert(argv[arg], image)) {
    fprintf(stderr, "make_mvec_font: cannot read %s\n", argv[arg]);
    return 1;
  }
  bool ok = cppName ? WriteCpp(argv[arg + 1], cppName, image) : WriteBinary(argv[arg + 1], image);
  if (!ok) {
    fprintf(stderr, "make_mvec_font: cannot write %s\n", argv[arg + 1]);
    return 1;
  }
  return 0;
}
