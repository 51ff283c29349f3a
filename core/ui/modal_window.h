// Modal windows (a dialog, a menu screen) and the root screen at the bottom of the modal stack: each owns the
// tasks and the clock of the windows inside it, its mouse-tracking windows, its opaque covers, its focus child
// and its hot keys.
#pragma once

#include <map>
#include <memory>
#include <set>

#include "core/runtime/clock.h"
#include "core/runtime/maths.h"
#include "core/runtime/task.h"
#include "core/ui/window.h"

namespace QB50 {

class TModalWindow : public TWindow {
 public:
  TModalWindow();
  ~TModalWindow() override;

  static void* ClassId() { return reinterpret_cast<void*>(&TModalWindow::ClassId); }

  const char* GetClassName() const override { return "TModalWindow"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TModalWindow::ClassId || TWindow::IsKindOf(id); }
  // Starts (later: resumes) the clock.
  bool OnAttach() override;
  bool OnMessage(TMessage* message) override;
  // A dialog is as large as what it holds: it fits itself to its children before the base layout.
  void PostChildrenInit(TWindowStyle& style) override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnChar(const str& character) override;
  bool OnKeyDown(int key, int modifiers) override;
  void OnSetFocus(TWindow* previous) override;
  // Binds a key spec to a button inside; an empty name removes the binding.
  virtual void RegisterHotkey(const str& keySpec, const str& buttonName);

  // "alt-ctrl-x" -> "ctrl-alt-X"; "@Escape" stays an any-modifier binding.
  static str ParseHotkey(const str& spec);
  void ActivateHotkeyButton(const str& buttonName);

  TWindow* GetFocusChild() const { return focusChild_; }
  void SetFocusChild(TWindow* window);

  void AddTrackedWindow(TWindow* window);
  void RemoveTrackedWindow(TWindow* window);
  bool IsTracked(const TWindow* window) const;
  const TZnLinkList<TWindow*>& GetTrackedWindows() const { return tracked_; }
  bool IsTrackedListChanged() const { return trackedChanged_; }
  void ClearTrackedListChanged() { trackedChanged_ = false; }

  // Keeps the modal flag's opaque bit in step with whether any descendant covers this window.
  void SetChildOpaque(TWindow* window, bool covers);

  void AddTask(TTask* task) { tasks_.Add(task); }
  void UpdateTasks(int pass) { tasks_.Run(pass); }
  void ClearTasks() { tasks_.DeleteAll(); }
  TTaskList& GetTaskList() { return tasks_; }
  const std::shared_ptr<TClock>& GetClock() const { return clock_; }

  const std::map<str, str>& GetHotkeys() const { return hotkeys_; }

 private:
  TZnLinkList<TWindow*> tracked_;
  bool trackedChanged_ = false;
  TTaskList tasks_;
  TWindow* focusChild_ = nullptr;
  std::set<TWindow*> covers_;
  std::shared_ptr<TClock> clock_;
  std::map<str, str> hotkeys_;
};

// The modal window at the bottom of the stack, sized to the display; it clears the frame.
class TScreen : public TModalWindow {
 public:
  TScreen();

  static void* ClassId() { return reinterpret_cast<void*>(&TScreen::ClassId); }

  const char* GetClassName() const override { return "TScreen"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TScreen::ClassId || TModalWindow::IsKindOf(id); }
  void Draw() override;

  bool clearAlways = true;
  bool noClear = false;
  TColor clearColor = TColor(0, 0, 0, 0);
};

}  // namespace QB50
