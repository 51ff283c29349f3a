// Interface images: actions on mouse and drag events, the object's sound, and the invisible variants.
#include "game/scene/interface_image.h"

#include <tinyxml.h>

#include "core/runtime/str_format.h"
#include "core/sound/sound_manager.h"
#include "game/scene/action.h"
#include "game/scene/init_param.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {

// Turns mouse and drag events on an image object into scripted actions, plays one sound for it,
// and loads and saves both. An event handler names a slot and RunAction hands that slot's action
// to VexoAction; LoadXml and LoadState fill the slots. Sound changes go through ChangeSound and
// RestartSound, which read the group, loop and play members, so these must be set before a sound
// is started. TSVInterfaceImage builds on the same two methods to keep the started instance, while
// TMouseEventsRedirector runs no actions itself and relays events to its targets.
const char* const kActionNames[TInterfaceImage::kActionCount] = {
    "on_mouse_move", "on_mouse_in", "on_mouse_out",  "on_mouse_down",      "on_mouse_up",
    "on_drag_at",    "on_drag_on",  "on_drag_over", "on_drag_over_begin", "on_drag_over_end"};

// Sound names in a record are at most this long.
constexpr int kMaxSoundName = 2047;

// Falls back to full volume, 1.0, when there is no sound manager, so an object can be built
// without one.
float GroupZeroVolume() {
  TSoundManager* manager = TSoundManager::Instance();
  return manager ? manager->GetGroupVolume(0) : 1.0f;
}

}  // namespace

TInterfaceImage::TInterfaceImage() : volume_(GroupZeroVolume()) {}

TInterfaceImage::~TInterfaceImage() {
  // The object owns its actions. The loop variable is a reference to the slot, so the null is
  // written into the array itself.
  for (VexoAction*& action : actions_) {
    delete action;
    action = nullptr;
  }
  sound_.reset();
}

// The slot's pointer is passed on as it is, null included when no action was loaded for the event.
void TInterfaceImage::RunAction(ActionSlot slot) { VexoAction::Run(this, actions_[slot]); }

// The answer is true whether or not the slot holds an action.
bool TInterfaceImage::OnMouseDown(const TPoint& point) {
  (void)point;
  RunAction(kMouseDown);
  return true;
}

bool TInterfaceImage::OnMouseUp(const TPoint& point) {
  (void)point;
  RunAction(kMouseUp);
  return true;
}

void TInterfaceImage::OnMouseMove(const TPoint& point) {
  (void)point;
  RunAction(kMouseMove);
}

void TInterfaceImage::OnMouseOut() { RunAction(kMouseOut); }
void TInterfaceImage::OnMouseIn() { RunAction(kMouseIn); }

bool TInterfaceImage::OnDragAt(const TPoint& p, TSceneObject* other) {
  (void)p, (void)other;
  RunAction(kDragAt);
  return false;
}

bool TInterfaceImage::OnDragOn(const TPoint& p, TSceneObject* other) {
  (void)p, (void)other;
  RunAction(kDragOn);
  return false;
}

bool TInterfaceImage::OnDragOver(const TPoint& p, TSceneObject* other) {
  (void)p, (void)other;
  RunAction(kDragOver);
  return false;
}

// The begin and end actions run on the object they are called on, whatever the handlers answered.
bool TInterfaceImage::DragOverBegin(const TPoint& p, TSceneObject* other) {
  // The base class goes first, so its handling is over before the scripted action runs; its result
  // is dropped.
  TImageObject::DragOverBegin(p, other);
  RunAction(kDragOverBegin);
  return false;
}

bool TInterfaceImage::DragOverEnd(const TPoint& p, TSceneObject* other) {
  TImageObject::DragOverEnd(p, other);
  RunAction(kDragOverEnd);
  return false;
}

// ---- Sound

