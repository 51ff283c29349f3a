// Modal windows and the root screen.
#include "core/ui/modal_window.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/render/renderer.h"
#include "core/runtime/app_services.h"
#include "core/runtime/log.h"
#include "core/runtime/message.h"
#include "core/runtime/str_format.h"
#include "core/ui/button.h"
#include "core/ui/window_manager.h"

namespace QB50 {

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool IsWebLink(const std::string& url) {
  std::string lower = url;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return StartsWith(lower, "http://") || StartsWith(lower, "https://");
}

// The last active default and cancel buttons of the tree; the walk ends once both are known.
class FindDefault : public TWindowSpider {
 public:
  // A later match replaces an earlier one, and a window is looked at before its own children. One
  // button may carry both flags and fill both results.
  bool Visit(TWindow* child) override {
    if (TButton* button = TButton::Cast(child)) {
      if (button->HasFlags(kButtonDefault) && button->IsActive()) defaultButton = button;
      if (button->HasFlags(kButtonCancel) && button->IsActive()) cancelButton = button;
    }
    if (defaultButton && cancelButton) return false;
    child->WalkChildren(*this, false);
    return true;
  }
  TButton* defaultButton = nullptr;
  TButton* cancelButton = nullptr;
};

}  // namespace

TModalWindow::TModalWindow() : clock_(TClock::Create()) { AddFixedFlags(kWindowModal); }

TModalWindow::~TModalWindow() {
  // The notice names the window by its id string, since the object itself is going away.
  if (TWindowManager* wm = TWindowManager::Instance())
    wm->PostMessage(new TMessage(kModalClosed, GetIdString(), nullptr));
  tasks_.DeleteAll();
  tracked_.clear();
  hotkeys_.clear();
  covers_.clear();
  clock_.reset();
}

bool TModalWindow::OnAttach() {
  clock_->Resume();
  return true;
}

bool TModalWindow::OnMessage(TMessage* message) {
  if (message->type == kCloseWindow) {
    // A close request without a name is left unhandled; one with a name pops the modal of that
    // name, which need not be this one.
    if (message->text.IsEmpty()) return false;
    const str which = message->text;
    if (TWindowManager* wm = TWindowManager::Instance()) wm->DoPopModal(which);
    return true;
  }
  const std::string text = message->text.CStr();
  // "http=" is a command prefix of five characters, not the scheme; the link, scheme included, is
  // what follows it. An empty link counts as handled but opens nothing.
  if (!StartsWith(text, "http=")) return false;
  const std::string url = text.substr(5);
  if (url.empty()) return true;
  // Only web links leave the game; anything else could start a local program or open a file.
  if (!IsWebLink(url)) {
    LogWrite(StrPrintf("Not opening link '%s': only http and https links are opened", url.c_str()));
    return true;
  }
  if (TAppServices* app = AppServices()) app->OpenUrl(str(url.c_str()));
  return true;
}

bool TModalWindow::OnMouseDown(const TPoint& p) {
  (void)p;
  TWindowManager* wm = TWindowManager::Instance();
  // A press that reaches the modal window brings the focus back to its focus child and is used up
  // by that. If the child has the focus already, the press is reported as unhandled.
  if (focusChild_ && wm && wm->GetFocus() != focusChild_) {
    wm->SetFocus(focusChild_);
    return true;
  }
  return false;
}

void TModalWindow::OnSetFocus(TWindow* previous) {
  (void)previous;
  // Without the test against this, the window would hand the focus to itself from inside its own
  // focus handler.
  if (focusChild_ && focusChild_ != this)
    if (TWindowManager* wm = TWindowManager::Instance()) wm->SetFocus(focusChild_);
}

void TModalWindow::SetFocusChild(TWindow* window) {
  focusChild_ = window;
  TWindowManager* wm = TWindowManager::Instance();
  // The focus moves at once only if this window itself holds it. Otherwise the choice is just
  // stored, for OnSetFocus or OnMouseDown to apply later.
  if (wm && wm->GetFocus() == this && window != this) wm->SetFocus(window);
}

void TModalWindow::AddTrackedWindow(TWindow* window) {
  if (window && !IsTracked(window)) tracked_.push_back(window);
}

void TModalWindow::RemoveTrackedWindow(TWindow* window) {
  auto it = std::find(tracked_.begin(), tracked_.end(), window);
  if (it == tracked_.end()) return;
  // Raised only for a real removal, not for an addition, and it stays up until
  // ClearTrackedListChanged. Code walking the list can use it to notice that an entry was erased
  // under it.
  trackedChanged_ = true;
  tracked_.erase(it);
}

bool TModalWindow::IsTracked(const TWindow* window) const {
  return std::find(tracked_.begin(), tracked_.end(), window) != tracked_.end();
}

void TModalWindow::SetChildOpaque(TWindow* window, bool covers) {
  if (covers)
    covers_.insert(window);
  else
    covers_.erase(window);
  // The covering windows are kept as a set, so reporting one twice counts once, and the opaque bit
  // goes only when the last of them has left.
  SetFlags(covers_.empty() ? GetFlags() & ~kWindowOpaque : GetFlags() | kWindowOpaque);
}

