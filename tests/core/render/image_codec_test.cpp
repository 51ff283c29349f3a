// Image codec adapters: PNG, JPEG and JPEG-2000 files made by the libraries are decoded into engine pixels,
// broken files fail cleanly, and the savers store what the engine layout means.
#include "core/render/image_codec.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "core/runtime/log.h"
#include "tests/core/render/image_files.h"

namespace QB50 {
namespace {

// Checks the PNG, JPEG and JPEG-2000 adapters against the image libraries themselves. Loader tests
// write a small file into the "user:" folder, load it by its engine name and compare pixels; saver
// tests read the result back with libpng or compare it byte for byte with a file made directly by
// libjpeg. Engine pixels lie in memory as blue, green, red, alpha, and this helper packs pixel i
// into 0xAARRGGBB with shifts, so the result does not depend on the byte order of the machine.
// Failed loads must return false and leave a null pixel pointer, and several JPEG tests also look
// for the library's message in the log.
uint32_t Px(const uint8_t* pixels, int i) {
  const uint8_t* p = pixels + i * 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class ImageCodecTest : public ImageFolder {
 protected:
  // The log lies inside the test folder, so it is reset before the base class removes that folder.
  void TearDown() override {
    LogInit(nullptr);
    ImageFolder::TearDown();
  }
  // Starts a log in the test folder; Log() returns what was written since.
  void StartLog() { LogInit(str((root_ / "user").c_str())); }
  // Reads the whole file again on each call, so a later call also returns the earlier messages. A
  // test that looks for several messages in turn must search for different texts.
  std::string Log() const {
    std::ifstream in(GetLogPath().CStr(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Owns the decoded buffer and frees it on leaving scope, also when an ASSERT ends the test
  // early. It is passed by reference because a copy would free the same buffer twice.
  struct Png {
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    bool alpha = false;
    bool ok = false;
    ~Png() { FreePngImage(pixels); }
  };
  void LoadPng(const std::string& name, Png& out) {
    out.ok = LoadPngImage(Name(name).c_str(), &out.pixels, &out.width, &out.height, &out.alpha);
  }
};

// One row of pixels with the result it must decode to; the specs keep the default height of 1, and
// expected holds one entry per pixel.
struct PngCase {
  const char* what;
  PngSpec spec;
  bool hasAlpha;
  std::vector<uint32_t> expected;  // engine pixels 0xAARRGGBB
};

TEST_F(ImageCodecTest, PngColourTypesDecodeToEnginePixels) {
  std::vector<PngCase> cases;
  {
    // The transparency list is shorter than the palette. Index 1 is blue with alpha 128, giving
    // 0x800000FF; index 2 has no entry and is therefore opaque.
    PngCase c{"palette with transparency", {}, true, {0x00FF0000u, 0x800000FFu, 0xFF00FF00u}};
    c.spec.width = 3;
    c.spec.colorType = PNG_COLOR_TYPE_PALETTE;
    c.spec.palette = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    c.spec.trnsAlpha = {0, 128};
    c.spec.rows = {0, 1, 2};
    cases.push_back(c);
  }
  {
    PngCase c{"palette without transparency", {}, false, {0xFF102030u}};
    c.spec.colorType = PNG_COLOR_TYPE_PALETTE;
    c.spec.palette = {{0x10, 0x20, 0x30}};
    c.spec.rows = {0};
    cases.push_back(c);
  }
  {
    // The pixel that equals the transparency colour gets alpha 0 and keeps its colour, but the
    // alpha flag stays false: it reports an alpha channel or palette transparency, not a colour
    // key.
    PngCase c{"rgb with transparency colour", {}, false, {0x00112233u, 0xFF445566u}};
    c.spec.width = 2;
    c.spec.rows = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    c.spec.trnsColor = true;
    c.spec.trnsValue.red = 0x11;
    c.spec.trnsValue.green = 0x22;
    c.spec.trnsValue.blue = 0x33;
    cases.push_back(c);
  }
  {
    // Samples are big-endian and only the high byte is kept: 0x1234 becomes 0x12, 0x5678 becomes
    // 0x56 and 0x9ABC becomes 0x9A.
    PngCase c{"16-bit rgb", {}, false, {0xFF12569Au}};
    c.spec.bitDepth = 16;
    c.spec.rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    cases.push_back(c);
  }
  {
    // Low bit depths are stretched to the full range, so a set bit becomes 0xFF and not 1.
    PngCase c{"1-bit grey", {}, false, {0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u}};
    c.spec.width = 4;
    c.spec.colorType = PNG_COLOR_TYPE_GRAY;
    c.spec.bitDepth = 1;
    c.spec.rows = {0x60};  // 0110 in the top bits
    cases.push_back(c);
  }
  {
    PngCase c{"grey with alpha", {}, true, {0x40808080u}};
    c.spec.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    c.spec.rows = {0x80, 0x40};
    cases.push_back(c);
  }
  {
    PngCase c{"rgba", {}, true, {0x40302010u}};
    c.spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    c.spec.rows = {0x30, 0x20, 0x10, 0x40};
    cases.push_back(c);
  }
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WritePngFile(Disk("case.png"), c.spec));
    // Declared inside the loop, so each case starts with a null pointer and frees its buffer
    // before the next.
    Png png;
    LoadPng("case.png", png);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, c.spec.width);
    EXPECT_EQ(png.height, 1);
    EXPECT_EQ(png.alpha, c.hasAlpha);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(Px(png.pixels, int(i)), c.expected[i]) << "pixel " << i;
  }
}

TEST_F(ImageCodecTest, PngGammaChunkCorrectsToScreenGammaOnlyWhenPresent) {
  PngSpec spec;
  spec.rows = {128, 128, 128};
  ASSERT_TRUE(WritePngFile(Disk("plain.png"), spec));
  spec.gamma = 1.0;  // linear file shown on a 2.2 screen: mid grey gets brighter
  ASSERT_TRUE(WritePngFile(Disk("linear.png"), spec));

  Png plain, linear;
  LoadPng("plain.png", plain);
  LoadPng("linear.png", linear);
  ASSERT_TRUE(plain.ok);
  ASSERT_TRUE(linear.ok);
  EXPECT_EQ(Px(plain.pixels, 0), 0xFF808080u);
  // 128 / 255 is about 0.502; raised to 1 / 2.2 it is about 0.731, and times 255 that gives 186.
  // The check allows one step for rounding in the library's gamma table.
  int expected = int(std::lround(255.0 * std::pow(128.0 / 255.0, 1.0 / 2.2)));
  EXPECT_NEAR(linear.pixels[0], expected, 1);
}

TEST_F(ImageCodecTest, BrokenPngFailsWithClearedPixels) {
  PngSpec spec;
  spec.width = 64;
  spec.height = 64;
  spec.rows.assign(64 * 64 * 3, 0x5A);
  for (size_t i = 0; i < spec.rows.size(); ++i) spec.rows[i] = uint8_t(i * 7);
  ASSERT_TRUE(WritePngFile(Disk("good.png"), spec));
  std::string bytes = ReadBytes("good.png");
  WriteBytes("cut.png", bytes.substr(0, bytes.size() / 2));
  WriteBytes("notpng.png", "GIF89a, really not a png at all");
  std::string corrupt = bytes;
  // Damage starts at byte 60, past the signature and header chunk, which take the first 33 bytes.
  // The file is thus recognised as a PNG and the failure has to be caught later, in the chunks
  // that follow.
  for (size_t i = 60; i < corrupt.size() - 20; i += 3) corrupt[i] = char(corrupt[i] ^ 0x55);
  WriteBytes("corrupt.png", corrupt);

  for (const char* name : {"cut.png", "notpng.png", "corrupt.png", "missing.png"}) {
    SCOPED_TRACE(name);
    Png png;
    png.pixels = static_cast<uint8_t*>(malloc(16));  // a held buffer is released, not leaked
    LoadPng(name, png);
    EXPECT_FALSE(png.ok);
    // The destructor of Png frees this pointer as well, so a stale value here would be a double
    // free.
    EXPECT_EQ(png.pixels, nullptr);
  }
  uint8_t* none = nullptr;
  int w, h;
  bool a;
  EXPECT_FALSE(LoadPngImage(nullptr, &none, &w, &h, &a));
}

TEST_F(ImageCodecTest, PngWithOversizedHeaderIsRefusedBeforeAllocation) {
  // A valid header claiming 60000 x 60000 RGBA pixels followed by almost no data.
  PngSpec spec;
  spec.rows = {1, 2, 3};
  ASSERT_TRUE(WritePngFile(Disk("small.png"), spec));
  std::string bytes = ReadBytes("small.png");
  // IHDR data starts at byte 16: width, height big-endian; fix its CRC so that libpng reads on.
  auto put32 = [&](size_t at, uint32_t v) {
    // Most significant byte first: 60000 is 0xEA60 and is stored as 00 00 EA 60.
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (24 - 8 * i));
  };
  // At four bytes a pixel this picture would need 14,400,000,000 bytes, more than a 32-bit size
  // can hold.
  put32(16, 60000);
  put32(20, 60000);
  // The checksum covers the chunk type and its data but not the length: 4 + 13 = 17 bytes from
  // offset 12. It is stored right behind them, at 12 + 17 = 29.
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17));
  put32(29, crc);
  WriteBytes("huge.png", bytes);
  Png png;
  LoadPng("huge.png", png);
  EXPECT_FALSE(png.ok);
  EXPECT_EQ(png.pixels, nullptr);
}

