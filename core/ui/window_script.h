// The Lua host of the window scripts, as far as the window layer needs it: the window manager hands it every
// message no window handled, resumes it on a close request and resets its creation stack when the modal stack
// changes. The Lua state and the script API arrive with the script host.
#pragma once

#include <map>

#include "core/runtime/str.h"
#include "core/ui/window.h"

namespace QB50 {

class TLuaFunction;
class TMessage;

class TWindowScript {
 public:
  TWindowScript();
  virtual ~TWindowScript();
  TWindowScript(const TWindowScript&) = delete;
  TWindowScript& operator=(const TWindowScript&) = delete;

  // Takes a message (owned from now on) and the command to run with it, if any. Without scripts to wait for
  // messages it is dropped.
  virtual void DeliverMessage(TMessage* message, TLuaFunction* command);
  // Resumes the script that waits for input; nothing waits yet.
  virtual void Resume() {}
  // The window new script windows go into: the new top modal window, or null when the stack is empty.
  virtual void SetCreationRoot(TWindow* window) { creationRoot_ = window; }
  TWindow* GetCreationRoot() const { return creationRoot_; }
  void RegisterWindowType(const str& name, TWindowClassId id) { windowTypes_[name] = id; }
  // The class id registered under the type name, null when none.
  TWindowClassId FindWindowType(const str& name) const;
  float GetLoadingProgress() const { return 1.0f; }

  // Stops a Flash movie the scripts are playing; none can play yet.
  void StopActiveMovie();
  bool GetTranslateLabels() const { return translateLabels_; }
  void SetTranslateLabels(bool on) { translateLabels_ = on; }

 private:
  bool translateLabels_ = false;
  TWindow* creationRoot_ = nullptr;
  std::map<str, TWindowClassId> windowTypes_;
};

}  // namespace QB50