bool TModalWindow::OnChar(const str& character) {
  const unsigned code = character.CharAt(0);
  if (code != unsigned(kKeyEnter) && code != unsigned(kKeyEscape)) return false;
  FindDefault found;
  WalkChildren(found, false);
  // A press that is not accepted falls through to the default action below, just as when no such
  // button exists.
  if (code == unsigned(kKeyEnter) && found.defaultButton && found.defaultButton->SendPress()) return true;
  if (code == unsigned(kKeyEscape) && found.cancelButton && found.cancelButton->SendPress()) return true;
  TWindowManager* wm = TWindowManager::Instance();
  // The default action starts at the focused window, or here when nothing has the focus. Enter and
  // Escape are reported as used whatever becomes of it.
  TWindow* from = wm && wm->GetFocus() ? wm->GetFocus() : this;
  from->SendMessage(new TMessage(kDefaultAction, str(), nullptr));
  return true;
}

// Brings a spec to one spelling so that equal bindings meet in the map: modifiers in the fixed
// order shift, ctrl, alt, with "control-" written as "ctrl-". Registration and key lookup both
// depend on this form.
str TModalWindow::ParseHotkey(const str& spec) {
  const std::string s = spec.CStr();
  std::string prefix, rest = s;
  // A lone "@" is taken as the key itself. Behind a leading "@" modifier words are dropped, so
  // "@ctrl-x" becomes "@X".
  if (s.size() > 1 && s[0] == '@') {
    prefix = "@";
    rest = s.substr(1);
  } else {
    if (s.find("shift-") != std::string::npos) prefix += "shift-";
    if (s.find("ctrl-") != std::string::npos || s.find("control-") != std::string::npos) prefix += "ctrl-";
    if (s.find("alt-") != std::string::npos) prefix += "alt-";
  }
  // The key is what follows the last modifier word, wherever the words stand.
  size_t keyStart = 0;
  for (const char* word : {"shift-", "ctrl-", "control-", "alt-"}) {
    for (size_t at = rest.find(word); at != std::string::npos; at = rest.find(word, at + 1))
      keyStart = std::max(keyStart, at + std::char_traits<char>::length(word));
  }
  // In "alt-ctrl-x" the word "alt-" ends at 4 and "ctrl-" at 9, so the key is "x". A spec that
  // ends in a modifier word leaves the key empty.
  std::string key = rest.substr(std::min(keyStart, rest.size()));
  // Only one-character keys are raised to upper case; longer names such as "Escape" must match the
  // spelling of GetKeyName exactly.
  if (key.size() == 1) key[0] = char(std::toupper(static_cast<unsigned char>(key[0])));
  return str((prefix + key).c_str());
}

void TModalWindow::RegisterHotkey(const str& keySpec, const str& buttonName) {
  const str key = ParseHotkey(keySpec);
  if (buttonName.IsEmpty())
    hotkeys_.erase(key);
  else
    hotkeys_[key] = buttonName;
}

bool TModalWindow::OnKeyDown(int key, int modifiers) {
  const str name = GetKeyName(key);
  str spec;
  if (modifiers & kModShift) spec += str("shift-");
  if (modifiers & kModControl) spec += str("ctrl-");
  if (modifiers & kModAlt) spec += str("alt-");
  spec += name;
  auto it = hotkeys_.find(ParseHotkey(spec));
  // The exact combination is tried first, so a "ctrl-X" binding wins over "@X" while Control is
  // held.
  if (it == hotkeys_.end()) it = hotkeys_.find(str("@") + name);
  if (it == hotkeys_.end()) return false;
  // A copy, since a reference into the map would dangle if the click led to this binding being
  // removed.
  const str button = it->second;
  ActivateHotkeyButton(button);
  // The key's character event follows; the hot key has used it.
  SetSkipNextChar(true);
  return true;
}

void TModalWindow::ActivateHotkeyButton(const str& buttonName) {
  // When no button is found there is only a log line; OnKeyDown still treats the key as used.
  if (TButton* button = TButton::Cast(FindChild(buttonName, -1)))
    button->Click();
  else
    LogWrite(StrPrintf("ERROR: Hot key button not found. Button:'%s'", buttonName.CStr()));
}

TScreen::TScreen() {
  AddFixedFlags(kWindowMarker | kWindowOpaque);
  SetName("_screen_");
}

void TScreen::Draw() {
  // noClear wins over clearAlways. With both off, the screen clears only while it is the top modal
  // window.
  if (noClear) return;
  TWindowManager* wm = TWindowManager::Instance();
  if (!clearAlways && !(wm && wm->GetTopModal() == this)) return;
  TRenderer* renderer = TRenderer::GetInstance();
  const TRect viewport = renderer->GetViewport();
  // The rectangle starts at zero and takes just the viewport's extent: a viewport from 100 to 900
  // is filled from 0 to 800.
  renderer->FillRect(TRect(0, 0, viewport.right - viewport.left, viewport.bottom - viewport.top), clearColor);
}

void TModalWindow::PostChildrenInit(TWindowStyle& style) {
  FitToChildren();
  TWindow::PostChildrenInit(style);
}

}  // namespace QB50