TEST_F(ImageCodecTest, SavedPngStoresRgbaFromEngineBytesWithStride) {
  // Two rows of two pixels in a stride of three pixels; the third pixel of each row is not part of the image.
  std::vector<uint8_t> buffer = {0x10, 0x20, 0x30, 0x40, 1, 2, 3, 4, 9, 9, 9, 9,
                                 5,    6,    7,    8,    0xAA, 0xBB, 0xCC, 0xDD, 9, 9, 9, 9};
  // The stride is in bytes: 3 pixels of 4 bytes make 12, of which the image uses the first 8. A 9
  // in the file would mean that the padding was written.
  ASSERT_TRUE(SavePngImage(Name("saved.png").c_str(), 0.1f, 2, 2, 12, buffer.data()));

  // Read back raw with libpng: the samples as the file stores them.
  FILE* f = fopen(Disk("saved.png").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  // The identity transform makes libpng hand over the samples unconverted, so the checks see the
  // order in the file and not one restored on reading.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_EQ(png_get_bit_depth(png, info), 8);
  png_bytepp rows = png_get_rows(png, info);
  // Blue and red change places and alpha stays last: engine bytes 10 20 30 40 are stored as 30 20
  // 10 40.
  EXPECT_EQ(std::vector<uint8_t>(rows[0], rows[0] + 8), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x40, 3, 2, 1, 4}));
  EXPECT_EQ(std::vector<uint8_t>(rows[1], rows[1] + 8),
            (std::vector<uint8_t>{7, 6, 5, 8, 0xCC, 0xBB, 0xAA, 0xDD}));
  // The rows belong to the info structure and go with it, so they must be compared before this
  // call.
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(f);

  // The quality argument changes nothing.
  ASSERT_TRUE(SavePngImage(Name("saved2.png").c_str(), 0.9f, 2, 2, 12, buffer.data()));
  EXPECT_EQ(ReadBytes("saved.png"), ReadBytes("saved2.png"));

  // An empty name and a path in a folder that was never created must both be refused.
  EXPECT_FALSE(SavePngImage("", 1, 2, 2, 12, buffer.data()));
  EXPECT_FALSE(SavePngImage("user:nofolder/", 1, 2, 2, 12, buffer.data()));
}

