// Window manager and input routing.
#include "core/ui/window_manager.h"

#include <algorithm>
#include <vector>

#include "core/render/renderer.h"
#include "core/resources/asset_manager.h"
#include "core/runtime/app_services.h"
#include "core/runtime/log.h"
#include "core/runtime/message.h"
#include "core/runtime/str_format.h"
#include "core/ui/modal_window.h"
#include "core/ui/window_script.h"

namespace QB50 {

namespace {

// The modal stack holds plain TWindow pointers, so callers cast through here and skip their
// modal-only steps on null, which comes back both for a null window and for one of another class.
TModalWindow* AsModal(TWindow* window) {
  return window && window->IsKindOf(&TModalWindow::ClassId) ? static_cast<TModalWindow*>(window) : nullptr;
}

// Climbs from the window to its root, so a window counts as its own descendant and a null window
// belongs to nobody.
bool IsSelfOrDescendant(const TWindow* ancestor, const TWindow* window) {
  for (const TWindow* w = window; w; w = w->GetParent())
    if (w == ancestor) return true;
  return false;
}

bool NameOrIdIs(const TWindow* window, const str& text) {
  return window->GetName() == text || window->GetIdString() == text;
}

int MouseMode() {
  TAppServices* app = AppServices();
  return app ? app->GetMouseMode() : 0;
}

// Keys with a name of their own (Enter, Escape, the arrows, F1 ...) as against keys that stand for a character.
bool IsNamedKey(int code) {
  // Every negative code counts as named, and so do the four listed keys although their codes are
  // positive; RouteKey relies on this before it casts a code to unsigned.
  return code < 0 || code == kKeyBackspace || code == kKeyTab || code == kKeyEnter || code == kKeyEscape;
}

// Every descendant gets OnModalPopped after its own descendants.
class TModalPoppedSpider : public TWindowSpider {
 public:
  // The inner walk finishes before the child itself is told, which gives the children-first order
  // at each level. Returning true keeps the walk going to the next sibling.
  bool Visit(TWindow* child) override {
    TModalPoppedSpider inner;
    child->WalkChildren(inner, false);
    child->OnModalPopped();
    return true;
  }
};

// The walks over tracked windows go through a copy, since a delivery may change the list. When the modal
// window reports a change, the windows that left the list are dropped from what is still to come.
void PruneLeftWindows(TModalWindow* modal, std::vector<TWindow*>& copy, size_t next) {
  // Only entries from next on are dropped, so the caller's index stays valid. With a copy of A, B,
  // C and next 1, B leaving the list gives A, C, and the caller goes on with C at index 1. Windows
  // tracked during the walk are not added.
  if (!modal->IsTrackedListChanged()) return;
  modal->ClearTrackedListChanged();
  copy.erase(std::remove_if(copy.begin() + std::ptrdiff_t(next), copy.end(),
                            [modal](TWindow* w) { return !modal->IsTracked(w); }),
             copy.end());
}

}  // namespace

TWindowManager::TWindowManager() = default;

TWindowManager::~TWindowManager() {
  // The windows go while the script host still exists, because PopModal and OnWindowDestroyed both
  // call into it.
  DestroyAll();
  script_.reset();
}

TWindowManager* TWindowManager::Instance() {
  TAppServices* app = AppServices();
  return app ? app->GetWindowManager() : nullptr;
}

bool TWindowManager::HandleEvent(TInputEvent* event) {
  TAppServices* app = AppServices();
  if (app)
    if (TAssetManager* assets = app->GetAssetManager()) assets->FlushLoader();
  // Queued messages and pending deletions are worked off before the event is routed, so it meets
  // the window tree they leave behind. Both can change the modal stack, which is why the top
  // window is read only afterwards.
  DispatchMessages();
  // A close event first resumes the script and then still reaches the top window through the
  // default branch below.
  if (event->kind == kEventClose && script_) script_->Resume(0);
  FlushDestroyedWindows();
  TWindow* top = GetTopModal();
  if (!top) return false;
  TInputEvent copy = *event;
  switch (event->kind) {
    case kEventLeftDown:
    case kEventButton:
    case kEventLeftUp:
    case kEventMove:
    case kEventHover: return RouteMouse(copy, AsModal(top));
    case kEventLeave:
      if (TModalWindow* modal = AsModal(top)) LeaveTracked(modal);
      DispatchMessages();
      return false;
    case kEventKeyDown:
    case kEventKeyUp:
    case kEventChar: return RouteKey(copy);
    case kEventActivate: return false;
    default: {
      DispatchMessages();
      return top->DispatchEvent(copy, false);
    }
  }
}

void TWindowManager::LeaveTracked(TModalWindow* top) {
  std::vector<TWindow*> copy(top->GetTrackedWindows().begin(), top->GetTrackedWindows().end());
  for (size_t i = 0; i < copy.size(); ++i) {
    // A leave handler may push or pop a modal window; the rest of the copy then belongs to a
    // window that is no longer on top, so the walk stops.
    if (GetTopModal() != top) return;
    copy[i]->OnMouseLeave();
    PruneLeftWindows(top, copy, i + 1);
  }
}

// Offers the event in three stages, to the tracked windows, the overlays and then the window under
// the point in the top modal window, and stops at the first that handles it. Each receiver gets
// its own copy with the point in its local coordinates.
bool TWindowManager::RouteMouse(TInputEvent& event, TModalWindow* modal) {
  TWindow* top = GetTopModal();
  const TPoint p(event.x, event.y);
  const int mouseMode = MouseMode();

  // Tracked windows (a pressed button, a dragged slider knob) get the mouse wherever it is.
  if (modal && !modal->GetTrackedWindows().empty()) {
    // The copy taken next already reflects earlier changes, so the mark is cleared to let
    // PruneLeftWindows react only to changes made during this walk.
    modal->ClearTrackedListChanged();
    std::vector<TWindow*> copy(modal->GetTrackedWindows().begin(), modal->GetTrackedWindows().end());
    for (size_t i = 0; i < copy.size(); ++i) {
      TWindow* w = copy[i];
      // With mouse mode 0, a tracked window the pointer has left is told so first. If it stops
      // being tracked in response it is skipped; if it stays tracked it still receives the event,
      // with a local point outside its rectangle.
      if (!w->GetScreenRect().ContainsPoint(p) && mouseMode == 0) {
        w->OnMouseLeave();
        if (!modal->IsTracked(w)) {
          if (GetTopModal() != top) break;
          PruneLeftWindows(modal, copy, i + 1);
          continue;
        }
      }
      TInputEvent local = event;
      // A move in a non-zero mouse mode keeps its x and y as they came. Anything else is made
      // local: for a window at screen (100, 50), the point (130, 70) becomes (30, 20).
      if (!(event.kind == kEventMove && mouseMode != 0)) {
        const TPoint l = w->ScreenToLocal(p);
        local.x = l.x;
        local.y = l.y;
      }
      // This return does not drain the queue, so messages posted by the handler wait for the next
      // DispatchMessages call.
      if (w->DispatchEvent(local, false)) return true;
      // The unhandled event was meant for the old top window, so it is not passed on once another
      // one has taken its place.
      if (GetTopModal() != top) return false;
      PruneLeftWindows(modal, copy, i + 1);
    }
  }
  // In a non-zero mouse mode, moves reach tracked windows only; overlays and the modal window
  // never see them from here.
  if (mouseMode != 0 && event.kind == kEventMove) return false;

  // Handlers may add or remove overlays, so the loop runs over a copy.
  const std::vector<TWindow*> overlays(overlays_.begin(), overlays_.end());
  for (TWindow* overlay : overlays) {
    if (!overlay->HasFlags(kWindowEnabled | kWindowVisible)) continue;
    // A search depth of -1 always yields a window, at least the overlay itself, so the result is
    // used without a null check. The same holds for the top window below.
    TWindow* hit = overlay->HitTest(overlay->ScreenToLocal(p), -1);
    TInputEvent local = event;
    const TPoint l = hit->ScreenToLocal(p);
    local.x = l.x;
    local.y = l.y;
    if (hit->DispatchEvent(local, false)) {
      DispatchMessages();
      return true;
    }
  }

  TWindow* hit = top->HitTest(top->ScreenToLocal(p), -1);
  TInputEvent local = event;
  const TPoint l = hit->ScreenToLocal(p);
  local.x = l.x;
  local.y = l.y;
  const bool handled = hit->DispatchEvent(local, false);
  // Posted before the drain below, so it is delivered within this call. Having no target window,
  // it goes to the focus window or else to the top modal window.
  if (!handled && event.kind == kEventLeftUp) PostMessage(new TMessage(kPressAnyKey, str("mouse:up"), nullptr));
  DispatchMessages();
  return handled;
}

// HandleEvent calls this only with a modal window present, so the top window can be used
// unchecked. An unhandled key press becomes a kPressAnyKey message only when a focus window had
// the chance to take it.
bool TWindowManager::RouteKey(TInputEvent& event) {
  bool handled = false;
  if (!focus_) {
    handled = GetTopModal()->DispatchEvent(event, false);
  } else {
    handled = focus_->DispatchEvent(event, false);
    if (!handled && event.kind == kEventKeyDown) {
      // Enter, for example, gives "key:" and its key name, while the code 65 gives "raw:" and the
      // number.
      const str text = IsNamedKey(event.code) ? str("key:") + GetKeyName(event.code)
                                              : str("raw:") + str(unsigned(event.code));
      PostMessage(new TMessage(kPressAnyKey, text, nullptr));
    }
  }
  DispatchMessages();
  return handled;
}

// Messages from the frame tasks are delivered before the top modal window is looked up, since they
// may push or pop one. Deletion comes last, so windows popped during the pass stay allocated until
// its end.
bool TWindowManager::Update() {
  TAppServices* app = AppServices();
  if (!app) return false;
  app->GetFrameTaskList().Run(kTaskPassUpdate);
  DispatchMessages();
  if (TModalWindow* top = AsModal(GetTopModal())) top->UpdateTasks(kTaskPassUpdate);
  FlushDestroyedWindows();
  return true;
}

bool TWindowManager::Draw() {
  // PopModal sets this flag at any time, so it is cleared here; otherwise a pop since the last
  // frame would suppress this one.
  abortDraw_ = false;
  if (!GetTopModal()) return false;
  TAppServices* app = AppServices();
  if (app && app->IsDeviceReady()) {
    app->GetFrameTaskList().Run(kTaskPassDraw);
    if (TModalWindow* top = AsModal(GetTopModal())) top->UpdateTasks(kTaskPassDraw);
  }
  TRenderer* renderer = TRenderer::GetInstance();
  if (!renderer->BeginDraw()) return false;
  renderer->ClearZBuffer(1.0f);
  // Cleared before the windows draw, so an Invalidate call made while they draw still counts for
  // the next frame.
  changed_ = false;
  DrawModalStack();
  const std::vector<TWindow*> overlays(overlays_.begin(), overlays_.end());
  for (TWindow* overlay : overlays) overlay->DrawTree(0);
  renderer->EndDraw(1);
  return true;
}

// The front of the stack is the top window, so drawing runs from the back of the list forwards.
// With a dialog over an opaque full-screen menu over the screen, the menu is the lowest one
// needed: the menu is drawn, then the dialog, and the screen is skipped.
void TWindowManager::DrawModalStack() {
  TAppServices* app = AppServices();
  if (abortDraw_ || !app || modalStack_.empty() || !app->IsDeviceReady()) return;
  if (topModalOnly_) {
    GetTopModal()->DrawTree(0);
    return;
  }
  // Everything under the highest opaque window that covers the whole screen is hidden by it.
  auto lowest = std::prev(modalStack_.end());
  if (screen_) {
    const TRect whole = screen_->GetScreenRect();
    for (auto it = modalStack_.begin(); it != modalStack_.end(); ++it) {
      if ((*it)->HasFlags(kWindowOpaque) && (*it)->GetScreenRect().Contains(whole)) {
        lowest = it;
        break;
      }
    }
  }
  // Drawing may change the stack, hence the copy. A pop sets abortDraw_, which ends the loop
  // before a popped window in the copy could be drawn.
  std::vector<TWindow*> order(modalStack_.begin(), std::next(lowest));
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (abortDraw_ || !app->IsDeviceReady()) return;
    (*it)->DrawTree(0);
  }
}

