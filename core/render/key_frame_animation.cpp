// Animation base classes and key-frame timelines.
#include "core/render/key_frame_animation.h"

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

// --- TAnimation ---------------------------------------------------------------------------------------------

TAnimation::TAnimation(const str& name) : name_(name) {}

// The body stays empty because only the function's address is used: IsA and IsKindOf compare it
// with the id they are asked about.
void TAnimation::GetClassId() {}
const char* TAnimation::GetClassName() const { return "TAnimation"; }

bool TAnimation::IsA(TClassId classId) const {
  return classId == &TAnimation::GetClassId || TAsset::IsKindOf(classId);
}

bool TAnimation::IsKindOf(TClassId classId) const {
  // The qualified call bypasses virtual dispatch. T2dAnimation::IsA calls IsKindOf, so a virtual
  // call here would recurse without end.
  if (TAnimation::IsA(classId)) return true;
  std::shared_ptr<TAnimation> source = GetSource();
  // The test against this stops an animation that names itself as its source from asking itself
  // forever.
  return source && source.get() != this && source->IsKindOf(classId);
}

// --- T2dAnimation -------------------------------------------------------------------------------------------

void T2dAnimation::GetClassId() {}
const char* T2dAnimation::GetClassName() const { return "T2dAnimation"; }
bool T2dAnimation::IsKindOf(TClassId classId) const {
  return classId == &T2dAnimation::GetClassId || TAnimation::IsKindOf(classId);
}

// --- TKeyFramedAnimation ------------------------------------------------------------------------------------

TKeyFramedAnimation::TKeyFramedAnimation(const str& name, int frameTime) : T2dAnimation(name), frameTime_(frameTime) {}

void TKeyFramedAnimation::GetClassId() {}
const char* TKeyFramedAnimation::GetClassName() const { return "TKeyFramedAnimation"; }
bool TKeyFramedAnimation::IsKindOf(TClassId classId) const {
  return classId == &TKeyFramedAnimation::GetClassId || T2dAnimation::IsKindOf(classId);
}

int TKeyFramedAnimation::GetKeyFrameTime(const T2dKeyFrame& k, int defaultTime) const {
  // The kind is tested before the time, so a Jump whose time is 500 still takes 0 ms.
  if (k.kind == T2dKeyFrame::Jump || k.kind == T2dKeyFrame::SwitchTimeline || k.kind == T2dKeyFrame::Lua) return 0;
  if (k.time == T2dKeyFrame::Pause) return 0;
  if (k.time != T2dKeyFrame::NotGiven) return k.time;
  return defaultTime != T2dKeyFrame::NotGiven ? defaultTime : GetFrameTime();
}

// Must run again after key frames or their times change, since GetKeyFrames hands out the list
// itself. Pauses add 0; three frames of 250 ms give 0.75 seconds.
void TKeyFramedAnimation::UpdateDuration() {
  duration_ = 0;
  for (const T2dKeyFrame& k : keyFrames_) {
    if (k.kind != T2dKeyFrame::ShowFrame && k.kind != T2dKeyFrame::NoAction) continue;
    duration_ += float(double(uint32_t(GetKeyFrameTime(k, T2dKeyFrame::NotGiven))) / 1000.0);
  }
}

void TKeyFramedAnimation::SetFrameTime(int ms) {
  frameTime_ = ms;
  UpdateDuration();
}

// Names need not be unique: the lowest index wins, and -1 means no match.
int TKeyFramedAnimation::FindKeyFrame(const str& name) const {
  for (int i = 0; i < keyFrames_.Count(); ++i)
    if (keyFrames_[i].name == name) return i;
  return -1;
}

void TKeyFramedAnimation::ResolveJumps() {
  for (T2dKeyFrame& k : keyFrames_) {
    if (k.kind != T2dKeyFrame::Jump) continue;
    unsigned c = k.text.HasText() ? static_cast<unsigned char>(k.text.CStr()[0]) : 0;
    // A leading digit marks a target as resolved already, which lets this run twice without adding
    // a second index.
    if (c >= '0' && c <= '9') continue;
    int index = FindKeyFrame(k.text);
    if (index == -1) {
      LogWrite(StrPrintf("Frame name not found: %s", k.text.CStr()));
      index = 0;
    }
    // A jump to "intro" at index 3 becomes "3;intro".
    k.text = StrPrintf("%d;%s", index, k.text.CStr());
  }
  UpdateDuration();
}

}  // namespace QB50
