// The animator kinds: their keys, formulas and records, and their registration in the factory.
#include "game/scene/animator_kinds.h"

#include <tinyxml.h>

#include <cstdlib>

#include "game/scene/interface_image.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/scene_object.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {

// The overloads for float and TVec2 let one key-list template serve both key types. What WriteKey
// writes, ReadKey must read back in the same order, x before y.
void WriteKey(TSaveBuffer& b, float v) { b.WriteFloat(v); }
void WriteKey(TSaveBuffer& b, const TVec2& v) {
  b.WriteFloat(v.x);
  b.WriteFloat(v.y);
}
bool ReadKey(TSaveBuffer& b, float& v) { return b.ReadFloat(v); }
bool ReadKey(TSaveBuffer& b, TVec2& v) { return b.ReadFloat(v.x) && b.ReadFloat(v.y); }
void ParseKeys(const char* text, std::vector<float>& out) { ParseFloatList(out, text); }
void ParseKeys(const char* text, std::vector<TVec2>& out) { ParsePointList(text, out); }
str FormatKeys(const std::vector<float>& keys) { return FormatFloatList(keys); }
str FormatKeys(const std::vector<TVec2>& keys) { return FormatPointList(keys); }
// At f = 0 this gives a exactly. From 10 to 20 at f = 0.25 it gives 10 + 0.25 * 10 = 12.5.
float LerpOf(float a, float b, float f) { return a + f * (b - a); }
TVec2 LerpOf(const TVec2& a, const TVec2& b, float f) { return TVec2(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)); }

// A list count read from a record: negative reads nothing, and one larger than the bytes left is a lie.
bool ReadCount(TSaveBuffer& b, int32_t& count, int bytesPerItem) {
  if (!b.ReadInt(count)) return false;
  if (count < 0) count = 0;
  // The check comes before any item is read, so a damaged count cannot make the caller grow its
  // list without data behind it. With 20 bytes left and 8 per item at most 2 items pass, and a
  // count of 3 fails. Dividing the bytes left, rather than multiplying the count, avoids an
  // integer overflow.
  return count <= b.Remaining() / bytesPerItem;
}

// TinyXML returns null for an absent attribute. The empty string in its place lets the callers
// parse or dereference the result without a test of their own.
const char* Text(const TiXmlElement* e, const char* name) {
  const char* text = e->Attribute(name);
  return text ? text : "";
}

}  // namespace

// ---- Key lists

template <class Key, int MinKeys>
void TKeyListAnimator<Key, MinKeys>::SaveState(TSaveBuffer& buffer) const {
  // The base fields go first, then the count, then the keys. LoadState reads in this order, and
  // derived kinds append their own fields after the keys, so a change here alters their records
  // too.
  TAnimator::SaveState(buffer);
  buffer.WriteInt(int32_t(keys_.size()));
  for (const Key& key : keys_) WriteKey(buffer, key);
}

template <class Key, int MinKeys>
bool TKeyListAnimator<Key, MinKeys>::LoadState(TSaveBuffer& buffer) {
  // A failure of the base part is remembered rather than returned at once, so the keys are still
  // read where the record allows it.
  bool ok = TAnimator::LoadState(buffer);
  int32_t count = 0;
  if (!ReadCount(buffer, count, int(sizeof(Key)))) return false;
  for (int32_t i = 0; i < count; ++i) {
    Key key{};
    // Keys read before the cut stay in the list, so a false result does not mean that the list is
    // unchanged.
    if (!ReadKey(buffer, key)) return false;
    keys_.push_back(key);
  }
  return ok;
}

template <class Key, int MinKeys>
void TKeyListAnimator<Key, MinKeys>::SaveXml(TiXmlElement* element) const {
  TAnimator::SaveXml(element);
  element->SetAttribute("key", FormatKeys(keys_).CStr());
}

