// Animation assets: the base of every animation (2D key-frame timelines here, skeletal animations in the
// model subsystem) and the key-frame timeline of an animated texture, with its time rules.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/resources/asset.h"
#include "core/runtime/str.h"
#include "core/runtime/zn_list.h"

namespace QB50 {

class TAnimatedTexture;

// The contiguous list of the engine's list family: elements in one array, addressed by index. Front
// insertion and sorting are refused (false, list unchanged), as the key frames' indexes are their identity.
template <class T>
class TZnVectorList : public TZnList<T> {
 public:
  using Base = TZnList<T>;
  using Iterator = typename Base::Iterator;
  using TIteratorData = typename Base::TIteratorData;

  class TZnVectorListIter : public TIteratorData {
   public:
    TZnVectorListIter(const TZnVectorList* list, int index) : list_(list), index_(index) {}
    TIteratorData* Clone() const override { return new TZnVectorListIter(list_, index_); }
    const T& Get() const override { return list_->items_[size_t(index_)]; }
    T& Get() override { return const_cast<TZnVectorList*>(list_)->items_[size_t(index_)]; }
    void Next() override { ++index_; }
    void Prev() override { --index_; }
    bool Equals(const TIteratorData& other) const override {
      auto* o = dynamic_cast<const TZnVectorListIter*>(&other);
      return o && o->list_ == list_ && o->index_ == index_;
    }
    // The index of the element the iterator reads.
    int GetIndex() const { return index_; }

   private:
    const TZnVectorList* list_;
    int index_;
  };

  // Stands after the element it reads, like std::reverse_iterator.
  class TZnVectorListReverseIter : public TIteratorData {
   public:
    TZnVectorListReverseIter(const TZnVectorList* list, int index) : list_(list), index_(index) {}
    TIteratorData* Clone() const override { return new TZnVectorListReverseIter(list_, index_); }
    const T& Get() const override { return list_->items_[size_t(index_ - 1)]; }
    T& Get() override { return const_cast<TZnVectorList*>(list_)->items_[size_t(index_ - 1)]; }
    void Next() override { --index_; }
    void Prev() override { ++index_; }
    bool Equals(const TIteratorData& other) const override {
      auto* o = dynamic_cast<const TZnVectorListReverseIter*>(&other);
      return o && o->list_ == list_ && o->index_ == index_;
    }
    int GetIndex() const { return index_ - 1; }

   private:
    const TZnVectorList* list_;
    int index_;
  };

  TZnVectorList() = default;
  TZnVectorList(const TZnVectorList&) = default;
  TZnVectorList& operator=(const TZnVectorList&) = default;

  void Begin(Iterator& out) const override { out = Iterator(new TZnVectorListIter(this, 0)); }
  void Begin(Iterator& out) override { out = Iterator(new TZnVectorListIter(this, 0)); }
  void End(Iterator& out) const override { out = Iterator(new TZnVectorListIter(this, Count())); }
  void End(Iterator& out) override { out = Iterator(new TZnVectorListIter(this, Count())); }
  void RBegin(Iterator& out) const override { out = Iterator(new TZnVectorListReverseIter(this, Count())); }
  void RBegin(Iterator& out) override { out = Iterator(new TZnVectorListReverseIter(this, Count())); }
  void REnd(Iterator& out) const override { out = Iterator(new TZnVectorListReverseIter(this, 0)); }
  void REnd(Iterator& out) override { out = Iterator(new TZnVectorListReverseIter(this, 0)); }
  bool Insert(const Iterator& before, const T& value) override {
    int index = IndexOf(before);
    if (index < 0 || index > Count()) return false;
    items_.insert(items_.begin() + index, value);
    return true;
  }
  bool IsEmpty() const override { return items_.empty(); }
  bool PushBack(const T& value) override {
    items_.push_back(value);
    return true;
  }
  bool PushFront(const T&) override { return false; }
  bool RemoveBack() override {
    if (items_.empty()) return false;
    items_.pop_back();
    return true;
  }
  bool RemoveFront() override { return false; }
  bool Erase(const Iterator& at) override {
    int index = IndexOf(at);
    if (index < 0 || index >= Count()) return false;
    items_.erase(items_.begin() + index);
    return true;
  }
  bool Clear() override {
    items_.clear();
    return true;
  }
  bool Sort() override { return false; }
  int Count() const override { return static_cast<int>(items_.size()); }
  bool IsContiguous() const override { return true; }
  // The forward iterator at the first element, as Begin gives it.
  virtual void First(Iterator& out) { Begin(out); }

  // Direct access by index, and range-for over the array.
  T& operator[](int i) { return items_[size_t(i)]; }
  const T& operator[](int i) const { return items_[size_t(i)]; }
  typename std::vector<T>::iterator begin() { return items_.begin(); }
  typename std::vector<T>::iterator end() { return items_.end(); }
  typename std::vector<T>::const_iterator begin() const { return items_.begin(); }
  typename std::vector<T>::const_iterator end() const { return items_.end(); }

 private:
  static int IndexOf(const Iterator& it) {
    if (auto* f = dynamic_cast<const TZnVectorListIter*>(it.Data())) return f->GetIndex();
    if (auto* r = dynamic_cast<const TZnVectorListReverseIter*>(it.Data())) return r->GetIndex();
    return -1;
  }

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
