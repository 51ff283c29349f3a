// Silhouette outlines of lit meshes: for the renderer's current world, view and projection, one straight
// segment per triangle that the contour (where the surface turns from facing the eye to facing away)
// crosses, each widened into a screen-space quad of kind-2 vertices in viewport pixels. Also the shutdown
// of the message library the model format is read with.
#pragma once

#include <cstdint>

#include "core/model3d/mesh_vertex.h"
#include "core/render/draw_cache.h"
#include "core/runtime/maths.h"

namespace QB50 {

class TSilhouette {
 public:
  // Reads the renderer's world, view and projection matrices and keeps their product.
  TSilhouette(float thickness, const TColor& inkColor);
  virtual ~TSilhouette();
  TSilhouette(const TSilhouette&) = delete;
  TSilhouette& operator=(const TSilhouette&) = delete;

  // The outline quads (6 vertices each) of a mesh; indices may be null (then vertices 3t..3t+2 make
  // triangle t). The result points into the shared outline buffer and stays valid until the next build.
  const T2dVertex* Build(const TNormalVertex* vertices, unsigned vertexCount, const uint16_t* indices,
                         unsigned indexCount, unsigned* outCount);

  // Frees and zeroes the two shared working buffers (the application does this first at shutdown).
  static void FreeSharedEdgeBuffers();
  // Capacities of the shared buffers, in entries.
  static unsigned FacingCapacity();
  static unsigned OutlineCapacity();

 private:
  static void EnsureFacingBuffer(unsigned n);
  static void EnsureOutlineBuffer(unsigned n);
  unsigned FindEdges(const TNormalVertex* vertices, unsigned vertexCount, const uint16_t* indices,
                     unsigned indexCount);
  // Writes one quad from entry n on; false (nothing written) when an end lies at or behind the eye.
  bool EmitQuad(unsigned n, const TVec3& c0, const TVec3& c1);

  float thickness_;
  TMat4 worldViewProjection_;
  uint32_t packedColor_;
};

// Shuts the protocol-buffer library down (after the application object is gone).
void ShutdownModelMessages();

}  // namespace QB50
