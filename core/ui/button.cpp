// Buttons.
#include "core/ui/button.h"

#include <lua.hpp>

#include "core/render/texture.h"
#include "core/runtime/log.h"
#include "core/runtime/lua_object.h"
#include "core/runtime/str_format.h"
#include "core/runtime/message.h"
#include "core/sound/ui_sound.h"
#include "core/ui/image.h"
#include "core/ui/modal_window.h"
#include "core/ui/text.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "core/ui/window_style.h"

namespace QB50 {
namespace {

// Loads a widget sound; a sound that cannot be had is noted and then left out.
str LoadSound(const str& name) {
  if (name.IsEmpty()) return str();
  // The suffixed name is also what gets returned, because the player keeps sounds under the exact
  // string it loaded: "click" is both loaded and played as "click?inmemory".
  const str asset = name + str("?inmemory");
  if (UiSoundPlayer().Load(asset)) return asset;
  LogWrite(StrPrintf("Button sound '%s' not found", asset.CStr()));
  return str();
}

}  // namespace

// --- Actions -----------------------------------------------------------------------------------------------

TButton::LuaAction::~LuaAction() = default;

void TButton::LuaAction::Run(TButton* button) {
  TWindowManager* wm = TWindowManager::Instance();
  if (!wm) return;
  auto* message = new TMessage(kCommandOnly, str("LuaAction:") + button->GetName(), nullptr);
  TLuaFunction* command = nullptr;
  if (TWindowScript* script = wm->GetScript()) {
    // The name reaches Lua as a value; a button name is never read as code.
    lua_State* L = script->GetLuaState();
    // The chunk receives the name as its argument and defines a global function that holds on to
    // it, so the command can ask which button ran it.
    static const char* const kNamer = "local name = ...\nfunction GetButtonName() return name end";
    const int top = lua_gettop(L);
    // The handler lands at top + 1, the index lua_pcall is given below.
    TScript::PushErrorHandler(L);
    if (luaL_loadbuffer(L, kNamer, std::char_traits<char>::length(kNamer), "GetButtonName") == 0) {
      LuaPushStr(L, button->GetName());
      TLuaCall call;
      lua_pcall(L, 1, 0, top + 1);
    }
    // Drops the handler and whatever the load or the call left, such as an error message, on
    // success and failure alike.
    lua_settop(L, top);
    if (function_) {
      function_->Push(L);
      // Wraps the function in a new object for the window manager; function_ itself stays owned by
      // the action.
      command = new TLuaFunction(L);
    }
  }
  wm->OnScriptMessage(message, command);
}

// --- Construction ------------------------------------------------------------------------------------------

TButton::TButton() : TLayeredWindow(4) {}

TButton::~TButton() {
  // Ends mouse tracking if the button was hovered or pressed. In a destructor the virtual calls
  // made from here reach this class's versions, not those of a derived button.
  OnMouseLeave();
  mask_.clear();
  delete action_;
  delete replaced_;
}

// The address of this function serves as the class id in IsKindOf and Cast; calling it makes a new
// button. The pointer is converted to TWindow before it becomes void, so it must be cast back to
// TWindow.
void* TButton::ClassId() { return static_cast<TWindow*>(new TButton()); }

TButton* TButton::Cast(TWindow* window) {
  return window && window->IsKindOf(&TButton::ClassId) ? static_cast<TButton*>(window) : nullptr;
}

bool TButton::OnAttach() {
  SetMouseState(kNormal);
  return true;
}

void TButton::Init(TWindowStyle& style) {
  TWindow::Init(style);
  const str sound = style.GetString("sound");
  const str rollover = style.GetString("rolloversound");
  const str mask = style.GetString("mask");
  const int kind = style.GetInt("type", 0);
  const float scale = float(style.GetNumber("scale", 1.0));
  uint32_t flags = 0;
  if (style.GetBool("sendToParent", false)) flags |= kButtonSendToParent;
  if (style.GetBool("beginGroup", false)) flags |= kWindowBeginGroup;
  if (style.GetBool("close", false)) flags |= kButtonCloses;
  if (style.GetBool("default", false)) flags |= kButtonDefault;
  if (style.GetBool("cancel", false)) flags |= kButtonCancel;
  const bool on = style.GetBool("on", false);
  std::unique_ptr<TLuaTable> graphics{style.GetTable("graphics")};
  const bool hflip = style.GetBool("hflip", false);
  const bool vflip = style.GetBool("vflip", false);
  const bool rotate = style.GetBool("rotate", false);
  TLuaFunction* command = style.GetFunction("command");

  // The kind has to be set before the toggle state and the pictures, since both the radio group
  // handling and the number of layers depend on it.
  SetKind(kind);
  // The group mark goes on first: a group's first button that starts switched on must not reach back into
  // the group before it.
  SetFlags(GetFlags() | flags);
  if (on) SetToggleState(true);

  // The indices are the mouse states kPressed and kHover. Index 0 stays empty, so going back to
  // normal makes no sound.
  sounds_[1] = LoadSound(sound);
  sounds_[2] = LoadSound(rollover);

  if (!mask.IsEmpty()) {
    // If the texture or its pixels cannot be had, the mask size stays 0 and IsOutside tests the
    // rectangle alone.
    if (TTexturePtr texture = TTexture::Get(mask)) {
      int pitch = 0;
      if (uint32_t* pixels = texture->Lock(false, &pitch)) {
        maskWidth_ = texture->GetWidth();
        maskHeight_ = texture->GetHeight();
        mask_.resize(size_t(maskWidth_) * size_t(maskHeight_));
        // Copied row by row because the pitch, counted in pixels, can exceed the width: with pitch
        // 256 and width 200, row 1 is read from pixel 256 and stored from index 200.
        for (int y = 0; y < maskHeight_; ++y)
          std::copy(pixels + size_t(y) * size_t(pitch), pixels + size_t(y) * size_t(pitch) + size_t(maskWidth_),
                    mask_.begin() + ptrdiff_t(y) * maskWidth_);
        texture->Unlock();
      }
    }
  }

  if (graphics && graphics->IsTable()) {
    // A push button uses normal, pressed and hover; the other kinds use off, on, off with hover
    // and on with hover. Further entries in the list are ignored.
    const int count = kind_ == kPush ? 3 : 4;
    int drawFlags = 0;
    if (hflip) drawFlags |= TImage::kFlipH;
    if (vflip) drawFlags |= TImage::kFlipV;
    for (int i = 0; i < count; ++i) {
      // A non-string entry counts as empty.
      str name;
      if (graphics->Lookup(double(i + 1))) {
        lua_State* L = graphics->GetLuaState();
        if (lua_type(L, -1) == LUA_TSTRING) name = str(lua_tostring(L, -1));
        lua_pop(L, 1);
      }
      // An empty entry leaves its own layer without a picture and does not shift the later ones,
      // as layer numbers follow list positions.
      if (name.IsEmpty()) continue;
      auto* image = new TImage(true);
      image->SetRotated(rotate);
      image->SetImage(TTexture::Get(name), scale);
      image->SetName(StrPrintf("image%d", i));
      image->SetDrawFlags(drawFlags);
      SelectLayer(i);
      AddChild(image, true);
    }
    FitToChildren();
  }
  if (command) SetAction(new LuaAction(command));
  SelectLayer(-1);
}

void TButton::PostChildrenInit(TWindowStyle& style) {
  TWindow::PostChildrenInit(style);
  // Init ends with layer -1 selected; this selects the layer of the normal state again once the
  // children are in.
  SetMouseState(kNormal);
}

// --- State -------------------------------------------------------------------------------------------------

void TButton::SetMouseState(int state) {
  const int previous = mouseState_;
  mouseState_ = state;
  OnStateChanged(state, previous);
}

void TButton::PlaySound(int index) {
  if (index < 0 || index > 2 || sounds_[index].IsEmpty() || !IsActive()) return;
  UiSoundPlayer().Play(sounds_[index]);
}

void TButton::OnStateChanged(int state, int previous) {
  // The pressed state is silent here because Click plays sound 1 itself, on release. Setting the
  // same state again, as the toggle methods do, makes no sound either.
  if (state != previous && state != kPressed) PlaySound(state);
  if (kind_ == kPush) {
    if (state >= kNormal && state <= kHover) SelectLayer(state);
  } else if (kind_ == kToggle || kind_ == kRadio) {
    switch (state) {
      case kNormal: SelectLayer(toggle_ ? 1 : 0); break;
      // While held down, the button shows the toggle state that a completed click would give a
      // toggle button.
      case kPressed: SelectLayer(toggle_ ? 0 : 1); break;
      case kHover: SelectLayer(toggle_ ? 3 : 2); break;
      default: break;
    }
  }
}

void TButton::SetToggleState(bool on) {
  TWindow* parent = GetParent();
  if (kind_ == kRadio && on && parent) {
    // Children run from the first added to the last; the group starts at the last group mark up to this button.
    std::vector<TWindow*> order(parent->GetChildren().rbegin(), parent->GetChildren().rend());
    // Stays at the end when no mark is found up to this button, so a radio button without a group
    // switches no others off. With children A (mark), B, C (mark), D, switching B on starts at A
    // and stops at C.
    size_t start = order.size();
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i]->HasFlags(kWindowBeginGroup)) start = i;
      if (order[i] == this) break;
    }
    for (size_t i = start; i < order.size(); ++i) {
      if (i > start && order[i]->HasFlags(kWindowBeginGroup)) break;
      TButton* other = Cast(order[i]);
      // Switching off skips the group branch, so this call does not spread further.
      if (other && other != this) other->SetToggleState(false);
    }
  }
  toggle_ = on;
  // Sets the unchanged mouse state again just to pick the layer that fits the new toggle state.
  SetMouseState(mouseState_);
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Invalidate();
}

