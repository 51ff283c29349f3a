// The game's own frame: the demo played headless from its script into room1 and into room2, where it then
// idles, and the processor time of a frame in play (the program's user and system time, every thread's, of a
// long run less that of a short run of the same play, over the frames between them). The state report of each
// run is checked to end in the room measured.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Run {
  double cpuMs = 0;
  bool ok = false;
  std::string location;
};

// The location of the last snapshot of a state report ("" when there is none).
std::string LastLocation(const std::string& report) {
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const std::string key = "\"location\":\"";
  const size_t at = all.rfind(key);
  if (at == std::string::npos) return "";
  const size_t end = all.find('"', at + key.size());
  return end == std::string::npos ? "" : all.substr(at + key.size(), end - at - key.size());
}

Run Play(const std::string& script, int frames, const std::string& folder) {
  const std::string report = folder + "/report.json", data = folder + "/data";
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  std::filesystem::permissions(data, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  std::filesystem::remove(report);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", data.c_str(), 1);
    if (FILE* null = freopen("/dev/null", "w", stdout)) (void)null;
    const std::string count = std::to_string(frames);
    execl(QUAYBRIDGE_PROGRAM, "quaybridge", "--assets", DEMO_ASSETS, "--frames", count.c_str(), "--input",
          script.c_str(), "--report", report.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Run run;
  if (child < 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return run;
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  run.location = LastLocation(report);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The demo's first scripted play up to the line that starts with `stop`, then a wait in the room reached.
bool WriteScript(const std::string& path, const std::string& stop) {
  std::ifstream in(DEMO_SCRIPT);
  std::ofstream out(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(stop, 0) == 0) {
      out << "move 683 600\nwait 5000\n";
      return true;
    }
    out << line << "\n";
  }
  return false;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/quaybridge-room-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return 1;
  const std::string folder = made;
  // Both rooms are reached by frame 450 of the play; frames 500 to 800 are idle play in the room.
  constexpr int kShort = 500, kLong = 800;
  struct Room {
    const char* name;
    const char* stop;  // the script's comment line of the step after the room is reached
  } rooms[] = {{"room1", "# 25:"}, {"room2", "# 29:"}};
  bool allOk = true;
  std::printf("the demo's rooms played headless, processor time of a frame in play (all threads)\n");
  for (const Room& room : rooms) {
    const std::string script = folder + "/" + room.name + ".txt";
    if (!WriteScript(script, room.stop)) {
      std::printf("workload %s_frame: the demo's script has no line \"%s\"\n", room.name, room.stop);
      allOk = false;
      continue;
    }
    // The least time of two runs of each length: other programs only ever add to it.
    double shortest = 1e30, longest = 1e30;
    std::string where;
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
      const Run a = Play(script, kShort, folder), b = Play(script, kLong, folder);
      ok = a.ok && b.ok && a.location == room.name && b.location == room.name;
      where = b.location;
      shortest = std::min(shortest, a.cpuMs), longest = std::min(longest, b.cpuMs);
    }
    if (!ok) {
      std::printf("workload %s_frame: the play did not end in %s (it ended in \"%s\")\n", room.name, room.name,
                  where.c_str());
      allOk = false;
      continue;
    }
    const double perFrame = (longest - shortest) / (kLong - kShort);
    std::printf("workload %s_frame: ours %.3f ms of processor time per frame over %d frames, state check: the play "
                "is in %s (goal under 0.5 ms: %s)\n",
                room.name, perFrame, kLong - kShort, room.name, perFrame < 0.5 ? "met" : "missed");
  }
  std::filesystem::remove_all(folder);
  return allOk ? 0 : 1;
}
