// Window base class and window tree.
#include "core/ui/window.h"

#include <algorithm>
#include <lua.hpp>

#include "core/render/renderer.h"
#include "core/runtime/log.h"
#include "core/runtime/message.h"
#include "core/runtime/str_format.h"
#include "core/ui/button.h"
#include "core/ui/modal_window.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_style.h"

namespace QB50 {

namespace {

// Main thread only, like the whole window tree.
int32_t gNextSerial = 0;
// One-shot: DispatchEvent swallows the next character event and clears this again.
bool gSkipNextChar = false;

void InvalidateManager() {
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Invalidate();
}

// Relies on the order of the event kinds: those from kEventLeftDown to kEventMove must stay
// together in the enumeration.
bool IsMouseKind(int kind) { return kind >= kEventLeftDown && kind <= kEventMove; }
// These events carry a position in the receiving window's coordinates, which DispatchEvent must
// convert whenever it hands the event to another window.
bool IsPointKind(int kind) { return IsMouseKind(kind) || kind == kEventHover; }

// Every window the modal window tracks gets OnMouseLeave, at any depth below the walked window.
class TLeaveSpider : public TWindowSpider {
 public:
  explicit TLeaveSpider(TModalWindow* modal) : modal_(modal) {}
  bool Visit(TWindow* child) override {
    if (modal_->IsTracked(child)) child->OnMouseLeave();
    child->WalkChildren(*this, false);
    return true;
  }

 private:
  TModalWindow* modal_;
};

// Detaches each child before destroying it, so the parent's list never holds a dead window. This
// works during a walk only because WalkChildren moves on before it visits.
class ChildrenDelete : public TWindowSpider {
 public:
  ChildrenDelete(TWindow* parent, TWindowManager* wm) : parent_(parent), wm_(wm) {}
  bool Visit(TWindow* child) override {
    parent_->RemoveChild(child);
    if (wm_)
      wm_->SafeDestroyWindow(child);
    else
      delete child;
    return true;
  }

