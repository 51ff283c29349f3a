// Sliders.
#include "core/ui/slider.h"

#include <algorithm>
#include <cstdlib>

#include <lua.hpp>

#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/runtime/message.h"
#include "core/ui/image.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_style.h"

namespace QB50 {
namespace {

// Builds a slider from a style table and turns mouse input into a value from 0 to 1. The knob is a
// child image window, while Draw paints the rail from up to three textures. A press on the knob
// starts a drag, each move during it goes through SetValue, which also moves the knob, and the
// release ends it; Notify tells the parent. The rail and knob image setters finish with
// UpdateSize, because the thickness depends on both.
TTexturePtr LoadTexture(const str& name) { return name.IsEmpty() ? TTexturePtr() : TTexture::Get(name); }

}  // namespace

TSlider::TSlider() : knob_(new TImage(true)) {}

// The knob is deleted here only if it never joined the children; after AddChild, deleting it here
// too would free it twice.
TSlider::~TSlider() {
  if (knobOwned_) delete knob_;
}

// The function's address serves as the class id in IsKindOf and Cast; calling it makes a new
// slider.
void* TSlider::ClassId() { return static_cast<TWindow*>(new TSlider()); }

TSlider* TSlider::Cast(TWindow* window) {
  return window && window->IsKindOf(&TSlider::ClassId) ? static_cast<TSlider*>(window) : nullptr;
}

void TSlider::Init(TWindowStyle& style) {
  TWindow::Init(style);
  // A repeated Init reruns only the base part, so the value, images and orientation set since then
  // survive.
  if (initialised_) return;
  initialised_ = true;
  const int w = style.GetInt("w", 0);
  const int h = style.GetInt("h", 0);
  if (style.Lookup("hslider", true)) {
    // A successful Lookup leaves the value on the Lua stack, so it is popped before GetBool reads
    // the key again.
    lua_pop(style.State(), 1);
    horizontal_ = style.GetBool("hslider", false);
  } else {
    // Without "hslider" the shape decides: 200 by 20 is horizontal, while a square is vertical.
    horizontal_ = h < w;
  }
  const str railTop = style.GetString("railtop");
  const str railMid = style.GetString("railmid");
  const str railBot = style.GetString("railbot");
  const str knob = style.GetString("sliderimage");
  const str knobHover = style.GetString("sliderrollimage");
  const str name = style.GetString("name");
  const float scale = float(style.GetNumber("scale", 1.0));
  offset_ = style.GetInt("yoffset", 0);
  const float value = float(style.GetNumber("value", 0.0));

  // Silent, so the parent gets no change message while the slider is still being set up and has no
  // name yet.
  SetValue(value, true);
  const TTexturePtr picture = LoadTexture(knob), hover = LoadTexture(knobHover);
  const TTexturePtr top = LoadTexture(railTop), middle = LoadTexture(railMid), bottom = LoadTexture(railBot);
  SetName(name);
  // Must come before SetRail and SetKnobImages, which both use scale_.
  scale_ = scale;
  SetRail(top, middle, bottom);
  SetKnobImages(picture, hover);
  UpdateKnobPosition();
  if (knob_ && knob_->GetParent() == nullptr) {
    AddChild(knob_, true);
    knobOwned_ = false;
    UpdateSize();
  }
}

void TSlider::SetValue(float value, bool silent) {
  value_ = std::clamp(value, 0.0f, 1.0f);
  if (!knob_) return;
  UpdateKnobPosition();
  if (!silent) Notify(kSliderValChanged);
}

void TSlider::Notify(int type) {
  if (TWindow* parent = GetParent()) parent->SendMessage(new TMessage(type, GetName(), parent));
}

void TSlider::SetRail(const TTexturePtr& top, const TTexturePtr& middle, const TTexturePtr& bottom) {
  railTop_ = top;
  railMiddle_ = middle;
  railBottom_ = bottom;
  UpdateSize();
}

void TSlider::SetKnobImages(const TTexturePtr& picture, const TTexturePtr& hover) {
  knobPicture_ = picture;
  knobHover_ = hover;
  if (knob_) {
    knob_->SetImage(picture, scale_);
    if (knob_->GetParent() == nullptr) {
      AddChild(knob_, true);
      knobOwned_ = false;
    }
  }
  UpdateSize();
}

void TSlider::UpdateSize() {
  int thickness = 0;
  for (const TTexturePtr* t : {&railTop_, &railMiddle_, &railBottom_})
    if (*t) thickness = std::max(thickness, int(scale_ * float((*t)->GetWidth())));
  // The knob is not turned with the rail, so its height counts across a horizontal slider. With a
  // 12 wide rail, a 20 wide knob and an offset of -3, a vertical slider at scale 1 becomes 23
  // thick.
  if (knob_)
    thickness = std::max(thickness, std::abs(offset_) + (horizontal_ ? knob_->GetHeight() : knob_->GetWidth()));
  thickness_ = thickness;
  if (horizontal_)
    SetSize(GetWidth(), thickness);
  else
    SetSize(thickness, GetHeight());
}

// The knob travels the slider's length less its own, so it stays inside at both ends: at value
// 0.5, a 200 wide slider with a 20 wide knob puts it at 90.
void TSlider::UpdateKnobPosition() {
  if (!knob_) return;
  if (horizontal_)
    knob_->SetPosition(int(value_ * float(GetWidth() - knob_->GetWidth())), offset_);
  else
    knob_->SetPosition(offset_, int(value_ * float(GetHeight() - knob_->GetHeight())));
}

void TSlider::Draw() {
  Begin2dGuard guard;
  if (!guard.IsBegun()) return;
  const int length = horizontal_ ? GetWidth() : GetHeight();
  const int cross = horizontal_ ? GetHeight() : GetWidth();
  const int topLength = railTop_ ? railTop_->GetHeight() : 0;
  const int bottomLength = railBottom_ ? railBottom_->GetHeight() : 0;
  // Stretches a texture's height over along pixels of the rail from start, and centres its width
  // across the slider.
  auto segment = [&](const TTexturePtr& t, int start, int along) {
    if (!t || along <= 0 || t->GetHeight() <= 0) return;
    const float stretch = float(along) / float(t->GetHeight());
    const float crossOffset = float((cross - t->GetWidth()) / 2);
    TDrawSpec spec(TVec2(0, 0), 1.0f, 1.0f, 8);
    if (horizontal_) {
      // A quarter turn clockwise: the texture's height runs along the rail, its top at the rail's end.
      spec.transform = TMat3(0, 1, 0, -stretch, 0, 0, float(start + along), crossOffset, 1);
    } else {
      spec.transform = TMat3(1, 0, 0, 0, stretch, 0, crossOffset, float(start), 1);
    }
    t->Draw(spec);
  };
  segment(railTop_, 0, topLength);
  // The middle takes what the end pieces leave. On a length of 30 with ends of 20 each that is
  // -10, so segment skips it and the ends overlap.
  segment(railMiddle_, topLength, length - topLength - bottomLength);
  segment(railBottom_, length - bottomLength, bottomLength);
}

bool TSlider::InKnob(const TPoint& p) const { return knob_ && knob_->GetWindowRect().ContainsPoint(p); }

void TSlider::ShowKnob(bool hover) {
  if (knob_) knob_->SetImage(hover ? knobHover_ : knobPicture_, scale_);
}

bool TSlider::OnMouseDown(const TPoint& p) {
  if (!knob_) return false;
  const TRect& k = knob_->GetWindowRect();
  if (InKnob(p)) {
    // Keeps where in the knob the press fell, so that the knob does not jump to the pointer when
    // the drag begins.
    grab_ = TPoint(p.x - k.left, p.y - k.top);
    TrackMouse(true);
    dragging_ = true;
    return true;
  }
  // A press beside the knob leaves the value alone; the parent is only told on which side it fell.
  const bool before = horizontal_ ? p.x < k.left : p.y < k.top;
  Notify(before ? kSliderPageUp : kSliderPageDown);
  return true;
}

bool TSlider::OnMouseMove(const TPoint& p) {
  if (!knob_) return false;
  ShowKnob(InKnob(p) || dragging_);
  // Tracking goes on outside the slider during a drag, so the knob still follows the pointer
  // there.
  if (GetLocalRect().ContainsPoint(p) || dragging_) {
    TrackMouse(true);
  } else {
    TrackMouse(false);
    ShowKnob(false);
  }
  if (!dragging_) return false;
  const int travel = horizontal_ ? GetWidth() - knob_->GetWidth() : GetHeight() - knob_->GetHeight();
  // The inverse of UpdateKnobPosition: with a travel of 180, a grab at 5 and the pointer at 95,
  // the value is 90 / 180 = 0.5.
  const int along = horizontal_ ? p.x - grab_.x : p.y - grab_.y;
  float t = travel != 0 ? float(along) / float(travel) : 0.0f;
  if (!(t > 0)) t = 0;
  if (!(t < 1)) t = 1;
  SetValue(t, false);
  return true;
}

bool TSlider::OnMouseUp(const TPoint& p) {
  // A release after a press beside the knob ends here, without kSliderMouseUp.
  if (!dragging_) return false;
  dragging_ = false;
  ShowKnob(InKnob(p));
  if (!GetLocalRect().ContainsPoint(p)) {
    TrackMouse(false);
    ShowKnob(false);
  }
  Notify(kSliderMouseUp);
  grab_ = TPoint();
  return true;
}

bool TSlider::OnMouseLeave() {
  // Leaving during a drag changes nothing; OnMouseUp then restores the knob picture and the
  // tracking.
  if (dragging_) return false;
  ShowKnob(false);
  TrackMouse(false);
  return true;
}

}  // namespace QB50
