// Speed of a particle workload: four emitters of different kinds (flies, hint rings, dirt, flames), each held
// at its cap of 500, so 2,000 live particles are stepped and drawn through the renderer on the software device
// at 1024 x 768 every frame. Prints milliseconds per frame for stepping, drawing and both.
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/soft_renderer.h"
#include "core/render/d3d_renderer_impl.h"
#include "core/render/dx_texture_data.h"
#include "core/render/renderer.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "core/runtime/thread_index.h"
#include "game/scene/particles.h"
#include "game/scene/scene.h"
#include "game/scene/texture_cache.h"
#include "platform/png_writer.h"
#include "platform/soft_device.h"

using namespace QB50;

namespace {
constexpr int kW = 1024, kH = 768;
}  // namespace

int main() {
  TRenderer* renderer = Bench::StartSoftRenderer("qb_particle_bench");
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qb_particle_bench";

  TAssetManager assets;
  assets.FlushLoader();
  RegisterSceneFrameworkClasses();
  TTextureCache::Create();

  // A soft 16 x 16 spark.
  std::vector<uint32_t> px(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const double dx = x - 7.5, dy = y - 7.5, d = dx * dx + dy * dy;
      px[size_t(y) * 16 + size_t(x)] = d > 64 ? 0 : (uint32_t(255 - d * 3.9) << 24) | 0xFFE0A0u;
    }
  Platform::WritePng((folder / "spark.png").string(), px.data(), 16, 16, 16 * 4, true);
  std::ofstream(folder / "spark.xml") << "<resources><textures><texture id=\"t\" file=\"user:spark.png\"/>"
                                         "</textures><images><image id=\"spark\" texture=\"t\" w=\"16\" h=\"16\" "
                                         "px=\"8\" py=\"8\"/></images></resources>";

  // Rates far above what the caps let through: every emitter stays full, refilling as its particles die.
  std::string sxm = "<scene id=\"particles\"><resources><r file=\"user:spark.xml\"/></resources><objects>";
  const char* kinds[] = {"Flies", "HiddenHint", "Dirt", "Flame"};
  for (int i = 0; i < 4; ++i) {
    char object[320];
    snprintf(object, sizeof object,
             "<object type=\"TParticleObject\" id=\"e%d\" f=\"spark\" p=\"%d,%d\" pr=\"%s\" create=\"100000\" "
             "life=\"1000\" idle=\"0\" loop=\"-1\" max=\"500\" active=\"1\" custom_param=\"120\"/>",
             i, 200 + 220 * i, 384, kinds[i]);
    sxm += object;
  }
  sxm += "</objects></scene>";
  TiXmlDocument doc;
  doc.Parse(sxm.c_str());
  auto* scene = new TScene;
  scene->LoadXml(doc.RootElement(), {});

  auto live = [&] {
    int n = 0;
    for (int i = 0; i < scene->Roots().Count(); ++i)
      n += static_cast<TParticleObject*>(scene->Roots().At(i))->LiveCount();
    return n;
  };
  auto draw = [&] {
    renderer->BeginDraw();
    renderer->Begin2d();
    scene->Draw();
    renderer->End2d();
    renderer->EndDraw(0);
  };
  // Fill the emitters and load the texture before timing.
  for (int i = 0; i < 10; ++i) scene->Tick(15);
  draw();

  // The emitters refill in waves (a phase's particles die together), so the best of short batches would
  // pick the frames with the fewest particles. A run of consecutive frames is timed and averaged instead,
  // with the average number of particles beside it.
  const int kFrames = 1000;
  double stepMs = 0, drawMs = 0;
  long liveSum = 0, fewest = live();
  for (int frame = 0; frame < kFrames; ++frame) {
    const double t0 = Bench::ThreadMs();
    scene->Tick(15);
    const double t1 = Bench::ThreadMs();
    draw();
    const double t2 = Bench::ThreadMs();
    stepMs += t1 - t0;
    drawMs += t2 - t1;
    liveSum += live();
    fewest = std::min<long>(fewest, live());
  }
  printf("particles: 4 emitters, %ld live particles on average over %d frames (fewest %ld)\n", liveSum / kFrames,
         kFrames, fewest);
  printf("  step      %8.3f ms/frame\n", stepMs / kFrames);
  printf("  draw      %8.3f ms/frame\n", drawMs / kFrames);
  printf("  total     %8.3f ms/frame\n", (stepMs + drawMs) / kFrames);

  delete scene;
  TTextureCache::Destroy();
  Bench::StopSoftRenderer("qb_particle_bench");
  return 0;
}