 private:
  TWindow* parent_;
  TWindowManager* wm_;
};

// Child rectangles are relative to the parent, so their right and bottom edges are directly the
// size needed. The starting values make it a lower bound: from 100 wide, children ending at 80 and
// 130 give 130, while one ending at 80 leaves 100.
class GetLargest : public TWindowSpider {
 public:
  GetLargest(int right, int bottom) : right(right), bottom(bottom) {}
  bool Visit(TWindow* child) override {
    right = std::max(right, int(child->GetWindowRect().right));
    bottom = std::max(bottom, int(child->GetWindowRect().bottom));
    return true;
  }
  int right, bottom;
};

// A script message carries the engine message inside its Lua value; the focus child is offered that one.
TMessage* MessageForFocusChild(TMessage* message) {
  if (!message->IsKindOf(&TLuaMessageWrapper::GetClassId)) return message;
  const TLuaMessage& lua = static_cast<TLuaMessageWrapper*>(message)->GetLuaMessage();
  lua_State* L = lua.GetLuaState();
  if (!L) return message;
  // Push and pop must stay paired so that the Lua stack is left as it was found. The pointer read
  // in between still belongs to the message, so it is used for the call and not deleted.
  lua.Push();
  auto* inner = static_cast<TMessage*>(LuaGetUserdataPointer(L, -1));
  lua_pop(L, 1);
  return inner ? inner : message;
}

}  // namespace

void SetSkipNextChar(bool on) { gSkipNextChar = on; }
bool GetSkipNextChar() { return gSkipNextChar; }

// A class id is the address of the class's factory function, so calling it makes the window. A
// factory that returns its own address marks a class that cannot be made this way, and the result
// is null. The caller receives a new window without a parent.
TWindow* CreateWindowFromClassId(TWindowClassId id) {
  if (!id) return nullptr;
  void* made = id();
  if (made == reinterpret_cast<void*>(id)) return nullptr;
  return static_cast<TWindow*>(made);
}

void* TWindow::ClassId() { return new TWindow(); }

// The low 8 bits of the serial also go into the top byte of the flags: serial 258 (0x102) leaves
// 0x02 there. That byte therefore repeats after 256 windows, while serial_ goes on counting.
TWindow::TWindow() : serial_(gNextSerial++) { flags_ = kWindowEnabled | kWindowVisible | (uint32_t(serial_) << 24); }

TWindow::~TWindow() {
  // The task is not deleted here. Cutting its pointer keeps it from reaching this window if it is
  // run or destroyed later.
  if (anim_) anim_->window_ = nullptr;
  anim_ = nullptr;
  InvalidateManager();
  if (TModalWindow* modal = GetModalParent()) modal->SetChildOpaque(this, false);
  // Each child leaves the list before it is deleted, so the list holds only live windows
  // throughout. The child's parent_ still points here, which is valid because this object's
  // TWindow part exists until the destructor ends.
  while (!children_.empty()) {
    TWindow* child = children_.front();
    children_.pop_front();
    delete child;
  }
  if (TWindowManager* wm = TWindowManager::Instance()) wm->OnWindowDestroyed(this);
}

str TWindow::GetIdString() const { return StrPrintf("%8x", unsigned(serial_)); }

void TWindow::SetFlags(uint32_t value) {
  const uint32_t old = flags_;
  // Has to be read before flags_ changes, as the mouse-leave step below depends on the transition
  // from active to inactive.
  const bool wasActive = IsActive();
  if (const uint32_t fixed = (old ^ value) & ~kWindowChangeableFlags) {
    LogWrite(StrPrintf("Warning: SetFlags[%p:%s] will ignore your attempt to change these unchangeable flags: %08x",
                       static_cast<void*>(this), name_.CStr(), unsigned(fixed)));
  }
  // Only the changeable bits are taken from the new value. Callers can thus pass flags_ with a bit
  // added or removed and the fixed bits survive.
  flags_ = (old & ~kWindowChangeableFlags) | (value & kWindowChangeableFlags);
  if (flags_ != old) OnFlagsChanged();
  if ((flags_ ^ old) & kWindowVisible) InvalidateManager();
  TModalWindow* modal = GetModalParent();
  if (!modal) return;
  UpdateOpaqueCover();
  // Windows that have just become unreachable get no further mouse events, so tracked ones are
  // told now that the mouse has left: first those below this window, then the window itself.
  // Windows with no modal window above them have returned already.
  if (wasActive && !IsActive()) {
    TLeaveSpider leave(modal);
    WalkChildren(leave, false);
    if (modal->IsTracked(this)) OnMouseLeave();
  }
}

// The window counts as a cover only if it is opaque and its clipped area contains the modal
// window's whole rectangle. The result is reported in both directions, so a window that has shrunk
// withdraws its earlier cover.
void TWindow::UpdateOpaqueCover() {
  TModalWindow* modal = GetModalParent();
  if (!modal) return;
  const bool covers = (flags_ & kWindowOpaque) && GetClipRect().Contains(modal->GetScreenRect());
  modal->SetChildOpaque(this, covers);
}

void TWindow::SetPosition(int x, int y) {
  const int w = GetWidth(), h = GetHeight();
  rect_ = TRect(x, y, x + w, y + h);
  InvalidateManager();
}

void TWindow::SetSize(int width, int height) {
  rect_.right = rect_.left + width;
  rect_.bottom = rect_.top + height;
  InvalidateManager();
  UpdateOpaqueCover();
}

// rect_ is relative to the parent's top left corner, and this adds the corners up the whole chain:
// a child at (10, 5) in a parent at (100, 50) starts at (110, 55). Nothing is clipped here.
TRect TWindow::GetScreenRect() const {
  if (!parent_) return rect_;
  const TRect p = parent_->GetScreenRect();
  return TRect(p.left + rect_.left, p.top + rect_.top, p.left + rect_.right, p.top + rect_.bottom);
}

TPoint TWindow::LocalToScreen(const TPoint& p) const {
  const TRect r = GetScreenRect();
  return TPoint(p.x + r.left, p.y + r.top);
}

TPoint TWindow::ScreenToLocal(const TPoint& p) const {
  const TRect r = GetScreenRect();
  return TPoint(p.x - r.left, p.y - r.top);
}

// Intersects the screen rectangle with the clip rectangle of the enclosing window, recursively.
// Modal and parentless windows are bounded by the manager's screen instead of a parent, and the
// screen itself ends the recursion. If there is no overlap the result is inverted, not zeroed: 0
// to 10 within 20 to 30 gives left 20 and right 10.
TRect TWindow::GetClipRect() const {
  TRect r = GetScreenRect();
  const TWindow* outer = nullptr;
  if (!IsKindOf(&TScreen::ClassId)) {
    if (IsKindOf(&TModalWindow::ClassId) || !parent_) {
      TWindowManager* wm = TWindowManager::Instance();
      outer = wm ? wm->GetScreen() : nullptr;
    } else {
      outer = parent_;
    }
  }
  if (outer && outer != this) {
    const TRect o = outer->GetClipRect();
    r = TRect(std::max(r.left, o.left), std::max(r.top, o.top), std::min(r.right, o.right),
              std::min(r.bottom, o.bottom));
  }
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  return r;
}

// Every window from this one up to the nearest modal one, that one included, must be enabled and
// visible. What lies above the modal window does not matter. A chain without a modal window is not
// active.
bool TWindow::IsActive() const {
  for (const TWindow* w = this; w; w = w->parent_) {
    if ((w->flags_ & (kWindowEnabled | kWindowVisible)) != (kWindowEnabled | kWindowVisible)) return false;
    if (w->flags_ & kWindowModal) return true;
  }
  return false;
}

// Tests the same two flags as IsActive, so a disabled window fails here as well. The difference is
// the end of the chain: without a modal window this answers true.
bool TWindow::VisibleUpChain() const {
  for (const TWindow* w = this; w; w = w->parent_) {
    if ((w->flags_ & (kWindowEnabled | kWindowVisible)) != (kWindowEnabled | kWindowVisible)) return false;
    if (w->flags_ & kWindowModal) return true;
  }
  return true;
}

// The search starts at the parent, so a modal window never gets itself as the answer. It ends at
// the first window with the modal flag; if that is not a TModalWindow the result is null and
// nothing further up is tried.
TModalWindow* TWindow::GetModalParent() const {
  for (TWindow* w = parent_; w; w = w->parent_) {
    if (w->flags_ & kWindowModal) return w->IsKindOf(&TModalWindow::ClassId) ? static_cast<TModalWindow*>(w) : nullptr;
  }
  return nullptr;
}

// New children go to the front of the list, which is the top: they are hit first and drawn last.
// With attach set, a child that refuses in OnAttach is taken out and destroyed, so after a false
// result the caller must not use the pointer. Adding a child already in the list keeps its place
// but runs the steps below again.
bool TWindow::AddChild(TWindow* child, bool attach) {
  if (!child) return false;
  if (std::find(children_.begin(), children_.end(), child) == children_.end()) {
    children_.push_front(child);
    child->parent_ = this;
  }
  // The size stays the same; the call makes the child work out its opaque cover now that it has a
  // parent.
  child->SetSize(child->GetWidth(), child->GetHeight());
  if (attach && !child->OnAttach()) {
    child->parent_ = nullptr;
    children_.remove(child);
    if (TWindowManager* wm = TWindowManager::Instance())
      wm->SafeDestroyWindow(child);
    else
      delete child;
    return false;
  }
  return true;
}

// Detaches without destroying, so the caller becomes responsible for the child. The modal window
// is found through parent_, which is why its records are cleared before that pointer is.
void TWindow::RemoveChild(TWindow* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  InvalidateManager();
  if (TModalWindow* modal = child->GetModalParent()) {
    modal->RemoveTrackedWindow(child);
    modal->SetChildOpaque(child, false);
  }
  child->parent_ = nullptr;
  children_.erase(it);
}

// Does nothing until the window stands below a modal window, so tracking asked for earlier is not
// remembered.
void TWindow::TrackMouse(bool on) {
  TModalWindow* modal = GetModalParent();
  if (!modal) return;
  if (on)
    modal->AddTrackedWindow(this);
  else
    modal->RemoveTrackedWindow(this);
}

bool TWindow::OnMouseHover(const TPoint& p) {
  TWindowManager* wm = TWindowManager::Instance();
  return wm ? wm->CallHoverHandler(this, p) : false;
}

// Searches depth first, starting with this window itself and taking front children before back
// ones, so the first match wins among equal names. Depth 0 tests this window alone; a negative
// depth never counts down to 0 and searches the whole tree.
TWindow* TWindow::FindChild(const str& name, int depth) {
  if (name_ == name) return this;
  if (depth == 0) return nullptr;
  for (TWindow* child : children_)
    if (TWindow* found = child->FindChild(name, depth - 1)) return found;
  return nullptr;
}

TWindow* TWindow::FindChildAt(const TPoint& p) { return FindChildAt(p, children_.begin()); }

// The point is in this window's coordinates, the same ones the children's rect_ uses. Starting
// after a given child finds what lies beneath it. The result is this window itself, not null, when
// no child is hit.
TWindow* TWindow::FindChildAt(const TPoint& p, Children::iterator start) {
  for (auto it = start; it != children_.end(); ++it) {
    TWindow* child = *it;
    if (child->rect_.ContainsPoint(p) && child->VisibleUpChain()) return child;
  }
  return this;
}

TWindow* TWindow::HitTest(const TPoint& p, int depth) {
  if (flags_ & kWindowInitPending) {
    LogWrite(
        StrPrintf("ERROR: %s[%s][%p] being used before TWindow::Init() was called in the base class. Are you "
                  "forgetting to call the base class?",
                  GetClassName(), name_.CStr(), static_cast<void*>(this)));
    SetFlags(flags_ & ~kWindowInitPending);
  }
  if (flags_ & kWindowPostInitPending) {
    LogWrite(
        StrPrintf("ERROR: %s[%s][%p] being used before TWindow::PostChildrenInit() was called in the base "
                  "class. Are you forgetting to call the base class?",
                  GetClassName(), name_.CStr(), static_cast<void*>(this)));
    SetFlags(flags_ & ~kWindowPostInitPending);
  }
  // A negative depth descends until no child contains the point, converting the point at each
  // step. Depth 0 is then never reached, so the result cannot be null; DispatchEvent relies on
  // that.
  if (depth != 0) {
    TWindow* child = FindChildAt(p);
    if (child == this) return this;
    return child->HitTest(child->ParentToChild(p), depth - 1);
  }
  return rect_.ContainsPoint(p) ? this : nullptr;
}

// Draws the window, then its children from back to front, then PostDraw on top of them. False
// means that the window is hidden; a window wholly outside the clip area still counts as drawn.
bool TWindow::DrawTree(int pass) {
  if (!(flags_ & kWindowVisible)) return false;
  TRenderer* renderer = TRenderer::GetInstance();
  const TRect screen = GetScreenRect();
  const TRect clip = renderer->GetClipRect();
  const TRect r(std::max(clip.left, screen.left), std::max(clip.top, screen.top), std::min(clip.right, screen.right),
                std::min(clip.bottom, screen.bottom));
  // Returns before anything is pushed, so the renderer's stacks stay balanced. The children are
  // skipped too, as they could only draw within this rectangle.
  if (r.left >= r.right || r.top >= r.bottom) return true;
  // A window whose right edge sits at 0 keeps the viewport it inherits.
  const bool ownViewport = screen.right != 0;
  if (ownViewport) renderer->PushViewport(screen);
  renderer->PushClipRect(r);
  Draw();
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    // Modal windows pushed over this one draw themselves, from the window manager.
    if (!((*it)->flags_ & kWindowModal)) (*it)->DrawTree(pass);
  }
  PostDraw();
  if (ownViewport) renderer->PopViewport();
  renderer->PopClipRect();
  return true;
}

