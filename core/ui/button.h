// The push, toggle and radio button. It shows one of four layers of children by kind, toggle state and mouse
// state; its pictures come from the style's "graphics" list, its caption is a child text named "label". A
// click plays a sound, changes the toggle state, runs an optional action and posts a button-press message to
// the dialog. An optional mask picture limits where the button can be pressed.
#pragma once

#include <memory>
#include <vector>

#include "core/ui/layered_window.h"

namespace QB50 {

class TLuaFunction;

class TButton : public TLayeredWindow {
 public:
  enum Kind : int { kPush = 0, kToggle = 1, kRadio = 2 };
  enum MouseState : int { kNormal = 0, kPressed = 1, kHover = 2 };

  // What a click runs before the press message goes out.
  class Action {
   public:
    virtual ~Action() = default;
    virtual void Run(TButton* button) = 0;
  };
  // A Lua function, run by the window script with GetButtonName answering this button's name.
  class LuaAction : public Action {
   public:
    explicit LuaAction(TLuaFunction* function) : function_(function) {}
    ~LuaAction() override;
    void Run(TButton* button) override;
    TLuaFunction* GetFunction() const { return function_.get(); }

   private:
    std::unique_ptr<TLuaFunction> function_;
  };

  TButton();
  ~TButton() override;

  static void* ClassId();
  // The window itself when it is a button, else null (also for null).
  static TButton* Cast(TWindow* window);

  const char* GetClassName() const override { return "TButton"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TButton::ClassId || TLayeredWindow::IsKindOf(id); }
  bool OnAttach() override;
  void Init(TWindowStyle& style) override;
  void PostChildrenInit(TWindowStyle& style) override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseLeave() override;

  // A click: sound, press, toggle change; true while the button's dialog stays the top modal window.
  virtual bool Click();
  virtual void OnStateChanged(int state, int previous);
  virtual void SetMouseState(int state);

  // The press without the click's sound and toggle change: with the close flag a close message for the
  // dialog, the action, then a button-press message naming the button. True when the action took the button
  // out of the screen's tree.
  bool SendPress();

  // Switching a radio button on switches the other buttons of its group off.
  void SetToggleState(bool on);
  void ToggleState();
  bool GetToggleState() const { return toggle_; }
  // Owned from now on; replaces (and deletes) the old action.
  void SetAction(Action* action);
  Action* GetAction() const { return action_; }

  // The caption: the text of the descendant text window named "label".
  void SetLabel(const str& text);
  str GetLabel();

  int GetKind() const { return kind_; }
  void SetKind(int kind) { kind_ = kind & 0xF; }
  int GetMouseState() const { return mouseState_; }
  // The sound names kept by mouse state (index 1 the click, 2 the roll-over); empty when none.
  const str& GetSound(int index) const { return sounds_[index]; }
  int GetMaskWidth() const { return maskWidth_; }
  int GetMaskHeight() const { return maskHeight_; }

  // Outside the button or, with a mask, on a mask pixel too dark to count; leaves the button when outside.
  bool IsOutside(const TPoint& p);

 private:
  void PlaySound(int index);

  int kind_ = kPush;
  int mouseState_ = kNormal;
  bool toggle_ = false;
  Action* action_ = nullptr;
  Action* running_ = nullptr;   // the action being run: replacing it waits until the run ends
  Action* replaced_ = nullptr;
  str sounds_[3];
  std::vector<uint32_t> mask_;
  int maskWidth_ = 0, maskHeight_ = 0;
};

}  // namespace QB50
