// The PNG writer: chunk layout, CRCs and the pixel rows, read back with zlib.
#include "platform/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

using namespace Platform;

namespace {
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
}  // namespace

TEST(PngWriter, WritesValidChunksAndRows) {
  // 3 x 2 pixels with a pitch wider than the row, bytes B, G, R, A.
  const std::uint32_t px[] = {0x11223344, 0xFF0000FF, 0x00FF0000, 0xDEAD, 0x80FFFFFF, 0x00000000, 0x01020304, 0};
  for (bool alpha : {false, true}) {
    const std::vector<std::uint8_t> png = EncodePng(px, 3, 2, 16, alpha);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8));
    std::size_t at = 8;
    std::vector<std::uint8_t> idat;
    std::vector<std::string> names;
    while (at + 12 <= png.size()) {
      const std::uint32_t len = Get32(png, at);
      names.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
      const uLong crc = crc32(0L, &png[at + 4], uInt(len + 4));
      EXPECT_EQ(Get32(png, at + 8 + len), std::uint32_t(crc)) << names.back();
      if (names.back() == "IHDR") {
        EXPECT_EQ(Get32(png, at + 8), 3u);
        EXPECT_EQ(Get32(png, at + 12), 2u);
        EXPECT_EQ(png[at + 17], alpha ? 6 : 2);
      }
      if (names.back() == "IDAT") idat.assign(&png[at + 8], &png[at + 8] + len);
      at += 12 + len;
    }
    EXPECT_EQ(at, png.size());
    ASSERT_EQ(names, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    const int channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> raw(2 * (3 * channels + 1));
    uLongf rawLen = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &rawLen, idat.data(), uLong(idat.size())), Z_OK);
    ASSERT_EQ(rawLen, raw.size());
    EXPECT_EQ(raw[0], 0);  // filter none
    // First pixel 0x11223344: R 0x22, G 0x33, B 0x44, A 0x11.
    EXPECT_EQ(raw[1], 0x22);
    EXPECT_EQ(raw[2], 0x33);
    EXPECT_EQ(raw[3], 0x44);
    if (alpha) {
      EXPECT_EQ(raw[4], 0x11);
    }
    // Second row starts at pixel index 4 (pitch 16 bytes): 0x80FFFFFF.
    const std::size_t row2 = std::size_t(3 * channels + 1);
    EXPECT_EQ(raw[row2], 0);
    EXPECT_EQ(raw[row2 + 1], 0xFF);
    if (alpha) {
      EXPECT_EQ(raw[row2 + 4], 0x80);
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
