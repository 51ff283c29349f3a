// Animation assets: the base of every animation (2D key-frame timelines here, skeletal animations in the
// model subsystem) and the key-frame timeline of an animated texture, with its time rules.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/resources/asset.h"
#include "core/runtime/str.h"

namespace QB50 {

class TAnimatedTexture;

// The contiguous list of the engine's list family: elements in one array, addressed by index. Front
// insertion and sorting are refused (false, list unchanged), as the key frames' indexes are their identity.
template <class T>
class TZnVectorList {
 public:
  bool PushBack(const T& value) {
    items_.push_back(value);
    return true;
  }
  bool PushFront(const T&) { return false; }
  bool RemoveBack() {
    if (items_.empty()) return false;
    items_.pop_back();
    return true;
  }
  bool RemoveFront() { return false; }
  // Inserts before the element at index (at the end when index is Count()).
  bool Insert(int index, const T& value) {
    if (index < 0 || index > Count()) return false;
    items_.insert(items_.begin() + index, value);
    return true;
  }
  bool Erase(int index) {
    if (index < 0 || index >= Count()) return false;
    items_.erase(items_.begin() + index);
    return true;
  }
  bool Clear() {
    items_.clear();
    return true;
  }
  bool Sort() { return false; }
  bool IsEmpty() const { return items_.empty(); }
  int Count() const { return static_cast<int>(items_.size()); }
  // The list family's "contiguous storage" query.
  bool IsContiguous() const { return true; }

  T& Front() { return items_.front(); }
  T& Back() { return items_.back(); }
  T& operator[](int i) { return items_[size_t(i)]; }
  const T& operator[](int i) const { return items_[size_t(i)]; }
  typename std::vector<T>::iterator begin() { return items_.begin(); }
  typename std::vector<T>::iterator end() { return items_.end(); }
  typename std::vector<T>::const_iterator begin() const { return items_.begin(); }
  typename std::vector<T>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<T> items_;
};

// One key frame of a timeline.
struct T2dKeyFrame {
  enum : int32_t { ShowFrame = 0, Jump = 1, SwitchTimeline = 2, Lua = 3, NoAction = 4, Comment = 5 };
  enum : int32_t { Pause = -1, NotGiven = -2 };

  int32_t time = Pause;  // ms, or Pause, or NotGiven
  int32_t frame = 0;     // 0-based
  int32_t kind = NoAction;
  str name;  // what jumps look for
  str text;  // jump target, timeline name, Lua text or comment, by kind
};

class TAnimation : public TAsset {
 public:
  explicit TAnimation(const str& name);
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  bool Load() override { return false; }

  // The animation this one stands for, if any: kind tests ask it too.
  virtual std::shared_ptr<TAnimation> GetSource() const { return nullptr; }
  virtual float GetDuration() const = 0;
  // Skeletal animations write themselves into a model message; other kinds have nothing to write.
  virtual void SaveToMessage(void* message) const { (void)message; }

  const str& GetName() const { return name_; }

 private:
  str name_;
};

class T2dAnimation : public TAnimation {
 public:
  explicit T2dAnimation(const str& name) : TAnimation(name) {}
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override { return IsKindOf(classId); }

  virtual TZnVectorList<T2dKeyFrame>& GetKeyFrames() = 0;
  virtual int FindKeyFrame(const str& name) const = 0;
  virtual int GetFrameTime() const = 0;
  virtual void SetFrameTime(int ms) = 0;
  virtual std::shared_ptr<TAnimatedTexture> GetTexture() const = 0;
};

// A named timeline of an animated texture. It is data: whoever animates the texture walks it.
class TKeyFramedAnimation : public T2dAnimation {
 public:
  TKeyFramedAnimation(const str& name, int frameTime);
  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;

  float GetDuration() const override { return duration_; }
  TZnVectorList<T2dKeyFrame>& GetKeyFrames() override { return keyFrames_; }
  const TZnVectorList<T2dKeyFrame>& GetKeyFrames() const { return keyFrames_; }
  int FindKeyFrame(const str& name) const override;
  int GetFrameTime() const override { return frameTime_; }
  void SetFrameTime(int ms) override;
  std::shared_ptr<TAnimatedTexture> GetTexture() const override { return texture_.lock(); }

  // A weak reference: the timeline must not keep its texture alive.
  void SetTexture(const std::shared_ptr<TAnimatedTexture>& texture) { texture_ = texture; }
  // The key frame's time in ms: 0 for jumps, switches, Lua and pauses; its own time when given; else
  // defaultTime, or the frame time when defaultTime is NotGiven.
  int GetKeyFrameTime(const T2dKeyFrame& keyFrame, int defaultTime) const;
  void UpdateDuration();
  // Rewrites named jump targets to "index;name" (unknown names are logged and go to key frame 0).
  void ResolveJumps();

 private:
  TZnVectorList<T2dKeyFrame> keyFrames_;
  float duration_ = 0;  // seconds
  int32_t frameTime_;
  std::weak_ptr<TAnimatedTexture> texture_;
};

using TKeyFramedAnimationPtr = std::shared_ptr<TKeyFramedAnimation>;

}  // namespace QB50
