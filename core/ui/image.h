// The picture window: one texture at a scale, optionally flipped or turned by a quarter. Scripts make it as
// "Bitmap"; buttons use it for their pictures and sliders for their knobs.
#pragma once

#include <memory>

#include "core/ui/window.h"

namespace QB50 {

class TTexture;
using TTexturePtr = std::shared_ptr<TTexture>;

class TImage : public TWindow {
 public:
  // marked sets the marker flag; every picture window of the engine is made marked.
  explicit TImage(bool marked);
  ~TImage() override;

  static void* ClassId();
  static TImage* Cast(TWindow* window);

  const char* GetClassName() const override { return "TImage"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TImage::ClassId || TWindow::IsKindOf(id); }
  void Init(TWindowStyle& style) override;
  void Draw() override;

  // Sizes the window to the texture at the scale (width and height exchanged when turned).
  void SetImage(const TTexturePtr& texture, float scale);
  void SetRotated(bool rotated);
  void SetDrawFlags(int flags);

  const TTexturePtr& GetTexture() const { return texture_; }
  float GetScale() const { return scale_; }
  int GetDrawFlags() const { return drawFlags_; }
  bool IsRotated() const { return rotated_; }

  // Draw flags: mirrored in place across the vertical or the horizontal axis.
  static constexpr int kFlipH = 0x11;
  static constexpr int kFlipV = 0x12;

 private:
  void UpdateSize();

  TTexturePtr texture_;
  float scale_ = 1;
  int drawFlags_ = 0;
  bool rotated_ = false;
};

}  // namespace QB50
