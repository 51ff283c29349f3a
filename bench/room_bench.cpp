// The game's own frame: the demo played headless from its script into room1 and into room2, where it then
// idles, and the processor time of a frame in play: the program's processor time (every thread's) read as its
// state report shows the first and the last step of a stretch of idle play, over the frames between those
// steps; the median of several runs. The state report of each run is checked to end in the room measured. Each
// room is measured twice: as the device draws it (a frame that repeats the last one is not drawn again, one that
// differs in a few draws is drawn only where it does) and with every frame drawn in full.
//
// Usage: bench_room [room1|room2] [play|full] [--runs N] [--program PATH]: with no room both are measured, with no
// mode both ways; --runs sets the runs each figure is the median of (default 5), --program runs another build of
// the game in place of the one this benchmark was built with.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/demo_play.h"

namespace {

// The idle play after the room is reached: a short settling wait, then the two steps that open and close the
// timed stretch (the pointer moved by a pixel, over nothing), a known number of frames apart.
constexpr int kIdleFrames = 600;
constexpr const char* kFirstStep = "move 683 601";
constexpr const char* kLastStep = "move 683 602";
const std::string kIdle = "wait 50\n" + std::string(kFirstStep) + "\nwait " + std::to_string(kIdleFrames) + "\n" +
                          kLastStep + "\nwait 5000\n";
// Both rooms are reached by kDemoRoomReached; the stretch ends 650 frames after that.
constexpr int kRunFrames = Bench::kDemoRoomReached + 700;

// The frame of the report's snapshot of the step with input `input`, or -1.
int FrameOfStep(const std::string& report, const char* input) {
  const size_t at = report.find(std::string("\"input\":\"") + input + "\"");
  if (at == std::string::npos) return -1;
  const size_t frame = report.rfind("{\"frame\":", at);
  return frame == std::string::npos ? -1 : std::atoi(report.c_str() + frame + 9);
}

double CpuMs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Run {
  double perFrameMs = 0;
  int frames = 0;  // between the two steps
  bool ok = false;
  std::string location;
};

// One run of the script: the program's processor time is read when the report is rewritten with the first step
// of the stretch, and again with its last (the report is rewritten as each step is done, so the reading comes
// within the frame that did the step).
Run Play(const char* program, const std::string& script, const std::string& folder, bool drawEveryFrame) {
  Run run;
  const Bench::DemoRun files(folder);
  const Bench::DemoRun::CommandLine command = files.Command(script, kRunFrames);
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE) < 0) {
    if (watch >= 0) close(watch);
    return run;
  }
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    files.UseEnvironment();
    if (drawEveryFrame) setenv("QUAYBRIDGE_DRAW_EVERY_FRAME", "1", 1);
    if (FILE* null = freopen("/dev/null", "w", stdout)) (void)null;
    execv(program, command.argv.data());
    _exit(127);
  }
  if (child < 0) {
    close(watch);
    return run;
  }
  clockid_t clock{};
  const bool clocked = clock_getcpuclockid(child, &clock) == 0;
  int firstFrame = -1, lastFrame = -1;
  double firstMs = 0, lastMs = 0;
  bool late = false;
  int status = 0;
  for (;;) {
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char events[4096];
      if (read(watch, events, sizeof events) <= 0) continue;
      const double now = clocked ? CpuMs(clock) : 0;
      const std::string report = Bench::ReadReport(files.report);
      const int first = FrameOfStep(report, kFirstStep), last = FrameOfStep(report, kLastStep);
      // A step is timed only when the report is seen with it as its newest: a reading after a later step
      // would count frames beyond it.
      if (firstFrame < 0 && first >= 0) {
        firstFrame = first, firstMs = now;
        late |= last >= 0;
      }
      if (lastFrame < 0 && last >= 0) {
        lastFrame = last, lastMs = now;
        late |= report.find("\"input\":\"end\"") != std::string::npos;
      }
    }
    if (waitpid(child, &status, WNOHANG) == child) break;
  }
  close(watch);
  run.location = Bench::LastLocation(files.report);
  run.frames = lastFrame - firstFrame;
  run.ok = clocked && !late && WIFEXITED(status) && WEXITSTATUS(status) == 0 && firstFrame >= 0 && run.frames > 0;
  if (run.ok) run.perFrameMs = (lastMs - firstMs) / run.frames;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const char* onlyRoom = nullptr;
  bool measurePlay = true, measureFull = true;
  int runs = 5;
  const char* program = QUAYBRIDGE_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "play" || arg == "full") {
      measurePlay = arg == "play", measureFull = arg == "full";
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else if (std::any_of(std::begin(Bench::kDemoRooms), std::end(Bench::kDemoRooms),
                           [&](const Bench::DemoRoom& r) { return arg == r.name; })) {
      onlyRoom = argv[i];
    } else {
      std::fprintf(stderr, "usage: %s [room1|room2] [play|full] [--runs N] [--program PATH]\n", argv[0]);
      return 2;
    }
  }
  char pattern[] = "/tmp/quaybridge-room-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return 1;
  const std::string folder = made;
  bool allOk = true;
  std::printf("the demo's rooms played headless, processor time of a frame in play (all threads)\n");
  for (const Bench::DemoRoom& room : Bench::kDemoRooms) {
    if (onlyRoom && room.name != std::string(onlyRoom)) continue;
    const std::string script = folder + "/" + room.name + ".txt";
    if (!Bench::WriteRoomScript(script, room.stop, kIdle)) {
      std::printf("workload %s: the demo's script has no line \"%s\"\n", room.name, room.stop);
      allOk = false;
      continue;
    }
    for (bool full : {false, true}) {
      if (!(full ? measureFull : measurePlay)) continue;
      std::vector<double> perFrame;
      std::string where;
      bool ok = true;
      int frames = 0;
      for (int i = 0; i < runs && ok; ++i) {
        const Run run = Play(program, script, folder, full);
        ok = run.ok && run.location == room.name;
        where = run.location;
        frames = run.frames;
        perFrame.push_back(run.perFrameMs);
      }
      // The workload's name is its goal's, as the frame benchmark's room1_frame is another measure.
      const std::string goalName = std::string(room.name) + (full ? "_full_frame" : "_play");
      const char* name = goalName.c_str();
      if (!ok) {
        std::printf("workload %s: the play did not end in %s with its idle stretch timed (it ended in \"%s\")\n", name,
                    room.name, where.c_str());
        allOk = false;
        continue;
      }
      std::sort(perFrame.begin(), perFrame.end());
      const double median = perFrame[runs / 2], goal = full ? 1.0 : 0.5;
      std::printf("workload %s: ours %.3f ms of processor time per frame%s over %d frames (median of %d runs, "
                  "%.3f to %.3f), state check: the play is in %s (goal under %.1f ms: %s)\n",
                  name, median, full ? " with every frame drawn in full" : "", frames, runs,
                  perFrame.front(), perFrame.back(), room.name, goal, median < goal ? "met" : "missed");
      Bench::Goal(name,
                  full ? "processor time of a frame drawn in full (ms)" : "processor time of a frame in play (ms)",
                  median, Bench::kNoPeer, 0, full ? "<1" : "<0.5");
    }
  }
  std::filesystem::remove_all(folder);
  return allOk ? 0 : 1;
}
