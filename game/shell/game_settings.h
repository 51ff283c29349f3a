// The game's identity as the engine sees it: the settings put before the engine starts (name, publisher, the
// preference cipher's key, the portal handle with its mode and medal names) and the session metrics declared
// at start-up.
#pragma once

#include "core/runtime/str.h"

namespace QB50 {

constexpr const char* kGameName = "Wobbleton";
constexpr const char* kDefaultPublisher = "Quellimond";
constexpr const char* kGameHandle = "wobble-town";

// The publisher named by "publisher.txt" in the asset root: at most its first 128 bytes, kept only when they
// make a folder name (the file names the player's data folder); otherwise the default.
str ReadPublisherName();
// 1-based, as the portal numbers them; "" outside the game's one mode and two medals.
str GameModeName(int index);
str MedalName(int index);
// The metrics declaration sent to the game state at start-up.
void DeclareSessionMetrics();

}  // namespace QB50

// Puts the game's settings into the engine's store (over those of the settings file).
void GameSettings();
// The game's settings for the asset tree it plays. Its own tree (the one beside the program) gets the game's
// settings over those of the settings file (GameSettings). The tree of another game names that game: the
// "gamename" and "publisher" of its settings file, and its "publisher.txt" (which wins over the file's
// publisher), name the game's data folder; the game's own names stand in for those the tree leaves out. A tree
// whose names are not the game's own also runs as an instance of its own.
void GameSettingsForAssetTree(bool ownTree);
