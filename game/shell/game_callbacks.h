// The game's five callbacks handed to the engine and its start-up settings.
#pragma once

#include "core/runtime/input_event.h"

// The game's start-up settings, put before the engine starts.
void GameSettings();
bool GameInit(const char* commandLine);
bool GameOnEvent(QB50::TInputEvent* event);
bool GameUpdate(float elapsedSeconds);
bool GameRender();
// The demo images over the renderer's test pattern, inside an open frame; loaded once and kept until
// GameShutdown.
void DrawDemoImages();
void GameShutdown();