void TWindowManager::PushModal(TWindow* window) {
  if (!window) return;
  TWindow* old = GetTopModal();
  TModalWindow* oldModal = AsModal(old);
  if (oldModal) {
    // OnMouseLeave may untrack the window and so change the list being walked, hence the copy.
    const std::vector<TWindow*> tracked(oldModal->GetTrackedWindows().begin(), oldModal->GetTrackedWindows().end());
    for (TWindow* w : tracked)
      if (w->GetModalParent()) w->OnMouseLeave();
  }
  modalStack_.push_front(window);
  if (old) {
    old->AddChild(window, false);
    // PopModal does not undo this pause; DoPopModal resumes the clock once it has finished
    // popping.
    if (oldModal) oldModal->GetClock()->Pause();
  }
  SetFocus(window);
  if (script_) script_->SetCreationRoot(window);
  window->OnAttach();
  // Checked after OnAttach, which may set a size itself. Only the width is tested, and a window at
  // the bottom of the stack has no parent to copy from.
  if (window->GetWidth() == 0 && window->GetParent())
    window->SetSize(window->GetParent()->GetWidth(), window->GetParent()->GetHeight());
  Invalidate();
}

void TWindowManager::PopModal() {
  if (modalStack_.empty()) return;
  TWindow* top = modalStack_.front();
  if (TWindow* parent = top->GetParent()) parent->RemoveChild(top);
  // This only queues the window, so it stays valid for the steps below and for DoPopModal, which
  // reads its name afterwards.
  SafeDestroyWindow(top);
  modalStack_.pop_front();
  if (TModalWindow* modal = AsModal(top)) modal->ClearTasks();
  // When the stack runs empty the focus is not moved here; OnWindowDestroyed clears it when the
  // focus window is deleted.
  if (!modalStack_.empty()) {
    TWindow* next = modalStack_.front();
    if (script_) script_->SetCreationRoot(next);
    SetFocus(next);
  } else if (script_) {
    script_->SetCreationRoot(nullptr);
  }
  TModalPoppedSpider popped;
  top->WalkChildren(popped, false);
  Invalidate();
  abortDraw_ = true;
}

