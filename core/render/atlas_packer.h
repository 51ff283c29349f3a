// Geometry of the texture atlas pages: a binary split tree that places image rectangles largest first, with a
// one-pixel gap between neighbours, and the page-sizing rule that grows a page until everything fits.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/runtime/maths.h"

namespace QB50 {

// One image to place. Before packing (0, 0, w, h); after placement the page rectangle it occupies.
class TImageInfo {
 public:
  virtual ~TImageInfo() = default;

  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool rotated = false;   // placed turned by 90 degrees: the rectangle's width is the image's height
  bool noRotate = false;  // may not be turned

  uint32_t Width() const { return uint32_t(right - left); }
  uint32_t Height() const { return uint32_t(bottom - top); }
};

// A node of the split tree; it owns its children. An image only ever fills an unsplit node exactly.
class TPackNode {
 public:
  TPackNode(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
  ~TPackNode();
  TPackNode(const TPackNode&) = delete;
  TPackNode& operator=(const TPackNode&) = delete;

  // The node that now holds the image, or null when it does not fit in this subtree.
  TPackNode* Insert(TImageInfo& image);
  // Appends the placed images of the subtree: a node's own image, then its first, then its second subtree.
  void CollectPlaced(std::vector<TImageInfo*>& out) const;

  int32_t left, top, right, bottom;
  TPackNode* first = nullptr;   // the left or top part after a split
  TPackNode* second = nullptr;
  TImageInfo* image = nullptr;

 private:
  void Split(bool vertical, uint32_t cut);
};

// Largest last: rotatable images by (longer side, shorter side), others by (height, width).
bool ImageInfoLess(const TImageInfo* a, const TImageInfo* b);

// Packs into one page: reorders list with the placed records first (tree order), then the misfits, and
// returns the number placed.
int PackImages(const TRect& page, std::vector<TImageInfo*>& list);

// Chooses the size of the next page for the records of list (up to maxSize a side, growing by 2^(1/12) per
// try) and packs them; the first `placed` records of list go on it. stop, polled between tries, ends the
// search early (placed is then what the last try gave). Records that can never fit must be removed first.
struct TPageLayout {
  int width = 0;
  int height = 0;
  int placed = 0;
};
TPageLayout LayoutAtlasPage(std::vector<TImageInfo*>& list, int maxSize, const std::function<bool()>& stop);

// True when the record could not be placed even on a maxSize x maxSize page.
bool ExceedsAtlasPage(const TImageInfo& image, int maxSize);

}  // namespace QB50
