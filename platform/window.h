// Window messages with the ids and fields the engine's window procedure was written against, the game
// window interface and the message source the main loop reads from, plus in-memory stand-ins for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace Platform {

using WindowHandle = std::uintptr_t;  // 0 = no window

// Message ids. The engine's procedure was designed around these numbers, so they keep them.
enum : unsigned {
  WM_NULL = 0x0000,
  WM_DESTROY = 0x0002,
  WM_ACTIVATE = 0x0006,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_SETCURSOR = 0x0020,
  WM_DISPLAYCHANGE = 0x007E,
  WM_NCHITTEST = 0x0084,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_UNICHAR = 0x0109,  // one whole code point (typed text), never a UTF-16 half
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_TIMER = 0x0113,
  WM_INITMENUPOPUP = 0x0117,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MOUSEWHEEL = 0x020A,
  WM_XBUTTONDOWN = 0x020B,
  WM_XBUTTONUP = 0x020C,
  WM_MOUSEHOVER = 0x02A1,
  WM_MOUSELEAVE = 0x02A3,
  WM_USER = 0x0400,
};

// WM_ACTIVATE word parameter (low word).
enum : unsigned { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };

// Mouse-message key state bits (low word of the word parameter).
enum : unsigned {
  MK_LBUTTON = 0x0001,
  MK_RBUTTON = 0x0002,
  MK_SHIFT = 0x0004,
  MK_CONTROL = 0x0008,
  MK_MBUTTON = 0x0010,
  MK_XBUTTON1 = 0x0020,
  MK_XBUTTON2 = 0x0040,
};

// Extra-button number in the high word of WM_XBUTTONDOWN's word parameter.
enum : unsigned { XBUTTON1 = 1, XBUTTON2 = 2 };

// Hit-test codes (WM_NCHITTEST results, low word of WM_SETCURSOR's long parameter).
enum : int {
  HTNOWHERE = 0,
  HTCLIENT = 1,
  HTCAPTION = 2,
  HTGROWBOX = 4,
  HTMAXBUTTON = 9,
  HTLEFT = 10,
  HTBORDER = 18,
};

// Key-message long-parameter bits.
constexpr std::intptr_t KF_EXTENDED_BIT = std::intptr_t(1) << 24;
constexpr std::intptr_t KF_ALTCONTEXT_BIT = std::intptr_t(1) << 29;
constexpr std::intptr_t KF_PREVIOUS_BIT = std::intptr_t(1) << 30;
constexpr std::intptr_t KF_UP_BIT = std::intptr_t(1) << 31;

// Virtual-key codes. Letters and top-row digits are their upper-case ASCII codes.
enum : unsigned {
  VK_LBUTTON = 0x01,
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_CLEAR = 0x0C,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_PAUSE = 0x13,
  VK_CAPITAL = 0x14,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_SNAPSHOT = 0x2C,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_LWIN = 0x5B,
  VK_RWIN = 0x5C,
  VK_APPS = 0x5D,
  VK_NUMPAD0 = 0x60,
  VK_NUMPAD9 = 0x69,
  VK_MULTIPLY = 0x6A,
  VK_ADD = 0x6B,
  VK_SEPARATOR = 0x6C,
  VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E,
  VK_DIVIDE = 0x6F,
  VK_F1 = 0x70,
  VK_F4 = 0x73,
  VK_F10 = 0x79,
  VK_F12 = 0x7B,
  VK_F13 = 0x7C,
  VK_F24 = 0x87,
  VK_NUMLOCK = 0x90,
  VK_SCROLL = 0x91,
  VK_OEM_1 = 0xBA,
  VK_OEM_PLUS = 0xBB,
  VK_OEM_COMMA = 0xBC,
  VK_OEM_MINUS = 0xBD,
  VK_OEM_PERIOD = 0xBE,
  VK_OEM_2 = 0xBF,
  VK_OEM_3 = 0xC0,
  VK_OEM_4 = 0xDB,
  VK_OEM_5 = 0xDC,
  VK_OEM_6 = 0xDD,
  VK_OEM_7 = 0xDE,
  VK_OEM_102 = 0xE2,
};

// Keys held when a message was made (our addition: the Windows procedure asked the system for it).
enum : unsigned { HELD_SHIFT = 1, HELD_CONTROL = 2, HELD_ALT = 4 };