// --- JPEG

std::vector<uint8_t> Gradient(int w, int h, int components) {
  // Samples are interleaved and wrap at 256: x = 63, y = 10, component 2 gives 252 + 120 + 10 =
  // 382, stored as 126.
  std::vector<uint8_t> s(size_t(w) * h * components);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c) s[(size_t(y) * w + x) * components + c] = uint8_t(x * 4 + c * 60 + y);
  return s;
}

TEST_F(ImageCodecTest, JpegDecodesColourAndGreyToEngineLayout) {
  // Flat colours survive JPEG exactly enough to check the byte order.
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 16 * 16; ++i) rgb.insert(rgb.end(), {200, 100, 30});
  ASSERT_TRUE(WriteJpegFile(Disk("rgb.jpg"), 16, 16, rgb, 3, 100));
  uint8_t* pixels = nullptr;
  int w = 0, h = 0;
  ASSERT_TRUE(LoadJpegImage(Name("rgb.jpg").c_str(), &pixels, &w, &h));
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  EXPECT_NEAR(pixels[0], 30, 2);   // blue
  EXPECT_NEAR(pixels[1], 100, 2);  // green
  EXPECT_NEAR(pixels[2], 200, 2);  // red
  EXPECT_EQ(pixels[3], 255);
  FreeJpegImage(pixels);

  ASSERT_TRUE(WriteJpegFile(Disk("grey.jpg"), 8, 8, std::vector<uint8_t>(64, 90), 1, 100));
  // Cleared first, so that the loader is not handed the buffer that was just freed.
  pixels = nullptr;
  ASSERT_TRUE(LoadJpegImage(Name("grey.jpg").c_str(), &pixels, &w, &h));
  // Pixel 9 is the second pixel of the second row, so a wrong row offset would show. The level is
  // taken from the decoded first pixel, since JPEG may shift it slightly; the test is that blue,
  // green and red are equal and alpha is 255.
  EXPECT_EQ(Px(pixels, 9), 0xFF000000u | 0x010101u * pixels[0]);
  EXPECT_NEAR(pixels[0], 90, 1);
  FreeJpegImage(pixels);
}

