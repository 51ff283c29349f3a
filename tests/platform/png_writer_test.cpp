// The PNG writer: what it writes reads back through libpng as the pixels it was given.
#include "platform/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

using namespace Platform;

namespace {

// The PNG decoded to bytes B, G, R, A; empty when libpng cannot read it.
std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& file, int* width, int* height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = int(image.width);
  *height = int(image.height);
  return pixels;
}

}  // namespace

TEST(PngWriter, ReadsBackAsThePixelsGiven) {
  // Rows of w pixels in a pitch of w + 3 pixels, bytes B, G, R, A; the padding must not show.
  for (const auto& [w, h] : {std::pair{3, 2}, std::pair{301, 77}}) {
    const int pitch = w + 3;
    std::vector<std::uint32_t> px(std::size_t(pitch) * h, 0xEEEEEEEE);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px[std::size_t(y) * pitch + x] = std::uint32_t(x * 2654435761u ^ y * 40503u);
    for (bool alpha : {false, true}) {
      SCOPED_TRACE(std::to_string(w) + (alpha ? " RGBA" : " RGB"));
      const std::vector<std::uint8_t> png = EncodePng(px.data(), w, h, pitch * 4, alpha);
      ASSERT_GT(png.size(), 8u);
      EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8));
      EXPECT_EQ(png[25], alpha ? 6 : 2);  // the header's colour type
      int gotW = 0, gotH = 0;
      const std::vector<std::uint8_t> back = Decode(png, &gotW, &gotH);
      ASSERT_EQ(back.size(), std::size_t(w) * h * 4);
      EXPECT_EQ(gotW, w);
      EXPECT_EQ(gotH, h);
      int wrong = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          std::uint32_t want = px[std::size_t(y) * pitch + x];
          if (!alpha) want |= 0xFF000000u;
          std::uint32_t got;
          std::memcpy(&got, &back[(std::size_t(y) * w + x) * 4], 4);
          wrong += got != want;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(PngWriter, RefusesBadArguments) {
  const std::uint32_t px[4] = {};
  EXPECT_TRUE(EncodePng(nullptr, 1, 1, 4, false).empty());
  EXPECT_TRUE(EncodePng(px, 0, 1, 4, false).empty());
  EXPECT_TRUE(EncodePng(px, 2, 1, 4, false).empty());  // pitch shorter than a row
  EXPECT_FALSE(WritePng("/nonexistent-folder/x.png", px, 1, 1, 4, false));
}
