// Layered windows: the layer lists only name the windows; the window tree owns them.
#include "core/ui/layered_window.h"

#include <algorithm>

#include "core/ui/window_manager.h"

namespace QB50 {

// A negative count becomes zero layers; cast straight to size_t it would ask for an enormous
// vector.
TLayeredWindow::TLayeredWindow(int layerCount) : layers_(size_t(std::max(layerCount, 0))) {}

TLayeredWindow::~TLayeredWindow() {
  for (auto& layer : layers_) layer.clear();
}

void* TLayeredWindow::ClassId() { return static_cast<TWindow*>(new TLayeredWindow(1)); }

TLayeredWindow* TLayeredWindow::Cast(TWindow* window) {
  return window && window->IsKindOf(&TLayeredWindow::ClassId) ? static_cast<TLayeredWindow*>(window) : nullptr;
}

bool TLayeredWindow::AddChild(TWindow* child, bool attach) {
  // The base class decides first: a child it refuses enters no layer list.
  if (!TWindow::AddChild(child, attach)) return false;
  auto join = [child](TZnLinkList<TWindow*>& layer) {
    if (std::find(layer.begin(), layer.end(), child) == layer.end()) layer.push_back(child);
  };
  // Any other number outside the range joins no layer, so the child is in the tree but the next
  // switch hides it.
  if (layer_ == -1) {
    for (auto& layer : layers_) join(layer);
  } else if (layer_ >= 0 && layer_ < int(layers_.size())) {
    join(layers_[size_t(layer_)]);
  }
  return true;
}

void TLayeredWindow::RemoveChild(TWindow* child) {
  TWindow::RemoveChild(child);
  // A child may be in several layers, so each list is cleared of it; a pointer left behind would
  // be used by a later SelectLayer.
  for (auto& layer : layers_) layer.remove(child);
}

bool TLayeredWindow::LayerHolds(int n, const TWindow* window) const {
  if (n < 0 || n >= int(layers_.size())) return false;
  const auto& layer = layers_[size_t(n)];
  return std::find(layer.begin(), layer.end(), window) != layer.end();
}

void TLayeredWindow::SelectLayer(int n) {
  if (n == layer_) return;
  layer_ = n;
  // Copies: changing a child's flags may run code that touches the lists.
  std::vector<TWindow*> children(GetChildren().begin(), GetChildren().end());
  // Hiding everything before showing the members lets a child that belongs to both the old and the
  // new layer end up visible.
  for (TWindow* child : children) child->SetFlags(child->GetFlags() & ~kWindowVisible);
  const int shown = n == -1 ? 0 : n;
  // A number outside the range shows nothing: the direct children stay hidden.
  if (shown >= 0 && shown < int(layers_.size())) {
    std::vector<TWindow*> members(layers_[size_t(shown)].begin(), layers_[size_t(shown)].end());
    for (TWindow* w : members) w->SetFlags(w->GetFlags() | kWindowVisible);
  }
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Invalidate();
}

}  // namespace QB50
