// Actions and the scripts of objects.
#include "game/scene/xml_attributes.h"
#include "game/scene/action.h"

#include <tinyxml.h>

#include <string>

#include "core/runtime/str_format.h"
#include "core/ui/script.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/scene_object.h"

namespace QB50 {

// Builds the literal byte by byte from the text's length, so a zero byte inside it is kept, as
// \000. For example, the text a"b followed by a line feed comes out as "a\"b\010", outer quotes
// included.
str QuoteLuaString(const str& text) {
  std::string out = "\"";
  const char* p = text.CStr();
  for (int i = 0, n = text.ByteLength(); i < n; ++i) {
    // Unsigned, because a plain char may be signed: bytes from 0x80 up would then be negative,
    // pass the test for control bytes and break UTF-8 text.
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7f) {
      // Three digits always, so a digit that follows cannot join the escape.
      out += StrPrintf("\\%03u", unsigned(c)).CStr();
    } else {
      out += char(c);
    }
  }
  out += '"';
  return str(out.c_str(), int(out.size()));
}

// One pass over the script copies plain bytes and swaps in the quoted values. With id door and
// state open, Go($this.id, $this.state) becomes Go("door", "open"). The quotes come with the
// value, so a script must not put its own around the name. The match looks at no following
// character: $this.idx becomes "door"x.
str ExpandThisScript(const str& script, const str& id, const str& state) {
  static const std::string kId = "$this.id", kState = "$this.state";
  const std::string text(script.CStr(), size_t(script.ByteLength()));
  if (text.find("$this.") == std::string::npos) return script;
  const str quotedId = QuoteLuaString(id), quotedState = QuoteLuaString(state);
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, kId.size(), kId) == 0) {
      out.append(quotedId.CStr(), size_t(quotedId.ByteLength()));
      at += kId.size();
    } else if (text.compare(at, kState.size(), kState) == 0) {
      out.append(quotedState.CStr(), size_t(quotedState.ByteLength()));
      at += kState.size();
    } else {
      out += text[at++];
    }
  }
  return str(out.c_str(), int(out.size()));
}

// The object must not be null. Without a scene the place starts at the object's id, and an empty
// handler is left off together with its comma.
str ObjectScriptPlace(const TSceneObject* object, const str& handler) {
  const TScene* scene = object->Scene();
  const str file = !scene ? str() : scene->File().HasText() ? scene->File() : scene->Id();
  str place = file.HasText() ? file + str(", ") + object->Id() : object->Id();
  return handler.HasText() ? place + str(", ") + handler : place;
}

void RunObjectSceneScript(TSceneObject* object, const str& script, const str& state, const str& handler) {
  if (!object || script.IsEmpty() || !object->Scene()) return;
  const str code = ExpandThisScript(script, object->Id(), state);
  object->Scene()->Script()->DoLuaString(code, -1, 0, ObjectScriptPlace(object, handler));
}

void RunObjectWindowScript(TSceneObject* object, const str& script, const str& state, const str& handler) {
  // No scene is asked for here, unlike in RunObjectSceneScript: the script host belongs to the
  // window manager, so an object outside any scene can still run its window script.
  if (!object || script.IsEmpty()) return;
  TWindowManager* manager = TWindowManager::Instance();
  TWindowScript* host = manager ? manager->GetScript() : nullptr;
  if (!host) return;
  const str code = ExpandThisScript(script, object->Id(), state);
  host->DoLuaString(code, -1, 0, ObjectScriptPlace(object, handler));
}

void VexoAction::Run(TSceneObject* acting, VexoAction* action) {
  if (!acting || !action) return;
  action->sets_.ApplyAll(acting);
  // Read after the sets: one of them may have entered another state.
  if (action->script_.HasText()) {
    // An object in no state has a negative index; its state is then the empty string, and
    // $this.state expands to "".
    const str state = acting->CurrentStateIndex() >= 0 ? acting->CurrentStateName() : str();
    RunObjectSceneScript(acting, action->script_, state, action->handler_);
  }
  if (action->windowScript_.HasText()) {
    // Read again and not shared with the block above, because the scene script that has just run
    // may have changed the state.
    const str state = acting->CurrentStateIndex() >= 0 ? acting->CurrentStateName() : str();
    RunObjectWindowScript(acting, action->windowScript_, state, action->handler_);
  }
}

bool VexoAction::LoadXml(const TiXmlElement* element, TSceneObject* owner) {
  (void)owner;
  sets_.LoadXml(element->FirstChildElement("sets"));
  script_ = ReadXmlChildText(element, "script");
  windowScript_ = ReadXmlChildText(element, "window_script");
  return true;
}

// Empty parts are left out, and LoadXml takes the same three child names. The handler is not
// written, as it comes from the constructor. InsertEndChild stores a copy, so the local element
// may go out of scope.
void VexoAction::SaveXml(TiXmlElement* element) const {
  if (sets_.Count() > 0) {
    TiXmlElement sets("sets");
    sets_.SaveXml(&sets);
    element->InsertEndChild(sets);
  }
  if (script_.HasText()) WriteXmlChildText(element, "script", script_);
  if (windowScript_.HasText()) WriteXmlChildText(element, "window_script", windowScript_);
}

// The strings and sets carry no marks of their own, so LoadState must read them in this same
// order.
void VexoAction::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteString(script_);
  buffer.WriteString(windowScript_);
  sets_.SaveState(buffer);
}

// A script whose read returns 0 keeps its old text and makes the result false, yet the reads after
// it still run. The sets are read to the left of && for the same reason.
bool VexoAction::LoadState(TSaveBuffer& buffer) {
  bool ok = true;
  str text;
  if (buffer.ReadString(text, kMaxScriptString + 1) == 0)
    ok = false;
  else
    script_ = text;
  if (buffer.ReadString(text, kMaxScriptString + 1) == 0)
    ok = false;
  else
    windowScript_ = text;
  return sets_.LoadState(buffer) && ok;
}

}  // namespace QB50
