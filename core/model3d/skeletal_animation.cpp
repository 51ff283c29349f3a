// Skeletal animations: building them from model-file messages, evaluating keys and blending tracks into
// a skeleton's poses.
#include "core/model3d/skeletal_animation.h"

#include <algorithm>
#include <cmath>

#include "core/model3d/message_conversions.h"
#include "core/model3d/quaternion.h"
#include "core/model3d/skeleton.h"
#include "core/resources/asset_manager.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

// ---- T3dAnimation

void T3dAnimation::GetClassId() {}

// A class is identified by the address of its static GetClassId function. Each class compares its
// own and then asks its base.
bool T3dAnimation::IsKindOf(TClassId classId) const {
  return classId == &T3dAnimation::GetClassId || TAnimation::IsKindOf(classId);
}

// ---- TSkeletalAnimation

TSkeletalAnimation::TSkeletalAnimation(const str& name, const std::vector<Channel>& channels, float duration)
    : T3dAnimation(name), channels_(channels), duration_(duration) {
  // The channels arrive complete through the constructor, so there is nothing left for Load to do
  // but report the state.
  loadState = Loaded;
}

// The body is empty because IsKindOf uses only the function's address.
void TSkeletalAnimation::GetClassId() {}
const char* TSkeletalAnimation::GetClassName() const { return "TSkeletalAnimation"; }
bool TSkeletalAnimation::IsKindOf(TClassId classId) const {
  return classId == &TSkeletalAnimation::GetClassId || T3dAnimation::IsKindOf(classId);
}
bool TSkeletalAnimation::IsA(TClassId classId) const { return IsKindOf(classId); }
bool TSkeletalAnimation::Load() { return loadState == Loaded; }

std::shared_ptr<TSkeletalAnimation> TSkeletalAnimation::Create(const str& baseName,
                                                               const QbProtoBuf::SkeletalAnimation& message) {
  const str name(message.name().data(), int(message.name().size()));
  std::vector<Channel> channels;
  channels.reserve(size_t(message.channels_size()));
  for (int c = 0; c < message.channels_size(); ++c) {
    const QbProtoBuf::SkeletalAnimation_AnimationChannel& in = message.channels(c);
    Channel channel;
    channel.nodeName = str(in.node_name().data(), int(in.node_name().size()));
    const int keys = in.rotations_size();
    // Key i of the three lists belongs together, so every list needs one entry per rotation key.
    const char* problem = nullptr;
    // The rotation count sets the number of keys. With 10 rotations and 12 translations the last
    // two translations are dropped, while 9 translations reject the channel.
    if (keys == 0)
      problem = "has no rotation keys";
    else if (in.translations_size() < keys)
      problem = "has fewer translation keys than rotation keys";
    else if (in.scales_size() < keys)
      problem = "has fewer scale keys than rotation keys";
    if (problem) {
      LogWrite(StrPrintf("Warning: Model file %s: animation \"%s\": channel %d (\"%s\") %s; it is left out",
                         baseName.CStr(), name.CStr(), c, channel.nodeName.CStr(), problem));
      // Only this channel is lost; Evaluate then returns false for its node unless another channel
      // has the same name.
      continue;
    }
    channel.rotations.resize(size_t(keys));
    channel.translations.resize(size_t(keys));
    channel.scales.resize(size_t(keys));
    for (int k = 0; k < keys; ++k) {
      Vec4FromMessage(in.rotations(k).xyzw(), channel.rotations[size_t(k)]);
      Vec3FromMessage(in.translations(k), channel.translations[size_t(k)]);
      Vec3FromMessage(in.scales(k), channel.scales[size_t(k)]);
    }
    channels.push_back(std::move(channel));
  }
  auto animation = std::make_shared<TSkeletalAnimation>(name, channels, message.duration());
  // The cache name has the form file<animation>, such as "hero.q3d<walk>". Without an asset
  // manager the animation is still returned, just not cached.
  if (TAssetManager* manager = GetAssetManager()) manager->AddAsset(baseName + "<" + name + ">", animation, false);
  return animation;
}

void TSkeletalAnimation::SaveToMessage(void* message) const {
  // The cast is unchecked, so a non-null pointer must point to a SkeletalAnimation message.
  if (message) SaveToMessage(*static_cast<QbProtoBuf::SkeletalAnimation*>(message));
}

void TSkeletalAnimation::SaveToMessage(QbProtoBuf::SkeletalAnimation& message) const {
  message.set_name(GetName().CStr(), size_t(GetName().ByteLength()));
  message.set_duration(GetDuration());
  // Channels are appended, so the message should hold none beforehand if it is to match this
  // animation.
  for (const Channel& channel : channels_) {
    QbProtoBuf::SkeletalAnimation_AnimationChannel* out = message.add_channels();
    out->set_node_name(channel.nodeName.CStr(), size_t(channel.nodeName.ByteLength()));
    // Indexing all three lists by the rotation count relies on Create having given them equal
    // lengths.
    for (size_t k = 0; k < channel.rotations.size(); ++k) {
      Vec4ToMessage(channel.rotations[k], *out->add_rotations()->mutable_xyzw());
      Vec3ToMessage(channel.translations[k], *out->add_translations());
      Vec3ToMessage(channel.scales[k], *out->add_scales());
    }
  }
}

