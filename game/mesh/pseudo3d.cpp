// Building, drawing and hit testing the turned quads of the pseudo-3D objects, their rotation links, and their
// scene-file and binary persistence.
#include "game/mesh/pseudo3d.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "game/mesh/mesh_draw.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {

// The angle-sum rule on (cosine, sine) pairs.
TVec2 Combine(const TVec2& own, const TVec2& ancestor) {
  // Adds the two angles without any trigonometry: (0, 1) with (0, 1), two quarter turns, gives
  // (-1, 0), a half turn. The pair (1, 0) is angle zero and changes nothing. Pairs that are not of
  // unit length also scale the picture, as their lengths multiply.
  return TVec2(own.x * ancestor.x - own.y * ancestor.y, own.y * ancestor.x + own.x * ancestor.y);
}

// A point of the picture plane turned by the yz pair within the plane, then by the xz pair into depth (positive
// z is away from the viewer).
TVec3 Turn(const TVec2& p, const TVec2& xz, const TVec2& yz) {
  // k is the x coordinate after the turn within the plane, and the xz pair then splits it between
  // x and depth. The point (10, 0) with yz (1, 0) and xz (0, 1) ends at (0, 0, 10), so the picture
  // is seen edge-on. The xz pair never changes y.
  const float k = p.x * yz.x + p.y * yz.y;
  return TVec3(k * xz.x, p.y * yz.x - p.x * yz.y, k * xz.y);
}

}  // namespace

// ---- The quad

bool TQuadVertices::SetColourAndUv(const TSceneObject& object, const TQuadPicture& picture) {
  if (!picture.texture) return false;
  const float tw = float(picture.texture->GetWidth()), th = float(picture.texture->GetHeight());
  if (tw <= 0 || th <= 0) return false;
  const TColor& tint = object.EffectiveTint();
  const uint32_t colour = uint32_t(AlphaByte(object.EffectiveAlpha(), 255.0f)) << 24 | ColourByte(tint.r) << 16 |
                          ColourByte(tint.g) << 8 | ColourByte(tint.b);
  // Pixels become fractions of the texture: a left edge at 64 in a texture 256 wide gives 0.25.
  const float uL = float(picture.source.left) / tw, uR = float(picture.source.right) / tw;
  const float vT = float(picture.source.top) / th, vB = float(picture.source.bottom) / th;
  // The order must match the corners BuildVertices places, clockwise from the top left, with the
  // middle of the rectangle for the centre vertex.
  const float uv[5][2] = {{uL, vT}, {uR, vT}, {uR, vB}, {uL, vB}, {(uL + uR) / 2, (vT + vB) / 2}};
  for (int i = 0; i < 5; ++i) {
    v[i].color = colour;
    v[i].u = uv[i][0];
    v[i].v = uv[i][1];
  }
  return true;
}

// Needs the four corners in place and valid set beforehand, since it can only clear the flag. A
// quad already refused by the perspective step stays refused. The centre is the average of the
// projected corners, not the projection of the picture's middle.
void TQuadVertices::Finish() {
  v[4].x = (v[0].x + v[1].x + v[2].x + v[3].x) / 4;
  v[4].y = (v[0].y + v[1].y + v[2].y + v[3].y) / 4;
  v[4].z = 1;
  for (const T2dVertex& corner : v) valid = valid && std::isfinite(corner.x) && std::isfinite(corner.y);
}

void TQuadVertices::Draw(const TSceneObject& object, const TTexturePtr& texture) const {
  TRenderer* renderer = DrawingRenderer();
  if (!renderer || !valid) return;
  const TRect* clip = object.ClipRect();
  if (clip) renderer->PushClipRect(*clip);
  {
    // The inner block ends the effect's life before the clip rectangle is popped.
    TMeshEffect effect(renderer, texture, object.DrawSpec().blendMode);
    static const uint16_t kIndices[12] = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    if (effect) renderer->DrawIndexedVertices(4, TVertexSet::From2dVertices(v, 5), kIndices, 12);
  }
  if (clip) renderer->PopClipRect();
}

bool TQuadVertices::Contains(const TPoint& point) const {
  if (!valid) return false;
  const float qx = float(point.x), qy = float(point.y);
  const T2dVertex& c = v[4];
  for (int i = 0; i < 4; ++i) {
    const T2dVertex& a = v[i];
    const T2dVertex& b = v[(i + 1) % 4];
    const float ex = b.x - a.x, ey = b.y - a.y;
    // Each sign tells the side of the edge from a to b. In a square from (0, 0) to (10, 10), the
    // top edge gives -50 for the centre and -30 for the point (5, 3), so the product is positive
    // and the point passes; (5, -1) gives 10 and fails. Edge-on, s2 is 0 and nothing passes.
    const float s1 = (qx - a.x) * ey - (qy - a.y) * ex;
    const float s2 = (c.x - a.x) * ey - (c.y - a.y) * ex;
    // Same side of the edge as the centre, and not on it.
    if (!(s1 * s2 >= 0.000001f)) return false;
  }
  return true;
}

