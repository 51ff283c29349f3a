// Text edits.
#include "core/ui/text_edit.h"

#include <algorithm>

#include "core/render/mini_vec_font.h"
#include "core/render/text_graphic.h"
#include "core/runtime/app_services.h"
#include "core/runtime/clock.h"
#include "core/runtime/message.h"
#include "core/ui/modal_window.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_style.h"

namespace QB50 {
namespace {

// Yields one element per character, so caret positions and length limits count characters, not
// bytes. Decoding ends at a null pointer, at the terminator or where Utf8ByteCount reports no
// bytes; a character that decodes to 0 is dropped.
std::u32string Decode(const str& s) {
  std::u32string out;
  const char* p = s.CStr();
  while (p && *p) {
    const int n = Utf8ByteCount(p, 1);
    const unsigned c = Utf8Decode(p);
    if (n <= 0) break;
    if (c != 0) out.push_back(char32_t(c));
    p += n;
  }
  return out;
}

std::string Encode(const std::u32string& s) {
  std::string out;
  char bytes[4];
  for (char32_t c : s) out.append(bytes, size_t(Utf8Encode(unsigned(c), bytes)));
  return out;
}

// The typed text as the text graphic must be given it to show it as typed: its markup characters (a tag's
// opening bracket and the escaping backslash) escaped.
std::string EncodeShown(const std::u32string& s) {
  // Each markup character grows by one, so positions in the result no longer match caret
  // positions. UpdateDisplay therefore splits the text at the caret first and escapes the halves
  // afterwards.
  std::u32string escaped;
  for (char32_t c : s) {
    if (c == U'<' || c == U'\\') escaped.push_back(U'\\');
    escaped.push_back(c);
  }
  return Encode(escaped);
}

str ToStr(const std::u32string& s) {
  const std::string bytes = Encode(s);
  return str(bytes.c_str(), int(bytes.size()));
}

}  // namespace

// The clock serves the caret's blink in UpdateDisplay and has to run for the phase to change.
TTextEdit::TTextEdit() : TText(false), clock_(TClock::Create()) {
  AddFixedFlags(kWindowFocusable);
  clock_->Resume();
}

// The group holds plain pointers and lives on while other edits share it. Without this removal,
// Tab in another edit would reach a destroyed window.
TTextEdit::~TTextEdit() {
  if (group_) group_->erase(std::remove(group_->begin(), group_->end(), this), group_->end());
  group_.reset();
  clock_.reset();
}

void* TTextEdit::ClassId() { return static_cast<TWindow*>(new TTextEdit()); }

TTextEdit* TTextEdit::Cast(TWindow* window) {
  return window && window->IsKindOf(&TTextEdit::ClassId) ? static_cast<TTextEdit*>(window) : nullptr;
}

namespace {

class FindEditSpider : public TWindowSpider {
 public:
  explicit FindEditSpider(TTextEdit* self) : self_(self) {}
  // An edit that has no group yet does not end the search; its children are walked like those of
  // other windows. A find ends the nested walk and, through the return value, the walks above it.
  bool Visit(TWindow* window) override {
    TTextEdit* edit = TTextEdit::Cast(window);
    if (edit && edit != self_ && edit->GetGroup()) {
      found = edit;
      return false;
    }
    window->WalkChildren(*this, true);
    return found == nullptr;
  }
  TTextEdit* found = nullptr;

