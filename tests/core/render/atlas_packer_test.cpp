// The atlas packer: page sizes and placements of the documented examples, rotation rules and the sort key.
#include "core/render/atlas_packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace QB50 {
namespace {

using Rect = std::array<int, 5>;  // left, top, right, bottom, rotated

struct Case {
  const char* what;
  std::vector<std::array<int, 3>> images;  // w, h, noRotate
  int width, height;
  std::vector<Rect> placed;  // in input order
};

class Records {
 public:
  explicit Records(const std::vector<std::array<int, 3>>& sizes) {
    for (const auto& s : sizes) {
      auto r = std::make_unique<TImageInfo>();
      r->right = s[0], r->bottom = s[1], r->noRotate = s[2] != 0;
      list.push_back(r.get());
      owned.push_back(std::move(r));
    }
  }
  Rect At(size_t i) const {
    const TImageInfo& r = *owned[i];
    return {r.left, r.top, r.right, r.bottom, r.rotated ? 1 : 0};
  }
  std::vector<std::unique_ptr<TImageInfo>> owned;
  std::vector<TImageInfo*> list;
};

TEST(AtlasPackerTest, DocumentedPages) {
  const Case cases[] = {
      {"one wide image", {{100, 50, 0}}, 128, 52, {{0, 0, 100, 50, 0}}},
      {"the same image, not rotatable", {{100, 50, 1}}, 128, 52, {{0, 0, 100, 50, 0}}},
      {"two squares and the gap column", {{64, 64, 0}, {64, 64, 0}}, 136, 128,
       {{0, 0, 64, 64, 0}, {65, 0, 129, 64, 0}}},
      {"four small squares",
       {{32, 32, 0}, {32, 32, 0}, {32, 32, 0}, {32, 32, 0}},
       68,
       68,
       {{0, 0, 32, 32, 0}, {0, 33, 32, 65, 0}, {33, 0, 65, 32, 0}, {33, 33, 65, 65, 0}}},
      {"a tall strip is turned", {{10, 300, 0}}, 512, 32, {{0, 0, 300, 10, 1}}},
      {"mixed sizes, a split left behind by a failed insert",
       {{100, 50, 0}, {30, 30, 0}, {60, 20, 0}, {20, 50, 0}},
       128,
       84,
       {{0, 0, 100, 50, 0}, {61, 51, 91, 81, 0}, {0, 51, 60, 71, 0}, {101, 0, 121, 50, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Records records(c.images);
    TPageLayout page = LayoutAtlasPage(records.list, 2048, nullptr);
    EXPECT_EQ(page.width, c.width);
    EXPECT_EQ(page.height, c.height);
    EXPECT_EQ(page.placed, static_cast<int>(c.images.size()));
    std::vector<Rect> got, want = c.placed;
    for (size_t i = 0; i < c.images.size(); ++i) got.push_back(records.At(i));
    // Equal images may swap places: compare the sets where sizes repeat.
    if (c.images.size() > 1 && c.images[0] == c.images[1]) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want);
  }
}

TEST(AtlasPackerTest, FirstTryAndGrowthSteps) {
  // The first try of one 100 x 50 image is 128 x 39, the first of the mixed set 128 x 63.
  Records one({{100, 50, 0}});
  EXPECT_EQ(PackImages(TRect(0, 0, 128, 39), one.list), 0);
  Records mixed({{100, 50, 0}, {30, 30, 0}, {60, 20, 0}, {20, 50, 0}});
  EXPECT_LT(PackImages(TRect(0, 0, 128, 63), mixed.list), 4);
  // The stop check ends the growth after the first failed try.
  Records stopped({{100, 50, 0}});
  TPageLayout page = LayoutAtlasPage(stopped.list, 2048, [] { return true; });
  EXPECT_EQ(page.placed, 0);
  EXPECT_EQ(page.height, 41);
}

TEST(AtlasPackerTest, MisfitsFollowThePlacedRecords) {
  Records records({{40, 40, 1}, {30, 30, 1}, {1, 1, 1}});
  TImageInfo* big = records.list[0];
  EXPECT_EQ(PackImages(TRect(0, 0, 32, 32), records.list), 2);
  ASSERT_EQ(records.list.size(), 3u);
  EXPECT_EQ(records.list[2], big);
  // A full-size page that cannot take everything keeps the rest for the next page.
  Records many({{1500, 1500, 1}, {1500, 1500, 1}});
  TPageLayout page = LayoutAtlasPage(many.list, 2048, nullptr);
  EXPECT_EQ(page.width, 2048);
  EXPECT_EQ(page.height, 2048);
  EXPECT_EQ(page.placed, 1);
  EXPECT_EQ(many.list.size(), 2u);
}

TEST(AtlasPackerTest, NonRotatableImagesAreNeverTurned) {
  Records strip({{10, 300, 1}});
  TPageLayout page = LayoutAtlasPage(strip.list, 2048, nullptr);
  EXPECT_EQ(page.placed, 1);
  EXPECT_EQ(strip.At(0), (Rect{0, 0, 10, 300, 0}));
}

TEST(AtlasPackerTest, SortKeysAndOversizedRecords) {
  Records r({{20, 60, 0}, {20, 60, 1}, {60, 20, 1}, {60, 19, 0}});
  // Rotatable 20 x 60 and non-rotatable 20 x 60 both key as (60, 20); non-rotatable 60 x 20 as (20, 60).
  EXPECT_FALSE(ImageInfoLess(r.list[0], r.list[1]));
  EXPECT_FALSE(ImageInfoLess(r.list[1], r.list[0]));
  EXPECT_TRUE(ImageInfoLess(r.list[2], r.list[0]));
  EXPECT_TRUE(ImageInfoLess(r.list[3], r.list[0]));

  Records big({{2049, 10, 0}, {10, 2049, 1}, {2048, 2048, 1}});
  EXPECT_TRUE(ExceedsAtlasPage(*big.list[0], 2048));
  EXPECT_TRUE(ExceedsAtlasPage(*big.list[1], 2048));
  EXPECT_FALSE(ExceedsAtlasPage(*big.list[2], 2048));
}

}  // namespace
}  // namespace QB50