// Gives the event to this window first. If it is not handled, the next window beneath it at the
// same point gets it, or the parent when there is none, and that window repeats the process. The
// event's position must already be in this window's coordinates.
bool TWindow::DispatchEvent(const TInputEvent& event, bool focusDone) {
  const TPoint p(event.x, event.y);
  bool handled = false;
  switch (event.kind) {
    case kEventLeftDown: handled = OnMouseDown(p); break;
    case kEventButton: handled = OnMouseButton(p, event.code); break;
    case kEventLeftUp: handled = OnMouseUp(p); break;
    case kEventMove: handled = OnMouseMove(p); break;
    case kEventHover: handled = OnMouseHover(p); break;
    // Only the low byte is kept and it is read as signed, so codes above 127 arrive as negative
    // keys: 0xE5 becomes -27.
    case kEventKeyDown: handled = OnKeyDown(int(int8_t(event.code & 0xFF)), event.modifiers); break;
    case kEventKeyUp: handled = OnKeyUp(int(int8_t(event.code & 0xFF))); break;
    case kEventChar:
      if (gSkipNextChar) {
        gSkipNextChar = false;
        return true;
      }
      handled = OnChar(str(unsigned(event.code)));
      break;
    default: break;
  }

  // A click focuses the nearest focusable active window up the chain, whether or not the click was handled.
  if (event.kind == kEventLeftDown && !focusDone) {
    TWindow* focusable = nullptr;
    for (TWindow* w = this; w; w = w->parent_) {
      if ((w->flags_ & kWindowFocusable) && w->IsActive()) {
        focusable = w;
        break;
      }
    }
    TWindowManager* wm = TWindowManager::Instance();
    // A successful change of focus ends the event here. If the focus is already right or SetFocus
    // declines, the click travels on as usual.
    if (focusable && wm && focusable != wm->GetFocus() && wm->SetFocus(focusable)) return true;
  }
  if (handled) return true;
  // An unhandled event goes no further than the nearest modal window, so it never reaches what
  // lies behind that.
  if (flags_ & kWindowModal) return false;
  if (!parent_) return false;

  TInputEvent up = event;
  TPoint q = IsPointKind(event.kind) ? ChildToParent(p) : p;
  up.x = q.x;
  up.y = q.y;
  TWindow* parent = parent_;
  auto self = std::find(parent->children_.begin(), parent->children_.end(), this);
  if (self != parent->children_.end()) {
    // Children are listed front to back, so starting after this window considers only siblings
    // that it may cover.
    TWindow* below = parent->FindChildAt(q, std::next(self));
    if (below != parent) {
      const TPoint onScreen = parent->LocalToScreen(q);
      TWindow* target = below->HitTest(below->ScreenToLocal(onScreen), -1);
      // The hit window may lie several levels below the sibling, so the point is converted from
      // the screen straight to its coordinates.
      if (IsPointKind(event.kind)) {
        const TPoint local = target->ScreenToLocal(onScreen);
        up.x = local.x;
        up.y = local.y;
      }
      return target->DispatchEvent(up, focusDone);
    }
  }
  return parent->DispatchEvent(up, focusDone);
}

