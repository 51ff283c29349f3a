// The scripted player: the script's parser, the player and the game window that plays it.
#include "platform/input_script.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/framework.h"

namespace Platform {

namespace {

// Turns script text into timed steps of window messages and plays them into the framework.
// ParseInputScript builds the steps, and an InputPlayer made from them hands the messages out
// through PeekMessage, ahead of the real ones. PlayInputScript makes the player the framework's
// message source and wraps the window factory, so that the PlayedWindow it yields answers pointer
// queries from that same player. Messages and pointer stay in step because Take updates the
// position as it hands a message out.
struct KeyName {
  const char* name;
  unsigned vk;
  bool extended;
};

// Names are in lower case because ParseKey lowers its input before comparing. The flag marks the
// keys whose messages carry the extended bit, which AddKey sets.
constexpr KeyName kKeys[] = {
    {"enter", VK_RETURN, false},  {"escape", VK_ESCAPE, false}, {"tab", VK_TAB, false},
    {"space", VK_SPACE, false},   {"backspace", VK_BACK, false}, {"delete", VK_DELETE, true},
    {"insert", VK_INSERT, true},  {"home", VK_HOME, true},      {"end", VK_END, true},
    {"pageup", VK_PRIOR, true},   {"pagedown", VK_NEXT, true},  {"left", VK_LEFT, true},
    {"right", VK_RIGHT, true},    {"up", VK_UP, true},          {"down", VK_DOWN, true},
};

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Takes a whole decimal word within the signed 16-bit range; value stays untouched on failure. A
// word such as "12px" stops strtol early and is refused.
bool ParseInt(const std::string& word, int& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  if (*end || v < -32768 || v > 32767) return false;
  value = int(v);
  return true;
}

ScriptedMessage Mouse(unsigned id, int x, int y, unsigned buttons) {
  ScriptedMessage m;
  m.message.message = id;
  m.message.wparam = buttons;
  m.message.lparam = MakePointParam(x, y);
  m.movesPointer = true;
  m.x = x;
  m.y = y;
  return m;
}

ScriptedMessage Plain(unsigned id, std::uintptr_t wparam, std::intptr_t lparam, unsigned held) {
  ScriptedMessage m;
  m.message.message = id;
  m.message.wparam = wparam;
  m.message.lparam = lparam;
  m.message.held = held;
  return m;
}

// "ctrl-alt-X" into its key code, extended bit and held modifiers.
bool ParseKey(const std::string& spec, unsigned& vk, bool& extended, unsigned& held) {
  std::string rest = Lower(spec);
  held = 0;
  for (;;) {
    // Prefixes come off in whatever order they stand: "ctrl-alt-x" leaves "x" with HELD_CONTROL
    // and HELD_ALT set.
    if (rest.rfind("ctrl-", 0) == 0) held |= HELD_CONTROL, rest = rest.substr(5);
    else if (rest.rfind("alt-", 0) == 0) held |= HELD_ALT, rest = rest.substr(4);
    else if (rest.rfind("shift-", 0) == 0) held |= HELD_SHIFT, rest = rest.substr(6);
    else break;
  }
  extended = false;
  // Key codes of letters and digits equal their upper-case ASCII codes. A lone "f" ends here as a
  // letter; "f5" goes on to the next test and becomes VK_F1 + 4.
  if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0]))) {
    vk = unsigned(std::toupper(static_cast<unsigned char>(rest[0])));
    return true;
  }
  int f = 0;
  if (rest.size() >= 2 && rest[0] == 'f' && ParseInt(rest.substr(1), f) && f >= 1 && f <= 12) {
    vk = VK_F1 + unsigned(f - 1);
    return true;
  }
  for (const KeyName& k : kKeys) {
    if (rest == k.name) {
      vk = k.vk;
      extended = k.extended;
      return true;
    }
  }
  return false;
}

