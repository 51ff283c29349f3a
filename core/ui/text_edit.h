// The text input window: a text window that keeps its own text and caret, shows the text (or asterisks for a
// password) with a blinking caret while it has the focus, and takes typed characters, caret keys, Delete,
// Backspace and paste. Every change posts a text-edit-changed message naming the edit. The edits of one modal
// window form a group through which Tab moves the focus. Scripts make it as "TextEdit".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ui/text.h"

namespace QB50 {

class TClock;

class TTextEdit : public TText {
 public:
  // Kinds of edit offered to AllowEdit.
  enum EditKind : int { kInsert = 0, kMove = 1, kEnter = 2, kTab = 3, kPaste = 4, kRefused = 5 };
  using Group = std::vector<TTextEdit*>;

  TTextEdit();
  ~TTextEdit() override;

  static void* ClassId();
  static TTextEdit* Cast(TWindow* window);

  const char* GetClassName() const override { return "TTextEdit"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TTextEdit::ClassId || TText::IsKindOf(id); }
  bool OnAttach() override;
  void Init(TWindowStyle& style) override;
  void Draw() override;
  bool Animate() override;
  bool OnChar(const str& character) override;
  bool OnKeyDown(int key, int modifiers) override;
  void SetLabel(const str& text) override;
  str GetLabel() const override;

  // Subclasses filter edits here; kind 5 is the notice of an edit that was refused.
  virtual bool AllowEdit(int kind, int character);

  void SetPassword(bool on);
  void SetAllowNonAscii(bool on) { allowNonAscii_ = on; }
  void SetIgnoredCharacters(const str& characters);
  void SetMaxLength(int length) { maxLength_ = length; }
  int GetMaxLength() const { return maxLength_; }
  int GetCaret() const { return caret_; }
  bool IsCaretShown() const { return caretShown_; }
  const std::shared_ptr<Group>& GetGroup() const { return group_; }

  // Joins the modal window's edit group (once, when it has one) and starts the blink task.
  void JoinEditGroup();
  void UpdateDisplay();

 private:
  bool PostChange();
  bool Paste();

  int maxLength_ = 10;
  std::shared_ptr<Group> group_;
  std::u32string text_;
  int caret_ = 0;
  bool allowNonAscii_ = true;
  bool password_ = false;
  std::u32string ignored_;
  std::shared_ptr<TClock> clock_;
  bool caretShown_ = false;
};

}  // namespace QB50
