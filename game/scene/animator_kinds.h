// The animator kinds of the scene framework: key lists stepped or interpolated one key per delay (frames,
// position, depth, scale, ranges, alpha, sound volume, rotation, a slowing spin) and single-key kinds that go
// from a value read at start to one goal value in exactly one delay (flight, fly-to, scale, alpha, tint, frame,
// pause).
#pragma once

#include <vector>

#include "core/runtime/maths.h"
#include "game/scene/animator.h"

namespace QB50 {

// A kind with a list of keys of type Key that needs at least MinKeys of them to run.
template <class Key, int MinKeys>
class TKeyListAnimator : public TAnimator {
 public:
  void SaveState(TSaveBuffer& buffer) const override;
  // Appends the keys of the record to those held.
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(const TiXmlElement* element) override;
  int KeyCount() const override { return int(keys_.size()) - 1; }
  bool IsComplete() const override { return int(keys_.size()) >= MinKeys; }

  std::vector<Key>& Keys() { return keys_; }

 protected:
  // keys[i] towards keys[i + 1] by the fraction of the key that t is; false when the keys are not there.
  bool Lerp(int i, uint32_t t, Key* out) const;

  std::vector<Key> keys_;
};

class TPauseAnimator : public TAnimator {
 public:
  const char* TypeName() const override { return "TPauseAnimator"; }
  int KeyCount() const override { return 1; }
  TAnimator* Clone() const override { return new TPauseAnimator(*this); }
};

class TFrameAnimator : public TAnimator {
 public:
  const char* TypeName() const override { return "TFrameAnimator"; }
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  // False when "sf" names a frame no image resource of the target's scene holds.
  bool LoadXml(const TiXmlElement* element) override;
  int KeyCount() const override { return int(frames_.size()); }
  TAnimator* Clone() const override;
  void ApplyKey(int index, uint32_t t) override;
  virtual void CopyKeysFrom(const TAnimator& other);

  const std::vector<int>& Frames() const { return frames_; }

 private:
  std::vector<int> frames_;
};

class TPositionAnimator : public TKeyListAnimator<TVec2, 2> {
 public:
  const char* TypeName() const override { return "TPositionAnimator"; }
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  // Whole pixels at the end, so a finished move leaves no fractional position.
  void OnFinish() override;
  TAnimator* Clone() const override { return new TPositionAnimator(*this); }
};

class TRelativePosAnimator : public TPositionAnimator {
 public:
  const char* TypeName() const override { return "TRelativePosAnimator"; }
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TRelativePosAnimator(*this); }

 private:
  TVec2 base_;
};

class TDepthPositionAnimator : public TKeyListAnimator<float, 2> {
 public:
  const char* TypeName() const override { return "TDepthPositionAnimator"; }
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TDepthPositionAnimator(*this); }
};

class TScaleAnimator : public TKeyListAnimator<TVec2, 2> {
 public:
  const char* TypeName() const override { return "TScaleAnimator"; }
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TScaleAnimator(*this); }
};

class TWRangeAnimator : public TKeyListAnimator<TVec2, 2> {
 public:
  const char* TypeName() const override { return "TWRangeAnimator"; }
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TWRangeAnimator(*this); }
};

class THRangeAnimator : public TKeyListAnimator<TVec2, 2> {
 public:
  const char* TypeName() const override { return "THRangeAnimator"; }
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new THRangeAnimator(*this); }
};

class TAlphaAnimator : public TKeyListAnimator<float, 2> {
 public:
  const char* TypeName() const override { return "TAlphaAnimator"; }
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TAlphaAnimator(*this); }
};

class TSoundVolumeAnimator : public TKeyListAnimator<float, 2> {
 public:
  const char* TypeName() const override { return "TSoundVolumeAnimator"; }
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TSoundVolumeAnimator(*this); }
  float Volume() const { return volume_; }

 private:
  float volume_ = 0;
};

class TRotateAnimator : public TKeyListAnimator<float, 2> {
 public:
  const char* TypeName() const override { return "TRotateAnimator"; }
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TRotateAnimator(*this); }
};

// A spin that slows to a stop: per tick the angle falls by the first speed times the part of the delay still
// to go.
class TFrictionRotAnimator : public TKeyListAnimator<float, 1> {
 public:
  const char* TypeName() const override { return "TFrictionRotAnimator"; }
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  int KeyCount() const override { return 1; }
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TFrictionRotAnimator(*this); }
  virtual void CopyKeysFrom(const TAnimator& other);

 private:
  float angle_ = 0;
};

class TFreeFlyAnimator : public TAnimator {
 public:
  const char* TypeName() const override { return "TFreeFlyAnimator"; }
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(const TiXmlElement* element) override;
  int KeyCount() const override { return 1; }
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TFreeFlyAnimator(*this); }

 private:
  TVec2 start_, velocity_, acceleration_;
};

// The single-key kinds with a goal: a start value of Size floats read at Start and a goal of Size floats read
// from the attribute Name.
template <int Size>
class TGoalAnimator : public TAnimator {
 public:
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  int KeyCount() const override { return 1; }

 protected:
  // Reads the goal from the float list of the attribute; false when it has fewer than Size values.
  bool ReadGoal(const TiXmlElement* element, const char* name);
  void WriteGoal(TiXmlElement* element, const char* name) const;
  float Between(int component, uint32_t t) const {
    return start_[component] + (goal_[component] - start_[component]) * Fraction(t);
  }

  float start_[Size] = {};
  float goal_[Size] = {};
};

class TFlyToPosAnimator : public TGoalAnimator<2> {
 public:
  const char* TypeName() const override { return "TFlyToPosAnimator"; }
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(const TiXmlElement* element) override;
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TFlyToPosAnimator(*this); }
};

class TScaleToSizeAnimator : public TGoalAnimator<2> {
 public:
  const char* TypeName() const override { return "TScaleToSizeAnimator"; }
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(const TiXmlElement* element) override;
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TScaleToSizeAnimator(*this); }
};

class TBlendToAlphaAnimator : public TGoalAnimator<1> {
 public:
  const char* TypeName() const override { return "TBlendToAlphaAnimator"; }
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(const TiXmlElement* element) override;
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TBlendToAlphaAnimator(*this); }
};

class TBlendToColorAnimator : public TGoalAnimator<4> {
 public:
  const char* TypeName() const override { return "TBlendToColorAnimator"; }
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(const TiXmlElement* element) override;
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TBlendToColorAnimator(*this); }
};

class TPlayToFrameAnimator : public TGoalAnimator<1> {
 public:
  const char* TypeName() const override { return "TPlayToFrameAnimator"; }
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(const TiXmlElement* element) override;
  void Start(TSceneObject* object) override;
  void ApplyKey(int index, uint32_t t) override;
  TAnimator* Clone() const override { return new TPlayToFrameAnimator(*this); }
};

}  // namespace QB50
