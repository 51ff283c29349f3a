// The game's own frame: the demo played headless from its script into room1 and into room2, where it then
// idles, and the processor time of a frame in play (the program's user and system time, every thread's, of a
// long run less that of a short run of the same play, over the frames between them; the median of several such
// pairs). The state report of each run is checked to end in the room measured.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/demo_play.h"

namespace {

struct Run {
  double cpuMs = 0;
  bool ok = false;
  std::string location;
};

Run Play(const std::string& script, int frames, const std::string& folder) {
  const Bench::DemoRun files(folder);
  const Bench::DemoRun::CommandLine command = files.Command(script, frames);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    files.UseEnvironment();
    if (FILE* null = freopen("/dev/null", "w", stdout)) (void)null;
    execv(QUAYBRIDGE_PROGRAM, command.argv.data());
    _exit(127);
  }
  Run run;
  if (child < 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return run;
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  run.location = Bench::LastLocation(files.report);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/quaybridge-room-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return 1;
  const std::string folder = made;
  // Both rooms are reached by frame 450 of the play; frames 500 to 1100 are idle play in the room.
  constexpr int kShort = Bench::kDemoRoomReached, kLong = 1100;
  bool allOk = true;
  std::printf("the demo's rooms played headless, processor time of a frame in play (all threads)\n");
  for (const Bench::DemoRoom& room : Bench::kDemoRooms) {
    const std::string script = folder + "/" + room.name + ".txt";
    if (!Bench::WriteRoomScript(script, room.stop)) {
      std::printf("workload %s_frame: the demo's script has no line \"%s\"\n", room.name, room.stop);
      allOk = false;
      continue;
    }
    // A long run less a short one taken back to back, five times, and the median of those differences: the
    // start-up both runs share costs more than the frames between them and swings with the machine's load, so
    // the least of each length (taken at different moments) left a spread of several tenths of a millisecond.
    constexpr int kPairs = 5;
    std::vector<double> perFrame;
    std::string where;
    bool ok = true;
    for (int i = 0; i < kPairs && ok; ++i) {
      const Run a = Play(script, kShort, folder), b = Play(script, kLong, folder);
      ok = a.ok && b.ok && a.location == room.name && b.location == room.name;
      where = a.location == room.name ? b.location : a.location;
      perFrame.push_back((b.cpuMs - a.cpuMs) / (kLong - kShort));
    }
    if (!ok) {
      std::printf("workload %s_frame: the play did not end in %s (it ended in \"%s\")\n", room.name, room.name,
                  where.c_str());
      allOk = false;
      continue;
    }
    std::sort(perFrame.begin(), perFrame.end());
    const double median = perFrame[kPairs / 2];
    std::printf("workload %s_frame: ours %.3f ms of processor time per frame over %d frames (median of %d runs, "
                "%.3f to %.3f), state check: the play is in %s (goal under 0.5 ms: %s)\n",
                room.name, median, kLong - kShort, kPairs, perFrame.front(), perFrame.back(), room.name,
                median < 0.5 ? "met" : "missed");
  }
  std::filesystem::remove_all(folder);
  return allOk ? 0 : 1;
}