// Takes ownership of the message: it is deleted here or handed to the window manager. Each window
// up to the nearest modal one is asked in turn, then the modal window's focus child, and finally
// the scripts. A handler that returns true must not keep the pointer, since the message is deleted
// right after.
void TWindow::SendMessage(TMessage* message) {
  if (!message) return;
  for (TWindow* w = this; w; w = w->parent_) {
    if (w->OnMessage(message)) {
      delete message;
      return;
    }
    if (!(w->flags_ & kWindowModal)) continue;
    if (w->IsKindOf(&TModalWindow::ClassId)) {
      TWindow* focusChild = static_cast<TModalWindow*>(w)->GetFocusChild();
      if (focusChild && focusChild->OnMessage(MessageForFocusChild(message))) {
        delete message;
        return;
      }
    }
    if (TWindowManager* wm = TWindowManager::Instance())
      wm->OnScriptMessage(message, nullptr);
    else
      delete message;
    return;
  }
  // No modal window above: nobody else is asked.
  delete message;
}

// Visits the direct children until the spider returns false; a spider that wants deeper levels
// walks them itself. A visit may remove the child it was given, but not the one that comes next,
// as the iterator already points there.
void TWindow::WalkChildren(TWindowSpider& spider, bool backToFront) {
  // The position moves on before the visit, so a visit may take the visited child out of the list.
  if (!backToFront) {
    for (auto it = children_.begin(); it != children_.end();) {
      TWindow* child = *it++;
      if (!spider.Visit(child)) return;
    }
    return;
  }
  if (children_.empty()) return;
  auto it = std::prev(children_.end());
  for (bool more = true; more;) {
    TWindow* child = *it;
    // The first element has nothing before it, so the iterator stays put and is not used again
    // after that last visit.
    if (it == children_.begin())
      more = false;
    else
      --it;
    if (!spider.Visit(child)) return;
  }
}

