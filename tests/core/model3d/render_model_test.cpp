// The render_model tool: the demo's hero drawn headless at two times of its first animation, and a file
// that is no model.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/render/image_codec.h"
#include "tests/test_support.h"

#if defined(RENDER_MODEL_PROGRAM) && defined(DEMO_MODEL_DIR)

namespace QB50::test {
namespace {

constexpr uint32_t kBackground = 0xFF8090A0u, kInk = 0xFF000000u;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] | 0xFF000000u; }
  // FNV-1a over the colour of every pixel.
  uint64_t Hash() const {
    uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int shift = 0; shift < 24; shift += 8) h = (h ^ ((At(x, y) >> shift) & 0xFF)) * 1099511628211ull;
    return h;
  }
};

Picture Read(const std::string& path) {
  Picture picture;
  uint8_t* bytes = nullptr;
  bool alpha = false;
  if (LoadPngImage(("::" + path).c_str(), &bytes, &picture.width, &picture.height, &alpha)) {
    const uint32_t* words = reinterpret_cast<const uint32_t*>(bytes);
    picture.pixels.assign(words, words + size_t(picture.width) * size_t(picture.height));
    FreePngImage(bytes);
  }
  return picture;
}

int RunTool(const std::string& arguments, const std::string& errors) {
  const int status = std::system((std::string(RENDER_MODEL_PROGRAM) + " " + arguments + " 2>" + errors).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RenderModel, TheHeroAtTwoTimesOfItsWalkInkedAndAsKept) {
  TestSupport::TempFolder folder("qb_render_model");
  const std::string hero = std::string(DEMO_MODEL_DIR) + "/hero.q3d";
  const std::string errors = folder.Path() + "/errors.txt";
  Picture pictures[2];
  const char* times[2] = {"0", "0.5"};
  for (int i = 0; i < 2; ++i) {
    const std::string out = folder.Path() + "/hero" + std::to_string(i) + ".png";
    ASSERT_EQ(RunTool(hero + " " + out + " --time " + times[i], errors), 0) << Text(errors);
    pictures[i] = Read(out);
    ASSERT_EQ(pictures[i].width, 640);
    ASSERT_EQ(pictures[i].height, 480);
  }
  EXPECT_NE(pictures[0].pixels, pictures[1].pixels);

  // Along every row that crosses the body, the first pixel off the background is the ink.
  for (const Picture& p : pictures) {
    int rows = 0, inked = 0;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        if (p.At(x, y) == kBackground) continue;
        ++rows;
        inked += p.At(x, y) == kInk;
        break;
      }
    }
    EXPECT_GT(rows, 200);
    EXPECT_GE(inked, rows * 95 / 100) << inked << " of " << rows;
  }

  // The pictures as they were checked by eye; a change to the drawing of models shows here.
  const uint64_t kept[2] = {3021096726311564200ull, 6008470353416700258ull};
  EXPECT_EQ(pictures[0].Hash(), kept[0]);
  EXPECT_EQ(pictures[1].Hash(), kept[1]);
}

TEST(RenderModel, AFileThatIsNoModelFileFailsWithOneLineNamingIt) {
  TestSupport::TempFolder folder("qb_render_model");
  const std::string bad = folder.Path() + "/broken.q3d";
  std::ofstream(bad, std::ios::binary) << "\x0a\xff\xff\xff\xff\x0f not a model";
  const std::string errors = folder.Path() + "/errors.txt";
  EXPECT_EQ(RunTool(bad + " " + folder.Path() + "/out.png", errors), 1);
  const std::string text = Text(errors);
  EXPECT_NE(text.find(bad), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_FALSE(std::ifstream(folder.Path() + "/out.png"));
}

}  // namespace
}  // namespace QB50::test

#endif
