// The engine window base class and the window tree: flags, geometry, back-to-front drawing with clipping, hit
// testing, event delivery with focus on click and bubbling, and message delivery up the parent chain.
#pragma once

#include <cstdint>

#include "core/runtime/input_event.h"
#include "core/runtime/maths.h"
#include "core/runtime/str.h"
#include "core/runtime/task.h"
#include "core/runtime/zn_list.h"

namespace QB50 {

class TMessage;
class TModalWindow;
class TWindow;
class TWindowAnim;
class TWindowStyle;

// A window class id. For a class that can be made by type name it is the class's factory, which returns a new
// window; for the others (modal window, screen) calling it returns the id itself.
using TWindowClassId = void* (*)();

// Calls the id: the new window, or null for an id that makes no window.
TWindow* CreateWindowFromClassId(TWindowClassId id);

// Flag bits of the window flag word.
enum : uint32_t {
  kWindowModal = 0x1,         // events never bubble past it, messages stop at it, its subtree skips it when drawn
  kWindowFocusable = 0x2,     // takes the keyboard focus when clicked
  kWindowMarker = 0x4,        // set on screens and on marked images and texts; nothing tests it
  kWindowBeginGroup = 0x8,    // first button of a radio group
  kWindowEnabled = 0x100,
  kWindowVisible = 0x200,
  kWindowOpaque = 0x1000,     // paints its whole rectangle
  kWindowInitPending = 0x2000,
  kWindowPostInitPending = 0x4000,
  kButtonSendToParent = 0x10000,
  kButtonCloses = 0x20000,
  kButtonDefault = 0x40000,
  kButtonCancel = 0x80000,
};
// The bits SetFlags may change; the rest are fixed after construction.
constexpr uint32_t kWindowChangeableFlags = 0xFFFF08;

// A visitor of a window's children (TWindow::WalkChildren); spiders recurse by walking the visited window's
// children themselves.
class TWindowSpider {
 public:
  virtual ~TWindowSpider() = default;
  // False ends the walk.
  virtual bool Visit(TWindow* window) = 0;
};

class TWindow {
 public:
  using Children = TZnLinkList<TWindow*>;

  TWindow();
  virtual ~TWindow();
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  static void* ClassId();
  static TWindow* Create() { return static_cast<TWindow*>(ClassId()); }

  virtual const char* GetClassName() const { return "TWindow"; }
  virtual bool IsKindOf(TWindowClassId id) const { return id == &TWindow::ClassId; }
  virtual bool IsA(TWindowClassId id) const { return IsKindOf(id); }
  // Called when attached as a child, pushed as modal window, installed as screen or added as overlay; false
  // refuses.
  virtual bool OnAttach() { return true; }
  // Draws the window itself in window-local coordinates, then (PostDraw) over its children.
  virtual void Draw() {}
  virtual void PostDraw() {}
  virtual bool AddChild(TWindow* child, bool attach);
  virtual void RemoveChild(TWindow* child);
  // Called on every descendant of a popped modal window.
  virtual void OnModalPopped() {}
  virtual void OnScale(float factor) { (void)factor; }
  virtual bool OnMessage(TMessage* message) { (void)message; return false; }
  // One step of the window's animation task; false ends the task.
  virtual bool Animate() { return false; }
  // Adds the window to (or removes it from) its modal parent's tracked windows, which get every mouse event.
  virtual void TrackMouse(bool on);
  virtual bool OnMouseDown(const TPoint& p) { (void)p; return false; }
  virtual bool OnMouseButton(const TPoint& p, int button) { (void)p, (void)button; return false; }
  virtual bool OnMouseUp(const TPoint& p) { (void)p; return false; }
  virtual bool OnMouseMove(const TPoint& p) { (void)p; return false; }
  virtual bool OnMouseLeave() { return false; }
  virtual bool OnChar(const str& character) { (void)character; return false; }
  // The key code as a signed byte: the engine's named keys are negative.
  virtual bool OnKeyDown(int key, int modifiers) { (void)key, (void)modifiers; return false; }
  virtual bool OnKeyUp(int key) { (void)key; return false; }
  virtual bool OnMouseHover(const TPoint& p);
  virtual void OnSetFocus(TWindow* previous) { (void)previous; }
  virtual void OnKillFocus(TWindow* window) { (void)window; }
  virtual void OnFlagsChanged() {}