void TWindow::DeleteChildren() {
  ChildrenDelete spider(this, TWindowManager::Instance());
  WalkChildren(spider, false);
}

// Only ever enlarges the window, because the search starts from its present size.
void TWindow::FitToChildren() {
  GetLargest largest(GetWidth(), GetHeight());
  WalkChildren(largest, false);
  SetSize(largest.right, largest.bottom);
}

// Makes the task on first use and registers it with the modal window, or with this window if it is
// modal itself, whose clock it then follows. Outside a modal window the result is null, and
// StartAnimation does nothing.
TWindowAnim* TWindow::GetAnim() {
  if (anim_) return anim_;
  TModalWindow* modal = IsKindOf(&TModalWindow::ClassId) ? static_cast<TModalWindow*>(this) : GetModalParent();
  if (!modal) {
    LogWrite(StrPrintf("ERROR: %s[%s] cannot animate outside a modal window", GetClassName(), name_.CStr()));
    return nullptr;
  }
  anim_ = new TWindowAnim(this, nullptr);
  modal->AddTask(anim_);
  anim_->SetClock(modal->GetClock());
  return anim_;
}

void TWindow::StartAnimation(int32_t period, int mode) {
  if (TWindowAnim* anim = GetAnim()) anim->Schedule(period, mode);
}