template <class Key, int MinKeys>
bool TKeyListAnimator<Key, MinKeys>::LoadXml(const TiXmlElement* element) {
  TAnimator::LoadXml(element);
  // XML replaces the keys, while LoadState appends to them. A short or missing list still returns
  // true here; IsComplete is what tells that there are fewer than MinKeys.
  keys_.clear();
  ParseKeys(Text(element, "key"), keys_);
  return true;
}

template <class Key, int MinKeys>
bool TKeyListAnimator<Key, MinKeys>::Lerp(int i, uint32_t t, Key* out) const {
  // A segment needs both its ends: with 3 keys, i may be 0 or 1. Adding 1 to the index instead of
  // subtracting 1 from size() matters for an empty list, where the unsigned subtraction would wrap
  // to a huge number. On false, out is left untouched.
  if (i < 0 || size_t(i) + 1 >= keys_.size()) return false;
  *out = LerpOf(keys_[size_t(i)], keys_[size_t(i) + 1], Fraction(t));
  return true;
}

// ---- Frames

void TFrameAnimator::SaveState(TSaveBuffer& buffer) const {
  TAnimator::SaveState(buffer);
  buffer.WriteInt(int32_t(frames_.size()));
  for (int frame : frames_) buffer.WriteInt(frame);
}

bool TFrameAnimator::LoadState(TSaveBuffer& buffer) {
  bool ok = TAnimator::LoadState(buffer);
  int32_t count = 0;
  if (!ReadCount(buffer, count, 4)) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t frame = 0;
    if (!buffer.ReadInt(frame)) return false;
    // As with the key lists, the frames of the record are added to those already held.
    frames_.push_back(frame);
  }
  return ok;
}

void TFrameAnimator::SaveXml(TiXmlElement* element) const {
  TAnimator::SaveXml(element);
  // The resolved frame numbers are written, not the "sf" form they may have come from. Loading
  // this element again takes the "key" branch and needs no image resource lookup.
  element->SetAttribute("key", FormatIntList(frames_).CStr());
}

bool TFrameAnimator::LoadXml(const TiXmlElement* element) {
  // There are two ways to give the frames. A non-empty "key" is the plain list and wins. Otherwise
  // "sf" names a start frame, and one of "cf", "rcf" or "keys", tried in that order, builds the
  // list from its index; "lr" then lengthens it.
  TAnimator::LoadXml(element);
  frames_.clear();
  const char* key = Text(element, "key");
  if (*key) {
    ParseIntList(frames_, key);
    return true;
  }
  const str start = ReadXmlString(element, "sf");
  if (start.IsEmpty()) return true;
  // The name is looked up through the target's scene, so SetTarget must come before LoadXml for an
  // element that uses "sf". Without a target or scene the load fails.
  TScene* scene = target_ ? target_->Scene() : nullptr;
  const VexoImageResourceRef* resource = scene ? &scene->FindImageResource(start) : nullptr;
  if (!resource || !*resource) return false;
  const int s = (*resource)->FrameIndex(start);
  if (s < 0) return false;
  // If the start frame has index 12, "cf" of 3 gives 12, 13, 14 and "rcf" of 3 gives 12, 11, 10.
  // The entries of "keys" are offsets from the start, so 0, 2, 5 become 12, 14, 17.
  if (const char* n = element->Attribute("cf")) {
    for (int i = 0, count = std::atoi(n); i < count; ++i) frames_.push_back(s + i);
  } else if (const char* r = element->Attribute("rcf")) {
    for (int i = 0, count = std::atoi(r); i < count; ++i) frames_.push_back(s - i);
  } else if (const char* keys = element->Attribute("keys")) {
    ParseIntList(frames_, keys);
    for (int& frame : frames_) frame += s;
  }
  if (const char* hold = element->Attribute("lr")) {
    // back() on an empty list is undefined, and there is no last frame to hold. After 12, 13, 14
    // an "lr" of 2 gives 12, 13, 14, 14, 14, which keeps the last picture for two more delays.
    if (!frames_.empty()) {
      const int last = frames_.back();
      for (int i = 0, count = std::atoi(hold); i < count; ++i) frames_.push_back(last);
    }
  }
  return true;
}

