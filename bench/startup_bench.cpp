// Start-up of the program: the time from starting it to its first presented frame and its peak resident memory,
// for the bundled demo game and for the bare engine drawing a cleared screen (a tree with settings, an empty screen
// list and a main loop that only waits). The program runs one frame with a one-step input script and a state report:
// the report of the script's step is written when frame 1 begins, before it is drawn, and the report's "end" entry
// once the main loop is over, after frame 1 was presented; the first frame counts as presented when that entry is
// there. No picture is encoded. Beside it, the same program started and stopped before it opens anything (a switch
// it does not know ends it at once): the kernel's and the dynamic loader's part, which the engine's code does not
// control; the whole less that is the engine's own part, which the goal is judged on. Each figure is the median
// of seven runs, headless, on a data folder of its own.
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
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

using Bench::Median;

struct Result {
  double firstFrameMs = 0;
  double peakMb = 0;
  double cpuMs = 0;  // processor time of the whole run (start-up, the frame and the shut-down), user and system
  bool ok = false;
};

bool ReportHasEnd(const std::string& report) {
  std::ifstream in(report);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.find("\"input\":\"end\"") != std::string::npos;
}

double CpuMs(const rusage& u) {
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The program started with a switch it does not know, which ends it before it opens anything: until it is gone,
// and the processor time it took.
double BareStartMs(double* cpuMs) {
  std::fflush(stdout);
  const double start = Bench::WallMs();
  const pid_t child = fork();
  if (child == 0) {
    if (FILE* null = freopen("/dev/null", "w", stderr)) (void)null;
    execl(QUAYBRIDGE_PROGRAM, "quaybridge", "--stop-at-once", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 2)
    return -1;
  *cpuMs = CpuMs(usage);
  return Bench::WallMs() - start;
}

Result RunOnce(const std::string& assets, const std::string& folder) {
  const std::string report = folder + "/report.json", script = folder + "/first-frame.txt";
  std::filesystem::remove(report);
  std::ofstream(script) << "move 10 10\n";
  // What this program has printed must not be printed again by the child.
  std::fflush(stdout);
  // Watched before the program starts, so that no write of the report goes unseen.
  int watch = inotify_init1(IN_CLOEXEC);
  if (watch >= 0 && inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE) < 0) {
    close(watch);
    watch = -1;
  }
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
  if (child < 0) {
    if (watch >= 0) close(watch);
    return result;
  }
  int status = 0;
  rusage usage{};
  // The report's end entry marks the first frame presented; the program then shuts down. This program sleeps
  // until the folder's files change (or for 20 ms at most): it shares the core with the child, and a loop that
  // woke every fraction of a millisecond would take the child's time and caches and count them as its start.
  for (;;) {
    struct stat info {};
    if (result.firstFrameMs == 0 && stat(report.c_str(), &info) == 0 && ReportHasEnd(report))
      result.firstFrameMs = Bench::WallMs() - start;
    const pid_t done = wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    if (done < 0) {
      if (watch >= 0) close(watch);
      return result;
    }
    if (watch < 0) {
      usleep(2000);
      continue;
    }
    pollfd ready{watch, POLLIN, 0};
    if (poll(&ready, 1, 20) > 0) {
      alignas(inotify_event) char events[4096];
      if (read(watch, events, sizeof events) < 0) usleep(2000);
    }
  }
  if (watch >= 0) close(watch);
  if (result.firstFrameMs == 0) result.firstFrameMs = Bench::WallMs() - start;
  result.peakMb = double(usage.ru_maxrss) / 1024.0;
  result.cpuMs = CpuMs(usage);
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(report);
  return result;
}

// Prints the figures and the goals; false when the program did not run.
bool Report(const char* name, const char* goal, const std::string& assets, const std::string& folder) {
  std::vector<double> whole, bare, wholeCpu, bareCpu;
  double peak = 0;
  for (int i = 0; i < 7; ++i) {
    const Result r = RunOnce(assets, folder);
    double stoppedCpu = 0;
    const double stopped = BareStartMs(&stoppedCpu);
    if (!r.ok || stopped < 0) {
      std::printf("%-28s did not run (see %s)\n", name, folder.c_str());
      Bench::Goal(goal, "did not run", 0, 0, 0, "<100", false);
      return false;
    }
    whole.push_back(r.firstFrameMs), bare.push_back(stopped), peak = std::max(peak, r.peakMb);
    wholeCpu.push_back(r.cpuMs), bareCpu.push_back(stoppedCpu);
  }
  const double all = Median(whole), stopped = Median(bare), own = all - stopped;
  std::printf("%-28s start-up to first frame %6.1f ms; the program started and stopped before it opens anything "
              "%5.1f ms; the engine's own part %6.1f ms; peak resident memory %5.1f MB\n",
              name, all, stopped, own, peak);
  std::printf("%-28s processor time: the whole run %6.1f ms (with its shut-down), started and stopped %5.1f ms, "
              "the engine's own part %6.1f ms\n",
              "", Median(wholeCpu), Median(bareCpu), Median(wholeCpu) - Median(bareCpu));
  const std::string memory = std::string(goal) + "_memory";
  Bench::Goal(goal,
              "engine's own part: start-up to first frame less the program started and stopped before it opens "
              "anything (ms)",
              all, stopped, own, "<100");
  Bench::Goal(memory.c_str(), "peak resident memory (MB)", peak, Bench::kNoPeer, 0, "<40");
  return true;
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
  // The game's pointer scene, which the shell loads at start: without pointers.
  std::filesystem::create_directories(bare + "/scenes/cursor");
  std::ofstream(bare + "/scenes/cursor/cursor.sxm") << "<scene id=\"cursor\"><resources/><objects/></scene>";
  std::filesystem::create_directories(root + "/bare-data");
  std::filesystem::create_directories(root + "/demo-data");
  const bool bareRan = Report("bare engine, cleared screen", "startup_bare", bare, root + "/bare-data");
  const bool demoRan = Report("demo game", "startup_demo", DEMO_ASSETS, root + "/demo-data");
  // A run that failed leaves its folders (and the log in them) for a look.
  if (bareRan && demoRan) std::filesystem::remove_all(root);
  return bareRan && demoRan ? 0 : 1;
}