// One window message. Field meanings follow the message id:
// keys: word = virtual key, long = repeat count | extended bit | Alt-context bit | previous | up bit;
// char: word = one UTF-16 code unit (characters beyond the basic plane come as two messages);
// mouse: word = MK_ bits (wheel: high word the signed delta; x-button: high word the button), long = x | y << 16
// in client pixels; activate: word = WA_ code, high word 1 when minimised; timer: word = timer id;
// set-cursor: long low word = hit-test code; non-client hit test: long = the default hit-test result;
// quit: word = exit code.
struct WindowMessage {
  WindowHandle window = 0;
  unsigned message = WM_NULL;
  std::uintptr_t wparam = 0;
  std::intptr_t lparam = 0;
  unsigned held = 0;  // HELD_ bits at the time the message was made
};

inline unsigned LowWord(std::uintptr_t v) { return unsigned(v & 0xFFFF); }
inline unsigned HighWord(std::uintptr_t v) { return unsigned((v >> 16) & 0xFFFF); }
inline short WheelDelta(std::uintptr_t wparam) { return short(HighWord(wparam)); }
inline std::intptr_t MakePointParam(int x, int y) {
  return std::intptr_t((std::uint32_t(std::uint16_t(x)) | (std::uint32_t(std::uint16_t(y)) << 16)));
}
inline int PointParamX(std::intptr_t l) { return short(l & 0xFFFF); }
inline int PointParamY(std::intptr_t l) { return short((l >> 16) & 0xFFFF); }
inline bool KeyIsExtended(std::intptr_t l) { return (l & KF_EXTENDED_BIT) != 0; }
inline bool KeyHasAltContext(std::intptr_t l) { return (l & KF_ALTCONTEXT_BIT) != 0; }
// The character a key press types besides its key message where the desktop types no text for it (Enter,
// Escape, Tab, Backspace, Ctrl+letter); 0 for the others. Edits, default buttons and hot keys expect them.
inline unsigned ControlCharForKey(unsigned vk, unsigned held) {
  if (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB || vk == VK_BACK) return vk;
  if ((held & HELD_CONTROL) && !(held & HELD_ALT) && vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
  return 0;
}

// The game window. Positions are in back-buffer pixels (the window scales the back buffer into its client area).
class Window {
 public:
  virtual ~Window() = default;
  virtual WindowHandle GetHandle() const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Desktop full screen on or off; the client area stays the back-buffer size when windowed.
  virtual bool SetFullscreen(bool fullscreen) = 0;
  virtual bool IsFullscreen() const = 0;
  virtual void SetClientSize(int width, int height) = 0;
  virtual void GetClientSize(int& width, int& height) const = 0;
  // The back-buffer size the window scales into its client area (pointer positions are reported in it).
  virtual void SetBackBufferSize(int width, int height) = 0;
  // The pointer position relative to the client area, in back-buffer pixels.
  virtual void GetCursorPosition(int& x, int& y) const = 0;
  virtual void SetCapture(bool capture) = 0;
  virtual bool HasCapture() const = 0;
  virtual void ShowCursor(bool shown) = 0;
  // The cursor picture over the client area (bytes B, G, R, A per pixel, rows top to bottom) and its hot spot;
  // null pixels put the standard arrow back. Windows that show no cursor ignore it.
  virtual void SetCursorImage(const std::uint32_t* pixels, int width, int height, int hotX, int hotY) {
    (void)pixels, (void)width, (void)height, (void)hotX, (void)hotY;
  }
  // Keeps the pointer inside the window, and takes the system's shortcut keys (the desktop's own key
  // combinations) for the game, while the window has the focus.
  virtual void SetGrab(bool confinePointer, bool takeShortcutKeys) = 0;
  virtual void SetFocus() = 0;
  virtual bool IsForeground() const = 0;
  virtual void BringToFront() = 0;
  // Requests one hover message (after the pointer rests) or one leave message; true when accepted.
  virtual bool TrackHover() = 0;
  virtual bool TrackLeave() = 0;
  // Starts (or restarts) a repeating timer that posts WM_TIMER with the id.
  virtual void StartTimer(unsigned id, unsigned periodMs) = 0;
  // Shows a 32-bit back buffer (bytes B, G, R, A per pixel, rows top to bottom).
  virtual void Present(const std::uint32_t* pixels, int width, int height, int pitchBytes) = 0;
  // Why the window is gone for good with its display (the display server ended or closed the connection);
  // empty while it is usable. A lost window asks nothing more of the window system, not even to close.
  virtual std::string LostReason() const { return std::string(); }
};

// Where the main loop takes its messages from. Never blocks.
class MessageSource {
 public:
  virtual ~MessageSource() = default;
  // The next message, removed from the source when remove is true; false when none is waiting.
  virtual bool PeekMessage(WindowMessage& msg, bool remove) = 0;
};

// A window that lives in memory only: the headless and test stand-in. It remembers what was asked of it.
class MemoryWindow : public Window {
 public:
  explicit MemoryWindow(WindowHandle handle = 1) : handle_(handle) {}
  WindowHandle GetHandle() const override { return handle_; }
  void SetTitle(const std::string& title) override { title_ = title; }
  bool SetFullscreen(bool fullscreen) override { fullscreen_ = fullscreen; return true; }
  bool IsFullscreen() const override { return fullscreen_; }
  void SetClientSize(int width, int height) override { clientW_ = width; clientH_ = height; }
  void GetClientSize(int& width, int& height) const override { width = clientW_; height = clientH_; }
  void SetBackBufferSize(int width, int height) override { backW_ = width; backH_ = height; }
  void GetCursorPosition(int& x, int& y) const override { x = cursorX_; y = cursorY_; }
  void SetCapture(bool capture) override { capture_ = capture; }
  bool HasCapture() const override { return capture_; }
  void ShowCursor(bool shown) override { cursorShown_ = shown; }
  void SetGrab(bool confinePointer, bool takeShortcutKeys) override {
    confined_ = confinePointer;
    keysTaken_ = takeShortcutKeys;
  }
  void SetFocus() override { ++focusRequests_; }
  bool IsForeground() const override { return foreground_; }
  void BringToFront() override { foreground_ = true; }
  bool TrackHover() override { ++hoverRequests_; return acceptTracking_; }
  bool TrackLeave() override { ++leaveRequests_; return acceptTracking_; }
  void StartTimer(unsigned id, unsigned periodMs) override { timerId_ = id; timerPeriod_ = periodMs; }
  void Present(const std::uint32_t* pixels, int width, int height, int pitchBytes) override;
  std::string LostReason() const override { return lostReason_; }

  // Test controls and observations.
  void SetLost(const std::string& reason) { lostReason_ = reason; }
  void SetCursor(int x, int y) { cursorX_ = x; cursorY_ = y; }
  void SetForeground(bool foreground) { foreground_ = foreground; }
  void SetAcceptTracking(bool accept) { acceptTracking_ = accept; }
  const std::string& GetTitle() const { return title_; }
  bool IsCursorShown() const { return cursorShown_; }
  bool IsPointerConfined() const { return confined_; }
  bool TakesShortcutKeys() const { return keysTaken_; }
  int GetFocusRequests() const { return focusRequests_; }
  int GetHoverRequests() const { return hoverRequests_; }
  int GetLeaveRequests() const { return leaveRequests_; }
  unsigned GetTimerPeriod() const { return timerPeriod_; }
  int GetPresentCount() const { return presents_; }
  const std::vector<std::uint32_t>& GetLastFrame() const { return frame_; }

 private:
  WindowHandle handle_;
  std::string title_;
  bool fullscreen_ = false;
  int clientW_ = 640, clientH_ = 480, backW_ = 640, backH_ = 480;
  int cursorX_ = 0, cursorY_ = 0;
  bool capture_ = false;
  bool cursorShown_ = true;
  bool confined_ = false, keysTaken_ = false;
  bool foreground_ = true;
  bool acceptTracking_ = true;
  int focusRequests_ = 0, hoverRequests_ = 0, leaveRequests_ = 0;
  unsigned timerId_ = 0, timerPeriod_ = 0;
  int presents_ = 0;
  std::vector<std::uint32_t> frame_;
  std::string lostReason_;
};

// A message source fed by hand: tests push the messages the main loop shall see.
class ScriptedMessageSource : public MessageSource {
 public:
  void Push(const WindowMessage& msg) { queue_.push_back(msg); }
  void Push(unsigned message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0, unsigned held = 0);
  bool PeekMessage(WindowMessage& msg, bool remove) override;
  std::size_t Pending() const { return queue_.size(); }
  // Called when the source runs empty, so a test can refill it (or post quit) between passes.
  std::function<void()> onEmpty;

 private:
  std::deque<WindowMessage> queue_;
};

}  // namespace Platform
