// The game program's start-up.
#include "game/program/game_main.h"

#include <string>
#include <vector>

#include "core/app/engine_main.h"
#include "core/app/renderer_link.h"
#include "core/resources/collation.h"
#include "core/resources/xml.h"
#include "core/runtime/settings.h"
#include "core/runtime/system_helpers.h"
#include "game/program/start_up.h"
#include "game/shell/game_callbacks.h"
#include "platform/crash.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace {

// The crash report goes where the player's other files are: the user data folder, which the game's name and
// publisher settings locate (hence after they are put).
void InstallCrashReport() {
  char folder[4096];
  const QB50::str game = QB50::GetSetting("gamename", "Quaybridge Application");
  if (QB50::GetAppDataPath(false, game.CStr(), folder, sizeof folder) != 0) return;
  Platform::InstallCrashHandler(std::string(folder) + "crash.mdmp");
}

// The asset tree beside the program, which the program plays unless told otherwise.
std::string OwnAssetTree() {
  const std::string exe = Platform::GetExecutablePath();
  return Platform::GetCanonicalPath((exe.substr(0, exe.rfind('/') + 1) + "assets").c_str());
}

// Whether the folder has an entry besides "." and "..".
bool HasEntries(const std::string& folder) {
  Platform::DirListing listing;
  if (!listing.Open(folder.c_str())) return false;
  std::string name;
  bool isFolder = false;
  while (listing.Next(name, isFolder))
    if (name != "." && name != "..") return true;
  return false;
}

// "--assets DIR": the game of another asset tree. Made absolute now: the start-up moves to the program's folder.
// False, with the reason, when the folder is no asset tree at all; ownTree tells whether it is the program's own.
bool UseAssetTreeOfCommandLine(int argc, char** argv, bool& ownTree, std::string& error) {
  ownTree = true;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) != "--assets") continue;
    std::string folder = argv[i + 1];
    if (!folder.empty() && folder[0] != '/') folder = Platform::GetCurrentFolder() + "/" + folder;
    if (!Platform::FolderExists(folder.c_str())) {
      error = std::string("ERROR: The game cannot start: the asset tree ") + argv[i + 1] + " is no folder";
      return false;
    }
    if (!HasEntries(folder)) {
      error = std::string("ERROR: The game cannot start: the asset tree ") + argv[i + 1] + " is empty";
      return false;
    }
    const std::string canonical = Platform::GetCanonicalPath(folder.c_str());
    QB50::SetAssetFolder(canonical.empty() ? QB50::str(folder.c_str()) : QB50::str(canonical.c_str()));
    ownTree = !canonical.empty() && canonical == OwnAssetTree();
  }
  return true;
}

}  // namespace

int GameMain(int argc, char** argv) {
  // A switch the program cannot use ends it before anything starts.
  std::vector<QB50::TProgramSwitch> switches = QB50::EngineSwitches();
  switches.insert(switches.begin(), {"--assets", QB50::TProgramSwitch::kText, "DIR"});
  std::string error;
  if (!QB50::CheckProgramSwitches(argc, argv, switches, error)) {
    Platform::WriteStandardError(error);
    return 2;
  }
  // Every ordered string container follows the locale module's order, so it is in place before the first one
  // is filled (the settings).
  QB50::InstallDllCollation();
  // No game to start, hence no data folder and no log yet: the reason goes to standard error alone.
  bool ownTree = true;
  if (!UseAssetTreeOfCommandLine(argc, argv, ownTree, error)) {
    Platform::WriteStandardError(error);
    return 1;
  }
  QB50::UseFileLayerForSettings();
  QB50::LoadSettingsFile();
  GameSettingsForAssetTree(ownTree);
  InstallCrashReport();
  QB50::InstallRendererLink();
  // Scene objects are created by class name from scene files and saves: every class is known before the game
  // starts, and so is what the shell calls in the folders above it.
  QB50::RegisterGameClasses();
  QB50::InstallGameServices();
  const QB50::str commandLine = QB50::BuildCommandLine(argc, argv);
  return QB50::EngineMain(nullptr, nullptr, commandLine.CStr(), 1, GameInit, GameOnEvent, GameRender, GameUpdate,
                          GameShutdown, false);
}