TAnimator* TFrameAnimator::Clone() const {
  auto* copy = new TFrameAnimator;
  copy->CopyKeysFrom(*this);
  return copy;
}

void TFrameAnimator::CopyKeysFrom(const TAnimator& other) {
  CopyFrom(other);
  // The frames are replaced, not appended. When other is of another kind the cast gives null and
  // the frames held so far stay.
  if (const auto* frames = dynamic_cast<const TFrameAnimator*>(&other)) frames_ = frames->frames_;
}

void TFrameAnimator::ApplyKey(int index, uint32_t t) {
  (void)t;
  if (!target_) return;
  // Frames are stepped, not interpolated, so t plays no part and each list entry lasts a whole
  // delay. That is why KeyCount is the full list size here, while the interpolating lists have one
  // key fewer than entries. An index outside the list sets frame -1.
  target_->SetFrameIndex(index >= 0 && index < int(frames_.size()) ? frames_[size_t(index)] : -1);
}

// ---- Position

void TPositionAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  // The object jumps to the first key at once, so it is not seen at its old place before the first
  // tick.
  if (object && !keys_.empty()) object->SetPosition(keys_[0]);
}

void TPositionAnimator::ApplyKey(int index, uint32_t t) {
  TVec2 p;
  if (target_ && Lerp(index, t, &p)) target_->SetPosition(p);
}

void TPositionAnimator::OnFinish() {
  if (!target_) return;
  // This works on the object's position, not on the keys, so the relative kind, which inherits it,
  // also ends on whole coordinates.
  const TVec2& p = target_->Position();
  target_->SetPosition(TVec2(float(TruncToInt(p.x)), float(TruncToInt(p.y))));
}

void TRelativePosAnimator::SaveState(TSaveBuffer& buffer) const {
  TPositionAnimator::SaveState(buffer);
  // The base must be in the record: by the time of a save the object has moved, so its position no
  // longer tells where the move began.
  buffer.WriteFloat(base_.x);
  buffer.WriteFloat(base_.y);
}

bool TRelativePosAnimator::LoadState(TSaveBuffer& buffer) {
  bool ok = TPositionAnimator::LoadState(buffer);
  // The read stands before "&& ok" so that it runs even after an earlier failure. The other way
  // round, the short circuit would skip it.
  ok = buffer.ReadFloat(base_.x) && ok;
  return buffer.ReadFloat(base_.y) && ok;
}

void TRelativePosAnimator::Start(TSceneObject* object) {
  // The base class TAnimator is called directly, not TPositionAnimator::Start. That one would put
  // the object on keys_[0] as an absolute position, and base_ would then be taken from there.
  TAnimator::Start(object);
  if (!object) return;
  base_ = object->Position();
  if (!keys_.empty()) object->SetPosition(TVec2(base_.x + keys_[0].x, base_.y + keys_[0].y));
}

void TRelativePosAnimator::ApplyKey(int index, uint32_t t) {
  TVec2 p;
  // With base_ (100, 50) and keys (0, 0) and (20, 0), half a delay gives (110, 50).
  if (target_ && Lerp(index, t, &p)) target_->SetPosition(TVec2(base_.x + p.x, base_.y + p.y));
}

// ---- Depth, scale, ranges, alpha, rotation

void TDepthPositionAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  // Depth, scale, the ranges, alpha and rotation share one pattern: Start sets the first key at
  // once, and ApplyKey sets a value between two neighbouring keys or does nothing when there is no
  // such pair.
  if (object && !keys_.empty()) object->SetDepth(keys_[0]);
}

void TDepthPositionAnimator::ApplyKey(int index, uint32_t t) {
  float z = 0;
  if (target_ && Lerp(index, t, &z)) target_->SetDepth(z);
}

void TScaleAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (object && !keys_.empty()) object->SetScale(keys_[0]);
}

void TScaleAnimator::ApplyKey(int index, uint32_t t) {
  TVec2 s;
  if (target_ && Lerp(index, t, &s)) target_->SetScale(s);
}

namespace {
// keys[i] + ((keys[i+1] - keys[i]) * t) / delay, the ranges' own rounding of the interpolation.
bool RangeAt(const std::vector<TVec2>& keys, int i, uint32_t t, uint32_t delay, TVec2* out) {
  // The delay is tested here because this formula divides by it directly. Lerp needs no such test,
  // since Fraction gives 1 for a zero delay. From (0, 100) to (50, 200) with t = 30 and a delay of
  // 120 the result is (12.5, 125).
  if (i < 0 || size_t(i) + 1 >= keys.size() || delay == 0) return false;
  const TVec2& a = keys[size_t(i)];
  const TVec2& b = keys[size_t(i) + 1];
  *out = TVec2(a.x + ((b.x - a.x) * float(t)) / float(delay), a.y + ((b.y - a.y) * float(t)) / float(delay));
  return true;
}
}  // namespace

void TWRangeAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (object && !keys_.empty()) object->SetWidthRange(keys_[0]);
}

void TWRangeAnimator::ApplyKey(int index, uint32_t t) {
  TVec2 range;
  if (target_ && RangeAt(keys_, index, t, delay_, &range)) target_->SetWidthRange(range);
}

void THRangeAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (object && !keys_.empty()) object->SetHeightRange(keys_[0]);
}

void THRangeAnimator::ApplyKey(int index, uint32_t t) {
  TVec2 range;
  if (target_ && RangeAt(keys_, index, t, delay_, &range)) target_->SetHeightRange(range);
}

void TAlphaAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (object && !keys_.empty()) object->SetAlpha(keys_[0]);
}

void TAlphaAnimator::ApplyKey(int index, uint32_t t) {
  float a = 0;
  if (target_ && Lerp(index, t, &a)) target_->SetAlpha(a);
}

void TRotateAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (object && !keys_.empty()) object->SetRotation(keys_[0]);
}

void TRotateAnimator::ApplyKey(int index, uint32_t t) {
  float r = 0;
  if (target_ && Lerp(index, t, &r)) target_->SetRotation(r);
}

// ---- Sound volume

namespace {
TInterfaceImage* AsInterfaceImage(TSceneObject* object) {
  // The kind test is what makes the static_cast valid. A null object or one of another kind gives
  // null, and the callers then skip the image.
  return object && object->IsKindOf(TInterfaceImage::StaticClassId()) ? static_cast<TInterfaceImage*>(object)
                                                                     : nullptr;
}
}  // namespace

void TSoundVolumeAnimator::SaveState(TSaveBuffer& buffer) const {
  TKeyListAnimator::SaveState(buffer);
  buffer.WriteFloat(volume_);
}

bool TSoundVolumeAnimator::LoadState(TSaveBuffer& buffer) {
  const bool ok = TKeyListAnimator::LoadState(buffer);
  return buffer.ReadFloat(volume_) && ok;
}

void TSoundVolumeAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  // Unlike the other key lists, this one does not set its first key at start. It takes over the
  // image's present volume, and the first ApplyKey that finds its keys replaces it.
  if (TInterfaceImage* image = AsInterfaceImage(object)) volume_ = image->SoundVolume();
}

void TSoundVolumeAnimator::ApplyKey(int index, uint32_t t) {
  // Lerp writes straight into volume_, so Volume() follows the keys even when the target is not an
  // interface image.
  if (!Lerp(index, t, &volume_)) return;
  if (TInterfaceImage* image = AsInterfaceImage(target_)) image->SetSoundVolume(volume_);
}

// ---- Friction spin

void TFrictionRotAnimator::SaveState(TSaveBuffer& buffer) const {
  TKeyListAnimator::SaveState(buffer);
  buffer.WriteFloat(angle_);
}