TSoundInstanceRef TInterfaceImage::ChangeSound(const str& name) {
  // Setting the current name again neither stops nor restarts anything. The name is stored before
  // the lookup, so one that gave no sound is not looked up again either.
  if (name == soundName_) return TSoundInstanceRef();
  soundName_ = name;
  // The group travels inside the lookup name: "click" in group 2 is asked for as "click?group=2".
  // A later change of group_ therefore has no effect until another name is set.
  sound_ = TSound::Get(name + StrPrintf("?group=%d", group_));
  if (!sound_) return TSoundInstanceRef();
  sound_->KillInstances();
  return play_ ? sound_->CreateInstance(loop_, 0) : TSoundInstanceRef();
}

TSoundInstanceRef TInterfaceImage::RestartSound(bool play) {
  TSoundInstanceRef instance;
  if (sound_) {
    sound_->KillInstances();
    if (play) instance = sound_->CreateInstance(loop_, 0);
  }
  // Recorded even when no sound is loaded, so a name set later can start by itself. A one-shot
  // (loop_ false) does start above but leaves play_ false, and ChangeSound will not start it
  // again.
  play_ = loop_ && play;
  return instance;
}

// The handle to the started instance is dropped here; TSVInterfaceImage overrides both setters to
// keep it.
void TInterfaceImage::SetSoundName(const str& name) { ChangeSound(name); }
void TInterfaceImage::PlaySound(bool play) { RestartSound(play); }

void TInterfaceImage::ApplyParams(const TInitParam& p) {
  TImageObject::ApplyParams(p);
  // The order matters. The name comes first so that the new sound is the one started, and loop
  // precedes play because RestartSound reads loop_: with loop_ false and a block asking for both,
  // the reverse order would start a one-shot and leave play_ false. Volume is last so that it
  // reaches an instance started just above.
  if (p.Has(TInitParam::kSoundName)) SetSoundName(p.soundName);
  if (p.Has(TInitParam::kSoundLoop)) SetSoundLoop(p.soundLoop);
  if (p.Has(TInitParam::kSoundPlay)) PlaySound(p.soundPlay);
  if (p.Has(TInitParam::kSoundVolume)) SetSoundVolume(p.soundVolume);
}

void TSVInterfaceImage::SetSoundName(const str& name) {
  // An empty handle means nothing was started, and the handle held so far stays.
  if (TSoundInstanceRef started = ChangeSound(name)) instance_ = started;
}

void TSVInterfaceImage::PlaySound(bool play) {
  if (TSoundInstanceRef started = RestartSound(play)) instance_ = started;
}

void TSVInterfaceImage::SetSoundVolume(float volume) {
  TInterfaceImage::SetSoundVolume(volume);
  if (instance_) instance_->SetVolumeScale(volume);
}

// ---- Scene files

bool TInterfaceImage::LoadXml(TiXmlElement* element, bool withChildren) {
  TImageObject::LoadXml(element, withChildren);
  SetSoundName(ReadXmlString(element, "snd_n"));
  PlaySound(ReadXmlInt(element, "snd_p", 0) != 0);
  // Without the attribute the current volume is set again, which in TSVInterfaceImage also passes
  // it to the instance just started.
  SetSoundVolume(ReadXmlFloat(element, "snd_v", volume_));
  // Read after the sound above, so it applies to the sounds asked for later.
  group_ = ReadXmlInt(element, "snd_g", group_);
  // Slot numbers index kActionNames, so the table must keep the order of ActionSlot. A slot
  // without an element keeps the action it has.
  for (int slot = 0; slot < kActionCount; ++slot) {
    const TiXmlElement* child = element->FirstChildElement(kActionNames[slot]);
    if (!child) continue;
    delete actions_[slot];
    actions_[slot] = new VexoAction(kActionNames[slot]);
    actions_[slot]->LoadXml(child, this);
  }
  return true;
}

void TInterfaceImage::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("snd_g", group_);
  for (int slot = 0; slot < kActionCount; ++slot) {
    if (!actions_[slot]) continue;
    TiXmlElement child(kActionNames[slot]);
    actions_[slot]->SaveXml(&child);
    // TinyXML inserts a copy of the node, so the local element must be filled before this call.
    element->InsertEndChild(child);
  }
}

// ---- Binary record

