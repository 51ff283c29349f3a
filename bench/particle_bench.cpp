// Speed of a particle workload: four emitters of different kinds (flies, hint rings, dirt, flames), each held
// at its cap of 500, so 2,000 live particles are stepped and drawn through the renderer on the software device
// at 1024 x 768 every frame. Prints milliseconds per frame for stepping, drawing and both, and the cost of a
// particle beside the cost of its pixels alone: the same quads (same sizes, blend and texture) drawn unturned,
// as one batch per blend mode in one draw call each, the device's fastest path for those pixels.
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_timing.h"
#include "core/render/effect.h"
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

// Quads as the renderer batches them (two listed triangles each), by texture and blend mode.
using QuadKey = std::pair<TTexture*, int>;
using QuadLists = std::map<QuadKey, std::vector<T2dVertex>>;

void AddQuad(std::vector<T2dVertex>& list, const T2dVertex v[4]) {
  for (int i : {0, 1, 2, 0, 2, 3}) list.push_back(v[i]);
}

// The live particles' quads, each as the texture draws it (`turned`) or turned back to the axes about its
// centre, with the same sides, texture coordinates and colour. The lists keep their memory from frame to frame.
void ParticleQuads(TScene* scene, bool turned, QuadLists& lists) {
  for (auto& entry : lists) entry.second.clear();
  for (int e = 0; e < scene->Roots().Count(); ++e) {
    auto* emitter = static_cast<TParticleObject*>(scene->Roots().At(e));
    const TTexturePtr texture = emitter->TextureEntry() ? emitter->TextureEntry()->GetTexture() : TTexturePtr();
    if (!texture) continue;
    for (int i = 0; i < emitter->Particles().Count(); ++i) {
      const TDrawSpec& spec = emitter->Particles().At(i)->Spec();
      TVec2 c[4], uv[2];
      texture->GetQuadCorners(spec, c, uv);
      if (!turned) {
        const TVec2 mid = (c[0] + c[2]) * 0.5f;
        const TVec2 across = c[1] - c[0], down = c[3] - c[0];
        const float hw = 0.5f * std::sqrt(across.x * across.x + across.y * across.y);
        const float hh = 0.5f * std::sqrt(down.x * down.x + down.y * down.y);
        c[0] = mid + TVec2(-hw, -hh), c[1] = mid + TVec2(hw, -hh);
        c[2] = mid + TVec2(hw, hh), c[3] = mid + TVec2(-hw, hh);
      }
      T2dVertex v[4];
      MakeQuadVerticesUntransformed(v, c, uv, spec.alpha, TVec3(spec.tint.r, spec.tint.g, spec.tint.b));
      AddQuad(lists[{texture.get(), spec.blendMode}], v);
    }
  }
}

// One draw call per list, with its texture and blend mode (-1 keeps the 2D block's own).
void DrawLists(TRenderer* renderer, const QuadLists& lists) {
  const std::shared_ptr<T2dEffect> effect = renderer->GetDefault2dEffect();
  for (const auto& [key, list] : lists) {
    if (list.empty()) continue;
    effect->SetTexture(std::static_pointer_cast<TTexture>(key.first->shared_from_this()));
    const int saved = effect->GetBlendMode();
    if (key.second != -1) effect->SetBlendMode(key.second);
    renderer->DrawVertices(4, TVertexSet::From2dVertices(list.data(), unsigned(list.size())));
    if (key.second != -1) effect->SetBlendMode(saved);
  }
}

