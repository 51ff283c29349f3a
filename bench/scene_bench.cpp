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

using Bench::Median;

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

// The screen pixels whose centres a 64 x 64 picture centred at (x, y) and turned by `turn` covers.
long CoveredPixels(int x, int y, double turn) {
  const double c = std::cos(turn), s = std::sin(turn);
  long covered = 0;
  for (int py = std::max(0, y - 46); py < std::min(kH, y + 46); ++py)
    for (int px = std::max(0, x - 46); px < std::min(kW, x + 46); ++px) {
      const double dx = px + 0.5 - x, dy = py + 0.5 - y;
      covered += std::fabs(c * dx + s * dy) < 32 && std::fabs(c * dy - s * dx) < 32;
    }
  return covered;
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
  // A frame not timed leaves nothing (Start and Stop do nothing until timing is on again).
  void SetTiming(bool on) { off_ = !on; }
  void Start() {
    if (off_) return;
    if (cpu_) {
      cpuStart_ = Bench::ThreadMs();
      return;
    }
    preemptions_ = Preemptions();
    start_ = std::chrono::steady_clock::now();
  }
  void Stop() {
    if (off_) return;
    if (cpu_) {
      frames_.push_back({Bench::ThreadMs() - cpuStart_, true});
      return;
    }
    frames_.push_back({Ms(std::chrono::steady_clock::now() - start_), Preemptions() == preemptions_});
  }
  // The ratios of another run's frames to this run's, frame by frame, where the two runs took turns; frames in
  // which either thread was taken off its core are left out.
  void AddRatios(const StepTimes& other, std::vector<double>& ratios) const {
    for (size_t f = 0; f < std::min(frames_.size(), other.frames_.size()); ++f)
      if (frames_[f].kept && other.frames_[f].kept && frames_[f].ms > 0)
        ratios.push_back(other.frames_[f].ms / frames_[f].ms);
  }
  // Every frame counts when the thread lost its core in all of them.
  double MedianMs() const {
    std::vector<double> kept, all;
    for (const Frame& f : frames_) {
      all.push_back(f.ms);
      if (f.kept) kept.push_back(f.ms);
    }
    return Median(kept.empty() ? all : kept);
  }

 private:
  bool cpu_;
  bool off_ = false;
  long preemptions_ = 0;
  std::chrono::steady_clock::time_point start_;
  double cpuStart_ = 0;
  struct Frame {
    double ms;
    bool kept;  // the thread kept its core throughout
  };
  std::vector<Frame> frames_;  // in turn
};

struct Costs {
  double tick = 0, draw = 0, order = 0, hit = 0, walk = 0;
};

// A scene of a number of objects, loaded for timing: each Frame ticks, draws and hit-tests it and rebuilds its
// draw list, each Walk rebuilds the draw list after a depth change; Costs gives each step's median frame.
class SceneRun {
 public:
  // Each step's frames.
  StepTimes tick_{false}, draw_{true}, hit_{false}, order_{false}, walk_{false};

  // The objects repeat the first `pattern` of them (all of them unless given): the second repetition's places
  // mirrored left to right, the third's top to bottom, the fourth's both ways, with the same pictures, turns and
  // depths. With a pattern given, every object lies wholly on the screen: each repetition of an object is the
  // same picture moved by whole pixels, the same work in places of its own (a picture cut at the screen's edge
  // would show another part of itself in its mirrored place, and blend other runs of pixels).
  SceneRun(TRenderer* renderer, const std::filesystem::path& folder, int objects, int frames, int pattern = 0)
      : renderer_(renderer), objects_(objects), frames_(frames) {
    const bool onScreen = pattern > 0;
    if (pattern <= 0) pattern = objects;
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
    struct Pattern {
      bool masked;
      int frame;
      double turn;
      int x, y, z;
    };
    std::vector<Pattern> patterns;
    for (int i = 0; i < pattern; ++i) {
      Pattern p;
      p.masked = i < kMasked;
      p.frame = p.masked ? int(rng() % 4) : 4 + int(rng() % 4);
      // One object in ten is turned (and keeps turning below); the rest stand upright, as most scene pictures do.
      p.turn = i % 10 == 0 ? (rng() % 628) / 100.0 : 0.0;
      // A turned picture reaches 46 pixels from its centre.
      const int margin = onScreen ? 46 : 0;
      p.x = margin + int(rng() % (kW - 2 * margin));
      p.y = margin + int(rng() % (kH - 2 * margin));
      p.z = int(rng() % 10);
      patterns.push_back(p);
    }
    std::string sxm = "<scene id=\"bench\"><resources><r file=\"user:bench_res.xml\"/></resources><objects>";
    for (int i = 0; i < objects; ++i) {
      const Pattern& p = patterns[size_t(i % pattern)];
      const int copy = i / pattern;
      const bool flipX = copy & 1, flipY = copy & 2;
      const int x = flipX ? kW - p.x : p.x, y = flipY ? kH - p.y : p.y;
      const double turn = flipX != flipY && !onScreen ? -p.turn : p.turn;
      masked_ += p.masked;
      covered_ += CoveredPixels(x, y, turn);
      char object[256];
      snprintf(object, sizeof object,
               "<object type=\"TSimpleImage\" id=\"o%d\" f=\"f%d\" p=\"%d,%d\" z=\"%d\" r=\"%.3f\"%s/>", i, p.frame,
               x, y, p.z, turn, p.masked ? "" : " ht=\"r\"");
      sxm += object;
    }
    sxm += "</objects></scene>";
    TiXmlDocument doc;
    doc.Parse(sxm.c_str());
    scene_ = new TScene;
    scene_->LoadXml(doc.RootElement(), {});
    for (int i = 0; i < scene_->Roots().Count(); ++i) scene_->Roots().At(i)->AddToTickList();

    for (int i = 0; i < frames * kHitsPerFrame; ++i) points_.emplace_back(int(rng() % kW), int(rng() % kH));

    // One frame first, so that textures and masks are loaded before timing.
    renderer_->BeginDraw();
    renderer_->Begin2d();
    scene_->Draw();
    renderer_->End2d();
    renderer_->EndDraw(0);
    first_ = scene_->Roots().At(0);
    depth_ = first_->Depth();
  }
  ~SceneRun() { delete scene_; }
  SceneRun(const SceneRun&) = delete;
  SceneRun& operator=(const SceneRun&) = delete;

