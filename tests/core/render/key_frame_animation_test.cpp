// Key-frame timelines: key-frame times, durations, jump resolution, the texture reference and the list rules.
#include "core/render/key_frame_animation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/render/animated_texture.h"
#include "core/runtime/log.h"
#include "tests/test_support.h"

namespace QB50 {
namespace {

// The name is the label that a jump looks for; a jump's own target goes into text.
T2dKeyFrame Key(int kind, int frame, int time, const char* name = "", const char* text = "") {
  T2dKeyFrame k;
  k.kind = kind, k.frame = frame, k.time = time, k.name = str(name), k.text = str(text);
  return k;
}

class KeyFrameTest : public ::testing::Test {
 protected:
  // The log goes into this test's own folder, so Log() reads back only what was written since.
  void SetUp() override { LogInit(folder_.Path().c_str()); }
  // TearDown runs before the members are destroyed, so the log leaves the folder while the folder
  // still exists.
  void TearDown() override { LogInit(nullptr); }
  std::string Log() const {
    std::ifstream in(folder_.Path() + "/logfile.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TestSupport::TempFolder folder_;
};

TEST_F(KeyFrameTest, DurationCountsShownFramesOnly) {
  TKeyFramedAnimation t(str("walk"), 50);
  auto& keys = t.GetKeyFrames();
  // The frame without a time takes the animation's 50 ms, the next brings its own 200 and the
  // pause counts as 0: 250 ms, or 0.25 s.
  keys.PushBack(Key(T2dKeyFrame::ShowFrame, 0, T2dKeyFrame::NotGiven));
  keys.PushBack(Key(T2dKeyFrame::ShowFrame, 1, 200));
  keys.PushBack(Key(T2dKeyFrame::ShowFrame, 2, T2dKeyFrame::Pause));
  t.UpdateDuration();
  EXPECT_FLOAT_EQ(t.GetDuration(), 0.25f);

  // Jumps and Lua take no time; a comment has a time of its own but adds nothing.
  keys.PushBack(Key(T2dKeyFrame::Jump, 0, 500, "", "0;x"));
  keys.PushBack(Key(T2dKeyFrame::Lua, 0, 500, "", "f()"));
  keys.PushBack(Key(T2dKeyFrame::Comment, 0, 300, "", "note"));
  t.UpdateDuration();
  EXPECT_FLOAT_EQ(t.GetDuration(), 0.25f);
  EXPECT_EQ(t.GetKeyFrameTime(keys[5], T2dKeyFrame::NotGiven), 300);
  EXPECT_EQ(t.GetKeyFrameTime(keys[3], T2dKeyFrame::NotGiven), 0);
  EXPECT_EQ(t.GetKeyFrameTime(keys[0], 100), 100);
  // The second argument replaces the time of a frame that has none; when it is NotGiven too, the
  // animation's 50 ms applies. A pause stays 0 whatever is passed.
  EXPECT_EQ(t.GetKeyFrameTime(keys[0], T2dKeyFrame::NotGiven), 50);
  EXPECT_EQ(t.GetKeyFrameTime(keys[2], 100), 0);

  TKeyFramedAnimation four(str("main"), 50);
  for (int i = 0; i < 4; ++i) four.GetKeyFrames().PushBack(Key(T2dKeyFrame::ShowFrame, i, T2dKeyFrame::NotGiven));
  // No UpdateDuration call is needed here: four frames without times at the new 100 ms give 0.4 s
  // at once.
  four.SetFrameTime(100);
  EXPECT_FLOAT_EQ(four.GetDuration(), 0.4f);
}

TEST_F(KeyFrameTest, JumpsResolveToIndexAndName) {
  TKeyFramedAnimation t(str("main"), 50);
  auto& keys = t.GetKeyFrames();
  keys.PushBack(Key(T2dKeyFrame::ShowFrame, 0, T2dKeyFrame::NotGiven, "start"));
  keys.PushBack(Key(T2dKeyFrame::ShowFrame, 1, T2dKeyFrame::NotGiven, "loop"));
  keys.PushBack(Key(T2dKeyFrame::Jump, 0, T2dKeyFrame::NotGiven, "", "loop"));
  keys.PushBack(Key(T2dKeyFrame::Jump, 0, T2dKeyFrame::NotGiven, "", "missing"));
  keys.PushBack(Key(T2dKeyFrame::Jump, 0, T2dKeyFrame::NotGiven, "", "3"));
  // A name becomes "index;name": "loop" is the key at index 1, so "1;loop". An unknown name
  // resolves to index 0, and a target that is already a number stays as it is.
  t.ResolveJumps();
  EXPECT_STREQ(keys[2].text.CStr(), "1;loop");
  EXPECT_STREQ(keys[3].text.CStr(), "0;missing");
  EXPECT_STREQ(keys[4].text.CStr(), "3");
  EXPECT_EQ(t.FindKeyFrame(str("loop")), 1);
  EXPECT_EQ(t.FindKeyFrame(str("nothing")), -1);
  std::string log = Log();
  // The first and last match coincide, so the message is logged at most once; the next check rules
  // out that both are npos.
  EXPECT_EQ(log.find("Frame name not found: missing"), log.rfind("Frame name not found: missing"));
  EXPECT_NE(log.find("Frame name not found: missing"), std::string::npos);
  EXPECT_FLOAT_EQ(t.GetDuration(), 0.1f);
}

TEST_F(KeyFrameTest, VectorListWalksLikeTheLinkedListButRefusesFrontInsertionAndSorting) {
  TZnVectorList<int> list;
  TZnList<int>& base = list;
  EXPECT_TRUE(base.PushBack(2));
  EXPECT_TRUE(base.PushBack(3));
  // These three operations return false and leave the list at 2, 3, as the count of 3 after the
  // insertion below confirms.
  EXPECT_FALSE(base.PushFront(1));
  EXPECT_FALSE(base.Sort());
  EXPECT_FALSE(base.RemoveFront());
  TZnList<int>::Iterator it, end;
  base.Begin(it);
  // Insertion puts the value before the iterator's element, so this is the way to add at the
  // front.
  EXPECT_TRUE(base.Insert(it, 1));
  EXPECT_EQ(base.Count(), 3);
  EXPECT_EQ(base.Front(), 1);
  EXPECT_EQ(base.Back(), 3);
  EXPECT_TRUE(base.IsContiguous());

  std::vector<int> reversed;
  base.RBegin(it);
  base.REnd(end);
  for (; !it.Equals(end); it.Next()) reversed.push_back(it.Get());
  EXPECT_EQ(reversed, (std::vector<int>{3, 2, 1}));

  // Erasing through an iterator, and appending another list of the family.
  base.Begin(it);
  // The iterator now stands on 2; erasing it leaves 1, 3, and the append makes 1, 3, 7.
  it.Next();
  EXPECT_TRUE(base.Erase(it));
  TZnLinkList<int> more;
  more.PushBack(7);
  EXPECT_TRUE(base.Append(more));
  EXPECT_EQ((std::vector<int>(list.begin(), list.end())), (std::vector<int>{1, 3, 7}));
  base.Begin(it);
  list.First(end);
  EXPECT_TRUE(it.Equals(end));
}

TEST_F(KeyFrameTest, KindsAndTheWeakTextureReference) {
  TKeyFramedAnimation t(str("main"), 50);
  EXPECT_STREQ(t.GetClassName(), "TKeyFramedAnimation");
  EXPECT_TRUE(t.IsKindOf(&T2dAnimation::GetClassId));
  EXPECT_TRUE(t.IsKindOf(&TAnimation::GetClassId));
  EXPECT_TRUE(t.IsKindOf(&TAsset::GetClassId));
  EXPECT_FALSE(t.IsKindOf(&TAnimatedTexture::GetClassId));
  EXPECT_FALSE(t.Load());
  EXPECT_EQ(t.loadState.load(), TAsset::NotLoaded);

  auto texture = std::make_shared<TAnimatedTexture>(str("anim/walk.xml"));
  // The local pointer is the sole owner, so the reset below destroys the texture and the animation
  // then returns an empty pointer.
  t.SetTexture(texture);
  EXPECT_EQ(t.GetTexture(), texture);
  texture.reset();
  EXPECT_FALSE(t.GetTexture());
}

}  // namespace
}  // namespace QB50
