// Fuzz target: arbitrary bytes loaded from memory as a Collada document (a ".dae" container asset); every
// model it yields is drawn once on the recording device, posed by all of the document's animations.
#include <memory>
#include <string>
#include <vector>

#include "core/model3d/container_file.h"
#include "core/model3d/model_assets.h"
#include "core/model3d/skeletal_animation.h"
#include "core/render/renderer.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/recording_renderer.h"

using namespace QB50;

// The Collada documents of the tests (generated at build time).
std::vector<std::string> ColladaDocumentSeeds();

namespace {

class FixedTrack : public TAnimationTrack {
 public:
  void Update() override {}
  float GetTime() const override { return 0.5f; }
};

}  // namespace

std::vector<std::string> FuzzSeeds() { return ColladaDocumentSeeds(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 24) return 0;
  static TAssetManager* manager = [] {
    auto* m = new TAssetManager();
    InstallModelAssets();
    return m;
  }();
  (void)manager;
  RegisterMemoryFile("fuzz/model.dae", data, static_cast<unsigned long>(size));
  TContainerFilePtr container = TContainerFile::LoadByExtension("fuzz/model.dae", true);
  RegisterMemoryFile("fuzz/model.dae", nullptr, 0);
  // A document that is no Collada stays unloaded: there is nothing to draw.
  if (!container || container->loadState == TAsset::NotLoaded) return 0;
  TRenderer* renderer = RecordingRenderer();
  if (!renderer->BeginDraw()) return 0;
  if (renderer->Begin3d()) {
    renderer->SetViewMatrix(TMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1));
    renderer->SetProjectionMatrix(TMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -0.1f, 0));
    TZnLinkList<std::shared_ptr<TAnimationTrack>> tracks;
    for (const TAnimationPtr& animation : container->GetAnimations()) {
      auto track = std::make_shared<FixedTrack>();
      track->animation = animation;
      tracks.PushBack(track);
    }
    for (const TModelPtr& model : container->GetModels()) model->Draw(model->GetMeshList(), tracks, TMat4());
    renderer->SetEffect(TEffectPtr());
    renderer->End3d();
  }
  renderer->EndDraw(0);
  return 0;
}
