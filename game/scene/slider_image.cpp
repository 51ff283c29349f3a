// Sliders: binding their parts, knob moves by drag, by value and by clicks on the scale.
#include "game/scene/slider_image.h"

#include <tinyxml.h>

#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {

TVec2 WorldPosition(const TSceneObject* object) {
  // Row 2 of the transform holds the translation, as in TSimpleImage::LocalPoint.
  const TMat3& m = object->WorldTransform();
  return TVec2(m[2].x, m[2].y);
}

// The class id is checked before the static_cast, so a child that has the right id but another
// class yields null, like a missing one.
template <class T>
T* FindKind(TSceneObject* root, const char* id) {
  TSceneObject* found = root->Children().FindById(str(id));
  return found && found->IsKindOf(T::StaticClassId()) ? static_cast<T*>(found) : nullptr;
}

TSliderImage* SliderOf(TSceneObject* object) {
  TSceneObject* parent = object ? object->Parent() : nullptr;
  return parent && parent->IsKindOf(TSliderImage::StaticClassId()) ? static_cast<TSliderImage*>(parent) : nullptr;
}

}  // namespace

// ---- TSliderImage

bool TSliderImage::LoadXml(TiXmlElement* element, bool withChildren) {
  TInterfaceImage::LoadXml(element, withChildren);
  size_ = ReadXmlPoint(element, "size", TVec2(0, 0));
  // Must come after the base load and the size: it looks the parts up among the children and
  // copies size_ into the knob's range.
  BindParts();
  return true;
}

void TSliderImage::SaveXml(TiXmlElement* element) const {
  TInterfaceImage::SaveXml(element);
  element->SetAttribute("size", FormatXmlPair(size_.x, size_.y).CStr());
}

void TSliderImage::SaveState(TSaveBuffer& buffer) const {
  TInterfaceImage::SaveState(buffer);
  buffer.WriteFloat(size_.x);
  buffer.WriteFloat(size_.y);
}

bool TSliderImage::LoadState(TSaveBuffer& buffer) {
  if (!TInterfaceImage::LoadState(buffer)) return false;
  bool ok = buffer.ReadFloat(size_.x);
  ok = ok && buffer.ReadFloat(size_.y);
  // Runs even when the size was cut short, so the part pointers match the children just loaded.
  BindParts();
  return ok;
}

// Looks all four parts up again, and a part that is not found becomes null. The knob gets copies
// of the origin and size, so a later SetSize or a move of the slider reaches it only through
// another call.
void TSliderImage::BindParts() {
  frailbot_ = children_.FindById(str("frailbot"));
  frailtop_ = children_.FindById(str("frailtop"));
  knob_ = FindKind<TSliderKnobImage>(this, "knob");
  scalePart_ = FindKind<TSliderScaleImage>(this, "scale");
  if (knob_) {
    // Without a bottom rail the knob travels from the slider's own place.
    knob_->origin = WorldPosition(frailbot_ ? frailbot_ : this);
    knob_->range = size_;
  }
}

TVec2 TSliderImage::GetValue() const { return knob_ ? knob_->Value() : TVec2(0, 0); }

void TSliderImage::SetValue(const TVec2& value) {
  if (knob_) knob_->SetValue(value);
}

TSliderAbstractParent* TSliderImage::SliderParent() const {
  // TSliderAbstractParent is not a scene object class, so the cast has to be resolved at run time;
  // it gives null for a null or unrelated parent.
  return dynamic_cast<TSliderAbstractParent*>(parent_);
}

void TSliderImage::UpdateBars() {
  // The parent is told before the value is read, so the rails show any value its handler sets.
  if (TSliderAbstractParent* parent = SliderParent()) parent->OnSliderChanged();
  const TVec2 v = GetValue();
  if (frailtop_) {
    // The two rails split at the knob: a value of 0.3 shows the top piece over 0 to 0.3 and the
    // bottom piece over 0.3 to 1. An axis without size keeps its ranges.
    if (size_.x > 0) frailtop_->SetWidthRange(TVec2(0, v.x));
    if (size_.y > 0) frailtop_->SetHeightRange(TVec2(0, v.y));
  }
  if (frailbot_) {
    if (size_.x > 0) frailbot_->SetWidthRange(TVec2(v.x, 1));
    if (size_.y > 0) frailbot_->SetHeightRange(TVec2(v.y, 1));
  }
}

