// Animators: the tick over keys, ends and loops, the lists and their loaders, records, and each kind's formula.
#include "game/scene/animator.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "game/scene/animator_kinds.h"
#include "game/scene/image_object.h"
#include "game/scene/interface_image.h"
#include "game/scene/save_buffer.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {
namespace {

// Three keys; every call is written down.
class TraceAnimator : public TAnimator {
 public:
  int KeyCount() const override { return keys; }
  // With the delay of 100 used below, "1@5" means key 1 was applied 5 into its own delay.
  void ApplyKey(int index, uint32_t t) override { trace.push_back(std::to_string(index) + "@" + std::to_string(t)); }
  void OnEnd() override { trace.push_back("end"); }
  void OnFinish() override { trace.push_back("finish"); }
  int keys = 3;
  std::vector<std::string> trace;
};

TEST(AnimatorTest, KeysFollowTheDelayAndTheEndAppliesTheLastInFull) {
  TraceAnimator a;
  a.SetDelay(100);
  a.Start(nullptr);
  struct Step {
    uint32_t elapsed;
    const char* applied;
  } steps[] = {{15, "0@15"}, {90, "0@90"}, {105, "1@5"}, {195, "1@95"}, {210, "2@10"}, {285, "2@85"}};
  uint32_t at = 0;
  for (const Step& s : steps) {
    // Clearing before each tick leaves only the last tick's call to compare. Every elapsed value
    // must be a multiple of 15, or the loop would step past it.
    while (at < s.elapsed) {
      a.trace.clear();
      EXPECT_TRUE(a.Tick(15));
      at += 15;
    }
    EXPECT_EQ(a.trace, std::vector<std::string>{s.applied}) << s.elapsed;
  }
  // This tick reaches 300, the full length of three keys of 100. The last key is applied at 100,
  // not a fourth key at 0, and OnEnd comes before OnFinish.
  a.trace.clear();
  EXPECT_TRUE(a.Tick(15));
  EXPECT_EQ(a.trace, (std::vector<std::string>{"2@100", "end", "finish"}));
  EXPECT_TRUE(a.IsDone());
  a.trace.clear();
  a.Tick(15);
  EXPECT_TRUE(a.trace.empty());

  TraceAnimator looping;
  looping.SetDelay(100);
  looping.SetLoop(true);
  looping.Start(nullptr);
  // 19 ticks make 285, so the 20th lands on 300. A looping animator reports its end there but no
  // finish, and the next tick counts from zero again.
  for (int i = 0; i < 19; ++i) looping.Tick(15);
  looping.trace.clear();
  looping.Tick(15);
  EXPECT_EQ(looping.trace, (std::vector<std::string>{"2@100", "end"}));
  looping.trace.clear();
  looping.Tick(15);
  EXPECT_EQ(looping.trace, std::vector<std::string>{"0@15"});

  TraceAnimator none;
  none.keys = 0;
  none.SetDelay(100);
  // Without keys the first tick already ends the run, and the last index is the key count minus
  // one, so an ApplyKey must cope with -1.
  none.Tick(15);
  EXPECT_EQ(none.trace, (std::vector<std::string>{"-1@100", "end", "finish"}));
}

class AnimatorSceneTest : public SceneTest {
 public:
  void SetUp() override {
    SceneTest::SetUp();
    SolidPng("sheet.png", 8, 8);
    std::string images;
    // The images f0 to f15 are listed in order, so the number in a name is also its frame index,
    // which the frame tests rely on.
    for (int i = 0; i < 16; ++i) images += "<image id=\"f" + std::to_string(i) + "\" w=\"8\" h=\"8\" texture=\"s\"/>";
    Write("frames.xml", Expand("<resources><textures><texture id=\"s\" file=\"$sheet.png\"/></textures><images>" +
                               images + "</images></resources>"));
    scene_ = LoadScene(R"(<scene><resources><r file="$frames.xml"/></resources><objects>
      <object type="TImageObject" id="o" f="f0"/></objects></scene>)");
    object_ = static_cast<TImageObject*>(scene_->FindById(str("o")));
  }

  // The list read from "<animators>" + text + "</animators>" for the object.
  void Load(const std::string& text) {
    TiXmlDocument doc;
    doc.Parse(("<animators>" + text + "</animators>").c_str());
    // Emptied first, so a test can load again and find its new animator at index 0.
    list_.Clear();
    list_.LoadXml(doc.RootElement(), object_);
  }