// The decoder's memory limit is the engine's largest picture: libjpeg-turbo keeps a progressive image's
// coefficients in memory (it has no temporary files), which for 1800 x 1800 at 4:4:4 is about 19 MB.
TEST_F(ImageCodecTest, LargeProgressiveJpegDecodes) {
  // Three full-size components with two bytes per coefficient: 1800 * 1800 * 3 * 2 = 19,440,000
  // bytes.
  const int side = 1800;
  ASSERT_TRUE(WriteJpegFile(Disk("prog.jpg"), side, side, std::vector<uint8_t>(size_t(side) * side * 3, 77), 3, 90,
                            true));
  StartLog();
  uint8_t* pixels = nullptr;
  int w = 0, h = 0;
  ASSERT_TRUE(LoadJpegImage(Name("prog.jpg").c_str(), &pixels, &w, &h)) << Log();
  EXPECT_EQ(w, side);
  EXPECT_EQ(h, side);
  // This is the last pixel of the picture, so the decoder must have filled the buffer to its end.
  EXPECT_NEAR(pixels[(size_t(side) * side - 1) * 4], 77, 2);
  FreeJpegImage(pixels);
}

TEST_F(ImageCodecTest, SizesComeFromTheHeaders) {
  // Width and height differ in each file, so swapped results would be noticed.
  ASSERT_TRUE(WriteRgbaPng(Disk("s.png"), 5, 3, std::vector<uint32_t>(15, 0xFF000000)));
  ASSERT_TRUE(WriteJpegFile(Disk("s.jpg"), 7, 2, std::vector<uint8_t>(14 * 3, 9), 3));
  ASSERT_TRUE(WriteJp2File(Disk("s.jp2"), 2, 4, OPJ_CLRSPC_GRAY, {std::vector<int>(8, 1)}));
  // The signature is right but no header chunk follows, so a reader that checks only the signature
  // would wrongly succeed.
  WriteBytes("bad.png", "\x89PNG\r\n\x1a\nnot a header at all");
  const struct {
    const char* name;
    bool (*read)(const char*, int*, int*);
    bool ok;
    int width, height;
  } cases[] = {
      {"s.png", ReadPngImageSize, true, 5, 3},  {"s.jpg", ReadJpegImageSize, true, 7, 2},
      {"s.jp2", ReadJp2ImageSize, true, 2, 4},  {"bad.png", ReadPngImageSize, false, 0, 0},
      {"s.jpg", ReadPngImageSize, false, 0, 0}, {"s.png", ReadJp2ImageSize, false, 0, 0},
      {"none.png", ReadPngImageSize, false, 0, 0},
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    EXPECT_EQ(c.read(Name(c.name).c_str(), &w, &h), c.ok) << c.name;
    // After a failed read nothing is expected of w and h.
    if (c.ok) {
      EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.width, c.height)) << c.name;
    }
  }
}