// The parent chain is searched first, so an unknown name pops nothing. With C over B over A, the
// name of B pops C and B and leaves A. The clock is resumed in either case.
void TWindowManager::DoPopModal(const str& nameOrId) {
  bool onChain = false;
  for (TWindow* w = GetTopModal(); w && !onChain; w = w->GetParent()) onChain = NameOrIdIs(w, nameOrId);
  if (onChain) {
    while (!modalStack_.empty()) {
      TWindow* popped = modalStack_.front();
      PopModal();
      // Popped windows stay allocated until the next flush, so the name can still be read.
      if (NameOrIdIs(popped, nameOrId)) break;
    }
  }
  if (TModalWindow* top = AsModal(GetTopModal())) top->GetClock()->Resume();
}

void TWindowManager::SetScreen(TWindow* window) {
  screen_ = window;
  PushModal(window);
  if (!window) return;
  // Before the renderer exists the video-mode set-up sizes the screen itself.
  if (TRenderer::GetRendererMutex()) {
    const TRect viewport = TRenderer::GetInstance()->GetViewport();
    window->SetSize(viewport.right - viewport.left, viewport.bottom - viewport.top);
  }
  // PushModal has already called this once, before the resize, so a screen's OnAttach must cope
  // with running twice.
  window->OnAttach();
}