TWindowAnim::TWindowAnim(TWindow* window, std::shared_ptr<TClock> clock)
    : TAnimTask(std::move(clock)), window_(window) {}

TWindowAnim::~TWindowAnim() {
  // The task and the window may be destroyed in either order: each clears the other's pointer. The
  // comparison leaves a newer task of the window in place.
  if (window_ && window_->anim_ == this) window_->anim_ = nullptr;
}

// --- Layout from styles ------------------------------------------------------------------------------------

namespace {

// Positions from 40000 up to 119999 mean an offset from the centre, stored as 80000 plus the
// offset; from 120000 on they mean an offset from the far edge, stored as 160000 plus the offset.
// So 80010 is 10 past the centre and 159990 is 10 short of the far edge. Sizes use only the far
// form.
constexpr int kLayoutCentreBase = 40000;
constexpr int kLayoutCentre = 80000;
constexpr int kLayoutFarBase = 120000;
constexpr int kLayoutFar = 160000;

bool IsCentreEncoded(int64_t p) { return p >= kLayoutCentreBase && p < kLayoutFarBase; }
// The largest distance a layout gives a position or size: far beyond any screen, and small enough that the
// edges of a rectangle, added up through the window tree, stay in range.
constexpr int64_t kLayoutLimit = int64_t(1) << 24;

}  // namespace

