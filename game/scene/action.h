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
  // handler: the element the action was read from ("on_mouse_up"); its scripts' errors name it.
  explicit VexoAction(const char* handler = "") : handler_(handler) {}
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
  const str& Handler() const { return handler_; }

 private:
  str handler_;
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
// Where an object's script is, for its errors: the scene file (else the scene's id), the object's id and the
// handler that holds the script ("on_mouse_up", "state open"), as "scenes/hall/hall.sxm, door, on_mouse_up".
str ObjectScriptPlace(const TSceneObject* object, const str& handler);
// Runs the expanded script in the script host of the object's scene; nothing without a scene. handler names the
// script's place in the object (ObjectScriptPlace).
void RunObjectSceneScript(TSceneObject* object, const str& script, const str& state, const str& handler);
// Runs the expanded script in the window manager's script; nothing without one.
void RunObjectWindowScript(TSceneObject* object, const str& script, const str& state, const str& handler);

}  // namespace QB50
