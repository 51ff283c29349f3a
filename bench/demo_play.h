// The demo played headless from its first script into one of its rooms, where it then idles: the rooms, the
// script cut at the room, the run's environment and command line, and the room its state report ends in. Used by
// the benchmarks that run the game's own frames (needs DEMO_ASSETS and DEMO_SCRIPT defined).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Bench {

struct DemoRoom {
  const char* name;
  const char* stop;  // the script's comment line of the step after the room is reached
};
inline constexpr DemoRoom kDemoRooms[] = {{"room1", "# 25:"}, {"room2", "# 29:"}};
// Both rooms are reached by this frame of the play; the frames after it are idle play in the room.
inline constexpr int kDemoRoomReached = 500;

// A state report's text as it stands ("" when there is none).
inline std::string ReadReport(const std::string& report) {
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The location of the last snapshot of a state report ("" when there is none).
inline std::string LastLocation(const std::string& report) {
  const std::string all = ReadReport(report);
  const std::string key = "\"location\":\"";
  const size_t at = all.rfind(key);
  if (at == std::string::npos) return "";
  const size_t end = all.find('"', at + key.size());
  return end == std::string::npos ? "" : all.substr(at + key.size(), end - at - key.size());
}

// The demo's first scripted play up to the line that starts with `stop`, then a wait in the room reached.
// `idle` is the rest of the script after the pointer is moved aside (waits, in frames).
inline bool WriteRoomScript(const std::string& path, const std::string& stop, const std::string& idle = "wait 5000\n") {
  std::ifstream in(DEMO_SCRIPT);
  std::ofstream out(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(stop, 0) == 0) {
      out << "move 683 600\n" << idle;
      return true;
    }
    out << line << "\n";
  }
  return false;
}

// A run's files in `folder`: its state report and an empty data folder of its own.
struct DemoRun {
  std::string report, data;

  explicit DemoRun(const std::string& folder) : report(folder + "/report.json"), data(folder + "/data") {
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    std::filesystem::permissions(data, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    std::filesystem::remove(report);
  }

  // For the process about to run the game: no display or sound device, the data folder as the user's.
  void UseEnvironment() const {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", data.c_str(), 1);
  }

  // A command line of the program as main takes it.
  struct CommandLine {
    std::vector<std::string> words;
    std::vector<char*> argv;  // into words, then null

    explicit CommandLine(std::vector<std::string> all) : words(std::move(all)) {
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
    }
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;
    int Count() const { return int(words.size()); }
  };

  // The program's command line: the demo's assets, `frames` frames, the script and the report.
  CommandLine Command(const std::string& script, int frames) const {
    return CommandLine({"quaybridge", "--assets", DEMO_ASSETS, "--frames", std::to_string(frames), "--input", script,
                        "--report", report});
  }
};

}  // namespace Bench
