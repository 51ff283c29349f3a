// The game program's start-up, as main runs it: the locale's string order, the settings file, the game's start-up
// settings, the crash handler, then the engine with the game's callbacks.
#pragma once

// The process exit code.
int GameMain(int argc, char** argv);