void AddKey(std::vector<ScriptedMessage>& out, unsigned vk, bool extended, unsigned held) {
  // Alt makes the system-key messages, as the desktop does.
  const bool alt = (held & HELD_ALT) != 0;
  std::intptr_t l = 1;
  if (extended) l |= KF_EXTENDED_BIT;
  if (alt) l |= KF_ALTCONTEXT_BIT;
  out.push_back(Plain(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, l, held));
  if (!alt) {
    if (const unsigned ch = ControlCharForKey(vk, held)) out.push_back(Plain(WM_CHAR, ch, l, held));
  }
  out.push_back(Plain(alt ? WM_SYSKEYUP : WM_KEYUP, vk, l | KF_PREVIOUS_BIT | KF_UP_BIT, held));
}

// The quoted text of a "text" line as code points; false when the quotes or the UTF-8 are broken.
bool ParseText(const std::string& line, std::vector<unsigned>& out) {
  // The outermost quotes delimit the text, so quotes inside it survive even without a backslash.
  // One quote alone gives open equal to close and is refused.
  const std::size_t open = line.find('"');
  const std::size_t close = line.rfind('"');
  if (open == std::string::npos || close == open) return false;
  // Only blanks may follow the closing quote; "\r" is let through for scripts with CRLF line ends.
  if (line.find_first_not_of(" \t\r", close + 1) != std::string::npos) return false;
  std::string text;
  for (std::size_t i = open + 1; i < close; ++i) {
    if (line[i] == '\\' && i + 1 < close) ++i;
    text += line[i];
  }
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0 || i + std::size_t(more) >= text.size()) return false;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three more bytes.
    // Bytes C3 A9 give 3, then 3 << 6 | 0x29 = 0xE9.
    unsigned cp = more == 0 ? c : c & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + std::size_t(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    out.push_back(cp);
    i += std::size_t(more) + 1;
  }
  return true;
}

}  // namespace

// Stops at the first bad line; steps then still holds those parsed before it. The frame number
// never goes back, so steps come out sorted by frame, which Take relies on.
bool ParseInputScript(const std::string& script, std::vector<InputStep>& steps, std::string& error) {
  steps.clear();
  std::istringstream in(script);
  std::string line;
  int frame = 1, number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    verb = Lower(verb);
    if (verb.empty() || verb[0] == '#') continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    std::vector<int> n(args.size());
    bool numeric = true;
    // numeric is also true for no arguments, so the verbs test the count before they read n.
    for (std::size_t i = 0; i < args.size(); ++i) numeric = numeric && ParseInt(args[i], n[i]);
    auto fail = [&](const char* why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };

    InputStep step;
    step.frame = frame;
    step.line = number;
    step.text = line;
    std::vector<ScriptedMessage>& m = step.messages;
    if (verb == "wait") {
      if (args.size() != 1 || !numeric || n[0] < 0) return fail("wait takes a number of frames");
      // No step is made: after "wait 10" at frame 1 the next action falls on frame 11.
      frame += n[0];
      continue;
    } else if (verb == "move" || verb == "click" || verb == "rclick" || verb == "press" || verb == "release") {
      if (args.size() != 2 || !numeric) return fail("expected X Y");
      const int x = n[0], y = n[1];
      m.push_back(Mouse(WM_MOUSEMOVE, x, y, 0));
      if (verb == "click" || verb == "press") m.push_back(Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON));
      if (verb == "click" || verb == "release") m.push_back(Mouse(WM_LBUTTONUP, x, y, 0));
      if (verb == "rclick") {
        m.push_back(Mouse(WM_RBUTTONDOWN, x, y, MK_RBUTTON));
        m.push_back(Mouse(WM_RBUTTONUP, x, y, 0));
      }
    } else if (verb == "drag") {
      if (args.size() != 4 || !numeric) return fail("expected X1 Y1 X2 Y2");
      m.push_back(Mouse(WM_MOUSEMOVE, n[0], n[1], 0));
      m.push_back(Mouse(WM_LBUTTONDOWN, n[0], n[1], MK_LBUTTON));
      // A straight line in quarters: from X 10 to 30 the moves go to 15, 20, 25 and 30.
      // Multiplying before dividing lands the fourth exactly on the end point.
      for (int i = 1; i <= 4; ++i)
        m.push_back(Mouse(WM_MOUSEMOVE, n[0] + (n[2] - n[0]) * i / 4, n[1] + (n[3] - n[1]) * i / 4, MK_LBUTTON));
      m.push_back(Mouse(WM_LBUTTONUP, n[2], n[3], 0));
    } else if (verb == "key") {
      unsigned vk = 0, held = 0;
      bool extended = false;
      if (args.size() != 1 || !ParseKey(args[0], vk, extended, held)) return fail("unknown key");
      AddKey(m, vk, extended, held);
    } else if (verb == "text") {
      std::vector<unsigned> points;
      // The raw line is parsed, as splitting into words would lose the spacing inside the quotes.
      if (!ParseText(line, points)) return fail("text takes one quoted UTF-8 text");
      for (unsigned cp : points) m.push_back(Plain(WM_UNICHAR, cp, 1, 0));
    } else {
      return fail("unknown action");
    }
    steps.push_back(std::move(step));
  }
  return true;
}