void TButton::ToggleState() {
  toggle_ = !toggle_;
  SetMouseState(mouseState_);
}

void TButton::SetAction(Action* action) {
  // Only the running action is held back. A second replacement during the same run finds action_
  // different from running_ and deletes it at once, so replaced_ holds at most one action.
  if (action_ && action_ == running_) {
    // Replaced from inside its own run: it goes once the run is over.
    delete replaced_;
    replaced_ = action_;
  } else {
    delete action_;
  }
  action_ = action;
}

void TButton::SetLabel(const str& text) {
  if (TText* label = TText::Cast(FindChild(str("label"), -1))) label->SetLabel(text);
}

str TButton::GetLabel() {
  TText* label = TText::Cast(FindChild(str("label"), -1));
  return label ? label->GetLabel() : str();
}

// --- Mouse -------------------------------------------------------------------------------------------------

bool TButton::IsOutside(const TPoint& p) {
  bool outside = !GetLocalRect().ContainsPoint(p);
  if (!outside && maskWidth_ > 0 && maskHeight_ > 0) {
    // Scales the point to the mask: in a button 200 wide with a mask 100 wide, x = 50 looks at
    // column 25.
    const int mx = int(float(p.x) / (float(GetWidth()) / float(maskWidth_)));
    const int my = int(float(p.y) / (float(GetHeight()) / float(maskHeight_)));
    outside = true;
    if (mx >= 0 && my >= 0 && mx < maskWidth_ && my < maskHeight_) {
      const uint32_t px = mask_[size_t(my) * size_t(maskWidth_) + size_t(mx)];
      // A pixel counts as part of the button when at least one of its three colour bytes is 20 or
      // more; the top byte is ignored.
      outside = ((px >> 16) & 0xFF) <= 19 && ((px >> 8) & 0xFF) <= 19 && (px & 0xFF) <= 19;
    }
  }
  // The test has a side effect: a point outside also ends hover or press and the mouse tracking,
  // which the mouse handlers rely on.
  if (outside) OnMouseLeave();
  return outside;
}

