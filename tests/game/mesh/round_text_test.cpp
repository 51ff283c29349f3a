// Round texts from scene files: the ring's placement (its top, rotate, flip, with and without a parent), the
// letters of the split text (their textures, their places on the arc, their cache entries), and both records.
#include "game/mesh/round_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/scene/save_buffer.h"
#include "tests/game/mesh/mesh_fixture.h"

namespace QB50::test {
namespace {

class RoundTextTest : public MeshSceneTest {
 public:
  void SetUp() override {
    MeshSceneTest::SetUp();
    SolidPng("label.png", 128, 32);
    Write("res.xml", Expand(R"(<resources><textures><texture id="label" file="$label.png"/></textures>
      <images><image id="label" w="128" h="32" px="64" py="16" texture="label"/></images></resources>)"));
    // The font made by the font tool at build time.
    std::ifstream font(TEST_FONT_FILE, std::ios::binary);
    ASSERT_TRUE(font.good()) << TEST_FONT_FILE;
    Write("font.mvec", std::string(std::istreambuf_iterator<char>(font), {}));
  }

  TScene* Load(const std::string& objects) {
    return LoadScene("<scene id=\"r\"><resources><r file=\"$res.xml\"/></resources><objects>" + objects +
                     "</objects></scene>");
  }
  template <class T>
  T* Object(TScene* scene, const char* id) {
    T* object = dynamic_cast<T*>(scene->FindById(str(id)));
    EXPECT_NE(object, nullptr) << id;
    return object;
  }
};

// The ring point of column k (of 8) in row row.
TVec2 At(const TRoundTextObject& ring, int row, int k) {
  const T2dVertex& v = ring.Row(row)[size_t(k)];
  return TVec2(v.x, v.y);
}

TEST_F(RoundTextTest, TheMiddleOfTheTextSitsAtTheTopOfTheRing) {
  // The texture is 32 high: with the defaults the bottom edge runs on radius 32, the top edge on 64.
  TScene* scene = Load(R"(<object type="TRoundTextObject" id="plain" f="label" p="300,300" txt="A"/>
    <object type="TRoundTextObject" id="turned" f="label" rotate="1.5707964" txt="A"/>
    <object type="TRoundTextObject" id="flipped" f="label" flip="1" txt="A"/>
    <object type="TRoundTextObject" id="reverted" f="label" revert="1" txt="A"/>)");
  struct Case {
    const char* id;
    TVec2 top, bottom;  // U = 0.5 on the top and bottom rows
  } cases[] = {{"plain", TVec2(0, -64), TVec2(0, -32)},
               {"turned", TVec2(-64, 0), TVec2(-32, 0)},
               {"flipped", TVec2(0, -32), TVec2(0, -64)},
               {"reverted", TVec2(0, 64), TVec2(0, 32)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto* ring = Object<TRoundTextObject>(scene, c.id);
    ASSERT_EQ(ring->Segments(), 8);
    ASSERT_EQ(ring->Row(0).size(), 9u);
    ASSERT_EQ(ring->Row(1).size(), 9u);
    ASSERT_TRUE(ring->BuildMesh());
    EXPECT_FLOAT_EQ(ring->Row(0)[4].u, 0.5f);
    EXPECT_NEAR(At(*ring, 0, 4).x, c.top.x, 1e-4);
    EXPECT_NEAR(At(*ring, 0, 4).y, c.top.y, 1e-4);
    EXPECT_NEAR(At(*ring, 1, 4).x, c.bottom.x, 1e-4);
    EXPECT_NEAR(At(*ring, 1, 4).y, c.bottom.y, 1e-4);
  }
  // The text runs clockwise: its left end at the bottom, a quarter of it on the left.
  auto* plain = Object<TRoundTextObject>(scene, "plain");
  EXPECT_NEAR(At(*plain, 0, 0).y, 64, 1e-4);
  EXPECT_NEAR(At(*plain, 0, 2).x, -64, 1e-4);
  // Drawn: eight quads, around the screen origin although the object stands at (300, 300).
  for (const char* id : {"turned", "flipped", "reverted"}) scene->FindById(str(id))->SetVisible(false);
  device_->ClearCalls();
  DrawFrame(scene);
  const std::vector<T2dVertex> v = QuadCorners();
  ASSERT_EQ(v.size(), 32u);
  for (const T2dVertex& p : v) EXPECT_LE(std::hypot(p.x, p.y), 64.001f);
}

TEST_F(RoundTextTest, AParentPlacesTheRingWithItsWholeTransform) {
  TScene* scene = Load(R"(<object type="TImageObject" id="group" p="200,100" r="0.5" s="2,1.5">
      <objects><object type="TRoundTextObject" id="ring" f="label" p="10,0" txt="A"/></objects></object>
    <object type="TRoundTextObject" id="alone" f="label" p="10,0" txt="A"/>)");
  auto* ring = Object<TRoundTextObject>(scene, "ring");
  auto* alone = Object<TRoundTextObject>(scene, "alone");
  ASSERT_TRUE(ring->BuildMesh());
  ASSERT_TRUE(alone->BuildMesh());
  for (int row = 0; row < 2; ++row)
    for (int k = 0; k <= 8; ++k) {
      const TVec2 expected = At(*alone, row, k) * ring->WorldTransform();
      EXPECT_NEAR(At(*ring, row, k).x, expected.x, 1e-3);
      EXPECT_NEAR(At(*ring, row, k).y, expected.y, 1e-3);
    }
  // The group's turn and scale are in it: the ring's top is not straight above the placed origin.
  EXPECT_GT(std::fabs(At(*ring, 0, 4).x - ring->WorldTransform()[2].x), 10);
}

TEST_F(RoundTextTest, SegmentCountsFromTheFileAreHeldToTheStrip) {
  TScene* scene = Load(R"(<object type="TRoundTextObject" id="none" f="label" mh="0" txt="A"/>
    <object type="TRoundTextObject" id="negative" f="label" mh="-3" txt="A"/>
    <object type="TRoundTextObject" id="huge" f="label" mh="100000" txt="A"/>
    <object type="TRoundTextObject" id="unframed" txt="A"/>)");
  EXPECT_EQ(Object<TRoundTextObject>(scene, "none")->Row(0).size(), 1u);
  EXPECT_EQ(Object<TRoundTextObject>(scene, "negative")->Segments(), 0);
  EXPECT_EQ(Object<TRoundTextObject>(scene, "huge")->Segments(), 1024);
  EXPECT_FALSE(Object<TRoundTextObject>(scene, "unframed")->BuildMesh());
  scene->FindById(str("huge"))->SetVisible(false);
  device_->ClearCalls();
  DrawFrame(scene);
  EXPECT_TRUE(Vertices().empty());
}

TEST_F(RoundTextTest, LettersGetPowerOfTwoTexturesByFontSize) {
  TScene* scene = Load(R"(<object type="TRoundSplitTextObject" id="s20" fn="$font.mvec" fs="20" txt="ab"/>
    <object type="TRoundSplitTextObject" id="s10" fn="$font.mvec" fs="10" txt="ab"/>
    <object type="TRoundSplitTextObject" id="s1" fn="$font.mvec" fs="1" txt="ab"/>
    <object type="TRoundSplitTextObject" id="empty" fn="$font.mvec" fs="20"/>)");
  scene->Tick(15);
  struct Case {
    const char* id;
    int w, h;
  } cases[] = {{"s20", 64, 64}, {"s10", 32, 32}, {"s1", 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto& letters = Object<TRoundSplitTextObject>(scene, c.id)->Letters();
    ASSERT_EQ(letters.size(), 2u);
    for (const TRoundLetter& letter : letters) {
      EXPECT_EQ(letter.texWidth, c.w);
      EXPECT_EQ(letter.texHeight, c.h);
      ASSERT_TRUE(letter.texture);
      EXPECT_EQ(letter.texture->GetTexture()->GetWidth(), c.w);
    }
  }
  const TRoundLetter& a = Object<TRoundSplitTextObject>(scene, "s20")->Letters()[0];
  EXPECT_FLOAT_EQ(a.boxWidth, 60);
  EXPECT_FLOAT_EQ(a.boxHeight, 40);
  EXPECT_GT(a.advance, 0);
  // An empty text has no letters and draws nothing.
  EXPECT_TRUE(Object<TRoundSplitTextObject>(scene, "empty")->Letters().empty());
  for (const char* id : {"s20", "s10", "s1"}) scene->FindById(str(id))->SetVisible(false);
  device_->ClearCalls();
  DrawFrame(scene);
  EXPECT_TRUE(Vertices().empty());
}

// The arc position of a drawn letter: its centre's angle on the circle of radius r round (cx, cy), from the top.
float ArcPosition(const T2dVertex* quad, float cx, float cy, float r) {
  const float x = (quad[0].x + quad[1].x + quad[2].x + quad[3].x) / 4 - cx;
  const float y = (quad[0].y + quad[1].y + quad[2].y + quad[3].y) / 4 - cy;
  return (std::atan2(-y, x) - 1.5707964f) * r;
}

TEST_F(RoundTextTest, MonoLettersAreSpacedEvenlyAndCentredOnTheTop) {
  // Font size 20: radius 20 x (0.5 + 1) = 30; step 60 / 5.2.
  TScene* scene = Load(R"(<object type="TRoundSplitTextObject" id="s" p="400,300" fn="$font.mvec" fs="20" mono="1"
    txt="abc"/>)");
  scene->Tick(15);
  device_->ClearCalls();
  DrawFrame(scene);
  const std::vector<T2dVertex> v = QuadCorners();
  ASSERT_EQ(v.size(), 12u);
  const float expected[3] = {11.538462f, 0, -11.538462f};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ArcPosition(&v[size_t(4 * i)], 400, 300, 30), expected[i], 1e-3) << i;
  // The middle letter stands upright at the top: its quad is the texture's square, not turned.
  EXPECT_NEAR(v[4].x, 400 - 32, 1e-3);
  EXPECT_NEAR(v[4].y, 300 - 30 - 32, 1e-3);
  EXPECT_NEAR(v[6].x, 400 + 32, 1e-3);
}

TEST_F(RoundTextTest, LettersFollowTheParentsPositionButNotItsTurnOrScale) {
  TScene* scene = Load(R"(<object type="TImageObject" id="group" p="200,150" r="0.8" s="3,2">
      <objects><object type="TRoundSplitTextObject" id="child" fn="$font.mvec" fs="16" txt="Ring"/></objects>
    </object>
    <object type="TRoundSplitTextObject" id="alone" p="200,150" fn="$font.mvec" fs="16" txt="Ring"/>)");
  scene->Tick(15);
  scene->FindById(str("alone"))->SetVisible(false);
  device_->ClearCalls();
  DrawFrame(scene);
  const std::vector<T2dVertex> child = QuadCorners();
  scene->FindById(str("alone"))->SetVisible(true);
  scene->FindById(str("group"))->SetVisible(false);
  device_->ClearCalls();
  DrawFrame(scene);
  const std::vector<T2dVertex> alone = QuadCorners();
  ASSERT_EQ(child.size(), 16u);
  ASSERT_EQ(alone.size(), child.size());
  for (size_t i = 0; i < child.size(); ++i) {
    EXPECT_NEAR(child[i].x, alone[i].x, 1e-3) << i;
    EXPECT_NEAR(child[i].y, alone[i].y, 1e-3) << i;
  }
}

TEST_F(RoundTextTest, LetterEntriesLeaveTheCacheWithTheTextAndTheObject) {
  TScene* scene = Load(R"(<object type="TRoundSplitTextObject" id="s" fn="$font.mvec" fs="12" txt="abc"/>
    <object type="TRoundSplitTextObject" id="big" fn="$font.mvec" fs="400" txt="xy"/>)");
  const int before = TTextureCache::Instance()->EntryCount();
  scene->Tick(15);
  EXPECT_EQ(TTextureCache::Instance()->EntryCount(), before + 3);
  auto* split = Object<TRoundSplitTextObject>(scene, "s");
  split->SetText(str("de"));
  scene->Tick(15);
  EXPECT_EQ(TTextureCache::Instance()->EntryCount(), before + 2);
  scene->Roots().Remove(split);
  delete split;
  EXPECT_EQ(TTextureCache::Instance()->EntryCount(), before);
  // Letters larger than 1,024 pixels a side get no texture: logged once for the object, however often it is laid
  // out, and not drawn, the object drawing nothing else.
  auto* big = Object<TRoundSplitTextObject>(scene, "big");
  ASSERT_EQ(big->Letters().size(), 2u);
  EXPECT_EQ(big->Letters()[0].texWidth, 2048);
  EXPECT_FALSE(big->Letters()[0].texture);
  big->SetText(str("z"));
  scene->Tick(15);
  EXPECT_EQ(LogCount("Round text 'big' has a letter without a texture of 2048 x 1024 pixels"), 1u);
  device_->ClearCalls();
  DrawFrame(scene);
  EXPECT_TRUE(Vertices().empty());
}

TEST_F(RoundTextTest, RecordsRoundTripByteExactAndBrokenOnesLeaveTheSceneAsItWas) {
  TScene* scene = Load(R"(<object type="TRoundTextObject" id="ring" f="label" mh="5" flip="1" rotate="0.3"
      height="0.5" txt="A"/>
    <object type="TRoundSplitTextObject" id="split" fn="$font.mvec" revert="1" mono="1" coeff="1.5" offset="2"
      txt="abc"/>)");
  scene->Tick(15);
  DrawFrame(scene);
  TScene copy;
  ExpectRecordRoundTrip(scene, copy, {1, 4, 9, 40});
  auto* ring = Object<TRoundTextObject>(&copy, "ring");
  EXPECT_EQ(ring->Segments(), 5);
  EXPECT_TRUE(ring->Shape().flip);
  EXPECT_EQ(ring->Row(1)[5].x, Object<TRoundTextObject>(scene, "ring")->Row(1)[5].x);
  auto* split = Object<TRoundSplitTextObject>(&copy, "split");
  EXPECT_TRUE(split->Mono());
  EXPECT_FLOAT_EQ(split->Coeff(), 1.5f);
  // The letters are not in the record: the loaded text is laid out again.
  EXPECT_TRUE(split->Letters().empty());
  copy.Tick(15);
  EXPECT_EQ(split->Letters().size(), 3u);
  // A segment count beyond the strip's limit, or beyond the bytes left, fails.
  for (int32_t segments : {-1, 1025, 1000}) {
    SCOPED_TRACE(segments);
    TSaveBuffer lying;
    TTextObject().TTextObject::SaveState(lying);
    lying.WriteBool(false);
    lying.WriteFloat(1);
    lying.WriteFloat(1);
    lying.WriteBool(false);
    lying.WriteFloat(0);
    lying.WriteInt(segments);
    lying.Seek(0);
    TRoundTextObject fresh;
    EXPECT_FALSE(fresh.LoadState(lying));
  }
}

}  // namespace
}  // namespace QB50::test