bool TFrictionRotAnimator::LoadState(TSaveBuffer& buffer) {
  const bool ok = TKeyListAnimator::LoadState(buffer);
  return buffer.ReadFloat(angle_) && ok;
}

void TFrictionRotAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  // The spin goes on from the angle the object has now, without a jump.
  if (object) angle_ = object->Rotation();
}

void TFrictionRotAnimator::ApplyKey(int index, uint32_t t) {
  (void)index;
  if (!target_ || keys_.empty() || delay_ == 0) return;
  // t is unsigned, so delay_ - t would wrap to a huge number if t ever passed the delay.
  const uint32_t left = t < delay_ ? delay_ - t : 0;
  // The angle is accumulated, not computed from t, so the total turn depends on how many times
  // this is called, and angle_ has to be saved with the record. With a key of 10 and a delay of
  // 1000, calls at t = 0, 250 and 500 take off 10, 7.5 and 5; at t = 1000 nothing more is taken
  // off.
  angle_ = angle_ - keys_[0] * float(left) / float(delay_);
  target_->SetRotation(angle_);
}

void TFrictionRotAnimator::CopyKeysFrom(const TAnimator& other) {
  const auto* spin = dynamic_cast<const TFrictionRotAnimator*>(&other);
  if (!spin) return;
  // The keys are appended. Since ApplyKey reads keys_[0] alone, a list that already had keys keeps
  // its speed. Unlike the frame kind, this does not call CopyFrom, so the base fields are not
  // touched here.
  keys_.insert(keys_.end(), spin->keys_.begin(), spin->keys_.end());
  angle_ = spin->angle_;
}

// ---- Free flight

void TFreeFlyAnimator::SaveState(TSaveBuffer& buffer) const {
  TAnimator::SaveState(buffer);
  // LoadState lists the same six values in the same order; the two lists must be changed together.
  for (float v : {start_.x, start_.y, velocity_.x, velocity_.y, acceleration_.x, acceleration_.y})
    buffer.WriteFloat(v);
}

bool TFreeFlyAnimator::LoadState(TSaveBuffer& buffer) {
  bool ok = TAnimator::LoadState(buffer);
  for (float* v : {&start_.x, &start_.y, &velocity_.x, &velocity_.y, &acceleration_.x, &acceleration_.y})
    ok = buffer.ReadFloat(*v) && ok;
  return ok;
}

void TFreeFlyAnimator::SaveXml(TiXmlElement* element) const {
  TAnimator::SaveXml(element);
  // The start point is left out because Start reads it from the object.
  element->SetAttribute("ax", FormatXmlFloat(acceleration_.x).CStr());
  element->SetAttribute("ay", FormatXmlFloat(acceleration_.y).CStr());
  element->SetAttribute("vx", FormatXmlFloat(velocity_.x).CStr());
  element->SetAttribute("vy", FormatXmlFloat(velocity_.y).CStr());
}

bool TFreeFlyAnimator::LoadXml(const TiXmlElement* element) {
  TAnimator::LoadXml(element);
  acceleration_ = TVec2(ReadXmlFloat(element, "ax", 0), ReadXmlFloat(element, "ay", 0));
  velocity_ = TVec2(ReadXmlFloat(element, "vx", 0), ReadXmlFloat(element, "vy", 0));
  return true;
}

void TFreeFlyAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (object) start_ = object->Position();
}

void TFreeFlyAnimator::ApplyKey(int index, uint32_t t) {
  (void)index;
  if (!target_) return;
  // t is in milliseconds, while velocity and acceleration are per second and per second squared.
  const float s = float(t) / 1000.0f;
  // This is start + v*s + a*s*s/2, worked out from the start point each time, so the path does not
  // depend on the tick length. From 0 with a velocity of 100 and an acceleration of 50, t = 2000
  // gives 2 * (100 + 2 * 0.5 * 50) = 300.
  target_->SetPosition(TVec2(start_.x + s * (velocity_.x + s * 0.5f * acceleration_.x),
                             start_.y + s * (velocity_.y + s * 0.5f * acceleration_.y)));
}

