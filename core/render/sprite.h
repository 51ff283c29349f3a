// Sprites: the nodes of the 2D scene graph. A sprite draws its texture under its local draw spec composed
// with its parent's, and draws, measures and hit-tests its children with it.
#pragma once

#include <memory>

#include "core/render/texture.h"
#include "core/runtime/zn_list.h"
#include "core/resources/asset.h"
#include "core/runtime/maths.h"

namespace QB50 {

class TSprite;
using TSpritePtr = std::shared_ptr<TSprite>;

// Sprites in a child list sort by layer (signed), keeping the order of equal layers.
template <>
struct TZnListLess<TSpritePtr> {
  bool operator()(const TSpritePtr& a, const TSpritePtr& b) const;
};

class TSprite : public std::enable_shared_from_this<TSprite> {
 public:
  // The only way sprites are made: they are always held through shared pointers.
  static TSpritePtr Create(int layer, const TTexturePtr& texture = TTexturePtr());

  static void GetClassId();
  virtual const char* GetClassName() const { return "TSprite"; }
  virtual bool IsKindOf(TClassId classId) const { return classId == &TSprite::GetClassId; }
  virtual bool IsA(TClassId classId) const { return classId == &TSprite::GetClassId; }
  virtual ~TSprite();
  TSprite(const TSprite&) = delete;
  TSprite& operator=(const TSprite&) = delete;

  // depth 0 handles the sprite alone, n reaches n levels of descendants, a negative depth the whole tree.
  virtual void Draw(const TDrawSpec& parentSpec, int depth);
  virtual bool RemoveChild(const TSpritePtr& child);
  virtual TRect& GetBounds(TRect& out, const TDrawSpec& parentSpec, int depth);
  // A negative alpha threshold tests the bounding rectangle only.
  virtual bool HitTest(const TPoint& point, const TDrawSpec& parentSpec, int alphaThreshold, int depth);
  virtual void SetTexture(const TTexturePtr& texture) { texture_ = texture; }
  virtual void SortChildren() { children_->Sort(); }
  virtual void DrawSelf(const TDrawSpec& spec);

  // Appends a child and makes this sprite its parent; callers sort when they need the layer order.
  void AddChild(const TSpritePtr& child);
  TZnLinkList<TSpritePtr>& GetChildren() { return *children_; }
  TSprite* GetParent() const { return parent_; }
  const TTexturePtr& GetTexture() const { return texture_; }
  // The local spec composed with a parent's (transforms, alpha, flips and blend mode inherit).
  TDrawSpec Compose(const TDrawSpec& parentSpec) const;

  static int GetLiveCount();
  // The shared 4 x 4 target of the pixel test; empty until the first pixel test and after the last sprite.
  static TTexturePtr GetHitTestTarget();

  bool visible = true;
  int layer;
  TDrawSpec localSpec;

 protected:
  explicit TSprite(int layer);

 private:
  std::weak_ptr<TSprite> self_;
  TSprite* parent_ = nullptr;
  TTexturePtr texture_;
  std::unique_ptr<TZnLinkList<TSpritePtr>> children_;
};

}  // namespace QB50
