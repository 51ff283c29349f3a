// Speed of a scene workload: 500 image objects of 64 x 64 pixels (200 hit-tested through alpha masks, 300
// through rectangles; one in ten turning) ticked, drawn through the renderer on the software device at
// 1024 x 768 and hit-tested at 20 points, per frame. Prints milliseconds per frame for each step and in total.
#include <sys/resource.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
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
#include "game/scene/scene.h"
#include "game/scene/simple_image.h"
#include "game/scene/texture_cache.h"
#include "platform/png_writer.h"
#include "platform/soft_device.h"

using namespace QB50;

namespace {

constexpr int kW = 1024, kH = 768;
constexpr int kMasked = 200, kHitsPerFrame = 20;

// A 64 x 64 picture: opaque inside a disc (transparent corners), or with a transparent band when holed.
void WritePicture(const std::string& path, int kind) {
  std::vector<uint32_t> px(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const double dx = x - 31.5, dy = y - 31.5;
      bool clear = kind % 2 ? (x / 8) % 3 == 0 : dx * dx + dy * dy > 31.0 * 31.0;
      px[size_t(y) * 64 + x] = clear ? 0 : 0xFF000000u | uint32_t(kind * 0x203040);
    }
  Platform::WritePng(path, px.data(), 64, 64, 64 * 4, true);
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Times the thread was taken off its core for another program so far.
long Preemptions() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

// One step's time, frame by frame; its figure is the median frame. A frame in which the thread lost its core
// or its caches to another program moves a median little, where it moves a mean by as much as it lasted (a tick
// of a few microseconds is easily doubled by one such frame). Short steps are timed on the wall clock (reading
// the thread's CPU clock costs microseconds here), and a frame in which the thread was taken off its core is
// left out. Steps of milliseconds are taken off a busy machine's core in most frames: they count the thread's
// CPU time instead, as the other benchmarks do.
class StepTimes {
 public:
  explicit StepTimes(bool cpu) : cpu_(cpu) {}
  void Start() {
    if (cpu_) {
      cpuStart_ = Bench::ThreadMs();
      return;
    }
    preemptions_ = Preemptions();
    start_ = std::chrono::steady_clock::now();
  }
  void Stop() {
    if (cpu_) {
      kept_.push_back(Bench::ThreadMs() - cpuStart_);
      return;
    }
    const double ms = Ms(std::chrono::steady_clock::now() - start_);
    (Preemptions() == preemptions_ ? kept_ : interrupted_).push_back(ms);
  }
  // Every frame counts when the thread lost its core in all of them.
  double MedianMs() {
    std::vector<double>& frames = kept_.empty() ? interrupted_ : kept_;
    if (frames.empty()) return 0;
    auto middle = frames.begin() + std::ptrdiff_t(frames.size() / 2);
    std::nth_element(frames.begin(), middle, frames.end());
    return *middle;
  }

 private:
  bool cpu_;
  long preemptions_ = 0;
  std::chrono::steady_clock::time_point start_;
  double cpuStart_ = 0;
  std::vector<double> kept_, interrupted_;
};

struct Costs {
  double tick = 0, draw = 0, order = 0, hit = 0, walk = 0;
};

// Loads a scene of kObjects objects, ticks, draws and hit-tests it for kFrames frames; prints the costs when
// asked and returns each step's median time per frame.
Costs RunScene(TRenderer* renderer, const std::filesystem::path& folder, int kObjects, int kFrames, bool print) {
  // Eight pictures: the first four keep masks, the last four are asked for without ("?no_hittest").
  std::string resources = "<resources><textures>";
  for (int i = 0; i < 8; ++i) {
    WritePicture((folder / ("pic" + std::to_string(i) + ".png")).string(), i);
    resources += "<texture id=\"t" + std::to_string(i) + "\" file=\"user:pic" + std::to_string(i) + ".png" +
                 (i >= 4 ? "?no_hittest" : "") + "\"/>";
  }
  resources += "</textures><images>";
  for (int i = 0; i < 8; ++i)
    resources += "<image id=\"f" + std::to_string(i) + "\" w=\"64\" h=\"64\" px=\"32\" py=\"32\" texture=\"t" +
                 std::to_string(i) + "\"/>";
  resources += "</images></resources>";
  std::ofstream(folder / "bench_res.xml") << resources;

  std::mt19937 rng(7);
  std::string sxm = "<scene id=\"bench\"><resources><r file=\"user:bench_res.xml\"/></resources><objects>";
  for (int i = 0; i < kObjects; ++i) {
    const bool masked = i < kMasked;
    const int frame = masked ? int(rng() % 4) : 4 + int(rng() % 4);
    // One object in ten is turned (and keeps turning below); the rest stand upright, as most scene pictures do.
    const double turn = i % 10 == 0 ? (rng() % 628) / 100.0 : 0.0;
    char object[256];
    snprintf(object, sizeof object,
             "<object type=\"TSimpleImage\" id=\"o%d\" f=\"f%d\" p=\"%d,%d\" z=\"%d\" r=\"%.3f\"%s/>", i, frame,
             int(rng() % kW), int(rng() % kH), int(rng() % 10), turn, masked ? "" : " ht=\"r\"");
    sxm += object;
  }
  sxm += "</objects></scene>";
  TiXmlDocument doc;
  doc.Parse(sxm.c_str());
  auto* scene = new TScene;
  scene->LoadXml(doc.RootElement(), {});
  for (int i = 0; i < scene->Roots().Count(); ++i) scene->Roots().At(i)->AddToTickList();

  std::vector<TPoint> points;
  for (int i = 0; i < kFrames * kHitsPerFrame; ++i) points.emplace_back(int(rng() % kW), int(rng() % kH));

  // One frame first, so that textures and masks are loaded before timing.
  renderer->BeginDraw();
  renderer->Begin2d();
  scene->Draw();
  renderer->End2d();
  renderer->EndDraw(0);

  StepTimes tick(false), draw(true), hit(false), order(false), walk(false);
  int hits = 0;
  for (int f = 0; f < kFrames; ++f) {
    tick.Start();
    scene->Tick(15);
    // The turned objects turn a little further each frame: their cached transforms are rebuilt.
    for (int i = 0; i < scene->Roots().Count(); i += 10) {
      TSceneObject* o = scene->Roots().At(i);
      o->SetRotation(o->Rotation() + 0.01f);
    }
    tick.Stop();
    draw.Start();
    renderer->BeginDraw();
    renderer->Begin2d();
    scene->Draw();
    renderer->End2d();
    renderer->EndDraw(0);
    draw.Stop();
    hit.Start();
    for (int h = 0; h < kHitsPerFrame; ++h)
      if (scene->HitTest(points[size_t(f * kHitsPerFrame + h)], 3)) ++hits;
    hit.Stop();
    // The draw list alone (Draw rebuilds it as well): the scene's own share of drawing.
    order.Start();
    scene->RebuildDrawList();
    order.Stop();
  }
  // The draw list when a depth changed since the last one, so the tree is walked and sorted anew (frames in
  // which nothing the walk reads changes repeat the last order).
  TSceneObject* first = scene->Roots().At(0);
  const float depth = first->Depth();
  for (int f = 0; f < kFrames; ++f) {
    first->SetDepth(depth + float(f % 2));
    walk.Start();
    scene->RebuildDrawList();
    walk.Stop();
  }
  first->SetDepth(depth);
  const Costs costs{tick.MedianMs(), draw.MedianMs(), order.MedianMs(), hit.MedianMs(), walk.MedianMs()};
  if (print) {
    printf("scene %d objects (200 masked), %d frames, %d of %d points hit (median frame; the draw in CPU time)\n", kObjects, kFrames, hits,
           kFrames * kHitsPerFrame);
    printf("  tick      %8.3f ms/frame\n", costs.tick);
    printf("  draw      %8.3f ms/frame (of which the draw list %.3f ms)\n", costs.draw, costs.order);
    printf("  hit test  %8.3f ms/frame (%d points)\n", costs.hit, kHitsPerFrame);
    printf("  total     %8.3f ms/frame\n", costs.tick + costs.draw + costs.hit);
  }
  delete scene;
  return costs;
}

// Each step's middle figure of the runs.
Costs MedianCosts(const std::vector<Costs>& runs) {
  auto median = [&](double Costs::*step) {
    std::vector<double> values;
    for (const Costs& c : runs) values.push_back(c.*step);
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
  };
  return {median(&Costs::tick), median(&Costs::draw), median(&Costs::order), median(&Costs::hit), median(&Costs::walk)};
}

// The draw list edited between two rebuilds, as objects that appear or die between frames edit it: a quarter as
// many objects again inserted (at the scene's depths), then as many entries removed, old and new alike. The
// milliseconds of the edits, median of many repetitions, each after a rebuild that is not timed.
double DrawListEditMs(int objects) {
  TScene scene;
  std::mt19937 rng(13);
  std::vector<TSceneObject*> extra, removed;
  for (int i = 0; i < objects + objects / 4; ++i) {
    TSceneObject* o = CreateSceneObjectOf<TSimpleImage>();
    o->SetDepth(float(rng() % 10));
    o->SetScene(&scene);
    if (i < objects) {
      scene.Roots().PushBack(o);
      removed.push_back(o);
    } else {
      extra.push_back(o);
    }
  }
  removed.insert(removed.end(), extra.begin(), extra.end());
  std::shuffle(removed.begin(), removed.end(), rng);
  removed.resize(extra.size());
  StepTimes edits(false);
  for (int rep = 0; rep < 41; ++rep) {
    scene.RebuildDrawList();
    edits.Start();
    for (TSceneObject* o : extra) scene.DrawList().Insert(o);
    for (TSceneObject* o : removed) scene.DrawList().Remove(o);
    edits.Stop();
  }
  const double ms = edits.MedianMs();
  for (TSceneObject* o : extra) delete o;
  return ms;
}

// Each size makes a quarter as many objects again and removes as many: 8,000 objects make four times the edits of
// 2,000, on a list four times as long. What the line checks is the edit's own cost: an edit that shifts or scans
// the whole list costs four times as much on a list four times as long, one that halves and shifts a block of
// the list costs little more.
void DrawListEditScale() {
  std::vector<double> small, large;
  for (int round = 0; round < 3; ++round) {
    small.push_back(DrawListEditMs(2000));
    large.push_back(DrawListEditMs(8000));
  }
  std::sort(small.begin(), small.end());
  std::sort(large.begin(), large.end());
  const double a = small[1], b = large[1];
  const double perA = a * 1e6 / (2000 / 2), perB = b * 1e6 / (8000 / 2);
  printf("workload scene_scale_draw_list_edits: 2,000 objects %.4f ms (%.1f ns an edit), 8,000 objects %.4f ms (%.1f "
         "ns an edit), ratio %.2f; an edit costs %.2fx on the list four times as long (goal under 4x, less than linear "
         "in the list: %s)\n",
         a, perA, b, perB, b / a, perB / perA, perB / perA < 4.0 ? "met" : "missed");
}

}  // namespace

int main() {
  TRenderer* renderer = Bench::StartSoftRenderer("qb_scene_bench");
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qb_scene_bench";

  TAssetManager assets;
  assets.FlushLoader();
  RegisterSceneFrameworkClasses();
  TTextureCache::Create();

  RunScene(renderer, folder, 500, 100, true);
  // At scale: four times the objects should cost about four times as much (the lists grow linearly). The two
  // sizes take turns three times and each figure is the middle one of its three, so that a spell of load on
  // the machine falls on both sizes alike or is left out.
  std::vector<Costs> smalls, larges;
  for (int round = 0; round < 3; ++round) {
    smalls.push_back(RunScene(renderer, folder, 2000, 50, false));
    larges.push_back(RunScene(renderer, folder, 8000, 50, false));
  }
  const Costs small = MedianCosts(smalls), large = MedianCosts(larges);
  // Each round's own ratio as well: where the work is linear the figure lies near 4 and the rounds show how far
  // the machine moves it.
  auto line = [&](const char* what, double Costs::*step) {
    const double a = small.*step, b = large.*step;
    double least = 1e300, most = 0;
    for (size_t r = 0; r < smalls.size(); ++r) {
      least = std::min(least, larges[r].*step / smalls[r].*step);
      most = std::max(most, larges[r].*step / smalls[r].*step);
    }
    printf("workload scene_scale_%s: 2,000 objects %.4f ms, 8,000 objects %.4f ms, ratio %.2f (rounds %.2f to %.2f; "
           "goal 4x or less: %s)\n",
           what, a, b, b / a, least, most, b / a <= 4.0 ? "met" : "missed");
  };
  line("tick", &Costs::tick);
  line("draw_list", &Costs::order);
  line("draw", &Costs::draw);
  printf("  (the draw list after a depth change, walked anew: 2,000 objects %.4f ms, 8,000 objects %.4f ms, ratio %.2f)\n",
         small.walk, large.walk, large.walk / small.walk);
  // Below 4x only what a frame costs besides its objects could bring a ratio: the frame of one object shows
  // that part, and the cost per object at each size shows whether the objects' own work stays linear.
  const Costs one = RunScene(renderer, folder, 1, 50, false);
  printf("  (per object: tick %.2f ns and %.2f ns, draw %.3f us and %.3f us; a frame of one object: tick %.4f ms, draw "
         "%.4f ms)\n",
         small.tick * 1e6 / 2000, large.tick * 1e6 / 8000, small.draw * 1e3 / 2000, large.draw * 1e3 / 8000, one.tick,
         one.draw);
  DrawListEditScale();

  TTextureCache::Destroy();
  Bench::StopSoftRenderer("qb_scene_bench");
  return 0;
}