void TWindow::Init(TWindowStyle& style) {
  SetFlags(flags_ & ~kWindowInitPending);
  SetName(style.GetString("name", str()));
  Layout(style, false);
}

// Runs the second layout pass, once the children exist. Fitting has to come first, because centred
// and far-aligned positions depend on the final size.
void TWindow::PostChildrenInit(TWindowStyle& style) {
  if (!(flags_ & kWindowPostInitPending))
    LogWrite(StrPrintf("TWindow[%p:%s:%s]::PostChildrenInit()", static_cast<void*>(this), GetClassName(),
                       name_.CStr()));
  SetFlags(flags_ & ~kWindowPostInitPending);
  if (style.GetBool("fit", false)) FitToChildren();
  Layout(style, true);
}

void TWindow::Layout(TWindowStyle& style, bool secondPass) {
  LayoutX(style, secondPass);
  LayoutY(style, secondPass);
}

// The align bits are 1 for centre and 2 for far. Example with align 2, x 300 and no width: the
// first pass puts the layout off, fitting then makes the window 120 wide, and the second pass
// places it at 300 - 120 = 180.
void TWindow::LayoutX(TWindowStyle& style, bool secondPass) {
  int x = style.GetInt("x", 0);
  int w = style.GetInt("w", GetWidth());
  int a = style.GetInt("align", -1);
  // The default of -1 has every bit set and would otherwise select both alignments.
  if (a == -1) a = 0;
  // Relative geometry waits until the parent has been sized.
  if (parent_ && (w < 0 || w >= kLayoutFarBase || x >= kLayoutCentreBase || (a & 3)) && parent_->GetWidth() == 0)
    return;
  // A position that depends on the size cannot be worked out while the size is 0, so the first
  // pass leaves it to the second.
  if (!secondPass && (((a & 3) && w == 0) || (x >= kLayoutCentreBase && w == 0))) return;
  ResolveLayoutCoordinate(x, w, 0, (a & 1) != 0, (a & 2) != 0);
  // A left edge or width other than 0 is kept, so the second pass does not undo the first. Zero
  // counts as not yet set.
  SetPosition(rect_.left != 0 ? rect_.left : x, rect_.top);
  SetSize(GetWidth() != 0 ? GetWidth() : w, GetHeight());
}

// The same rules as LayoutX for the vertical axis, with align bits 4 for centre and 8 for far.
void TWindow::LayoutY(TWindowStyle& style, bool secondPass) {
  int y = style.GetInt("y", 0);
  int h = style.GetInt("h", GetHeight());
  int a = style.GetInt("align", -1);
  if (a == -1) a = 0;
  if (parent_ && (h < 0 || h >= kLayoutFarBase || y >= kLayoutCentreBase || (a & 12)) && parent_->GetHeight() == 0)
    return;
  if (!secondPass && (((a & 12) && h == 0) || (y >= kLayoutCentreBase && h == 0))) return;
  ResolveLayoutCoordinate(y, h, 1, (a & 4) != 0, (a & 8) != 0);
  SetPosition(rect_.left, rect_.top != 0 ? rect_.top : y);
  SetSize(GetWidth(), GetHeight() != 0 ? GetHeight() : h);
}

