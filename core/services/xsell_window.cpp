// The cross-sell window: its document, its children and its links.
#include "core/services/xsell_window.h"

#include <cstring>

#include "core/resources/xml.h"
#include "core/runtime/app_services.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/ui/text.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "core/ui/window_style.h"

namespace QB50 {

namespace {

// The window the Lua globals act on; null when it is gone.
TXSellWindow* gBound = nullptr;

void SetupBound() {
  if (gBound) gBound->SetupXSell();
}

void LaunchBound(int n) {
  if (gBound) gBound->LaunchGameLink(n);
}

// Turns an absent attribute into an empty text, so callers never build a str from null and cannot
// tell a missing attribute from an empty one.
const char* Attribute(const TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value ? value : "";
}

// The kind is checked before the cast: a child with the right name but another type gives null,
// and SetupXSell then skips its label.
TText* FindText(TWindow* root, const str& name) {
  TWindow* window = root->FindChild(name, -1);
  return window && window->IsKindOf(&TText::ClassId) ? static_cast<TText*>(window) : nullptr;
}

// Clears the visible bit and leaves the other flags alone. SetupXSell does not set the bit back,
// so a later call with more games leaves the window hidden.
void Hide(TWindow* root, const str& name) {
  if (TWindow* window = root->FindChild(name, -1)) window->SetFlags(window->GetFlags() & ~kWindowVisible);
}

}  // namespace

void* TXSellWindow::ClassId() { return static_cast<TWindow*>(new TXSellWindow()); }

TXSellWindow::TXSellWindow() {
  gBound = this;
  TWindowManager* wm = TWindowManager::Instance();
  if (TWindowScript* script = wm ? wm->GetScript() : nullptr) {
    script->BindFunction("SetupXSell", &SetupBound);
    script->BindFunction("LaunchGameLink", &LaunchBound);
  }
}

TXSellWindow::~TXSellWindow() {
  // An older window may go after a newer one has taken the binding over; the test keeps the newer
  // one bound.
  if (gBound == this) gBound = nullptr;
}

void TXSellWindow::Init(TWindowStyle& style) {
  TWindow::Init(style);
  document_ = style.GetString("config", document_);
  autoExpand_ = style.GetBool("autoexpand", false);
}

void TXSellWindow::SetupXSell() {
  // The old links go before the load, so an unreadable document leaves no game link to open.
  for (str& link : gameLinks_) link = str();
  keptLinks_ = 0;
  siteLink_ = str();
  int count = 0;
  TiXmlDocument doc;
  const bool loaded = XmlLoadFile(doc, document_);
  const TiXmlElement* root = loaded ? doc.RootElement() : nullptr;
  if (root && std::strcmp(root->Value(), "xsell") == 0) {
    for (const TiXmlElement* game = root->FirstChildElement("gameinfo"); game && count < kMaxEntries;
         game = game->NextSiblingElement("gameinfo")) {
      // The number follows the document's order and rises even when the dialog has no such text
      // window, so descriptions, buttons and links share the same n.
      const int n = ++count;
      if (TText* text = FindText(this, StrPrintf("descrip%d", n))) {
        str label(Attribute(game, "description"));
        const str linkText(Attribute(game, "linktext"));
        str colour(Attribute(game, "color"));
        // A colour counts only as six hexadecimal digits.
        bool hex = colour.ByteLength() == 6;
        for (const char* c = colour.CStr(); hex && *c; ++c)
          hex = (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f') || (*c >= 'A' && *c <= 'F');
        // The colour goes into the label's markup as it stands, so an unfit one is replaced:
        // ff8800 is kept, while #ff8800 has seven bytes and becomes 003cff.
        if (!hex) colour = str("003cff");
        if (linkText.HasText()) {
          label += str(" <u><font color=\"") + colour + str("\"><a id='") + StrPrintf("xsellbutton%d", n) +
                   str("'>") + linkText + str("</a></font></u>");
        }
        text->SetLabel(label);
      }
      // An eighth game gets its description but no kept link, and keptLinks_ stays at 7.
      if (n <= kMaxLinks) {
        gameLinks_[n - 1] = str(Attribute(game, "link"));
        keptLinks_ = n;
      }
    }
    if (const TiXmlElement* site = root->FirstChildElement("sitelink")) {
      siteLink_ = str(Attribute(site, "link"));
    } else {
      Hide(this, str("gamesite"));
    }
    if (const TiXmlElement* centre = root->FirstChildElement("centertext")) {
      if (TText* text = FindText(this, str("centertext1"))) text->SetLabel(str(Attribute(centre, "text1")));
      if (TText* text = FindText(this, str("centertext2"))) text->SetLabel(str(Attribute(centre, "text2")));
    }
  } else {
    LogWrite(StrPrintf("TXSellWindow::SetupXSell: cannot read the cross-sell document %s", document_.CStr()));
  }
  // Hides what the document left unfilled: three games hide numbers 4 to 8, and an unreadable
  // document, with count still 0, hides all eight.
  for (int n = count + 1; n <= kMaxEntries; ++n) {
    Hide(this, StrPrintf("descrip%d", n));
    Hide(this, StrPrintf("xsellbutton%d", n));
  }
  for (int n = 1; n <= kMaxLinks; ++n) Recentre(FindChild(StrPrintf("xsellbutton%d", n), -1));
  for (const char* name : {"sitelogo", "zanbrooklogo", "gamesite"}) Recentre(FindChild(str(name), -1));
}

void TXSellWindow::Recentre(TWindow* window) const {
  if (!window) return;
  TRect r = window->GetScreenRect();
  if (autoExpand_ && window->GetParent()) {
    // Both corners are converted, since the size below is taken from the converted rectangle.
    const TPoint topLeft = window->GetParent()->ScreenToLocal(TPoint(r.left, r.top));
    const TPoint bottomRight = window->GetParent()->ScreenToLocal(TPoint(r.right, r.bottom));
    r = TRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
  }
  // A rectangle from 100,50 to 180,90 moves to 60,30, which puts its centre on 100,50. The shift
  // starts from the present place, so a second SetupXSell moves the window further.
  window->SetPosition(r.left - (r.right - r.left) / 2, r.top - (r.bottom - r.top) / 2);
}

void TXSellWindow::LaunchGameLink(int n) {
  TAppServices* app = AppServices();
  if (!app) return;
  if (n == 0) {
    app->OpenUrl(siteLink_);
  } else if (n >= 1 && n <= keptLinks_) {
    app->OpenUrl(gameLinks_[n - 1]);
  }
}

}  // namespace QB50
