// Actions: what an interface object runs on a mouse or drag event and what game code runs on its own objects:
// a list of sets, a Lua script for the scene's script host and one for the window manager's script. Also the
// "$this.id" / "$this.state" expansion shared with the scripts of object states.
#pragma once

#include "core/runtime/str.h"
#include "game/scene/set_state.h"

class TiXmlElement;

namespace QB50 {

class TSaveBuffer;
class TSceneObject;

// Scripts of an action record are at most this long.
constexpr int kMaxScriptString = 16383;

class VexoAction {
 public:
  VexoAction() = default;
  virtual ~VexoAction() = default;
  VexoAction(const VexoAction&) = delete;
  VexoAction& operator=(const VexoAction&) = delete;

  virtual void SaveState(TSaveBuffer& buffer) const;
  virtual bool LoadState(TSaveBuffer& buffer);
  virtual void SaveXml(TiXmlElement* element) const;
  virtual bool LoadXml(const TiXmlElement* element, TSceneObject* owner);

  // The sets in order, then the scene script, then the window script, for the acting object. Sets apply on
  // every run; "$this.state" names the acting object's state after them.
  static void Run(TSceneObject* acting, VexoAction* action);

  const str& Script() const { return script_; }
  const str& WindowScript() const { return windowScript_; }
  TSetStates& Sets() { return sets_; }

 private:
  str script_;
  str windowScript_;
  TSetStates sets_;
};

// A Lua string literal holding the bytes of text, with quotes, backslashes and control bytes escaped, so that
// no text can end the literal early.
str QuoteLuaString(const str& text);
// The script with every "$this.id" replaced by the quoted id and every "$this.state" by the quoted state. Only
// the script's own text is searched: what a replacement brings in is never expanded again.
str ExpandThisScript(const str& script, const str& id, const str& state);
// Runs the expanded script in the script host of the object's scene; nothing without a scene.
void RunObjectSceneScript(TSceneObject* object, const str& script, const str& state);
// Runs the expanded script in the window manager's script; nothing without one.
void RunObjectWindowScript(TSceneObject* object, const str& script, const str& state);

}  // namespace QB50
