// The game's entry point: settings file, the game's start-up settings, then the engine with the game's callbacks.
#include "core/render/renderer_link.h"
#include "core/resources/xml.h"
#include "core/runtime/engine_main.h"
#include "core/runtime/settings.h"
#include "game/shell/game_callbacks.h"

int main(int argc, char** argv) {
  QB50::UseFileLayerForSettings();
  QB50::LoadSettingsFile();
  GameSettings();
  QB50::InstallRendererLink();
  const QB50::str commandLine = QB50::BuildCommandLine(argc, argv);
  return QB50::EngineMain(nullptr, nullptr, commandLine.CStr(), 1, GameInit, GameOnEvent, GameRender, GameUpdate,
                         GameShutdown, false);
}
