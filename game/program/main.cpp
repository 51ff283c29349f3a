// The game's entry point.
#include "game/program/game_main.h"

int main(int argc, char** argv) { return GameMain(argc, argv); }
