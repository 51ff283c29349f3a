// The slider: a rail drawn from three textures and a draggable knob that sets a value between 0 and 1. It
// reports to its parent with the slider messages, each naming the slider. Scripts make it as "Slider".
#pragma once

#include <memory>

#include "core/ui/window.h"

namespace QB50 {

class TImage;
class TTexture;
using TTexturePtr = std::shared_ptr<TTexture>;

class TSlider : public TWindow {
 public:
  TSlider();
  ~TSlider() override;

  static void* ClassId();
  static TSlider* Cast(TWindow* window);

  const char* GetClassName() const override { return "TSlider"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TSlider::ClassId || TWindow::IsKindOf(id); }
  void Init(TWindowStyle& style) override;
  void Draw() override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseLeave() override;

  float GetValue() const { return value_; }
  // Held to [0, 1]; unless silent the parent hears of it.
  void SetValue(float value, bool silent);
  void SetRail(const TTexturePtr& top, const TTexturePtr& middle, const TTexturePtr& bottom);
  void SetKnobImages(const TTexturePtr& picture, const TTexturePtr& hover);
  void UpdateSize();
  void UpdateKnobPosition();

  bool IsHorizontal() const { return horizontal_; }
  bool IsDragging() const { return dragging_; }
  TImage* GetKnob() const { return knob_; }

 private:
  void ShowKnob(bool hover);
  void Notify(int type);
  bool InKnob(const TPoint& p) const;

  bool dragging_ = false;
  TImage* knob_;
  bool knobOwned_ = true;  // until the knob joins the children
  TTexturePtr knobPicture_, knobHover_;
  TTexturePtr railTop_, railMiddle_, railBottom_;
  float value_ = 0;
  float scale_ = 1;
  int offset_ = 0;
  int thickness_ = 0;
  TPoint grab_;
  bool horizontal_ = false;
  bool initialised_ = false;
};

}  // namespace QB50