  // A frame not timed sets the caches as the frame before a timed one finds them in a game: full of the same
  // scene's objects.
  void Frame(int f, bool timed = true) {
    for (StepTimes* step : {&tick_, &draw_, &hit_, &order_}) step->SetTiming(timed);
    tick_.Start();
    scene_->Tick(15);
    // The turned objects turn a little further each frame: their cached transforms are rebuilt.
    for (int i = 0; i < scene_->Roots().Count(); i += 10) {
      TSceneObject* o = scene_->Roots().At(i);
      o->SetRotation(o->Rotation() + 0.01f);
    }
    tick_.Stop();
    draw_.Start();
    renderer_->BeginDraw();
    renderer_->Begin2d();
    scene_->Draw();
    renderer_->End2d();
    renderer_->EndDraw(0);
    draw_.Stop();
    hit_.Start();
    for (int h = 0; h < kHitsPerFrame; ++h)
      if (scene_->HitTest(points_[size_t(f * kHitsPerFrame + h)], 3)) ++hits_;
    hit_.Stop();
    // The draw list alone (Draw rebuilds it as well): the scene's own share of drawing.
    order_.Start();
    scene_->RebuildDrawList();
    order_.Stop();
  }
  // The draw list when a depth changed since the last one, so the tree is walked and sorted anew (frames in
  // which nothing the walk reads changes repeat the last order).
  void Walk(int f) {
    first_->SetDepth(depth_ + float(f % 2));
    walk_.Start();
    scene_->RebuildDrawList();
    walk_.Stop();
  }
  long Covered() const { return covered_; }
  Costs Result() { return {tick_.MedianMs(), draw_.MedianMs(), order_.MedianMs(), hit_.MedianMs(), walk_.MedianMs()}; }

  void Print() {
    const Costs costs = Result();
    printf("scene %d objects (%d masked), %d frames, %d of %d points hit (median frame; the draw in CPU time)\n",
           objects_, masked_, frames_, hits_, frames_ * kHitsPerFrame);
    printf("  tick      %8.3f ms/frame\n", costs.tick);
    printf("  draw      %8.3f ms/frame (of which the draw list %.3f ms)\n", costs.draw, costs.order);
    printf("  hit test  %8.3f ms/frame (%d points)\n", costs.hit, kHitsPerFrame);
    printf("  total     %8.3f ms/frame\n", costs.tick + costs.draw + costs.hit);
  }

 private:
  TRenderer* renderer_;
  int objects_, frames_;
  TScene* scene_ = nullptr;
  std::vector<TPoint> points_;
  TSceneObject* first_ = nullptr;
  float depth_ = 0;
  int hits_ = 0;
  int masked_ = 0;
  long covered_ = 0;  // pixels covered by the objects' pictures
};

// Loads a scene of objects and times frames of it, then as many walks; returns each step's median time.
Costs RunScene(TRenderer* renderer, const std::filesystem::path& folder, int objects, int frames, bool print) {
  SceneRun run(renderer, folder, objects, frames);
  for (int f = 0; f < frames; ++f) run.Frame(f);
  for (int f = 0; f < frames; ++f) run.Walk(f);
  if (print) run.Print();
  return run.Result();
}

