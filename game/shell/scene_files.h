// Scene files read for the game's screens, panels and cursor: a ".sxm" document whose "scene" root becomes a
// TScene, and lists of such files loaded in order.
#pragma once

#include <vector>

#include "core/runtime/str.h"

namespace QB50 {

class TScene;

// One position of a screen's scene stack: a scene file ("empty" for a position without a scene) and the
// resource files that replace the file's own list when not empty.
struct ScreenSceneEntry {
  str file;
  std::vector<str> resources;
};

// Null for "empty", a document that does not read, or one without "scene" and its "resources" child.
TScene* LoadSceneFile(const str& file);
// As LoadSceneFile with the given resource list; the "resources" child is not needed.
TScene* LoadSceneFileWithResources(const str& file, const std::vector<str>& resources);
// One result per entry, nulls included, in entry order.
std::vector<TScene*> LoadSceneList(const std::vector<ScreenSceneEntry>& entries);

}  // namespace QB50