  // Set-up from a script's style table, before the children exist (name and first layout pass) and after
  // (fit and second layout pass). Overrides call the base first.
  virtual void Init(TWindowStyle& style);
  virtual void PostChildrenInit(TWindowStyle& style);
  void Layout(TWindowStyle& style, bool secondPass);
  void LayoutX(TWindowStyle& style, bool secondPass);
  void LayoutY(TWindowStyle& style, bool secondPass);
  // Resolves one axis (0 horizontal, 1 vertical) of the layout encoding: positions from 40000 are relative to
  // the parent's centre (80000) or, from 120000, its far edge (160000); sizes from 120000 reach the far edge,
  // negative sizes end at the position. centre and far say which point of the window the position names.
  void ResolveLayoutCoordinate(int& position, int& size, int axis, bool centre, bool far) const;
  static void ResolvePosition(int& position, int extent, int size);
  static void ResolvePositionAndFarSize(int& position, int& size, int extent);

  uint32_t GetFlags() const { return flags_; }
  bool HasFlags(uint32_t bits) const { return (flags_ & bits) == bits; }
  // Applies the changeable bits of the value; a try to change a fixed bit is logged.
  void SetFlags(uint32_t flags);

  str GetName() const { return name_; }
  void SetName(const str& name) { name_ = name; }
  // The serial as "%8x".
  str GetIdString() const;
  int32_t GetSerial() const { return serial_; }

  TWindow* GetParent() const { return parent_; }
  const Children& GetChildren() const { return children_; }
  const TRect& GetWindowRect() const { return rect_; }
  int GetWidth() const { return rect_.right - rect_.left; }
  int GetHeight() const { return rect_.bottom - rect_.top; }
  TRect GetLocalRect() const { return TRect(0, 0, GetWidth(), GetHeight()); }
  void SetPosition(int x, int y);
  void SetSize(int width, int height);
  TRect GetScreenRect() const;
  TPoint LocalToScreen(const TPoint& p) const;
  TPoint ScreenToLocal(const TPoint& p) const;
  TPoint ChildToParent(const TPoint& p) const { return TPoint(p.x + rect_.left, p.y + rect_.top); }
  TPoint ParentToChild(const TPoint& p) const { return TPoint(p.x - rect_.left, p.y - rect_.top); }
  TRect GetClipRect() const;

  // Enabled and visible up to and including the nearest modal boundary; never without one.
  bool IsActive() const;
  // The nearest proper ancestor with the modal flag, when it is a modal window.
  TModalWindow* GetModalParent() const;

  // Depth 0 checks only this window, -1 searches without limit.
  TWindow* FindChild(const str& name, int depth = -1);
  // The first child from the front that contains the (local) point and is visible and enabled up its chain;
  // this window when none does.
  TWindow* FindChildAt(const TPoint& p);
  TWindow* FindChildAt(const TPoint& p, Children::iterator start);
  // The deepest window under the local point; with depth -1 never null.
  TWindow* HitTest(const TPoint& p, int depth = -1);
  // Draws the subtree back to front, clipped; false when the window is hidden.
  bool DrawTree(int pass);
  // Delivers the event (mouse points local to this window); an unhandled one bubbles to the window below
  // under the point, else to the parent, never past a modal boundary.
  bool DispatchEvent(const TInputEvent& event, bool focusDone);
  // Offers the message up the parent chain to the first modal window, its focus child, then the script.
  // Takes ownership.
  void SendMessage(TMessage* message);
  void WalkChildren(TWindowSpider& spider, bool backToFront);

  void DeleteChildren();
  // Grows the window to its direct children's extent; never shrinks it.
  void FitToChildren();

  TWindowAnim* GetAnim();
  void StartAnimation(int32_t period, int mode);

 protected:
  // Subclasses set their fixed bits here directly.
  void AddFixedFlags(uint32_t bits) { flags_ |= bits; }

 private:
  friend class TWindowAnim;
  bool VisibleUpChain() const;
  void UpdateOpaqueCover();

  TWindow* parent_ = nullptr;
  Children children_;
  TRect rect_;
  str name_;
  uint32_t flags_;
  int32_t serial_;
  TWindowAnim* anim_ = nullptr;
};

// The animation task of a window; it lives in the task list of the window's modal window.
class TWindowAnim : public TAnimTask {
 public:
  TWindowAnim(TWindow* window, std::shared_ptr<TClock> clock);
  ~TWindowAnim() override;
  bool Animate() override { return window_ ? window_->Animate() : false; }
  TWindow* GetWindow() const { return window_; }

 private:
  friend class TWindow;
  TWindow* window_;
};

// The flag that swallows the Char event following a hot key.
void SetSkipNextChar(bool on);
bool GetSkipNextChar();

}  // namespace QB50
