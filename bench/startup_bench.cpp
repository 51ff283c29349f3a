// Start-up of the program: the time from starting it to its first presented frame and its peak resident memory,
// for the bundled demo game and for the bare engine drawing a cleared screen (a tree with settings, an empty screen
// list and a main loop that only waits). The program runs one frame with a one-step input script and a state report:
// the report of the script's step is written when frame 1 begins, before it is drawn, and the report's "end" entry
// once the main loop is over, after frame 1 was presented; the first frame counts as presented when that entry is
// there. No picture is encoded. Each is the best of five runs, headless, on a data folder of its own.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_timing.h"

namespace {

struct Result {
  double firstFrameMs = 0;
  double peakMb = 0;
  bool ok = false;
};

bool ReportHasEnd(const std::string& report) {
  std::ifstream in(report);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.find("\"input\":\"end\"") != std::string::npos;
}

Result RunOnce(const std::string& assets, const std::string& folder) {
  const std::string report = folder + "/report.json", script = folder + "/first-frame.txt";
  std::filesystem::remove(report);
  std::ofstream(script) << "move 10 10\n";
  // What this program has printed must not be printed again by the child.
  std::fflush(stdout);
  const double start = Bench::WallMs();
  const pid_t child = fork();
  if (child == 0) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    if (FILE* null = freopen("/dev/null", "w", stdout)) (void)null;
    execl(QUAYBRIDGE_PROGRAM, "quaybridge", "--assets", assets.c_str(), "--frames", "1", "--input", script.c_str(),
          "--report", report.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Result result;
  if (child < 0) return result;
  int status = 0;
  rusage usage{};
  // The report's end entry marks the first frame presented; the program then shuts down.
  for (;;) {
    struct stat info {};
    if (result.firstFrameMs == 0 && stat(report.c_str(), &info) == 0 && ReportHasEnd(report))
      result.firstFrameMs = Bench::WallMs() - start;
    const pid_t done = wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    if (done < 0) return result;
    usleep(200);
  }
  if (result.firstFrameMs == 0) result.firstFrameMs = Bench::WallMs() - start;
  result.peakMb = double(usage.ru_maxrss) / 1024.0;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(report);
  return result;
}

void Report(const char* name, const std::string& assets, const std::string& folder) {
  std::vector<Result> runs;
  for (int i = 0; i < 5; ++i) {
    Result r = RunOnce(assets, folder);
    if (!r.ok) {
      std::printf("%-36s did not run (see %s)\n", name, folder.c_str());
      return;
    }
    runs.push_back(r);
  }
  double best = 1e30, peak = 0;
  for (const Result& r : runs) best = std::min(best, r.firstFrameMs), peak = std::max(peak, r.peakMb);
  std::printf("%-36s start-up to first frame %7.1f ms (goal under 100 ms: %s)   peak resident memory %6.1f MB "
              "(goal under 40 MB: %s)\n",
              name, best, best < 100 ? "met" : "missed", peak, peak < 40 ? "met" : "missed");
}

}  // namespace

int main() {
  char pattern[] = "/tmp/quaybridge-startup-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return 1;
  const std::string root = made;
  // The bare engine: no game screens and no pictures, so every frame is the cleared screen.
  const std::string bare = root + "/bare";
  std::filesystem::create_directories(bare + "/config");
  std::filesystem::create_directories(bare + "/scripts");
  std::ofstream(bare + "/settings.xml") << "<settings><gamename>Bare</gamename></settings>";
  std::ofstream(bare + "/config/screens.xml") << "<screens/>";
  std::ofstream(bare + "/scripts/mainloop.lua") << "return function() while true do WaitForMessage() end end\n";
  std::filesystem::create_directories(root + "/bare-data");
  std::filesystem::create_directories(root + "/demo-data");
  Report("bare engine, cleared screen", bare, root + "/bare-data");
  Report("demo game", DEMO_ASSETS, root + "/demo-data");
  std::filesystem::remove_all(root);
  return 0;
}
