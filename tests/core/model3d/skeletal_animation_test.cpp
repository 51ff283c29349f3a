// Skeletal animations: keys at a time, channels a model file cannot be trusted with, and weighted tracks
// posing a skeleton.
#include "core/model3d/skeletal_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/model3d/skeleton.h"
#include "core/resources/asset_manager.h"
#include "model3d_fixture.h"

namespace QB50::test {
namespace {

// Tests skeletal animations at two levels: an animation is first asked for the keys of single
// nodes at chosen times, then tracks carry animations into a skeleton, whose bones are read back.
// Walk supplies the animation from the "complete" fixture, while FixedTrack and CountingAnimation
// replace clock and keys, so that each blend can be worked out by hand. Posing takes two calls in
// order: ApplyAnimations gives the bones their poses, and UpdateWorldTransforms then turns these
// into the world matrices that are checked. Tests on LoggedTest also count log lines, so an
// unexpected message fails them.
void ExpectVec(const TVec3& v, const TVec3& expected) {
  EXPECT_NEAR(v.x, expected.x, 1e-5f);
  EXPECT_NEAR(v.y, expected.y, 1e-5f);
  EXPECT_NEAR(v.z, expected.z, 1e-5f);
}

// A track at a fixed time that counts its updates.
class FixedTrack : public TAnimationTrack {
 public:
  // The animation and weight are members of the base class, so they are assigned in the body and
  // cannot stand in the initialiser list. The animation may be null, which one of the tracks below
  // relies on.
  FixedTrack(std::shared_ptr<TAnimation> a, float w, float time) : time_(time) {
    animation = std::move(a);
    weight = w;
  }
  void Update() override { ++updates; }
  float GetTime() const override { return time_; }
  int updates = 0;

 private:
  float time_;
};

// An animation that moves one node to a fixed place and counts the questions it is asked.
class CountingAnimation : public T3dAnimation {
 public:
  CountingAnimation(const char* node, const TVec3& at) : T3dAnimation("counting"), node_(node), at_(at) {}
  float GetDuration() const override { return 1; }
  float GetKeyRate() const override { return 0; }
  // The count goes up before the node is compared, so questions about nodes it does not drive are
  // counted too. A refusal returns before any output is written.
  bool Evaluate(const str& node, float, TVec4& q, TVec3& t, TVec3& s) const override {
    ++evaluations;
    if (!(node == node_)) return false;
    q = TVec4(0, 0, 0, 1);
    t = at_;
    s = TVec3(1, 1, 1);
    return true;
  }
  mutable int evaluations = 0;