TEST_F(ImageCodecTest, EmptyOrCorruptJpegFailsAndLogsTheLibraryMessage) {
  StartLog();
  WriteBytes("empty.jpg", "");
  uint8_t* pixels = nullptr;
  int w = 0, h = 0;
  EXPECT_FALSE(LoadJpegImage(Name("empty.jpg").c_str(), &pixels, &w, &h));
  EXPECT_EQ(pixels, nullptr);
  EXPECT_NE(Log().find(": Empty input file"), std::string::npos) << Log();

  WriteBytes("junk.jpg", std::string(300, 'x'));
  EXPECT_FALSE(LoadJpegImage(Name("junk.jpg").c_str(), &pixels, &w, &h));
  EXPECT_NE(Log().find("Not a JPEG file"), std::string::npos) << Log();
  EXPECT_FALSE(LoadJpegImage(Name("missing.jpg").c_str(), &pixels, &w, &h));
  EXPECT_EQ(pixels, nullptr);
}

TEST_F(ImageCodecTest, TruncatedJpegKeepsItsRowsAndWarnsOnce) {
  const int W = 64, H = 64;
  // With libjpeg's default settings colour is stored at half size both ways, so the file is coded
  // in bands of 16 rows; 64 rows make four bands.
  ASSERT_TRUE(WriteJpegFile(Disk("full.jpg"), W, H, Gradient(W, H, 3), 3));
  std::string bytes = ReadBytes("full.jpg");
  WriteBytes("cut.jpg", bytes.substr(0, bytes.size() * 2 / 3));

  uint8_t* full = nullptr;
  uint8_t* cut = nullptr;
  int w = 0, h = 0;
  ASSERT_TRUE(LoadJpegImage(Name("full.jpg").c_str(), &full, &w, &h));
  // Started after the complete file was loaded, so the log holds only what the cut file causes.
  StartLog();
  ASSERT_TRUE(LoadJpegImage(Name("cut.jpg").c_str(), &cut, &w, &h));
  EXPECT_EQ(w, W);
  EXPECT_EQ(h, H);
  // The first band of 16 rows lies well inside the part that was kept.
  EXPECT_EQ(0, memcmp(full, cut, size_t(W) * 16 * 4));
  std::string log = Log();
  size_t first = log.find("Premature end of JPEG file");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Premature end of JPEG file", first + 1), std::string::npos);
  FreeJpegImage(full);
  FreeJpegImage(cut);
}

