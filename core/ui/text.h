// The text window: laid-out markup text with a font, size, colour, alignment, line spacing and rotation. Link
// runs in the text press the button of the same dialog that bears the link's id. Scripts make it as "Text".
#pragma once

#include <memory>

#include "core/runtime/str.h"
#include "core/ui/window.h"

namespace QB50 {

class TTextGraphic;

class TText : public TWindow {
 public:
  // marked sets the marker flag; the engine makes its text windows unmarked.
  explicit TText(bool marked);
  ~TText() override;

  static void* ClassId();
  static TText* Cast(TWindow* window);

  const char* GetClassName() const override { return "TText"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TText::ClassId || TWindow::IsKindOf(id); }
  void Init(TWindowStyle& style) override;
  void Draw() override;
  void OnScale(float factor) override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseLeave() override;

  virtual void SetLabel(const str& text);
  virtual str GetLabel() const;

  TTextGraphic* GetTextGraphic() const { return graphic_.get(); }

 protected:
  // The label as the graphic shows it, whatever a subclass keeps as its own text.
  void SetShownLabel(const str& text);

 private:
  std::unique_ptr<TTextGraphic> graphic_;
  str pressedLink_;
};

// The label as a text window shows it while labels are translated: "#" marks a literal (the mark is dropped),
// digits and full stops stay as they are, anything else is looked up in the string table.
str TranslateLabel(const str& label);

}  // namespace QB50
