// The push button's press and click.
#include "core/ui/button.h"

#include "core/runtime/message.h"
#include "core/ui/modal_window.h"
#include "core/ui/window_manager.h"

namespace QB50 {

void* TButton::ClassId() { return static_cast<TWindow*>(new TButton()); }

TButton* TButton::Cast(TWindow* window) {
  return window && window->IsKindOf(&TButton::ClassId) ? static_cast<TButton*>(window) : nullptr;
}

bool TButton::SendPress() {
  TWindowManager* wm = TWindowManager::Instance();
  if (!wm) return false;
  TModalWindow* modal = GetModalParent();
  // The close message goes first, so the dialog's script sees it before the press.
  if (HasFlags(kButtonCloses) && modal) wm->PostMessage(new TMessage(kCloseWindow, modal->GetIdString(), nullptr));
  TWindow* top = wm->GetTopModal();
  TWindow* target = HasFlags(kButtonSendToParent) ? (top ? top->GetParent() : nullptr) : GetParent();
  wm->PostMessage(new TMessage(kButtonPress, GetName(), target));
  return false;
}

bool TButton::Click() {
  if (!SendPress()) {
    TWindowManager* wm = TWindowManager::Instance();
    if (wm && wm->GetTopModal() == static_cast<TWindow*>(GetModalParent())) return true;
  }
  OnMouseLeave();
  return false;
}

}  // namespace QB50
