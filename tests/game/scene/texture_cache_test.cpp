// Texture-cache entries: the 1-bit mask layout, shared entries with and without mask, and image resources
// shared by path.
#include "game/scene/texture_cache.h"

#include <gtest/gtest.h>

#include "game/scene/image_resource.h"
#include "game/scene/save_buffer.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {
namespace {

// Writes small pictures and resource files, loads them through the shared caches and checks what
// the returned references hold. Texture entries answer pixel and circle hit tests from a bit mask
// or, without one, from the picture's bounds. Image resources are shared per path and counted by
// reference. Both caches drop an item when its last reference goes, so the order of the Reset
// calls matters to the counts checked here.
class TextureCacheTest : public SceneTest {};

TEST_F(TextureCacheTest, MaskRowsAreStrideBytesOfOneBitPerPixel) {
  // 10 x 3: only pixel (9, 1) and the whole of row 2 are opaque.
  Png("m.png", 10, 3, [](int x, int y) { return !(y == 2 || (x == 9 && y == 1)); });
  TTextureWrapperRef entry = TTextureCache::GetTexture(str(Name("m.png").c_str()));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->MaskMode(), TTextureWrapper::kAlphaMask);
  // Ten pixels need ten bits, rounded up to 2 bytes per row, so three rows take the 6 bytes copied
  // below.
  EXPECT_EQ(entry->Stride(), 2);
  const uint8_t* mask = entry->Mask();
  ASSERT_NE(mask, nullptr);
  const std::vector<uint8_t> bytes(mask, mask + 6);
  // Pixel x sits in byte x / 8 of its row, lowest bit first. For (9, 1) that is byte 1 * 2 + 1 =
  // 3, bit 1, hence 0x02. Row 2 fills 0xFF and then bits 0 and 1, hence 0x03.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 0x02, 0xFF, 0x03}));  // padding bits stay 0
  EXPECT_TRUE(entry->HitTestPixel(9, 1));
  EXPECT_FALSE(entry->HitTestPixel(8, 1));
  EXPECT_FALSE(entry->HitTestPixel(10, 2));
  // As an unsigned number, -1 is far beyond the width, so it must be refused like any other column
  // outside the picture.
  EXPECT_FALSE(entry->HitTestPixel(unsigned(-1), 2));
  EXPECT_TRUE(entry->HitTestCircle(2, TRect(0, 0, 10, 3), 9, 0));  // (9, 1) is 1 away
  // A pixel exactly as far away as the radius does not count.
  EXPECT_FALSE(entry->HitTestCircle(1, TRect(0, 0, 10, 3), 9, 0));
}

TEST_F(TextureCacheTest, TheFirstRequestDecidesWhetherAnEntryHasAMask) {
  Png("h.png", 4, 4, [](int, int) { return true; });
  const str plain(Name("h.png").c_str());
  // The suffix only asks for an entry without a mask. It is not part of the entry's identity, as
  // the plain path finds the same entry below.
  TTextureWrapperRef maskless = TTextureCache::GetTexture(plain + str("?no_hittest"));
  ASSERT_TRUE(maskless);
  EXPECT_EQ(maskless->MaskMode(), TTextureWrapper::kNoMask);
  TTextureWrapperRef later = TTextureCache::GetTexture(plain);
  EXPECT_EQ(later.Get(), maskless.Get());
  EXPECT_EQ(TTextureCache::Instance()->EntryCount(), 1);
  EXPECT_TRUE(later->HitTestPixel(0, 0));  // every pixel of a transparent picture counts
  EXPECT_FALSE(later->HitTestPixel(4, 0));
  // An entry of a kind with neither rule (a text object's own texture) is never hit.
  TTextureWrapperRef textKind(new TTextureWrapper(0, later->GetTexture()));
  EXPECT_FALSE(textKind->HitTestPixel(0, 0));
  textKind.Reset();
  maskless.Reset();
  later.Reset();
  // The cache itself keeps no entry alive: once both references are gone, the count is back to 0.
  EXPECT_EQ(TTextureCache::Instance()->EntryCount(), 0);

  EXPECT_FALSE(TTextureCache::GetTexture(str(Name("absent.png").c_str())));
  TTextureCache::Instance()->SetSuspended(true);
  // This picture loaded earlier in the test, so the empty result comes from the suspension and not
  // from the file.
  EXPECT_FALSE(TTextureCache::GetTexture(plain));
  TTextureCache::Instance()->SetSuspended(false);
}

TEST_F(TextureCacheTest, ImageResourcesAreSharedByPathAndReloadedAfterTheLastRelease) {
  // Both images share an id. Both are kept, but a lookup by name finds the first, the one with
  // w=2.
  Write("r.xml", R"(<resources><images><image id="a" w="2" h="2"/><image id="a" w="3" h="3"/></images>
                    <other/></resources>)");
  const str path(Name("r.xml").c_str());
  const int before = ImageResourceCacheSize();
  VexoImageResourceRef first = VexoImageResourceRef::Acquire(path);
  VexoImageResourceRef second = VexoImageResourceRef::Acquire(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(first->refs, 2);
  EXPECT_EQ(first->FrameIndex(str("a")), 0);
  EXPECT_EQ(first->Image(0)->w, 2);
  EXPECT_EQ(first.Path(), path);
  first.Reset();
  second.Reset();
  EXPECT_EQ(ImageResourceCacheSize(), before);
  VexoImageResourceRef third = VexoImageResourceRef::Acquire(path);
  EXPECT_EQ(third->refs, 1);
  EXPECT_EQ(third->images.size(), 2u);

  // A missing file still gives a usable, empty resource; only an empty path gives an empty
  // reference.
  VexoImageResourceRef missing = VexoImageResourceRef::Acquire(str(Name("none.xml").c_str()));
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->images.empty());
  EXPECT_FALSE(VexoImageResourceRef::Acquire(str()));
}

TEST(ImageResourceRecordTest, RoundTripsAndRefusesLyingCounts) {
  TiXmlDocument doc;
  doc.Parse(R"(<resources><textures><texture id="t" file="a.png"/></textures>
    <images><image id="one" x="1" y="2" w="3" h="4" px="0.5" py="1.5" texture="t"/><image id="two"/></images>
    </resources>)");
  VexoImageResource resource;
  resource.LoadXml(doc.RootElement());
  TSaveBuffer buffer;
  resource.SaveState(buffer);
  buffer.Seek(0);
  VexoImageResource copy;
  ASSERT_TRUE(copy.LoadState(buffer));
  ASSERT_EQ(copy.images.size(), 2u);
  EXPECT_EQ(copy.images[0]->py, 1.5f);
  EXPECT_EQ(copy.images[0]->texture, 0);
  // A frame refers to its texture by index, and -1 means it names none.
  EXPECT_EQ(copy.images[1]->texture, -1);
  EXPECT_EQ(copy.textures[0]->file, str("a.png"));
  EXPECT_EQ(copy.FrameIndex(str("two")), 1);

  TSaveBuffer lie;
  lie.WriteInt(0);
  lie.WriteInt(1000000);  // frames promised, none there
  lie.Seek(0);
  // The load must notice that the data runs out and report failure instead of trusting the count.
  EXPECT_FALSE(copy.LoadState(lie));
}

}  // namespace
}  // namespace QB50::test