// Each step's middle figure of the runs.
Costs MedianCosts(const std::vector<Costs>& runs) {
  auto median = [&](double Costs::*step) {
    std::vector<double> values;
    for (const Costs& c : runs) values.push_back(c.*step);
    return Median(values);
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
  const double a = Median(small), b = Median(large);
  const double perA = a * 1e6 / (2000 / 2), perB = b * 1e6 / (8000 / 2);
  printf("workload scene_scale_draw_list_edits: 2,000 objects %.4f ms (%.1f ns an edit), 8,000 objects %.4f ms (%.1f "
         "ns an edit), ratio %.2f; an edit costs %.2fx on the list four times as long (goal under 4x, less than linear "
         "in the list: %s)\n",
         a, perA, b, perB, b / a, perB / perA, perB / perA < 4.0 ? "met" : "missed");
  Bench::Goal("scene_scale_draw_list_edits", "an edit on a list of 8,000 over one on 2,000 (ns an edit)", perB, perA,
              perB / perA, "<4");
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
  // At scale: four times the objects should cost about four times as much (the lists grow linearly). The 8,000
  // objects are the 2,000 repeated in four places each, so that the larger scene does four times the work of the
  // smaller, object for object: two random samples of objects differ in the pixels they cover (the share clipped
  // at the screen's edges, the turned ones' count) and in the runs of clear and opaque pixels their rows blend by a
  // few tenths of a percent, as much as the margin a linear cost leaves under 4x. Both
  // sizes are loaded together and take turns, so that the machine's load falls on both alike: each timed frame
  // follows a frame of its own scene, as in a game, and a step's ratio is the middle one of its frame-by-frame
  // ratios over three rounds.
  constexpr int kScaleFrames = 100;
  // Each scale line's step: its frame-by-frame ratios over all rounds, and each round's middle ratio.
  struct ScaleLine {
    const char* name;
    double Costs::*cost;
    StepTimes SceneRun::*step;
    std::vector<double> ratios, rounds;
  };
  ScaleLine lines[] = {{"tick", &Costs::tick, &SceneRun::tick_, {}, {}},
                       {"draw_list", &Costs::order, &SceneRun::order_, {}, {}},
                       {"draw", &Costs::draw, &SceneRun::draw_, {}, {}}};
  std::vector<double> walkRatios;
  std::vector<Costs> smalls, larges;
  for (int round = 0; round < 3; ++round) {
    SceneRun smallRun(renderer, folder, 2000, kScaleFrames, 2000), largeRun(renderer, folder, 8000, kScaleFrames, 2000);
    if (round == 0)
      printf("scene at scale: 8,000 objects cover %ld pixels, %.4fx the %ld of 2,000 (%s)\n", largeRun.Covered(),
             double(largeRun.Covered()) / double(smallRun.Covered()), smallRun.Covered(),
             largeRun.Covered() == 4 * smallRun.Covered() ? "the same work four times" : "not four times the work");
    for (int f = 0; f < kScaleFrames; ++f) {
      smallRun.Frame(f, false);
      smallRun.Frame(f);
      largeRun.Frame(f, false);
      largeRun.Frame(f);
    }
    for (int f = 0; f < kScaleFrames; ++f) {
      smallRun.Walk(f);
      largeRun.Walk(f);
    }
    smalls.push_back(smallRun.Result());
    larges.push_back(largeRun.Result());
    for (ScaleLine& line : lines) {
      std::vector<double> ratios;
      (smallRun.*line.step).AddRatios(largeRun.*line.step, ratios);
      line.rounds.push_back(Median(ratios));
      line.ratios.insert(line.ratios.end(), ratios.begin(), ratios.end());
    }
    smallRun.walk_.AddRatios(largeRun.walk_, walkRatios);
  }
  const Costs small = MedianCosts(smalls), large = MedianCosts(larges);
  // Each round's own ratio as well: where the work is linear the figure lies near 4 and the rounds show how far
  // the machine moves it.
  for (const ScaleLine& line : lines) {
    const double ratio = Median(line.ratios);
    const auto [least, most] = std::minmax_element(line.rounds.begin(), line.rounds.end());
    printf("workload scene_scale_%s: 2,000 objects %.4f ms, 8,000 objects %.4f ms, ratio %.3f (%zu frames in turn; "
           "rounds %.3f to %.3f; goal 4x or less: %s)\n",
           line.name, small.*line.cost, large.*line.cost, ratio, line.ratios.size(), *least, *most,
           ratio <= 4.0 ? "met" : "missed");
    const std::string goal = std::string("scene_scale_") + line.name;
    Bench::Goal(goal.c_str(), "8,000 objects over 2,000, the same work per object (ms a frame)", large.*line.cost,
                small.*line.cost, ratio, "<=4");
  }
  printf("  (the draw list after a depth change, walked anew: 2,000 objects %.4f ms, 8,000 objects %.4f ms, ratio %.2f)\n",
         small.walk, large.walk, Median(walkRatios));
  // What a frame costs besides its objects brings a ratio below 4x: the frame of one object shows that part, and
  // the cost per object at each size shows whether the objects' own work stays linear.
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