  TScene* scene_ = nullptr;
  TImageObject* object_ = nullptr;
  TAnimators list_;
};

TEST_F(AnimatorSceneTest, ListsSkipWhatCannotRun) {
  // Only the first entry survives. The others fail in turn on the element's name, an unknown type,
  // a missing delay, a single position key, a missing destination, a tint of three numbers instead
  // of four, and a start frame that no image has.
  Load(R"(<animator type="TPauseAnimator" delay="10"/><other type="TPauseAnimator" delay="10"/>
          <animator type="TNoSuchAnimator" delay="10"/>
          <animator type="TPauseAnimator"/>
          <animator type="TPositionAnimator" delay="10" key="1,2"/>
          <animator type="TFlyToPosAnimator" delay="10"/>
          <animator type="TBlendToColorAnimator" delay="10" tint="1,1,1"/>
          <animator type="TFrameAnimator" delay="10" sf="nope" cf="2"/>)");
  ASSERT_EQ(list_.Count(), 1);
  EXPECT_STREQ(list_.At(0)->TypeName(), "TPauseAnimator");
}

TEST_F(AnimatorSceneTest, FrameListsFromAStartFrame) {
  // From sf, cf counts upward, rcf counts downward and keys are offsets: 10 with 0,2,4 gives 10,
  // 12, 14. lr="2" repeats the last frame twice more, but adds nothing to an empty list or to an
  // explicit key list, which also wins over sf and cf.
  struct Case {
    const char* attributes;
    std::vector<int> frames;
  } cases[] = {
      {R"(sf="f10" cf="3")", {10, 11, 12}},
      {R"(sf="f10" rcf="3")", {10, 9, 8}},
      {R"(sf="f10" keys="0,2,4")", {10, 12, 14}},
      {R"(sf="f10" cf="3" lr="2")", {10, 11, 12, 12, 12}},
      {R"(sf="f10" cf="0" lr="2")", {}},
      {R"(key="1,5" sf="f10" cf="3")", {1, 5}},
      {R"(key="4" lr="2")", {4}},
  };
  for (const Case& c : cases) {
    Load(std::string(R"(<animator type="TFrameAnimator" delay="10" )") + c.attributes + "/>");
    ASSERT_EQ(list_.Count(), 1) << c.attributes;
    EXPECT_EQ(static_cast<TFrameAnimator*>(list_.At(0))->Frames(), c.frames) << c.attributes;
  }
  Load(R"(<animator type="TFrameAnimator" delay="10" sf="f10" cf="2"/>)");
  list_.StartAll(object_);
  EXPECT_EQ(object_->FrameIndex(), 0) << "the frame waits for the first tick";
  // A tick of 10 uses up the first key's whole delay, so frame 10 is passed over and the second
  // key's frame 11 shows.
  list_.Tick(10);
  EXPECT_EQ(object_->FrameIndex(), 11);
}

// Ticks the animator of the list in 15 ms steps until elapsed reaches ms.
void TickTo(TAnimators& list, uint32_t ms) {
  while (list.At(0)->Elapsed() < ms && !list.At(0)->IsDone()) list.Tick(15);
}

TEST_F(AnimatorSceneTest, KindsFollowTheirFormulas) {
  object_->SetPosition(TVec2(0, 0));
  Load(R"(<animator type="TPositionAnimator" delay="1000" key="0,0,100.5,0"/>)");
  list_.StartAll(object_);
  TickTo(list_, 495);
  EXPECT_FLOAT_EQ(object_->Position().x, 100.5f * 0.495f);
  TickTo(list_, 1005);
  EXPECT_FLOAT_EQ(object_->Position().x, 100) << "the last key, truncated at the finish";

  object_->SetPosition(TVec2(10, 20));
  Load(R"(<animator type="TFreeFlyAnimator" delay="1000" vx="100" ay="200"/>)");
  list_.StartAll(object_);
  TickTo(list_, 495);
  // 495 + 5 makes exactly half a second: x = 10 + 100 * 0.5 = 60 and y = 20 + 200 * 0.5 * 0.5 / 2
  // = 45. The later run steps from 995 to 1010, yet the end values are those of exactly 1000.
  list_.Tick(5);
  EXPECT_FLOAT_EQ(object_->Position().x, 60);
  EXPECT_FLOAT_EQ(object_->Position().y, 45);
  TickTo(list_, 1000);
  EXPECT_FLOAT_EQ(object_->Position().x, 110);
  EXPECT_FLOAT_EQ(object_->Position().y, 120);

  object_->SetRotation(1);
  Load(R"(<animator type="TFrictionRotAnimator" delay="150" key="0.1"/>)");
  list_.StartAll(object_);
  std::vector<float> decrements;
  float before = object_->Rotation();
  // Each tick turns back by the key times the share of time left: 0.1 * (1 - 15/150) = 0.09 at the
  // first tick, down to 0 at the tenth.
  while (!list_.At(0)->IsDone()) {
    list_.Tick(15);
    decrements.push_back(before - object_->Rotation());
    before = object_->Rotation();
  }
  ASSERT_EQ(decrements.size(), 10u);
  for (size_t i = 0; i < decrements.size(); ++i) EXPECT_NEAR(decrements[i], 0.01f * float(9 - i), 1e-6) << i;

  object_->SetFrameIndex(0);
  Load(R"(<animator type="TPlayToFrameAnimator" delay="1000" frame="9"/>)");
  list_.StartAll(object_);
  TickTo(list_, 945);
  // At 950 of 1000 the way from frame 0 to 9 is at 8.55, which is cut to 8, not rounded to 9.
  list_.Tick(5);
  EXPECT_EQ(object_->FrameIndex(), 8);
  TickTo(list_, 1000);
  EXPECT_EQ(object_->FrameIndex(), 9);

  object_->SetAlpha(1);
  Load(R"(<animator type="TBlendToAlphaAnimator" delay="100" alpha="0"/>
          <animator type="TBlendToColorAnimator" delay="100" tint="0,0.5,1,1"/>
          <animator type="TScaleToSizeAnimator" delay="100" size="3,1"/>)");
  list_.StartAll(object_);
  // All three animators run side by side, each from the object's current value to its target.
  // Halfway, green has gone from 1 to 0.75 on its way to 0.5, and the scale from 1 to 2 on its way
  // to 3.
  for (int i = 0; i < 5; ++i) list_.Tick(10);
  EXPECT_FLOAT_EQ(object_->Alpha(), 0.5f);
  EXPECT_FLOAT_EQ(object_->Tint().r, 0.5f);
  EXPECT_FLOAT_EQ(object_->Tint().g, 0.75f);
  EXPECT_FLOAT_EQ(object_->Scale().x, 2);

  // Only an interface image has a sound volume to change.
  Load(R"(<animator type="TSoundVolumeAnimator" delay="100" key="0,1"/>)");
  list_.StartAll(object_);
  list_.Tick(50);
  EXPECT_FLOAT_EQ(static_cast<TSoundVolumeAnimator*>(list_.At(0))->Volume(), 0.5f);
  TInterfaceImage image;
  // Starting again rewinds the animator: 25 of 100 gives 0.25, not the 0.75 that carrying on from
  // 50 would give.
  list_.StartAll(&image);
  list_.Tick(25);
  EXPECT_FLOAT_EQ(image.SoundVolume(), 0.25f);
}

TEST_F(AnimatorSceneTest, RecordsRoundTrip) {
  Load(R"(<animator type="TFrameAnimator" delay="10" key="3,4" loop="1"/>
          <animator type="TRelativePosAnimator" delay="20" key="0,0,5,5"/>
          <animator type="TSoundVolumeAnimator" delay="30" key="0,1"/>
          <animator type="TFrictionRotAnimator" delay="40" key="0.5"/>
          <animator type="TFreeFlyAnimator" delay="50" vx="1" ay="2"/>
          <animator type="TBlendToColorAnimator" delay="60" tint="0,0,0,0"/>
          <animator type="TPauseAnimator" delay="70"/>)");
  ASSERT_EQ(list_.Count(), 7);
  list_.StartAll(object_);
  // Saves the list in mid-run: at 15 the looping frame animator is in its second key and the
  // others are still inside their first delay.
  list_.Tick(15);
  TSaveBuffer buffer;
  list_.SaveState(buffer);
  buffer.Seek(0);
  TAnimators copy;
  ASSERT_TRUE(copy.LoadState(buffer, object_));
  // Nothing may be left over: a kind that reads more or less than it wrote would shift every
  // record after it.
  EXPECT_EQ(buffer.Remaining(), 0);
  ASSERT_EQ(copy.Count(), 7);
  EXPECT_EQ(copy.At(0)->Target(), object_);
  TSaveBuffer again;
  copy.SaveState(again);
  ASSERT_EQ(again.Size(), buffer.Size());
  // Comparing bytes also covers saved state that the test does not look at field by field.
  EXPECT_EQ(0, std::memcmp(again.Data(), buffer.Data(), size_t(buffer.Size())));

  TiXmlElement element("animators");
  copy.SaveXml(&element);
  TAnimators fromXml;
  fromXml.LoadXml(&element, object_);
  EXPECT_EQ(fromXml.Count(), 7);
  EXPECT_TRUE(fromXml.At(0)->IsLooping());

  // A record whose keys are too few for its kind is left out; one of an unknown kind ends the list.
  TSaveBuffer shortKeys;
  // Built by hand in the order LoadState reads: the count, then for each animator its type name
  // and its own record.
  shortKeys.WriteInt(1);
  shortKeys.WriteString(str("TPositionAnimator"));
  TPositionAnimator lonely;
  lonely.SetDelay(10);
  // One key is too few for this kind. Its record is complete, so the load still succeeds and just
  // drops the animator.
  lonely.Keys().push_back(TVec2(1, 1));
  lonely.SaveState(shortKeys);
  shortKeys.Seek(0);
  TAnimators refused;
  EXPECT_TRUE(refused.LoadState(shortKeys, object_));
  EXPECT_EQ(refused.Count(), 0);
  TSaveBuffer unknown;
  unknown.WriteInt(1);
  unknown.WriteString(str("TNoSuchAnimator"));
  unknown.Seek(0);
  // After an unknown type name there is no telling how long its record is, so the load fails
  // instead of skipping it.
  EXPECT_FALSE(refused.LoadState(unknown, object_));
}

}  // namespace
}  // namespace QB50::test