// The same picture compressed by libjpeg directly from BGRX rows at a given library quality.
std::string ReferenceJpeg(const std::string& path, int w, int h, const std::vector<uint8_t>& bgrx, int quality) {
  FILE* f = fopen(path.c_str(), "wb");
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error handler must be in place before the compressor is created, because creation can
  // already report errors through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 4;
  // This libjpeg-turbo extension takes engine rows as they are and ignores the fourth byte.
  cinfo.in_color_space = JCS_EXT_BGRX;
  // The defaults depend on the input colour space, so they come after it, and they would overwrite
  // a quality set earlier.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bgrx.data() + size_t(cinfo.next_scanline) * w * 4);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Closing flushes the buffered tail of the file; reading it back before that could give a short
  // result.
  fclose(f);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ImageCodecTest, SaveJpegTruncatesQualityAndReadsBgrx) {
  const int W = 40, H = 24;
  std::vector<uint8_t> bgrx = Gradient(W, H, 4);
  struct {
    float quality;
    // 0.9f is slightly below 0.9, so times 100 it is just under 90 and truncates to 89. This holds
    // only while the product is kept wider than float, since in float it rounds to exactly 90.
    // 0.75 and 1.0 are exact and give 75 and 100.
    int library;
  } cases[] = {{0.9f, 89}, {0.75f, 75}, {1.0f, 100}};
  for (auto c : cases) {
    SCOPED_TRACE(c.quality);
    ASSERT_TRUE(SaveJpegImage(Name("q.jpg").c_str(), c.quality, W, H, W * 4, bgrx.data()));
    EXPECT_EQ(ReadBytes("q.jpg"), ReferenceJpeg(Disk("ref.jpg"), W, H, bgrx, c.library));
  }
  // A wider stride skips the bytes after each row.
  std::vector<uint8_t> wide(size_t(W + 3) * 4 * H, 0xEE);
  for (int y = 0; y < H; ++y) memcpy(&wide[size_t(y) * (W + 3) * 4], &bgrx[size_t(y) * W * 4], size_t(W) * 4);
  ASSERT_TRUE(SaveJpegImage(Name("s.jpg").c_str(), 0.75f, W, H, (W + 3) * 4, wide.data()));
  EXPECT_EQ(ReadBytes("s.jpg"), ReferenceJpeg(Disk("ref.jpg"), W, H, bgrx, 75));
}

TEST_F(ImageCodecTest, SaveJpegReportsAShortWrite) {
  // On Linux this device accepts an open but fails each write as if the disk were full; systems
  // without it skip the test.
  if (!FileAccessible(str("/dev/full"), 6)) GTEST_SKIP() << "no /dev/full";
  StartLog();
  const int W = 256, H = 256;
  std::vector<uint8_t> noise(size_t(W) * H * 4);
  uint32_t seed = 1;
  // A fixed generator, so each run gets the same bytes; the unsigned seed wraps by design. Noise
  // hardly compresses, which makes the output large enough to be written out while compression is
  // still running.
  for (auto& b : noise) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  EXPECT_FALSE(SaveJpegImage("::/dev/full", 1.0f, W, H, W * 4, noise.data()));
  EXPECT_NE(Log().find("Output file write error"), std::string::npos);
}

// --- JPEG-2000

struct Jp2Result {
  uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  bool alpha = false;
  bool ok = false;
  // Also runs after a failed load, when pixels is still null.
  ~Jp2Result() { FreeJp2Image(pixels); }
};

// Takes a full engine name, unlike LoadPng. alphaBefore presets the flag, so a test can tell a
// value the loader wrote from one it left alone.
void LoadJp2(const std::string& name, Jp2Result& r, bool alphaBefore = false) {
  r.alpha = alphaBefore;
  r.ok = LoadJp2Image(name.c_str(), &r.pixels, &r.width, &r.height, &r.alpha);
}

