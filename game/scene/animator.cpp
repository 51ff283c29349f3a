// The animator base: its tick, the lists, the factory and the records common to every kind.
#include "game/scene/animator.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene_object.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

// ---- Animator

void TAnimator::SaveState(TSaveBuffer& buffer) const {
  // LoadState reads these five fields back in this order. A change of order or width must be made
  // there too, and in the 18-byte minimum that TAnimators::LoadState tests against.
  buffer.WriteInt(fresh_);
  buffer.WriteBool(done_);
  buffer.WriteInt(int32_t(delay_));
  buffer.WriteBool(loop_);
  buffer.WriteInt(int32_t(elapsed_));
}

// Each read stands to the left of its && so that it runs even after an earlier one has failed. The
// target is not part of the record; the list sets it before calling this.
bool TAnimator::LoadState(TSaveBuffer& buffer) {
  int32_t delay = int32_t(delay_), elapsed = int32_t(elapsed_);
  bool ok = buffer.ReadInt(fresh_);
  ok = buffer.ReadBool(done_) && ok;
  ok = buffer.ReadInt(delay) && ok;
  ok = buffer.ReadBool(loop_) && ok;
  ok = buffer.ReadInt(elapsed) && ok;
  delay_ = uint32_t(delay);
  elapsed_ = uint32_t(elapsed);
  return ok;
}

// Writes the settings alone; progress, such as the elapsed time, is kept only by SaveState.
void TAnimator::SaveXml(TiXmlElement* element) const {
  element->SetAttribute("delay", StrPrintf("%d", int(delay_)).CStr());
  if (loop_) element->SetAttribute("loop", "1");
}

bool TAnimator::LoadXml(const TiXmlElement* element) {
  delay_ = uint32_t(ReadXmlInt(element, "delay", 0));
  loop_ = ReadXmlInt(element, "loop", 0) != 0;
  return true;
}

// Serves as the restart too: clearing done_ lets a finished animator run again, and a looping one
// comes back through here from Tick.
void TAnimator::Start(TSceneObject* object) {
  elapsed_ = 0;
  fresh_ = 0;
  done_ = false;
  target_ = object;
  if (object) object->AddToTickList();
}

// Advances by step and returns false only to make the list stop ticking the animators after this
// one. A finished animator returns true and takes no more time.
bool TAnimator::Tick(uint32_t step) {
  if (done_) return true;
  // Taken before the keys and the end hooks run, so the test further down concerns the state in
  // which this tick began.
  TSceneObjectState* state = target_ ? target_->CurrentState() : nullptr;
  if (delay_ == 0) {
    // Loaders refuse such animators; one made by code has nothing to divide by and ends at once.
    done_ = true;
    return true;
  }
  elapsed_ += step;
  const int n = KeyCount();
  // k is the key the time falls in and r the time spent in it. With a delay of 100 and three keys,
  // an elapsed time of 250 gives key 2 at 50; at 300 k is 3, past the last key, and the run ends.
  const uint32_t k = elapsed_ / delay_, r = elapsed_ % delay_;
  if (int32_t(k) < n) {
    ApplyKey(int(k), r);
    return true;
  }
  // A long step can jump past the end, so the last key is applied at its full delay to leave the
  // object exactly at its final value.
  ApplyKey(n - 1, delay_);
  OnEnd();
  if (!loop_) OnFinish();
  // When the state has a next state and its completion animator is of this type, the tick ends
  // here, with neither a restart nor done_ set.
  if (state && state->CompletionAnimator() && state->NextIndex() != -1 &&
      std::strcmp(TypeName(), state->CompletionAnimator()->TypeName()) == 0)
    return false;
  if (loop_)
    Start(target_);
  else
    done_ = true;
  return true;
}

// Copies progress and target as well as settings, so the copy stands at the same point of its run.
// It does not join the target's tick list; Start does that.
void TAnimator::CopyFrom(const TAnimator& other) {
  target_ = other.target_;
  delay_ = other.delay_;
  fresh_ = other.fresh_;
  done_ = other.done_;
  loop_ = other.loop_;
  elapsed_ = other.elapsed_;
}

// ---- List

void TAnimators::Clear() {
  // The list is emptied before the first delete, so a destructor that comes back to it finds no
  // dangling pointers.
  std::vector<TAnimator*> items;
  items.swap(items_);
  for (TAnimator* animator : items) delete animator;
}

void TAnimators::AssignClones(const TAnimators& other) {
  Clear();
  for (const TAnimator* animator : other.items_) items_.push_back(animator->Clone());
}

