// The Collada importer: turns a Collada 1.4 document into engine objects. Geometries become static meshes,
// skin controllers skinned meshes, "profile_COMMON" effects lit 3D effects, every instanced visual scene one
// skinned model with its skeleton, and every animation library one skeletal animation. Only reading is
// supported.
//
// A document is outside input: every accessor read, every skin-weight and primitive index is checked
// against its array, and counts are checked against what the arrays hold before anything is allocated from
// them. A short index or "vcount" list is padded with zeros, but never beyond the number of values the
// document's own size could hold. An element that breaks the rules fails on its own (the result's success
// flag goes false and the element is skipped); the rest of the document is still imported.
#pragma once

#include <memory>
#include <vector>

#include "core/model3d/camera.h"
#include "core/model3d/mesh.h"
#include "core/model3d/model.h"
#include "core/render/key_frame_animation.h"
#include "core/runtime/str.h"
#include "core/runtime/zn_list.h"

class TiXmlElement;

namespace QB50 {

// Documents over this size are refused before they are parsed.
constexpr int kColladaMaxBytes = 64 * 1024 * 1024;
// The importer's walks of nested nodes stop at this depth; the scene that reaches it fails.
constexpr int kColladaMaxNodeDepth = 256;
// A visual scene whose instances add up to more mesh entries fails.
constexpr int kColladaMaxSceneEntries = 65536;
// Names in name arrays may have at most this many characters.
constexpr int kColladaMaxNameLength = 35;

// What one import builds.
struct TColladaResult {
  TZnLinkList<std::shared_ptr<TCamera>> cameras;  // cameras are not imported: always empty
  TZnLinkList<TMeshPtr> meshes;                   // static and skinned, in creation order
  TZnLinkList<std::shared_ptr<TAnimation>> animations;
  TZnLinkList<TModelPtr> models;
  bool success = true;
  // The first element that failed, and why; empty while success holds.
  str failure;
  // Elements that were read but hold values no model should have (not finite numbers), and what they hold; they
  // do not fail the import.
  std::vector<str> faults;
};

// Imports the document under root. baseName is the container's base name; textureFolder, when empty, is
// the base name's folder followed by "textures". Meshes are entered in the asset cache under their own
// names, made unique by appending "_".
void ColladaImport(const str& baseName, const TiXmlElement* root, const str& textureFolder, TColladaResult& result);

}  // namespace QB50
