// Object states, state sets and the registry of shared sets.
#include "game/scene/object_state.h"

#include <tinyxml.h>

#include <map>
#include <memory>

#include "game/scene/action.h"
#include "game/scene/image_object.h"
#include "game/scene/save_buffer.h"
#include "game/scene/template_store.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {

// Reads into a temporary, so out keeps its former value when the read fails.
bool ReadBounded(TSaveBuffer& buffer, str& out, int limit) {
  str read;
  if (buffer.ReadString(read, limit + 1) == 0) return false;
  out = read;
  return true;
}

// Sets shared under a global name, one count each. They stay registered until the process ends; the counts are
// given back then, so the sets are freed like any other.
class SharedSets {
 public:
  ~SharedSets() {
    // Gives back only the registry's own count; a set that still has another holder outlives this
    // loop.
    for (auto& entry : sets_) TSceneObjectStates::Release(entry.second);
  }
  std::map<str, TSceneObjectStates*> sets_;
};

SharedSets& Registry() {
  static SharedSets registry;
  return registry;
}

}  // namespace

// ---- One state

bool TSceneObjectState::LoadXml(const TiXmlElement* element) {
  if (!element || element->ValueStr() != "st") return false;
  name_ = ReadXmlString(element, "id");
  delay_ = ReadXmlInt(element, "delay", 0);
  params_.LoadXml(element);
  // The animators have to be loaded before the completion lookup below, which searches this
  // state's own list for the type named by "sc".
  animators_.LoadXml(element->FirstChildElement("animators"), owner_);
  sets_.LoadXml(element->FirstChildElement("sets"));
  const str completion = ReadXmlString(element, "sc");
  completion_ = completion.HasText() ? animators_.FindByType(completion.CStr()) : nullptr;
  script_ = ReadXmlChildText(element, "script");
  windowScript_ = ReadXmlChildText(element, "window_script");
  return true;
}

void TSceneObjectState::SaveXml(TiXmlElement* element) const {
  element->SetAttribute("id", name_.CStr());
  // Left out when 0, the default LoadXml assumes for a missing attribute.
  if (delay_ != 0) element->SetAttribute("delay", delay_);
  params_.SaveXml(element);
  if (animators_.Count() > 0) {
    TiXmlElement child("animators");
    animators_.SaveXml(&child);
    // TinyXML inserts a copy of the child, so the local element can go out of scope here.
    element->InsertEndChild(child);
  }
  if (sets_.Count() > 0) {
    TiXmlElement child("sets");
    sets_.SaveXml(&child);
    element->InsertEndChild(child);
  }
  if (completion_) element->SetAttribute("sc", completion_->TypeName());
  if (script_.HasText()) WriteXmlChildText(element, "script", script_);
  if (windowScript_.HasText()) WriteXmlChildText(element, "window_script", windowScript_);
}

// The order of the writes is the record's format: LoadState reads the same fields in the same
// sequence, so a change here needs the matching change there.
void TSceneObjectState::SaveState(TSaveBuffer& buffer) const {
  animators_.SaveState(buffer);
  sets_.SaveState(buffer);
  buffer.WriteString(name_);
  buffer.WriteInt(next_);
  buffer.WriteInt(delay_);
  params_.SaveState(buffer);
  // Fills the place LoadState reads into reserved_. It is written as 0 whatever was loaded, and
  // dropping it would shift each field after it.
  buffer.WriteInt(0);
  // The completion animator is stored by type name, since a pointer means nothing after loading;
  // an empty name stands for none.
  buffer.WriteString(str(completion_ ? completion_->TypeName() : ""));
  buffer.WriteString(script_);
  buffer.WriteString(windowScript_);
}

bool TSceneObjectState::LoadState(TSaveBuffer& buffer) {
  // The animator and set lists cannot be skipped when cut: nothing after them can be found again.
  if (!animators_.LoadState(buffer, owner_)) return false;
  if (!sets_.LoadState(buffer)) return false;
  // From here on a failure is only remembered: each read stands before "&& ok", so the remaining
  // fields are still attempted after one fails.
  bool ok = ReadBounded(buffer, name_, kMaxParamString);
  ok = buffer.ReadInt(next_) && ok;
  ok = buffer.ReadInt(delay_) && ok;
  ok = params_.LoadState(buffer) && ok;
  ok = buffer.ReadInt(reserved_) && ok;
  str completion;
  ok = ReadBounded(buffer, completion, kMaxAnimatorTypeName) && ok;
  // Looked up again among the animators just loaded; null when no name was stored.
  completion_ = completion.HasText() ? animators_.FindByType(completion.CStr()) : nullptr;
  ok = ReadBounded(buffer, script_, kMaxScriptString) && ok;
  ok = ReadBounded(buffer, windowScript_, kMaxScriptString) && ok;
  return ok;
}

// ---- State set

TSceneObjectStates::~TSceneObjectStates() {
  for (TSceneObjectState* state : states_) delete state;
}

void TSceneObjectStates::Release(TSceneObjectStates*& set) {
  // A new set starts with a count of 1, so a single Release deletes it. Deletion has to go through
  // here, as the destructor is private.
  if (set && --set->refs_ <= 0) delete set;
  set = nullptr;
}

