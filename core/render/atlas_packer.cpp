// The atlas page packer: split-tree insertion and page sizing.
#include "core/render/atlas_packer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace QB50 {

// Deletes the whole subtree by recursion; on an unsplit node both children are null and delete
// does nothing. The images are only pointed to and are not deleted.
TPackNode::~TPackNode() {
  delete first;
  delete second;
}

void TPackNode::Split(bool vertical, uint32_t cut) {
  // The row or column at the cut belongs to neither part: it keeps neighbouring images from bleeding into
  // each other under bilinear filtering.
  int32_t c = static_cast<int32_t>(cut);
  // Cutting a node that spans 0 to 100 at 30 gives 0 to 30 and 31 to 100. Insert passes a cut
  // smaller than the side, so the second part can shrink to nothing but not below.
  if (vertical) {
    first = new TPackNode(left, top, left + c, bottom);
    second = new TPackNode(left + c + 1, top, right, bottom);
  } else {
    first = new TPackNode(left, top, right, top + c);
    second = new TPackNode(left, top + c + 1, right, bottom);
  }
}

// Cuts the node until a part matches the image exactly, then writes that part's rectangle into the
// image. A rotatable 60 x 20 image in an empty 100 x 100 page is cut off at x = 60 first, then the
// 60 x 100 part at y = 20, and the 60 x 20 part is filled.
TPackNode* TPackNode::Insert(TImageInfo& img) {
  TPackNode* n = this;
  for (;;) {
    const uint32_t w = img.Width(), h = img.Height();
    const uint32_t nw = uint32_t(n->right - n->left), nh = uint32_t(n->bottom - n->top);
    const uint32_t longer = w >= h ? w : h, shorter = w >= h ? h : w;
    if (!img.noRotate) {
      if (longer > nw && longer > nh) return nullptr;
    } else if (w > nw || h > nh) {
      return nullptr;
    }
    if (n->first) {
      if (TPackNode* r = n->first->Insert(img)) return r;
      return n->second->Insert(img);
    }
    if (n->image) return nullptr;
    if (w == nw && h == nh) {
      n->image = &img;
      img.left = n->left, img.top = n->top, img.right = n->right, img.bottom = n->bottom;
      return n;
    }
    bool vertical;
    uint32_t cut;
    if (img.noRotate) {
      // Cuts along the direction with more room to spare: 30 x 20 in 100 x 50 leaves 70 and 30, so
      // the vertical cut at 30 comes first.
      vertical = nw - w > nh - h;
      cut = vertical ? w : h;
    } else {
      if (w == nh && h == nw) {
        n->image = &img;
        img.rotated = true;
        img.left = n->left, img.top = n->top, img.right = n->right, img.bottom = n->bottom;
        return n;
      }
      if (nw == longer) {
        vertical = false, cut = shorter;
      } else if (nh == longer) {
        vertical = true, cut = shorter;
      } else {
        cut = longer;
        // Prefers a side of which the image's longer side fills more than six tenths, the width
        // before the height: 70 in 100 qualifies, since 60 < 70. If neither does, the node's
        // longer side is cut.
        if (nw > longer && nw * 6 / 10 < longer)
          vertical = true;
        else if (nh > longer && nh * 6 / 10 < longer)
          vertical = false;
        else
          vertical = nw >= nh;
      }
    }
    // The test at the top looks only at the longer side. A rotatable 100 x 40 image passes it in a
    // 100 x 30 node, but its cut at 40 exceeds the height and is refused here.
    if (cut > (vertical ? nw : nh)) return nullptr;
    n->Split(vertical, cut);
    n = n->first;
  }
}

void TPackNode::CollectPlaced(std::vector<TImageInfo*>& out) const {
  for (const TPackNode* n = this; n; n = n->second) {
    if (n->image) out.push_back(n->image);
    if (n->first) n->first->CollectPlaced(out);
  }
}

namespace {

std::pair<int32_t, int32_t> SortKey(const TImageInfo* r) {
  int32_t w = r->right - r->left, h = r->bottom - r->top;
  if (r->noRotate) return {h, w};
  return w >= h ? std::make_pair(w, h) : std::make_pair(h, w);
}

}  // namespace

bool ImageInfoLess(const TImageInfo* a, const TImageInfo* b) { return SortKey(a) < SortKey(b); }

int PackImages(const TRect& page, std::vector<TImageInfo*>& list) {
  TPackNode root(page.left, page.top, page.right, page.bottom);
  std::vector<TImageInfo*> todo = list;
  std::sort(todo.begin(), todo.end(), ImageInfoLess);
  std::vector<TImageInfo*> misfits;
  while (!todo.empty()) {
    TImageInfo* record = todo.back();
    todo.pop_back();
    if (!root.Insert(*record)) misfits.push_back(record);
  }
  // The tree is gone when this function returns; the positions live on in the records, where
  // Insert wrote them.
  list.clear();
  root.CollectPlaced(list);
  int count = static_cast<int>(list.size());
  list.insert(list.end(), misfits.begin(), misfits.end());
  return count;
}

bool ExceedsAtlasPage(const TImageInfo& image, int maxSize) {
  uint32_t m = uint32_t(maxSize), w = image.Width(), h = image.Height();
  if (image.noRotate) return w > m || h > m;
  return std::max(w, h) > m;
}

TPageLayout LayoutAtlasPage(std::vector<TImageInfo*>& list, int maxSize, const std::function<bool()>& stop) {
  uint32_t area = 0, largest = 0;
  for (const TImageInfo* r : list) {
    area += r->Width() * r->Height();
    largest = std::max({largest, r->Width(), r->Height()});
  }
  const uint32_t m = uint32_t(maxSize);
  uint32_t s = uint32_t(std::sqrt(double(area)) + 0.5);
  uint32_t width = std::max(largest, s);
  uint32_t height = width ? area / width : 0;
  // Rounds the width up to a power of two. An area of 15000 has a rounded root of 122, which gives
  // a width of 128 and a height of 15000 / 128 = 117.
  if (width & (width - 1)) {
    uint32_t p = 2;
    while (p < width) p <<= 1;
    width = p;
    height = area / width;
  }
  if (width > m) width = height = m;
  width = std::max(width, 32u);
  height = std::max(height, 32u);

  TPageLayout layout;
  for (;;) {
    layout.placed = PackImages(TRect(0, 0, int32_t(width), int32_t(height)), list);
    if (layout.placed == static_cast<int>(list.size()) || height >= m) break;
    // Twelve steps double a side.
    uint32_t& side = width <= height ? width : height;
    // The shorter side grows: 128 x 117 becomes 128 x 124, then 128 x 131, then 136 x 131. From 32
    // upward each step gains at least a pixel until the limit is reached, so the loop ends.
    side = std::min(uint32_t(double(side) * 1.0594630943592953 + 0.5), m);
    // A turned record has its sides exchanged, so Width() would give the image's height on the
    // next try. Swapping the axes restores the size, and the flag must be cleared because Insert
    // only sets it.
    for (TImageInfo* r : list) {
      if (!r->rotated) continue;
      std::swap(r->left, r->top);
      std::swap(r->right, r->bottom);
      r->rotated = false;
    }
    if (stop && stop()) break;
  }
  layout.width = int(width);
  layout.height = int(height);
  return layout;
}

}  // namespace QB50
