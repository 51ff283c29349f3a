// The window-script host.
#include "core/ui/window_script.h"

#include <lua.hpp>

#include <algorithm>
#include <string>
#include <utility>

#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/resources/asset_loader.h"
#include "core/resources/string_table.h"
#include "core/runtime/app_services.h"
#include "core/runtime/log.h"
#include "core/runtime/lua_bind.h"
#include "core/runtime/lua_object.h"
#include "core/runtime/message.h"
#include "core/runtime/random.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/sound/ui_sound.h"
#include "core/ui/button.h"
#include "core/ui/flash_host.h"
#include "core/ui/image.h"
#include "core/ui/modal_window.h"
#include "core/ui/screen_init_lua.h"
#include "core/ui/slider.h"
#include "core/ui/text.h"
#include "core/ui/text_edit.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_style.h"

namespace QB50 {

namespace {

// Can return null, so the code below tests the result before using it: without a window manager
// the script globals do nothing or return an empty default.
TWindowManager* Manager() { return TWindowManager::Instance(); }

// The application's generator, or one of our own when no application runs (tools, tests).
MersenneTwister& Random() {
  if (TAppServices* app = AppServices())
    if (MersenneTwister* random = app->GetRandom()) return *random;
  // Built on first use and kept, so later calls continue one sequence instead of starting it
  // again.
  static MersenneTwister own;
  return own;
}

int RandRange(int lo, int hi) {
  // A script may give the bounds in either order: RandRange(10, 3) draws from the same range as
  // RandRange(3, 10).
  if (lo > hi) std::swap(lo, hi);
  return Random().NextInRange(lo, hi);
}

double RandFloat() { return Random().NextReal53(); }

double GetTimer() {
  TAppServices* app = AppServices();
  return app ? static_cast<double>(app->GetTimer()) : static_cast<double>(GetAppTimer());
}

bool StringToClipboard(str text) {
  TAppServices* app = AppServices();
  return app ? app->SetClipboardText(text) : false;
}

// The preference cipher's key stays with the engine: a script gets the default for it.
str GetConfig(str key, str def) { return key == str("encryptionkey") ? def : GetSetting(key, def); }
bool IsEnabled(str key) { return GetSettingBool(key); }

int CreateNamedMessage(lua_State* L) {
  int type = LuaNumberToInt(lua_tonumber(L, 1));
  str text = LuaToStr(L, 2);
  PushMessageToLua(L, new TMessage(type, text, nullptr));
  return 1;
}

// label -> label without its first "&", and "@" plus the character after it (ASCII only) as the key.
int StripKeyFromLabel(lua_State* L) {
  // Works on the top value of the stack. "&Play" gives "Play" and "@P"; "Play&" gives "Play" and
  // an empty key, because nothing follows the mark. Only the first "&" is removed, so "A && B"
  // becomes "A & B" with the key "@&".
  std::string label = LuaToStr(L, -1).CStr();
  std::string key;
  size_t amp = label.find('&');
  if (amp != std::string::npos) {
    // A byte above 127 is part of a multi-byte character, and taking it alone would give broken
    // UTF-8. The key then stays empty, but the mark is still removed.
    if (amp + 1 < label.size() && static_cast<unsigned char>(label[amp + 1]) <= 127)
      key = std::string("@") + label[amp + 1];
    label.erase(amp, 1);
  }
  lua_pushstring(L, label.c_str());
  lua_pushstring(L, key.c_str());
  return 2;
}

// The message userdata's metamethods.
int MessageGc(lua_State* L) {
  // The userdata holds a pointer to the message, not the message itself. Clearing the slot after
  // the delete makes a second run harmless and lets MessageIndex see that the message is gone.
  auto* slot = static_cast<TMessage**>(lua_touserdata(L, 1));
  if (slot != nullptr && *slot != nullptr) {
    delete *slot;
    *slot = nullptr;
  }
  return 0;
}

int MessageIndex(lua_State* L) {
  auto* slot = static_cast<TMessage**>(lua_touserdata(L, 1));
  TMessage* message = slot ? *slot : nullptr;
  const char* key = lua_tostring(L, 2);
  // Returning no results makes the field read as nil in Lua, as it does for a key other than
  // "type" and "name".
  if (message == nullptr || key == nullptr) return 0;
  if (std::string(key) == "type") {
    lua_pushnumber(L, message->type);
    return 1;
  }
  if (std::string(key) == "name") {
    LuaPushStr(L, message->text);
    return 1;
  }
  return 0;
}

// The last UTF-8 character of text, as bytes.
std::string LastCharacter(const std::string& text) {
  // Needed before the subtraction below: size() is unsigned, so size() - 1 would wrap around for
  // an empty string.
  if (text.empty()) return std::string();
  // Steps back over continuation bytes, which have the form 10xxxxxx. For the bytes 61 C3 A9 it
  // starts at A9, moves to C3 and stops there, so the result is the two bytes C3 A9.
  size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return text.substr(start);
}

// Changes only A to Z, whatever the locale, so the bytes of multi-byte characters pass through
// untouched.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Binds a raw member (int (lua_State*)) of the script: the adapters pass the state on as it is.
template <class M>
void BindRaw(lua_State* L, const char* name, TWindowScript* script, M method) {
  LuaSetGlobalMember(L, name, script, method);
}

}  // namespace

// --- Construction -----------------------------------------------------------------------------------------

TWindowScript::TWindowScript(lua_State* L) : TScript(L) {
  // The globals, the type constructors and the message metatable come before the built-in library,
  // so that its chunk finds them when it runs at the end of this constructor.
  BindGlobals();
  // The address of a class's ClassId serves as its type id; GenericCreate later looks it up by
  // name and hands it to CreateWindowFromClassId.
  RegisterWindowType("Slider", reinterpret_cast<TWindowClassId>(&TSlider::ClassId));
  RegisterWindowType("Bitmap", reinterpret_cast<TWindowClassId>(&TImage::ClassId));
  RegisterWindowType("Button", reinterpret_cast<TWindowClassId>(&TButton::ClassId));
  RegisterWindowType("Text", reinterpret_cast<TWindowClassId>(&TText::ClassId));
  RegisterWindowType("TextEdit", reinterpret_cast<TWindowClassId>(&TTextEdit::ClassId));
  RegisterWindowType("Window", reinterpret_cast<TWindowClassId>(&TWindow::ClassId));
  CreateMessageMetatable();
  lua_State* own = GetOwnState();
  // The error handler goes to index top + 1, which is the handler index given to lua_pcall below.
  // Restoring top at the end removes the handler and any error text on every path.
  int top = lua_gettop(own);
  const char* library = reinterpret_cast<const char*>(kLuaSource_screen_init);
  PushErrorHandler(own);
  // A library that fails to parse or run is only logged; the host is still constructed, with just
  // the globals bound above.
  if (luaL_loadbuffer(own, library, std::char_traits<char>::length(library), "gScreenInit") != 0) {
    LogWrite(StrPrintf("Lua error: %s\n\twhen parsing", LuaErrorText(own, -1).CStr()));
  } else {
    int status;
    {
      TLuaCall call;
      status = lua_pcall(own, 0, 0, top + 1);
    }
    if (status != 0) LogWrite(StrPrintf("Lua error: %s\n\twhen running gScreenInit", LuaErrorText(own, -1).CStr()));
  }
  lua_settop(own, top);
}

TWindowScript::~TWindowScript() {
  StopMovie();
  // The application must not keep a task pointer to a script that is being destroyed.
  if (TAppServices* app = AppServices()) app->RemoveTask(this);
  // The full collection runs the finalizers of unreachable userdata, such as MessageGc, while the
  // members of this object still exist.
  lua_gc(GetOwnState(), LUA_GCCOLLECT, 0);
}

void TWindowScript::BindGlobals() {
  // Methods bound with BindRaw read their arguments from the Lua stack and return the number of
  // results they pushed; those bound with BindMember have typed parameters. The member bindings
  // carry this pointer, so no script may call these globals after the host is gone.
  lua_State* L = GetOwnState();
  BindFunction("RandRange", &RandRange);
  BindFunction("RandFloat", &RandFloat);
  BindMember("LoaderReset", this, &TWindowScript::LoaderReset);
  BindMember("_Load", this, &TWindowScript::_Load);
  BindMember("_Unload", this, &TWindowScript::_Unload);
  BindMember("PostCreate", this, &TWindowScript::PostCreate);
  BindMember("GetLabel", this, &TWindowScript::GetLabel);
  BindMember("_RegisterHotkey", this, &TWindowScript::RegisterHotkey);
  BindMember("SetLabel", this, &TWindowScript::SetLabel);
  BindMember("TagHotKey", this, &TWindowScript::TagHotKey);
  BindMember("_SetBitmap", this, &TWindowScript::SetBitmap);
  BindMember("SetPosition", this, &TWindowScript::SetPosition);
  BindMember("PlaySound", this, &TWindowScript::PlaySound);
  BindRaw(L, "SetCommand", this, &TWindowScript::SetCommand);
  BindFunction("StripKeyFromLabel", &StripKeyFromLabel);
  BindMember("SetWindowName", this, &TWindowScript::SetWindowName);
  BindMember("FillRect", this, &TWindowScript::FillRect);
  BindFunction("GetTimer", &GetTimer);
  BindFunction("GetConfig", &GetConfig);
  BindFunction("IsEnabled", &IsEnabled);
  BindMember("DoSelectLayer", this, &TWindowScript::DoSelectLayer);
  BindMember("SetWindowVisible", this, &TWindowScript::SetWindowVisible);
  BindMember("GetButtonToggleState", this, &TWindowScript::GetButtonToggleState);
  BindMember("SetButtonToggleState", this, &TWindowScript::SetButtonToggleState);
  BindMember("PopWindow", this, &TWindowScript::PopWindow);
  BindMember("RealSetFocus", this, &TWindowScript::RealSetFocus);
  BindFunction("StringToClipboard", &StringToClipboard);
  BindMember("UpdateWindow", this, &TWindowScript::UpdateWindow);
  BindMember("PushModal", this, &TWindowScript::PushModal);
  BindMember("ClearModalChildren", this, &TWindowScript::ClearModalChildren);
  BindMember("GetWindowDepth", this, &TWindowScript::GetWindowDepth);
  BindMember("DoPopModal", this, &TWindowScript::DoPopModal);
  BindRaw(L, "HandleGetMessage", this, &TWindowScript::HandleGetMessage);
  BindRaw(L, "GenericCreate", this, &TWindowScript::GenericCreate);
  BindFunction("CreateNamedMessage", &CreateNamedMessage);
  BindRaw(L, "CreateCloseMessage", this, &TWindowScript::CreateCloseMessage);
  BindRaw(L, "PostMessage", this, &TWindowScript::PostMessage);
  BindRaw(L, "PostMessageToParent", this, &TWindowScript::PostMessageToParent);
  BindMember("_GetString", this, &TWindowScript::GetString);
  BindMember("_StartMovie", this, &TWindowScript::StartMovie);
  BindMember("_IsMoviePlaying", this, &TWindowScript::IsMoviePlaying);
  BindMember("IsMovieReady", this, &TWindowScript::IsMovieReady);
  BindMember("StopMovie", this, &TWindowScript::StopMovie);
  BindMember("_GetMovieVariable", this, &TWindowScript::GetMovieVariable);
  BindMember("_SetMovieVariable", this, &TWindowScript::SetMovieVariable);
  BindMember("ImageLoaded", this, &TWindowScript::ImageLoaded);
  BindMember("DestroyWindow", this, &TWindowScript::DestroyWindow);
  BindMember("DoFitToChildren", this, &TWindowScript::DoFitToChildren);
}

void TWindowScript::CreateMessageMetatable() {
  lua_State* L = GetOwnState();
  // Each lua_setfield pops the value it stores, so the table is back on top after each metamethod,
  // and the last call pops the table itself into the registry. The stack ends as it began.
  lua_newtable(L);
  lua_pushcfunction(L, MessageGc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, MessageIndex);
  lua_setfield(L, -2, "__index");
  lua_setfield(L, LUA_REGISTRYINDEX, kMessageMetatableName);
}

void TWindowScript::RegisterWindowType(const str& name, TWindowClassId id) {
  // The name reaches Lua as a value, never as code: a constructor closes over it.
  lua_State* L = GetLuaState();
  int top = lua_gettop(L);
  // The chunk takes the name as its argument and returns the constructor. Button{...} calls
  // Creating("Button", table), sets table.typename to "Button", which GenericCreate reads, and
  // returns a function. DoWindow(table) runs only when that function is called.
  static const char* const kConstructor =
      "local name = ...\n"
      "return function(table) Creating(name, table); table.typename = name; "
      "return function() DoWindow(table) end end";
  PushErrorHandler(L);
  if (luaL_loadbuffer(L, kConstructor, std::char_traits<char>::length(kConstructor), "RegisterWindowType") == 0) {
    LuaPushStr(L, name);
    int status;
    {
      TLuaCall call;
      status = lua_pcall(L, 1, 1, top + 1);
    }
    if (status == 0) LuaSetRawGlobal(L, name.CStr());
  }
  lua_settop(L, top);
  // The id is recorded even when the Lua constructor could not be made. Registering a name again
  // replaces its id.
  windowTypes_[name] = id;
}

TWindowClassId TWindowScript::FindWindowType(const str& name) const {
  auto it = windowTypes_.find(name);
  return it == windowTypes_.end() ? nullptr : it->second;
}

// --- Creation stack ---------------------------------------------------------------------------------------

void TWindowScript::SetCreationRoot(TWindow* window) {
  // A null window still makes one entry; GetCreatingWindow then returns null, just as it does for
  // an empty stack.
  creation_.clear();
  creation_.push_back(window);
}

void TWindowScript::PushCreationWindow(TWindow* window) { creation_.push_back(window); }

void TWindowScript::ForgetWindow(TWindow* window) {
  // Entries are set to null, not erased, so the depth stays the same and each later PopWindow
  // still removes the entry it belongs to. Deleting B from A, B, C leaves A, null, C.
  for (TWindow*& entry : creation_)
    if (entry == window) entry = nullptr;
}

int TWindowScript::GenericCreate(lua_State* L) {
  if (lua_gettop(L) == 0) return 0;
  lua_pushvalue(L, -1);
  TLuaTable table(L);
  str type;
  {
    TWindowStyle style(&table);
    type = style.GetString("typename");
  }
  TWindowClassId id = FindWindowType(type);
  // An unknown type name or a missing parent ends the call before anything is made or pushed on
  // the creation stack.
  if (id == nullptr || GetCreatingWindow() == nullptr) return 0;
  TWindow* window = CreateWindowFromClassId(id);
  if (window == nullptr) return 0;
  // The flags are set before the window is attached, so the parent already receives it marked as
  // waiting for both steps: Init, run by InitCreatedWindow, and PostChildrenInit, run by
  // PostCreate.
  window->SetFlags(window->GetFlags() | kWindowInitPending | kWindowPostInitPending);
  if (InitCreatedWindow(window, table)) return 0;
  // The parent refused it (and disposed of it): a plain window stands in, so that the script's PopWindow still
  // pops an entry of its own.
  TWindow* stand = new TWindow();
  stand->SetFlags(stand->GetFlags() | kWindowInitPending | kWindowPostInitPending);
  InitCreatedWindow(stand, table);
  return 0;
}

bool TWindowScript::InitCreatedWindow(TWindow* window, TLuaTable& table) {
  TWindow* parent = GetCreatingWindow();
  // The window is attached before Init, so Init runs with its parent in place. On false nothing
  // has been pushed on the creation stack.
  if (parent == nullptr || !parent->AddChild(window, true)) return false;
  TLuaTable second(table);
  TWindowStyle style(&second);
  window->Init(style);
  // Pushed only after Init. From here until its PopWindow, this window is the parent of whatever
  // the script creates.
  creation_.push_back(window);
  lua_State* L = GetLuaState();
  // These globals hold the size of the window created last, as Init left it. After a 300 by 200
  // dialog gets an 80 by 24 button they read 80 and 24, and PopWindow does not set them back.
  lua_pushnumber(L, window->GetWidth());
  lua_setglobal(L, "gDialogWidth");
  lua_pushnumber(L, window->GetHeight());
  lua_setglobal(L, "gDialogHeight");
  return true;
}

void TWindowScript::PostCreate(TLuaTable* table, str ignored) {
  (void)ignored;
  // Acts on the last entry of the creation stack, so the script must call it after the children
  // have been popped and before it pops the window itself.
  TWindow* window = GetCreatingWindow();
  if (window == nullptr || table == nullptr) return;
  TWindowStyle style(table);
  window->PostChildrenInit(style);
}

void TWindowScript::PopWindow() {
  // The root entry is never popped, so surplus calls cannot leave the script without a parent for
  // its next window.
  if (creation_.size() > 1) creation_.pop_back();
}

void TWindowScript::SetWindowName(str name) {
  if (TWindow* window = GetCreatingWindow()) window->SetName(name);
}

void TWindowScript::DoFitToChildren() {
  if (TWindow* window = GetCreatingWindow()) window->FitToChildren();
}

void TWindowScript::DoSelectLayer(int layer) {
  if (TLayeredWindow* layered = TLayeredWindow::Cast(GetCreatingWindow())) layered->SelectLayer(layer);
}

void TWindowScript::DestroyWindow(str name) {
  TWindow* creating = GetCreatingWindow();
  TWindow* window = creating ? creating->FindChild(name, -1) : nullptr;
  // The name is searched under the window being created, not under the top modal window. A window
  // without a parent is left alone.
  if (window == nullptr || window->GetParent() == nullptr) return;
  // Detached first, so that lookups through its old parent no longer reach it, whenever the
  // manager deletes it.
  window->GetParent()->RemoveChild(window);
  if (TWindowManager* wm = Manager()) wm->SafeDestroyWindow(window);
}

void TWindowScript::RealSetFocus(str name) {
  TWindow* creating = GetCreatingWindow();
  TWindow* window = creating ? creating->FindChild(name, -1) : nullptr;
  // An unknown name is not ignored here: the null window is passed on to SetFocus.
  if (TWindowManager* wm = Manager()) wm->SetFocus(window);
}

// --- Finding windows --------------------------------------------------------------------------------------

TWindow* TWindowScript::FindUnderTopModal(const str& name) const {
  // Only the top modal window is searched, so a window of the same name in a dialog beneath it is
  // neither read nor changed.
  TWindowManager* wm = Manager();
  TWindow* top = wm ? wm->GetTopModal() : nullptr;
  return top ? top->FindChild(name, -1) : nullptr;
}

TWindow* TWindowScript::FindOutward(const str& name) const {
  TWindowManager* wm = Manager();
  // Starts at the top modal window and moves to its parents, so the innermost match wins and
  // windows beneath the dialog can be reached too.
  for (TWindow* w = wm ? wm->GetTopModal() : nullptr; w != nullptr; w = w->GetParent())
    if (TWindow* found = w->FindChild(name, -1)) return found;
  return nullptr;
}

str TWindowScript::GetLabel(str name) {
  TWindowManager* wm = Manager();
  // No modal window gives an empty string, while a failed lookup gives a text that names the
  // problem, such as "title_is_not_found" for the name "title".
  if (wm == nullptr || wm->GetTopModal() == nullptr) return str();
  TWindow* window = FindUnderTopModal(name);
  if (window == nullptr) return name + str("_is_not_found");
  if (TText* text = TText::Cast(window)) return text->GetLabel();
  if (TButton* button = TButton::Cast(window)) return button->GetLabel();
  return name + str("_is_not_a_TText_window_or_TButton");
}

void TWindowScript::SetLabel(str name, str text) {
  // Unlike GetLabel, this reports nothing when the name is unknown or belongs to another kind of
  // window.
  TWindow* window = FindUnderTopModal(name);
  if (TText* t = TText::Cast(window))
    t->SetLabel(text);
  else if (TButton* button = TButton::Cast(window))
    button->SetLabel(text);
}

void TWindowScript::RegisterHotkey(str key, str buttonName) {
  TWindowManager* wm = Manager();
  TWindow* top = wm ? wm->GetTopModal() : nullptr;
  // StripKeyFromLabel gives an empty key for a label without a mark, and such a key registers
  // nothing. The kind check must come before the cast, since the top window need not be a
  // TModalWindow.
  if (key.IsEmpty() || top == nullptr || !top->IsKindOf(&TModalWindow::ClassId)) return;
  static_cast<TModalWindow*>(top)->RegisterHotkey(key, buttonName);
}

str TWindowScript::TagHotKey(str key, str label, str ignored) {
  (void)ignored;
  std::string k = key.CStr(), text = label.CStr();
  // Only the last character counts, so the "@" in front of a key is skipped. The key "@P" and the
  // label "Stop" give "Sto<u>p</u>".
  std::string c = LastCharacter(k);
  if (c.empty()) return label;
  size_t at = std::string::npos;
  if (c.size() == 1) {
    // ASCII bytes never occur inside a multi-byte character, so a byte search finds characters only.
    for (size_t i = 0; i < text.size(); ++i)
      if (AsciiLower(text[i]) == AsciiLower(c[0])) {
        at = i;
        break;
      }
  } else {
    // A multi-byte character must match exactly; upper and lower case are folded for ASCII only.
    at = text.find(c);
  }
  if (at == std::string::npos) return label;
  // Copied from the label and not from the key, so the label keeps its own upper or lower case.
  std::string own = text.substr(at, c.size());
  std::string out = text.substr(0, at) + "<u>" + own + "</u>" + text.substr(at + c.size());
  return str(out.c_str());
}

void TWindowScript::SetBitmap(str name, str image, double scale) {
  if (TImage* window = TImage::Cast(FindUnderTopModal(name))) window->SetImage(TTexture::Get(image), float(scale));
}

bool TWindowScript::ImageLoaded(str name) {
  TImage* window = TImage::Cast(FindUnderTopModal(name));
  return window && window->GetTexture() != nullptr;
}

void TWindowScript::SetPosition(str name, int x, int y) {
  TWindow* window = FindUnderTopModal(name);
  if (window == nullptr) return;
  // The sizes are copies used to resolve the coordinates along axis 0 and axis 1. They are not
  // written back, so only the position changes.
  int w = window->GetWidth(), h = window->GetHeight();
  window->ResolveLayoutCoordinate(x, w, 0, false, false);
  window->ResolveLayoutCoordinate(y, h, 1, false, false);
  window->SetPosition(x, y);
}

void TWindowScript::PlaySound(str name) {
  TUiSoundPlayer& player = UiSoundPlayer();
  if (player.Load(name)) player.Play(name);
}

int TWindowScript::SetCommand(lua_State* L) {
  if (lua_gettop(L) < 2) return 0;
  // The type is tested first because lua_tostring would turn a number on the stack into a string
  // in place and return null for a table.
  const str name = lua_type(L, -2) == LUA_TSTRING ? str(lua_tostring(L, -2)) : str();
  lua_pushvalue(L, -1);
  // The button's action takes over the function object; when no button has the name, it is deleted
  // here.
  auto* function = new TLuaFunction(L);
  if (TButton* button = TButton::Cast(FindUnderTopModal(name)))
    button->SetAction(new TButton::LuaAction(function));
  else
    delete function;
  return 0;
}

bool TWindowScript::SetWindowVisible(str name, bool visible) {
  TWindow* window = FindOutward(name);
  if (window == nullptr) return false;
  uint32_t flags = window->GetFlags();
  window->SetFlags(visible ? flags | kWindowVisible : flags & ~kWindowVisible);
  // A hidden button gets no further mouse movement, so it is told that the mouse has left and does
  // not come back looking hovered.
  if (!visible && TButton::Cast(window)) window->OnMouseLeave();
  if (TWindowManager* wm = Manager()) wm->Invalidate();
  return true;
}

bool TWindowScript::GetButtonToggleState(str name) {
  // Reads the innermost match only. If that window is not a button the result is false, even when
  // a button of the same name lies further out.
  TButton* button = TButton::Cast(FindOutward(name));
  return button && button->GetToggleState();
}

void TWindowScript::SetButtonToggleState(str name, bool state) {
  TWindowManager* wm = Manager();
  // Does not stop at the first match: the first window of that name found from each level is set
  // if it is a button. With "mute" in both a dialog and the menu beneath it, both change.
  for (TWindow* w = wm ? wm->GetTopModal() : nullptr; w != nullptr; w = w->GetParent())
    if (TButton* button = TButton::Cast(w->FindChild(name, -1))) button->SetToggleState(state);
}

void TWindowScript::FillRect(TLuaTable* rect, TLuaTable* colour) {
  TWindowManager* wm = Manager();
  TRenderer* renderer = TRenderer::GetInstance();
  if (rect == nullptr || colour == nullptr || wm == nullptr || wm->GetScreen() == nullptr || renderer == nullptr)
    return;
  // Both tables are plain Lua lists, read at the indices 1 to 4.
  TRect r(LuaNumberToInt(rect->GetNumber(1.0)), LuaNumberToInt(rect->GetNumber(2.0)),
          LuaNumberToInt(rect->GetNumber(3.0)), LuaNumberToInt(rect->GetNumber(4.0)));
  TColor c(static_cast<float>(colour->GetNumber(1.0)), static_cast<float>(colour->GetNumber(2.0)),
           static_cast<float>(colour->GetNumber(3.0)), static_cast<float>(colour->GetNumber(4.0)));
  TRect clip;
  // The part outside the screen window is cut off, and the remainder serves both as the clip
  // rectangle and as the filled area. The push and pop must stay paired, or the clip would affect
  // later drawing.
  clip.Intersect(r, wm->GetScreen()->GetWindowRect());
  renderer->PushClipRect(clip);
  renderer->FillRect(clip, c);
  renderer->PopClipRect();
}

void TWindowScript::UpdateWindow() {
  if (TWindowManager* wm = Manager()) wm->Invalidate();
}

// --- Modal windows and messages ---------------------------------------------------------------------------

str TWindowScript::PushModal(str name) {
  TWindowManager* wm = Manager();
  if (wm == nullptr) return str();
  auto* modal = new TModalWindow();
  modal->SetName(name);
  wm->PushModal(modal);
  // The id lets the script refer to this very window later, for example in DoPopModal, even when
  // another has the same name.
  return modal->GetIdString();
}

void TWindowScript::ClearModalChildren() {
  TWindowManager* wm = Manager();
  TWindow* top = wm ? wm->GetTopModal() : nullptr;
  if (top == nullptr || !top->IsKindOf(&TModalWindow::ClassId)) return;
  // Tasks go before the children, so that none is left to work on a deleted child. The window
  // itself stays on the modal stack, empty and with no size.
  static_cast<TModalWindow*>(top)->ClearTasks();
  top->DeleteChildren();
  top->SetSize(0, 0);
  top->SetPosition(0, 0);
}

int TWindowScript::GetWindowDepth() {
  TWindowManager* wm = Manager();
  int depth = 0;
  // Counts the top modal window and all its parents: 0 without one, 2 when its parent has no
  // parent of its own.
  for (TWindow* w = wm ? wm->GetTopModal() : nullptr; w != nullptr; w = w->GetParent()) ++depth;
  return depth;
}

void TWindowScript::DoPopModal(str nameOrId) {
  if (TWindowManager* wm = Manager()) wm->DoPopModal(nameOrId);
}

int TWindowScript::CreateCloseMessage(lua_State* L) {
  TWindow* window = GetCreatingWindow();
  // The message carries the id of the window being created, so it must be made while that window
  // is still on the creation stack. With no such window the text is empty.
  PushMessageToLua(L, new TMessage(kCloseWindow, window ? window->GetIdString() : str(), nullptr));
  return 1;
}

int TWindowScript::PostMessage(lua_State* L) {
  TWindowManager* wm = Manager();
  if (wm == nullptr || lua_gettop(L) == 0) return 0;
  // The wrapper keeps the Lua value itself, and PushDelivered later hands that same value back to
  // the script.
  wm->PostMessage(new TLuaMessageWrapper(L));
  return 0;
}

int TWindowScript::PostMessageToParent(lua_State* L) {
  TWindowManager* wm = Manager();
  if (wm == nullptr || lua_gettop(L) == 0) return 0;
  auto* message = new TLuaMessageWrapper(L);
  TWindow* top = wm->GetTopModal();
  message->window = top ? top->GetParent() : nullptr;
  wm->PostMessage(message);
  return 0;
}

str TWindowScript::GetString(str label, str a1, str a2, str a3, str a4, str a5) {
  // A leading "#" marks literal text: "#Level 3" gives "Level 3", with no table lookup and the
  // arguments unused. Without a string table the label itself is returned.
  if (label.CStr()[0] == '#') return str(label.CStr() + 1);
  TAppServices* app = AppServices();
  TStringTable* table = app ? app->GetStringTable() : nullptr;
  return table ? table->GetString(label, a1, a2, a3, a4, a5) : label;
}

// --- Waiting for messages ---------------------------------------------------------------------------------

int TWindowScript::HandleGetMessage(lua_State* L) {
  // Exactly one argument schedules the script with that number; any other count cancels the
  // schedule, so an earlier timeout does not end this wait.
  if (lua_gettop(L) == 1)
    Schedule(LuaNumberToInt(lua_tonumber(L, 1)), kAnimTaskFromRun);
  else
    Stop();
  // Must be set before the yield: DeliverMessage and InjectFunction resume the script directly
  // only in this state.
  waitState_ = kScriptWaitMessage;
  lua_getglobal(L, "gYieldResult");
  // Lua requires lua_yield to be called as the return expression of a C function, so nothing can
  // follow it here.
  return lua_yield(L, 1);
}

int TWindowScript::Resume(int args) {
  const int status = ResumeCoroutine(args);
  // Only an error counts as a lost coroutine: 0 is a normal end and LUA_YIELD a wait. While a
  // child script exists the hook is held back.
  if (status != 0 && status != LUA_YIELD && GetChild() == nullptr && coroutineLost_) {
    // Once: the hook ends what the coroutine carried.
    std::function<void()> hook = std::move(coroutineLost_);
    // Cleared before the call, because a moved-from std::function has no specified content and a
    // nested Resume must not find the hook again.
    coroutineLost_ = nullptr;
    hook();
  }
  return status;
}

int TWindowScript::ResumeCoroutine(int args) {
  // While the script runs, deliveries must go to the queues; HandleGetMessage sets the waiting
  // state again if the script waits anew. A finished wait keeps its state.
  if (waitState_ != kScriptWaitDone) waitState_ = kScriptWaitResuming;
  int status = TScript::Resume(args);
  while (status == LUA_YIELD) {
    // A deferred command runs here, outside the coroutine, and its one result resumes the script: one call.
    TLuaCall budget(TLuaCall::kBudgetOnly);
    lua_State* L = GetLuaState();
    LuaPushRawGlobal(L, "gDeferredCommand");
    // A yield without a deferred command is an ordinary wait, so the loop ends with status still
    // LUA_YIELD.
    if (!lua_isfunction(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    // Cleared before the command runs, so that the next yield does not run the same command again.
    lua_pushnil(L);
    LuaSetRawGlobal(L, "gDeferredCommand");
    int function = lua_gettop(L);
    // The host's own handler, not whatever a script left in the global: a handler written in Lua would run
    // where the time limit cannot stop it.
    PushErrorHandler(L);
    // Puts the handler beneath the function, as lua_pcall needs. With the function at index 4, the
    // handler takes 4 and the function moves to 5. After the call the result is at 5, and removing
    // index 4 leaves just the result for the resume.
    lua_insert(L, function);
    int called;
    {
      TLuaCall call;
      called = lua_pcall(L, 0, 1, function);
    }
    if (called != 0) {
      // The handler logged it; the script sees no result.
      lua_pop(L, 1);
      lua_pushnil(L);
    }
    lua_remove(L, function);
    status = TScript::Resume(1);
  }
  return status;
}

void TWindowScript::PushDelivered(lua_State* L, TMessage* message) {
  if (message == nullptr) {
    // The script expects the message first and the command second, so a command on its own needs a
    // placeholder message before it.
    PushMessageToLua(L, new TMessage(kCommandOnly, str(), nullptr));
  } else if (message->IsKindOf(&TLuaMessageWrapper::GetClassId)) {
    static_cast<TLuaMessageWrapper*>(message)->GetLuaMessage().Push(L);
    // The wrapper is no longer needed once its value is on the stack. Any other message lives on
    // in its userdata until MessageGc deletes it.
    delete message;
  } else {
    PushMessageToLua(L, message);
  }
}

void TWindowScript::AppendToQueue(lua_State* L, const char* name) {
  LuaPushRawGlobal(L, name);
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, -2);
    // With the copied value on top, index -2 is the list, so a list of three entries gets the
    // value at 4. lua_rawseti pops the copy, and the final pop removes the list and the original.
    // If the global is not a table, the value is dropped after the log entry.
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
  } else {
    LogWrite(StrPrintf("Lua error: %s is not a table\n\twhen queueing for the window script", name));
  }
  lua_pop(L, 2);
}

void TWindowScript::DeliverMessage(TMessage* message, TLuaFunction* command) {
  lua_State* L = GetLuaState();
  // Both tests are needed: the script may also be suspended for another reason, and a message
  // passed in then would be taken as the result of a different yield.
  if (waitState_ == kScriptWaitMessage && IsYielded()) {
    PushDelivered(L, message);
    int n = 1;
    if (command != nullptr) {
      command->Push(L);
      n = 2;
    }
    // The Lua function is already on the stack, so its holder can go before the script runs.
    delete command;
    // The script ended or failed. With the state set to done, later messages go to the queues.
    if (Resume(n) != LUA_YIELD) waitState_ = kScriptWaitDone;
    return;
  }
  // Busy: WaitForMessage takes them from the queues later.
  if (message != nullptr) {
    PushDelivered(L, message);
    AppendToQueue(L, "gMessageQueue");
  }
  if (command != nullptr) {
    command->Push(L);
    AppendToQueue(L, "gCommandQueue");
    delete command;
  }
}

bool TWindowScript::InjectFunction() {
  lua_State* L = GetLuaState();
  if (waitState_ == kScriptWaitMessage && IsYielded()) {
    // The function is already on top, so nil is slipped beneath it: the script receives nil as the
    // message and the function as the command, in the same order as from DeliverMessage.
    lua_pushnil(L);
    lua_insert(L, -2);
    return Resume(2) == LUA_YIELD;
  }
  AppendToQueue(L, "gCommandQueue");
  return true;
}

// --- Preloads and movies ----------------------------------------------------------------------------------

void TWindowScript::LoaderReset() { pendingLoaders_.clear(); }

void TWindowScript::_Load(const str& script, const str& table) {
  // The script and the list together name a loader, so two lists of one script have separate
  // loaders.
  str key = script + str(":") + table;
  std::unique_ptr<TAssetLoader>& loader = loaders_[key];
  if (!loader) {
    loader = std::make_unique<TAssetLoader>();
    // The pending list only borrows the pointer; loaders_ owns the loader. A loader that already
    // exists is run and started again but not added here, even after LoaderReset.
    pendingLoaders_.push_back(loader.get());
  }
  loader->RunScript(script, table);
  loader->Start();
}

void TWindowScript::_Unload(const str& script, const str& table) {
  auto it = loaders_.find(script + str(":") + table);
  if (it == loaders_.end()) return;
  // A deleted loader must not stay among the pending ones, whose progress is still read.
  std::erase(pendingLoaders_, it->second.get());
  loaders_.erase(it);
}

float TWindowScript::GetLoadingProgress() {
  // Nothing pending counts as complete, and this also keeps the division below from dividing by
  // zero. Two loaders at 1.0 and 0.5 give 0.75.
  if (pendingLoaders_.empty()) return 1.0f;
  float sum = 0;
  for (TAssetLoader* loader : pendingLoaders_) sum += loader->GetProgress();
  return sum / float(pendingLoaders_.size());
}

bool TWindowScript::StartMovie(str name, bool translate, bool allowInput) {
  // The previous movie is closed first, even if the new one then fails to start.
  StopMovie();
  movie_ = std::make_unique<TFlashHost>(name);
  if (!movie_->Start(false, translate, allowInput)) {
    // A host that did not start is dropped, so IsMovieReady returns false afterwards.
    movie_.reset();
    return false;
  }
  return true;
}

bool TWindowScript::IsMoviePlaying() { return movie_ && movie_->IsPlaying(); }
// True as long as the host exists, so it can still hold after the movie has stopped playing, until
// StopMovie is called.
bool TWindowScript::IsMovieReady() { return movie_ != nullptr; }

void TWindowScript::StopMovie() {
  // Having no movie is normal here: the destructor and StartMovie call this without checking.
  if (!movie_) return;
  movie_->Close();
  movie_.reset();
}

str TWindowScript::GetMovieVariable(str name, str def) {
  return IsMoviePlaying() ? movie_->GetVariable(name, def) : def;
}

bool TWindowScript::SetMovieVariable(str name, str value) {
  if (!IsMoviePlaying()) return false;
  movie_->SetVariable(name, value);
  return true;
}

void TWindowScript::StopActiveMovie() {
  lua_State* L = GetLuaState();
  // The stack is put back to this height afterwards, so nothing that closing the movie may leave
  // on it can be taken for a value of the script.
  int top = lua_gettop(L);
  StopMovie();
  lua_settop(L, top);
}

}  // namespace QB50