bool TWindowManager::SetFocus(TWindow* window) {
  TWindow* previous = focus_;
  const bool changed = previous != window;
  // Set before the call, so a handler that asks for the focus sees the new window. The old one is
  // only passed along; OnKillFocus is not called here.
  focus_ = window;
  if (window) window->OnSetFocus(previous);
  return changed;
}

void TWindowManager::PostMessage(TMessage* message) {
  if (message) messages_.push_back(message);
}

void TWindowManager::DispatchMessages() {
  while (!messages_.empty()) {
    TMessage* message = messages_.front();
    // Taken off the queue before delivery, so a handler may post or drain messages itself. The
    // loop also delivers what handlers post, and ends only when the queue is empty.
    messages_.pop_front();
    DispatchMessage(message);
  }
}

void TWindowManager::DispatchMessage(TMessage* message) {
  if (!message) return;
  // Quitting is handled here, before a target is chosen, so no window sees this message.
  if (message->type == kQuitNow) {
    delete message;
    if (TAppServices* app = AppServices()) app->PostQuit(0);
    return;
  }
  TWindow* target = message->window ? message->window : focus_ ? focus_ : GetTopModal();
  if (!target) {
    delete message;
    return;
  }
  target->SendMessage(message);
}

void TWindowManager::OnScriptMessage(TMessage* message, TLuaFunction* command) {
  if (script_) {
    script_->DeliverMessage(message, command);
    return;
  }
  LogWrite(StrPrintf("TWindowManager::OnScriptMessage dumps message[%p] command[%p] without processing [no script]",
                     static_cast<void*>(message), static_cast<void*>(command)));
  delete message;
}

bool TWindowManager::IsPendingDestroy(const TWindow* window) const {
  return std::find(pendingDestroy_.begin(), pendingDestroy_.end(), window) != pendingDestroy_.end();
}