TEST_F(ImageCodecTest, Jp2GreyImagesSpreadTheLevelAndTakeAlphaFromTheSecondComponent) {
  ASSERT_TRUE(WriteJp2File(Disk("grey.jp2"), 2, 1, OPJ_CLRSPC_GRAY, {{10, 200}}));
  Jp2Result grey;
  LoadJp2(Name("grey.jp2"), grey, true);  // the caller's value stays when there is no alpha
  ASSERT_TRUE(grey.ok);
  EXPECT_EQ(grey.width, 2);
  EXPECT_EQ(grey.height, 1);
  EXPECT_EQ(Px(grey.pixels, 0), 0xFF0A0A0Au);
  EXPECT_EQ(Px(grey.pixels, 1), 0xFFC8C8C8u);
  EXPECT_TRUE(grey.alpha);

  // The second plane supplies alpha: 0 for the first pixel and 77, which is 0x4D, for the second.
  ASSERT_TRUE(WriteJp2File(Disk("greya.jp2"), 2, 1, OPJ_CLRSPC_GRAY, {{10, 200}, {0, 77}}));
  Jp2Result greyA;
  LoadJp2(Name("greya.jp2"), greyA);
  ASSERT_TRUE(greyA.ok);
  EXPECT_EQ(Px(greyA.pixels, 0), 0x000A0A0Au);
  EXPECT_EQ(Px(greyA.pixels, 1), 0x4DC8C8C8u);
  EXPECT_TRUE(greyA.alpha);

  // Four-bit samples are scaled by their precision.
  ASSERT_TRUE(WriteJp2File(Disk("grey4.jp2"), 2, 1, OPJ_CLRSPC_GRAY, {{1, 15}}, {}, 4));
  Jp2Result grey4;
  LoadJp2(Name("grey4.jp2"), grey4);
  ASSERT_TRUE(grey4.ok);
  // Samples are shifted up by the four missing bits: 1 becomes 16 (0x10) and 15 becomes 240
  // (0xF0), so the brightest level does not reach 255.
  EXPECT_EQ(Px(grey4.pixels, 0), 0xFF101010u);
  EXPECT_EQ(Px(grey4.pixels, 1), 0xFFF0F0F0u);
}

TEST_F(ImageCodecTest, Jp2ColourImagesTakeOnlyTheFourthColourComponentAsAlpha) {
  // One inner list per component, not per pixel: the first pixel takes the first entry of each
  // list and is 0x111213.
  std::vector<std::vector<int>> rgb = {{0x11, 0x21}, {0x12, 0x22}, {0x13, 0x23}};
  struct {
    const char* what;
    std::vector<int> extra;  // a fourth plane, or none
    std::vector<int> marks;
    bool hasAlpha;
    uint32_t first, second;
  } cases[] = {
      {"three components", {}, {}, false, 0xFF111213u, 0xFF212223u},
      {"fourth unmarked", {0x40, 0x80}, {}, true, 0x40111213u, 0x80212223u},
      {"fourth marked as opacity", {0x40, 0x80}, {0, 0, 0, 1}, false, 0xFF111213u, 0xFF212223u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto planes = rgb;
    if (!c.extra.empty()) planes.push_back(c.extra);
    ASSERT_TRUE(WriteJp2File(Disk("rgb.jp2"), 2, 1, OPJ_CLRSPC_SRGB, planes, c.marks));
    Jp2Result r;
    // The flag starts out as the opposite of the expected result, so the loader has to write it in
    // each case. Grey images without alpha differ: there the caller's value is kept.
    LoadJp2(Name("rgb.jp2"), r, !c.hasAlpha);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.alpha, c.hasAlpha);
    EXPECT_EQ(Px(r.pixels, 0), c.first);
    EXPECT_EQ(Px(r.pixels, 1), c.second);
  }
}

TEST_F(ImageCodecTest, BrokenJp2Fails) {
  std::vector<int> plane(32 * 32);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = int(i * 13 % 256);
  ASSERT_TRUE(WriteJp2File(Disk("good.jp2"), 32, 32, OPJ_CLRSPC_SRGB, {plane, plane, plane}));
  std::string bytes = ReadBytes("good.jp2");
  // Sixty bytes end inside the JP2 header boxes, before any coded picture data.
  WriteBytes("cut.jp2", bytes.substr(0, 60));
  WriteBytes("other.jp2", "\x89PNG\r\n\x1a\n not a jpeg-2000 file");
  WriteBytes("empty.jp2", "");
  for (const char* name : {"cut.jp2", "other.jp2", "empty.jp2", "missing.jp2"}) {
    SCOPED_TRACE(name);
    Jp2Result r;
    LoadJp2(Name(name), r);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.pixels, nullptr);
  }
}

}  // namespace
}  // namespace QB50
