// A window whose children belong to numbered layers, one of which is shown at a time. A child added while
// layer -1 is selected belongs to every layer, so it stays visible across switches.
#pragma once

#include <vector>

#include "core/runtime/zn_list.h"
#include "core/ui/window.h"

namespace QB50 {

class TLayeredWindow : public TWindow {
 public:
  explicit TLayeredWindow(int layerCount);
  ~TLayeredWindow() override;

  static void* ClassId();
  static TLayeredWindow* Cast(TWindow* window);

  const char* GetClassName() const override { return "TLayeredWindow"; }
  bool IsKindOf(TWindowClassId id) const override {
    return id == &TLayeredWindow::ClassId || TWindow::IsKindOf(id);
  }
  bool AddChild(TWindow* child, bool attach) override;
  void RemoveChild(TWindow* child) override;

  // Shows the windows of layer n (layer 0 for -1) and hides the other direct children; n also decides where
  // the children added next go.
  void SelectLayer(int n);
  int GetLayer() const { return layer_; }
  int GetLayerCount() const { return int(layers_.size()); }
  bool LayerHolds(int n, const TWindow* window) const;

 private:
  int layer_ = 0;
  std::vector<TZnLinkList<TWindow*>> layers_;
};

}  // namespace QB50