void TWindowManager::SafeDestroyWindow(TWindow* window) {
  if (!window) return;
  if (IsPendingDestroy(window)) {
    LogWrite(StrPrintf("Warning:: Calling SafeDestroyWindow twice on the same window[%p:%s]",
                       static_cast<void*>(window), window->GetName().CStr()));
  } else {
    pendingDestroy_.push_back(window);
  }
  // Their target goes away: such messages go to the focus window or the top modal window instead.
  for (TMessage* message : messages_)
    if (message->window && IsSelfOrDescendant(window, message->window)) message->window = nullptr;
  ForgetTracked(window);
}

// Climbs the whole parent chain from the top modal window, passing over windows that are not
// modal, since any modal window on it may be tracking this one.
void TWindowManager::ForgetTracked(TWindow* window) {
  for (TWindow* w = GetTopModal(); w; w = w->GetParent())
    if (TModalWindow* modal = AsModal(w)) modal->RemoveTrackedWindow(window);
}

void TWindowManager::FlushDestroyedWindows() {
  if (pendingDestroy_.empty()) return;
  // A deletion may queue further windows; they go in the same flush.
  while (!pendingDestroy_.empty()) {
    TWindow* window = pendingDestroy_.front();
    // Unlinked before the delete, whose destructor calls back into OnWindowDestroyed and changes
    // this list. Reading the front anew each round keeps the loop valid.
    pendingDestroy_.pop_front();
    delete window;
  }
  Invalidate();
}

void TWindowManager::OnWindowDestroyed(TWindow* window) {
  if (focus_ == window) SetFocus(nullptr);
  ForgetTracked(window);
  for (TModalWindow* modal = AsModal(GetTopModal()); modal; modal = AsModal(modal->GetParent()))
    if (modal->GetFocusChild() == window) modal->SetFocusChild(nullptr);
  // Nothing the manager holds may point at freed memory, even when a caller skipped the deferred deletion.
  for (TMessage* message : messages_)
    if (message->window == window) message->window = nullptr;
  // A window deleted directly while still queued must leave the queue, or the next flush would
  // delete it again.
  pendingDestroy_.remove(window);
  overlays_.remove(window);
  modalStack_.remove(window);
  if (screen_ == window) screen_ = nullptr;
  if (script_) script_->ForgetWindow(window);
}

bool TWindowManager::AddOverlay(TWindow* window) {
  if (!window) return false;
  overlays_.push_front(window);
  return window->OnAttach();
}

// Only unlinks the overlay; it is not deleted, and DestroyAll no longer reaches it.
bool TWindowManager::RemoveOverlay(TWindow* window) {
  auto it = std::find(overlays_.begin(), overlays_.end(), window);
  if (it == overlays_.end()) return false;
  overlays_.erase(it);
  return true;
}

void TWindowManager::SetScript(TWindowScript* script) {
  TAppServices* app = AppServices();
  // The task list holds a bare pointer to the host, so it is taken out before the reset deletes
  // it.
  if (script_ && app) app->RemoveTask(script_.get());
  script_.reset(script);
  if (!script_) return;
  // Windows pushed before the host existed could not set its creation root, so it is given the
  // current top window now.
  if (TWindow* top = GetTopModal()) script_->PushCreationWindow(top);
  script_->BindMember("SetTopModalOnly", this, &TWindowManager::SetTopModalOnly);
  // The script's own task resumes its coroutine: once per update pass, or when a wait for messages times out.
  if (app) app->AddTask(script_.get());
}

void TWindowManager::RegisterWindowType(const str& name, TWindowClassId id) {
  // Without a script the registration is dropped, not kept for later, so types must be registered
  // after SetScript.
  if (script_) script_->RegisterWindowType(name, id);
}

bool TWindowManager::SetTranslateLabels(bool on) {
  if (!script_) return false;
  const bool was = script_->GetTranslateLabels();
  script_->SetTranslateLabels(on);
  return was;
}

float TWindowManager::GetLoadingProgress() const { return script_ ? script_->GetLoadingProgress() : 1.0f; }

bool TWindowManager::CallHoverHandler(TWindow* window, const TPoint& p) {
  return hoverHandler_ ? hoverHandler_->OnHover(window, p) : false;
}

// Overlays are deleted directly, and the second flush takes whatever their destructors queued.
// Messages go last, so those posted during the teardown are freed too, undelivered.
void TWindowManager::DestroyAll() {
  while (!modalStack_.empty()) PopModal();
  FlushDestroyedWindows();
  while (!overlays_.empty()) {
    TWindow* overlay = overlays_.front();
    overlays_.pop_front();
    delete overlay;
  }
  FlushDestroyedWindows();
  while (!messages_.empty()) {
    delete messages_.front();
    messages_.pop_front();
  }
  screen_ = nullptr;
}

}  // namespace QB50
