// The engine's list interface with polymorphic iterators, and its doubly linked implementation. Sprite
// children, window children and overlays, and the 3D model collections are kept in these lists. The linked
// list is also a std::list, whose iterators survive insertions and the erasure of other entries (the window
// walks rely on that).
#pragma once

#include <cassert>
#include <list>
#include <memory>

namespace QB50 {

// The order that Sort uses: the element type's less-than, unless a specialisation says otherwise (sprites
// sort by layer).
template <class T>
struct TZnListLess {
  bool operator()(const T& a, const T& b) const { return a < b; }
};

template <class T>
class TZnList {
 public:
  // The abstract iterator; a list makes them on the heap and hands them out inside an Iterator handle.
  class TIteratorData {
   public:
    virtual TIteratorData* Clone() const = 0;
    virtual ~TIteratorData() = default;
    virtual const T& Get() const = 0;
    virtual T& Get() = 0;
    virtual void Next() = 0;
    virtual void Prev() = 0;
    virtual bool Equals(const TIteratorData& other) const = 0;
  };

  // Owns one iterator; copying clones it.
  class Iterator {
   public:
    Iterator() = default;
    explicit Iterator(TIteratorData* data) : data_(data) {}
    Iterator(const Iterator& other) : data_(other.data_ ? other.data_->Clone() : nullptr) {}
    Iterator(Iterator&&) noexcept = default;
    Iterator& operator=(const Iterator& other) {
      if (this != &other) data_.reset(other.data_ ? other.data_->Clone() : nullptr);
      return *this;
    }
    Iterator& operator=(Iterator&&) noexcept = default;

    T& Get() { return data_->Get(); }
    const T& Get() const { return data_->Get(); }
    void Next() { data_->Next(); }
    void Prev() { data_->Prev(); }
    bool Equals(const Iterator& other) const { return data_->Equals(*other.data_); }
    TIteratorData* Data() const { return data_.get(); }

   private:
    std::unique_ptr<TIteratorData> data_;
  };

  virtual T& Front() {
    Iterator it;
    Begin(it);
    return it.Get();
  }
  virtual T& Back() {
    Iterator it;
    End(it);
    it.Prev();
    return it.Get();
  }
  virtual void Begin(Iterator& out) const = 0;
  virtual void Begin(Iterator& out) = 0;
  virtual void End(Iterator& out) const = 0;
  virtual void End(Iterator& out) = 0;
  virtual void RBegin(Iterator& out) const = 0;
  virtual void RBegin(Iterator& out) = 0;
  virtual void REnd(Iterator& out) const = 0;
  virtual void REnd(Iterator& out) = 0;
  virtual bool Insert(const Iterator& before, const T& value) = 0;
  virtual bool IsEmpty() const = 0;
  virtual bool PushBack(const T& value) = 0;
  virtual bool PushFront(const T& value) = 0;
  virtual bool RemoveBack() = 0;
  virtual bool RemoveFront() = 0;
  virtual bool Erase(const Iterator& at) = 0;
  virtual bool Clear() = 0;
  virtual bool Sort() = 0;
  virtual bool Append(const TZnList& other) {
    Iterator it, end;
    other.Begin(it);
    other.End(end);
    for (; !it.Equals(end); it.Next())
      if (!PushBack(it.Get())) return false;
    return true;
  }
  virtual int Count() const = 0;
  // Whether the elements lie in one contiguous block (the vector list).
  virtual bool IsContiguous() const = 0;
  virtual ~TZnList() = default;
};

template <class T>
class TZnLinkList : public TZnList<T>, public std::list<T> {
 public:
  using Base = TZnList<T>;
  using Iterator = typename Base::Iterator;
  using TIteratorData = typename Base::TIteratorData;
  using Node = typename std::list<T>::iterator;

