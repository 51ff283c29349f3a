// The cross-sell window: a window whose text and button children, laid out by a dialog script, advertise more
// games from an XML document ("xsell/xsell.xml"): each game's description with its link, and the site's link.
// Scripts make it by the type name "XSellWindow", fill it with "SetupXSell" and open a link with
// "LaunchGameLink".
#pragma once

#include "core/runtime/str.h"
#include "core/ui/window.h"

namespace QB50 {

class TXSellWindow : public TWindow {
 public:
  // Description and button windows the document fills; links kept for the first seven games.
  static constexpr int kMaxEntries = 8;
  static constexpr int kMaxLinks = 7;

  // Binds "SetupXSell" and "LaunchGameLink" of the window script to this window (a later window takes them
  // over). The globals hold no pointer: once the window is gone they do nothing.
  TXSellWindow();
  ~TXSellWindow() override;

  // The factory, which is also the class id (the window manager registers the type with it).
  static void* ClassId();
  static TWindowClassId GetClassId() { return &TXSellWindow::ClassId; }

  const char* GetClassName() const override { return "TXSellWindow"; }
  bool IsKindOf(TWindowClassId id) const override { return id == &TXSellWindow::ClassId || TWindow::IsKindOf(id); }
  // Style keys "config" (the document's name) and "autoexpand".
  void Init(TWindowStyle& style) override;

  // Fills the descriptions from the document, keeps the links, hides the windows of absent games and moves
  // the buttons and logos so that their former top-left corner becomes their centre.
  void SetupXSell();
  // Opens the site link (0) or a kept game link (1 to 7) through the application; any other number, or a game
  // the document did not list, opens nothing.
  void LaunchGameLink(int n);

  const str& GetDocumentName() const { return document_; }
  bool GetAutoExpand() const { return autoExpand_; }

 private:
  void Recentre(TWindow* window) const;

  str gameLinks_[kMaxLinks];
  int keptLinks_ = 0;
  str siteLink_;
  str document_ = "xsell/xsell.xml";
  bool autoExpand_ = false;
};

}  // namespace QB50