namespace {

// The layout resolution is worked out in 64 bits and its results are held within kLayoutLimit: a style may give
// any number (math.huge reads as the largest int), and the window's rectangle adds position and size again.
void ResolvePosition64(int64_t& position, int64_t extent, int64_t size) {
  // With an extent of 800 and a size of 200, a position of 159990 gives 790, and 80010 gives 300 +
  // 10 = 310. Positions below 40000 are left as they are.
  if (position >= kLayoutFarBase)
    position = position + extent - kLayoutFar;
  else if (position >= kLayoutCentreBase)
    position = (extent - size) / 2 + position - kLayoutCentre;
}

void ResolvePositionAndFarSize64(int64_t& position, int64_t& size, int64_t extent) {
  // The margin is what the size adds to the far edge: 159980 gives -20, ending 20 short of it.
  const int64_t margin = size - kLayoutFar;
  if (position >= kLayoutFarBase) {
    position = position + extent - kLayoutFar;
    size = margin + extent - position;
  } else if (position >= kLayoutCentreBase) {
    // The margin is split between both sides and the centre moves by d. With an extent of 800, a
    // margin of -20 and d of 10, the position is 30 and the size 760, so the middle is at 410.
    // With d of -10 the position is 10 and the middle is at 390.
    const int64_t d = position - kLayoutCentre;
    const int64_t half = margin / 2;
    if (d >= 0) {
      position = 2 * d - half;
      size = extent + margin - 2 * d;
    } else {
      position = -half;
      size = extent + margin + 2 * d;
    }
  } else {
    size = margin + extent - position;
  }
}

// Without a parent only the alignment applies.
void ResolveLayoutCoordinate64(int64_t& position, int64_t& size, bool hasParent, int64_t extent, bool centre,
                               bool far) {
  // A centre-encoded position already takes the size into account, so alignment would shift it
  // twice. A far one is shifted while still encoded: 160000 with far alignment and size 100
  // becomes 159900, which in an extent of 800 resolves to 700.
  if (!IsCentreEncoded(position)) {
    if (centre) {
      if (size == 0) return;
      position -= size / 2;
    } else if (far) {
      if (size == 0) return;
      position -= size;
    }
  }
  if (!hasParent) return;
  if (size >= kLayoutFarBase) {
    if (position >= kLayoutCentreBase)
      ResolvePositionAndFarSize64(position, size, extent);
    else
      size = size - kLayoutFar + extent - position;
    return;
  }
  if (size >= 0) {
    ResolvePosition64(position, extent, size);
    return;
  }
  // A negative size reaches backwards from the position: position 300 with size -100 becomes
  // position 200 with size 100.
  size = -size;
  if (size < kLayoutFarBase) {
    ResolvePosition64(position, extent, size);
    position -= size;
  } else {
    // A far-reaching size measured backwards has no meaning of its own; it reaches the far edge as a positive
    // one does, whatever the kind of position.
    if (position >= kLayoutCentreBase)
      ResolvePositionAndFarSize64(position, size, extent);
    else
      size = size - kLayoutFar + extent - position;
  }
}

// Holds results within 16777216 either way, so the narrowing to int cannot overflow.
int LayoutValue(int64_t v) { return int(std::clamp(v, -kLayoutLimit, kLayoutLimit)); }

}  // namespace

void TWindow::ResolvePosition(int& position, int extent, int size) {
  int64_t p = position;
  ResolvePosition64(p, extent, size);
  position = LayoutValue(p);
}

void TWindow::ResolvePositionAndFarSize(int& position, int& size, int extent) {
  int64_t p = position, s = size;
  ResolvePositionAndFarSize64(p, s, extent);
  position = LayoutValue(p);
  size = LayoutValue(s);
}

// Axis 0 measures against the parent's width, any other value against its height. Without a parent
// an encoded value is not resolved, only limited in range.
void TWindow::ResolveLayoutCoordinate(int& position, int& size, int axis, bool centre, bool far) const {
  int64_t p = position, s = size;
  const int64_t extent = !parent_ ? 0 : axis == 0 ? parent_->GetWidth() : parent_->GetHeight();
  ResolveLayoutCoordinate64(p, s, parent_ != nullptr, extent, centre, far);
  position = LayoutValue(p);
  size = LayoutValue(s);
}

}  // namespace QB50