  class TZnLinkListIter : public TIteratorData {
   public:
    TZnLinkListIter(const TZnLinkList* list, Node node) : list_(list), node_(node) {}
    TIteratorData* Clone() const override { return new TZnLinkListIter(list_, node_); }
    const T& Get() const override { return *node_; }
    T& Get() override { return *node_; }
    void Next() override { ++node_; }
    void Prev() override { --node_; }
    bool Equals(const TIteratorData& other) const override {
      auto* o = dynamic_cast<const TZnLinkListIter*>(&other);
      return o && o->list_ == list_ && o->node_ == node_;
    }
    Node GetNode() const { return node_; }

   private:
    const TZnLinkList* list_;
    Node node_;
  };

  // Stands on the node after the element it reads, like std::reverse_iterator.
  class TZnLinkListReverseIter : public TIteratorData {
   public:
    TZnLinkListReverseIter(const TZnLinkList* list, Node node) : list_(list), node_(node) {}
    TIteratorData* Clone() const override { return new TZnLinkListReverseIter(list_, node_); }
    const T& Get() const override { return *std::prev(node_); }
    T& Get() override { return *std::prev(node_); }
    void Next() override { --node_; }
    void Prev() override { ++node_; }
    bool Equals(const TIteratorData& other) const override {
      auto* o = dynamic_cast<const TZnLinkListReverseIter*>(&other);
      return o && o->list_ == list_ && o->node_ == node_;
    }
    Node GetNode() const { return std::prev(node_); }

   private:
    const TZnLinkList* list_;
    Node node_;
  };

  using std::list<T>::list;
  TZnLinkList() = default;

  void Begin(Iterator& out) const override { out = Iterator(new TZnLinkListIter(this, Items().begin())); }
  void Begin(Iterator& out) override { out = Iterator(new TZnLinkListIter(this, Items().begin())); }
  void End(Iterator& out) const override { out = Iterator(new TZnLinkListIter(this, Items().end())); }
  void End(Iterator& out) override { out = Iterator(new TZnLinkListIter(this, Items().end())); }
  void RBegin(Iterator& out) const override { out = Iterator(new TZnLinkListReverseIter(this, Items().end())); }
  void RBegin(Iterator& out) override { out = Iterator(new TZnLinkListReverseIter(this, Items().end())); }
  void REnd(Iterator& out) const override { out = Iterator(new TZnLinkListReverseIter(this, Items().begin())); }
  void REnd(Iterator& out) override { out = Iterator(new TZnLinkListReverseIter(this, Items().begin())); }

  bool Insert(const Iterator& before, const T& value) override {
    Items().insert(NodeOf(before), value);
    return true;
  }
  bool IsEmpty() const override { return Items().empty(); }
  bool PushBack(const T& value) override {
    Items().push_back(value);
    return true;
  }
  bool PushFront(const T& value) override {
    Items().push_front(value);
    return true;
  }
  bool RemoveBack() override {
    assert(!Items().empty());
    Items().pop_back();
    return true;
  }
  bool RemoveFront() override {
    assert(!Items().empty());
    Items().pop_front();
    return true;
  }
  bool Erase(const Iterator& at) override {
    Items().erase(NodeOf(at));
    return true;
  }
  bool Clear() override {
    Items().clear();
    return true;
  }
  // std::list::sort is a stable merge sort.
  bool Sort() override {
    Items().sort(TZnListLess<T>());
    return true;
  }
  int Count() const override { return int(Items().size()); }
  bool IsContiguous() const override { return false; }

 private:
  // Iterators of a const list walk the same nodes; the list hands out mutable nodes either way.
  std::list<T>& Items() const { return const_cast<std::list<T>&>(static_cast<const std::list<T>&>(*this)); }
  static Node NodeOf(const Iterator& it) {
    if (auto* f = dynamic_cast<TZnLinkListIter*>(it.Data())) return f->GetNode();
    return static_cast<TZnLinkListReverseIter*>(it.Data())->GetNode();
  }
};

}  // namespace QB50
