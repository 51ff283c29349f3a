// A scripted run's state report: with "--input FILE" the game plays an input script (see
// platform/input_script.h), and with "--report FILE" the engine writes, after every step of it and once at the
// end, a snapshot of the game's state. The file is a JSON array of the snapshots so far, rewritten whole each
// time, so it is complete whenever the run stops.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/runtime/str.h"

namespace Platform {
class InputPlayer;
}

namespace QB50 {

// The game adds its members to a snapshot (a JSON object that keeps its members in the order they were
// added): game state, screen and location, the scenes on screen and their objects, the current profile.
using TStateReportHook = void (*)(nlohmann::ordered_json& snapshot);
void SetStateReportHook(TStateReportHook hook);

// A number as the report writes it: a whole number without a fraction ("x":51), any other in the shortest
// form that reads back as the same value, and a value JSON cannot hold (not a number, infinite) as null.
nlohmann::ordered_json ReportNumber(double value);

class TStateReport {
 public:
  explicit TStateReport(const str& path) : path_(path) {}

  // Adds a snapshot {"frame", "step" (1-based, 0 for the end), "input" (the step's script line),
  // "modal_windows" (their names, the top one first), then the game's members} and rewrites the file; false when
  // it cannot be written.
  bool Add(int frame, int step, const std::string& input);
  // A link the game opened; every later snapshot lists the links so far under "opened_urls".
  void AddOpenedUrl(const std::string& url) { openedUrls_.push_back(url); }
  // Snapshots for every step the player finished since the last call, taken now.
  void ReportSteps(const Platform::InputPlayer& player, int frame);

 private:
  str path_;
  std::vector<std::string> snapshots_;
  std::vector<std::string> openedUrls_;
  int reportedSteps_ = 0;
};

// The "--input" script and the "--report" file of a command line, set up before the game window exists: the
// player goes in front of the window, the report is made. Returns false (with a log line) when the script
// cannot be read or has a bad line.
bool SetUpScriptedRun(const char* commandLine, std::shared_ptr<Platform::InputPlayer>& player,
                      std::unique_ptr<TStateReport>& report);

}  // namespace QB50
