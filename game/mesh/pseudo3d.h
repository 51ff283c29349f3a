// Pseudo-3D scene objects: a picture (an image's frame or a text's rendered texture) drawn as a flat quad turned
// about two axes and projected in perspective, so that a page can swing open like a book leaf. A pseudo-3D object
// can hand its rotation down: its pseudo-3D descendants then turn by their own angles plus its.
#pragma once

#include "core/render/draw_cache.h"
#include "core/render/texture.h"
#include "game/scene/image_object.h"
#include "game/scene/text_object.h"

namespace QB50 {

// The picture a quad is built from: the pivot and size it is placed by, the size of the whole frame (a text's box,
// whose texture is drawn a pixel inside its edges), the length of the pivot that sets the viewer distance, and the
// texture with the source rectangle its coordinates come from.
struct TQuadPicture {
  float px = 0, py = 0, w = 0, h = 0;
  float frameW = 0, frameH = 0;
  float pivotLength = 0;
  TTexturePtr texture;
  TRect source;
};

// The five vertices of a drawn quad: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, 4 the centre.
struct TQuadVertices {
  T2dVertex v[5] = {};
  // False when the last build could not place the quad (a corner at or behind the viewer, or a value that is not
  // a number): such a quad draws nothing and is never hit.
  bool valid = false;

  // Colour (effective tint, alpha byte from the effective alpha) and texture coordinates of the source rectangle.
  // False, with the coordinates left alone, when there is no texture of some size.
  bool SetColourAndUv(const TSceneObject& object, const TQuadPicture& picture);
  // Vertex 4 becomes the average of the corners; valid when every value is finite.
  void Finish();
  // Four triangles around the centre, with the object's clip rectangle, texture and blend mode.
  void Draw(const TSceneObject& object, const TTexturePtr& texture) const;
  // Strictly inside: a point on an edge, or any point of a quad seen edge-on, is outside.
  bool Contains(const TPoint& point) const;
};

// The hit test's common start: mode 3 becomes the object's own; false when the object is invisible, has no
// picture, the mode is 0, or a clip rectangle leaves the point out.
bool QuadHitAllowed(const TSceneObject& object, bool hasPicture, const TPoint& point, int mode);

// The rotation state both pseudo-3D classes carry.
class TPseudo3DPart {
 public:
  static constexpr float kDefaultDistance = 1000;

  TVec2 XzRotation() const { return TVec2(block_[0], block_[1]); }
  TVec2 YzRotation() const { return TVec2(block_[2], block_[3]); }
  float Distance() const { return block_[4]; }
  void SetXz(const TVec2& pair) { block_[0] = pair.x, block_[1] = pair.y; }
  void SetYz(const TVec2& pair) { block_[2] = pair.x, block_[3] = pair.y; }
  void SetDistance(float d) { block_[4] = d; }
  // xz cosine, xz sine, yz cosine, yz sine, distance: what a linked descendant reads.
  const float* RotationBlock() const { return block_; }

  void SetRotationLink(const TSceneObject* ancestor) { linker_ = ancestor; }
  // The rotation block of the ancestor that linked self, or null. A link whose ancestor is no longer above self
  // (it was deleted, or self was moved out of its subtree) is cleared here, before anything reads through it.
  const float* RotationLink(const TSceneObject& self);
  bool IsLinked(const TSceneObject& self) { return RotationLink(self) != nullptr; }

  // Rebuilds the vertices of self's picture: turned by the effective pairs, placed at the position turned by the
  // ancestor's pairs, projected and put through the parent's world matrix.
  void BuildVertices(const TSceneObject& self, const TQuadPicture& picture);
  const TQuadVertices& Vertices() const { return quad_; }

  void SaveState(TSaveBuffer& buffer) const;
  // False when the record ends before the last field.
  bool LoadState(TSaveBuffer& buffer);
  // "dist3d", "xz_rotate" and "yz_rotate"; each pair read links the descendants of owner again.
  void LoadXml(TiXmlElement* element, TSceneObject& owner);

 private:
  float block_[5] = {1, 0, 1, 0, kDefaultDistance};
  const TSceneObject* linker_ = nullptr;
  TQuadVertices quad_;
};

// Points the rotation link of every pseudo-3D descendant of owner, reached through pseudo-3D children only, at
// owner's rotation block.
void LinkPseudo3DDescendants(const TSceneObject& owner);
// The pseudo-3D part of an object of either class (or a class derived from them), else null.
TPseudo3DPart* Pseudo3DPartOf(TSceneObject* object);

// What both pseudo-3D classes add to their base (the image object or the text object).
template <class Base>
class TPseudo3DObject : public Base {
 public:
  void Draw() override {
    TQuadPicture picture;
    if (!this->IsVisible() || !Picture(&picture) || !picture.texture) return;
    part_.BuildVertices(*this, picture);
    part_.Vertices().Draw(*this, picture.texture);
  }
  TSceneObject* HitTest(const TPoint& point, int mode) override {
    TQuadPicture picture;
    if (!QuadHitAllowed(*this, Picture(&picture), point, mode)) return nullptr;
    part_.BuildVertices(*this, picture);
    return part_.Vertices().Contains(point) ? this : nullptr;
  }

  void SetXzRotation(const TVec2& pair) {
    part_.SetXz(pair);
    LinkDescendants();
  }
  void SetYzRotation(const TVec2& pair) {
    part_.SetYz(pair);
    LinkDescendants();
  }
  void LinkDescendants() const { LinkPseudo3DDescendants(*this); }
  void BuildVertices() {
    TQuadPicture picture;
    if (Picture(&picture)) part_.BuildVertices(*this, picture);
  }
  TPseudo3DPart& Pseudo3D() { return part_; }

 protected:
  // The picture of the current frame; false without one.
  virtual bool Picture(TQuadPicture* out) const = 0;

  TPseudo3DPart part_;
};

class TPseudo3DImage : public TPseudo3DObject<TImageObject> {
 public:
  VEXO_CLASS_BUILT_ON(TPseudo3DImage, TPseudo3DObject<TImageObject>, TImageObject)

  // Links the descendants again after writing.
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  static TSceneObject* Create() { return new TPseudo3DImage; }

 protected:
  bool Picture(TQuadPicture* out) const override;
};

class TPseudo3DText : public TPseudo3DObject<TTextObject> {
 public:
  VEXO_CLASS_BUILT_ON(TPseudo3DText, TPseudo3DObject<TTextObject>, TTextObject)

  void SaveState(TSaveBuffer& buffer) const override;
  // Unlike the image, leaves the descendants unlinked until an operation here links them.
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  static TSceneObject* Create() { return new TPseudo3DText; }

 protected:
  bool Picture(TQuadPicture* out) const override;
};

// The picture of a text object: its rendered texture, placed by the pivot its draw spec carries; the viewer
// distance follows the frame's pivot, or the box pivot without a frame. False without a texture.
bool TextPicture(const TTextObject& text, TQuadPicture* out);

}  // namespace QB50