bool TButton::OnMouseDown(const TPoint& p) {
  if (mouseState_ == kNormal) TrackMouse(true);
  SetMouseState(kPressed);
  // Must follow the state change: on a masked-out pixel it takes back both the pressed state and
  // the tracking just begun.
  IsOutside(p);
  return true;
}

bool TButton::OnMouseMove(const TPoint& p) {
  if (IsOutside(p)) return false;
  // A pressed button stays pressed while the mouse moves inside it; only a normal one turns to
  // hover.
  if (mouseState_ != kNormal) return true;
  SetMouseState(kHover);
  TrackMouse(true);
  return true;
}

bool TButton::OnMouseUp(const TPoint& p) {
  // A release counts as a click only if the button is still pressed. Leaving it in between has
  // already reset it to normal.
  if (mouseState_ == kNormal || IsOutside(p)) return true;
  if (mouseState_ == kPressed && !Click()) return true;
  if (IsActive())
    SetMouseState(kHover);
  else
    OnMouseLeave();
  return true;
}

bool TButton::OnMouseLeave() {
  if (mouseState_ != kNormal) TrackMouse(false);
  SetMouseState(kNormal);
  return true;
}

// --- Click and press ---------------------------------------------------------------------------------------

bool TButton::Click() {
  PlaySound(1);
  // The toggle state changes after the press, so an action still reads the old one. When the
  // action took the button out of the tree, the change is skipped.
  if (!SendPress()) {
    if (kind_ == kRadio)
      SetToggleState(true);
    else if (kind_ == kToggle)
      ToggleState();
    TWindowManager* wm = TWindowManager::Instance();
    if (wm && wm->GetTopModal() == static_cast<TWindow*>(GetModalParent())) return true;
  }
  OnMouseLeave();
  return false;
}

