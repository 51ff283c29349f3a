// The window manager: owner of the modal stack with the root screen at its bottom, the overlays, the keyboard
// focus, the window-message queue and the windows waiting for deferred deletion; router of input events and
// runner of the update and draw passes.
#pragma once

#include <list>
#include <memory>

#include "core/runtime/input_event.h"
#include "core/runtime/maths.h"
#include "core/runtime/str.h"
#include "core/runtime/zn_list.h"
#include "core/ui/window.h"

namespace QB50 {

class TLuaFunction;
class TMessage;
class TModalWindow;
class TWindowScript;

// Window message types.
enum : int {
  kGeneric = 0,
  kCloseWindow = 1,
  kDefaultAction = 2,
  kButtonPress = 3,
  kPressAnyKey = 4,
  kQuitNow = 5,
  kModalClosed = 6,
  kTextEditChanged = 7,
  kCommandOnly = 8,
  kSliderValChanged = 9,
  kSliderMouseUp = 10,
  kSliderPageUp = 11,
  kSliderPageDown = 12,
  kLowMemoryWarning = 13,
  kUserMessageBase = 1000,
};

// Asked by the default TWindow::OnMouseHover; the engine installs none.
class TWindowHoverHandler {
 public:
  virtual ~TWindowHoverHandler() = default;
  virtual bool OnHover(TWindow* window, const TPoint& p) = 0;
};

class TWindowManager {
 public:
  TWindowManager();
  virtual ~TWindowManager();
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;

  // The application's manager; null without an application.
  static TWindowManager* Instance();

  // Routes one input event (points in screen coordinates); true when a window handled it.
  bool HandleEvent(TInputEvent* event);
  // Frame tasks (update pass), queued messages, the top modal window's tasks, deferred deletion.
  bool Update();
  // The draw pass of the tasks, then the modal stack from its highest full-screen opaque window up and the
  // overlays; false when nothing could be drawn.
  bool Draw();

  void PushModal(TWindow* window);
  void PopModal();
  // Pops modal windows down to and including the one with that name or id text, when the top modal window's
  // chain has one; then resumes the top modal window's clock.
  void DoPopModal(const str& nameOrId);
  // Installs the root screen: pushed, sized to the renderer's viewport, attached once more.
  void SetScreen(TWindow* window);
  TWindow* GetScreen() const { return screen_; }
  TWindow* GetTopModal() const { return modalStack_.empty() ? nullptr : modalStack_.front(); }
  const std::list<TWindow*>& GetModalStack() const { return modalStack_; }

  // The focus becomes the window (its OnSetFocus runs also when it had the focus); true when it changed.
  bool SetFocus(TWindow* window);
  TWindow* GetFocus() const { return focus_; }

  // Queues the message (owned from now on).
  void PostMessage(TMessage* message);
  void DispatchMessages();
  void DispatchMessage(TMessage* message);
  // What no window handled goes to the window script, or is logged and deleted without one. Takes ownership.
  void OnScriptMessage(TMessage* message, TLuaFunction* command);
  size_t GetQueuedMessageCount() const { return messages_.size(); }

  // Queues a window (already taken out of its parent) for deletion at the next flush.
  void SafeDestroyWindow(TWindow* window);
  void FlushDestroyedWindows();
  bool IsPendingDestroy(const TWindow* window) const;
  // Called by the window destructor: forgets the window wherever the manager or a modal window refers to it.
  void OnWindowDestroyed(TWindow* window);

  bool AddOverlay(TWindow* window);
  bool RemoveOverlay(TWindow* window);

  // Keeps the host (owned from now on).
  void SetScript(TWindowScript* script);
  TWindowScript* GetScript() const { return script_.get(); }
  void RegisterWindowType(const str& name, TWindowClassId id);
  // Sets the window script's label-translation flag; the previous value.
  bool SetTranslateLabels(bool on);
  float GetLoadingProgress() const;

  void SetTopModalOnly(bool on) { topModalOnly_ = on; }
  bool GetTopModalOnly() const { return topModalOnly_; }
  void Invalidate() { changed_ = true; }
  bool IsInvalid() const { return changed_; }
  void SetHoverHandler(TWindowHoverHandler* handler) { hoverHandler_ = handler; }
  bool CallHoverHandler(TWindow* window, const TPoint& p);

  // Set while a movie window covers the game; the window procedure then ignores every mouse message.
  void SetMouseSuspended(bool on) { mouseSuspended_ = on; }
  bool IsMouseSuspended() const { return mouseSuspended_; }

  // Deletes every window and message the manager holds.
  void DestroyAll();

  // Set while a Flash movie window is open: the window procedure drops mouse buttons and the wheel.
  bool inputBlocked = false;

 private:
  bool RouteMouse(TInputEvent& event, TModalWindow* top);
  bool RouteKey(TInputEvent& event);
  void DrawModalStack();
  void LeaveTracked(TModalWindow* top);
  void ForgetTracked(TWindow* window);

  TWindow* screen_ = nullptr;
  bool abortDraw_ = false;
  std::list<TWindow*> modalStack_;
  TZnLinkList<TWindow*> pendingDestroy_;
  TZnLinkList<TWindow*> overlays_;
  bool mouseSuspended_ = false;
  bool topModalOnly_ = false;
  bool changed_ = true;
  TWindow* focus_ = nullptr;
  std::unique_ptr<TWindowScript> script_;
  std::list<TMessage*> messages_;
  TWindowHoverHandler* hoverHandler_ = nullptr;
};

}  // namespace QB50