void TSliderImage::NotifyReleased() {
  if (TSliderAbstractParent* parent = SliderParent()) parent->OnSliderReleased();
}

// ---- TSliderKnobImage

void TSliderKnobImage::MoveTo(const TVec2& world) {
  // World minus local position is the offset to keep. A knob at world (120, 40) and local (20, 0)
  // has the offset (100, 40), so moving it to (150, 40) sets local (50, 0). No clamping happens
  // here; the drag and scale handlers clamp first.
  const TVec2 here = WorldPosition(this);
  SetPosition(TVec2(world.x - (here.x - position_.x), world.y - (here.y - position_.y)));
  // With origin 100 and range 200, world 150 gives 0.25. An axis without range reads 0 instead of
  // dividing by zero.
  value_.x = range.x > 0 ? (world.x - origin.x) / range.x : 0;
  value_.y = range.y > 0 ? (world.y - origin.y) / range.y : 0;
}

void TSliderKnobImage::SetValue(const TVec2& value) {
  MoveTo(TVec2(origin.x + range.x * value.x, origin.y + range.y * value.y));
  // Stored again because MoveTo derives the value by division, which can round, and zeroes an axis
  // without range.
  value_ = value;
  if (TSliderImage* slider = SliderOf(this)) slider->UpdateBars();
}

TVec2 TSliderKnobImage::Clamp(const TVec2& p) const {
  // With lo 100 and span 200, 50 becomes 100 and 350 becomes 300. A zero span pins the axis to lo,
  // which keeps a one-axis slider on its line.
  auto clamp = [](float v, float lo, float span) { return v <= lo ? lo : v > lo + span ? lo + span : v; };
  return TVec2(clamp(p.x, origin.x, range.x), clamp(p.y, origin.y, range.y));
}

bool TSliderKnobImage::OnMouseDown(const TPoint& point) {
  TInterfaceImage::OnMouseDown(point);
  if (scene_) scene_->BeginDrag(this);
  return true;
}

bool TSliderKnobImage::DragOver(const TPoint& p, TSceneObject* other) {
  MoveTo(Clamp(TVec2(float(p.x), float(p.y))));
  // The bars and the parent are updated before the drag handlers run, so these already see the new
  // value.
  if (TSliderImage* slider = SliderOf(this)) slider->UpdateBars();
  // The object under the knob is asked only when the knob's own handler declines; DragOn uses the
  // same order.
  if (!OnDragOver(p, other) && other) other->OnDragOver(p, this);
  return false;
}

bool TSliderKnobImage::DragOn(const TPoint& p, TSceneObject* other) {
  // The slider's parent hears of the release before any drop handler runs.
  if (TSliderImage* slider = SliderOf(this)) slider->NotifyReleased();
  if (!OnDragOn(p, other) && other) other->OnDragOn(p, this);
  return false;
}

// ---- TSliderScaleImage

bool TSliderScaleImage::OnMouseDown(const TPoint& point) {
  TSliderImage* slider = SliderOf(this);
  TSliderKnobImage* knob = slider ? FindKind<TSliderKnobImage>(slider, "knob") : nullptr;
  // The press is reported as handled even when there is no knob to move.
  if (!knob) return true;
  const TVec2& o = knob->origin;
  const TVec2& size = slider->Size();
  auto clamp = [](float v, float lo, float span) { return v <= lo ? lo : v > lo + span ? lo + span : v; };
  // The knob jumps to the pressed point, limited to its travel. The start comes from the knob and
  // the length from the slider's size.
  knob->MoveTo(TVec2(clamp(float(point.x), o.x, size.x), clamp(float(point.y), o.y, size.y)));
  slider->UpdateBars();
  // A press on the scale is a complete move, so the release is reported at once, after the change.
  slider->NotifyReleased();
  return true;
}

}  // namespace QB50
