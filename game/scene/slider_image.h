// Scroll bars made of scene objects: a slider with a draggable knob, a clickable scale and two rail pieces that
// fill up to and from the knob, reporting to its parent through TSliderAbstractParent.
#pragma once

#include "game/scene/interface_image.h"

namespace QB50 {

class TSliderKnobImage;
class TSliderScaleImage;

// What a slider tells its parent.
class TSliderAbstractParent {
 public:
  virtual ~TSliderAbstractParent() = default;
  virtual void OnSliderChanged() = 0;
  virtual void OnSliderReleased() = 0;
};

class TSliderImage : public TInterfaceImage {
 public:
  VEXO_CLASS(TSliderImage, TInterfaceImage)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void Draw() override { TSceneObject::Draw(); }

  void BindParts();
  TVec2 GetValue() const;
  void SetValue(const TVec2& value);
  // Fills the rails up to and from the knob and tells the parent.
  void UpdateBars();
  void NotifyReleased();
  // The parent as a slider parent, or null.
  TSliderAbstractParent* SliderParent() const;

  TSliderKnobImage* Knob() const { return knob_; }
  TSliderScaleImage* ScalePart() const { return scalePart_; }
  const TVec2& Size() const { return size_; }
  void SetSize(const TVec2& size) { size_ = size; }

 private:
  TSceneObject* frailtop_ = nullptr;
  TSceneObject* frailbot_ = nullptr;
  TSliderKnobImage* knob_ = nullptr;
  TSliderScaleImage* scalePart_ = nullptr;
  TVec2 size_;
};

class TSliderKnobImage : public TInterfaceImage {
 public:
  VEXO_CLASS(TSliderKnobImage, TInterfaceImage)

  bool OnMouseDown(const TPoint& point) override;
  bool DragOn(const TPoint& p, TSceneObject* other) override;
  bool DragOver(const TPoint& p, TSceneObject* other) override;

  // Places the knob's world position at the point and reads the value from there.
  void MoveTo(const TVec2& world);
  void SetValue(const TVec2& value);
  // Clamped per axis into [origin, origin + range].
  TVec2 Clamp(const TVec2& world) const;

  const TVec2& Value() const { return value_; }
  TVec2 range;
  TVec2 origin;

 private:
  TVec2 value_;
};

class TSliderScaleImage : public TImageObject {
 public:
  VEXO_CLASS(TSliderScaleImage, TImageObject)

  bool OnMouseDown(const TPoint& point) override;
};

}  // namespace QB50
