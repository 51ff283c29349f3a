// The scene framework's object model: integer class ids handed out at start-up for kind tests, the root class
// of everything that stands in a scene, the registry that creates scene objects by class name, and the growable
// pointer array behind the draw and tick lists.
#pragma once

#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace QB50 {

class TSceneObject;

// Takes the next class id (1, 2, 3 ...). Ids are never stored anywhere, so only equality matters.
int NextClassId();

// Each class keeps its id in a function-local static, so a kind test made during static initialisation of
// another file still sees the id assigned.
#define VEXO_CLASS_ID(Class)                   \
  static int StaticClassId() {                 \
    static const int id = ::QB50::NextClassId(); \
    return id;                                 \
  }

// The compile-time side of the identity lines below. Every class with an identity of its own declares an
// overload of VexoIdentityOf for pointers to it that refuses a VexoSkipping of itself; called with a T* and a
// VexoSkipping<T>, overload resolution picks the nearest class above T that has an identity of its own.
template <class T>
struct VexoSkipping {};
template <class T>
struct VexoNotFor {
  template <class U, class = std::enable_if_t<!std::is_same_v<U, T>>>
  VexoNotFor(VexoSkipping<U>) {}  // NOLINT(google-explicit-constructor): the overload test converts implicitly
};
template <class T>
using VexoIdentityAbove =
    std::remove_pointer_t<decltype(VexoIdentityOf(static_cast<T*>(nullptr), VexoSkipping<T>{}))>;
// T itself when it has an identity of its own, else the nearest class above it that has one.
template <class T>
using VexoIdentityAtOrAbove =
    std::remove_pointer_t<decltype(VexoIdentityOf(static_cast<T*>(nullptr), VexoSkipping<void>{}))>;

