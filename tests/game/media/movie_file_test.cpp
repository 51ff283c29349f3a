/*
 * Encodes small Theora movies in memory, decodes them and checks the pixels that come out, then
 * tests the colour conversion on its own. The movie tests go through GTheoraFile: open, decode a
 * frame, convert it into a caller's buffer, repeat until decoding returns false. Files that must
 * not open are checked by the line they leave in the log as well as by the return value. The
 * conversion tests need no movie: they feed made-up planes to the fast kernels and compare the
 * result with the portable code.
 */
#include "game/media/movie_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime/log.h"
#include "game/media/movie_convert.h"
#include "tests/test_support.h"
#include "tools/theora_writer.h"

namespace QB50::test {
namespace {

// Eight bars 16 pixels wide; the lower half shows them in the reverse order, so a picture upside down or
// mirrored shows the wrong colours.
constexpr uint32_t kBars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x101010};

// For a width of 128, x = 40 gives 40 * 8 / 128 = bar 2, which is 0x00FFFF in the upper half. In
// the lower half the same x gives bar 7 - 2 = 5, which is 0xFF0000.
uint32_t BarAt(int x, int y, int width, int height) {
  const int bar = x * 8 / width;
  return kBars[y < height / 2 ? bar : 7 - bar];
}

// Theora is lossy and the colour conversion rounds, so each channel may be off by 2. The wanted
// colours carry no alpha, so the top byte is checked apart and must be exactly 255.
void ExpectColour(uint32_t got, uint32_t want, const std::string& where) {
  for (int shift : {0, 8, 16}) {
    const int g = int(got >> shift & 0xFF), w = int(want >> shift & 0xFF);
    EXPECT_LE(std::abs(g - w), 2) << where << std::hex << ": got " << got << ", want " << want;
  }
  EXPECT_EQ(got >> 24, 0xFFu) << where;
}

// Samples the middle of every bar in both halves of a converted picture of w x h.
void ExpectBars(const std::vector<uint32_t>& pixels, int pitch, int w, int h, const std::string& what) {
  for (int half = 0; half < 2; ++half)
    for (int bar = 0; bar < 8; ++bar) {
      // For 128 x 64, bar 0 is sampled at x = 8 and the halves at y = 16 and y = 48. The middles
      // lie away from the edges, where halved chroma mixes neighbouring colours. The pitch counts
      // pixels, not bytes.
      const int x = (2 * bar + 1) * w / 16, y = (2 * half + 1) * h / 4;
      ExpectColour(pixels[size_t(y) * size_t(pitch) + size_t(x)], BarAt(x, y, w, h),
                   what + " bar " + std::to_string(bar) + " half " + std::to_string(half));
    }
}

class MovieFileTest : public ::testing::Test {
 protected:
  void SetUp() override { LogInit(logDir_.Path().c_str()); }
  // Turns the log away from the temporary folder before logDir_ is destroyed together with the
  // fixture.
  void TearDown() override { LogInit(nullptr); }
  std::string ReadLog() const {
    std::ifstream in(logDir_.Path() + "/logfile.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TestSupport::TempFolder logDir_{"qb_movie_log"};
};

TEST_F(MovieFileTest, ColourBarsComeOutInEveryChromaLayout) {
  // The three formats store chroma halved both ways, halved across only, and in full. The same
  // picture must come out of each of them.
  for (th_pixel_fmt format : {TH_PF_420, TH_PF_422, TH_PF_444}) {
    SCOPED_TRACE(int(format));
    MovieWriter::Settings settings;
    settings.width = 128, settings.height = 64, settings.format = format, settings.frames = 3;
    settings.paint = [](int, int x, int y) { return BarAt(x, y, 128, 64); };
    const std::vector<uint8_t> movie = MovieWriter::MakeTheora(settings);
    ASSERT_FALSE(movie.empty());
    GTheoraFile file;
    ASSERT_TRUE(file.OpenMemory(movie.data(), movie.size()));
    EXPECT_EQ(file.GetPixelFormat(), int(format));
    // 0.04 seconds is one frame at 25 a second, the rate the writer uses when the settings name
    // none.
    EXPECT_DOUBLE_EQ(file.GetFrameDuration(), 0.04);
    std::vector<uint32_t> pixels(800 * 600);
    int w = 0, h = 0;
    EXPECT_FALSE(file.ConvertFrame(pixels.data(), 800, 800, 600, &w, &h)) << "no frame decoded yet";
    int frames = 0;
    // DecodeFrame moves on by one frame and returns false at the end of the stream, so the loop
    // count is the number of frames in the movie.
    while (file.DecodeFrame()) {
      ++frames;
      ASSERT_TRUE(file.ConvertFrame(pixels.data(), 800, 800, 600, &w, &h));
      EXPECT_EQ(w, 128);
      EXPECT_EQ(h, 64);
      ExpectBars(pixels, 800, 128, 64, "frame " + std::to_string(frames));
    }
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(file.AtEnd());
  }
}

TEST_F(MovieFileTest, LargerPicturesAreScaledToFitTheTexture) {
  MovieWriter::Settings settings;
  // 1024 x 768 has the same 4:3 shape as the 800 x 600 limit, so the scaled picture fills it
  // exactly and the bars can be sampled across the whole buffer.
  settings.width = 1024, settings.height = 768, settings.frames = 1, settings.quality = 40;
  settings.paint = [](int, int x, int y) { return BarAt(x, y, 1024, 768); };
  const std::vector<uint8_t> movie = MovieWriter::MakeTheora(settings);
  GTheoraFile file;
  ASSERT_TRUE(file.OpenMemory(movie.data(), movie.size()));
  ASSERT_TRUE(file.DecodeFrame());
  std::vector<uint32_t> pixels(800 * 600);
  int w = 0, h = 0;
  ASSERT_TRUE(file.ConvertFrame(pixels.data(), 800, 800, 600, &w, &h));
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  ExpectBars(pixels, 800, 800, 600, "scaled");

  // The tighter side sets the scale and the other side is rounded down: 801 x 600 becomes 800 wide
  // and 600 * 800 / 801 = 599 high. 640 x 480 already fits and isn't enlarged.
  struct Fit {
    int w, h, outW, outH;
  } fits[] = {{640, 480, 640, 480}, {1600, 600, 800, 300}, {400, 1200, 200, 600}, {801, 600, 800, 599}};
  for (const Fit& f : fits) {
    FitMovieSize(f.w, f.h, 800, 600, &w, &h);
    EXPECT_EQ(w, f.outW) << f.w << "x" << f.h;
    EXPECT_EQ(h, f.outH) << f.w << "x" << f.h;
  }
}

TEST_F(MovieFileTest, OversizedFramesAndAbsurdFrameRatesAreRefusedAtOpen) {
  // The frame (whole blocks of 16 pixels) is what the decoder allocates: its size is tested and told.
  MovieWriter::Settings wide;
  // 5000 is no multiple of 16, so the frame grows to 313 blocks, or 5008 pixels, and that is the
  // width the log names.
  wide.width = 5000, wide.height = 16, wide.frames = 1, wide.quality = 10;
  MovieWriter::Settings still;
  still.zeroFrameRate = true;
  MovieWriter::Settings ageLong;  // one frame every 136 years
  ageLong.fpsNumerator = 1, ageLong.fpsDenominator = 4294967295u, ageLong.frames = 1;
  MovieWriter::Settings flood;
  // The opposite extreme to ageLong: over four thousand million frames a second. Both get the same
  // log line as a rate of zero.
  flood.fpsNumerator = 4294967295u, flood.fpsDenominator = 1, flood.frames = 1;
  struct Case {
    MovieWriter::Settings settings;
    const char* log;
  } cases[] = {{wide, "'<memory>' is 5008x16, larger than 4096 pixels a side"},
               {still, "'<memory>' has no frame rate"},
               {ageLong, "'<memory>' has no frame rate"},
               {flood, "'<memory>' has no frame rate"}};
  for (const Case& c : cases) {
    LogInit(logDir_.Path().c_str());  // each case finds its own line
    const std::vector<uint8_t> movie = MovieWriter::MakeTheora(c.settings);
    // An empty buffer would be refused as well, so without this check a failing writer could make
    // the case pass for the wrong reason.
    ASSERT_FALSE(movie.empty());
    GTheoraFile file;
    EXPECT_FALSE(file.OpenMemory(movie.data(), movie.size()));
    EXPECT_FALSE(file.IsOpen());
    // After a refused open the object stays closed, and asking it for a frame simply returns
    // false.
    EXPECT_FALSE(file.DecodeFrame());
    EXPECT_NE(ReadLog().find(c.log), std::string::npos) << ReadLog();
  }
  // A movie of one frame a minute, or a thousand a second, still plays.
  for (auto [numerator, denominator] : {std::pair{1u, 60u}, std::pair{1000u, 1u}}) {
    MovieWriter::Settings slow;
    slow.fpsNumerator = numerator, slow.fpsDenominator = denominator, slow.frames = 1;
    const std::vector<uint8_t> movie = MovieWriter::MakeTheora(slow);
    GTheoraFile file;
    EXPECT_TRUE(file.OpenMemory(movie.data(), movie.size())) << numerator << "/" << denominator;
  }
}

TEST_F(MovieFileTest, FilesWithoutATheoraStreamDoNotOpen) {
  const std::string text = "not a movie at all";
  // The buffer holds just the first 60 bytes of a Theora movie, so the data begins like a real
  // file but ends before a stream can be set up.
  const std::vector<uint8_t> vorbisOnly = [] {
    MovieWriter::Settings settings;
    std::vector<uint8_t> movie = MovieWriter::MakeTheora(settings);
    movie.resize(60);  // the first page cut short
    return movie;
  }();
  GTheoraFile file;
  EXPECT_FALSE(file.OpenMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_FALSE(file.OpenMemory(vorbisOnly.data(), vorbisOnly.size()));
  EXPECT_FALSE(file.OpenMemory(nullptr, 0));
  EXPECT_FALSE(file.Open(str("movies/missing.ogv")));
  // Data opened from memory has no path, so the log calls it '<memory>'. A file that can't be
  // opened is named by its path, with a message of its own.
  EXPECT_NE(ReadLog().find("no Theora stream in '<memory>'"), std::string::npos);
  EXPECT_NE(ReadLog().find("cannot open movie 'movies/missing.ogv'"), std::string::npos);
}

TEST(MovieConvertTest, KernelsAgreeAndStayWithinOneLevelOfTheReference) {
  // Every luma level against a grid of chroma pairs, through the row kernels in all three layouts.
  int worst = 0;
  // The steps give 52 values of cb and 86 of cr, 4472 pairs in all, each tried with all 256 luma
  // levels. Both ranges include the ends 0 and 255, where clamping matters.
  for (int cb = 0; cb < 256; cb += 5)
    for (int cr = 0; cr < 256; cr += 3) {
      uint8_t y[256], u[256], v[256];
      for (int i = 0; i < 256; ++i) y[i] = uint8_t(i), u[i] = uint8_t(cb), v[i] = uint8_t(cr);
      uint32_t fast[256], portable[256];
      ConvertMovieRow(fast, y, u, v, 256, 0, false);
      ConvertMovieRowPortable(portable, y, u, v, 256, 0, false);
      for (int i = 0; i < 256; ++i) {
        // The fast and the portable kernel must agree to the bit. Only the distance from the
        // reference formula may reach one level, and it is gathered in worst over the whole grid.
        ASSERT_EQ(fast[i], portable[i]) << i << " " << cb << " " << cr;
        const uint32_t ref = MovieReferencePixel(i, cb, cr);
        for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int(fast[i] >> shift & 0xFF) - int(ref >> shift & 0xFF)));
      }
    }
  EXPECT_LE(worst, 1);

  // Halved chroma, rows of odd lengths and an odd start: the vector kernels (64 and 32 pixels wide) and their
  // tails give the same bytes.
  std::mt19937 random(7);
  // The lengths fall around the vector widths: 231 is three blocks of 64, one of 32 and a tail of
  // 7, while 1 to 17 are too short for a vector block.
  for (int count : {1, 15, 16, 17, 33, 100, 231}) {
    for (bool odd : {false, true}) {
      // Two luma pixels share a chroma sample, and an odd start can touch one sample more. 17
      // pixels from an odd start use 9 samples, and 17 / 2 + 2 leaves room for 10.
      std::vector<uint8_t> y(static_cast<size_t>(count) + 1), u(static_cast<size_t>(count) / 2 + 2), v(static_cast<size_t>(count) / 2 + 2);
      for (auto& b : y) b = uint8_t(random());
      for (auto& b : u) b = uint8_t(random());
      for (auto& b : v) b = uint8_t(random());
      std::vector<uint32_t> fast(static_cast<size_t>(count)), portable(static_cast<size_t>(count));
      ConvertMovieRow(fast.data(), y.data(), u.data(), v.data(), count, 1, odd);
      ConvertMovieRowPortable(portable.data(), y.data(), u.data(), v.data(), count, 1, odd);
      EXPECT_EQ(fast, portable) << count << (odd ? " odd" : "");
    }
  }
}

TEST(MovieConvertTest, WholePicturesMatchThePortableRows) {
  // Pictures converted one to one go through the row-pair kernels where two rows share a chroma row; each
  // picture must equal the portable code run row by row. Odd corners and heights leave rows without a partner.
  struct Case {
    // x and y are the corner of the visible picture within the planes. The shifts say how far
    // chroma is halved across and down.
    int xShift, yShift, x, y, width, height;
  };
  const Case cases[] = {{1, 1, 0, 0, 200, 6}, {1, 1, 1, 1, 231, 5}, {1, 1, 3, 0, 64, 3},
                        {1, 0, 1, 2, 120, 4}, {0, 0, 2, 1, 99, 3},  {1, 1, 0, 1, 1, 2}};
  std::mt19937 random(11);
  for (const Case& c : cases) {
    // The planes are larger than the visible part, so a converter that ignores the corner or takes
    // the picture's width for the stride reads the wrong bytes.
    const int lumaW = c.x + c.width + 5, lumaH = c.y + c.height + 1;
    const int chromaW = (lumaW >> c.xShift) + 1, chromaH = (lumaH >> c.yShift) + 1;
    std::vector<uint8_t> planes[3];
    TMovieImage image;
    image.xShift = c.xShift, image.yShift = c.yShift;
    image.x = c.x, image.y = c.y, image.width = c.width, image.height = c.height;
    for (int p = 0; p < 3; ++p) {
      const int w = p ? chromaW : lumaW, h = p ? chromaH : lumaH;
      planes[p].resize(size_t(w) * size_t(h));
      for (auto& b : planes[p]) b = uint8_t(random());
      image.planes[p] = TMoviePlane{planes[p].data(), w, w, h};
    }
    const int pitch = c.width + 3;
    // The pitch leaves three pixels after each row. They start as zero in both buffers and the
    // portable rows don't touch them, so a kernel that writes past the row's end makes the
    // comparison fail.
    std::vector<uint32_t> got(size_t(pitch) * size_t(c.height), 0u), want = got;
    ConvertMovieImage(image, got.data(), pitch, c.width, c.height);
    for (int row = 0; row < c.height; ++row) {
      // With y = 1 and halved rows, picture row 0 uses chroma row 0 alone, rows 1 and 2 share
      // chroma row 1, and rows 3 and 4 share chroma row 2. This is how an odd corner leaves a row
      // without a partner.
      const int sy = c.y + row, cy = sy >> c.yShift, cx = c.x >> c.xShift;
      ConvertMovieRowPortable(want.data() + size_t(row) * size_t(pitch),
                              planes[0].data() + size_t(sy) * size_t(lumaW) + c.x,
                              planes[1].data() + size_t(cy) * size_t(chromaW) + cx,
                              planes[2].data() + size_t(cy) * size_t(chromaW) + cx, c.width, c.xShift,
                              c.xShift && (c.x & 1));
    }
    EXPECT_EQ(got, want) << c.xShift << c.yShift << " at " << c.x << "," << c.y << " " << c.width << "x"
                         << c.height << " (" << MovieRowKernelName() << ")";
  }
}

}  // namespace
}  // namespace QB50::test