 private:
  str node_;
  TVec3 at_;
};

std::shared_ptr<TSkeletalAnimation> Walk() {
  QbProtoBuf::Q3dFile file = Fixture("complete");
  return TSkeletalAnimation::Create("models/hero", file.skeletal_animations(0));
}

using SkeletalAnimation = LoggedTest;

TEST_F(SkeletalAnimation, KeysAtATime) {
  TAssetManager manager;
  std::shared_ptr<TSkeletalAnimation> walk = Walk();
  // The asset name is the source name followed by the animation's own name in angle brackets. The
  // same object must come back, not an equal one.
  EXPECT_EQ(manager.FindAsset("models/hero<walk>"), walk);
  EXPECT_TRUE(walk->Load());
  EXPECT_TRUE(walk->IsKindOf(&T3dAnimation::GetClassId));
  EXPECT_TRUE(walk->IsKindOf(&TAnimation::GetClassId));
  EXPECT_EQ(walk->GetDuration(), 2);
  EXPECT_EQ(walk->GetKeyRate(), 2);  // 4 keys over 2 time units

  TVec4 q;
  TVec3 t, s;
  // 0.75: p = 1.5, keys 1 and 2 half way.
  ASSERT_TRUE(walk->Evaluate("hip", 0.75f, q, t, s));
  ExpectVec(t, TVec3(1.5f, 0, 0));
  ExpectVec(s, TVec3(2, 2, 2));
  // A quaternion holds half the turn: 0.3926991 is pi/8, so the hip stands at 45 degrees about z
  // here.
  EXPECT_NEAR(q.z, std::sin(0.3926991f), 1e-5f);
  EXPECT_NEAR(q.w, std::cos(0.3926991f), 1e-5f);
  struct Case {
    float time;
    float x;  // translation x: the key index
  };
  // Time 2 gives p = 4, past the last key index 3, so the last key holds, as it does for 100 and
  // infinity. Times below 0 and NaN take the first key; without such a rule NaN would end up as a
  // key index.
  const Case cases[] = {{2, 3}, {100, 3}, {-1, 0}, {0, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
                        {std::numeric_limits<float>::infinity(), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    ASSERT_TRUE(walk->Evaluate("hip", c.time, q, t, s));
    ExpectVec(t, TVec3(c.x, 0, 0));
  }
  // One key holds at every time; the later "hip" channel is never used; an unknown node leaves the outputs.
  ASSERT_TRUE(walk->Evaluate("knee", 1.3f, q, t, s));
  ExpectVec(t, TVec3(0, 4, 0));
  // Filled with a value that no key holds, so that any write by the refused call below would show.
  t = TVec3(7, 7, 7);
  EXPECT_FALSE(walk->Evaluate("foot", 0, q, t, s));
  ExpectVec(t, TVec3(7, 7, 7));

  // Written back, the animation reads the same.
  QbProtoBuf::SkeletalAnimation saved;
  walk->SaveToMessage(saved);
  // True only when every required field of the message has been set, so the message could be
  // serialised.
  EXPECT_TRUE(saved.IsInitialized());
  auto again = TSkeletalAnimation::Create("models/copy", saved);
  ASSERT_TRUE(again->Evaluate("hip", 0.75f, q, t, s));
  ExpectVec(t, TVec3(1.5f, 0, 0));
  EXPECT_EQ(LogLines(), 0);
}

TEST_F(SkeletalAnimation, DurationsWithoutARateHoldTheFirstKey) {
  QbProtoBuf::SkeletalAnimation message = Fixture("complete").skeletal_animations(0);
  // Each value spoils 4 keys / duration in its own way: 0 and 1e-44 make it infinite as a float,
  // -2 makes it negative, NaN stays NaN and infinity makes it 0. In each case the rate must come
  // out as 0, so that the key position stays at 0 whatever the time.
  for (float duration : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), 1e-44f}) {
    SCOPED_TRACE(duration);
    message.set_duration(duration);
    auto animation = TSkeletalAnimation::Create("models/hero", message);
    EXPECT_EQ(animation->GetKeyRate(), 0);
    TVec4 q;
    TVec3 t, s;
    for (float time : {-1.0f, 0.0f, 0.5f, 5.0f}) {
      ASSERT_TRUE(animation->Evaluate("hip", time, q, t, s));
      ExpectVec(t, TVec3(0, 0, 0));
    }
  }
}

TEST_F(SkeletalAnimation, BadChannelsAreLeftOut) {
  struct Case {
    int rotations, translations, scales;
    const char* problem;
  };
  // The rotations set the number of keys that the other two lists are measured against. With none
  // of them the channel is refused for that reason alone, even when the other lists are filled, as
  // in the second case.
  const Case cases[] = {
      {0, 0, 0, "has no rotation keys"},
      {0, 2, 2, "has no rotation keys"},
      {3, 2, 3, "has fewer translation keys than rotation keys"},
      {3, 3, 0, "has fewer scale keys than rotation keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    QbProtoBuf::SkeletalAnimation message;
    message.set_name("wave");
    message.set_duration(1);
    auto* bad = message.add_channels();
    bad->set_node_name("arm");
    for (int i = 0; i < c.rotations; ++i) bad->add_rotations()->mutable_xyzw()->set_w(1);
    for (int i = 0; i < c.translations; ++i) bad->add_translations()->set_x(float(i));
    for (int i = 0; i < c.scales; ++i) bad->add_scales()->set_x(1);
    // The good channel comes second: it shows that refusing channel 0 does not stop the reading,
    // and one key of each kind is enough for it.
    auto* good = message.add_channels();
    good->set_node_name("hand");
    good->add_rotations();
    good->add_translations()->set_y(5);
    good->add_scales();
    auto animation = TSkeletalAnimation::Create("models/bad", message);
    ASSERT_EQ(animation->GetChannels().size(), 1u);
    TVec4 q;
    TVec3 t, s;
    EXPECT_FALSE(animation->Evaluate("arm", 0, q, t, s));
    ASSERT_TRUE(animation->Evaluate("hand", 0, q, t, s));
    EXPECT_EQ(t.y, 5);
    EXPECT_NE(Log().find(std::string("Warning: Model file models/bad: animation \"wave\": channel 0 (\"arm\") ") +
                         c.problem + "; it is left out"),
              std::string::npos);
  }
  // The log is not emptied between the rounds, so four cases must have left exactly four lines:
  // one warning for each bad channel and nothing for the good one.
  EXPECT_EQ(LogLines(), int(std::size(cases)));
}

TEST(SkeletonAnimations, WeightedTracksPoseTheBones) {
  std::vector<TBone> bones = {TBone("hip", "hip", -1, TMat4()),
                              TBone("knee", "knee", 0, TMat4(1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1, 0, 0, 0, 0, 1))};
  TSkeleton rig("rig", bones);
  auto still = std::make_shared<CountingAnimation>("hip", TVec3(0, 0, 0));
  auto moved = std::make_shared<CountingAnimation>("hip", TVec3(4, 0, 0));
  auto ignored = std::make_shared<CountingAnimation>("hip", TVec3(100, 0, 0));
  TZnLinkList<std::shared_ptr<TAnimationTrack>> tracks;
  auto a = std::make_shared<FixedTrack>(still, 1.0f, 0.0f);
  auto b = std::make_shared<FixedTrack>(moved, 3.0f, 0.0f);
  auto zero = std::make_shared<FixedTrack>(ignored, 0.0f, 0.0f);
  tracks.PushBack(a);
  tracks.PushBack(zero);
  tracks.PushBack(b);
  tracks.PushBack(nullptr);
  // Neither the null track nor this one without an animation may count. The hip's x is the
  // weighted mean (1 * 0 + 3 * 4) / (1 + 3) = 3; if the weight of this track entered the sum, it
  // would be 12 / 5 = 2.4.
  tracks.PushBack(std::make_shared<FixedTrack>(nullptr, 1.0f, 0.0f));
  rig.ApplyAnimations(tracks);
  rig.UpdateWorldTransforms();
  const TBone& hip = rig.GetBones()[0];
  ExpectVec(hip.GetPoseTranslation(), TVec3(3, 0, 0));
  EXPECT_EQ(hip.GetWorld()[0].w, 3);
  // The knee is driven by no track: it keeps its bind matrix below the moved hip.
  EXPECT_FALSE(rig.GetBones()[1].HasPose());
  // The x of 3 comes from the posed hip, the y of 4 from the knee's own bind matrix.
  EXPECT_EQ(rig.GetBones()[1].GetWorld()[0].w, 3);
  EXPECT_EQ(rig.GetBones()[1].GetWorld()[1].w, 4);
  // A weight of 0: neither updated nor asked.
  EXPECT_EQ(a->updates, 1);
  EXPECT_EQ(zero->updates, 0);
  EXPECT_EQ(ignored->evaluations, 0);
  // Asked once for each of the two bones; the question about the knee was refused.
  EXPECT_EQ(moved->evaluations, 2);

  // Next frame nothing drives the hip: it falls back to its bind matrix.
  rig.ApplyAnimations(TZnLinkList<std::shared_ptr<TAnimationTrack>>());
  rig.UpdateWorldTransforms();
  EXPECT_FALSE(rig.GetBones()[0].HasPose());
  EXPECT_EQ(rig.GetBones()[0].GetWorld()[0].w, 0);
}

TEST(SkeletonAnimations, TheFixturesWalkPosesTheFixturesRig) {
  QbProtoBuf::Q3dFile file = Fixture("complete");
  TSkeletonPtr rig = TSkeleton::CreateFromMessage(file.models(0).skeleton());
  ASSERT_TRUE(rig);
  TZnLinkList<std::shared_ptr<TAnimationTrack>> tracks;
  // Time 2 is the walk's full duration, so the last key is the one that poses the rig.
  tracks.PushBack(std::make_shared<FixedTrack>(Walk(), 1.0f, 2.0f));
  rig->ApplyAnimations(tracks);
  rig->UpdateWorldTransforms();
  // The root takes the last key as it stands (no scale); the knee (0, 4, 0) below it, turned 90 degrees.
  const TBone& hip = rig->GetBones()[0];
  ExpectVec(TVec3(hip.GetWorld()[0].w, hip.GetWorld()[1].w, hip.GetWorld()[2].w), TVec3(3, 0, 0));
  EXPECT_NEAR(hip.GetWorld()[0].y, 1, 1e-5f);
  const TBone& knee = rig->GetBones()[1];
  // The hip's first row is (0, 1, 0, 3), so the knee's offset of 4 along y lands on x: 4 + 3 = 7.
  ExpectVec(TVec3(knee.GetWorld()[0].w, knee.GetWorld()[1].w, knee.GetWorld()[2].w), TVec3(7, 0, 0));
  EXPECT_FALSE(rig->GetBones()[2].HasPose());
}

TEST(SkeletonAnimations, CastFollowsTheSource) {
  auto walk = std::make_shared<TSkeletalAnimation>("w", std::vector<TSkeletalAnimation::Channel>(), 1.0f);
  EXPECT_EQ(CastTo3dAnimation(walk), walk);
  EXPECT_FALSE(CastTo3dAnimation(nullptr));
}

}  // namespace
}  // namespace QB50::test