// Gives one message a call and keeps its place in done_ and next_. Steps go strictly in order, so
// one not yet due holds back those after it, while an overdue one is handed out at once.
bool InputPlayer::Take(int frame, WindowMessage& message) {
  while (std::size_t(done_) < steps_.size()) {
    const InputStep& step = steps_[std::size_t(done_)];
    if (frame < step.frame) return false;
    // Only a step without messages gets here, such as text ""; it counts as done and the search
    // goes on.
    if (next_ >= step.messages.size()) {
      ++done_;
      next_ = 0;
      continue;
    }
    const ScriptedMessage& m = step.messages[next_++];
    if (m.movesPointer) {
      hasPointer_ = true;
      x_ = m.x;
      y_ = m.y;
    }
    message = m.message;
    if (next_ >= step.messages.size()) {
      ++done_;
      next_ = 0;
    }
    return true;
  }
  return false;
}

bool InputPlayer::GetPointer(int& x, int& y) const {
  if (!hasPointer_) return false;
  x = x_;
  y = y_;
  return true;
}

// StepsDone() as index gives the step in progress, and null once the script has run out. The
// pointer refers into the player's own list.
const InputStep* InputPlayer::GetStep(int index) const {
  return index >= 0 && index < int(steps_.size()) ? &steps_[std::size_t(index)] : nullptr;
}

namespace {

// The game window with the scripted pointer: the script's position once it has set one, else the desktop's.
class PlayedWindow : public Window, public MessageSource {
 public:
  // inner_ has to stay declared before innerSource_: members are initialised in that order, and
  // the cast reads the pointer already moved into inner_.
  PlayedWindow(std::unique_ptr<Window> inner, std::shared_ptr<InputPlayer> player)
      : inner_(std::move(inner)),
        innerSource_(dynamic_cast<MessageSource*>(inner_.get())),
        player_(std::move(player)) {}

  bool PeekMessage(WindowMessage& msg, bool remove) override {
    return innerSource_ && innerSource_->PeekMessage(msg, remove);
  }
  void GetCursorPosition(int& x, int& y) const override {
    if (!player_->GetPointer(x, y)) inner_->GetCursorPosition(x, y);
  }

