// Text windows.
#include "core/ui/text.h"

#include "core/render/renderer.h"
#include "core/render/text_graphic.h"
#include "core/resources/string_table.h"
#include "core/runtime/app_services.h"
#include "core/runtime/log.h"
#include "core/runtime/lua_object.h"
#include "core/runtime/str_format.h"
#include "core/ui/button.h"
#include "core/ui/modal_window.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "core/ui/window_style.h"

namespace QB50 {
namespace {

// Shows a label through a text graphic that Init creates from the window's style, and lets links
// in the text press buttons. Init may translate the label first; later changes go through SetLabel
// as given. Mouse moves update the hot link, a press remembers the link under it, and a release on
// the same link presses the button of that name in the modal parent. Without a graphic, which is
// the state before Init or after it fails, the methods do nothing or return empty results.
void Redraw() {
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Invalidate();
}

bool TranslatingLabels() {
  TWindowManager* wm = TWindowManager::Instance();
  return wm && wm->GetScript() && wm->GetScript()->GetTranslateLabels();
}

// Accepts only digits and dots, so "1.0.3" passes and "1.0b" does not. An empty string passes too,
// but TranslateLabel has returned before that.
bool IsVersionNumber(const char* s) {
  for (; *s; ++s)
    if (!((*s >= '0' && *s <= '9') || *s == '.')) return false;
  return true;
}

}  // namespace

str TranslateLabel(const str& label) {
  if (label.IsEmpty()) return label;
  const char* s = label.CStr();
  // A leading "#" marks text to be shown untranslated: "#Play" gives "Play". Only the first one is
  // removed.
  if (s[0] == '#') return str(s + 1);
  if (IsVersionNumber(s)) return label;
  TAppServices* app = AppServices();
  TStringTable* table = app ? app->GetStringTable() : nullptr;
  // Without a string table the label itself is shown.
  return table ? table->GetString(label) : label;
}

TText::TText(bool marked) {
  if (marked) AddFixedFlags(kWindowMarker);
}

TText::~TText() = default;

// As with other window classes, the address is the class id, and a call makes a new, unmarked
// text.
void* TText::ClassId() { return static_cast<TWindow*>(new TText(false)); }

TText* TText::Cast(TWindow* window) {
  return window && window->IsKindOf(&TText::ClassId) ? static_cast<TText*>(window) : nullptr;
}

void TText::Init(TWindowStyle& style) {
  const str name = style.GetString("name");
  str label = style.GetString("label");
  str face("__DEFAULT");
  int size = 0;
  float colour[4] = {1, 1, 1, 1};
  // The font table holds the face at 1 and the size at 2, with the colour read from 3; without a
  // table the defaults above stay.
  if (std::unique_ptr<TLuaTable> font{style.GetTable("font")}; font && font->IsTable()) {
    face = font->GetString(1.0, str("__DEFAULT"));
    size = int(font->GetNumber(2.0, 0));
    font->GetFloat4(3.0, colour, 1, 1, 1, 1);
  }
  // Catches a missing size as well as one that truncates to 0, such as 0.5.
  if (size == 0) size = 12;
  const int defflags = style.GetInt("defflags", 0);
  // "flags" replaces "defflags" entirely; the two are not combined.
  const int flags = style.GetInt("flags", defflags);
  const int padding = style.GetInt("padding", 0);
  const float rotation = float(style.GetNumber("rotation", 0.0));
  int originX = style.GetInt("rotationOriginX", 0);
  int originY = style.GetInt("rotationOriginY", 0);
  const int rotationAlign = style.GetInt("rotationAlign", 0);

  if (TranslatingLabels()) label = TranslateLabel(label);
  TWindow::Init(style);
  const int w = GetWidth(), h = GetHeight();
  // The size is known only after the base Init. Returning here leaves graphic_ empty, which the
  // other methods check for.
  if (w == 0 || h == 0) {
    LogWrite(StrPrintf("ERROR: Attempting to create text window of size(0,0): named '%s', label '%s'", name.CStr(),
                       label.CStr()));
    return;
  }
  graphic_.reset(TTextGraphic::Create(str(), w, h, flags, face, size,
                                      TColor(colour[0], colour[1], colour[2], colour[3])));
  SetSize(w, h);
  SetLabel(label);
  graphic_->SetLineSpacing(padding);
  // Bits 1 and 2 of rotationAlign steer the x origin, bits 4 and 8 the y origin; 6, for example,
  // sets the second flag for x and the first for y.
  if (rotation != 0.0f) {
    int extent = w;
    ResolveLayoutCoordinate(originX, extent, 0, (rotationAlign & 1) != 0, (rotationAlign & 2) != 0);
    extent = h;
    ResolveLayoutCoordinate(originY, extent, 1, (rotationAlign & 4) != 0, (rotationAlign & 8) != 0);
    graphic_->SetRotation(rotation, -originX, -originY);
  }
}

void TText::SetShownLabel(const str& text) {
  // Setting the same text again costs neither a new layout nor a redraw.
  if (!graphic_ || graphic_->GetText() == text) return;
  if (!graphic_->GetText().IsEmpty()) Redraw();
  graphic_->SetText(text);
}

void TText::SetLabel(const str& text) { SetShownLabel(text); }

str TText::GetLabel() const { return graphic_ ? graphic_->GetText() : str(); }

void TText::Draw() {
  if (!graphic_) return;
  Begin2dGuard guard;
  if (!guard.IsBegun()) return;
  const TVec2 origin(0, 0);
  graphic_->Draw(&origin, GetHeight(), 1.0f, 1.0f, TTexturePtr());
}

void TText::OnScale(float factor) {
  if (!graphic_) return;
  const int hidden = graphic_->CountLinesFittingFromEnd(1.0f);
  // With a count of 9 and a factor of 0.5 the position is 9.5 * 0.5 = 4.75. A result equal to the
  // line count leaves the scroll position as it was.
  const float position = (0.5f + float(hidden)) * factor;
  if (position != float(graphic_->GetLineCount())) graphic_->scrollPosition = position;
  Redraw();
}

bool TText::OnMouseMove(const TPoint& p) {
  if (!graphic_) return false;
  const bool changed = graphic_->UpdateHotLink(&p);
  Redraw();
  TrackMouse(changed);
  return changed;
}

bool TText::OnMouseLeave() {
  if (graphic_) graphic_->UpdateHotLink(nullptr);
  Redraw();
  TrackMouse(false);
  return true;
}

bool TText::OnMouseDown(const TPoint& p) {
  pressedLink_ = graphic_ ? graphic_->GetLinkIdAt(p) : str();
  // Without a link under the pointer the press is not claimed.
  return !pressedLink_.IsEmpty();
}

bool TText::OnMouseUp(const TPoint& p) {
  if (pressedLink_.IsEmpty()) return false;
  const str link = pressedLink_;
  // Cleared before the button is pressed, so the press is already over when its handlers run.
  pressedLink_ = str();
  // Releasing elsewhere cancels the press, yet the release is still claimed, as the press was.
  if (graphic_ && graphic_->GetLinkIdAt(p) == link) {
    TModalWindow* modal = GetModalParent();
    TWindow* window = modal ? modal->FindChild(link, -1) : nullptr;
    // Cast accepts null, so a missing modal parent or child falls through to the "not found"
    // message.
    if (TButton* button = TButton::Cast(window))
      button->SendPress();
    else if (window)
      LogWrite(StrPrintf("ERROR: Command window %s not a derived class of TButton", link.CStr()));
    else
      LogWrite(StrPrintf("ERROR: Command window %s not found", link.CStr()));
  }
  return true;
}

}  // namespace QB50
