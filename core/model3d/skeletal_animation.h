// Skeletal animations: for any time, a rotation, translation and scale for every node they animate, from
// evenly spaced keys; and the weighted tracks that a skinned model's caller plays them with.
#pragma once

#include <memory>
#include <vector>

#include "core/model3d/skeletalanimation.pb.h"
#include "core/render/key_frame_animation.h"
#include "core/runtime/maths.h"
#include "core/runtime/str.h"

namespace QB50 {

// An animation that poses skeleton nodes.
class T3dAnimation : public TAnimation {
 public:
  explicit T3dAnimation(const str& name) : TAnimation(name) {}
  static void GetClassId();
  bool IsKindOf(TClassId classId) const override;

  // The node's rotation, translation and scale at time; false (outputs untouched) when the animation
  // does not drive the node.
  virtual bool Evaluate(const str& nodeName, float time, TVec4& rotation, TVec3& translation,
                        TVec3& scale) const = 0;
  // Keys per time unit.
  virtual float GetKeyRate() const = 0;
};

class TSkeletalAnimation : public T3dAnimation {
 public:
  // The keys of one node; key i of the three lists belongs together, at time i / key rate.
  struct Channel {
    str nodeName;
    std::vector<TVec4> rotations;
    std::vector<TVec3> translations;
    std::vector<TVec3> scales;
  };

  TSkeletalAnimation(const str& name, const std::vector<Channel>& channels, float duration);
  static void GetClassId();
  // The animation of a model file's message, entered in the asset cache as baseName<name>. A channel without
  // rotation keys, or with fewer translation or scale keys than rotation keys, is left out with a log line
  // naming baseName.
  static std::shared_ptr<TSkeletalAnimation> Create(const str& baseName,
                                                    const QbProtoBuf::SkeletalAnimation& message);

  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  bool Load() override;
  float GetDuration() const override { return duration_; }
  void SaveToMessage(void* message) const override;
  void SaveToMessage(QbProtoBuf::SkeletalAnimation& message) const;

  // Times past the duration hold the last key, times before 0 (and NaN) the first; nothing loops. The
  // first channel of the node's name is used.
  bool Evaluate(const str& nodeName, float time, TVec4& rotation, TVec3& translation,
                TVec3& scale) const override;
  // The rotation-key count of the first channel with two keys or more, divided by the duration; 0 when no
  // channel has two keys, or the duration is not a positive finite number (the first key then holds).
  float GetKeyRate() const override;

  const std::vector<Channel>& GetChannels() const { return channels_; }

 private:
  std::vector<Channel> channels_;
  float duration_;
};

// The animation itself when it poses nodes, else the same test on the animation it stands for; empty
// when none does.
std::shared_ptr<T3dAnimation> CastTo3dAnimation(const std::shared_ptr<TAnimation>& animation);

// One playing animation as the caller of a skinned model's draw supplies it: the animation, its weight in
// the blend, and its own clock.
class TAnimationTrack {
 public:
  virtual ~TAnimationTrack();
  // Advances the track's time; called once per pose while the track has an animation and a weight.
  virtual void Update() = 0;
  // The current time, in the animation's time unit.
  virtual float GetTime() const = 0;

  std::shared_ptr<TAnimation> animation;
  float weight = 1;
};

}  // namespace QB50
