// The game's five callbacks handed to the engine and its start-up settings.
#pragma once

#include "core/runtime/input_event.h"
#include "game/shell/game_settings.h"

// False when the main loop script does not run: the game would have no window.
bool GameInit(const char* commandLine);
bool GameOnEvent(QB50::TInputEvent* event);
bool GameUpdate(float elapsedSeconds);
bool GameRender();
void GameShutdown();
