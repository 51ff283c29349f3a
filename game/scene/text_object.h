// Text in a scene: a text object lays its text out once per change into a private render target of its box size
// and then draws that texture like any picture, so states, animators, tint and alpha work on text as on images.
// The text-edit object adds typing with a blinking cursor drawn from a second texture.
#pragma once

#include <memory>

#include "game/scene/image_object.h"

namespace QB50 {

class TTextGraphic;

class TTextObject : public TImageObject {
 public:
  // Deliberately not an image in kind tests: code that treats image objects as frames of a resource must
  // leave text alone.
  VEXO_CLASS_BUILT_ON(TTextObject, TImageObject, TSceneObject)

  static constexpr const char* kDefaultFont = "fonts/arial.mvec";
  static constexpr int kDefaultAlignment = 5;

  TTextObject();
  ~TTextObject() override;

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void SetFrameIndex(int index) override;
  void SetFrameByName(const str& name) override;
  void Draw() override;
  void RebuildText() override;
  void ApplyParams(const TInitParam& params) override;
  void SetFrame(int index) override;
  void UpdateWidthRange() override { ApplyRanges(); }
  void UpdateHeightRange() override { ApplyRanges(); }

  // The string table's text for key, or the key itself when the table has no such label.
  void SetLocalizedText(const str& key);
  // Shows text as it stands (names the player typed are never labels).
  void SetText(const str& text);
  void SetFont(int size, int lineSpacing, const str& fontName, const TColor& color);
  void SetAlignment(int alignment);
  void QueueRefresh();
  // The layout of the current text in the current box, for measuring; bounds and line count are updated.
  std::unique_ptr<TTextGraphic> BuildTextGraphic();

  const str& Text() const { return text_; }
  int Alignment() const { return alignment_; }
  const str& FontName() const { return fontName_; }
  int FontSize() const { return fontSize_; }
  int LineSpacing() const { return lineSpacing_; }
  const TColor& FontColor() const { return fontColor_; }
  const TRect& TextBounds() const { return textBounds_; }
  int LineCount() const { return lineCount_; }
  const TVec2& BoxSize() const { return boxSize_; }
  const TVec2& BoxPivot() const { return pivot_; }
  // Width and height of the private texture: the frame's size, or the box size without a frame.
  void GetBox(int* width, int* height) const;

 protected:
  // A fresh render target of the box size in a counted entry (empty when no texture could be made).
  TTextureWrapperRef MakeTarget() const;
  std::unique_ptr<TTextGraphic> LayOut(int extraAlignment);
  void ClearTarget(const TTextureWrapperRef& entry) const;
  // Source rectangle (inset by a pixel on each side) and pivot offset within the private texture.
  void ApplyRanges();

  str text_;
  int32_t alignment_ = kDefaultAlignment;
  str fontName_{kDefaultFont};
  int32_t fontSize_ = 18;
  int32_t lineSpacing_ = 0;
  TColor fontColor_{1, 1, 1, 1};
  TRect textBounds_;
  int32_t lineCount_ = 0;
  TVec2 pivot_;
  TVec2 boxSize_;
};

class TTextEditObject : public TTextObject {
 public:
  VEXO_CLASS(TTextEditObject, TTextObject)

  // Used when a file names no blink period (or one of 0 or less).
  static constexpr int kDefaultBlinkMs = 500;

  TTextEditObject();
  ~TTextEditObject() override;

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void Draw() override;
  void RebuildText() override;
  bool OnKeyChar(const str& key) override;
  void SetFocus() override;
  void KillFocus() override;
  void Tick(int dtMs, bool children) override;
  void SetFrame(int index) override;

  virtual void ClearText();
  virtual void AcceptEdit();
  virtual void CancelEdit();

  bool IsFocused() const { return focused_; }
  const str& EditedText() const { return edited_; }
  int EditLength() const { return editLength_; }
  void SetEditLength(int bytes) { editLength_ = bytes; }
  int CursorBlink() const { return blinkMs_; }
  int BlinkTimer() const { return blinkTimer_; }
  void SetBlinkTimer(int ms) { blinkTimer_ = ms; }
  const str& IgnoredChars() const { return ignored_; }
  // Whether the next draw shows the cursor texture.
  bool ShowsCursor() const { return focused_ && blinkTimer_ <= blinkMs_; }
  const TTextureWrapperRef& CursorEntry() const { return cursor_; }

 protected:
  // Edits that filter what they take replace the text being typed.
  void SetEditedText(const str& text) { edited_ = text; }

 private:
  str RemoveIgnored(str text) const;

  bool focused_ = false;
  str edited_;
  str saved_;
  int32_t editLength_ = 10;
  int32_t blinkMs_ = kDefaultBlinkMs;
  int32_t blinkTimer_ = 0;
  str ignored_;
  TTextureWrapperRef cursor_;
};

}  // namespace QB50