// Keys per second, taken from the first channel with at least two keys and used by Evaluate for
// every channel: 30 keys over 2 seconds give 15. A result of 0 makes Evaluate stay on the first
// key.
float TSkeletalAnimation::GetKeyRate() const {
  // Written as a negation so that a NaN duration is rejected too.
  if (!(duration_ > 0) || !std::isfinite(duration_)) return 0;
  for (const Channel& channel : channels_) {
    if (channel.rotations.size() < 2) continue;
    const float rate = float(channel.rotations.size()) / duration_;
    return std::isfinite(rate) ? rate : 0;
  }
  return 0;
}

bool TSkeletalAnimation::Evaluate(const str& nodeName, float time, TVec4& rotation, TVec3& translation,
                                  TVec3& scale) const {
  float t = std::isnan(time) ? 0 : time;
  // The order of the two clamps matters: a NaN duration makes t NaN here, and the next line turns
  // that into 0, as it does negative times.
  if (!(t < duration_)) t = duration_;
  if (!(t > 0)) t = 0;
  auto channel = std::find_if(channels_.begin(), channels_.end(),
                              [&nodeName](const Channel& c) { return c.nodeName == nodeName; });
  if (channel == channels_.end()) return false;
  // Every list holds one entry per rotation key (built so); the smallest count keeps reads inside all three.
  const size_t n = std::min({channel->rotations.size(), channel->translations.size(), channel->scales.size()});
  if (n == 0) return false;
  // The position in keys: at 15 keys per second, 0.5 seconds gives 7.5, halfway between keys 7 and
  // 8. With 30 keys over 2 seconds, key 29 is reached at about 1.93 seconds and held to the end.
  float p = GetKeyRate() * t;
  if (!(p > 0)) p = 0;
  const size_t last = n - 1;
  // Comparing before converting keeps an oversized p from going through the cast to an integer.
  const size_t i0 = p >= float(last) ? last : size_t(p);
  const size_t i1 = std::min(i0 + 1, last);
  // On the last key, or with a single key, there is no neighbour to blend with.
  if (i0 == i1) {
    rotation = channel->rotations[i0];
    translation = channel->translations[i0];
    scale = channel->scales[i0];
    return true;
  }
  const float f = p - float(i0);
  rotation = QuatSlerp(channel->rotations[i0], channel->rotations[i1], f);
  translation = (1 - f) * channel->translations[i0] + f * channel->translations[i1];
  scale = (1 - f) * channel->scales[i0] + f * channel->scales[i1];
  return true;
}

// Returns the animation itself when it is already a 3D one, otherwise the first 3D one along its
// GetSource chain, or null after 64 steps.
std::shared_ptr<T3dAnimation> CastTo3dAnimation(const std::shared_ptr<TAnimation>& animation) {
  // A source chain that comes back on itself must not loop forever.
  std::shared_ptr<TAnimation> at = animation;
  for (int steps = 0; at && steps < 64; ++steps) {
    if (auto animation3d = std::dynamic_pointer_cast<T3dAnimation>(at)) return animation3d;
    at = at->GetSource();
  }
  return nullptr;
}

// ---- TAnimationTrack

TAnimationTrack::~TAnimationTrack() = default;

// ---- Posing a skeleton

void TSkeleton::ApplyAnimations(const TZnList<std::shared_ptr<TAnimationTrack>>& tracks) {
  using Iterator = TZnList<std::shared_ptr<TAnimationTrack>>::Iterator;
  // Visits the tracks in list order and skips null entries, so the visitors below can take a
  // reference.
  auto forEach = [&tracks](auto&& visit) {
    Iterator it, end;
    tracks.Begin(it);
    tracks.End(end);
    for (; !it.Equals(end); it.Next())
      if (const std::shared_ptr<TAnimationTrack>& track = it.Get()) visit(*track);
  };
  // A pass of its own, so that Update runs once per list entry and not once per bone, and is
  // finished before any bone reads a track's time. Tracks of zero weight are not updated.
  forEach([](TAnimationTrack& track) {
    if (track.animation && track.weight != 0) track.Update();
  });
  for (TBone& bone : bones_) {
    float weights = 0;
    TVec4 rotation;
    TVec3 translation, scale;
    forEach([&](TAnimationTrack& track) {
      std::shared_ptr<T3dAnimation> animation = CastTo3dAnimation(track.animation);
      if (!animation || track.weight == 0) return;
      TVec4 q;
      TVec3 t, s;
      // A track with no channel for this bone adds no weight, so the remaining tracks are not
      // diluted by it.
      if (!animation->Evaluate(bone.GetNodeName(), track.GetTime(), q, t, s)) return;
      weights += track.weight;
      rotation += QuatScale(track.weight, q);
      translation += track.weight * t;
      scale += track.weight * s;
    });
    // Dividing by the summed weights makes an average, so weights need not add up to 1:
    // translations 4 and 8 with weights 1 and 3 give 28 / 4 = 7. The rotation sum needs only its
    // length restored.
    if (weights != 0) {
      rotation.Normalize();
      bone.SetPose(rotation, translation / weights, scale / weights);
    } else {
      // Without this, a bone that no track moves any more would keep the pose of an earlier call.
      bone.ResetPose();
    }
  }
}

}  // namespace QB50
