// The slanted quad of a slope text, its draw, hit test and persistence.
#include "game/mesh/slope_text.h"

#include <tinyxml.h>

#include <cstdlib>

#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

void TSlopeTextObject::Build(const TQuadPicture& picture) {
  quad_.SetColourAndUv(*this, picture);
  quad_.valid = true;
  const TVec2 r0(local_[0].x, local_[0].y), r1(local_[1].x, local_[1].y);
  TVec2 tl = -picture.px * r0 - picture.py * r1;
  TVec2 tr = tl + picture.w * r0, bl = tl + picture.h * r1;
  TVec2 br = tr + bl - tl;
  // Along the parent's axes, after the object's own turn and scale; the shift follows the whole frame.
  if (hor_ != 0) {
    const float s = 0.5f * picture.frameH * value_;
    tl.x += s, tr.x += s, bl.x -= s, br.x -= s;
  } else {
    const float t = 0.5f * picture.frameW * value_;
    tl.y -= t, bl.y -= t, tr.y += t, br.y += t;
  }
  // Every corner lies at depth 0, so the projection leaves it where it is, whatever the viewer distance.
  const TVec2 position(local_[2].x, local_[2].y);
  const TVec2 corners[4] = {tl, tr, br, bl};
  for (int i = 0; i < 4; ++i) {
    TVec2 p = position + corners[i];
    if (parent_) p = p * parent_->WorldTransform();
    quad_.v[i].x = p.x, quad_.v[i].y = p.y, quad_.v[i].z = 1;
  }
  quad_.Finish();
}

void TSlopeTextObject::BuildVertices() {
  TQuadPicture picture;
  if (TextPicture(*this, &picture)) Build(picture);
}

void TSlopeTextObject::Draw() {
  TQuadPicture picture;
  if (!visible_ || !TextPicture(*this, &picture)) return;
  Build(picture);
  quad_.Draw(*this, picture.texture);
}

TSceneObject* TSlopeTextObject::HitTest(const TPoint& point, int mode) {
  TQuadPicture picture;
  if (!QuadHitAllowed(*this, TextPicture(*this, &picture), point, mode)) return nullptr;
  Build(picture);
  return quad_.Contains(point) ? this : nullptr;
}

bool TSlopeTextObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TTextObject::LoadXml(element, withChildren);
  dist_ = ReadXmlFloat(element, "dist", 1000);
  value_ = ReadXmlFloat(element, "value", 0);
  // Read from its first character on; an empty attribute is taken as absent.
  const str hor = ReadXmlString(element, "hor");
  hor_ = hor.HasText() ? std::atoi(hor.CStr()) : 1;
  return true;
}

void TSlopeTextObject::SaveState(TSaveBuffer& buffer) const {
  TTextObject::SaveState(buffer);
  buffer.WriteInt(hor_);
  buffer.WriteFloat(value_);
  buffer.WriteFloat(dist_);
}

bool TSlopeTextObject::LoadState(TSaveBuffer& buffer) {
  if (!TTextObject::LoadState(buffer)) return false;
  return buffer.ReadInt(hor_) && buffer.ReadFloat(value_) && buffer.ReadFloat(dist_);
}

}  // namespace QB50