// With duplicate names the first state wins; -1 when none matches.
int TSceneObjectStates::IndexOfName(const str& name) const {
  for (size_t i = 0; i < states_.size(); ++i)
    if (states_[i]->Name() == name) return int(i);
  return -1;
}

int TSceneObjectStates::IndexOf(const TSceneObjectState* state) const {
  for (size_t i = 0; i < states_.size(); ++i)
    if (states_[i] == state) return int(i);
  return -1;
}

bool TSceneObjectStates::LoadXml(const TiXmlElement* element, TImageObject* owner) {
  // A missing element counts as success and leaves the set as it was.
  if (!element) return true;
  // Declared outside the template branch because element may point into this copy until the states
  // have been read.
  std::shared_ptr<TiXmlElement> copy;
  const char* templateName = element->Attribute("template");
  if (templateName && *templateName) {
    std::map<str, str> params;
    // The attributes of "params" become name and value pairs for the template.
    if (const TiXmlElement* p = element->FirstChildElement("params"))
      for (const TiXmlAttribute* a = p->FirstAttribute(); a; a = a->Next()) params[str(a->Name())] = str(a->Value());
    copy = TTemplateStore::Instantiate(&params, TTemplateStore::Instance(), str(templateName));
    // Without an instantiated template the original element is read instead.
    if (copy) element = copy.get();
  }
  // Successors are named in the XML but kept as indices, and a name may refer to a state further
  // down. The names are therefore collected first and resolved once all states exist.
  std::vector<str> successors;
  for (const TiXmlElement* child = element->FirstChildElement("st"); child; child = child->NextSiblingElement("st")) {
    auto* state = new TSceneObjectState(owner);
    state->LoadXml(child);
    successors.push_back(ReadXmlString(child, "sn"));
    states_.push_back(state);
  }
  // Entry i of both vectors belongs to the same state, which holds only if the set was empty
  // before loading. If state 0 names the state at position 2 as its "sn", its next index becomes
  // 2; an empty or unknown name gives -1.
  for (size_t i = 0; i < states_.size(); ++i)
    states_[i]->SetNextIndex(successors[i].HasText() ? IndexOfName(successors[i]) : -1);
  return true;
}

void TSceneObjectStates::SaveXml(TiXmlElement* element) const {
  for (const TSceneObjectState* state : states_) {
    TiXmlElement child("st");
    state->SaveXml(&child);
    element->InsertEndChild(child);
  }
}

void TSceneObjectStates::SaveState(TSaveBuffer& buffer) const {
  // The name comes first, followed by the number of states and the states themselves, as LoadState
  // expects.
  buffer.WriteString(globalName_);
  buffer.WriteInt(int32_t(states_.size()));
  for (const TSceneObjectState* state : states_) state->SaveState(buffer);
}

bool TSceneObjectStates::LoadState(TSaveBuffer& buffer, TImageObject* owner) {
  if (!ReadBounded(buffer, globalName_, kMaxParamString)) return false;
  int32_t count = 0;
  if (!buffer.ReadInt(count)) return false;
  // A state record takes far more than 32 bytes, so a larger count is a lie.
  if (count > buffer.Remaining() / 32) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto* state = new TSceneObjectState(owner);
    // Added before it is read, so that a state cut off halfway is still owned by the set and freed
    // with it.
    states_.push_back(state);
    if (!state->LoadState(buffer)) return false;
  }
  return true;
}

TSceneObjectStates* TSceneObjectStates::FindShared(const str& name) {
  auto& sets = Registry().sets_;
  auto it = sets.find(name);
  if (it == sets.end()) return nullptr;
  // This count belongs to the caller, who gives it back with Release.
  it->second->AddRef();
  return it->second;
}

TSceneObjectStates* TSceneObjectStates::LoadShared(const TiXmlElement* element, TImageObject* owner) {
  const str name = ReadXmlString(element, "global_name");
  if (name.HasText()) {
    // Once a name is registered, the content of later elements with that name is not read, and
    // owner goes unused.
    if (TSceneObjectStates* shared = FindShared(name)) return shared;
  }
  auto* set = new TSceneObjectStates;
  set->LoadXml(element, owner);
  if (name.HasText()) {
    set->globalName_ = name;
    // The second count is the registry's: a newly registered set leaves here with 2, one for the
    // caller, and the next object to find it makes 3.
    set->AddRef();
    Registry().sets_[name] = set;
  }
  return set;
}

TSceneObjectStates* TSceneObjectStates::ReadShared(TSaveBuffer& buffer, TImageObject* owner, bool* ok) {
  auto* set = new TSceneObjectStates;
  *ok = set->LoadState(buffer, owner);
  // The record is read before the registry is asked, because the name is inside it and its bytes
  // have to be consumed either way. The buffer then stands at the next record even if the set just
  // read is dropped.
  if (set->globalName_.HasText()) {
    if (TSceneObjectStates* shared = FindShared(set->globalName_)) {
      // The set read here has a count of 1, so this deletes it along with its states. The result
      // in ok still describes the read, not the shared set returned.
      Release(set);
      return shared;
    }
  }
  return set;
}

}  // namespace QB50
