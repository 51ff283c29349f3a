// The game program's start-up.
#include "game/program/game_main.h"

#include <string>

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

namespace {

// The crash report goes where the player's other files are: the user data folder, which the game's name and
// publisher settings locate (hence after they are put).
void InstallCrashReport() {
  char folder[4096];
  const QB50::str game = QB50::GetSetting("gamename", "Quaybridge Application");
  if (QB50::GetAppDataPath(false, game.CStr(), folder, sizeof folder) != 0) return;
  Platform::InstallCrashHandler(std::string(folder) + "crash.mdmp");
}

// "--assets DIR": the game of another asset tree. Made absolute now: the start-up moves to the program's folder.
void UseAssetTreeOfCommandLine(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) != "--assets") continue;
    std::string folder = argv[i + 1];
    if (!folder.empty() && folder[0] != '/') folder = Platform::GetCurrentFolder() + "/" + folder;
    const std::string canonical = Platform::GetCanonicalPath(folder.c_str());
    QB50::SetAssetFolder(canonical.empty() ? QB50::str(folder.c_str()) : QB50::str(canonical.c_str()));
  }
}

}  // namespace

int GameMain(int argc, char** argv) {
  // Every ordered string container follows the locale module's order, so it is in place before the first one
  // is filled (the settings).
  QB50::InstallDllCollation();
  UseAssetTreeOfCommandLine(argc, argv);
  QB50::UseFileLayerForSettings();
  QB50::LoadSettingsFile();
  GameSettings();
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
