// Fuzz target: arbitrary bytes read as a ".q3d" model file; whatever parses goes through the skeleton,
// camera and animation factories, and every skeleton is posed with every animation at the start, before
// it, half a time unit in and at the end. The bytes are then loaded as a container asset, and every model
// is drawn on the recording device, unposed and posed by every animation of the file.
#include <memory>
#include <string>
#include <vector>

#include "core/model3d/camera.h"
#include "core/model3d/container_file.h"
#include "core/model3d/model_assets.h"
#include "core/model3d/model_file.h"
#include "core/model3d/skeletal_animation.h"
#include "core/model3d/skeleton.h"
#include "core/render/renderer.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/recording_renderer.h"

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


void DrawContainer(const uint8_t* data, size_t size) {
  static TAssetManager* manager = [] {
    auto* m = new TAssetManager();
    InstallModelAssets();
    return m;
  }();
  (void)manager;
  RegisterMemoryFile("fuzz/model.q3d", data, static_cast<unsigned long>(size));
  TContainerFilePtr container = TContainerFile::LoadByExtension("fuzz/model.q3d", true);
  RegisterMemoryFile("fuzz/model.q3d", nullptr, 0);
  if (!container) return;
  TRenderer* renderer = RecordingRenderer();
  if (!renderer->BeginDraw()) return;
  if (renderer->Begin3d()) {
    renderer->SetViewMatrix(TMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1));
    renderer->SetProjectionMatrix(TMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -0.1f, 0));
    for (const TModelPtr& model : container->GetModels()) {
      TZnLinkList<std::shared_ptr<TAnimationTrack>> none;
      model->Draw(model->GetMeshList(), none, TMat4());
      for (const TAnimationPtr& animation : container->GetAnimations()) {
        auto track = std::make_shared<FixedTrack>();
        track->animation = animation;
        track->time = 0.5f;
        TZnLinkList<std::shared_ptr<TAnimationTrack>> tracks;
        tracks.PushBack(track);
        model->Draw(model->GetMeshList(), tracks, TMat4());
      }
    }
    renderer->SetEffect(TEffectPtr());
    renderer->End3d();
  }
  renderer->EndDraw(0);
}

}  // namespace

std::vector<std::string> FuzzSeeds() { return ModelFileFixtureSeeds(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 24) return 0;
  QbProtoBuf::Q3dFile file;
  if (!ParseModelFile("fuzz/model.q3d", data, int(size), &file)) return 0;
  DrawContainer(data, size);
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