void TInterfaceImage::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteString(soundName_);
  buffer.WriteBool(play_);
  buffer.WriteBool(loop_);
  buffer.WriteFloat(volume_);
  buffer.WriteInt(group_);
  // A flag precedes each slot, so empty slots cost only the flag. LoadState must read the same
  // fields in the same order.
  for (const VexoAction* action : actions_) {
    buffer.WriteBool(action != nullptr);
    if (action) action->SaveState(buffer);
  }
}

bool TInterfaceImage::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  bool ok = true;
  str name;
  if (buffer.ReadString(name, kMaxSoundName + 1) == 0) ok = false;
  // The read stands left of && so that it is still tried after an earlier failure; the other way
  // round, one failure would skip the remaining fields.
  ok = buffer.ReadBool(play_) && ok;
  ok = buffer.ReadBool(loop_) && ok;
  // Read into a local and applied through the virtual setter, so that a subclass can pass it to
  // its instance. It starts as the current volume, which stays if the read fails.
  float volume = volume_;
  ok = buffer.ReadFloat(volume) && ok;
  // Group, play and loop must all be in place before the name is set, because ChangeSound uses all
  // three.
  ok = buffer.ReadInt(group_) && ok;
  // A looping sound that was playing starts again.
  SetSoundName(name);
  SetSoundVolume(volume);
  for (int slot = 0; slot < kActionCount; ++slot) {
    VexoAction*& action = actions_[slot];
    bool present = false;
    if (!buffer.ReadBool(present)) return false;
    if (!present) continue;
    delete action;
    action = new VexoAction(kActionNames[slot]);
    // The action is already in its slot, so even a partly read one stays owned by the object and
    // is deleted with it.
    if (!action->LoadState(buffer)) return false;
  }
  return ok;
}

// ---- Redirector

template <class F>
void TMouseEventsRedirector::ForEachTarget(F f) {
  // A copy: a target's handler may change the set.
  const std::set<TSceneObject*> targets = targets_;
  // The hit test mode is asked right before each call, so a target switched off by an earlier
  // target's handler is skipped in the same pass.
  for (TSceneObject* target : targets)
    if (target && target->HitTestMode() != kHitTestNone) f(target);
}

// The targets' own answers are dropped: the event counts as handled even when the set is empty.
bool TMouseEventsRedirector::OnMouseDown(const TPoint& point) {
  ForEachTarget([&](TSceneObject* t) { t->OnMouseDown(point); });
  return true;
}

bool TMouseEventsRedirector::OnMouseUp(const TPoint& point) {
  ForEachTarget([&](TSceneObject* t) { t->OnMouseUp(point); });
  return true;
}

void TMouseEventsRedirector::OnMouseMove(const TPoint& point) {
  ForEachTarget([&](TSceneObject* t) { t->OnMouseMove(point); });
}

void TMouseEventsRedirector::OnMouseOut() {
  ForEachTarget([](TSceneObject* t) { t->OnMouseOut(); });
}

void TMouseEventsRedirector::OnMouseIn() {
  ForEachTarget([](TSceneObject* t) { t->OnMouseIn(); });
}

// Overrides the outer DragOn rather than OnDragOn, and calls the same outer method on each target.
bool TMouseEventsRedirector::DragOn(const TPoint& p, TSceneObject* other) {
  ForEachTarget([&](TSceneObject* t) { t->DragOn(p, other); });
  return true;
}

bool TMouseEventsRedirector::DragOver(const TPoint& p, TSceneObject* other) {
  ForEachTarget([&](TSceneObject* t) { t->DragOver(p, other); });
  return true;
}

bool TMouseEventsRedirector::DragOverBegin(const TPoint& p, TSceneObject* other) {
  ForEachTarget([&](TSceneObject* t) { t->DragOverBegin(p, other); });
  return true;
}

// Answers true, unlike TInterfaceImage::DragOverEnd, whose false is dropped here.
bool TMouseEventsRedirector::DragOverEnd(const TPoint& p, TSceneObject* other) {
  ForEachTarget([&](TSceneObject* t) { t->DragOverEnd(p, other); });
  return true;
}

}  // namespace QB50