void TAnimators::StartAll(TSceneObject* object) {
  for (TAnimator* animator : items_) animator->Start(object);
}

bool TAnimators::Tick(uint32_t step) {
  for (TAnimator* animator : items_)
    if (!animator->Tick(step)) return false;
  return true;
}

// Gives the first match in list order. The list still owns it, and Clear deletes it.
TAnimator* TAnimators::FindByType(const char* name) const {
  if (!name) return nullptr;
  for (TAnimator* animator : items_)
    if (std::strcmp(animator->TypeName(), name) == 0) return animator;
  return nullptr;
}

void TAnimators::SaveXml(TiXmlElement* element) const {
  for (const TAnimator* animator : items_) {
    TiXmlElement child("animator");
    child.SetAttribute("type", animator->TypeName());
    animator->SaveXml(&child);
    element->InsertEndChild(child);
  }
}

bool TAnimators::LoadXml(const TiXmlElement* element, TSceneObject* object) {
  if (!element) return true;
  for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (child->ValueStr() != "animator") continue;
    const char* type = child->Attribute("type");
    TAnimator* animator = TAnimFactory::Instance().Create(type);
    // A missing type attribute also ends here, since the factory returns null for a null name.
    if (!animator) continue;
    animator->SetTarget(object);
    const bool loaded = animator->LoadXml(child);
    // The tick divides by the delay, and kinds index their keys: such an animator could only fail later.
    if (animator->Delay() == 0) {
      LogWrite(StrPrintf("ERROR: Animator '%s' has no delay; it is left out", type));
      delete animator;
      continue;
    }
    if (!loaded || !animator->IsComplete()) {
      LogWrite(StrPrintf("ERROR: Animator '%s' lacks the keys or goal it needs; it is left out", type));
      delete animator;
      continue;
    }
    items_.push_back(animator);
  }
  return true;
}

void TAnimators::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteInt(int32_t(items_.size()));
  for (const TAnimator* animator : items_) {
    buffer.WriteString(str(animator->TypeName()));
    animator->SaveState(buffer);
  }
}

// Adds to what the list already holds. Animators resume from their saved progress, because Start,
// which would reset it, is not called.
bool TAnimators::LoadState(TSaveBuffer& buffer, TSceneObject* object) {
  int32_t count = 0;
  if (!buffer.ReadInt(count)) return false;
  // An entry takes at least 18 bytes (name length and the base record), so a larger count is a lie.
  if (count > buffer.Remaining() / 18) return false;
  bool ok = true;
  for (int32_t i = 0; i < count && ok; ++i) {
    str type;
    if (buffer.ReadString(type, kMaxAnimatorTypeName + 1) == 0) return false;
    TAnimator* animator = TAnimFactory::Instance().Create(type.CStr());
    if (!animator) {
      // Records carry no lengths, so nothing after an unknown type can be found again.
      LogWrite(StrPrintf("ERROR: Unknown animator type '%s' in a saved animator list", type.CStr()));
      return false;
    }
    animator->SetTarget(object);
    ok = animator->LoadState(buffer);
    if (animator->Delay() == 0 || !animator->IsComplete()) {
      LogWrite(StrPrintf("ERROR: Saved animator '%s' has no delay or too few keys; it is left out", type.CStr()));
      delete animator;
      // The record has been read by now, so the buffer stands at the next entry and leaving this
      // one out does not upset the rest.
      continue;
    }
    items_.push_back(animator);
  }
  // Stands in for the tick list call that Start would have made.
  if (count >= 1 && object) object->AddToTickList();
  return ok;
}

// ---- Factory

TAnimFactory& TAnimFactory::Instance() {
  static TAnimFactory factory;
  return factory;
}

TAnimFactory::~TAnimFactory() {
  for (Entry& entry : entries_) std::free(entry.name);
}

// The search runs in order of registration, so of two entries with the same name the earlier one
// is used.
TAnimator* TAnimFactory::Create(const char* className) {
  if (!className) return nullptr;
  for (const Entry& entry : entries_)
    if (std::strcmp(entry.name, className) == 0) return entry.create ? entry.create() : nullptr;
  return nullptr;
}

bool TAnimFactory::Register(const char* className, TAnimatorCreate create) {
  // The name is copied, so the caller's string need not outlive the call; the destructor frees the
  // copy with free, to match strdup.
  entries_.push_back({strdup(className ? className : ""), create});
  return true;
}

}  // namespace QB50