// ---- Single-key kinds with a goal

template <int Size>
void TGoalAnimator<Size>::SaveState(TSaveBuffer& buffer) const {
  TAnimator::SaveState(buffer);
  // The start values are saved as well as the goal, since a running animator has already moved the
  // object away from them.
  for (float v : start_) buffer.WriteFloat(v);
  for (float v : goal_) buffer.WriteFloat(v);
}

template <int Size>
bool TGoalAnimator<Size>::LoadState(TSaveBuffer& buffer) {
  bool ok = TAnimator::LoadState(buffer);
  for (float& v : start_) ok = buffer.ReadFloat(v) && ok;
  for (float& v : goal_) ok = buffer.ReadFloat(v) && ok;
  return ok;
}

template <int Size>
bool TGoalAnimator<Size>::ReadGoal(const TiXmlElement* element, const char* name) {
  TAnimator::LoadXml(element);
  std::vector<float> values;
  ParseFloatList(values, Text(element, name));
  // Too few values leave goal_ as it was, though the base fields have been read by then. Values
  // beyond Size are ignored.
  if (int(values.size()) < Size) return false;
  for (int i = 0; i < Size; ++i) goal_[i] = values[size_t(i)];
  return true;
}

template <int Size>
void TGoalAnimator<Size>::WriteGoal(TiXmlElement* element, const char* name) const {
  TAnimator::SaveXml(element);
  element->SetAttribute(name, FormatFloatList(std::vector<float>(goal_, goal_ + Size)).CStr());
}

// Each goal kind passes its attribute name to both WriteGoal and ReadGoal; the two names must stay
// equal for a saved element to load again.
void TFlyToPosAnimator::SaveXml(TiXmlElement* element) const { WriteGoal(element, "pos"); }
bool TFlyToPosAnimator::LoadXml(const TiXmlElement* element) { return ReadGoal(element, "pos"); }

void TFlyToPosAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (!object) return;
  // Taking the start from the object's present position lets the flight begin wherever the object
  // happens to be. From x = 10 to a goal of 30, a quarter of the delay gives 15.
  start_[0] = object->Position().x;
  start_[1] = object->Position().y;
}

void TFlyToPosAnimator::ApplyKey(int index, uint32_t t) {
  (void)index;
  if (target_) target_->SetPosition(TVec2(Between(0, t), Between(1, t)));
}

void TScaleToSizeAnimator::SaveXml(TiXmlElement* element) const { WriteGoal(element, "size"); }
bool TScaleToSizeAnimator::LoadXml(const TiXmlElement* element) { return ReadGoal(element, "size"); }

void TScaleToSizeAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (!object) return;
  start_[0] = object->Scale().x;
  start_[1] = object->Scale().y;
}

void TScaleToSizeAnimator::ApplyKey(int index, uint32_t t) {
  (void)index;
  if (target_) target_->SetScale(TVec2(Between(0, t), Between(1, t)));
}

void TBlendToAlphaAnimator::SaveXml(TiXmlElement* element) const { WriteGoal(element, "alpha"); }
bool TBlendToAlphaAnimator::LoadXml(const TiXmlElement* element) { return ReadGoal(element, "alpha"); }

void TBlendToAlphaAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (object) start_[0] = object->Alpha();
}

void TBlendToAlphaAnimator::ApplyKey(int index, uint32_t t) {
  (void)index;
  if (target_) target_->SetAlpha(Between(0, t));
}

void TBlendToColorAnimator::SaveXml(TiXmlElement* element) const { WriteGoal(element, "tint"); }
bool TBlendToColorAnimator::LoadXml(const TiXmlElement* element) { return ReadGoal(element, "tint"); }

void TBlendToColorAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (!object) return;
  const TColor& c = object->Tint();
  // The order r, g, b, a is also the order of the goal values in "tint" and of the components that
  // ApplyKey passes to TColor.
  start_[0] = c.r, start_[1] = c.g, start_[2] = c.b, start_[3] = c.a;
}

void TBlendToColorAnimator::ApplyKey(int index, uint32_t t) {
  (void)index;
  if (target_) target_->SetTint(TColor(Between(0, t), Between(1, t), Between(2, t), Between(3, t)));
}

void TPlayToFrameAnimator::SaveXml(TiXmlElement* element) const { WriteGoal(element, "frame"); }
bool TPlayToFrameAnimator::LoadXml(const TiXmlElement* element) { return ReadGoal(element, "frame"); }

void TPlayToFrameAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (object) start_[0] = float(object->FrameIndex());
}

void TPlayToFrameAnimator::ApplyKey(int index, uint32_t t) {
  (void)index;
  // The fraction is cut off, so going up from 2 to 5 shows frame 3 at half time (3.5) and reaches
  // 5 only at the end of the delay. Going down from 5 to 2, frame 2 already shows from 2.9 on.
  if (target_) target_->SetFrameIndex(TruncToInt(double(Between(0, t))));
}

// ---- Registration

void RegisterAnimatorKinds() {
  // Register appends without replacing, so a second run would add every kind again.
  static bool registered = false;
  if (registered) return;
  registered = true;
  TAnimFactory& f = TAnimFactory::Instance();
  // Each name must equal the TypeName() of its class, because that is the key the factory is asked
  // for. A new kind needs its line here, or the list loaders will treat it as an unknown type.
  f.Register("TFrameAnimator", &CreateAnimatorOf<TFrameAnimator>);
  f.Register("TPositionAnimator", &CreateAnimatorOf<TPositionAnimator>);
  f.Register("TDepthPositionAnimator", &CreateAnimatorOf<TDepthPositionAnimator>);
  f.Register("TRelativePosAnimator", &CreateAnimatorOf<TRelativePosAnimator>);
  f.Register("TFreeFlyAnimator", &CreateAnimatorOf<TFreeFlyAnimator>);
  f.Register("TFlyToPosAnimator", &CreateAnimatorOf<TFlyToPosAnimator>);
  f.Register("TScaleToSizeAnimator", &CreateAnimatorOf<TScaleToSizeAnimator>);
  f.Register("TBlendToAlphaAnimator", &CreateAnimatorOf<TBlendToAlphaAnimator>);
  f.Register("TBlendToColorAnimator", &CreateAnimatorOf<TBlendToColorAnimator>);
  f.Register("TPlayToFrameAnimator", &CreateAnimatorOf<TPlayToFrameAnimator>);
  f.Register("TPauseAnimator", &CreateAnimatorOf<TPauseAnimator>);
  f.Register("TRotateAnimator", &CreateAnimatorOf<TRotateAnimator>);
  f.Register("TFrictionRotAnimator", &CreateAnimatorOf<TFrictionRotAnimator>);
  f.Register("TSoundVolumeAnimator", &CreateAnimatorOf<TSoundVolumeAnimator>);
  f.Register("TAlphaAnimator", &CreateAnimatorOf<TAlphaAnimator>);
  f.Register("TScaleAnimator", &CreateAnimatorOf<TScaleAnimator>);
  f.Register("TWRangeAnimator", &CreateAnimatorOf<TWRangeAnimator>);
  f.Register("THRangeAnimator", &CreateAnimatorOf<THRangeAnimator>);
}

// The template bodies are in this source file, so the instances that other source files link
// against have to be produced here. A kind with a new key type, minimum key count or goal size
// needs its own line.
template class TKeyListAnimator<float, 1>;
template class TKeyListAnimator<float, 2>;
template class TKeyListAnimator<TVec2, 2>;
template class TGoalAnimator<1>;
template class TGoalAnimator<2>;
template class TGoalAnimator<4>;

}  // namespace QB50