#define VEXO_CLASS_KIND_(Class, KindBase)                                            \
  VEXO_CLASS_ID(Class)                                                              \
  friend Class* VexoIdentityOf(Class*, ::QB50::VexoNotFor<Class>);                   \
  bool IsKindOf(int classId) const override {                                       \
    static_assert(std::is_same_v<::QB50::VexoIdentityAtOrAbove<KindBase>, KindBase>, \
                  #KindBase " has no identity of its own to follow in kind tests"); \
    return classId == StaticClassId() || KindBase::IsKindOf(classId);                \
  }

// One line declares a scene-object class's identity: its id, its kind test (its own id or any id its kind base
// answers to), its class name and its type name, both the class's name as scene files and saves write it.
//
// VEXO_CLASS(Class, Base): Class is built on Base and is one by kind. Base must be the nearest class above
// Class with an identity of its own.
#define VEXO_CLASS(Class, Base)                                                     \
  VEXO_ABSTRACT_CLASS(Class, Base)                                                  \
  const char* TypeName() const override { return #Class; }

// VEXO_CLASS_BUILT_ON(Class, BuiltOn, KindBase): Class is built on BuiltOn, a helper base without an identity
// of its own or a class whose kind Class deliberately does not share, and answers kind tests as KindBase does.
#define VEXO_CLASS_BUILT_ON(Class, BuiltOn, KindBase)                                            \
  VEXO_CLASS_KIND_(Class, KindBase)                                                             \
  const char* ClassName() const override {                                                      \
    static_assert(std::is_base_of_v<BuiltOn, Class> && std::is_base_of_v<KindBase, BuiltOn> &&  \
                      !std::is_same_v<KindBase, BuiltOn>,                                       \
                  #Class " must be built on " #BuiltOn ", itself built on " #KindBase);         \
    return #Class;                                                                              \
  }                                                                                             \
  const char* TypeName() const override { return #Class; }

// VEXO_ABSTRACT_CLASS(Class, Base): as VEXO_CLASS for a class never created by name; its type name stays the
// one of the class an object really is.
#define VEXO_ABSTRACT_CLASS(Class, Base)                                                  \
  VEXO_CLASS_KIND_(Class, Base)                                                           \
  const char* ClassName() const override {                                                \
    static_assert(std::is_same_v<::QB50::VexoIdentityAbove<Class>, Base>,                 \
                  #Base " is not the class above " #Class ": name what it is built on"); \
    return #Class;                                                                        \
  }

// The root: it answers its own id only, and every object answers its id as ClassId.
class VexoBaseClass {
 public:
  VEXO_CLASS_ID(VexoBaseClass)
  friend VexoBaseClass* VexoIdentityOf(VexoBaseClass*, VexoNotFor<VexoBaseClass>);
  virtual bool IsKindOf(int classId) const { return classId == StaticClassId(); }
  virtual const char* ClassName() const { return "VexoBaseClass"; }
  // Every object answers the root's id; the own id is reached through IsKindOf.
  virtual int ClassId() const { return StaticClassId(); }
  virtual const char* TypeName() const { return ClassName(); }
  virtual ~VexoBaseClass() = default;
};

// The registry: class name to create function, in registration order; the first registration of a name wins.
using TSceneObjectCreate = TSceneObject* (*)();
struct TSceneObjectClassEntry {
  const char* name;  // static text, not copied
  TSceneObjectCreate create;
};
using TSceneObjectRegistry = std::vector<TSceneObjectClassEntry>;

TSceneObjectRegistry& GetSceneObjectRegistry();
const TSceneObjectClassEntry* FindSceneObjectClass(const TSceneObjectRegistry& registry, const char* name);
// Null for an unknown name; nothing is logged.
TSceneObject* CreateSceneObject(const char* name);
bool RegisterSceneObjectClass(const char* name, TSceneObjectCreate create);

// Whether the class keeps the root's empty Tick, and the root's way of adding itself to the draw list (no class
// on the way down declares its own).
template <class T>
constexpr bool kKeepsEmptyTick = std::is_same_v<decltype(&T::Tick), void (TSceneObject::*)(int, bool)>;
template <class T>
constexpr bool kKeepsPlainDrawWalk = std::is_same_v<decltype(&T::AddToDrawList), void (TSceneObject::*)()>;

template <class T>
TSceneObject* CreateSceneObjectOf() {
  T* object = new T;
  object->MarkKind(kKeepsEmptyTick<T>, kKeepsPlainDrawWalk<T>);
  return object;
}

// Registers the scene framework's own classes; the game's start-up calls it before the first scene loads.
void RegisterSceneFrameworkClasses();

// A raw array of element pointers that grows by its step, or by half its capacity once that is more; the
// elements are not owned.
template <class T>
class VexoList {
 public:
  explicit VexoList(int step = 32) : step_(step) {}
  VexoList(const VexoList&) = delete;
  VexoList& operator=(const VexoList&) = delete;
  virtual ~VexoList() { std::free(data_); }

  // Capacity + step (32, 64, 96 ...), then capacity + capacity / 2 once that is more, so that filling a large
  // list copies each pointer a bounded number of times on average; false (capacity unchanged) when no memory
  // could be had.
  bool Grow() {
    const int more = capacity_ / 2 > step_ ? capacity_ / 2 : step_;
    if (more <= 0 || capacity_ > INT_MAX - more) return false;
    const int capacity = capacity_ + more;
    void* block = data_ ? std::realloc(data_, sizeof(T*) * size_t(capacity)) : nullptr;
    if (!block) {
      block = std::malloc(sizeof(T*) * size_t(capacity));
      if (!block) return false;
      if (data_) {
        std::memcpy(block, data_, sizeof(T*) * size_t(count_));
        std::free(data_);
      }
    }
    data_ = static_cast<T**>(block);
    capacity_ = capacity;
    return true;
  }

  // The first slot holding p is closed up; p, or null when p is null or absent.
  T* Remove(T* p) {
    if (!p) return nullptr;
    for (int i = 0; i < count_; ++i) {
      if (data_[i] != p) continue;
      RemoveAt(i);
      return p;
    }
    return nullptr;
  }

  int IndexOf(const T* p) const {
    for (int i = 0; i < count_; ++i)
      if (data_[i] == p) return i;
    return -1;
  }

  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  T* At(int i) const { return data_[i]; }

 protected:
  // Appends after growing when full; -1 when it cannot grow.
  int Append(T* p) {
    if (count_ == capacity_ && !Grow()) return -1;
    data_[count_] = p;
    return count_++;
  }
  // Inserts at index (0 .. count) after growing when full; -1 when it cannot grow.
  int InsertAt(int index, T* p) {
    if (count_ == capacity_ && !Grow()) return -1;
    std::memmove(data_ + index + 1, data_ + index, sizeof(T*) * size_t(count_ - index));
    data_[index] = p;
    ++count_;
    return index;
  }
  // Closes up the slot at index (0 .. count - 1).
  void RemoveAt(int index) {
    std::memmove(data_ + index, data_ + index + 1, sizeof(T*) * size_t(count_ - index - 1));
    --count_;
  }
  void SetCount(int n) { count_ = n; }
  // For compacting in place.
  T** Data() { return data_; }

 private:
  int capacity_ = 0;
  int step_;
  int count_ = 0;
  T** data_ = nullptr;
};

}  // namespace QB50