 private:
  TTextEdit* self_;
};

}  // namespace

// OnAttach, Init, Draw and OnKeyDown all call this, because an edit may have no modal window above
// it at the earlier of them. Such a call changes nothing and a later one tries again. Once group_
// is set the call returns at once, so the blink task is started a single time.
void TTextEdit::JoinEditGroup() {
  if (group_) return;
  TModalWindow* modal = GetModalParent();
  if (!modal) return;
  StartAnimation(200, 1);
  FindEditSpider spider(this);
  modal->WalkChildren(spider, true);
  if (spider.found) {
    group_ = spider.found->GetGroup();
    // Joining at the end makes the order of joining the Tab order.
    group_->push_back(this);
  } else {
    group_ = std::make_shared<Group>(Group{this});
  }
}

bool TTextEdit::OnAttach() {
  JoinEditGroup();
  // A false result would make TWindow::AddChild detach and destroy the edit, so having no modal
  // window yet does not count as a failure.
  return true;
}

void TTextEdit::Init(TWindowStyle& style) {
  JoinEditGroup();
  const bool password = style.GetBool("password", false);
  const int length = style.GetInt("length", 10);
  const str ignore = style.GetString("ignore");
  const bool utf8 = style.GetBool("utf8", true);
  allowNonAscii_ = utf8;
  // The label is the edit's text, taken as it is written.
  TWindowManager* wm = TWindowManager::Instance();
  const bool translating = wm ? wm->SetTranslateLabels(false) : false;
  // Set ahead of the base Init, so that a label arriving there is shown as asterisks from the
  // start.
  if (password) SetPassword(true);
  TText::Init(style);
  if (wm) wm->SetTranslateLabels(translating);
  // The limit governs typing and pasting. SetLabel does not apply it, so a longer initial label is
  // kept whole.
  maxLength_ = length;
  ignored_ = Decode(ignore);
}

void TTextEdit::Draw() {
  JoinEditGroup();
  TText::Draw();
}

bool TTextEdit::Animate() {
  UpdateDisplay();
  return true;
}

// Takes the text without filtering or cutting it; Paste does both before it calls this. The caret
// goes to the end, which keeps it within the new text.
void TTextEdit::SetLabel(const str& text) {
  text_ = Decode(text);
  caret_ = int(text_.size());
  UpdateDisplay();
}

str TTextEdit::GetLabel() const { return ToStr(text_); }

void TTextEdit::SetPassword(bool on) {
  password_ = on;
  UpdateDisplay();
}

void TTextEdit::SetIgnoredCharacters(const str& characters) { ignored_ = Decode(characters); }

void TTextEdit::UpdateDisplay() {
  const std::u32string shown = password_ ? std::u32string(text_.size(), U'*') : text_;
  std::string display = EncodeShown(shown);
  TWindowManager* wm = TWindowManager::Instance();
  if (wm && wm->GetFocus() == this) {
    const int32_t t = clock_ ? clock_->GetTime() : 0;
    // One blink cycle is 800 clock units: the caret is hidden from 0 to 400 and shown from 401 to
    // 799. caretShown_ remembers the phase, so the manager is invalidated here only when it flips.
    if (t % 800 <= 400) {
      if (caretShown_) {
        caretShown_ = false;
        wm->Invalidate();
      }
    } else {
      if (!caretShown_) {
        caretShown_ = true;
        wm->Invalidate();
      }
      const size_t at = size_t(std::clamp(caret_, 0, int(shown.size())));
      // The halves are escaped apart from the tag, which would otherwise show as typed text. With
      // "ab" and the caret at 1, the tag lands between a and b.
      display = EncodeShown(shown.substr(0, at)) + "<cursor>" + EncodeShown(shown.substr(at));
    }
  }
  SetShownLabel(str(display.c_str(), int(display.size())));
}

bool TTextEdit::AllowEdit(int kind, int character) {
  switch (kind) {
    case kInsert: {
      const TTextGraphic* graphic = GetTextGraphic();
      // With a limit of 10 the tenth character is accepted while 9 are held, and the next is
      // refused. Without a graphic there is no font to ask, so only the length counts.
      if (int(text_.size()) < maxLength_ && (!graphic || FontHasGlyph(*graphic, uint32_t(character), true)))
        return true;
      AllowEdit(kRefused, character);
      return false;
    }
    case kMove: return true;
    case kPaste: return true;
    default: return false;
  }
}

bool TTextEdit::PostChange() {
  if (TWindowManager* wm = TWindowManager::Instance())
    wm->PostMessage(new TMessage(kTextEditChanged, GetName(), nullptr));
  return true;
}

bool TTextEdit::OnChar(const str& character) {
  const int c = int(Utf8Decode(character.CStr()));
  if (c == kKeyEscape) return false;
  if (c == kKeyEnter) return AllowEdit(kEnter, kKeyEnter);
  if (c == kKeyTab) {
    if (AllowEdit(kTab, kKeyTab)) return PostChange();
    if (group_) {
      const Group group = *group_;
      const auto self = std::find(group.begin(), group.end(), this);
      const size_t at = self == group.end() ? 0 : size_t(self - group.begin());
      // The search wraps round and ends at the edit itself: from index 2 of 3 it tries 0, 1, then
      // 2. Inactive edits are passed over.
      for (size_t step = 1; step <= group.size(); ++step) {
        TTextEdit* next = group[(at + step) % group.size()];
        if (next->IsActive()) {
          if (TWindowManager* wm = TWindowManager::Instance()) wm->SetFocus(next);
          break;
        }
      }
    }
    return false;
  }
  if (c == kKeyBackspace) {
    if (caret_ > 0) {
      if (!AllowEdit(kMove, kKeyBackspace)) return false;
      text_.erase(size_t(caret_ - 1), 1);
      --caret_;
      UpdateDisplay();
      return PostChange();
    }
    return AllowEdit(kRefused, kKeyBackspace) ? PostChange() : false;
  }
  if (c > 127 && !allowNonAscii_ && !password_) return false;
  if (c > 31) {
    // An ignored character leaves the text alone and AllowEdit is not asked, yet the key counts as
    // handled.
    if (ignored_.find(char32_t(c)) == std::u32string::npos) {
      if (!AllowEdit(kInsert, c)) return false;
      text_.insert(size_t(caret_), 1, char32_t(c));
      ++caret_;
      UpdateDisplay();
    }
    return PostChange();
  }
  return PostChange();
}

bool TTextEdit::Paste() {
  if (!AllowEdit(kPaste, 0)) return true;
  TAppServices* app = AppServices();
  const std::u32string clip = app ? Decode(app->GetClipboardText()) : std::u32string();
  const bool ascii = std::all_of(clip.begin(), clip.end(), [](char32_t c) { return c < 128; });
  // Without non-ASCII input a single such character rejects the whole clipboard, and the present
  // text stays.
  if (clip.empty() || !(allowNonAscii_ || ascii)) return true;
  // The cut comes before the filter, so removed characters use up the limit: with a limit of 5 and
  // "-" ignored, "a-b-c-d" pastes as "abc". The lower bound of 0 keeps a negative limit from
  // turning into a huge count.
  std::u32string text = clip.substr(0, size_t(std::max(maxLength_, 0)));
  text.erase(std::remove_if(text.begin(), text.end(),
                            [this](char32_t c) { return c <= 31 || ignored_.find(c) != std::u32string::npos; }),
             text.end());
  // A paste replaces the whole text and ignores the caret's place.
  SetLabel(str());
  if (!text.empty()) {
    AllowEdit(kInsert, 32);
    SetLabel(ToStr(text));
  }
  return PostChange();
}

bool TTextEdit::OnKeyDown(int key, int modifiers) {
  JoinEditGroup();
  const int end = int(text_.size());
  if (key == kKeyLeft) {
    if (caret_ == 0) {
      AllowEdit(kRefused, key);
      return true;
    }
    if (!AllowEdit(kMove, key)) return false;
    --caret_;
    UpdateDisplay();
    return true;
  }
  if (key == kKeyRight) {
    if (caret_ >= end) {
      AllowEdit(kRefused, key);
      return true;
    }
    if (!AllowEdit(kMove, key)) return false;
    ++caret_;
    UpdateDisplay();
    return true;
  }
  if (key == kKeyDelete) {
    if (caret_ >= end) {
      AllowEdit(kRefused, key);
      return true;
    }
    text_.erase(size_t(caret_), 1);
    UpdateDisplay();
    return true;
  }
  if (key > 'Z') return false;
  if ((key == 'V' && (modifiers & kModControl)) || key == kKeyPaste) return Paste();
  // A plain key up to 'Z' is reported as handled, so it does not travel on to other windows; its
  // character arrives separately through OnChar. With Control, Alt or the extended modifier the
  // key is passed on.
  return (modifiers & (kModControl | kModAlt | kModExtended)) == 0;
}

}  // namespace QB50
