// Image objects: entering states, ticking animators with the hand-over to the next state, drag forwarding and
// both persistence paths.
#include "game/scene/image_object.h"

#include <tinyxml.h>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/scene/action.h"
#include "game/scene/init_param.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {
// States may enter states (through "st" in their parameters, their sets or their scripts); a file in which
// they name each other in a ring would otherwise recurse until the stack ends.
constexpr int kMaxStateNesting = 32;
int gStateNesting = 0;
}  // namespace

TImageObject::TImageObject() { hitTestMode_ = kHitTestMask; }

TImageObject::~TImageObject() {
  running_.Clear();
  TSceneObjectStates::Release(states_);
}

void TImageObject::ReplaceStates(TSceneObjectStates* set) {
  TSceneObjectStates::Release(states_);
  states_ = set;
}

void TImageObject::ShareStates(TImageObject* other) {
  TSceneObjectStates* set = other ? other->states_ : nullptr;
  if (set) set->AddRef();
  ReplaceStates(set);
}

int TImageObject::StateCount() const { return states_ ? states_->Count() : 0; }

TSceneObjectState* TImageObject::FindState(const str& name) {
  return states_ ? states_->At(states_->IndexOfName(name)) : nullptr;
}

TSceneObjectState* TImageObject::StateAt(int index) { return states_ ? states_->At(index) : nullptr; }

TSceneObjectState* TImageObject::CurrentState() { return StateAt(current_); }

const str& TImageObject::CurrentStateName() const {
  static const str kNone;
  const TSceneObjectState* state = states_ ? states_->At(current_) : nullptr;
  return state ? state->Name() : kNone;
}

int TImageObject::NextStateIndex() const {
  const TSceneObjectState* state = states_ ? states_->At(current_) : nullptr;
  return state ? state->NextIndex() : -1;
}

void TImageObject::EnterState(TSceneObjectState* state) {
  if (!state) return;
  if (gStateNesting >= kMaxStateNesting) {
    LogWrite(StrPrintf("ERROR: States enter each other without end (%s); '%s' is not entered",
                       ObjectScriptPlace(this, str("state ") + state->Name()).CStr(), state->Name().CStr()));
    return;
  }
  ++gStateNesting;
  const int previous = current_;
  current_ = states_ ? states_->IndexOf(state) : -1;
  ApplyParams(state->Params());
  running_.AssignClones(state->Animators());
  running_.StartAll(this);
  const str handler = str("state ") + state->Name();
  RunObjectSceneScript(this, state->Script(), state->Name(), handler);
  RunObjectWindowScript(this, state->WindowScript(), state->Name(), handler);
  // Read again: the scripts may have entered another state. Entering the current state again sets nothing.
  if (current_ != previous && scene_) state->Sets().ApplyAll(this);
  --gStateNesting;
}

void TImageObject::Tick(int dtMs, bool children) {
  if (!running_.Tick(uint32_t(dtMs))) EnterState(StateAt(NextStateIndex()));
  if (children) children_.Tick(dtMs, children);
}

void TImageObject::ApplyParams(const TInitParam& p) {
  TSceneObject::ApplyParams(p);
  if (p.Has(TInitParam::kHitTest)) SetHitTestMode(p.hitTestMode);
  if (p.Has(TInitParam::kState)) {
    if (TSceneObjectState* state = FindState(p.state)) EnterState(state);
  }
  if (p.Has(TInitParam::kDragMode)) SetDragMode(p.dragMode);
}

// Each operation asks this object's handler first and the other object's when this one declines.
bool TImageObject::DragAt(const TPoint& p, TSceneObject* other) {
  if (!OnDragAt(p, other) && other) other->OnDragAt(p, this);
  return false;
}

bool TImageObject::DragOn(const TPoint& p, TSceneObject* other) {
  if (!OnDragOn(p, other) && other) other->OnDragOn(p, this);
  return false;
}

bool TImageObject::DragOver(const TPoint& p, TSceneObject* other) {
  if (!OnDragOver(p, other) && other) other->OnDragOver(p, this);
  return false;
}

bool TImageObject::DragOverBegin(const TPoint& p, TSceneObject* other) {
  if (!OnDragOverBegin(p, other) && other) other->OnDragOverBegin(p, this);
  return false;
}

bool TImageObject::DragOverEnd(const TPoint& p, TSceneObject* other) {
  if (!OnDragOverEnd(p, other) && other) other->OnDragOverEnd(p, this);
  return false;
}

// ---- Scene files

bool TImageObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TSimpleImage::LoadXml(element, withChildren);
  int mode = dragMode_;
  if (ReadXmlDragMode(element, &mode)) SetDragMode(mode);
  const str initial = ReadXmlString(element, "st");
  running_.LoadXml(element->FirstChildElement("animators"), this);
  if (const TiXmlElement* states = element->FirstChildElement("states"))
    ReplaceStates(TSceneObjectStates::LoadShared(states, this));
  // The index names the state before it is entered, so entering it from the file applies none of its sets.
  current_ = states_ ? states_->IndexOfName(initial) : -1;
  if (TSceneObjectState* state = FindState(initial)) EnterState(state);
  customTag_ = ReadXmlInt(element, "custom_tag", 0);
  customTag2_ = ReadXmlInt(element, "custom_tag2", 0);
  return true;
}

void TImageObject::SaveXml(TiXmlElement* element) const {
  TSimpleImage::SaveXml(element);
  if (dragMode_ == 2 || dragMode_ == 3) WriteXmlDragMode(element, dragMode_);
  if (current_ != -1) element->SetAttribute("st", CurrentStateName().CStr());
  if (customTag_ != 0) element->SetAttribute("custom_tag", customTag_);
  if (customTag2_ != 0) element->SetAttribute("custom_tag2", customTag2_);
  if (running_.Count() > 0) {
    TiXmlElement child("animators");
    running_.SaveXml(&child);
    element->InsertEndChild(child);
  }
  if (states_ && states_->Count() > 0) {
    TiXmlElement child("states");
    states_->SaveXml(&child);
    element->InsertEndChild(child);
  }
}

// ---- Binary record

void TImageObject::SaveState(TSaveBuffer& buffer) const {
  TSimpleImage::SaveState(buffer);
  buffer.WriteInt(dragMode_);
  buffer.WriteInt(current_);
  buffer.WriteInt(customTag_);
  buffer.WriteInt(customTag2_);
  if (states_) {
    states_->SaveState(buffer);
  } else {
    buffer.WriteString(str());
    buffer.WriteInt(0);
  }
  running_.SaveState(buffer);
}

bool TImageObject::LoadState(TSaveBuffer& buffer) {
  if (!TSimpleImage::LoadState(buffer)) return false;
  bool ok = buffer.ReadInt(dragMode_);
  ok = buffer.ReadInt(current_) && ok;
  ok = buffer.ReadInt(customTag_) && ok;
  ok = buffer.ReadInt(customTag2_) && ok;
  bool setOk = false;
  ReplaceStates(TSceneObjectStates::ReadShared(buffer, this, &setOk));
  if (!setOk) return false;
  return running_.LoadState(buffer, this) && ok;
}

}  // namespace QB50