// Pixels the device writes for the quads, counted on the device itself: each quad adds 1 to the red channel
// of the pixels it covers (untextured, additive), in rounds of fewer quads than a channel can count.
long long CountPixels(TRenderer* renderer, Gfx::SoftDevice* device, const QuadLists& lists) {
  std::vector<T2dVertex> all;
  for (const auto& entry : lists) all.insert(all.end(), entry.second.begin(), entry.second.end());
  for (T2dVertex& v : all) v.color = 0xFF010101u;
  const std::shared_ptr<T2dEffect> effect = renderer->GetDefault2dEffect();
  long long pixels = 0;
  constexpr size_t kRound = 200 * 6;
  for (size_t first = 0; first < all.size(); first += kRound) {
    const size_t n = std::min(kRound, all.size() - first);
    renderer->BeginDraw();
    renderer->Begin2d();
    renderer->FillRect(TRect(0, 0, kW, kH), TColor(0, 0, 0, 1));
    effect->SetTexture(TTexturePtr());
    effect->SetBlendMode(2);
    renderer->DrawVertices(4, TVertexSet::From2dVertices(all.data() + first, unsigned(n)));
    effect->SetBlendMode(0);
    renderer->End2d();
    renderer->EndDraw(0);
    const Gfx::SoftFrame f = device->BackBuffer();
    for (uint32_t y = 0; y < f.height; ++y)
      for (uint32_t x = 0; x < f.width; ++x) pixels += (f.pixels[size_t(y) * f.pitch + x] >> 16) & 0xFF;
  }
  return pixels;
}
}  // namespace

int main() {
  TRenderer* renderer = Bench::StartSoftRenderer("qb_particle_bench");
  auto* device = static_cast<Gfx::SoftDevice*>(renderer->GetImpl().GetDevice());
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
  // Each frame's particles are then drawn again as their unturned quads (timed apart); every 50th frame the
  // pixels of both are counted.
  const int kFrames = 1000, kCountEvery = 50;
  double stepMs = 0, drawMs = 0, pixelsMs = 0;
  long liveSum = 0, fewest = live();
  long long oursPixels = 0, alignedPixels = 0;
  QuadLists aligned, turned;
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

    ParticleQuads(scene, false, aligned);
    const double t3 = Bench::ThreadMs();
    renderer->BeginDraw();
    renderer->Begin2d();
    DrawLists(renderer, aligned);
    renderer->End2d();
    renderer->EndDraw(0);
    pixelsMs += Bench::ThreadMs() - t3;
    if (frame % kCountEvery == 0) {
      ParticleQuads(scene, true, turned);
      oursPixels += CountPixels(renderer, device, turned);
      alignedPixels += CountPixels(renderer, device, aligned);
    }
  }
  printf("particles: 4 emitters, %ld live particles on average over %d frames (fewest %ld)\n", liveSum / kFrames,
         kFrames, fewest);
  printf("  step      %8.3f ms/frame\n", stepMs / kFrames);
  printf("  draw      %8.3f ms/frame\n", drawMs / kFrames);
  printf("  total     %8.3f ms/frame\n", (stepMs + drawMs) / kFrames);
  const double perParticle = 1000.0 / double(liveSum);  // ms over all frames -> us a particle
  const double ours = (stepMs + drawMs) * perParticle, pixels = pixelsMs * perParticle;
  const double pixelShare = alignedPixels > 0 ? double(oursPixels) / double(alignedPixels) : 0;
  const bool samePixels = std::abs(pixelShare - 1) <= 0.02;
  printf("  pixels    %lld turned, %lld unturned over %d counted frames (%.2f%% apart: %s)\n", oursPixels,
         alignedPixels, (kFrames + kCountEvery - 1) / kCountEvery, 100 * std::abs(pixelShare - 1),
         samePixels ? "same within 2%" : "DIFFER");
  printf("workload particles: ours %.3f us a particle, its pixels %.3f us, ratio %.2f (goal 3x or less: %s)\n", ours,
         pixels, ours / pixels, samePixels && ours <= 3 * pixels ? "met" : "missed");
  Bench::Goal("particles", "our cost over its pixels' alone (us a particle)", ours, pixels, ours / pixels, "<=3",
              samePixels);

  delete scene;
  TTextureCache::Destroy();
  Bench::StopSoftRenderer("qb_particle_bench");
  // Figures over different pixels compare nothing: that fails the run.
  return samePixels ? 0 : 1;
}