bool QuadHitAllowed(const TSceneObject& object, bool hasPicture, const TPoint& point, int mode) {
  // Resolved before the test below, so that an object whose own mode is kHitTestNone is refused
  // too.
  if (mode == kHitTestOwn) mode = object.HitTestMode();
  if (!object.IsVisible() || !hasPicture || mode == kHitTestNone) return false;
  return !object.ClipRect() || object.ClipRect()->ContainsPoint(point);
}

// ---- Rotation

const float* TPseudo3DPart::RotationLink(const TSceneObject& self) {
  if (!linker_) return nullptr;
  // Only an ancestor that is still above self is read: the walk compares addresses and touches nothing but live
  // parents, so a deleted ancestor is never reached.
  for (TSceneObject* p = self.Parent(); p; p = p->Parent()) {
    if (p != linker_) continue;
    // If the object at the linked address has no pseudo-3D part, the break leads to the clearing
    // below, just as when the walk runs out of parents.
    if (TPseudo3DPart* part = Pseudo3DPartOf(p)) return part->RotationBlock();
    break;
  }
  linker_ = nullptr;
  return nullptr;
}

void TPseudo3DPart::BuildVertices(const TSceneObject& self, const TQuadPicture& picture) {
  // Without a texture of some size the quad keeps no texture coordinates, but still has its place for hit tests.
  quad_.SetColourAndUv(self, picture);
  // Set anew for each build, because the corner loop and Finish only ever clear it; otherwise one
  // refused build would hide the quad for good.
  quad_.valid = true;
  const float* link = RotationLink(self);
  const TVec2 ancestorXz = link ? TVec2(link[0], link[1]) : TVec2(1, 0);
  const TVec2 ancestorYz = link ? TVec2(link[2], link[3]) : TVec2(1, 0);
  const TVec2 xz = Combine(XzRotation(), ancestorXz), yz = Combine(YzRotation(), ancestorYz);

  const TMat3& m = self.LocalTransform();
  const TVec2 r0(m[0].x, m[0].y), r1(m[1].x, m[1].y);
  // Corners are measured from the pivot, so the turn goes about it. With identity axes, pivot (0,
  // 25) and size 100 by 50, the corners are (0, -25), (100, -25), (100, 25) and (0, 25), and the
  // left edge is the hinge.
  const TVec2 tl = -picture.px * r0 - picture.py * r1;
  const TVec2 tr = tl + picture.w * r0, bl = tl + picture.h * r1;
  const TVec2 corners[4] = {tl, tr, tr + bl - tl, bl};
  // Only the ancestor's pairs move the position: the object's own rotation turns the picture about
  // its pivot and must not shift the pivot itself.
  const TVec3 origin = Turn(TVec2(m[2].x, m[2].y), ancestorXz, ancestorYz);

  // The distance is set again at every build and kept in the block, where linked descendants read
  // it. Without a link, a pivot length of 100 gives 500, and a pivot at the origin gives 0, which
  // means no perspective.
  block_[4] = link ? link[4] : 5 * picture.pivotLength;
  const float d = block_[4];
  const TSceneObject* parent = self.Parent();
  for (int i = 0; i < 4; ++i) {
    const TVec3 turned = Turn(corners[i], xz, yz);
    const TVec3 c(origin.x + turned.x, origin.y + turned.y, origin.z + turned.z);
    // Without a viewer distance there is no perspective; a corner at or behind the viewer has no picture.
    const float f = d == 0 ? 1.0f : 1 + c.z / d;
    // With d at 500, depth 500 gives f = 2 and halves the offset, -250 gives 0.5 and doubles it,
    // and -500 gives 0 and is refused. The negated comparison also catches a value that is not a
    // number.
    if (!(f > 0) || !std::isfinite(f)) quad_.valid = false;
    TVec2 p(c.x / f, c.y / f);
    // Projection happens in the parent's coordinates; the parent's matrix then moves the flat
    // result.
    if (parent) p = p * parent->WorldTransform();
    quad_.v[i].x = p.x, quad_.v[i].y = p.y, quad_.v[i].z = 1;
  }
  quad_.Finish();
}

void TPseudo3DPart::SaveState(TSaveBuffer& buffer) const {
  // LoadState reads in this same order, distance first. The link is not part of the record.
  buffer.WriteFloat(block_[4]);
  for (int i = 0; i < 4; ++i) buffer.WriteFloat(block_[i]);
}

bool TPseudo3DPart::LoadState(TSaveBuffer& buffer) {
  // Distance first, then the two pairs, each taken whole or not at all.
  float d = block_[4];
  if (!buffer.ReadFloat(d)) return false;
  block_[4] = d;
  for (int pair = 0; pair < 2; ++pair) {
    // Eight bytes are the two floats of a pair, checked first so that a cosine never meets an old
    // sine. Fields read before a failure keep their new values.
    if (buffer.Remaining() < 8) return false;
    buffer.ReadFloat(block_[2 * pair]);
    buffer.ReadFloat(block_[2 * pair + 1]);
  }
  return true;
}

