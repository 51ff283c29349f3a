// Animators: objects that change one property of one scene object over time in keys of equal length (the
// delay), the lists that states and image objects keep them in, and the factory that makes them by class name.
// When the animator a state names as its completion animator ends, the object moves on to the state's next
// state in the same tick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TiXmlElement;

namespace QB50 {

class TSaveBuffer;
class TSceneObject;

// Type names in a list record are at most this long (the reader's name buffer holds one more byte).
constexpr int kMaxAnimatorTypeName = 259;

class TAnimator {
 public:
  TAnimator() = default;
  TAnimator(const TAnimator&) = default;
  TAnimator& operator=(const TAnimator&) = delete;

  // The class name: the factory key and what a state's completion animator is compared by.
  virtual const char* TypeName() const { return "TAnimator"; }
  virtual ~TAnimator() = default;
  virtual void SaveState(TSaveBuffer& buffer) const;
  // False when the record was cut; the fields read so far keep their new values.
  virtual bool LoadState(TSaveBuffer& buffer);
  virtual void SaveXml(TiXmlElement* element) const;
  // False when the element lacks what the kind cannot run without (its goal value, or its keys).
  virtual bool LoadXml(const TiXmlElement* element);
  virtual int KeyCount() const { return 0; }
  virtual void Start(TSceneObject* object);
  // One step of step ms. False when the animator has ended and is the completion animator of the state that
  // was current when the tick began: the caller then enters that state's next state.
  virtual bool Tick(uint32_t step);
  virtual void OnEnd() {}
  virtual void OnFinish() {}
  virtual void CopyFrom(const TAnimator& other);
  virtual TAnimator* Clone() const { return new TAnimator(*this); }
  // Key index in 0 .. KeyCount-1 and t in 0 .. delay (delay only for the final application of the last key).
  virtual void ApplyKey(int index, uint32_t t) { (void)index, (void)t; }
  // Whether the animator holds the keys its ApplyKey reads (a record may carry fewer than a kind needs).
  virtual bool IsComplete() const { return true; }

  TSceneObject* Target() const { return target_; }
  void SetTarget(TSceneObject* target) { target_ = target; }
  uint32_t Delay() const { return delay_; }
  void SetDelay(uint32_t delay) { delay_ = delay; }
  bool IsLooping() const { return loop_; }
  void SetLoop(bool loop) { loop_ = loop; }
  bool IsDone() const { return done_; }
  bool IsFresh() const { return fresh_ != 0; }
  uint32_t Elapsed() const { return elapsed_; }

 protected:
  // The fraction of a key that t is: t / delay.
  float Fraction(uint32_t t) const { return delay_ ? float(t) / float(delay_) : 1.0f; }

  TSceneObject* target_ = nullptr;
  int32_t fresh_ = 1;
  bool done_ = false;
  uint32_t delay_ = 0;
  bool loop_ = false;
  uint32_t elapsed_ = 0;
};

class TAnimators {
 public:
  TAnimators() = default;
  virtual ~TAnimators() { Clear(); }
  TAnimators(const TAnimators&) = delete;
  TAnimators& operator=(const TAnimators&) = delete;

  virtual void SaveState(TSaveBuffer& buffer) const;
  // Appends the animators of the record, each aimed at object; false when the record cannot be read to its end
  // (an unknown type leaves no way to find the next entry).
  virtual bool LoadState(TSaveBuffer& buffer, TSceneObject* object);
  virtual void SaveXml(TiXmlElement* element) const;
  // Appends one animator per "animator" child of a known type, aimed at object. An animator without a delay or
  // without the keys its kind needs is left out with a log line.
  virtual bool LoadXml(const TiXmlElement* element, TSceneObject* object);

  void Clear();
  void AssignClones(const TAnimators& other);
  void StartAll(TSceneObject* object);
  // Ticks in list order and stops at the first animator that hands over (false).
  bool Tick(uint32_t step);

  int Count() const { return int(items_.size()); }
  TAnimator* At(int index) const { return items_[size_t(index)]; }
  void PushBack(TAnimator* animator) { items_.push_back(animator); }
  // The first animator whose type name equals name, or null.
  TAnimator* FindByType(const char* name) const;

 private:
  std::vector<TAnimator*> items_;
};

using TAnimatorCreate = TAnimator* (*)();

class TAnimatorFactory {
 public:
  virtual TAnimator* Create(const char* className) = 0;
  virtual bool Register(const char* className, TAnimatorCreate create) = 0;
  virtual ~TAnimatorFactory() = default;
};

class TAnimFactory : public TAnimatorFactory {
 public:
  // The one factory, made on first use.
  static TAnimFactory& Instance();

  // A new animator of the first entry of that name (byte-for-byte), without target; null when none.
  TAnimator* Create(const char* className) override;
  // Appends an entry with a private copy of the name.
  bool Register(const char* className, TAnimatorCreate create) override;
  ~TAnimFactory() override;

 private:
  struct Entry {
    char* name;
    TAnimatorCreate create;
  };
  std::vector<Entry> entries_;
};

template <class T>
TAnimator* CreateAnimatorOf() {
  return new T;
}

// Registers the framework's animator kinds once; the scene classes' registration calls it.
void RegisterAnimatorKinds();

}  // namespace QB50