  WindowHandle GetHandle() const override { return inner_->GetHandle(); }
  void SetTitle(const std::string& title) override { inner_->SetTitle(title); }
  bool SetFullscreen(bool fullscreen) override { return inner_->SetFullscreen(fullscreen); }
  bool IsFullscreen() const override { return inner_->IsFullscreen(); }
  void SetClientSize(int width, int height) override { inner_->SetClientSize(width, height); }
  void GetClientSize(int& width, int& height) const override { inner_->GetClientSize(width, height); }
  void SetBackBufferSize(int width, int height) override { inner_->SetBackBufferSize(width, height); }
  void SetCapture(bool capture) override { inner_->SetCapture(capture); }
  bool HasCapture() const override { return inner_->HasCapture(); }
  void ShowCursor(bool shown) override { inner_->ShowCursor(shown); }
  void SetCursorImage(const std::uint32_t* pixels, int width, int height, int hotX, int hotY) override {
    inner_->SetCursorImage(pixels, width, height, hotX, hotY);
  }
  void SetGrab(bool confinePointer, bool takeShortcutKeys) override {
    inner_->SetGrab(confinePointer, takeShortcutKeys);
  }
  void SetFocus() override { inner_->SetFocus(); }
  bool IsForeground() const override { return inner_->IsForeground(); }
  void BringToFront() override { inner_->BringToFront(); }
  bool TrackHover() override { return inner_->TrackHover(); }
  bool TrackLeave() override { return inner_->TrackLeave(); }
  void StartTimer(unsigned id, unsigned periodMs) override { inner_->StartTimer(id, periodMs); }
  void Present(const std::uint32_t* pixels, int width, int height, int pitchBytes) override {
    inner_->Present(pixels, width, height, pitchBytes);
  }
  std::string LostReason() const override { return inner_->LostReason(); }

 private:
  std::unique_ptr<Window> inner_;
  MessageSource* const innerSource_;  // the inner window's messages, when it has any (it never changes)
  std::shared_ptr<InputPlayer> player_;
};

}  // namespace

// Paces the frames, then offers a scripted message, then asks the other source. Pacing acts only
// on the first call after the frame count changed, however often a frame peeks.
bool InputPlayer::PeekMessage(WindowMessage& msg, bool remove) {
  if (framework_ && framework_->GetFrameCount() != pacedFrame_) {
    // A new frame: it starts no sooner than one game step after the last one did.
    const auto next = frameStart_ + std::chrono::milliseconds(kFrameMs);
    // There is no wait before the first frame, as frameStart_ holds no time yet. A frame that
    // started at 100 ms holds the next until 115; one that comes at 140 starts right away and the
    // following waits for 155, so lost time is not caught up.
    if (pacedFrame_ >= 0 && std::chrono::steady_clock::now() < next) std::this_thread::sleep_until(next);
    frameStart_ = std::chrono::steady_clock::now();
    pacedFrame_ = framework_->GetFrameCount();
  }
  // Take uses the message up, so a peek that doesn't remove sees only the other source. A frame
  // count of 0 asks for frame 1, where scripts start.
  if (remove && framework_ && Take(framework_->GetFrameCount() + 1, msg)) {
    msg.window = framework_->GetHWND();
    return true;
  }
  MessageSource* source = inner_ ? inner_ : framework_ ? framework_->GetWindowMessages() : nullptr;
  return source && source->PeekMessage(msg, remove);
}

void PlayInputScript(Framework& framework, std::shared_ptr<InputPlayer> player) {
  player->framework_ = &framework;
  // The old source must be read before the player replaces it; otherwise inner_ would be the
  // player itself and PeekMessage would call itself without end.
  player->inner_ = framework.GetMessageSource();
  framework.SetMessageSource(player.get());
  Framework::WindowFactory inner = framework.GetWindowFactory();
  if (!inner) {
    inner = [](const std::string&, int, int, std::string&) { return std::make_unique<MemoryWindow>(); };
  }
  // The factory holds the player for as long as the framework may ask it for messages.
  framework.SetWindowFactory([inner, player](const std::string& title, int width, int height,
                                             std::string& error) -> std::unique_ptr<Window> {
    std::unique_ptr<Window> window = inner(title, width, height, error);
    if (!window) return nullptr;
    return std::make_unique<PlayedWindow>(std::move(window), player);
  });
}

}  // namespace Platform
