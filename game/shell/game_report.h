// The game's members of a scripted run's state report: game state, current screen and location, the scenes on
// screen (the current screen's, then those of the scene windows in the modal windows) with their objects, and
// the current profile.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace QB50 {

// Adds the game's members to a snapshot object.
void WriteGameStateReport(nlohmann::ordered_json& snapshot);
// Installs WriteGameStateReport as the engine's state-report hook; called by the game's start-up.
void InstallGameStateReport();

}  // namespace QB50
