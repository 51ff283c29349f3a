// The engine list: walks in both directions, insertion, erasure, append and the stable sort, and the std::list
// face that the window tree uses.
#include "core/runtime/zn_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace QB50 {
namespace {

// Walks through the base-class interface: Begin and End fill in the two iterators, and Equals ends
// the loop. On an empty list they are equal at once, so the result is empty.
std::vector<int> Forward(const TZnList<int>& list) {
  std::vector<int> out;
  TZnList<int>::Iterator it, end;
  list.Begin(it);
  list.End(end);
  for (; !it.Equals(end); it.Next()) out.push_back(it.Get());
  return out;
}

// Next serves here as well, because an iterator set by RBegin steps towards the front: 1, 2, 3
// comes out as 3, 2, 1.
std::vector<int> Backward(TZnList<int>& list) {
  std::vector<int> out;
  TZnList<int>::Iterator it, end;
  list.RBegin(it);
  list.REnd(end);
  for (; !it.Equals(end); it.Next()) out.push_back(it.Get());
  return out;
}

TEST(ZnLinkList, EmptyListWalksNothingEitherWay) {
  TZnLinkList<int> list;
  TZnList<int>::Iterator b, e;
  list.Begin(b);
  list.End(e);
  EXPECT_TRUE(b.Equals(e));
  // The same two iterator objects are filled again, now for the reverse walk.
  list.RBegin(b);
  list.REnd(e);
  EXPECT_TRUE(b.Equals(e));
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_FALSE(list.IsContiguous());
}

TEST(ZnLinkList, WalksInsertsAndErases) {
  TZnLinkList<int> list;
  list.PushBack(2);
  list.PushBack(3);
  list.PushFront(1);
  EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Backward(list), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(list.Front(), 1);
  EXPECT_EQ(list.Back(), 3);

  TZnList<int>::Iterator it;
  list.Begin(it);
  it.Next();
  list.Insert(it, 7);  // before 2
  EXPECT_EQ(Forward(list), (std::vector<int>{1, 7, 2, 3}));
  TZnList<int>::Iterator copy = it;  // clones stand on the same node
  // The insertion left it standing on 2, so erasing through its clone removes 2 and not the new 7.
  // Both stood on the erased node, and neither is used again.
  list.Erase(copy);
  EXPECT_EQ(Forward(list), (std::vector<int>{1, 7, 3}));
  list.RemoveFront();
  list.RemoveBack();
  EXPECT_EQ(Forward(list), (std::vector<int>{7}));
  EXPECT_EQ(list.Count(), 1);
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
}

TEST(ZnLinkList, AppendCopiesAndLeavesTheSource) {
  TZnLinkList<int> a, b;
  a.PushBack(1);
  b.PushBack(2);
  b.PushBack(3);
  EXPECT_TRUE(a.Append(b));
  EXPECT_EQ(Forward(a), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Forward(b), (std::vector<int>{2, 3}));
}

TEST(ZnLinkList, RemovingReleasesSharedElements) {
  auto first = std::make_shared<int>(1), last = std::make_shared<int>(2);
  TZnLinkList<std::shared_ptr<int>> list;
  list.PushBack(first);
  list.PushBack(last);
  // One reference is the local's and one is the list's own copy.
  EXPECT_EQ(first.use_count(), 2);
  list.RemoveFront();
  list.RemoveBack();
  // Back to 1: removal must destroy the stored copy, not merely unlink its node.
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_EQ(last.use_count(), 1);
}

// Equal keys keep their order: pairs sort on the first member only.
struct Keyed {
  // The tag holds the position in the input, which makes the order of equal keys visible after
  // sorting.
  int key, tag;
  bool operator<(const Keyed& o) const { return key < o.key; }
};

TEST(ZnLinkList, SortIsStable) {
  TZnLinkList<Keyed> list;
  const Keyed in[] = {{0, 0}, {-1, 1}, {0, 2}, {-1, 3}};
  for (const Keyed& k : in) list.PushBack(k);
  list.Sort();
  std::vector<int> tags;
  TZnList<Keyed>::Iterator it, end;
  list.Begin(it);
  list.End(end);
  for (; !it.Equals(end); it.Next()) tags.push_back(it.Get().tag);
  // Key -1 came in with tags 1 and 3, key 0 with tags 0 and 2; each pair keeps its order, and the
  // smaller key goes first.
  EXPECT_EQ(tags, (std::vector<int>{1, 3, 0, 2}));
}

TEST(ZnLinkList, BothFacesShareTheElements) {
  TZnLinkList<int> list;
  // One element enters through each interface, so the walks below succeed only if both work on the
  // same nodes.
  list.push_back(1);
  list.PushBack(2);
  auto it = list.begin();
  ++it;
  list.insert(it, 5);  // std::list iterators stay valid across insertions
  EXPECT_EQ(*it, 2);
  EXPECT_EQ(Forward(list), (std::vector<int>{1, 5, 2}));
  EXPECT_EQ(list.Count(), int(list.size()));
  // The copy has its own nodes: dropping 1 from it leaves 5, 2 there and all three elements in the
  // original.
  TZnLinkList<int> copy = list;
  copy.RemoveFront();
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(Forward(copy), (std::vector<int>{5, 2}));
}

}  // namespace
}  // namespace QB50
