// Fuzz target: arbitrary bytes read as a ".q3d" model file; whatever parses goes through the skeleton,
// camera and animation factories, and every skeleton is posed with every animation at the start, before
// it, half a time unit in and at the end.
#include <memory>
#include <string>
#include <vector>

#include "core/model3d/camera.h"
#include "core/model3d/model_file.h"
#include "core/model3d/skeletal_animation.h"
#include "core/model3d/skeleton.h"
#include "fuzz/fuzz_target.h"

using namespace QB50;

// The encoded model fixtures of the tests (generated at build time).
std::vector<std::string> ModelFileFixtureSeeds();

namespace {

class FixedTrack : public TAnimationTrack {
 public:
  void Update() override {}
  float GetTime() const override { return time; }
  float time = 0;
};

}  // namespace

std::vector<std::string> FuzzSeeds() { return ModelFileFixtureSeeds(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 24) return 0;
  QbProtoBuf::Q3dFile file;
  if (!ParseModelFile("fuzz/model.q3d", data, int(size), &file)) return 0;
  std::vector<std::shared_ptr<TSkeletalAnimation>> animations;
  for (const auto& message : file.skeletal_animations())
    animations.push_back(TSkeletalAnimation::Create("fuzz/model", message));
  for (const auto& message : file.cameras()) TCameraImpl::Create(message);
  for (const auto& model : file.models()) {
    if (!model.has_skeleton()) continue;
    TSkeletonPtr skeleton = TSkeleton::CreateFromMessage(model.skeleton(), "fuzz/model.q3d");
    if (!skeleton) continue;
    for (const auto& animation : animations) {
      auto track = std::make_shared<FixedTrack>();
      track->animation = animation;
      TZnLinkList<std::shared_ptr<TAnimationTrack>> tracks;
      tracks.PushBack(track);
      for (float time : {-1.0f, 0.0f, 0.5f, animation->GetDuration()}) {
        track->time = time;
        skeleton->ApplyAnimations(tracks);
        skeleton->UpdateWorldTransforms();
      }
    }
  }
  return 0;
}