bool TButton::SendPress() {
  TWindowManager* wm = TWindowManager::Instance();
  if (!wm) return false;
  TModalWindow* modal = GetModalParent();
  // The close message goes first, so the dialog's script sees it before the press.
  if (HasFlags(kButtonCloses) && modal) {
    wm->PostMessage(new TMessage(kCloseWindow, modal->GetIdString(), nullptr));
    if (TWindowScript* script = wm->GetScript()) script->SetGlobalString("gReturnValue", GetName());
  }
  TWindow* top = wm->GetTopModal();
  // With the send-to-parent flag the press goes to the parent of the top modal window, or has a
  // null target when there is none.
  TWindow* target = HasFlags(kButtonSendToParent) ? (top ? top->GetParent() : nullptr) : GetParent();
  // Built before the action runs, because the action may move the button, and the name and target
  // must be those at the time of the click.
  auto* press = new TMessage(kButtonPress, GetName(), target);
  if (!action_) {
    wm->PostMessage(press);
    return false;
  }
  // Marks the action as running, so that SetAction keeps it alive until Run returns if the script
  // replaces it.
  running_ = action_;
  action_->Run(this);
  running_ = nullptr;
  delete replaced_;
  replaced_ = nullptr;
  bool inTree = false;
  // Walks up the parents to see whether the button still hangs below the screen after its action.
  for (TWindow* w = this; w; w = w->GetParent())
    if (w == wm->GetScreen()) inTree = true;
  if (inTree) {
    wm->PostMessage(press);
    return false;
  }
  // With the button out of the tree, a press meant for its own parent is dropped, while one for
  // the dialog's parent still goes out.
  if (HasFlags(kButtonSendToParent))
    wm->PostMessage(press);
  else
    delete press;
  return true;
}

}  // namespace QB50