void TPseudo3DPart::LoadXml(TiXmlElement* element, TSceneObject& owner) {
  block_[4] = ReadXmlFloat(element, "dist3d", kDefaultDistance);
  // Angles are in radians; a missing attribute gives angle zero, the pair (1, 0).
  const float xz = ReadXmlFloat(element, "xz_rotate", 0);
  SetXz(TVec2(std::cos(xz), std::sin(xz)));
  LinkPseudo3DDescendants(owner);
  const float yz = ReadXmlFloat(element, "yz_rotate", 0);
  SetYz(TVec2(std::cos(yz), std::sin(yz)));
  LinkPseudo3DDescendants(owner);
}

namespace {
// Every descendant reached points straight at linker, replacing an earlier link, so the last call
// wins. With A above B above C, linking from A and then from B leaves C on B, and C then adds B's
// own pairs only.
void LinkChildren(const TSceneObjects& children, const TSceneObject& linker) {
  for (int i = 0; i < children.Count(); ++i) {
    TSceneObject* child = children.At(i);
    // Any other class ends the walk down this branch.
    TPseudo3DPart* part = Pseudo3DPartOf(child);
    if (!part) continue;
    part->SetRotationLink(&linker);
    LinkChildren(child->Children(), linker);
  }
}
}  // namespace

void LinkPseudo3DDescendants(const TSceneObject& owner) { LinkChildren(owner.Children(), owner); }

TPseudo3DPart* Pseudo3DPartOf(TSceneObject* object) {
  if (!object) return nullptr;
  if (object->IsKindOf(TPseudo3DImage::StaticClassId())) return &static_cast<TPseudo3DImage*>(object)->Pseudo3D();
  if (object->IsKindOf(TPseudo3DText::StaticClassId())) return &static_cast<TPseudo3DText*>(object)->Pseudo3D();
  return nullptr;
}

// ---- TPseudo3DImage

bool TPseudo3DImage::Picture(TQuadPicture* out) const {
  const VexoImage* f = CurrentFrame();
  if (!f) return false;
  out->px = f->px, out->py = f->py, out->w = f->w, out->h = f->h;
  out->frameW = f->w, out->frameH = f->h;
  out->pivotLength = std::sqrt(f->px * f->px + f->py * f->py);
  // The texture may stay null while the result is true: Draw then skips the object, but a hit test
  // can still place the quad.
  if (texture_) out->texture = texture_->GetTexture();
  out->source = spec_.sourceRect;
  return true;
}

void TPseudo3DImage::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  part_.SaveState(buffer);
  LinkDescendants();
}

bool TPseudo3DImage::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer) || !part_.LoadState(buffer)) return false;
  LinkDescendants();
  return true;
}

bool TPseudo3DImage::LoadXml(TiXmlElement* element, bool withChildren) {
  // The base goes first, as the links set by the part reach only the children that exist at that
  // moment.
  TImageObject::LoadXml(element, withChildren);
  part_.LoadXml(element, *this);
  return true;
}

// ---- TPseudo3DText

bool TPseudo3DText::Picture(TQuadPicture* out) const { return TextPicture(*this, out); }

bool TextPicture(const TTextObject& text, TQuadPicture* out) {
  const TTextureWrapperRef& entry = text.TextureEntry();
  // Unlike an image, a text without a texture has no picture at all, so it cannot be hit either.
  if (!entry || !entry->GetTexture()) return false;
  const TDrawSpec& spec = text.DrawSpec();
  out->px = spec.origin.x, out->py = spec.origin.y;
  out->w = float(spec.sourceRect.right - spec.sourceRect.left);
  out->h = float(spec.sourceRect.bottom - spec.sourceRect.top);
  int boxW = 0, boxH = 0;
  text.GetBox(&boxW, &boxH);
  out->frameW = float(boxW), out->frameH = float(boxH);
  const VexoImage* f = text.CurrentFrame();
  // This pivot sets only the viewer distance; the placement above uses the origin of the draw
  // spec.
  const TVec2 pivot = f ? TVec2(f->px, f->py) : text.BoxPivot();
  out->pivotLength = std::sqrt(pivot.x * pivot.x + pivot.y * pivot.y);
  out->texture = entry->GetTexture();
  out->source = spec.sourceRect;
  return true;
}

void TPseudo3DText::SaveState(TSaveBuffer& buffer) const {
  TTextObject::SaveState(buffer);
  part_.SaveState(buffer);
}

bool TPseudo3DText::LoadState(TSaveBuffer& buffer) {
  return TTextObject::LoadState(buffer) && part_.LoadState(buffer);
}

bool TPseudo3DText::LoadXml(TiXmlElement* element, bool withChildren) {
  TTextObject::LoadXml(element, withChildren);
  part_.LoadXml(element, *this);
  return true;
}

}  // namespace QB50
