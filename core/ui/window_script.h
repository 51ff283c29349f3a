// The window-script host: the one Lua script host of menus and dialogs. It gives scripts the globals that build
// windows from style tables, find and change windows by name, push and pop modal windows and wait for window
// messages; it keeps the registry of window types by name and hands the script the messages no window handled.
// Its built-in UI library ("gScreenInit") builds the dialog functions on top of these globals.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/runtime/str.h"
#include "core/ui/script.h"
#include "core/ui/window.h"

namespace QB50 {

class TAssetLoader;
class TFlashHost;
class TLuaFunction;
class TLuaTable;
class TMessage;

// Where a window script is in its wait for messages.
enum : int {
  kScriptWaitDone = 0,     // a delivery's resume ended the wait without a new one
  kScriptWaitCreated = 1,  // not waited yet
  kScriptWaitResuming = 2,
  kScriptWaitMessage = 3,  // suspended in HandleGetMessage
};

class TWindowScript : public TScript {
 public:
  explicit TWindowScript(lua_State* L = nullptr);
  ~TWindowScript() override;

  // Runs the function on top of the stack inside the waiting script, or queues it as a command.
  bool InjectFunction() override;
  // Resumes the coroutine; a deferred command the script asked for by yielding runs outside the coroutine,
  // and its result resumes the script again.
  int Resume(int args) override;
  using TScript::Resume;

  // Takes a message no window handled (owned from now on, as is the command): resumes the script when it waits
  // in HandleGetMessage, else queues both for its WaitForMessage.
  virtual void DeliverMessage(TMessage* message, TLuaFunction* command);

  // The window stack of the window being created: reset to the top modal window whenever the modal stack
  // changes, grown by each window a script creates.
  void SetCreationRoot(TWindow* window);
  void PushCreationWindow(TWindow* window);
  TWindow* GetCreationRoot() const { return creation_.empty() ? nullptr : creation_.front(); }
  // The last entry: the parent of the next window a script creates, or null.
  TWindow* GetCreatingWindow() const { return creation_.empty() ? nullptr : creation_.back(); }
  const std::vector<TWindow*>& GetCreationStack() const { return creation_; }
  // Drops a window being deleted from the creation stack.
  void ForgetWindow(TWindow* window);

  // Defines the Lua constructor of the type (Name{...}) and records its class id.
  void RegisterWindowType(const str& name, TWindowClassId id);
  // The class id registered under the type name, null when none.
  TWindowClassId FindWindowType(const str& name) const;

  // The preloads of loading screens ("_Load", "_Unload", "LoaderReset"): one preloader per script and list,
  // kept until unloaded. A load runs the list on its preloader (made on first use and counted as pending),
  // then starts what it selected.
  void _Load(const str& script, const str& table);
  void _Unload(const str& script, const str& table);
  // Forgets the pending preloads (they stay kept until unloaded).
  void LoaderReset();
  // The average progress of the preloads started since the last LoaderReset; 1 with none.
  float GetLoadingProgress();
  // Stops a movie the scripts play, on a close request.
  void StopActiveMovie();
  TFlashHost* GetMovie() const { return movie_.get(); }
  bool GetTranslateLabels() const { return translateLabels_; }
  void SetTranslateLabels(bool on) { translateLabels_ = on; }
  int GetWaitState() const { return waitState_; }
  // Called once the script's coroutine has ended by an error (a script stopped at its time limit, say): the
  // game's main loop is gone, and what waited in it (menus, dialogs) cannot run any more.
  void SetCoroutineLostHook(std::function<void()> hook) { coroutineLost_ = std::move(hook); }

  // Makes a window from the style table on top of L's stack as a child of the window being created.
  int GenericCreate(lua_State* L);

 private:
  void BindGlobals();
  int ResumeCoroutine(int args);
  void CreateMessageMetatable();
  bool InitCreatedWindow(TWindow* window, TLuaTable& table);
  // Pushes the message for the script: a Lua message its own value, any other a new userdata owning it, none
  // an empty command-only message. The message is consumed.
  void PushDelivered(lua_State* L, TMessage* message);
  // Appends the value on top of L to the global list name and pops it.
  void AppendToQueue(lua_State* L, const char* name);
  TWindow* FindUnderTopModal(const str& name) const;
  TWindow* FindOutward(const str& name) const;

  // Lua globals.
  void PostCreate(TLuaTable* table, str ignored);
  str GetLabel(str name);
  void RegisterHotkey(str key, str buttonName);
  void SetLabel(str name, str text);
  str TagHotKey(str key, str label, str ignored);
  void SetBitmap(str name, str image, double scale);
  void SetPosition(str name, int x, int y);
  void PlaySound(str name);
  int SetCommand(lua_State* L);
  void SetWindowName(str name);
  void FillRect(TLuaTable* rect, TLuaTable* colour);
  void DoSelectLayer(int layer);
  bool SetWindowVisible(str name, bool visible);
  bool GetButtonToggleState(str name);
  void SetButtonToggleState(str name, bool state);
  void PopWindow();
  void RealSetFocus(str name);
  void UpdateWindow();
  str PushModal(str name);
  void ClearModalChildren();
  int GetWindowDepth();
  void DoPopModal(str nameOrId);
  int HandleGetMessage(lua_State* L);
  int CreateCloseMessage(lua_State* L);
  int PostMessage(lua_State* L);
  int PostMessageToParent(lua_State* L);
  str GetString(str label, str a1, str a2, str a3, str a4, str a5);
  bool StartMovie(str name, bool translate, bool allowInput);
  bool IsMoviePlaying();
  bool IsMovieReady();
  void StopMovie();
  str GetMovieVariable(str name, str def);
  bool SetMovieVariable(str name, str value);
  bool ImageLoaded(str name);
  void DestroyWindow(str name);
  void DoFitToChildren();

  std::vector<TWindow*> creation_;
  std::map<str, TWindowClassId> windowTypes_;
  int waitState_ = kScriptWaitCreated;
  bool translateLabels_ = false;
  std::map<str, std::unique_ptr<TAssetLoader>> loaders_;
  std::vector<TAssetLoader*> pendingLoaders_;
  // The Flash movie the scripts play, at most one.
  std::unique_ptr<TFlashHost> movie_;
  std::function<void()> coroutineLost_;
};

}  // namespace QB50
